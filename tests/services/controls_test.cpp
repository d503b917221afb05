// Controller ports: selection with its refusals, the public view of a port, the check of the
// selection and the two resets.
#include "controls_fixture.h"

namespace {

using kzvtest::ControlsTest;

// One row of the selection table below: the arguments of a KzvSetController call for port 1 and
// the device number the port must hold afterwards.
struct Selection {
    int kind;
    int8_t id1, id2, id3, id4;
    PortDevice device;
};

TEST_F(ControlsTest, SelectingDevices)
{
    // Joypad ids 0 to 7 are their own device numbers, mice start at 8 and justifiers at 11, so
    // justifier 1 gives 12. An id out of range or an unknown kind empties the port. A multitap
    // takes -1 as an empty slot, but a single bad id such as -2 or 8 refuses the whole tap.
    const Selection cases[] = {
        {ControllerNone, 0, -1, -1, -1, DeviceNone},
        {ControllerJoypad, 0, -1, -1, -1, 0},
        {ControllerJoypad, 7, -1, -1, -1, 7},
        {ControllerJoypad, 8, -1, -1, -1, DeviceNone},
        {ControllerJoypad, 9, -1, -1, -1, DeviceNone},
        {ControllerJoypad, -1, -1, -1, -1, DeviceNone},
        {ControllerMouse, 0, -1, -1, -1, 8},
        {ControllerMouse, 1, -1, -1, -1, 9},
        {ControllerMouse, 2, -1, -1, -1, DeviceNone},
        {ControllerSuperScope, 0, -1, -1, -1, 10},
        {ControllerJustifier, 0, -1, -1, -1, 11},
        {ControllerJustifier, 1, -1, -1, -1, 12},
        {ControllerJustifier, 2, -1, -1, -1, DeviceNone},
        {ControllerMp5, 0, 1, -1, 3, DeviceMp5},
        {ControllerMp5, 0, 1, -2, 3, DeviceNone},
        {ControllerMp5, 0, 8, 2, 3, DeviceNone},
        {ControllerMacsRifle, 0, -1, -1, -1, 13},
        {7, 0, -1, -1, -1, DeviceNone},
        {-1, 0, -1, -1, -1, DeviceNone},
    };
    for (const Selection &s : cases) {
        // Device 3 is put in first, so a refused row passes only if the call itself empties the
        // port instead of leaving the old device there.
        Controls.SelectedDevices[1] = 3;
        KzvSetController(1, s.kind, s.id1, s.id2, s.id3, s.id4);
        // The id is an int8_t, which a stream would print as a character without the cast.
        EXPECT_EQ(Controls.SelectedDevices[1], s.device) << s.kind << " " << int(s.id1);
    }
    // Ports other than 0 and 1 are ignored.
    KzvSetController(2, ControllerJoypad, 3);
    // If -1 were clamped to port 0, that port would now hold 3 instead of the 0 it started with.
    KzvSetController(-1, ControllerJoypad, 3);
    EXPECT_EQ(Controls.SelectedDevices[0], 0);
}

TEST_F(ControlsTest, MasterSwitchesRefuseTheirDevices)
{
    const struct {
        // A pointer to member lets one loop turn off a different switch in each row.
        uint8_t KzvCoreSettings::*master;
        int kind;
        const char *text;
    } cases[] = {
        {&KzvCoreSettings::MouseMaster, ControllerMouse, "Cannot select SNES Mouse: MouseMaster disabled"},
        {&KzvCoreSettings::SuperScopeMaster, ControllerSuperScope,
         "Cannot select SNES Superscope: SuperScopeMaster disabled"},
        {&KzvCoreSettings::JustifierMaster, ControllerJustifier,
         "Cannot select Konami Justifier: JustifierMaster disabled"},
        {&KzvCoreSettings::MultiPlayer5Master, ControllerMp5, "Cannot select MP5: MultiPlayer5Master disabled"},
        {&KzvCoreSettings::MacsRifleMaster, ControllerMacsRifle,
         "Cannot select SNES M.A.C.S. Rifle: MacsRifleMaster disabled"},
    };
    for (const auto &c : cases) {
        // Each round starts from the default settings, so a switch changed for the previous row
        // does not carry over.
        KzvResetCoreSettings();
        Settings.*c.master = 0;
        KzvMessageText[0] = '\0';
        // These ids suit all the kinds in the table: the single devices take the 0 and the
        // multitap fills its four slots. That leaves the master switch as the ground for the
        // refusal.
        KzvSetController(0, c.kind, 0, 1, 2, 3);
        EXPECT_EQ(Controls.SelectedDevices[0], DeviceNone) << c.text;
        EXPECT_STREQ(KzvMessageText, c.text);
        Settings.*c.master = 1;
        KzvSetController(0, c.kind, 0, 1, 2, 3);
        // The same call succeeds with the switch on, which ties the refusal above to the switch
        // and not to the arguments.
        EXPECT_NE(Controls.SelectedDevices[0], DeviceNone) << c.text;
    }
}

TEST_F(ControlsTest, PublicViewOfAPort)
{
    const struct {
        int kind;
        int8_t ids[4];
        // The kind number comes first, then four ids with -1 for the unused ones. Super scope and
        // rifle are selected with id 0 but read back as 1, while joypad, mouse and justifier give
        // back the id they were selected with.
        int want[5];
    } cases[] = {
        {ControllerJoypad, {4, -1, -1, -1}, {1, 4, -1, -1, -1}},
        {ControllerMouse, {1, -1, -1, -1}, {2, 1, -1, -1, -1}},
        {ControllerSuperScope, {0, -1, -1, -1}, {3, 1, -1, -1, -1}},
        {ControllerJustifier, {1, -1, -1, -1}, {4, 1, -1, -1, -1}},
        {ControllerMp5, {0, 1, -1, 3}, {5, 0, 1, -1, 3}},
        {ControllerMacsRifle, {0, -1, -1, -1}, {6, 1, -1, -1, -1}},
        {ControllerNone, {0, -1, -1, -1}, {0, -1, -1, -1, -1}},
    };
    for (const auto &c : cases) {
        KzvSetController(0, c.kind, c.ids[0], c.ids[1], c.ids[2], c.ids[3]);
        // No row expects a 9, so a field that the call leaves unwritten shows up as a failure.
        int got[5] = {9, 9, 9, 9, 9};
        KzvGetControllerType(0, got[0], got[1], got[2], got[3], got[4]);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(got[k], c.want[k]) << "kind " << c.kind << " field " << k;
    }
    // The -1 given for the third slot in the multitap row is stored as kMp5EmptySlot, and only the
    // public view turns it back into -1.
    EXPECT_EQ(Controls.Mp5Pads[0][2], kMp5EmptySlot);
    int got[5] = {9, 9, 9, 9, 9};
    // A port that does not exist still gets an answer, kind 0 with id -1, instead of leaving the
    // caller's variables as they were.
    KzvGetControllerType(5, got[0], got[1], got[2], got[3], got[4]);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], -1);
}

TEST_F(ControlsTest, VerifyEmptiesDevicesUsedTwice)
{
    KzvSetController(0, ControllerJoypad, 0);
    KzvSetController(1, ControllerJoypad, 0);
    // The result is true when the check had to empty something. Port 0 is counted first, so it
    // keeps the joypad and port 1 loses it.
    EXPECT_TRUE(KzvVerifyControllers());
    EXPECT_EQ(Controls.SelectedDevices[0], 0);
    EXPECT_EQ(Controls.SelectedDevices[1], DeviceNone);
    EXPECT_STREQ(KzvMessageText, "Joypad1 used more than once! Disabling extra instances");
    // The repeat is gone after the first call, so the second one has nothing to change and returns
    // false.
    EXPECT_FALSE(KzvVerifyControllers());

    // One call empties only the first repeated slot of a multitap.
    KzvSetController(0, ControllerMp5, 2, 2, 2, 4);
    KzvSetController(1, ControllerNone, 0);
    EXPECT_TRUE(KzvVerifyControllers());
    EXPECT_EQ(Controls.Mp5Pads[0][0], 2);
    EXPECT_EQ(Controls.Mp5Pads[0][1], kMp5EmptySlot);
    // With pads 2, 2, 2 the first slot is kept and the second emptied, so the third still repeats
    // pad 2 after this call.
    EXPECT_EQ(Controls.Mp5Pads[0][2], 2);
    EXPECT_STREQ(KzvMessageText, "Joypad3 used more than once! Disabling extra instances");

    // Counts are shared between a port and a multitap on the other port.
    KzvSetController(0, ControllerJoypad, 3);
    KzvSetController(1, ControllerMp5, 1, 3, -1, -1);
    EXPECT_TRUE(KzvVerifyControllers());
    EXPECT_EQ(Controls.Mp5Pads[1][1], kMp5EmptySlot);

    const struct {
        int kind0, id0, kind1, id1;
        const char *text;
    } twice[] = {
        {ControllerJustifier, 1, ControllerJustifier, 0, "Justifier used more than once! Disabling extra instances"},
        {ControllerMouse, 1, ControllerMouse, 1, "Mouse2 used more than once! Disabling extra instances"},
        {ControllerSuperScope, 0, ControllerSuperScope, 0, "Superscope used more than once! Disabling extra instances"},
        {ControllerMacsRifle, 0, ControllerMacsRifle, 0, "M.A.C.S. Rifle used more than once! Disabling extra instances"},
    };
    for (const auto &t : twice) {
        KzvSetController(0, t.kind0, static_cast<int8_t>(t.id0));
        KzvSetController(1, t.kind1, static_cast<int8_t>(t.id1));
        EXPECT_TRUE(KzvVerifyControllers()) << t.text;
        EXPECT_NE(Controls.SelectedDevices[0], DeviceNone);
        EXPECT_EQ(Controls.SelectedDevices[1], DeviceNone);
        EXPECT_STREQ(KzvMessageText, t.text);
    }

    // A master switch turned off after the selection empties the port.
    KzvSetController(0, ControllerMouse, 0);
    KzvSetController(1, ControllerJoypad, 1);
    // The mouse was accepted while its switch was on, so only the check itself can notice the
    // change. The joypad on port 1 must stay.
    Settings.MouseMaster = 0;
    EXPECT_TRUE(KzvVerifyControllers());
    EXPECT_EQ(Controls.SelectedDevices[0], DeviceNone);
    EXPECT_EQ(Controls.SelectedDevices[1], 1);
}

TEST_F(ControlsTest, ResetsRestartThePorts)
{
    KzvSetController(0, ControllerMouse, 0);
    MapButton(1, "{Joypad1 A;Joypad1 B}");
    Press(1);
    // The second step of the multi is still waiting after the press. Without a running multi the
    // check for an empty list below would prove nothing.
    ASSERT_EQ(RunningMultis.size(), 1u);
    Controls.port1_read_idx[0] = 5;
    Controls.port2_read_idx[1] = 7;
    Controls.JoypadStrobe = 1;
    // Bits 4 and 5 hold the mouse speed, so 0x21 is speed 2 with bit 0 set. The full reset below
    // clears the speed and keeps bit 0, giving 0x01.
    Controls.Mice[0].Buttons = 0x21;
    Controls.Justifier.Buttons = 0x88;
    Controls.MacsRifle.Buttons = 1;

    // The lighter reset drops the running multis, clears the read counters and the strobe and
    // makes the selected devices current, but leaves the device buttons alone.
    KzvControlsStopMultis();
    EXPECT_TRUE(RunningMultis.empty());
    EXPECT_EQ(Controls.CurrentDevices[0], DeviceMouse1);
    // The values are joined with OR, so the result is 0 only if all three are 0.
    EXPECT_EQ(Controls.port1_read_idx[0] | Controls.port2_read_idx[1] | Controls.JoypadStrobe, 0);
    EXPECT_EQ(Controls.Mice[0].Buttons, 0x21);
    EXPECT_EQ(Controls.MacsRifle.Buttons, 1);

    KzvControlsReset();
    EXPECT_EQ(Controls.Mice[0].Buttons, 0x01);
    EXPECT_EQ(Controls.Justifier.Buttons, 0x80);
    EXPECT_EQ(Controls.MacsRifle.Buttons, 0);
}

} // namespace
