// Renderer selection: rows by frame width, hi-res, interlace and mosaic; MathMode by the
// colour-math registers and the brightness.
#include "reference.h"

#include "core/render/renderer_rows.h"

namespace {

using namespace reftest;

// Each test sets registers and frame state, calls SelectRenderers and compares the function
// pointers left in ActiveRenderers with table entries; nothing is drawn. SelectRenderers has to
// run again after every change of state, since the checks read what the last call stored.
class SelectionTest : public RenderFixture {
protected:
    void SetUp() override
    {
        // Has to come first: the base fixture resets the core settings and zeroes the PPU state,
        // so ColourMathOn set before it would not be sure to last.
        RenderFixture::SetUp();
        Settings.ColourMathOn = 1;
        // The rows' own entries, as a processor without SSSE3 has them.
        ssse3 = KzvSsse3RenderersOn();
        // Only after the read above, or the value that TearDown restores would already be the
        // changed one.
        KzvUseSsse3Renderers(false);
    }
    // The SSSE3 switch is not part of the fixture, so it is put back for the tests that run later
    // in the same process.
    void TearDown() override { KzvUseSsse3Renderers(ssse3); }
    // Takes cgwsel first, while the Case structs list cgadsub first. Both are uint8_t, so swapped
    // arguments would compile without a warning.
    static void Registers(uint8_t cgwsel, uint8_t cgadsub)
    {
        Memory.IoRegisters[0x2130] = cgwsel;
        Memory.IoRegisters[0x2131] = cgadsub;
    }

    bool ssse3 = false;
};

TEST_F(SelectionTest, MathModeFromRegistersAndBrightness)
{
    // In these cases cgadsub bit 7 picks subtraction and bit 6 halving, and cgwsel 0x02 picks the
    // sub screen as operand. Brightness below 15 changes only some modes: 0x40 with 0x02 goes from
    // AddHalfSub to AddHalfSubDimmed at 14, while 0x40 with 0x00 stays AddHalfFixed even at 3.
    struct Case {
        uint8_t cgadsub, cgwsel, brightness;
        int mode;
    } cases[] = {
        {0x00, 0x00, 15, MathAdd},           {0x00, 0x02, 14, MathAddDimmed},
        {0x40, 0x00, 15, MathAddHalfFixed},  {0x40, 0x00, 3, MathAddHalfFixed},
        {0x40, 0x02, 15, MathAddHalfSub},    {0x40, 0x02, 14, MathAddHalfSubDimmed},
        {0x80, 0x02, 15, MathSubtract},      {0x80, 0x00, 0, MathSubtract},
        {0xC0, 0x00, 15, MathSubtractHalfFixed}, {0xC0, 0x02, 15, MathSubtractHalfSub},
        {0xC0, 0x02, 14, MathSubtractHalfSub},
    };
    const KzvRendererTables &t = RendererTables;
    for (auto &c : cases) {
        Registers(c.cgwsel, c.cgadsub);
        PpuInternals.MaxBrightness = c.brightness;
        // The fixture left WideFrame at 0, hence the Narrow tables below.
        SelectRenderers(1, 0, 0);
        EXPECT_EQ(ActiveRenderers.TileMath, t.TileTable_Narrow[c.mode]) << std::hex << int(c.cgadsub);
        EXPECT_EQ(ActiveRenderers.BackdropMath, t.BackdropTable_Narrow[c.mode]);
        EXPECT_EQ(ActiveRenderers.Mode7ExtBGMath, t.Mode7ExtBGTable_Narrow[c.mode]);
        // The plain entries stay at index 0 whatever mode the registers give.
        EXPECT_EQ(ActiveRenderers.TilePlain, t.TileTable_Narrow[0]);
        EXPECT_EQ(ActiveRenderers.TileRunMath, t.TileRunTable_Narrow[c.mode]);
        EXPECT_EQ(ActiveRenderers.TileRunPlain, t.TileRunTable_Narrow[0]);
    }
    // With colour math off, registers that would give MathSubtractHalfSub must leave the Math
    // entries equal to the plain ones.
    Settings.ColourMathOn = 0;
    Registers(0x02, 0xC0);
    SelectRenderers(1, 0, 0);
    EXPECT_EQ(ActiveRenderers.PartialTileMath, ActiveRenderers.PartialTilePlain);
    EXPECT_EQ(ActiveRenderers.MosaicBlockMath, t.MosaicBlockTable_Narrow[0]);
}

#if defined(__SSE2__)
TEST_F(SelectionTest, NarrowPlainAndAddHalfSubRunsTakeTheShufflingEntriesWithSsse3)
{
    // Only Narrow plain and AddHalfSub passes, and only while SSSE3 may be used.
    const KzvRendererTables &t = RendererTables;
    PpuInternals.MaxBrightness = 15;
    // The last three cases each change one thing from the first: the frame width, the operand, or
    // addition to subtraction. Each change alone must rule out the shuffling AddHalfSub entry.
    struct Case {
        uint8_t cgadsub, cgwsel, wide;
        bool shuffles;
    } cases[] = {{0x40, 0x02, 0, true}, {0x40, 0x02, 1, false}, {0x40, 0x00, 0, false}, {0xC0, 0x02, 0, false}};
    for (bool allowed : {false, true})
        for (const Case &c : cases) {
            Registers(c.cgwsel, c.cgadsub);
            PpuInternals.WideFrame = c.wide;
            KzvUseSsse3Renderers(allowed);
            SelectRenderers(1, 0, 0);
            // The SSE2 instances' own rows.
            const TileRunRenderer *runs = c.wide ? t.TileRunTable_Wide : TileRunTable_Narrow;
            const TileRefRunRenderer *refRuns = c.wide ? t.TileRefRunTable_Wide : TileRefRunTable_Narrow;
            // Covers just the four cases above: 0xC0 is taken to come with cgwsel 0x02, so a
            // subtracting case with the fixed colour would need its own branch.
            const int m = c.cgadsub == 0x40 ? (c.cgwsel ? MathAddHalfSub : MathAddHalfFixed) : MathSubtractHalfSub;
            const bool shuffles = allowed && c.shuffles && __builtin_cpu_supports("ssse3");
            // Allowing SSSE3 is not enough: the switch must still read as off on a processor
            // without it.
            EXPECT_EQ(KzvSsse3RenderersOn(), allowed && __builtin_cpu_supports("ssse3"));
            EXPECT_EQ(ActiveRenderers.TileRunMath, shuffles ? RenderTileRunAddHalfSubShuffle_Narrow : runs[m])
                << std::hex << int(c.cgadsub) << " wide " << int(c.wide) << " allowed " << allowed;
            EXPECT_EQ(ActiveRenderers.TileRefRunMath, shuffles ? RenderTileRefRunAddHalfSubShuffle_Narrow : refRuns[m]);
            // Narrow plain runs shuffle whenever SSSE3 may be used.
            const bool plainShuffles = allowed && !c.wide && __builtin_cpu_supports("ssse3");
            EXPECT_EQ(ActiveRenderers.TileRunPlain, plainShuffles ? RenderTileRunPlainShuffle_Narrow : runs[MathPlain]);
            EXPECT_EQ(ActiveRenderers.TileRefRunPlain,
                      plainShuffles ? RenderTileRefRunPlainShuffle_Narrow : refRuns[MathPlain]);
            // Single-tile entries come from the ordinary tables whether or not the runs shuffle.
            EXPECT_EQ(ActiveRenderers.TileMath, (c.wide ? t.TileTable_Wide : t.TileTable_Narrow)[m]);
        }
}
#endif

// The steps share state: WideFrame, BgInterlace, PseudoHires and the mosaic fields keep their
// values until a later step changes them, so moving a step can change what the following ones
// select.
TEST_F(SelectionTest, RowsByLayoutInterlaceAndMosaic)
{
    const KzvRendererTables &t = RendererTables;
    // Zero registers at full brightness give MathAdd, so the Math entries are expected at that
    // index and the plain ones at 0.
    Registers(0x00, 0x00);
    PpuInternals.MaxBrightness = 15;

    // A 256-wide frame ignores BG interlace.
    PpuInternals.WideFrame = 0;
    PpuInternals.BgInterlace = 1;
    SelectRenderers(5, 0, 0);
    EXPECT_EQ(ActiveRenderers.TilePlain, t.TileTable_Narrow[0]);
    EXPECT_EQ(Gfx.TileLines, 8u);

    // Hi-res main screen, sprites first (no interlace rows), then the BG layers.
    PpuInternals.WideFrame = 1;
    // Same state as the call with a last argument of 0 further down; that argument alone keeps the
    // ordinary rows and 8 tile lines despite BgInterlace.
    SelectRenderers(5, 0, 1);
    EXPECT_EQ(ActiveRenderers.TileMath, t.TileTable_Hires[MathAdd]);
    EXPECT_EQ(ActiveRenderers.PartialTilePlain, t.PartialTileTable_Hires[0]);
    EXPECT_EQ(Gfx.TileLines, 8u);
    SelectRenderers(5, 0, 0);
    EXPECT_EQ(ActiveRenderers.TileMath, t.TileInterlaceTable_Hires[MathAdd]);
    EXPECT_EQ(ActiveRenderers.TileRunMath, t.TileRunInterlaceTable_Hires[MathAdd]);
    EXPECT_EQ(ActiveRenderers.PartialTilePlain, t.PartialTileInterlaceTable_Hires[0]);
    EXPECT_EQ(ActiveRenderers.MosaicBlockPlain, t.MosaicBlockInterlaceTable_Hires[0]);
    // The backdrop keeps its ordinary Hires row even while the tile entries use interlace rows.
    EXPECT_EQ(ActiveRenderers.BackdropPlain, t.BackdropTable_Hires[0]);
    // An interlaced field shows every second row of a tile, so its 8 rows cover 4 lines.
    EXPECT_EQ(Gfx.TileLines, 4u);

    // The sub-screen pass of a 512-wide frame is Wide, also in modes 5 and 6.
    SelectRenderers(6, 1, 0);
    EXPECT_EQ(ActiveRenderers.TilePlain, t.TileInterlaceTable_Wide[0]);
    EXPECT_EQ(ActiveRenderers.TileRunPlain, t.TileRunInterlaceTable_Wide[0]);
    PpuInternals.BgInterlace = 0;
    SelectRenderers(6, 1, 0);
    EXPECT_EQ(ActiveRenderers.TilePlain, t.TileTable_Wide[0]);
    EXPECT_EQ(ActiveRenderers.BackdropMath, t.BackdropTable_Wide[MathAdd]);
    EXPECT_EQ(ActiveRenderers.TileRunMath, t.TileRunTable_Wide[MathAdd]);
    // A frame widened earlier, now in mode 1 without pseudo-hi-res: Wide; with it: Hires.
    SelectRenderers(1, 0, 0);
    EXPECT_EQ(ActiveRenderers.TilePlain, t.TileTable_Wide[0]);
    PpuInternals.PseudoHires = 8;
    SelectRenderers(1, 0, 0);
    EXPECT_EQ(ActiveRenderers.TilePlain, t.TileTable_Hires[0]);
    EXPECT_EQ(ActiveRenderers.TileRunPlain, t.TileRunTable_Hires[0]);

    // Mode 7 mosaic rows need the layer's enable and a size above 1.
    PpuInternals.WideFrame = 0;
    // PseudoHires is still 8 here, yet the Narrow rows are expected because WideFrame is 0 again.
    Ppu.BGMosaic[0] = 1;
    Ppu.Mosaic = 1;
    SelectRenderers(7, 0, 0);
    EXPECT_EQ(ActiveRenderers.Mode7BG1Plain, t.Mode7BG1Table_Narrow[0]);
    Ppu.Mosaic = 3;
    SelectRenderers(7, 0, 0);
    EXPECT_EQ(ActiveRenderers.Mode7BG1Plain, t.Mode7BG1MosaicTable_Narrow[0]);
    // Layer 0's enable does not carry over: BGMosaic[1] is still 0, so the ExtBG entry stays
    // without mosaic until it is set below.
    EXPECT_EQ(ActiveRenderers.Mode7ExtBGPlain, t.Mode7ExtBGTable_Narrow[0]);
    Ppu.BGMosaic[1] = 2;
    SelectRenderers(7, 0, 0);
    EXPECT_EQ(ActiveRenderers.Mode7ExtBGMath, t.Mode7ExtBGMosaicTable_Narrow[MathAdd]);
}

// Rows of mosaic blocks come whole in BG interlace too: one row per layout, found from the
// selected block entry; a renderer outside the tables has none.
TEST_F(SelectionTest, MosaicRowsByLayout)
{
    Registers(0x02, 0x40); // MathAddHalfSub
    struct Case {
        uint8_t wide, interlace, bgMode, subPass;
        // The expected row, indexed by MathMode. The first case sets interlace in a narrow frame,
        // where it must have no effect; the third reaches Wide through the sub-screen pass.
        const MosaicRunRenderer *row;
    } cases[] = {
        {0, 1, 1, 0, MosaicRunTable_Narrow}, {1, 1, 1, 0, MosaicRunTable_Wide},
        {1, 0, 1, 1, MosaicRunTable_Wide},   {1, 1, 5, 0, MosaicRunTable_Hires},
        {1, 0, 6, 0, MosaicRunTable_Hires},
    };
    for (const Case &c : cases) {
        PpuInternals.WideFrame = c.wide;
        PpuInternals.BgInterlace = c.interlace;
        SelectRenderers(c.bgMode, c.subPass, 0);
        // With interlace on in a wide frame the selected block entry comes from an interlace
        // table, but the lookup must lead to the same run row as the ordinary entry would.
        EXPECT_EQ(KzvMosaicRunOf(ActiveRenderers.MosaicBlockMath), c.row[MathAddHalfSub]) << int(c.bgMode);
        EXPECT_EQ(KzvMosaicRunOf(ActiveRenderers.MosaicBlockPlain), c.row[MathPlain]) << int(c.bgMode);
    }
    EXPECT_EQ(KzvMosaicRunOf(nullptr), nullptr);
    // A lambda without captures converts to a function pointer, giving a renderer of the right
    // signature that is in no table. The lookup must return null for it.
    EXPECT_EQ(KzvMosaicRunOf([](uint32_t, uint32_t, uint32_t, uint32_t, int32_t, int32_t) {}), nullptr);
}

} // namespace
