// The public 65C816 test programs run to their last screen: each case line of the BG1 text
// (tile map at VRAM byte $F800, the low byte of each entry is the character) ends in PASS, and no
// FAIL is shown. The screens are printed with the display on, so the VRAM port timing (V-blank,
// NMI, the frame's lines) must hold for every character to arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rom_session.h"
#include "support/testroms.h"

namespace {

constexpr uint32_t kTextMap = 0xF800;
constexpr int kResultColumn = 25;

std::vector<std::string> ScreenText()
{
    std::vector<std::string> rows;
    for (int row = 0; row < 32; ++row) {
        std::string line;
        for (int col = 0; col < 32; ++col) {
            const uint8_t c = Memory.Vram[kTextMap + (row * 32 + col) * 2];
            line += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
        }
        rows.push_back(line);
    }
    return rows;
}

std::string Dump(const std::vector<std::string> &rows)
{
    std::string s;
    for (const std::string &r : rows) {
        s += r + "\n";
    }
    return s;
}

struct RomCase {
    const char *name;
    int firstCaseRow;
    int resetAt; // -1: no reset
};

class CpuTestRoms : public ::testing::TestWithParam<RomCase> {};

TEST_P(CpuTestRoms, EveryCasePasses)
{
    KZV_REQUIRE_TESTROMS();
    const RomCase &c = GetParam();
    const std::string name = std::string("CPU") + c.name + ".sfc";
    const auto rom = kzvtest::TestRomDir() / "CPUTest" / "CPU" / c.name / name;
    ASSERT_TRUE(std::filesystem::exists(rom)) << rom;
    Settings.VramBlockingOption = 1;
    ASSERT_TRUE(kzvtest::LoadRomSession(rom));
    ASSERT_EQ(Settings.VramAccessBlocking, 1);

    constexpr int kFrames = 300;
    kzvtest::RunFrames(kFrames, c.resetAt);
    const std::vector<std::string> settled = ScreenText();
    kzvtest::RunFrames(30);
    const std::vector<std::string> rows = ScreenText();
    EXPECT_EQ(rows, settled) << "the screen is still changing:\n" << Dump(rows);

    int cases = 0;
    for (int r = c.firstCaseRow; r < 28; ++r) {
        const std::string &line = rows[static_cast<size_t>(r)];
        EXPECT_EQ(line.find("FAIL"), std::string::npos) << Dump(rows);
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) {
            continue;
        }
        // Block-move data rows ("$0102...") carry no result of their own.
        if (line[first] == '$' && line.find_first_not_of(' ', 20) == std::string::npos) {
            continue;
        }
        ++cases;
        EXPECT_EQ(line.substr(kResultColumn, 4), "PASS") << "row " << r << "\n" << Dump(rows);
    }
    EXPECT_GE(cases, 2) << Dump(rows);
}

const RomCase kRoms[] = {
    {"ADC", 8, -1}, {"AND", 8, -1}, {"ASL", 8, -1}, {"BIT", 8, -1}, {"BRA", 7, -1}, {"CMP", 8, -1},
    {"DEC", 8, -1}, {"EOR", 8, -1}, {"INC", 8, -1}, {"JMP", 7, -1}, {"LDR", 8, -1}, {"LSR", 8, -1},
    {"MOV", 8, -1}, {"MSC", 7, 240}, {"ORA", 8, -1}, {"PHL", 8, -1}, {"PSR", 7, -1}, {"RET", 7, -1},
    {"ROL", 8, -1}, {"ROR", 8, -1}, {"SBC", 8, -1}, {"STR", 8, -1}, {"TRN", 8, -1},
};

INSTANTIATE_TEST_SUITE_P(All, CpuTestRoms, ::testing::ValuesIn(kRoms),
                         [](const ::testing::TestParamInfo<RomCase> &info) { return std::string(info.param.name); });

} // namespace
