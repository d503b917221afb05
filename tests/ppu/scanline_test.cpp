// Scanline renderer: latching, forced blank, mid-frame widening and whole passes through the
// renderers (layer order, BG3 priority, sub-screen colour math).
#include "draw_fixture.h"

#include "core/cpu/bus.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/cart_init.h"
#include "core/ppu/frame.h"
#include "core/ppu/registers.h"
#include "core/ppu/scanline.h"
#include "core/ppu/sprites.h"
#include "core/ppu/tile_cache.h"

namespace {

constexpr uint16_t kSentinel = 0x1234;

class ScanlineTest : public kzvtest::DrawFixture {
protected:
    void SetUp() override
    {
        DrawFixture::SetUp();
        for (auto &rec : BgLineScroll) // lines a test does not latch hold no earlier test's scrolls
            rec = {};
        KzvResetTileValidity();
        for (auto &obj : Ppu.OBJ) {
            obj.HPos = -200;
            obj.VPos = 240;
        }
        Ppu.ForcedBlanking = 0;
        KzvBeginFrame();
    }

    // Colour c of CGRAM (BGR555) and its RGB565 at full brightness.
    static void SetColour(int index, uint16_t bgr)
    {
        Ppu.CGDATA[index] = bgr;
        KzvRefreshPaletteEntry(static_cast<uint32_t>(index));
    }

    // A solid tile of colour index `value` at VRAM byte address `address` (2 or 4 bpp).
    static void SolidTile(uint32_t address, int bpp, int value)
    {
        for (int row = 0; row < 8; ++row)
            for (int plane = 0; plane < bpp; ++plane) {
                const uint32_t at = address + (plane / 2) * 16 + row * 2 + (plane & 1);
                Memory.Vram[at] = (value >> plane) & 1 ? 0xFF : 0x00;
            }
    }

    // Every entry of a 32 x 32 map at VRAM byte address `address` set to one tile word.
    static void FillMap(uint32_t address, uint16_t word)
    {
        for (int i = 0; i < 1024; ++i) {
            Memory.Vram[address + 2 * i] = word & 0xFF;
            Memory.Vram[address + 2 * i + 1] = word >> 8;
        }
    }

    static void LatchLines(uint32_t first, uint32_t end)
    {
        for (uint32_t y = first; y < end; ++y)
            KzvLatchLineScroll(y);
    }

    static uint16_t Pixel(uint32_t line, uint32_t x) { return Gfx.MainScreen[line * Gfx.PixelPitch + x]; }
};

TEST_F(ScanlineTest, LatchKeepsEachLinesScroll)
{
    Ppu.BG[0].HOffset = 5;
    Ppu.BG[0].VOffset = 9;
    Ppu.BG[3].HOffset = 77;
    KzvLatchLineScroll(3);
    EXPECT_EQ(BgLineScroll[3].BG[0].V, 10);
    EXPECT_EQ(BgLineScroll[3].BG[0].H, 5);
    EXPECT_EQ(BgLineScroll[3].BG[3].H, 77);
    EXPECT_EQ(PpuInternals.LatchedLineEnd, 4u);
    Ppu.BGMode = 7;
    Ppu.MatrixA = 0x100;
    Ppu.M7VOFS = -3;
    Ppu.BG[3].HOffset = 1;
    KzvLatchLineScroll(4);
    EXPECT_EQ(Mode7LineParams[4].MatrixA, 0x100);
    EXPECT_EQ(Mode7LineParams[4].M7VOFS, -3);
    EXPECT_EQ(BgLineScroll[4].BG[3].H, 0); // BG3/BG4 are not latched in mode 7
    KzvLatchLineScroll(1000);             // out of range: ignored
    EXPECT_EQ(PpuInternals.LatchedLineEnd, 5u);

    // A frame that is not drawn only gathers the sprite flags.
    PpuInternals.RenderThisFrame = 0;
    for (int s = 0; s < 33; ++s) {
        Ppu.OBJ[s].HPos = 0;
        Ppu.OBJ[s].VPos = 8;
    }
    PpuInternals.SpriteLinesDirty = 1;
    Ppu.Stat77Flags = 0;
    KzvLatchLineScroll(10);
    EXPECT_EQ(Ppu.Stat77Flags & 0x40, 0x40);
    EXPECT_EQ(PpuInternals.LatchedLineEnd, 5u);
}

TEST_F(ScanlineTest, ForcedBlankBlacksOutExactlyThePendingLines)
{
    std::fill(Gfx.ScreenStore.begin(), Gfx.ScreenStore.end(), kSentinel);
    Io(0x212C) = 0x01;
    Ppu.ForcedBlanking = 1;
    PpuInternals.FirstUndrawnLine = 10;
    PpuInternals.LatchedLineEnd = 21;
    KzvRenderToLine();
    for (uint32_t y = 9; y <= 21; ++y) {
        const bool blank = y >= 10 && y <= 20;
        EXPECT_EQ(Pixel(y, 0), blank ? 0 : kSentinel) << y;
        EXPECT_EQ(Pixel(y, 255), blank ? 0 : kSentinel) << y;
        EXPECT_EQ(Pixel(y, 256), kSentinel) << y;
    }
    EXPECT_EQ(PpuInternals.FirstUndrawnLine, 21u);
    EXPECT_EQ(Gfx.MainDepth[15 * 512], 0); // no layer drawn
}

TEST_F(ScanlineTest, SwitchToModeFiveDoublesTheLinesAlreadyDrawn)
{
    for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            Gfx.MainScreen[y * 512 + x] = static_cast<uint16_t>(y * 256 + x);
    PpuInternals.FirstUndrawnLine = 100;
    PpuInternals.LatchedLineEnd = 100;
    Ppu.BGMode = 5;
    LatchLines(100, 101);
    KzvRenderToLine();
    EXPECT_EQ(PpuInternals.WideFrame, 1);
    EXPECT_EQ(PpuInternals.FrameWidth, 512u);
    for (uint32_t y = 0; y < 100; y += 33)
        for (uint32_t x = 0; x < 256; ++x) {
            ASSERT_EQ(Pixel(y, 2 * x), static_cast<uint16_t>(y * 256 + x)) << y << " " << x;
            ASSERT_EQ(Pixel(y, 2 * x + 1), static_cast<uint16_t>(y * 256 + x)) << y << " " << x;
        }
}

TEST_F(ScanlineTest, FrameWithoutWritesIsDrawnInOnePassAtFrameEnd)
{
    SetColour(0, 0x7C00); // backdrop blue
    SetColour(1, 0x001F); // BG1 colour 1 red
    SolidTile(0x0000 + 16, 2, 1);
    FillMap(0x800, 1);
    Ppu.BG[0].SCBase = 0x400;
    Io(0x212C) = 0x01;
    Ppu.BGMode = 0;
    LatchLines(0, 224);
    KzvFinishFrame();
    EXPECT_EQ(PpuInternals.FirstUndrawnLine, 224u);
    EXPECT_EQ(Pixel(0, 0), 0xF800);
    EXPECT_EQ(Pixel(223, 255), 0xF800);
    EXPECT_EQ(Gfx.MainDepth[100 * 512 + 7], 0x20 + 11);

    // Layer hidden: the backdrop shows.
    KzvBeginFrame();
    Settings.LayerMask = 0x01;
    LatchLines(0, 224);
    KzvRenderToLine();
    EXPECT_EQ(Pixel(50, 50), 0x001F);
}

// The direct-colour table follows the brightness only while CGWSEL bit 0 is set: an 8-bit layer
// in direct colour shows the brightness of its pass after brightness writes made while the bit
// was clear, once a write sets the bit, and after a state load.
TEST_F(ScanlineTest, DirectColourLayerShowsTheBrightnessOfItsPass)
{
    SolidTile(0x0040, 8, 0xFF);
    FillMap(0x800, 0x1C01); // tile 1, palette group 7
    Ppu.BG[0].SCBase = 0x400;
    Io(0x212C) = 0x01;
    Io(0x2130) = 0x01;
    Ppu.BGMode = 3;
    LatchLines(0, 224);
    KzvRenderToLine();
    EXPECT_EQ(Pixel(10, 10), 0xF7BC); // R 30, G 30, B 28

    Io(0x2130) = 0x00;
    KzvWritePpuRegister(0x08, 0x2100);
    KzvWritePpuRegister(0x04, 0x2100);
    KzvWritePpuRegister(0x08, 0x2100);
    KzvWritePpuRegister(0x01, 0x2130);
    KzvBeginFrame();
    LatchLines(0, 224);
    KzvRenderToLine();
    EXPECT_EQ(Pixel(10, 10), 0x842F); // at brightness 8: R 16, G 16, B 15

    Ppu.Brightness = 0;
    KzvPpuAfterStateLoad();
    Ppu.ForcedBlanking = 0;
    KzvBeginFrame();
    LatchLines(0, 224);
    KzvRenderToLine();
    EXPECT_EQ(Pixel(10, 10), 0x0000);
}

TEST_F(ScanlineTest, BgThreePriorityTilesCoverTheFrontSprites)
{
    SetColour(1, 0x001F);       // BG3 palette 0 colour 1: red
    SetColour(0x80 + 1, 0x03E0); // sprite palette 0 colour 1: green
    Ppu.BGMode = 1;
    SolidTile(0x0000 + 16, 2, 1); // BG3 tile 1 (2 bpp, name base 0)
    FillMap(0x800, 0x2001);       // priority tiles
    Ppu.BG[2].SCBase = 0x400;
    SolidTile(0x4000 + 32, 4, 1); // sprite tile 1 (4 bpp, OBJ base 0x4000)
    Ppu.OBJNameBase = 0x4000;
    Ppu.OBJ[0] = {};
    Ppu.OBJ[0].HPos = 40;
    Ppu.OBJ[0].VPos = 40;
    Ppu.OBJ[0].Name = 1;
    Ppu.OBJ[0].Priority = 3;
    PpuInternals.SpriteLinesDirty = 1;
    Io(0x212C) = 0x14; // BG3 and sprites
    Ppu.BG3Priority = 1;
    LatchLines(0, 224);
    KzvRenderToLine();
    EXPECT_EQ(Pixel(44, 44), 0xF800); // BG3 in front

    KzvBeginFrame();
    Ppu.BG3Priority = 0;
    LatchLines(0, 224);
    KzvRenderToLine();
    EXPECT_EQ(Pixel(44, 44), 0x07E0); // the sprite in front
    EXPECT_EQ(Pixel(44, 60), 0xF800);
}

TEST_F(ScanlineTest, SubScreenAddendAddsToTheMainScreen)
{
    SetColour(1, 0x0010);  // BG1 colour 1: red 16
    SetColour(2, 0x4000);  // BG2 colour 2 of palette 0: blue 16 (2 bpp, mode 0: BG2 starts at 0x20)
    SetColour(0x22, 0x4000);
    Ppu.BGMode = 0;
    SolidTile(16, 2, 1);  // tile 1: colour 1
    SolidTile(32, 2, 2);  // tile 2: colour 2
    FillMap(0x800, 1);
    FillMap(0x1000, 2);
    Ppu.BG[0].SCBase = 0x400;
    Ppu.BG[1].SCBase = 0x800;
    Io(0x212C) = 0x01; // BG1 on the main screen
    Io(0x212D) = 0x02; // BG2 on the sub screen
    Io(0x2130) = 0x02; // sub screen as the addend
    Io(0x2131) = 0x01; // add, for BG1
    LatchLines(0, 224);
    KzvRenderToLine();
    EXPECT_EQ(Pixel(10, 10), KzvRgb565(16, 0, 16));
    EXPECT_EQ(Gfx.SubDepth[10 * 512 + 10] & 0x20, 0x20);

    KzvBeginFrame();
    Io(0x2131) = 0x00; // no colour math
    LatchLines(0, 224);
    KzvRenderToLine();
    EXPECT_EQ(Pixel(10, 10), KzvRgb565(16, 0, 0));
}

TEST_F(ScanlineTest, SubScreenBackdropLeavesTheFixedColourAsTheAddend)
{
    SetColour(0, 0x03E0); // backdrop: green 31, never an addend
    SetColour(1, 0x0010); // BG1 colour 1: red 16
    SetColour(0x22, 0x4000); // BG2 colour 2 (mode 0 palette 1): blue 16
    Ppu.BGMode = 0;
    SolidTile(16, 2, 1);
    SolidTile(32, 2, 2);
    FillMap(0x800, 1);
    FillMap(0x1000, 0); // tile 0 is blank: the sub screen shows its backdrop ...
    Memory.Vram[0x1000] = 2; // ... except under the first map column
    Ppu.BG[0].SCBase = 0x400;
    Ppu.BG[1].SCBase = 0x800;
    Ppu.FixedColourRed = 0;
    Ppu.FixedColourGreen = 0;
    Ppu.FixedColourBlue = 8;
    Io(0x212C) = 0x01;
    Io(0x212D) = 0x02;
    Io(0x2130) = 0x02;
    Io(0x2131) = 0x41; // half add, for BG1
    LatchLines(0, 224);
    KzvRenderToLine();
    EXPECT_EQ(Pixel(3, 4), KzvRgb565(8, 0, 8));    // halved with the sub-screen layer
    EXPECT_EQ(Pixel(3, 40), KzvRgb565(16, 0, 8));  // the fixed colour added, not halved
    EXPECT_EQ(Pixel(100, 255), KzvRgb565(16, 0, 8));
}

TEST_F(ScanlineTest, PaletteChangedBetweenBatchesShowsInTheFixedColourSums)
{
    SetColour(1, 0x0010); // BG1 colour 1: red 16
    Ppu.BGMode = 0;
    SolidTile(16, 2, 1);
    FillMap(0x800, 1);
    FillMap(0x1000, 0); // the sub screen shows only its backdrop: the fixed colour is added
    Ppu.BG[0].SCBase = 0x400;
    Ppu.BG[1].SCBase = 0x800;
    Ppu.FixedColourBlue = 8;
    Io(0x212C) = 0x01;
    Io(0x212D) = 0x02;
    Io(0x2130) = 0x02;
    Io(0x2131) = 0x41;
    const uint16_t colours[3] = {0x0010, 0x0208, 0x0010}; // red 16; red 8 and green 16; red 16
    for (uint32_t batch = 0; batch < 3; ++batch) {
        SetColour(1, colours[batch]);
        LatchLines(70 * batch, 70 * batch + 70);
        KzvRenderToLine();
    }
    EXPECT_EQ(Pixel(30, 40), KzvRgb565(16, 0, 8));
    EXPECT_EQ(Pixel(100, 40), KzvRgb565(8, 16, 8));
    EXPECT_EQ(Pixel(180, 40), KzvRgb565(16, 0, 8));
}

TEST_F(ScanlineTest, SpritesOnBothScreensShowOnTheMainScreenByItsOwnWindowsAndMath)
{
    SetColour(0, 0x0080);        // backdrop: green 4
    SetColour(1, 0x0010);        // BG1 colour 1: red 16
    SetColour(0xC0 + 1, 0x4000); // sprite palette 4 (one that takes colour math) colour 1: blue 16
    Ppu.BGMode = 1;
    SolidTile(32, 4, 1); // BG1 tile 1 (4 bpp)
    Ppu.BG[0].SCBase = 0x400;
    FillMap(0x800, 0);
    for (int row = 0; row < 32; ++row)
        for (int column = 0; column < 16; ++column) // BG1 over the left half only
            Memory.Vram[0x800 + 2 * (32 * row + column)] = 1;
    SolidTile(0x4000 + 32, 4, 1);
    Ppu.OBJNameBase = 0x4000;
    const int16_t x[3] = {40, 80, 200};
    const uint8_t priority[3] = {3, 0, 0}; // the second one behind BG1
    for (int k = 0; k < 3; ++k) {
        Ppu.OBJ[k] = {};
        Ppu.OBJ[k].HPos = x[k];
        Ppu.OBJ[k].VPos = 40;
        Ppu.OBJ[k].Name = 1;
        Ppu.OBJ[k].Priority = priority[k];
        Ppu.OBJ[k].Palette = 4;
    }
    Ppu.Window1Left = 30;
    Ppu.Window1Right = 60;
    Io(0x212C) = 0x11; // BG1 and sprites on the main screen
    Io(0x212D) = 0x10; // sprites on the sub screen
    const uint16_t blue16 = KzvRgb565(0, 0, 16), backdrop = KzvRgb565(0, 4, 0);
    struct Case {
        const char *name;
        uint8_t cgwsel, cgadsub, colourWindow;
        uint16_t front, behindBg1, alone, bare;
    };
    const Case cases[] = {
        // The sprite in front and the lone one as they are; BG1 halved with the sprite under it.
        {"half add for BG1", 0x02, 0x41, 0, blue16, KzvRgb565(8, 0, 8), blue16, backdrop},
        // Black inside the colour window (x 30-60), on the main screen only: BG1 halves with the
        // sub screen's sprite as before.
        {"black in the window", 0x82, 0x41, 1, 0, KzvRgb565(8, 0, 8), blue16, backdrop},
        // Black everywhere: BG1's black plus the sprite under it, not halved where clipped to
        // black; the rest black.
        {"black everywhere", 0xC2, 0x41, 0, 0, blue16, 0, 0},
        // Sprite colour math: each sprite adds the same sprite from the sub screen.
        {"add for sprites", 0x02, 0x10, 0, KzvRgb565(0, 0, 31), KzvRgb565(16, 0, 0), KzvRgb565(0, 0, 31), backdrop},
    };
    for (const Case &c : cases) {
        KzvBeginFrame();
        Io(0x2130) = c.cgwsel;
        Io(0x2131) = c.cgadsub;
        Ppu.ClipWindow1Enable[5] = c.colourWindow;
        Ppu.ClipWindow1Inside[5] = 1;
        Ppu.RecomputeClipWindows = 1;
        PpuInternals.SpriteLinesDirty = 1;
        LatchLines(0, 224);
        KzvRenderToLine();
        EXPECT_EQ(Pixel(44, 44), c.front) << c.name;
        EXPECT_EQ(Pixel(44, 84), c.behindBg1) << c.name;
        EXPECT_EQ(Pixel(44, 204), c.alone) << c.name;
        EXPECT_EQ(Pixel(44, 150), c.bare) << c.name;
        EXPECT_EQ(Pixel(30, 204), c.bare) << c.name;
    }
}

// The console fetches a line's sprite tiles in the H-blank before it, from dot 274 (cycle 1096):
// force blank at that moment leaves the next line without sprites, even when it is lifted again
// before that line is drawn. Lines run through the scanline events, $2100 written at its cycles.
TEST_F(ScanlineTest, ForceBlankAtTheHBlankStartRemovesTheNextLinesSprites)
{
    SetColour(0, 0x7C00);        // backdrop blue
    SetColour(0x80 + 1, 0x03E0); // sprite palette 0 colour 1: green
    SolidTile(0x4000 + 32, 4, 1);
    Ppu.OBJNameBase = 0x4000;
    Ppu.OBJ[0] = {};
    Ppu.OBJ[0].HPos = 40;
    Ppu.OBJ[0].VPos = 40; // 8 x 8: lines 40-47, drawn while V is 41-48
    Ppu.OBJ[0].Name = 1;
    Io(0x212C) = 0x10;
    Io(0x2100) = 0x0F;
    Settings.RegionPal = false;
    KzvSetRegionTimings();
    Timings.WRAMRefreshPos = 538;
    Timings.NMITriggerPos = kNeverNmi;
    Timings.NextIRQTimer = kNeverIrq;
    const uint16_t green = KzvRgb565(0, 31, 0), blue = KzvRgb565(0, 0, 31);
    struct Case {
        const char *name;
        int32_t on, off; // cycles of line 43 at which force blank is set and lifted
        uint16_t line43; // what the sprite's pixel shows on the line drawn after line 43
    };
    const Case cases[] = {
        {"over the H-blank start (dots 246-282)", 984, 1128, blue},
        {"lifted just before it", 984, 1090, green},
    };
    for (const Case &c : cases) {
        Cpu = KzvCpuState{};
        Cpu.V_Counter = 1;
        Cpu.WhichEvent = EventRenderLine;
        Cpu.NextEvent = Timings.RenderPos;
        KzvBeginFrame();
        const auto runTo = [](int32_t line, int32_t cycle) {
            while (Cpu.V_Counter < line || (Cpu.V_Counter == line && Cpu.Cycles < cycle))
                KzvAddCycles(2);
        };
        runTo(43, c.on);
        KzvWritePpuRegister(0x8F, 0x2100);
        runTo(43, c.off);
        KzvWritePpuRegister(0x0F, 0x2100);
        runTo(60, 0);
        KzvRenderToLine();
        EXPECT_EQ(Pixel(42, 44), green) << c.name;
        EXPECT_EQ(Pixel(43, 44), c.line43) << c.name;
        EXPECT_EQ(Pixel(43, 60), blue) << c.name;
        EXPECT_EQ(Pixel(44, 44), green) << c.name;
    }
}

TEST_F(ScanlineTest, HiresInterlaceStartedMidFrameDoublesTheLayout)
{
    PpuInternals.BgInterlace = 1; // switched on by a $2133 write after the frame start
    Ppu.BGMode = 5;
    LatchLines(0, 10);
    KzvRenderToLine();
    EXPECT_EQ(PpuInternals.DoubleHeight, 1);
    EXPECT_EQ(PpuInternals.FrameHeight, 448u);
    EXPECT_EQ(Gfx.LineStep, 1024u);
    EXPECT_EQ(Gfx.InterlaceFieldsLeft, 2);
    EXPECT_EQ(PpuInternals.FrameWidth, 512u);
}

} // namespace
