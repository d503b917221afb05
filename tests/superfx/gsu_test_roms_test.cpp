// The public GSU instruction test programs: every result line of the BG1 text (tile map at VRAM
// byte $F800) reads PASS in column 25 and none reads FAIL. The cache-injection demo, with its two
// result lines, is compared by its picture.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/testroms.h"

namespace {

// Each map entry takes two bytes, so the 32 x 32 entries fill $F800-$FFFF, the last 2 KiB of the
// 64 KiB dump.
constexpr uint32_t kTextMap = 0xF800;
constexpr int kResultColumn = 25;
constexpr int kFirstCaseRow = 8;
constexpr int kFrames = 90;

// Gives 32 rows of 32 characters, or no rows at all after a failed run. ADD_FAILURE doesn't end
// the test, so the caller must check the row count before it indexes a row.
std::vector<std::string> ScreenText(const std::filesystem::path &rom)
{
    const auto dir = kzvtest::MakeTempDir("gsu_rom_" + rom.stem().string());
    const kzvtest::RunResult run =
        kzvtest::RunKzvrun({rom.string(), "--frames", std::to_string(kFrames), "--dump", dir.string()});
    std::ifstream in(dir / "vram.bin", std::ios::binary);
    const std::vector<char> vram((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> rows;
    if (run.exitCode != 0 || vram.size() != 0x10000) {
        ADD_FAILURE() << "kzvrun failed: " << run.output;
        return rows;
    }
    for (int row = 0; row < 32; ++row) {
        std::string line;
        for (int col = 0; col < 32; ++col) {
            // Only the low byte of an entry, the tile number, is read, and it is taken as the
            // ASCII code. Row 8, column 25 is entry 281, at $F800 + 562 = $FA32.
            const auto c = static_cast<uint8_t>(vram[kTextMap + (row * 32 + col) * 2]);
            // Anything unprintable becomes a space, so a row without text counts as blank in the
            // test and every row keeps its 32 characters.
            line += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
        }
        rows.push_back(line);
    }
    return rows;
}

class GsuTestRoms : public ::testing::TestWithParam<const char *> {};

TEST_P(GsuTestRoms, EveryCasePasses)
{
    KZV_REQUIRE_TESTROMS();
    const std::string name = GetParam();
    const auto rom = kzvtest::TestRomDir() / "CHIP" / "GSU" / "GSUTest" / name / ("GSU" + name + ".sfc");
    ASSERT_TRUE(std::filesystem::exists(rom)) << rom;
    const std::vector<std::string> rows = ScreenText(rom);
    ASSERT_EQ(rows.size(), 32u);
    std::string screen;
    for (const std::string &r : rows)
        screen += r + "\n";
    int cases = 0;
    for (size_t r = kFirstCaseRow; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].find("FAIL"), std::string::npos) << screen;
        if (rows[r].find_first_not_of(' ') == std::string::npos)
            continue;
        ++cases;
        // The row is always 32 characters long, so substr at column 25 can't throw.
        EXPECT_EQ(rows[r].substr(kResultColumn, 4), "PASS") << "row " << r << "\n" << screen;
    }
    // Without a minimum, a program that drew nothing below the heading would pass with no case
    // checked.
    EXPECT_GE(cases, 14) << screen;
}

// Each name is used for the directory, the file name and the test name, so it may hold only
// letters and digits.
const char *const kRoms[] = {
    "ADC", "ADD", "AND", "ASR", "BIC", "CMP", "DEC", "DIV2", "FMULT", "HIB", "IBT", "INC", "IWT", "LMULT", "LOB",
    "LSR", "MERGE", "MOVE", "MOVES", "MULT", "NOT", "OR", "ROL", "ROR", "SBC", "SEX", "SUB", "SWAP", "UMULT", "XOR",
};

INSTANTIATE_TEST_SUITE_P(All, GsuTestRoms, ::testing::ValuesIn(kRoms),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
