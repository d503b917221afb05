// Picture modes of the host: a 256 x 224 frame into the 768 x 672 window and into the 8:7
// rectangle of a 1920 x 1080 screen, on one, two and eight threads; and xBRZ x3 alone on dense
// 16-colour pixel art, on the calling thread.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "filters/bands.h"
#include "filters/picture_chain.h"
#include "filters/xbrz.h"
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
    std::vector<uint16_t> rgb565(frame.size()); // the same picture for the NTSC mode
    for (size_t i = 0; i < frame.size(); ++i)
        rgb565[i] = static_cast<uint16_t>((frame[i] >> 19 & 31) << 11 | (frame[i] >> 10 & 63) << 5 | (frame[i] >> 3 & 31));
    PictureChainBuffers buffers;
    RunPictureChain(buffers, mode, frame.data(), rgb565.data(), 256, 224, dw, dh); // tables, buffers
    for (auto _ : state) {
        const PictureView v = RunPictureChain(buffers, mode, frame.data(), rgb565.data(), 256, 224, dw, dh);
        benchmark::DoNotOptimize(v.pixels);
    }
    SetBandHardwareThreadsForTest(0);
}

// Every pixel one of 16 colours, half of them continuing a stroke from the row above.
std::vector<uint32_t> DenseFrame()
{
    std::mt19937 rng(5);
    const uint32_t palette[16] = {0x000000, 0xFFFFFF, 0x880000, 0xAAFFEE, 0xCC44CC, 0x00CC55, 0x0000AA, 0xEEEE77,
                                  0xDD8855, 0x664400, 0xFF7777, 0x333333, 0x777777, 0xAAFF66, 0x0088FF, 0xBBBBBB};
    std::vector<uint32_t> frame(256 * 224);
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 256; ++x) {
            const uint32_t r = rng() % 4;
            uint32_t &px = frame[static_cast<size_t>(y) * 256 + x];
            if (y > 0 && x > 0 && r == 0)
                px = frame[static_cast<size_t>(y - 1) * 256 + x - 1];
            else if (y > 0 && r == 1)
                px = frame[static_cast<size_t>(y - 1) * 256 + x];
            else
                px = palette[rng() % 16];
        }
    return frame;
}

void BM_Xbrz3Dense(benchmark::State &state)
{
    const auto frame = DenseFrame();
    std::vector<uint32_t> target(frame.size() * 9);
    const XbrzConfig cfg;
    XbrzScale(3, frame.data(), target.data(), 256, 224, Rgb, cfg, 0, 224); // distance table
    for (auto _ : state) {
        XbrzScale(3, frame.data(), target.data(), 256, 224, Rgb, cfg, 0, 224);
        benchmark::DoNotOptimize(target.data());
    }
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
BENCHMARK(BM_Xbrz3Dense)->Unit(benchmark::kMillisecond)->UseRealTime();
