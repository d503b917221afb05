// The public 65C816 test programs run to their last screen through the runner (kzvrun --frames
// N --dump DIR): each case line of the BG1 text in vram.bin (tile map at byte $F800, the low byte
// of each entry is the character) ends in PASS, and no FAIL is shown. The screens are printed
// with the display on, so the VRAM port timing (V-blank, NMI, the frame's lines) must hold for
// every character to arrive.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/testroms.h"

namespace {

constexpr uint32_t kTextMap = 0xF800;
constexpr int kResultColumn = 25;

// Runs the program for the given frames (with a reset before frame resetAt when not negative) and
// reads the text rows from the dumped VRAM; empty when the run or the dump failed.
std::vector<std::string> ScreenText(const std::filesystem::path &rom, int frames, int resetAt)
{
    const auto dir = kzvtest::MakeTempDir("cpu_rom_" + rom.stem().string() + "_" + std::to_string(frames));
    std::vector<std::string> args = {rom.string(), "--frames", std::to_string(frames), "--dump", dir.string()};
    if (resetAt >= 0) {
        args.insert(args.end(), {"--reset-at", std::to_string(resetAt)});
    }
    const kzvtest::RunResult run = kzvtest::RunKzvrun(args);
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
            const auto c = static_cast<uint8_t>(vram[kTextMap + (row * 32 + col) * 2]);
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
    // The runner keeps the core's default: VRAM writes outside blanking are dropped.
    const std::vector<std::string> settled = ScreenText(rom, 300, c.resetAt);
    const std::vector<std::string> rows = ScreenText(rom, 330, c.resetAt);
    ASSERT_EQ(rows.size(), 32u);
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
