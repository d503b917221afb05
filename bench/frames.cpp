// Whole frames of test ROMs: frames per second of the emulated console (processor, scheduler and
// drawing) and of the drawing alone (the frame's latched lines drawn again in one pass), for a
// BG-heavy picture and a mode 7 picture. The ratio of the two is the share of time spent drawing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/ppu/scanline.h"

namespace {

constexpr int kSettleFrames = 60;

bool LoadRom(const std::string &relative)
{
    static bool started = false;
    if (!started) {
        KzvResetCoreSettings();
        if (!KzvAllocateCartMemory(Memory) || !KzvSetUpGraphics())
            return false;
        started = true;
    }
    const char *dir = std::getenv("KZV_TESTROMS");
    const std::filesystem::path rom = std::filesystem::path(dir ? dir : KZV_TESTROMS_DIR) / relative;
    if (!std::filesystem::exists(rom) || !KzvLoadRomFromFile(Memory, rom.string()))
        return false;
    Settings.SpriteTileBudget = 34;
    for (int i = 0; i < kSettleFrames; ++i)
        KzvRunCpuToFrameEnd();
    return true;
}

void RunFrames(benchmark::State &state, const char *rom)
{
    if (!LoadRom(rom)) {
        state.SkipWithError("test ROM missing or not loadable");
        return;
    }
    for (auto _ : state)
        KzvRunCpuToFrameEnd();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void DrawFrames(benchmark::State &state, const char *rom)
{
    if (!LoadRom(rom)) {
        state.SkipWithError("test ROM missing or not loadable");
        return;
    }
    const uint32_t lines = Ppu.ScreenHeight;
    for (auto _ : state) {
        PpuInternals.FirstUndrawnLine = 0;
        PpuInternals.LatchedLineEnd = lines;
        std::memset(Gfx.MainDepth, 0, Gfx.PixelCount);
        std::memset(Gfx.SubDepth, 0, Gfx.PixelCount);
        KzvRenderToLine();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

const char *const kBgRom = "PPU/BGMAP/8x8/4BPP/8x8BGMap4BPP32x328PAL/8x8BGMap4BPP32x328PAL.sfc";
const char *const kMode7Rom = "PPU/Mode7/RotZoom/RotZoom.sfc";

BENCHMARK_CAPTURE(RunFrames, BgMap4bpp, kBgRom)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawFrames, BgMap4bpp, kBgRom)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFrames, Mode7RotZoom, kMode7Rom)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DrawFrames, Mode7RotZoom, kMode7Rom)->Unit(benchmark::kMicrosecond);

} // namespace
