// Test ROM frames against their reference pictures (256x224, compared at 5 bits per channel).
// Each ROM runs in the headless runner until its screen has settled; a mismatch reports how many
// pixels differ and writes a diff picture (differing pixels red over the dimmed reference).
//
// A channel is read back to 5 bits as round(x * 31 / 255). For pictures stored as v << 3 | v >> 2
// (most of them, and the runner's own) that is exactly x >> 3; the CPU test pictures store some
// levels one step high (level 30 of the background blue as 0xF8), which the rounding reads as
// level 30, as the hardware shows it, where x >> 3 would give 31.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testroms.h"
#include "tools/png/png_image.h"

namespace {

namespace fs = std::filesystem;

// Frames each ROM runs before its frame is compared: the main-processor tests print their results
// within the first second and the picture ROMs settle sooner; the sound-processor tests step
// through their cases and show the last one from about frame 2,000 on. CPUMSC stops the
// processor before its last case and asks for the reset button, which the runner presses at 240.
constexpr int kSettleFrames = 90;
constexpr int kSoundTestFrames = 2400;

std::vector<std::string> RunArguments(const fs::path &rom)
{
    if (rom.stem() == "CPUMSC")
        return {"--frames", "300", "--reset-at", "240"};
    if (rom.parent_path().parent_path().filename() == "SPC700")
        return {"--frames", std::to_string(kSoundTestFrames)};
    return {"--frames", std::to_string(kSettleFrames)};
}

struct Outcome {
    bool ran = false;
    std::string problem; // why no comparison could be made
    long differing = 0;
    fs::path diff;
};

uint32_t Level5(uint8_t x)
{
    return (x * 31u + 127u) / 255u;
}

long CountDifferences(const RgbImage &frame, const RgbImage &reference, RgbImage &diff)
{
    diff = reference;
    long differing = 0;
    for (uint32_t y = 0; y < reference.Height; ++y)
        for (uint32_t x = 0; x < reference.Width; ++x) {
            const size_t r = (size_t(y) * reference.Width + x) * 3;
            const size_t f = (size_t(y) * frame.Width + x) * 3;
            bool same = true;
            for (int k = 0; k < 3; ++k)
                same = same && Level5(frame.Pixels[f + k]) == Level5(reference.Pixels[r + k]);
            for (int k = 0; k < 3; ++k)
                diff.Pixels[r + k] = same ? static_cast<uint8_t>(reference.Pixels[r + k] / 4) : (k == 0 ? 255 : 0);
            differing += !same;
        }
    return differing;
}

Outcome RunAndCompare(const fs::path &rom)
{
    Outcome out;
    fs::path reference = rom;
    reference.replace_extension(".png");
    const fs::path dir = kzvtest::MakeTempDir("picture");
    const fs::path framePath = dir / (rom.stem().string() + ".png");
    std::vector<std::string> args = {rom.string()};
    for (const std::string &a : RunArguments(rom))
        args.push_back(a);
    args.insert(args.end(), {"--png", framePath.string()});
    const kzvtest::RunResult run = kzvtest::RunKzvrun(args);
    if (run.exitCode != 0) {
        out.problem = "kzvrun exit code " + std::to_string(run.exitCode) + ": " + run.output;
        return out;
    }
    RgbImage frame, expected;
    std::string error;
    if (!ReadPng(framePath.string(), frame, error)) {
        out.problem = "frame: " + error;
        return out;
    }
    if (!ReadPng(reference.string(), expected, error)) {
        out.problem = "reference: " + error;
        return out;
    }
    if (frame.Width < expected.Width || frame.Height < expected.Height) {
        out.problem = "frame is " + std::to_string(frame.Width) + "x" + std::to_string(frame.Height);
        return out;
    }
    out.ran = true;
    RgbImage diff;
    out.differing = CountDifferences(frame, expected, diff);
    if (out.differing) {
        out.diff = dir / (rom.stem().string() + "-diff.png");
        WritePng(out.diff.string(), diff, error);
    }
    return out;
}

// Every ROM with a reference picture below the given folder (relative to the test ROM folder).
std::vector<fs::path> RomsWithPictures(const std::string &folder)
{
    std::vector<fs::path> roms;
    const fs::path base = kzvtest::TestRomDir() / folder;
    for (const fs::path &rom : kzvtest::FindTestRoms({".sfc"})) {
        fs::path picture = rom;
        picture.replace_extension(".png");
        const auto rel = fs::relative(rom, base);
        if (!rel.empty() && rel.native()[0] != '.' && fs::exists(picture))
            roms.push_back(rom);
    }
    std::sort(roms.begin(), roms.end());
    return roms;
}

// Pictures that cannot match yet, with the reason; they still run, and their count is printed.
struct Exception {
    const char *stem;
    const char *reason;
};
const Exception kCannotMatchYet[] = {
    {"RedSpace9BitHDMA", "the picture applies the brightness as (b + 1) / 16 at 8-bit precision, where the "
                         "console's brightness table rounds to 5 bits (rows 120 and 124-127 differ by two "
                         "levels); RedSpaceRowsFollowTheirHdmaEntries checks the frame row by row"},
};

const char *ExceptionReason(const fs::path &rom)
{
    for (const Exception &e : kCannotMatchYet)
        if (rom.stem() == e.stem)
            return e.reason;
    return nullptr;
}

void ExpectAllMatch(const std::string &folder)
{
    KZV_REQUIRE_TESTROMS();
    const std::vector<fs::path> roms = RomsWithPictures(folder);
    ASSERT_FALSE(roms.empty()) << folder;
    for (const fs::path &rom : roms) {
        const Outcome o = RunAndCompare(rom);
        if (const char *reason = ExceptionReason(rom)) {
            EXPECT_TRUE(o.ran) << rom << ": " << o.problem;
            std::printf("%s: %ld pixels differ (expected: %s)\n", rom.string().c_str(), o.differing, reason);
            continue;
        }
        EXPECT_TRUE(o.ran) << rom << ": " << o.problem;
        EXPECT_EQ(o.differing, 0) << rom << ": " << o.differing << " pixels differ; diff picture " << o.diff;
    }
}

TEST(ReferencePictures, CpuInstructionTests) { ExpectAllMatch("CPUTest/CPU"); }
TEST(ReferencePictures, SoundProcessorInstructionTests) { ExpectAllMatch("CPUTest/SPC700"); }
TEST(ReferencePictures, HelloWorld) { ExpectAllMatch("HelloWorld"); }
TEST(ReferencePictures, BankMapping) { ExpectAllMatch("BANK"); }
TEST(ReferencePictures, BackgroundMaps) { ExpectAllMatch("PPU/BGMAP"); }
TEST(ReferencePictures, Rings) { ExpectAllMatch("PPU/Rings"); }
TEST(ReferencePictures, GreenSpace) { ExpectAllMatch("PPU/GreenSpace"); }
TEST(ReferencePictures, SuperFxInstructionTests) { ExpectAllMatch("CHIP/GSU/GSUTest"); }
TEST(ReferencePictures, HdmaAndWindows)
{
    ExpectAllMatch("PPU/HDMA");
    ExpectAllMatch("PPU/Window");
}

// The program sets colour 0 and the brightness of every line by HDMA from two tables of
// one-line entries (CGRAM: count, 0, 0, red, 0; brightness: count, value). Entry y must show on
// picture row y: no write lands a line late, and each row is red at brightness-table level
// (2 x red x brightness + 15) / 30 across its whole width.
TEST(ReferencePictures, RedSpaceRowsFollowTheirHdmaEntries)
{
    KZV_REQUIRE_TESTROMS();
    const fs::path rom = kzvtest::TestRomDir() / "PPU/HDMA/RedSpace9BitHDMA/RedSpace9BitHDMA.sfc";
    std::vector<uint8_t> image;
    {
        FILE *f = std::fopen(rom.string().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int c;
        while ((c = std::fgetc(f)) != EOF)
            image.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    auto tableAt = [&](const std::vector<uint8_t> &start, size_t entrySize, size_t valueAt) {
        std::vector<uint8_t> lines;
        auto it = std::search(image.begin(), image.end(), start.begin(), start.end());
        for (size_t p = size_t(it - image.begin()); p + entrySize <= image.size() && image[p] != 0; p += entrySize)
            lines.insert(lines.end(), image[p] & 0x7F, image[p + valueAt]);
        return lines;
    };
    const std::vector<uint8_t> red = tableAt({1, 0, 0, 0x1F, 0, 1, 0, 0, 0x1E, 0}, 5, 3);
    const std::vector<uint8_t> bright = tableAt({1, 0x0F, 1, 0x0E, 1, 0x0F, 1, 0x0E}, 2, 1);
    ASSERT_EQ(red.size(), 224u);
    ASSERT_EQ(bright.size(), 224u);

    const fs::path frame = kzvtest::MakeTempDir("redspace") / "frame.png";
    ASSERT_EQ(kzvtest::RunKzvrun({rom.string(), "--frames", "90", "--png", frame.string()}).exitCode, 0);
    RgbImage picture;
    std::string error;
    ASSERT_TRUE(ReadPng(frame.string(), picture, error)) << error;
    for (uint32_t y = 0; y < 224; ++y) {
        const uint32_t level = (2u * red[y] * bright[y] + 15u) / 30u;
        for (uint32_t x = 0; x < 256; ++x) {
            const uint8_t *p = &picture.Pixels[(size_t(y) * picture.Width + x) * 3];
            ASSERT_EQ(Level5(p[0]), level) << "row " << y << " column " << x;
            ASSERT_EQ(p[1] | p[2], 0) << "row " << y;
        }
    }
}

} // namespace

namespace {

TEST(KzvrunPng, WritesTheFrameOrFailsClearly)
{
    KZV_REQUIRE_TESTROMS();
    const fs::path rom = kzvtest::TestRomDir() / "HelloWorld" / "HelloWorld.sfc";
    const fs::path dir = kzvtest::MakeTempDir("kzvrun_png");
    const fs::path out = dir / "frame.png";
    ASSERT_EQ(kzvtest::RunKzvrun({rom.string(), "--frames", "2", "--png", out.string()}).exitCode, 0);
    RgbImage frame;
    std::string error;
    ASSERT_TRUE(ReadPng(out.string(), frame, error)) << error;
    EXPECT_EQ(frame.Width, 256u);
    EXPECT_EQ(frame.Height, 224u);
    const kzvtest::RunResult bad =
        kzvtest::RunKzvrun({rom.string(), "--frames", "1", "--png", (dir / "missing" / "frame.png").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("cannot open"), std::string::npos) << bad.output;
}

} // namespace
