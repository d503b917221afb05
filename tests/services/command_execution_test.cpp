// Command execution: joypad buttons with turbo, sticky and toggle, the other devices, axes,
// pseudo-pointers and pseudo-buttons, multis, reports of the wrong kind, deferred resets.
#include "controls_fixture.h"

#include "core/services/emulator_commands.h"

namespace {

using kzvtest::ControlsTest;
using kzvtest::StderrOf;

// Runs the per-frame turbo step of the joypads on the ports.
void EndFrames(int n)
{
    for (int i = 0; i < n; ++i)
        KzvControlsEndFrame();
}

TEST_F(ControlsTest, NewestDirectionWins)
{
    MapButton(1, "Joypad1 Left");
    MapButton(2, "Joypad1 Right");
    MapButton(3, "Joypad1 Up");
    Press(1);
    Press(2);
    EXPECT_EQ(Pad(0), kButtonRight);
    Press(3);
    EXPECT_EQ(Pad(0), kButtonRight | kButtonUp);
    Release(2);
    EXPECT_EQ(Pad(0), kButtonUp);
    Settings.OpposingDirections = 1;
    Press(1);
    Press(2);
    EXPECT_EQ(Pad(0), kButtonLeft | kButtonRight | kButtonUp);
}

TEST_F(ControlsTest, TurboButtonsFlipEveryTurboSpeedFrames)
{
    MapButton(1, "Joypad1 Turbo A");
    Press(1);
    Release(1);
    EndFrames(3);
    EXPECT_EQ(Pad(0), 0) << "a turbo press within one frame never reaches the console";

    Press(1);
    EXPECT_EQ(Pad(0), 0);
    std::vector<uint16_t> seen;
    for (int f = 0; f < 4; ++f) {
        EndFrames(1);
        seen.push_back(Pad(0));
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{kButtonA, 0, kButtonA, 0}));
    Controls.TurboSpeed = 3;
    seen.clear();
    for (int f = 0; f < 6; ++f) {
        EndFrames(1);
        seen.push_back(Pad(0));
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{0, 0, kButtonA, kButtonA, kButtonA, 0}));
    Release(1);
    EndFrames(3);
    EXPECT_EQ(Pad(0), 0);
}

TEST_F(ControlsTest, StickyAndToggles)
{
    MapButton(1, "Joypad1 Sticky B");
    Press(1);
    Release(1);
    EXPECT_EQ(Pad(0), kButtonB);
    Press(1);
    EXPECT_EQ(Pad(0), 0);
    Release(1);
    EXPECT_EQ(Pad(0), 0);

    // A toggled turbo makes a plain press act as turbo, and a turbo press as plain.
    MapButton(2, "Joypad1 ToggleTurbo A");
    MapButton(3, "Joypad1 A");
    MapButton(4, "Joypad1 Turbo A");
    Press(2);
    Release(2);
    EXPECT_EQ(Controls.Joypads[0].ToggledTurbo, kButtonA);
    EXPECT_EQ(Pad(0), 0);
    Press(3);
    EXPECT_EQ(Pad(0), 0);
    EXPECT_EQ(Controls.Joypads[0].TurboHeld, kButtonA);
    Release(3);
    Press(4);
    EXPECT_EQ(Pad(0), kButtonA);
    Release(4);
    EXPECT_EQ(Pad(0), 0);

    // A sticky turbo: each press switches the turbo on or off; off releases the button.
    MapButton(5, "Joypad2 StickyTurbo X");
    Press(5);
    Release(5);
    EXPECT_EQ(Controls.Joypads[1].TurboHeld, kButtonX);
    Controls.Joypads[1].Buttons = kButtonX;
    Press(5);
    EXPECT_EQ(Controls.Joypads[1].TurboHeld, 0);
    EXPECT_EQ(Pad(1), 0);
}

TEST_F(ControlsTest, OtherDevicesButtons)
{
    MapButton(1, "Mouse2 LR");
    Press(1);
    EXPECT_EQ(Controls.Mice[1].Buttons, 0xC1);
    Release(1);
    EXPECT_EQ(Controls.Mice[1].Buttons, 0x01);

    MapButton(2, "Justifier2 AimOffscreen Trigger+Start");
    Press(2);
    EXPECT_EQ(Controls.Justifier.Buttons, 0x50);
    EXPECT_EQ(Controls.Justifier.Offscreen[1], 1);
    Release(2);
    EXPECT_EQ(Controls.Justifier.Buttons, 0);
    EXPECT_EQ(Controls.Justifier.Offscreen[1], 0);

    MapButton(3, "MacsRifle Trigger");
    Press(3);
    EXPECT_EQ(Controls.MacsRifle.Buttons, 1);
    Release(3);
    EXPECT_EQ(Controls.MacsRifle.Buttons, 0);
}

TEST_F(ControlsTest, SuperScopeButtonsAndTheImmediateLatch)
{
    Select(ControllerJoypad, 0, ControllerSuperScope, 0);
    MapButton(1, "Superscope Fire");
    MapButton(2, "Superscope ToggleTurbo");
    MapButton(3, "Superscope AimOffscreen");
    MapButton(4, "Superscope Pause");
    Controls.SuperScope.X = 100;
    Controls.SuperScope.Y = 50;
    Press(1);
    EXPECT_EQ(Controls.SuperScope.Held, kScopeFire);
    EXPECT_EQ(Controls.SuperScope.Pending, kScopeFire);
    EXPECT_EQ(Ppu.GunHLatch, 140);
    EXPECT_EQ(Ppu.GunVLatch, 51);
    Release(1);
    EXPECT_EQ(Controls.SuperScope.Held, 0);
    EXPECT_EQ(Controls.SuperScope.Pending, 0);

    // Turbo switched on while Fire is held puts Fire into Pending; switched off takes it out.
    Press(1);
    Controls.SuperScope.Pending = 0;
    Press(2);
    EXPECT_EQ(Controls.SuperScope.Held, kScopeFire | kScopeTurbo);
    EXPECT_EQ(Controls.SuperScope.Pending, kScopeFire);
    Press(2);
    EXPECT_EQ(Controls.SuperScope.Pending, 0);
    Release(1);

    // Aiming off-screen: no latch; its Pending bit is left for the next latch.
    Ppu.GunVLatch = kNoGunLatch;
    Press(3);
    Press(1);
    EXPECT_EQ(Ppu.GunVLatch, kNoGunLatch);
    Controls.SuperScope.Pending |= kScopeOffscreen;
    Release(3);
    EXPECT_EQ(Controls.SuperScope.Pending & kScopeOffscreen, kScopeOffscreen);
    Press(4);
    EXPECT_EQ(Controls.SuperScope.Pending & kScopePause, kScopePause);
}

TEST_F(ControlsTest, JoypadAxisAtItsThreshold)
{
    // Axis commands are mapped by the front end into the map itself.
    ControlMap[3] = Parse("Joypad1 Axis Left/Right T=50%"); // T = 127
    const int t = 127 * 127 + 127;
    const struct {
        int value;
        uint16_t buttons;
    } cases[] = {{t, 0}, {t + 1, kButtonRight}, {-t + 1, 0}, {-t, kButtonLeft}, {0, 0}, {32767, kButtonRight},
                 {-32768, kButtonLeft}};
    for (const auto &c : cases) {
        KzvReportAxis(3, static_cast<int16_t>(c.value));
        EXPECT_EQ(Pad(0), c.buttons) << c.value;
    }
    // Inverted pair; the other buttons stay, turbo is dropped for the pair.
    ControlMap[4] = Parse("Joypad1 Axis Down/Up T=0.5%");
    Controls.Joypads[0].Buttons = kButtonA;
    Controls.Joypads[0].TurboHeld = kButtonUp | kButtonA;
    KzvReportAxis(4, 1000);
    EXPECT_EQ(Pad(0), kButtonA | kButtonUp);
    EXPECT_EQ(Controls.Joypads[0].TurboHeld, kButtonA);
    KzvReportAxis(4, -1000);
    EXPECT_EQ(Pad(0), kButtonA | kButtonDown);
    KzvReportAxis(4, -32768); // negating -32768 leaves it: the negative button again
    EXPECT_EQ(Pad(0), kButtonA | kButtonUp);
}

TEST_F(ControlsTest, AxisToPseudoButtonsReportsChanges)
{
    ControlMap[1] = Parse("AxisToButtons 3/4 T=50%");
    MapButton(KzvPseudoButtonId(3), "Joypad1 Left");
    MapButton(KzvPseudoButtonId(4), "Joypad1 Right");
    KzvReportAxis(1, 20000);
    EXPECT_EQ(Controls.PseudoButtonStates[4], 1);
    EXPECT_EQ(Pad(0), kButtonRight);
    KzvReportAxis(1, -20000);
    EXPECT_EQ(Controls.PseudoButtonStates[4], 0);
    EXPECT_EQ(Controls.PseudoButtonStates[3], 1);
    EXPECT_EQ(Pad(0), kButtonLeft);
    KzvReportAxis(1, 0);
    EXPECT_EQ(Pad(0), 0);
}

TEST_F(ControlsTest, PseudoPointersGlide)
{
    ASSERT_TRUE(KzvMapPointer(KzvPseudoPointerId(0), Parse("Pointer Mouse1"), false));
    MapButton(1, "ButtonToPointer 1r Var");
    MapButton(2, "ButtonToPointer 1d Fast");
    Press(1);
    std::vector<int> xs;
    for (int f = 0; f < 10; ++f) {
        KzvControlsEndFrame();
        xs.push_back(Controls.PseudoPointers[0].X);
    }
    EXPECT_EQ(xs, (std::vector<int>{1, 3, 6, 10, 15, 21, 28, 36, 44, 52}));
    EXPECT_EQ(Controls.Mice[0].X, 52) << "the pseudo-pointer reports every frame";
    Press(2);
    KzvControlsEndFrame();
    EXPECT_EQ(Controls.PseudoPointers[0].Y, 8);
    for (int f = 0; f < 40; ++f)
        KzvControlsEndFrame();
    EXPECT_EQ(Controls.PseudoPointers[0].X, 255);
    EXPECT_EQ(Controls.PseudoPointers[0].Y, 223);
    Release(1);
    Release(2);
    EXPECT_EQ(Controls.PseudoPointers[0].HorizontalSpeed, 0);
    EXPECT_EQ(Controls.PseudoPointers[0].VerticalSpeed, 0);

    // An unmapped pseudo-pointer neither moves nor reports.
    MapButton(3, "ButtonToPointer 2l Fast");
    Controls.PseudoPointers[1].X = 100;
    Press(3);
    KzvControlsEndFrame();
    EXPECT_EQ(Controls.PseudoPointers[1].X, 100);

    // Axis to pointer: full tilt Fast is 8, Var is 1 with acceleration; a running motion stays.
    ControlMap[4] = Parse("AxisToPointer 3h Fast");
    ControlMap[5] = Parse("AxisToPointer 4v -Var");
    KzvReportAxis(4, 32767);
    EXPECT_EQ(Controls.PseudoPointers[2].HorizontalSpeed, 8);
    EXPECT_EQ(Controls.PseudoPointers[2].HorizontalAccelerate, 0);
    KzvReportAxis(4, 16000);
    EXPECT_EQ(Controls.PseudoPointers[2].HorizontalSpeed, 8);
    KzvReportAxis(4, 0);
    EXPECT_EQ(Controls.PseudoPointers[2].HorizontalSpeed, 0);
    KzvReportAxis(5, 32767);
    EXPECT_EQ(Controls.PseudoPointers[3].VerticalSpeed, -1);
    EXPECT_EQ(Controls.PseudoPointers[3].VerticalAccelerate, 1);
}

TEST_F(ControlsTest, PointersMoveTheirDevicesAsReported)
{
    ASSERT_TRUE(KzvMapPointer(1, Parse("Pointer Mouse1+Superscope+Justifier2+MacsRifle"), false));
    // Off the frame on both axes: every named device takes the aim as it stands.
    KzvReportPointer(1, 300, -20);
    EXPECT_EQ(Controls.Mice[0].X, 300);
    EXPECT_EQ(Controls.Mice[0].Y, -20);
    EXPECT_EQ(Controls.SuperScope.X, 300);
    EXPECT_EQ(Controls.SuperScope.Y, -20);
    EXPECT_EQ(Controls.Justifier.X[1], 300);
    EXPECT_EQ(Controls.Justifier.Y[1], -20);
    EXPECT_EQ(Controls.Justifier.X[0], 0) << "Justifier 1 is not named";
    EXPECT_EQ(Controls.MacsRifle.X, 300);
    EXPECT_EQ(Controls.MacsRifle.Y, -20);
    KzvReportPointer(1, 17, 500);
    EXPECT_EQ(Controls.SuperScope.X, 17);
    EXPECT_EQ(Controls.SuperScope.Y, 500);
}

TEST_F(ControlsTest, AnOffScreenRifleAimLatchesNoDotOfTheFrame)
{
    // The rifle's latch is its aim plus (76, 42) every frame; aimed above and left of the frame
    // it lies before the first dot and line, where the beam is never found.
    Select(ControllerJoypad, 0, ControllerMacsRifle, 0);
    ASSERT_TRUE(KzvMapPointer(1, Parse("Pointer MacsRifle"), false));
    KzvReportPointer(1, -100, -60);
    KzvControlsEndFrame();
    EXPECT_EQ(int16_t(Ppu.GunHLatch), -24);
    EXPECT_EQ(int16_t(Ppu.GunVLatch), -18);
    KzvReportPointer(1, 300, 250);
    KzvControlsEndFrame();
    EXPECT_EQ(Ppu.GunHLatch, 376);
    EXPECT_EQ(Ppu.GunVLatch, 292);
}

TEST_F(ControlsTest, MultisPressReleaseAndWait)
{
    MapButton(1, "{Joypad1 A,Joypad1 B}");
    Press(1);
    EXPECT_EQ(Pad(0), kButtonA | kButtonB);
    Release(1);
    EXPECT_EQ(Pad(0), 0);

    MapButton(2, "+{+Joypad1 A,+Joypad1 B}");
    Press(2);
    Release(2);
    EXPECT_EQ(Pad(0), kButtonA | kButtonB) << "the '+' form ignores the release report";
    Controls.Joypads[0].Buttons = 0;

    MapButton(3, "{Joypad1 X;Joypad1 Y;-Joypad1 X}");
    Press(3);
    EXPECT_EQ(Pad(0), kButtonX);
    ASSERT_EQ(RunningMultis.size(), 1u);
    KzvControlsEndFrame();
    EXPECT_EQ(Pad(0), kButtonX | kButtonY);
    KzvControlsEndFrame();
    EXPECT_EQ(Pad(0), kButtonY);
    EXPECT_TRUE(RunningMultis.empty());

    // A multi of a multi.
    MapButton(4, "{MULTI#0,Joypad2 Start}");
    Controls.Joypads[0].Buttons = 0;
    Press(4);
    EXPECT_EQ(Pad(0), kButtonA | kButtonB);
    EXPECT_EQ(Pad(1), kButtonStart);
}

TEST_F(ControlsTest, RunningMultisSurviveNewStartsAndEndWithAStop)
{
    MapButton(1, "{Joypad1 A;Joypad1 B;Joypad1 X}");
    Press(1);
    Press(1);
    EXPECT_EQ(RunningMultis.size(), 2u);
    KzvControlsEndFrame();
    EXPECT_EQ(RunningMultis.size(), 2u);
    KzvControlsStopMultis();
    KzvControlsEndFrame();
    EXPECT_TRUE(RunningMultis.empty());
    EXPECT_EQ(Pad(0), kButtonA | kButtonB);
    EXPECT_EQ(KzvRunMulti(7, 0, true), -1);
    EXPECT_EQ(KzvRunMulti(0, 99, true), -1);
}

TEST_F(ControlsTest, WrongKindReportsPrintAndChangeNothing)
{
    MapButton(1, "Joypad1 A");
    ASSERT_TRUE(KzvMapPointer(2, Parse("Pointer Mouse1"), false));
    EXPECT_EQ(StderrOf([] { KzvReportPointer(1, 5, 5); }), "ERROR: KzvReportPointer called on button ID 0x00000001\n");
    EXPECT_EQ(StderrOf([] { KzvReportButton(2, true); }), "ERROR: KzvReportButton called on pointer ID 0x00000002\n");
    EXPECT_EQ(StderrOf([] { KzvReportAxis(1, 5); }), "ERROR: KzvReportAxis called on button ID 0x00000001\n");
    EXPECT_EQ(Controls.Mice[0].X, 0);
    EXPECT_EQ(Pad(0), 0);
    EXPECT_EQ(StderrOf([] { KzvReportButton(99, true); }), "") << "an unmapped id is ignored";
    ControlCommand odd;
    odd.Type = 77;
    EXPECT_EQ(StderrOf([&] { KzvApplyCommand(odd, 1, 0); }), "WARNING: Unknown command type 77\n");
}

TEST_F(ControlsTest, PollingAsksTheFrontEndOnlyForPolledIds)
{
    // This front end answers no poll: a polled button keeps its state.
    ASSERT_TRUE(KzvMapButton(1, Parse("Joypad1 A"), true));
    Press(1);
    KzvSetJoypadLatch(1);
    KzvSetJoypadLatch(0);
    EXPECT_EQ(Pad(0), kButtonA);
    EXPECT_NE(StderrOf([] { KzvPollDeviceSlot(15); }).find("slot 15"), std::string::npos);
    EXPECT_NE(StderrOf([] { KzvPollDeviceSlot(-1); }).find("slot -1"), std::string::npos);
}

// Emulator commands reach the emulator-command service, recorded here.
std::vector<std::pair<uint16_t, bool>> executed;
void Record(ControlCommand cmd, bool pressed)
{
    executed.emplace_back(cmd.CommandNumber(), pressed);
}
// A reset stops the controls' multis, as the machine's reset does.
void RecordAndStop(ControlCommand cmd, bool pressed)
{
    Record(cmd, pressed);
    KzvControlsStopMultis();
}

class EmulatorCommandTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        executed.clear();
        EmulatorCommandSink = Record;
    }
    void TearDown() override
    {
        EmulatorCommandSink = KzvExecuteEmulatorCommand;
        ControlsTest::TearDown();
    }
};

using Calls = std::vector<std::pair<uint16_t, bool>>;

TEST_F(EmulatorCommandTest, RunOncePerChangeOfTheButton)
{
    MapButton(1, "Pause");
    Press(1);
    Press(1);
    EXPECT_EQ(executed, (Calls{{17, true}}));
    Release(1);
    Press(1);
    EXPECT_EQ(executed, (Calls{{17, true}, {17, false}, {17, true}}));
    // Inside a multi it runs whenever the step runs.
    MapButton(2, "{Pause}");
    Press(2);
    Press(2);
    EXPECT_EQ(executed.size(), 5u);
}

TEST_F(EmulatorCommandTest, ResetsLoadsAndSavesWaitForTheFrameEnd)
{
    MapButton(1, "Reset");
    MapButton(2, "QuickLoad003");
    MapButton(3, "QuickSave003");
    MapButton(4, "Pause");
    KzvControlsEnterFrame();
    Press(3);
    Press(1);
    Press(2);
    Press(4);
    EXPECT_EQ(executed, (Calls{{17, true}})) << "other commands run at once";
    KzvControlsEnterFrame(); // the frame end inside the frame
    KzvControlsLeaveFrame();
    EXPECT_EQ(executed.size(), 1u);
    KzvControlsLeaveFrame();
    EXPECT_EQ(executed, (Calls{{17, true}, {32, true}, {40, true}, {21, true}})) << "in the order pressed";
    // Outside a frame (reports before the frame runs) they run at once.
    Release(1);
    EXPECT_EQ(executed.back(), (std::pair<uint16_t, bool>{40, false}));
    EXPECT_TRUE(KzvIsDeferredEmulatorCommand(45));  // SoftReset
    EXPECT_TRUE(KzvIsDeferredEmulatorCommand(16));  // LoadOopsFile
    EXPECT_TRUE(KzvIsDeferredEmulatorCommand(18));  // QuickLoad000
    EXPECT_TRUE(KzvIsDeferredEmulatorCommand(28));  // QuickLoad010
    EXPECT_TRUE(KzvIsDeferredEmulatorCommand(29));  // QuickSave000
    EXPECT_TRUE(KzvIsDeferredEmulatorCommand(39));  // QuickSave010
    EXPECT_FALSE(KzvIsDeferredEmulatorCommand(41)); // SaveFreezeFile, which does nothing
}

TEST_F(EmulatorCommandTest, AResetStepOfARunningMultiRunsAfterTheWalk)
{
    EmulatorCommandSink = RecordAndStop;
    MapButton(1, "{Joypad1 A;SoftReset;Joypad1 B}");
    MapButton(2, "{Joypad2 A;Joypad2 B;Joypad2 X}");
    Press(1);
    Press(2);
    ASSERT_EQ(RunningMultis.size(), 2u);
    KzvControlsEndFrame();
    // Both multis took their step of this frame; the reset then ended them.
    EXPECT_EQ(executed, (Calls{{45, true}}));
    EXPECT_EQ(Pad(1), kButtonA | kButtonB);
    EXPECT_TRUE(RunningMultis.empty());
    KzvControlsEndFrame();
    EXPECT_EQ(Pad(0), kButtonA);
}

} // namespace
