// The runner's --input script: bad lines stop it with their line number and exit code 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/testroms.h"

namespace {

namespace fs = std::filesystem;

kzvtest::RunResult RunScript(const std::string &script, const std::string &frames = "1")
{
    const fs::path dir = kzvtest::MakeTempDir("kzvrun_input");
    const fs::path path = dir / "input.txt";
    std::ofstream(path) << script;
    const fs::path rom = kzvtest::TestRomDir() / "HelloWorld" / "HelloWorld.sfc";
    return kzvtest::RunKzvrun({rom.string(), "--frames", frames, "--input", path.string()});
}

TEST(KzvrunInput, GoodScriptsRun)
{
    KZV_REQUIRE_TESTROMS();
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
    const kzvtest::RunResult missing = kzvtest::RunKzvrun({rom.string(), "--input", "/nonexistent/input.txt"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.output.find("cannot read /nonexistent/input.txt"), std::string::npos) << missing.output;
}

} // namespace
