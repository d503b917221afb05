// Source pictures for the filter tests: seeded pixel art and the test ROMs' reference frames.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/testroms.h"
#include "tools/png/png_image.h"

namespace kzvfilters {

// Blocks and diagonal strokes in a few colours, so that edges of every slope occur.
inline std::vector<uint32_t> PixelArt(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    const uint32_t palette[5] = {0x000000, 0xFFFFFF, 0xC04020, 0x20A040, 0x3050E0};
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    for (auto &px : p)
        px = palette[rng() % 2];
    for (int s = 0; s < w * h / 12; ++s) {
        const int x0 = static_cast<int>(rng() % w), y0 = static_cast<int>(rng() % h);
        const uint32_t c = palette[rng() % 5];
        const int dx = static_cast<int>(rng() % 3) - 1, dy = 1, len = 2 + static_cast<int>(rng() % 6);
        for (int k = 0; k < len; ++k) {
            const int x = x0 + dx * k * static_cast<int>(1 + rng() % 2), y = y0 + dy * k;
            if (x >= 0 && x < w && y >= 0 && y < h)
                p[static_cast<size_t>(y) * w + x] = c;
        }
    }
    return p;
}

// Dense 16-colour art: every pixel one of 16 colours, taken from its upper-left or upper
// neighbour half the time, so that short diagonal and vertical strokes cross each other everywhere.
inline std::vector<uint32_t> DensePixelArt(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    const uint32_t palette[16] = {0x000000, 0xFFFFFF, 0x880000, 0xAAFFEE, 0xCC44CC, 0x00CC55, 0x0000AA, 0xEEEE77,
                                  0xDD8855, 0x664400, 0xFF7777, 0x333333, 0x777777, 0xAAFF66, 0x0088FF, 0xBBBBBB};
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t r = rng() % 4;
            uint32_t &px = p[static_cast<size_t>(y) * w + x];
            if (y > 0 && x > 0 && r == 0)
                px = p[static_cast<size_t>(y - 1) * w + x - 1];
            else if (y > 0 && r == 1)
                px = p[static_cast<size_t>(y - 1) * w + x];
            else
                px = palette[rng() % 16];
        }
    return p;
}

inline std::vector<uint32_t> PixelArtWithAlpha(int w, int h, uint32_t seed)
{
    auto p = PixelArt(w, h, seed);
    std::mt19937 rng(seed * 31 + 1);
    const uint32_t alphas[4] = {0x00, 0x40, 0xC0, 0xFF};
    for (auto &px : p)
        px |= alphas[rng() % 4] << 24;
    return p;
}

struct Frame {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB
};

// Up to `count` reference pictures of the test ROMs (empty without the folder).
inline std::vector<Frame> ReferenceFrames(size_t count)
{
    std::vector<Frame> frames;
    if (!kzvtest::HaveTestRoms())
        return frames;
    for (const char *rel : {"HelloWorld/HelloWorld.png", "PPU/Rings/Rings.png", "PPU/Mode7/RotZoom/RotZoom.png", "PPU/Window/WindowHDMA/WindowHDMA.png",
                            "PPU/GreenSpace/GreenSpace.png"}) {
        if (frames.size() >= count)
            break;
        RgbImage img;
        std::string error;
        if (!ReadPng((kzvtest::TestRomDir() / rel).string(), img, error))
            continue;
        Frame f{rel, static_cast<int>(img.Width), static_cast<int>(img.Height), {}};
        f.pixels.resize(static_cast<size_t>(f.width) * f.height);
        for (size_t i = 0; i < f.pixels.size(); ++i)
            f.pixels[i] = uint32_t{img.Pixels[i * 3]} << 16 | uint32_t{img.Pixels[i * 3 + 1]} << 8 | img.Pixels[i * 3 + 2];
        frames.push_back(std::move(f));
    }
    return frames;
}

} // namespace kzvfilters
