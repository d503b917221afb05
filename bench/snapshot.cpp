// Serialize and unserialize of a running game's snapshot, the pair a front end's run-ahead
// performs every frame; normal and fast mode.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/apu/resampler.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "core/ppu/render_buffers.h"
#include "core/services/snapshot.h"

namespace {

// The static result makes the three benchmarks share one running game. A failed start is
// remembered too and is not tried again.
bool StartGame()
{
    static const bool ready = [] {
        KzvResetCoreSettings();
        if (!KzvAllocateCartMemory(Memory) || !KzvSetUpGraphics())
            return false;
        KzvInitSound(32);
        if (!KzvLoadRomFromFile(Memory, std::string(KZV_TESTROMS_DIR) + "/PPU/HDMA/Mode7HDMA/Mode7HDMA.sfc"))
            return false;
        // About one second of emulated time, so that the snapshot holds a program at work and not
        // the state just after reset.
        for (int f = 0; f < 60; ++f)
            KzvRunCpuToFrameEnd();
        return true;
    }();
    return ready;
}

void SerializeUnserialize(benchmark::State &state, bool fast)
{
    if (!StartGame()) {
        state.SkipWithError("test ROM missing");
        return;
    }
    // Set before the size is asked for, so that the buffer is measured in the same mode that fills
    // it.
    Settings.FastSavestate = fast ? 1 : 0;
    std::vector<uint8_t> buffer(KzvSerializedSize());
    for (auto _ : state) {
        KzvSerializeState(buffer.data(), buffer.size());
        // Loading the state just saved puts the game back where it was, so no iteration moves it
        // on.
        if (KzvUnserializeState(buffer.data(), buffer.size()) != kSnapshotLoaded) {
            state.SkipWithError("load failed");
            // Leaves by break and not by return, so that the fast mode is still switched off
            // below.
            break;
        }
        benchmark::ClobberMemory();
    }
    // Times two because each iteration writes the buffer once and reads it once.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()) * 2);
    Settings.FastSavestate = 0;
}

void BM_SerializeUnserialize(benchmark::State &state) { SerializeUnserialize(state, false); }
void BM_SerializeUnserializeFast(benchmark::State &state) { SerializeUnserialize(state, true); }

void BM_SerializedSize(benchmark::State &state)
{
    if (!StartGame()) {
        state.SkipWithError("test ROM missing");
        return;
    }
    // The size is asked for in normal mode, as SerializeUnserialize sets FastSavestate back to 0
    // when it ends.
    for (auto _ : state)
        benchmark::DoNotOptimize(KzvSerializedSize());
}

} // namespace

BENCHMARK(BM_SerializeUnserialize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeUnserializeFast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializedSize)->Unit(benchmark::kMicrosecond);
