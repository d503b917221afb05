// Frame lifecycle: the frame layout, the info message, frame counters and the save-RAM countdown.
#include "draw_fixture.h"

#include "core/cpu/cpu_state.h"
#include "core/ppu/frame.h"

namespace {

// Sets up globals by hand, calls the frame functions and checks what they leave in PpuInternals,
// Gfx, OverlayMessage and Cpu. The layout tests write the mode, the height and registers 0x2133
// and 0x213F before the call, because the layout is worked out there. The message and save-RAM
// tests repeat one call, as a frame is the unit in which those timers run.
class FrameTest : public kzvtest::DrawFixture {
protected:
    void SetUp() override
    {
        DrawFixture::SetUp();
        // The base set-up does not assign this global, so a message left by one test would
        // otherwise reach the next.
        OverlayMessage = {};
    }
};

TEST_F(FrameTest, LayoutFollowsModeHiresInterlaceAndOverscan)
{
    struct Case {
        uint8_t mode, setini;
        uint16_t screenHeight;
        uint32_t width, height, lineStep;
    } cases[] = {
        {1, 0x00, 224, 256, 224, 512},  {5, 0x00, 224, 512, 224, 512},  {6, 0x00, 239, 512, 239, 512},
        {1, 0x08, 224, 512, 224, 512},  {1, 0x01, 224, 256, 448, 1024}, {5, 0x01, 239, 512, 478, 1024},
        {7, 0x04, 239, 256, 239, 512},
    };
    for (const Case &c : cases) {
        Ppu.BGMode = c.mode;
        Io(0x2133) = c.setini;
        Ppu.ScreenHeight = c.screenHeight;
        // An interlaced case leaves a field pending, which could influence how the next case is
        // laid out.
        Gfx.InterlaceFieldsLeft = 0;
        KzvBeginFrame();
        EXPECT_EQ(PpuInternals.FrameWidth, c.width) << int(c.mode) << " " << int(c.setini);
        EXPECT_EQ(PpuInternals.FrameHeight, c.height) << int(c.mode) << " " << int(c.setini);
        EXPECT_EQ(Gfx.LineStep, c.lineStep);
        EXPECT_EQ(Gfx.BytePitch, 1024u);
        EXPECT_EQ(PpuInternals.WideFrame, c.width == 512);
        EXPECT_EQ(PpuInternals.DoubleHeight, c.height > 239);
        EXPECT_EQ(PpuInternals.LatchedLineEnd, 0u);
        EXPECT_EQ(Ppu.RecomputeClipWindows, 1);
    }
}

// With one field pending, the odd field brings the count to 0 and the layout follows the register
// again: 224 lines. With two pending, the odd field keeps the 448 lines although 0x2133 is already
// 0.
TEST_F(FrameTest, SecondInterlacedFieldKeepsTheFirstFieldsLayout)
{
    Io(0x2133) = 0x01;
    KzvBeginFrame(); // first field: counts one pending field
    EXPECT_EQ(Gfx.InterlaceFieldsLeft, 1);
    Io(0x213F) = 0x80;
    Io(0x2133) = 0x00; // interlace switched off before the odd field
    KzvBeginFrame();
    EXPECT_EQ(Gfx.InterlaceFieldsLeft, 0);
    EXPECT_EQ(PpuInternals.FrameHeight, 224u); // one field pending at most: laid out anew
    Io(0x2133) = 0x01;
    Io(0x213F) = 0x00;
    KzvBeginFrame();
    Io(0x2133) = 0x00;
    Io(0x213F) = 0x80;
    Gfx.InterlaceFieldsLeft = 2; // as set when hi-res interlace began inside the frame
    KzvBeginFrame();
    EXPECT_EQ(PpuInternals.FrameHeight, 448u); // odd field of a pair: layout kept
    EXPECT_EQ(PpuInternals.DoubleHeight, 1);
}

TEST_F(FrameTest, DisplayModeAfterALoadTouchesNoCounters)
{
    Ppu.BGMode = 5;
    Io(0x2133) = 0x01;
    Ppu.ScreenHeight = 239;
    const uint32_t frames = PpuInternals.FrameCounter;
    KzvApplyDisplayMode();
    EXPECT_EQ(PpuInternals.FrameWidth, 512u);
    EXPECT_EQ(PpuInternals.FrameHeight, 478u);
    EXPECT_EQ(PpuInternals.FrameCounter, frames);
    EXPECT_EQ(PpuInternals.FramesDrawnThisSecond, 0u);
}

TEST_F(FrameTest, InfoMessageLastsItsFramesAndCountersRollOverEachSecond)
{
    Settings.InfoMessageFrames = 120;
    KzvShowInfoText("Hello");
    EXPECT_STREQ(OverlayMessage.Text, "Hello");
    for (int i = 1; i <= 119; ++i)
        KzvBeginFrame();
    EXPECT_STREQ(OverlayMessage.Text, "Hello");
    KzvBeginFrame();
    EXPECT_STREQ(OverlayMessage.Text, "");
    // 120 frames at 60 per second end exactly on the second rollover, so the finished second holds
    // a full 60.
    EXPECT_EQ(PpuInternals.FramesDrawnLastSecond, 60u);
    EXPECT_EQ(PpuInternals.FrameCounter, 120u);

    Settings.InfoMessageFrames = 0; // messages switched off
    KzvShowInfoText("Ignored");
    EXPECT_STREQ(OverlayMessage.Text, "");

    Settings.InfoMessageFrames = 5;
    // Longer than the message buffer: the text is cut to leave room for its terminator.
    std::string longText(400, 'x');
    KzvShowInfoText(longText.c_str());
    EXPECT_EQ(std::strlen(OverlayMessage.Text), sizeof OverlayMessage.Text - 1);
}

TEST_F(FrameTest, SaveRamCountdownRunsOneSecondOfFrames)
{
    Cpu.SramChanged = 1;
    Cpu.SramSaveCountdown = 0;
    Settings.SramAutoSaveSeconds = 1;
    // The first call only loads the countdown, 1 second x 60 frames. The change flag therefore
    // survives 1 + 59 calls and is cleared by the 61st.
    KzvFinishFrame();
    EXPECT_EQ(Cpu.SramSaveCountdown, 60);
    for (int i = 0; i < 59; ++i)
        KzvFinishFrame();
    EXPECT_EQ(Cpu.SramChanged, 1);
    KzvFinishFrame();
    EXPECT_EQ(Cpu.SramChanged, 0);

    Cpu.SramChanged = 1;
    // With a delay of 0 the flag is cleared within the same call, with no countdown first.
    Settings.SramAutoSaveSeconds = 0;
    KzvFinishFrame();
    EXPECT_EQ(Cpu.SramChanged, 0);
}

} // namespace
