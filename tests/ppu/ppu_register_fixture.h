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

namespace kzvtest {

inline void SetNtscTimings()
{
    Timings = {};
    Timings.H_Max_Master = Timings.H_Max = 1364;
    Timings.V_Max_Master = Timings.V_Max = 262;
    Timings.HBlankStart = 1096;
    Timings.HBlankEnd = 4;
    Timings.HDMAInit = 20;
    Timings.HDMAStart = 1106;
    Timings.NMITriggerPos = kNeverNmi;
    Timings.NextIRQTimer = kNeverIrq;
    Timings.IRQTriggerCycles = 14;
    Timings.WRAMRefreshPos = 538;
    Timings.RenderPos = 512;
    Timings.DMACPUSync = 18;
    Timings.NMIDMADelay = 24;
}

class PpuRegisterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        KzvResetCoreSettings();
        Settings.VramAccessBlocking = 1;
        ASSERT_TRUE(KzvAllocateCartMemory(Memory));
        static const bool graphics = KzvSetUpGraphics();
        ASSERT_TRUE(graphics);
        SetNtscTimings();
        Cpu = {};
        Cpu.CurrentDmaChannel = -1;
        Cpu.NextEvent = 0x7FFFFFFF;
        CpuOpenBus = 0;
        std::memset(Memory.IoRegisters, 0, kIoRegisterSize);
        KzvResetPpu();
        KzvResetDmaChannels();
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

} // namespace kzvtest
