// SA-1 throughput: whole frames of a cartridge whose SA-1 runs a busy loop while the main
// processor spins, against the same loop on the main processor with the SA-1 held in reset.
#include <benchmark/benchmark.h>

#include "tests/sa1/sa1_cart.h"

namespace {

using namespace sa1test;

// loop: LDA $10; ADC #3; STA $10; INC $11; LDA $12; EOR #$5A; STA $12; BRA loop (8-bit, native).
const Bytes kBusyLoop = {0xA5, 0x10, 0x69, 0x03, 0x85, 0x10, 0xE6, 0x11,
                         0xA5, 0x12, 0x49, 0x5A, 0x85, 0x12, 0x80, 0xF0};

void RunCart(benchmark::State &state, bool onSa1)
{
    Sa1Cart cart;
    if (onSa1) {
        cart.Put(kMainCode, MainStartsSa1() + kSpin);
        cart.Put(kSa1Code, kNative + kBusyLoop);
    } else {
        cart.Put(kMainCode, Bytes{0x78} + kNative + kBusyLoop);
    }
    if (!cart.Load()) {
        state.SkipWithError("the SA-1 cartridge did not load");
        return;
    }
    for (auto _ : state)
        KzvRunCpuToFrameEnd();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Sa1BusyLoopFrames(benchmark::State &state)
{
    RunCart(state, true);
}

void BM_MainProcessorBusyLoopFrames(benchmark::State &state)
{
    RunCart(state, false);
}

BENCHMARK(BM_Sa1BusyLoopFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainProcessorBusyLoopFrames)->Unit(benchmark::kMicrosecond);

} // namespace
