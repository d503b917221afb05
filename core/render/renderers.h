// The renderer family: tile rows, partial tiles, mosaic blocks, the backdrop and the mode 7
// layers, drawn into the current screen and depth buffers of RenderBuffers. Each kind exists
// once per output layout and colour-math mode, so no pixel loop tests either; SelectRenderers
// copies the set of a pass into ActiveRenderers, through which the drawers call them.
//
// Before a call the caller sets, in Gfx: CurrentScreen, CurrentDepth, StartLine, EndLine,
// LineStep, FixedColour (per pass), ClipToBlack (per window span), DepthTest and DepthWrite (per
// tile); in BgRenderState the layer's fields (InterlaceLine per run of lines). The renderers set
// DrawPalette and UnclippedPalette themselves.
#pragma once
#include "core/memory/core_linkage.h"
#include <cstdint>

enum RendererLayout : int {
    Narrow = 0, // 256-wide frame: one output pixel per screen pixel
    Wide,       // 512-wide frame, not a hi-res main screen: two equal output pixels
    Hires,      // 512-wide hi-res main screen: own colour on the odd pixel, sub screen's on the even
};

enum MathMode : int {
    MathPlain = 0,
    MathAdd,
    MathAddHalfFixed,
    MathAddHalfSub,
    MathSubtract,
    MathSubtractHalfFixed,
    MathSubtractHalfSub,
    MathAddDimmed,
    MathAddHalfSubDimmed,
};
constexpr int kMathModeCount = 9;

enum RendererKind : int {
    KindTile = 0,
    KindPartialTile,
    KindMosaicBlock,
    KindBackdrop,
    KindMode7BG1Mosaic,
    KindMode7BG1,
    KindMode7ExtBGMosaic,
    KindMode7ExtBG,
    KindTileInterlace,
    KindPartialTileInterlace,
    KindMosaicBlockInterlace,
    KindTileRun,
    KindTileRunInterlace,
    KindTileRefRun,
    KindTileRefRunInterlace,
};

// Arguments by kind. Offsets count output pixels in the current buffers (line x LineStep +
// column x 1 in Narrow, x 2 otherwise), row offsets are 8 x the tile row of the first line (the
// interlace kinds: 8 x the row pair, with BgRenderState.InterlaceLine choosing the field).
using TileRenderer = void (*)(uint32_t tileWord, uint32_t offset, uint32_t rowOffset,
                              int32_t lines);
using PartialTileRenderer = void (*)(uint32_t tileWord, uint32_t offset, uint32_t firstPixel,
                                     uint32_t pixelCount, uint32_t rowOffset, int32_t lines);
using MosaicBlockRenderer = void (*)(uint32_t tileWord, uint32_t offset, uint32_t rowOffset,
                                     uint32_t pixel, int32_t blockWidth, int32_t lines);
using BackdropRenderer = void (*)(uint32_t offset, uint32_t left, uint32_t right);
// A run of `count` whole tiles side by side from offset (tile i eight screen pixels right of
// tile i - 1), all from the same row offset over the same lines: what a tile renderer call per
// tile gives, each with DepthTest and DepthWrite `high` where the word's priority bit is set and
// `low` otherwise. DepthTest and DepthWrite are left undefined.
using TileRunRenderer = void (*)(const uint16_t *tileWords, uint32_t count, uint32_t offset,
                                 uint32_t rowOffset, int32_t lines, uint8_t high, uint8_t low);
// A tile of a map row looked up once for all the lines of a band that draw it (see
// KzvLookUpTiles): its cache entry (null for a blank tile), its palette and its word. The rows
// are read from Entry as from a cache entry: a drawer may move Entry by 8 x a row (back under
// vertical flip) to start a tile of a run at a row of its own.
struct KzvTileRef {
    const uint8_t *Entry;
    const uint16_t *Palette;
    uint32_t Word;
};
// A tile run (as TileRunRenderer) of tiles looked up beforehand.
using TileRefRunRenderer = void (*)(const KzvTileRef *tiles, uint32_t count, uint32_t offset,
                                    uint32_t rowOffset, int32_t lines, uint8_t high, uint8_t low);
using Mode7Renderer = void (*)(uint32_t left, uint32_t right, uint8_t depthBase);
// A row of mosaic blocks side by side over the same lines: what a MosaicBlock call per block
// gives, each with DepthTest and DepthWrite High where its word's priority bit is set and Low
// otherwise (left undefined). Block 0 is First screen pixels wide, the others Size, Width in all
// (the last one cut); block b repeats pixel q = Pixel + b x Size of the tiles' pixels: column
// q % 8 (before the horizontal flip) of tile Tiles[q / 8], looked up beforehand, on tile row Row
// (0-7, before the vertical flip; for BG interlace the field's row). Offset as for MosaicBlock.
struct KzvMosaicRow {
    const KzvTileRef *Tiles;
    uint32_t Pixel;
    uint32_t Size;
    uint32_t First;
    uint32_t Width; // at most 256
    uint32_t Offset;
    uint32_t Row;
    int32_t Lines;
    uint8_t High, Low;
};
using MosaicRunRenderer = void (*)(const KzvMosaicRow &row);

// Looks up `count` tile words of the current layer (BgRenderState) as the tile renderers do,
// converting tiles on first use. The references hold while video RAM, the palette and the
// layer's fields stay as they are.
void KzvLookUpTiles(const uint16_t *words, uint32_t count, KzvTileRef *out);

// Lines of one sprite: tile k (0 .. Tiles - 1) is tile word Base | ((Column + k x Step) & 15)
// at screen column X + 8k, drawn only within screen columns [Left, Right) (one window span), on
// Lines consecutive lines from Offset, each LineStep after the one before and reading the row
// RowStep (8 down, -8 up) from the one before, all within the tiles' eight rows.
struct KzvSpriteRow {
    uint32_t Base;     // palette, name bits and horizontal-flip bit; the column bits clear
    uint32_t Column;   // column bits of the first tile
    uint32_t Step;     // 1, or 15 (one back within four bits) under horizontal flip
    int32_t X;         // screen column of the first tile's left edge (-7 .. 255)
    uint32_t Tiles;
    uint32_t Offset;   // output position of the line's column 0
    uint32_t Left, Right;
    uint32_t RowOffset; // 8 x the pixel row within the tiles
    uint8_t Depth;      // stored where the row draws (it draws over depths below Gfx.DepthTest)
    uint8_t Math;       // non-zero: through the renderer's MathMode, else plain
    uint8_t Clip;       // non-zero inside a clip-to-black span
    uint32_t Lines;     // 1 or more
    int32_t RowStep;
};
// Draws `count` sprite rows in list order (an earlier row's pixels keep a later row's out).
using SpriteRowRenderer = void (*)(const KzvSpriteRow *rows, uint32_t count);

// The writer argument list: column a from the call's origin, draw flag, line offset P, origin's
// column within its line b, colour index c, depth test d, depth write e.
using PixelWriter = void (*)(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c,
                             uint8_t d, uint8_t e);

// RendererTables: 40 rows of nine entries (one per MathMode): 15 Hires rows, 10 Narrow rows (no
// interlace kinds) and 15 Wide rows, each in RendererKind order; all constant but the Narrow run
// rows, which KzvUseSsse3Renderers sets.
struct KzvRendererTables {
    const TileRenderer *TileTable_Hires;
    const PartialTileRenderer *PartialTileTable_Hires;
    const MosaicBlockRenderer *MosaicBlockTable_Hires;
    const BackdropRenderer *BackdropTable_Hires;
    const Mode7Renderer *Mode7BG1MosaicTable_Hires;
    const Mode7Renderer *Mode7BG1Table_Hires;
    const Mode7Renderer *Mode7ExtBGMosaicTable_Hires;
    const Mode7Renderer *Mode7ExtBGTable_Hires;
    const TileRenderer *TileInterlaceTable_Hires;
    const PartialTileRenderer *PartialTileInterlaceTable_Hires;
    const MosaicBlockRenderer *MosaicBlockInterlaceTable_Hires;
    const TileRunRenderer *TileRunTable_Hires;
    const TileRunRenderer *TileRunInterlaceTable_Hires;
    const TileRefRunRenderer *TileRefRunTable_Hires;
    const TileRefRunRenderer *TileRefRunInterlaceTable_Hires;

    const TileRenderer *TileTable_Narrow;
    const PartialTileRenderer *PartialTileTable_Narrow;
    const MosaicBlockRenderer *MosaicBlockTable_Narrow;
    const BackdropRenderer *BackdropTable_Narrow;
    const Mode7Renderer *Mode7BG1MosaicTable_Narrow;
    const Mode7Renderer *Mode7BG1Table_Narrow;
    const Mode7Renderer *Mode7ExtBGMosaicTable_Narrow;
    const Mode7Renderer *Mode7ExtBGTable_Narrow;
    const TileRunRenderer *TileRunTable_Narrow;
    const TileRefRunRenderer *TileRefRunTable_Narrow;

    const TileRenderer *TileTable_Wide;
    const PartialTileRenderer *PartialTileTable_Wide;
    const MosaicBlockRenderer *MosaicBlockTable_Wide;
    const BackdropRenderer *BackdropTable_Wide;
    const Mode7Renderer *Mode7BG1MosaicTable_Wide;
    const Mode7Renderer *Mode7BG1Table_Wide;
    const Mode7Renderer *Mode7ExtBGMosaicTable_Wide;
    const Mode7Renderer *Mode7ExtBGTable_Wide;
    const TileRenderer *TileInterlaceTable_Wide;
    const PartialTileRenderer *PartialTileInterlaceTable_Wide;
    const MosaicBlockRenderer *MosaicBlockInterlaceTable_Wide;
    const TileRunRenderer *TileRunTable_Wide;
    const TileRunRenderer *TileRunInterlaceTable_Wide;
    const TileRefRunRenderer *TileRefRunTable_Wide;
    const TileRefRunRenderer *TileRefRunInterlaceTable_Wide;
};

extern const KzvRendererTables RendererTables KZV_CORE_LOCAL;

// The sixteen entries of the current pass: each Plain entry is entry 0 of its chosen row, each
// Math entry entry MathMode of the same row.
struct KzvActiveRenderers {
    BackdropRenderer BackdropMath;
    BackdropRenderer BackdropPlain;
    TileRenderer TileMath;
    TileRenderer TilePlain;
    PartialTileRenderer PartialTileMath;
    PartialTileRenderer PartialTilePlain;
    MosaicBlockRenderer MosaicBlockMath;
    MosaicBlockRenderer MosaicBlockPlain;
    Mode7Renderer Mode7BG1Math;
    Mode7Renderer Mode7BG1Plain;
    Mode7Renderer Mode7ExtBGMath;
    Mode7Renderer Mode7ExtBGPlain;
    TileRunRenderer TileRunMath;
    TileRunRenderer TileRunPlain;
    TileRefRunRenderer TileRefRunMath;
    TileRefRunRenderer TileRefRunPlain;
    // Sprite rows, in the pass's layout (no interlace rows) and MathMode.
    SpriteRowRenderer SpriteRows;
};

extern KzvActiveRenderers ActiveRenderers KZV_CORE_LOCAL;

// The row-of-blocks renderer of the same layout and MathMode as MosaicBlock entry `block` of
// RendererTables (interlace or not: the rows come in whole), null for any other renderer. Looked
// up by the mosaic drawer, so that the selection, which comes a line at a time in mode 7 under a
// per-line matrix, has no more entries to set.
MosaicRunRenderer KzvMosaicRunOf(MosaicBlockRenderer block);

// Chooses layout, interlace rows, mode 7 mosaic rows and the MathMode of a pass and fills
// ActiveRenderers and Gfx.TileLines. Called before the sprite layer (spritePass 1) and before
// the BG layers and backdrop (spritePass 0) of each pass.
void SelectRenderers(uint8_t bgMode, uint8_t subScreenPass, uint8_t spritePass);

// Puts the renderers written for SSSE3 (on) where the processor has it, or only the SSE2 ones
// (off), in RendererTables for SelectRenderers to pick. On from start-up; tests turn it off to
// have the SSE2 ones picked.
void KzvUseSsse3Renderers(bool on);
bool KzvSsse3RenderersOn();

// The five RGB565 colour operations of colour math. Colours from the colour tables carry their
// 5-bit green in bits 6-10 with bit 10 copied into bit 5; the saturating operations keep that
// copy, the averaging ones store a true 6-bit green.
uint16_t Rgb565Add(uint32_t a, uint32_t b);          // per channel min(31, a + b)
uint16_t Rgb565Subtract(uint32_t a, uint32_t b);     // per channel max(0, a - b)
uint16_t Rgb565Half(uint32_t a, uint32_t b);         // per channel floor((a + b) / 2)
uint16_t Rgb565SubtractHalf(uint32_t a, uint32_t b); // halved subtraction via SubtractHalfTable
uint16_t Rgb565AddDimmed(uint32_t a, uint32_t b);    // add clamped by BrightnessClampTable

// The pixel writers of MathMode 1-8 in every layout and the plain Hires writer.
void WritePixelPlain_Hires(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAdd_Hires(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAddHalfFixed_Hires(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAddHalfSub_Hires(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelSubtract_Hires(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelSubtractHalfFixed_Hires(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelSubtractHalfSub_Hires(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAddDimmed_Hires(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAddHalfSubDimmed_Hires(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAdd_Narrow(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAddHalfFixed_Narrow(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAddHalfSub_Narrow(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelSubtract_Narrow(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelSubtractHalfFixed_Narrow(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelSubtractHalfSub_Narrow(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAddDimmed_Narrow(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAddHalfSubDimmed_Narrow(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAdd_Wide(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAddHalfFixed_Wide(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAddHalfSub_Wide(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelSubtract_Wide(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelSubtractHalfFixed_Wide(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelSubtractHalfSub_Wide(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAddDimmed_Wide(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
void WritePixelAddHalfSubDimmed_Wide(uint32_t a, uint32_t flag, uint32_t P, int32_t b, uint8_t c, uint8_t d, uint8_t e);
