// The Hires (512-wide hi-res main screen) runs over looked-up tiles, and their rows of the
// renderer tables.
#include "core/render/tile_renderers.h"

KZV_ROW(KZV_TILE_REF_RUN, TileRefRunRenderer, TileRefRun, Hires, false)
KZV_ROW(KZV_TILE_REF_RUN, TileRefRunRenderer, TileRefRunInterlace, Hires, true)
