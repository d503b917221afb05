// Controller ports through the exports: the declared controllers, subsystem and input descriptors,
// device assignment with its log texts, and which front-end inputs each device reads per frame.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "core/services/controls.h"
#include "core/services/controls_frame.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "libretro/libretro_state.h"
#include "test_frontend.h"

namespace {

using kzvtest::TestFrontEnd;

// Fixture for tests that look at the core from the front end's side. After SetUp the front end
// answers 0 to every input question and notes it in reads. A test that needs pressed inputs
// installs its own inputOverride, and from then on reads no longer grows, so Report and Read are
// of use only while the recording override is in place.
class InputPorts : public ::testing::Test {
protected:
    TestFrontEnd f;
    std::set<std::tuple<unsigned, unsigned, unsigned>> reads; // (port, device, id) asked
    void SetUp() override
    {
        f.Start();
        // The third parameter, the libretro index, is dropped. Two questions that differ only in
        // their index therefore count as one entry in reads.
        f.inputOverride = [this](unsigned port, unsigned device, unsigned, unsigned id) -> int16_t {
            reads.insert({port, device, id});
            return 0;
        };
    }
    // Runs even when an ASSERT has ended the test early, so the next test always begins with a
    // core that has been shut down.
    void TearDown() override { retro_deinit(); }
    // Empties the record before asking the core to report. A later Read therefore speaks of this
    // one report alone, which is what gives the EXPECT_FALSE checks their meaning after an earlier
    // report has asked for the same input.
    void Report()
    {
        reads.clear();
        libretro_report_input();
    }
    bool Read(unsigned port, unsigned device, unsigned id) const { return reads.count({port, device, id}) != 0; }
};

TEST_F(InputPorts, ControllerAndSubsystemDeclarations)
{
    ASSERT_NE(f.controllers, nullptr);
    // Declared device kinds per port. Ports 0 to 7 are compared with this list, and the ninth
    // entry must have a null types pointer, which ends the array for the front end.
    const unsigned counts[8] = {4, 7, 3, 2, 2, 2, 2, 2};
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(f.controllers[p].num_types, counts[p]) << p;
    EXPECT_EQ(f.controllers[8].types, nullptr);
    EXPECT_STREQ(f.controllers[1].types[4].desc, "SuperScope");
    // The ids follow libretro's subclass rule, (subclass + 1) * 256 + base device. 260 is 1 * 256
    // + 4, the first light gun subclass, 516, 772 and 1028 are the next three, and 257 is 1 * 256
    // + 1, a joypad subclass.
    EXPECT_EQ(f.controllers[1].types[4].id, 260u);
    EXPECT_EQ(f.controllers[1].types[5].id, 516u);
    EXPECT_EQ(f.controllers[1].types[6].id, 1028u);
    EXPECT_STREQ(f.controllers[2].types[2].desc, "Justifier (2P)");
    EXPECT_EQ(f.controllers[2].types[2].id, 772u);
    EXPECT_EQ(f.controllers[0].types[3].id, 257u);

    ASSERT_NE(f.subsystems, nullptr);
    EXPECT_STREQ(f.subsystems[0].desc, "Multi-Cart Link");
    EXPECT_STREQ(f.subsystems[0].ident, "multicart_addon");
    EXPECT_EQ(f.subsystems[0].id, 0x1105u);
    // Fatal on a mismatch because roms[1] is indexed right below.
    ASSERT_EQ(f.subsystems[0].num_roms, 2u);
    EXPECT_STREQ(f.subsystems[0].roms[1].desc, "Cart B");
    EXPECT_EQ(f.subsystems[0].roms[1].memory[0].type, 0x400u);
    EXPECT_STREQ(f.subsystems[0].roms[0].memory[0].extension, "srm");
    // A null description ends the subsystem list, so exactly one subsystem is declared.
    EXPECT_EQ(f.subsystems[1].desc, nullptr);
}

TEST_F(InputPorts, InputDescriptorsForFivePads)
{
    // No game is loaded in this test, so the descriptors that a load would send are requested by
    // hand.
    libretro_declare_input_descriptors();
    ASSERT_NE(f.descriptors, nullptr);
    int n = 0;
    while (f.descriptors[n].description)
        ++n;
    // Five pads with 12 inputs each. Fatal, because the checks below index as far as entry 59,
    // which is 4 * 12 + 11, the last input of the fifth pad.
    ASSERT_EQ(n, 60);
    EXPECT_EQ(f.descriptors[0].id, static_cast<unsigned>(RETRO_DEVICE_ID_JOYPAD_LEFT));
    EXPECT_STREQ(f.descriptors[0].description, "D-Pad Left");
    EXPECT_STREQ(f.descriptors[11].description, "Start");
    EXPECT_EQ(f.descriptors[59].port, 4u);
    EXPECT_EQ(f.descriptors[59].device, static_cast<unsigned>(RETRO_DEVICE_JOYPAD));
    // Entry 17 is the sixth input of the second pad. Finding A there shows that each block of 12
    // starts where the one before it ends.
    EXPECT_EQ(f.descriptors[12 + 5].id, static_cast<unsigned>(RETRO_DEVICE_ID_JOYPAD_A));
}

TEST_F(InputPorts, AssignmentsAndTheirMessages)
{
    struct Case {
        unsigned port, device;
        int entry;           // KzvPortDevices[port] afterwards (-1: port not a table entry)
        const char *message; // error or info text logged, or null
    };
    // The rows run in order on one core, and some depend on the row before. The unknown device 3
    // leaves port 1 at the 260 just assigned, whereas the refused 772 on port 1 leaves 0. Port 9
    // takes device 0 without a word but logs a message for device 1.
    const Case cases[] = {
        {1, 772, 0, "Invalid Justifier (2P) assignment to port 1, must be port 2.\n"},
        {2, 772, 772, nullptr},
        {1, 260, 260, nullptr},
        {1, 3, 260, "Invalid device (3).\n"},
        {0, 2, 2, nullptr},
        {9, 0, -1, nullptr},
        {9, 1, -1, "Nonexistent Port (9).\n"},
        {5, 1, 1, nullptr},
        {0, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        f.log.clear();
        retro_set_controller_port_device(c.port, c.device);
        // Port 9 lies outside the device table, so its rows carry -1 and the table is not indexed.
        if (c.entry >= 0) {
            EXPECT_EQ(KzvPortDevices[c.port], c.entry) << c.port << "/" << c.device;
        }
        if (c.message) {
            ASSERT_EQ(f.log.size(), 1u) << c.port << "/" << c.device;
            EXPECT_EQ(f.log[0].text, c.message);
            // A port that does not exist is logged as information, a bad device on an existing
            // port as an error.
            EXPECT_EQ(f.log[0].level, c.port >= 8 ? RETRO_LOG_INFO : RETRO_LOG_ERROR);
        } else {
            EXPECT_TRUE(f.log.empty()) << c.port << "/" << c.device;
        }
    }
}

TEST_F(InputPorts, JoypadsAndMultitapsReadTheirPorts)
{
    Report(); // joypads on both ports after start-up
    EXPECT_TRUE(Read(0, RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_R));
    EXPECT_TRUE(Read(1, RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_B));
    // Id 0 is the B button, the same input just seen on port 1, so this shows that port 2 is not
    // polled as a joypad.
    EXPECT_FALSE(Read(2, RETRO_DEVICE_JOYPAD, 0));

    retro_set_controller_port_device(1, 257); // multitap on port 1: libretro ports 1-4
    Report();
    for (unsigned p = 1; p <= 4; ++p)
        EXPECT_TRUE(Read(p, RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_A)) << p;
    EXPECT_FALSE(Read(5, RETRO_DEVICE_JOYPAD, 0));

    // Port 1 goes back to a plain joypad first, so that the next report shows the effect of a
    // multitap on port 0 alone.
    retro_set_controller_port_device(1, 1);
    retro_set_controller_port_device(0, 257); // multitap on 0: port 1's joypad is read at 4
    Report();
    // The multitap on port 0 takes libretro ports 0 to 3 and the single pad of port 1 moves to 4,
    // so 0 to 4 are read and 5 is not.
    for (unsigned p = 0; p <= 4; ++p)
        EXPECT_TRUE(Read(p, RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_Y)) << p;
    EXPECT_FALSE(Read(5, RETRO_DEVICE_JOYPAD, 0));

    retro_set_controller_port_device(1, 257); // both: pads 6-8 from libretro ports 5-7
    Report();
    EXPECT_TRUE(Read(7, RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_X));
}

TEST_F(InputPorts, MouseAndLightGunsReadTheirInputs)
{
    retro_set_controller_port_device(0, RETRO_DEVICE_MOUSE);
    retro_set_controller_port_device(1, 260);
    Report();
    EXPECT_TRUE(Read(0, RETRO_DEVICE_MOUSE, RETRO_DEVICE_ID_MOUSE_X));
    EXPECT_TRUE(Read(0, RETRO_DEVICE_MOUSE, RETRO_DEVICE_ID_MOUSE_RIGHT));
    // The mouse takes the place of the joypad on port 0 instead of being read beside it.
    EXPECT_FALSE(Read(0, RETRO_DEVICE_JOYPAD, 0));
    EXPECT_TRUE(Read(1, RETRO_DEVICE_LIGHTGUN, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X));
    EXPECT_TRUE(Read(1, RETRO_DEVICE_LIGHTGUN, RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN));

    KzvLightGunMode = 1; // touchscreen
    Report();
    EXPECT_TRUE(Read(1, RETRO_DEVICE_POINTER, RETRO_DEVICE_ID_POINTER_COUNT));
    // The light gun's position was read in the report before. It is missing now because the
    // touchscreen mode reads the pointer device in its place.
    EXPECT_FALSE(Read(1, RETRO_DEVICE_LIGHTGUN, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X));
    // Needed for the rest of this test, which expects the Justifier guns to be read through the
    // light gun device again.
    KzvLightGunMode = 0;

    retro_set_controller_port_device(1, 516);
    // The second Justifier is assigned on port 2, and its trigger is then asked for on libretro
    // port 2.
    retro_set_controller_port_device(2, 772);
    Report();
    EXPECT_TRUE(Read(1, RETRO_DEVICE_LIGHTGUN, RETRO_DEVICE_ID_LIGHTGUN_RELOAD));
    EXPECT_TRUE(Read(2, RETRO_DEVICE_LIGHTGUN, RETRO_DEVICE_ID_LIGHTGUN_TRIGGER));
}

TEST_F(InputPorts, PressedButtonsReachThePadWord)
{
    // Without an override the front end answers from its buttons words, one bit per libretro
    // joypad id.
    f.inputOverride = nullptr;
    f.buttons[0] = 1 << RETRO_DEVICE_ID_JOYPAD_A | 1 << RETRO_DEVICE_ID_JOYPAD_START;
    f.buttons[1] = 1 << RETRO_DEVICE_ID_JOYPAD_LEFT;
    libretro_report_input();
    // The core moves the buttons to other bits. A is id 8, so 0x0100 goes in and 0x0080 comes out,
    // and Start is id 3, so 0x0008 becomes 0x1000.
    EXPECT_EQ(KzvGetJoypadButtons(0), 0x0080 | 0x1000);
    EXPECT_EQ(KzvGetJoypadButtons(1), 0x0200);
    // A report with nothing held has to clear the pad word, so releases get through as well as
    // presses.
    f.buttons[0] = 0;
    libretro_report_input();
    EXPECT_EQ(KzvGetJoypadButtons(0), 0);
}

TEST_F(InputPorts, EveryKindOnEachPortReachesTheControllerPorts)
{
    // Marks a row whose first id is not compared. The value itself is never expected from the
    // core.
    constexpr int kAny = 99;
    struct Case {
        unsigned port, device;
        int snesPort, kind, id1, id2, id4; // the SNES port's device afterwards (guns: kind only)
    };
    // The order of the rows matters, since each assignment builds on the ones before. Port 1's
    // joypad is pad 4 while a multitap sits on port 0, but pad 1 once port 0 holds a joypad again.
    // Likewise 772 on port 2 changes the id of the Justifier already on SNES port 1 from 0 to 1.
    const Case cases[] = {
        {0, 0, 0, ControllerNone, -1, -1, -1},
        {0, 1, 0, ControllerJoypad, 0, -1, -1},
        {0, 2, 0, ControllerMouse, 0, -1, -1},
        {0, 257, 0, ControllerMp5, 0, 1, 3},
        {1, 0, 1, ControllerNone, -1, -1, -1},
        {1, 1, 1, ControllerJoypad, 4, -1, -1}, // pad 1 x 4: the multitap still sits on port 0
        {1, 257, 1, ControllerMp5, 4, 5, 7},
        {0, 1, 0, ControllerJoypad, 0, -1, -1},
        {1, 1, 1, ControllerJoypad, 1, -1, -1},
        {1, 2, 1, ControllerMouse, 1, -1, -1},
        {1, 260, 1, ControllerSuperScope, kAny, -1, -1},
        {1, 516, 1, ControllerJustifier, 0, -1, -1},
        {2, 772, 1, ControllerJustifier, 1, -1, -1},
        {1, 1028, 1, ControllerMacsRifle, kAny, -1, -1},
        {3, 1, 1, ControllerMacsRifle, kAny, -1, -1}, // ports 2-7 change only their table entry
        {7, 0, 1, ControllerMacsRifle, kAny, -1, -1},
    };
    for (const Case &c : cases) {
        f.log.clear();
        retro_set_controller_port_device(c.port, c.device);
        EXPECT_EQ(KzvPortDevices[c.port], static_cast<int>(c.device)) << c.port << "/" << c.device;
        int kind, id1, id2, id3, id4;
        KzvGetControllerType(c.snesPort, kind, id1, id2, id3, id4);
        EXPECT_EQ(kind, c.kind) << c.port << "/" << c.device;
        if (c.id1 != kAny) {
            EXPECT_EQ(id1, c.id1) << c.port << "/" << c.device;
        }
        EXPECT_EQ(id2, c.id2) << c.port << "/" << c.device;
        EXPECT_EQ(id4, c.id4) << c.port << "/" << c.device;
        // The text after << is evaluated only when the check fails, so log[0] is touched only when
        // the log has an entry.
        EXPECT_TRUE(f.log.empty()) << c.port << "/" << c.device << ": " << f.log[0].text;
    }
}

TEST_F(InputPorts, SwitchedOffKindIsRefusedWithItsMessage)
{
    Settings.MouseMaster = 0;
    retro_set_controller_port_device(0, RETRO_DEVICE_MOUSE);
    EXPECT_TRUE(f.Logged("Cannot select SNES Mouse: MouseMaster disabled\n", RETRO_LOG_INFO));
    int kind, id1, id2, id3, id4;
    KzvGetControllerType(0, kind, id1, id2, id3, id4);
    // The refused mouse does not leave the start-up joypad in place: the SNES port ends up empty.
    EXPECT_EQ(kind, ControllerNone);
    // Settings is global and outlives this test. The checks above do not stop the test when they
    // fail, so this line is still reached.
    Settings.MouseMaster = 1;
}

TEST_F(InputPorts, LightGunAimScalesToTheReportedGeometry)
{
    // There is no loaded game to supply a picture size, so the geometry the aim is scaled to is
    // set by hand.
    Ppu.ScreenHeight = 224;
    KzvReportedGeometry = {256, 224};
    retro_set_controller_port_device(1, 260);
    struct Case {
        int16_t x, y;
        int16_t column, row;
    };
    // Both axes run from -32767 to 32767 over the 256 x 224 picture. The centre 0, 0 lands on 127,
    // 111 and 16384, three quarters of the way down, on row 167. -32768 lies one step below the
    // range and must still give column 0 rather than a negative one.
    for (const Case &c : {Case{-32767, -32767, 0, 0}, Case{32767, 32767, 255, 223}, Case{0, 0, 127, 111},
                          Case{-32768, 16384, 0, 167}}) {
        f.inputOverride = [&](unsigned port, unsigned device, unsigned, unsigned id) -> int16_t {
            if (port != 1 || device != RETRO_DEVICE_LIGHTGUN)
                return 0;
            // Everything except the two axes answers 0, the off-screen flag included, so the gun
            // counts as aimed at the picture.
            return id == RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X ? c.x : id == RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y ? c.y : 0;
        };
        libretro_report_input();
        EXPECT_EQ(Controls.SuperScope.X, c.column) << c.x;
        EXPECT_EQ(Controls.SuperScope.Y, c.row) << c.y;
    }
}

TEST_F(InputPorts, SuperScopeTurboTogglesOncePerPressAndReverseSwapsFire)
{
    retro_set_controller_port_device(1, 260);
    uint16_t held = 0; // light-gun ids held
    f.inputOverride = [&](unsigned port, unsigned device, unsigned, unsigned id) -> int16_t {
        // The id limit keeps the shift inside the 16-bit mask. RELOAD has id 16 and is therefore
        // answered as not held.
        return port == 1 && device == RETRO_DEVICE_LIGHTGUN && id < 16 && ((held >> id) & 1);
    };
    const bool turboBefore = Controls.SuperScope.Held & kScopeTurbo;
    held = 1 << RETRO_DEVICE_ID_LIGHTGUN_AUX_B;
    // Four reports with the button held. The even number matters: a toggle on every report would
    // end where it started and fail the check below.
    for (int i = 0; i < 4; ++i)
        libretro_report_input();
    EXPECT_NE(bool(Controls.SuperScope.Held & kScopeTurbo), turboBefore);
    // Turbo reacts to the press and not to the level, so the button must be seen released before
    // it can toggle back.
    held = 0;
    libretro_report_input();
    held = 1 << RETRO_DEVICE_ID_LIGHTGUN_AUX_B;
    libretro_report_input();
    EXPECT_EQ(bool(Controls.SuperScope.Held & kScopeTurbo), turboBefore);

    held = 1 << RETRO_DEVICE_ID_LIGHTGUN_TRIGGER;
    libretro_report_input();
    // The mask leaves fire and cursor alone, so exactly one of the two must be held, whatever
    // turbo is doing.
    EXPECT_EQ(Controls.SuperScope.Held & (kScopeFire | kScopeCursor), kScopeFire);
    // The trigger is released under the old mapping before the swap, so no fire button stays held
    // when the next press goes to cursor.
    held = 0;
    libretro_report_input();
    KzvSuperScopeReverseButtons = true;
    held = 1 << RETRO_DEVICE_ID_LIGHTGUN_TRIGGER;
    libretro_report_input();
    EXPECT_EQ(Controls.SuperScope.Held & (kScopeFire | kScopeCursor), kScopeCursor);
    held = 0;
    libretro_report_input();
    KzvSuperScopeReverseButtons = false;
}

TEST_F(InputPorts, TouchscreenScopeFiresAndKeepsItsAimAfterRelease)
{
    Ppu.ScreenHeight = 224;
    KzvReportedGeometry = {256, 224};
    retro_set_controller_port_device(1, 260);
    KzvLightGunMode = 1;
    int16_t x = 0, y = 0, pressed = 0, count = 0;
    f.inputOverride = [&](unsigned port, unsigned device, unsigned, unsigned id) -> int16_t {
        if (port != 1 || device != RETRO_DEVICE_POINTER)
            return 0;
        // The order matches the libretro pointer ids 0 to 3: X, Y, pressed and count. The array is
        // built on every call, so changes to the locals show in the next report.
        const int16_t v[4] = {x, y, pressed, count};
        return id < 4 ? v[id] : 0;
    };
    x = 32767; // column 255
    pressed = 1;
    count = 1;
    libretro_report_input();
    EXPECT_EQ(Controls.SuperScope.X, 255);
    EXPECT_TRUE(Controls.SuperScope.Held & kScopeFire);
    count = 2; // two fingers: cursor instead of fire
    libretro_report_input();
    EXPECT_EQ(Controls.SuperScope.Held & (kScopeFire | kScopeCursor), kScopeCursor);

    count = 1;
    libretro_report_input();
    pressed = 0;
    // The aim jumps to the left edge together with the release, so a core that followed the
    // pointer at once would show column 0.
    x = -32767;
    libretro_report_input(); // the release lets go of the trigger
    EXPECT_FALSE(Controls.SuperScope.Held & kScopeFire);
    for (int i = 0; i < 3; ++i) {
        libretro_report_input();
        EXPECT_EQ(Controls.SuperScope.X, 255) << "frame " << i << " after the release";
    }
    // The three reports that follow the release report still give column 255. This one is the
    // first to follow the pointer to x = -32767, column 0.
    libretro_report_input();
    EXPECT_EQ(Controls.SuperScope.X, 0);
    KzvLightGunMode = 0;
}

TEST_F(InputPorts, MouseReportsItsAccumulatedPositionAndButtons)
{
    retro_set_controller_port_device(0, RETRO_DEVICE_MOUSE);
    const int16_t startX = Controls.Mice[0].X;
    bool left = false;
    f.inputOverride = [&](unsigned port, unsigned device, unsigned, unsigned id) -> int16_t {
        if (port != 0 || device != RETRO_DEVICE_MOUSE)
            return 0;
        // The comparison binds tighter than &&, so the last part gives 1 for the left button while
        // left is true and 0 for any other id.
        return id == RETRO_DEVICE_ID_MOUSE_X ? 5 : id == RETRO_DEVICE_ID_MOUSE_Y ? -2 : id == RETRO_DEVICE_ID_MOUSE_LEFT && left;
    };
    libretro_report_input();
    // Taken after the first report, unlike startX. Three reports of 5 then give X + 15, while only
    // two reports of -2 count for Y, giving -4. The casts below let the 16-bit positions wrap.
    const int16_t startY = Controls.Mice[0].Y;
    left = true;
    libretro_report_input();
    libretro_report_input();
    EXPECT_EQ(Controls.Mice[0].X, static_cast<int16_t>(startX + 15));
    EXPECT_EQ(Controls.Mice[0].Y, static_cast<int16_t>(startY - 4));
    EXPECT_TRUE(Controls.Mice[0].Buttons & 0x40);
    left = false;
    libretro_report_input();
    EXPECT_FALSE(Controls.Mice[0].Buttons & 0x40);
}

TEST_F(InputPorts, JustifierPairReadsBothGuns)
{
    retro_set_controller_port_device(1, 516);
    retro_set_controller_port_device(2, 772);
    // 9 is a port neither gun uses, so it stands for an input that is not held.
    unsigned trigger = 9, reload = 9; // libretro ports holding each input
    f.inputOverride = [&](unsigned port, unsigned device, unsigned, unsigned id) -> int16_t {
        if (device != RETRO_DEVICE_LIGHTGUN)
            return 0;
        return (id == RETRO_DEVICE_ID_LIGHTGUN_TRIGGER && port == trigger) ||
               (id == RETRO_DEVICE_ID_LIGHTGUN_RELOAD && port == reload);
    };
    trigger = 2;
    libretro_report_input();
    EXPECT_EQ(Controls.Justifier.Buttons & 0xC0, 0x40); // the second gun's trigger
    trigger = 9;
    reload = 1; // reload: trigger and aim off screen together
    libretro_report_input();
    // The first gun's trigger bit is 0x80 and the second gun's is 0x40. Reload on port 1 must
    // raise the first, while the second has dropped because its trigger was let go.
    EXPECT_EQ(Controls.Justifier.Buttons & 0xC0, 0x80);
    EXPECT_EQ(Controls.Justifier.Offscreen[0], 1);
    reload = 9;
    libretro_report_input();
    EXPECT_EQ(Controls.Justifier.Buttons & 0xC0, 0);
}

} // namespace
