/*
 * Converts paths to and from little-endian byte pairs, and cuts a module path down to its folder.
 */
#include "host/host_paths.h"

std::u16string DecodeRomPath(const std::vector<uint8_t> &bytes)
{
    const size_t units = bytes.size() / 2;
    // Tested before the search for a NUL, so an oversized file is refused even if its text ends
    // early.
    if (units > kMaxHostPathChars)
        return {};
    std::u16string path;
    path.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        // Low byte first: 0x41, 0x30 gives 0x3041.
        const char16_t unit = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (unit == 0)
            break;
        path.push_back(unit);
    }
    return path;
}

std::vector<uint8_t> EncodeRomPath(const std::u16string &path)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(path.size() * 2);
    for (char16_t unit : path) {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    }
    return bytes;
}

std::u16string DirectoryOfModulePath(const std::u16string &modulePath)
{
    const size_t cut = modulePath.find_last_of(u"\\/");
    if (cut == std::u16string::npos)
        return u".";
    // The separator itself is dropped: C:\games\host.exe gives C:\games.
    return modulePath.substr(0, cut);
}
