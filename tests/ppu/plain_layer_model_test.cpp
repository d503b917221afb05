// A plain BG layer drawn by RenderBgPlain through the real renderers, line by line with its own
// latched scroll, compared pixel by pixel with a model that reads the map and the tiles straight
// from video RAM and colours them with the pixel rule of reference.h; then the same layer scrolled
// per tile column by an offset table (RenderBgOffsetPerTile) and in mosaic blocks (RenderBgMosaic).
#include "render/reference.h"

#include <string>
#include <utility>

#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/ppu/drawers.h"
#include "core/ppu/frame.h"
#include "core/ppu/registers.h"
#include "core/ppu/scanline.h"
#include "core/ppu/tile_cache.h"
#include "support/console_setup.h"

namespace {

using namespace reftest;

struct Span {
    uint16_t left, right;
    uint8_t mode; // bit 0: the layer's colours (0: clip to black), bit 1: colour math
};

struct LayerCase {
    const char *what;
    int layout;
    int bpp;
    uint32_t tileSize; // 8 or 16 (hi-res: the height; every hi-res tile is two tiles wide)
    int m;
    uint8_t scSize;
    bool direct;
    std::vector<Span> spans;
};

constexpr uint8_t kHigh = 0x33, kLow = 0x2B; // MainDepth holds 0 and 0x30: low tiles stay under 0x30
constexpr uint32_t kNameBase = 0x1800;       // words: tiles from byte 0x3000
constexpr uint32_t kMapBase = 0x6000;        // words: the map from byte 0xC000 (four quarters)

class PlainLayerModelTest : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        KzvResetTileValidity();
        FillVram(31);
        // Random map words naming tiles 0-497, one in ten one of the blank tiles 0-7.
        uint32_t seed = 11;
        for (uint32_t i = 0; i < 4 * 1024; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t r = seed >> 8;
            const uint32_t tile = r % 10 == 0 ? (r >> 4) % 8 : 8 + (r >> 4) % 490;
            const uint32_t word = (r & 0xFC00) | tile;
            Memory.Vram[kMapBase * 2 + 2 * i] = uint8_t(word);
            Memory.Vram[kMapBase * 2 + 2 * i + 1] = uint8_t(word >> 8);
        }
        std::memset(Memory.Vram + kNameBase * 2, 0, 8 * 64);
    }

    static uint32_t MapWidthMask(const LayerCase &c)
    {
        return c.layout == Hires ? 511 : c.tileSize * 64 - 1;
    }

    // Byte address of the map entry of tile column tc and tile row tr (0 .. 63 each).
    static uint32_t EntryAddress(uint8_t scSize, uint32_t tc, uint32_t tr)
    {
        uint32_t quarter = 0;
        if ((scSize & 1) && tc >= 32)
            quarter += 1;
        if ((scSize & 2) && tr >= 32)
            quarter += (scSize & 1) ? 2 : 1;
        return (kMapBase * 2 + quarter * 0x800 + (tr & 31) * 64 + (tc & 31) * 2) & 0xFFFF;
    }

    static uint8_t TilePixel(int bpp, uint32_t tile, uint32_t x, uint32_t y)
    {
        const uint32_t address = (kNameBase * 2 + (tile & 0x3FF) * 8 * bpp) & 0xFFFF;
        return PlanarPixel(address, bpp, int(x), int(y));
    }

    // The colour index, tile word and palette of screen column X on line y, scroll (h, v).
    static uint8_t LayerPixel(const LayerCase &c, uint32_t X, uint32_t y, uint32_t h, uint32_t v,
                              uint32_t &word, const uint16_t *&palette)
    {
        const uint32_t x = (h + X) & MapWidthMask(c);
        const uint32_t t = y + v;
        const uint32_t columnWidth = c.layout == Hires ? 8 : c.tileSize;
        const uint32_t tr = (t / c.tileSize) & 63, tc = (x / columnWidth) & 63;
        const uint32_t a = EntryAddress(c.scSize, tc, tr);
        word = Memory.Vram[a] | Memory.Vram[(a + 1) & 0xFFFF] << 8;
        const bool hflip = word & 0x4000, vflip = word & 0x8000;
        uint32_t py = t % c.tileSize;
        if (vflip)
            py = c.tileSize - 1 - py;
        uint32_t tile = (word & 0x3FF) + (py >= 8 ? 16 : 0);
        uint32_t px;
        if (c.layout == Hires) {
            // The main screen shows the odd pixels of the 16-pixel pair, mirrored with the flip.
            const uint32_t lane = x & 7;
            const uint32_t p = hflip ? 14 - 2 * lane : 2 * lane + 1;
            tile += p >> 3;
            px = p & 7;
        } else {
            px = x % c.tileSize;
            if (hflip)
                px = c.tileSize - 1 - px;
            tile += px >> 3;
            px &= 7;
        }
        const uint32_t pal = (word >> 10) & 7;
        if (c.direct)
            palette = DirectColourTable + 256 * pal;
        else
            palette = PpuInternals.PaletteColours + ((c.bpp == 2 ? pal * 4 : c.bpp == 4 ? pal * 16 : 0) & 0xFF);
        return TilePixel(c.bpp, tile, px, py & 7);
    }

    // Predicts line y span by span: pixelAt(span, X, word, own) gives screen column X's colour
    // index, its map word and its palette.
    template <typename PixelAt>
    static void PredictLine(const LayerCase &c, uint32_t y, Model &model, PixelAt pixelAt)
    {
        for (const Span &span : c.spans) {
            Gfx.ClipToBlack = (span.mode & 1) ? 0 : 1;
            const int m = (span.mode & 2) ? c.m : MathPlain;
            for (uint32_t X = span.left; X < span.right; ++X) {
                uint32_t word;
                const uint16_t *own;
                const uint8_t p = pixelAt(span, X, word, own);
                const uint8_t d = (word & 0x2000) ? kHigh : kLow;
                model.Put(c.layout, m, X, p != 0, y * Gfx.LineStep, 0, p, d, d,
                          Gfx.ClipToBlack ? ClipBlackPalette : own, own);
            }
        }
    }

    // Predicts lines first .. last as drawn with the video RAM and palette as they are now.
    static void Predict(const LayerCase &c, Model &model, uint32_t first, uint32_t last)
    {
        for (uint32_t y = first; y <= last; ++y) {
            const BgScrollPair s = BgLineScroll[y].BG[0];
            PredictLine(c, y, model, [&](const Span &, uint32_t X, uint32_t &word, const uint16_t *&own) {
                return LayerPixel(c, X, y, s.H, s.V, word, own);
            });
        }
    }

    static void Select(const LayerCase &c, ClipSpanList *lists)
    {
        const KzvRendererTables &rt = RendererTables;
        const bool narrow = c.layout == Narrow, wide = c.layout == Wide;
        const TileRunRenderer *run = narrow ? rt.TileRunTable_Narrow : wide ? rt.TileRunTable_Wide : rt.TileRunTable_Hires;
        const TileRefRunRenderer *refRun =
            narrow ? rt.TileRefRunTable_Narrow : wide ? rt.TileRefRunTable_Wide : rt.TileRefRunTable_Hires;
        const PartialTileRenderer *partial =
            narrow ? rt.PartialTileTable_Narrow : wide ? rt.PartialTileTable_Wide : rt.PartialTileTable_Hires;
        KzvActiveRenderers &a = ActiveRenderers;
        a.TileRunPlain = run[MathPlain];
        a.TileRunMath = run[c.m];
        a.TileRefRunPlain = refRun[MathPlain];
        a.TileRefRunMath = refRun[c.m];
        a.PartialTilePlain = partial[MathPlain];
        a.PartialTileMath = partial[c.m];
        const MosaicBlockRenderer *mosaic =
            narrow ? rt.MosaicBlockTable_Narrow : wide ? rt.MosaicBlockTable_Wide : rt.MosaicBlockTable_Hires;
        a.MosaicBlockPlain = mosaic[MathPlain];
        a.MosaicBlockMath = mosaic[c.m];
        PpuInternals.WideFrame = narrow ? 0 : 1;
        PpuInternals.BgInterlace = 0;
        Memory.IoRegisters[0x2130] = c.direct ? 1 : 0;
        SelectTileConverter(uint32_t(c.bpp), c.layout == Hires ? 1 : 0, 0, 0);
        Ppu.BG[0].NameBase = kNameBase;
        Ppu.BG[0].SCBase = kMapBase;
        Ppu.BG[0].SCSize = c.scSize;
        BgRenderState.TileWidth = c.layout == Hires ? 8 : c.tileSize;
        BgRenderState.TileHeight = c.tileSize;
        BgRenderState.StartPalette = 0;
        BgRenderState.EnableMath = c.m != MathPlain;
        BgRenderState.NameSelectOffset = 0;
        Gfx.TileLines = 8;
        lists[0].Count = uint8_t(c.spans.size());
        for (size_t i = 0; i < c.spans.size(); ++i) {
            lists[0].Left[i] = c.spans[i].left;
            lists[0].Right[i] = c.spans[i].right;
            lists[0].DrawMode[i] = c.spans[i].mode;
        }
        Gfx.PassClipSpans = lists;
    }

    // Per-line scroll: H moves every line or two (runs of one and of several lines with one H
    // inside a tile row), V steps once inside a tile row and once more further down.
    static void LatchScroll()
    {
        for (uint32_t y = 0; y < kLatchedLineCount; ++y) {
            const uint16_t h = uint16_t((37 + (y * 7 / 3) * 5 + (y % 5 == 0 ? 13 : 0) + (y > 150 ? 300 : 0)) & 1023);
            const uint16_t v = uint16_t(y < 61 ? 3 : y < 170 ? 250 : 17);
            BgLineScroll[y].BG[0] = {v, h};
        }
    }

    // A fresh fixture with the case's layer, the scroll latched and the buffers captured.
    void Begin(const LayerCase &c, Model &model)
    {
        SetUp();
        Select(c, Lists);
        LatchScroll();
        model.Capture();
    }

    ClipSpanList Lists[6] = {};

    // Video RAM as a program writes it: the registers mapped, no access blocking, no line events
    // during the transfers.
    static void PrepareTransfers()
    {
        Settings.VramAccessBlocking = 0;
        kzvtest::MapSystemAndWram();
        Cpu.NextEvent = 0x7FFFFFFF;
    }

    static void W(uint16_t address, uint8_t value) { KzvWritePpuRegister(value, address); }

    static void PortWord(uint32_t byteAddress, uint16_t word)
    {
        W(0x2115, 0x80);
        W(0x2116, uint8_t(byteAddress >> 1));
        W(0x2117, uint8_t(byteAddress >> 9));
        W(0x2118, uint8_t(word));
        W(0x2119, uint8_t(word >> 8));
    }

    // The first `bytes` bytes of work RAM to video RAM by DMA channel 0.
    static void DmaFromWram(uint32_t byteAddress, uint32_t bytes)
    {
        W(0x2115, 0x80);
        W(0x2116, uint8_t(byteAddress >> 1));
        W(0x2117, uint8_t(byteAddress >> 9));
        KzvDmaChannel &d = DmaChannels[0];
        d.ReverseTransfer = 0;
        d.AAddressFixed = 0;
        d.AAddressDecrement = 0;
        d.TransferMode = 1;
        d.BAddress = 0x18;
        d.AAddress = 0;
        d.ABank = 0x7E;
        d.DMACount_Or_HDMAIndirectAddress = uint16_t(bytes);
        ASSERT_TRUE(KzvRunDmaChannel(0));
        ASSERT_EQ(0, std::memcmp(Memory.Vram + byteAddress, Memory.Wram, bytes));
    }

    // Lines first .. last drawn by `draw` as the next pass of the frame, then once more on the
    // same screen with nothing kept (every tile conversion and look-up forgotten): the two must
    // match, and the pass must draw something.
    template <typename Draw>
    static void ExpectPassAsDrawnAfresh(uint32_t first, uint32_t last, const char *after, Draw draw)
    {
        Model before;
        before.Capture();
        Gfx.StartLine = first;
        Gfx.EndLine = last;
        draw();
        Model kept;
        kept.Capture();
        std::copy(before.screen.begin(), before.screen.end(), Gfx.CurrentScreen);
        std::copy(before.depth.begin(), before.depth.end(), Gfx.CurrentDepth);
        KzvResetTileValidity();
        draw();
        EXPECT_EQ(kept.Mismatches(after), 0) << after;
        EXPECT_NE(before.screen, kept.screen) << after << ": the pass drew nothing";
    }

    static void Draw(uint32_t first, uint32_t last)
    {
        Gfx.StartLine = first;
        Gfx.EndLine = last;
        RenderBgPlain(0, kHigh, kLow);
    }
};

TEST_F(PlainLayerModelTest, LinesWithTheirOwnHorizontalScrollMatchTheModel)
{
    const std::vector<Span> whole = {{0, 256, 3}};
    const std::vector<Span> windows = {{0, 37, 3}, {37, 200, 2}, {200, 256, 3}};
    const LayerCase cases[] = {
        {"2 bpp, 8 x 8, plain", Narrow, 2, 8, MathPlain, 0, false, whole},
        {"4 bpp, 8 x 8, 64 x 64 map, add-half", Narrow, 4, 8, MathAddHalfSub, 3, false, whole},
        {"4 bpp, 16 x 16, 64 x 32 map, add-half, clip spans", Narrow, 4, 16, MathAddHalfSub, 1, false, windows},
        {"8 bpp, 8 x 8, subtract", Narrow, 8, 8, MathSubtract, 2, false, whole},
        {"8 bpp, direct colour, add-half", Narrow, 8, 8, MathAddHalfSub, 1, true, whole},
        {"Wide, 4 bpp, 16 x 16, plain", Wide, 4, 16, MathPlain, 3, false, windows},
        {"Wide, 2 bpp, 8 x 8, add", Wide, 2, 8, MathAdd, 1, false, whole},
        {"hi-res, 4 bpp, add-half", Hires, 4, 8, MathAddHalfSub, 1, false, whole},
        {"hi-res, 2 bpp, 16 high, plain, clip spans", Hires, 2, 16, MathPlain, 3, false, windows},
    };
    for (const LayerCase &c : cases) {
        Model model;
        Begin(c, model);
        Predict(c, model, 0, 223);
        Draw(0, 223);
        EXPECT_EQ(model.Mismatches(c.what), 0) << c.what;
    }
}

// Video RAM and palette change between two passes that split the lines of one tile row (lines
// 66-69 at V = 250, each with its own H): the lines after the change show the new map entries,
// tile pixels and colours.
TEST_F(PlainLayerModelTest, ChangesBetweenPassesInsideATileRowShowOnTheLaterLines)
{
    const std::vector<Span> whole = {{0, 256, 3}};
    const LayerCase cases[] = {
        {"4 bpp, 8 x 8, add-half", Narrow, 4, 8, MathAddHalfSub, 1, false, whole},
        {"2 bpp, 16 x 16, plain", Narrow, 2, 16, MathPlain, 3, false, whole},
        {"hi-res, 4 bpp, add-half", Hires, 4, 8, MathAddHalfSub, 1, false, whole},
        {"Wide, 4 bpp, 8 x 8, plain", Wide, 4, 8, MathPlain, 0, false, whole},
    };
    for (const LayerCase &c : cases) {
        Model model;
        Begin(c, model);
        const uint32_t split = 67;
        Predict(c, model, 0, split);
        Draw(0, split);

        // Every entry of the map rows the split band reads, and the tiles they now name.
        uint32_t seed = 5;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        const uint32_t t = split + 1 + BgLineScroll[split + 1].BG[0].V;
        const uint32_t tr = (t / c.tileSize) & 63;
        for (uint32_t tc = 0; tc < 64; ++tc) {
            const uint32_t a = EntryAddress(c.scSize, tc, tr);
            const uint16_t word = uint16_t((next() & 0xFC00) | (64 + (tc & 31) * 2));
            Memory.Vram[a] = word & 0xFF;
            Memory.Vram[(a + 1) & 0xFFFF] = word >> 8;
            KzvInvalidateTileCaches(a);
        }
        for (uint32_t i = 0; i < 128 * 8 * uint32_t(c.bpp); ++i) {
            const uint32_t a = (kNameBase * 2 + 64 * 8 * c.bpp + i) & 0xFFFF;
            Memory.Vram[a] = uint8_t(next());
            KzvInvalidateTileCaches(a);
        }
        for (int i = 0; i < 256; ++i)
            PpuInternals.PaletteColours[i] = uint16_t(PackG5(int(next() & 31), int(next() & 31), int(next() & 31)));

        Predict(c, model, split + 1, 223);
        Draw(split + 1, 223);
        EXPECT_EQ(model.Mismatches(c.what), 0) << c.what;
    }
}

} // namespace

// Bands whose lines share one scroll go to the renderer as whole runs; 2-bit Narrow ones are
// drawn from video RAM through palette tables. Cases: the depth test on (stored depths below,
// between and above the layer's) and off (the layer first on bare and backdrop pixels,
// FreshDepths), a clip-to-black span among plain ones,
// and a palette change between two passes, which the later lines must show.
TEST_F(PlainLayerModelTest, BandsOfOneScrollMatchTheModel)
{
    const std::vector<Span> spans = {{0, 45, 1}, {45, 100, 0}, {100, 256, 1}};
    const LayerCase c = {"2 bpp, 8 x 8, plain bands", Narrow, 2, 8, MathPlain, 1, false, spans};
    for (const bool fresh : {false, true}) {
        Model model;
        SetUp();
        Select(c, Lists);
        for (uint32_t y = 0; y < kLatchedLineCount; ++y)
            BgLineScroll[y].BG[0] = {uint16_t(5 + (y / 40) * 3), uint16_t((3 + (y / 16) * 21) & 1023)};
        // Depths between and below the layer's two, or only bare and backdrop ones.
        const uint8_t depths[2][4] = {{0x00, 0x14, 0x2F, 0x30}, {0x00, 0x01, 0x01, 0x00}};
        for (uint32_t i = 0; i < kFramePixelCount; ++i)
            Gfx.MainDepth[i] = depths[fresh][(i * 7 + i / 512) % 4];
        BgRenderState.FreshDepths = fresh;
        model.Capture();
        Predict(c, model, 0, 111);
        Draw(0, 111);
        for (int i = 0; i < 256; ++i)
            PpuInternals.PaletteColours[i] = uint16_t(PpuInternals.PaletteColours[i] * 7 + 3);
        Predict(c, model, 112, 223);
        Draw(112, 223);
        EXPECT_EQ(model.Mismatches(c.what), 0) << c.what << (fresh ? ", fresh depths" : "");
    }
}

namespace {

// BG3's map, the offset table, as one 32 x 32 quarter at byte 0xF000 (in the tiles' bytes of the
// 8-bit cases: the model reads them as they are then).
constexpr uint32_t kTableBase = 0x7800; // words

class OffsetPerTileModelTest : public PlainLayerModelTest {
protected:
    static uint16_t TableWord(uint32_t row, uint32_t column)
    {
        const uint32_t a = (kTableBase * 2 + (row & 31) * 64 + (column & 31) * 2) & 0xFFFF;
        return uint16_t(Memory.Vram[a] | Memory.Vram[(a + 1) & 0xFFFF] << 8);
    }

    static void SetTableWord(uint32_t row, uint32_t column, uint16_t word)
    {
        const uint32_t a = (kTableBase * 2 + (row & 31) * 64 + (column & 31) * 2) & 0xFFFF;
        Memory.Vram[a] = word & 0xFF;
        Memory.Vram[(a + 1) & 0xFFFF] = word >> 8;
    }

    // Entries of the first two table rows, by column: none; a stretch of columns with one entry
    // for BG1 (and another stretch with a horizontal entry only); columns each with its own
    // entries; entries only for BG2. With k = 0 (mode 4) one row, bit 15 marking a vertical
    // entry: the stretches hold horizontal or vertical entries, the single columns either.
    static void FillTable(uint32_t k)
    {
        for (uint32_t row = 0; row < 32; ++row)
            for (uint32_t c = 0; c < 32; ++c)
                SetTableWord(row, c, 0);
        for (uint32_t c = 0; c < 32; ++c) {
            uint16_t h = 0, v = 0;
            if (c >= 4 && c < 12) {
                h = 0x2000 | 0x1A8;
                v = 0x2000 | 0x033;
            } else if ((c >= 12 && c < 16) || c >= 28) {
                h = uint16_t(0x2000 | ((c * 37) & 0x3F8) | (c & 7));
                v = uint16_t(0x2000 | ((c * 11) & 0x3FF));
            } else if (c >= 16 && c < 20) {
                h = 0x4000 | 0x100;
                v = 0x4000 | 0x010;
            } else if (c >= 20) {
                h = 0x6000 | 0x058;
            }
            if (k) {
                SetTableWord(0, c, h);
                SetTableWord(1, c, v);
            } else {
                SetTableWord(0, c, (c & 1) && v ? uint16_t(0x8000 | v) : h);
            }
        }
    }

    // BG1's scroll: runs of lines with one pair (some across tile rows), single lines, and a
    // fine scroll of 0 for a while; BG3's: 0 for the first lines, then with a fine part.
    static void LatchOffsetScroll()
    {
        for (uint32_t y = 0; y < kLatchedLineCount; ++y) {
            const uint16_t h = uint16_t(y < 40 ? 3 : y < 70 ? 3 + y : y < 130 ? 16 : 600 + 5 * (y / 9));
            const uint16_t v = uint16_t(y < 100 ? 6 : 200 + (y / 30));
            BgLineScroll[y].BG[0] = {v, h};
            BgLineScroll[y].BG[2] = {1, uint16_t(y < 150 ? 0 : 13)};
        }
    }

    // The scroll of screen column X in span [left, right) on line y by the offset-per-tile rules:
    // the table entry of the tile column X lies in, taken at the column's first pixel inside the
    // span; the leftmost tile column of the line keeps the line's own scroll.
    static void ColumnScroll(uint32_t X, uint32_t left, uint32_t y, uint32_t k, uint32_t &h, uint32_t &v)
    {
        const BgScrollPair line = BgLineScroll[y].BG[0], bg3 = BgLineScroll[y].BG[2];
        h = line.H;
        v = line.V;
        const uint32_t fine = line.H & 7;
        uint32_t start = X - ((X + fine) & 7);
        if (int32_t(start) < int32_t(left))
            start = left;
        if (start == left && left < 8 - fine)
            return;
        const uint32_t c = ((bg3.H + start - 1) >> 3) & 31;
        const uint32_t row = ((bg3.V - 1) >> 3) & 31;
        uint32_t hCell = TableWord(row, c), vCell;
        if (k) {
            vCell = TableWord(((k + bg3.V - 1) >> 3) & 31, c);
        } else if (hCell & 0x8000) {
            vCell = hCell;
            hCell = 0;
        } else {
            vCell = 0;
        }
        if (vCell & 0x2000)
            v = vCell + 1;
        if (hCell & 0x2000)
            h = (hCell & ~7u) | fine;
    }

    static void PredictOffset(const LayerCase &c, uint32_t k, Model &model)
    {
        for (uint32_t y = 0; y < 224; ++y)
            PredictLine(c, y, model, [&](const Span &span, uint32_t X, uint32_t &word, const uint16_t *&own) {
                uint32_t h, v;
                ColumnScroll(X, span.left, y, k, h, v);
                return LayerPixel(c, X, y, h, v, word, own);
            });
    }
};

// Stretches of columns that scroll alike go as the runs of a plain layer, the others tile by
// tile: every pixel as the per-column scroll gives it, under windows (spans starting inside a
// tile column), colour math, both flips (the map words carry them), 8- and 16-pixel tiles, lines
// sharing their scroll over tile rows and lines each with its own.
TEST_F(OffsetPerTileModelTest, ColumnsScrolledByTheTableMatchTheModel)
{
    const std::vector<Span> whole = {{0, 256, 3}};
    const std::vector<Span> windows = {{0, 21, 3}, {21, 100, 2}, {100, 181, 1}, {181, 256, 3}};
    struct OffsetCase {
        LayerCase layer;
        uint32_t k;
    };
    const OffsetCase cases[] = {
        {{"mode 2, 4 bpp, plain", Narrow, 4, 8, MathPlain, 0, false, whole}, 8},
        {{"mode 2, 4 bpp, add-half, windows", Narrow, 4, 8, MathAddHalfSub, 1, false, windows}, 8},
        {{"mode 2, 4 bpp, 16 x 16, subtract", Narrow, 4, 16, MathSubtract, 3, false, whole}, 8},
        {{"mode 4, 8 bpp, add, windows", Narrow, 8, 8, MathAdd, 0, false, windows}, 0},
        {{"mode 4, 2 bpp, plain", Narrow, 2, 8, MathPlain, 2, false, whole}, 0},
        {{"mode 2 in a 512-wide frame, add-half, windows", Wide, 4, 8, MathAddHalfSub, 1, false, windows}, 8},
        {{"mode 6, 4 bpp, add-half", Hires, 4, 8, MathAddHalfSub, 1, false, whole}, 8},
        {{"mode 6, 4 bpp, 16 high, plain, windows", Hires, 4, 16, MathPlain, 0, false, windows}, 8},
    };
    for (const OffsetCase &oc : cases) {
        const LayerCase &c = oc.layer;
        Model model;
        Begin(c, model);
        LatchOffsetScroll();
        Ppu.BG[2].SCBase = kTableBase;
        Ppu.BG[2].SCSize = 0;
        BgRenderState.OffsetTileWidth = BgRenderState.OffsetTileHeight = 8;
        FillTable(oc.k);
        KzvResetTileValidity();
        model.Capture();
        PredictOffset(c, oc.k, model);
        Gfx.StartLine = 0;
        Gfx.EndLine = 223;
        RenderBgOffsetPerTile(0, kHigh, kLow, oc.k);
        EXPECT_EQ(model.Mismatches(c.what), 0) << c.what;
    }
}

// Columns that each take their own entries, every one a whole map width and height away from
// the line's scroll, draw what the plain layer draws under that scroll: each column is drawn on
// its own tile row and map row through lines sharing their scroll (so runs of several lines,
// both flips), in one pass and line by line, under windows, and through the interlace renderers.
TEST_F(OffsetPerTileModelTest, ColumnsOfEquivalentScrollDrawThePlainLayer)
{
    const std::vector<Span> whole = {{0, 256, 3}};
    const std::vector<Span> windows = {{0, 21, 3}, {21, 100, 2}, {100, 181, 1}, {181, 256, 3}};
    struct TwinCase {
        LayerCase layer;
        bool interlace;
    };
    const TwinCase cases[] = {
        {{"mode 2, 4 bpp, plain", Narrow, 4, 8, MathPlain, 0, false, whole}, false},
        {{"mode 2, 4 bpp, 16 x 16, add-half, windows", Narrow, 4, 16, MathAddHalfSub, 0, false, windows}, false},
        {{"mode 6, 4 bpp, add-half, windows", Hires, 4, 8, MathAddHalfSub, 0, false, windows}, false},
        {{"mode 6 interlaced, 4 bpp, plain, windows", Hires, 4, 8, MathPlain, 0, false, windows}, true},
        {{"mode 6 interlaced, 4 bpp, 16 high, add-half", Hires, 4, 16, MathAddHalfSub, 0, false, whole}, true},
    };
    constexpr uint16_t kH = 203, kV = 77;
    for (const TwinCase &tc : cases) {
        const LayerCase &c = tc.layer;
        Model before;
        Begin(c, before);
        if (tc.interlace) {
            const KzvRendererTables &rt = RendererTables;
            ActiveRenderers.TileRunPlain = rt.TileRunInterlaceTable_Hires[MathPlain];
            ActiveRenderers.TileRunMath = rt.TileRunInterlaceTable_Hires[c.m];
            ActiveRenderers.TileRefRunPlain = rt.TileRefRunInterlaceTable_Hires[MathPlain];
            ActiveRenderers.TileRefRunMath = rt.TileRefRunInterlaceTable_Hires[c.m];
            ActiveRenderers.PartialTilePlain = rt.PartialTileInterlaceTable_Hires[MathPlain];
            ActiveRenderers.PartialTileMath = rt.PartialTileInterlaceTable_Hires[c.m];
            PpuInternals.BgInterlace = 1;
            Memory.IoRegisters[0x213F] = 0x80; // the odd field
            Gfx.TileLines = 4;
        }
        for (uint32_t y = 0; y < kLatchedLineCount; ++y) {
            BgLineScroll[y].BG[0] = {kV, kH};
            BgLineScroll[y].BG[2] = {1, 0};
        }
        // Column c moves by (c % 4) map widths and ((c + 1) % 4) map heights.
        const uint32_t width = c.layout == Hires ? 256 : 32 * c.tileSize, height = 32 * c.tileSize;
        Ppu.BG[2].SCBase = kTableBase;
        Ppu.BG[2].SCSize = 0;
        BgRenderState.OffsetTileWidth = BgRenderState.OffsetTileHeight = 8;
        for (uint32_t col = 0; col < 32; ++col) {
            SetTableWord(0, col, uint16_t(0x2000 | (((kH & ~7u) + (col % 4) * width) & 0x3F8)));
            SetTableWord(1, col, uint16_t(0x2000 | ((kV - 1 + ((col + 1) % 4) * height) & 0x3FF)));
        }
        Gfx.StartLine = 0;
        Gfx.EndLine = 223;
        RenderBgPlain(0, kHigh, kLow);
        Model plain;
        plain.Capture();
        for (bool byLine : {false, true}) {
            std::copy(before.screen.begin(), before.screen.end(), Gfx.CurrentScreen);
            std::copy(before.depth.begin(), before.depth.end(), Gfx.CurrentDepth);
            for (uint32_t y = 0; y < 224; y = byLine ? y + 1 : 224) {
                Gfx.StartLine = y;
                Gfx.EndLine = byLine ? y : 223;
                RenderBgOffsetPerTile(0, kHigh, kLow, 8);
            }
            EXPECT_EQ(plain.Mismatches(c.what), 0) << c.what << (byLine ? ", line by line" : ", one pass");
        }
    }
}

// A layer's table cells, stretches and map-row look-ups are kept from pass to pass of a frame:
// each pass after a change must draw what the same layer draws with nothing kept. Between the
// passes: map entries and table cells written through the data port; tiles (the blank ones
// among them), map rows and the table sent by DMA; the palette; the map's base and size, the
// tile base and the table's base by their registers; the colour depth and the table's kind
// (mode 4's single row); and between frames, video RAM written straight.
TEST_F(OffsetPerTileModelTest, ChangesBetweenPassesOfAFrameShowAsOnALayerDrawnAfresh)
{
    const std::vector<Span> windows = {{0, 21, 3}, {21, 100, 2}, {100, 181, 1}, {181, 256, 3}};
    const LayerCase c = {"mode 2, 4 bpp, add-half, windows", Narrow, 4, 8, MathAddHalfSub, 1, false, windows};
    Model model;
    Begin(c, model);
    LatchOffsetScroll();
    Ppu.BG[2].SCBase = kTableBase;
    Ppu.BG[2].SCSize = 0;
    BgRenderState.OffsetTileWidth = BgRenderState.OffsetTileHeight = 8;
    FillTable(8);
    KzvResetTileValidity();
    PrepareTransfers();

    uint32_t seed = 77;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // `bytes` random bytes (or map words naming tiles 0-511, random attributes) from work RAM to
    // video RAM by DMA channel 0.
    const auto dma = [&](uint32_t byteAddress, uint32_t bytes, bool mapWords) {
        for (uint32_t i = 0; i < bytes; i += 2) {
            const uint32_t r = next();
            const uint16_t word = mapWords ? uint16_t((r & 0xFC00) | ((r >> 3) & 0x1FF)) : uint16_t(r);
            Memory.Wram[i] = uint8_t(word);
            Memory.Wram[i + 1] = uint8_t(word >> 8);
        }
        DmaFromWram(byteAddress, bytes);
    };

    uint32_t k = 8;
    const auto pass = [&](uint32_t first, uint32_t last, const char *after) {
        ExpectPassAsDrawnAfresh(first, last, after, [&] { RenderBgOffsetPerTile(0, kHigh, kLow, k); });
    };

    pass(0, 30, "the first pass");
    // Lines 31-70 read map rows 4-9, row 4 also read by the first pass, and the table's first
    // row of horizontal entries.
    for (uint32_t tr = 4; tr < 10; ++tr)
        for (uint32_t tc = 0; tc < 64; ++tc)
            PortWord(EntryAddress(c.scSize, tc, tr), uint16_t((next() & 0xFC00) | (next() % 498)));
    for (uint32_t column = 0; column < 32; ++column)
        PortWord(kTableBase * 2 + column * 2, uint16_t(0x2000 | (next() & 0x3FF)));
    pass(31, 70, "map entries and table cells through the port");

    dma(kNameBase * 2, 0x2000, false);              // tiles 0-255, the blank ones 0-7 among them
    dma(EntryAddress(c.scSize, 0, 8), 0x800, true); // map rows 8-39 of the left quarters
    dma(kTableBase * 2, 128, false);                // both rows of table entries
    dma(0x8000, 0x2000, true);                      // a map and a table for the later passes
    dma(0xE800, 0x800, false);
    pass(71, 110, "tiles, map rows and the table by DMA");

    // Each register change alone, video RAM as it is.
    for (uint16_t &colour : PpuInternals.PaletteColours)
        colour = uint16_t(PackG5(int(next() & 31), int(next() & 31), int(next() & 31)));
    W(0x2107, uint8_t(0x40 | c.scSize)); // the map at word 0x4000
    pass(111, 125, "the palette and the map's base");
    W(0x210B, 0x02); // tiles from word 0x2000
    pass(126, 140, "the tile base");
    W(0x2109, 0x74); // the table at word 0x7400
    pass(141, 160, "the table's base");
    // The windows move (HDMA on their edges): the spans start and end inside other columns,
    // the table and both scrolls' fine parts as on lines the last pass drew.
    const uint32_t moved[][2] = {{0, 13}, {13, 94}, {94, 187}, {187, 256}};
    for (uint32_t i = 0; i < 4; ++i) {
        Lists[0].Left[i] = moved[i][0];
        Lists[0].Right[i] = moved[i][1];
    }
    pass(161, 175, "the windows moved");
    SelectTileConverter(8, 0, 0, 0);
    pass(176, 190, "8-bit tiles");
    k = 0;
    pass(191, 223, "a table of one row");

    // Between frames a front end may write video RAM straight, as a state load does: the map's
    // rows and the table's entries the first lines read again, outside the 4-bit tiles from
    // word 0.
    W(0x210B, 0x00);
    SelectTileConverter(4, 0, 0, 0);
    k = 8;
    pass(0, 70, "4-bit tiles from word 0");
    for (uint32_t quarter : {0x8000u, 0x8800u})
        for (uint32_t i = 0; i < 10 * 64; ++i)
            Memory.Vram[quarter + i] = uint8_t(next());
    for (uint32_t i = 0; i < 128; i += 2) {
        Memory.Vram[0xE800 + i] = uint8_t(next());
        Memory.Vram[0xE800 + i + 1] = uint8_t(0x20 | (next() & 3));
    }
    KzvBeginFrame();
    pass(0, 70, "a new frame after video RAM written straight");
}

class MosaicModelTest : public PlainLayerModelTest {
protected:
    // Pixel X of line y shows the pixel at the top left of its block: the block's column is X's
    // rounded down to the size on the screen, its line the block row's first (rows of `size`
    // lines counted from MosaicStart), with the scroll of the first line of the pass inside it.
    static void PredictMosaic(const LayerCase &c, uint32_t size, uint32_t first, uint32_t last, Model &model)
    {
        for (uint32_t y = first; y <= last; ++y) {
            // The first block row may begin above line 0.
            const int32_t top = int32_t(y) - int32_t(KzvMosaicPhase(int32_t(y), Ppu.MosaicStart, size));
            const BgScrollPair s = BgLineScroll[top < int32_t(first) ? first : uint32_t(top)].BG[0];
            PredictLine(c, y, model, [&](const Span &, uint32_t X, uint32_t &word, const uint16_t *&own) {
                return LayerPixel(c, X - X % size, uint32_t(top), s.H, s.V, word, own);
            });
        }
    }
};

// A row of blocks is looked up block by block and drawn eight pixels at a time: every mosaic
// size, blocks cut by windows and by the line's end, colour math and clip-to-black spans, tiles
// of every flip and depth, and passes starting inside a block row.
TEST_F(MosaicModelTest, BlocksOfEverySizeMatchTheModel)
{
    const std::vector<Span> whole = {{0, 256, 3}};
    const std::vector<Span> windows = {{0, 21, 3}, {21, 100, 2}, {100, 181, 1}, {181, 256, 3}};
    const LayerCase cases[] = {
        {"4 bpp, plain", Narrow, 4, 8, MathPlain, 0, false, whole},
        {"4 bpp, add-half, windows", Narrow, 4, 8, MathAddHalfSub, 1, false, windows},
        {"4 bpp, 64 x 64 map, add-half", Narrow, 4, 8, MathAddHalfSub, 3, false, whole},
        {"8 bpp, direct colour, add-half", Narrow, 8, 8, MathAddHalfSub, 1, true, whole},
        {"8 bpp, 16 x 16, subtract-half", Narrow, 8, 16, MathSubtractHalfSub, 3, false, windows},
        {"2 bpp, direct colour off, add", Narrow, 2, 8, MathAdd, 2, false, whole},
        {"Wide, 4 bpp, add-half, windows", Wide, 4, 8, MathAddHalfSub, 1, false, windows},
        {"Wide, 2 bpp, plain", Wide, 2, 16, MathPlain, 0, false, whole},
        {"hi-res, 4 bpp, add-half", Hires, 4, 8, MathAddHalfSub, 1, false, whole},
        {"hi-res, 2 bpp, plain, windows", Hires, 2, 8, MathPlain, 3, false, windows},
    };
    for (const LayerCase &c : cases) {
        for (uint32_t size = 1; size <= 16; ++size) {
            Model model;
            Begin(c, model);
            Ppu.Mosaic = uint8_t(size);
            Ppu.MosaicStart = 5;
            const std::string what = std::string(c.what) + ", size " + std::to_string(size);
            // Two passes, the second starting inside a block row.
            for (const auto &[first, last] : {std::pair<uint32_t, uint32_t>{0, 120}, {121, 223}}) {
                PredictMosaic(c, size, first, last, model);
                Gfx.StartLine = first;
                Gfx.EndLine = last;
                RenderBgMosaic(0, kHigh, kLow);
            }
            EXPECT_EQ(model.Mismatches(what.c_str()), 0) << what;
        }
    }
}

// A mosaic layer's map-row look-ups are kept from pass to pass of a frame: each pass after a
// change must draw what the same layer draws with nothing kept. Between the passes: map entries
// written through the data port (in the rows both passes read), tiles sent by DMA, the palette,
// the map's base and the tile base by their registers, the colour depth; and between frames,
// video RAM written straight.
TEST_F(MosaicModelTest, ChangesBetweenPassesOfAFrameShowAsOnALayerDrawnAfresh)
{
    const std::vector<Span> whole = {{0, 256, 3}};
    const LayerCase c = {"4 bpp, add-half", Narrow, 4, 8, MathAddHalfSub, 1, false, whole};
    Model model;
    Begin(c, model);
    Ppu.Mosaic = 3;
    Ppu.MosaicStart = 0;
    PrepareTransfers();

    uint32_t seed = 91;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const auto dmaTiles = [&](uint32_t byteAddress, uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; ++i)
            Memory.Wram[i] = uint8_t(next());
        DmaFromWram(byteAddress, bytes);
    };
    const auto pass = [](uint32_t first, uint32_t last, const char *after) {
        ExpectPassAsDrawnAfresh(first, last, after, [] { RenderBgMosaic(0, kHigh, kLow); });
    };

    pass(0, 40, "the first pass");
    // Lines 41-80 read map rows 5-10 (row 5 also read by the first pass, from its block row at 39).
    for (uint32_t tr = 5; tr < 11; ++tr)
        for (uint32_t tc = 0; tc < 64; ++tc)
            PortWord(EntryAddress(c.scSize, tc, tr), uint16_t((next() & 0xFC00) | (next() % 498)));
    pass(41, 80, "map entries through the port");
    dmaTiles(kNameBase * 2, 0x2000); // tiles 0-255, the blank ones 0-7 among them
    pass(81, 120, "tiles by DMA");
    for (uint16_t &colour : PpuInternals.PaletteColours)
        colour = uint16_t(PackG5(int(next() & 31), int(next() & 31), int(next() & 31)));
    W(0x2107, uint8_t(0x40 | c.scSize)); // the map at word 0x4000
    pass(121, 150, "the palette and the map's base");
    W(0x210B, 0x02); // tiles from word 0x2000
    pass(151, 180, "the tile base");
    SelectTileConverter(8, 0, 0, 0);
    pass(181, 223, "8-bit tiles");

    // Between frames a front end may write video RAM straight, as a state load does.
    W(0x2107, uint8_t((kMapBase >> 8) | c.scSize));
    W(0x210B, 0x00);
    SelectTileConverter(4, 0, 0, 0);
    pass(0, 40, "4-bit tiles from word 0");
    for (uint32_t i = 0; i < 6 * 64; ++i)
        Memory.Vram[kMapBase * 2 + i] = uint8_t(next());
    KzvBeginFrame();
    pass(0, 40, "a new frame after video RAM written straight");
}

} // namespace
