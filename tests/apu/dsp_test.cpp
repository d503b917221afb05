// S-DSP: BRR decoding, envelopes, pitch modulation, noise, interpolation, echo, key-on timing,
// the sample clock and its output.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/apu/apu.h"
#include "core/apu/resampler.h"
#include "core/apu/sound_dsp.h"
#include "core/apu/spc700.h"
#include "core/memory/settings.h"

namespace {

void FreshDsp() {
    std::memset(ApuRam, 0, sizeof ApuRam);
    Dsp.Reset();
    Settings.SoundInterpolation = 2;
    Settings.EchoBufferSeparate = 0;
    Settings.HasMsu1 = 0;
    Settings.SoundOutputRate = 32040;
    Settings.SoundInputRate = 32040;
    KzvInitSound(32);
}

void Reg(uint8_t index, uint8_t value) { Dsp.WriteRegister(index, value); }

void RunSamples(int n) { Dsp.Run(32 * n); }

// The directory at $0200 and one sample at $1000 whose blocks loop on the last one.
void PlaceSample(int blocks, uint8_t header, uint8_t data) {
    ApuRam[0x200] = 0x00; ApuRam[0x201] = 0x10; // start
    ApuRam[0x202] = 0x00; ApuRam[0x203] = 0x10; // loop
    for (int b = 0; b < blocks; b++) {
        uint8_t* block = ApuRam + 0x1000 + 9 * b;
        block[0] = uint8_t(header | (b == blocks - 1 ? 0x03 : 0x00));
        std::memset(block + 1, data, 8);
    }
    Reg(0x5D, 0x02); // DIR
}

// ---------------------------------------------------------------------------------------------
// BRR

struct BrrCase {
    uint8_t header;
    uint8_t d0, d1;     // the data byte pair: four nibbles from the top
    int32_t p2, p1;     // the two samples before, as stored
    int32_t first;      // first decoded sample as stored
    int32_t all[4];     // or all four when the filter is 0 (first then ignored)
    bool checkAll;
};

TEST(DspBrr, EveryFilterAndShift) {
    const BrrCase cases[] = {
        // Filter 0, shift 12: 7 -> 14336, -8 -> -16384, then doubled.
        {0xC0, 0x78, 0x10, 0, 0, 0, {28672, -32768, 4096, 0}, true},
        // Shift 0: 1 -> 0, -1 -> -1 (doubled -2).
        {0x00, 0x1F, 0x00, 0, 0, 0, {0, -2, 0, 0}, true},
        // Shifts 13-15: -2048 for a negative nibble, 0 otherwise.
        {0xD0, 0x87, 0xF0, 0, 0, 0, {-4096, 0, -4096, 0}, true},
        {0xF0, 0x87, 0xF0, 0, 0, 0, {-4096, 0, -4096, 0}, true},
        // Filters 1-3 with p1 = 1000, p2 = 2000 and a zero nibble.
        {0x04, 0x00, 0x00, 2000, 1000, 936, {}, false},
        {0x08, 0x00, 0x00, 2000, 1000, 30, {}, false},
        {0x0C, 0x00, 0x00, 2000, 1000, 170, {}, false},
        // A filtered sample that clamps to 32767 is stored as -2.
        {0xC8, 0x70, 0x00, -32768, 32766, -2, {}, false},
        // Doubling without clamping wraps too.
        {0xC4, 0x70, 0x00, 0, 32766, -6146, {}, false},
    };
    for (const BrrCase& k : cases) {
        FreshDsp();
        DspVoice& v = Dsp.Voices[0];
        v.RingIndex = 4;
        v.Samples[2] = v.Samples[14] = k.p2;
        v.Samples[3] = v.Samples[15] = k.p1;
        v.BrrAddress = 0x1000;
        v.BrrOffset = 1;
        Dsp.BrrHeaderLatch = k.header;
        Dsp.BrrDataLatch = k.d0;
        ApuRam[0x1002] = k.d1;
        Dsp.DecodeBrr(v);
        SCOPED_TRACE(testing::Message() << "header " << int(k.header));
        EXPECT_EQ(v.RingIndex, 8);
        if (k.checkAll) {
            for (int i = 0; i < 4; i++) {
                EXPECT_EQ(v.Samples[4 + i], k.all[i]) << i;
                EXPECT_EQ(v.Samples[16 + i], k.all[i]) << i;
            }
        } else {
            EXPECT_EQ(v.Samples[4], k.first);
        }
    }
}

TEST(DspBrr, BlocksAdvanceLoopAndSetEndx) {
    FreshDsp();
    PlaceSample(2, 0xB0, 0x11);
    Reg(0x00, 0x7F); Reg(0x01, 0x7F);
    Reg(0x02, 0x00); Reg(0x03, 0x10); // pitch $1000: one input sample per output sample
    Reg(0x07, 0x7F);                  // GAIN direct
    Reg(0x6C, 0x00);                  // FLG: no reset, no mute
    Reg(0x4C, 0x01);
    RunSamples(8);
    // 16 samples per block: after ~2 blocks the voice has looped and ENDX has bit 0.
    Reg(0x7C, 0x00);
    EXPECT_EQ(Dsp.ReadRegister(0x7C), 0x00);
    RunSamples(40);
    EXPECT_EQ(Dsp.ReadRegister(0x7C) & 1, 1);
    EXPECT_GE(Dsp.Voices[0].BrrAddress, 0x1000);
    EXPECT_LE(Dsp.Voices[0].BrrAddress, 0x1009);
}

TEST(DspBrr, EndxWriteReadsBackZeroAtOnce) {
    // A write to ENDX clears it whatever the byte written, and the SPC700 reads 0 back at once,
    // before the DSP publishes ENDX again; the voice's next loop sets its bit again.
    FreshDsp();
    PlaceSample(2, 0xB0, 0x11);
    Reg(0x02, 0x00); Reg(0x03, 0x10);
    Reg(0x07, 0x7F);
    Reg(0x6C, 0x00);
    Reg(0x4C, 0x01);
    RunSamples(48);
    ASSERT_EQ(Dsp.ReadRegister(0x7C) & 1, 1);
    for (const uint8_t written : {0xFF, 0x01, 0x00}) {
        Reg(0x7C, written);
        EXPECT_EQ(Dsp.ReadRegister(0x7C), 0x00) << int(written);
        EXPECT_EQ(Dsp.Regs[0x7C], 0x00);
    }
    RunSamples(40);
    EXPECT_EQ(Dsp.ReadRegister(0x7C) & 1, 1);
}

TEST(DspBrr, EndWithoutLoopSilencesTheVoice) {
    FreshDsp();
    ApuRam[0x200] = 0x00; ApuRam[0x201] = 0x10;
    ApuRam[0x1000] = 0xB1; // end, no loop
    std::memset(ApuRam + 0x1001, 0x77, 8);
    Reg(0x5D, 0x02);
    Reg(0x03, 0x10);
    Reg(0x07, 0x7F);
    Reg(0x6C, 0x00);
    Reg(0x4C, 0x01);
    RunSamples(20);
    EXPECT_EQ(Dsp.Voices[0].EnvMode, EnvRelease);
    EXPECT_EQ(Dsp.Voices[0].EnvLevel, 0);
}

// ---------------------------------------------------------------------------------------------
// Envelopes

// Runs RunEnvelope with the rate counter at a value where every rate fires.
void Step(DspVoice& v) {
    Dsp.RateCounter = 0; // offset + 0 for rates with offset 0; rate 31 fires always
    Dsp.RunEnvelope(v);
}

TEST(DspEnvelope, GainModes) {
    FreshDsp();
    DspVoice& v = Dsp.Voices[0];
    v.EnvMode = EnvAttack;
    Dsp.Adsr1Latch = 0x00; // GAIN mode
    Reg(0x07, 0x40);       // direct: level = $40 * 16 on the next sample
    Step(v);
    EXPECT_EQ(v.EnvLevel, 0x400);
    Reg(0x07, 0x9F);       // linear decrease, rate 31
    Step(v);
    EXPECT_EQ(v.EnvLevel, 0x400 - 32);
    Reg(0x07, 0xBF);       // exponential decrease
    v.EnvLevel = 0x400;
    Step(v);
    EXPECT_EQ(v.EnvLevel, 0x400 - 1 - (0x3FF >> 8));
    Reg(0x07, 0xDF);       // linear increase
    Step(v);
    EXPECT_EQ(v.EnvLevel, 0x3FC + 32);
    Reg(0x07, 0xFF);       // bent increase: +32, then +8 once the hidden level reaches $600
    v.EnvLevel = 0x5E0; v.HiddenEnv = 0x5E0;
    Step(v);
    EXPECT_EQ(v.EnvLevel, 0x600);
    Step(v);
    EXPECT_EQ(v.EnvLevel, 0x608);
    // Clamp at $7FF.
    v.EnvLevel = 0x7FC;
    Step(v);
    EXPECT_EQ(v.EnvLevel, 0x7FF);
    // A voice still in decay goes to sustain when n >> 8 equals GAIN bits 5-7.
    v.EnvMode = EnvDecay;
    Reg(0x07, 0xC0 | 0x00); // bits 5-7 = 6 (linear increase), rate 0 never fires
    v.EnvLevel = 0x5F0;
    Dsp.RunEnvelope(v);
    EXPECT_EQ(v.EnvMode, EnvSustain);
}

TEST(DspEnvelope, AdsrOverTimeAndRelease) {
    FreshDsp();
    PlaceSample(1, 0xB0, 0x22);
    Reg(0x03, 0x10);
    Reg(0x05, 0x8F); // ADSR on, attack rate 15 (+1024 per sample), decay rate 0
    Reg(0x06, 0xE0 | 0x1F); // sustain level 7, sustain rate 31
    Reg(0x6C, 0x00);
    Reg(0x4C, 0x01);
    DspVoice& v = Dsp.Voices[0];
    int samples = 0;
    while (v.EnvMode != EnvDecay && samples < 100) { RunSamples(1); samples++; }
    ASSERT_EQ(v.EnvMode, EnvDecay);
    // The key-on delay (5 renders) comes first, then two +1024 steps reach the clamp.
    EXPECT_GE(samples, 6);
    EXPECT_LE(samples, 9);
    EXPECT_EQ(v.EnvLevel, 0x7FF);
    // Decay to sustain level 7: n >> 8 == 7 at once, then the sustain rate 31 decays every sample.
    RunSamples(1);
    EXPECT_EQ(v.EnvMode, EnvSustain);
    const int32_t before = v.EnvLevel;
    RunSamples(10);
    EXPECT_LT(v.EnvLevel, before);
    // Key-off: release falls by 8 per sample.
    Reg(0x5C, 0x01);
    RunSamples(4);
    ASSERT_EQ(v.EnvMode, EnvRelease);
    const int32_t r0 = v.EnvLevel;
    RunSamples(1);
    EXPECT_EQ(v.EnvLevel, r0 - 8);
    // ENVX publishes the level >> 4.
    RunSamples(1);
    EXPECT_NEAR(Dsp.ReadRegister(0x08), v.LastEnvx, 1);
}

TEST(DspEnvelope, AttackRateFollowsTheCounterTables) {
    FreshDsp();
    DspVoice& v = Dsp.Voices[0];
    v.EnvMode = EnvAttack;
    Dsp.Adsr1Latch = 0x80 | 0x09; // attack rate 9 * 2 + 1 = 19: period 32, offset 0
    int fired = 0;
    for (int c = 0; c < 320; c++) {
        Dsp.RateCounter = c;
        const int32_t before = v.EnvLevel;
        Dsp.RunEnvelope(v);
        if (v.EnvLevel != before) fired++;
    }
    EXPECT_EQ(fired, 10);
    EXPECT_EQ(v.EnvLevel, 320);
}

TEST(DspEnvelope, SustainFallsExponentially) {
    // ADSR sustain: level - 1 - ((level - 1) >> 8) each time the sustain rate (ADSR2 bits 0-4)
    // fires; the hidden level takes the new value every sample, fired or not; the mode stays.
    struct SustainCase {
        int32_t level;
        uint8_t rate;
        int32_t expectLevel, expectHidden;
    };
    const SustainCase cases[] = {
        {0x7FF, 31, 0x7F7, 0x7F7}, {0x101, 31, 0x0FF, 0x0FF}, {0x100, 31, 0x0FF, 0x0FF},
        {0x002, 31, 0x001, 0x001}, {0x001, 31, 0x000, 0x000}, {0x000, 31, 0x000, 0x000},
        {0x400, 0, 0x400, 0x3FC},  {0x7FF, 0, 0x7FF, 0x7F7},
    };
    FreshDsp();
    DspVoice& v = Dsp.Voices[0];
    Dsp.Adsr1Latch = 0x8F;
    for (const SustainCase& c : cases) {
        SCOPED_TRACE(c.level);
        Reg(0x06, uint8_t(0xE0 | c.rate));
        v.EnvMode = EnvSustain;
        v.EnvLevel = c.level;
        v.HiddenEnv = 0x123;
        Step(v);
        EXPECT_EQ(v.EnvLevel, c.expectLevel);
        EXPECT_EQ(v.HiddenEnv, c.expectHidden);
        EXPECT_EQ(v.EnvMode, EnvSustain);
    }
}

TEST(DspEnvelope, EveryRateStepsAtItsPeriodOverTheWholeCounterCycle) {
    // GAIN linear decrease at each rate, tried at every value of the rate counter (30720 of
    // them, counting down as the sample clock does): the hardware steps rate r once every
    // `period` samples, evenly spaced, and never at rate 0.
    struct RateCase {
        int rate, period;
    };
    const RateCase cases[] = {{0, 0},    {1, 2048}, {2, 1536}, {3, 1280}, {4, 1024}, {9, 320},
                              {14, 96},  {17, 48},  {21, 20},  {26, 6},   {27, 5},   {28, 4},
                              {29, 3},   {30, 2},   {31, 1}};
    FreshDsp();
    DspVoice& v = Dsp.Voices[0];
    Dsp.Adsr1Latch = 0x00; // GAIN mode
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.rate);
        v.EnvMode = EnvSustain;
        Reg(0x07, uint8_t(0x80 | c.rate));
        std::vector<int> fired;
        for (int counter = 30719; counter >= 0; counter--) {
            v.EnvLevel = 0x400;
            Dsp.RateCounter = counter;
            Dsp.RunEnvelope(v);
            if (v.EnvLevel != 0x400) {
                EXPECT_EQ(v.EnvLevel, 0x400 - 32);
                fired.push_back(counter);
            }
        }
        if (c.period == 0) {
            EXPECT_TRUE(fired.empty());
            continue;
        }
        ASSERT_EQ(int(fired.size()), 30720 / c.period);
        for (size_t i = 1; i < fired.size(); i++) ASSERT_EQ(fired[i - 1] - fired[i], c.period);
    }
}

TEST(DspEnvelope, RatesStepAtTheirPhaseOfTheGlobalCounter) {
    // The rate counter is 0 at power-on and counts down once a sample, wrapping from 0 to 30719,
    // before voice 0 renders; rate r steps where (counter + offset) is a multiple of its period.
    // Every period divides 30720, so sample k (from 1) steps where k - offset is a multiple of
    // the period: the chip's period and offset of a fast, a middle and the slowest stepping rate.
    struct PhaseCase {
        uint8_t rate;
        int period, offset;
    };
    const PhaseCase cases[] = {{29, 3, 1040}, {15, 80, 536}, {1, 2048, 0}};
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(int(c.rate));
        FreshDsp();
        Reg(0x6C, 0x20);                        // out of soft reset
        Reg(0x05, 0x00);                        // GAIN mode
        Reg(0x07, uint8_t(0xC0 | c.rate));      // linear increase: +32 a step
        Dsp.Voices[0].EnvMode = EnvSustain;     // sounding, no key-on
        std::vector<int> steps;
        int32_t level = 0;
        for (int k = 1; k <= 2 * c.period + c.offset % c.period + 1; k++) {
            RunSamples(1);
            if (Dsp.Voices[0].EnvLevel != level) {
                EXPECT_EQ(Dsp.Voices[0].EnvLevel, level + 32);
                level = Dsp.Voices[0].EnvLevel;
                steps.push_back(k);
            }
        }
        const int first = c.offset % c.period ? c.offset % c.period : c.period;
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps[0], first);
        EXPECT_EQ(steps[1], first + c.period);
    }
}

// ---------------------------------------------------------------------------------------------
// Key-on timing, pitch modulation, noise

TEST(DspVoices, KeyOnTimingAndHookOnce) {
    FreshDsp();
    PlaceSample(4, 0xB0, 0x22);
    Reg(0x03, 0x10);
    Reg(0x07, 0x7F);
    Reg(0x6C, 0x00);
    Reg(0x7C, 0x00);
    Dsp.Regs[0x7C] = 0xFF; // ENDX bits set: a key-on clears the voice's bit
    Dsp.EndxLatch = 0xFF;
    static int calls = 0;
    calls = 0;
    Dsp.SetKeyOnHook([] { calls++; });
    Dsp.ArmKeyOnHook();
    Reg(0x4C, 0x09); // voices 0 and 3 in the same sample
    int delaySeen = -1;
    for (int s = 0; s < 4; s++) {
        RunSamples(1);
        if (Dsp.Voices[0].KeyOnDelay) delaySeen = Dsp.Voices[0].KeyOnDelay;
    }
    EXPECT_GE(delaySeen, 1);
    Dsp.CatchUp(); // the hook runs after the DSP run that fired it
    EXPECT_EQ(calls, 1);
    RunSamples(8);
    EXPECT_EQ(Dsp.Voices[0].KeyOnDelay, 0);
    EXPECT_EQ(Dsp.Voices[3].KeyOnDelay, 0);
    EXPECT_EQ(Dsp.Voices[0].EnvLevel, 0x7F * 16);
    EXPECT_EQ(Dsp.ReadRegister(0x7C) & 0x09, 0);
    EXPECT_EQ(Dsp.ReadRegister(0x7C) & 0x02, 0x02);
    Dsp.CatchUp();
    EXPECT_EQ(calls, 1);
    // KON is taken only every second sample; the latch loses the bits once taken.
    EXPECT_EQ(Dsp.NewKeyOn & 0x09, 0);
}

TEST(DspVoices, PitchModulationUsesThePreviousVoice) {
    FreshDsp();
    DspVoice& v = Dsp.Voices[1];
    Dsp.PmonLatch = 0x02;
    Dsp.VoiceOutput = 0x4000;
    Dsp.Pitch = 0x1000;
    Dsp.VoiceRender(v);
    EXPECT_EQ(Dsp.Pitch, 0x1000 + ((0x4000 >> 5) * 0x1000 >> 10));
    // Voice 0 is never modulated: the latch drops bit 0.
    Reg(0x2D, 0xFF);
    RunSamples(1);
    EXPECT_EQ(Dsp.PmonLatch, 0xFE);
}

TEST(DspVoices, NoiseIsAFifteenBitMaximalSequence) {
    FreshDsp();
    Reg(0x6C, 0x1F); // noise rate 31: one shift per sample
    EXPECT_EQ(Dsp.Noise, 0x4000);
    RunSamples(1);
    EXPECT_EQ(Dsp.Noise, 0x2000);
    int period = 1;
    while (Dsp.Noise != 0x4000 && period < 40000) { RunSamples(1); period++; }
    EXPECT_EQ(period, 32767);
    // A voice with its NON bit sounds the noise register.
    DspVoice& v = Dsp.Voices[2];
    Dsp.NonLatch = 0x04;
    Dsp.Noise = 0x2345;
    v.EnvLevel = 0x800 - 1;
    v.KeyOnDelay = 0;
    v.EnvMode = EnvSustain;
    Dsp.PmonLatch = 0;
    Dsp.VoiceRender(v);
    EXPECT_EQ(Dsp.VoiceOutput, ((int16_t(0x2345 * 2) * 0x7FF) >> 11) & ~1);
}

// ---------------------------------------------------------------------------------------------
// Interpolation

TEST(DspInterpolation, TablesHoldTheirDefiningValues) {
    EXPECT_EQ(GaussTable[0], 0);
    EXPECT_EQ(GaussTable[16], 1);
    EXPECT_EQ(GaussTable[255], 370);
    EXPECT_EQ(GaussTable[256], 374);
    EXPECT_EQ(GaussTable[511], 1305);
    for (int i = 1; i < 512; i++) ASSERT_LE(GaussTable[i - 1], GaussTable[i]) << i;
    // The four weights of every position sum to unity gain within rounding.
    for (int i = 0; i < 256; i++) {
        const int sum = GaussTable[255 - i] + GaussTable[511 - i] + GaussTable[256 + i] + GaussTable[i];
        ASSERT_GE(sum, 2047) << i;
        ASSERT_LE(sum, 2049) << i;
    }
    const int xRows[][2] = {{0, 0}, {1, -4}, {64, -144}, {85, -152}, {128, -128}, {255, 0}, {256, 0}};
    for (const auto& r : xRows) EXPECT_EQ(CubicTableX[r[0]], r[1]) << r[0];
    for (int k = 0; k <= 256; k++) ASSERT_GE(CubicTableX[k], -152);
    const int yRows[][2] = {{0, 2048}, {1, 2048}, {64, 1776}, {128, 1152}, {192, 464}, {255, 4}, {256, 0}};
    for (const auto& r : yRows) EXPECT_EQ(CubicTableY[r[0]], r[1]) << r[0];
    const int sincRows[][9] = {
        {0, 39, -315, 666, 15642, 666, -315, 39, -38},
        {1, 38, -302, 613, 15642, 718, -328, 41, -38},
        {16, 18, -117, -115, 15538, 1569, -540, 68, -37},
        {64, -5, 276, -1667, 14027, 4881, -1304, 195, -17},
        {128, 0, 363, -2070, 9898, 9898, -2070, 363, 0},
    };
    // The telling rows exactly, their mirrors reversed; every row sums to 16384 within 2 and
    // row 256 - i is row i reversed.
    for (const auto& r : sincRows)
        for (int k = 0; k < 8; k++) {
            EXPECT_EQ(SincTable[r[0]][k], r[k + 1]) << r[0] << "," << k;
            if (r[0] > 0) {
                EXPECT_EQ(SincTable[256 - r[0]][7 - k], r[k + 1]) << r[0] << "," << k;
            }
        }
    for (int i = 0; i < 256; i++) {
        int sum = 0;
        for (int k = 0; k < 8; k++) sum += SincTable[i][k];
        ASSERT_NEAR(sum, 16384, 2) << i;
        if (i > 0) {
            for (int k = 0; k < 8; k++) ASSERT_EQ(SincTable[256 - i][k], SincTable[i][7 - k]) << i;
        }
    }
}

TEST(DspInterpolation, EveryModeOnConstantAndRampInput) {
    FreshDsp();
    DspVoice& v = Dsp.Voices[0];
    for (int i = 0; i < 24; i++) v.Samples[i] = 1000;
    v.RingIndex = 0;
    v.Position = 0x0880; // between samples, table row 8
    for (int mode : {0, 1, 2, 3, 4, 7}) {
        Settings.SoundInterpolation = uint32_t(mode);
        EXPECT_NEAR(Dsp.Interpolate(v), 1000, 4) << "mode " << mode;
    }
    // A ramp shows each mode's delay and weighting.
    for (int i = 0; i < 24; i++) v.Samples[i] = (i % 12) * 256;
    v.Position = 0x1800; // sample 1 plus one half
    Settings.SoundInterpolation = 0;
    EXPECT_EQ(Dsp.Interpolate(v), 256);
    Settings.SoundInterpolation = 1;
    EXPECT_EQ(Dsp.Interpolate(v), 384);            // halfway between p0 and p1
    Settings.SoundInterpolation = 2;
    EXPECT_NEAR(Dsp.Interpolate(v), 256 + 384, 4); // centred on p1
    Settings.SoundInterpolation = 3;
    EXPECT_NEAR(Dsp.Interpolate(v), 256 + 384, 4);
    Settings.SoundInterpolation = 4;
    EXPECT_NEAR(Dsp.Interpolate(v), 256 * 4 + 128, 8); // centred on p3
    Settings.SoundInterpolation = 7;
    const int32_t g7 = Dsp.Interpolate(v);
    Settings.SoundInterpolation = 2;
    EXPECT_EQ(g7, Dsp.Interpolate(v));
}

// ---------------------------------------------------------------------------------------------
// Echo and output

void EchoSetUp(uint8_t esa, uint8_t edl) {
    FreshDsp();
    Reg(0x6C, 0x00);  // echo writes on
    Reg(0x6D, esa);
    Reg(0x7D, edl);
    Reg(0x7F, 64);    // C7 = 1.0 on the newest entry
    Reg(0x2C, 127);   // EVOL(L)
    Reg(0x3C, 127);
    RunSamples(1);    // latches take ESA and FLG
}

int16_t RamWord(uint16_t a) { return int16_t(ApuRam[a] | ApuRam[uint16_t(a + 1)] << 8); }

TEST(DspEcho, FirFeedbackAndWriteDisable) {
    EchoSetUp(0x40, 1);
    const uint16_t at = uint16_t(0x4000 + Dsp.EchoOffset);
    ApuRam[at] = 0x00; ApuRam[at + 1] = 0x40;     // left 0x4000
    ApuRam[at + 2] = 0x00; ApuRam[at + 3] = 0xC0; // right -0x4000
    Reg(0x0D, 64); // EFB 0.5
    DspRing.Clear();
    RunSamples(1);
    int16_t out[2];
    ASSERT_EQ(DspRing.Used(), 2);
    DspRing.Read(out, 2);
    EXPECT_EQ(out[0], (127 * 0x2000) >> 7);
    EXPECT_EQ(out[1], (127 * -0x2000) >> 7);
    // The feedback went back into the same entry.
    EXPECT_EQ(RamWord(at), 0x1000);
    EXPECT_EQ(RamWord(uint16_t(at + 2)), -0x1000);
    // With FLG bit 5 the entry is read but not written.
    EchoSetUp(0x40, 0);
    ApuRam[0x4000] = 0x00; ApuRam[0x4001] = 0x40;
    Reg(0x0D, 64);
    Reg(0x6C, 0x20);
    RunSamples(2);
    EXPECT_EQ(RamWord(0x4000), 0x4000);
}

TEST(DspEcho, BufferLengthAndWrapAt64K) {
    // EDL 0 is one 4-byte entry: nothing after it is touched.
    EchoSetUp(0x20, 0);
    std::memset(ApuRam + 0x2004, 0xAA, 0x100);
    std::memset(ApuRam + 0x2000, 0x55, 4);
    RunSamples(100);
    EXPECT_EQ(Dsp.EchoOffset, 0);
    for (int i = 0; i < 0x100; i++) ASSERT_EQ(ApuRam[0x2004 + i], 0xAA) << i;
    EXPECT_EQ(RamWord(0x2000), 0);
    // ESA $FF: the entry at offset 256 is address 0.
    EchoSetUp(0xFF, 1);
    std::memset(ApuRam, 0xAA, 4);
    while (Dsp.EchoOffset != 256) RunSamples(1);
    EXPECT_EQ(ApuRam[0], 0xAA);
    RunSamples(1);
    EXPECT_EQ(Dsp.EchoAddress, 0);
    EXPECT_EQ(RamWord(0), 0);
    // A new EDL takes effect only when the offset returns to 0.
    EchoSetUp(0x40, 1);
    RunSamples(3);
    Reg(0x7D, 2);
    EXPECT_EQ(Dsp.EchoLength, 2048);
    RunSamples(600);
    EXPECT_EQ(Dsp.EchoLength, 4096);
    // With the separate echo area the APU RAM is neither read nor written.
    EchoSetUp(0x40, 1);
    Settings.EchoBufferSeparate = 1;
    std::memset(ApuRam + 0x4000, 0x33, 2048);
    RunSamples(600);
    for (int i = 0; i < 2048; i++) ASSERT_EQ(ApuRam[0x4000 + i], 0x33) << i;
    Settings.EchoBufferSeparate = 0;
}

TEST(DspClock, OneStereoSamplePer32StepsAndPhases) {
    FreshDsp();
    Dsp.ClockPhase = 31;
    Dsp.Run(1);
    EXPECT_EQ(Dsp.ClockPhase, 0u);
    Dsp.ClockPhase = 30;
    DspRing.Clear();
    Dsp.Run(100);
    EXPECT_EQ(Dsp.ClockPhase, 2u);
    EXPECT_EQ(DspRing.Used(), 6);
    // Counts of 0 or less run nothing; a loaded phase above 31 runs no step.
    Dsp.Run(0);
    Dsp.Run(-5);
    EXPECT_EQ(Dsp.ClockPhase, 2u);
    Dsp.ClockPhase = 40;
    DspRing.Clear();
    Dsp.Run(5);
    EXPECT_EQ(Dsp.ClockPhase, 13u);
    EXPECT_EQ(DspRing.Used(), 0);
}

TEST(DspClock, MuteAndFullRing) {
    FreshDsp();
    PlaceSample(1, 0xB0, 0x77);
    Reg(0x00, 0x7F); Reg(0x0C, 0x7F); Reg(0x03, 0x10); Reg(0x07, 0x7F);
    Reg(0x6C, 0x00);
    Reg(0x4C, 0x01);
    RunSamples(30);
    DspRing.Clear();
    RunSamples(4);
    std::vector<int16_t> out(8);
    DspRing.Read(out.data(), 8);
    bool loud = false;
    for (int16_t s : out) loud |= s != 0;
    EXPECT_TRUE(loud);
    Reg(0x6C, 0x40); // mute: pairs of zeros, the voice goes on
    RunSamples(4);
    DspRing.Read(out.data(), 8);
    for (int16_t s : out) EXPECT_EQ(s, 0);
    EXPECT_NE(Dsp.Voices[0].EnvLevel, 0);
    // A full ring drops pairs: at most size - 2 slots are used.
    RunSamples(DspRing.Size);
    EXPECT_EQ(DspRing.Used(), DspRing.Size - 2);
}

// ---------------------------------------------------------------------------------------------
// State copier

std::vector<uint8_t> SaveDsp() {
    std::vector<uint8_t> bytes(kDspStateSize);
    uint8_t* p = bytes.data();
    Dsp.SaveState(p, bytes.data() + bytes.size());
    EXPECT_EQ(p, bytes.data() + bytes.size());
    return bytes;
}

TEST(DspState, RoundTripAndExtraBlocks) {
    FreshDsp();
    PlaceSample(3, 0x94, 0x3C);
    Reg(0x03, 0x0C); Reg(0x05, 0x8A); Reg(0x06, 0x2F); Reg(0x4D, 0x01); Reg(0x6D, 0x50);
    Reg(0x7D, 1); Reg(0x6C, 0x00); Reg(0x4C, 0x01); Reg(0x0D, 0x30);
    RunSamples(37);
    Dsp.Run(13); // stop mid-sample
    std::vector<uint8_t> first = SaveDsp();
    // The nine extra counts are 0.
    for (int v = 0; v < 8; v++) EXPECT_EQ(first[128 + 38 * v + 37], 0);
    EXPECT_EQ(first[641], 0);
    const SoundDsp keep = Dsp;
    FreshDsp();
    uint8_t* p = first.data();
    ASSERT_TRUE(Dsp.LoadState(p, first.data() + first.size()));
    EXPECT_EQ(SaveDsp(), first);
    // Both continue identically.
    SoundDsp* loaded = new SoundDsp(Dsp);
    const std::vector<uint8_t> ram(ApuRam, ApuRam + 65536);
    Dsp = keep;
    RunSamples(50);
    std::vector<uint8_t> a = SaveDsp();
    std::memcpy(ApuRam, ram.data(), ram.size());
    Dsp = *loaded;
    delete loaded;
    RunSamples(50);
    EXPECT_EQ(SaveDsp(), a);
    // An extra count of 200 consumes 200 bytes and continues with the next field.
    std::vector<uint8_t> big(first.begin(), first.begin() + 128 + 37);
    big.push_back(200);
    big.insert(big.end(), 200, 0xEE);
    big.insert(big.end(), first.begin() + 128 + 38, first.end());
    p = big.data();
    ASSERT_TRUE(Dsp.LoadState(p, big.data() + big.size()));
    EXPECT_EQ(p, big.data() + big.size());
    EXPECT_EQ(SaveDsp(), first);
}

TEST(DspState, DamagedStatesAreRejected) {
    FreshDsp();
    const std::vector<uint8_t> good = SaveDsp();
    struct Bad {
        size_t offset;
        uint8_t value;
    };
    const Bad bad[] = {
        {128 + 32, 5},          // ring index
        {128 + 25, 0x80},       // position above $7FFF
        {128 + 33, 2},          // BRR offset
        {128 + 35, 4},          // envelope mode
        {128 + 29, 0x08},       // envelope level above $7FF
        {128 + 34, 6},          // key-on delay
        {471, 0x90},            // echo offset
        {473, 0x79},            // echo length
        {469, 0x78},            // rate counter above 30719
    };
    for (const Bad& b : bad) {
        std::vector<uint8_t> bytes = good;
        bytes[b.offset] = b.value;
        uint8_t* p = bytes.data();
        EXPECT_FALSE(Dsp.LoadState(p, bytes.data() + bytes.size())) << b.offset;
    }
    // An extra count that runs past the end marks the part damaged.
    std::vector<uint8_t> bytes = good;
    bytes[641] = 10;
    uint8_t* p = bytes.data();
    EXPECT_FALSE(Dsp.LoadState(p, bytes.data() + bytes.size()));
    bytes = good;
    bytes[128 + 37] = 255;
    p = bytes.data();
    EXPECT_FALSE(Dsp.LoadState(p, bytes.data() + bytes.size()));
}

} // namespace
