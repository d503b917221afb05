// Snapshots of versions 6 to 9, built from a current snapshot by the older block layouts: the CPU
// block of version 6 (the set-aside interrupt byte, three dropped words, no interrupt lines), the
// shorter TIM, PPU and CTL blocks, and the older sound layout of versions 6 and 7.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu/cpu_state.h"
#include "snapshot_fixture.h"

namespace {

using namespace kzvtest;

constexpr const char *kRom = "HelloWorld/HelloWorld.sfc";

// Sound block, current layout: the SPC700 image (RAM, then 41 little-endian words), the S-DSP
// part, the glue words.
constexpr size_t kSpcWords = 65536;
constexpr size_t kDspPart = 65700, kDspPartLength = 642;
constexpr size_t kGlue = 66342, kPorts = 66354;
// Older layout (versions 7 and before).
constexpr size_t kOldIo1 = 65536, kOldIo2 = 65552, kOldPc = 65568, kOldTime = 65576, kOldDsp = 65580,
                 kOldTimers = 66222, kOldLink = 66238;
constexpr uint16_t kTimer0Next = 0x4000;

uint32_t Le32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint32_t SpcWord(const std::vector<uint8_t> &snd, int word) { return Le32(snd, kSpcWords + 4 * size_t(word)); }

void Put16(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The same sound unit in the older layout; timer 1's next time is 256 after timer 0's.
std::vector<uint8_t> OldSoundLayout(const std::vector<uint8_t> &snd)
{
    std::vector<uint8_t> old(snd.size(), 0);
    std::memcpy(old.data(), snd.data(), 65536);
    uint8_t *io1 = &old[kOldIo1], *io2 = &old[kOldIo2];
    io1[1] = SpcWord(snd, 16) ? 0x80 : 0; // IPL enable
    io1[2] = uint8_t(SpcWord(snd, 17));   // DSP address
    for (int t = 0; t < 3; ++t) {
        io1[1] |= SpcWord(snd, 20 + 5 * t) ? uint8_t(1 << t) : 0;
        io1[0xA + t] = uint8_t(SpcWord(snd, 21 + 5 * t));
    }
    std::memcpy(io2 + 4, &snd[kPorts], 4);
    io2[8] = uint8_t(SpcWord(snd, 18));
    io2[9] = uint8_t(SpcWord(snd, 19));
    Put16(old, kOldPc, SpcWord(snd, 3));
    old[kOldPc + 2] = uint8_t(SpcWord(snd, 5)); // A
    old[kOldPc + 3] = uint8_t(SpcWord(snd, 6)); // X
    old[kOldPc + 4] = uint8_t(SpcWord(snd, 7)); // Y
    uint8_t psw = 0;
    for (int f = 0; f < 8; ++f)
        psw |= SpcWord(snd, 8 + f) ? uint8_t(0x80 >> f) : 0; // N V P B H I Z C
    old[kOldPc + 5] = psw;
    old[kOldPc + 6] = uint8_t(SpcWord(snd, 4)); // SP
    Put16(old, kOldTime, 0x3000);                // SPC700 time; S-DSP time 0
    std::memcpy(&old[kOldDsp], &snd[kDspPart], kDspPartLength);
    for (int t = 0; t < 3; ++t) {
        const size_t at = kOldTimers + 5 * size_t(t);
        Put16(old, at, kTimer0Next + (t == 1 ? 256 : 0));
        old[at + 2] = uint8_t(SpcWord(snd, 23 + 5 * t)); // stage-2 counter
        old[at + 3] = uint8_t(SpcWord(snd, 24 + 5 * t)); // output
    }
    std::memcpy(&old[kOldLink], &snd[kGlue], 8); // sync reference, remainder
    return old;
}

// Events of version 6 counted twelve to the current six: the odd number of each pair.
uint8_t OldEvent(uint8_t current) { return current == 1 ? 12 : uint8_t(2 * current - 1); }

// CPU block of version 6: CPU_IRQActive after Flags, WaitAddress, WaitCounter and
// PBPCAtOpcodeStart after WaitingForInterrupt, none of the five interrupt-line bytes.
std::vector<uint8_t> CpuAsVersion6(const std::vector<uint8_t> &cpu, uint8_t irqActive, uint8_t event)
{
    std::vector<uint8_t> old(cpu.begin(), cpu.begin() + 16);
    old.push_back(irqActive);
    old.insert(old.end(), cpu.begin() + 16, cpu.begin() + 43);
    old[38] = event;
    old.insert(old.end(), 12, 0xA5);
    return old;
}

std::vector<uint8_t> AsVersion(const std::vector<uint8_t> &current, int version)
{
    auto bytes = current;
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04d", version);
    std::memcpy(bytes.data() + 9, digits, 4);
    if (version <= 6) {
        const auto cpu = BlockData(bytes, "CPU");
        bytes = ReplaceBlock(bytes, "CPU", CpuAsVersion6(cpu, 0, OldEvent(cpu[37])));
    }
    auto ppu = BlockData(bytes, "PPU"); // no CGSavedByte, no VRAMReadBuffer
    ppu.erase(ppu.begin() + 63);
    ppu.resize(ppu.size() - 2);
    bytes = ReplaceBlock(bytes, "PPU", ppu);
    auto tim = BlockData(bytes, "TIM"); // no NextIRQTimer; before 7 no IRQTriggerCycles, APUAllowTimeOverflow
    tim.resize(version <= 6 ? 61 : 66);
    bytes = ReplaceBlock(bytes, "TIM", tim);
    auto ctl = BlockData(bytes, "CTL"); // no rifle state
    ctl.resize(86);
    bytes = ReplaceBlock(bytes, "CTL", ctl);
    const auto snd = BlockData(bytes, "SND");
    if (version <= 7)
        return ReplaceBlock(bytes, "SND", OldSoundLayout(snd));
    std::vector<uint8_t> old(snd.size(), 0); // no register read image, glue words at 66,214
    std::memcpy(old.data(), snd.data(), 66214);
    std::memcpy(old.data() + 66214, snd.data() + kGlue, 16);
    return ReplaceBlock(bytes, "SND", old);
}

bool SameRange(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, size_t from, size_t to)
{
    return a.size() >= to && b.size() >= to && std::equal(a.begin() + long(from), a.begin() + long(to), b.begin() + long(from));
}

void ExpectOldSoundLoaded(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want)
{
    EXPECT_TRUE(SameRange(got, want, 0, 65536)) << "APU RAM";
    for (int w = 3; w <= 19; ++w) // PC, SP, A, X, Y, flags, IPL enable, DSP address, $F8, $F9
        EXPECT_EQ(SpcWord(got, w), SpcWord(want, w)) << "word " << w;
    EXPECT_EQ(SpcWord(got, 1), 0u); // a new instruction is fetched
    EXPECT_EQ(SpcWord(got, 2), 0u);
    for (int t = 0; t < 3; ++t)
        for (int w : {20, 21, 23, 24}) // enable, target, stage-2 counter, output
            EXPECT_EQ(SpcWord(got, w + 5 * t), SpcWord(want, w + 5 * t)) << "timer " << t << " word " << w;
    // Timer 1 is due 256 cycles (two stage-1 steps) after timer 0.
    EXPECT_EQ(uint8_t(SpcWord(got, 22) - 2), uint8_t(SpcWord(got, 27)));
    for (int w = 35; w <= 40; ++w)
        EXPECT_EQ(SpcWord(got, w), 0u) << "temporary " << w - 35;
    EXPECT_TRUE(SameRange(got, want, kDspPart, kDspPart + kDspPartLength)) << "S-DSP part";
    EXPECT_TRUE(SameRange(got, want, kGlue, kGlue + 8)) << "sync reference, remainder";
    EXPECT_EQ(Le32(got, kGlue + 8), 0u); // S-DSP time 0: nothing pending
    EXPECT_TRUE(SameRange(got, want, kPorts, kPorts + 4)) << "input ports";
}

struct OldVersion {
    int version;
    size_t cpu, tim;
    const char *message;
};

class SnapshotVersions : public ::testing::TestWithParam<OldVersion> {
protected:
    void SetUp() override
    {
        KZV_REQUIRE_TESTROMS();
        ASSERT_TRUE(StartRom(kRom, 12));
    }
};

TEST_P(SnapshotVersions, OlderSnapshotLoadsAndConverts)
{
    const OldVersion &v = GetParam();
    const auto current = TakeSnapshot();
    const auto old = AsVersion(current, v.version);
    EXPECT_EQ(FindBlock(old, "CPU").length, v.cpu);
    EXPECT_EQ(FindBlock(old, "TIM").length, v.tim);
    EXPECT_EQ(FindBlock(old, "CTL").length, 86u);
    EXPECT_EQ(FindBlock(old, "PPU").length, 2649u);
    RunFrames(3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(LoadSnapshot(old), kSnapshotLoaded);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, ::testing::HasSubstr(v.message));
    EXPECT_EQ(printed.find("Ondrix") != std::string::npos, v.version <= 7);
    EXPECT_EQ(printed.find("Converting old snapshot") != std::string::npos, v.version <= 6);

    const auto again = TakeSnapshot();
    for (const char *tag : {"REG", "DMA", "VRA", "RAM", "SRA", "FIL"})
        EXPECT_EQ(BlockData(again, tag), BlockData(current, tag)) << tag;
    EXPECT_TRUE(SameRange(BlockData(again, "CTL"), BlockData(current, "CTL"), 0, 86));
    EXPECT_TRUE(SameRange(BlockData(again, "TIM"), BlockData(current, "TIM"), 0, v.tim));
    auto ppu = BlockData(again, "PPU"), ppuWant = BlockData(current, "PPU");
    ppu.erase(ppu.begin() + 63);
    ppuWant.erase(ppuWant.begin() + 63);
    EXPECT_TRUE(std::equal(ppu.begin(), ppu.end() - 2, ppuWant.begin()));
    const auto cpu = BlockData(again, "CPU"), cpuWant = BlockData(current, "CPU");
    if (v.version <= 6) // the interrupt lines come from Flags; the event is renumbered back
        EXPECT_TRUE(SameRange(cpu, cpuWant, 0, 43));
    else
        EXPECT_EQ(cpu, cpuWant);
    const auto snd = BlockData(again, "SND"), sndWant = BlockData(current, "SND");
    if (v.version <= 7) {
        ExpectOldSoundLoaded(snd, sndWant);
    } else { // the register read image is rebuilt from the register file
        EXPECT_TRUE(SameRange(snd, sndWant, 0, 66213));
        EXPECT_TRUE(std::equal(snd.begin() + 66213, snd.begin() + 66213 + 128, sndWant.begin() + kDspPart));
        EXPECT_TRUE(SameRange(snd, sndWant, kGlue, snd.size()));
    }
    // The machine runs on from the loaded state.
    RunFrames(2);
    EXPECT_EQ(LoadSnapshot(current), kSnapshotLoaded);
}

INSTANTIATE_TEST_SUITE_P(
    All, SnapshotVersions,
    ::testing::Values(
        OldVersion{6, 56, 61,
                   "Using Ondrix APU snapshot loading (snapshot version 6, current is 12)\n..."
                   "Converting old snapshot version 6 to 12\n..."},
        OldVersion{7, 48, 66, "Using Ondrix APU snapshot loading (snapshot version 7, current is 12)\n..."},
        OldVersion{8, 48, 66, "Adjusting old APU snapshot (snapshot version 8, current is 12)\n"},
        OldVersion{9, 48, 66, "Adjusting old APU snapshot (snapshot version 9, current is 12)\n"}),
    [](const ::testing::TestParamInfo<OldVersion> &info) { return "Version" + std::to_string(info.param.version); });

struct InterruptCase {
    uint32_t flags; // bits 7 (NMI) and 11 (IRQ line) of the saved Flags
    uint8_t irqActive;
    uint8_t nmiPending, irqLine, irqExternal;
};

TEST(SnapshotVersion6, InterruptLinesAndEventsAreConverted)
{
    KZV_REQUIRE_TESTROMS();
    ASSERT_TRUE(StartRom(kRom, 12));
    const auto current = TakeSnapshot();
    const auto base = AsVersion(current, 6);
    auto withCpu = [&](uint32_t flags, uint8_t irqActive, uint8_t event) {
        auto cpu = CpuAsVersion6(BlockData(current, "CPU"), irqActive, event);
        cpu[14] = uint8_t((cpu[14] & ~0x08) | (flags >> 8 & 0x08)); // Flags, big-endian at 12
        cpu[15] = uint8_t((cpu[15] & ~0x80) | (flags & 0x80));
        return ReplaceBlock(base, "CPU", cpu);
    };
    const InterruptCase interrupts[] = {
        {0x000, 0x02, 0, 0, 0}, // bit 1 alone is no external line
        {0x080, 0x00, 1, 0, 0},
        {0x800, 0x04, 0, 1, 1},
        {0x880, 0x03, 1, 1, 1},
    };
    for (const InterruptCase &c : interrupts) {
        Cpu.NMIPending = Cpu.IRQLine = Cpu.IRQExternal = 7;
        ASSERT_EQ(LoadSnapshot(withCpu(c.flags, c.irqActive, 1)), kSnapshotLoaded);
        EXPECT_EQ(Cpu.NMIPending, c.nmiPending) << c.flags;
        EXPECT_EQ(Cpu.IRQLine, c.irqLine) << c.flags;
        EXPECT_EQ(Cpu.IRQExternal, c.irqExternal) << int(c.irqActive);
        EXPECT_EQ(Cpu.IRQTransition, 0);
        EXPECT_EQ(Cpu.IRQLastState, 0);
    }
    const uint8_t events[13] = {0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 1};
    for (uint8_t old = 1; old <= 12; ++old) {
        ASSERT_EQ(LoadSnapshot(withCpu(0, 0, old)), kSnapshotLoaded) << int(old);
        EXPECT_EQ(Cpu.WhichEvent, events[old]) << int(old);
    }
    // Thirteen was never an event.
    EXPECT_EQ(LoadSnapshot(withCpu(0, 0, 13)), kSnapshotDamaged);
}

} // namespace
