// The Hires (512-wide hi-res main screen) instances of the tile, partial-tile, mosaic, sprite-row
// and backdrop kinds, and their rows of the renderer tables. The Hires runs, the heaviest
// instances to compile, are in tile_runs_hires.cpp and tile_ref_runs_hires.cpp.
#include "core/render/tile_renderers.h"

KZV_ROW(KZV_TILE, TileRenderer, Tile, Hires, false)
KZV_ROW(KZV_TILE, TileRenderer, TileInterlace, Hires, true)
KZV_ROW(KZV_PARTIAL_TILE, PartialTileRenderer, PartialTile, Hires, false)
KZV_ROW(KZV_PARTIAL_TILE, PartialTileRenderer, PartialTileInterlace, Hires, true)
KZV_ROW(KZV_MOSAIC_BLOCK, MosaicBlockRenderer, MosaicBlock, Hires, false)
KZV_ROW(KZV_MOSAIC_BLOCK, MosaicBlockRenderer, MosaicBlockInterlace, Hires, true)
KZV_ROW(KZV_BACKDROP, BackdropRenderer, Backdrop, Hires, false)
KZV_ROW(KZV_SPRITE_ROW, SpriteRowRenderer, SpriteRow, Hires, false)
