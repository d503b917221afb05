// A console in a known state for register-level tests and fuzz targets: NTSC timing, the CPU at
// line 0 with no transfer running, the PPU and DMA channels reset, and a small memory map.
// Header-only, so that fuzz targets (linked without the test support library) can use it too.
#pragma once
#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/cpu/reset.h"
#include "core/memory/cart_init.h"
#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"

namespace kzvtest {

inline void SetNtscTimings()
{
    Timings = {};
    KzvSetRegionTimings();
    Timings.V_Max_Master = Timings.V_Max = 262;
    Timings.NMITriggerPos = kNeverNmi;
    Timings.NextIRQTimer = kNeverIrq;
    Timings.WRAMRefreshPos = 538;
}

// Fresh settings (VRAM access blocking on), timing, the core's CPU reset, register file, PPU and
// DMA channels. nextEvent: where the first scanline event falls (far away: no events run).
inline void ResetConsoleState(int32_t nextEvent = 0x7FFFFFFF)
{
    KzvResetCoreSettings();
    Settings.VramAccessBlocking = 1;
    SetNtscTimings();
    Cpu = {};
    KzvResetCpuState();
    Cpu.Cycles = 0; // at the line start, not after the reset vector's fetch
    Cpu.NextEvent = nextEvent;
    CpuOpenBus = 0;
    std::memset(Memory.IoRegisters, 0, kIoRegisterSize);
    KzvResetPpu();
    KzvResetDmaChannels();
}

// The system area of banks $00-$3F/$80-$BF and work RAM in banks $7E-$7F.
inline void MapSystemAndWram()
{
    KzvClearMaps(Memory);
    KzvMapSystemArea(Memory);
    KzvMapWram(Memory);
    KzvBuildWriteMap(Memory);
}

} // namespace kzvtest
