// Tile conversion into the caches, the converter selection and the invalidation on VRAM writes.
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory/cart_memory.h"
#include "core/ppu/tile_cache.h"

namespace {

class TileCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KzvAllocateCartMemory(Memory));
        InitTileConversionTables();
    }
    uint8_t entry[64];
};

// Independent decoding of one pixel of a planar tile: bit p of the pixel is bit (7 - x) of the
// plane byte for plane p of row y.
uint8_t PlanarPixel(uint32_t address, int planes, int x, int y)
{
    static const uint32_t offs[8] = {0, 1, 16, 17, 32, 33, 48, 49};
    uint8_t v = 0;
    for (int p = 0; p < planes; ++p)
        v |= ((Memory.Vram[(address + offs[p] + 2 * y) & 0xFFFF] >> (7 - x)) & 1) << p;
    return v;
}

TEST_F(TileCacheTest, WholeTilesMatchPlanarDecodingAtEveryDepth)
{
    struct Case {
        TileConverter conv;
        int planes;
        uint32_t address;
    } cases[] = {{ConvertTile2bpp, 2, 0x1230}, {ConvertTile4bpp, 4, 0x4460}, {ConvertTile8bpp, 8, 0xFFC0}};
    uint32_t seed = 12345;
    for (auto &c : cases) {
        for (uint32_t i = 0; i < 64; ++i) {
            seed = seed * 1103515245 + 12345;
            Memory.Vram[(c.address + i) & 0xFFFF] = static_cast<uint8_t>(seed >> 16);
        }
        ASSERT_EQ(c.conv(entry, c.address, 0), TileConverted);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(entry[y * 8 + x], PlanarPixel(c.address, c.planes, x, y))
                    << c.planes << "bpp x=" << x << " y=" << y;
    }
}

TEST_F(TileCacheTest, BlankAndSingleBitTiles)
{
    EXPECT_EQ(ConvertTile4bpp(entry, 0x2000, 0), TileBlank);
    for (uint8_t b : entry)
        EXPECT_EQ(b, 0);
    // 2 bpp row 0: plane 0 = 0x80, plane 1 = 0x01 gives pixel 0 = 1 and pixel 7 = 2.
    Memory.Vram[0x100] = 0x80;
    Memory.Vram[0x101] = 0x01;
    EXPECT_EQ(ConvertTile2bpp(entry, 0x100, 0), TileConverted);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(entry[i], i == 0 ? 1 : i == 7 ? 2 : 0) << i;
    // 8 bpp: offsets 48 and 49 supply bits 6 and 7.
    Memory.Vram[0x8000 + 48 + 2 * 3] = 0x10;
    Memory.Vram[0x8000 + 49 + 2 * 3] = 0x10;
    EXPECT_EQ(ConvertTile8bpp(entry, 0x8000, 0), TileConverted);
    EXPECT_EQ(entry[3 * 8 + 3], 0xC0);
}

TEST_F(TileCacheTest, HiresPairsPickParitiesAndWrapTile1023)
{
    // Row 0 of the tile: plane 0 = 0xAA sets pixels 0, 2, 4, 6.
    Memory.Vram[0x0200] = 0xAA;
    Memory.Vram[0x0210] = 0x55; // the partner's row 0: pixels 1, 3, 5, 7
    EXPECT_EQ(ConvertTile2bppHiresEvenPixels(entry, 0x0200, 32), TileConverted);
    const uint8_t evenRow[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(entry, evenRow, 8), 0);
    EXPECT_EQ(ConvertTile2bppHiresOddPixels(entry, 0x0200, 32), TileConverted);
    const uint8_t oddRow[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(entry, oddRow, 8), 0);

    // Tile 1023 at 0x3FF0 above base 0 pairs with tile 0 at 0, not with 0x4000.
    Memory.Vram[0x0000] = 0xFF;
    Memory.Vram[0x4000] = 0x00;
    EXPECT_EQ(ConvertTile2bppHiresOddPixels(entry, 0x3FF0, 1023), TileConverted);
    const uint8_t wrapRow[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(entry, wrapRow, 8), 0);
    // 4 bpp: tile 1023 at 0x7FE0 pairs with address 0; plane 2 (offset 16) sets bit 2.
    Memory.Vram[0x0000] = 0;
    Memory.Vram[16] = 0x80;
    EXPECT_EQ(ConvertTile4bppHiresEvenPixels(entry, 0x7FE0, 1023), TileConverted);
    EXPECT_EQ(entry[4], 4);
    EXPECT_EQ(entry[0], 0);
}

TEST_F(TileCacheTest, HiresPairsMatchPlanarDecodingAtBothParities)
{
    // Pixel i of a row: pixel 2i + parity of the tile (i < 4) or of its partner, the next tile
    // (tile 1023: tile 0 of its group), read with the video RAM address wrapping.
    struct Case {
        TileConverter conv;
        int planes;
        int odd;
        uint32_t address;
        uint32_t tile;
    } cases[] = {
        {ConvertTile2bppHiresEvenPixels, 2, 0, 0x1230, 0x123}, {ConvertTile2bppHiresOddPixels, 2, 1, 0x1230, 0x123},
        {ConvertTile4bppHiresEvenPixels, 4, 0, 0x4460, 0x223}, {ConvertTile4bppHiresOddPixels, 4, 1, 0x4460, 0x223},
        {ConvertTile4bppHiresOddPixels, 4, 1, 0xFFE0, 0x3FE},  {ConvertTile2bppHiresEvenPixels, 2, 0, 0xFFF0, 0x3FF},
        {ConvertTile4bppHiresEvenPixels, 4, 0, 0xBFE0, 0x3FF}, {ConvertTile4bppHiresOddPixels, 4, 1, 0xFFF0, 0x123},
    };
    uint32_t seed = 777;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        seed = seed * 1103515245 + 12345;
        Memory.Vram[i] = static_cast<uint8_t>(seed >> 16);
    }
    for (const Case &c : cases) {
        const uint32_t bytes = 8u * c.planes;
        const uint32_t partner = c.address + bytes - (c.tile == 0x3FF ? 1024 * bytes : 0);
        std::memset(entry, 0xEE, sizeof entry);
        ASSERT_EQ(c.conv(entry, c.address, c.tile), TileConverted);
        for (int y = 0; y < 8; ++y)
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(entry[y * 8 + i], PlanarPixel(i < 4 ? c.address : partner, c.planes, 2 * (i % 4) + c.odd, y))
                    << c.planes << "bpp odd=" << c.odd << " address=" << c.address << " i=" << i << " y=" << y;
    }
}

TEST_F(TileCacheTest, VramWriteInvalidatesEveryEntryThatReadsTheByte)
{
    auto fill = [] {
        for (int i = 0; i < kTileCacheCount; ++i)
            std::memset(TileValidityBuffers[i], TileConverted, kTileValidityBytes[i]);
    };
    auto v = [](int cache, uint32_t index) { return TileValidityBuffers[cache][index]; };
    fill();
    KzvInvalidateTileCaches(0x1010);
    EXPECT_EQ(v(Cache2bpp, 0x101), TileNotConverted);
    EXPECT_EQ(v(Cache2bpp, 0x100), TileConverted);
    EXPECT_EQ(v(Cache4bpp, 0x80), TileNotConverted);
    EXPECT_EQ(v(Cache8bpp, 0x40), TileNotConverted);
    for (int c : {Cache2bppHiresEven, Cache2bppHiresOdd}) {
        EXPECT_EQ(v(c, 0x101), TileNotConverted);
        EXPECT_EQ(v(c, 0x100), TileNotConverted);
        EXPECT_EQ(v(c, 0x102), TileConverted);
    }
    for (int c : {Cache4bppHiresEven, Cache4bppHiresOdd}) {
        EXPECT_EQ(v(c, 0x80), TileNotConverted);
        EXPECT_EQ(v(c, 0x7F), TileNotConverted);
        EXPECT_EQ(v(c, 0x81), TileConverted);
    }

    // Address 0 reaches the entry before it (wrapping to the last) and the entry of tile 1023,
    // whose pair reads tile 0.
    fill();
    KzvInvalidateTileCaches(0x0000);
    for (int c : {Cache2bppHiresEven, Cache2bppHiresOdd}) {
        EXPECT_EQ(v(c, 4095), TileNotConverted);
        EXPECT_EQ(v(c, 1023), TileNotConverted);
    }
    for (int c : {Cache4bppHiresEven, Cache4bppHiresOdd}) {
        EXPECT_EQ(v(c, 2047), TileNotConverted);
        EXPECT_EQ(v(c, 1023), TileNotConverted);
    }
    // The same for tile 0 of a layer based at 0x6000 (an 8 KiB boundary).
    fill();
    KzvInvalidateTileCaches(0x600F);
    EXPECT_EQ(v(Cache2bppHiresOdd, (0x600 + 1023) & 4095), TileNotConverted);
    EXPECT_EQ(v(Cache4bppHiresOdd, (0x300 + 1023) & 2047), TileNotConverted);
    // A byte in the middle of a block reaches no far entry.
    fill();
    KzvInvalidateTileCaches(0x6040);
    EXPECT_EQ(v(Cache2bppHiresOdd, (0x604 + 1023) & 4095), TileConverted);
}

TEST_F(TileCacheTest, SelectTileConverterByDepthAndParity)
{
    SelectTileConverter(2, 1, 0, 0);
    EXPECT_EQ(BgRenderState.Converter, &ConvertTile2bppHiresOddPixels);
    EXPECT_EQ(BgRenderState.FlipConverter, &ConvertTile2bppHiresEvenPixels);
    EXPECT_EQ(BgRenderState.TileCache, TileCacheBuffers[Cache2bppHiresOdd]);
    EXPECT_EQ(BgRenderState.FlipTileValidity, TileValidityBuffers[Cache2bppHiresEven]);
    SelectTileConverter(2, 1, 1, 0);
    EXPECT_EQ(BgRenderState.Converter, &ConvertTile2bppHiresEvenPixels);
    SelectTileConverter(2, 1, 0, 1);
    EXPECT_EQ(BgRenderState.Converter, &ConvertTile2bppHiresEvenPixels);
    EXPECT_EQ(BgRenderState.PaletteMask, 0x1Cu);

    SelectTileConverter(4, 0, 0, 0);
    EXPECT_EQ(BgRenderState.Converter, &ConvertTile4bpp);
    EXPECT_EQ(BgRenderState.FlipConverter, &ConvertTile4bpp);
    EXPECT_EQ(BgRenderState.TileIndexShift, 5u);
    EXPECT_EQ(BgRenderState.PaletteShift, 6u);
    EXPECT_EQ(BgRenderState.PaletteMask, 0x70u);

    Memory.IoRegisters[0x2130] = 0x01;
    SelectTileConverter(8, 1, 0, 0);
    EXPECT_EQ(BgRenderState.Converter, &ConvertTile8bpp);
    EXPECT_EQ(BgRenderState.TileCache, TileCacheBuffers[Cache8bpp]);
    EXPECT_EQ(BgRenderState.DirectColour, 1);
    EXPECT_EQ(BgRenderState.TileIndexShift, 6u);

    const KzvBgRenderState before = BgRenderState;
    SelectTileConverter(3, 0, 0, 0);
    EXPECT_EQ(std::memcmp(&before, &BgRenderState, sizeof before), 0);
}

} // namespace
