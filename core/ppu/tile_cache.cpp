#include "core/ppu/tile_cache.h"

#include <cstring>

#include "core/memory/cart_memory.h"

// Entry b: eight pixel bytes, byte i 1 where bit 7 - i of the plane byte b is set. Stored as
// bytes so the expansion is independent of host byte order.
static uint64_t ByteExpandTable[256];
// Entry [odd][half][b]: the four pixels of one parity of the plane byte b (even: bits 7, 5, 3, 1;
// odd: bits 6, 4, 2, 0) as pixel bytes 0-3 of a hi-res row (half 0, the tile) or 4-7 (half 1,
// its partner), the other four bytes 0.
static uint64_t ParityExpandTable[2][2][256];

uint8_t *TileCacheBuffers[kTileCacheCount];
uint8_t *TileValidityBuffers[kTileCacheCount];
KzvBgRenderState BgRenderState;
uint32_t VramChangeCount;

// Plane byte offsets from a row's first byte, planes 0, 1, 2, ... in order.
static constexpr uint32_t kPlaneOffsets[8] = {0, 1, 16, 17, 32, 33, 48, 49};

void InitTileConversionTables()
{
    for (int b = 0; b < 256; ++b) {
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<uint8_t>((b >> (7 - i)) & 1);
        std::memcpy(&ByteExpandTable[b], bytes, 8);
        for (int odd = 0; odd < 2; ++odd)
            for (int half = 0; half < 2; ++half) {
                uint8_t row[8] = {};
                for (int i = 0; i < 4; ++i)
                    row[4 * half + i] = static_cast<uint8_t>((b >> (7 - (2 * i + odd))) & 1);
                std::memcpy(&ParityExpandTable[odd][half][b], row, 8);
            }
    }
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
// partner. Tile 1023 pairs with tile 0 of its group of 1024. As in ConvertWholeTile each plane
// byte's pixels land on bit p of their bytes, the tile's and the partner's in one word.
template <int Planes, bool Odd>
static uint8_t ConvertHiresPair(uint8_t *entry, uint32_t address, uint32_t tileNumber)
{
    const uint32_t tileBytes = Planes * 8;
    uint32_t partner = address + tileBytes;
    if ((tileNumber & 0x3FF) == 1023)
        partner -= tileBytes * 1024;
    partner &= 0xFFFF;
    // Both tiles inside video RAM (all but the last one) read straight; otherwise copied with
    // the address wrapping.
    uint8_t wrapped[2][Planes * 8];
    const uint8_t *a = Memory.Vram + address, *b = Memory.Vram + partner;
    if (address + tileBytes > 0x10000 || partner + tileBytes > 0x10000) {
        for (uint32_t i = 0; i < tileBytes; ++i) {
            wrapped[0][i] = Memory.Vram[(address + i) & 0xFFFF];
            wrapped[1][i] = Memory.Vram[(partner + i) & 0xFFFF];
        }
        a = wrapped[0];
        b = wrapped[1];
    }
    const uint64_t *left = ParityExpandTable[Odd][0];
    const uint64_t *right = ParityExpandTable[Odd][1];
    uint64_t any = 0;
    for (uint32_t r = 0; r < 8; ++r) {
        uint64_t row = 0;
#pragma GCC unroll 4
        for (int p = 0; p < Planes; ++p)
            row |= (left[a[kPlaneOffsets[p] + 2 * r]] | right[b[kPlaneOffsets[p] + 2 * r]]) << p;
        any |= row;
        std::memcpy(entry + r * 8, &row, 8);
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
    ++VramChangeCount;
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
