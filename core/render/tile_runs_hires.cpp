// The Hires (512-wide hi-res main screen) runs over tile words, and their rows of the renderer
// tables.
#include "core/render/tile_renderers.h"

KZV_ROW(KZV_TILE_RUN, TileRunRenderer, TileRun, Hires, false)
KZV_ROW(KZV_TILE_RUN, TileRunRenderer, TileRunInterlace, Hires, true)
