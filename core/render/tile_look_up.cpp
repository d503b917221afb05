// The tile look-up of plain layers' bands: each map word's cache entry and palette.
#include "core/render/tile_renderers.h"

void KzvLookUpTiles(const uint16_t *words, uint32_t count, KzvTileRef *out)
{
    const TileSource source;
    const auto lookUp = [&](auto layout) KZV_LAMBDA_INLINE {
        using Layout = decltype(layout);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t word = words[i];
            out[i] = {source.Entry<Layout>(word), source.Palette<Layout>(word), word};
        }
    };
    // The three colour depths' layouts (see SelectTileConverter), each with constant shifts.
    if (source.NameSelect == 0 && !source.Direct) {
        const uint32_t shift = source.Shift, paletteShift = source.PaletteShift, paletteMask = source.PaletteMask;
        if (shift == 4 && paletteShift == 8 && paletteMask == 0x1C)
            return lookUp(KnownLayout<4, 8, 0x1C>{});
        if (shift == 5 && paletteShift == 6 && paletteMask == 0x70)
            return lookUp(KnownLayout<5, 6, 0x70>{});
        if (shift == 6 && paletteMask == 0)
            return lookUp(KnownLayout<6, 0, 0>{});
    }
    lookUp(LayerLayout{});
}
