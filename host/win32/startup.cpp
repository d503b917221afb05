// Start-up's Win32 calls: the data folder, the executable's folder and resources, the files of
// the image search, the file dialog and the message boxes. The decisions are in
// host/startup_flow.cpp.
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cstdio>

#include "host/host_paths.h"
#include "host/rom_image.h"
#include "host/win32/host_state.h"

// Gives start-up its access to Windows and the rest of the host its file paths.
// Win32StartupPlatform does what the portable start-up code asks, such as reading resources and
// files, listing a folder or showing a dialog, and reports failure as false or an empty result,
// leaving the choice of what to do next to its caller. InitDataFolder settles HostDataFolder,
// which HostFilePath puts in front of each name. It has to run first, because until then those
// paths lead to the current directory.
std::wstring HostDataFolder = L".";
std::vector<uint8_t> HostGameImage;

namespace {

const wchar_t kCaption[] = L"Quillrock";

// The module file name in a buffer that grows until it is not cut short.
std::wstring GetExeDirectory()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            return L".";
        // A name that was cut short returns the full buffer size, so only a smaller result is
        // known to be whole. The buffer then doubles: 260, 520, 1040 characters.
        if (n < buffer.size()) {
            buffer.resize(n);
            return Wide(DirectoryOfModulePath(Utf16(buffer)));
        }
        // Bounds the growth; past this length the current directory stands in for the program's
        // folder.
        if (buffer.size() > kMaxHostPathChars)
            return L".";
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring CurrentDirectory()
{
    // The first call returns the size with the terminator, the second the length without it, so
    // the resize cuts the terminator off: for C:\Games that is 9, then 8. A failure gives an empty
    // string, which ChooseFile tests for.
    std::wstring buffer(GetCurrentDirectoryW(0, nullptr), L'\0');
    buffer.resize(GetCurrentDirectoryW(DWORD(buffer.size()), buffer.data()));
    return buffer;
}

class Win32StartupPlatform final : public StartupPlatform {
public:
    bool LoadResource(int id, std::vector<uint8_t> &bytes) override
    {
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
        if (!found)
            return false;
        // The :: is needed, since inside this class the plain name means the method itself.
        HGLOBAL loaded = ::LoadResource(nullptr, found);
        const void *data = loaded ? LockResource(loaded) : nullptr;
        if (!data)
            return false;
        const auto *begin = static_cast<const uint8_t *>(data);
        // Resource memory belongs to the module and is not freed; the caller gets its own copy.
        bytes.assign(begin, begin + SizeofResource(nullptr, found));
        return true;
    }

    bool ReadImageFile(const std::u16string &path, std::vector<uint8_t> &bytes) override
    {
        std::FILE *file = _wfopen(Wide(path).c_str(), L"rb");
        if (!file)
            return false;
        ReadRomStream(file, bytes);
        std::fclose(file);
        // True says only that the file could be opened. Whether the bytes are a usable image is
        // for the caller to decide.
        return true;
    }

    // rom-path.txt is outside input: at most one path's worth of bytes is read.
    std::vector<uint8_t> ReadRomPathFile() override
    {
        std::FILE *file = _wfopen(HostFilePath(kRomPathFile).c_str(), L"rb");
        if (!file)
            return {};
        std::vector<uint8_t> bytes((kMaxHostPathChars + 1) * 2);
        // Shrinks the buffer to what was really read, so an empty file gives the same empty result
        // as a missing one.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
        return bytes;
    }

    void WriteRomPathFile(const std::vector<uint8_t> &bytes) override
    {
        std::FILE *file = _wfopen(HostFilePath(kRomPathFile).c_str(), L"wb");
        // The caller is not told of a failure here; the path is then simply not stored.
        if (!file)
            return;
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }

    std::u16string ExeDirectory() override { return Utf16(GetExeDirectory()); }

    // Returns bare names without the folder, in whatever order the file system lists them; no
    // match gives an empty list.
    std::vector<std::u16string> FindFiles(const std::u16string &folder, const char16_t *pattern) override
    {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((Wide(folder) + L"\\" + Wide(pattern)).c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        // FindFirstFileW has already filled in the first entry, so it is stored before the next
        // one is asked for.
        do
            names.push_back(Utf16(entry.cFileName));
        while (FindNextFileW(search, &entry));
        FindClose(search);
        return names;
    }

    bool ChooseFile(std::u16string &path) override
    {
        // Label and pattern alternate, each ended by a zero, and an extra zero ends the list: the
        // last one written plus the literal's own terminator. It must stay an array, as a string
        // built from a pointer would stop at the first zero.
        static const wchar_t kFilter[] = L"Ром SNES (*.sfc, *.smc)\0*.sfc;*.smc\0Все файлы\0*.*\0";
        // The zero fill matters, because the dialog takes existing text in this buffer as the
        // initial file name.
        std::wstring name(kMaxHostPathChars + 1, L'\0');
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFilter = kFilter;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = name.data();
        ofn.nMaxFile = DWORD(name.size());
        ofn.lpstrTitle = L"Укажите ром Quillrock (USA)";
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        // The dialog leaves the current directory in the chosen file's folder, and the core opens
        // its cheat and MSU-1 files by bare name beside "QuillrockRU.sfc": the directory the
        // program started in is put back.
        const std::wstring started = CurrentDirectory();
        const BOOL chosen = GetOpenFileNameW(&ofn);
        if (!started.empty())
            SetCurrentDirectoryW(started.c_str());
        if (!chosen)
            return false;
        // The buffer keeps its full length after the dialog, so it is cut at the terminator;
        // otherwise the path would carry a tail of zeros.
        name.resize(wcslen(name.c_str()));
        path = Utf16(name);
        return true;
    }

    void Message(const std::u16string &text, MessageIcon icon) override
    {
        const UINT style = icon == MessageIcon::Error     ? MB_ICONERROR
                           : icon == MessageIcon::Warning ? MB_ICONWARNING
                                                          : MB_ICONINFORMATION;
        // The box has no owner, since the image search runs before the main window is created.
        MessageBoxW(nullptr, Wide(text).c_str(), kCaption, style | MB_OK);
    }
};

} // namespace

StartupPlatform &HostStartupPlatform()
{
    static Win32StartupPlatform platform;
    return platform;
}

std::wstring HostFilePath(const char16_t *name) { return HostDataFolder + L"\\" + Wide(name); }

void InitDataFolder()
{
    // SHGetFolderPathW takes no buffer size and expects room for MAX_PATH characters.
    wchar_t appData[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) {
        HostDataFolder = std::wstring(appData) + L"\\QuillrockRU";
        // The result is not checked because on later runs the folder already exists and the call
        // fails as expected.
        CreateDirectoryW(HostDataFolder.c_str(), nullptr);
    } else {
        HostDataFolder = L".";
    }
}
