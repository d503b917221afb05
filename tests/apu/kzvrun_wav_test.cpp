// The runner's sound output: --wav writes 16-bit stereo PCM at 32040 Hz, --dump writes aram.bin,
// --interpolation picks the S-DSP's sample interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/testroms.h"

namespace {

// Runs the runner on a test ROM, then judges it by its exit code and by the files it leaves, which
// are read back whole as bytes. One test checks the WAV header, length and loudness plus the RAM
// dump; the other compares recordings that differ only in the interpolation option. Header fields
// and samples both go through the little-endian readers. A file that can't be opened reads as
// empty, so sizes are asserted before fixed offsets are used.
std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Widening each byte before its shift keeps a high p[3] out of the sign bit of int. Bytes 28 7D 00
// 00 give 0x7D28, which is 32040.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

TEST(KzvrunSound, WavAndAramDump) {
    KZV_REQUIRE_TESTROMS();
    const auto rom = kzvtest::TestRomDir() / "SPC700" / "PlayBRRSample" / "PlayBRRSample.sfc";
    const auto dir = kzvtest::MakeTempDir("kzvrun-wav");
    const auto wav = dir / "out.wav";
    const auto dump = dir / "dump";
    const int frames = 120;
    const auto r = kzvtest::RunKzvrun({rom.string(), "--frames", std::to_string(frames), "--wav", wav.string(),
                                       "--dump", dump.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<uint8_t> w = ReadAll(wav);
    ASSERT_GE(w.size(), 44u);
    EXPECT_EQ(std::memcmp(w.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(w.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(Le16(w.data() + 20), 1);     // PCM
    EXPECT_EQ(Le16(w.data() + 22), 2);     // stereo
    EXPECT_EQ(Le32(w.data() + 24), 32040u);
    EXPECT_EQ(Le16(w.data() + 34), 16);
    const uint32_t bytes = Le32(w.data() + 40);
    // The data size at offset 40 excludes the 44-byte header; the RIFF size at offset 4 leaves out
    // just its own first 8 bytes, hence 36.
    EXPECT_EQ(w.size(), 44u + bytes);
    EXPECT_EQ(Le32(w.data() + 4), 36u + bytes);
    // 32040 / 60.0988 stereo samples per frame; the first frame or two may deliver fewer.
    const double perFrame = double(bytes) / 4 / frames;
    // Four bytes make one stereo pair, so about 533 are expected per frame. A tolerance of 6 over
    // 120 frames forgives some 720 missing pairs, about 1.35 frames.
    EXPECT_NEAR(perFrame, 32040.0 / 60.0988, 6.0);
    double sum = 0;
    const size_t n = bytes / 2;
    for (size_t i = n / 2; i < n; i++) {
        // The cast restores the sign: 0xFFFF counts as -1, not 65535.
        const double s = int16_t(Le16(w.data() + 44 + 2 * i));
        sum += s * s;
    }
    EXPECT_GT(std::sqrt(sum / double(n - n / 2)), 100.0) << "silent";
    const std::vector<uint8_t> aram = ReadAll(dump / "aram.bin");
    ASSERT_EQ(aram.size(), 65536u);
    size_t nonZero = 0;
    for (uint8_t b : aram) nonZero += b != 0;
    EXPECT_GT(nonZero, 100u); // the uploaded driver and sample
}

// Root mean square of the second half of the samples, both channels.
double Level(const std::vector<uint8_t>& w) {
    // Needs a full header and at least one sample: below 44 bytes the unsigned subtraction wraps.
    const size_t n = (w.size() - 44) / 2;
    double sum = 0;
    for (size_t i = n / 2; i < n; i++) {
        const double s = int16_t(Le16(w.data() + 44 + 2 * i));
        sum += s * s;
    }
    return std::sqrt(sum / double(n - n / 2));
}

TEST(KzvrunSound, InterpolationSwitch) {
    KZV_REQUIRE_TESTROMS();
    const auto rom = kzvtest::TestRomDir() / "SPC700" / "PlayBRRSample" / "PlayBRRSample.sfc";
    const auto dir = kzvtest::MakeTempDir("kzvrun-interpolation");
    auto run = [&](const std::vector<std::string>& extra, const char* name) {
        std::vector<std::string> args{rom.string(), "--frames", "90", "--wav", (dir / name).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = kzvtest::RunKzvrun(args);
        // EXPECT, since ASSERT can't be used in a lambda that returns a value.
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.output;
        return ReadAll(dir / name);
    };
    const std::vector<uint8_t> byDefault = run({}, "default.wav");
    const std::vector<uint8_t> none = run({"--interpolation", "none"}, "none.wav");
    const std::vector<uint8_t> gaussian = run({"--interpolation", "gaussian"}, "gaussian.wav");
    // Rules out two empty recordings comparing as equal.
    ASSERT_GT(byDefault.size(), 44u + 4 * 1000);
    // The runner plays without interpolation unless asked.
    EXPECT_EQ(byDefault, none);
    // With equal lengths, the inequality below must come from sample values.
    ASSERT_EQ(gaussian.size(), none.size());
    EXPECT_NE(gaussian, none);
    // The same sample at the same volume: the filter shapes the wave, not its loudness.
    EXPECT_GT(Level(gaussian), 0.5 * Level(none));
    EXPECT_LT(Level(gaussian), 2.0 * Level(none));
    for (const char* bad : {"gauss", "", "GAUSSIAN", "2"})
        EXPECT_EQ(kzvtest::RunKzvrun({rom.string(), "--frames", "1", "--interpolation", bad}).exitCode, 2) << bad;
    // The option as last argument, without a value, is also refused.
    EXPECT_EQ(kzvtest::RunKzvrun({rom.string(), "--interpolation"}).exitCode, 2);
}

} // namespace
