// The remembered image path (rom-path.txt) and the executable's folder, as UTF-16 text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The longest path the host accepts (the system's extended path limit).
constexpr size_t kMaxHostPathChars = 32767;

// rom-path.txt holds the path's UTF-16LE code units, without byte-order mark or terminator. A
// trailing odd byte is ignored; the text ends at a NUL code unit; a file with more than
// kMaxHostPathChars units gives an empty path (it cannot be a path the host wrote).
std::u16string DecodeRomPath(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> EncodeRomPath(const std::u16string &path);

// The folder of a module file name: cut before the last '\' or '/'; "." when there is neither.
std::u16string DirectoryOfModulePath(const std::u16string &modulePath);
