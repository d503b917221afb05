// Start-up: the data folder, the remembered image path, the search for the player's cartridge
// image beside the executable or through the file dialog, and the executable's resources.
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cstdio>

#include "host/host_paths.h"
#include "host/rom_image.h"
#include "host/win32/game_data.h"
#include "host/win32/host_state.h"

std::wstring HostDataFolder = L".";
std::vector<uint8_t> HostGameImage;

namespace {

const wchar_t kCaption[] = L"Quillrock";
const wchar_t kRomPathFile[] = L"rom-path.txt";

const wchar_t kFirstRunText[] =
    L"Для игры нужен ваш ром Quillrock (USA) для SNES — файл .sfc или .smc.\n\n"
    L"Сейчас откроется окно выбора файла. Русский перевод накладывается автоматически, сам файл "
    L"рома не изменяется. Путь запоминается, спрашивать снова не будем.\n\n"
    L"Можно и просто положить ром рядом с Quillrock.exe.";

std::wstring WrongImageText()
{
    return L"Это не тот ром. Нужна американская версия Quillrock (USA) для SNES без изменений (CRC32 " +
           Wide(CrcText(kExpectedRomCrc)) +
           L"). Европейская и японская версии, а также уже переведённые ромы не подходят.";
}

bool ReadWholeFile(const std::wstring &path, std::vector<uint8_t> &bytes)
{
    std::FILE *file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return false;
    ReadRomStream(file, bytes);
    std::fclose(file);
    return true;
}

bool IsExpectedRom(const std::wstring &path, std::vector<uint8_t> &image)
{
    return ReadWholeFile(path, image) && IsExpectedImage(image, kExpectedRomCrc);
}

// rom-path.txt is outside input: at most one path's worth of bytes is read.
std::wstring LoadRememberedRomPath()
{
    std::FILE *file = _wfopen(HostFilePath(kRomPathFile).c_str(), L"rb");
    if (!file)
        return {};
    std::vector<uint8_t> bytes((kMaxHostPathChars + 1) * 2);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return Wide(DecodeRomPath(bytes));
}

void RememberRomPath(const std::wstring &path)
{
    std::FILE *file = _wfopen(HostFilePath(kRomPathFile).c_str(), L"wb");
    if (!file)
        return;
    const std::vector<uint8_t> bytes = EncodeRomPath(Utf16(path));
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The module file name in a buffer that grows until it is not cut short.
std::wstring GetExeDirectory()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            return L".";
        if (n < buffer.size()) {
            buffer.resize(n);
            return Wide(DirectoryOfModulePath(Utf16(buffer)));
        }
        if (buffer.size() > kMaxHostPathChars)
            return L".";
        buffer.resize(buffer.size() * 2);
    }
}

bool FindBesideExecutable(std::wstring &found)
{
    const std::wstring folder = GetExeDirectory();
    for (const wchar_t *pattern : {L"\\*.sfc", L"\\*.smc"}) {
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((folder + pattern).c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        bool accepted = false;
        do {
            const std::wstring path = folder + L"\\" + entry.cFileName;
            if (IsExpectedRom(path, HostGameImage)) {
                found = path;
                accepted = true;
            }
        } while (!accepted && FindNextFileW(search, &entry));
        FindClose(search);
        if (accepted)
            return true;
    }
    return false;
}

bool ChooseWithDialog(std::wstring &chosen)
{
    static const wchar_t kFilter[] = L"Ром SNES (*.sfc, *.smc)\0*.sfc;*.smc\0Все файлы\0*.*\0";
    StartupMessage(kFirstRunText, MB_ICONINFORMATION);
    for (;;) {
        std::wstring name(kMaxHostPathChars + 1, L'\0');
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFilter = kFilter;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = name.data();
        ofn.nMaxFile = DWORD(name.size());
        ofn.lpstrTitle = L"Укажите ром Quillrock (USA)";
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        if (!GetOpenFileNameW(&ofn))
            return false;
        name.resize(wcslen(name.c_str()));
        if (IsExpectedRom(name, HostGameImage)) {
            chosen = name;
            return true;
        }
        StartupMessage(WrongImageText().c_str(), MB_ICONWARNING);
    }
}

} // namespace

void StartupMessage(const wchar_t *text, UINT icon) { MessageBoxW(nullptr, text, kCaption, icon | MB_OK); }

std::wstring HostFilePath(const wchar_t *name) { return HostDataFolder + L"\\" + name; }

void InitDataFolder()
{
    wchar_t appData[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) {
        HostDataFolder = std::wstring(appData) + L"\\QuillrockRU";
        CreateDirectoryW(HostDataFolder.c_str(), nullptr);
    } else {
        HostDataFolder = L".";
    }
}

bool FindGameRom()
{
    const std::wstring remembered = LoadRememberedRomPath();
    if (!remembered.empty() && IsExpectedRom(remembered, HostGameImage))
        return true;
    std::wstring path;
    if (!FindBesideExecutable(path) && !ChooseWithDialog(path))
        return false;
    RememberRomPath(path);
    return true;
}

bool LoadResourceBytes(int id, std::vector<uint8_t> &bytes)
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!found)
        return false;
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void *data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    const auto *begin = static_cast<const uint8_t *>(data);
    bytes.assign(begin, begin + SizeofResource(nullptr, found));
    return true;
}
