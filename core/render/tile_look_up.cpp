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
        if (TwoBitLayout::Fits(shift, paletteShift, paletteMask))
            return lookUp(TwoBitLayout{});
        if (FourBitLayout::Fits(shift, paletteShift, paletteMask))
            return lookUp(FourBitLayout{});
        if (EightBitLayout::Fits(shift, paletteShift, paletteMask))
            return lookUp(EightBitLayout{});
    }
    lookUp(LayerLayout{});
}
