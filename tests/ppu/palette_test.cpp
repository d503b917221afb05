// Colour tables under the master brightness.
#include "draw_fixture.h"

namespace {

using PaletteTest = kzvtest::DrawFixture;

// CGDATA holds 5 bits per channel with red lowest, while the expected colours are RGB565 with red
// highest, so each case checks the scaling and the repacking together.
TEST_F(PaletteTest, BrightnessScalesCgramColours)
{
    Ppu.CGDATA[1] = 0x7FFF;             // white
    Ppu.CGDATA[2] = 0x001F;             // red
    // At full brightness 16 becomes the 6-bit value 33, giving 0x0420; at brightness 8 it scales
    // to 9, whose top bit is clear, giving 18 and 0x0240.
    Ppu.CGDATA[3] = (16 << 5);          // green 16: its top bit is copied into bit 5
    struct Case {
        uint8_t brightness;
        uint16_t white, red, green;
        uint8_t clampTop;
    } cases[] = {
        {15, 0xFFFF, 0xF800, 0x0420, 31},
        {8, 0x8C71, 0x8800, 0x0240, 17}, // 31 -> 17, 16 -> 9
        {0, 0x0000, 0x0000, 0x0000, 0},
    };
    for (const Case &c : cases) {
        Ppu.Brightness = c.brightness;
        // No entry is refreshed singly after the CGDATA writes, so this call has to rebuild the
        // colours itself.
        KzvApplyBrightness();
        EXPECT_EQ(PpuInternals.PaletteColours[1], c.white) << int(c.brightness);
        EXPECT_EQ(PpuInternals.PaletteColours[2], c.red) << int(c.brightness);
        EXPECT_EQ(PpuInternals.PaletteColours[3], c.green) << int(c.brightness);
        EXPECT_EQ(PpuInternals.BrightnessRow, BrightnessTable[c.brightness]);
        // Indices run past 31, so a sum of two 5-bit channels (62 at most) also stops at the
        // scaled maximum: at brightness 8, index 40 gives 17.
        for (uint32_t i = 0; i < 64; ++i)
            ASSERT_EQ(BrightnessClampTable[i], i < c.clampTop ? i : c.clampTop) << i;
    }
}

TEST_F(PaletteTest, BrightnessTableRoundsToNearest)
{
    for (int b = 0; b < 16; ++b)
        for (int i = 0; i < 32; ++i) {
            const double exact = i * b / 15.0;
            // Fifteenths never land on a half, so the strict bound leaves one valid integer: 16 *
            // 8 / 15 is 8.53 and needs 9.
            ASSERT_LT(std::abs(BrightnessTable[b][i] - exact), 0.5) << b << " " << i;
        }
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(BrightnessTable[15][i], i);
}

TEST_F(PaletteTest, DirectColourTableCombinesPixelAndPaletteBits)
{
    KzvRefreshDirectColourTable();
    // The index is palette bits * 256 + pixel. Pixel 255 alone gives 28, 28, 24; palette 7 adds 2,
    // 2, 4.
    EXPECT_EQ(DirectColourTable[7 * 256 + 255], 0xF7BC); // R 30, G 30, B 28
    EXPECT_EQ(DirectColourTable[0], 0x0000);
    // Palette bit 0 adds red bit 1, bit 1 green bit 1, bit 2 blue bit 2.
    EXPECT_EQ(DirectColourTable[1 * 256], KzvRgb565(2, 0, 0));
    EXPECT_EQ(DirectColourTable[2 * 256], KzvRgb565(0, 2, 0));
    EXPECT_EQ(DirectColourTable[4 * 256], KzvRgb565(0, 0, 4));
    Ppu.Brightness = 0;
    // KzvApplyBrightness is not called here, so the refresh must take up the new brightness
    // itself.
    KzvRefreshDirectColourTable();
    EXPECT_EQ(DirectColourTable[7 * 256 + 255], 0);
}

TEST_F(PaletteTest, OneEntryRefreshLeavesTheOthers)
{
    Ppu.CGDATA[5] = 0x7FFF;
    Ppu.CGDATA[6] = 0x7FFF;
    KzvRefreshPaletteEntry(5);
    EXPECT_EQ(PpuInternals.PaletteColours[5], 0xFFFF);
    // Entry 6 changed in CGDATA too, but keeps its old colour until it is refreshed.
    EXPECT_EQ(PpuInternals.PaletteColours[6], 0x0000);
    EXPECT_EQ(PpuInternals.ChannelRed[5], 31u);
    EXPECT_EQ(ClipBlackPalette[0] | ClipBlackPalette[255], 0);
}

} // namespace
