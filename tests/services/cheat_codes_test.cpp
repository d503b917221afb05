/*
 * Checks how cheat text becomes codes and goes back to text, from a single code up to the list of
 * groups. Game Genie codes, eight plain hex digits, and an address and byte with a separator go
 * through KzvParseCheatCode, which marks a text it refuses with address 0. KzvParseCheatGroup
 * splits a '+' list and drops the pieces that are not codes, and KzvCheatGroupToText writes the
 * rest in one canonical form. Duplicates are found by that form, so the round trip must lose
 * nothing. Tests that add groups share the global CheatList, which their fixture empties before
 * and after.
 */
#include <gtest/gtest.h>

#include "core/services/cheat_codes.h"

namespace {

struct CodeCase {
    std::string text;
    uint32_t address; // 0: not a code
    uint8_t byte;
    bool conditional;
    // In a conditional code the first number after the address is the condition and the second the
    // byte: 7E0010=05?0A gives condition $05 and byte $0A. Without a condition this is 0, so the
    // flag above is what tells a condition of 0 from none.
    uint8_t condition;
};

class CheatCodeForms : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CheatCodeForms, ParseAsWritten)
{
    const CodeCase &c = GetParam();
    const CheatCode code = KzvParseCheatCode(c.text);
    EXPECT_EQ(code.Address, c.address) << c.text;
    // A refused text is known by its address alone; its other fields are not compared.
    if (c.address == 0)
        return;
    EXPECT_EQ(code.Byte, c.byte) << c.text;
    EXPECT_EQ(code.Conditional, c.conditional) << c.text;
    EXPECT_EQ(code.ConditionByte, c.condition) << c.text;
    EXPECT_FALSE(code.Active);
    EXPECT_FALSE(code.ConditionMet);
    EXPECT_EQ(code.SavedByte, 0);
}

// The first case traced: DF47-0915 stands for the digits 0 1 2 3 4 5 6 7, so the byte is $01 and
// the scrambled address $234567, which unscrambles to $192D35. DDDD-DDDD is well formed but
// decodes to address 0, so it counts as no code.
INSTANTIATE_TEST_SUITE_P(
    Table, CheatCodeForms,
    ::testing::Values(
        // Game Genie: worked example, lower case, address 0, a non-hex letter in either half.
        CodeCase{"DF47-0915", 0x192D35, 0x01, false, 0}, CodeCase{"df47-0915", 0x192D35, 0x01, false, 0},
        CodeCase{"DDDD-DDDD", 0, 0, false, 0}, CodeCase{"DF4G-0915", 0, 0, false, 0},
        CodeCase{"DF47-091Z", 0, 0, false, 0},
        // Pro Action Replay.
        CodeCase{"7E001005", 0x7E0010, 0x05, false, 0}, CodeCase{"7e001005", 0x7E0010, 0x05, false, 0},
        CodeCase{"00000005", 0, 0, false, 0},
        // Scanned forms.
        CodeCase{"7E0010=05", 0x7E0010, 0x05, false, 0}, CodeCase{"7E0010 = 05", 0x7E0010, 0x05, false, 0},
        CodeCase{"7E0010:05", 0x7E0010, 0x05, false, 0}, CodeCase{"7E0010/05", 0x7E0010, 0x05, false, 0},
        CodeCase{"7E0010=05?0A", 0x7E0010, 0x0A, true, 0x05},
        CodeCase{"7E0010 = 05 ? 0A", 0x7E0010, 0x0A, true, 0x05},
        CodeCase{"7E0010/05/0A", 0x7E0010, 0x0A, true, 0x05},
        CodeCase{"0x7e0010=0x105", 0x7E0010, 0x05, false, 0}, // byte is the low 8 bits
        CodeCase{"  7E0010=05  ", 0x7E0010, 0x05, false, 0},
        CodeCase{"1FF000000=05", 0, 0, false, 0},             // more than 32 bits
        // Text after the last number is ignored, unless it begins a further number that did not
        // read: a condition or a byte lost would change the code.
        CodeCase{"7E0010=05 lives", 0x7E0010, 0x05, false, 0}, CodeCase{"7E0010=05;", 0x7E0010, 0x05, false, 0},
        CodeCase{"7E0010=05xyz", 0x7E0010, 0x05, false, 0}, CodeCase{"7E0010:05 (P1)", 0x7E0010, 0x05, false, 0},
        CodeCase{"7E0010=05?0A infinite", 0x7E0010, 0x0A, true, 0x05},
        CodeCase{"7E0010/05/0A;", 0x7E0010, 0x0A, true, 0x05},
        CodeCase{"7E0010=05?", 0, 0, false, 0}, CodeCase{"7E0010=05?zz", 0, 0, false, 0},
        CodeCase{"7E0010=05 ? lives", 0, 0, false, 0}, CodeCase{"7E0010/05/zz", 0, 0, false, 0},
        CodeCase{"7E0010/05/", 0, 0, false, 0}, CodeCase{"7E0010=05?0A?0B", 0, 0, false, 0},
        CodeCase{"7E0010=-5", 0, 0, false, 0},
        CodeCase{"0=05", 0, 0, false, 0}, CodeCase{"", 0, 0, false, 0}, CodeCase{"hello", 0, 0, false, 0},
        CodeCase{"7E0010=" + std::string(60, '0') + "5", 0, 0, false, 0})); // longer than a code can be

TEST(CheatCodes, DecodeGameGenieLeavesOutputsAloneForOtherTexts)
{
    // Marker values: a decoder that stored anything before it had accepted the whole text would
    // change them.
    uint32_t address = 0x1234;
    uint8_t byte = 0x56;
    EXPECT_FALSE(KzvDecodeGameGenie("7E001005", address, byte));
    EXPECT_FALSE(KzvDecodeGameGenie("DF47:0915", address, byte));
    EXPECT_EQ(address, 0x1234u);
    EXPECT_EQ(byte, 0x56);
    EXPECT_TRUE(KzvDecodeGameGenie("C2F8-4D6A", address, byte));
    // C2F8 4D6A -> digits A D 1 B 2 0 8 C: byte $AD, w = $1B208C.
    EXPECT_EQ(byte, 0xAD);
    // The bits of w are regrouped: its first digit, 1, becomes the third digit of the address and
    // its second, B, the fifth.
    EXPECT_EQ(address, 0x8310B2u);
}

TEST(CheatCodes, SplitAndTrimSkipsEmptyPiecesBeforeTrimming)
{
    EXPECT_EQ(SplitAndTrim("+a + b++ c +", '+'), (std::vector<std::string>{"a", "b", "c"}));
    // The middle piece holds a space and a tab, so it is not empty when pieces are dropped;
    // trimming empties it afterwards and it stays in the result.
    EXPECT_EQ(SplitAndTrim("a+ \t+b", '+'), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(SplitAndTrim("", '+').empty());
    EXPECT_EQ(TrimWhitespace("\r\n\t x y \t"), "x y");
    EXPECT_EQ(TrimWhitespace(" \n"), "");
    // An empty string has no character that fails the test, so a caller that needs digits must
    // check the length itself.
    EXPECT_TRUE(IsHexString(""));
    EXPECT_TRUE(IsHexString("09afAF"));
    EXPECT_FALSE(IsHexString("0x1"));
}

TEST(CheatCodes, GroupsKeepTheirCodesInOrderAndDropNonCodes)
{
    const CheatGroup g = KzvParseCheatGroup("lives", " 7E0010=05 ++ junk + 7e0011=01?02+ DF47-0915 +");
    EXPECT_EQ(g.Name, "lives");
    EXPECT_FALSE(g.Enabled);
    ASSERT_EQ(g.Codes.size(), 3u);
    // The canonical form is lower-case hex with '=' and '?', whatever form was read; the Game
    // Genie code comes out as its decoded address and byte.
    EXPECT_EQ(KzvCheatGroupToText(g), "7e0010=05+7e0011=01?02+192d35=01");
    EXPECT_EQ(KzvUnrecognisedCheatCodes(" 7E0010=05 ++ junk + 7e0011=01?02+"),
              (std::vector<std::string>{"junk"}));
    EXPECT_EQ(KzvCheatGroupToText(CheatGroup{}), "");
    // The leading '+' signs alone would be skipped as empty pieces and the code found; it is the
    // length of the whole text that gets it refused.
    EXPECT_TRUE(KzvParseCheatGroup("x", std::string(kMaxCheatTextLength + 1, '+') + "7E0010=05").Codes.empty());
}

TEST(CheatCodes, CanonicalTextParsesBackToTheSameCodesForEveryForm)
{
    // The last text has a condition of 00, which must come back as a condition and not as a plain
    // code.
    for (const char *text : {"DF47-0915", "7E001005", "7E0010=05", "7E0010=05?0A", "7E0010/05/0A", "7E0010:05",
                             "7E0010/05", "1=ff", "ffffff=00?ff"}) {
        const CheatGroup g = KzvParseCheatGroup("n", text);
        ASSERT_EQ(g.Codes.size(), 1u) << text;
        const CheatGroup back = KzvParseCheatGroup("n", KzvCheatGroupToText(g));
        ASSERT_EQ(back.Codes.size(), 1u) << text;
        EXPECT_EQ(back.Codes[0].Address, g.Codes[0].Address) << text;
        EXPECT_EQ(back.Codes[0].Byte, g.Codes[0].Byte) << text;
        EXPECT_EQ(back.Codes[0].Conditional, g.Codes[0].Conditional) << text;
        EXPECT_EQ(back.Codes[0].ConditionByte, g.Codes[0].ConditionByte) << text;
    }
}

class CheatListTest : public ::testing::Test {
protected:
    void SetUp() override { CheatList.Groups.clear(); }
    void TearDown() override { CheatList.Groups.clear(); }
};

TEST_F(CheatListTest, AddAppendsOnlyGroupsWithCodes)
{
    EXPECT_EQ(KzvAddCheatGroup("a", "7E0010=05"), 0);
    EXPECT_EQ(KzvAddCheatGroup("b", "junk+0=1"), -1);
    // Index 1 shows that the refused group before it took no place in the list.
    EXPECT_EQ(KzvAddCheatGroup("c", "7E0011=05+7E0012=06"), 1);
    ASSERT_EQ(CheatList.Groups.size(), 2u);
    EXPECT_EQ(CheatList.Groups[1].Name, "c");
    EXPECT_EQ(CheatList.Groups[1].Codes.size(), 2u);
}

TEST_F(CheatListTest, DuplicatesAreFoundByNameAndCanonicalText)
{
    ASSERT_EQ(KzvAddCheatGroup("lives", "7e0010=05+7e0011=01?02"), 0);
    EXPECT_TRUE(KzvCheatGroupExists("lives", "7E0010 = 05 + 7E0011=01?02"));
    EXPECT_TRUE(KzvCheatGroupExists("lives", "7E001005+7E0011/01/02"));
    EXPECT_FALSE(KzvCheatGroupExists("Lives", "7e0010=05+7e0011=01?02"));
    // The order of the codes is part of the canonical text, so the same two codes swapped make a
    // different group.
    EXPECT_FALSE(KzvCheatGroupExists("lives", "7e0011=01?02+7e0010=05"));
    EXPECT_FALSE(KzvCheatGroupExists("lives", "7e0010=05"));
    ASSERT_EQ(KzvAddCheatGroup("", "junk+7e0012=01"), 1);
    EXPECT_TRUE(KzvCheatGroupExists("", "7e0012=01"));
    EXPECT_FALSE(KzvCheatGroupExists("", "junk"));
}

} // namespace
