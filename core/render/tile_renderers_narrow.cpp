// The Narrow (256-wide frame) instances of the tile, run, partial-tile, mosaic,
// sprite-row and backdrop kinds, and their rows of the renderer tables.
#include "core/render/tile_renderers.h"

// Instantiates the 256-wide renderers through the row macros, then, where SSE2 is available, adds
// shuffle variants of the run and sprite-row kinds for two math modes, MathPlain and
// MathAddHalfSub. The extra tables at the end mix those variants with the ordinary functions for
// the remaining modes. Their shuffle functions are compiled for SSSE3, so a caller must know the
// CPU supports it before calling through these tables.
KZV_ROW(KZV_TILE, TileRenderer, Tile, Narrow, false)
KZV_ROW(KZV_TILE_RUN, TileRunRenderer, TileRun, Narrow, false)
KZV_ROW(KZV_TILE_REF_RUN, TileRefRunRenderer, TileRefRun, Narrow, false)
KZV_ROW(KZV_PARTIAL_TILE, PartialTileRenderer, PartialTile, Narrow, false)
KZV_ROW(KZV_MOSAIC_BLOCK, MosaicBlockRenderer, MosaicBlock, Narrow, false)
KZV_ROW(KZV_BACKDROP, BackdropRenderer, Backdrop, Narrow, false)
KZV_ROW(KZV_SPRITE_ROW, SpriteRowRenderer, SpriteRow, Narrow, false)

#if defined(__SSE2__)
__attribute__((target("ssse3"))) void RenderTileRunAddHalfSubShuffle_Narrow(const uint16_t *w, uint32_t c, uint32_t o,
                                                                            uint32_t r, int32_t n, uint8_t h, uint8_t l)
{
    RenderTileRunNarrow<MathAddHalfSub, WordTiles, true>(WordTiles{w, TileSource()}, c, o, r, n, h, l);
}

__attribute__((target("ssse3"))) void RenderTileRefRunAddHalfSubShuffle_Narrow(const KzvTileRef *w, uint32_t c,
                                                                               uint32_t o, uint32_t r, int32_t n,
                                                                               uint8_t h, uint8_t l)
{
    // Differs from the word version only in the tile source: RefTiles wraps the KzvTileRef pointer
    // alone, with no TileSource beside it.
    RenderTileRunNarrow<MathAddHalfSub, RefTiles, true>(RefTiles{w}, c, o, r, n, h, l);
}

__attribute__((target("ssse3"))) void RenderTileRunPlainShuffle_Narrow(const uint16_t *w, uint32_t c, uint32_t o,
                                                                       uint32_t r, int32_t n, uint8_t h, uint8_t l)
{
    // Tested on each call, so a table entry pointing here can still end up in the ordinary plain
    // renderer, with the same arguments.
    if (!KzvShufflesRun())
        return RenderTileRunPlain_Narrow(w, c, o, r, n, h, l);
    RenderTileRunNarrow<MathPlain, WordTiles, true>(WordTiles{w, TileSource()}, c, o, r, n, h, l);
}

__attribute__((target("ssse3"))) void RenderTileRefRunPlainShuffle_Narrow(const KzvTileRef *w, uint32_t c, uint32_t o,
                                                                          uint32_t r, int32_t n, uint8_t h, uint8_t l)
{
    if (!KzvShufflesRun())
        return RenderTileRefRunPlain_Narrow(w, c, o, r, n, h, l);
    RenderTileRunNarrow<MathPlain, RefTiles, true>(RefTiles{w}, c, o, r, n, h, l);
}

__attribute__((target("ssse3"))) void RenderSpriteRowPlainShuffle_Narrow(const KzvSpriteRow *rows, uint32_t count)
{
    // Unlike the plain tile runs, this goes straight to the shuffle template without asking
    // KzvShufflesRun().
    RenderSpriteRows<Narrow, MathPlain, true>(rows, count);
}

__attribute__((target("ssse3"))) void RenderSpriteRowAddHalfSubShuffle_Narrow(const KzvSpriteRow *rows, uint32_t count)
{
    RenderSpriteRows<Narrow, MathAddHalfSub, true>(rows, count);
}

// The Narrow run and sprite-row rows with those in place of the plain and AddHalfSub entries.
#define KZV_SSSE3_ROW_ENTRY(Mode, M, Kind, L, ...)                                                   \
    M == MathAddHalfSub ? &Render##Kind##AddHalfSubShuffle_##L                                      \
    : M == MathPlain    ? &Render##Kind##PlainShuffle_##L                                           \
                        : &Render##Kind##Mode##_##L,
// For TileRun, MathPlain yields RenderTileRunPlainShuffle_Narrow, and a mode other than the two
// special ones keeps its RenderTileRun...._Narrow function. The trailing false is swallowed by the
// macro's variadic part.
const TileRunRenderer TileRunTable_NarrowSsse3[kMathModeCount] = {
    KZV_FOR_EACH_MATH_MODE(KZV_SSSE3_ROW_ENTRY, TileRun, Narrow, false)};
const TileRefRunRenderer TileRefRunTable_NarrowSsse3[kMathModeCount] = {
    KZV_FOR_EACH_MATH_MODE(KZV_SSSE3_ROW_ENTRY, TileRefRun, Narrow, false)};
// The macro names both shuffle functions in every entry, whichever is chosen, so both must be
// declared above for each kind listed here.
const SpriteRowRenderer SpriteRowTable_NarrowSsse3[kMathModeCount] = {
    KZV_FOR_EACH_MATH_MODE(KZV_SSSE3_ROW_ENTRY, SpriteRow, Narrow, false)};
#endif
