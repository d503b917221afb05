// Tile conversion: video RAM tiles (interleaved bit planes) become 8 x 8 blocks of pixel bytes,
// converted on first use and kept in seven caches with one validity byte per entry, until a byte
// of the tile changes. Also the per-layer drawing parameters that every tile renderer reads.
#pragma once
#include "core/memory/core_linkage.h"
#include <cstdint>

// The seven caches, in this order everywhere (allocation, the validity clear, the converters).
enum TileCacheId : int {
    Cache2bpp = 0,
    Cache4bpp,
    Cache8bpp,
    Cache2bppHiresEven,
    Cache2bppHiresOdd,
    Cache4bppHiresEven,
    Cache4bppHiresOdd,
};
constexpr int kTileCacheCount = 7;
constexpr uint32_t kTileEntryBytes = 64; // row r at byte 8r, pixel c at byte 8r + c
constexpr uint32_t kTileCacheBytes[kTileCacheCount] = {0x40000, 0x20000, 0x10000, 0x40000,
                                                       0x40000, 0x20000, 0x20000};
constexpr uint32_t kTileValidityBytes[kTileCacheCount] = {4096, 2048, 1024, 4096, 4096, 2048, 2048};

// Validity byte of a cache entry.
constexpr uint8_t TileNotConverted = 0;
constexpr uint8_t TileConverted = 1; // at least one pixel is non-zero
constexpr uint8_t TileBlank = 2;     // every pixel is 0: renderers draw nothing

// TileCaches: the one home of the cache and validity-array pointers. KzvAllocateCartMemory
// allocates all fourteen (zeroed) and KzvFreeCartMemory releases them. Each cache has one spare
// entry before its first (see KzvTileRef).
extern uint8_t *TileCacheBuffers[kTileCacheCount] KZV_CORE_LOCAL;
extern uint8_t *TileValidityBuffers[kTileCacheCount] KZV_CORE_LOCAL;

// Fills the cache entry for the tile at a video RAM byte address; tileNumber is the tile word's
// low 10 bits (the hi-res converters pair tile 1023 with tile 0 of its group). Returns the
// entry's validity, TileConverted or TileBlank.
using TileConverter = uint8_t (*)(uint8_t *entry, uint32_t address, uint32_t tileNumber);

uint8_t ConvertTile2bpp(uint8_t *entry, uint32_t address, uint32_t tileNumber);
uint8_t ConvertTile4bpp(uint8_t *entry, uint32_t address, uint32_t tileNumber);
uint8_t ConvertTile8bpp(uint8_t *entry, uint32_t address, uint32_t tileNumber);
uint8_t ConvertTile2bppHiresEvenPixels(uint8_t *entry, uint32_t address, uint32_t tileNumber);
uint8_t ConvertTile2bppHiresOddPixels(uint8_t *entry, uint32_t address, uint32_t tileNumber);
uint8_t ConvertTile4bppHiresEvenPixels(uint8_t *entry, uint32_t address, uint32_t tileNumber);
uint8_t ConvertTile4bppHiresOddPixels(uint8_t *entry, uint32_t address, uint32_t tileNumber);

// Builds the plane-expansion and pixel-parity tables; called once by KzvSetUpGraphics.
void InitTileConversionTables();

// Counts the changes to video RAM (each forgotten conversion, each validity reset): look-ups of
// map words kept while it stays the same read what video RAM holds now.
extern uint32_t VramChangeCount KZV_CORE_LOCAL;

// Forgets every conversion that reads the video RAM byte at address (0-65535). Every writer of
// video RAM calls it: the data port and the DMA fast path.
inline void KzvInvalidateTileCaches(uint32_t address)
{
    ++VramChangeCount;
    address &= 0xFFFF;
    const uint32_t e2 = address >> 4;
    const uint32_t e4 = address >> 5;
    TileValidityBuffers[Cache2bpp][e2] = TileNotConverted;
    TileValidityBuffers[Cache4bpp][e4] = TileNotConverted;
    TileValidityBuffers[Cache8bpp][address >> 6] = TileNotConverted;
    // A hi-res entry also holds half of the next tile, so the entry before this one goes too.
    const uint32_t p2 = (e2 - 1) & 4095;
    const uint32_t p4 = (e4 - 1) & 2047;
    TileValidityBuffers[Cache2bppHiresEven][e2] = TileNotConverted;
    TileValidityBuffers[Cache2bppHiresOdd][e2] = TileNotConverted;
    TileValidityBuffers[Cache2bppHiresEven][p2] = TileNotConverted;
    TileValidityBuffers[Cache2bppHiresOdd][p2] = TileNotConverted;
    TileValidityBuffers[Cache4bppHiresEven][e4] = TileNotConverted;
    TileValidityBuffers[Cache4bppHiresOdd][e4] = TileNotConverted;
    TileValidityBuffers[Cache4bppHiresEven][p4] = TileNotConverted;
    TileValidityBuffers[Cache4bppHiresOdd][p4] = TileNotConverted;
    // Tile 1023 of a layer pairs with the layer's tile 0. BG character bases lie on 8 KiB
    // boundaries, so a write into the first tile of such a block also forgets the pair entry
    // of tile 1023 above it.
    if ((address & 0x1FFF) < 16) {
        const uint32_t w2 = (e2 + 1023) & 4095;
        TileValidityBuffers[Cache2bppHiresEven][w2] = TileNotConverted;
        TileValidityBuffers[Cache2bppHiresOdd][w2] = TileNotConverted;
    }
    if ((address & 0x1FFF) < 32) {
        const uint32_t w4 = (e4 + 1023) & 2047;
        TileValidityBuffers[Cache4bppHiresEven][w4] = TileNotConverted;
        TileValidityBuffers[Cache4bppHiresOdd][w4] = TileNotConverted;
    }
}

// Marks every entry of all seven caches TileNotConverted (PPU resets, the fast save-state load).
void KzvResetTileValidity();

// BgRenderState: the layer about to be drawn. SelectTileConverter fills the depth-dependent
// part; the scanline renderer and the BG drawers fill the rest before each layer.
struct KzvBgRenderState {
    TileConverter Converter;     // tiles drawn without horizontal flip
    TileConverter FlipConverter; // horizontally flipped tiles
    uint32_t TileWidth;          // 8 or 16
    uint32_t TileHeight;
    uint32_t OffsetTileWidth;    // BG3 as the offset-per-tile table
    uint32_t OffsetTileHeight;
    uint32_t TileIndexShift;     // 4, 5 or 6: log2 of the tile size in bytes
    uint32_t TileBaseAddress;    // video RAM byte address of tile 0
    uint32_t NameSelectOffset;   // added for tile words with bit 8 set (sprites only)
    uint32_t StartPalette;       // first colour index of the layer's palettes
    uint32_t PaletteShift;
    uint32_t PaletteMask;
    uint8_t EnableMath;          // the layer takes part in colour math
    uint8_t InterlaceLine;       // 0 or 8: byte offset of the odd tile row (interlace kinds)
    uint8_t *TileCache;          // cache used with Converter
    uint8_t *FlipTileCache;      // cache used with FlipConverter
    uint8_t *TileValidity;
    uint8_t *FlipTileValidity;
    uint8_t DirectColour;        // pixels index DirectColourTable instead of PaletteColours
    uint8_t FreshDepths;         // every depth the layer's spans cover is below its lowest
};

extern KzvBgRenderState BgRenderState KZV_CORE_LOCAL;

// Fills the converters, caches, index shift and palette fields of BgRenderState for a layer of
// colour depth 2, 4 or 8. In a hi-res mode the main screen shows odd pixels unflipped; the sub
// screen and mosaic layers show even pixels. Any other depth leaves the record unchanged.
void SelectTileConverter(uint32_t depth, uint8_t hires, uint8_t subScreenPass, uint8_t mosaic);
