// Whole frames of a BG-heavy and a mode 7 test program: frames per second with the picture drawn,
// and the same frames with drawing skipped, whose difference is the share of time spent drawing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"

namespace {

bool Load(const char *relative)
{
    const char *env = std::getenv("KZV_TESTROMS");
    const std::filesystem::path rom = std::filesystem::path(env ? env : KZV_TESTROMS_DIR) / relative;
    if (!std::filesystem::exists(rom))
        return false;
    KzvResetCoreSettings();
    static const bool ready = KzvAllocateCartMemory(Memory) && KzvSetUpGraphics();
    return ready && KzvLoadRomFromFile(Memory, rom.string());
}

void Frames(benchmark::State &state, const char *rom, bool draw)
{
    if (!Load(rom)) {
        state.SkipWithError("test program not found");
        return;
    }
    for (int i = 0; i < 30; ++i) // past the program's set-up
        KzvRunCpuToFrameEnd();
    for (auto _ : state) {
        PpuInternals.RenderThisFrame = draw ? 1 : 0;
        KzvRunCpuToFrameEnd();
    }
    PpuInternals.RenderThisFrame = 1;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr const char *kBgHeavy = "PPU/Rings/Rings.sfc";
constexpr const char *kMode7 = "PPU/HDMA/Mode7HDMA/Mode7HDMA.sfc";

void BM_FramesBgHeavy(benchmark::State &s) { Frames(s, kBgHeavy, true); }
void BM_FramesBgHeavyNotDrawn(benchmark::State &s) { Frames(s, kBgHeavy, false); }
void BM_FramesMode7(benchmark::State &s) { Frames(s, kMode7, true); }
void BM_FramesMode7NotDrawn(benchmark::State &s) { Frames(s, kMode7, false); }

BENCHMARK(BM_FramesBgHeavy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramesBgHeavyNotDrawn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramesMode7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramesMode7NotDrawn)->Unit(benchmark::kMicrosecond);

} // namespace
