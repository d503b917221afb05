// BG and sprite drawers: the renderer calls they cut a layer into, recorded by stand-in renderers.
#include "draw_fixture.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/ppu/drawers.h"
#include "core/ppu/registers.h"
#include "core/ppu/scanline.h"
#include "core/ppu/sprites.h"
#include "core/ppu/tile_cache.h"
#include "core/ppu/windows.h"
#include "core/render/renderers.h"

namespace {

enum Kind { Tile, Partial, Mosaic };

struct Call {
    Kind kind;
    bool math;
    uint32_t word, offset, first, count, rowOffset;
    int32_t lines;
    uint8_t depth;
};

std::vector<Call> calls;

template <bool Math>
void RecordTile(uint32_t w, uint32_t o, uint32_t row, int32_t lines)
{
    calls.push_back({Tile, Math, w, o, 0, 8, row, lines, Gfx.DepthWrite});
}

// A run stands for one tile call per tile, eight screen pixels apart.
template <bool Math>
void RecordRun(const uint16_t *words, uint32_t count, uint32_t o, uint32_t row, int32_t lines, uint8_t high,
               uint8_t low)
{
    const uint32_t pw = PpuInternals.WideFrame ? 2 : 1;
    for (uint32_t i = 0; i < count; ++i)
        calls.push_back({Tile, Math, words[i], o + 8 * pw * i, 0, 8, row, lines,
                         (words[i] & 0x2000) ? high : low});
}

template <bool Math>
void RecordRefRun(const KzvTileRef *tiles, uint32_t count, uint32_t o, uint32_t row, int32_t lines, uint8_t high,
                  uint8_t low)
{
    const uint32_t pw = PpuInternals.WideFrame ? 2 : 1;
    for (uint32_t i = 0; i < count; ++i)
        calls.push_back({Tile, Math, tiles[i].Word, o + 8 * pw * i, 0, 8, row, lines,
                         (tiles[i].Word & 0x2000) ? high : low});
}

template <bool Math>
void RecordPartial(uint32_t w, uint32_t o, uint32_t first, uint32_t count, uint32_t row, int32_t lines)
{
    calls.push_back({Partial, Math, w, o, first, count, row, lines, Gfx.DepthWrite});
}

template <bool Math>
void RecordMosaic(uint32_t w, uint32_t o, uint32_t row, uint32_t pixel, int32_t width, int32_t lines)
{
    calls.push_back({Mosaic, Math, w, o, pixel, static_cast<uint32_t>(width), row, lines, Gfx.DepthWrite});
}

class DrawersTest : public kzvtest::DrawFixture {
protected:
    void SetUp() override
    {
        DrawFixture::SetUp();
        calls.clear();
        ActiveRenderers.TilePlain = RecordTile<false>;
        ActiveRenderers.TileMath = RecordTile<true>;
        ActiveRenderers.TileRunPlain = RecordRun<false>;
        ActiveRenderers.TileRunMath = RecordRun<true>;
        ActiveRenderers.TileRefRunPlain = RecordRefRun<false>;
        ActiveRenderers.TileRefRunMath = RecordRefRun<true>;
        ActiveRenderers.PartialTilePlain = RecordPartial<false>;
        ActiveRenderers.PartialTileMath = RecordPartial<true>;
        ActiveRenderers.MosaicBlockPlain = RecordMosaic<false>;
        ActiveRenderers.MosaicBlockMath = RecordMosaic<true>;
        Gfx.TileLines = 8;
        Gfx.StartLine = 0;
        Gfx.EndLine = 223;
        BgRenderState.TileWidth = BgRenderState.TileHeight = 8;
        BgRenderState.EnableMath = 0;
        // Lines that share a map row have its tiles looked up by the drawer.
        KzvResetTileValidity();
        SelectTileConverter(2, 0, 0, 0);
        KzvComputeClipWindows();
        Gfx.PassClipSpans = PpuInternals.ClipSpans[0];
    }

    // Every line latched with one scroll for every layer.
    static void LatchAll(uint16_t h, uint16_t v)
    {
        for (auto &rec : BgLineScroll)
            for (auto &bg : rec.BG)
                bg = {static_cast<uint16_t>(v + 1), h};
    }

    static void MapEntry(uint32_t byteAddress, uint16_t word)
    {
        Memory.Vram[byteAddress] = word & 0xFF;
        Memory.Vram[byteAddress + 1] = word >> 8;
    }
};

TEST_F(DrawersTest, PlainLayerScrolledByThreeCutsEachRunIntoPartialTilesAtBothEdges)
{
    LatchAll(3, 0);
    Ppu.BG[0].SCBase = 0x400; // map at byte 0x800
    for (uint32_t c = 0; c < 32; ++c)
        MapEntry(0x800 + 2 * c, static_cast<uint16_t>(c | (c == 5 ? 0x2000 : 0)));
    RenderBgPlain(0, 15, 11);
    // Runs: lines 0-6 (tile row 1 first, as V = 1), then 8 lines each up to line 223.
    std::vector<Call> firstRun(calls.begin(), calls.begin() + 33);
    ASSERT_GE(calls.size(), 33u);
    EXPECT_EQ(firstRun[0].kind, Partial);
    EXPECT_EQ(firstRun[0].first, 3u);
    EXPECT_EQ(firstRun[0].count, 5u);
    EXPECT_EQ(firstRun[0].offset, static_cast<uint32_t>(-3)); // pixel 0 of the tile lies left of the line
    EXPECT_EQ(firstRun[0].rowOffset, 8u);
    EXPECT_EQ(firstRun[0].lines, 7);
    for (int i = 1; i <= 31; ++i) {
        EXPECT_EQ(firstRun[i].kind, Tile) << i;
        EXPECT_EQ(firstRun[i].offset, 5u + 8u * (i - 1)) << i;
        EXPECT_EQ(firstRun[i].word & 0x3FF, static_cast<uint32_t>(i)) << i;
        EXPECT_EQ(firstRun[i].depth, i == 5 ? 15 : 11) << i;
    }
    EXPECT_EQ(firstRun[32].kind, Partial);
    EXPECT_EQ(firstRun[32].first, 0u);
    EXPECT_EQ(firstRun[32].count, 3u);
    EXPECT_EQ(firstRun[32].word & 0x3FF, 0u); // column 32 wraps to the first entry of the 32-wide map
    EXPECT_EQ(calls[33].lines, 8);
    EXPECT_EQ(calls[33].offset, 7 * Gfx.PixelPitch - 3);
    EXPECT_EQ(calls.size(), 33u * 29); // 1 + 27 full runs + a last run of 1 line
    EXPECT_EQ(calls.back().lines, 1);
}

TEST_F(DrawersTest, RunsReadTheMapAcrossItsQuartersAndAtTheTopOfVideoRam)
{
    // A 64 x 32 map: column c of row r at base + (c / 32) x 0x800 + r x 64 + (c % 32) x 2 (mod
    // 64 KiB). Every byte of video RAM differs from its neighbours, so a misread shows.
    for (uint32_t a = 0; a < 0x10000; ++a)
        Memory.Vram[a] = static_cast<uint8_t>(a * 7 + (a >> 8) * 13);
    struct Case {
        const char *what;
        uint16_t scBase; // words
        uint16_t h, v;   // the run starts at map column h / 8, map row (v + 1) / 8
    };
    const Case cases[] = {
        {"columns 20-51, across the quarter edge", 0x7000, 160, 7},
        {"row 31 of the top quarter pair, ending at byte 0xFFFF", 0x7800, 256, 247},
        {"columns 40-71 wrapping to column 8", 0x7800, 320, 247},
        {"a base past the register's range: the rows wrap at 64 KiB", 0x7FF0, 248, 15},
    };
    for (const Case &c : cases) {
        calls.clear();
        LatchAll(c.h, c.v);
        Gfx.EndLine = 0;
        Ppu.BG[0].SCBase = c.scBase;
        Ppu.BG[0].SCSize = 1;
        RenderBgPlain(0, 15, 11);
        ASSERT_EQ(calls.size(), 32u) << c.what;
        const uint32_t row = ((c.v + 1) >> 3) & 31;
        for (uint32_t i = 0; i < 32; ++i) {
            const uint32_t column = ((c.h >> 3) + i) & 63;
            const uint32_t a = (c.scBase * 2u + (column >> 5) * 0x800 + row * 64 + (column & 31) * 2) & 0xFFFF;
            const uint32_t word = Memory.Vram[a] | Memory.Vram[(a + 1) & 0xFFFF] << 8;
            EXPECT_EQ(calls[i].word, word) << c.what << ", tile " << i;
        }
    }
}

TEST_F(DrawersTest, PlainRunsBreakWhereTheLatchedScrollChanges)
{
    LatchAll(0, 7); // V = 8: every run starts on a tile row
    BgLineScroll[4].BG[0].H = 8;
    Gfx.EndLine = 15;
    RenderBgPlain(0, 15, 11);
    std::vector<int32_t> lines;
    for (const Call &c : calls)
        if (c.offset % Gfx.PixelPitch == 0)
            lines.push_back(c.lines);
    EXPECT_EQ(lines, (std::vector<int32_t>{4, 1, 3, 8}));
}

TEST_F(DrawersTest, MosaicBlocksKeepThePatternOfTheMosaicStartLine)
{
    LatchAll(0, 0);
    Ppu.Mosaic = 4;
    Ppu.MosaicStart = 10;
    Gfx.StartLine = 13;
    Gfx.EndLine = 21;
    RenderBgMosaic(0, 15, 11);
    std::vector<std::pair<uint32_t, int32_t>> blocks; // first line, lines
    for (const Call &c : calls)
        if (c.offset % Gfx.PixelPitch == 0)
            blocks.push_back({c.offset / Gfx.PixelPitch, c.lines});
    EXPECT_EQ(blocks, (std::vector<std::pair<uint32_t, int32_t>>{{13, 1}, {14, 4}, {18, 4}}));
    // Every block is 4 pixels wide: 64 per line.
    EXPECT_EQ(calls.size(), 3u * 64);
    EXPECT_EQ(calls[1].first, 4u);
}

TEST_F(DrawersTest, MosaicPhaseIsATrueModulusBeforeTheStartLine)
{
    EXPECT_EQ(KzvMosaicPhase(13, 10, 4), 3u);
    EXPECT_EQ(KzvMosaicPhase(2, 3, 7), 6u); // an unsigned difference would give 3
    EXPECT_EQ(KzvMosaicPhase(2, 3, 4), 3u);
    EXPECT_EQ(KzvMosaicPhase(0, 0, 16), 0u);

    LatchAll(0, 0);
    Ppu.Mosaic = 7;
    Ppu.MosaicStart = 3;
    Gfx.StartLine = 2;
    Gfx.EndLine = 12;
    RenderBgMosaic(0, 15, 11);
    std::vector<std::pair<uint32_t, int32_t>> blocks;
    for (const Call &c : calls)
        if (c.offset % Gfx.PixelPitch == 0)
            blocks.push_back({c.offset / Gfx.PixelPitch, c.lines});
    EXPECT_EQ(blocks, (std::vector<std::pair<uint32_t, int32_t>>{{2, 1}, {3, 7}, {10, 3}}));
}

TEST_F(DrawersTest, OffsetPerTileLeavesTheLeftmostColumnToTheLineScroll)
{
    LatchAll(0, 0);
    Ppu.BG[2].SCBase = 0x1000; // BG3 table at byte 0x2000
    Ppu.BG[0].SCBase = 0x400;  // BG1 map at byte 0x800
    BgRenderState.OffsetTileWidth = BgRenderState.OffsetTileHeight = 8;
    for (uint32_t c = 0; c < 32; ++c) {
        MapEntry(0x2000 + 2 * c, 0x2000 | 8);         // horizontal entries: +8 for BG1
        MapEntry(0x2000 + 64 + 2 * c, 0x2000 | 0x10); // vertical entries (row below): V = 16 + 1
        MapEntry(0x800 + 2 * c, static_cast<uint16_t>(c));
    }
    for (uint32_t c = 0; c < 32; ++c)
        MapEntry(0x800 + 128 + 2 * c, static_cast<uint16_t>(0x100 | c)); // row 2 of BG1's map
    Gfx.EndLine = 0;
    RenderBgOffsetPerTile(0, 15, 7, 8);
    ASSERT_EQ(calls.size(), 32u);
    EXPECT_EQ(calls[0].word & 0x3FF, 0u); // column 0 from the line's own scroll, row 0
    for (size_t i = 1; i < calls.size(); ++i) {
        // H = 8 from the table moves each tile one column on; V = 0x2011 reads map row 2.
        EXPECT_EQ(calls[i].word & 0x3FF, 0x100u | ((i + 1) & 31)) << i;
        EXPECT_EQ(calls[i].rowOffset, 8u) << i;
        EXPECT_EQ(calls[i].lines, 1);
    }
}

// A sprite row as the tile and partial-tile calls it stands for: on each of its lines, each tile
// with a column inside the span, whole where all eight are.
void RecordSpriteRow(const KzvSpriteRow &r)
{
    const int32_t pw = PpuInternals.WideFrame ? 2 : 1;
    const int32_t left = static_cast<int32_t>(r.Left), right = static_cast<int32_t>(r.Right);
    for (uint32_t l = 0; l < r.Lines; ++l) {
        const uint32_t rowOffset = static_cast<uint32_t>(static_cast<int32_t>(r.RowOffset) + static_cast<int32_t>(l) * r.RowStep);
        for (uint32_t k = 0; k < r.Tiles; ++k) {
            const int32_t x = r.X + static_cast<int32_t>(8 * k);
            if (x + 8 <= left || x >= right)
                continue;
            const uint32_t word = r.Base | ((r.Column + k * r.Step) & 0x0F);
            const uint32_t offset = r.Offset + l * Gfx.LineStep + static_cast<uint32_t>(x * pw);
            const int32_t first = x < left ? left - x : 0, end = x + 8 > right ? right - x : 8;
            const Kind kind = first == 0 && end == 8 ? Tile : Partial;
            calls.push_back({kind, r.Math != 0, word, offset, static_cast<uint32_t>(first),
                             static_cast<uint32_t>(end - first), rowOffset, 1, r.Depth});
        }
    }
}

uint32_t mostSpriteRowLines;

void RecordSpriteRows(const KzvSpriteRow *rows, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        RecordSpriteRow(rows[i]);
        mostSpriteRowLines = std::max(mostSpriteRowLines, rows[i].Lines);
    }
}

class SpriteDrawTest : public DrawersTest {
protected:
    void SetUp() override
    {
        DrawersTest::SetUp();
        ActiveRenderers.SpriteRows = RecordSpriteRows;
        for (auto &obj : Ppu.OBJ) {
            obj.HPos = -200;
            obj.VPos = 240;
        }
    }

    std::vector<Call> LineCalls(uint32_t line)
    {
        std::vector<Call> out;
        for (const Call &c : calls)
            if ((c.offset + 64) / Gfx.PixelPitch == line)
                out.push_back(c);
        return out;
    }
};

TEST_F(SpriteDrawTest, ListedOrderAndBudgetDecideWhatShows)
{
    Ppu.OBJ[0] = {};
    Ppu.OBJ[0].HPos = 10;
    Ppu.OBJ[0].VPos = 20;
    Ppu.OBJ[0].Priority = 2;
    Ppu.OBJ[1] = Ppu.OBJ[0];
    Ppu.OBJ[1].HPos = 14;
    Ppu.OBJ[1].Name = 0x101;
    PrepareSpriteLines();
    Gfx.StartLine = Gfx.EndLine = 20;
    RenderSprites(0x24);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].word, 0x000u);
    EXPECT_EQ(calls[0].offset, 20 * Gfx.PixelPitch + 10);
    EXPECT_EQ(calls[0].depth, 0x24 + 8);
    EXPECT_EQ(calls[1].word, 0x101u);
    EXPECT_EQ(Gfx.DepthTest, 2);

    // Budget: 34 tiles less 5 from three 64-wide sprites listed after the first.
    calls.clear();
    Ppu.OBJSizeSelect = 2;
    for (int s = 0; s < 5; ++s) {
        Ppu.OBJ[s] = {};
        Ppu.OBJ[s].HPos = static_cast<int16_t>(s * 40);
        Ppu.OBJ[s].VPos = 20;
        Ppu.OBJ[s].Size = 1;
    }
    PrepareSpriteLines();
    RenderSprites(0x24);
    // 40 tiles against 34: the first sprite loses 6 of its 8 columns.
    int first = 0;
    for (const Call &c : calls)
        if (c.offset < 20 * Gfx.PixelPitch + 40 && c.offset >= 20 * Gfx.PixelPitch)
            ++first;
    EXPECT_EQ(first, 2);
    EXPECT_EQ(calls.size(), 34u);
}

// A pass of many lines gives each line the rows, in the order, that passes of one line give:
// rows of a sprite on consecutive lines may go over as one, but not across a tile's eight rows,
// nor where the budget cuts a sprite on some of its lines, and a sprite listed first keeps its
// place on the lines it shares with one that started higher.
TEST_F(SpriteDrawTest, PassesOfManyLinesDrawWhatLinesOneByOneDraw)
{
    struct Sprite {
        int16_t x;
        uint16_t y;
        uint8_t large, hflip, vflip;
    };
    const Sprite sprites[] = {
        {40, 21, 0, 0, 0},  // starts below the next one, over it
        {44, 16, 0, 0, 1},  // rows up
        {-4, 18, 0, 1, 0},  // left of column 0
        {250, 14, 0, 0, 1}, // at the line's end
        {100, 24, 1, 0, 0}, // 64 wide: its tiles cut by the budget from line 30
        {20, 30, 1, 0, 0},  {60, 30, 1, 1, 0}, {140, 30, 1, 0, 1}, {180, 30, 1, 0, 0},
    };
    Ppu.OBJSizeSelect = 2; // 8 x 8 and 64 x 64
    for (size_t s = 0; s < std::size(sprites); ++s) {
        Ppu.OBJ[s] = {};
        Ppu.OBJ[s].HPos = sprites[s].x;
        Ppu.OBJ[s].VPos = sprites[s].y;
        Ppu.OBJ[s].Size = sprites[s].large;
        Ppu.OBJ[s].HFlip = sprites[s].hflip;
        Ppu.OBJ[s].VFlip = sprites[s].vflip;
        Ppu.OBJ[s].Name = static_cast<uint16_t>(0x20 * s);
        Ppu.OBJ[s].Palette = static_cast<uint8_t>(s & 7);
    }
    BgRenderState.EnableMath = 1;
    PrepareSpriteLines();
    std::vector<std::vector<Call>> byLine;
    for (uint32_t y = 10; y <= 40; ++y) {
        calls.clear();
        Gfx.StartLine = Gfx.EndLine = y;
        RenderSprites(0x24);
        byLine.push_back(calls);
    }
    calls.clear();
    mostSpriteRowLines = 0;
    Gfx.StartLine = 10;
    Gfx.EndLine = 40;
    RenderSprites(0x24);
    EXPECT_GT(mostSpriteRowLines, 1u);
    for (uint32_t y = 10; y <= 40; ++y) {
        const std::vector<Call> got = LineCalls(y), &want = byLine[y - 10];
        ASSERT_EQ(got.size(), want.size()) << "line " << y;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].word, want[i].word) << "line " << y << " call " << i;
            EXPECT_EQ(got[i].offset, want[i].offset) << "line " << y << " call " << i;
            EXPECT_EQ(got[i].rowOffset, want[i].rowOffset) << "line " << y << " call " << i;
            EXPECT_EQ(got[i].first, want[i].first) << "line " << y << " call " << i;
            EXPECT_EQ(got[i].count, want[i].count) << "line " << y << " call " << i;
            EXPECT_EQ(got[i].depth, want[i].depth) << "line " << y << " call " << i;
            EXPECT_EQ(got[i].math, want[i].math) << "line " << y << " call " << i;
        }
    }
}

TEST_F(SpriteDrawTest, ColumnsLeftOfTheScreenAndTheHiddenPosition)
{
    Ppu.OBJ[0] = {};
    Ppu.OBJ[0].HPos = -256;
    Ppu.OBJ[0].VPos = 20;
    Ppu.OBJ[1] = {};
    Ppu.OBJ[1].HPos = -12;
    Ppu.OBJ[1].VPos = 20;
    Ppu.OBJ[1].Size = 1; // 16 x 16
    PrepareSpriteLines();
    Gfx.StartLine = Gfx.EndLine = 20;
    RenderSprites(0x24);
    // Sprite 0 draws nothing; sprite 1's first column starts at -12 (< -7: skipped, no budget),
    // its second at -4: a partial tile of pixels 4-7 at screen columns 0-3.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Partial);
    EXPECT_EQ(calls[0].first, 4u);
    EXPECT_EQ(calls[0].count, 4u);
    EXPECT_EQ(calls[0].word & 0xF, 1u);
}

TEST_F(SpriteDrawTest, ColumnsAtTheRightEdgeStopAtColumn255)
{
    // (position, large 16 x 16) -> tiles drawn, and the columns of the last one on the line.
    struct Case {
        int16_t hpos;
        uint8_t large;
        size_t tiles;
        uint32_t lastCount;
    };
    const Case cases[] = {{250, 1, 1, 6}, {255, 0, 1, 1}, {240, 1, 2, 8}, {244, 1, 2, 4}, {-7, 1, 2, 8}};
    for (const Case &c : cases) {
        calls.clear();
        Ppu.OBJ[0] = {};
        Ppu.OBJ[0].HPos = c.hpos;
        Ppu.OBJ[0].VPos = 20;
        Ppu.OBJ[0].Size = c.large;
        PrepareSpriteLines();
        Gfx.StartLine = Gfx.EndLine = 20;
        RenderSprites(0x24);
        ASSERT_EQ(calls.size(), c.tiles) << "at " << c.hpos;
        EXPECT_EQ(calls.back().count, c.lastCount) << "at " << c.hpos;
    }
}

TEST_F(SpriteDrawTest, WindowEdgesSplitSpriteColumns)
{
    Ppu.Window1Left = 12;
    Ppu.Window1Right = 13;
    Ppu.ClipWindow1Enable[4] = 1;
    Io(0x212E) = 0x10;
    KzvComputeClipWindows();
    Ppu.OBJ[0] = {};
    Ppu.OBJ[0].HPos = 8;
    Ppu.OBJ[0].VPos = 20;
    Ppu.OBJ[0].HFlip = 1;
    PrepareSpriteLines();
    Gfx.StartLine = Gfx.EndLine = 20;
    RenderSprites(0x24);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, 0u);
    EXPECT_EQ(calls[0].count, 4u);
    EXPECT_EQ(calls[1].first, 6u);
    EXPECT_EQ(calls[1].count, 2u);
    EXPECT_EQ(calls[1].word & 0x4000, 0x4000u);
}

// Sprite attributes written through the OAM port (name, palette, priority, flip, with the
// position unchanged) show in the rows drawn after the lists are next prepared.
TEST_F(SpriteDrawTest, AttributeWritesThroughTheOamPortReachTheNextRows)
{
    Ppu.OBJ[0] = {};
    Ppu.OAMAddr = 0;
    Ppu.OAMFlip = 0;
    BgRenderState.EnableMath = 1;
    Gfx.StartLine = Gfx.EndLine = 20;
    for (uint8_t b : {10, 20, 0x05, 0x14}) // X 10, Y 20, tile 5, palette 2, priority 1
        KzvWriteOamData(b);
    ASSERT_TRUE(PpuInternals.SpriteLinesDirty);
    PrepareSpriteLines();
    RenderSprites(0x24);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].word, (2u << 10) | 5u);
    EXPECT_EQ(calls[0].offset, 20 * Gfx.PixelPitch + 10);
    EXPECT_EQ(calls[0].depth, 0x24 + 4);
    EXPECT_FALSE(calls[0].math); // palettes 0-3 take no colour math

    calls.clear();
    Ppu.OAMAddr = 1;
    for (uint8_t b : {0x07, 0x7A}) // tile 7, palette 5, priority 3, horizontal flip
        KzvWriteOamData(b);
    ASSERT_TRUE(PpuInternals.SpriteLinesDirty);
    PrepareSpriteLines();
    RenderSprites(0x24);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].word, 0x4000u | (5u << 10) | 7u);
    EXPECT_EQ(calls[0].offset, 20 * Gfx.PixelPitch + 10);
    EXPECT_EQ(calls[0].depth, 0x24 + 12);
    EXPECT_TRUE(calls[0].math);
}

} // namespace
