// The SA-1 runs the main processor's handler family: the addressing cases of the main processor's
// tests give the same registers and memory on the SA-1 (fast and Slow tables), and the
// instructions that differ cost what they cost on the SA-1.
#include "../cpu/hardware_addressing_cases.h"
#include "sa1_cpu_fixture.h"

using namespace sa1test;

namespace {

// The main processor in work RAM and no DMA of an earlier test pending: the SA-1 shares nothing.
void ShareNothing()
{
    Registers.PC = 0;
    FlagCache.ShiftedPB = 0;
    Sa1Contention.TransferUnits = 0;
}

void RunOnSa1(const cputest::Case &c, bool slow)
{
    EnsureMemory();
    auto &flat = cputest::Flat();
    std::fill(flat.begin(), flat.end(), 0);
    for (size_t i = 0; i < c.Code.size(); ++i)
        flat[(c.CodeAt + i) & 0xFFFFFF] = c.Code[i];
    for (const cputest::Byte &b : c.Memory)
        flat[b.Address & 0xFFFFFF] = b.Value;
    MapBoth(flat.data(), true);
    PrepareSa1(c.In.P, c.In.A, c.In.X, c.In.Y, c.In.S, c.In.D, c.In.DB, c.CodeAt);
    ShareNothing();
    RunSa1Instruction(slow);

    const cputest::Expect &e = c.Out;
    const KzvCpuRegisters &r = Sa1State.Registers;
    SCOPED_TRACE(c.Name + (slow ? " (SA-1 slow)" : " (SA-1 fast)"));
    if (e.A >= 0) {
        EXPECT_EQ(r.A, e.A) << "A";
    }
    if (e.X >= 0) {
        EXPECT_EQ(r.X, e.X) << "X";
    }
    if (e.Y >= 0) {
        EXPECT_EQ(r.Y, e.Y) << "Y";
    }
    if (e.S >= 0) {
        EXPECT_EQ(r.S, e.S) << "S";
    }
    if (e.D >= 0) {
        EXPECT_EQ(r.D, e.D) << "D";
    }
    if (e.DB >= 0) {
        EXPECT_EQ(r.DB, e.DB) << "DB";
    }
    if (e.P >= 0) {
        EXPECT_EQ(Sa1PackedP(), e.P) << "P";
    }
    if (e.PC >= 0) {
        EXPECT_EQ((r.PB << 16) | r.PC, e.PC) << "PB:PC";
    }
    for (const cputest::Byte &b : e.Memory)
        EXPECT_EQ(flat[b.Address], b.Value) << "memory at " << std::hex << b.Address;
}

void RunCasesOnSa1(const std::vector<cputest::Case> &cases)
{
    for (const cputest::Case &c : cases) {
        RunOnSa1(c, false);
        RunOnSa1(c, true);
    }
}

// Cost in SA-1 units of one instruction at $00:8000 (ROM, one clock of 6 units per byte fetched,
// read or written, and per internal cycle).
int32_t Sa1Cost(std::vector<uint8_t> code, uint16_t p, uint16_t d = 0)
{
    cputest::Case c{"cost", {p, 0, 0, 0, 0x01FF, d}, std::move(code), {}, {}};
    RunOnSa1(c, false);
    return Sa1State.Cycles;
}

} // namespace

TEST(Sa1Instructions, AbsoluteWordAccessCarriesIntoNextBank)
{
    RunCasesOnSa1(cputest::AbsoluteCarryCases());
}

TEST(Sa1Instructions, EmulationIndexedIndirectPointerWrapsInPage)
{
    RunCasesOnSa1(cputest::IndexedIndirectCases());
}

TEST(Sa1Instructions, EmulationStackOfAddedInstructions)
{
    RunCasesOnSa1(cputest::EmulationStackCases());
}

TEST(Sa1Instructions, CostsInSa1Units)
{
    using cputest::kM1X1;
    EXPECT_EQ(Sa1Cost({0xA5, 0x12}, kM1X1), 18);         // LDA d: 3 cycles
    EXPECT_EQ(Sa1Cost({0x85, 0x12}, kM1X1), 18);         // STA d: 3 cycles, the write one clock
    EXPECT_EQ(Sa1Cost({0xA5, 0x12}, kM1X1, 0x0001), 24); // DL != 0 costs a cycle more
    EXPECT_EQ(Sa1Cost({0x5C, 0x00, 0x90, 0x00}, kM1X1), 30); // JML: 4 cycles + the lost ROM word
    EXPECT_EQ(Sa1Cost({0x62, 0x10, 0x00}, kM1X1), 36);       // PER: 6 cycles, the internal one included
    EXPECT_EQ(Sa1Cost({0x42, 0x00}, kM1X1), 12);             // WDM: 2 cycles, opcode and operand byte
    EXPECT_EQ(Sa1Cost({0xCB}, kM1X1), 18);                   // WAI: fetch + 2 clocks
    EXPECT_EQ(Sa1State.Registers.PC, 0x8000);
    EXPECT_EQ(Sa1State.WaitingForInterrupt, 1);
}

TEST(Sa1Instructions, CliAndSeiActAtOnce)
{
    EXPECT_EQ(Sa1Cost({0x58}, cputest::kM1X1 | cputest::kI), 12);
    EXPECT_EQ(Sa1State.Registers.P & cputest::kI, 0);
    Sa1Cost({0x78}, cputest::kM1X1);
    EXPECT_EQ(Sa1State.Registers.P & cputest::kI, cputest::kI);
}

// JML's four bytes from BW-RAM at two clocks each, then the ROM word its target loses.
TEST(Sa1Instructions, JmlFromBwRamIntoRomCosts54)
{
    EnsureMemory();
    auto &flat = cputest::Flat();
    std::fill(flat.begin(), flat.end(), 0);
    const uint8_t code[] = {0x5C, 0x00, 0x90, 0x00};
    std::copy(std::begin(code), std::end(code), flat.begin() + 0x408000);
    MapBoth(flat.data(), true);
    PrepareSa1(cputest::kM1X1, 0, 0, 0, 0x01FF, 0, 0, 0x408000);
    ShareNothing();
    EXPECT_EQ(Sa1State.MemSpeed, 12);
    RunSa1Instruction(false);
    EXPECT_EQ(Sa1State.Cycles, 54);
    EXPECT_EQ(Sa1State.MemSpeed, 6); // the target in bank 0 fetches at plain speed
}
