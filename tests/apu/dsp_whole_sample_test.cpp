// Whole samples of the S-DSP (a sample of sounding voices taken in one pass over the voices, and
// steps 22-31 taken in one go) and the short render of voices in their sustain:
// each scenario runs one register program through two copies of one DSP, the reference one step
// per run with the shortcuts off, the other in runs of many lengths with them on, and compares
// every state byte, the RAM (echo writes) and the output samples after every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/apu/sound_dsp.h"
#include "core/apu/spc700.h"
#include "core/memory/settings.h"
#include "dsp_twin.h"

namespace {

using apu_test::DspChunk;
using apu_test::DspTwin;
using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

uint32_t Lcg(uint32_t& x) {
    x = x * 1103515245u + 12345u;
    return x >> 16;
}

void Fresh(uint32_t interpolation) {
    std::memset(ApuRam, 0, sizeof ApuRam);
    Dsp.Reset();
    Settings.SoundInterpolation = interpolation;
    Settings.EchoBufferSeparate = 0;
    Settings.HasMsu1 = 0;
}

// Eight looping samples of four blocks at $1000 + $100 * voice, the directory at $0200: random
// data under random shifts and filters, the loop at the first or the second block.
void PlaceSamples(uint32_t seed) {
    uint32_t x = seed;
    for (int v = 0; v < 8; v++) {
        const uint16_t start = uint16_t(0x1000 + 0x100 * v);
        const uint16_t loop = uint16_t(start + ((v & 1) ? 9 : 0));
        ApuRam[0x200 + 4 * v] = uint8_t(start);
        ApuRam[0x201 + 4 * v] = uint8_t(start >> 8);
        ApuRam[0x202 + 4 * v] = uint8_t(loop);
        ApuRam[0x203 + 4 * v] = uint8_t(loop >> 8);
        for (int b = 0; b < 4; b++) {
            uint8_t* block = ApuRam + start + 9 * b;
            block[0] = uint8_t((Lcg(x) % 13) << 4 | (Lcg(x) & 3) << 2 | (b == 3 ? 0x03 : 0x00));
            for (int i = 1; i < 9; i++) block[i] = uint8_t(Lcg(x));
        }
    }
}

// Every voice sounding with its own pitch, volumes (some negative), envelope, echo and FIR on.
Writes EightVoices() {
    Writes w = {{0x5D, 0x02}, {0x0C, 0x7F}, {0x1C, 0x70}, {0x2C, 0x40}, {0x3C, 0xC0}, {0x0D, 0x48},
                {0x4D, 0xFF}, {0x6D, 0x60}, {0x7D, 0x01}, {0x6C, 0x00}, {0x5C, 0x00}};
    const uint8_t fir[8] = {0x7F, 0x10, 0xE0, 0x30, 0x08, 0xF0, 0x22, 0x9C};
    for (int k = 0; k < 8; k++) w.push_back({uint8_t(0x0F + 0x10 * k), fir[k]});
    for (int v = 0; v < 8; v++) {
        const uint8_t r = uint8_t(v * 16);
        w.push_back({uint8_t(r + 0), uint8_t(v & 1 ? 0x90 + v : 0x60 + v)});
        w.push_back({uint8_t(r + 1), uint8_t(0x50 + 9 * v)});
        w.push_back({uint8_t(r + 2), uint8_t(0x37 * v)});
        w.push_back({uint8_t(r + 3), uint8_t(0x08 + (v % 5) * 3)});
        w.push_back({uint8_t(r + 4), uint8_t(v)});
        // ADSR on odd voices (fast attack, slow decay, sustain), GAIN modes on the even ones.
        w.push_back({uint8_t(r + 5), uint8_t(v & 1 ? 0xCF : 0x00)});
        w.push_back({uint8_t(r + 6), uint8_t(v & 1 ? 0x2E + v : 0x00)});
        const uint8_t gains[4] = {0x7F, 0xDF, 0xFA, 0xB4};
        w.push_back({uint8_t(r + 7), gains[(v / 2) & 3]});
    }
    w.push_back({0x4C, 0xFF});
    return w;
}

// Runs of every length against the 32-step sample: inside one, across phase 0, many at once.
std::vector<DspChunk> Lengths(const Writes& first) {
    std::vector<DspChunk> c;
    bool once = true;
    for (int n : {5, 27, 32, 33, 64, 1, 31, 100, 3200, 2, 960, 62, 63, 65, 22, 10, 640, 21, 11, 4000}) {
        c.push_back({n, once ? first : Writes{}});
        once = false;
    }
    return c;
}

// The reference takes one step per run: no sample of it is ever whole.
void SingleSteps(SoundDsp& dsp, int n) {
    for (int i = 0; i < n; i++) dsp.Run(1);
}

struct Pair {
    DspTwin Plain, Fast;
    Pair() {
        Plain.Chip->WholeSamples = false;
        Plain.Chip->SkipQuietSamples = false;
        Plain.Chip->SustainShortcut = false;
        Plain.Chip->WholeSamplesTaken = Fast.Chip->WholeSamplesTaken = 0;
        Plain.Chip->SampleTailsTaken = Fast.Chip->SampleTailsTaken = 0;
        Plain.Chip->PartSamplesTaken = Fast.Chip->PartSamplesTaken = 0;
    }
    // Runs the chunks; returns the whole samples the shortcut took (none for the reference).
    uint64_t Run(const std::vector<DspChunk>& chunks) {
        const uint64_t before = Fast.Chip->WholeSamplesTaken;
        apu_test::SameBothWays(Plain, Fast, chunks, SingleSteps);
        EXPECT_EQ(Plain.Chip->WholeSamplesTaken, 0u);
        EXPECT_EQ(Plain.Chip->SampleTailsTaken, 0u);
        EXPECT_EQ(Plain.Chip->PartSamplesTaken, 0u);
        return Fast.Chip->WholeSamplesTaken - before;
    }
    // Saves both copies and loads them back.
    void SaveAndLoad() {
        for (DspTwin* t : {&Plain, &Fast}) {
            std::vector<uint8_t> bytes(4096);
            uint8_t* cursor = bytes.data();
            t->Chip->SaveState(cursor, bytes.data() + bytes.size());
            const size_t size = size_t(cursor - bytes.data());
            cursor = bytes.data();
            ASSERT_TRUE(t->Chip->LoadState(cursor, bytes.data() + size));
        }
    }
};

TEST(DspWholeSamples, EightVoicesWithEchoInEveryInterpolation) {
    for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 7u}) {
        SCOPED_TRACE(mode);
        Fresh(mode);
        PlaceSamples(99 + mode);
        Pair p;
        EXPECT_GT(p.Run(Lengths(EightVoices())), 250u);
    }
}

TEST(DspWholeSamples, KeyOnOffEndxAndRegisterWritesBetweenRuns) {
    Fresh(2);
    PlaceSamples(7);
    Pair p;
    EXPECT_GT(p.Run(Lengths(EightVoices())), 100u);
    // Key-ons mid-sample and at phase 0, key-offs, ENDX cleared, ENVX and OUTX written, SRCN of
    // voice 2 changed while its directory latch is held, DIR moved, pitch changed.
    const std::vector<DspChunk> c = {
        {37, {{0x4C, 0x05}}},         {64, {{0x4C, 0x00}, {0x5C, 0x12}}},
        {96, {{0x7C, 0x00}}},         {45, {{0x18, 0x33}, {0x29, 0x44}, {0x5C, 0x00}}},
        {320, {{0x4C, 0x80}}},        {31, {{0x24, 0x05}}},
        {65, {{0x4C, 0x00}, {0x5D, 0x03}}}, {3, {{0x5D, 0x02}, {0x24, 0x02}}},
        {700, {{0x33, 0x3F}, {0x42, 0xFF}}}, {32, {{0x4C, 0x7E}, {0x7C, 0xFF}}},
        {2000, {{0x5C, 0xFF}}},       {1000, {{0x5C, 0x00}, {0x4C, 0xFF}}},
        {3000, {}},
    };
    EXPECT_GT(p.Run(c), 100u);
    // Every voice in an ADSR sustain reached at once (sustain level 7, the fastest decay), its
    // own sustain rate; then key-offs, key-ons, noise, pitch modulation and the reset bit meet
    // the sustaining voices.
    Writes sustain = {{0x5C, 0x00}, {0x4C, 0xFF}};
    for (int v = 0; v < 8; v++) {
        sustain.push_back({uint8_t(v * 16 + 5), 0xFF});
        sustain.push_back({uint8_t(v * 16 + 6), uint8_t(0xE0 | (v * 4 + 1))});
    }
    const std::vector<DspChunk> held = {
        {640, sustain},        {300, {}},
        {97, {{0x5C, 0x0A}}},  {200, {{0x5C, 0x00}, {0x4C, 0x0A}}},
        {150, {{0x3D, 0x50}}}, {150, {{0x2D, 0xAA}}},
        {100, {{0x3D, 0x00}, {0x2D, 0x00}, {0x6C, 0x80}}}, {100, {{0x6C, 0x00}, {0x4C, 0xFF}}},
        {1500, {}},
    };
    EXPECT_GT(p.Run(held), 50u);
}

TEST(DspWholeSamples, RunsCutByWritesToTheDirectoryBlocksAndEchoBuffer) {
    // The SPC700's accesses to the directory, the BRR blocks and the echo buffer end runs at any
    // step: runs of odd lengths with those bytes changed between them, and ENDX written with
    // bytes that are not 0.
    Fresh(2);
    PlaceSamples(11);
    Pair p;
    EXPECT_GT(p.Run(Lengths(EightVoices())), 100u);
    std::vector<DspChunk> c;
    uint32_t x = 5;
    for (int i = 0; i < 60; i++) {
        const int v = i % 8;
        const uint16_t block = uint16_t(0x1000 + 0x100 * v + 9 * (Lcg(x) % 4));
        DspChunk k{int(1 + Lcg(x) % 70), {}};
        if (i % 7 == 3) k.Writes.push_back({0x7C, uint8_t(Lcg(x) | 1)});
        k.RamWrites = {
            {uint16_t(block + 1 + Lcg(x) % 8), uint8_t(Lcg(x))},           // a data byte
            {block, uint8_t((Lcg(x) % 13) << 4 | (Lcg(x) & 0x0F))},        // a header: end, loop
            {uint16_t(0x0202 + 4 * v), uint8_t(0x00 + 9 * (Lcg(x) % 2))},  // the loop entry
            {uint16_t(0x6000 + Lcg(x) % 0x800), uint8_t(Lcg(x))},          // the echo buffer
        };
        c.push_back(k);
    }
    c.push_back({3000, {}});
    p.Run(c);
}

// A sample of `blocks` random blocks at `start` for SRCN `srcn`, ending without a loop.
void PlaceEndingSample(int srcn, uint16_t start, int blocks, uint32_t seed) {
    uint32_t x = seed;
    ApuRam[0x200 + 4 * srcn] = ApuRam[0x202 + 4 * srcn] = uint8_t(start);
    ApuRam[0x201 + 4 * srcn] = ApuRam[0x203 + 4 * srcn] = uint8_t(start >> 8);
    for (int b = 0; b < blocks; b++) {
        uint8_t* block = ApuRam + start + 9 * b;
        block[0] = uint8_t((Lcg(x) % 12) << 4 | (Lcg(x) & 3) << 2 | (b == blocks - 1 ? 0x01 : 0x00));
        for (int i = 1; i < 9; i++) block[i] = uint8_t(Lcg(x));
    }
}

TEST(DspWholeSamples, LongRunsOfSustainingVoices) {
    // Every voice in its ADSR sustain (voice 0 at the fastest rate) through long runs, which take
    // their samples in a loop: loops and ENDX inside the loop, ENDX cleared, noise, pitch
    // modulation, key-off and key-on of one voice, volumes and FIR changed between runs, voices
    // muted; then the sample of voice 4 (rendered in the pass) or of voice 0 (at steps 30-31)
    // ends inside a loop.
    for (const int ending : {4, 0}) {
        for (const uint32_t mode : {0u, 2u}) {
            for (const uint32_t mute : {0xFFFFu, 0x5AC3u}) {
                SCOPED_TRACE(ending);
                SCOPED_TRACE(mode);
                SCOPED_TRACE(mute);
                Fresh(mode);
                PlaceSamples(31 + mode);
                if (ending == 4) PlaceEndingSample(4, 0x5000, 40, 6);
                else PlaceEndingSample(0, 0x4000, 15, 5);
                Writes sustain = EightVoices();
                for (int v = 0; v < 8; v++) {
                    sustain.push_back({uint8_t(v * 16 + 5), 0xFF});
                    sustain.push_back({uint8_t(v * 16 + 6), uint8_t(0xE0 | (v == 0 ? 31 : v * 4 + 1))});
                }
                Pair p;
                p.Plain.Chip->SetMuteMask(mute);
                p.Fast.Chip->SetMuteMask(mute);
                // Most runs end at phase 0, after a loop; some inside a sample.
                std::vector<DspChunk> c = {
                    {640, sustain},          {3200, {}},
                    {1024, {}},              {131, {}},
                    {701, {{0x7C, 0x00}}},   {1088, {{0x3D, 0x04}}},
                    {1312, {{0x3D, 0x00}}},  {896, {{0x2D, 0x02}}},
                    {896, {{0x2D, 0x00}, {0x0F, 0x40}, {0x10, 0x9A}, {0x2C, 0xB0}}},
                    {704, {{0x5C, 0x20}}},   {704, {{0x5C, 0x00}, {0x4C, 0x20}}},
                    {3008, {{0x4C, 0x00}}},
                };
                for (int k = 0; k < 40; k++) c.push_back({160 + 32 * (k % 7) + (k % 5 == 4 ? 17 : 0), {}});
                p.Run(c);
                EXPECT_GT(p.Fast.Chip->SteadySamplesTaken, 250u);
                for (int v = 0; v < 8; v++)
                    EXPECT_EQ(p.Fast.Chip->Voices[v].EnvMode, v == ending ? EnvRelease : EnvSustain) << v;
            }
        }
    }
}

TEST(DspWholeSamples, EchoWritesOverTheBlocksOfSustainingVoices) {
    // Every voice in its ADSR sustain through long runs, the echo buffer over the blocks of voices
    // 1-7: the echo writes change headers and data under the voices at every alignment of a
    // header in a four-byte echo entry, the output muted for part of the time. Writes of zeros
    // (no echo input, no feedback) take the shift, filter and loop out of headers the voices are
    // in, so they play on through memory; writes of the echo sums end blocks and move loops too.
    struct Echo {
        uint8_t Esa, Eon, Efb;
    };
    for (const uint32_t mode : {0u, 2u}) {
        for (const Echo e : {Echo{0x11, 0x00, 0x00}, Echo{0x12, 0x00, 0x00}, Echo{0x11, 0xFF, 0x7F}}) {
            SCOPED_TRACE(mode);
            SCOPED_TRACE(int(e.Esa));
            SCOPED_TRACE(int(e.Eon));
            Fresh(mode);
            PlaceSamples(77 + mode);
            Writes sustain = EightVoices();
            for (int v = 0; v < 8; v++) {
                sustain.push_back({uint8_t(v * 16 + 5), 0xFF});
                sustain.push_back({uint8_t(v * 16 + 6), uint8_t(0xE0 | (v * 4 + 1))});
            }
            sustain.insert(sustain.end(), {{0x6D, e.Esa}, {0x7D, 0x01}, {0x4D, e.Eon}, {0x0D, e.Efb}});
            Pair p;
            // The output muted (FLG bit 6) for a while, the echo writes going on.
            std::vector<DspChunk> c = {{640, sustain}};
            for (int k = 0; k < 60; k++) {
                Writes flg;
                if (k == 20) flg = {{0x6C, 0x40}};
                if (k == 30) flg = {{0x6C, 0x00}};
                c.push_back({320 + 32 * (k % 5) + (k % 7 == 6 ? 9 : 0), flg});
            }
            p.Run(c);
            EXPECT_GT(p.Fast.Chip->SteadySamplesTaken, 250u);
        }
    }
}

TEST(DspWholeSamples, GaussianSumOfTheOlderTapsWrapsInSustain) {
    // The Gaussian weights of the three older taps add up to 2049 at some positions (0 among
    // them): over a sample held at -32768 (shift 12, filter 0, every nibble -8) their sum wraps
    // to +32752 before the newest tap is added, so a voice of an all-negative sample puts out a
    // positive one. Voice 3 plays it at pitch $1000, which keeps the position at 0, while every
    // voice sustains through long runs.
    Fresh(2);
    PlaceSamples(5);
    ApuRam[0x200 + 4 * 3] = ApuRam[0x202 + 4 * 3] = 0x00;
    ApuRam[0x201 + 4 * 3] = ApuRam[0x203 + 4 * 3] = 0x30;
    ApuRam[0x3000] = 0xC3; // shift 12, filter 0, end and loop
    std::memset(ApuRam + 0x3001, 0x88, 8);
    Writes sustain = EightVoices();
    for (int v = 0; v < 8; v++) {
        sustain.push_back({uint8_t(v * 16 + 5), 0xFF});
        sustain.push_back({uint8_t(v * 16 + 6), uint8_t(0xE0 | (v * 4 + 1))});
    }
    sustain.insert(sustain.end(), {{0x32, 0x00}, {0x33, 0x10}, {0x31, 0x7F}});
    Pair p;
    std::vector<DspChunk> c = {{640, sustain}};
    for (int k = 0; k < 20; k++) c.push_back({640 + 32 * (k % 3), {}});
    p.Run(c);
    EXPECT_GT(p.Fast.Chip->SteadySamplesTaken, 250u);
    const uint8_t outx = p.Fast.Chip->ReadRegister(0x39);
    EXPECT_GT(outx, 0x00);
    EXPECT_LT(outx, 0x80);
}

TEST(DspWholeSamples, NoisePitchModulationEchoWritesAndMute) {
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        Fresh(2);
        Settings.EchoBufferSeparate = separate;
        PlaceSamples(1234);
        Pair p;
        p.Run(Lengths(EightVoices()));
        // Noise on some voices at a fast rate, pitch modulation, echo writes over the samples
        // of voices 0 and 1 and over the directory, the echo length and feedback changed, echo
        // writes off and on, voices muted.
        const std::vector<DspChunk> c = {
            {500, {{0x3D, 0x29}, {0x6C, 0x1A}}},
            {333, {{0x2D, 0xFE}}},
            {700, {{0x6D, 0x10}, {0x7D, 0x02}, {0x0D, 0x90}}},
            {450, {{0x6D, 0x02}, {0x7D, 0x00}}},
            {301, {{0x6C, 0x3A}}},
            {640, {{0x6C, 0x05}, {0x3D, 0x00}}},
            {257, {{0x6D, 0x60}, {0x7D, 0x03}}},
            {900, {}},
        };
        p.Plain.Chip->SetMuteMask(0xFFFF);
        p.Fast.Chip->SetMuteMask(0xFFFF);
        EXPECT_GT(p.Run(c), 100u);
        p.Plain.Chip->SetMuteMask(0x5AC3);
        p.Fast.Chip->SetMuteMask(0x5AC3);
        EXPECT_GT(p.Run(Lengths({{0x4C, 0x3C}})), 100u);
        Settings.EchoBufferSeparate = 0;
    }
}

TEST(DspWholeSamples, ResetBitEndOfSampleAndTheKeyOnHook) {
    Fresh(0);
    PlaceSamples(55);
    // Voice 3's sample ends without a loop: it goes to release and its ENDX bit stays set.
    ApuRam[0x1300 + 27] = uint8_t((ApuRam[0x1300 + 27] & 0xFC) | 0x01);
    Pair p;
    static int hooks;
    auto hook = [] { hooks++; };
    for (DspTwin* t : {&p.Plain, &p.Fast}) {
        t->Chip->SetKeyOnHook(hook);
        t->Chip->ArmKeyOnHook();
    }
    EXPECT_GT(p.Run(Lengths(EightVoices())), 100u);
    EXPECT_TRUE(p.Fast.Chip->KeyOnHookDue);
    const std::vector<DspChunk> c = {
        {70, {{0x6C, 0x80}}}, {100, {{0x6C, 0x00}}}, {64, {{0x4C, 0xFF}}}, {2000, {{0x4C, 0x00}}},
    };
    EXPECT_GT(p.Run(c), 40u);
}

TEST(DspWholeSamples, SavedMidSampleAndLoaded) {
    // Both copies are saved and loaded back at odd phases, then run on: the whole samples after a
    // load start from the loaded latches.
    Fresh(2);
    PlaceSamples(4321);
    Pair p;
    p.Run({{1000, EightVoices()}});
    for (int n : {7, 45, 13, 2, 30}) {
        SCOPED_TRACE(n);
        p.Run({{n, {}}});
        for (DspTwin* t : {&p.Plain, &p.Fast}) {
            std::vector<uint8_t> bytes(4096);
            uint8_t* cursor = bytes.data();
            t->Chip->SaveState(cursor, bytes.data() + bytes.size());
            const size_t size = size_t(cursor - bytes.data());
            cursor = bytes.data();
            ASSERT_TRUE(t->Chip->LoadState(cursor, bytes.data() + size));
        }
        EXPECT_GT(p.Run({{200, {}}, {33, {}}, {150, {}}}), 5u);
    }
}

TEST(DspWholeSamples, SrcnOfVoiceTwoIsLatchedAtStepThirtyOne) {
    // Voice 2 keyed on: at phase 0 with its key-on delay at 5, its render of the coming sample
    // takes the start address from the directory entry of the SRCN latched at step 31 of the
    // sample before. The program changes SRCN then: the new value counts only from the next sample.
    Fresh(2);
    PlaceSamples(77);
    Pair p;
    p.Run({{640, EightVoices()}, {64, {{0x4C, 0x04}}}});
    int guard = 0;
    while (!(p.Fast.Chip->Voices[2].KeyOnDelay == 5 && p.Fast.Chip->ClockPhase == 0) && guard++ < 200)
        p.Run({{1, {}}});
    ASSERT_LT(guard, 200);
    EXPECT_EQ(p.Run({{64, {{0x24, 0x06}}}}), 2u);
    const DspVoice& v2 = p.Fast.Chip->Voices[2];
    EXPECT_EQ(v2.BrrAddress, 0x1200 + 9 * 0) << "started from voice 2's own sample";
}

TEST(DspWholeSamples, KeyOnTakenWhileTheLastWordOfALoopingBlockIsDecoded) {
    // One-block samples that end and loop, at the highest pitch (a data word decoded every
    // sample, a block every four), keyed on again and again: some key-ons are taken by a render
    // whose decode step then reads the loop address. That address comes from the directory entry
    // as fetched before the render, with the voice playing (the loop entry, not the start entry).
    Fresh(0);
    for (int v = 0; v < 8; v++) {
        const uint16_t start = uint16_t(0x1000 + 0x100 * v), loop = uint16_t(start + 0x80);
        ApuRam[0x200 + 4 * v] = uint8_t(start);
        ApuRam[0x201 + 4 * v] = uint8_t(start >> 8);
        ApuRam[0x202 + 4 * v] = uint8_t(loop);
        ApuRam[0x203 + 4 * v] = uint8_t(loop >> 8);
        for (uint16_t b : {start, loop}) {
            ApuRam[b] = uint8_t(0xB3 + (b == loop ? 0x10 : 0));
            for (int i = 1; i < 9; i++) ApuRam[b + i] = uint8_t(0x17 * i + v + (b == loop ? 0x50 : 0));
        }
    }
    Writes w = EightVoices();
    for (int v = 0; v < 8; v++) {
        w.push_back({uint8_t(v * 16 + 2), 0xFF});
        w.push_back({uint8_t(v * 16 + 3), 0x3F});
    }
    Pair p;
    p.Run({{640, w}});
    std::vector<DspChunk> c;
    for (int k = 0; k < 24; k++) {
        c.push_back({96 + 32 * (k % 5) + (k % 3), {{0x4C, 0xFF}}});
        c.push_back({70 + 13 * k, {}});
    }
    EXPECT_GT(p.Run(c), 150u);
    for (int v = 0; v < 8; v++) {
        const int32_t a = p.Fast.Chip->Voices[v].BrrAddress;
        EXPECT_TRUE(a == 0x1000 + 0x100 * v || a == 0x1080 + 0x100 * v) << v;
    }
}

TEST(DspWholeSamples, RunsEnteredInsideTheSample) {
    // Runs entered at every step of the sample and going on into whole samples, after writes
    // that the latches of the steps before must shield: the pitch, ADSR1 and directory entry of
    // the voice fetched at the step before, the SRCN of the voice after it (latched already; at
    // step 0, voice 2's) and of the one after that, the ENVX/OUTX latches written, ENDX cleared;
    // key-ons and loops make the voices take their directory entries. Both copies are saved and
    // loaded at some entries. Each run ends at some step of a later sample, and a run of its
    // own ends inside steps 0-21 of the next: the passes over the voices before it stop there.
    for (uint32_t seed = 1; seed <= 4; seed++) {
        SCOPED_TRACE(seed);
        Fresh(seed % 3 == 0 ? 0 : 2);
        PlaceSamples(seed * 31);
        uint32_t x = seed;
        Pair p;
        p.Run({{640, EightVoices()}});
        uint64_t whole = 0;
        const uint64_t tails = p.Fast.Chip->SampleTailsTaken;
        const uint64_t parts = p.Fast.Chip->PartSamplesTaken;
        for (int round = 0; round < 3; round++) {
            for (uint32_t entry = 0; entry < 32; entry++) {
                SCOPED_TRACE(entry);
                const uint32_t phase = p.Fast.Chip->ClockPhase;
                const int toEntry = int((entry - phase) & 31);
                if (toEntry) p.Run({{toEntry, {}}});
                const int v = int((entry + 2) / 3) & 7; // the voice fetched before the entry
                Writes w = {{uint8_t(v * 16 + 2), uint8_t(Lcg(x))},
                            {uint8_t(v * 16 + 5), uint8_t(0x80 | Lcg(x))},
                            {uint8_t(((v + 1) & 7) * 16 + 4), uint8_t(Lcg(x) & 7)},
                            {uint8_t(((v + 2) & 7) * 16 + 4), uint8_t(Lcg(x) & 7)},
                            {uint8_t(((v + 6) & 7) * 16 + 8), uint8_t(Lcg(x))},
                            {uint8_t(((v + 7) & 7) * 16 + 9), uint8_t(Lcg(x))}};
                if (Lcg(x) & 1) w.push_back({0x7C, 0x00});
                if ((Lcg(x) & 3) == 0) w.push_back({0x4C, uint8_t(Lcg(x))});
                else w.push_back({0x4C, 0x00});
                // Two directory entries (start or loop address) moved to another sample.
                std::vector<std::pair<uint16_t, uint8_t>> ram;
                for (int k = 0; k < 2; k++) {
                    const uint16_t e = uint16_t(0x200 + 4 * (Lcg(x) & 7) + 2 * (Lcg(x) & 1));
                    const uint16_t start = uint16_t(0x1000 + 0x100 * (Lcg(x) & 7) + 9 * (Lcg(x) & 1));
                    ram.push_back({e, uint8_t(start)});
                    ram.push_back({uint16_t(e + 1), uint8_t(start >> 8)});
                }
                if ((Lcg(x) & 3) == 0) p.SaveAndLoad();
                whole += p.Run({{int(54 - std::min<uint32_t>(entry, 22) + Lcg(x) % 40), w, ram}});
                const int toZero = int((32 - p.Fast.Chip->ClockPhase) & 31);
                Writes after = {{uint8_t(((v + 3) & 7) * 16 + 4), uint8_t(Lcg(x) & 7)}};
                if ((Lcg(x) & 3) == 0) after.push_back({0x4C, uint8_t(Lcg(x))});
                p.Run({{toZero + int(entry % 22), after}});
            }
        }
        EXPECT_GE(whole, 96u); // one for every run
        EXPECT_GE(p.Fast.Chip->SampleTailsTaken - tails, 96u); // steps 22-31 after each of them
        // Entered at steps 1-18 (a pass from the next fetch) and ending at steps 3-21.
        EXPECT_GE(p.Fast.Chip->PartSamplesTaken - parts, 3u * (18 + 19));
    }
}

TEST(DspWholeSamples, RandomRegistersOverRandomMemory) {
    // Every register random (the reset bit of FLG left clear) over random RAM, with new random
    // values for a few registers between runs: directory, BRR data, echo and noise all random.
    for (uint32_t seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(seed);
        Fresh(seed % 5);
        uint32_t x = seed * 7919u;
        for (auto& b : ApuRam) b = uint8_t(Lcg(x));
        Writes all;
        for (int r = 0; r < 128; r++) {
            uint8_t v = uint8_t(Lcg(x));
            if (r == 0x6C) v &= 0x7F;
            if (r == 0x7D) v &= 0x03;
            all.push_back({uint8_t(r), v});
        }
        std::vector<DspChunk> c = {{64, all}};
        for (int i = 0; i < 40; i++) {
            Writes w;
            for (int k = 0; k < 3; k++) {
                uint8_t r = uint8_t(Lcg(x) & 0x7F), v = uint8_t(Lcg(x));
                if (r == 0x6C) v &= 0x7F;
                w.push_back({r, v});
            }
            c.push_back({int(Lcg(x) % 300) + 1, w});
        }
        Pair p;
        EXPECT_GT(p.Run(c), 50u);
    }
}

} // namespace
