/*
 * Exercises saving and loading snapshots through real files, including the automatic "oops"
 * snapshot. Each test starts a ROM, works in a temporary directory that is also the game
 * directory, and compares the machine's state or a file's bytes with a snapshot taken earlier in
 * memory. The oops test swaps the global clock pointer for a fake one, so quiet time passes by
 * assignment instead of waiting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory/cart_memory.h"
#include "core/memory/paths.h"
#include "core/memory/settings.h"
#include "core/cpu/reset.h"
#include "libretro/core_services.h"
#include "snapshot_fixture.h"

namespace {

using namespace kzvtest;

// A file that cannot be opened yields an empty vector, so a comparison with a snapshot fails
// instead of throwing.
std::vector<uint8_t> ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int64_t FakeNow = 0;
int64_t FakeClock() { return FakeNow; }

class SnapshotFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KZV_REQUIRE_TESTROMS();
        ASSERT_TRUE(StartRom("HelloWorld/HelloWorld.sfc", 8));
        dir = MakeTempDir("snapshot_files");
        KzvGameDirectory = dir.string() + "/";
    }
    // Also runs when SetUp ends early, which is fine because saved was filled at construction.
    void TearDown() override
    {
        KzvOopsClock = saved;
        Settings.OopsSaveOff = 1;
    }
    std::filesystem::path dir;
    int64_t (*saved)() = KzvOopsClock;
};

TEST_F(SnapshotFilesTest, SavedFileHoldsTheSnapshotAndLoadsBack)
{
    const auto path = dir / "game.003";
    const auto expected = TakeSnapshot();
    ASSERT_TRUE(KzvSaveSnapshotFile(path.string()));
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    // Moves the machine on, so the comparison below depends on the load restoring it.
    RunFrames(3);
    ASSERT_TRUE(KzvLoadSnapshotFile(path.string()));
    EXPECT_EQ(FirstDifference(TakeSnapshot(), expected), "");
}

TEST_F(SnapshotFilesTest, FailedSaveKeepsThePreviousFile)
{
    const auto path = dir / "game.000";
    { std::ofstream(path, std::ios::binary) << "previous"; }
    std::filesystem::create_directory(path.string() + ".tmp"); // the temporary file cannot be made
    EXPECT_FALSE(KzvSaveSnapshotFile(path.string()));
    EXPECT_EQ(ReadFile(path), std::vector<uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    EXPECT_FALSE(KzvSaveSnapshotFile((dir / "no such folder" / "game.001").string()));
}

TEST_F(SnapshotFilesTest, MissingOrDamagedFileIsRefusedAndChangesNothing)
{
    const auto before = TakeSnapshot();
    EXPECT_FALSE(KzvLoadSnapshotFile((dir / "game.007").string()));
    const auto damaged = dir / "game.008";
    {
        std::ofstream out(damaged, std::ios::binary);
        // Half the bytes leave the header line whole, so the refusal has to come from the
        // truncated blocks.
        out.write(reinterpret_cast<const char *>(before.data()), std::streamsize(before.size() / 2));
    }
    EXPECT_FALSE(KzvLoadSnapshotFile(damaged.string()));
    EXPECT_EQ(FirstDifference(TakeSnapshot(), before), "");
}

TEST_F(SnapshotFilesTest, OopsSnapshotIsWrittenOnlyAfterFiveQuietMinutes)
{
    Settings.OopsSaveOff = 0;
    KzvOopsClock = FakeClock;
    const std::filesystem::path oops = KzvPathInDirectory("oops", 5);
    std::filesystem::remove(oops);
    FakeNow = 1000;
    KzvPowerOnReset(); // restarts the clock
    FakeNow = 1300;
    KzvPowerOnReset(); // exactly 300 s: not due
    EXPECT_FALSE(std::filesystem::exists(oops));
    FakeNow = 1500;
    ASSERT_TRUE(KzvSaveSnapshotFile((dir / "game.002").string())); // a save restarts the clock
    // 250 s after the save, but 450 s after the reset at 1300: without the save's restart this
    // reset would be due.
    FakeNow = 1750;
    KzvWarmReset();
    EXPECT_FALSE(std::filesystem::exists(oops));
    FakeNow = 2051;
    // Must precede the reset, which replaces the state the oops file should hold.
    const auto state = TakeSnapshot();
    KzvPowerOnReset(); // 301 s after the last reset: the state about to be lost is kept
    ASSERT_TRUE(std::filesystem::exists(oops));
    EXPECT_EQ(ReadFile(oops), state);

    // Loading the 'oops' file itself (any case, "oop" too) writes no new one.
    std::filesystem::remove(oops);
    const auto upper = dir / "copy.OOPS";
    std::filesystem::copy_file(dir / "game.002", upper);
    // 2949 s after the last reset, so only the file's name holds back a new oops snapshot.
    FakeNow = 5000;
    EXPECT_TRUE(KzvLoadSnapshotFile(upper.string()));
    EXPECT_FALSE(std::filesystem::exists(oops));
}

} // namespace
