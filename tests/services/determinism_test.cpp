// Save, run, load, run again: every test ROM must repeat its frames, its audio and its state
// exactly. Saves are taken at a frame boundary and in the middle of a frame (on a picture line,
// where HDMA runs and the SPC700 may stand inside a stepped instruction).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/apu/resampler.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/run_loop.h"
#include "core/memory/paths.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/services/command_execution.h"
#include "core/services/control_mapping.h"
#include "libretro/core_services.h"
#include "snapshot_fixture.h"

namespace {

using namespace kzvtest;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRunFrames = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kRunFrames = 8;
#else
constexpr int kRunFrames = 30;
#endif
#else
constexpr int kRunFrames = 30;
#endif
constexpr int kLeadFrames = 6;
constexpr int kMidFrameLine = 96;          // the mid-frame save falls on a picture line from here
constexpr int kMidFramePassLimit = 400000; // instructions at most to get there

uint64_t Fnv(uint64_t h, const void *data, size_t n)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

struct FrameRecord {
    uint64_t picture;
    uint64_t audio;
    bool operator==(const FrameRecord &o) const { return picture == o.picture && audio == o.audio; }
};

// Runs the frames, hashing each frame's picture and the samples the frame produced. The
// picture of a frame that began before the save is not hashed: its upper lines were drawn
// before the save and are not part of the state.
std::vector<FrameRecord> RunAndRecord(bool firstFramePartial)
{
    std::vector<FrameRecord> frames;
    std::vector<int16_t> samples;
    for (int f = 0; f < kRunFrames; ++f) {
        KzvRunCpuToFrameEnd();
        FrameRecord r{0xCBF29CE484222325ull, 0xCBF29CE484222325ull};
        // A halted processor finishes no frame and hands no picture over.
        const bool finished = (Cpu.Flags & kCpuFlagFrameDone) != 0;
        if (finished && !(firstFramePartial && f == 0)) {
            for (uint32_t y = 0; y < PpuInternals.FrameHeight; ++y)
                r.picture = Fnv(r.picture, Gfx.MainScreen + size_t(y) * kFramePixelPitch,
                                PpuInternals.FrameWidth * 2);
        }
        const int32_t n = KzvGetSampleCount() & ~1;
        samples.assign(size_t(n > 0 ? n : 0), 0);
        if (n > 0)
            KzvMixSamples(samples.data(), n);
        r.audio = Fnv(r.audio, samples.data(), samples.size() * 2);
        frames.push_back(r);
    }
    return frames;
}

void ExpectSameFrames(const std::vector<FrameRecord> &first, const std::vector<FrameRecord> &second)
{
    ASSERT_EQ(first.size(), second.size());
    for (size_t f = 0; f < first.size(); ++f) {
        EXPECT_EQ(first[f].picture, second[f].picture) << "picture of frame " << f;
        EXPECT_EQ(first[f].audio, second[f].audio) << "audio of frame " << f;
    }
}

void CheckRepeats(bool midFrame)
{
    KzvClearSoundBuffers();
    const auto saved = TakeSnapshot();
    const auto first = RunAndRecord(midFrame);
    const auto endFirst = TakeSnapshot();

    ASSERT_EQ(LoadSnapshot(saved), kSnapshotLoaded);
    EXPECT_EQ(FirstDifference(TakeSnapshot(), saved), "") << "saving right after the load";
    KzvClearSoundBuffers();
    ExpectSameFrames(first, RunAndRecord(midFrame));
    EXPECT_EQ(FirstDifference(TakeSnapshot(), endFirst), "") << "state after the frames";
}

class Determinism : public ::testing::TestWithParam<std::string> {};

TEST_P(Determinism, FramesAudioAndStateRepeatAfterALoad)
{
    KZV_REQUIRE_TESTROMS();
    static const bool sound = (KzvInitSound(32), true);
    (void)sound;
    ASSERT_TRUE(LoadRomSession(TestRomDir() / GetParam()));
    RunFrames(kLeadFrames);
    {
        SCOPED_TRACE("frame boundary");
        CheckRepeats(false);
    }
    // The lead frames stop where V-blank begins, with the frame-done flag set, at which every
    // pass returns at once: clear it as the frame loop does and run into the next frame's
    // picture lines.
    Cpu.Flags &= ~kCpuFlagFrameDone;
    for (int i = 0; i < kMidFramePassLimit && KzvRunCpuPass(); ++i) {
        if (Cpu.V_Counter >= kMidFrameLine && Cpu.V_Counter < kMidFrameLine + 32)
            break;
    }
    EXPECT_FALSE(Cpu.Flags & kCpuFlagFrameDone) << "the mid-frame save must not fall on a frame end";
    {
        SCOPED_TRACE("mid-frame");
        CheckRepeats(true);
    }
}

// A quick save made by a step of a multi (which runs at the end of an emulated frame, inside the
// frame's V-blank start) must write a state that plays on exactly as the machine did.
TEST(QuickSaveOfAMulti, TheStateReplaysFrameForFrame)
{
    KZV_REQUIRE_TESTROMS();
    static const bool sound = (KzvInitSound(32), true);
    (void)sound;
    ASSERT_TRUE(LoadRomSession(TestRomDir() / "PPU/Mode7/RotZoom/RotZoom.sfc"));
    RunFrames(kLeadFrames);
    // No on-screen message of the save: it is not part of the state.
    const uint32_t messageFrames = Settings.InfoMessageFrames;
    Settings.InfoMessageFrames = 0;
    KzvGameDirectory = MakeTempDir("multi_quick_save").string() + "/";
    const std::string slot = KzvPathInDirectory("000", 5);
    constexpr ControlId kId = 0x2A;
    KzvUnmapAllControls();
    ASSERT_TRUE(KzvMapButton(kId, KzvParseCommandName("{Joypad1 A;QuickSave000}"), false));
    KzvReportButton(kId, true); // A now, the save at the end of the next frame
    KzvRunCpuToFrameEnd();
    ASSERT_TRUE(std::filesystem::exists(slot));
    KzvClearSoundBuffers();
    const auto first = RunAndRecord(false);
    const auto endFirst = TakeSnapshot();

    ASSERT_TRUE(KzvLoadSnapshotFile(slot));
    KzvClearSoundBuffers();
    ExpectSameFrames(first, RunAndRecord(false));
    EXPECT_EQ(FirstDifference(TakeSnapshot(), endFirst), "") << "state after the frames";
    KzvUnmapAllControls();
    Settings.InfoMessageFrames = messageFrames;
}

std::vector<std::string> AllTestRoms()
{
    std::vector<std::string> names;
    for (const auto &path : FindTestRoms({".sfc"}))
        names.push_back(std::filesystem::relative(path, TestRomDir()).generic_string());
    if (names.empty())
        names.push_back("missing"); // reported as skipped
    return names;
}

std::string TestName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string name;
    for (char c : info.param)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(TestRoms, Determinism, ::testing::ValuesIn(AllTestRoms()), TestName);

} // namespace
