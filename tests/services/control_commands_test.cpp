// Command descriptions: every form with the command it gives, refused texts, multis.
#include "controls_fixture.h"

namespace {

using kzvtest::ControlsTest;
using kzvtest::StderrOf;

// One accepted text and the command bytes it must give. Byte 4 of a joypad row holds the pad
// number less one plus modifier bits: 0x08 for Toggle, 0x10 for Turbo and 0x20 for Sticky, so
// "Joypad1 ToggleTurbo A" gives 0x18 and "Joypad8 B" gives 0x07.
struct Good {
    const char *text;
    // Compared with Type and Byte4 to Byte7. The threshold bytes in the rows agree with tenths of
    // a percent * 255 / 1000 rounded down: 50% gives 127, 1.5% gives 3 and 0.5% gives 1.
    uint8_t type, b4, b5, b6, b7;
};

// Bytes 4-7 as the command layout gives them (joypad masks in bytes 6-7, low byte first).
const Good kGood[] = {
    {"None", 0, 0, 0, 0, 0},
    {"Joypad1 A", 1, 0x00, 0, 0x80, 0x00},
    {"Joypad8 B", 1, 0x07, 0, 0x00, 0x80},
    {"Joypad1 A+B", 1, 0x00, 0, 0x80, 0x80},
    {"Joypad1 L+R", 1, 0x00, 0, 0x30, 0x00},
    {"Joypad2 Up+Down+Left+Right", 1, 0x01, 0, 0x00, 0x0F},
    {"Joypad3 Start+Select", 1, 0x02, 0, 0x00, 0x30},
    {"Joypad1 X+Y", 1, 0x00, 0, 0x40, 0x40},
    {"Joypad1 ToggleTurbo A", 1, 0x18, 0, 0x80, 0x00},
    {"Joypad1 ToggleSticky A", 1, 0x28, 0, 0x80, 0x00},
    {"Joypad1 ToggleStickyTurbo A", 1, 0x38, 0, 0x80, 0x00},
    {"Joypad1 StickyTurbo A+B", 1, 0x30, 0, 0x80, 0x80},
    {"Joypad1 Turbo Y", 1, 0x10, 0, 0x00, 0x40},
    {"Joypad1 Sticky Select", 1, 0x20, 0, 0x00, 0x20},
    {"Mouse1 L", 2, 0x02, 0, 0, 0},
    {"Mouse2 R", 2, 0x05, 0, 0, 0},
    {"Mouse1 LR", 2, 0x06, 0, 0, 0},
    {"Superscope Fire", 3, 0x01, 0, 0, 0},
    {"Superscope Fire+Cursor+ToggleTurbo+Pause", 3, 0x0F, 0, 0, 0},
    {"Superscope AimOffscreen", 3, 0x10, 0, 0, 0},
    {"Superscope AimOffscreen Cursor", 3, 0x12, 0, 0, 0},
    {"Justifier1 Trigger", 4, 0x02, 0, 0, 0},
    {"Justifier2 Trigger+Start", 4, 0x07, 0, 0, 0},
    {"Justifier1 AimOffscreen Start", 4, 0x0C, 0, 0, 0},
    {"MacsRifle Trigger", 7, 0x01, 0, 0, 0},
    {"Pointer Mouse1", 9, 0x01, 0, 0, 0},
    {"Pointer Mouse1+Superscope+Justifier1+MacsRifle", 9, 0x2D, 0, 0, 0},
    {"Pointer Mouse2+Justifier2", 9, 0x12, 0, 0, 0},
    {"Joypad1 Axis Left/Right T=50%", 8, 0x00, 127, 0, 0},
    {"Joypad2 Axis R/L T=100%", 8, 0x01 | (9 << 3), 255, 0, 0},
    {"Joypad1 Axis Down/Up T=0.5%", 8, 3 << 3, 1, 0, 0},
    {"AxisToButtons 0/7 T=1.5%", 252, 3, 0, 7, 0},
    {"AxisToButtons 255/10 T=100%", 252, 255, 255, 10, 0},
    {"ButtonToPointer 1ul Fast", 254, (3 << 3) | (3 << 5), 3, 0, 0},
    {"ButtonToPointer 8d Var", 254, 7 | (1 << 5), 0, 0, 0},
    {"ButtonToPointer 2r Med", 254, 1 | (2 << 3), 1, 0, 0},
    {"AxisToPointer 1h Var", 253, 0x00, 0, 0, 0},
    {"AxisToPointer 3v -Slow", 253, 2 | (1 << 3) | 0x20 | 0x40, 0, 0, 0},
    {"BeginRecordingMovie", 5, 0, 0, 0, 0},
    {"Pause", 5, 17, 0, 0, 0},
    {"QuickLoad010", 5, 28, 0, 0, 0},
    {"SaveSPC", 5, 42, 0, 0, 0},
    {"SoundChannel7", 5, 53, 0, 0, 0},
    {"SoundChannelsOn", 5, 54, 0, 0, 0},
    {"ToggleBG3", 5, 59, 0, 0, 0},
    {"ToggleBackdrop", 5, 60, 0, 0, 0},
    {"ToggleTransparency", 5, 63, 0, 0, 0},
};

// Compares raw bytes instead of decoded accessors, so a change of the packed layout fails here
// even if packing and unpacking were changed together.
TEST_F(ControlsTest, GoodDescriptionsGiveTheirCommands)
{
    for (const Good &g : kGood) {
        const ControlCommand c = KzvParseCommandName(g.text);
        EXPECT_EQ(c.Type, g.type) << g.text;
        // Flags has no column in the table because it must be zero for each of these descriptions;
        // the step flags belong to elements of a multi.
        EXPECT_EQ(c.Flags, 0) << g.text;
        EXPECT_EQ(c.Byte4, g.b4) << g.text;
        EXPECT_EQ(c.Byte5, g.b5) << g.text;
        EXPECT_EQ(c.Byte6, g.b6) << g.text;
        EXPECT_EQ(c.Byte7, g.b7) << g.text;
    }
}

// Near misses of accepted forms. Names are case-sensitive, buttons and modifiers have one fixed
// order ("A+B" passes, "B+A" does not), numbers take no leading zero, and 256 is refused because a
// button number must fit in one byte. "MULTI#0" is here because no multi has been defined when
// this table runs.
const char *const kBad[] = {
    "",
    "none",
    "Joypad9 A",
    "Joypad0 A",
    "Joypad1A",
    "Joypad1 ",
    "Joypad1 Toggle A",
    "Joypad1 TurboSticky A", // modifiers in their fixed order only
    "Joypad1 TurboA",
    "Joypad1 B+A",
    "Joypad1 A+",
    "Joypad1 A+C",
    "Joypad1 Axis Left/Right",
    "Joypad1 Axis Left/Up T=50%",
    "Joypad1 Axis Left/Right T=0%",
    "Joypad1 Axis Left/Right T=05%",
    "Joypad1 Axis Left/Right T=100.5%",
    "Joypad1 Axis Left/Right T=101%",
    "Joypad1 Axis Left/Right T=5.%",
    "Joypad1 Axis Left/Right T=50",
    "Mouse3 L",
    "Mouse1 RL",
    "Mouse1 ",
    "Mouse1 LRX",
    "Superscope ",
    "Superscope AimOffscreenFire",
    "Superscope Cursor+Fire",
    "Superscope Fire+",
    "Justifier3 Trigger",
    "Justifier1 Start+Trigger",
    "MacsRifle Trigger+",
    "MacsRifle",
    "Pointer ",
    "Pointer Mouse2+Mouse1",
    "Pointer Mouse1+",
    "ButtonToPointer 1 Fast",
    "ButtonToPointer 9u Fast",
    "ButtonToPointer 1u fast",
    "ButtonToPointer 1ud Fast",
    "AxisToPointer 1x Var",
    "AxisToPointer 1h  Var",
    "AxisToButtons 3/04 T=10%",
    "AxisToButtons 256/1 T=1%",
    "AxisToButtons 1/2T=1%",
    "MULTI#0",
    "MULTI#-1",
    "MULTI#x",
    "Pauses",
    "ToggleBG4",
    "reset",
};

TEST_F(ControlsTest, BadDescriptionsAreRefused)
{
    // The quotes in the failure message make the empty text and trailing spaces visible.
    for (const char *text : kBad)
        EXPECT_EQ(KzvParseCommandName(text).Type, CommandRejected) << '"' << text << '"';
    // A refused text must leave no multi behind, since a stray entry would shift the numbers of
    // later ones.
    EXPECT_TRUE(MultiList.empty());
}

// The parser returns tenths of a percent, or -1 when it refuses. It stops at the '%', so
// "T=50%junk" still gives 500 and judging the rest of the text is left to the caller.
TEST_F(ControlsTest, AxisThresholds)
{
    struct {
        const char *text;
        // Whole tenths keep the one allowed decimal exact: "T=99.9%" is 999. The accepted range in
        // these cases runs from 5 to 1000.
        int tenths;
    } cases[] = {{"T=0.5%", 5}, {"T=100%", 1000}, {"T=1%", 10}, {"T=99.9%", 999}, {"T=50%junk", 500},
                 {"T=0%", -1},  {"T=05%", -1},    {"T=100.5%", -1}, {"T=", -1}, {"T=.5%", -1}, {"t=5%", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(ParseAxisThreshold(c.text), c.tenths) << c.text;
}

// Steps of a multi as (type, flag) pairs.
std::vector<std::pair<int, int>> StepsOf(uint32_t multi)
{
    // Reduces each step to two numbers so that a whole multi can be compared in one expectation.
    // An unknown multi number throws from at() and fails the test instead of reading out of
    // bounds.
    std::vector<std::pair<int, int>> out;
    for (const ControlCommand &s : MultiList.at(multi))
        out.emplace_back(s.Type, s.StepFlag());
    return out;
}

// Multis are numbered in the order they are parsed, from 0, so the expected numbers below depend
// on the order of the Parse calls.
TEST_F(ControlsTest, MultiDefinitionsListTheirSteps)
{
    // Each ';' becomes a step of type 0 with flag 0, and the closing brace becomes a type-0 step
    // with flag 3. Two buttons and one ';' therefore give four steps.
    const ControlCommand m = Parse("{Joypad1 A;Joypad1 B}");
    ASSERT_EQ(m.Type, CommandMulti);
    EXPECT_EQ(m.MultiNumber(), 0u);
    EXPECT_EQ(StepsOf(0), (std::vector<std::pair<int, int>>{{1, 0}, {0, 0}, {1, 0}, {0, 3}}));
    // Index 2, because index 1 is the step made by the ';'.
    EXPECT_EQ(MultiList[0][2].Buttons(), kButtonB);

    // In the '+' form each element carries its own sign, stored as flag 1 for '+' and 2 for '-'. A
    // ',' adds no step, while ";;" adds two type-0 steps in a row. The reference to multi 0 is
    // stored as a step of type 6.
    const ControlCommand plus = Parse("+{+Joypad1 A,-Joypad1 B;;+MULTI#0}");
    ASSERT_EQ(plus.Type, CommandMulti);
    EXPECT_EQ(plus.MultiNumber(), 1u);
    EXPECT_EQ(StepsOf(1), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {0, 0}, {0, 0}, {6, 1}, {0, 3}}));

    // An emulator command is a button step; the same text parsed again is a new multi.
    EXPECT_EQ(Parse("{Joypad2 Select,Mouse2 L,Pause}").MultiNumber(), 2u);
    EXPECT_EQ(Parse("{Joypad2 Select,Mouse2 L,Pause}").MultiNumber(), 3u);
    // A reference returns the number of an existing multi and adds none, so the count stays at
    // four through the remaining lines.
    EXPECT_EQ(Parse("MULTI#3").MultiNumber(), 3u);
    // The number may follow a space, and a missing number reads as 0.
    EXPECT_EQ(Parse("MULTI# 2").MultiNumber(), 2u);
    EXPECT_EQ(Parse("MULTI#").MultiNumber(), 0u);
    // Four multis exist, numbered 0 to 3, so 4 is the first number out of range.
    EXPECT_EQ(Parse("MULTI#4").Type, CommandRejected);
}

// Several of these texts begin with a valid element, so the parser has already produced a step
// when it finds the error and must still store nothing.
TEST_F(ControlsTest, BadMultisAddNothingAndNeverOverrunTheirSteps)
{
    const char *const bad[] = {
        "{Joypad1 A;}",            // the brace starts an empty element
        "{Joypad1 A,{Joypad1 B}}", // an inner brace
        "{Joypad1 A, Joypad1 B}",  // elements are not trimmed
        "{Joypad1 A,,Joypad1 B}",
        "{,Joypad1 A}",
        "{}",
        "+{Joypad1 A}",            // the '+' form needs '+' or '-'
        "{Joypad1 Axis L/R T=5%}", // not a button
        "{Pointer Mouse1}",
        "{Joypad1 A}Joypad1 B}",   // a '}' before the last character
        "{Joypad1 A}}",
        "{Joypad1 A};Joypad1 B;Joypad1 X}",
    };
    for (const char *text : bad)
        EXPECT_EQ(Parse(text).Type, CommandRejected) << text;
    // Checked after the loop, so one partly stored multi from any of the texts is enough to fail.
    EXPECT_TRUE(MultiList.empty());
    // Every stored multi holds exactly its counted steps at most: 2 + ',' + 2 x ';'.
    const char *text = "{Joypad1 A;;Joypad1 B,Joypad1 X;Joypad1 Y}";
    ASSERT_EQ(Parse(text).Type, CommandMulti);
    // One ',' and three ';' give a bound of 9. Following the step pattern of the previous test,
    // this text needs 8: four buttons, three type-0 steps and the end step.
    EXPECT_LE(MultiList[0].size(), 2u + 1u + 2u * 3u);
    // The last stored step must be the end mark, or code walking the steps would have nothing to
    // stop it.
    EXPECT_TRUE(MultiList[0].back().IsEndStep());
}

// Covers both ends of the type range: low types are direct commands, and types from 249 up are
// also sorted into button, axis and pointer. A type in neither group gives kind -1, which still
// has a printable name.
TEST_F(ControlsTest, KindsAndTheirNames)
{
    const struct {
        // Plain int, because a uint8_t would be printed as a character in the failure message; the
        // calls below cast it back.
        int type, kind;
        const char *name;
    } cases[] = {{0, 0, "unmapped"}, {1, 1, "button"}, {5, 1, "button"},  {7, 1, "button"},   {251, 1, "button"},
                 {254, 1, "button"}, {8, 2, "axis"},   {250, 2, "axis"},   {252, 2, "axis"},    {253, 2, "axis"},
                 {9, 3, "pointer"},  {249, 3, "pointer"}, {10, -1, "unknown"}, {255, -1, "unknown"}};
    for (const auto &c : cases) {
        EXPECT_EQ(KzvCommandKind(static_cast<uint8_t>(c.type)), c.kind) << c.type;
        EXPECT_STREQ(KzvMappingKindName(KzvCommandKind(static_cast<uint8_t>(c.type))), c.name) << c.type;
    }
}

// A name's place in the table is its command number, so inserting a name renumbers those after it
// and also the expected bytes in kGood.
TEST_F(ControlsTest, EmulatorCommandNamesAreInByteOrder)
{
    // Strictly less also rules out duplicates. The order is by byte value, so capitals come before
    // small letters: "ToggleBG3" (59) precedes "ToggleBackdrop" (60) because 'G' is below 'a'.
    for (int i = 1; i < kEmulatorCommandCount; ++i)
        EXPECT_LT(std::string(EmulatorCommandNames[i - 1]), std::string(EmulatorCommandNames[i])) << i;
    for (int i = 0; i < kEmulatorCommandCount; ++i) {
        const ControlCommand c = Parse(EmulatorCommandNames[i]);
        EXPECT_EQ(c.Type, CommandEmulator);
        EXPECT_EQ(c.CommandNumber(), i);
    }
}

// Two adjacent ranges near the top of the id space: pseudo-buttons 0 to 255 take 0xFFFFFEF7 to
// 0xFFFFFFF6, and pseudo-pointers 0 to 7 take 0xFFFFFFF7 to 0xFFFFFFFE.
TEST_F(ControlsTest, ReservedIds)
{
    EXPECT_EQ(KzvPseudoPointerId(0), 0xFFFFFFF7u);
    EXPECT_EQ(KzvPseudoButtonId(255), 0xFFFFFFF6u);
    EXPECT_EQ(KzvPseudoPointerNumber(0xFFFFFFFEu), 7);
    EXPECT_EQ(KzvPseudoPointerNumber(InvalidControlID), -1);
    EXPECT_EQ(KzvPseudoButtonNumber(0xFFFFFEF7u), 0);
    // The id just above the last pseudo-button is pseudo-pointer 0, so it must not count as a
    // button.
    EXPECT_EQ(KzvPseudoButtonNumber(0xFFFFFFF7u), -1);
    EXPECT_EQ(KzvPseudoButtonNumber(16), -1);
}

} // namespace
