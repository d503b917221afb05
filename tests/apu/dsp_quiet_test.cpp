// Quiet samples of the S-DSP (every voice at rest, taken whole): each scenario runs two copies of
// one DSP, with their own RAM and output ring, the plain steps against the shortcut, and compares
// the whole state, the RAM (echo writes) and the output after every run.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/apu/sound_dsp.h"
#include "core/apu/spc700.h"
#include "core/memory/settings.h"
#include "dsp_twin.h"

namespace {

using apu_test::DspChunk;
using apu_test::DspTwin;
using Chunk = DspChunk;

// Runs both copies through the chunks; returns the quiet samples the shortcut took.
uint64_t SameBothWays(const std::vector<Chunk>& chunks) {
    DspTwin plain, fast;
    plain.Chip->SkipQuietSamples = false;
    plain.Chip->WholeSamples = false;
    fast.Chip->SkipQuietSamples = true;
    apu_test::SameBothWays(plain, fast, chunks);
    EXPECT_EQ(plain.Chip->QuietSamples, 0u);
    return fast.Chip->QuietSamples;
}

void Fresh() {
    std::memset(ApuRam, 0, sizeof ApuRam);
    Dsp.Reset();
    Settings.SoundInterpolation = 2;
    Settings.EchoBufferSeparate = 0;
    Settings.HasMsu1 = 0;
}

// Bytes that are not silence: the echo buffer reads them, the directory points into them.
void Garbage() {
    uint32_t x = 12345;
    for (auto& b : ApuRam) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
}

// Runs of every length against the 32-step sample: inside one, across phase 0, many at once.
std::vector<Chunk> Lengths(std::vector<std::pair<uint8_t, uint8_t>> first = {}) {
    std::vector<Chunk> c;
    bool once = true;
    for (int n : {5, 27, 32, 33, 64, 1, 31, 100, 3200, 2, 960}) {
        c.push_back({n, once ? first : std::vector<std::pair<uint8_t, uint8_t>>{}});
        once = false;
    }
    return c;
}

TEST(DspQuietSamples, ResetStateMatchesThePlainSteps) {
    Fresh();
    EXPECT_GT(SameBothWays(Lengths()), 100u);
}

TEST(DspQuietSamples, EchoNoiseAndGarbageMemoryWithSilentVoices) {
    // Echo writes on over a garbage buffer with every FIR tap, feedback and echo volume set,
    // noise clocked fast and enabled on every voice, DIR and SRCN pointing into garbage.
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        Fresh();
        Garbage();
        Settings.EchoBufferSeparate = separate;
        const std::vector<std::pair<uint8_t, uint8_t>> regs = {
            {0x6C, 0x1C}, {0x6D, 0x40}, {0x7D, 0x02}, {0x0D, 0x50}, {0x2C, 0x60}, {0x3C, 0xA0},
            {0x0C, 0x7F}, {0x1C, 0x81}, {0x3D, 0xFF}, {0x4D, 0xFF}, {0x2D, 0xFE}, {0x5D, 0x37},
            {0x0F, 0x7F}, {0x1F, 0x10}, {0x2F, 0xE0}, {0x3F, 0x30}, {0x4F, 0x08}, {0x5F, 0xF0},
            {0x6F, 0x22}, {0x7F, 0x9C}, {0x04, 0x11}, {0x14, 0x92}, {0x24, 0x33}, {0x74, 0xFE},
            {0x05, 0x8F}, {0x5C, 0x00}};
        EXPECT_GT(SameBothWays(Lengths(regs)), 100u);
        Settings.EchoBufferSeparate = 0;
    }
}

TEST(DspQuietSamples, KeyOnReleaseAndRestInTheMiddle) {
    Fresh();
    // Voices 0 and 3 on a looping sample at $1000 through the directory at $0200.
    ApuRam[0x200] = 0x00; ApuRam[0x201] = 0x10; ApuRam[0x202] = 0x09; ApuRam[0x203] = 0x10;
    for (int b = 0; b < 4; b++) {
        uint8_t* block = ApuRam + 0x1000 + 9 * b;
        block[0] = uint8_t(0xB0 | (b == 3 ? 0x03 : 0x00));
        for (int i = 1; i < 9; i++) block[i] = uint8_t(0x17 * (b + i));
    }
    std::vector<Chunk> c = {{640, {{0x5D, 0x02}, {0x00, 0x7F}, {0x01, 0x40}, {0x30, 0x50}, {0x31, 0x7F},
                                   {0x05, 0xFF}, {0x06, 0xE0}, {0x35, 0x8A}, {0x36, 0x2F}, {0x0C, 0x7F},
                                   {0x1C, 0x7F}, {0x6C, 0x20}}}};
    // Key on with pitch: the voices sound, with voice 3 modulated by voice 2 and noise on 3.
    c.push_back({4000, {{0x02, 0x00}, {0x03, 0x10}, {0x32, 0x34}, {0x33, 0x08}, {0x2D, 0x08},
                        {0x3D, 0x08}, {0x4C, 0x09}}});
    c.push_back({33, {}});
    // Key off: the envelopes fall to 0 in release, the voices still decoding at their pitch.
    c.push_back({20000, {{0x5C, 0x09}}});
    // Pitch 0: the voices come to rest once their positions fall below $4000.
    c.push_back({3001, {{0x5C, 0x00}, {0x02, 0x00}, {0x03, 0x00}, {0x32, 0x00}, {0x33, 0x00}}});
    // The program writes ENVX, OUTX and ENDX while they rest; then a key-on mid-run.
    c.push_back({1000, {{0x08, 0x55}, {0x39, 0x66}, {0x7C, 0x00}}});
    c.push_back({77, {{0x03, 0x08}, {0x4C, 0x01}}});
    c.push_back({5000, {{0x4C, 0x00}}});
    // The reset bit of FLG silences at once: ENVX of the last render stays latched one sample.
    c.push_back({3000, {{0x6C, 0x80}, {0x03, 0x00}}});
    c.push_back({3000, {{0x6C, 0x20}}});
    EXPECT_GT(SameBothWays(c), 100u);
}

TEST(DspQuietSamples, LoopFlagOfThePreviousSampleIsPublished) {
    // Voice 0's decode at step 31 flagged a loop: the first quiet sample publishes it in ENDX.
    Fresh();
    Dsp.LoopedVoices = 0x01;
    Dsp.EndxLatch = 0x00;
    Dsp.Regs[0x7C] = 0x40;
    EXPECT_EQ(SameBothWays({{64, {}}, {32, {}}}), 3u);
    // The same entered for a part of a sample: the first decode step clears the flag.
    SameBothWays({{3, {}}, {29, {{0x7C, 0x00}}}, {40, {}}});
}

TEST(DspQuietSamples, WhatIsNotAtRestRunsPlainly) {
    // One voice each: an envelope of 1, an attack at level 0, a key-on delay, a latched ENVX, a
    // position at $4000, a pitch; a key-on pending; a voice output left from the last render;
    // a pitch latched mid-sample.
    const std::vector<std::function<void()>> cases = {
        [] { Dsp.Voices[2].EnvLevel = 1; },
        [] { Dsp.Voices[5].EnvMode = EnvAttack; },
        [] { Dsp.Voices[1].KeyOnDelay = 3; },
        [] { Dsp.Voices[7].LastEnvx = 2; },
        [] { Dsp.Voices[4].Position = 0x4000; },
        [] { Dsp.Voices[6].Regs[0x03] = 0x01; },
        [] { Dsp.NewKeyOn = 0x10; },
        [] { Dsp.VoiceOutput = 2; },
        // Entered mid-sample with a pitch latched before the program set the pitch to 0: voice
        // 1's decode step moves its position by it.
        [] { Dsp.ClockPhase = 2; Dsp.Pitch = 0x2000; Dsp.Voices[1].Position = 0x3000; },
    };
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        Fresh();
        cases[i]();
        SameBothWays({{32, {}}, {31, {}}, {33, {}}, {640, {}}});
        // The first sample is not quiet (later ones may be: the voice may come to rest).
        DspTwin fast;
        fast.Chip->Run(32);
        EXPECT_EQ(fast.Chip->QuietSamples, 0u);
    }
}

} // namespace
