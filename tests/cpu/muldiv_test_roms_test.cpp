// The public multiplier and divider programs (CPUTest/MulDiv) run through the runner; each
// prints its verdict, "Passed" or "Failed" with the failing case, as text whose tile map entries
// carry the character in their low byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/testroms.h"

namespace {

// The characters of every tile map entry of the dumped VRAM (one per word, low byte), with
// anything unprintable as a space; empty when the run or the dump failed.
std::string VramText(const std::filesystem::path &rom, int frames)
{
    const auto dir = kzvtest::MakeTempDir("muldiv_" + rom.stem().string());
    const kzvtest::RunResult run =
        kzvtest::RunKzvrun({rom.string(), "--frames", std::to_string(frames), "--dump", dir.string()});
    std::ifstream in(dir / "vram.bin", std::ios::binary);
    const std::vector<char> vram((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (run.exitCode != 0 || vram.size() != 0x10000) {
        ADD_FAILURE() << "kzvrun failed: " << run.output;
        return {};
    }
    std::string text;
    for (size_t i = 0; i < vram.size(); i += 2) {
        const auto c = static_cast<uint8_t>(vram[i]);
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
    }
    return text;
}

class MulDivTestRoms : public ::testing::TestWithParam<const char *> {};

TEST_P(MulDivTestRoms, PrintsPassed)
{
    KZV_REQUIRE_TESTROMS();
    const auto rom = kzvtest::TestRomDir() / "CPUTest" / "MulDiv" / (std::string(GetParam()) + ".smc");
    ASSERT_TRUE(std::filesystem::exists(rom)) << rom;
    const std::string text = VramText(rom, 120);
    const size_t failed = text.find("Failed");
    EXPECT_EQ(failed, std::string::npos) << text.substr(failed == std::string::npos ? 0 : failed, 80);
    EXPECT_NE(text.find("Passed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(All, MulDivTestRoms,
                         ::testing::Values("mul_behavior", "div_behavior", "mul_timing", "div_timing"));

} // namespace
