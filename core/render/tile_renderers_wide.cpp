// The Wide (512-wide frame, not hi-res) instances of the tile, run, partial-tile, mosaic,
// sprite-row and backdrop kinds, and their rows of the renderer tables.
#include "core/render/tile_renderers.h"

KZV_ROW(KZV_TILE, TileRenderer, Tile, Wide, false)
KZV_ROW(KZV_TILE, TileRenderer, TileInterlace, Wide, true)
KZV_ROW(KZV_TILE_RUN, TileRunRenderer, TileRun, Wide, false)
KZV_ROW(KZV_TILE_RUN, TileRunRenderer, TileRunInterlace, Wide, true)
KZV_ROW(KZV_TILE_REF_RUN, TileRefRunRenderer, TileRefRun, Wide, false)
KZV_ROW(KZV_TILE_REF_RUN, TileRefRunRenderer, TileRefRunInterlace, Wide, true)
KZV_ROW(KZV_PARTIAL_TILE, PartialTileRenderer, PartialTile, Wide, false)
KZV_ROW(KZV_PARTIAL_TILE, PartialTileRenderer, PartialTileInterlace, Wide, true)
KZV_ROW(KZV_MOSAIC_BLOCK, MosaicBlockRenderer, MosaicBlock, Wide, false)
KZV_ROW(KZV_MOSAIC_BLOCK, MosaicBlockRenderer, MosaicBlockInterlace, Wide, true)
KZV_ROW(KZV_BACKDROP, BackdropRenderer, Backdrop, Wide, false)
KZV_ROW(KZV_SPRITE_ROW, SpriteRowRenderer, SpriteRow, Wide, false)
