// The data folder's file operations: whole reads, flushed writes and the one-step replace.
#include <windows.h>

#include <algorithm>

#include "host/win32/host_state.h"

namespace {

// Reads, writes, swaps and deletes whole files through Win32 for code that knows only the
// HostFiles interface. Writing and replacing are separate calls, so a caller can finish a new file
// under another name and move it over the old one once it is on the disk. The class holds no
// state, and HostDataFiles gives everyone the same instance.
class Win32HostFiles final : public HostFiles {
public:
    FileRead Read(const std::u16string &path, size_t maxBytes, std::vector<uint8_t> &bytes) override
    {
        bytes.clear();
        HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            // Only these two errors mean that there is no file. One that exists but is locked or
            // denied is Unusable, so the caller can tell the two apart.
            const DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::Missing
                                                                                  : FileRead::Unusable;
        }
        LARGE_INTEGER size{};
        // The size is checked before the resize, so an oversized file costs no memory.
        bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && uint64_t(size.QuadPart) <= maxBytes;
        if (ok) {
            bytes.resize(size_t(size.QuadPart));
            size_t done = 0;
            while (ok && done < bytes.size()) {
                // Pieces of at most 1 MiB keep the length within a DWORD: 2.5 MiB is read as 1, 1
                // and 0.5.
                const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 20));
                DWORD got = 0;
                // A short read counts as failure, which also ends the loop if the file has shrunk
                // since it was measured.
                ok = ReadFile(file, bytes.data() + done, chunk, &got, nullptr) && got == chunk;
                done += got;
            }
        }
        CloseHandle(file);
        if (!ok)
            bytes.clear();
        return ok ? FileRead::Read : FileRead::Unusable;
    }

    bool Write(const std::u16string &path, const std::vector<uint8_t> &bytes) override
    {
        // CREATE_ALWAYS empties an existing file at once, so a failure after this point leaves a
        // partial file under this name.
        HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        bool ok = true;
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 20));
            DWORD put = 0;
            ok = WriteFile(file, bytes.data() + done, chunk, &put, nullptr) && put == chunk;
            done += put;
        }
        // The data is forced to the disk before success is reported, so a following Replace does
        // not put an unwritten file in place.
        ok = ok && FlushFileBuffers(file);
        // CloseHandle stands first so that it runs even when ok is already false.
        return CloseHandle(file) && ok;
    }

    // Windows refuses to replace a read-only file, wine replaces it: the test is made here, so the
    // user's read-only file is kept under both.
    bool Replace(const std::u16string &from, const std::u16string &to) override
    {
        const std::wstring target = Wide(to);
        const DWORD attributes = GetFileAttributesW(target.c_str());
        // INVALID_FILE_ATTRIBUTES has every bit set, the read-only one too; without the first test
        // a target that does not exist yet would be refused.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            return false;
        return MoveFileExW(Wide(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }

    void Remove(const std::u16string &path) override { DeleteFileW(Wide(path).c_str()); }
};

} // namespace

HostFiles &HostDataFiles()
{
    static Win32HostFiles files;
    return files;
}
