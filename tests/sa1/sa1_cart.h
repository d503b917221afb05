// SA-1 cartridges built as byte arrays: a LoROM image with an SA-1 header, a main-processor program
// at $00:8000, an SA-1 program at $00:9000 and data at $00:A000, loaded and run as a game would be.
// Also used by the benchmarks.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/cpu/cpu_state.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "core/ppu/render_buffers.h"
#include "core/sa1/sa1.h"

namespace sa1test {

constexpr uint32_t kMainCode = 0x0000;  // $00:8000
constexpr uint32_t kSa1Code = 0x1000;   // $00:9000
constexpr uint32_t kData = 0x2000;      // $00:A000
constexpr uint32_t kMainIrq = 0x0100;   // $00:8100
constexpr uint32_t kSa1Irq = 0x1400;    // $00:9400
constexpr uint32_t kSa1Nmi = 0x1500;    // $00:9500

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// LDA #v; STA abs (8-bit accumulator).
inline Bytes Poke(uint16_t address, uint8_t v)
{
    return {0xA9, v, 0x8D, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)};
}

// LDA abs; STA abs.
inline Bytes Copy(uint16_t from, uint16_t to)
{
    return {0xAD, static_cast<uint8_t>(from), static_cast<uint8_t>(from >> 8),
            0x8D, static_cast<uint8_t>(to), static_cast<uint8_t>(to >> 8)};
}

// Native mode, 8-bit registers: CLC; XCE.
inline const Bytes kNative = {0x18, 0xFB};
inline const Bytes kSpin = {0x80, 0xFE}; // BRA to itself

// The main program's usual start: native mode, SA-1 reset vector $9000, IRQ vector $9400, NMI
// vector $9500, then the SA-1 released.
inline Bytes MainStartsSa1()
{
    return Bytes{0x78} + kNative + Poke(0x2203, 0x00) + Poke(0x2204, 0x90) + Poke(0x2207, 0x00) +
           Poke(0x2208, 0x94) + Poke(0x2205, 0x00) + Poke(0x2206, 0x95) + Poke(0x2200, 0x00);
}

struct Sa1Cart {
    Bytes Image;

    explicit Sa1Cart(uint32_t size = 0x20000) : Image(size, 0)
    {
        const char title[] = "KZV SA1 TEST         ";
        for (int i = 0; i < 21; ++i)
            Image[0x7FC0 + i] = static_cast<uint8_t>(title[i]);
        Image[0x7FD5] = 0x23; // SA-1 map
        Image[0x7FD6] = 0x35; // SA-1 with BW-RAM and battery
        uint8_t sizeCode = 0;
        while ((1024u << sizeCode) < size)
            ++sizeCode;
        Image[0x7FD7] = sizeCode;
        Image[0x7FD8] = 0x05; // 32 KiB of BW-RAM
        Image[0x7FD9] = 0x01;
        Image[0x7FDA] = 0x33;
        Vector(0x7FFC, 0x8000); // emulation reset
        Vector(0x7FEE, 0x8100); // native IRQ
        Vector(0x7FEA, 0x8100); // native NMI
    }

    void Vector(uint32_t at, uint16_t target)
    {
        Image[at] = static_cast<uint8_t>(target);
        Image[at + 1] = static_cast<uint8_t>(target >> 8);
    }

    void Put(uint32_t at, const Bytes &b) { std::copy(b.begin(), b.end(), Image.begin() + at); }

    // Fixes the checksum so the header scores as a clean LoROM header, then loads the image.
    bool Load()
    {
        Image[0x7FDC] = 0xFF;
        Image[0x7FDD] = 0xFF;
        Image[0x7FDE] = 0;
        Image[0x7FDF] = 0;
        uint32_t sum = 0;
        for (uint8_t b : Image)
            sum += b;
        sum &= 0xFFFF;
        Image[0x7FDE] = static_cast<uint8_t>(sum);
        Image[0x7FDF] = static_cast<uint8_t>(sum >> 8);
        Image[0x7FDC] = static_cast<uint8_t>(~sum);
        Image[0x7FDD] = static_cast<uint8_t>(~sum >> 8);
        KzvResetCoreSettings();
        static const bool ready = KzvAllocateCartMemory(Memory) && KzvSetUpGraphics();
        return ready && KzvLoadRomFromMemory(Memory, Image.data(), Image.size(), "sa1test.sfc") && Settings.HasSa1;
    }
};

inline void RunFrames(int frames)
{
    for (int f = 0; f < frames; ++f)
        KzvRunCpuToFrameEnd();
}

inline uint8_t Iram(uint32_t offset)
{
    return Memory.IoRegisters[0x3000 + offset];
}

} // namespace sa1test
