/*
 * Saves through a temporary file, so the target changes only at the final Replace.
 */
#include "host/host_files.h"

std::u16string TemporaryPathFor(const std::u16string &path) { return path + u".tmp"; }

bool WriteFileWhole(HostFiles &files, const std::u16string &path, const std::vector<uint8_t> &bytes)
{
    const std::u16string temporary = TemporaryPathFor(path);
    // The && keeps a failed write from replacing the old file.
    if (files.Write(temporary, bytes) && files.Replace(temporary, path))
        return true;
    files.Remove(temporary);
    return false;
}
