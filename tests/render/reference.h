// A channel-by-channel model of the colour operations and of the pixel rule of each layout,
// written from the hardware description independently of the packed forms in the core, plus a
// fixture that prepares memory, buffers, palettes and tiles for the renderer tests.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/palette.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/ppu/tile_cache.h"
#include "core/render/renderers.h"

namespace reftest {

struct Channels {
    int r, g6, b; // g6: the six green bits 5-10
};

inline Channels Split(uint32_t c)
{
    return {int((c >> 11) & 31), int((c >> 5) & 63), int(c & 31)};
}

// Packs with a 5-bit green whose top bit is copied into bit 5.
inline uint16_t PackG5(int r, int g5, int b)
{
    return uint16_t(r << 11 | g5 << 6 | ((g5 >> 4) & 1) << 5 | b);
}

inline uint16_t PackG6(int r, int g6, int b)
{
    return uint16_t(r << 11 | g6 << 5 | b);
}

inline uint16_t RefAdd(uint32_t a, uint32_t b)
{
    Channels x = Split(a), y = Split(b);
    return PackG5(std::min(31, x.r + y.r), std::min(31, (x.g6 >> 1) + (y.g6 >> 1)),
                  std::min(31, x.b + y.b));
}

inline uint16_t RefSubtract(uint32_t a, uint32_t b)
{
    Channels x = Split(a), y = Split(b);
    return PackG5(std::max(0, x.r - y.r), x.g6 >= y.g6 ? (x.g6 - y.g6) >> 1 : 0,
                  std::max(0, x.b - y.b));
}

inline uint16_t RefHalf(uint32_t a, uint32_t b)
{
    Channels x = Split(a), y = Split(b);
    return PackG6((x.r + y.r) / 2, (x.g6 + y.g6) / 2, (x.b + y.b) / 2);
}

inline uint16_t RefSubtractHalf(uint32_t a, uint32_t b)
{
    Channels x = Split(a), y = Split(b);
    return PackG6(std::max(0, (x.r >> 1) - (y.r >> 1)), std::max(0, (x.g6 >> 1) - (y.g6 >> 1)),
                  std::max(0, (x.b >> 1) - (y.b >> 1)));
}

inline uint16_t RefAddDimmed(uint32_t a, uint32_t b, int limit)
{
    Channels x = Split(a), y = Split(b);
    return PackG5(std::min(limit, x.r + y.r), std::min(limit, (x.g6 >> 1) + (y.g6 >> 1)),
                  std::min(limit, x.b + y.b));
}

// The colour of a MathMode for layer colour X against the sub-screen side S (when `has`) or the
// fixed colour f; no halving inside clip-to-black spans.
inline uint16_t RefCombine(int m, uint32_t X, uint32_t S, bool has, uint32_t f, bool clip, int limit)
{
    const uint32_t Y = has ? S : f;
    switch (m) {
    case 0: return uint16_t(X);
    case 1: return RefAdd(X, Y);
    case 2: return clip ? RefAdd(X, f) : RefHalf(X, f);
    case 3: return clip ? RefAdd(X, Y) : has ? RefHalf(X, S) : RefAdd(X, f);
    case 4: return RefSubtract(X, Y);
    case 5: return clip ? RefSubtract(X, f) : RefSubtractHalf(X, f);
    case 6: return clip ? RefSubtract(X, Y) : has ? RefSubtractHalf(X, S) : RefSubtract(X, f);
    case 7: return RefAddDimmed(X, Y, limit);
    default: return clip ? RefAddDimmed(X, Y, limit) : has ? RefHalf(X, S) : RefAddDimmed(X, f, limit);
    }
}

// Expected buffers: the renderer's result is predicted here pixel by pixel.
struct Model {
    std::vector<uint16_t> screen;
    std::vector<uint8_t> depth;
    int limit = 31;

    void Capture()
    {
        screen.assign(Gfx.CurrentScreen, Gfx.CurrentScreen + kFramePixelCount);
        depth.assign(Gfx.CurrentDepth, Gfx.CurrentDepth + kFramePixelCount);
    }

    // One pixel with colour index c from palette `draw` (unclipped: `own`), at screen column a of
    // a run with origin P (line column b), depth test d and depth e.
    void Put(int layout, int m, uint32_t a, bool flag, uint32_t P, int32_t b, uint8_t c, uint8_t d,
             uint8_t e, const uint16_t *draw, const uint16_t *own)
    {
        const bool clip = Gfx.ClipToBlack != 0;
        const uint32_t f = Gfx.FixedColour;
        if (layout == Hires) {
            const uint32_t pos = P + 2 * a;
            const int32_t x = b + 2 * int32_t(a);
            if (depth[pos] >= d || !flag)
                return;
            const bool has = Gfx.SubDepth[pos] & 0x20;
            screen[pos + 1] = RefCombine(m, draw[c], Gfx.SubScreen[pos], has, f, clip, limit);
            if (x != 510)
                screen[pos + 2] = RefCombine(m, clip ? 0 : Gfx.SubScreen[pos + 2], own[c], has, f, clip, limit);
            if (x == 0 || x == 512)
                screen[pos] = RefCombine(m, clip ? 0 : Gfx.SubScreen[pos], own[c], has, f, clip, limit);
            depth[pos] = depth[pos + 1] = e;
            return;
        }
        const uint32_t pos = layout == Narrow ? P + a : P + 2 * a;
        if (depth[pos] >= d || !flag)
            return;
        const uint16_t colour = RefCombine(m, draw[c], Gfx.SubScreen[pos], Gfx.SubDepth[pos] & 0x20,
                                           f, clip, limit);
        screen[pos] = colour;
        depth[pos] = e;
        if (layout == Wide) {
            screen[pos + 1] = colour;
            depth[pos + 1] = e;
        }
    }

    // Number of positions where the real buffers differ from the model (first one reported).
    int Mismatches(const char *what) const
    {
        int n = 0;
        for (uint32_t i = 0; i < kFramePixelCount; ++i) {
            if (Gfx.CurrentScreen[i] != screen[i] || Gfx.CurrentDepth[i] != depth[i]) {
                if (n == 0)
                    ADD_FAILURE() << what << ": first mismatch at line " << i / 512 << " column "
                                  << i % 512 << std::hex << " colour " << Gfx.CurrentScreen[i]
                                  << " expected " << screen[i] << " depth " << int(Gfx.CurrentDepth[i])
                                  << " expected " << int(depth[i]);
                ++n;
            }
        }
        return n;
    }
};

inline const char *LayoutName(int l)
{
    return l == Narrow ? "Narrow" : l == Wide ? "Wide" : "Hires";
}

// Memory, buffers, palettes and a varied sub screen and depth pattern.
// Changes the colours of the adding modes depend on, one after another: a watched palette entry
// (`colour`, from its colour `first` at the start), the fixed colour, direct colour on and off,
// then the entry and the fixed colour set back.
struct ColourChange {
    const char *what;
    uint16_t colour;
    uint32_t fixed;
    bool direct;
};

inline std::vector<ColourChange> ColourChanges(uint16_t first)
{
    return {
        {"start", first, 0x4A69, false},           {"palette entry", 0x07E0, 0x4A69, false},
        {"fixed colour", 0x07E0, 0x8011, false},   {"direct colour", 0x07E0, 0x8011, true},
        {"direct colour off", 0x07E0, 0x8011, false}, {"palette set back", first, 0x8011, false},
        {"fixed colour set back", first, 0x4A69, false},
    };
}

class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        KzvResetCoreSettings();
        ASSERT_TRUE(KzvAllocateCartMemory(Memory));
        ASSERT_TRUE(KzvSetUpGraphics());
        std::memset(&Ppu, 0, sizeof Ppu);
        std::memset(&PpuInternals, 0, sizeof PpuInternals);
        std::memset(&BgRenderState, 0, sizeof BgRenderState);
        std::memset(ClipBlackPalette, 0, sizeof ClipBlackPalette);
        PpuInternals.MaxBrightness = 15;
        for (int i = 0; i < 64; ++i)
            BrightnessClampTable[i] = uint8_t(std::min(i, 31));
        uint32_t seed = 99;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (int i = 0; i < 256; ++i) {
            const uint32_t v = next();
            PpuInternals.PaletteColours[i] = PackG5(v & 31, (v >> 5) & 31, (v >> 10) & 31);
        }
        PpuInternals.PaletteColours[1] = 0xFFFF; // saturating channels
        for (int i = 0; i < 8 * 256; ++i) {
            const uint32_t v = next();
            DirectColourTable[i] = PackG5(v & 31, (v >> 5) & 31, (v >> 10) & 31);
        }
        for (uint32_t i = 0; i < kFramePixelCount; ++i) {
            const uint32_t v = next();
            Gfx.SubScreen[i] = uint16_t(v);
            Gfx.SubDepth[i] = (v >> 16) & 1 ? 0x25 : 0x01;
            Gfx.MainScreen[i] = 0x1234;
            Gfx.MainDepth[i] = (v >> 17) % 5 == 0 ? 0x30 : 0; // some pixels already covered
        }
        Gfx.CurrentScreen = Gfx.MainScreen;
        Gfx.CurrentDepth = Gfx.MainDepth;
        Gfx.LineStep = 512;
        Gfx.FixedColour = 0x4A69;
        Gfx.ClipToBlack = 0;
        Gfx.DepthTest = Gfx.DepthWrite = 0x28;
    }

    // Fills VRAM with a pseudo-random pattern (blank tiles stay where they are zeroed later).
    static void FillVram(uint32_t seed)
    {
        for (uint32_t i = 0; i < kVramSize; ++i) {
            seed = seed * 1103515245u + 12345u;
            Memory.Vram[i] = uint8_t(seed >> 16);
        }
    }
};

// A tile's pixel decoded straight from the video RAM bit planes.
inline uint8_t PlanarPixel(uint32_t address, int planes, int x, int y)
{
    static const uint32_t offs[8] = {0, 1, 16, 17, 32, 33, 48, 49};
    uint8_t v = 0;
    for (int p = 0; p < planes; ++p)
        v |= ((Memory.Vram[(address + offs[p] + 2 * y) & 0xFFFF] >> (7 - x)) & 1) << p;
    return v;
}

} // namespace reftest
