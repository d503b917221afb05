// The runner's --hashes output: one line per run of equal frames, covering every frame once,
// the same from run to run, with the picture hash taken over the frame's RGB565 pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/testroms.h"

namespace {

namespace fs = std::filesystem;

struct HashRun {
    long First = -1, Last = -1;
    std::string Size, Picture, Audio;
};

std::vector<HashRun> HashRuns(const std::string &rom, const std::string &frames)
{
    const fs::path out = kzvtest::MakeTempDir("kzvrun_hashes") / "hashes.txt";
    const kzvtest::RunResult run =
        kzvtest::RunKzvrun({(kzvtest::TestRomDir() / rom).string(), "--frames", frames, "--hashes", out.string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<HashRun> runs;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        HashRun r;
        fields >> r.First >> r.Last >> r.Size >> r.Picture >> r.Audio;
        EXPECT_TRUE(fields && r.Picture.size() == 16 && r.Audio.size() == 16) << line;
        runs.push_back(r);
    }
    return runs;
}

// FNV-1a (64 bits) of `bytes` zero bytes: the hash of an all-black frame.
std::string ZeroBytesHash(size_t bytes)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < bytes; ++i)
        h *= 0x100000001B3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

TEST(KzvrunHashes, RunsCoverEveryFrameOnceAndRepeat)
{
    KZV_REQUIRE_TESTROMS();
    const std::vector<HashRun> runs = HashRuns("HelloWorld/HelloWorld.sfc", "40");
    ASSERT_FALSE(runs.empty());
    long next = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].First, next);
        EXPECT_GE(runs[i].Last, runs[i].First);
        EXPECT_EQ(runs[i].Size, "256x224");
        if (i > 0) { // neighbouring runs differ, else they would be one run
            EXPECT_TRUE(runs[i].Picture != runs[i - 1].Picture || runs[i].Audio != runs[i - 1].Audio);
        }
        next = runs[i].Last + 1;
    }
    EXPECT_EQ(next, 40);
    // The text appears: the first and last frames differ.
    EXPECT_NE(runs.front().Picture, runs.back().Picture);

    const std::vector<HashRun> again = HashRuns("HelloWorld/HelloWorld.sfc", "40");
    ASSERT_EQ(again.size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(again[i].Last, runs[i].Last);
        EXPECT_EQ(again[i].Picture, runs[i].Picture);
        EXPECT_EQ(again[i].Audio, runs[i].Audio);
    }
}

TEST(KzvrunHashes, BlankFirstFrameHashesAsZeroPixels)
{
    KZV_REQUIRE_TESTROMS();
    // The program keeps the screen blank while it sets up.
    const std::vector<HashRun> runs = HashRuns("HelloWorld/HelloWorld.sfc", "1");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Picture, ZeroBytesHash(256 * 224 * 2));
}

} // namespace
