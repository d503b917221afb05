// Line ends that leave the S-DSP's catch-up for later: every output the SPC700, the sample rings
// and the sound block give is the one of a unit that catches up at every line end (the unit with
// a samples-available listener, which never defers).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/apu/apu.h"
#include "core/apu/resampler.h"
#include "core/apu/sound_dsp.h"
#include "core/apu/spc700.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/settings.h"
#include "spc_harness.h"

using namespace apu_test;

namespace {

constexpr int kLineCycles = 1364;

// DSP register writes (MOV dp,#imm to $F2 and $F3), then the program's own bytes.
std::vector<uint8_t> Program(std::initializer_list<std::pair<uint8_t, uint8_t>> regs, std::initializer_list<uint8_t> code) {
    std::vector<uint8_t> bytes;
    for (const auto& [reg, value] : regs) bytes.insert(bytes.end(), {0x8F, reg, 0xF2, 0x8F, value, 0xF3});
    bytes.insert(bytes.end(), code);
    return bytes;
}

// Voice 0 plays a looped four-block sample at $10F7 (directory at $0300), its first block in
// page $10 and the rest in page $11, at full gain.
constexpr uint16_t kSample = 0x10F7;
void LoopedVoice() {
    Poke(0x0300, {0xF7, 0x10, 0xF7, 0x10});
    for (int b = 0; b < 4; b++) {
        ApuRam[kSample + 9 * b] = uint8_t(0xB4 | (b == 3 ? 3 : 0));
        for (int i = 1; i < 9; i++) ApuRam[kSample + 9 * b + i] = uint8_t(0x17 * (b * 8 + i));
    }
}

// Plays voice 0 at the highest pitch and changes two data bytes of its sample every few lines,
// the one in the next page first.
void BrrWriter() {
    LoopedVoice();
    Poke(0x0200, Program({{0x5D, 0x03}, {0x00, 0x7F}, {0x01, 0x60}, {0x02, 0xFF}, {0x03, 0x3F}, {0x07, 0x7F},
                          {0x0C, 0x7F}, {0x1C, 0x7F}, {0x6C, 0x20}, {0x4C, 0x01}},
                         {0xAC, 0x10, 0x11,   // loop: INC $1110 (block 2)
                          0xAC, 0xFC, 0x10,   // INC $10FC (block 0)
                          0x8D, 0x50,         // MOV Y,#$50
                          0xFE, 0xFE,         // DBNZ Y,*
                          0x2F, 0xF4}));      // BRA loop
}

// Plays voice 0 into a 2 KiB echo buffer at $4000 with echo writes on, and copies the buffer's
// first page to $0500, a byte every few lines.
void EchoReader() {
    LoopedVoice();
    Poke(0x0200, Program({{0x5D, 0x03}, {0x00, 0x7F}, {0x01, 0x60}, {0x02, 0x00}, {0x03, 0x10}, {0x07, 0x7F},
                          {0x0C, 0x40}, {0x1C, 0x40}, {0x2C, 0x40}, {0x3C, 0x40}, {0x0D, 0x50}, {0x0F, 0x7F},
                          {0x4D, 0x01}, {0x6D, 0x40}, {0x7D, 0x01}, {0x6C, 0x00}, {0x4C, 0x01}},
                         {0xF5, 0x00, 0x40,   // loop: MOV A,$4000+X
                          0xD5, 0x00, 0x05,   // MOV $0500+X,A
                          0x3D,               // INC X
                          0x8D, 0x30,         // MOV Y,#$30
                          0xFE, 0xFE,         // DBNZ Y,*
                          0x2F, 0xF3}));      // BRA loop
}

struct Outcome {
    std::vector<int16_t> Audio;
    std::vector<uint8_t> Blocks;
    int DeferringLines = 0;
    bool DeferredAtSave = false;
};

void FreshUnit() {
    FreshSoundUnit();
    Spc.IplEnable = 0;
}

// Runs a program for `lines` line ends, saving the sound block in the middle of every 16th line
// and taking the audio after it.
Outcome Play(void (*program)(), bool catchUpEveryLine, int lines) {
    FreshUnit();
    program();
    Spc.PC = 0x0200;
    if (catchUpEveryLine) KzvSetSamplesAvailableCallback([](void*) {}, nullptr);
    Outcome out;
    auto takeAudio = [&out] {
        const int32_t n = KzvGetSampleCount();
        std::vector<int16_t> slots(size_t(n > 0 ? n : 0));
        KzvMixSamples(slots.data(), n);
        out.Audio.insert(out.Audio.end(), slots.begin(), slots.end());
    };
    for (int line = 0; line < lines; line++) {
        if (line % 16 == 15) {
            Cpu.Cycles += 700;
            KzvApuSyncToCpu();
            out.DeferredAtSave |= Dsp.DeferredSteps > 0;
            out.Blocks.resize(out.Blocks.size() + kApuBlockSize);
            KzvApuSaveState(out.Blocks.data() + out.Blocks.size() - kApuBlockSize);
            takeAudio();
            Cpu.Cycles -= 700;
        }
        Cpu.Cycles += kLineCycles;
        KzvApuEndScanline();
        out.DeferringLines += Dsp.DeferredSteps > 0;
        Cpu.Cycles -= kLineCycles;
        KzvApuSetCycleReference(Cpu.Cycles);
    }
    takeAudio();
    KzvSetSamplesAvailableCallback(nullptr, nullptr);
    return out;
}

void ExpectSameAsEveryLine(void (*program)(), int lines) {
    const Outcome every = Play(program, true, lines);
    const Outcome deferred = Play(program, false, lines);
    EXPECT_EQ(every.DeferringLines, 0);
    EXPECT_GT(deferred.DeferringLines, lines / 2);
    EXPECT_TRUE(deferred.DeferredAtSave);
    ASSERT_GT(every.Audio.size(), size_t(lines));
    EXPECT_EQ(deferred.Audio, every.Audio);
    ASSERT_EQ(deferred.Blocks.size(), every.Blocks.size());
    EXPECT_TRUE(deferred.Blocks == every.Blocks);
    // The program's copy of the echo buffer or its sample bytes, in the last block's RAM image.
    const size_t last = every.Blocks.size() - kApuBlockSize;
    EXPECT_EQ(std::memcmp(deferred.Blocks.data() + last, every.Blocks.data() + last, 65536), 0);
}

TEST(DspDeferral, SampleBytesWrittenAheadOfAPlayingVoice) { ExpectSameAsEveryLine(BrrWriter, 300); }

TEST(DspDeferral, EchoBufferReadBackWhileEchoWritesAreOn) { ExpectSameAsEveryLine(EchoReader, 600); }

// A program that touches nothing of the DSP's defers across many lines; bounded, so that the
// guard's reach (one BRR word a voice a sample) covers the steps left.
TEST(DspDeferral, DeferralIsBoundedAndRegisterAccessesCatchUp) {
    FreshUnit();
    LoopedVoice();
    Poke(0x0200, Program({{0x5D, 0x03}, {0x07, 0x7F}, {0x03, 0x10}, {0x4C, 0x01}}, {0x2F, 0xFE}));
    Spc.PC = 0x0200;
    int longest = 0;
    for (int line = 0; line < 200; line++) {
        Cpu.Cycles += kLineCycles;
        KzvApuEndScanline();
        EXPECT_LE(Dsp.DeferredSteps, SoundDsp::kMaxDeferredSteps);
        EXPECT_LE(Dsp.DeferredSteps, Dsp.PendingSteps);
        if (Dsp.DeferredSteps > longest) longest = Dsp.DeferredSteps;
        Cpu.Cycles -= kLineCycles;
        KzvApuSetCycleReference(Cpu.Cycles);
    }
    EXPECT_GT(longest, SoundDsp::kMaxDeferredSteps / 2);
    // The sample's page and the echo entry at ESA 0 (echo writes off) are guarded against
    // writes only; a page of neither is not guarded. The echo entry's page is marked as the
    // echo buffer too, without echo writes.
    const auto deferral = [](int page) { return Dsp.DeferGuard[page] & SoundDsp::kDeferPages; };
    EXPECT_EQ(deferral(0x10), SoundDsp::kDspReadsPage);
    EXPECT_EQ(deferral(0x11), SoundDsp::kDspReadsPage);
    EXPECT_EQ(deferral(0x00), SoundDsp::kDspReadsPage);
    EXPECT_EQ(Dsp.DeferGuard[0x00] & (SoundDsp::kLiveReadPage | SoundDsp::kLiveWrittenPage), SoundDsp::kLiveReadPage);
    EXPECT_EQ(Dsp.DeferGuard[0x20], 0);
    // A DSP register read through $F3 catches everything up.
    Poke(0x0200, {0xE4, 0xF3, 0x2F, 0xFE}); // MOV A,$F3; BRA *
    Spc.PC = 0x0200;
    ASSERT_GT(Dsp.DeferredSteps, 0);
    RunCycles(8);
    EXPECT_EQ(Dsp.DeferredSteps, 0);
    EXPECT_LE(Dsp.PendingSteps, 8);
}

} // namespace
