// A small cartridge for fuzz targets that need a game loaded: a 256 KiB LoROM image with save
// RAM whose code loops at the reset vector; the other bytes vary, so that cheat codes have
// something to replace.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kzvfuzz {

constexpr size_t kLoopingLoRomSize = 0x40000;

// `title` fills the header's 21 title bytes.
inline std::vector<uint8_t> LoopingLoRomImage(const char (&title)[22])
{
    std::vector<uint8_t> r(kLoopingLoRomSize);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = uint8_t(i * 13 + (i >> 8));
    r[0] = 0x80; // BRA to itself at $8000
    r[1] = 0xFE;
    std::memcpy(&r[0x7FC0], title, 21);
    r[0x7FD5] = 0x20;
    r[0x7FD6] = 0x02; // ROM and save RAM
    r[0x7FD7] = 0x08;
    r[0x7FD8] = 0x03;
    r[0x7FDC] = r[0x7FDD] = 0xFF;
    r[0x7FDE] = r[0x7FDF] = 0x00;
    r[0x7FFC] = 0x00;
    r[0x7FFD] = 0x80;
    return r;
}

} // namespace kzvfuzz
