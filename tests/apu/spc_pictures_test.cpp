// The SPC700 instruction test ROMs' last screens against their reference pictures (compared at
// 5 bits per channel). Each ROM runs in the headless runner until its last test has reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/testroms.h"
#include "tools/png/png_image.h"

namespace {

namespace fs = std::filesystem;

// The last of the tests reports after about 29 emulated seconds (one second per test).
constexpr int kFrames = 1900;

uint32_t Level5(uint8_t x) { return (x * 31u + 127u) / 255u; }

class SpcTestPictures : public testing::TestWithParam<const char*> {};

TEST_P(SpcTestPictures, LastScreenMatchesTheReference) {
    KZV_REQUIRE_TESTROMS();
    const std::string name = GetParam();
    const fs::path rom = kzvtest::TestRomDir() / "CPUTest" / "SPC700" / name / ("SPC700" + name + ".sfc");
    fs::path reference = rom;
    reference.replace_extension(".png");
    const fs::path frame = kzvtest::MakeTempDir("spc-picture") / (name + ".png");
    const auto run = kzvtest::RunKzvrun({rom.string(), "--frames", std::to_string(kFrames), "--png", frame.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    RgbImage got, want;
    std::string error;
    ASSERT_TRUE(ReadPng(frame.string(), got, error)) << error;
    ASSERT_TRUE(ReadPng(reference.string(), want, error)) << error;
    ASSERT_GE(got.Width, want.Width);
    ASSERT_GE(got.Height, want.Height);
    long differing = 0;
    for (uint32_t y = 0; y < want.Height; y++)
        for (uint32_t x = 0; x < want.Width; x++)
            for (int k = 0; k < 3; k++) {
                const size_t w = (size_t(y) * want.Width + x) * 3 + k, g = (size_t(y) * got.Width + x) * 3 + k;
                if (Level5(got.Pixels[g]) != Level5(want.Pixels[w])) {
                    differing++;
                    break;
                }
            }
    EXPECT_EQ(differing, 0) << name << ": " << differing << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(All, SpcTestPictures, testing::Values("ADC", "AND", "DEC", "EOR", "INC", "ORA", "SBC"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
