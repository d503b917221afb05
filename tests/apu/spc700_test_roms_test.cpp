// The sound unit's test programs in SPC700/Tests. Each prints the names of its tests on BG1 and
// then "Passed" ("PASSED TESTS" after several), or "Failed" with a code at the first failure.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/apu/resampler.h"
#include "core/memory/settings.h"
#include "support/rom_session.h"
#include "support/testroms.h"
#include "support/vram_text.h"

namespace {

struct SpcTestRom {
    const char *file;
    int maxFrames; // well past the frame the verdict shows
};

void PrintTo(const SpcTestRom &rom, std::ostream *os) { *os << rom.file; }

class SpcTestRoms : public testing::TestWithParam<SpcTestRom> {};

TEST_P(SpcTestRoms, PrintPassed) {
    KZV_REQUIRE_TESTROMS();
    const SpcTestRom rom = GetParam();
    const auto path = kzvtest::TestRomDir() / "SPC700" / "Tests" / rom.file;
    ASSERT_TRUE(kzvtest::LoadRomSession(path)) << path;
    KzvInitSound(32);
    EXPECT_EQ(kzvtest::RunUntilVerdict(rom.maxFrames), kzvtest::PrintedVerdict::Passed)
        << kzvtest::Bg1Text();
}

INSTANTIATE_TEST_SUITE_P(All, SpcTestRoms, testing::Values(SpcTestRom{"spc_timer.sfc", 900},
                                                           SpcTestRom{"spc_mem_access_times.sfc", 900},
                                                           SpcTestRom{"spc_smp.sfc", 4000}),
                         [](const testing::TestParamInfo<SpcTestRom> &info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// spc_dsp6.sfc measures voice outputs through the echo buffer, so it runs with the console's own
// Gaussian interpolation (the setting a session starts with is none); it prints "PASSED TESTS"
// after about 150 emulated seconds.
TEST(SpcDspTestRom, PrintsPassedWithTheConsolesInterpolation) {
    KZV_REQUIRE_TESTROMS();
    const auto path = kzvtest::TestRomDir() / "SPC700" / "Tests" / "spc_dsp6.sfc";
    ASSERT_TRUE(kzvtest::LoadRomSession(path)) << path;
    KzvInitSound(32);
    Settings.SoundInterpolation = 2;
    EXPECT_EQ(kzvtest::RunUntilVerdict(60 * 190), kzvtest::PrintedVerdict::Passed) << kzvtest::Bg1Text();
}

// The reader against a screen whose verdict is known: before the program has run its tests
// the screen shows none, and a failure shows through the reader as Failed.
TEST(PrintedText, VerdictOfRows) {
    using kzvtest::PrintedVerdict;
    const struct {
        std::vector<std::string> lines;
        PrintedVerdict verdict;
    } cases[] = {
        {{"Running tests:", "mem access times"}, PrintedVerdict::None},
        {{"Running tests:", "timer read vs write", "Passed"}, PrintedVerdict::Passed},
        {{"CPU/tset tclr", "PASSED TESTS"}, PrintedVerdict::Passed},
        {{"73799BDF", "Failed 02"}, PrintedVerdict::Failed},
        {{"Passed 01", "Echo/basics", "Failed 02"}, PrintedVerdict::Failed},
        {{"  Passed"}, PrintedVerdict::None}, // the word must open the row
    };
    for (const auto &c : cases) EXPECT_EQ(kzvtest::VerdictOf(c.lines), c.verdict) << c.lines.back();
}

} // namespace
