// The per-frame update: light-gun latch positions by device and port, crosshairs painted into
// the frame and clipped to it, crosshair choices, the state accessors.
#include "controls_fixture.h"

#include <algorithm>

#include "core/ppu/osd.h"
#include "core/ppu/render_buffers.h"

namespace {

using kzvtest::ControlsTest;
using kzvtest::StderrOf;

// Adds a real frame buffer to the controls fixture. Every pixel starts at one known value, so
// painting is detected by counting pixels that differ from it.
class ControlsFrameTest : public ControlsTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it allocates memory and resets the settings and PPU
        // fields that this fixture then builds on.
        ControlsTest::SetUp();
        // A static, so the graphics are set up once per process and shared by all tests; each test
        // only refills the frame.
        static const bool graphics = KzvSetUpGraphics();
        ASSERT_TRUE(graphics);
        // With both cleared, one dot is one pixel and one line is one row, which the index in
        // Pixel relies on.
        PpuInternals.WideFrame = 0;
        PpuInternals.DoubleHeight = 0;
        ClearFrame();
    }
    // Fills 240 rows though the frame has 224, so that PaintedOutside can see writes below it. A
    // painted pixel of exactly this value would go unnoticed.
    static void ClearFrame() { std::fill(Gfx.MainScreen, Gfx.MainScreen + Gfx.PixelPitch * 240, uint16_t{0x1234}); }
    static uint16_t Pixel(int x, int y) { return Gfx.MainScreen[y * Gfx.PixelPitch + x]; }
    // Pixels of the frame (256 x 224) that are no longer the fill.
    static int Painted()
    {
        int n = 0;
        for (int y = 0; y < 224; ++y)
            for (int x = 0; x < 256; ++x)
                n += Pixel(x, y) != 0x1234;
        return n;
    }
    // Every foreground cell of crosshair `image` centred on (x, y) shows colour index `fg`.
    static int ForegroundCellsWrong(int image, uint8_t fg, int x, int y)
    {
        // The image is 15 rows of 15 characters with its centre at cell (7, 7), hence the offset
        // of 7 below. Pixel checks no bounds, so the centre must lie at least 7 pixels inside the
        // frame.
        const char *cells = KzvCrosshairImage(image);
        int wrong = 0;
        for (int r = 0; r < 15; ++r)
            for (int c = 0; c < 15; ++c)
                if (cells[r * 15 + c] == '#')
                    wrong += Pixel(x - 7 + c, y - 7 + r) != KzvCrosshairRgb565(fg);
        return wrong;
    }
    // Pixels outside the frame (right of dot 255, below line 223) that changed.
    static int PaintedOutside()
    {
        // Covers the rest of each row up to the pitch and the 16 rows below the frame, where an
        // unclipped crosshair would land.
        int n = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < static_cast<int>(Gfx.PixelPitch); ++x)
                if (x >= 256 || y >= 224)
                    n += Pixel(x, y) != 0x1234;
        return n;
    }
};

// The scope and Justifier latch at x + 40 and y + 1, so (100, 50) gives 140 and 51. The rifle
// latches at x + 76 and y + 42. Without a latch the results are 0 and kNoGunLatch.
TEST_F(ControlsFrameTest, LightGunsLatchOnlyOnTheSecondPort)
{
    const struct {
        const char *name;
        int kind, id, port;
        // Lambdas without captures convert to plain function pointers, so each row can carry its
        // own set-up.
        void (*set)();
        uint16_t h, v;
    } cases[] = {
        {"scope firing", ControllerSuperScope, 0, 1,
         [] { Controls.SuperScope = {100, 50, kScopeFire, kScopeFire, 0, -1, {}}; }, 140, 51},
        {"scope not firing", ControllerSuperScope, 0, 1, [] { Controls.SuperScope = {100, 50, 0, 0, 0, -1, {}}; }, 0,
         kNoGunLatch},
        {"scope off-screen", ControllerSuperScope, 0, 1,
         [] { Controls.SuperScope = {100, 50, kScopeFire | kScopeOffscreen, kScopeFire, 0, -1, {}}; }, 0, kNoGunLatch},
        {"scope on port 0", ControllerSuperScope, 0, 0,
         [] { Controls.SuperScope = {100, 50, kScopeFire, kScopeFire, 0, -1, {}}; }, 0, kNoGunLatch},
        {"justifier", ControllerJustifier, 0, 1,
         [] {
             Controls.Justifier.X[0] = 10;
             Controls.Justifier.Y[0] = 20;
         },
         50, 21},
        {"justifier sampled as the second", ControllerJustifier, 0, 1,
         [] { Controls.Justifier.Buttons = kJustifierSelect; }, 0, kNoGunLatch},
        {"justifier off-screen", ControllerJustifier, 0, 1, [] { Controls.Justifier.Offscreen[0] = 1; }, 0, kNoGunLatch},
        {"pair, second sampled", ControllerJustifier, 1, 1,
         [] {
             Controls.Justifier.Buttons = kJustifierSelect;
             Controls.Justifier.X[1] = 200;
             Controls.Justifier.Y[1] = 100;
         },
         240, 101},
        {"rifle", ControllerMacsRifle, 0, 1,
         [] {
             Controls.MacsRifle.X = 255;
             Controls.MacsRifle.Y = 223;
         },
         255 + 76, 223 + 42},
        {"rifle on port 0", ControllerMacsRifle, 0, 0, [] {}, 0, kNoGunLatch},
    };
    for (const auto &c : cases) {
        // Run again for each case, since the rows change only some fields and would otherwise
        // inherit the gun state of the row before.
        SetUp();
        if (c.port == 1)
            Select(ControllerJoypad, 0, c.kind, c.id);
        else
            Select(c.kind, c.id, ControllerJoypad, 1);
        // Runs after the device is selected, because SetUp and Select would otherwise overwrite or
        // precede the state being tested.
        c.set();
        // A value that no case expects, so the end of the frame must write both latches even when
        // no gun fires.
        Ppu.GunHLatch = 7;
        Ppu.GunVLatch = 7;
        KzvControlsEndFrame();
        EXPECT_EQ(Ppu.GunHLatch, c.h) << c.name;
        EXPECT_EQ(Ppu.GunVLatch, c.v) << c.name;
    }
}

// The first call runs with drawing off, so it shows that the later pixels come from the crosshair
// code alone.
TEST_F(ControlsFrameTest, CrosshairsArePaintedInDrawnFramesAndClipped)
{
    Select(ControllerMouse, 0, ControllerSuperScope, 0);
    KzvSetControllerCrosshair(0, 2, nullptr, nullptr); // the cross: it reaches all four sides
    // The middle of the frame, where all 15 x 15 cells fit and nothing is clipped.
    Controls.Mice[0].X = 128;
    Controls.Mice[0].Y = 112;
    KzvControlsEndFrame();
    EXPECT_EQ(Painted(), 0) << "a frame that is not drawn gets no crosshair";

    PpuInternals.RenderThisFrame = 1;
    KzvControlsEndFrame();
    // Kept as the upper limit for the clipped positions. It also includes whatever the Super Scope
    // on port 1 paints.
    const int whole = Painted();
    EXPECT_GT(whole, 20);
    EXPECT_EQ(ForegroundCellsWrong(2, 5, 128, 112), 0) << "mouse 1: image 2 in White";
    EXPECT_EQ(PaintedOutside(), 0);

    // Corners and far positions: clipped to the frame, never outside it.
    const int16_t positions[][2] = {{0, 0}, {255, 223}, {-7, 5}, {262, 230}, {-32768, 32767}, {32767, -32768}};
    for (const auto &p : positions) {
        ClearFrame();
        Controls.Mice[0].X = p[0];
        Controls.Mice[0].Y = p[1];
        KzvControlsEndFrame();
        EXPECT_EQ(PaintedOutside(), 0) << p[0] << "," << p[1];
        EXPECT_LE(Painted(), whole);
    }
    ClearFrame();
    Controls.Mice[0].X = 0;
    Controls.Mice[0].Y = 0;
    KzvControlsEndFrame();
    // At (0, 0) only rows and columns 7 to 14 of the image remain, so some pixels must appear but
    // fewer than before.
    EXPECT_GT(Painted(), 0);
    EXPECT_LT(Painted(), whole);

    // The Super Scope's cross on port 1, in its own colours; not while aiming off-screen.
    Select(ControllerJoypad, 0, ControllerSuperScope, 0);
    // Image 255 keeps the current image and a null background keeps the current one, so only the
    // foreground changes.
    KzvSetControllerCrosshair(2, 255, "Red", nullptr);
    ClearFrame();
    Controls.SuperScope.X = 60;
    Controls.SuperScope.Y = 60;
    KzvControlsEndFrame();
    EXPECT_EQ(ForegroundCellsWrong(2, 6, 60, 60), 0) << "the Super Scope: image 2 in Red";
    ClearFrame();
    Controls.SuperScope.Held = kScopeOffscreen;
    KzvControlsEndFrame();
    // Zero is the right total because the joypad on port 0 has no crosshair of its own.
    EXPECT_EQ(Painted(), 0);
}

// The 't' prefix adds 16 to a colour's index: White is 5 and "tWhite" is 21. Trans is 0 and has no
// 't' form.
TEST_F(ControlsFrameTest, ChoosingCrosshairs)
{
    KzvSetControllerCrosshair(2, 255, "tWhite", nullptr);
    EXPECT_EQ(Controls.SuperScope.Crosshair.Foreground, 21);
    EXPECT_EQ(Controls.SuperScope.Crosshair.Image, 2);
    EXPECT_EQ(Controls.SuperScope.Crosshair.Background, 1);
    // Records which parts were chosen; the value 2 stands for the foreground alone, as the image
    // and background were left as they were.
    EXPECT_EQ(Controls.SuperScope.Crosshair.SetFlags, 2);
    KzvSetControllerCrosshair(4, 9, "MagicPink", "tBlack");
    EXPECT_EQ(Controls.Justifier.Crosshair[1].Image, 9);
    EXPECT_EQ(Controls.Justifier.Crosshair[1].Foreground, 14);
    EXPECT_EQ(Controls.Justifier.Crosshair[1].Background, 17);
    KzvSetControllerCrosshair(0, 255, "25Grey foo", nullptr); // a space ends the name
    EXPECT_EQ(Controls.Mice[0].Crosshair.Foreground, 2);

    const struct {
        int device;
        int image;
        const char *fg, *bg;
        const char *text;
    } bad[] = {
        {2, 32, nullptr, nullptr, "KzvSetControllerCrosshair() called with invalid index\n"},
        {6, 1, nullptr, nullptr, "KzvSetControllerCrosshair() called with an invalid controller ID 6\n"},
        {-1, 1, nullptr, nullptr, "KzvSetControllerCrosshair() called with an invalid controller ID -1\n"},
        {2, 255, "white", nullptr, "KzvSetControllerCrosshair() called with invalid fgcolor\n"},
        {2, 255, "Whitey", nullptr, "KzvSetControllerCrosshair() called with invalid fgcolor\n"},
        {2, 255, "tTrans", nullptr, "KzvSetControllerCrosshair() called with invalid fgcolor\n"},
        {2, 1, "Red", "Grey", "KzvSetControllerCrosshair() called with invalid bgcolor\n"},
    };
    for (const auto &b : bad) {
        // A copy, not a reference, so it still holds the old values after the call.
        const CrosshairSetting before = Controls.SuperScope.Crosshair;
        EXPECT_EQ(StderrOf([&] { KzvSetControllerCrosshair(b.device, static_cast<uint8_t>(b.image), b.fg, b.bg); }),
                  b.text);
        // The row with "Red" and "Grey" has a valid image and foreground, yet neither may be
        // applied. All arguments must be checked before anything is written.
        EXPECT_EQ(Controls.SuperScope.Crosshair.Image, before.Image) << b.text;
        EXPECT_EQ(Controls.SuperScope.Crosshair.Foreground, before.Foreground) << b.text;
    }
    const struct {
        const char *name;
        int index;
    } names[] = {{"Trans", 0},   {"Black", 1},   {"50Grey", 3},    {"Purple", 15}, {"tBlack", 17},
                 {"tPurple", 31}, {"Sky,", 11},  {"", -1},         {"t", -1},      {"Bla", -1}};
    // The name must match in full up to a delimiter: "Sky," is found because the comma ends it,
    // while the prefix "Bla" and a lone "t" give -1.
    for (const auto &n : names)
        EXPECT_EQ(KzvCrosshairColourIndex(n.name), n.index) << n.name;
}

// The end of a frame copies the mark to pad_read_last and clears it, so a second frame without a
// read leaves both at 0.
TEST_F(ControlsFrameTest, PadReadMovesOnEachFrame)
{
    Controls.pad_read = 1;
    KzvControlsEndFrame();
    EXPECT_EQ(Controls.pad_read_last, 1);
    EXPECT_EQ(Controls.pad_read, 0);
    KzvControlsEndFrame();
    EXPECT_EQ(Controls.pad_read_last, 0);
}

// The accessors take a port number and act on the device now current there, so the same call fails
// or succeeds as the selection changes.
TEST_F(ControlsFrameTest, AccessorsFollowTheCurrentDevices)
{
    MousePortState m{};
    EXPECT_FALSE(KzvGetMouseState(1, m)) << "port 1 holds a joypad";
    // Mouse number 1 goes on port 1, so the port accessor must reach Mice[1].
    Select(ControllerJoypad, 0, ControllerMouse, 1);
    Controls.Mice[1].X = 3;
    Controls.Mice[1].Buttons = 0x41;
    ASSERT_TRUE(KzvGetMouseState(1, m));
    EXPECT_EQ(m.X, 3);
    EXPECT_EQ(m.Buttons, 0x41);
    KzvSetMouseState(1, {20, -5, 0x81}, true);
    EXPECT_EQ(Controls.Mice[1].DeltaX, 20);
    // Deltas are stored as sign and magnitude, with bit 7 as the sign: -5 becomes 0x80 | 5 = 0x85,
    // not the two's complement 0xFB.
    EXPECT_EQ(Controls.Mice[1].DeltaY, 0x85);
    EXPECT_EQ(Controls.Mice[1].Buttons, 0x81);
    EXPECT_FALSE(KzvGetMouseState(2, m));
    EXPECT_FALSE(KzvGetMouseState(-1, m));

    SuperScopePortState s{};
    EXPECT_FALSE(KzvGetSuperScopeState(1, s));
    Select(ControllerSuperScope, 0, ControllerJustifier, 1);
    KzvSetSuperScopeState(0, {7, 8, kScopeFire, kScopePause});
    ASSERT_TRUE(KzvGetSuperScopeState(0, s));
    EXPECT_EQ(s.Y, 8);
    EXPECT_EQ(s.Pending, kScopePause);
    JustifierPortState j{};
    ASSERT_TRUE(KzvGetJustifierState(1, j));
    // The values are grouped by field and then by gun: both X, both Y, the buttons, then both
    // off-screen marks.
    KzvSetJustifierState(1, {{1, 2}, {3, 4}, 0x80, {0, 1}});
    EXPECT_EQ(Controls.Justifier.X[1], 2);
    EXPECT_EQ(Controls.Justifier.Y[0], 3);
    EXPECT_EQ(Controls.Justifier.Offscreen[1], 1);
    KzvSetJustifierState(0, {{9, 9}, {9, 9}, 0, {0, 0}});
    // X[0] still holds the 1 from the call above, so a write to a port with another device is
    // ignored.
    EXPECT_EQ(Controls.Justifier.X[0], 1) << "port 0 holds no Justifier";

    // Joypads are addressed by their own number from 0 to 7, so pad 3 works although no port
    // selects it.
    KzvSetJoypadButtons(3, 0x1230);
    EXPECT_EQ(KzvGetJoypadButtons(3), 0x1230);
    // Numbers outside the range are ignored on writing and read as 0, so the array is not indexed
    // with them.
    KzvSetJoypadButtons(8, 0xFFFF);
    KzvSetJoypadButtons(-1, 0xFFFF);
    EXPECT_EQ(KzvGetJoypadButtons(8), 0);
    EXPECT_EQ(KzvGetJoypadButtons(-1), 0);
}

} // namespace
