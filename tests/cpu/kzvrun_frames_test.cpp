// The runner's frame options: --frames with --dump gives the final screen of a CPU test program,
// --reset-at presses the reset button at a frame (CPUMSC stops with STP and prints its last
// line only after a reset), and --bench reports its timing keys.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/testroms.h"

namespace {

// BG1 text rows from a vram.bin dump (tile map at byte $F800, the low byte is the character).
std::vector<std::string> TextRows(const std::filesystem::path &vram)
{
    std::ifstream in(vram, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> rows;
    if (bytes.size() != 0x10000)
        return rows;
    for (int r = 0; r < 32; ++r) {
        std::string line;
        for (int c = 0; c < 32; ++c) {
            const unsigned char ch = static_cast<unsigned char>(bytes[0xF800 + 2 * (r * 32 + c)]);
            line += (ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : ' ';
        }
        rows.push_back(line);
    }
    return rows;
}

int CountResults(const std::vector<std::string> &rows, const char *word)
{
    int n = 0;
    for (const std::string &r : rows)
        n += r.size() >= 29 && r.compare(25, 4, word) == 0;
    return n;
}

std::filesystem::path CpuRom(const std::string &group)
{
    return kzvtest::TestRomDir() / "CPUTest" / "CPU" / group / ("CPU" + group + ".sfc");
}

} // namespace

TEST(KzvrunFrames, DumpAfterFramesAndResetAt)
{
    KZV_REQUIRE_TESTROMS();
    // The results themselves are checked by the CPU test ROM test; here the dump and the reset.
    const auto dir = kzvtest::MakeTempDir("kzvrun_MSC_noreset");
    const auto result = kzvtest::RunKzvrun({CpuRom("MSC").string(), "--frames", "300", "--dump", dir.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const char *file : {"wram.bin", "vram.bin", "sram.bin", "oam.bin", "cgram.bin"})
        EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
    EXPECT_EQ(std::filesystem::file_size(dir / "wram.bin"), 0x20000u);
    ASSERT_EQ(TextRows(dir / "vram.bin").size(), 32u);
    // Without the reset CPUMSC stays stopped before its last case.
    const auto withReset = kzvtest::MakeTempDir("kzvrun_MSC_reset");
    ASSERT_EQ(kzvtest::RunKzvrun({CpuRom("MSC").string(), "--frames", "300", "--reset-at", "240", "--dump",
                                  withReset.string()}).exitCode, 0);
    const int before = CountResults(TextRows(dir / "vram.bin"), "PASS");
    EXPECT_EQ(CountResults(TextRows(withReset / "vram.bin"), "PASS"), before + 1);
}

TEST(KzvrunFrames, BenchReportsTiming)
{
    KZV_REQUIRE_TESTROMS();
    const auto result = kzvtest::RunKzvrun({CpuRom("ADC").string(), "--frames", "60", "--bench"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const char *key : {"frames: 60\n", "seconds: ", "fps: ", "realtime_x: "})
        EXPECT_NE(result.output.find(key), std::string::npos) << key << "\n" << result.output;
    EXPECT_EQ(kzvtest::RunKzvrun({CpuRom("ADC").string(), "--reset-at", "x"}).exitCode, 2);
}
