// Picture modes of the host: a 256 x 224 frame into the 768 x 672 window and into the 8:7
// rectangle of a 1920 x 1080 screen, on one thread and on all.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "filters/bands.h"
#include "filters/picture_chain.h"
#include "tools/png/png_image.h"

namespace {

std::vector<uint32_t> SourceFrame()
{
    RgbImage img;
    std::string error;
    std::vector<uint32_t> frame(256 * 224);
    if (ReadPng(std::string(KZV_TESTROMS_DIR) + "/PPU/Rings/Rings.png", img, error) && img.Width == 256 &&
        img.Height == 224) {
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint32_t{img.Pixels[i * 3]} << 16 | uint32_t{img.Pixels[i * 3 + 1]} << 8 | img.Pixels[i * 3 + 2];
        return frame;
    }
    std::mt19937 rng(1); // pixel-art stand-in: 8 x 8 blocks of four colours
    const uint32_t colours[4] = {0x000000, 0xFFFFFF, 0xC04020, 0x3050E0};
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 256; ++x)
            frame[static_cast<size_t>(y) * 256 + x] = colours[((x / 8) * 7 + (y / 8) * 3 + (x + y) / 5) % 4];
    return frame;
}

void RunMode(benchmark::State &state, int mode)
{
    const int dw = static_cast<int>(state.range(0)), dh = static_cast<int>(state.range(1));
    SetBandHardwareThreadsForTest(static_cast<unsigned>(state.range(2)));
    const auto frame = SourceFrame();
    const std::vector<uint16_t> rgb565(frame.size());
    PictureChainBuffers buffers;
    RunPictureChain(buffers, mode, frame.data(), rgb565.data(), 256, 224, dw, dh); // tables, buffers
    for (auto _ : state) {
        const PictureView v = RunPictureChain(buffers, mode, frame.data(), rgb565.data(), 256, 224, dw, dh);
        benchmark::DoNotOptimize(v.pixels);
    }
    SetBandHardwareThreadsForTest(0);
}

void BM_Xbrz(benchmark::State &state) { RunMode(state, FilterXbrz); }
void BM_Ntsc(benchmark::State &state) { RunMode(state, FilterNtsc); }

void Targets(benchmark::internal::Benchmark *b)
{
    for (int threads : {1, 2, 8})
        for (auto [w, h] : {std::pair{768, 672}, {1234, 1080}})
            b->Args({w, h, threads});
    b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_Xbrz)->Apply(Targets);
BENCHMARK(BM_Ntsc)->Apply(Targets);
