// Clock link, sample rings and hand-over, the sound block of save states and the SPC file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/apu/apu.h"
#include "core/apu/resampler.h"
#include "core/apu/sound_dsp.h"
#include "core/apu/spc700.h"
#include "core/cpu/cpu_state.h"
#include "core/memory/settings.h"
#include "spc_harness.h"
#include "support/testroms.h"

using namespace apu_test;

namespace {

// A program that spins: SPC cycles are easy to account for.
void SpinProgram() {
    Spc.IplEnable = 0;
    Poke(0x0200, {0x2F, 0xFE}); // BRA * (4 cycles)
    Spc.PC = 0x0200;
}

// ---------------------------------------------------------------------------------------------
// Clock link

TEST(ApuLink, RatioIsExactWhateverTheSplit) {
    for (int split : {1, 7, 1364, 100000}) {
        FreshSoundUnit();
        SpinProgram();
        const int32_t start = Spc.Cycles;
        int64_t given = 0;
        // 328,125 master cycles are exactly 15,664 SPC700 cycles with NTSC ratios.
        while (given < 328125) {
            const int step = int(std::min<int64_t>(split, 328125 - given));
            Cpu.Cycles += step;
            given += step;
            KzvApuSyncToCpu();
            if (Cpu.Cycles > 1364) { // line ends rebase the counter
                KzvApuEndScanline();
                Cpu.Cycles -= 1364;
                KzvApuSetCycleReference(Cpu.Cycles);
            }
        }
        EXPECT_EQ(ApuLink.Remainder, 0u) << split;
        // Spc.Cycles = start - owed + run; the overshoot stays below one instruction.
        const int64_t owed = 15664;
        EXPECT_GE(int64_t(Spc.Cycles) - start + owed, owed) << split;
        EXPECT_LT(int64_t(Spc.Cycles), 4) << split;
        EXPECT_GE(int64_t(Spc.Cycles), 0) << split;
    }
}

TEST(ApuLink, SyncWithoutTimeRunsNothingAndSpeedHack) {
    FreshSoundUnit();
    SpinProgram();
    Cpu.Cycles = 1000;
    KzvApuSyncToCpu();
    const uint32_t rem = ApuLink.Remainder;
    const int32_t cycles = Spc.Cycles;
    const uint16_t pc = Spc.PC;
    KzvApuSyncToCpu();
    EXPECT_EQ(ApuLink.Remainder, rem);
    EXPECT_EQ(Spc.Cycles, cycles);
    EXPECT_EQ(Spc.PC, pc);
    KzvApuSetSpeedHack(3);
    EXPECT_EQ(ApuLink.Denominator, (328125u * 253u) >> 8);
    Settings.RegionPal = 1;
    KzvApuSetSpeedHack(3);
    EXPECT_EQ(ApuLink.Numerator, 34176u);
    EXPECT_EQ(ApuLink.Denominator, (709379u * 253u) >> 8);
    // The resampler keeps the output rate: ratio = 256 / speed factor.
    EXPECT_FLOAT_EQ(DspRing.Ratio, 256.0f / 253.0f);
    Settings.RegionPal = 0;
    KzvApuSetSpeedHack(0);
    EXPECT_FLOAT_EQ(DspRing.Ratio, 1.0f);
}

TEST(ApuLink, LargeGapsUseSixtyFourBitProducts) {
    // A gap whose product with the numerator exceeds 32 bits still converts exactly.
    FreshSoundUnit();
    SpinProgram();
    Cpu.Cycles = 328125 * 2; // 656,250 * 15,664 > 2^32
    KzvApuSyncToCpu();
    EXPECT_EQ(ApuLink.Remainder, 0u);
    EXPECT_GE(Spc.Cycles, 0);
    EXPECT_LT(Spc.Cycles, 4);
    // A counter behind the reference (a mismatched load) runs nothing instead of 2^32 cycles.
    Cpu.Cycles = 0;
    const uint16_t pc = Spc.PC;
    const int32_t cycles = Spc.Cycles;
    KzvApuSyncToCpu();
    EXPECT_EQ(Spc.Cycles, cycles);
    EXPECT_EQ(Spc.PC, pc);
}

// ---------------------------------------------------------------------------------------------
// Rings and hand-over

TEST(SoundRings, SizingReadingAndMixing) {
    FreshSoundUnit();
    EXPECT_EQ(DspRing.Size, 2050);
    EXPECT_EQ(Msu1Ring.Size, 3076);
    KzvInitSound(10);
    EXPECT_EQ(DspRing.Size, 1100);
    EXPECT_EQ(Msu1Ring.Size, 1650);
    // Ratio 1: a short ring delivers nothing; a full read copies across the wrap.
    for (int i = 0; i < 540; i++) DspRing.Push(int16_t(i), int16_t(-i));
    std::vector<int16_t> out(1100, 7);
    EXPECT_FALSE(KzvMixSamples(out.data(), 1100));
    for (int16_t s : out) ASSERT_EQ(s, 0);
    EXPECT_EQ(DspRing.Used(), 1080);
    EXPECT_TRUE(KzvMixSamples(out.data(), 1000));
    EXPECT_EQ(out[998], 499);
    EXPECT_EQ(out[999], -499);
    for (int i = 0; i < 500; i++) DspRing.Push(int16_t(i), 0);
    EXPECT_EQ(KzvGetSampleCount(), 1080);
    EXPECT_TRUE(KzvMixSamples(out.data(), 1080));
    EXPECT_EQ(out[78], 539);
    EXPECT_EQ(out[80], 0);
    // A ring never holds more than size - 2 slots.
    for (int i = 0; i < 2000; i++) DspRing.Push(1, 1);
    EXPECT_EQ(DspRing.Used(), DspRing.Size - 2);
    // A muted hand-over empties the rings and gives silence.
    Settings.SoundMuted = 1;
    out.assign(100, 5);
    EXPECT_TRUE(KzvMixSamples(out.data(), 100));
    EXPECT_EQ(out[50], 0);
    EXPECT_EQ(DspRing.Used(), 0);
    Settings.SoundMuted = 0;
}

TEST(SoundRings, ResamplingAndMsuMixSaturates) {
    FreshSoundUnit();
    // A ratio of 2 consumes two input pairs per output pair and follows a ramp.
    DspRing.Ratio = 2.0f;
    for (int i = 0; i < 200; i++) DspRing.Push(int16_t(i * 100), int16_t(i * 100));
    const int32_t avail = KzvGetSampleCount();
    EXPECT_NEAR(avail, 200, 4);
    std::vector<int16_t> out(avail);
    ASSERT_TRUE(KzvMixSamples(out.data(), avail));
    for (int k = 8; k + 2 < avail; k += 2) EXPECT_NEAR(out[k + 2] - out[k], 200, 2) << k;
    // A ring that runs short leaves silence in the rest, never stale data.
    DspRing.Clear();
    DspRing.Ratio = 0.5f;
    for (int i = 0; i < 4; i++) DspRing.Push(1000, 1000);
    out.assign(64, 1234);
    DspRing.Read(out.data(), 64);
    EXPECT_EQ(out[63], 0);
    EXPECT_EQ(out[62], 0);
    // The MSU-1 ring is added with saturation.
    Settings.HasMsu1 = 1;
    KzvUpdateResampleRatio();
    DspRing.Clear();
    Msu1Ring.Clear();
    Msu1Ring.Ratio = 1.0f;
    DspRing.Ratio = 1.0f;
    DspRing.Push(30000, -30000);
    DspRing.Push(100, -100);
    Msu1Ring.Push(10000, -10000);
    Msu1Ring.Push(5, 5);
    out.assign(4, 0);
    EXPECT_EQ(KzvGetSampleCount(), 4);
    ASSERT_TRUE(KzvMixSamples(out.data(), 4));
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], 105);
    EXPECT_EQ(out[3], -95);
    Settings.HasMsu1 = 0;
    // With an input rate of 0 the ratio update stores 31950.
    Settings.SoundInputRate = 0;
    KzvUpdateResampleRatio();
    EXPECT_EQ(Settings.SoundInputRate, 31950u);
    EXPECT_FLOAT_EQ(DspRing.Ratio, float(31950.0 / 32040.0));
    Settings.SoundInputRate = 32040;
}

TEST(SoundRings, SamplesAvailableNotificationAtLineEnd) {
    FreshSoundUnit();
    SpinProgram();
    static int notified = 0;
    notified = 0;
    KzvSetSamplesAvailableCallback([](void*) { notified++; }, nullptr);
    // One line produces no 48 slots; after enough lines the hook fires.
    for (int line = 0; line < 40; line++) {
        Cpu.Cycles += 1364;
        KzvApuEndScanline();
        Cpu.Cycles -= 1364;
        KzvApuSetCycleReference(Cpu.Cycles);
    }
    EXPECT_GT(notified, 0);
    EXPECT_GE(DspRing.Used(), 48);
    KzvSetSamplesAvailableCallback(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Sound block

// Runs a small program that keys on a voice, so the block holds a busy machine.
void BusyMachine() {
    FreshSoundUnit();
    Spc.IplEnable = 0;
    ApuRam[0x300] = 0x00; ApuRam[0x301] = 0x10; ApuRam[0x302] = 0x00; ApuRam[0x303] = 0x10;
    for (int b = 0; b < 4; b++) {
        ApuRam[0x1000 + 9 * b] = uint8_t(0x94 | (b == 3 ? 3 : 0));
        std::memset(ApuRam + 0x1001 + 9 * b, 0x3C + b, 8);
    }
    Poke(0x0200, {0x8F, 0x5D, 0xF2, 0x8F, 0x03, 0xF3,   // DIR = 3
                  0x8F, 0x03, 0xF2, 0x8F, 0x10, 0xF3,   // P(H) 0
                  0x8F, 0x07, 0xF2, 0x8F, 0x7F, 0xF3,   // GAIN 0
                  0x8F, 0x6C, 0xF2, 0x8F, 0x00, 0xF3,   // FLG
                  0x8F, 0x4C, 0xF2, 0x8F, 0x01, 0xF3,   // KON 0
                  0x8F, 0x01, 0xF1,                     // timer 0 on
                  0xE5, 0x00, 0x10,                     // loop: MOV A,$1000
                  0x2F, 0xFB});                         // BRA loop
    Spc.PC = 0x0200;
    for (int line = 0; line < 30; line++) {
        Cpu.Cycles += 1364;
        KzvApuEndScanline();
        Cpu.Cycles -= 1364;
        KzvApuSetCycleReference(Cpu.Cycles);
    }
    Cpu.Cycles += 700;
    KzvApuSyncToCpu(); // mid-line, DSP steps pending
    ApuInputPorts[0] = 1; ApuInputPorts[1] = 2; ApuInputPorts[2] = 3; ApuInputPorts[3] = 4;
}

std::vector<uint8_t> SaveBlock() {
    std::vector<uint8_t> block(kApuBlockSize, 0xEE);
    KzvApuSaveState(block.data());
    return block;
}

TEST(SoundBlock, RoundTripAndLayout) {
    BusyMachine();
    const std::vector<uint8_t> first = SaveBlock();
    for (size_t i = 66358; i < kApuBlockSize; i++) ASSERT_EQ(first[i], 0) << i;
    uint32_t glue[4];
    std::memcpy(glue, first.data() + 66342, 16);
    EXPECT_EQ(glue[0], ApuLink.SyncReference);
    EXPECT_EQ(glue[1], ApuLink.Remainder);
    EXPECT_EQ(int32_t(glue[2]), Dsp.PendingSteps);
    EXPECT_EQ(glue[3], 0x04030201u);
    // Continue the machine, then load the block back: the same state comes back.
    const int32_t cycles = Cpu.Cycles;
    Cpu.Cycles += 5000;
    KzvApuSyncToCpu();
    Cpu.Cycles = cycles;
    ASSERT_TRUE(KzvApuLoadState(first.data(), first.size()));
    EXPECT_EQ(SaveBlock(), first);
    EXPECT_EQ(ApuInputPorts[2], 3);
}

TEST(SoundBlock, DamagedAndShortBlocksChangeNothing) {
    BusyMachine();
    const std::vector<uint8_t> before = SaveBlock();
    std::vector<uint8_t> bad = before;
    bad[65700 + 641] = 60; // final extra count runs into the glue words and beyond the part
    EXPECT_FALSE(KzvApuLoadState(bad.data(), bad.size()));
    bad = before;
    bad[65700 + 128 + 32] = 9; // ring index
    EXPECT_FALSE(KzvApuLoadState(bad.data(), bad.size()));
    EXPECT_FALSE(KzvApuLoadState(before.data(), before.size() - 1));
    EXPECT_EQ(SaveBlock(), before);
    // A huge pending step count is bounded.
    bad = before;
    bad[66350] = 0xFF; bad[66351] = 0xFF; bad[66352] = 0xFF; bad[66353] = 0x7F;
    ASSERT_TRUE(KzvApuLoadState(bad.data(), bad.size()));
    EXPECT_LE(Dsp.PendingSteps, 1 << 16);
    Dsp.CatchUp();
}

TEST(SoundBlock, VersionTenBlockIsAdjusted) {
    BusyMachine();
    std::vector<uint8_t> current = SaveBlock();
    // Build the older layout: no register read image, glue words at 66,214.
    std::vector<uint8_t> old(kApuBlockSize, 0);
    std::memcpy(old.data(), current.data(), 65700 + 513);
    old[65700 + 513] = 0; // final extra count
    std::memcpy(old.data() + 66214, current.data() + 66342, 16);
    KzvApuAdjustOldBlock(old.data());
    ASSERT_TRUE(KzvApuLoadState(old.data(), old.size()));
    for (int i = 0; i < 128; i++) ASSERT_EQ(Dsp.ReadImage[i], Dsp.Regs[i]) << i;
    EXPECT_EQ(ApuInputPorts[3], 4);
}

TEST(SoundBlock, OldLayoutLoads) {
    BusyMachine();
    const std::vector<uint8_t> current = SaveBlock();
    std::vector<uint8_t> old(66246, 0);
    std::memcpy(old.data(), ApuRam, 65536);
    uint8_t* io1 = old.data() + 65536;
    uint8_t* io2 = old.data() + 65552;
    io1[1] = 0x81; io1[2] = 0x4C; io1[0xA] = 0x20;
    io2[4] = 9; io2[5] = 8; io2[6] = 7; io2[7] = 6; io2[8] = 0x55;
    old[65568] = 0x34; old[65569] = 0x12; // PC
    old[65570] = 0xA1; old[65571] = 0xB2; old[65572] = 0xC3; old[65573] = 0x83; old[65574] = 0xEE;
    old[65575] = 0;                       // extra
    old[65576] = 10; old[65578] = 0;      // s, d
    std::memcpy(old.data() + 65580, current.data() + 65700, 642);
    // Timers, extras and the link words at 66,222 onwards stay zero except the link.
    old[66238] = 0x10;
    ASSERT_TRUE(KzvApuLoadOldState(old.data(), old.size()));
    EXPECT_EQ(Spc.PC, 0x1234);
    EXPECT_EQ(Spc.A, 0xA1);
    EXPECT_EQ(Spc.X, 0xB2);
    EXPECT_EQ(Spc.Y, 0xC3);
    EXPECT_EQ(Spc.Psw(), 0x83);
    EXPECT_EQ(Spc.SP, 0xEE);
    EXPECT_EQ(Spc.IplEnable, 1);
    EXPECT_EQ(Spc.Timers[0].Enable, 1);
    EXPECT_EQ(Spc.Timers[0].Target, 0x20);
    EXPECT_EQ(Spc.DspAddress, 0x4Cu);
    EXPECT_EQ(Spc.SpareF8, 0x55u);
    EXPECT_EQ(ApuInputPorts[0], 9);
    EXPECT_EQ(ApuLink.SyncReference, 0x10u);
    EXPECT_EQ(Spc.Step, 0u);
    // A truncated old block is refused.
    EXPECT_FALSE(KzvApuLoadOldState(old.data(), 66000));
}

// ---------------------------------------------------------------------------------------------
// SPC file

TEST(SpcFile, ImageLayoutWithoutSideEffects) {
    BusyMachine();
    Spc.WriteIo(0xF2, 0x85);
    Spc.Timers[0].Output = 6;
    ApuRam[0xF4] = 0x99; // the SPC700's own output byte
    ApuRam[0xFFC5] = 0x42;
    std::vector<uint8_t> image(kSpcFileSize);
    Spc.DumpSpcFile(image.data());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data()), 33), "SNES-SPC700 Sound File Data v0.30");
    EXPECT_EQ(image[0x21], 26);
    EXPECT_EQ(image[0x23], 27);
    EXPECT_EQ(image[0x24], 30);
    EXPECT_EQ(image[0x25] | image[0x26] << 8, Spc.PC);
    EXPECT_EQ(image[0x2A], Spc.Psw());
    EXPECT_EQ(image[0x2B], Spc.SP);
    for (int p = 0; p < 4; p++) EXPECT_EQ(image[0x1F4 + p], p + 1);
    EXPECT_EQ(image[0x1F2], 0x85);
    EXPECT_EQ(image[0x1F3], Dsp.ReadImage[0x05]);
    EXPECT_EQ(image[0x1FD], 6);
    EXPECT_EQ(Spc.Timers[0].Output, 6); // the dump only peeks
    EXPECT_EQ(image[0x100 + 0xFFC5], 0x42); // RAM under the boot ROM is in the RAM image
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(image[0x10180 + i], 0);
        EXPECT_EQ(image[0x101C0 + i], IplBootRom[i]);
    }
    for (int i = 0; i < 128; i++) EXPECT_EQ(image[0x10100 + i], Dsp.ReadImage[i]);
}

// Loads an SPC file image into the sound unit, as a player would.
void LoadSpcImage(const std::vector<uint8_t>& f) {
    Spc.Power();
    Dsp.Reset();
    std::memcpy(ApuRam, f.data() + 0x100, 65536);
    Spc.PC = uint16_t(f[0x25] | f[0x26] << 8);
    Spc.A = f[0x27]; Spc.X = f[0x28]; Spc.Y = f[0x29];
    Spc.SetPsw(f[0x2A]);
    Spc.SP = f[0x2B];
    for (int i = 0; i < 128; i++) Dsp.WriteRegister(uint8_t(i), f[0x10100 + i]);
    Spc.WriteIo(0xF1, uint8_t(f[0x1F1] & 0x87));
    Spc.DspAddress = f[0x1F2];
    for (int p = 0; p < 4; p++) ApuInputPorts[p] = f[0x1F4 + p];
    for (int t = 0; t < 3; t++) Spc.Timers[t].Target = f[0x1FA + t];
}

TEST(SpcFile, RoundTripThroughAFile) {
    BusyMachine();
    const std::filesystem::path dir = kzvtest::MakeTempDir("spcdump");
    const std::string path = (dir / "dump.spc").string();
    Spc.WriteIo(0xF1, 0x81);
    ApuRam[0xF1] = 0x81;
    Spc.WriteIo(0xF2, 0x4C);
    Settings.SoundMuted = 0;
    ASSERT_TRUE(KzvApuWriteSpcFile(path.c_str()));
    EXPECT_EQ(Settings.SoundMuted, 0); // the mute was restored
    EXPECT_EQ(std::filesystem::file_size(path), kSpcFileSize);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> expected(kSpcFileSize);
    Spc.DumpSpcFile(expected.data());
    EXPECT_EQ(file, expected);
    // Loaded back, the sound unit shows the same registers, RAM and DSP registers.
    const Spc700 saved = Spc;
    const std::vector<uint8_t> ram(ApuRam, ApuRam + 65536);
    LoadSpcImage(file);
    EXPECT_EQ(Spc.PC, saved.PC);
    EXPECT_EQ(Spc.Psw(), saved.Psw());
    EXPECT_EQ(Spc.SP, saved.SP);
    EXPECT_EQ(Spc.A, saved.A);
    EXPECT_EQ(Spc.IplEnable, 1);
    EXPECT_EQ(Spc.DspAddress, 0x4Cu);
    EXPECT_EQ(Spc.Timers[0].Enable, 1);
    for (int a = 0; a < 65536; a++) {
        if (a >= 0xF2 && a <= 0xFF && a != 0xFA && a != 0xFB && a != 0xFC) continue;
        ASSERT_EQ(ApuRam[a], ram[size_t(a)]) << a;
    }
    std::vector<uint8_t> again(kSpcFileSize);
    Spc.DumpSpcFile(again.data());
    for (size_t i = 0x10100; i < 0x10180; i++) {
        if (i == 0x10100 + 0x4C || i == 0x10100 + 0x7C) continue; // KON and ENDX act when written
        EXPECT_EQ(again[i], file[i]) << i - 0x10100;
    }
    // An earlier mute survives the dump; failures are reported.
    Settings.SoundMuted = 1;
    EXPECT_TRUE(KzvApuWriteSpcFile(path.c_str()));
    EXPECT_EQ(Settings.SoundMuted, 1);
    Settings.SoundMuted = 0;
    EXPECT_FALSE(KzvApuWriteSpcFile((dir / "missing" / "x.spc").string().c_str()));
    EXPECT_FALSE(KzvApuWriteSpcFile(""));
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(KzvApuWriteSpcFile("/dev/full"));
        EXPECT_EQ(Settings.SoundMuted, 0);
    }
}

TEST(SpcFile, ArmedDumpFiresOnceAfterTheDspRun) {
    // With this front end's empty file name nothing is written and nothing is reported.
    BusyMachine();
    KzvApuArmSpcDump();
    EXPECT_TRUE(Dsp.KeyOnHookArmed);
    Spc.WriteIo(0xF2, 0x4C);
    Spc.WriteIo(0xF3, 0x01);
    for (int line = 0; line < 10; line++) {
        Cpu.Cycles += 1364;
        KzvApuEndScanline();
        Cpu.Cycles -= 1364;
        KzvApuSetCycleReference(Cpu.Cycles);
    }
    EXPECT_FALSE(Dsp.KeyOnHookArmed);
    EXPECT_FALSE(Dsp.KeyOnHookDue);
    EXPECT_EQ(Dsp.PendingSteps, 0);
}

} // namespace
