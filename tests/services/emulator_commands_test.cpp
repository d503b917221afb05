/*
 * Checks what the numbered emulator commands do to the settings and which message they put on
 * screen. A table covers the commands that change one value: each row prepares the value, sends
 * the command through Press and then reads the value back. Separate tests cover press and release,
 * swapping the joypads and the quick save files. Everything works on the global Settings, Controls
 * and OverlayMessage, so the fixture prepares them before a test and puts settings and message
 * back after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/memory/paths.h"
#include "core/memory/settings.h"
#include "core/ppu/frame.h"
#include "core/services/controls.h"
#include "core/services/emulator_commands.h"
#include "libretro/core_services.h"
#include "snapshot_fixture.h"

namespace {

using namespace kzvtest;

// Command numbers as the command names list them.
enum : uint16_t {
    ClipWindows = 1, DecEmuTurbo = 3, DecFrameRate = 4, DecFrameTime = 5, DecTurboSpeed = 6, EmuTurbo = 7,
    IncEmuTurbo = 10, IncFrameRate = 11, IncFrameTime = 12, IncTurboSpeed = 13, LoadOopsFile = 16, Pause = 17,
    // Numbered families are reached by adding an index. QuickLoad000 + 10 is 28, the last number
    // before QuickSave000 at 29, so an index above 10 would run a save instead of a load.
    QuickLoad000 = 18, QuickSave000 = 29, Screenshot = 43, SoundChannel0 = 46, SoundChannelsOn = 54,
    SwapJoypads = 55, ToggleBG0 = 56, ToggleBackdrop = 60, ToggleEmuTurbo = 61, ToggleSprites = 62,
    ToggleTransparency = 63,
};

// Sends only the press of a command and returns the message it left. The text is emptied first, so
// an empty result means that this command showed nothing.
std::string Press(uint16_t n)
{
    OverlayMessage.Text[0] = 0;
    KzvRunEmulatorCommand(n, true);
    return OverlayMessage.Text;
}

struct CommandCase {
    const char *name;
    std::function<void()> setUp;
    uint16_t command;
    // Reads the value back as a long, so settings of different types fit one table. Rows that
    // check only the message return 0 here and expect 0.
    std::function<long()> setting;
    long expected;
    const char *message;
};

class EmulatorCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        KzvResetCoreSettings();
        // Messages need a frame count above 0 to be shown, and most tests here compare their text.
        Settings.InfoMessageFrames = 60;
        // The turbo speed is kept in Controls, so it is set here separately from the core
        // settings.
        Controls.TurboSpeed = 1;
    }
    // The commands' messages and settings stay out of later tests of the program.
    void TearDown() override
    {
        KzvResetCoreSettings();
        OverlayMessage = {};
    }
};

TEST_F(EmulatorCommands, EachCommandChangesItsSettingAndShowsItsMessage)
{
    // Frame skip is stored one above the number shown, so 2 goes down to 1 and reads "0"; below 1
    // comes 200, which means automatic, and 10 is the top. Turbo frame skip moves by 1 up to 20
    // and by 5 above it, ending at 200. Frame time moves by 1000 and is cut to whole milliseconds:
    // 17667 reads 17ms, not 18. A set bit in the layer mask hides a layer, so hiding BG#2 gives 4
    // and clearing 0x10 turns the sprites on. Turbo speed stays within 1 and 120, silently at the
    // ends.
    const CommandCase cases[] = {
        {"clip windows off", [] { Settings.ClipWindowsOff = 0; }, ClipWindows, [] { return long(Settings.ClipWindowsOff); }, 1, "Graphic clip windows: off"},
        {"dec frame rate 2", [] { Settings.FrameSkip = 2; }, DecFrameRate, [] { return long(Settings.FrameSkip); }, 1, "Frame skip: 0"},
        {"dec frame rate 1", [] { Settings.FrameSkip = 1; }, DecFrameRate, [] { return long(Settings.FrameSkip); }, 200, "Auto frame skip"},
        {"dec frame rate auto", [] { Settings.FrameSkip = 200; }, DecFrameRate, [] { return long(Settings.FrameSkip); }, 200, "Auto frame skip"},
        {"inc frame rate auto", [] { Settings.FrameSkip = 200; }, IncFrameRate, [] { return long(Settings.FrameSkip); }, 1, "Frame skip: 0"},
        {"inc frame rate 10", [] { Settings.FrameSkip = 10; }, IncFrameRate, [] { return long(Settings.FrameSkip); }, 10, "Frame skip: 9"},
        {"inc turbo 19", [] { Settings.TurboFrameSkip = 19; }, IncEmuTurbo, [] { return long(Settings.TurboFrameSkip); }, 20, "Turbo frame skip: 20"},
        {"inc turbo 20", [] { Settings.TurboFrameSkip = 20; }, IncEmuTurbo, [] { return long(Settings.TurboFrameSkip); }, 25, "Turbo frame skip: 25"},
        {"inc turbo 200", [] { Settings.TurboFrameSkip = 200; }, IncEmuTurbo, [] { return long(Settings.TurboFrameSkip); }, 200, "Turbo frame skip: 200"},
        {"dec turbo 25", [] { Settings.TurboFrameSkip = 25; }, DecEmuTurbo, [] { return long(Settings.TurboFrameSkip); }, 20, "Turbo frame skip: 20"},
        {"dec turbo 20", [] { Settings.TurboFrameSkip = 20; }, DecEmuTurbo, [] { return long(Settings.TurboFrameSkip); }, 19, "Turbo frame skip: 19"},
        {"dec frame time", [] { Settings.FrameTimeCurrent = 16667; }, DecFrameTime, [] { return long(Settings.FrameTimeCurrent); }, 15667, "Emulated frame time: 15ms"},
        {"inc frame time", [] { Settings.FrameTimeCurrent = 16667; }, IncFrameTime, [] { return long(Settings.FrameTimeCurrent); }, 17667, "Emulated frame time: 17ms"},
        {"inc turbo speed", [] { Controls.TurboSpeed = 5; }, IncTurboSpeed, [] { return long(Controls.TurboSpeed); }, 6, "Turbo speed: 6"},
        {"inc turbo speed 120", [] { Controls.TurboSpeed = 120; }, IncTurboSpeed, [] { return long(Controls.TurboSpeed); }, 120, ""},
        {"dec turbo speed 1", [] { Controls.TurboSpeed = 1; }, DecTurboSpeed, [] { return long(Controls.TurboSpeed); }, 1, ""},
        {"pause", [] { Settings.Paused = 0; }, Pause, [] { return long(Settings.Paused); }, 1, "Pause: on"},
        {"BG#2 hidden", [] { Settings.LayerMask = 0; }, ToggleBG0 + 2, [] { return long(Settings.LayerMask); }, 4, "BG#2: off"},
        {"sprites shown", [] { Settings.LayerMask = 0x10; }, ToggleSprites, [] { return long(Settings.LayerMask); }, 0, "Sprites: on"},
        {"transparency off", [] { Settings.ColourMathOn = 1; }, ToggleTransparency, [] { return long(Settings.ColourMathOn); }, 0, "Transparency effects: off"},
        {"turbo mode", [] { Settings.TurboHeld = 0; }, ToggleEmuTurbo, [] { return long(Settings.TurboHeld); }, 1, "Turbo mode: on"},
        {"backdrop from 0", [] { Settings.BackdropOverride = 0; }, ToggleBackdrop, [] { return long(Settings.BackdropOverride); }, 0xF81F, "Setting backdrop to 0xf81f"},
        {"backdrop from 07FF", [] { Settings.BackdropOverride = 0x07FF; }, ToggleBackdrop, [] { return long(Settings.BackdropOverride); }, 0, "Setting backdrop to 0x0000"},
        {"backdrop from other", [] { Settings.BackdropOverride = 0x1234; }, ToggleBackdrop, [] { return long(Settings.BackdropOverride); }, 0, "Setting backdrop to 0x0000"},
        {"screenshot", [] { Settings.ScreenshotPending = 0; }, Screenshot, [] { return long(Settings.ScreenshotPending); }, 1, ""},
        {"sound channel 3", [] {}, SoundChannel0 + 3, [] { return 0L; }, 0, "Sound channel 3 toggled"},
        {"sound channels on", [] {}, SoundChannelsOn, [] { return 0L; }, 0, "All sound channels on"},
    };
    for (const CommandCase &c : cases) {
        c.setUp();
        // Press runs the command, so it has to come before the setting is read back on the next
        // line.
        EXPECT_EQ(Press(c.command), c.message) << c.name;
        EXPECT_EQ(c.setting(), c.expected) << c.name;
    }
}

TEST_F(EmulatorCommands, TurboIsHeldWhileTheControlIsAndUnknownNumbersChangeNothing)
{
    KzvRunEmulatorCommand(EmuTurbo, true);
    EXPECT_EQ(Settings.TurboHeld, 1);
    // Turbo is on at this point, so a release wrongly treated as a toggle would switch it to 0.
    KzvRunEmulatorCommand(ToggleEmuTurbo, false); // releases of other commands do nothing
    EXPECT_EQ(Settings.TurboHeld, 1);
    KzvRunEmulatorCommand(EmuTurbo, false);
    EXPECT_EQ(Settings.TurboHeld, 0);
    // The whole structure is compared with this copy, so a change to any setting would show, not
    // just to one picked by name.
    const KzvCoreSettings before = Settings;
    testing::internal::CaptureStderr();
    // 64 is one past ToggleTransparency, the highest number listed above, and is reported as four
    // hexadecimal digits.
    KzvRunEmulatorCommand(64, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown command 0040\n");
    EXPECT_EQ(std::memcmp(&before, &Settings, sizeof before), 0);
}

TEST_F(EmulatorCommands, SwapJoypadsNeedsJoypadsOnBothPorts)
{
    Controls.CurrentDevices[0] = 0;
    Controls.CurrentDevices[1] = 1;
    // The swap reads the current devices and writes the selected ones. The message counts joypads
    // from 1, so device 1 on the first port reads Joypad2.
    EXPECT_EQ(Press(SwapJoypads), "Swap pads: P1=Joypad2 P2=Joypad1");
    EXPECT_EQ(Controls.SelectedDevices[0], 1);
    EXPECT_EQ(Controls.SelectedDevices[1], 0);
    Controls.CurrentDevices[1] = DeviceMouse1;
    // Set back to 0 so that the check after the refusal can tell that nothing was written. The
    // message counts ports from 1, so index 1 is port 2.
    Controls.SelectedDevices[0] = 0;
    EXPECT_EQ(Press(SwapJoypads), "Cannot swap pads: port 2 is not a joypad");
    EXPECT_EQ(Controls.SelectedDevices[0], 0);
    Controls.CurrentDevices[0] = DeviceMp5;
    // Neither port holds a joypad now, and the message names the first one.
    EXPECT_EQ(Press(SwapJoypads), "Cannot swap pads: port 1 is not a joypad");
    Controls.CurrentDevices[0] = DeviceNone;
    Controls.CurrentDevices[1] = 2;
    // An empty port does not block the swap: joypad 3 moves to the first port and the second
    // becomes empty.
    EXPECT_EQ(Press(SwapJoypads), "Swap pads: P1=Joypad3 P2=<none>");
}

TEST_F(EmulatorCommands, QuickSaveAndLoadUseTheNumberedFilesAndReportTheOutcome)
{
    KZV_REQUIRE_TESTROMS();
    ASSERT_TRUE(StartRom("HelloWorld/HelloWorld.sfc", 5));
    Settings.InfoMessageFrames = 60;
    const auto dir = MakeTempDir("quick_slots");
    KzvGameDirectory = dir.string() + "/";
    const std::string slot3 = KzvPathInDirectory("003", 5);
    EXPECT_EQ(Press(QuickSave000 + 3), KzvFileNameOf(slot3) + " saved");
    EXPECT_EQ(KzvBreakPath(slot3).extension, ".003");
    const auto saved = TakeSnapshot();
    // The machine moves on by four frames, so the comparison after the load passes only if the
    // file really brought the saved state back.
    RunFrames(4);
    EXPECT_EQ(Press(QuickLoad000 + 3), KzvFileNameOf(slot3) + " loaded");
    EXPECT_EQ(FirstDifference(TakeSnapshot(), saved), "");

    const std::string slot10 = KzvPathInDirectory("010", 5);
    EXPECT_EQ(Press(QuickLoad000 + 10), ""); // missing file: an error message, nothing on screen
    // A directory that takes the name of the slot's .tmp file makes the save fail. The failure
    // must be reported and must not leave a slot file behind.
    std::filesystem::create_directory(slot10 + ".tmp");
    EXPECT_EQ(Press(QuickSave000 + 10), KzvFileNameOf(slot10) + " not saved");
    EXPECT_FALSE(std::filesystem::exists(slot10));
    EXPECT_EQ(Press(LoadOopsFile), "");
}

} // namespace
