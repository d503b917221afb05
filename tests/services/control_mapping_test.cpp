// Control mapping: checks and messages of the two map operations, unmapping, the full reset.
#include "controls_fixture.h"

namespace {

using kzvtest::ControlsTest;
using kzvtest::StderrOf;

// Checks the return value and the exact message together, since some refusals are silent and some
// successes print a notice.
TEST_F(ControlsTest, MappingButtonsAndTheirRefusals)
{
    // Starts as true so that the first refusal has to change it.
    bool ok = true;
    EXPECT_EQ(StderrOf([&] { ok = KzvMapButton(InvalidControlID, Parse("Joypad1 A"), false); }),
              "Cannot map InvalidControlID\n");
    EXPECT_FALSE(ok);
    MapButton(5, "Joypad1 A");
    // A pointer command is refused silently and the old mapping stays.
    EXPECT_EQ(StderrOf([&] { ok = KzvMapButton(5, Parse("Pointer Mouse1"), false); }), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(KzvFindMapping(5).Buttons(), kButtonA);
    EXPECT_FALSE(KzvMapButton(5, Parse("not a command"), false));
    // A type-0 command unmaps.
    EXPECT_TRUE(KzvMapButton(5, Parse("None"), false));
    // An unmapped id reads as a type-0 command through KzvFindMapping, while KzvFindMappingEntry
    // gives null. Callers that must tell whether an entry exists need the second.
    EXPECT_EQ(KzvFindMapping(5).Type, CommandNone);
    EXPECT_EQ(KzvFindMappingEntry(5), nullptr);

    EXPECT_EQ(StderrOf([&] { ok = KzvMapButton(KzvPseudoPointerId(2), Parse("Joypad1 A"), false); }),
              "ERROR: Refusing to map pseudo-pointer #2 as a button\n");
    EXPECT_FALSE(ok);
    // Only the polling request is dropped: the mapping itself succeeds, and no polled set gains
    // the id.
    EXPECT_EQ(StderrOf([&] { ok = KzvMapButton(KzvPseudoButtonId(9), Parse("Joypad1 A"), true); }),
              "INFO: Ignoring attempt to set pseudo-button #9 to polling\n");
    EXPECT_TRUE(ok);
    for (const auto &ids : PolledIds)
        EXPECT_TRUE(ids.empty());

    // Written straight into the map to set up an axis mapping without going through a map
    // operation. A change of kind is allowed and only warned about.
    ControlMap[6] = Parse("Joypad1 Axis Left/Right T=50%");
    EXPECT_EQ(StderrOf([&] { ok = KzvMapButton(6, Parse("Joypad1 B"), false); }),
              "WARNING: Remapping ID 0x00000006 from axis to button\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(KzvFindMapping(6).Type, CommandJoypad);
}

// Slots 0 to 7 are the joypads, 8 and 9 the mice, 10 the Super Scope, 11 and 12 the Justifiers and
// 13 the rifle. Commands tied to no such device share slot 14.
TEST_F(ControlsTest, PolledButtonsJoinTheirDeviceSlot)
{
    const struct {
        const char *text;
        int slot;
    } cases[] = {{"Joypad3 A", 2},          {"Mouse2 L", 9},          {"Superscope Fire", 10},
                 {"Justifier1 Trigger", 11}, {"Justifier2 Trigger", 12}, {"MacsRifle Trigger", 13},
                 {"Pause", 14},              {"ButtonToPointer 1u Fast", 14}};
    // Each case gets an id of its own, so an entry left by an earlier case cannot satisfy a later
    // one.
    ControlId id = 100;
    for (const auto &c : cases) {
        ASSERT_TRUE(KzvMapButton(id, Parse(c.text), true)) << c.text;
        // Looks at every slot, so an id that also landed in a second set would fail.
        for (int s = 0; s < kDeviceSlotCount; ++s)
            EXPECT_EQ(PolledIds[s].count(id), s == c.slot ? 1u : 0u) << c.text << " slot " << s;
        ++id;
    }
    // Remapping without polling leaves every set.
    ASSERT_TRUE(KzvMapButton(100, Parse("Joypad3 B"), false));
    // Id 100 joined slot 2 in the first case. Remapping must remove it, or the id would go on
    // being polled after the caller turned polling off.
    EXPECT_EQ(PolledIds[2].count(100), 0u);
}

// PointerOwner holds the id that drives a device, or -1 when it is free. The steps build on each
// other: a later mapping succeeds only because an earlier one released its device.
TEST_F(ControlsTest, OnePointerPerDevice)
{
    ASSERT_TRUE(KzvMapPointer(1, Parse("Pointer Mouse1+Superscope"), true));
    EXPECT_EQ(Controls.Mice[0].PointerOwner, 1);
    EXPECT_EQ(Controls.SuperScope.PointerOwner, 1);
    EXPECT_EQ(PolledIds[8].count(1), 1u);
    EXPECT_EQ(PolledIds[10].count(1), 1u);
    bool ok = true;
    EXPECT_EQ(StderrOf([&] { ok = KzvMapPointer(2, Parse("Pointer Mouse1"), false); }),
              "ERROR: Rejecting attempt to control Mouse1 with two pointers\n");
    EXPECT_FALSE(ok);
    // Mouse2 is free but the Super Scope is taken, so every requested device must be checked
    // before any is claimed.
    EXPECT_EQ(StderrOf([&] { ok = KzvMapPointer(2, Parse("Pointer Mouse2+Superscope"), false); }),
              "ERROR: Rejecting attempt to control SuperScope with two pointers\n");
    EXPECT_EQ(Controls.Mice[1].PointerOwner, -1) << "a refusal changes nothing";
    // The id's own claims do not count as a conflict. Its old mapping is released first, which
    // frees the Super Scope for id 2 below.
    EXPECT_TRUE(KzvMapPointer(1, Parse("Pointer Mouse1"), false)) << "the same id again";
    EXPECT_EQ(Controls.SuperScope.PointerOwner, -1);
    EXPECT_TRUE(KzvMapPointer(2, Parse("Pointer Superscope+Justifier2+MacsRifle"), false));
    KzvUnmapId(2);
    EXPECT_EQ(Controls.SuperScope.PointerOwner, -1);
    EXPECT_EQ(Controls.MacsRifle.PointerOwner, -1);
    EXPECT_EQ(Controls.Justifier.PointerOwner[1], -1);

    EXPECT_EQ(StderrOf([&] { ok = KzvMapPointer(KzvPseudoButtonId(1), Parse("Pointer Mouse2"), false); }),
              "ERROR: Refusing to map pseudo-button #1 as a pointer\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(StderrOf([&] { ok = KzvMapPointer(KzvPseudoPointerId(3), Parse("Pointer Mouse2"), true); }),
              "INFO: Ignoring attempt to set pseudo-pointer #3 to polling\n");
    EXPECT_TRUE(ok);
    // A pseudo-pointer also has a Mapped mark, set by mapping and cleared by unmapping.
    EXPECT_EQ(Controls.PseudoPointers[3].Mapped, 1);
    EXPECT_TRUE(PolledIds[9].empty());
    // This also frees Mouse2, which id 4 takes at the end of the test.
    KzvUnmapId(KzvPseudoPointerId(3));
    EXPECT_EQ(Controls.PseudoPointers[3].Mapped, 0);
    EXPECT_FALSE(KzvMapPointer(3, Parse("Joypad1 A"), false));
    MapButton(4, "Joypad1 A");
    EXPECT_EQ(StderrOf([&] { ok = KzvMapPointer(4, Parse("Pointer Mouse2"), false); }),
              "WARNING: Remapping ID 0x00000004 from button to pointer\n");
    EXPECT_TRUE(ok);
}

// Puts non-default values in many records, resets once, then checks which survive: toggled
// buttons, mouse deltas and chosen crosshair parts.
TEST_F(ControlsTest, FullResetKeepsChosenCrosshairsAndToggles)
{
    // Device 2 is the Super Scope. "tRed" is index 22, the plain Red at 6 plus 16; the null
    // background leaves that part unchosen.
    KzvSetControllerCrosshair(2, 7, "tRed", nullptr);
    MapButton(1, "{Joypad1 A;Joypad1 B}");
    Press(1);
    Controls.Joypads[0].ToggledTurbo = kButtonX;
    Controls.Joypads[0].TurboHeld = kButtonY;
    Controls.Mice[0].DeltaX = 0x12;
    Controls.Mice[0].X = 40;
    Controls.SuperScope.Report = 0xFF;
    Controls.PseudoButtonStates[3] = 1;
    Controls.PseudoPointers[2].X = 9;
    Controls.TurboSpeed = 9;
    // Set directly, so it does not count as a choice and must fall back to image 4 after the
    // reset.
    Controls.Justifier.Crosshair[0].Image = 30;

    KzvUnmapAllControls();
    EXPECT_TRUE(ControlMap.empty());
    EXPECT_TRUE(MultiList.empty());
    EXPECT_TRUE(RunningMultis.empty());
    // Number 0 was valid before the reset, so old references must be refused and not reach a multi
    // defined later.
    EXPECT_EQ(Parse("MULTI#0").Type, CommandRejected);
    EXPECT_EQ(Controls.Joypads[0].Buttons | Controls.Joypads[0].TurboHeld, 0);
    EXPECT_EQ(Controls.Joypads[0].ToggledTurbo, kButtonX);
    // The delta stays while the position returns to 0, so the reset cannot simply clear the whole
    // mouse record.
    EXPECT_EQ(Controls.Mice[0].DeltaX, 0x12);
    EXPECT_EQ(Controls.Mice[0].X, 0);
    EXPECT_EQ(Controls.Mice[0].Buttons, 1);
    EXPECT_EQ(Controls.SuperScope.Report, 0);
    EXPECT_EQ(Controls.PseudoButtonStates[3], 0);
    EXPECT_EQ(Controls.PseudoPointers[2].X, 0);
    EXPECT_EQ(Controls.TurboSpeed, 1);
    // Chosen parts stay; the rest return to the defaults.
    EXPECT_EQ(Controls.SuperScope.Crosshair.Image, 7);
    EXPECT_EQ(Controls.SuperScope.Crosshair.Foreground, 22);
    EXPECT_EQ(Controls.SuperScope.Crosshair.Background, 1);
    EXPECT_EQ(Controls.Justifier.Crosshair[0].Image, 4);
    EXPECT_EQ(Controls.Justifier.Crosshair[0].Foreground, 12);
    EXPECT_EQ(Controls.Justifier.Crosshair[1].Foreground, 14);
    EXPECT_EQ(Controls.Mice[1].Crosshair.Image, 0);
    EXPECT_EQ(Controls.MacsRifle.Crosshair.Image, 2);
}

} // namespace
