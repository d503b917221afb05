// Shared pieces of the memory tests: the core's memory allocated once with fresh settings per
// test, an independent bitwise CRC-32, and a builder of small cartridge images.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"
#include "libretro/core_services.h"

namespace kzvtest {

class MemoryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        KzvResetCoreSettings();
        ASSERT_TRUE(KzvAllocateCartMemory(Memory));
        KzvGameDirectory.clear();
        KzvSystemDirectory = ".";
    }

    // The byte of a 24-bit address through the read map (null for a block code).
    static uint8_t *ReadByte(uint32_t address)
    {
        const uint64_t e = Memory.ReadMap[KzvMapIndex(address)];
        return KzvIsBlockCode(e) ? nullptr : KzvMapEntryByte(e, address);
    }
    static uint8_t *WriteByte(uint32_t address)
    {
        const uint64_t e = Memory.WriteMap[KzvMapIndex(address)];
        return KzvIsBlockCode(e) ? nullptr : KzvMapEntryByte(e, address);
    }
    // ROM offset shown at an address, or -1 when the block is a code or not ROM.
    static int64_t RomOffsetAt(uint32_t address)
    {
        const uint8_t *p = ReadByte(address);
        if (!p || p < Memory.Rom || p >= Memory.Rom + kRomBufferSize)
            return -1;
        return p - Memory.Rom;
    }
};

// Bit-by-bit CRC-32 (reflected 0xEDB88320), independent of the core's table.
inline uint32_t BitwiseCrc32(const uint8_t *data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}
inline uint32_t BitwiseCrc32(const std::vector<uint8_t> &v) { return BitwiseCrc32(v.data(), v.size()); }

struct ImageSpec {
    uint32_t size = 0x100000;
    bool hiRom = false;
    std::string title = "TEST CARTRIDGE";
    uint8_t map = 0x20;
    uint8_t type = 0x00;
    uint8_t romSizeCode = 0x0A;
    uint8_t sramCode = 0x00;
    uint8_t region = 0x01;
    uint8_t version = 0x00;
};

// Writes the checksum and its complement into the header at h (complement placeholder $FFFF,
// checksum $0000 while summing).
inline void SetHeaderChecksum(std::vector<uint8_t> &rom, uint32_t h)
{
    rom[h + 0x2C] = rom[h + 0x2D] = 0xFF;
    rom[h + 0x2E] = rom[h + 0x2F] = 0x00;
    uint32_t sum = 0;
    for (uint8_t b : rom)
        sum += b;
    const uint16_t checksum = static_cast<uint16_t>(sum), complement = static_cast<uint16_t>(~checksum);
    rom[h + 0x2C] = complement & 0xFF;
    rom[h + 0x2D] = complement >> 8;
    rom[h + 0x2E] = checksum & 0xFF;
    rom[h + 0x2F] = checksum >> 8;
}

// A cartridge image with a distinct byte pattern and a valid header (checksum included for
// power-of-two sizes).
inline std::vector<uint8_t> MakeImage(const ImageSpec &spec)
{
    std::vector<uint8_t> rom(spec.size);
    for (uint32_t i = 0; i < spec.size; ++i)
        rom[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8) ^ (i >> 16) * 29);
    const uint32_t h = spec.hiRom ? 0xFFB0 : 0x7FB0;
    if (h + 0x50 > spec.size)
        return rom;
    std::memset(&rom[h], 0, 0x30);
    std::memcpy(&rom[h + 0x00], "01KZVT", 6);
    std::string title = spec.title;
    title.resize(21, ' ');
    std::memcpy(&rom[h + 0x10], title.data(), 21);
    rom[h + 0x25] = spec.map;
    rom[h + 0x26] = spec.type;
    rom[h + 0x27] = spec.romSizeCode;
    rom[h + 0x28] = spec.sramCode;
    rom[h + 0x29] = spec.region;
    rom[h + 0x2A] = 0x33;
    rom[h + 0x2B] = spec.version;
    rom[h + 0x2C] = 0xFF; // complement placeholder
    rom[h + 0x2D] = 0xFF;
    rom[h + 0x2E] = 0x00;
    rom[h + 0x2F] = 0x00;
    rom[h + 0x4C] = 0x00; // reset vector $8000
    rom[h + 0x4D] = 0x80;
    SetHeaderChecksum(rom, h);
    return rom;
}

// The interleaved form of an image (the layout KzvDeinterleaveRom repairs).
inline std::vector<uint8_t> Interleave(const std::vector<uint8_t> &rom)
{
    const size_t n = rom.size() / 0x10000;
    std::vector<uint8_t> out(rom);
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(&out[(n + i) * 0x8000], &rom[2 * i * 0x8000], 0x8000);
        std::memcpy(&out[i * 0x8000], &rom[(2 * i + 1) * 0x8000], 0x8000);
    }
    return out;
}

// What the read map shows, compactly: each entry as its code, or as the area and offset its
// block starts at (ROM, save RAM, work RAM, register image), followed by the CRC-32 of the
// image in the ROM buffer. Two loads with equal pictures show the same bytes at every address.
inline std::vector<uint64_t> MapPicture()
{
    std::vector<uint64_t> out;
    out.reserve(kMapEntries + 1);
    struct Area {
        uint64_t tag;
        const uint8_t *start;
        size_t size;
    } areas[] = {{1, Memory.Rom, kRomBufferSize},
                 {2, Memory.Sram, kSramStoreSize},
                 {3, Memory.Wram, kWramSize},
                 {4, Memory.IoRegisters, kIoRegisterSize}};
    for (uint32_t i = 0; i < kMapEntries; ++i) {
        const uint64_t e = Memory.ReadMap[i];
        if (KzvIsBlockCode(e)) {
            out.push_back(e);
            continue;
        }
        const uint8_t *p = KzvMapEntryByte(e, i << 12);
        uint64_t v = ~0ull;
        for (const Area &a : areas)
            if (p >= a.start && p < a.start + a.size)
                v = a.tag << 32 | uint64_t(p - a.start);
        out.push_back(v);
    }
    out.push_back(BitwiseCrc32(Memory.Rom, Memory.CalculatedSize));
    return out;
}

} // namespace kzvtest
