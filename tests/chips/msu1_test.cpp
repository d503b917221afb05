// MSU-1: a cartridge with a data file and audio tracks written beside it by the test; the data
// port ($2000-$2007, DMA from $2001), track selection, playback into the sound output, and the
// snapshot block.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chip_cart.h"
#include "core/apu/resampler.h"
#include "core/chips/msu1.h"
#include "core/chips/msu1_files.h"
#include "core/cpu/reset.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/stream.h"
#include "core/services/snapshot.h"
#include "libretro/core_services.h"
#include "support/testroms.h"

namespace {

namespace fs = std::filesystem;
constexpr double kPi = 3.14159265358979323846;

// One stereo sample pair. It takes four bytes in a track file after an eight-byte header, so frame
// i starts at offset 8 + 4 * i; the position checks below all rest on that sum.
struct Frame {
    int16_t left, right;
};

// Test data whose bytes tell their position: each byte is 37 more than the last, modulo 256, and
// since 37 is odd no value repeats within 256 bytes. Index 0 gives 11, index 1 gives 48, index 40
// gives 211 (1491 mod 256).
std::vector<uint8_t> DataBytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return bytes;
}

// A track file: "MSU1", the loop point, then the frames, little-endian.
std::vector<uint8_t> TrackBytes(uint32_t loopPoint, const std::vector<Frame> &frames)
{
    std::vector<uint8_t> out = {'M', 'S', 'U', '1'};
    // The loop point is counted in frames, not bytes, and is stored low byte first.
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<uint8_t>(loopPoint >> (8 * k)));
    for (const Frame &f : frames) {
        for (int16_t v : {f.left, f.right}) {
            out.push_back(static_cast<uint8_t>(v & 0xFF));
            // The value is widened to int before the shift, so a negative sample keeps its bit
            // pattern: -1000 is 0xFC18 and is written as 0x18, 0xFC.
            out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
    }
    return out;
}

// Frames whose values tell their index: left = 1000 * (i + 1), right = -left.
std::vector<Frame> CountingFrames(int n)
{
    // n must stay at 32 or below: 1000 * 33 no longer fits in 16 bits, and the values would stop
    // telling their index.
    std::vector<Frame> frames;
    for (int i = 0; i < n; ++i)
        frames.push_back({static_cast<int16_t>(1000 * (i + 1)), static_cast<int16_t>(-1000 * (i + 1))});
    return frames;
}

// Compares field by field, so padding bytes in the structure could not cause a false difference. A
// field added to the state must be added here too, or the snapshot tests will not notice it.
bool SameState(const KzvMsu1State &a, const KzvMsu1State &b)
{
    return a.MSU1_STATUS == b.MSU1_STATUS && a.MSU1_DATA_SEEK == b.MSU1_DATA_SEEK &&
           a.MSU1_DATA_POS == b.MSU1_DATA_POS && a.MSU1_TRACK_SEEK == b.MSU1_TRACK_SEEK &&
           a.MSU1_CURRENT_TRACK == b.MSU1_CURRENT_TRACK && a.MSU1_RESUME_TRACK == b.MSU1_RESUME_TRACK &&
           a.MSU1_VOLUME == b.MSU1_VOLUME && a.MSU1_CONTROL == b.MSU1_CONTROL &&
           a.MSU1_AUDIO_POS == b.MSU1_AUDIO_POS && a.MSU1_RESUME_POS == b.MSU1_RESUME_POS;
}

// Gives each test an empty game directory of its own and a private ring that can stand in for the
// MSU-1's output. The usual order is to put the files, load the cartridge, call Capture, select a
// track, write volume and control, then take Frames.
class Msu1Test : public kzvtest::ChipCartFixture {
protected:
    void SetUp() override
    {
        ChipCartFixture::SetUp();
        dir_ = kzvtest::MakeTempDir("msu1");
        // Must be set before a cartridge is loaded, because the data file and tracks are looked up
        // by name in this directory.
        KzvGameDirectory = dir_.string();
        ring_.Resize(1 << 14);
    }
    void TearDown() override
    {
        // The files are closed before their directory is removed, since some systems refuse to
        // delete an open file.
        KzvMsu1CloseFiles();
        // ring_ is destroyed with the fixture, so the mixer is pointed back at the global ring;
        // otherwise it would keep a dangling pointer into the next test.
        KzvMsu1SetResampler(&Msu1Ring);
        KzvGameDirectory.clear();
        fs::remove_all(dir_);
    }

    void Put(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        // The stream is a temporary that closes at the end of the statement, so the whole file is
        // on disk before the next register write can open it.
        std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
    }

    // A LoROM cartridge "chip.sfc" whose program at $8000 runs `program`, then waits in a loop.
    void LoadMsuCart(bool withData = true, std::vector<uint8_t> program = {})
    {
        // Without data nothing is written, and an earlier chip.msu is not removed either, so the
        // case without a file must come first in a test.
        if (withData)
            Put("chip.msu", DataBytes(300));
        auto image = kzvtest::MakeImage(kzvtest::ChipSpec(0x20, 0x00));
        // The branch goes back to its own first byte, which keeps the processor from running on
        // into the rest of the image.
        program.insert(program.end(), {0x80, 0xFE}); // BRA -2
        // In a LoROM image $00:8000 is offset 0, so the program goes to the very start.
        std::copy(program.begin(), program.end(), image.begin());
        // The checksum covers the program bytes, so it is computed only after they are in place.
        kzvtest::SetHeaderChecksum(image, 0x7FB0);
        LoadCart({}, &image);
    }

    // Captures what the MSU-1 writes, one ring slot per sample at the track's rate.
    void Capture()
    {
        ring_.Clear();
        ring_.Ratio = 1.0f;
        KzvMsu1SetResampler(&ring_);
    }
    // Runs the mixer until at least `count` frames were written; returns all written (a call
    // of the mixer may write two) and empties the capture.
    std::vector<Frame> Frames(int count)
    {
        // Used counts 16-bit slots, two to a frame. The loop ends only because the mixer also
        // writes silent frames while nothing plays; the tests of stopped and refused tracks depend
        // on that.
        while (ring_.Used() < 2 * count)
            KzvMsu1MixSamples(2);
        std::vector<int16_t> slots(size_t(ring_.Used()));
        ring_.Read(slots.data(), int32_t(slots.size()));
        ring_.Clear();
        std::vector<Frame> frames;
        // The result can hold one frame more than was asked for, so callers check the first count
        // frames or follow the sequence through all of them.
        for (size_t i = 0; i + 1 < slots.size(); i += 2)
            frames.push_back({slots[i], slots[i + 1]});
        return frames;
    }

    static void SeekData(uint32_t position)
    {
        // The low byte goes to $2000 and the high byte last to $2003, the write that makes an
        // MSU-1 carry out the seek.
        for (int k = 0; k < 4; ++k)
            Write(0x002000 + k, static_cast<uint8_t>(position >> (8 * k)));
    }
    static void Select(uint16_t track)
    {
        // The high byte comes second because the write to $2005 is what selects the track and
        // opens its file.
        Write(0x002004, static_cast<uint8_t>(track));
        Write(0x002005, static_cast<uint8_t>(track >> 8));
    }
    // Bits of the result: 0x80 data busy, 0x40 audio busy, 0x20 repeating, 0x10 playing, 0x08
    // track error, and the revision in the low three. So 0x32 is playing and repeating at revision
    // 2, and 0x0A is a track error.
    static uint8_t Status() { return Read(0x002000); }

    fs::path dir_;
    Resampler ring_;
};

TEST_F(Msu1Test, PresentOnlyWithItsDataFile)
{
    LoadMsuCart(false);
    EXPECT_EQ(Settings.HasMsu1, 0);
    LoadMsuCart(true);
    EXPECT_EQ(Settings.HasMsu1, 1);
    EXPECT_EQ(Status(), 0x02); // revision 2, nothing playing
    const char identity[] = "S-MSU1";
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(Read(0x002002 + k), identity[k]) << "register " << 2 + k;
    EXPECT_EQ(Read(0x802002), 'S'); // the register window's mirror bank
}

TEST_F(Msu1Test, DataFileSeekSequentialReadAndEnd)
{
    LoadMsuCart();
    const auto bytes = DataBytes(300);
    // Each read of $2001 returns one byte and moves the position on by one.
    EXPECT_EQ(Read(0x002001), bytes[0]);
    EXPECT_EQ(Read(0x002001), bytes[1]);
    SeekData(1);
    EXPECT_EQ(Read(0x002001), bytes[1]);
    EXPECT_EQ(Msu1State.MSU1_DATA_POS, 2u);
    SeekData(298);
    EXPECT_EQ(Read(0x002001), bytes[298]);
    EXPECT_EQ(Read(0x002001), bytes[299]);
    // The last two data bytes are 29 and 66, so a 0 here can't be mistaken for file content. The
    // position stays at 300 instead of counting on past the end.
    EXPECT_EQ(Read(0x002001), 0); // end of the file
    EXPECT_EQ(Msu1State.MSU1_DATA_POS, 300u);
    SeekData(0x80000000u); // far past the end
    EXPECT_EQ(Read(0x002001), 0);
    // A seek back into the file works again after one far outside it.
    SeekData(5);
    EXPECT_EQ(Read(0x002001), bytes[5]);
}

TEST_F(Msu1Test, DmaFromTheDataPort)
{
    LoadMsuCart();
    const auto bytes = DataBytes(300);
    SeekData(16);
    Write(0x002181, 0x00); // work RAM port at $7E:1000
    Write(0x002182, 0x10);
    Write(0x002183, 0x00);
    // The A address stays fixed because the port steps through the file by itself; a moving
    // address would run on into $2002 and the registers after it.
    Write(0x004300, 0x08); // A to B, fixed A address, one register
    // B address $2180, the work RAM data port; the A address in the next three writes is $00:2001.
    Write(0x004301, 0x80);
    Write(0x004302, 0x01);
    Write(0x004303, 0x20);
    Write(0x004304, 0x00);
    Write(0x004305, 64);
    Write(0x004306, 0);
    Write(0x00420B, 0x01);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(Memory.Wram[0x1000 + i], bytes[16 + size_t(i)]) << "byte " << i;
    // 16 + 64 = 80: the transfer took exactly one byte from the file for each byte it stored.
    EXPECT_EQ(Read(0x002001), bytes[80]);
}

TEST_F(Msu1Test, TrackPlaysAtTheVolumeAndLoopsAtTheLoopPoint)
{
    LoadMsuCart();
    // Loop point 6 of 10 frames: after frame 9 playback goes back to file offset 8 + 6 * 4 = 32.
    Put("chip-1.pcm", TrackBytes(6, CountingFrames(10)));
    Capture();
    Select(1);
    // Selecting a track does not start it; playing begins with the control write.
    EXPECT_EQ(Status(), 0x02);
    // Volume 255 is full scale and leaves the samples unchanged, so the frames can be compared
    // exactly.
    Write(0x002006, 255);
    Write(0x002007, 0x03); // play, repeat
    EXPECT_EQ(Status(), 0x32);
    const auto frames = Frames(20);
    const int order[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 6, 7, 8, 9, 6, 7, 8, 9, 6, 7};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(frames[size_t(i)].left, 1000 * (order[i] + 1)) << "frame " << i;
        EXPECT_EQ(frames[size_t(i)].right, -1000 * (order[i] + 1)) << "frame " << i;
    }

    struct VolumeCase {
        uint8_t volume;
        int16_t left, right; // of the first frame, 1000 and -1000
    };
    // A sample is scaled by volume / 255 and cut toward zero: 1000 * 128 / 255 is 501.96 and gives
    // 501, and -1000 gives -501, not the -502 of a plain shift. 51 is exactly one fifth.
    for (const VolumeCase c : {VolumeCase{0, 0, 0}, VolumeCase{128, 501, -501}, VolumeCase{51, 200, -200}}) {
        // Selecting the track again puts it back at its first frame, so each case scales the same
        // 1000 and -1000.
        Select(1);
        Write(0x002006, c.volume);
        Write(0x002007, 0x01);
        const Frame f = Frames(1)[0];
        EXPECT_EQ(f.left, c.left) << "volume " << int(c.volume);
        EXPECT_EQ(f.right, c.right) << "volume " << int(c.volume);
    }
}

TEST_F(Msu1Test, WithoutRepeatTheTrackStopsAndCanStartAgain)
{
    LoadMsuCart();
    Put("chip-2.pcm", TrackBytes(0, CountingFrames(3)));
    Capture();
    Select(2);
    Write(0x002006, 255);
    Write(0x002007, 0x01);
    const auto frames = Frames(5);
    EXPECT_EQ(frames[2].left, 3000);
    // Past the last frame the output is silence, not a held sample.
    EXPECT_EQ(frames[3].left, 0);
    EXPECT_EQ(frames[4].left, 0);
    EXPECT_EQ(Status(), 0x02); // playing cleared
    // Play is written without a new selection; the ended track has gone back to its first frame.
    Write(0x002007, 0x01);
    EXPECT_EQ(Frames(1)[0].left, 1000);
}

TEST_F(Msu1Test, LoopPointOutsideTheTrackLoopsFromItsStart)
{
    LoadMsuCart();
    // With three frames the valid loop points are 0 to 2, so 3 is the first one outside.
    // 0xFFFFFFFF * 4 + 8 wraps to 4 in 32 bits, which would lie inside the header.
    for (const uint32_t loop : {3u, 1000u, 0x3FFFFFFEu, 0xFFFFFFFFu}) { // 0x3FFFFFFE * 4 + 8 wraps to 0
        Put("chip-4.pcm", TrackBytes(loop, CountingFrames(3)));
        Capture();
        Select(4);
        Write(0x002006, 255);
        Write(0x002007, 0x03);
        const auto frames = Frames(7);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(frames[size_t(i)].left, 1000 * (i % 3 + 1)) << "loop point " << loop << " frame " << i;
    }
}

TEST_F(Msu1Test, MissingOrMalformedTrackSetsAudioErrorAndIgnoresControl)
{
    LoadMsuCart();
    auto badMagic = TrackBytes(0, CountingFrames(2));
    badMagic[3] = 'X';
    struct Case {
        const char *what;
        bool exists;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"missing", false, {}},
        {"wrong header", true, badMagic},
        {"header only", true, TrackBytes(0, {})},
        {"half a frame", true, {'M', 'S', 'U', '1', 0, 0, 0, 0, 1, 2}},
        {"cut header", true, {'M', 'S', 'U', '1', 0}},
        {"empty file", true, {}},
    };
    for (const Case &c : cases) {
        // Removes the file of the case before, so that the missing case really finds none;
        // removing an absent file is no error.
        fs::remove(dir_ / "chip-7.pcm");
        if (c.exists)
            Put("chip-7.pcm", c.bytes);
        Capture();
        // The track file is opened during Select, so only that call's output is captured. A file
        // that exists but can't be used is reported as refused, while a missing one is passed over
        // silently.
        testing::internal::CaptureStdout();
        Select(7);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("refused") != std::string::npos, c.exists) << c.what << ": " << out;
        EXPECT_EQ(Status(), 0x0A) << c.what;
        // Play and repeat are asked for while the error bit is set; the status must not change.
        Write(0x002007, 0x03);
        EXPECT_EQ(Status(), 0x0A) << c.what;
        for (const Frame &f : Frames(4))
            EXPECT_EQ(f.left | f.right, 0) << c.what;
    }
    // A good track clears the error again.
    Put("chip-7.pcm", TrackBytes(0, CountingFrames(2)));
    Select(7);
    EXPECT_EQ(Status(), 0x02);
}

// A file that reports more bytes than it can deliver, as one cut while it is read.
class CutStream : public Stream {
public:
    // claimed is what Size reports; it may exceed the bytes that Read can deliver.
    CutStream(std::vector<uint8_t> bytes, uint64_t claimed) : bytes_(std::move(bytes)), claimed_(claimed) {}
    int ReadChar() override { return pos_ < bytes_.size() ? bytes_[pos_++] : -1; }
    char *ReadString(char *, size_t) override { return nullptr; }
    size_t Read(void *buffer, size_t n) override
    {
        // Past the end this gives 0 bytes and no failure, so the caller learns of the shortage
        // only from the count.
        const size_t got = pos_ < bytes_.size() ? std::min(n, bytes_.size() - pos_) : 0;
        std::memcpy(buffer, bytes_.data() + pos_, got);
        pos_ += got;
        return got;
    }
    size_t Write(const void *, size_t) override { return 0; }
    uint64_t Tell() override { return pos_; }
    uint64_t Size() override { return claimed_; }
    int Seek(uint8_t origin, int32_t offset) override
    {
        // Origin 1 is relative to the current position; any other origin counts from the start.
        // The result is 0 even beyond the data, so a bad position shows up only at the next Read.
        pos_ = size_t((origin == 1 ? int64_t(pos_) : 0) + offset);
        return 0;
    }
    // The stream deletes itself, so it must be made with new and not touched after Close.
    void Close() override { delete this; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t claimed_;
    size_t pos_ = 0;
};

TEST(Msu1Frames, RepeatingTrackWithoutReadableFramesEndsPlayback)
{
    // Claims two frames and delivers the header only: neither the loop frame nor the first reads.
    const auto bytes = TrackBytes(1, {});
    std::string why;
    // The stream holds 8 bytes but claims 16. Loop point 1 lies at 8 + 4 = 12, inside the claimed
    // size, so opening accepts it and the shortage is met only in playback.
    auto track = Msu1Track::Open(new CutStream(bytes, bytes.size() + 8), why);
    ASSERT_TRUE(track) << why;
    EXPECT_EQ(track->LoopOffset(), 12u);
    KzvMsu1State state{};
    state.MSU1_STATUS = kMsu1Playing | kMsu1Repeating;
    state.MSU1_VOLUME = 255;
    state.MSU1_AUDIO_POS = 8;
    track->Seek(8);
    // Both start at a nonzero value to show that the call itself writes the silence.
    int16_t l = 1, r = 1;
    KzvMsu1NextFrame(state, track.get(), l, r); // returns: no endless retry
    EXPECT_EQ(l | r, 0);
    EXPECT_EQ(state.MSU1_STATUS & (kMsu1Playing | kMsu1Repeating), 0);
    EXPECT_EQ(state.MSU1_AUDIO_POS, 8u);
}

TEST_F(Msu1Test, ResumeContinuesAStoredPosition)
{
    LoadMsuCart();
    Put("chip-3.pcm", TrackBytes(0, CountingFrames(8)));
    Put("chip-5.pcm", TrackBytes(0, CountingFrames(2)));
    Capture();
    // Track 0 is never resumed from the reset state's zero position.
    Put("chip-0.pcm", TrackBytes(0, CountingFrames(2)));
    Select(0);
    // 8 is the first byte after the header, the start of a track that is not resumed.
    EXPECT_EQ(Msu1State.MSU1_AUDIO_POS, 8u);
    Write(0x002006, 255);
    Select(3);
    Write(0x002007, 0x01);
    Frames(3);
    // The position is read back, not assumed, because the mixer may have played a frame more than
    // the three asked for.
    const uint32_t place = Msu1State.MSU1_AUDIO_POS;
    ASSERT_GE(place, 8u + 3 * 4);
    Write(0x002007, 0x04); // pause, keeping the place
    EXPECT_EQ(Msu1State.MSU1_RESUME_TRACK, 3u);
    EXPECT_EQ(Msu1State.MSU1_RESUME_POS, place);
    // Selecting another track leaves the stored place alone. Selecting track 3 again uses it and
    // clears it, so it serves only once.
    Select(5);
    Select(3);
    EXPECT_EQ(Msu1State.MSU1_RESUME_TRACK, 0xFFFFFFFFu);
    EXPECT_EQ(Msu1State.MSU1_AUDIO_POS, place);
    Write(0x002007, 0x01);
    // The frame index comes from the position: at 20 it is (20 - 8) / 4 = 3, whose value is 4000.
    EXPECT_EQ(Frames(1)[0].left, int((place - 8) / 4 + 1) * 1000);
}

TEST_F(Msu1Test, SoundOutputCarriesTheTrackResampled)
{
    LoadMsuCart();
    Settings.SoundOutputRate = 48000;
    // Sound is set up again after the rate changes so that the output is prepared for 48000 Hz.
    // Capture is not called here, so the track takes the normal path through the global ring.
    KzvInitSound(32);
    // One second of a 1 kHz sine at 44.1 kHz; the loop point is 0.1 s in.
    std::vector<Frame> sine;
    for (int i = 0; i < 4410; ++i) {
        const auto v = static_cast<int16_t>(std::lround(20000.0 * std::sin(2 * kPi * 1000.0 * i / 44100.0)));
        sine.push_back({v, static_cast<int16_t>(-v)});
    }
    // The track is 4410 frames, or 100 whole periods at 44.1 samples each, and frame 441 is 10
    // periods in. The loop therefore joins at the same phase and adds no false crossings.
    Put("chip-9.pcm", TrackBytes(441, sine));
    Select(9);
    Write(0x002006, 128);
    Write(0x002007, 0x03);
    std::vector<int16_t> out;
    for (int f = 0; f < 36; ++f) {
        KzvRunCpuToFrameEnd();
        // The count covers both channels, so it is twice the number of frames. It is fetched after
        // every video frame to empty the output as a frontend would.
        std::vector<int16_t> batch(static_cast<size_t>(KzvGetSampleCount()));
        ASSERT_TRUE(KzvMixSamples(batch.data(), int32_t(batch.size())));
        out.insert(out.end(), batch.begin(), batch.end());
    }
    const double seconds = 36 / 60.0988;
    const size_t frames = out.size() / 2;
    EXPECT_NEAR(double(frames), seconds * 48000, seconds * 48000 * 0.03);
    // The last half second, past the track's end: looped, at the volume, still 1 kHz.
    ASSERT_GT(frames, 24000u);
    const size_t from = frames - 24000;
    int crossings = 0, peak = 0;
    for (size_t i = from; i < frames; ++i) {
        const int l = out[2 * i], r = out[2 * i + 1];
        // Right was written as the negative of left, so their sum stays near 0; 2 allows for
        // rounding in each channel.
        EXPECT_LE(std::abs(l + r), 2) << "frame " << i;
        peak = std::max(peak, std::abs(l));
        // A sine changes sign twice per period, so 1 kHz over half a second gives about 1000
        // crossings; the division by 2 and by 0.5 turns that back into hertz.
        if (i > from && (out[2 * (i - 1)] < 0) != (l < 0))
            ++crossings;
    }
    EXPECT_NEAR(peak, 20000 * 128 / 255, 250);
    EXPECT_NEAR(crossings / 2.0 / 0.5, 1000.0, 20.0);
    // The settings outlive the test, so the rate is put back and the sound set up again for the
    // tests that follow.
    Settings.SoundOutputRate = 32040;
    KzvInitSound(32);
}

TEST_F(Msu1Test, TheGamesProgramStartsATrack)
{
    Put("chip-1.pcm", TrackBytes(0, CountingFrames(30)));
    // LDA #1, STA $2004, STZ $2005, LDA #$FF, STA $2006, LDA #3, STA $2007
    LoadMsuCart(true, {0xA9, 0x01, 0x8D, 0x04, 0x20, 0x9C, 0x05, 0x20, 0xA9, 0xFF, 0x8D, 0x06, 0x20,
                       0xA9, 0x03, 0x8D, 0x07, 0x20});
    KzvInitSound(32);
    int peak = 0;
    for (int f = 0; f < 4; ++f) {
        KzvRunCpuToFrameEnd();
        std::vector<int16_t> batch(static_cast<size_t>(KzvGetSampleCount()));
        ASSERT_TRUE(KzvMixSamples(batch.data(), int32_t(batch.size())));
        // Only the left channel is looked at, since it holds the positive ramp.
        for (size_t i = 0; i < batch.size(); i += 2)
            peak = std::max(peak, int(batch[i]));
    }
    EXPECT_EQ(Status(), 0x32);
    EXPECT_EQ(Msu1State.MSU1_CURRENT_TRACK, 1);
    EXPECT_GT(peak, 27000); // a ramp up to 30000, resampled and looped
    EXPECT_LT(peak, 32000);
}

TEST_F(Msu1Test, SnapshotRoundTripAndDamagedBlocksRefused)
{
    LoadMsuCart();
    Put("chip-1.pcm", TrackBytes(2, CountingFrames(6)));
    Select(1);
    Write(0x002006, 200);
    Write(0x002007, 0x03);
    Capture();
    // At least four of the six frames are played, so the six read after the load must cross the
    // loop.
    Frames(4);
    SeekData(40);
    std::vector<uint8_t> snap(KzvSerializedSize());
    ASSERT_TRUE(KzvSerializeState(snap.data(), snap.size()));
    const KzvMsu1State saved = Msu1State;

    // Changes track position, control and data position, so that the comparison after the load
    // can't pass on state left in place.
    Select(1);
    Write(0x002007, 0x00);
    SeekData(3);
    ASSERT_EQ(KzvUnserializeState(snap.data(), snap.size()), kSnapshotLoaded);
    EXPECT_TRUE(SameState(Msu1State, saved));
    // Shows that the data file itself was moved to 40, not only the position field restored.
    EXPECT_EQ(Read(0x002001), DataBytes(300)[40]);
    Capture();
    // On from the saved place, looping from frame 2 after frame 5.
    int index = int(saved.MSU1_AUDIO_POS - 8) / 4;
    ASSERT_GE(index, 4);
    for (const Frame &f : Frames(6)) {
        if (index == 6)
            index = 2;
        // At volume 200, frame 4 gives 5000 * 200 / 255 = 3921.
        EXPECT_EQ(f.left, 1000 * (index + 1) * 200 / 255) << "frame " << index;
        ++index;
    }

    // Each field that the loader must not take as it stands; offsets in the block's data.
    size_t block = 0;
    // A block starts with its name, a colon, six characters and another colon, 11 bytes in all,
    // and its data follows. Testing the second colon rules out a chance match in other data; 0
    // means not found, as no block's data can start there.
    for (size_t i = 14; i + 11 <= snap.size() && !block; ++i)
        if (std::memcmp(&snap[i], "MSU:", 4) == 0 && snap[i + 10] == ':')
            block = i + 11;
    ASSERT_NE(block, 0u);
    struct Damage {
        const char *what;
        size_t at;
        uint8_t value;
    };
    // Offset 0 is the status byte. The four-byte positions end at 22 and 26, high byte first. A
    // valid one is 8 plus a multiple of 4, so 10 falls inside a frame and 4 inside the header.
    for (const Damage d : {Damage{"data busy", 0, 0x80}, Damage{"audio busy", 0, 0x50}, Damage{"low bits", 0, 0x11},
                           Damage{"audio position inside a frame", 22, 0x0A},
                           Damage{"audio position in the header", 22, 0x04},
                           Damage{"resume position inside a frame", 26, 0x03}}) {
        auto bad = snap;
        if (d.at >= 19) // clear the position's upper bytes, then set the low one
            std::memset(&bad[block + d.at - 3], 0, 3);
        bad[block + d.at] = d.value;
        // Gives the live state a position other than the snapshot's, so a refused load that had
        // already changed something would show.
        Select(1);
        const KzvMsu1State before = Msu1State;
        EXPECT_EQ(KzvUnserializeState(bad.data(), bad.size()), kSnapshotDamaged) << d.what;
        EXPECT_TRUE(SameState(Msu1State, before)) << d.what;
    }

    // The track gone at load time: the snapshot loads, playback stops with the error bit.
    fs::remove(dir_ / "chip-1.pcm");
    // The damage was done to copies, so snap is still good; only the track file is missing.
    ASSERT_EQ(KzvUnserializeState(snap.data(), snap.size()), kSnapshotLoaded);
    EXPECT_EQ(Status(), 0x0A);
}

TEST_F(Msu1Test, PausedTrackStartsAgainAfterASnapshotLoad)
{
    LoadMsuCart();
    Put("chip-2.pcm", TrackBytes(0, CountingFrames(8)));
    Capture();
    Select(2);
    Write(0x002006, 255);
    Write(0x002007, 0x01);
    Frames(2);
    Write(0x002007, 0x00); // paused where it is
    const uint32_t place = Msu1State.MSU1_AUDIO_POS;
    std::vector<uint8_t> snap(KzvSerializedSize());
    ASSERT_TRUE(KzvSerializeState(snap.data(), snap.size()));
    ASSERT_EQ(KzvUnserializeState(snap.data(), snap.size()), kSnapshotLoaded);
    EXPECT_EQ(Status(), 0x02);
    Capture();
    // Playing works without a selection only if the load opened the paused track's file again and
    // moved it to the saved place.
    Write(0x002007, 0x01); // no new selection
    EXPECT_EQ(Frames(1)[0].left, int((place - 8) / 4 + 1) * 1000);
}

TEST_F(Msu1Test, ResetStopsPlaybackAndReopensTheData)
{
    LoadMsuCart();
    Put("chip-1.pcm", TrackBytes(0, CountingFrames(4)));
    Select(1);
    Write(0x002007, 0x01);
    SeekData(10);
    KzvWarmReset();
    EXPECT_EQ(Status(), 0x02);
    // The reset takes the data position from 10 back to 0.
    EXPECT_EQ(Read(0x002001), DataBytes(300)[0]);
    fs::remove(dir_ / "chip.msu");
    // The data file is looked for again at each reset, so the chip disappears once the file is
    // gone.
    KzvWarmReset();
    EXPECT_EQ(Settings.HasMsu1, 0);
}

} // namespace
