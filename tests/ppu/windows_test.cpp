// Clip windows: span lists against a pixel-by-pixel reading of the window registers.
#include "draw_fixture.h"

#include <array>

#include "core/ppu/windows.h"

namespace {

using WindowsTest = kzvtest::DrawFixture;
using Line = std::array<int, 256>; // draw mode per pixel, -1 = not in any span

// Paints a span list into one draw mode per pixel, so that tests compare pixels and not the way a
// line is cut up. The structure of the list is checked on the way: spans are non-empty, run from
// left to right and never overlap, so no pixel is painted twice.
Line Expand(const ClipSpanList &list)
{
    Line line;
    line.fill(-1);
    // Two windows have at most four edges, which cut the line into at most five regions.
    EXPECT_LE(list.Count, 5);
    for (int i = 0; i < list.Count; ++i) {
        EXPECT_LT(list.Left[i], list.Right[i]);
        EXPECT_LE(list.Right[i], 256);
        if (i > 0) {
            EXPECT_LE(list.Right[i - 1], list.Left[i]);
            // Touching spans with one mode are merged.
            EXPECT_FALSE(list.Right[i - 1] == list.Left[i] && list.DrawMode[i - 1] == list.DrawMode[i]);
        }
        // Right is exclusive: a span reaching the end of the line has Right 256 and paints pixel
        // 255 last.
        for (int x = list.Left[i]; x < list.Right[i]; ++x)
            line[x] = list.DrawMode[i];
    }
    return line;
}

// Both edges belong to the window, so 5-5 holds just pixel 5. A left edge beyond the right one,
// such as 200-100, makes the window empty.
bool Inside(int x, int left, int right)
{
    return left <= right && x >= left && x <= right;
}

// The window mask of one pixel by the register rules.
bool Masked(int x, bool e1, bool e2, bool in1, bool in2, int logic)
{
    // Comparing with the inside flag inverts the window when the flag is false. An empty window
    // then masks the whole line instead of nothing.
    const bool a = Inside(x, Ppu.Window1Left, Ppu.Window1Right) == in1;
    const bool b = Inside(x, Ppu.Window2Left, Ppu.Window2Right) == in2;
    // The logic counts only when both windows are enabled; a single enabled window masks by
    // itself.
    if (!e1 && !e2)
        return false;
    if (!e2)
        return a;
    if (!e1)
        return b;
    // 0 is OR, 1 AND, 2 XOR; the default case is 3, XNOR, as callers pass two bits.
    switch (logic) {
    case 0:
        return a || b;
    case 1:
        return a && b;
    case 2:
        return a != b;
    default:
        return a == b;
    }
}

struct Geometry {
    uint8_t l1, r1, l2, r2;
};

const Geometry kGeometries[] = {
    {10, 20, 15, 30},  // overlapping
    {50, 60, 20, 30},  // window 2 left of window 1
    {0, 255, 1, 0},    // window 1 full, window 2 empty
    {0, 100, 100, 255}, // sharing pixel 100, reaching both edges
    {5, 5, 5, 5},      // identical single pixels
    {200, 100, 0, 0},  // window 1 empty, window 2 at pixel 0
};

TEST_F(WindowsTest, LayerSpansFollowEveryWindowCombinationAndLogic)
{
    Io(0x212E) = 0x01; // BG1 windows apply on the main screen only
    for (const Geometry &g : kGeometries) {
        Ppu.Window1Left = g.l1;
        Ppu.Window1Right = g.r1;
        Ppu.Window2Left = g.l2;
        Ppu.Window2Right = g.r2;
        // Bits 0-1 enable the windows, 2-3 choose inside, 4-5 hold the logic. For example, 39
        // enables both, with window 1 inside, window 2 outside and XOR. With 10-20 and 15-30,
        // pixel 12 meets both conditions and stays visible, while pixel 17 meets only the first
        // and is masked.
        for (int bits = 0; bits < 64; ++bits) {
            const bool e1 = bits & 1, e2 = bits & 2, in1 = bits & 4, in2 = bits & 8;
            const int logic = bits >> 4;
            Ppu.ClipWindow1Enable[0] = e1;
            Ppu.ClipWindow2Enable[0] = e2;
            Ppu.ClipWindow1Inside[0] = in1;
            Ppu.ClipWindow2Inside[0] = in2;
            Ppu.ClipWindowOverlapLogic[0] = static_cast<uint8_t>(logic);
            KzvComputeClipWindows();
            const Line main = Expand(PpuInternals.ClipSpans[0][0]);
            const Line sub = Expand(PpuInternals.ClipSpans[1][0]);
            for (int x = 0; x < 256; ++x) {
                const int expected = Masked(x, e1, e2, in1, in2, logic) ? -1 : 3;
                ASSERT_EQ(main[x], expected) << "windows " << int(g.l1) << "-" << int(g.r1) << ", "
                                             << int(g.l2) << "-" << int(g.r2) << " bits " << bits
                                             << " x " << x;
                ASSERT_EQ(sub[x], 3) << x; // TSW is clear: the sub screen ignores the windows
            }
        }
    }
}

TEST_F(WindowsTest, ColourWindowShapesDrawModesOfEveryLayerAndTheBackdrop)
{
    Ppu.Window1Left = 10;
    Ppu.Window1Right = 20;
    Ppu.Window2Left = 15;
    Ppu.Window2Right = 30;
    Ppu.ClipWindow1Enable[5] = 1;
    Ppu.ClipWindow2Enable[5] = 1; // OR logic, both inside: regions 10-30
    // Steps of 16 run through the upper four bits, two selectors of two bits each, and leave the
    // lower four clear.
    for (int cgwsel = 0; cgwsel < 256; cgwsel += 16) {
        Io(0x2130) = static_cast<uint8_t>(cgwsel);
        KzvComputeClipWindows();
        for (int x = 0; x < 256; ++x) {
            const bool cw = x >= 10 && x <= 30;
            auto off = [&](int sel) { return sel == 3 || (sel == 1 && !cw) || (sel == 2 && cw); };
            // Bit 0 of the mode comes from the upper selector, bit 1 from the lower. For 0x90
            // these are 2 and 1, giving mode 2 inside the colour window and 1 outside.
            const int mode = (off(cgwsel >> 6) ? 0 : 1) | (off((cgwsel >> 4) & 3) ? 0 : 2);
            for (int layer = 0; layer < 6; ++layer) {
                const Line main = Expand(PpuInternals.ClipSpans[0][layer]);
                const Line sub = Expand(PpuInternals.ClipSpans[1][layer]);
                // The backdrop keeps its regions even with mode 0; a layer leaves them out.
                const int mainExpected = (layer < 5 && mode == 0) ? -1 : mode;
                ASSERT_EQ(main[x], mainExpected) << cgwsel << " " << layer << " " << x;
                // The sub screen always keeps bit 0, so its mode is never 0 and no layer loses a
                // region there, even for 0xF0.
                ASSERT_EQ(sub[x], mode | 1) << cgwsel << " " << layer << " " << x;
            }
        }
    }
}

TEST_F(WindowsTest, KnownListsFromTheRegisterRules)
{
    KzvComputeClipWindows();
    for (int screen = 0; screen < 2; ++screen)
        for (int layer = 0; layer < 6; ++layer) {
            const ClipSpanList &l = PpuInternals.ClipSpans[screen][layer];
            ASSERT_EQ(l.Count, 1);
            EXPECT_EQ(l.Left[0], 0);
            EXPECT_EQ(l.Right[0], 256);
            EXPECT_EQ(l.DrawMode[0], 3);
        }

    // The inclusive right edge 31 makes the second span start at 32, while the left edge 16 serves
    // directly as the exclusive end of the first.
    Ppu.Window1Left = 16;
    Ppu.Window1Right = 31;
    Ppu.ClipWindow1Enable[0] = 1;
    Io(0x212E) = 0x01;
    KzvComputeClipWindows();
    const ClipSpanList &bg1 = PpuInternals.ClipSpans[0][0];
    ASSERT_EQ(bg1.Count, 2);
    EXPECT_EQ(bg1.Left[0], 0);
    EXPECT_EQ(bg1.Right[0], 16);
    EXPECT_EQ(bg1.Left[1], 32);
    EXPECT_EQ(bg1.Right[1], 256);
    EXPECT_EQ(PpuInternals.ClipSpans[1][0].Count, 1);

    // A window over the full line must leave a list without spans, not one with an empty span.
    Ppu.Window1Left = 0;
    Ppu.Window1Right = 255;
    KzvComputeClipWindows();
    EXPECT_EQ(PpuInternals.ClipSpans[0][0].Count, 0);
}

TEST_F(WindowsTest, WindowsOffIgnoresLayerWindowsButNotTheColourWindow)
{
    Ppu.Window1Left = 16;
    Ppu.Window1Right = 31;
    // With layer windows in force this would cut pixels 16-31 out of BG1; the expected mode 2
    // there, not -1, shows that only the colour window acted.
    Ppu.ClipWindow1Enable[0] = 1;
    Ppu.ClipWindow1Enable[5] = 1;
    Io(0x212E) = 0x01;
    Io(0x2130) = 0x80; // colours black inside the colour window
    Settings.ClipWindowsOff = 1;
    KzvComputeClipWindows();
    const Line bg1 = Expand(PpuInternals.ClipSpans[0][0]);
    const Line backdrop = Expand(PpuInternals.ClipSpans[0][5]);
    for (int x = 0; x < 256; ++x) {
        const bool in = x >= 16 && x <= 31;
        EXPECT_EQ(bg1[x], in ? 2 : 3) << x;
        EXPECT_EQ(backdrop[x], in ? 2 : 3) << x;
    }
}

} // namespace
