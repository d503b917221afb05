#include "core/ppu/tile_cache.h"

#include <cstring>

#include "core/memory/cart_memory.h"

// Entry (p, v): four pixel bytes (lowest-addressed first) holding bit p for each set bit of the
// nibble v, its bit 3 being the leftmost pixel. Stored as bytes so the expansion is independent
// of host byte order.
static uint8_t PlaneExpandTable[8][16][4];
// Entry b: eight pixel bytes, byte i 1 where bit 7 - i of the plane byte b is set.
static uint64_t ByteExpandTable[256];
static uint8_t EvenPixelPickTable[256]; // bits 7, 5, 3, 1 of a plane byte as a nibble
static uint8_t OddPixelPickTable[256];  // bits 6, 4, 2, 0

uint8_t *TileCacheBuffers[kTileCacheCount];
uint8_t *TileValidityBuffers[kTileCacheCount];
KzvBgRenderState BgRenderState;

// Plane byte offsets from a row's first byte, planes 0, 1, 2, ... in order.
static constexpr uint32_t kPlaneOffsets[8] = {0, 1, 16, 17, 32, 33, 48, 49};

void InitTileConversionTables()
{
    for (int v = 0; v < 16; ++v)
        for (int p = 0; p < 8; ++p)
            for (int i = 0; i < 4; ++i)
                PlaneExpandTable[p][v][i] = static_cast<uint8_t>(((v >> (3 - i)) & 1) << p);
    for (int b = 0; b < 256; ++b) {
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<uint8_t>((b >> (7 - i)) & 1);
        std::memcpy(&ByteExpandTable[b], bytes, 8);
        EvenPixelPickTable[b] = static_cast<uint8_t>(((b >> 7) & 1) << 3 | ((b >> 5) & 1) << 2 |
                                                     ((b >> 3) & 1) << 1 | ((b >> 1) & 1));
        OddPixelPickTable[b] = static_cast<uint8_t>(((b >> 6) & 1) << 3 | ((b >> 4) & 1) << 2 |
                                                    ((b >> 2) & 1) << 1 | (b & 1));
    }
}

static inline void OrNibble(uint8_t *half, int plane, uint32_t nibble)
{
    const uint8_t *e = PlaneExpandTable[plane][nibble];
    half[0] |= e[0];
    half[1] |= e[1];
    half[2] |= e[2];
    half[3] |= e[3];
}

// Each plane byte spreads to bit p of the row's eight pixel bytes (no byte reaches the next).
template <int Planes>
static uint8_t ConvertWholeTile(uint8_t *entry, uint32_t address)
{
    uint32_t any = 0;
    for (uint32_t r = 0; r < 8; ++r) {
        uint64_t row = 0;
        for (int p = 0; p < Planes; ++p) {
            const uint8_t b = Memory.Vram[(address + kPlaneOffsets[p] + 2 * r) & 0xFFFF];
            any |= b;
            row |= ByteExpandTable[b] << p;
        }
        std::memcpy(entry + r * 8, &row, 8);
    }
    return any ? TileConverted : TileBlank;
}

// A hi-res entry is a 16-pixel pair seen at one parity: four pixels of the tile, then four of its
// partner. Tile 1023 pairs with tile 0 of its group of 1024.
template <int Planes, bool Odd>
static uint8_t ConvertHiresPair(uint8_t *entry, uint32_t address, uint32_t tileNumber)
{
    const uint32_t tileBytes = Planes * 8;
    uint32_t partner = address + tileBytes;
    if ((tileNumber & 0x3FF) == 1023)
        partner -= tileBytes * 1024;
    const uint8_t *pick = Odd ? OddPixelPickTable : EvenPixelPickTable;
    std::memset(entry, 0, kTileEntryBytes);
    uint32_t any = 0;
    for (uint32_t r = 0; r < 8; ++r) {
        uint8_t *row = entry + r * 8;
        for (int p = 0; p < Planes; ++p) {
            const uint32_t n = pick[Memory.Vram[(address + kPlaneOffsets[p] + 2 * r) & 0xFFFF]];
            const uint32_t m = pick[Memory.Vram[(partner + kPlaneOffsets[p] + 2 * r) & 0xFFFF]];
            any |= n | m;
            if (n)
                OrNibble(row, p, n);
            if (m)
                OrNibble(row + 4, p, m);
        }
    }
    return any ? TileConverted : TileBlank;
}

uint8_t ConvertTile2bpp(uint8_t *entry, uint32_t address, uint32_t)
{
    return ConvertWholeTile<2>(entry, address);
}

uint8_t ConvertTile4bpp(uint8_t *entry, uint32_t address, uint32_t)
{
    return ConvertWholeTile<4>(entry, address);
}

uint8_t ConvertTile8bpp(uint8_t *entry, uint32_t address, uint32_t)
{
    return ConvertWholeTile<8>(entry, address);
}

uint8_t ConvertTile2bppHiresEvenPixels(uint8_t *entry, uint32_t address, uint32_t tileNumber)
{
    return ConvertHiresPair<2, false>(entry, address, tileNumber);
}

uint8_t ConvertTile2bppHiresOddPixels(uint8_t *entry, uint32_t address, uint32_t tileNumber)
{
    return ConvertHiresPair<2, true>(entry, address, tileNumber);
}

uint8_t ConvertTile4bppHiresEvenPixels(uint8_t *entry, uint32_t address, uint32_t tileNumber)
{
    return ConvertHiresPair<4, false>(entry, address, tileNumber);
}

uint8_t ConvertTile4bppHiresOddPixels(uint8_t *entry, uint32_t address, uint32_t tileNumber)
{
    return ConvertHiresPair<4, true>(entry, address, tileNumber);
}

void KzvResetTileValidity()
{
    for (int i = 0; i < kTileCacheCount; ++i)
        if (TileValidityBuffers[i])
            std::memset(TileValidityBuffers[i], 0, kTileValidityBytes[i]);
}

static void UseCaches(TileConverter conv, int cache, TileConverter flipConv, int flipCache)
{
    BgRenderState.Converter = conv;
    BgRenderState.TileCache = TileCacheBuffers[cache];
    BgRenderState.TileValidity = TileValidityBuffers[cache];
    BgRenderState.FlipConverter = flipConv;
    BgRenderState.FlipTileCache = TileCacheBuffers[flipCache];
    BgRenderState.FlipTileValidity = TileValidityBuffers[flipCache];
}

void SelectTileConverter(uint32_t depth, uint8_t hires, uint8_t subScreenPass, uint8_t mosaic)
{
    // The main screen of a hi-res line shows the odd pixels of each pair unflipped; the sub
    // screen and mosaic layers the even ones. A flipped pair reads the other parity backwards.
    const bool evenFirst = subScreenPass != 0 || mosaic != 0;
    switch (depth) {
    case 2:
        BgRenderState.TileIndexShift = 4;
        BgRenderState.PaletteShift = 8;
        BgRenderState.PaletteMask = 0x1C;
        BgRenderState.DirectColour = 0;
        if (!hires)
            UseCaches(ConvertTile2bpp, Cache2bpp, ConvertTile2bpp, Cache2bpp);
        else if (evenFirst)
            UseCaches(ConvertTile2bppHiresEvenPixels, Cache2bppHiresEven,
                      ConvertTile2bppHiresOddPixels, Cache2bppHiresOdd);
        else
            UseCaches(ConvertTile2bppHiresOddPixels, Cache2bppHiresOdd,
                      ConvertTile2bppHiresEvenPixels, Cache2bppHiresEven);
        break;
    case 4:
        BgRenderState.TileIndexShift = 5;
        BgRenderState.PaletteShift = 6;
        BgRenderState.PaletteMask = 0x70;
        BgRenderState.DirectColour = 0;
        if (!hires)
            UseCaches(ConvertTile4bpp, Cache4bpp, ConvertTile4bpp, Cache4bpp);
        else if (evenFirst)
            UseCaches(ConvertTile4bppHiresEvenPixels, Cache4bppHiresEven,
                      ConvertTile4bppHiresOddPixels, Cache4bppHiresOdd);
        else
            UseCaches(ConvertTile4bppHiresOddPixels, Cache4bppHiresOdd,
                      ConvertTile4bppHiresEvenPixels, Cache4bppHiresEven);
        break;
    case 8:
        BgRenderState.TileIndexShift = 6;
        BgRenderState.PaletteShift = 0;
        BgRenderState.PaletteMask = 0;
        BgRenderState.DirectColour = Memory.IoRegisters ? (Memory.IoRegisters[0x2130] & 1) : 0;
        UseCaches(ConvertTile8bpp, Cache8bpp, ConvertTile8bpp, Cache8bpp);
        break;
    default:
        break;
    }
}
