// Renderer selection: once per layer group of a pass, the layout, interlace rows, mode 7 mosaic
// rows and colour-math mode are chosen and their entry points copied into ActiveRenderers.
#include <algorithm>

#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/render/renderer_rows.h"

namespace {

// The Narrow run and sprite-row rows: those of the SSE2 instances or those with the SSSE3 plain
// and AddHalfSub entries, copied in by KzvUseSsse3Renderers (first at start-up), so that no call
// of SelectRenderers tests for SSSE3.
TileRunRenderer NarrowRuns[kMathModeCount];
TileRefRunRenderer NarrowRefRuns[kMathModeCount];
SpriteRowRenderer NarrowSpriteRows[kMathModeCount];
bool Ssse3On = false;

} // namespace

// The initialiser is positional and many neighbouring fields share a type, so entries must stay in
// the field order of KzvRendererTables: two swapped rows of one type would still compile. The
// Narrow run fields point at the writable arrays above, which lets their contents change while
// this table stays const.
const KzvRendererTables RendererTables = {
    TileTable_Hires,
    PartialTileTable_Hires,
    MosaicBlockTable_Hires,
    BackdropTable_Hires,
    Mode7BG1MosaicTable_Hires,
    Mode7BG1Table_Hires,
    Mode7ExtBGMosaicTable_Hires,
    Mode7ExtBGTable_Hires,
    TileInterlaceTable_Hires,
    PartialTileInterlaceTable_Hires,
    MosaicBlockInterlaceTable_Hires,
    TileRunTable_Hires,
    TileRunInterlaceTable_Hires,
    TileRefRunTable_Hires,
    TileRefRunInterlaceTable_Hires,

    TileTable_Narrow,
    PartialTileTable_Narrow,
    MosaicBlockTable_Narrow,
    BackdropTable_Narrow,
    Mode7BG1MosaicTable_Narrow,
    Mode7BG1Table_Narrow,
    Mode7ExtBGMosaicTable_Narrow,
    Mode7ExtBGTable_Narrow,
    NarrowRuns,
    NarrowRefRuns,

    TileTable_Wide,
    PartialTileTable_Wide,
    MosaicBlockTable_Wide,
    BackdropTable_Wide,
    Mode7BG1MosaicTable_Wide,
    Mode7BG1Table_Wide,
    Mode7ExtBGMosaicTable_Wide,
    Mode7ExtBGTable_Wide,
    TileInterlaceTable_Wide,
    PartialTileInterlaceTable_Wide,
    MosaicBlockInterlaceTable_Wide,
    TileRunTable_Wide,
    TileRunInterlaceTable_Wide,
    TileRefRunTable_Wide,
    TileRefRunInterlaceTable_Wide,
};

// Holds copies of entry points, all null until the first SelectRenderers call. A later change of a
// register, setting or renderer row reaches it only through another call.
KzvActiveRenderers ActiveRenderers;

void KzvUseSsse3Renderers(bool on)
{
    // The SSE2 rows are the default, kept when `on` is false, when the processor lacks SSSE3 and
    // in builds without SSE2.
    const TileRunRenderer *runs = TileRunTable_Narrow;
    const TileRefRunRenderer *refRuns = TileRefRunTable_Narrow;
    const SpriteRowRenderer *spriteRows = SpriteRowTable_Narrow;
#if defined(__SSE2__)
    __builtin_cpu_init();
    // Records what was installed, not what was asked for: `on` without processor support leaves it
    // false.
    Ssse3On = on && __builtin_cpu_supports("ssse3");
    if (Ssse3On) {
        runs = TileRunTable_NarrowSsse3;
        refRuns = TileRefRunTable_NarrowSsse3;
        spriteRows = SpriteRowTable_NarrowSsse3;
    }
#else
    (void)on;
#endif
    // All nine entries are copied either way, so turning SSSE3 off also undoes an earlier turning
    // on.
    std::copy(runs, runs + kMathModeCount, NarrowRuns);
    std::copy(refRuns, refRuns + kMathModeCount, NarrowRefRuns);
    std::copy(spriteRows, spriteRows + kMathModeCount, NarrowSpriteRows);
}

bool KzvSsse3RenderersOn()
{
    return Ssse3On;
}

// Defined for the side effect of its initialiser, which fills the three Narrow arrays during
// static initialisation. Until it has run they hold null pointers.
static const bool Ssse3AtStart = (KzvUseSsse3Renderers(true), true);

namespace {

// Colour math mode from CGWSEL ($2130) and CGADSUB ($2131).
int SelectMathMode()
{
    // With mode 0 the Math entries equal the Plain ones, so callers need no test of their own for
    // this setting.
    if (!Settings.ColourMathOn)
        return MathPlain;
    const uint8_t cgwsel = Memory.IoRegisters[0x2130];
    const uint8_t cgadsub = Memory.IoRegisters[0x2131];
    // Relies on the enum order base, half with fixed colour, half with sub screen. For example,
    // CGADSUB 0xC0 with CGWSEL 0x02 starts at MathSubtract (4) and steps twice to
    // MathSubtractHalfSub (6).
    int m = (cgadsub & 0x80) ? MathSubtract : MathAdd;
    if (cgadsub & 0x40) {
        ++m;
        if (cgwsel & 0x02)
            ++m;
    }
    // Below full brightness a sum must not exceed what the brightness allows.
    if (PpuInternals.MaxBrightness != 15) {
        // Only these two modes can do a full addition: AddHalfSub adds the fixed colour unhalved
        // where the sub screen has no addend. An average or a difference never exceeds its larger
        // operand, so the other modes stay as they are.
        if (m == MathAdd)
            m = MathAddDimmed;
        else if (m == MathAddHalfSub)
            m = MathAddHalfSubDimmed;
    }
    return m;
}

} // namespace

MosaicRunRenderer KzvMosaicRunOf(MosaicBlockRenderer block)
{
    // The last answer first: a layer's spans ask with one or two entries.
    static MosaicBlockRenderer lastBlock = nullptr;
    static MosaicRunRenderer lastRun = nullptr;
    if (block == lastBlock)
        return lastRun;
    // Interlace and ordinary block rows share one run row, because KzvMosaicRow.Row already names
    // the field's tile row.
    const struct {
        const MosaicBlockRenderer *Blocks;
        const MosaicRunRenderer *Runs;
    } rows[] = {
        {MosaicBlockTable_Narrow, MosaicRunTable_Narrow},      {MosaicBlockTable_Wide, MosaicRunTable_Wide},
        {MosaicBlockInterlaceTable_Wide, MosaicRunTable_Wide}, {MosaicBlockTable_Hires, MosaicRunTable_Hires},
        {MosaicBlockInterlaceTable_Hires, MosaicRunTable_Hires},
    };
    // Matches by function address, at most 5 x 9 = 45 comparisons. The column found is the
    // MathMode, so entry 3 of a Wide block row gives entry 3 of MosaicRunTable_Wide.
    for (const auto &row : rows)
        for (int m = 0; m < kMathModeCount; ++m)
            if (row.Blocks[m] == block) {
                lastBlock = block;
                lastRun = row.Runs[m];
                return lastRun;
            }
    // A miss leaves the remembered pair alone, so it still answers for its own block.
    return nullptr;
}

void SelectRenderers(uint8_t bgMode, uint8_t subScreenPass, uint8_t spritePass)
{
    const KzvRendererTables &t = RendererTables;
    // A mosaic size of 1 changes nothing, so the faster ordinary mode 7 rows serve it even with
    // the layer's mosaic enabled.
    const bool bg1Mosaic = Ppu.BGMosaic[0] != 0 && Ppu.Mosaic > 1;
    const bool bg2Mosaic = Ppu.BGMosaic[1] != 0 && Ppu.Mosaic > 1;
    const bool interlace = !spritePass && PpuInternals.BgInterlace;
    // Hires writers fill the even pixels from the sub screen, so the sub screen's own pass must
    // not use them: mode 5 with subScreenPass 1 takes the Wide rows in a 512-wide frame.
    const bool hires = !subScreenPass && (bgMode == 5 || bgMode == 6 || PpuInternals.PseudoHires);

    const TileRenderer *tile;
    const TileRunRenderer *run;
    const TileRefRunRenderer *refRun;
    const PartialTileRenderer *partial;
    const MosaicBlockRenderer *mosaic;
    const BackdropRenderer *backdrop;
    const Mode7Renderer *bg1;
    const Mode7Renderer *extBg;
    const SpriteRowRenderer *spriteRow;
    // Reset on every call, since an earlier interlaced pass may have left 4 here.
    Gfx.TileLines = 8;
    // Tested before hires and interlace, which therefore have no effect in a 256-wide frame:
    // TileLines stays 8 there.
    if (!PpuInternals.WideFrame) {
        tile = t.TileTable_Narrow;
        run = t.TileRunTable_Narrow;
        refRun = t.TileRefRunTable_Narrow;
        partial = t.PartialTileTable_Narrow;
        mosaic = t.MosaicBlockTable_Narrow;
        backdrop = t.BackdropTable_Narrow;
        bg1 = bg1Mosaic ? t.Mode7BG1MosaicTable_Narrow : t.Mode7BG1Table_Narrow;
        extBg = bg2Mosaic ? t.Mode7ExtBGMosaicTable_Narrow : t.Mode7ExtBGTable_Narrow;
        spriteRow = NarrowSpriteRows;
    } else if (hires) {
        tile = interlace ? t.TileInterlaceTable_Hires : t.TileTable_Hires;
        run = interlace ? t.TileRunInterlaceTable_Hires : t.TileRunTable_Hires;
        refRun = interlace ? t.TileRefRunInterlaceTable_Hires : t.TileRefRunTable_Hires;
        partial = interlace ? t.PartialTileInterlaceTable_Hires : t.PartialTileTable_Hires;
        mosaic = interlace ? t.MosaicBlockInterlaceTable_Hires : t.MosaicBlockTable_Hires;
        backdrop = t.BackdropTable_Hires;
        bg1 = bg1Mosaic ? t.Mode7BG1MosaicTable_Hires : t.Mode7BG1Table_Hires;
        extBg = bg2Mosaic ? t.Mode7ExtBGMosaicTable_Hires : t.Mode7ExtBGTable_Hires;
        spriteRow = SpriteRowTable_Hires;
        // Each output line steps two tile rows under interlace, so a tile's eight rows last 8 / 2
        // = 4 lines.
        if (interlace)
            Gfx.TileLines = 4;
    } else {
        tile = interlace ? t.TileInterlaceTable_Wide : t.TileTable_Wide;
        run = interlace ? t.TileRunInterlaceTable_Wide : t.TileRunTable_Wide;
        refRun = interlace ? t.TileRefRunInterlaceTable_Wide : t.TileRefRunTable_Wide;
        partial = interlace ? t.PartialTileInterlaceTable_Wide : t.PartialTileTable_Wide;
        mosaic = interlace ? t.MosaicBlockInterlaceTable_Wide : t.MosaicBlockTable_Wide;
        backdrop = t.BackdropTable_Wide;
        bg1 = bg1Mosaic ? t.Mode7BG1MosaicTable_Wide : t.Mode7BG1Table_Wide;
        extBg = bg2Mosaic ? t.Mode7ExtBGMosaicTable_Wide : t.Mode7ExtBGTable_Wide;
        spriteRow = SpriteRowTable_Wide;
        if (interlace)
            Gfx.TileLines = 4;
    }

    // One mode indexes every chosen row, which is why each row must have all kMathModeCount
    // entries in MathMode order.
    const int m = SelectMathMode();
    KzvActiveRenderers &a = ActiveRenderers;
    a.BackdropPlain = backdrop[MathPlain];
    a.BackdropMath = backdrop[m];
    a.TilePlain = tile[MathPlain];
    a.TileMath = tile[m];
    a.TileRunPlain = run[MathPlain];
    a.TileRunMath = run[m];
    a.TileRefRunPlain = refRun[MathPlain];
    a.TileRefRunMath = refRun[m];
    a.PartialTilePlain = partial[MathPlain];
    a.PartialTileMath = partial[m];
    a.MosaicBlockPlain = mosaic[MathPlain];
    a.MosaicBlockMath = mosaic[m];
    a.Mode7BG1Plain = bg1[MathPlain];
    a.Mode7BG1Math = bg1[m];
    a.Mode7ExtBGPlain = extBg[MathPlain];
    a.Mode7ExtBGMath = extBg[m];
    // Sprites need no Plain entry: the renderer tests each KzvSpriteRow's Math field and draws
    // unmarked rows plain itself.
    a.SpriteRows = spriteRow[m];
}
