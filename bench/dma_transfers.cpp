// Throughput of the general DMA's busiest roads: 64 KiB from work RAM to the VRAM port (block
// pointer reads, direct port writes) and the same count to a generic B-bus register.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/cpu/io_registers.h"
#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/registers.h"
#include "core/ppu/render_buffers.h"

namespace {

void SetUpConsole()
{
    static const bool ready = [] {
        KzvResetCoreSettings();
        return KzvAllocateCartMemory(Memory) && KzvSetUpGraphics();
    }();
    if (!ready) {
        return;
    }
    KzvClearMaps(Memory);
    KzvMapSystemArea(Memory);
    KzvMapWram(Memory);
    KzvBuildWriteMap(Memory);
    Timings = {};
    Timings.H_Max_Master = Timings.H_Max = 1364;
    Timings.V_Max_Master = Timings.V_Max = 262;
    Timings.DMACPUSync = 18;
    Timings.NMITriggerPos = kNeverNmi;
    Cpu = {};
    Cpu.CurrentDmaChannel = -1;
    Cpu.NextEvent = 0x7FFFFFFF; // no scanline events: the transfer alone is measured
    std::memset(Memory.IoRegisters, 0, kIoRegisterSize);
    KzvResetPpu();
    KzvResetDmaChannels();
}

void RunTransfer(benchmark::State &state, uint8_t control, uint8_t bAddress)
{
    SetUpConsole();
    for (auto _ : state) {
        Cpu.Cycles = 0;
        KzvWriteCpuRegister(control, 0x4300);
        KzvWriteCpuRegister(bAddress, 0x4301);
        KzvWriteCpuRegister(0x00, 0x4302);
        KzvWriteCpuRegister(0x00, 0x4303);
        KzvWriteCpuRegister(0x7E, 0x4304);
        KzvWriteCpuRegister(0x00, 0x4305); // count 0: 65536 bytes
        KzvWriteCpuRegister(0x00, 0x4306);
        KzvWriteCpuRegister(0x01, 0x420B);
        benchmark::DoNotOptimize(Memory.Vram[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}

void BM_DmaToVramPort(benchmark::State &state)
{
    RunTransfer(state, 0x01, 0x18);
}
BENCHMARK(BM_DmaToVramPort);

void BM_DmaToGenericRegister(benchmark::State &state)
{
    RunTransfer(state, 0x00, 0x40);
}
BENCHMARK(BM_DmaToGenericRegister);

} // namespace
