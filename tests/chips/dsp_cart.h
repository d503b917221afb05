// Cartridges carrying a DSP chip, one per bus layout, loaded into the core; the tests then talk
// to the chip through the main processor's bus as a game does.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/cpu/bus.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "core/ppu/render_buffers.h"
#include "memory/memory_fixture.h"

namespace kzvtest {

struct DspCartSpec {
    const char *title;
    uint32_t size;
    bool hiRom;
    uint8_t map;
    uint8_t type;
    uint8_t byte2A; // header byte at offset $2A ($B2 marks the DSP-3)
};

// Layouts 0-5 of the DSP window.
constexpr DspCartSpec kDsp1LoRomSmall{"DSP1 LOROM SMALL", 0x100000, false, 0x20, 0x03, 0x33};
constexpr DspCartSpec kDsp1LoRomLarge{"DSP1 LOROM LARGE", 0x200000, false, 0x20, 0x03, 0x33};
constexpr DspCartSpec kDsp1HiRom{"DSP1 HIROM", 0x100000, true, 0x21, 0x05, 0x33};
constexpr DspCartSpec kDsp2Cart{"DSP2 CART", 0x100000, false, 0x20, 0x05, 0x33};
constexpr DspCartSpec kDsp3Cart{"DSP3 CART", 0x100000, false, 0x30, 0x05, 0xB2};
constexpr DspCartSpec kDsp4Cart{"DSP4 CART", 0x100000, false, 0x30, 0x03, 0x33};

// The image with its header byte $2A set and the checksum made good again.
inline std::vector<uint8_t> MakeDspImage(const DspCartSpec &c, const std::vector<uint8_t> &program = {})
{
    ImageSpec spec;
    spec.size = c.size;
    spec.hiRom = c.hiRom;
    spec.title = c.title;
    spec.map = c.map;
    spec.type = c.type;
    std::vector<uint8_t> rom = MakeImage(spec);
    const uint32_t h = c.hiRom ? 0xFFB0 : 0x7FB0;
    const uint32_t code = c.hiRom ? 0x8000 : 0x0000; // where $00:8000 lies in the image
    if (!program.empty())
        std::memcpy(&rom[code], program.data(), program.size());
    rom[h + 0x2A] = c.byte2A;
    SetHeaderChecksum(rom, h);
    return rom;
}

class DspCartFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const bool ready = KzvAllocateCartMemory(Memory) && KzvSetUpGraphics();
        ASSERT_TRUE(ready);
    }

    static void LoadCart(const DspCartSpec &c, const std::vector<uint8_t> &program = {})
    {
        KzvResetCoreSettings();
        const std::vector<uint8_t> image = MakeDspImage(c, program);
        ASSERT_TRUE(KzvLoadRomFromMemory(Memory, image.data(), image.size(), "dsp.sfc"));
    }

public:

    static void Write(uint32_t address, uint8_t value) { KzvCpuWriteByte(value, address); }
    static uint8_t Read(uint32_t address) { return KzvCpuReadByte(address); }

    static void WriteBytes(uint32_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            Write(address, b);
    }
    static void WriteBytes(uint32_t address, const std::vector<uint8_t> &bytes)
    {
        for (uint8_t b : bytes)
            Write(address, b);
    }
    // Little-endian parameter words.
    static void WriteWords(uint32_t address, std::initializer_list<int> words)
    {
        for (int w : words) {
            Write(address, static_cast<uint8_t>(w));
            Write(address, static_cast<uint8_t>(static_cast<unsigned>(w) >> 8));
        }
    }
    static std::vector<uint8_t> ReadBytes(uint32_t address, size_t n)
    {
        std::vector<uint8_t> v(n);
        for (uint8_t &b : v)
            b = Read(address);
        return v;
    }
    static std::vector<int> ReadWords(uint32_t address, size_t n)
    {
        std::vector<int> v(n);
        for (int &w : v) {
            const uint8_t lo = Read(address);
            w = static_cast<int16_t>(lo | (Read(address) << 8));
        }
        return v;
    }
};

} // namespace kzvtest
