// The SA-1's time in clocks (two master cycles, six units each) for loops whose cycle counts come
// from the 65C816's documented tables, and the memory speeds of an SA-1 cartridge: I-RAM one clock
// an access, BW-RAM two, ROM read a 16-bit word ahead so that a jump, call, return or taken branch
// into ROM loses a clock, and the waits while the main processor uses the same memory (the figures
// a cartridge shows in the public SA-1 speed test).
#include "../cpu/cpu_fixture.h"
#include "sa1_cart.h"
#include "sa1_cpu_fixture.h"

using namespace sa1test;

namespace {

constexpr int32_t kClock = 6;           // SA-1 units per clock
constexpr uint32_t kIram = 0x000200;    // the SA-1's own $0000-$07FF
constexpr uint32_t kRom = 0x00B6A8;     // where the speed test's loops run
constexpr uint32_t kBwRam = 0x400200;   // BW-RAM, linear
constexpr uint32_t kWram = 0x7E0000;    // the main processor in work RAM: nothing shared
constexpr uint32_t kMainRom = 0x008000;
constexpr uint32_t kMainBwRam = 0x006000;

// Every block a pointer into one flat 16 MiB image, the main processor parked at `mainAt`.
void PrepareLoop(const std::vector<uint8_t> &code, uint32_t codeAt, uint16_t p, uint32_t mainAt)
{
    EnsureMemory();
    auto &flat = cputest::Flat();
    std::fill(flat.begin(), flat.end(), 0);
    std::copy(code.begin(), code.end(), flat.begin() + codeAt);
    MapBoth(flat.data(), true);
    FlagCache.ShiftedPB = mainAt & 0xFF0000;
    Registers.PC = static_cast<uint16_t>(mainAt);
    PrepareSa1(p, 0, 0, 0, 0x01FF, 0, 0, codeAt);
}

// Runs `instructions` instructions, one slice each.
void Run(int instructions)
{
    for (int i = 0; i < instructions; ++i) {
        Cpu.Cycles = Sa1State.Cycles / 3 + 1;
        KzvSa1RunSlice();
    }
}

// Clocks per pass of a loop of `perPass` instructions, once the first pass has settled.
double ClocksPerPass(const std::vector<uint8_t> &code, uint32_t codeAt, uint16_t p, int perPass,
                     uint32_t mainAt = kWram)
{
    PrepareLoop(code, codeAt, p, mainAt);
    Run(perPass);
    const int32_t start = Sa1State.Cycles;
    constexpr int kPasses = 12;
    Run(perPass * kPasses);
    EXPECT_EQ((Sa1State.Registers.PB << 16) | Sa1State.Registers.PC, codeAt) << "the loop left its start";
    return (Sa1State.Cycles - start) / double(kClock * kPasses);
}

// Loops that jump back to their own start `at` (native mode, 8-bit A and index).
std::vector<uint8_t> JmlLoop(uint32_t at)
{
    return {0x5C, uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16)}; // JML at: 4 cycles
}

std::vector<uint8_t> RtsLoop(uint32_t at)
{
    const uint16_t back = static_cast<uint16_t>(at - 1);
    return {0xF4, uint8_t(back), uint8_t(back >> 8), 0x60}; // PEA at-1 (5), RTS (6)
}

std::vector<uint8_t> RtlLoop(uint32_t at)
{
    const uint16_t back = static_cast<uint16_t>(at - 1);
    return {0x4B, 0xF4, uint8_t(back), uint8_t(back >> 8), 0x6B}; // PHK (3), PEA (5), RTL (6)
}

std::vector<uint8_t> RtiLoop(uint32_t at)
{
    return {0x4B, 0xF4, uint8_t(at), uint8_t(at >> 8), 0x08, 0x40}; // PHK (3), PEA (5), PHP (3), RTI (7)
}

struct LoopCase {
    const char *Name;
    std::vector<uint8_t> (*Code)(uint32_t);
    int Instructions;
    double Cycles; // the documented count: also the clocks from I-RAM
};

const LoopCase kLoops[] = {
    {"JML", JmlLoop, 1, 4},
    {"RTS", RtsLoop, 2, 11},
    {"RTL", RtlLoop, 3, 14},
    {"RTI", RtiLoop, 4, 18},
};

} // namespace

// From I-RAM every cycle is one clock; from ROM the return to an even start loses one clock.
TEST(Sa1Timing, ReturnAndLongJumpLoopsInIramAndRom)
{
    for (const LoopCase &c : kLoops) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ClocksPerPass(c.Code(kIram), kIram, cputest::kM1X1, c.Instructions), c.Cycles) << "I-RAM";
        EXPECT_EQ(ClocksPerPass(c.Code(kRom), kRom, cputest::kM1X1, c.Instructions), c.Cycles + 1) << "ROM";
    }
}

// A jump to an odd ROM address loses the whole word it starts in and the next: two clocks.
TEST(Sa1Timing, JumpToOddRomAddressLosesTwoClocks)
{
    EXPECT_EQ(ClocksPerPass(JmlLoop(kRom + 1), kRom + 1, cputest::kM1X1, 1), 6);
    EXPECT_EQ(ClocksPerPass(JmlLoop(kIram + 1), kIram + 1, cputest::kM1X1, 1), 4);
}

// A taken branch (3 cycles) refetches in its internal cycle: nothing lost to an even target, one
// clock to an odd one; a branch not taken (2 cycles) loses nothing.
TEST(Sa1Timing, TakenBranchFromRom)
{
    const std::vector<uint8_t> bra = {0x80, 0xFE};             // BRA to itself
    const std::vector<uint8_t> brl = {0x82, 0xFD, 0xFF};       // BRL to itself (4 cycles)
    const std::vector<uint8_t> bne = {0xD0, 0x00, 0x80, 0xFC}; // BNE +0 (Z set: 2), BRA back (3)
    EXPECT_EQ(ClocksPerPass(bra, kRom, cputest::kM1X1, 1), 3);
    EXPECT_EQ(ClocksPerPass(bra, kRom + 1, cputest::kM1X1, 1), 4);
    EXPECT_EQ(ClocksPerPass(brl, kRom, cputest::kM1X1, 1), 4);
    EXPECT_EQ(ClocksPerPass(brl, kRom + 1, cputest::kM1X1, 1), 5);
    EXPECT_EQ(ClocksPerPass(bne, kRom, cputest::kM1X1 | 0x02, 2), 5); // Z set
}

// BW-RAM takes two clocks an access, code and data alike; internal cycles stay one clock.
TEST(Sa1Timing, BwRamCostsTwoClocks)
{
    const std::vector<uint8_t> nops = {0xEA, 0xEA, 0x80, 0xFC}; // NOP (2) NOP (2) BRA (3)
    EXPECT_EQ(ClocksPerPass(nops, kIram, cputest::kM1X1, 3), 7);
    EXPECT_EQ(ClocksPerPass(nops, kBwRam, cputest::kM1X1, 3), 11); // 4 fetches at 2, 3 internal at 1
    // LDA long and STA long (5 cycles each) of BW-RAM from I-RAM: one data access at two clocks.
    const std::vector<uint8_t> data = {0xAF, 0x00, 0x10, 0x40, 0x8F, 0x01, 0x10, 0x40, 0x80, 0xF6};
    EXPECT_EQ(ClocksPerPass(data, kIram, cputest::kM1X1, 3), 6 + 6 + 3);
}

// The speed test's first loop (ADC #imm four times, 16-bit, and JMP back: 15 cycles): 16 clocks
// from ROM with the main processor in work RAM (10.07 MHz), 32 with the main processor looping in
// ROM too (5.04 MHz); from BW-RAM 30 clocks alone (5.37 MHz) and 60 with the main processor in
// BW-RAM (2.69 MHz); from I-RAM 15 whatever the main processor does in ROM (10.74 MHz).
TEST(Sa1Timing, SharingMemoryWithTheMainProcessor)
{
    auto loop = [](uint32_t at) {
        return std::vector<uint8_t>{0x69, 0, 0, 0x69, 0, 0, 0x69, 0, 0, 0x69, 1, 0, 0x4C, uint8_t(at), uint8_t(at >> 8)};
    };
    const uint16_t p = cputest::kM0X1;
    EXPECT_EQ(ClocksPerPass(loop(kRom), kRom, p, 5, kWram), 16);
    EXPECT_EQ(ClocksPerPass(loop(kRom), kRom, p, 5, kMainRom), 32);
    EXPECT_EQ(ClocksPerPass(loop(kIram), kIram, p, 5, kMainRom), 15);
    EXPECT_EQ(ClocksPerPass(loop(kBwRam), kBwRam, p, 5, kWram), 30);
    EXPECT_EQ(ClocksPerPass(loop(kBwRam), kBwRam, p, 5, kMainBwRam), 60);
    EXPECT_EQ(ClocksPerPass(loop(kBwRam), kBwRam, p, 5, kMainRom), 30);
}

// Branch loops of the speed test from ROM with the main processor in ROM: four BRA (to the next
// word, even) and ADC #imm give 24 clocks (6.72 MHz); three BRL and ADC give 28 (5.76 MHz); four
// JMP and ADC 40 (4.03 MHz); three JML and ADC 32 (5.04 MHz).
TEST(Sa1Timing, BranchLoopsInSharedRom)
{
    const uint16_t p = cputest::kM0X1;
    const std::vector<uint8_t> bra = {0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x69, 1, 0, 0x80, 0xF5};
    const std::vector<uint8_t> brl = {0x82, 0, 0, 0x82, 0, 0, 0x69, 1, 0, 0x82, 0xF4, 0xFF};
    const std::vector<uint8_t> jmp = {0x4C, 0x83, 0xB6, 0x4C, 0x86, 0xB6, 0x4C, 0x89, 0xB6,
                                      0x69, 1, 0, 0x4C, 0x80, 0xB6};
    const std::vector<uint8_t> jml = {0x5C, 0x4A, 0xB6, 0x00, 0x5C, 0x4E, 0xB6, 0x00, 0x69, 1, 0,
                                      0x5C, 0x46, 0xB6, 0x00};
    EXPECT_EQ(ClocksPerPass(bra, 0x00B65C, p, 5, kMainRom), 24);
    EXPECT_EQ(ClocksPerPass(brl, 0x00B66E, p, 4, kMainRom), 28);
    EXPECT_EQ(ClocksPerPass(jmp, 0x00B680, p, 5, kMainRom), 40);
    EXPECT_EQ(ClocksPerPass(jml, 0x00B646, p, 4, kMainRom), 32);
    // The same loops alone: 15, 16, 21 and 18 clocks (10.74, 10.07, 7.67 and 8.95 MHz).
    EXPECT_EQ(ClocksPerPass(bra, 0x00B65C, p, 5), 15);
    EXPECT_EQ(ClocksPerPass(brl, 0x00B66E, p, 4), 16);
    EXPECT_EQ(ClocksPerPass(jmp, 0x00B680, p, 5), 21);
    EXPECT_EQ(ClocksPerPass(jml, 0x00B646, p, 4), 18);
}

// Return loops of the speed test from ROM: PER, ADC #imm and RTS (15 cycles) take 16 clocks alone
// (10.07 MHz) and 20 with the main processor in ROM (8.06 MHz); PHK, PEA, INC A and RTL (16
// cycles) 17 alone (10.11 MHz) and 20 shared (8.61 MHz). The return's target word waits for the
// main processor's next cycle after the return has ended.
TEST(Sa1Timing, ReturnLoopsInSharedRom)
{
    const uint16_t p = cputest::kM0X1;
    const std::vector<uint8_t> rts = {0x62, 0xFC, 0xFF, 0x69, 0x01, 0x00, 0x60}; // PER *-1; ADC; RTS
    const std::vector<uint8_t> rtl = {0x4B, 0xF4, 0x21, 0xB6, 0x1A, 0x6B};       // PHK; PEA; INC; RTL
    EXPECT_EQ(ClocksPerPass(rts, 0x00B614, p, 3), 16);
    EXPECT_EQ(ClocksPerPass(rts, 0x00B614, p, 3, kMainRom), 20);
    EXPECT_EQ(ClocksPerPass(rtl, 0x00B622, p, 4), 17);
    EXPECT_EQ(ClocksPerPass(rtl, 0x00B622, p, 4, kMainRom), 20);
}

// A main-processor DMA from ROM leaves the SA-1 in ROM at the speed it has with both processors
// in ROM (5.08 against 5.04 MHz on the cartridge): the work-RAM refresh pauses inside the
// transfer hold the ROM as the bytes do. A pause inside a channel that reads work RAM is not
// carried into the next channel.
TEST(Sa1Timing, MainDmaHoldsItsMemoryThroughTheRefreshPause)
{
    Sa1Cart cart;
    ASSERT_TRUE(cart.Load());
    Sa1Contention.TransferUnits = 0;
    KzvSa1NoteMainRefresh(40);
    KzvSa1NoteMainTransfer(0x7E2000, 8 * 256); // from work RAM: nothing shared
    EXPECT_EQ(Sa1Contention.TransferUnits, 0);
    KzvSa1NoteMainRefresh(40);
    KzvSa1NoteMainRefresh(40);
    KzvSa1NoteMainTransfer(0x00A000, 8 * 1024); // from ROM across two refreshes
    EXPECT_EQ(Sa1Contention.TransferRegion, Sa1RegionRom);
    EXPECT_EQ(Sa1Contention.TransferUnits, 3 * (8 * 1024 + 80));
    KzvSa1NoteMainTransfer(0x00A000, 8 * 16);
    EXPECT_EQ(Sa1Contention.TransferUnits, 3 * (8 * 1024 + 80 + 8 * 16));
}

// A normal DMA from ROM holds the SA-1's bus: its processor waits for the whole transfer, which
// moves a byte a clock into I-RAM (about 10 MHz on the cartridge) and one every two clocks into
// BW-RAM (about 5.6 MHz). Between I-RAM and BW-RAM the processor keeps running (10.3-10.4 MHz)
// while the transfer takes two clocks a byte either way (5.6 MHz): $2301 shows its end then.
TEST(Sa1Timing, DmaTimeAndTheProcessorMeanwhile)
{
    struct Case {
        const char *Name;
        uint8_t Control;   // $2230: enable, source, destination
        uint16_t Start;    // the register whose write starts it
        int32_t Held;      // processor clocks the transfer of 256 bytes holds it
        int32_t Transfer;  // clocks until the end flag
    };
    const Case cases[] = {
        {"ROM to I-RAM", 0x80, 0x2236, 256, 256},
        {"ROM to BW-RAM", 0x84, 0x2237, 512, 512},
        {"I-RAM to BW-RAM", 0x86, 0x2237, 0, 512},
        {"BW-RAM to I-RAM", 0x81, 0x2236, 0, 512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Sa1Cart cart;
        ASSERT_TRUE(cart.Load());
        KzvSa1WriteRegister(c.Control, 0x2230);
        for (uint16_t r : {0x2232, 0x2233, 0x2234, 0x2235})
            KzvSa1WriteRegister(r == 0x2233 ? 0xA0 : 0x00, r); // from $00:A000 (or RAM $0000)
        KzvSa1WriteRegister(0x00, 0x2238);
        KzvSa1WriteRegister(0x01, 0x2239);
        if (c.Start == 0x2237)
            KzvSa1WriteRegister(0x01, 0x2236); // to BW-RAM $000100: the high byte starts it
        Memory.IoRegisters[0x2301] = 0;
        const int32_t before = Sa1State.Cycles;
        KzvSa1WriteRegister(c.Start == 0x2236 ? 0x03 : 0x00, c.Start);
        EXPECT_EQ(Sa1State.Cycles - before, c.Held * kClock) << "processor held";
        // A read of $2301 sees the flag when its clock ends at the transfer's end or later.
        const int32_t readAt = before + (c.Transfer - 1) * kClock;
        if (Sa1State.Cycles < readAt) {
            Sa1State.Cycles = readAt - 1;
            EXPECT_FALSE(KzvSa1ReadByte(0x002301) & 0x20) << "the DMA end flag a unit early";
            Sa1State.Cycles = readAt;
        }
        EXPECT_TRUE(KzvSa1ReadByte(0x002301) & 0x20) << "the DMA end flag";
    }
}

// The end of a transfer between the RAMs is kept across a line end (the clocks' rebase).
TEST(Sa1Timing, DmaBetweenTheRamsEndsOnTimeAcrossALine)
{
    Sa1Cart cart;
    ASSERT_TRUE(cart.Load());
    const int32_t before = Sa1State.Cycles;
    KzvSa1WriteRegister(0x86, 0x2230); // I-RAM to BW-RAM
    KzvSa1WriteRegister(0x00, 0x2238);
    KzvSa1WriteRegister(0x02, 0x2239); // 512 bytes: 1024 clocks, longer than a line
    Memory.IoRegisters[0x2301] = 0;
    KzvSa1WriteRegister(0x00, 0x2237);
    const int32_t line = 3 * Timings.H_Max;
    KzvSa1Rebase(line);
    const int32_t readAt = before - line + 1023 * kClock; // a read whose clock ends at the end
    Sa1State.Cycles = readAt - 1;
    EXPECT_FALSE(KzvSa1ReadByte(0x002301) & 0x20);
    Sa1State.Cycles = readAt;
    EXPECT_TRUE(KzvSa1ReadByte(0x002301) & 0x20);
    EXPECT_EQ(Sa1State.DmaInFlight, 0);
}
