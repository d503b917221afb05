// The public Cx4 test program (CHIP/Cx4/cx4test.sfc) run through the runner: its seven result
// lines (memory map, RAM and mirror, register widths, parameter mirrors) all read PASS. The text
// is a tile map whose entries carry the character in their low byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/testroms.h"

namespace {

constexpr size_t kTextMap = 0x8000; // VRAM byte address of the program's text map
constexpr int kRows = 32;

TEST(Cx4TestRom, SevenLinesPass)
{
    KZV_REQUIRE_TESTROMS();
    const auto rom = kzvtest::TestRomDir() / "CHIP" / "Cx4" / "cx4test.sfc";
    ASSERT_TRUE(std::filesystem::exists(rom)) << rom;
    const auto dir = kzvtest::MakeTempDir("cx4test");
    const kzvtest::RunResult run = kzvtest::RunKzvrun({rom.string(), "--frames", "60", "--dump", dir.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(dir / "vram.bin", std::ios::binary);
    const std::vector<char> vram((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(vram.size(), 0x10000u);
    std::string screen;
    int passes = 0;
    for (int row = 0; row < kRows; ++row) {
        std::string line;
        for (int col = 0; col < 32; ++col) {
            const auto c = static_cast<uint8_t>(vram[kTextMap + static_cast<size_t>(row * 32 + col) * 2]);
            line += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
        }
        passes += line.find("PASS") != std::string::npos;
        screen += line + "\n";
    }
    EXPECT_EQ(passes, 7) << screen;
    EXPECT_EQ(screen.find("FAIL"), std::string::npos) << screen;
}

} // namespace
