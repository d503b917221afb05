// Main-processor throughput: whole frames of a public CPU test program (CPUADC), run in this
// process with the scheduler, the bus and the register windows as the runner uses them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "core/ppu/render_buffers.h"

namespace {

bool LoadCpuTestRom()
{
    const std::filesystem::path rom = std::filesystem::path(KZV_TESTROMS_DIR) / "CPUTest/CPU/ADC/CPUADC.sfc";
    KzvResetCoreSettings();
    static const bool ready = KzvAllocateCartMemory(Memory) && KzvSetUpGraphics();
    return ready && std::filesystem::exists(rom) && KzvLoadRomFromFile(Memory, rom.string());
}

void BM_CpuTestRomFrames(benchmark::State &state)
{
    if (!LoadCpuTestRom()) {
        state.SkipWithError("CPUADC.sfc not found");
        return;
    }
    for (auto _ : state)
        KzvRunCpuToFrameEnd();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CpuTestRomFrames)->Unit(benchmark::kMicrosecond);

} // namespace
