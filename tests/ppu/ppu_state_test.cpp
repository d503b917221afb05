// PPU resets and the range check of loaded PPU state.
#include "ppu_register_fixture.h"

#include <random>

namespace {

using kzvtest::PpuRegisterFixture;

class PpuStateTest : public PpuRegisterFixture {};

TEST_F(PpuStateTest, PowerOnResetValues)
{
    EXPECT_EQ(Ppu.GunVLatch, 1000);
    EXPECT_EQ(Ppu.IRQHBeamPos, 0x1FF);
    EXPECT_EQ(Ppu.IRQVBeamPos, 0x1FF);
    EXPECT_EQ(Ppu.HTimerPosition, 1365);
    EXPECT_EQ(Ppu.VTimerPosition, 263);
    EXPECT_EQ(Ppu.ForcedBlanking, 1);
    EXPECT_EQ(Ppu.ScreenHeight, 224);
    EXPECT_EQ(Ppu.VMA.Increment, 1);
    EXPECT_EQ(Ppu.LastSprite, 127);
    // With the left edge above the right one, window 1 covers no pixels.
    EXPECT_EQ(Ppu.Window1Left, 1);
    EXPECT_EQ(Ppu.Window1Right, 0);
    EXPECT_EQ(Ppu.ClipWindow1Inside[5], 1);
    EXPECT_EQ(PpuInternals.RenderThisFrame, 1);
    EXPECT_EQ(PpuInternals.FrameWidth, 256u);
    // The reset palette: r from bits 0-2, g from bits 3-5, b from bit 7.
    EXPECT_EQ(Ppu.CGDATA[255], 0x439C);
    // The three red and three green bits land at the top of their five-bit fields: index 1 gives
    // red 4, and index 255 gives 0x1C + 0x380 + 0x4000 = 0x439C.
    EXPECT_EQ(Ppu.CGDATA[1], 4);
    EXPECT_EQ(Ppu.CGDATA[8], 4 << 5);
    EXPECT_EQ(Ppu.CGDATA[128], 0x4000);
    // No counter latch is reported right after the reset.
    EXPECT_EQ(R(0x213F) & 0x40, 0);
}

TEST_F(PpuStateTest, RegisterFileAfterReset)
{
    // Some bytes hold the high byte of their own address, such as 0x22 at 0x2255. Others must
    // break that pattern: 0x2100 holds 0, not 0x21, and 0x1000 holds 0, not 0x10.
    struct Case {
        uint16_t address;
        uint8_t value;
    } cases[] = {
        {0x2255, 0x22}, {0x4380, 0x43}, {0x7FFF, 0x7F}, {0x0000, 0x00}, {0x0A10, 0x0A},
        {0x2133, 0x00}, {0x2100, 0x00}, {0x4016, 0x00}, {0x4200, 0x00}, {0x4213, 0xFF},
        {0x4201, 0xFF}, {0x2126, 0x01}, {0x2128, 0x01}, {0x1000, 0x00}, {0x1FFF, 0x00},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Io(c.address), c.value) << std::hex << c.address;
    }
}

TEST_F(PpuStateTest, SoftResetKeepsMode7ScrollPowerOnClearsIt)
{
    // The mode 7 scroll registers take two byte writes, low byte first, through a shared latch, so
    // the order of these writes matters.
    W(0x210D, 0x34);
    W(0x210D, 0x12);
    W(0x210E, 0x78);
    // A zero scroll here would let the keep checks below pass even if the soft reset cleared it.
    ASSERT_NE(Ppu.M7HOFS, 0);
    const int16_t h = Ppu.M7HOFS;
    const int16_t v = Ppu.M7VOFS;
    const uint8_t m7byte = Ppu.M7byte;
    Ppu.CGSavedByte = 0x5A;
    Ppu.VMA.Mask1 = 0x3FF;
    KzvSoftResetPpu();
    EXPECT_EQ(Ppu.M7HOFS, h);
    EXPECT_EQ(Ppu.M7VOFS, v);
    EXPECT_EQ(Ppu.M7byte, m7byte);
    EXPECT_EQ(Ppu.CGSavedByte, 0x5A);
    EXPECT_EQ(Ppu.VMA.Mask1, 0x3FF);
    // On the console $210D also sets BG1's ordinary scroll, which a soft reset does clear.
    EXPECT_EQ(Ppu.BG[0].HOffset, 0);
    KzvResetPpu();
    EXPECT_EQ(Ppu.M7HOFS, 0);
    EXPECT_EQ(Ppu.M7VOFS, 0);
    EXPECT_EQ(Ppu.M7byte, 0);
}

TEST_F(PpuStateTest, ClearTileCachesForgetsConversions)
{
    // Marking the tiles as converted first means that a TileNotConverted seen later can only come
    // from the clear.
    for (int k = 0; k < kTileCacheCount; ++k) {
        std::memset(TileValidityBuffers[k], TileConverted, kTileValidityBytes[k]);
    }
    Ppu.RecomputeClipWindows = 0;
    PpuInternals.SpriteLinesDirty = 0;
    KzvClearTileCaches();
    EXPECT_EQ(Ppu.RecomputeClipWindows, 1);
    EXPECT_EQ(PpuInternals.SpriteLinesDirty, 1);
    for (int k = 0; k < kTileCacheCount; ++k) {
        EXPECT_EQ(TileValidityBuffers[k][0], TileNotConverted);
        // The last byte is checked with each cache's own size, which catches a clear that stops
        // short.
        EXPECT_EQ(TileValidityBuffers[k][kTileValidityBytes[k] - 1], TileNotConverted);
    }
}

// A loaded state with every byte random must come out inside the ranges the registers produce.
TEST_F(PpuStateTest, ClampBringsGarbageIntoRegisterRanges)
{
    // The fixed seed gives the same garbage on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        KzvPpuState s;
        auto *bytes = reinterpret_cast<uint8_t *>(&s);
        for (size_t i = 0; i < sizeof s; ++i) {
            bytes[i] = static_cast<uint8_t>(rng());
        }
        KzvClampPpuStateRanges(s);
        EXPECT_LE(s.OAMAddr, 0x1FF);
        EXPECT_LE(s.SavedOAMAddr, 0x1FF);
        EXPECT_TRUE(s.ScreenHeight == 224 || s.ScreenHeight == 239);
        EXPECT_LE(s.BGMode, 7);
        EXPECT_LE(s.OBJSizeSelect, 7);
        EXPECT_LE(s.WRAM, 0x1FFFFu);
        EXPECT_LE(s.Brightness, 15);
        EXPECT_LE(s.Mosaic, 16);
        EXPECT_LE(s.FirstSprite, 127);
        EXPECT_TRUE(s.VMA.FullGraphicCount == 0 || s.VMA.FullGraphicCount == 32 ||
                    s.VMA.FullGraphicCount == 64 || s.VMA.FullGraphicCount == 128);
        EXPECT_LE(s.VMA.Shift, 7);
        for (const KzvSpriteRecord &o : s.OBJ) {
            EXPECT_GE(o.HPos, -256);
            EXPECT_LE(o.HPos, 255);
            EXPECT_LE(o.Name, 0x1FF);
            EXPECT_LE(o.Palette, 7);
        }
        for (int k = 0; k < kClipLayerCount; ++k) {
            EXPECT_LE(s.ClipWindowOverlapLogic[k], 3);
            EXPECT_LE(s.ClipCounts[k], 6);
        }
        // On the console repeat settings 0 and 1 both wrap, so the clamped state must not hold 1.
        EXPECT_NE(s.Mode7Repeat, 1);
        EXPECT_LE(s.FixedColourBlue, 31);
    }
}

TEST_F(PpuStateTest, ClampKeepsValuesTheRegistersCanProduce)
{
    // The high nibble 15 plus 1 gives size 16, the largest the clamp allows.
    W(0x2106, 0xF3);  // mosaic 16 on BG1 and BG2
    W(0x2105, 0x15);  // mode 5
    W(0x2102, 0xFF);
    // Bit 0 becomes address bit 8 above the 0xFF already written, and bit 7 turns rotation on.
    W(0x2103, 0x81);  // OAM address $1FF with rotation
    W(0x2115, 0x0C);  // translation by 128
    W(0x2133, 0x04);  // 239 lines
    W(0x2181, 0x34);
    W(0x2183, 0x01);
    const KzvPpuState before = Ppu;
    KzvPpuState s = Ppu;
    KzvClampPpuStateRanges(s);
    // Comparing raw bytes covers the whole structure, so a newly added field is checked too.
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    // Zero is a legal mosaic size but not a legal height, so only the height must change.
    KzvPpuState zero{};
    KzvClampPpuStateRanges(zero);
    EXPECT_EQ(zero.Mosaic, 0); // the reset value is kept; drawing takes a size of 0 as 1
    EXPECT_EQ(zero.ScreenHeight, 224);
}

TEST_F(PpuStateTest, AfterStateLoadClampsAndRebuildsDerivedState)
{
    Ppu.OAMAddr = 0xFFFF;
    Ppu.Mosaic = 0;
    Ppu.BGMosaic[0] = 1;
    Ppu.Brightness = 0xEE;
    Ppu.ScreenHeight = 4000;
    // The flags and the field count start at values other than those expected, so the checks prove
    // that the call set them.
    PpuInternals.RenderThisFrame = 0;
    PpuInternals.SpriteLinesDirty = 0;
    Gfx.InterlaceFieldsLeft = 3;
    Gfx.MainScreen[0] = 0x1234;
    // This is column 255 of the last row of a 478-line frame, so the clear must reach beyond the
    // 224 lines in use.
    Gfx.MainScreen[477 * Gfx.PixelPitch + 255] = 0x1234;
    KzvPpuAfterStateLoad();
    EXPECT_EQ(Ppu.OAMAddr, 0x1FF);
    EXPECT_EQ(Ppu.Mosaic, 0);
    // 0xEE keeps its low four bits, giving 14; capping at the maximum would give 15.
    EXPECT_EQ(Ppu.Brightness, 14);
    EXPECT_EQ(Ppu.ScreenHeight, 224);
    EXPECT_EQ(PpuInternals.RenderThisFrame, 1);
    EXPECT_EQ(PpuInternals.SpriteLinesDirty, 1);
    EXPECT_EQ(Gfx.InterlaceFieldsLeft, 0);
    EXPECT_EQ(Gfx.MainScreen[0], 0);
    EXPECT_EQ(Gfx.MainScreen[477 * Gfx.PixelPitch + 255], 0);
}

} // namespace
