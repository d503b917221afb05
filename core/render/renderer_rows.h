// Internal to the renderer family: the 40 rows of RendererTables, defined beside their kinds.
#pragma once
#include "core/memory/core_linkage.h"
#include "core/render/renderers.h"

// Names the arrays of function pointers through which drawing code reaches a renderer: one array
// per kind of drawing and pixel layout, indexed by MathMode. Picking a row settles the layout and
// the kind, and the index settles the colour math, so the chosen instance need not test any of
// them per pixel. KZV_ROW_ENTRY builds the entry names, so entry 3 of this row is
// RenderTileAddHalfSub_Hires. The rows must keep the order of KZV_FOR_EACH_MATH_MODE, since a
// shifted entry would still compile and blend wrongly. The explicit extern matters because a const
// array at namespace scope is otherwise private to its source file.
extern const TileRenderer TileTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const PartialTileRenderer PartialTileTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const MosaicBlockRenderer MosaicBlockTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const BackdropRenderer BackdropTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
// The four Mode 7 rows share one pointer type, so the compiler does not notice if two of them are
// swapped.
extern const Mode7Renderer Mode7BG1MosaicTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const Mode7Renderer Mode7BG1Table_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const Mode7Renderer Mode7ExtBGMosaicTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const Mode7Renderer Mode7ExtBGTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
// Interlace rows exist for the two layouts with two output pixels per screen pixel, Hires and
// Wide; Narrow declares none.
extern const TileRenderer TileInterlaceTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const PartialTileRenderer PartialTileInterlaceTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const MosaicBlockRenderer MosaicBlockInterlaceTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const TileRunRenderer TileRunTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const TileRunRenderer TileRunInterlaceTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const TileRefRunRenderer TileRefRunTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const TileRefRunRenderer TileRefRunInterlaceTable_Hires[kMathModeCount] KZV_CORE_LOCAL;

// Narrow places column a of a run at P + a, the other layouts at P + 2a: column 10 lands at P + 10
// here but at P + 20 there. A row therefore has to match the layout of the buffers it draws into.
extern const TileRenderer TileTable_Narrow[kMathModeCount] KZV_CORE_LOCAL;
extern const PartialTileRenderer PartialTileTable_Narrow[kMathModeCount] KZV_CORE_LOCAL;
extern const MosaicBlockRenderer MosaicBlockTable_Narrow[kMathModeCount] KZV_CORE_LOCAL;
extern const BackdropRenderer BackdropTable_Narrow[kMathModeCount] KZV_CORE_LOCAL;
extern const Mode7Renderer Mode7BG1MosaicTable_Narrow[kMathModeCount] KZV_CORE_LOCAL;
extern const Mode7Renderer Mode7BG1Table_Narrow[kMathModeCount] KZV_CORE_LOCAL;
extern const Mode7Renderer Mode7ExtBGMosaicTable_Narrow[kMathModeCount] KZV_CORE_LOCAL;
extern const Mode7Renderer Mode7ExtBGTable_Narrow[kMathModeCount] KZV_CORE_LOCAL;
extern const TileRunRenderer TileRunTable_Narrow[kMathModeCount] KZV_CORE_LOCAL;
extern const TileRefRunRenderer TileRefRunTable_Narrow[kMathModeCount] KZV_CORE_LOCAL;

// Wide stores each colour and depth on both output pixels of a screen pixel, but tests the depth
// of the left one only, so the pair must be kept equal.
extern const TileRenderer TileTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const PartialTileRenderer PartialTileTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const MosaicBlockRenderer MosaicBlockTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const BackdropRenderer BackdropTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const Mode7Renderer Mode7BG1MosaicTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const Mode7Renderer Mode7BG1Table_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const Mode7Renderer Mode7ExtBGMosaicTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const Mode7Renderer Mode7ExtBGTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const TileRenderer TileInterlaceTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const PartialTileRenderer PartialTileInterlaceTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const MosaicBlockRenderer MosaicBlockInterlaceTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const TileRunRenderer TileRunTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const TileRunRenderer TileRunInterlaceTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const TileRefRunRenderer TileRefRunTable_Wide[kMathModeCount] KZV_CORE_LOCAL;
extern const TileRefRunRenderer TileRefRunInterlaceTable_Wide[kMathModeCount] KZV_CORE_LOCAL;

// Sprite rows, one per layout (not part of RendererTables).
extern const SpriteRowRenderer SpriteRowTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
// Being outside RendererTables, the sprite row has to be chosen separately, for the same layout as
// the tile rows.
extern const SpriteRowRenderer SpriteRowTable_Narrow[kMathModeCount] KZV_CORE_LOCAL;
extern const SpriteRowRenderer SpriteRowTable_Wide[kMathModeCount] KZV_CORE_LOCAL;

// Rows of mosaic blocks, one per layout (not part of RendererTables).
extern const MosaicRunRenderer MosaicRunTable_Hires[kMathModeCount] KZV_CORE_LOCAL;
extern const MosaicRunRenderer MosaicRunTable_Narrow[kMathModeCount] KZV_CORE_LOCAL;
extern const MosaicRunRenderer MosaicRunTable_Wide[kMathModeCount] KZV_CORE_LOCAL;

// Narrow plain and AddHalfSub runs and sprite rows for processors with SSSE3 (x86 builds): 4-bit
// tiles look their colours (and sums) up by byte shuffles, other tiles as the row's entries do.
#if defined(__SSE2__)
void RenderTileRunAddHalfSubShuffle_Narrow(const uint16_t *w, uint32_t c, uint32_t o, uint32_t r, int32_t n,
                                           uint8_t h, uint8_t l);
// For example, with red 20 over a marked sub-screen red of 10, AddHalfSub gives 15. Without the
// mark, a fixed red of 10 is added unhalved and gives 30, which is why this mode needs the sums as
// well as the colours.
void RenderTileRefRunAddHalfSubShuffle_Narrow(const KzvTileRef *w, uint32_t c, uint32_t o, uint32_t r, int32_t n,
                                              uint8_t h, uint8_t l);
void RenderTileRunPlainShuffle_Narrow(const uint16_t *w, uint32_t c, uint32_t o, uint32_t r, int32_t n, uint8_t h,
                                      uint8_t l);
// A byte shuffle picks from sixteen bytes by a 4-bit index, so a 16-bit colour takes two look-ups,
// low bytes and high bytes. In the PaletteBytesOf layout palette 3 starts at byte 96, with its
// high bytes at 112.
void RenderTileRefRunPlainShuffle_Narrow(const KzvTileRef *w, uint32_t c, uint32_t o, uint32_t r, int32_t n,
                                         uint8_t h, uint8_t l);
void RenderSpriteRowPlainShuffle_Narrow(const KzvSpriteRow *rows, uint32_t count);
void RenderSpriteRowAddHalfSubShuffle_Narrow(const KzvSpriteRow *rows, uint32_t count);
// The guard above tests for SSE2 at build time, not SSSE3, so this row may be selected only once
// the running processor is known to have SSSE3.
extern const SpriteRowRenderer SpriteRowTable_NarrowSsse3[kMathModeCount] KZV_CORE_LOCAL;
// The Narrow run rows with those in place of their plain and AddHalfSub entries.
extern const TileRunRenderer TileRunTable_NarrowSsse3[kMathModeCount] KZV_CORE_LOCAL;
// Has the type and length of TileRefRunTable_Narrow, so either can be indexed by the same
// MathMode; only entries 0 and 3 differ.
extern const TileRefRunRenderer TileRefRunTable_NarrowSsse3[kMathModeCount] KZV_CORE_LOCAL;
#endif
