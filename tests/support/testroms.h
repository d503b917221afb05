// Access to the public test ROM folder and to the headless runner from tests.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace kzvtest {

// The test ROM folder: $KZV_TESTROMS when set, else the folder configured at build time.
std::filesystem::path TestRomDir();

// True when the folder exists; tests that need it call KZV_REQUIRE_TESTROMS() first.
bool HaveTestRoms();

// Every file below the test ROM folder whose name ends with one of the extensions (".sfc").
std::vector<std::filesystem::path> FindTestRoms(const std::vector<std::string> &extensions);

struct RunResult {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Runs the headless runner with the given arguments (each passed as one argument, never through
// a shell) and returns its exit code and output.
RunResult RunKzvrun(const std::vector<std::string> &args);
// The same for any program.
RunResult RunProgram(const std::string &path, const std::vector<std::string> &args);

// A fresh empty temporary folder for one test.
std::filesystem::path MakeTempDir(const std::string &tag);

} // namespace kzvtest

#define KZV_REQUIRE_TESTROMS()                                                    \
    do {                                                                          \
        if (!::kzvtest::HaveTestRoms())                                           \
            GTEST_SKIP() << "test ROM folder missing: " << ::kzvtest::TestRomDir(); \
    } while (0)
