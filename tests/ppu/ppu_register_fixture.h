// A console with memory allocated, NTSC timing, the PPU and DMA channels freshly reset, and the
// CPU at line 0 with no transfer running. Tests poke registers through the real entry points.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/registers.h"
#include "core/ppu/render_buffers.h"
#include "core/ppu/tile_cache.h"
#include "support/console_setup.h"

namespace kzvtest {

class PpuRegisterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        KzvResetCoreSettings();
        ASSERT_TRUE(KzvAllocateCartMemory(Memory));
        static const bool graphics = KzvSetUpGraphics();
        ASSERT_TRUE(graphics);
        ResetConsoleState();
    }

    static void W(uint16_t address, uint8_t value) { KzvWritePpuRegister(value, address); }
    static uint8_t R(uint16_t address) { return KzvReadPpuRegister(address); }
    static uint8_t Io(uint16_t address) { return Memory.IoRegisters[address]; }

    // Marks lines as latched but undrawn; Flushed() tells whether a render flush drew them since.
    static void LatchLines(uint32_t count)
    {
        PpuInternals.FirstUndrawnLine = 0;
        PpuInternals.LatchedLineEnd = count;
    }
    static bool Flushed() { return PpuInternals.FirstUndrawnLine == PpuInternals.LatchedLineEnd; }
};

// The same with the system area and work RAM mapped, for transfers.
class MappedConsoleFixture : public PpuRegisterFixture {
protected:
    void SetUp() override
    {
        PpuRegisterFixture::SetUp();
        MapSystemAndWram();
        std::memset(Memory.Wram, 0, kWramSize);
        std::memset(Memory.Vram, 0, kVramSize);
    }
};

} // namespace kzvtest
