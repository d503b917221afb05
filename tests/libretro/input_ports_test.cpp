// Controller ports through the exports: the declared controllers, subsystem and input descriptors,
// device assignment with its log texts, and which front-end inputs each device reads per frame.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "core/services/controls.h"
#include "core/services/controls_frame.h"
#include "libretro/libretro_state.h"
#include "test_frontend.h"

namespace {

using kzvtest::TestFrontEnd;

class InputPorts : public ::testing::Test {
protected:
    TestFrontEnd f;
    std::set<std::tuple<unsigned, unsigned, unsigned>> reads; // (port, device, id) asked
    void SetUp() override
    {
        f.Start();
        f.inputOverride = [this](unsigned port, unsigned device, unsigned, unsigned id) -> int16_t {
            reads.insert({port, device, id});
            return 0;
        };
    }
    void TearDown() override { retro_deinit(); }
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
    const unsigned counts[8] = {4, 7, 3, 2, 2, 2, 2, 2};
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(f.controllers[p].num_types, counts[p]) << p;
    EXPECT_EQ(f.controllers[8].types, nullptr);
    EXPECT_STREQ(f.controllers[1].types[4].desc, "SuperScope");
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
    ASSERT_EQ(f.subsystems[0].num_roms, 2u);
    EXPECT_STREQ(f.subsystems[0].roms[1].desc, "Cart B");
    EXPECT_EQ(f.subsystems[0].roms[1].memory[0].type, 0x400u);
    EXPECT_STREQ(f.subsystems[0].roms[0].memory[0].extension, "srm");
    EXPECT_EQ(f.subsystems[1].desc, nullptr);
}

TEST_F(InputPorts, InputDescriptorsForFivePads)
{
    libretro_declare_input_descriptors();
    ASSERT_NE(f.descriptors, nullptr);
    int n = 0;
    while (f.descriptors[n].description)
        ++n;
    ASSERT_EQ(n, 60);
    EXPECT_EQ(f.descriptors[0].id, static_cast<unsigned>(RETRO_DEVICE_ID_JOYPAD_LEFT));
    EXPECT_STREQ(f.descriptors[0].description, "D-Pad Left");
    EXPECT_STREQ(f.descriptors[11].description, "Start");
    EXPECT_EQ(f.descriptors[59].port, 4u);
    EXPECT_EQ(f.descriptors[59].device, static_cast<unsigned>(RETRO_DEVICE_JOYPAD));
    EXPECT_EQ(f.descriptors[12 + 5].id, static_cast<unsigned>(RETRO_DEVICE_ID_JOYPAD_A));
}

TEST_F(InputPorts, AssignmentsAndTheirMessages)
{
    struct Case {
        unsigned port, device;
        int entry;           // KzvPortDevices[port] afterwards (-1: port not a table entry)
        const char *message; // error or info text logged, or null
    };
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
        if (c.entry >= 0) {
            EXPECT_EQ(KzvPortDevices[c.port], c.entry) << c.port << "/" << c.device;
        }
        if (c.message) {
            ASSERT_EQ(f.log.size(), 1u) << c.port << "/" << c.device;
            EXPECT_EQ(f.log[0].text, c.message);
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
    EXPECT_FALSE(Read(2, RETRO_DEVICE_JOYPAD, 0));

    retro_set_controller_port_device(1, 257); // multitap on port 1: libretro ports 1-4
    Report();
    for (unsigned p = 1; p <= 4; ++p)
        EXPECT_TRUE(Read(p, RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_A)) << p;
    EXPECT_FALSE(Read(5, RETRO_DEVICE_JOYPAD, 0));

    retro_set_controller_port_device(1, 1);
    retro_set_controller_port_device(0, 257); // multitap on 0: port 1's joypad is read at 4
    Report();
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
    EXPECT_FALSE(Read(0, RETRO_DEVICE_JOYPAD, 0));
    EXPECT_TRUE(Read(1, RETRO_DEVICE_LIGHTGUN, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X));
    EXPECT_TRUE(Read(1, RETRO_DEVICE_LIGHTGUN, RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN));

    KzvLightGunMode = 1; // touchscreen
    Report();
    EXPECT_TRUE(Read(1, RETRO_DEVICE_POINTER, RETRO_DEVICE_ID_POINTER_COUNT));
    EXPECT_FALSE(Read(1, RETRO_DEVICE_LIGHTGUN, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X));
    KzvLightGunMode = 0;

    retro_set_controller_port_device(1, 516);
    retro_set_controller_port_device(2, 772);
    Report();
    EXPECT_TRUE(Read(1, RETRO_DEVICE_LIGHTGUN, RETRO_DEVICE_ID_LIGHTGUN_RELOAD));
    EXPECT_TRUE(Read(2, RETRO_DEVICE_LIGHTGUN, RETRO_DEVICE_ID_LIGHTGUN_TRIGGER));
}

TEST_F(InputPorts, PressedButtonsReachThePadWord)
{
    f.inputOverride = nullptr;
    f.buttons[0] = 1 << RETRO_DEVICE_ID_JOYPAD_A | 1 << RETRO_DEVICE_ID_JOYPAD_START;
    f.buttons[1] = 1 << RETRO_DEVICE_ID_JOYPAD_LEFT;
    libretro_report_input();
    EXPECT_EQ(KzvGetJoypadButtons(0), 0x0080 | 0x1000);
    EXPECT_EQ(KzvGetJoypadButtons(1), 0x0200);
    f.buttons[0] = 0;
    libretro_report_input();
    EXPECT_EQ(KzvGetJoypadButtons(0), 0);
}

} // namespace
