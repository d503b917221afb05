#include "core/ppu/tile_cache.h"

uint8_t *TileCacheBuffers[kTileCacheCount];
uint8_t *TileValidityBuffers[kTileCacheCount];
