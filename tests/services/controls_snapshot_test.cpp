// The controls block of save states: its layout, the round trip, older record layouts and the
// check that refuses what the controls cannot take.
#include "controls_fixture.h"

#include "core/cpu/io_registers.h"
#include "core/services/controls_snapshot.h"

namespace {

using kzvtest::ControlsTest;

void FillDevices()
{
    for (int n = 0; n < kJoypadCount; ++n)
        Controls.Joypads[n].Buttons = static_cast<uint16_t>(0x1230 + n * 0x1001);
    Controls.Mice[0] = {0x05, 0x83, -3, 4, 300, -20, 0x61, -1, {}};
    Controls.Mice[1] = {0x7F, 0x01, 1000, -1000, 7, 8, 0x91, -1, {}};
    Controls.SuperScope = {100, 50, 0xA2, 0x80, 0x40, -1, {}};
    Controls.Justifier.X[0] = 11;
    Controls.Justifier.X[1] = 12;
    Controls.Justifier.Y[0] = 13;
    Controls.Justifier.Y[1] = -14;
    Controls.Justifier.Buttons = 0xF8;
    Controls.Justifier.Offscreen[0] = 0;
    Controls.Justifier.Offscreen[1] = 1;
    Controls.Mp5Pads[0][0] = 3;
    Controls.Mp5Pads[0][1] = kMp5EmptySlot;
    Controls.Mp5Pads[1][0] = 5;
    Controls.Mp5Pads[1][1] = 6;
    Controls.MacsRifle.X = -300;
    Controls.MacsRifle.Y = 400;
    Controls.MacsRifle.Buttons = 1;
    Controls.port1_read_idx[0] = 3;
    Controls.port1_read_idx[1] = 255;
    Controls.port2_read_idx[0] = 16;
    Controls.port2_read_idx[1] = 9;
    Controls.pad_read = 1;
    Controls.pad_read_last = 1;
}

TEST_F(ControlsTest, ControlsBlockLayout)
{
    // Block offsets of the fields in order, and the block lengths of both version ranges.
    const int offsets[] = {0, 1, 3, 7, 9, 13, 15, 16, 24, 25, 26, 86};
    ASSERT_EQ(kControlsSnapshotFieldCount, 12);
    int at = 0, before10 = 0;
    for (int i = 0; i < kControlsSnapshotFieldCount; ++i) {
        const FieldDescriptor &f = kControlsSnapshotFields[i];
        EXPECT_EQ(at, offsets[i]) << f.name;
        EXPECT_EQ(f.kind == FieldInt ? 1 : f.size, f.size) << f.name;
        EXPECT_EQ(f.debuted_in, i == 11 ? 10 : 6) << f.name;
        EXPECT_EQ(f.dropped_in, kFieldNotDropped);
        at += f.size;
        before10 += f.debuted_in < 10 ? f.size : 0;
    }
    EXPECT_EQ(at, kControlsBlockLength);
    EXPECT_EQ(at, 91);
    EXPECT_EQ(before10, 86);
    EXPECT_STREQ(kControlsSnapshotFields[0].name, "ver");
    EXPECT_STREQ(kControlsSnapshotFields[11].name, "internal_macs");

    FillDevices();
    ControlsSnapshot r;
    KzvControlsSaveState(r);
    EXPECT_EQ(r.ver, 4);
    EXPECT_EQ(r.mouse_speed[0], 2);
    EXPECT_EQ(r.mouse_speed[1], 1);
    EXPECT_EQ(r.justifier_select, 1);
    EXPECT_EQ(r.internal[0], 0x30);
    EXPECT_EQ(r.internal[1], 0x12);
    EXPECT_EQ(r.internal[16], 0x05);                    // mouse 1 DeltaX
    EXPECT_EQ(r.internal[22] | r.internal[23] << 8, 300); // mouse 1 X, low byte first
    EXPECT_EQ(r.internal[27], 0x7F);                    // mouse 2 DeltaX
    EXPECT_EQ(r.internal[37], 0x91);                    // mouse 2 Buttons
    EXPECT_EQ(r.internal[44], 0x40);                    // Super Scope Report
    EXPECT_EQ(r.internal[51], 0xF2);                    // Justifier 2 Y, low byte
    EXPECT_EQ(r.internal[53], 0xF8);
    EXPECT_EQ(r.internal[55], 1);
    EXPECT_EQ(static_cast<int8_t>(r.internal[57]), -2);
    EXPECT_EQ(r.internal[59], 6);
    EXPECT_EQ(r.internal_macs[0] | r.internal_macs[1] << 8, 0xFED4); // -300
    EXPECT_EQ(r.internal_macs[4], 1);
    for (uint8_t b : r.dummy3)
        EXPECT_EQ(b, 0);
}

TEST_F(ControlsTest, ControlsRoundTrip)
{
    FillDevices();
    const ControlsState saved = Controls;
    ControlsSnapshot r;
    KzvControlsSaveState(r);
    SetUp(); // everything back to the reset values
    Memory.IoRegisters[0x4016] = 1;
    ASSERT_TRUE(KzvControlsCheckState(r, 12));
    KzvControlsLoadState(r, 12);
    EXPECT_EQ(Controls.JoypadStrobe, 1);
    for (int n = 0; n < kJoypadCount; ++n)
        EXPECT_EQ(Controls.Joypads[n].Buttons, saved.Joypads[n].Buttons);
    for (int m = 0; m < 2; ++m) {
        EXPECT_EQ(Controls.Mice[m].DeltaX, saved.Mice[m].DeltaX);
        EXPECT_EQ(Controls.Mice[m].DeltaY, saved.Mice[m].DeltaY);
        EXPECT_EQ(Controls.Mice[m].LastX, saved.Mice[m].LastX);
        EXPECT_EQ(Controls.Mice[m].LastY, saved.Mice[m].LastY);
        EXPECT_EQ(Controls.Mice[m].X, saved.Mice[m].X);
        EXPECT_EQ(Controls.Mice[m].Y, saved.Mice[m].Y);
        EXPECT_EQ(Controls.Mice[m].Buttons, saved.Mice[m].Buttons);
    }
    EXPECT_EQ(Controls.SuperScope.X, 100);
    EXPECT_EQ(Controls.SuperScope.Held, 0xA2);
    EXPECT_EQ(Controls.SuperScope.Pending, 0x80);
    EXPECT_EQ(Controls.SuperScope.Report, 0x40);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(Controls.Justifier.X[n], saved.Justifier.X[n]);
        EXPECT_EQ(Controls.Justifier.Y[n], saved.Justifier.Y[n]);
        EXPECT_EQ(Controls.Justifier.Offscreen[n], saved.Justifier.Offscreen[n]);
    }
    EXPECT_EQ(Controls.Justifier.Buttons, 0xF8);
    EXPECT_EQ(Controls.MacsRifle.X, -300);
    EXPECT_EQ(Controls.MacsRifle.Y, 400);
    EXPECT_EQ(Controls.MacsRifle.Buttons, 1);
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(Controls.Mp5Pads[p][k], saved.Mp5Pads[p][k]);
    EXPECT_EQ(Controls.port1_read_idx[1], 255);
    EXPECT_EQ(Controls.port2_read_idx[0], 16);
    EXPECT_EQ(Controls.pad_read_last, 1);
    // A second save gives the same record.
    ControlsSnapshot again;
    KzvControlsSaveState(again);
    EXPECT_EQ(std::memcmp(&again, &r, sizeof r), 0);
}

TEST_F(ControlsTest, AStateSavedAfterAnAutomaticReadKeepsTheLatchLow)
{
    // The game raised the latch with $4016 and left it; the automatic read then pulses it and
    // leaves it low, so serial reads go on past the 16 bits the read took: 1s, not B.
    Controls.Joypads[0].Buttons = kButtonA;
    KzvWriteCpuRegister(1, 0x4016);
    ASSERT_EQ(Controls.JoypadStrobe, 1);
    KzvAutoJoypadRead();
    ASSERT_EQ(Controls.JoypadStrobe, 0);
    ControlsSnapshot r;
    KzvControlsSaveState(r); // the I/O register image stays as it is, as the loader restores it
    Controls.JoypadStrobe = 1;
    KzvControlsLoadState(r, 12);
    EXPECT_EQ(Controls.JoypadStrobe, 0);
    EXPECT_EQ(KzvReadJoypadPort(0x4016) & 1, 1) << "bit 16 of a joypad after the automatic read";
}

TEST_F(ControlsTest, OlderRecordLayouts)
{
    FillDevices();
    ControlsSnapshot r;
    KzvControlsSaveState(r);
    SetUp();
    Controls.pad_read = 0;
    Controls.Mice[0].Buttons = 0x11; // speed 1; the saved speed 2 is ORed in
    Controls.Joypads[0].Buttons = 0x0001;
    r.ver = 1;
    KzvControlsLoadState(r, 12);
    EXPECT_EQ(Controls.Mice[0].Buttons, 0x31);
    EXPECT_EQ(Controls.Joypads[0].Buttons, 0x0001) << "layout 1 restores no device records";
    EXPECT_EQ(Controls.port2_read_idx[1], 9);
    EXPECT_EQ(Controls.Justifier.Buttons, kJustifierSelect);
    EXPECT_EQ(Controls.pad_read, 0);

    r.ver = 3; // devices but no rifle; pad_read from layout 3 on
    KzvControlsLoadState(r, 12);
    EXPECT_EQ(Controls.Joypads[0].Buttons, 0x1230);
    EXPECT_EQ(Controls.MacsRifle.Buttons, 0);
    EXPECT_EQ(Controls.pad_read, 1);
    r.ver = 4; // a block of version 9 carries no rifle whatever its layout says
    KzvControlsLoadState(r, 9);
    EXPECT_EQ(Controls.MacsRifle.Buttons, 0);
    KzvControlsLoadState(r, 10);
    EXPECT_EQ(Controls.MacsRifle.Buttons, 1);
}

TEST_F(ControlsTest, OldRecordWithAMultitapOnPort0)
{
    KzvSetController(0, ControllerMp5, 2, 3, -1, -1);
    KzvControlsStopMultis();
    ControlsSnapshot r{};
    r.ver = 0;
    KzvControlsLoadState(r, 6);
    EXPECT_STREQ(KzvMessageText, "Old savestate has no support for MP5 in port 1.");
    EXPECT_EQ(Controls.SelectedDevices[0], DeviceMp5);
    EXPECT_EQ(Controls.CurrentDevices[0], 2) << "the joypad of slot 0 until the next latch";
    KzvSetJoypadLatch(1);
    KzvSetJoypadLatch(0);
    EXPECT_EQ(Controls.CurrentDevices[0], DeviceMp5);
}

TEST_F(ControlsTest, CheckRefusesWhatTheControlsCannotTake)
{
    ControlsSnapshot r;
    KzvControlsSaveState(r);
    EXPECT_TRUE(KzvControlsCheckState(r, 12));
    r.ver = 5;
    EXPECT_FALSE(KzvControlsCheckState(r, 12));
    const struct {
        int index;
        uint8_t value;
        bool ok;
    } slots[] = {{56, 8, false}, {57, 0xFD, false}, {58, 0x80, false}, {59, 0x7F, false},
                 {56, 7, true},  {57, 0xFE, true},  {58, 0xFF, true}, {59, 0, true}};
    for (const auto &s : slots) {
        KzvControlsSaveState(r);
        r.internal[s.index] = s.value;
        EXPECT_EQ(KzvControlsCheckState(r, 12), s.ok) << s.index << " " << int(s.value);
        r.ver = 1; // layout 1 does not restore the slots
        EXPECT_TRUE(KzvControlsCheckState(r, 12));
    }
    // A -1 slot loads as an empty slot.
    KzvControlsSaveState(r);
    r.internal[58] = 0xFF;
    KzvControlsLoadState(r, 12);
    EXPECT_EQ(Controls.Mp5Pads[1][0], kMp5EmptySlot);
}

} // namespace
