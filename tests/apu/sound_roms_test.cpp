// Test ROMs on the whole machine. The SPC700 instruction tests write the test number n to port 0
// on a pass ($80 | n on a fail) and end with the last test's number; the sound programs must
// produce steady, audible output (and Twinkle a tune).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/apu/apu.h"
#include "core/apu/resampler.h"
#include "core/apu/spc700.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/loader.h"
#include "core/memory/settings.h"
#include "support/rom_session.h"
#include "support/testroms.h"

namespace {

bool LoadRom(const std::filesystem::path& path) {
    Settings.VramBlockingOption = 1;
    if (!kzvtest::LoadRomSession(path)) return false;
    KzvInitSound(32);
    return true;
}

// The BG1 text: tile map at VRAM byte $F800, the low byte of each entry is the character.
std::string ScreenText() {
    std::string text;
    for (int row = 0; row < 28; row++) {
        for (int col = 0; col < 32; col++) {
            const uint8_t c = Memory.Vram[0xF800 + (row * 32 + col) * 2];
            text += (c >= 0x20 && c < 0x7F) ? char(c) : ' ';
        }
        text += '\n';
    }
    return text;
}

int Count(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

// Runs frames, handing the samples over as the front end would, and records port 0.
std::vector<uint8_t> RunFrames(int frames) {
    std::vector<uint8_t> port0;
    std::vector<int16_t> audio(8192);
    for (int f = 0; f < frames; f++) {
        KzvRunCpuToFrameEnd();
        int32_t n = KzvGetSampleCount();
        if (n > int32_t(audio.size())) n = int32_t(audio.size());
        KzvMixSamples(audio.data(), n & ~1);
        port0.push_back(Spc.ReadPort(0));
    }
    return port0;
}

struct RomCase {
    const char* name;
    uint8_t finalPort0;
};

class SpcInstructionRoms : public testing::TestWithParam<RomCase> {};

TEST_P(SpcInstructionRoms, EveryTestPasses) {
    KZV_REQUIRE_TESTROMS();
    const RomCase c = GetParam();
    const auto path = kzvtest::TestRomDir() / "CPUTest" / "SPC700" / c.name / ("SPC700" + std::string(c.name) + ".sfc");
    ASSERT_TRUE(LoadRom(path)) << path;
    // About one emulated second per test; stop once the last test number shows. The upload by
    // the boot program comes first (its handshake values also pass through port 0); from the
    // first test on, port 0 counts the tests up and never shows a failure.
    bool started = false;
    uint8_t last = 0;
    for (int frame = 0; frame < 60 * 40 && !(started && last == c.finalPort0); frame++) {
        const uint8_t v = RunFrames(1)[0];
        if (!started && v == 0x01) started = true;
        if (!started) continue;
        ASSERT_EQ(v & 0x80, 0) << "test " << (v & 0x7F) << " failed";
        ASSERT_GE(v, last);
        last = v;
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(last, c.finalPort0);
    // The screen reports every case too.
    RunFrames(30);
    const std::string text = ScreenText();
    EXPECT_EQ(Count(text, "FAIL"), 0) << text;
    EXPECT_GE(Count(text, "PASS"), 2) << text;
}

INSTANTIATE_TEST_SUITE_P(All, SpcInstructionRoms,
                         testing::Values(RomCase{"ADC", 0x1A}, RomCase{"AND", 0x1C}, RomCase{"DEC", 0x0E},
                                         RomCase{"EOR", 0x1A}, RomCase{"INC", 0x0E}, RomCase{"ORA", 0x1C},
                                         RomCase{"SBC", 0x1A}),
                         [](const testing::TestParamInfo<RomCase>& info) { return std::string(info.param.name); });

// Runs frames and collects every stereo sample the frame hand-over delivers.
std::vector<int16_t> CollectAudio(int frames, std::vector<int32_t>* perFrame) {
    std::vector<int16_t> all;
    std::vector<int16_t> audio(8192);
    for (int f = 0; f < frames; f++) {
        KzvRunCpuToFrameEnd();
        int32_t n = KzvGetSampleCount() & ~1;
        if (n > int32_t(audio.size())) n = int32_t(audio.size());
        if (KzvMixSamples(audio.data(), n)) all.insert(all.end(), audio.begin(), audio.begin() + n);
        if (perFrame) perFrame->push_back(n / 2);
    }
    return all;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

class SoundRoms : public testing::TestWithParam<const char*> {};

TEST_P(SoundRoms, SteadyAudibleOutput) {
    KZV_REQUIRE_TESTROMS();
    const std::string name = GetParam();
    ASSERT_TRUE(LoadRom(kzvtest::TestRomDir() / "SPC700" / name / (name + ".sfc")));
    std::vector<int32_t> perFrame;
    const std::vector<int16_t> audio = CollectAudio(240, &perFrame);
    // 32040 / 60.0988 = 533.1 stereo samples per NTSC frame, held steady by the ring.
    int64_t total = 0;
    for (size_t f = 10; f < perFrame.size(); f++) {
        EXPECT_GE(perFrame[f], 532) << f;
        EXPECT_LE(perFrame[f], 535) << f;
        total += perFrame[f];
    }
    EXPECT_NEAR(double(total) / double(perFrame.size() - 10), 32040.0 / 60.0988, 0.5);
    EXPECT_GT(Rms(audio, audio.size() / 2, audio.size()), 100.0) << "silent";
}

INSTANTIATE_TEST_SUITE_P(All, SoundRoms, testing::Values("PlayBRRSample", "Twinkle", "PlayNoise"));

// Goertzel power of one frequency over the left channel of a window of stereo samples.
double Power(const std::vector<int16_t>& s, size_t from, size_t frames, double hz) {
    const double w = 2 * 3.14159265358979 * hz / 32040.0, k = 2 * std::cos(w);
    double a = 0, b = 0;
    for (size_t i = 0; i < frames; i++) {
        const double x = s[2 * (from + i)] + a * k - b;
        b = a;
        a = x;
    }
    return a * a + b * b - k * a * b;
}

TEST(TwinkleRom, StrongestFrequenciesAreChangingNotes) {
    KZV_REQUIRE_TESTROMS();
    ASSERT_TRUE(LoadRom(kzvtest::TestRomDir() / "SPC700" / "Twinkle" / "Twinkle.sfc"));
    const std::vector<int16_t> audio = CollectAudio(60 * 8, nullptr);
    const size_t window = 4096; // stereo frames, about 0.13 s
    std::set<int> notes;
    int windows = 0, musical = 0;
    for (size_t from = 32040 / 2; (from + window) * 2 <= audio.size(); from += 32040 / 4) {
        if (Rms(audio, 2 * from, 2 * (from + window)) < 100) continue;
        // Scan quarter-tones from 100 Hz to 2 kHz for the strongest one.
        double best = 0, bestHz = 0;
        for (double q = 0; q < 4 * 12 * 4.33; q += 1) {
            const double hz = 100.0 * std::pow(2.0, q / 48.0);
            const double p = Power(audio, from, window, hz);
            if (p > best) { best = p; bestHz = hz; }
        }
        // Distance from the nearest equal-tempered semitone (A = 440 Hz), in semitones.
        const double semis = 12 * std::log2(bestHz / 440.0);
        const double off = std::fabs(semis - std::round(semis));
        windows++;
        if (off <= 0.3) {
            musical++;
            notes.insert(int(std::lround(semis)));
        }
    }
    ASSERT_GT(windows, 8);
    EXPECT_GE(musical * 10, windows * 8) << musical << " of " << windows;
    EXPECT_GE(notes.size(), 3u);
}

} // namespace
