// Converted-tile caches and their validity arrays, allocated once with the cartridge memory.
#pragma once
#include <cstdint>

constexpr int kTileCacheCount = 7;
// 2bpp, 4bpp, 8bpp, 2bpp hi-res even, 2bpp hi-res odd, 4bpp hi-res even, 4bpp hi-res odd.
constexpr uint32_t kTileCacheBytes[kTileCacheCount] = {0x40000, 0x20000, 0x10000, 0x40000,
                                                       0x40000, 0x20000, 0x20000};
constexpr uint32_t kTileValidityBytes[kTileCacheCount] = {4096, 2048, 1024, 4096, 4096, 2048, 2048};

extern uint8_t *TileCacheBuffers[kTileCacheCount];
extern uint8_t *TileValidityBuffers[kTileCacheCount];
