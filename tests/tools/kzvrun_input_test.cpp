// The runner's --input script: bad lines stop it with their line number and exit code 2.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "support/testroms.h"
#include "tools/kzvrun/kzvrun_input.h"

namespace {

namespace fs = std::filesystem;

// Runs HelloWorld through the runner with the script saved in a new temporary folder, so that runs
// cannot pick up each other's input.
kzvtest::RunResult RunScript(const std::string &script, const std::string &frames = "1")
{
    const fs::path dir = kzvtest::MakeTempDir("kzvrun_input");
    const fs::path path = dir / "input.txt";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // runner opens the file.
    std::ofstream(path) << script;
    const fs::path rom = kzvtest::TestRomDir() / "HelloWorld" / "HelloWorld.sfc";
    return kzvtest::RunKzvrun({rom.string(), "--frames", frames, "--input", path.string()});
}

TEST(KzvrunInput, GoodScriptsRun)
{
    KZV_REQUIRE_TESTROMS();
    // One script covers the accepted forms: comment and empty lines, leading spaces, a trailing
    // comment, tabs between fields, "-" for no buttons, and two lines for frame 3 on different
    // ports. Together the lines name twelve buttons. Eight frames are run, so that the last line,
    // for frame 5, is reached.
    const kzvtest::RunResult r = RunScript("# comment only\n\n0 1 A,B,X,Y,L,R\n  3 2 Up,Down,Left,Right # trailing\n"
                                           "3 8 Select,Start\n5\t5\t-\n", "8");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(KzvrunInput, BadLinesStopWithTheirNumber)
{
    KZV_REQUIRE_TESTROMS();
    const struct {
        const char *script;
        const char *where;
        const char *why;
    } cases[] = {
        {"0 1 A\n1 9 A\n", ":2: ", "bad port"},
        {"0 0 A\n", ":1: ", "bad port"},
        {"# c\n-1 1 A\n", ":2: ", "bad frame"},
        {"x 1 A\n", ":1: ", "bad frame"},
        {"0 1 a\n", ":1: ", "unknown button"},
        {"0 1 A,,B\n", ":1: ", "unknown button"},
        {"0 1 A,\n", ":1: ", "empty button name"},
        {"0 1\n", ":1: ", "expected FRAME PORT BUTTONS"},
        {"0 1 A B\n", ":1: ", "unexpected"},
        {"5 1 A\n\n4 1 B\n", ":3: ", "comes before"},
        {"0 1 A\n99999999999999999999 1 A\n", ":2: ", "bad frame"},
    };
    for (const auto &c : cases) {
        const kzvtest::RunResult r = RunScript(c.script);
        EXPECT_EQ(r.exitCode, 2) << c.script;
        EXPECT_NE(r.output.find(c.where), std::string::npos) << c.script << r.output;
        EXPECT_NE(r.output.find(c.why), std::string::npos) << c.script << r.output;
    }
    const fs::path rom = kzvtest::TestRomDir() / "HelloWorld" / "HelloWorld.sfc";
    // There is no --frames here, so the unreadable script itself has to end the run.
    const kzvtest::RunResult missing = kzvtest::RunKzvrun({rom.string(), "--input", "/nonexistent/input.txt"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.output.find("cannot read /nonexistent/input.txt"), std::string::npos) << missing.output;
}

// Arguments the runner cannot honour stop it at once with exit code 2 (an endless run or an
// empty script would hide the mistake).
TEST(KzvrunInput, RefusedArgumentsStopWithExitTwo)
{
    KZV_REQUIRE_TESTROMS();
    const fs::path rom = kzvtest::TestRomDir() / "HelloWorld" / "HelloWorld.sfc";
    // A folder exists, and on Linux it can even be opened for reading; only the read fails, and
    // that must not pass for an empty script.
    const fs::path folder = kzvtest::MakeTempDir("kzvrun_input_folder");
    // 18446744073709551617 is 2^64 + 1, which would wrap to a plausible count of 1 in 64-bit
    // arithmetic. 100000001 fits easily but is still refused, so the count has an upper limit
    // apart from overflow.
    const struct {
        std::vector<std::string> args;
        const char *why;
    } cases[] = {
        {{"--input", folder.string()}, "cannot read"},
        {{"--frames", "99999999999999999999"}, "bad frame count"},
        {{"--frames", "18446744073709551617"}, "bad frame count"},
        {{"--frames", "100000001"}, "bad frame count"},
        {{"--frames", ""}, "bad frame count"},
        {{"--frames", "-1"}, "bad frame count"},
        {{"--reset-at", "99999999999999999999"}, "bad reset frame"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {rom.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const kzvtest::RunResult r = kzvtest::RunKzvrun(args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0] << " " << c.args[1];
        EXPECT_NE(r.output.find(c.why), std::string::npos) << c.args[0] << " " << c.args[1] << r.output;
    }
}

// Frame by frame, each joypad holds the buttons of its latest line at or before the frame; a
// joypad no line has named yet is left alone.
TEST(KzvrunInput, PlaybackHoldsEachPortsLatestLine)
{
    std::vector<KzvrunInputEvent> events;
    std::string error;
    // Two lines name port 1 at frame 2; the later one replaces the earlier, so Start is held and A
    // is not.
    ASSERT_TRUE(KzvrunParseInputScript("2 1 A\n2 3 B,Y\n2 1 Start\n5 3 -\n9 1 L,R\n", "s", events, error)) << error;
    KzvrunSetUpControls(events);
    KzvrunInputPlayback playback(events);
    constexpr uint16_t kStart = 0x1000, kB = 0x8000, kY = 0x4000, kL = 0x0020, kR = 0x0010;
    // The frames rise but skip some, so a state must last between lines: frame 4 still has the
    // buttons of frame 2, and 500 those of 9. From frame 5 on, "-" leaves pad 3 in use with no
    // buttons held, which differs from the unused pads of frames 0 and 1.
    const struct {
        long frame;
        bool pad1Used;
        uint16_t pad1;
        bool pad3Used;
        uint16_t pad3;
    } rows[] = {
        {0, false, 0, false, 0},     {1, false, 0, false, 0},          {2, true, kStart, true, kB | kY},
        {4, true, kStart, true, kB | kY}, {5, true, kStart, true, 0}, {8, true, kStart, true, 0},
        {9, true, kL | kR, true, 0}, {500, true, kL | kR, true, 0},
    };
    for (const auto &row : rows) {
        playback.Apply(row.frame);
        // 0xFFFF equals no expected value, so a true result for pad 1 that left `held` unwritten
        // would show. Holds() counts pads from 0: script port 1 is 0 and port 3 is 2.
        uint16_t held = 0xFFFF;
        EXPECT_EQ(playback.Holds(0, held), row.pad1Used) << row.frame;
        if (row.pad1Used) {
            EXPECT_EQ(held, row.pad1) << row.frame;
        }
        EXPECT_EQ(playback.Holds(2, held), row.pad3Used) << row.frame;
        if (row.pad3Used) {
            EXPECT_EQ(held, row.pad3) << row.frame;
        }
        // No line names port 2, so it must stay unused at every frame checked.
        EXPECT_FALSE(playback.Holds(1, held)) << row.frame;
    }
}

} // namespace
