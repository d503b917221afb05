// The host's files in its data folder, through the few operations the platform gives: a write on
// disk is always the old file or the new one whole, never a part of either.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class FileRead { Missing, Unusable, Read };

class HostFiles {
public:
    virtual ~HostFiles() = default;
    // Missing when there is no such file; Unusable when it cannot be read whole or holds more than
    // maxBytes bytes (then bytes is left empty).
    virtual FileRead Read(const std::u16string &path, size_t maxBytes, std::vector<uint8_t> &bytes) = 0;
    // Creates or truncates the file, writes all bytes and flushes them to the disk.
    virtual bool Write(const std::u16string &path, const std::vector<uint8_t> &bytes) = 0;
    // Renames from to to in one step, replacing an existing to.
    virtual bool Replace(const std::u16string &from, const std::u16string &to) = 0;
    virtual void Remove(const std::u16string &path) = 0;
};

// The temporary file beside a file being written: in the same folder, so the replace is a rename.
std::u16string TemporaryPathFor(const std::u16string &path);

// Writes the bytes to the temporary file and puts it in the file's place. On failure the old file
// is as it was and no temporary file is left behind.
bool WriteFileWhole(HostFiles &files, const std::u16string &path, const std::vector<uint8_t> &bytes);
