// BG and sprite drawers: walk a layer's clip spans and the pending lines, read the tile map (or
// the sprite line lists) and cut every line into Tile, PartialTile and MosaicBlock renderer calls.
#pragma once
#include <cstdint>

// Layer n (0-3); hi = depth of priority tiles, lo = depth of the other tiles (depth base added).
void RenderBgPlain(uint32_t n, uint8_t hi, uint8_t lo);
void RenderBgMosaic(uint32_t n, uint8_t hi, uint8_t lo);
// k: distance in pixel lines between BG3's rows of horizontal and vertical entries (8 or 0).
void RenderBgOffsetPerTile(uint32_t n, uint8_t hi, uint8_t lo, uint32_t k);
void RenderBgOffsetMosaic(uint32_t n, uint8_t hi, uint8_t lo, uint32_t k);
// Sprites at depth base d (sprite of priority p at d + 4 x p).
void RenderSprites(uint8_t d);

// First line of the mosaic block pattern that contains line `start`, counted back from it:
// (start - mosaicStart) mod size, taken as a true modulus for every size and for a start before
// the pattern's first line.
uint32_t KzvMosaicPhase(int32_t start, int32_t mosaicStart, uint32_t size);
