// Tile, partial-tile, mosaic-block and backdrop renderers of every layout and MathMode, drawn
// over a prepared screen and compared pixel by pixel with the model of reference.h.
#include "reference.h"

#include <algorithm>
#include <cstdio>

#include "core/render/renderer_rows.h"

namespace {

using namespace reftest;

struct TileCall {
    uint32_t tileWord;
    uint32_t line, column; // first line and screen column of the tile's pixel 0
    uint32_t rowOffset;
    int32_t lines;
    uint32_t first, count; // partial tiles
    uint32_t pixel;        // mosaic blocks
    int32_t width;
    uint8_t interlaceLine;
    uint8_t depth;
};

class TileRendererTest : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        FillVram(7);
        // Tile 5 is blank, tile 6 has a single pixel.
        std::memset(Memory.Vram + 0x4000 + 5 * 32, 0, 32);
        std::memset(Memory.Vram + 0x4000 + 6 * 32, 0, 32);
        Memory.Vram[0x4000 + 6 * 32 + 2 * 3 + 16] = 0x10; // row 3, pixel 3, plane 2
        SelectTileConverter(4, 0, 0, 0);
        BgRenderState.TileBaseAddress = 0x4000;
        BgRenderState.StartPalette = 0;
    }

    static uint32_t Offset(int layout, uint32_t line, uint32_t column)
    {
        return line * Gfx.LineStep + column * (layout == Narrow ? 1 : 2);
    }

    static const uint16_t *TilePalette(uint32_t tileWord)
    {
        if (BgRenderState.DirectColour)
            return DirectColourTable + 256 * ((tileWord >> 10) & 7);
        return PpuInternals.PaletteColours + BgRenderState.StartPalette +
               ((tileWord >> BgRenderState.PaletteShift) & BgRenderState.PaletteMask);
    }

    static uint8_t SourcePixel(uint32_t tileWord, int planes, uint32_t row, uint32_t col)
    {
        const uint32_t address = ((tileWord & 0x3FF) * planes * 8 + BgRenderState.TileBaseAddress) & 0xFFFF;
        if (tileWord & 0x8000)
            row = 7 - row;
        if (tileWord & 0x4000)
            col = 7 - col;
        return PlanarPixel(address, planes, int(col), int(row));
    }

    static bool Blank(uint32_t tileWord, int planes)
    {
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                if (SourcePixel(tileWord, planes, y, x))
                    return false;
        return true;
    }

    // Runs one call of `kind` through row `row` of the tables and predicts it in the model.
    void Draw(int kind, int layout, int m, const TileCall &t, bool interlace, Model &model)
    {
        const int planes = 4;
        Gfx.DepthTest = Gfx.DepthWrite = t.depth;
        BgRenderState.InterlaceLine = t.interlaceLine;
        const uint32_t offset = Offset(layout, t.line, t.column);
        const bool blank = Blank(t.tileWord, planes);
        const uint16_t *own = TilePalette(t.tileWord);
        const uint16_t *draw = Gfx.ClipToBlack ? ClipBlackPalette : own;
        const int32_t b = int32_t(offset % 512);
        uint32_t r0 = t.rowOffset / 8;
        if (interlace)
            r0 = 2 * r0 + t.interlaceLine / 8;
        const uint32_t rowStep = interlace ? 2 : 1;
        if (kind == KindMosaicBlock) {
            const uint8_t p = SourcePixel(t.tileWord, planes, r0, t.pixel);
            for (int32_t l = 0; l < t.lines && p && !blank; ++l)
                for (int32_t i = t.width - 1; i >= 0; --i)
                    model.Put(layout, m, uint32_t(i), true, offset + l * Gfx.LineStep, b, p, t.depth,
                              t.depth, draw, own);
        } else {
            const uint32_t first = kind == KindPartialTile ? t.first : 0;
            const uint32_t end = kind == KindPartialTile ? std::min(8u, t.first + t.count) : 8;
            for (int32_t l = 0; l < t.lines && !blank; ++l)
                for (uint32_t i = first; i < end; ++i) {
                    const uint8_t p = SourcePixel(t.tileWord, planes, r0 + l * rowStep, i);
                    model.Put(layout, m, i, p != 0, offset + l * Gfx.LineStep, b, p, t.depth,
                              t.depth, draw, own);
                }
        }
        const KzvRendererTables &rt = RendererTables;
        if (kind == KindTile) {
            const TileRenderer *row = layout == Narrow ? rt.TileTable_Narrow
                                      : layout == Wide ? (interlace ? rt.TileInterlaceTable_Wide : rt.TileTable_Wide)
                                                       : (interlace ? rt.TileInterlaceTable_Hires : rt.TileTable_Hires);
            row[m](t.tileWord, offset, t.rowOffset, t.lines);
        } else if (kind == KindPartialTile) {
            const PartialTileRenderer *row =
                layout == Narrow ? rt.PartialTileTable_Narrow
                : layout == Wide ? (interlace ? rt.PartialTileInterlaceTable_Wide : rt.PartialTileTable_Wide)
                                 : (interlace ? rt.PartialTileInterlaceTable_Hires : rt.PartialTileTable_Hires);
            row[m](t.tileWord, offset, t.first, t.count, t.rowOffset, t.lines);
        } else {
            const MosaicBlockRenderer *row =
                layout == Narrow ? rt.MosaicBlockTable_Narrow
                : layout == Wide ? (interlace ? rt.MosaicBlockInterlaceTable_Wide : rt.MosaicBlockTable_Wide)
                                 : (interlace ? rt.MosaicBlockInterlaceTable_Hires : rt.MosaicBlockTable_Hires);
            row[m](t.tileWord, offset, t.rowOffset, t.pixel, t.width, t.lines);
        }
    }
};

// Tile words: number, palette (bits 10-12) and flips (bits 14, 15).
const TileCall kCalls[] = {
    {0x0001, 2, 0, 0, 8, 0, 8, 0, 1, 0, 0x28},
    {0x4000 | (3 << 10) | 2, 12, 248, 8, 5, 5, 8, 3, 4, 0, 0x28},
    {0x8000 | (7 << 10) | 3, 20, 100, 16, 3, 2, 3, 0, 3, 0, 0x31},
    {0xC000 | (1 << 10) | 4, 30, 37, 24, 2, 0, 1, 7, 8, 8, 0x28},
    {0x0005, 40, 60, 0, 8, 0, 8, 2, 4, 0, 0x28}, // blank
    {0x2006, 45, 70, 0, 8, 1, 6, 3, 2, 0, 0x28}, // one pixel
};

TEST_F(TileRendererTest, EveryLayoutAndModeMatchesTheModel)
{
    for (int layout : {Narrow, Wide, Hires}) {
        for (int m = 0; m < kMathModeCount; ++m) {
            for (int clip = 0; clip < 2; ++clip) {
                for (int kind : {KindTile, KindPartialTile, KindMosaicBlock}) {
                    SetUp();
                    Gfx.ClipToBlack = uint8_t(clip);
                    Model model;
                    model.Capture();
                    for (const TileCall &t : kCalls)
                        Draw(kind, layout, m, t, false, model);
                    ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0)
                        << "kind " << kind << " mode " << m << " clip " << clip;
                }
            }
        }
    }
}

// Hi-res AddHalfSub groups over sub-screen lines marked as addends whole, bare whole, or mixed
// (the fixture's random marks), so that groups of one kind of lane occur in every call.
TEST_F(TileRendererTest, HiresAddHalfSubOverWhollyMarkedAndBareSubLinesMatchesTheModel)
{
    for (int clip = 0; clip < 2; ++clip) {
        for (int kind : {KindTile, KindPartialTile, KindMosaicBlock}) {
            SetUp();
            for (uint32_t i = 0; i < kFramePixelCount; ++i) {
                const uint32_t line = i / 512;
                if (line % 3 != 2)
                    Gfx.SubDepth[i] = line % 3 == 0 ? 0x25 : 0x01;
            }
            Gfx.ClipToBlack = uint8_t(clip);
            Model model;
            model.Capture();
            for (const TileCall &t : kCalls)
                Draw(kind, Hires, MathAddHalfSub, t, false, model);
            ASSERT_EQ(model.Mismatches("hires"), 0) << "kind " << kind << " clip " << clip;
        }
    }
}

// Partial tiles of the two-pixel layouts where the line begins and ends: cut by the left edge
// (origin before the line's start), by the right edge, ending on the last pixel, and one that
// would cross the line's end.
TEST_F(TileRendererTest, TwoPixelPartialTilesAtTheLineEdgesMatchTheModel)
{
    const uint32_t left = ~uint32_t{0}; // column -1
    const TileCall calls[] = {
        {0x0001, 50, left - 2, 0, 2, 3, 5, 0, 0, 0, 0x28},          // pixels 3-7 at columns 0-4
        {0x4002, 54, left - 6, 8, 1, 7, 1, 0, 0, 0, 0x28},          // one pixel at column 0
        {0x8003, 58, 251, 16, 2, 0, 5, 0, 0, 0, 0x28},              // columns 251-255
        {0xC004 | (2 << 10), 62, 249, 0, 1, 0, 7, 0, 0, 0, 0x28},   // columns 249-255
        {0x0007, 66, 248, 24, 1, 2, 6, 0, 0, 0, 0x31},              // pixels 2-7 at 250-255
        {0x2008, 70, 120, 0, 3, 2, 3, 0, 0, 0, 0x28},               // inside the line
        {0x0009, 74, 244, 0, 1, 0, 8, 0, 0, 0, 0x28},               // all eight, columns 244-251
        {0x400A, 78, 252, 40, 1, 0, 8, 0, 0, 0, 0x28},              // crosses the line's end
    };
    for (int layout : {Wide, Hires}) {
        for (int m = 0; m < kMathModeCount; ++m) {
            for (int clip = 0; clip < 2; ++clip) {
                SetUp();
                Gfx.ClipToBlack = uint8_t(clip);
                Model model;
                model.Capture();
                for (const TileCall &t : calls)
                    Draw(KindPartialTile, layout, m, t, false, model);
                ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0) << "mode " << m << " clip " << clip;
            }
        }
    }
}

// Sprite rows: the tiles of sprite lines cut by a window span, against the model drawing each
// tile pixel inside the span with the sprite depth test. The rows go in one list, some of them
// without colour math, and the first row's pixels keep the one after it out; the sub screen
// under some lines is marked as an addend all along, under others nowhere, under the lines of
// the rows of several lines lane by lane. Rows of several lines read their tiles' rows down or up.
TEST_F(TileRendererTest, SpriteRowsMatchTheModelInsideTheirSpans)
{
    struct RowCase {
        uint32_t base, column, step;
        int32_t x;
        uint32_t tiles, line, left, right, rowOffset;
        bool math;
        uint32_t lines = 1;
        int32_t rowStep = 8;
    };
    const RowCase rows[] = {
        {1u << 10, 14, 1, -5, 3, 3, 0, 256, 24, true},             // left of column 0; columns 14, 15, 0
        {6u << 10, 4, 1, 4, 3, 3, 0, 256, 16, false},              // under the row before
        {0x4000 | 3u << 10, 3, 15, 100, 4, 5, 103, 125, 8, true},  // flipped, cut at both ends
        {2u << 10, 9, 1, 248, 1, 7, 0, 256, 56, false},            // ends on the line's last column
        {0x100 | 4u << 10, 1, 1, 40, 8, 9, 44, 100, 16, true},     // blank tile 5, one-pixel tile 6
        {0x4000 | 5u << 10, 6, 15, 250, 1, 11, 0, 256, 0, false},  // cut by the line's end
        {7u << 10, 2, 1, 0, 4, 13, 8, 16, 40, true},                // only the second tile
        {0x4000 | 2u << 10, 8, 15, 16, 12, 15, 0, 256, 32, true},  // a whole flipped row, all marked
        {3u << 10, 0, 1, 8, 12, 17, 0, 256, 48, true},              // a whole row, nowhere marked
        {1u << 10, 2, 1, 30, 2, 20, 0, 256, 8, true, 5, 8},         // rows 1-5 down
        {0x4000 | 6u << 10, 3, 15, -3, 3, 26, 0, 256, 56, true, 8, -8}, // rows 7-0 up, left of column 0
        {4u << 10, 10, 1, 20, 3, 28, 0, 256, 16, true, 4, 8},       // under the row before
        {5u << 10, 4, 1, 252, 1, 36, 0, 256, 16, false, 3, 8},      // cut by the line's end
        {0x4000 | 2u << 10, 7, 15, 60, 3, 40, 64, 80, 40, true, 3, -8}, // cut at both ends, up
    };
    // Each layout's row, and the Narrow row with the shuffling entries where the processor has SSSE3.
    struct Table {
        int layout;
        const SpriteRowRenderer *row;
        const char *name;
    };
    std::vector<Table> tables = {{Narrow, SpriteRowTable_Narrow, "Narrow"},
                                 {Wide, SpriteRowTable_Wide, "Wide"},
                                 {Hires, SpriteRowTable_Hires, "Hires"}};
#if defined(__SSE2__)
    if (__builtin_cpu_supports("ssse3"))
        tables.push_back({Narrow, SpriteRowTable_NarrowSsse3, "Narrow SSSE3"});
    else
        std::printf("no SSSE3 here: the shuffling sprite rows are not tested\n");
#endif
    for (const Table &tab : tables) {
        const int layout = tab.layout;
        const SpriteRowRenderer *table = tab.row;
        for (int m = 0; m < kMathModeCount; ++m) {
            for (int clip = 0; clip < 2; ++clip) {
                SetUp();
                for (uint32_t x = 0; x < 512; ++x) {
                    Gfx.SubDepth[15 * 512 + x] = 0x25;
                    Gfx.SubDepth[17 * 512 + x] = 0x01;
                    for (uint32_t l = 26; l < 34; ++l)
                        Gfx.SubDepth[l * 512 + x] = (x / 3 + l) % 4 ? 0x25 : 0x01;
                }
                BgRenderState.StartPalette = 0x80;
                const SpriteRowRenderer render = table[m];
                Gfx.ClipToBlack = uint8_t(clip);
                Gfx.DepthTest = 2;
                Model model;
                model.Capture();
                std::vector<KzvSpriteRow> list;
                for (const RowCase &r : rows) {
                    const uint8_t depth = uint8_t(0x24 + r.line % 3 * 4);
                    const bool math = r.math;
                    const uint32_t pw = layout == Narrow ? 1 : 2;
                    for (uint32_t l = 0; l < r.lines; ++l) {
                        const uint32_t pixelRow = uint32_t(int32_t(r.rowOffset) + int32_t(l) * r.rowStep) / 8;
                        for (uint32_t k = 0; k < r.tiles; ++k) {
                            const uint32_t word = r.base | ((r.column + k * r.step) & 15);
                            if (Blank(word, 4))
                                continue;
                            const int32_t x0 = r.x + int32_t(8 * k);
                            const uint32_t offset = (r.line + l) * Gfx.LineStep + uint32_t(x0 * int32_t(pw));
                            const uint16_t *own = TilePalette(word);
                            const uint16_t *draw = clip ? ClipBlackPalette : own;
                            for (uint32_t i = 0; i < 8; ++i) {
                                const int32_t sx = x0 + int32_t(i);
                                if (sx < int32_t(r.left) || sx >= int32_t(r.right))
                                    continue;
                                const uint8_t p =
                                    SourcePixel(word & ~0x4000u, 4, pixelRow, (word & 0x4000) ? 7 - i : i);
                                model.Put(layout, math ? m : MathPlain, i, p != 0, offset, int32_t(offset % 512), p,
                                          2, depth, draw, own);
                            }
                        }
                    }
                    list.push_back({r.base, r.column, r.step, r.x, r.tiles, r.line * Gfx.LineStep, r.left, r.right,
                                    r.rowOffset, depth, uint8_t(math), uint8_t(clip), r.lines, r.rowStep});
                }
                render(list.data(), uint32_t(list.size()));
                ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0) << tab.name << " mode " << m << " clip " << clip;
            }
        }
    }
}

TEST_F(TileRendererTest, InterlaceKindsReadEverySecondRowOfTheField)
{
    const TileCall calls[] = {
        {0x0001, 2, 0, 8, 3, 0, 8, 4, 2, 8, 0x28},  // rows 3, 5, 7
        {0x8002, 10, 16, 8, 3, 2, 5, 1, 3, 8, 0x28}, // vertical flip: rows 4, 2, 0
        {0x4003, 20, 120, 0, 4, 5, 8, 6, 1, 0, 0x28},
    };
    for (int layout : {Wide, Hires}) {
        for (int m : {0, 3, 6}) {
            for (int kind : {KindTile, KindPartialTile, KindMosaicBlock}) {
                SetUp();
                Model model;
                model.Capture();
                for (const TileCall &t : calls)
                    Draw(kind, layout, m, t, true, model);
                ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0) << "kind " << kind << " mode " << m;
            }
        }
    }
}

TEST_F(TileRendererTest, FlipsAndRowsOnKnownPixels)
{
    // A tile whose pixel (x, y) is 8y + x + 1 would need 7 bits; 8 bpp tiles carry it directly.
    SelectTileConverter(8, 0, 0, 0);
    BgRenderState.TileBaseAddress = 0;
    std::memset(Memory.Vram, 0, 64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int v = 8 * y + x + 1;
            for (int p = 0; p < 8; ++p)
                if (v & (1 << p))
                    Memory.Vram[(p / 2) * 16 + (p & 1) + 2 * y] |= uint8_t(0x80 >> x);
        }
    for (int i = 0; i < 256; ++i)
        PpuInternals.PaletteColours[i] = uint16_t(i);
    std::memset(Gfx.MainDepth, 0, kFramePixelCount);
    auto at = [](uint32_t line, uint32_t col) { return Gfx.MainScreen[line * 512 + col]; };
    // Vertical flip with row offset 8: rows 6 and 5 on two lines.
    RendererTables.TileTable_Narrow[0](0x8000, 0, 8, 2);
    EXPECT_EQ(at(0, 0), 8 * 6 + 1);
    EXPECT_EQ(at(1, 7), 8 * 5 + 8);
    // Partial tile, first pixel 5, count 8: pixels 5-7 only; with H, source 2, 1, 0.
    RendererTables.PartialTileTable_Narrow[0](0x0000, 10 * 512, 5, 8, 0, 1);
    EXPECT_EQ(at(10, 4), 0x1234);
    EXPECT_EQ(at(10, 5), 6);
    EXPECT_EQ(at(10, 7), 8);
    EXPECT_EQ(at(10, 8), 0x1234);
    RendererTables.PartialTileTable_Narrow[0](0x4000, 11 * 512, 5, 8, 0, 1);
    EXPECT_EQ(at(11, 5), 3);
    EXPECT_EQ(at(11, 7), 1);
    // Pixel count 1, and a first pixel above 7 draws nothing.
    RendererTables.PartialTileTable_Narrow[0](0x0000, 12 * 512, 2, 1, 0, 1);
    EXPECT_EQ(at(12, 2), 3);
    EXPECT_EQ(at(12, 3), 0x1234);
    RendererTables.PartialTileTable_Narrow[0](0x0000, 13 * 512, 8, 1, 0, 1);
    EXPECT_EQ(at(13, 8), 0x1234);
    // Direct colour: palette bits 5 pick group 5.
    BgRenderState.DirectColour = 1;
    RendererTables.TileTable_Narrow[0](5 << 10, 20 * 512, 0, 1);
    EXPECT_EQ(at(20, 3), DirectColourTable[5 * 256 + 4]);
}

TEST_F(TileRendererTest, ConversionHappensOnceAndBlankTilesKeepThePalettes)
{
    std::memset(Gfx.MainDepth, 0, kFramePixelCount);
    const uint16_t marker[1] = {0};
    Gfx.DrawPalette = marker;
    Gfx.UnclippedPalette = marker;
    RendererTables.TileTable_Narrow[0](0x0005, 0, 0, 8); // blank
    EXPECT_EQ(Gfx.DrawPalette, marker);
    EXPECT_EQ(Gfx.UnclippedPalette, marker);
    EXPECT_EQ(TileValidityBuffers[Cache4bpp][(0x4000 >> 5) + 5], TileBlank);

    RendererTables.TileTable_Narrow[0](0x0006, 0, 24, 1); // row 3
    EXPECT_EQ(Gfx.MainScreen[3], PpuInternals.PaletteColours[4]);
    // Without invalidation the cached conversion stands, whatever the layer or flip.
    Memory.Vram[0x4000 + 6 * 32 + 2 * 3 + 16] = 0x08;
    RendererTables.TileTable_Wide[0](0x4006, 512, 24, 1);
    EXPECT_EQ(Gfx.MainScreen[512 + 2 * 4], PpuInternals.PaletteColours[4]);
    KzvInvalidateTileCaches(0x4000 + 6 * 32 + 2 * 3 + 16);
    RendererTables.TileTable_Narrow[0](0x0006, 2 * 512, 24, 1);
    EXPECT_EQ(Gfx.MainScreen[2 * 512 + 4], PpuInternals.PaletteColours[4]);
    EXPECT_EQ(Gfx.MainScreen[2 * 512 + 3], 0x1234);

    // Sprite tile words: bit 8 adds the name-select offset, wrapping at 64 KiB.
    BgRenderState.TileBaseAddress = 0xC000;
    BgRenderState.NameSelectOffset = 0x2000;
    SelectTileConverter(4, 0, 0, 0);
    const uint32_t address = (0x106 * 32 + 0xC000 + 0x2000) & 0xFFFF; // 0x00C0
    std::memset(Memory.Vram + address, 0, 32);
    Memory.Vram[address] = 0x80;
    KzvInvalidateTileCaches(address);
    RendererTables.TileTable_Narrow[0](0x0106, 3 * 512, 0, 1);
    EXPECT_EQ(Gfx.MainScreen[3 * 512], PpuInternals.PaletteColours[1]);
}

TEST_F(TileRendererTest, HiresPairsShowOddPixelsOnTheMainScreenAndMirrorWhenFlipped)
{
    // Tiles 8 and 9 (2 bpp at base 0) form a 16-pixel pair; pixel k of the pair has colour
    // index k % 3 + 1 (plane bits set accordingly).
    SelectTileConverter(2, 1, 0, 0);
    BgRenderState.TileBaseAddress = 0;
    BgRenderState.StartPalette = 0;
    std::memset(Memory.Vram, 0, 0x400);
    for (int k = 0; k < 16; ++k) {
        const int v = k % 3 + 1;
        const uint32_t tile = 8 * 16 + (k / 8) * 16;
        for (int y = 0; y < 8; ++y)
            for (int p = 0; p < 2; ++p)
                if (v & (1 << p))
                    Memory.Vram[tile + p + 2 * y] |= uint8_t(0x80 >> (k % 8));
    }
    KzvInvalidateTileCaches(8 * 16);
    std::memset(Gfx.MainDepth, 0, kFramePixelCount);
    const uint16_t *pal = PpuInternals.PaletteColours;
    RendererTables.TileTable_Hires[0](8, 0, 0, 1);
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(Gfx.MainScreen[2 * a + 1], pal[(2 * a + 1) % 3 + 1]) << a;
    // Flipped, the pair is read backwards from the even-pixel cache: the mirror image.
    RendererTables.TileTable_Hires[0](0x4008, 512, 0, 1);
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(Gfx.MainScreen[512 + 2 * a + 1], pal[(15 - (2 * a + 1)) % 3 + 1]) << a;
    // The sub-screen pass shows the even pixels.
    SelectTileConverter(2, 1, 1, 0);
    RendererTables.TileTable_Wide[0](8, 2 * 512, 0, 1);
    for (int a = 0; a < 8; ++a) {
        EXPECT_EQ(Gfx.MainScreen[2 * 512 + 2 * a], pal[(2 * a) % 3 + 1]) << a;
        EXPECT_EQ(Gfx.MainScreen[2 * 512 + 2 * a + 1], pal[(2 * a) % 3 + 1]) << a;
    }
}

// Whole tile rows against the model where a row test could be fooled: one transparent pixel at
// either end, one depth byte equal to the test, depth and test values with bit 7 set, a test of
// 0, blank rows, flips, and rows over lines of mixed depths; in every layout, plain and with
// colour math (halving against the sub screen, its halved subtraction, the dimmed add).
TEST_F(TileRendererTest, WholeRowsMatchTheModelAtTheirEdges)
{
    SelectTileConverter(8, 0, 0, 0);
    BgRenderState.TileBaseAddress = 0;
    // Tile 0: every pixel set (row y, pixel x: 8y + x + 1). Tile 1: row 0 blank, row 1 misses
    // pixel 0, row 2 misses pixel 7, the other rows full.
    std::memset(Memory.Vram, 0, 128);
    auto setPixel = [](uint32_t tile, int x, int y, int v) {
        for (int p = 0; p < 8; ++p)
            if (v & (1 << p))
                Memory.Vram[tile * 64 + (p / 2) * 16 + (p & 1) + 2 * y] |= uint8_t(0x80 >> x);
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            setPixel(0, x, y, 8 * y + x + 1);
            if (y != 0 && !(y == 1 && x == 0) && !(y == 2 && x == 7))
                setPixel(1, x, y, 200 - 8 * y - x);
        }
    KzvInvalidateTileCaches(0);
    KzvInvalidateTileCaches(64);
    struct Case {
        uint32_t tileWord;
        uint8_t test;
        uint8_t depths[8]; // depth bytes under the eight pixels (every line alike)
    };
    const Case cases[] = {
        {0x0000, 0x28, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x0000, 0x28, {0x27, 0x27, 0x27, 0x27, 0x27, 0x27, 0x27, 0x27}},
        {0x0000, 0x28, {0, 0, 0, 0x28, 0, 0, 0, 0}},
        {0x0000, 0x28, {0x28, 0, 0, 0, 0, 0, 0, 0}},
        {0x0000, 0x28, {0, 0, 0, 0, 0, 0, 0, 0xFF}},
        {0x0000, 0x90, {0x8F, 0x10, 0x8F, 0, 0x7F, 0x80, 0x01, 0x8F}},
        {0x0000, 0x90, {0x8F, 0x10, 0x90, 0, 0x7F, 0x80, 0x01, 0x8F}},
        {0x0000, 0x81, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81}},
        {0x0000, 0x10, {0x0F, 0x0F, 0x0F, 0x0F, 0x8F, 0x0F, 0x0F, 0x0F}},
        {0x0000, 0xFF, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE}},
        {0x0000, 0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x4000, 0x28, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xC000, 0x28, {0, 0, 0x30, 0, 0, 0, 0, 0}},
        {0x0001, 0x28, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x4001, 0x28, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x8001, 0x28, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    const uint16_t *pal = PpuInternals.PaletteColours;
    const KzvRendererTables &rt = RendererTables;
    for (int layout : {Narrow, Wide, Hires}) {
        const TileRenderer *table = layout == Narrow ? rt.TileTable_Narrow
                                    : layout == Wide ? rt.TileTable_Wide
                                                     : rt.TileTable_Hires;
        const uint32_t w = layout == Narrow ? 1 : 2;
        for (int m : {0, 3, 6, 8}) {
            for (const Case &c : cases) {
                for (uint32_t rowOffset : {0u, 40u}) {
                    // The tested depth bytes under the eight pixels; in the two-pixel layouts the
                    // odd bytes between them hold values that must not count.
                    for (uint32_t y = 0; y < 8; ++y)
                        for (uint32_t i = 0; i < 8; ++i) {
                            Gfx.MainDepth[(3 + y) * 512 + 16 * w + w * i] = c.depths[i];
                            if (w == 2)
                                Gfx.MainDepth[(3 + y) * 512 + 32 + 2 * i + 1] = uint8_t(0xFF - i);
                        }
                    Gfx.MainDepth[(3 + 5) * 512 + 16 * w + 4 * w] = 0x30; // one line of different depths
                    Gfx.DepthTest = Gfx.DepthWrite = c.test;
                    const uint32_t origin = 3 * 512 + 16 * w;
                    Model model;
                    model.Capture();
                    for (uint32_t l = 0; l < 8 - rowOffset / 8; ++l) {
                        const uint32_t r = rowOffset / 8 + l;
                        for (uint32_t i = 0; i < 8; ++i) {
                            const uint32_t row = (c.tileWord & 0x8000) ? 7 - r : r;
                            const uint32_t col = (c.tileWord & 0x4000) ? 7 - i : i;
                            const uint8_t p = PlanarPixel((c.tileWord & 0x3FF) * 64, 8, int(col), int(row));
                            model.Put(layout, m, i, p != 0, origin + l * 512, int32_t(16 * w), p, c.test, c.test,
                                      pal, pal);
                        }
                    }
                    table[m](c.tileWord, origin, rowOffset, int32_t(8 - rowOffset / 8));
                    ASSERT_EQ(model.Mismatches("whole rows"), 0)
                        << LayoutName(layout) << " mode " << m << std::hex << " tile word " << c.tileWord
                        << " test " << int(c.test) << " row offset " << rowOffset;
                }
            }
        }
    }
}

TEST_F(TileRendererTest, BackdropFillsOnlyUndrawnPixels)
{
    struct Span {
        uint32_t left, right;
    } spans[] = {{0, 256}, {0, 1}, {255, 256}, {40, 41}, {10, 10}};
    for (int layout : {Narrow, Wide, Hires}) {
        const BackdropRenderer *row = layout == Narrow ? RendererTables.BackdropTable_Narrow
                                      : layout == Wide ? RendererTables.BackdropTable_Wide
                                                       : RendererTables.BackdropTable_Hires;
        for (int m = 0; m < kMathModeCount; ++m) {
            for (int variant = 0; variant < 3; ++variant) {
                SetUp();
                Gfx.ClipToBlack = variant == 1;
                Settings.BackdropOverride = variant == 2 ? 0xF81F : 0;
                Gfx.StartLine = 5;
                Gfx.EndLine = 9;
                const uint16_t over[1] = {0xF81F};
                const uint16_t *own = PpuInternals.PaletteColours;
                const uint16_t *draw = variant == 2 ? over : variant == 1 ? ClipBlackPalette : own;
                Model model;
                model.Capture();
                for (const Span &s : spans) {
                    const uint32_t offset = Gfx.StartLine * Gfx.LineStep;
                    for (uint32_t line = 0; line < 5; ++line)
                        for (uint32_t i = s.left; i < s.right; ++i)
                            model.Put(layout, m, i, true, offset + line * 512, 0, 0, 1, 1, draw, own);
                    row[m](offset, s.left, s.right);
                }
                ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0) << "mode " << m << " variant " << variant;
            }
        }
    }
    // A pass whose first line is after its last draws nothing.
    SetUp();
    Gfx.StartLine = 9;
    Gfx.EndLine = 5;
    Model model;
    model.Capture();
    RendererTables.BackdropTable_Narrow[0](9 * 512, 0, 256);
    EXPECT_EQ(model.Mismatches("empty pass"), 0);
}

// Lines drawn whole, bare whole, and bare at the edges of groups of eight and of 32, with depth
// bytes of 0x80 and 0xFF (drawn, not bare), across spans that start and end inside groups.
TEST_F(TileRendererTest, BackdropLinesOfWholeAndPartlyDrawnGroups)
{
    const uint8_t drawnValues[] = {0x01, 0x80, 0xFF, 0x30};
    auto depthAt = [&](uint32_t line, uint32_t x) -> uint8_t {
        switch (line) {
        case 0: return 0;                                  // bare line
        case 1: return drawnValues[x % 4];                 // drawn line
        case 2: return (x % 8 == 0 || x % 8 == 7) ? 0 : 0x01; // group edges bare
        case 3: return (x % 32 == 31) ? 0 : 0xFF;          // last pixel of each 32 bare
        case 4: return (x / 32) % 2 ? 0 : 0x01;            // alternating runs of 32
        case 5: return (x / 8) % 3 == 0 ? 0 : (x % 5 == 0 ? 0 : 0x40);
        default: return x % 9 == 0 ? 0x80 : 0;             // mostly bare
        }
    };
    struct Span {
        uint32_t left, right;
    } spans[] = {{0, 256}, {3, 250}, {8, 40}, {31, 33}, {200, 256}};
    for (int layout : {Narrow, Wide, Hires}) {
        const BackdropRenderer *row = layout == Narrow ? RendererTables.BackdropTable_Narrow
                                      : layout == Wide ? RendererTables.BackdropTable_Wide
                                                       : RendererTables.BackdropTable_Hires;
        for (int m : {0, 1, 3, 5, 8}) {
            for (const Span &s : spans) {
                SetUp();
                Gfx.StartLine = 10;
                Gfx.EndLine = 16;
                const uint32_t perPixel = layout == Narrow ? 1 : 2;
                for (uint32_t line = 0; line < 7; ++line)
                    for (uint32_t x = 0; x < 512; ++x)
                        Gfx.MainDepth[(10 + line) * 512 + x] = depthAt(line, x / perPixel);
                const uint16_t *own = PpuInternals.PaletteColours;
                Model model;
                model.Capture();
                for (uint32_t line = 0; line < 7; ++line)
                    for (uint32_t i = s.left; i < s.right; ++i)
                        model.Put(layout, m, i, true, (10 + line) * 512, 0, 0, 1, 1, own, own);
                row[m](10 * 512, s.left, s.right);
                ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0)
                    << "mode " << m << " span " << s.left << "-" << s.right;
            }
        }
    }
}

// The backdrop over a sub screen that is the backdrop colour nearly everywhere (as a sub pass
// of only the backdrop leaves it), with one odd part per group of sixteen: an addend mark, an
// other colour in an even or odd output pixel, at a group's first or last pixel (the pixel to
// the right of the group before), a mark on an odd byte only. Main lines bare whole, bare in every other pixel and bare at group edges.
TEST_F(TileRendererTest, BackdropOverAPlainSubScreenMatchesTheModel)
{
    auto mainDepthAt = [](uint32_t line, uint32_t x) -> uint8_t {
        switch (line) {
        case 0: return 0;
        case 1: return x % 2 ? 0x30 : 0;
        default: return (x % 8 == 0 || x % 8 == 7) ? 0 : 0x21;
        }
    };
    // Sixteen output pixels of the sub screen from column c: kind 0 plain, then the odd parts.
    auto subAt = [](uint32_t kind, uint32_t c, uint16_t plain, uint16_t &colour, uint8_t &depth) {
        colour = plain;
        depth = 0x01;
        switch (kind) {
        case 1: if (c == 6) depth = 0x21; break;    // marked even pixel
        case 2: if (c == 0) colour ^= 0x0841; break; // group's first pixel, even half
        case 3: if (c == 15) colour ^= 0x8000; break; // group's last pixel, odd half
        case 4: if (c == 9) depth = 0x25; break;    // mark on an odd byte only
        case 5: if (c == 14) colour = 0; break;      // even half of the last pixel
        case 6: if (c == 0 || c == 15) depth = 0x21; break; // marks at both ends
        default: break;
        }
    };
    struct Span {
        uint32_t left, right;
    } spans[] = {{0, 256}, {1, 256}, {3, 250}, {8, 24}, {247, 256}};
    for (int layout : {Narrow, Wide, Hires}) {
        const BackdropRenderer *row = layout == Narrow ? RendererTables.BackdropTable_Narrow
                                      : layout == Wide ? RendererTables.BackdropTable_Wide
                                                       : RendererTables.BackdropTable_Hires;
        for (int m : {0, 3, 8}) {
            for (int clip = 0; clip < 2; ++clip) {
                for (const Span &s : spans) {
                    SetUp();
                    Gfx.ClipToBlack = uint8_t(clip);
                    Gfx.StartLine = 20;
                    Gfx.EndLine = 22;
                    const uint16_t plain = PpuInternals.PaletteColours[0];
                    const uint32_t perPixel = layout == Narrow ? 1 : 2;
                    for (uint32_t line = 0; line < 3; ++line)
                        for (uint32_t x = 0; x < 512; ++x) {
                            const uint32_t p = (20 + line) * 512 + x;
                            Gfx.MainDepth[p] = mainDepthAt(line, x / perPixel);
                            // Lines 0 and 2 take the odd parts in turn, each after a plain
                            // block; line 1 is plain.
                            const uint32_t block = x / 16;
                            const uint32_t kind = line == 1 || block % 2 ? 0 : 1 + (block / 2 + line) % 6;
                            subAt(kind, x % 16, plain, Gfx.SubScreen[p], Gfx.SubDepth[p]);
                        }
                    const uint16_t *own = PpuInternals.PaletteColours;
                    const uint16_t *draw = clip ? ClipBlackPalette : own;
                    Model model;
                    model.Capture();
                    for (uint32_t line = 0; line < 3; ++line)
                        for (uint32_t i = s.left; i < s.right; ++i)
                            model.Put(layout, m, i, true, (20 + line) * 512, 0, 0, 1, 1, draw, own);
                    row[m](20 * 512, s.left, s.right);
                    ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0)
                        << "mode " << m << " clip " << clip << " span " << s.left << "-" << s.right;
                }
            }
        }
    }
}

// In a 512-wide frame the backdrop is drawn before the layers, over a pass whose depths are all
// still 0: the picture must be the one of the backdrop filling, after the layers, the pixels
// none of them drew.
TEST_F(TileRendererTest, TwoPixelBackdropDrawnFirstMatchesTheBackdropAfterTheLayers)
{
    struct Span {
        uint32_t left, right;
    } spans[] = {{0, 37}, {37, 250}, {250, 256}};
    for (int layout : {Wide, Hires}) {
        const BackdropRenderer *row =
            layout == Wide ? RendererTables.BackdropTable_Wide : RendererTables.BackdropTable_Hires;
        for (int m = 0; m < kMathModeCount; ++m) {
            for (int clip = 0; clip < 2; ++clip) {
                for (int kind : {KindTile, KindPartialTile, KindMosaicBlock}) {
                    SetUp();
                    std::memset(Gfx.MainDepth, 0, kFramePixelCount);
                    Gfx.ClipToBlack = uint8_t(clip);
                    Gfx.StartLine = 0;
                    Gfx.EndLine = 55;
                    Model model;
                    model.Capture();
                    for (const Span &s : spans)
                        row[m](0, s.left, s.right);
                    for (const TileCall &t : kCalls)
                        Draw(kind, layout, m, t, false, model);
                    const uint16_t *own = PpuInternals.PaletteColours;
                    const uint16_t *draw = clip ? ClipBlackPalette : own;
                    for (const Span &s : spans)
                        for (uint32_t line = 0; line <= 55; ++line)
                            for (uint32_t i = s.left; i < s.right; ++i)
                                model.Put(layout, m, i, true, line * 512, 0, 0, 1, 1, draw, own);
                    ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0)
                        << "kind " << kind << " mode " << m << " clip " << clip;
                }
            }
        }
    }
}

TEST_F(TileRendererTest, MathModeDetails)
{
    // AddHalfSub against a sub-screen pixel without the addend mark adds the fixed colour.
    std::memset(Gfx.MainDepth, 0, kFramePixelCount);
    Gfx.SubDepth[0] = 0x01;
    Gfx.SubScreen[0] = 0xFFFF;
    Gfx.SubDepth[1] = 0x21;
    Gfx.SubScreen[1] = 0x0000;
    PpuInternals.PaletteColours[0] = 0x8410;
    Gfx.FixedColour = 0x0841;
    Gfx.StartLine = Gfx.EndLine = 0;
    RendererTables.BackdropTable_Narrow[MathAddHalfSub](0, 0, 2);
    EXPECT_EQ(Gfx.MainScreen[0], Rgb565Add(0x8410, 0x0841));
    EXPECT_EQ(Gfx.MainScreen[1], Rgb565Half(0x8410, 0x0000));
    // Inside a clip-to-black span AddHalfFixed stores the fixed colour with bit 5 = bit 10.
    std::memset(Gfx.MainDepth, 0, 16);
    Gfx.ClipToBlack = 1;
    Gfx.FixedColour = 0x0400;
    RendererTables.BackdropTable_Narrow[MathAddHalfFixed](0, 0, 1);
    EXPECT_EQ(Gfx.MainScreen[0], 0x0420);
    // Subtract inside a clip-to-black span is black.
    std::memset(Gfx.MainDepth, 0, 16);
    RendererTables.BackdropTable_Narrow[MathSubtract](0, 0, 1);
    EXPECT_EQ(Gfx.MainScreen[0], 0);
}

} // namespace

// A run of tiles against the model: tiles of both priorities over depths between the two, flips,
// a blank tile, rows without a set pixel and rows with every pixel set, sub-screen groups with
// and without addends throughout, an origin off the 8-pixel grid; every layout (and the
// interlace rows), MathMode and clip setting.
TEST_F(TileRendererTest, TileRunsMatchTheModel)
{
    const uint16_t words[] = {
        0x0001,           0x2000 | (3 << 10) | 2, 0x4003, 0x0005, 0xA000 | (7 << 10) | 4, 0xC009,
        0x2000 | 0x0009,  0x4000 | (5 << 10) | 6, 0x0007,
    };
    const uint32_t count = sizeof words / sizeof words[0];
    const uint8_t high = 0x2F, low = 0x2B;
    const int planes = 4;
    for (int layout : {Narrow, Wide, Hires}) {
        for (bool interlace : {false, true}) {
            if (interlace && layout == Narrow)
                continue;
            for (int m = 0; m < kMathModeCount; ++m) {
                for (int clip = 0; clip < 2; ++clip) {
                    SetUp();
                    // Tile 9: rows 0-3 blank, rows 4-7 with every pixel set.
                    std::memset(Memory.Vram + 0x4000 + 9 * 32, 0, 32);
                    for (int y = 4; y < 8; ++y)
                        Memory.Vram[0x4000 + 9 * 32 + 2 * y] = 0xFF;
                    const uint32_t w = layout == Narrow ? 1 : 2;
                    const uint32_t line = 30, column = 13, lines = 3;
                    const uint32_t rowOffset = interlace ? 8 : 24; // rows 3-5, or 3, 5 and 7 of the field
                    const uint32_t origin = line * 512 + column * w;
                    for (uint32_t l = 0; l < lines; ++l)
                        for (uint32_t x = 0; x < 8 * count * w; ++x) {
                            const uint32_t pos = origin + l * 512 + x;
                            const uint32_t tile = x / (8 * w);
                            // Whole tiles of sub-screen addends (tiles 0 and 5), of none (1, 6),
                            // mixed elsewhere; main depths 0, between the two depths, or above.
                            if (tile == 0 || tile == 5)
                                Gfx.SubDepth[pos] = 0x25;
                            else if (tile == 1 || tile == 6)
                                Gfx.SubDepth[pos] = 0x01;
                            Gfx.MainDepth[pos] = (x + l) % 7 == 0 ? 0x2D : (x + l) % 11 == 0 ? 0x30 : 0;
                        }
                    Gfx.ClipToBlack = uint8_t(clip);
                    const uint8_t field = interlace ? 8 : 0;
                    BgRenderState.InterlaceLine = field;
                    Model model;
                    model.Capture();
                    for (uint32_t i = 0; i < count; ++i) {
                        const uint32_t word = words[i];
                        if (Blank(word, planes))
                            continue;
                        const uint8_t d = (word & 0x2000) ? high : low;
                        const uint16_t *own = TilePalette(word);
                        const uint16_t *draw = clip ? ClipBlackPalette : own;
                        for (uint32_t l = 0; l < lines; ++l) {
                            const uint32_t row = interlace ? 2 * (rowOffset / 8) + field / 8 + 2 * l : rowOffset / 8 + l;
                            for (uint32_t x = 0; x < 8; ++x) {
                                const uint8_t p = SourcePixel(word, planes, row, x);
                                model.Put(layout, m, 8 * i + x, p != 0, origin + l * 512, int32_t(column * w), p, d,
                                          d, draw, own);
                            }
                        }
                    }
                    const KzvRendererTables &rt = RendererTables;
                    const TileRunRenderer *table =
                        layout == Narrow ? rt.TileRunTable_Narrow
                        : layout == Wide ? (interlace ? rt.TileRunInterlaceTable_Wide : rt.TileRunTable_Wide)
                                         : (interlace ? rt.TileRunInterlaceTable_Hires : rt.TileRunTable_Hires);
                    table[m](words, count, origin, rowOffset, int32_t(lines), high, low);
                    ASSERT_EQ(model.Mismatches("tile run"), 0)
                        << LayoutName(layout) << " interlace " << interlace << " mode " << m << " clip " << clip;
                    // The palette slots are those of the last tile drawn, as after one call per tile.
                    EXPECT_EQ(Gfx.UnclippedPalette, TilePalette(words[count - 1]));
                }
            }
        }
    }
}

TEST_F(TileRendererTest, NarrowRunsAfterPaletteFixedColourOrDirectColourChangesShowTheChange)
{
    // Runs of the adding modes one after another, each after a change the colours depend on: a
    // palette entry of a drawn tile, the fixed colour, direct colour on and off, the palette and
    // the fixed colour set back. Half the lines' sub-screen pixels are addends.
    const uint16_t words[] = {0x0001, (3 << 10) | 2, 0x4003, (7 << 10) | 4, 0x0007};
    const uint32_t count = sizeof words / sizeof words[0];
    const int planes = 4;
    const uint32_t line = 10, lines = 4, column = 20;
    const uint32_t origin = line * 512 + column;
    const uint16_t first = PpuInternals.PaletteColours[0x35];
    const std::vector<ColourChange> changes = ColourChanges(first); // of PaletteColours[0x35]
    for (uint32_t l = 0; l < lines; ++l)
        for (uint32_t x = 0; x < 8 * count; ++x)
            Gfx.SubDepth[origin + l * 512 + x] = (l + x / 3) % 2 ? 0x25 : 0x01;
    Gfx.ClipToBlack = 0;
    for (int m : {int(MathAdd), int(MathAddHalfSub)})
        for (const ColourChange &change : changes) {
            PpuInternals.PaletteColours[0x35] = change.colour;
            Gfx.FixedColour = change.fixed;
            BgRenderState.DirectColour = change.direct ? 1 : 0;
            for (uint32_t l = 0; l < lines; ++l)
                std::memset(Gfx.MainDepth + origin + l * 512, 0, 8 * count);
            Model model;
            model.Capture();
            for (uint32_t i = 0; i < count; ++i) {
                const uint16_t *own = TilePalette(words[i]);
                for (uint32_t l = 0; l < lines; ++l)
                    for (uint32_t x = 0; x < 8; ++x) {
                        const uint8_t p = SourcePixel(words[i], planes, l, x);
                        model.Put(Narrow, m, 8 * i + x, p != 0, origin + l * 512, int32_t(column), p, 0x2B, 0x2B,
                                  own, own);
                    }
            }
            RendererTables.TileRunTable_Narrow[m](words, count, origin, 0, int32_t(lines), 0x2F, 0x2B);
            ASSERT_EQ(model.Mismatches("tile run"), 0) << "mode " << m << " after " << change.what;
        }
    PpuInternals.PaletteColours[0x35] = first;
    BgRenderState.DirectColour = 0;
}

TEST_F(TileRendererTest, NarrowPlainAndAddHalfSubRunsOfEitherInstructionSetMatchTheModel)
{
    // The plain and AddHalfSub SSE2 row entries and, where the processor has SSSE3, the shuffling
    // runs, as word and looked-up runs over the same cases: tiles flipped either way and of
    // either priority, a blank one and one with blank rows; stored depths below, between and
    // above the two depths; tiles of sub-screen addends, of none and mixed; clip-to-black; one
    // line and three; 4-bit layers, and those the shuffles leave to the gathers (2-bit, a palette
    // start not at a multiple of 16, direct colour); each after a palette entry or the fixed
    // colour changed.
    struct Entry {
        const char *name;
        int mode;
        TileRunRenderer run;
        TileRefRunRenderer refRun;
    };
    std::vector<Entry> entries = {
        {"SSE2 add-half", MathAddHalfSub, TileRunTable_Narrow[MathAddHalfSub], TileRefRunTable_Narrow[MathAddHalfSub]},
        {"SSE2 plain", MathPlain, TileRunTable_Narrow[MathPlain], TileRefRunTable_Narrow[MathPlain]}};
#if defined(__SSE2__)
    if (__builtin_cpu_supports("ssse3")) {
        entries.push_back({"SSSE3 add-half", MathAddHalfSub, RenderTileRunAddHalfSubShuffle_Narrow,
                           RenderTileRefRunAddHalfSubShuffle_Narrow});
        entries.push_back({"SSSE3 plain", MathPlain, RenderTileRunPlainShuffle_Narrow,
                           RenderTileRefRunPlainShuffle_Narrow});
    } else
        std::printf("no SSSE3 here: the shuffling runs are not tested\n");
#endif
    const uint16_t words[] = {
        0x0001, 0x2000 | (3 << 10) | 2, 0x4003, 0x0005, 0xA000 | (7 << 10) | 4, 0xC009, 0x2000 | (1 << 10) | 9,
        0x4000 | (5 << 10) | 6, 0xE000 | (3 << 10) | 7, 0x0008 | (6 << 10),
    };
    const uint32_t count = sizeof words / sizeof words[0];
    const uint8_t high = 0x2F, low = 0x2B;
    struct Layer {
        const char *name;
        int planes;
        uint32_t startPalette;
        bool direct;
    };
    const Layer layers[] = {{"4-bit", 4, 0, false}, {"4-bit from 16", 4, 16, false}, {"2-bit", 2, 0, false},
                            {"4-bit from 8", 4, 8, false}, {"4-bit direct", 4, 0, true}};
    struct Change {
        const char *what;
        uint16_t colour35; // PaletteColours[0x35]: colour 5 of palette 3
        uint32_t fixed;
    };
    const uint16_t first = 0x5A5A;
    const Change changes[] = {{"start", first, 0x4A69},         {"palette entry", 0x07E0, 0x4A69},
                              {"fixed colour", 0x07E0, 0x8011}, {"palette set back", first, 0x8011},
                              {"fixed colour set back", first, 0x4A69}};
    const uint32_t line = 30, column = 13;
    const uint32_t origin = line * 512 + column;
    for (const Entry &entry : entries)
        for (const Layer &layer : layers)
            for (int clip = 0; clip < 2; ++clip)
                for (int32_t lines : {1, 3})
                    for (bool refs : {false, true})
                        for (const Change &change : changes) {
                            if (&change == changes)
                                SetUp();
                            // Tile 9: rows 0-3 blank, rows 4-7 with every pixel set.
                            std::memset(Memory.Vram + 0x4000 + 9 * 32, 0, 32);
                            for (int y = 4; y < 8; ++y)
                                Memory.Vram[0x4000 + 9 * 32 + 2 * y] = 0xFF;
                            SelectTileConverter(uint32_t(layer.planes), 0, 0, 0);
                            BgRenderState.StartPalette = layer.startPalette;
                            BgRenderState.DirectColour = layer.direct ? 1 : 0;
                            PpuInternals.PaletteColours[0x35] = change.colour35;
                            Gfx.FixedColour = change.fixed;
                            Gfx.ClipToBlack = uint8_t(clip);
                            const uint32_t rowOffset = lines == 1 ? 40 : 24; // row 5, or rows 3-5
                            for (int32_t l = 0; l < lines; ++l)
                                for (uint32_t x = 0; x < 8 * count; ++x) {
                                    const uint32_t pos = origin + uint32_t(l) * 512 + x;
                                    const uint32_t tile = x / 8;
                                    if (tile == 0 || tile == 5)
                                        Gfx.SubDepth[pos] = 0x25;
                                    else if (tile == 1 || tile == 6)
                                        Gfx.SubDepth[pos] = 0x01;
                                    Gfx.MainDepth[pos] = (x + l) % 7 == 0 ? 0x2D : (x + l) % 11 == 0 ? 0x30 : 0;
                                }
                            Model model;
                            model.Capture();
                            for (uint32_t i = 0; i < count; ++i) {
                                const uint32_t word = words[i];
                                if (Blank(word, layer.planes))
                                    continue;
                                const uint8_t d = (word & 0x2000) ? high : low;
                                const uint16_t *own = TilePalette(word);
                                const uint16_t *draw = clip ? ClipBlackPalette : own;
                                for (int32_t l = 0; l < lines; ++l)
                                    for (uint32_t x = 0; x < 8; ++x) {
                                        const uint8_t p = SourcePixel(word, layer.planes, rowOffset / 8 + uint32_t(l), x);
                                        model.Put(Narrow, entry.mode, 8 * i + x, p != 0, origin + uint32_t(l) * 512,
                                                  int32_t(column), p, d, d, draw, own);
                                    }
                            }
                            if (refs) {
                                KzvTileRef tiles[count];
                                KzvLookUpTiles(words, count, tiles);
                                entry.refRun(tiles, count, origin, rowOffset, lines, high, low);
                            } else {
                                entry.run(words, count, origin, rowOffset, lines, high, low);
                            }
                            ASSERT_EQ(model.Mismatches("run"), 0)
                                << entry.name << " " << layer.name << " clip " << clip << " lines " << lines
                                << " refs " << refs << " after " << change.what;
                        }
}

TEST_F(TileRendererTest, NarrowSpriteRowsAfterPaletteFixedColourOrDirectColourChangesShowTheChange)
{
    // Sprite rows of the adding modes one list after another, each after a change the colours
    // depend on (as the runs' test above): a sprite palette entry of a drawn tile, the fixed
    // colour, direct colour on and off, the palette and the fixed colour set back. Whole tiles
    // and one cut by its span, over sub-screen pixels half of them addends.
    struct RowCase {
        uint32_t base, column;
        int32_t x;
        uint32_t tiles, line, left, right, lines;
    };
    const RowCase rows[] = {{3u << 10, 1, 16, 3, 10, 0, 256, 4}, {0x4000 | 5u << 10, 6, 50, 2, 12, 53, 256, 2}};
    const uint32_t changed = 0x80 + 3 * 16 + 5; // colour 5 of sprite palette 3
    const uint16_t first = PpuInternals.PaletteColours[changed];
    const std::vector<ColourChange> changes = ColourChanges(first);
    BgRenderState.StartPalette = 0x80;
    for (uint32_t l = 10; l < 16; ++l)
        for (uint32_t x = 0; x < 256; ++x)
            Gfx.SubDepth[l * 512 + x] = (l + x / 3) % 2 ? 0x25 : 0x01;
    Gfx.ClipToBlack = 0;
    Gfx.DepthTest = 2;
    for (int m : {int(MathAdd), int(MathAddHalfSub)})
        for (const ColourChange &change : changes) {
            PpuInternals.PaletteColours[changed] = change.colour;
            Gfx.FixedColour = change.fixed;
            BgRenderState.DirectColour = change.direct ? 1 : 0;
            for (uint32_t l = 10; l < 16; ++l)
                std::memset(Gfx.MainDepth + l * 512, 0, 256);
            Model model, before;
            model.Capture();
            before.Capture();
            std::vector<KzvSpriteRow> list;
            for (const RowCase &r : rows) {
                for (uint32_t l = 0; l < r.lines; ++l)
                    for (uint32_t k = 0; k < r.tiles; ++k) {
                        const uint32_t word = r.base | ((r.column + k * ((r.base & 0x4000) ? 15 : 1)) & 15);
                        const int32_t x0 = r.x + int32_t(8 * k);
                        const uint32_t offset = (r.line + l) * 512 + uint32_t(x0);
                        const uint16_t *own = TilePalette(word);
                        for (uint32_t i = 0; i < 8; ++i) {
                            const int32_t sx = x0 + int32_t(i);
                            if (sx < int32_t(r.left) || sx >= int32_t(r.right))
                                continue;
                            const uint8_t p = SourcePixel(word & ~0x4000u, 4, l, (word & 0x4000) ? 7 - i : i);
                            model.Put(Narrow, m, i, p != 0, offset, int32_t(offset % 512), p, 2, 0x2C, own, own);
                        }
                    }
                list.push_back({r.base, r.column, (r.base & 0x4000) ? 15u : 1u, r.x, r.tiles,
                                r.line * 512, r.left, r.right, 0, 0x2C, 1, 0, r.lines, 8});
            }
            SpriteRowTable_Narrow[m](list.data(), uint32_t(list.size()));
            ASSERT_EQ(model.Mismatches("sprite rows"), 0) << "mode " << m << " after " << change.what;
#if defined(__SSE2__)
            // The shuffling rows read their byte tables of the same colours.
            if (__builtin_cpu_supports("ssse3")) {
                std::copy(before.screen.begin(), before.screen.end(), Gfx.CurrentScreen);
                std::copy(before.depth.begin(), before.depth.end(), Gfx.CurrentDepth);
                SpriteRowTable_NarrowSsse3[m](list.data(), uint32_t(list.size()));
                ASSERT_EQ(model.Mismatches("SSSE3 sprite rows"), 0) << "mode " << m << " after " << change.what;
            }
#endif
        }
    PpuInternals.PaletteColours[changed] = first;
    BgRenderState.DirectColour = 0;
}

namespace {

using namespace reftest;

// Runs of whole tiles in the two-pixel layouts where the hi-res lane rules change: a run from
// the line's first column, runs whose tiles sit at hi-res columns 492, 494 (the last group away
// from the edges), 496 (a lane at column 510), and at 2 (the first one away from the line
// start); rows over depth 0 (every lane drawn), over mixed depths and over depths no
// tile passes; every MathMode, with and without clip-to-black, plain and interlace rows.
class TileRunEdgeTest : public TileRendererTest {};

TEST_F(TileRunEdgeTest, TwoPixelRunsAtTheLineEdgesMatchTheModel)
{
    struct Run {
        uint32_t column, count;
    } runs[] = {{0, 32}, {1, 1}, {5, 31}, {246, 1}, {247, 1}, {248, 1}, {224, 4}};
    const uint16_t words[] = {0x0009, 0x4001, 0x2000 | (3 << 10) | 2, 0x8009, 0xC003, 0x0004, 0x2009, 0x4009};
    const uint8_t high = 0x2F, low = 0x2B;
    for (int layout : {Wide, Hires}) {
        for (bool interlace : {false, true}) {
            for (int m = 0; m < kMathModeCount; ++m) {
                for (int clip = 0; clip < 2; ++clip) {
                    SetUp();
                    // Tile 9: rows 0-3 blank, rows 4-7 with every pixel set.
                    std::memset(Memory.Vram + 0x4000 + 9 * 32, 0, 32);
                    for (int y = 4; y < 8; ++y)
                        Memory.Vram[0x4000 + 9 * 32 + 2 * y] = 0xFF;
                    const uint32_t lines = 3;
                    const uint32_t rowOffset = interlace ? 8 : 32; // rows 4-6, or 2, 4 and 6 of the field
                    Gfx.ClipToBlack = uint8_t(clip);
                    BgRenderState.InterlaceLine = 0;
                    for (const Run &r : runs) {
                        const uint32_t line = 20 + 4 * uint32_t(&r - runs);
                        for (uint32_t x = 0; x < 512; ++x) {
                            Gfx.MainDepth[line * 512 + x] = 0;
                            Gfx.MainDepth[(line + 2) * 512 + x] = 0x30;
                        }
                    }
                    Model model;
                    model.Capture();
                    std::vector<uint16_t> run;
                    for (const Run &r : runs) {
                        const uint32_t line = 20 + 4 * uint32_t(&r - runs);
                        const uint32_t origin = line * 512 + 2 * r.column;
                        run.clear();
                        for (uint32_t i = 0; i < r.count; ++i) {
                            const uint32_t word = words[(i + r.column) % 8];
                            run.push_back(uint16_t(word));
                            if (Blank(word, 4))
                                continue;
                            const uint8_t d = (word & 0x2000) ? high : low;
                            const uint16_t *own = TilePalette(word);
                            const uint16_t *draw = clip ? ClipBlackPalette : own;
                            for (uint32_t l = 0; l < lines; ++l) {
                                const uint32_t row = interlace ? 2 * (rowOffset / 8) + 2 * l : rowOffset / 8 + l;
                                for (uint32_t x = 0; x < 8; ++x) {
                                    const uint8_t p = SourcePixel(word, 4, row, x);
                                    model.Put(layout, m, 8 * i + x, p != 0, origin + l * 512, int32_t(2 * r.column),
                                              p, d, d, draw, own);
                                }
                            }
                        }
                        const KzvRendererTables &rt = RendererTables;
                        const TileRunRenderer *table =
                            layout == Wide ? (interlace ? rt.TileRunInterlaceTable_Wide : rt.TileRunTable_Wide)
                                           : (interlace ? rt.TileRunInterlaceTable_Hires : rt.TileRunTable_Hires);
                        table[m](run.data(), r.count, origin, rowOffset, int32_t(lines), high, low);
                    }
                    ASSERT_EQ(model.Mismatches("edge runs"), 0)
                        << LayoutName(layout) << " interlace " << interlace << " mode " << m << " clip " << clip;
                }
            }
        }
    }
}

// Hi-res AddHalfSub runs of a pass that lets them draw the backdrop into their bare transparent
// lanes: the runs of the edge test (both tile kinds, plain and interlace rows), then a lower
// layer's run over some of the same columns, then the backdrop over whole lines must give the
// picture and depths of the runs and backdrop drawn without that.
TEST_F(TileRunEdgeTest, HiresRunsDrawingTheBackdropMatchTheBackdropAfterTheLayers)
{
    struct Run {
        uint32_t band, column, count; // band b: lines 20 + 4b to 22 + 4b
        uint8_t high, low;
    } runs[] = {{0, 0, 32, 0x2F, 0x2B},  {1, 1, 1, 0x2F, 0x2B},   {2, 5, 31, 0x2F, 0x2B},
                {3, 246, 1, 0x2F, 0x2B}, {4, 248, 1, 0x2F, 0x2B}, {5, 224, 4, 0x2F, 0x2B},
                {0, 3, 12, 0x27, 0x23},  {5, 222, 3, 0x27, 0x23}, {2, 0, 2, 0x27, 0x23}};
    const uint16_t words[] = {0x0009, 0x4001, 0x2000 | (3 << 10) | 2, 0x8009, 0xC003, 0x0004, 0x2009, 0x4009};
    const int m = MathAddHalfSub;
    for (bool refs : {false, true}) {
        for (bool interlace : {false, true}) {
            SetUp();
            // Tile 9: rows 0-3 blank, rows 4-7 set whole or in a pattern, in turn.
            std::memset(Memory.Vram + 0x4000 + 9 * 32, 0, 32);
            for (int y = 4; y < 8; ++y)
                Memory.Vram[0x4000 + 9 * 32 + 2 * y] = y % 2 ? 0x5A : 0xFF;
            const uint32_t lines = 3, firstLine = 20, lastLine = 42;
            const uint32_t rowOffset = interlace ? 8 : 32;
            Gfx.ClipToBlack = 0;
            BgRenderState.InterlaceLine = 0;
            // Per line of a run: bare, mixed (the fixture's depths), above every tile depth.
            for (uint32_t line = firstLine; line < lastLine; line += 4)
                for (uint32_t x = 0; x < 512; ++x) {
                    Gfx.MainDepth[line * 512 + x] = 0;
                    Gfx.MainDepth[(line + 1) * 512 + x] &= 0x3F;
                    Gfx.MainDepth[(line + 2) * 512 + x] = 0x30;
                }
            for (uint32_t line = firstLine; line <= lastLine; ++line)
                for (uint32_t x = 0; x < 512; ++x)
                    if (Gfx.MainDepth[line * 512 + x] == 1)
                        Gfx.MainDepth[line * 512 + x] = 0;
            Model model;
            model.Capture();
            std::vector<uint16_t> run;
            std::vector<KzvTileRef> tileRefs(32);
            Gfx.BackdropInRuns = 1;
            for (const Run &r : runs) {
                const uint32_t k = uint32_t(&r - runs);
                const uint32_t line = firstLine + 4 * r.band;
                const uint32_t origin = line * 512 + 2 * r.column;
                run.clear();
                for (uint32_t i = 0; i < r.count; ++i) {
                    const uint32_t word = words[(i + r.column + k) % 8];
                    run.push_back(uint16_t(word));
                    if (Blank(word, 4))
                        continue;
                    const uint8_t d = (word & 0x2000) ? r.high : r.low;
                    const uint16_t *own = TilePalette(word);
                    for (uint32_t l = 0; l < lines; ++l) {
                        const uint32_t row = interlace ? 2 * (rowOffset / 8) + 2 * l : rowOffset / 8 + l;
                        for (uint32_t x = 0; x < 8; ++x) {
                            const uint8_t p = SourcePixel(word, 4, row, x);
                            model.Put(Hires, m, 8 * i + x, p != 0, origin + l * 512, int32_t(2 * r.column), p, d, d,
                                      own, own);
                        }
                    }
                }
                const KzvRendererTables &rt = RendererTables;
                if (refs) {
                    KzvLookUpTiles(run.data(), r.count, tileRefs.data());
                    (interlace ? rt.TileRefRunInterlaceTable_Hires : rt.TileRefRunTable_Hires)[m](
                        tileRefs.data(), r.count, origin, rowOffset, int32_t(lines), r.high, r.low);
                } else {
                    (interlace ? rt.TileRunInterlaceTable_Hires : rt.TileRunTable_Hires)[m](
                        run.data(), r.count, origin, rowOffset, int32_t(lines), r.high, r.low);
                }
            }
            Gfx.BackdropInRuns = 0;
            Gfx.StartLine = firstLine;
            Gfx.EndLine = lastLine;
            for (uint32_t line = firstLine; line <= lastLine; ++line)
                for (uint32_t i = 0; i < 256; ++i)
                    model.Put(Hires, m, i, true, line * 512, 0, 0, 1, 1, PpuInternals.PaletteColours,
                              PpuInternals.PaletteColours);
            RendererTables.BackdropTable_Hires[m](firstLine * 512, 0, 256);
            ASSERT_EQ(model.Mismatches("runs with the backdrop"), 0) << "refs " << refs << " interlace " << interlace;
        }
    }
}

// The backdrop where its groups change: spans starting at the line's first pixel, at pixel 1
// (hi-res column 2), and groups at pixels 247 (columns 494-508), 248 and 249 (a lane at column
// 510), spans ending inside a group of eight or sixteen; over lines bare whole, drawn whole and
// drawn in patterns (two-pixel layouts: odd depth bytes unlike the even ones); every MathMode,
// with and without clip-to-black and the backdrop override.
TEST_F(TileRendererTest, BackdropAtGroupAndLineEdgesMatchesTheModel)
{
    struct Span {
        uint32_t left, right;
    } spans[] = {{0, 8}, {1, 9}, {1, 256}, {247, 255}, {248, 256}, {249, 256}, {0, 255}, {5, 133}, {240, 256}};
    auto depthAt = [](uint32_t line, uint32_t x) -> uint8_t {
        switch (line) {
        case 0: return 0;
        case 1: return 0x30;
        case 2: return (x % 3 == 0) ? 0 : 0x21;
        default: return (x / 8) % 2 ? 0 : 0x80;
        }
    };
    for (int layout : {Narrow, Wide, Hires}) {
        const BackdropRenderer *row = layout == Narrow ? RendererTables.BackdropTable_Narrow
                                      : layout == Wide ? RendererTables.BackdropTable_Wide
                                                       : RendererTables.BackdropTable_Hires;
        for (int m = 0; m < kMathModeCount; ++m) {
            for (int variant = 0; variant < 3; ++variant) {
                for (const Span &s : spans) {
                    SetUp();
                    Gfx.ClipToBlack = variant == 1;
                    Settings.BackdropOverride = variant == 2 ? 0x7C1F : 0;
                    Gfx.StartLine = 40;
                    Gfx.EndLine = 43;
                    for (uint32_t line = 0; line < 4; ++line)
                        for (uint32_t x = 0; x < 256; ++x) {
                            if (layout == Narrow) {
                                Gfx.MainDepth[(40 + line) * 512 + x] = depthAt(line, x);
                                continue;
                            }
                            Gfx.MainDepth[(40 + line) * 512 + 2 * x] = depthAt(line, x);
                            Gfx.MainDepth[(40 + line) * 512 + 2 * x + 1] = uint8_t(line == 0 ? 0x44 : x);
                        }
                    const uint16_t over[1] = {0x7C1F};
                    const uint16_t *own = PpuInternals.PaletteColours;
                    const uint16_t *draw = variant == 2 ? over : variant == 1 ? ClipBlackPalette : own;
                    Model model;
                    model.Capture();
                    for (uint32_t line = 0; line < 4; ++line)
                        for (uint32_t i = s.left; i < s.right; ++i)
                            model.Put(layout, m, i, true, (40 + line) * 512, 0, 0, 1, 1, draw, own);
                    row[m](40 * 512, s.left, s.right);
                    ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0)
                        << "mode " << m << " variant " << variant << " span " << s.left << "-" << s.right;
                }
            }
        }
    }
    Settings.BackdropOverride = 0;
}

// A fade: the backdrop under every colour-math mode, in window spans, against a sub screen
// whose addend marks come in groups all marked, all unmarked, alternating and mixed, at full
// brightness and dimmed, where the backdrop takes one sum for its unmarked pixels and the
// marked ones combine with each sub-screen pixel.
TEST_F(TileRendererTest, BackdropFadeUnderEveryModeMatchesThePixelRule)
{
    struct Span {
        uint32_t left, right;
    } spans[] = {{0, 48}, {48, 208}, {208, 256}, {3, 250}};
    for (int layout : {Narrow, Wide, Hires}) {
        const BackdropRenderer *row = layout == Narrow ? RendererTables.BackdropTable_Narrow
                                      : layout == Wide ? RendererTables.BackdropTable_Wide
                                                       : RendererTables.BackdropTable_Hires;
        for (int m = 0; m < kMathModeCount; ++m)
            for (int clip = 0; clip < 2; ++clip)
                for (int limit : {31, 12})
                    for (const Span &s : spans) {
                        if (limit != 31 && m != MathAddDimmed && m != MathAddHalfSubDimmed)
                            continue; // only the dimmed modes clamp
                        SetUp();
                        for (int i = 0; i < 64; ++i)
                            BrightnessClampTable[i] = uint8_t(std::min(i, limit));
                        PpuInternals.PaletteColours[0] = 0x6B3A;
                        Gfx.FixedColour = 0x2965;
                        Gfx.ClipToBlack = uint8_t(clip);
                        Gfx.StartLine = 10;
                        Gfx.EndLine = 13;
                        for (uint32_t line = 10; line <= 13; ++line)
                            for (uint32_t x = 0; x < 512; ++x) {
                                const uint32_t group = (layout == Narrow ? x : x / 2) / 8 + line;
                                uint8_t &d = Gfx.SubDepth[line * 512 + x];
                                if (group % 4 == 0)
                                    d = 0x25;
                                else if (group % 4 == 1)
                                    d = 0x01;
                                else if (group % 4 == 2)
                                    d = (x / (layout == Narrow ? 1 : 2)) % 2 ? 0x25 : 0x01;
                            }
                        const uint16_t *own = PpuInternals.PaletteColours;
                        Model model;
                        model.limit = limit;
                        model.Capture();
                        for (uint32_t line = 10; line <= 13; ++line)
                            for (uint32_t i = s.left; i < s.right; ++i)
                                model.Put(layout, m, i, true, line * 512, 0, 0, 1, 1, clip ? ClipBlackPalette : own,
                                          own);
                        row[m](10 * 512, s.left, s.right);
                        ASSERT_EQ(model.Mismatches(LayoutName(layout)), 0)
                            << "mode " << m << " clip " << clip << " limit " << limit << " span " << s.left << "-"
                            << s.right;
                    }
    }
}

} // namespace

// Sprite tiles test one depth and store another: whole and partial Narrow tiles (both flips,
// partial runs at either end and in the middle) against the model, plain and with colour math.
TEST_F(TileRendererTest, NarrowTilesTestOneDepthAndStoreAnother)
{
    struct Part {
        uint32_t word, first, count;
    };
    const Part parts[] = {{0x0001, 0, 8}, {0x4002, 0, 8}, {0x0003, 3, 5}, {0x4004, 0, 2}, {0xC007, 2, 3}, {0x0008, 7, 1}};
    for (int m = 0; m < kMathModeCount; ++m) {
        for (int clip = 0; clip < 2; ++clip) {
            SetUp();
            Gfx.ClipToBlack = uint8_t(clip);
            for (uint32_t i = 0; i < kFramePixelCount; ++i)
                Gfx.MainDepth[i] = i % 3 == 0 ? 0x20 : i % 3 == 1 ? 0x01 : 0x00;
            Gfx.DepthTest = 0x02;
            Gfx.DepthWrite = 0x2C;
            Model model;
            model.Capture();
            uint32_t line = 4;
            for (const Part &p : parts) {
                const uint32_t offset = line * 512 + 40;
                const uint16_t *own = TilePalette(p.word);
                const uint16_t *draw = clip ? ClipBlackPalette : own;
                for (uint32_t l = 0; l < 2; ++l)
                    for (uint32_t x = p.first; x < std::min(8u, p.first + p.count); ++x) {
                        const uint8_t c = SourcePixel(p.word, 4, 1 + l, x);
                        model.Put(Narrow, m, x, c != 0, offset + l * 512, 40, c, 0x02, 0x2C, draw, own);
                    }
                if (p.first == 0 && p.count == 8)
                    RendererTables.TileTable_Narrow[m](p.word, offset, 8, 2);
                else
                    RendererTables.PartialTileTable_Narrow[m](p.word, offset, p.first, p.count, 8, 2);
                line += 3;
            }
            ASSERT_EQ(model.Mismatches("sprite depths"), 0) << "mode " << m << " clip " << clip;
        }
    }
}
