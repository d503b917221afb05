// Mode 7 renderers: the affine walk, repeat modes, flips, EXTBG priority, direct colour and
// mosaic blocks, against plane pixels computed from the map layout itself.
#include "reference.h"

#include "core/ppu/scanline.h"

namespace {

using namespace reftest;

// Plane pixel of map dot (u, w) (0-1023 each) as the test lays the plane out: the map entry of
// tile (tx, ty) is (tx + 3 ty) & 255 and the tile pixel (px, py) of tile t is (t + 5 py + px) or
// 0x80 on the diagonal of every fourth tile.
uint8_t TilePixel(uint32_t t, uint32_t px, uint32_t py)
{
    if (t % 4 == 1 && px == py)
        return 0;
    return uint8_t(t * 7 + 5 * py + px);
}

uint8_t PlanePixel(uint32_t u, uint32_t w)
{
    const uint32_t t = ((u >> 3) + 3 * (w >> 3)) & 255;
    return TilePixel(t, u & 7, w & 7);
}

class Mode7Test : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        for (uint32_t ty = 0; ty < 128; ++ty)
            for (uint32_t tx = 0; tx < 128; ++tx)
                Memory.Vram[ty * 256 + tx * 2] = uint8_t((tx + 3 * ty) & 255);
        for (uint32_t t = 0; t < 256; ++t)
            for (uint32_t py = 0; py < 8; ++py)
                for (uint32_t px = 0; px < 8; ++px)
                    Memory.Vram[t * 128 + py * 16 + px * 2 + 1] = TilePixel(t, px, py);
        std::memset(Mode7LineParams, 0, sizeof(Mode7LineRecord) * kLatchedLineCount);
        for (int i = 0; i < kLatchedLineCount; ++i) {
            Mode7LineParams[i].MatrixA = 0x100;
            Mode7LineParams[i].MatrixD = 0x100;
        }
        std::memset(Gfx.MainDepth, 0, kFramePixelCount);
        Gfx.StartLine = 0;
        Gfx.EndLine = 7;
    }

    // The sample of line index L at column x for a walk with the identity matrix, scroll
    // (h, v) and no centre: dot (x + h, L + 1 + v).
    static uint8_t IdentitySample(int L, int x, int h, int v, int repeat, bool &drawn)
    {
        const int u = x + h, w = L + 1 + v;
        drawn = true;
        if (repeat == 0)
            return PlanePixel(uint32_t(u) & 1023, uint32_t(w) & 1023);
        if (u < 0 || u > 1023 || w < 0 || w > 1023) {
            if (repeat == 3)
                return TilePixel(0, uint32_t(u) & 7, uint32_t(w) & 7);
            drawn = false;
            return 0;
        }
        return PlanePixel(uint32_t(u), uint32_t(w));
    }

    static const Mode7Renderer *Row(int layout, bool ext, bool mosaic)
    {
        const KzvRendererTables &t = RendererTables;
        if (layout == Narrow)
            return ext ? (mosaic ? t.Mode7ExtBGMosaicTable_Narrow : t.Mode7ExtBGTable_Narrow)
                       : (mosaic ? t.Mode7BG1MosaicTable_Narrow : t.Mode7BG1Table_Narrow);
        if (layout == Wide)
            return ext ? (mosaic ? t.Mode7ExtBGMosaicTable_Wide : t.Mode7ExtBGTable_Wide)
                       : (mosaic ? t.Mode7BG1MosaicTable_Wide : t.Mode7BG1Table_Wide);
        return ext ? (mosaic ? t.Mode7ExtBGMosaicTable_Hires : t.Mode7ExtBGTable_Hires)
                   : (mosaic ? t.Mode7BG1MosaicTable_Hires : t.Mode7BG1Table_Hires);
    }
};

TEST_F(Mode7Test, ScrolledIdentityInEveryLayoutModeAndRepeat)
{
    const int h = -20, v = 1010; // leaves the plane on the left and at the bottom
    for (int layout : {Narrow, Wide, Hires}) {
        for (int m : {0, 1, 3, 5, 8}) {
            for (int repeat : {0, 2, 3}) {
                for (int ext = 0; ext < 2; ++ext) {
                    SetUp();
                    for (int i = 0; i < kLatchedLineCount; ++i) {
                        Mode7LineParams[i].M7HOFS = int16_t(h);
                        Mode7LineParams[i].M7VOFS = int16_t(v);
                    }
                    Ppu.Mode7Repeat = uint8_t(repeat);
                    Gfx.StartLine = 3;
                    Gfx.EndLine = 20;
                    const uint16_t *own = PpuInternals.PaletteColours;
                    Model model;
                    model.Capture();
                    for (int L = 3; L <= 20; ++L)
                        for (int x = 5; x < 250; ++x) {
                            bool drawn;
                            const uint8_t p = IdentitySample(L, x, h, v, repeat, drawn);
                            const uint8_t c = ext ? p & 0x7F : p;
                            const uint8_t depth = uint8_t(0x20 + (ext ? (p & 0x80 ? 11 : 3) : 7));
                            model.Put(layout, m, uint32_t(x), drawn && c, uint32_t(L) * 512, 0, c, depth,
                                      depth, own, own);
                        }
                    Row(layout, ext, false)[m](5, 250, 0x20);
                    ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0)
                        << "mode " << m << " repeat " << repeat << " ext " << ext;
                }
            }
        }
    }
}

TEST_F(Mode7Test, FlipsMirrorWithinTheSpanAndTheLine)
{
    const Mode7Renderer plain = RendererTables.Mode7BG1Table_Narrow[0];
    for (int i = 0; i < 256; ++i)
        PpuInternals.PaletteColours[i] = uint16_t(i);
    auto clear = [] {
        std::fill(Gfx.MainScreen, Gfx.MainScreen + kFramePixelCount, uint16_t(0x1234));
        std::memset(Gfx.MainDepth, 0, kFramePixelCount);
    };
    auto expect = [](uint8_t p) { return p ? uint16_t(p) : uint16_t(0x1234); };
    Gfx.StartLine = Gfx.EndLine = 10;
    clear();
    plain(0, 256, 0);
    for (int x = 0; x < 256; ++x)
        ASSERT_EQ(Gfx.MainScreen[10 * 512 + x], expect(PlanePixel(x, 11))) << x;
    clear();
    Ppu.Mode7HFlip = 1;
    plain(16, 48, 0);
    for (int x = 16; x < 48; ++x)
        EXPECT_EQ(Gfx.MainScreen[10 * 512 + x], expect(PlanePixel(16 + 47 - x, 11))) << x;
    EXPECT_EQ(Gfx.MainDepth[10 * 512 + 15], 0);
    EXPECT_EQ(Gfx.MainDepth[10 * 512 + 48], 0);
    clear();
    plain(0, 256, 0);
    for (int x = 0; x < 256; ++x)
        ASSERT_EQ(Gfx.MainScreen[10 * 512 + x], expect(PlanePixel(255 - x, 11))) << x;
    clear();
    Ppu.Mode7HFlip = 0;
    Ppu.Mode7VFlip = 1;
    plain(0, 256, 0);
    for (int x = 0; x < 256; ++x)
        ASSERT_EQ(Gfx.MainScreen[10 * 512 + x], expect(PlanePixel(x, 254 - 10))) << x;
    // A pass whose first line is after its last draws nothing.
    clear();
    Gfx.StartLine = 11;
    plain(0, 256, 0);
    for (uint32_t i = 0; i < kFramePixelCount; ++i)
        ASSERT_EQ(Gfx.MainDepth[i], 0);
}

TEST_F(Mode7Test, RotationWalkFollowsTheLineFormula)
{
    // A rotation with a centre and scroll: the per-column walk equals the line formula at
    // every column.
    for (int i = 0; i < kLatchedLineCount; ++i) {
        Mode7LineRecord &r = Mode7LineParams[i];
        r.MatrixA = 0x00B5;
        r.MatrixB = int16_t(-0x00B5);
        r.MatrixC = 0x00B5;
        r.MatrixD = 0x00B5;
        r.CentreX = 0x1F80; // -128 as 13 bits
        r.CentreY = 300;
        r.M7HOFS = 77;
        r.M7VOFS = -3;
    }
    for (int i = 0; i < 256; ++i)
        PpuInternals.PaletteColours[i] = uint16_t(i + 1);
    Gfx.StartLine = 0;
    Gfx.EndLine = 30;
    RendererTables.Mode7BG1Table_Narrow[0](0, 256, 0);
    auto trunc = [](int64_t v) { return v - (((v % 64) + 64) % 64); };
    for (int L = 0; L <= 30; ++L) {
        const int64_t a = 0xB5, b = -0xB5, c = 0xB5, d = 0xB5, cx = -128, cy = 300;
        int64_t dx = 77 - cx, dy = -3 - cy;
        dx = dx < 0 ? (dx | ~int64_t(0x3FF)) : dx & 0x3FF;
        dy = dy < 0 ? (dy | ~int64_t(0x3FF)) : dy & 0x3FF;
        for (int x = 0; x < 256; ++x) {
            const int64_t X = trunc(a * dx) + a * x + trunc(b * dy) + trunc(b * (L + 1)) + cx * 256;
            const int64_t Y = trunc(c * dx) + c * x + trunc(d * dy) + trunc(d * (L + 1)) + cy * 256;
            const uint8_t p = PlanePixel(uint32_t(X >> 8) & 1023, uint32_t(Y >> 8) & 1023);
            if (p)
                ASSERT_EQ(Gfx.MainScreen[L * 512 + x], p + 1) << "line " << L << " x " << x;
            else
                ASSERT_EQ(Gfx.MainScreen[L * 512 + x], 0x1234) << "line " << L << " x " << x;
        }
    }
}

TEST_F(Mode7Test, ExtBgPriorityTransparencyAndPalettes)
{
    // Tile 0's first pixels: 0x80, 0x81, 0x01.
    Memory.Vram[1] = 0x80;
    Memory.Vram[3] = 0x81;
    Memory.Vram[5] = 0x01;
    Memory.Vram[0] = 0; // map entry of tile (0, 0)
    for (int i = 0; i < kLatchedLineCount; ++i)
        Mode7LineParams[i].M7VOFS = -1; // line index 0 samples plane row 0
    Memory.IoRegisters[0x2130] = 0x01; // direct colour: BG1 only
    Gfx.StartLine = Gfx.EndLine = 0;
    RendererTables.Mode7ExtBGTable_Narrow[0](0, 3, 0x20);
    EXPECT_EQ(Gfx.MainDepth[0], 0);
    EXPECT_EQ(Gfx.MainDepth[1], 0x20 + 11);
    EXPECT_EQ(Gfx.MainScreen[1], PpuInternals.PaletteColours[1]);
    EXPECT_EQ(Gfx.MainDepth[2], 0x20 + 3);
    EXPECT_EQ(Gfx.UnclippedPalette, PpuInternals.PaletteColours);
    std::memset(Gfx.MainDepth, 0, 8);
    RendererTables.Mode7BG1Table_Narrow[0](0, 3, 0x20);
    EXPECT_EQ(Gfx.MainScreen[0], DirectColourTable[0x80]);
    EXPECT_EQ(Gfx.MainDepth[0], 0x27);
    // Clip-to-black draws black but still sets the depth; palettes are set for an empty span.
    std::memset(Gfx.MainDepth, 0, 8);
    Gfx.ClipToBlack = 1;
    RendererTables.Mode7BG1Table_Narrow[0](0, 3, 0x20);
    EXPECT_EQ(Gfx.MainScreen[0], 0);
    EXPECT_EQ(Gfx.MainDepth[0], 0x27);
    Gfx.ClipToBlack = 0;
    Gfx.DrawPalette = nullptr;
    RendererTables.Mode7BG1Table_Narrow[0](10, 10, 0x20);
    EXPECT_EQ(Gfx.DrawPalette, DirectColourTable);
    // An EXTBG pixel with its priority bit covers BG1; one without lies behind it.
    std::memset(Gfx.MainDepth, 0, 8);
    RendererTables.Mode7BG1Table_Narrow[0](0, 3, 0x20);
    RendererTables.Mode7ExtBGTable_Narrow[0](0, 3, 0x20);
    EXPECT_EQ(Gfx.MainScreen[1], PpuInternals.PaletteColours[1]);
    EXPECT_EQ(Gfx.MainScreen[2], DirectColourTable[0x01]);
}

// Random walks per line against a column-by-column reference of the line formula: steps below
// and above a pixel, zero, negative and extreme, walks leaving the plane in every repeat mode,
// flips, and depth rows that are clear, just below, at or above the layer's depths.
class Mode7WalkTest : public Mode7Test {
protected:
    static constexpr int kLines = 48;

    void SetUp() override
    {
        Mode7Test::SetUp();
        FillVram(7);
        for (uint32_t i = 1; i < kVramSize; i += 2)
            if (Memory.Vram[i] % 5 == 0)
                Memory.Vram[i] = 0; // transparent pixels
        uint32_t seed = 5;
        auto next = [&seed](int lo, int hi) {
            seed = seed * 1664525u + 1013904223u;
            return lo + int((seed >> 8) % uint32_t(hi - lo + 1));
        };
        // (A, C) per line: tile-sized and smaller steps, steps at and around the per-column
        // limit, zero and the extremes of the registers.
        static const int16_t kSteps[][2] = {
            {0x100, 0},     {0, 0x100},      {0, 0},        {-0x100, 0x37},  {0x3FF, -0x3FF},
            {0x400, 0x10},  {-0x400, -0x3FF}, {0x0B5, 0x0B5}, {-0x8000, 0x7FFF}, {1, -1},
            {0x7FF, 0x801}, {-0x13, 0x2A0},  {-0x7FF, 0x7FF}, {0x7FF, -0x7FE},
        };
        for (int i = 0; i < kLatchedLineCount; ++i) {
            Mode7LineRecord &r = Mode7LineParams[i];
            const int k = i % 18;
            if (k < 14) {
                r.MatrixA = kSteps[k][0];
                r.MatrixC = kSteps[k][1];
            } else {
                r.MatrixA = int16_t(next(-0x3FF, 0x3FF));
                r.MatrixC = int16_t(next(-0x3FF, 0x3FF));
            }
            r.MatrixB = int16_t(next(-0x600, 0x600));
            r.MatrixD = int16_t(next(-0x600, 0x600));
            r.CentreX = int16_t(next(-200, 1200) & 0x1FFF);
            r.CentreY = int16_t(next(-200, 1200) & 0x1FFF);
            r.M7HOFS = int16_t(next(-300, 1300));
            r.M7VOFS = int16_t(next(-300, 1300));
        }
    }

    static int32_t Signed13(int32_t v) { return ((v & 0x1FFF) ^ 0x1000) - 0x1000; }

    // The pixel byte the hardware shows at screen column x of line index L for a span
    // [left, right); drawn = false where the plane leaves it transparent.
    static uint8_t Reference(int L, int x, int left, int right, int repeat, bool hflip, bool vflip,
                             bool &drawn)
    {
        const Mode7LineRecord &r = Mode7LineParams[L];
        const int64_t a = r.MatrixA, b = r.MatrixB, c = r.MatrixC, d = r.MatrixD;
        const int64_t cx = Signed13(r.CentreX), cy = Signed13(r.CentreY);
        auto wrap = [](int64_t v) { return v < 0 ? (v | ~int64_t(0x3FF)) : (v & 0x3FF); };
        auto trunc = [](int64_t v) { return v - (((v % 64) + 64) % 64); };
        const int64_t dx = wrap(Signed13(r.M7HOFS) - cx), dy = wrap(Signed13(r.M7VOFS) - cy);
        const int64_t column = hflip ? left + right - 1 - x : x;
        const int64_t row = vflip ? 254 - L : L + 1;
        const int64_t X = trunc(a * dx) + a * column + trunc(b * dy) + trunc(b * row) + cx * 256;
        const int64_t Y = trunc(c * dx) + c * column + trunc(d * dy) + trunc(d * row) + cy * 256;
        int64_t u = X >> 8, v = Y >> 8; // floor
        drawn = true;
        if (repeat == 0) {
            u &= 1023;
            v &= 1023;
        } else if (u < 0 || u > 1023 || v < 0 || v > 1023) {
            if (repeat == 3)
                return Memory.Vram[(v & 7) * 16 + (u & 7) * 2 + 1];
            drawn = false;
            return 0;
        }
        const uint32_t tile = Memory.Vram[(v >> 3) * 256 + (u >> 3) * 2];
        return Memory.Vram[tile * 128 + (v & 7) * 16 + (u & 7) * 2 + 1];
    }

    // Depth row L in one of seven patterns relative to the layer's lowest depth `lowest`: clear,
    // all just below it, all at it, clear but for one byte at it (first, middle or last drawn
    // column by line), varied values below 0x30, clear but for one 0xFF, clear but for a stretch
    // of 50 columns at or above it.
    static void FillDepthRow(int L, int layout, int left, int right, uint8_t lowest)
    {
        uint8_t *row = Gfx.MainDepth + L * 512;
        const int w = layout == Narrow ? 1 : 2;
        const int spot = (L / 6) % 3 == 0 ? left : (L / 6) % 3 == 1 ? (left + right) / 2 : right - 1;
        switch (L % 7) {
        case 0: std::memset(row, 0, 512); break;
        case 1: std::memset(row, lowest - 1, 512); break;
        case 2: std::memset(row, lowest, 512); break;
        case 3: std::memset(row, 0, 512); row[spot * w] = lowest; break;
        case 4: for (int i = 0; i < 512; ++i) row[i] = uint8_t((i * 7 + L) % 0x30); break;
        case 5: std::memset(row, 0, 512); row[spot * w] = 0xFF; break;
        default:
            std::memset(row, 0, 512);
            if (right - left >= 90)
                std::memset(row + (left + 40) * w, lowest + (L & 1 ? 4 : 0), 50 * w);
            break;
        }
    }
};

TEST_F(Mode7WalkTest, TileRunsMatchTheLineFormulaColumnByColumn)
{
    struct Span {
        int left, right;
    };
    const Span spans[] = {{0, 256}, {13, 201}, {255, 256}};
    int combo = 0;
    for (int layout : {Narrow, Wide, Hires})
        for (int repeat : {0, 2, 3})
            for (int ext = 0; ext < 2; ++ext)
                for (int flips = 0; flips < 4; ++flips, ++combo) {
                    const Span span = spans[combo % 3];
                    const int m = combo % kMathModeCount;
                    const uint8_t base = (combo / 3) % 2 ? 0x20 : 0;
                    Ppu.Mode7Repeat = uint8_t(repeat);
                    Ppu.Mode7HFlip = flips & 1;
                    Ppu.Mode7VFlip = (flips >> 1) & 1;
                    Gfx.StartLine = 0;
                    Gfx.EndLine = kLines - 1;
                    for (int L = 0; L < kLines; ++L)
                        FillDepthRow(L, layout, span.left, span.right, uint8_t(base + (ext ? 3 : 7)));
                    const uint16_t *own = PpuInternals.PaletteColours;
                    Model model;
                    model.Capture();
                    for (int L = 0; L < kLines; ++L)
                        for (int x = span.left; x < span.right; ++x) {
                            bool drawn;
                            const uint8_t p = Reference(L, x, span.left, span.right, repeat, flips & 1,
                                                        flips & 2, drawn);
                            const uint8_t c = ext ? p & 0x7F : p;
                            const uint8_t depth = uint8_t(base + (ext ? (p & 0x80 ? 11 : 3) : 7));
                            model.Put(layout, m, uint32_t(x), drawn && c, uint32_t(L) * 512, 0, c, depth,
                                      depth, own, own);
                        }
                    Row(layout, ext, false)[m](uint32_t(span.left), uint32_t(span.right), base);
                    ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0)
                        << "mode " << m << " repeat " << repeat << " ext " << ext << " flips " << flips
                        << " span " << span.left << "-" << span.right;
                }
}

TEST_F(Mode7WalkTest, ShortSpansTailsAndClippedSpansMatchTheLineFormula)
{
    // Spans of 1-24 columns at varied starts (one line each), so that groups of eight, the
    // columns after the last group and tile edges fall everywhere; clip-to-black spans; a span
    // reaching past the line's last column draws only up to it. On every other line no
    // sub-screen pixel is an addend, on the others about half are.
    constexpr int kSpans = 24;
    for (int L = 1; L <= kSpans; L += 2)
        std::memset(Gfx.SubDepth + L * 512, 0x01, 512);
    for (int layout : {Narrow, Wide, Hires})
        for (int repeat : {0, 2, 3})
            for (int ext = 0; ext < 2; ++ext)
                for (int clip = 0; clip < 2; ++clip)
                    for (int m : {int(MathPlain), int(MathAddHalfSub), int(MathSubtract)}) {
                        Ppu.Mode7Repeat = uint8_t(repeat);
                        Ppu.Mode7HFlip = (repeat + ext) & 1;
                        Gfx.ClipToBlack = uint32_t(clip);
                        const uint16_t *own = PpuInternals.PaletteColours;
                        const uint16_t *draw = clip ? ClipBlackPalette : own;
                        auto spanOf = [](int L, int &left, int &right) {
                            left = L == kSpans ? 250 : (L * 53 + 3) % (255 - L);
                            right = L == kSpans ? 256 : left + L + 1;
                        };
                        for (int L = 0; L <= kSpans; ++L) {
                            int left, right;
                            spanOf(L, left, right);
                            FillDepthRow(L, layout, left, right, uint8_t(0x20 + (ext ? 3 : 7)));
                        }
                        Model model;
                        model.Capture();
                        for (int L = 0; L <= kSpans; ++L) {
                            int left, right;
                            spanOf(L, left, right);
                            for (int x = left; x < right; ++x) {
                                bool drawn;
                                const uint8_t p = Reference(L, x, left, right, repeat, Ppu.Mode7HFlip, false, drawn);
                                const uint8_t c = ext ? p & 0x7F : p;
                                const uint8_t depth = uint8_t(0x20 + (ext ? (p & 0x80 ? 11 : 3) : 7));
                                model.Put(layout, m, uint32_t(x), drawn && c, uint32_t(L) * 512, 0, c, depth,
                                          depth, draw, own);
                            }
                            Gfx.StartLine = Gfx.EndLine = uint32_t(L);
                            Row(layout, ext, false)[m](uint32_t(left), uint32_t(L == kSpans ? 300 : right), 0x20);
                        }
                        ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0)
                            << "mode " << m << " repeat " << repeat << " ext " << ext << " clip " << clip;
                    }
}

TEST_F(Mode7WalkTest, PassesAfterPaletteFixedColourOrDirectColourChangesShowTheChange)
{
    // Passes of adding modes one after another, each after a change the colours depend on: a
    // palette entry, the fixed colour, direct colour on and off, a palette set back to an
    // earlier state. Lines without a sub-screen addend take the fixed colour; the others about
    // half the time.
    constexpr int kPassLines = 8;
    for (int L = 0; L < kPassLines; L += 2)
        std::memset(Gfx.SubDepth + L * 512, 0x01, 512);
    Ppu.Mode7Repeat = 0;
    Gfx.StartLine = 0;
    Gfx.EndLine = kPassLines - 1;
    const uint16_t first = PpuInternals.PaletteColours[0x33];
    const std::vector<ColourChange> changes = ColourChanges(first); // of PaletteColours[0x33]
    for (int layout : {Narrow, Wide, Hires})
        for (int m : {int(MathAdd), int(MathAddHalfSub)})
            for (int ext = 0; ext < 2; ++ext)
                for (const ColourChange &change : changes) {
                    PpuInternals.PaletteColours[0x33] = change.colour;
                    Gfx.FixedColour = change.fixed;
                    Memory.IoRegisters[0x2130] = change.direct ? 0x01 : 0x00;
                    for (int L = 0; L < kPassLines; ++L)
                        std::memset(Gfx.MainDepth + L * 512, 0, 512);
                    const uint16_t *own = change.direct && !ext ? DirectColourTable : PpuInternals.PaletteColours;
                    Model model;
                    model.Capture();
                    for (int L = 0; L < kPassLines; ++L)
                        for (int x = 0; x < 256; ++x) {
                            bool drawn;
                            const uint8_t p = Reference(L, x, 0, 256, 0, false, false, drawn);
                            const uint8_t c = ext ? p & 0x7F : p;
                            const uint8_t depth = uint8_t(ext ? (p & 0x80 ? 11 : 3) : 7);
                            model.Put(layout, m, uint32_t(x), drawn && c, uint32_t(L) * 512, 0, c, depth, depth,
                                      own, own);
                        }
                    Row(layout, ext, false)[m](0, 256, 0);
                    ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0)
                        << "mode " << m << " ext " << ext << " after " << change.what;
                }
    PpuInternals.PaletteColours[0x33] = first;
}

// Mosaic: with per-line scroll values every line's own sample differs, so the block rows show
// which record and which columns were sampled.
class Mode7MosaicTest : public Mode7Test {
protected:
    void SetUp() override
    {
        Mode7Test::SetUp();
        for (int i = 0; i < kLatchedLineCount; ++i)
            Mode7LineParams[i].M7HOFS = int16_t(i * 9);
        for (int i = 0; i < 256; ++i)
            PpuInternals.PaletteColours[i] = uint16_t(0x100 + i);
        // Every plane pixel opaque, so blocks are always drawn.
        for (uint32_t t = 0; t < 256; ++t)
            for (uint32_t py = 0; py < 8; ++py)
                for (uint32_t px = 0; px < 8; ++px)
                    Memory.Vram[t * 128 + py * 16 + px * 2 + 1] = uint8_t(1 + ((t + py * 8 + px) % 127));
    }

    // Expected colour at (line, x) for blocks of `h` lines starting at `blockStart` and
    // `w`-wide columns aligned to 0.
    static uint16_t Expected(int line, int x, int blockStart, int h, int w)
    {
        const int s = blockStart + ((line - blockStart) / h) * h;
        const int record = s < 0 ? 0 : s;
        const int sx = x - x % w;
        const int u = sx + record * 9, wv = record + 1;
        const uint32_t t = ((uint32_t(u) >> 3) + 3 * (uint32_t(wv) >> 3)) & 255;
        return uint16_t(0x100 + 1 + ((t + (wv & 7) * 8 + (u & 7)) % 127));
    }
};

TEST_F(Mode7MosaicTest, BlocksRepeatTheFirstLineAndColumnOfEachBlock)
{
    Ppu.Mosaic = 4;
    Ppu.BGMosaic[0] = 1;
    Ppu.MosaicStart = 0;
    Gfx.StartLine = 5;
    Gfx.EndLine = 9;
    for (int layout : {Narrow, Wide}) {
        std::memset(Gfx.MainDepth, 0, kFramePixelCount);
        Row(layout, false, true)[0](5, 11, 0);
        const int w = layout == Narrow ? 1 : 2;
        for (int line = 4; line <= 10; ++line)
            for (int x = 3; x < 13; ++x) {
                const uint16_t got = Gfx.MainScreen[line * 512 + x * w];
                if (line < 5 || line > 9 || x < 5 || x >= 11)
                    EXPECT_EQ(Gfx.MainDepth[line * 512 + x * w], 0) << line << " " << x;
                else
                    EXPECT_EQ(got, Expected(line, x, 0, 4, 4)) << line << " " << x;
            }
    }
}

TEST_F(Mode7MosaicTest, PhaseIsATrueModulusWhenThePassStartsBeforeMosaicStart)
{
    // First line 2, mosaic start 3, size 7: the phase is 6, so the first block begins at line
    // -4 (its walk taken from line 0) and covers line 2; the next block begins at line 3.
    Ppu.Mosaic = 7;
    Ppu.BGMosaic[0] = 1;
    Ppu.MosaicStart = 3;
    Gfx.StartLine = 2;
    Gfx.EndLine = 12;
    Row(Narrow, false, true)[0](0, 256, 0);
    for (int line = 2; line <= 12; ++line)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(Gfx.MainScreen[line * 512 + x], Expected(line, x, line == 2 ? -4 : 3, 7, 7))
                << line << " " << x;
    EXPECT_EQ(Gfx.MainDepth[1 * 512], 0);
    EXPECT_EQ(Gfx.MainDepth[13 * 512], 0);
}

TEST_F(Mode7MosaicTest, ExtBgTakesColumnsFromBg2AndRowsFromBg1)
{
    Ppu.Mosaic = 4;
    Ppu.BGMosaic[0] = 0;
    Ppu.BGMosaic[1] = 1;
    Gfx.StartLine = 5;
    Gfx.EndLine = 9;
    RendererTables.Mode7ExtBGMosaicTable_Narrow[MathAdd](0, 64, 0x20);
    for (int line = 5; line <= 9; ++line)
        for (int x = 0; x < 64; ++x) {
            const uint16_t base = Expected(line, x, line, 1, 4);
            const uint8_t p = uint8_t(base - 0x100);
            const uint16_t colour = PpuInternals.PaletteColours[p & 0x7F];
            const uint32_t pos = line * 512 + x;
            const uint16_t addend = (Gfx.SubDepth[pos] & 0x20) ? Gfx.SubScreen[pos] : Gfx.FixedColour;
            ASSERT_EQ(Gfx.MainScreen[pos], RefAdd(colour, addend)) << line << " " << x;
        }
}

} // namespace
