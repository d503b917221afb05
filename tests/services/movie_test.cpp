/*
 * Records movies of joypad and pointing device input while the emulator runs a test ROM, then
 * plays them back and expects the same input and the same pictures. A picture is reduced to a
 * hash, so a run becomes a list of numbers that can be compared frame by frame. Input has to be
 * set before the frame that reads it is run, and a movie has to be stopped before its file is read
 * or opened again. Further tests load snapshots during recording and playback, damage the movie
 * header, and check the on-screen frame text. Controllers, settings and the running movie are
 * global state shared by all of this.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/cpu/run_loop.h"
#include "core/memory/stream.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"
#include "core/services/command_execution.h"
#include "core/services/control_mapping.h"
#include "core/services/controls.h"
#include "core/services/controls_frame.h"
#include "core/memory/settings.h"
#include "core/services/movie.h"
#include "snapshot_fixture.h"

namespace {

using namespace kzvtest;

constexpr const char *kInputRom = "INPUT/ControllerLatency/ControllerLatency.sfc";
constexpr int kFrames = 40;

// The low four bits stay clear, as a joypad word has its twelve buttons above them. Frame 0 gives
// 0, frame 1 gives 0x1350 and frame 2 gives 0x26A0.
uint16_t Script(int frame) { return uint16_t((frame * 0x1357u) & 0xFFF0u); }

uint64_t FrameHash()
{
    // Each pixel is mixed in and then multiplied, so order counts as well as colour. Rows are
    // kFramePixelPitch apart, but just the first FrameWidth pixels of each are read; what lies
    // beyond is not part of the picture.
    uint64_t h = 1469598103934665603ull;
    for (uint32_t y = 0; y < PpuInternals.FrameHeight; ++y)
        for (uint32_t x = 0; x < PpuInternals.FrameWidth; ++x)
            h = (h ^ Gfx.MainScreen[y * kFramePixelPitch + x]) * 1099511628211ull;
    return h;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Puts the value together byte by byte, so the host's byte order does not matter. The caller must
// make sure that at + 3 lies inside the vector.
uint32_t Le32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

class MovieTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KZV_REQUIRE_TESTROMS();
        ASSERT_TRUE(LoadRomSession(RomPath(kInputRom)));
        KzvSetController(0, ControllerJoypad, 0);
        KzvSetController(1, ControllerJoypad, 1);
        dir = MakeTempDir("movies");
        path = (dir / "run.kmv").string();
    }
    // Runs after a failed ASSERT too, so a movie left open does not reach into the next test.
    void TearDown() override { KzvMovieStop(1); }

    // Records frames with the script's buttons on joypad 1; the frame hashes.
    std::vector<uint64_t> Record(int frames, int first = 0)
    {
        // A nonzero first carries the script on where an earlier call stopped: Record(20) followed
        // by Record(10, 20) gives frames 0 to 29 without a break.
        std::vector<uint64_t> hashes;
        for (int f = first; f < first + frames; ++f) {
            KzvSetJoypadButtons(0, Script(f));
            KzvRunCpuToFrameEnd();
            hashes.push_back(FrameHash());
        }
        return hashes;
    }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(MovieTest, PlaybackRepeatsTheRecordedInputAndFrames)
{
    ASSERT_EQ(KzvMovieCreate(path, 0x01, 0), kMovieOpened);
    const auto recorded = Record(kFrames);
    KzvMovieStop(1);

    // Header: magic, version 5, counts, mask, offsets, port types; the log after it.
    const auto file = ReadFile(path);
    ASSERT_GE(file.size(), 64u);
    EXPECT_EQ(std::memcmp(file.data(), "KMV\x1A", 4), 0);
    EXPECT_EQ(Le32(file, 4), 5u);
    const uint32_t frames = Le32(file, 16), samples = Le32(file, 32);
    EXPECT_EQ(frames, uint32_t(kFrames - 1)); // the first frame after the reset starts no sample
    EXPECT_EQ(samples, frames);
    EXPECT_EQ(file[20], 0x01);
    EXPECT_EQ(Le32(file, 24), 64u);
    EXPECT_EQ(Le32(file, 28), 64u);
    EXPECT_EQ(file[36], 1); // joypads on both ports
    EXPECT_EQ(file[37], 1);
    // The log holds one sample more than the header counts. For 40 frames the count is 39, the log
    // has 40 samples of two bytes, and the file is 64 + 80 = 144 bytes long.
    EXPECT_EQ(file.size(), 64u + (samples + 1) * 2);
    // Low byte first: 0x1350 is stored as 0x50, 0x13.
    EXPECT_EQ(file[64] | file[65] << 8, Script(1));

    ASSERT_EQ(KzvMovieOpen(path, true), kMovieOpened);
    for (int f = 0; f < kFrames; ++f) {
        // Frame 0 has no sample in the movie, so it must get its recorded input by hand. From
        // frame 1 on all buttons are held, which would show up at once if live input came through.
        KzvSetJoypadButtons(0, f == 0 ? Script(0) : 0xFFFF); // live input is overridden
        KzvRunCpuToFrameEnd();
        EXPECT_EQ(KzvGetJoypadButtons(0), Script(f)) << f;
        EXPECT_EQ(FrameHash(), recorded[size_t(f)]) << f;
    }
    // The automatic joypad read of the last frame finds the log used up: the movie has ended.
    EXPECT_FALSE(KzvMovieActive());
}

TEST_F(MovieTest, RewindAndReRecordContinueFromTheSnapshotFrame)
{
    ASSERT_EQ(KzvMovieCreate(path, 0x01, 0), kMovieOpened);
    Record(20);
    EXPECT_EQ(KzvSerializedSize(), WrittenSnapshotLength()); // with the movie's MOV and MID blocks
    const auto snapshot = TakeSnapshot(); // carries MOV and MID
    EXPECT_EQ(ListBlocks(snapshot).back().tag, "MID");
    // Goes on past the snapshot, so that loading it has frames to take back.
    Record(10, 20);
    ASSERT_EQ(LoadSnapshot(snapshot), kSnapshotLoaded);
    EXPECT_EQ(KzvMovieCurrentFrame(), 19u);
    EXPECT_FALSE(KzvMoviePlaying()); // re-recording
    // New input from frame 20 on.
    std::vector<uint64_t> branch;
    for (int f = 20; f < 30; ++f) {
        // One button per frame, moving through the twelve button bits: frame 20 gives 0x0080,
        // frame 23 gives 0x0010 and frame 24 starts again at 0x8000.
        KzvSetJoypadButtons(0, uint16_t(0x8000 >> (f % 12)));
        KzvRunCpuToFrameEnd();
        branch.push_back(FrameHash());
    }
    KzvMovieStop(1);
    const auto file = ReadFile(path);
    EXPECT_EQ(Le32(file, 12), 1u); // rerecord count
    // 19 frames kept from before the snapshot and 10 of the new branch. Adding the branch after
    // the first take would have given 39.
    EXPECT_EQ(Le32(file, 16), 29u);

    ASSERT_EQ(KzvMovieOpen(path, true), kMovieOpened);
    for (int f = 0; f < 30; ++f) {
        KzvRunCpuToFrameEnd();
        // Up to frame 19 the file must still hold the script. Frame 0 is left out since it has no
        // sample and runs on whatever live input is set.
        if (f >= 20) {
            EXPECT_EQ(KzvGetJoypadButtons(0), uint16_t(0x8000 >> (f % 12))) << f;
            EXPECT_EQ(FrameHash(), branch[size_t(f - 20)]) << f;
        } else if (f > 0) {
            EXPECT_EQ(KzvGetJoypadButtons(0), Script(f)) << f;
        }
    }
}

TEST_F(MovieTest, ReadOnlyRewindToASnapshotTakenWhileRecordingPlaysTheRecordedInput)
{
    ASSERT_EQ(KzvMovieCreate(path, 0x01, 0), kMovieOpened);
    Record(20);
    const auto snapshot = TakeSnapshot(); // the sample of frame 20 is not written yet
    const auto recorded = Record(10, 20);
    KzvMovieStop(1);

    ASSERT_EQ(KzvMovieOpen(path, true), kMovieOpened);
    // Plays beyond the snapshot's frame, so the load really moves backwards.
    RunFrames(25);
    ASSERT_EQ(LoadSnapshot(snapshot), kSnapshotLoaded);
    EXPECT_EQ(KzvMovieCurrentFrame(), 19u);
    EXPECT_TRUE(KzvMoviePlaying());
    // The snapshot's log ends before frame 20, so that frame's buttons have to come from the movie
    // file, which read-only loading must leave in use.
    for (int f = 20; f < 29; ++f) {
        KzvSetJoypadButtons(0, 0xFFFF); // live input is overridden
        KzvRunCpuToFrameEnd();
        EXPECT_EQ(KzvGetJoypadButtons(0), Script(f)) << f;
        EXPECT_EQ(FrameHash(), recorded[size_t(f - 20)]) << f;
    }
}

TEST_F(MovieTest, SnapshotsThatDoNotFitTheMovieAreRefusedWhole)
{
    ASSERT_EQ(KzvMovieCreate(path, 0x01, 0), kMovieOpened);
    Record(15);
    const auto fromMovie = TakeSnapshot();
    KzvMovieStop(1);
    // Taken after the stop, so it carries no movie data at all and must be told apart from one
    // that belongs to a different movie.
    const auto plain = TakeSnapshot();

    // Another run of the same movie with other input, read-only.
    const std::string other = (dir / "other.kmv").string();
    ASSERT_EQ(KzvMovieCreate(other, 0x01, 0), kMovieOpened);
    for (int f = 0; f < 20; ++f) {
        // A constant button that differs from the script as early as frame 1 (0x0010 against
        // 0x1350), so the two logs cannot agree.
        KzvSetJoypadButtons(0, 0x0010);
        KzvRunCpuToFrameEnd();
    }
    KzvMovieStop(1);
    ASSERT_EQ(KzvMovieOpen(other, true), kMovieOpened);
    RunFrames(5);
    // The state to compare with after each refusal: a load that fails must not have changed any
    // part of it.
    const auto before = TakeSnapshot();
    EXPECT_EQ(LoadSnapshot(plain), kSnapshotNotMovie);
    EXPECT_EQ(LoadSnapshot(fromMovie), kSnapshotMovieMismatch);
    EXPECT_EQ(FirstDifference(TakeSnapshot(), before), "");

    // MID data whose log is shorter than its sample count claims.
    const auto mid = BlockData(fromMovie, "MID");
    // Two bytes are one joypad sample.
    auto cut = ReplaceBlock(fromMovie, "MID", std::vector<uint8_t>(mid.begin(), mid.end() - 2));
    EXPECT_NE(LoadSnapshot(cut), kSnapshotLoaded);
    EXPECT_EQ(FirstDifference(TakeSnapshot(), before), "");
}

// One change to an otherwise good file: the bytes are laid over it at the offset, and the open
// must return the status.
struct BadMovie {
    const char *name;
    size_t offset;
    std::vector<uint8_t> bytes;
    int status;
};

TEST_F(MovieTest, DamagedMovieFilesAreRefusedBeforeAnythingIsAllocated)
{
    ASSERT_EQ(KzvMovieCreate(path, 0x03, 0), kMovieOpened);
    Record(6);
    KzvMovieStop(1);
    const auto good = ReadFile(path);
    // Numbers are little-endian, so {0x00, 0x01, 0x00, 0x00} is 256 frames against a movie only
    // six frames long. A sample count of all ones becomes 0 in 32 bits once the extra sample is
    // added, so a size check done in 32 bits would let it through.
    const BadMovie cases[] = {
        {"magic", 3, {0x1B}, kMovieDamaged},
        {"version", 4, {4}, kMovieWrongVersion},
        {"sample count past the file", 32, {0xFF, 0xFF, 0xFF, 0xFF}, kMovieDamaged},
        {"frames above samples", 16, {0x00, 0x01, 0x00, 0x00}, kMovieDamaged},
        {"port type", 36, {9}, kMovieDamaged},
        {"log offset past the file", 28, {0x00, 0x00, 0x00, 0x80}, kMovieDamaged},
        {"no joypad and no device", 20, {0x00}, kMovieDamaged},
    };
    for (const BadMovie &c : cases) {
        auto bytes = good;
        std::memcpy(bytes.data() + c.offset, c.bytes.data(), c.bytes.size());
        // The cast picks the constructor for const bytes, as data() of a non-const vector gives a
        // writable pointer.
        memStream in(static_cast<const uint8_t *>(bytes.data()), bytes.size());
        EXPECT_EQ(KzvMovieOpenStream(in, true), c.status) << c.name;
        EXPECT_FALSE(KzvMovieActive()) << c.name;
    }
    // A mouse on port 2 whose id names no mouse: the port cannot take it.
    KzvSetController(1, ControllerMouse, 1);
    ASSERT_EQ(KzvMovieCreate(path, 0x01, 0), kMovieOpened);
    Record(3);
    KzvMovieStop(1);
    auto noMouse = ReadFile(path);
    // Makes sure that the header really names a mouse on port 2 before its id is changed.
    ASSERT_EQ(noMouse[37], ControllerMouse);
    noMouse[42] = 7;
    memStream badId(static_cast<const uint8_t *>(noMouse.data()), noMouse.size());
    EXPECT_EQ(KzvMovieOpenStream(badId, true), kMovieDamaged);
    EXPECT_FALSE(KzvMovieActive());
    int kind, a, b, c, d;
    KzvGetControllerType(1, kind, a, b, c, d);
    EXPECT_EQ(kind, ControllerMouse); // the ports as they were
    KzvSetController(1, ControllerJoypad, 1);
    // One byte less leaves the last sample incomplete while the header still counts it.
    auto shortLog = good;
    shortLog.pop_back();
    memStream in(static_cast<const uint8_t *>(shortLog.data()), shortLog.size());
    EXPECT_EQ(KzvMovieOpenStream(in, true), kMovieDamaged);
    // The unchanged bytes must still open, which ties the refusals above to the changes made and
    // not to something left behind by them.
    memStream whole(static_cast<const uint8_t *>(good.data()), good.size());
    EXPECT_EQ(KzvMovieOpenStream(whole, true), kMovieOpened);
}

TEST_F(MovieTest, RecordedResetIsPlayedBackAsAReset)
{
    ASSERT_EQ(KzvMovieCreate(path, 0x01, 0), kMovieOpened);
    Record(8);
    // Recording the reset and carrying it out are two steps here. In playback there is no call for
    // it: the sample in the log has to bring it about.
    KzvMovieRecordReset();
    KzvWarmReset();
    const auto after = Record(8, 8);
    KzvMovieStop(1);
    const auto file = ReadFile(path);
    // Samples 0-6 for frames 1-7, then the reset sample of all 0xFF.
    EXPECT_EQ(file[64 + 7 * 2], 0xFF);
    EXPECT_EQ(file[64 + 7 * 2 + 1], 0xFF);

    ASSERT_EQ(KzvMovieOpen(path, true), kMovieOpened);
    RunFrames(8);
    KzvRunCpuToFrameEnd(); // the reset sample: a warm reset, no input
    std::vector<uint64_t> replay;
    for (int f = 9; f < 16; ++f) {
        KzvRunCpuToFrameEnd();
        replay.push_back(FrameHash());
    }
    // The hashes in after belong to frames 8 to 15. Frame 8 is the one in which playback meets the
    // reset sample, so the comparison starts with the second hash, that of frame 9.
    EXPECT_EQ(replay, std::vector<uint64_t>(after.begin() + 1, after.end()));
}

// A pointing device on a port, the aim and buttons reported before a frame, and what of it the
// game and the picture can see.
struct PeripheralCase {
    const char *name;
    int port, kind, id;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*report)(int frame);
};

// Aim and buttons of frame f through the mapped ids below; moves on every frame, off the frame too.
void ReportAim(int f)
{
    // Pointer 1 stays within x 20 to 259 and y 10 to 209; pointer 2 jumps to y = -30 on every
    // ninth frame. Frame 1 puts them at (57, 33) and (219, 22).
    KzvReportPointer(1, int16_t(20 + (f * 37) % 240), int16_t(10 + (f * 23) % 200));
    KzvReportPointer(2, int16_t(230 - (f * 11) % 220), int16_t(f % 9 == 0 ? -30 : 15 + (f * 7) % 190));
}

void ReportPressed(int f, ControlId first, int buttons)
{
    // Button b follows bit b of the frame number, so the buttons run through all their
    // combinations. In frame 5 (binary 101) the first and third are down and the second is up.
    for (int b = 0; b < buttons; ++b)
        KzvReportButton(first + ControlId(b), ((f >> b) & 1) != 0);
}

// The device records as the accessors give them, and the bytes the automatic read left.
std::vector<int> SeenDevices(int port)
{
    // A device adds its values just when its accessor reports it on this port. Two results
    // therefore also differ in length if the wrong device is plugged in.
    std::vector<int> seen;
    MousePortState m{};
    if (KzvGetMouseState(port, m))
        seen.insert(seen.end(), {m.X, m.Y, m.Buttons, Controls.Mice[0].DeltaX, Controls.Mice[0].DeltaY});
    SuperScopePortState s{};
    if (KzvGetSuperScopeState(port, s))
        seen.insert(seen.end(), {s.X, s.Y, s.Held, s.Pending, Controls.SuperScope.Report});
    JustifierPortState j{};
    if (KzvGetJustifierState(port, j))
        seen.insert(seen.end(), {j.X[0], j.X[1], j.Y[0], j.Y[1], j.Buttons, j.Offscreen[0], j.Offscreen[1]});
    for (uint32_t a = 0x4218; a < 0x4220; ++a)
        seen.push_back(Memory.IoRegisters[a]);
    return seen;
}

TEST_F(MovieTest, PointingDevicesArePlayedBackFrameForFrame)
{
    // Pointer 1 drives three devices at once, so the same aim serves every case; the second
    // Justifier needs a pointer of its own.
    ASSERT_TRUE(KzvMapPointer(1, KzvParseCommandName("Pointer Mouse1+Superscope+Justifier1"), false));
    ASSERT_TRUE(KzvMapPointer(2, KzvParseCommandName("Pointer Justifier2"), false));
    // The position in this list fixes the id, 10 + i: the mouse has 10 and 11, the Super Scope 12
    // to 14, the Justifiers 15 to 18. The cases below rely on these numbers, so a new name belongs
    // at the end.
    const char *buttons[] = {"Mouse1 L", "Mouse1 R", "Superscope Fire", "Superscope Cursor", "Superscope Pause",
                             "Justifier1 Trigger", "Justifier1 Start", "Justifier2 Trigger",
                             "Justifier2 AimOffscreen"};
    for (ControlId i = 0; i < std::size(buttons); ++i)
        ASSERT_TRUE(KzvMapButton(10 + i, KzvParseCommandName(buttons[i]), false)) << buttons[i];
    KzvSetControllerCrosshair(0, 2, "White", "Black"); // the mouse shows in the picture too
    const PeripheralCase cases[] = {
        {"mouse", 0, ControllerMouse, 0,
         [](int f) {
             ReportAim(f);
             ReportPressed(f, 10, 2);
         }},
        {"Super Scope", 1, ControllerSuperScope, 0,
         [](int f) {
             ReportAim(f);
             ReportPressed(f, 12, 3);
         }},
        {"Justifier pair", 1, ControllerJustifier, 1,
         [](int f) {
             ReportAim(f);
             ReportPressed(f, 15, 4);
         }},
    };
    for (const PeripheralCase &c : cases) {
        SCOPED_TRACE(c.name);
        KzvSetController(0, ControllerJoypad, 0);
        // Both ports go back to joypads first, or the mouse of the first case would stay on port 1
        // during the others. The ports must be set before the movie is created, since its header
        // records their types.
        KzvSetController(1, ControllerJoypad, 1);
        KzvSetController(c.port, c.kind, int8_t(c.id));
        ASSERT_EQ(KzvMovieCreate(path, 0x01, 0), kMovieOpened);
        std::vector<uint64_t> pictures;
        std::vector<std::vector<int>> seen;
        for (int f = 0; f < kFrames; ++f) {
            c.report(f);
            KzvRunCpuToFrameEnd();
            pictures.push_back(FrameHash());
            seen.push_back(SeenDevices(c.port));
        }
        KzvMovieStop(1);
        // Without a visible change the picture comparison below would pass whatever the aim was.
        ASSERT_NE(pictures.front(), pictures.back()) << "the aim must move the crosshair";

        ASSERT_EQ(KzvMovieOpen(path, true), kMovieOpened);
        for (int f = 0; f < kFrames; ++f) {
            // Frame 0 is not in the movie and needs the recorded report. Later ones are five
            // frames ahead, so frame 1 reports the aim of frame 6.
            c.report(f == 0 ? 0 : f + 5); // live input from frame 1 on is overridden
            KzvRunCpuToFrameEnd();
            EXPECT_EQ(SeenDevices(c.port), seen[size_t(f)]) << "frame " << f;
            EXPECT_EQ(FrameHash(), pictures[size_t(f)]) << "frame " << f;
        }
        KzvMovieStop(1);
    }
    // The crosshair and the mappings outlast the test, and TearDown does not undo them.
    KzvSetControllerCrosshair(0, 0, nullptr, nullptr);
    KzvUnmapAllControls();
}

struct FrameTextCase {
    const char *name;
    bool readOnly;
    uint8_t shown, ignoredShown;
    uint8_t padRead, padReadLast; // as the snapshot's controls record holds them
    const char *text;
};

TEST_F(MovieTest, LoadingASnapshotShowsTheFrameOfTheSnapshot)
{
    Settings.OverlayMovieFrame = 1;
    ASSERT_EQ(KzvMovieCreate(path, 0x01, 0), kMovieOpened);
    Record(20);
    const auto snapshot = TakeSnapshot(); // at frame 19 of the movie
    Record(10, 20);
    EXPECT_STREQ(MovieFrameText, "Recording frame: 29");
    KzvMovieStop(1);
    // The text is built as the frame's joypad read left it: from the saved pad_read_last.
    const FrameTextCase cases[] = {
        {"recording", false, 1, 0, 1, 1, "Recording frame: 19"},
        {"last frame ignored", false, 1, 1, 1, 0, "Recording frame: 19 (ignored)"},
        {"last frame read", false, 1, 1, 0, 1, "Recording frame: 19"},
        {"not shown", false, 0, 0, 1, 1, ""},
    };
    // Start of the block's data. The bytes patched below, 24 and 25 from here, are pad_read and
    // pad_read_last.
    const size_t ctl = FindBlock(snapshot, "CTL").data;
    const std::string copy = (dir / "case.kmv").string();
    for (const FrameTextCase &c : cases) {
        // Each case on a fresh copy: re-recording rewrites the file from the snapshot's frame.
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(KzvMovieOpen(copy, c.readOnly), kMovieOpened) << c.name;
        RunFrames(25);
        Settings.OverlayMovieFrame = c.shown;
        Settings.MovieInputIgnored = c.ignoredShown;
        auto bytes = snapshot;
        bytes[ctl + 24] = c.padRead;
        bytes[ctl + 25] = c.padReadLast;
        // A text the load must replace. With the display switched off it has to become empty, not
        // merely stay as it was.
        std::strcpy(MovieFrameText, "stale");
        ASSERT_EQ(LoadSnapshot(bytes), kSnapshotLoaded) << c.name;
        EXPECT_STREQ(MovieFrameText, c.text) << c.name;
        EXPECT_EQ(Controls.pad_read, c.padRead) << c.name;
        EXPECT_EQ(KzvMoviePlaying(), c.readOnly) << c.name;
        KzvMovieStop(1);
    }
    Settings.OverlayMovieFrame = 0;
    Settings.MovieInputIgnored = 0;
}

} // namespace
