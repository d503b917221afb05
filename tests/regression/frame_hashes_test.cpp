// Frame-by-frame hashes of pictures and audio over the public test ROMs, compared with a record
// kept in frame_hashes.txt. Work that must not change behaviour (speed work above all) must leave
// every hash as recorded; a failure names the first frame that differs.
//
// Each ROM runs in the headless runner (`--hashes`), one process per ROM, so no state carries
// from one ROM to the next. Regenerate the record, after a change that is meant to alter
// pictures or sound, with
//   kzv_tests_regression --gtest_also_run_disabled_tests --gtest_filter=FrameHashRecorder.*
// which rewrites the file in the source tree and keeps its comment header. The busy benchmark
// cartridges, assembled afresh by the test, have a record of their own, busy_frame_hashes.txt
// (recorder FrameHashRecorder.DISABLED_RewriteBusy).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/testroms.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRecordPath = fs::path(KZV_SOURCE_DIR) / "tests/regression/frame_hashes.txt";
// The busy benchmark cartridges (bench/busy_cart.py): colour math, hi-res, mode 7 with HDMA and
// eight echoing voices on every frame, where the test ROMs mostly wait.
const fs::path kBusyRecordPath = fs::path(KZV_SOURCE_DIR) / "tests/regression/busy_frame_hashes.txt";
const fs::path kBusyCartScript = fs::path(KZV_SOURCE_DIR) / "bench/busy_cart.py";
const char *const kBusyCarts[] = {
    "busy.sfc",
    "busy-mode7.sfc",
    "busy-hires.sfc",
    "busy-fade.sfc",
    "busy-opt.sfc",
    "busy-mosaic.sfc",
    "busy-wai.sfc",
    "busy-idle.sfc",
    "busy-poll.sfc",
};
constexpr int kBusyFrames = 120;

// Frames hashed per ROM: enough for each to reach the screens and sounds it shows (the picture
// programs settle by frame 20, the main-processor tests have printed most of their lines by 30,
// the sound programs play several notes in 40), few enough for the whole set to take seconds,
// and well under a minute under the sanitizers.
int FramesFor(const std::string &rom)
{
    if (rom.rfind("SPC700/", 0) == 0)
        return 40;
    if (rom.rfind("CPUTest/CPU/", 0) == 0)
        return 30;
    if (rom.rfind("CHIP/", 0) == 0)
        return 16;
    return 24;
}

struct RomRecord {
    std::string Rom; // relative to the test ROM folder, with '/' separators
    int Frames = 0;
    std::vector<std::string> Runs; // "FIRST LAST WxH PICTURE AUDIO"
};

struct Record {
    std::vector<std::string> Header; // comment lines, kept when the record is rewritten
    std::vector<RomRecord> Roms;
};

Record ReadRecord(const fs::path &path = kRecordPath)
{
    Record record;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] == '#') {
            record.Header.push_back(line);
        } else if (line.rfind("rom ", 0) == 0) {
            std::istringstream fields(line.substr(4));
            RomRecord r;
            fields >> r.Rom >> r.Frames;
            record.Roms.push_back(r);
        } else if (!record.Roms.empty()) {
            record.Roms.back().Runs.push_back(line);
        }
    }
    return record;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Runs the ROM for `frames` frames; the runner's hash lines, or an empty list with `error` set.
std::vector<std::string> HashRuns(const fs::path &rom, int frames, std::string &error)
{
    const fs::path out = kzvtest::MakeTempDir("hashes") / "hashes.txt";
    const kzvtest::RunResult run =
        kzvtest::RunKzvrun({rom.string(), "--frames", std::to_string(frames), "--hashes", out.string()});
    if (run.exitCode != 0) {
        error = "kzvrun exit code " + std::to_string(run.exitCode) + ": " + run.output;
        return {};
    }
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove_all(out.parent_path());
    return Lines(text.str());
}

// Frame range of a run line.
std::string FrameRange(const std::string &run)
{
    std::istringstream fields(run);
    std::string first, last;
    fields >> first >> last;
    return first + "-" + last;
}

std::string RelativeRom(const fs::path &rom)
{
    return fs::relative(rom, kzvtest::TestRomDir()).generic_string();
}

void ExpectRuns(const RomRecord &expected, const std::vector<std::string> &runs)
{
    for (size_t i = 0; i < expected.Runs.size() || i < runs.size(); ++i) {
        const std::string want = i < expected.Runs.size() ? expected.Runs[i] : "(nothing)";
        const std::string got = i < runs.size() ? runs[i] : "(nothing)";
        ASSERT_EQ(want, got) << expected.Rom << ": frames first differ within "
                             << FrameRange(i < runs.size() ? got : want);
    }
}

// Assembles the busy cartridges into a fresh folder; empty with `error` set when the script fails.
fs::path AssembleBusyCarts(std::string &error)
{
    const fs::path dir = kzvtest::MakeTempDir("busy");
    const kzvtest::RunResult run = kzvtest::RunProgram(KZV_PYTHON, {kBusyCartScript.string(), dir.string()});
    if (run.exitCode != 0) {
        error = "busy_cart.py exit code " + std::to_string(run.exitCode) + ": " + run.output;
        return {};
    }
    return dir;
}

class FrameHashes : public ::testing::TestWithParam<RomRecord> {};

TEST_P(FrameHashes, MatchTheRecord)
{
    KZV_REQUIRE_TESTROMS();
    const RomRecord &expected = GetParam();
    ASSERT_TRUE(fs::exists(kzvtest::TestRomDir() / expected.Rom)) << expected.Rom;
    std::string error;
    const std::vector<std::string> runs = HashRuns(kzvtest::TestRomDir() / expected.Rom, expected.Frames, error);
    ASSERT_TRUE(error.empty()) << error;
    ExpectRuns(expected, runs);
}

std::string TestName(const ::testing::TestParamInfo<RomRecord> &info)
{
    std::string name;
    for (char c : info.param.Rom)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(TestRoms, FrameHashes, ::testing::ValuesIn(ReadRecord().Roms), TestName);

TEST(FrameHashRecord, CoversEveryTestRom)
{
    KZV_REQUIRE_TESTROMS();
    std::map<std::string, int> recorded;
    for (const RomRecord &r : ReadRecord().Roms) {
        EXPECT_FALSE(r.Runs.empty()) << r.Rom;
        ++recorded[r.Rom];
    }
    for (const fs::path &rom : kzvtest::FindTestRoms({".sfc", ".smc"})) {
        const std::string rel = RelativeRom(rom);
        EXPECT_EQ(recorded[rel], 1) << rel << " must be recorded once (regenerate the record)";
        recorded.erase(rel);
    }
    for (const auto &[rom, count] : recorded)
        ADD_FAILURE() << rom << " is recorded but not among the test ROMs";
}

TEST(BusyCartHashes, MatchTheRecord)
{
    std::string error;
    const fs::path dir = AssembleBusyCarts(error);
    ASSERT_TRUE(error.empty()) << error;
    const Record record = ReadRecord(kBusyRecordPath);
    ASSERT_EQ(record.Roms.size(), std::size(kBusyCarts)) << "every busy cartridge recorded once";
    for (const RomRecord &expected : record.Roms) {
        SCOPED_TRACE(expected.Rom);
        const std::vector<std::string> runs = HashRuns(dir / expected.Rom, expected.Frames, error);
        ASSERT_TRUE(error.empty()) << error;
        ExpectRuns(expected, runs);
    }
    fs::remove_all(dir);
}

TEST(FrameHashRecorder, DISABLED_RewriteBusy)
{
    std::string error;
    const fs::path dir = AssembleBusyCarts(error);
    ASSERT_TRUE(error.empty()) << error;
    Record record = ReadRecord(kBusyRecordPath);
    if (record.Header.empty())
        record.Header = {"# Frame hashes of the busy benchmark cartridges (see frame_hashes_test.cpp)."};
    std::string text;
    for (const std::string &line : record.Header)
        text += line + "\n";
    for (const char *cart : kBusyCarts) {
        const std::vector<std::string> runs = HashRuns(dir / cart, kBusyFrames, error);
        ASSERT_TRUE(error.empty()) << cart << ": " << error;
        text += std::string("rom ") + cart + " " + std::to_string(kBusyFrames) + "\n";
        for (const std::string &run : runs)
            text += run + "\n";
    }
    fs::remove_all(dir);
    std::ofstream out(kBusyRecordPath, std::ios::binary);
    out << text;
    out.close();
    ASSERT_TRUE(out) << "cannot write " << kBusyRecordPath;
}

TEST(FrameHashRecorder, DISABLED_Rewrite)
{
    KZV_REQUIRE_TESTROMS();
    Record record = ReadRecord();
    if (record.Header.empty())
        record.Header = {"# Frame hashes of the public test ROMs (see frame_hashes_test.cpp)."};
    std::string text;
    for (const std::string &line : record.Header)
        text += line + "\n";
    for (const fs::path &rom : kzvtest::FindTestRoms({".sfc", ".smc"})) {
        const std::string rel = RelativeRom(rom);
        const int frames = FramesFor(rel);
        std::string error;
        const std::vector<std::string> runs = HashRuns(kzvtest::TestRomDir() / rel, frames, error);
        ASSERT_TRUE(error.empty()) << rel << ": " << error;
        text += "rom " + rel + " " + std::to_string(frames) + "\n";
        for (const std::string &run : runs)
            text += run + "\n";
    }
    std::ofstream out(kRecordPath, std::ios::binary);
    out << text;
    out.close();
    ASSERT_TRUE(out) << "cannot write " << kRecordPath;
}

} // namespace
