// On-screen display: text placement, glyph widths, clipping to the frame, bounded RAM watches,
// the input line and crosshairs.
#include "draw_fixture.h"

#include <string>
#include <vector>

#include "core/ppu/frame.h"
#include "core/ppu/osd.h"
#include "core/render/renderers.h"
#include "core/services/cheats.h"
#include "core/services/controls_frame.h"

namespace {

// Checks the on-screen display in two ways. Painting tests fill the whole screen store with this
// marker value, paint, and measure the box around the pixels that no longer hold it, so stray
// writes outside the frame show up too. Tests of watches, input lines and messages install a hook
// that records each text with its position, and compare strings instead of pixels. The hook, the
// watch table and the screen store are globals, so set-up puts them back to a known state for each
// test.
constexpr uint16_t kSentinel = 0x1234;

// One recorded hook call. The text is held as a std::string, so it stays valid whatever the caller
// does with its buffer afterwards.
struct Printed {
    std::string text;
    int32_t row, column;
    bool multiLine;
    int monospace;
};
std::vector<Printed> printed;

// Has the signature OverlayTextHook expects; the order of the entries in the list is the order of
// the calls.
void Record(const char *text, int32_t row, int32_t column, bool multiLine, int monospace)
{
    printed.push_back({text, row, column, multiLine, monospace});
}

class OsdTest : public kzvtest::DrawFixture {
protected:
    void SetUp() override
    {
        DrawFixture::SetUp();
        // Glyph foreground pixels are compared with this value, which also differs from the
        // marker.
        Settings.OsdTextColour = 0xFFFF;
        OverlayMessage = {};
        OverlayTextHook = nullptr;
        printed.clear();
        for (auto &w : RamWatchTable)
            w = {};
        std::fill(Gfx.ScreenStore.begin(), Gfx.ScreenStore.end(), kSentinel);
    }
    // The hook is global: left installed, it would go on catching text printed by later tests.
    void TearDown() override { OverlayTextHook = nullptr; }

    // Bounding rows and columns of every changed pixel of the whole screen store, in frame
    // coordinates (rows above the frame are negative).
    struct Box {
        // The limits start inverted so that the first changed pixel replaces all four. While any
        // is false they mean nothing.
        int top = 1 << 30, bottom = -(1 << 30), left = 1 << 30, right = -(1 << 30);
        bool any = false;
    };
    // Scans the whole store, not just the frame, and turns each index into a row and column
    // relative to the frame's first pixel. A pixel painted in the marker's own value would go
    // unnoticed.
    static Box Changed()
    {
        Box b;
        const int64_t origin = Gfx.MainScreen - Gfx.ScreenStore.data();
        for (size_t i = 0; i < Gfx.ScreenStore.size(); ++i)
            if (Gfx.ScreenStore[i] != kSentinel) {
                const int64_t p = static_cast<int64_t>(i) - origin;
                // Rounds down for pixels before the frame: p = -1 gives row -((1 + 511) / 512) =
                // -1 and column 511. Plain division would give row 0, column -1.
                const int row = static_cast<int>(p >= 0 ? p / 512 : -((-p + 511) / 512));
                const int col = static_cast<int>(p - static_cast<int64_t>(row) * 512);
                b.any = true;
                b.top = std::min(b.top, row);
                b.bottom = std::max(b.bottom, row);
                b.left = std::min(b.left, col);
                b.right = std::max(b.right, col);
            }
        return b;
    }
};

// Trims are the blank columns cut from an 8-wide glyph cell: 'i' with 1 and 4 keeps 8 - 1 - 4 = 3
// columns.
TEST_F(OsdTest, GlyphWidthsAndTheFontLayout)
{
    // The font's known trims (left, right).
    struct Trim {
        uint8_t code;
        int left, right;
    } trims[] = {{' ', 2, 2}, {'!', 2, 3}, {'1', 0, 3}, {':', 1, 3}, {'M', 0, 1}, {'i', 1, 4},
                 {'|', 1, 0}, {'A', 0, 2}, {'Z', 0, 2}, {'0', 0, 2}, {'9', 0, 2}, {0xB1, 0, 1}};
    for (const Trim &t : trims) {
        EXPECT_EQ(KzvGlyphLeftTrim(t.code), t.left) << int(t.code);
        EXPECT_EQ(KzvGlyphRightTrim(t.code), t.right) << int(t.code);
    }
    const char *const *rows = OverlayFontRows();
    // Codes 32-255 are 224 glyphs, 16 to a band, in cells of 8 x 10: 14 bands make 140 rows of 128
    // characters. The assertion ends the test on a short row, before the loops below index into
    // it.
    for (int r = 0; r < 140; ++r)
        ASSERT_EQ(std::string(rows[r]).size(), 128u);
    // Every drawn pixel of a glyph lies in the columns its trims leave visible.
    for (int code = 32; code < 256; ++code) {
        const int g = code - 32, left = KzvGlyphLeftTrim(uint8_t(code)), right = KzvGlyphRightTrim(uint8_t(code));
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 8; ++c)
                if (rows[(g / 16) * 10 + r][(g % 16) * 8 + c] != ' ') {
                    EXPECT_TRUE(c >= left && c < 8 - right) << "code " << code << " row " << r << " column " << c;
                }
    }
    // 'A' (code 65) is glyph 33: band 2, column 1.
    int foreground = 0;
    for (int r = 20; r < 30; ++r)
        for (int c = 8; c < 16; ++c)
            foreground += rows[r][c] == '#';
    EXPECT_GT(foreground, 10);
    EXPECT_EQ(KzvGlyphLeftTrim(1), 0); // codes without a glyph have no trims
}

TEST_F(OsdTest, InfoMessageSitsOnRowTwoAndContinuationLinesAreTenApart)
{
    struct Case {
        uint32_t height;
        int firstLine;
        int secondLine;
    } cases[] = {{224, 204, 214}, {239, 211, 229}};
    for (const Case &c : cases) {
        PpuInternals.FrameHeight = c.height;
        // Each measurement needs a fresh store, or the box would also take in the previous print.
        std::fill(Gfx.ScreenStore.begin(), Gfx.ScreenStore.end(), kSentinel);
        KzvPrintOverlayText("Hi", 5, 1, true, 0);
        Box one = Changed();
        EXPECT_EQ(one.top, c.firstLine) << c.height;
        std::fill(Gfx.ScreenStore.begin(), Gfx.ScreenStore.end(), kSentinel);
        KzvPrintOverlayText("Hi\nHo", 5, 1, true, 0);
        Box two = Changed();
        // Row 2 already leaves room for two lines; the second one takes no 8-line shift.
        EXPECT_EQ(two.top, c.firstLine) << c.height;
        EXPECT_EQ(two.bottom, c.secondLine + 8) << c.height; // outline row below the base line
    }
}

// The texts differ in length but must share their last pixel column, so the start has to come from
// the text's width and not straight from the column passed in.
TEST_F(OsdTest, RightAlignedTextEndsAtColumn255)
{
    for (const char *text : {"1 fps", "60 fps", "12345 fps"}) {
        std::fill(Gfx.ScreenStore.begin(), Gfx.ScreenStore.end(), kSentinel);
        KzvPrintOverlayText(text, 2, 200, false, 0);
        EXPECT_EQ(Changed().right, 255) << text;
    }
}

TEST_F(OsdTest, GlyphlessCodesAreSkipped)
{
    // The literal is split because a hex escape takes every hex digit after it: \x1F followed
    // directly by B would be read as one escape.
    KzvPrintOverlayText("A\x01\x7F\x1F" "B", 1, 1, false, 0);
    const std::vector<uint16_t> withCodes(Gfx.ScreenStore.begin(), Gfx.ScreenStore.end());
    std::fill(Gfx.ScreenStore.begin(), Gfx.ScreenStore.end(), kSentinel);
    // Both strings contain \x7F, so equal pictures show that \x01 and \x1F paint nothing and do
    // not move the B.
    KzvPrintOverlayText("A\x7F" "B", 1, 1, false, 0);
    EXPECT_TRUE(withCodes == Gfx.ScreenStore);
    // Codes 128-255 index the font as unsigned bytes; the arrows have glyphs.
    std::fill(Gfx.ScreenStore.begin(), Gfx.ScreenStore.end(), kSentinel);
    KzvPrintOverlayText("\xE0\xE1\xFF\x80", 1, 1, false, 1);
    EXPECT_TRUE(Changed().any);
}

// Overruns each edge on purpose: 40 lines of text pass the top, 80 letters pass the right, and
// single glyphs are placed across the left, top and bottom edges. Glyph positions stay in
// 256-column units even when the frame is 512 wide.
TEST_F(OsdTest, TextNeverLeavesTheFrame)
{
    for (uint32_t width : {256u, 512u}) {
        PpuInternals.FrameWidth = width;
        std::fill(Gfx.ScreenStore.begin(), Gfx.ScreenStore.end(), kSentinel);
        std::string tall;
        for (int i = 0; i < 40; ++i)
            tall += "line\n";
        KzvPrintOverlayText(tall.c_str(), 5, 1, true, 0); // 40 lines: starts above the frame
        KzvPrintOverlayText(std::string(80, 'W').c_str(), 30, 1, true, 1);
        KzvPrintOverlayText("edge", 1, 250, false, 1);
        for (int x = -40; x < 300; x += 7)
            KzvPaintGlyph(x, -5, 'M', 0);
        KzvPaintGlyph(0, 220, 'M', 1);
        // Rows are 512 pixels apart, so in a 256-wide frame a pixel past either side lands in
        // columns 256-511 and fails the check on the right edge.
        const Box b = Changed();
        ASSERT_TRUE(b.any);
        EXPECT_GE(b.top, 0);
        EXPECT_LT(b.bottom, 224);
        EXPECT_GE(b.left, 0);
        EXPECT_LT(b.right, static_cast<int>(width));
    }
}

TEST_F(OsdTest, WideFramesCopyEveryLeftPixelIntoItsRightNeighbour)
{
    PpuInternals.FrameWidth = 512;
    // Column 10 becomes output column 20, and the three columns left by the trims of 'i' become
    // six.
    KzvPaintGlyph(10, 50, 'i', 0);
    // The glyph cell covers font columns 0-2 (outline, stem, outline) at output 20-25.
    for (int r = 50; r < 60; ++r)
        for (int c = 20; c < 26; c += 2)
            EXPECT_EQ(Gfx.MainScreen[r * 512 + c], Gfx.MainScreen[r * 512 + c + 1]) << r << " " << c;
    EXPECT_EQ(Gfx.MainScreen[53 * 512 + 22], 0xFFFF); // the stem, below the dot
}

TEST_F(OsdTest, WatchesFormatTheirValuesAndNeverReadOutsideTheirMemory)
{
    OverlayTextHook = Record;
    Settings.OverlayWatches = 1;
    WatchMemory[0x10] = 0xFE;
    WatchMemory[0x11] = 0xFF;
    WatchMemory[0x12] = 0xFF;
    WatchMemory[kWatchMemorySize - 1] = 7;
    auto watch = [](int i, int size, int format, uint32_t address, const char *name) {
        RamWatchTable[i].InUse = 1;
        RamWatchTable[i].Size = size;
        RamWatchTable[i].Format = format;
        RamWatchTable[i].Address = address;
        std::snprintf(RamWatchTable[i].Description, sizeof RamWatchTable[i].Description, "%s", name);
    };
    // Address 0x7E0000 is index 0 of the watch memory and the lowest byte comes first. The bytes
    // FE FF FF thus read as 254 in one unsigned byte, FFFE in two hexadecimal bytes and -2 in
    // three signed bytes.
    watch(0, 1, 1, 0x7E0010, "hp");
    watch(1, 2, 3, 0x7E0010, "hx");
    watch(2, 3, 0, 0x7E0010, "s3");
    watch(3, 1, 0, 0x7E0000 + kWatchMemorySize - 1, "end");
    // This watch and the next two print nothing: two bytes from the last address run past the end,
    // 0x7D0000 lies below the memory, and 9 is not an accepted size.
    watch(4, 2, 0, 0x7E0000 + kWatchMemorySize - 1, "past");
    watch(5, 1, 0, 0x7D0000, "below");
    watch(6, 9, 0, 0x7E0000, "size");
    std::memset(RamWatchTable[7].Description, 'x', sizeof RamWatchTable[7].Description); // no zero
    watch(7, 1, 1, 0x7E0011, "");
    // The helper has just written an empty name with its terminator, so the buffer is filled again
    // to leave no zero in it.
    std::memset(RamWatchTable[7].Description, 'x', sizeof RamWatchTable[7].Description);
    KzvDrawStatusOverlays(Gfx.MainScreen, 512, 256, 224, 1);
    ASSERT_EQ(printed.size(), 5u);
    EXPECT_EQ(printed[0].text, "hp,1u = 254");
    EXPECT_EQ(printed[0].row, 6);
    EXPECT_EQ(printed[1].text, "hx,2x = FFFE");
    EXPECT_EQ(printed[2].text, "s3,3s = -2");
    EXPECT_EQ(printed[3].text, "end,1s = 7");
    // The row is 6 plus the table slot, so rejected watches leave their rows empty: slot 3 is on
    // row 9, slot 7 on row 13.
    EXPECT_EQ(printed[3].row, 9);
    EXPECT_EQ(printed[4].text, std::string(32, 'x') + ",1u = 255");
    EXPECT_EQ(printed[4].row, 13);
}

TEST_F(OsdTest, InputLinesAndTheMessageGoThroughTheHook)
{
    OverlayTextHook = Record;
    Settings.OverlayInput = 1;
    // Joypads 1 and 2 on the ports, as core start selects them; joypad 1 holds A and Start.
    KzvSetController(0, ControllerJoypad, 0);
    KzvSetController(1, ControllerJoypad, 1);
    KzvSetJoypadButtons(0, kButtonA | kButtonStart);
    KzvShowInfoText("Saved");
    KzvDrawStatusOverlays(Gfx.MainScreen, 512, 256, 224, 1);
    // Released before the assertions, since a failing ASSERT leaves the test at once and the
    // buttons would stay held for later ones.
    KzvSetJoypadButtons(0, 0);
    ASSERT_EQ(printed.size(), 3u);
    // Every button has a fixed place and a released one leaves a blank, so the line does not shift
    // as buttons change.
    EXPECT_EQ(printed[0].text, "#1 1:      A       S   ");
    EXPECT_EQ(printed[0].row, 1);
    EXPECT_EQ(printed[0].monospace, 1);
    EXPECT_EQ(printed[1].text, "#2 2:                  ");
    EXPECT_EQ(printed[1].row, 2);
    EXPECT_EQ(printed[2].text, "Saved");
    EXPECT_EQ(printed[2].row, 5);
    EXPECT_TRUE(printed[2].multiLine);
}

TEST_F(OsdTest, CrosshairImagesColoursAndClipping)
{
    EXPECT_EQ(KzvCrosshairImage(32), nullptr);
    EXPECT_EQ(KzvCrosshairImage(17), nullptr);
    ASSERT_NE(KzvCrosshairImage(2), nullptr);
    // Images 0-16 exist; each is one string of 225 characters, enough for 15 x 15 pixels.
    for (uint32_t i = 0; i <= 16; ++i) {
        ASSERT_EQ(std::strlen(KzvCrosshairImage(i)), 225u) << i;
        EXPECT_EQ(KzvCrosshairImage(i)[0], '`');
    }
    EXPECT_EQ(KzvCrosshairRgb565(6), 0xF800);
    EXPECT_EQ(KzvCrosshairRgb565(17), 0x0000);
    EXPECT_STREQ(CrosshairColourNames[17], "tBlack");
    EXPECT_STREQ(CrosshairColourNames[15], "Purple");

    const char *plus = KzvCrosshairImage(2);
    // Centred on the frame's first pixel, so the parts above and to the left must be clipped.
    // Unclipped, they would show as negative rows in the box.
    KzvPaintCrosshair(plus, 6, 1, 0, 0);
    const Box b = Changed();
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.bottom, 3);
    EXPECT_EQ(b.right, 3);
    EXPECT_EQ(Gfx.MainScreen[0], 0xF800);       // centre
    EXPECT_EQ(Gfx.MainScreen[1 * 512 + 1], 0);  // outline beside the arm
    // Blended background halves the picture instead of painting black.
    std::fill(Gfx.ScreenStore.begin(), Gfx.ScreenStore.end(), 0xFFFF);
    // Colour 17 has the same RGB value as black but is mixed with the picture. On a white picture
    // the outline becomes half of white, while the centre keeps its full colour.
    KzvPaintCrosshair(plus, 6, 17, 100, 100);
    EXPECT_EQ(Gfx.MainScreen[101 * 512 + 101], Rgb565Half(0, 0xFFFF));
    EXPECT_EQ(Gfx.MainScreen[100 * 512 + 100], 0xF800);
    std::fill(Gfx.ScreenStore.begin(), Gfx.ScreenStore.end(), kSentinel);
    KzvPaintCrosshair(nullptr, 6, 1, 10, 10); // a missing image draws nothing
    EXPECT_FALSE(Changed().any);
}

} // namespace
