// Every opcode of every table on the main processor and on the SA-1 from equal states: the same
// registers, flags, memory, open-bus byte and stop/wait state, and the same internal cycles and
// bytes read, except where the two processors are meant to differ (CLI and SEI change I at once
// on the SA-1; WAI costs more there).
//
// Costs are compared by what each bus charges. The states keep every access of the main
// processor in regions that cost 8, and its opcode at $00:8000. Then, per instruction:
//   main, bus charging:          8 (1 + F + R + W) + 6 I
//   main Slow table, bus free:   8 + 6 I            (operands come through the bus too)
//   SA-1 fetching at speed 6:    6 (1 + F + R + W) + 6 I + extra + lost prefetch
//   SA-1 fetching at speed 12:  12 (1 + F) + 6 (R + W) + 6 I + extra + lost prefetch
// with F operand bytes, R bytes read, W bytes written, I internal cycles.
#include <array>
#include <cstring>

#include "core/cpu/run_loop.h"
#include "sa1_cpu_fixture.h"

using namespace sa1test;

namespace {

constexpr uint32_t kCodeAt = 0x008000;
constexpr uint16_t kE = 0x100, kM = 0x20, kX = 0x10, kI = 0x04;

struct Mode {
    const char *Name;
    uint16_t Flags; // E, M, X
    bool Slow;
};

constexpr Mode kModes[] = {
    {"E1", kE | kM | kX, false}, {"M1X1", kM | kX, false}, {"M1X0", kM, false}, {"M0X1", kX, false},
    {"M0X0", 0, false},          {"Slow E1", kE | kM | kX, true}, {"Slow M1X1", kM | kX, true},
    {"Slow M1X0", kM, true},     {"Slow M0X1", kX, true},  {"Slow M0X0", 0, true},
};

struct Rng {
    uint32_t State;
    uint32_t Next()
    {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return State;
    }
};

struct State {
    uint16_t P, A, X, Y, S, D;
    uint8_t DB;
};

// Registers whose every derived address lands where the main processor's accesses cost 8 and the
// SA-1's one clock: direct page, stack and indexes below $2000, and data bytes (so operands,
// pointers and banks) of $80 up.
State RandomState(Rng &rng, const Mode &m)
{
    State s;
    const uint16_t flags = static_cast<uint16_t>(rng.Next() & 0xCB); // N V D C, Z
    s.P = static_cast<uint16_t>(m.Flags | flags | kI);
    s.A = static_cast<uint16_t>(rng.Next());
    s.X = static_cast<uint16_t>(rng.Next() % 0x0F00);
    s.Y = static_cast<uint16_t>(rng.Next() % 0x0F00);
    s.D = (rng.Next() & 1) ? static_cast<uint16_t>(rng.Next() & 0x0F00) : static_cast<uint16_t>(rng.Next() % 0x0F00);
    s.S = (m.Flags & kE) ? static_cast<uint16_t>(0x0100 | (rng.Next() & 0xFF))
                         : static_cast<uint16_t>(0x0200 + rng.Next() % 0x0D00);
    if (m.Flags & kX) {
        s.X &= 0xFF;
        s.Y &= 0xFF;
    }
    s.DB = static_cast<uint8_t>(0x80 + rng.Next() % 0x80);
    return s;
}

std::array<uint8_t, 0x10000> g_start, g_memory, g_mainAfter;

void FillMemory(Rng &rng, uint8_t opcode)
{
    for (auto &b : g_start)
        b = static_cast<uint8_t>(0x80 + rng.Next() % 0x80);
    g_start[kCodeAt & 0xFFFF] = opcode;
}

struct Outcome {
    uint16_t P, A, X, Y, S, D, PC;
    uint8_t DB, PB, OpenBus, Waiting;
    uint32_t Stopped;
    int32_t Cycles;
};

Outcome RunMain(const State &s, uint8_t opcode, bool slow, bool busFree)
{
    g_memory = g_start;
    Settings.HasSa1 = 0;
    Cpu = KzvCpuState{};
    Cpu.FastROMSpeed = 8;
    Cpu.NextEvent = 0x7FFFFFFF;
    Cpu.WhichEvent = EventHBlankStart;
    Timings.NMITriggerPos = kNeverNmi;
    Timings.NextIRQTimer = kNeverIrq;
    Timings.IRQFlagChanging = 0;
    Registers = KzvCpuRegisters{};
    Registers.P = s.P;
    Registers.A = s.A;
    Registers.X = s.X;
    Registers.Y = s.Y;
    Registers.S = s.S;
    Registers.D = s.D;
    Registers.DB = s.DB;
    FlagCache.ShiftedDB = static_cast<uint32_t>(s.DB) << 16;
    KzvUnpackStatus(FlagCache, Registers.P);
    KzvSelectOpcodeTable();
    KzvSetProgramCounter(kCodeAt);
    Cpu.Cycles = 0;
    CpuOpenBus = opcode;
    Cpu.InDMAorHDMA = busFree ? 1 : 0;
    if (!slow) {
        KzvRunCpuPass();
    } else {
        Cpu.Cycles += Cpu.MemSpeed;
        Registers.PC++;
        CpuOpcodeTables[kzvop::TableSlow][opcode]();
    }
    Cpu.InDMAorHDMA = 0;
    // The main processor applies an I change of CLI, SEI, REP, SEP and PLP at the next boundary,
    // after its interrupt test; the SA-1 at once. Compared is P as the instruction left it.
    uint16_t p = Registers.P;
    if (Timings.IRQFlagChanging & 2)
        p &= static_cast<uint16_t>(~kI);
    else if (Timings.IRQFlagChanging & 1)
        p |= kI;
    return {static_cast<uint16_t>((p & 0xFF00) | KzvPackStatus(FlagCache, p)),
            Registers.A, Registers.X, Registers.Y, Registers.S, Registers.D, Registers.PC,
            Registers.DB, Registers.PB, CpuOpenBus, Cpu.WaitingForInterrupt, Cpu.Flags & 0x1001, Cpu.Cycles};
}

Outcome RunSa1(const State &s, bool slow, uint32_t codeAt)
{
    g_memory = g_start;
    // The main processor in work RAM: it shares no memory with the SA-1.
    FlagCache.ShiftedPB = 0x7E0000;
    Registers.PC = 0;
    PrepareSa1(s.P, s.A, s.X, s.Y, s.S, s.D, s.DB, codeAt);
    RunSa1Instruction(slow);
    const KzvCpuRegisters &r = Sa1State.Registers;
    return {Sa1PackedP(), r.A, r.X, r.Y, r.S, r.D, r.PC, r.DB, r.PB, Sa1OpenBus,
            Sa1State.WaitingForInterrupt, Sa1State.Flags & 0x1001, Sa1State.Cycles};
}

// Extra SA-1 units of the instructions that cost more there: WAI takes two clocks.
int32_t Sa1Extra(uint8_t opcode)
{
    return opcode == 0xCB ? 6 : 0;
}

bool IsRom(uint32_t address)
{
    const uint32_t bank = address >> 16;
    return bank >= 0xC0 || (!(bank & 0x40) && (address & 0x8000));
}

bool IsBranch(uint8_t opcode)
{
    return (opcode & 0x1F) == 0x10 || opcode == 0x80 || opcode == 0x82;
}

bool IsJump(uint8_t opcode)
{
    switch (opcode) {
    case 0x00: case 0x02: case 0x20: case 0x22: case 0x40: case 0x4C: case 0x5C:
    case 0x60: case 0x6B: case 0x6C: case 0x7C: case 0xDC: case 0xFC:
        return true;
    default:
        return false;
    }
}

// The clock the SA-1 loses when a jump, call, return, interrupt or taken branch goes into ROM:
// the prefetched word, one clock to an even address, two to an odd one, one of them hidden in a
// branch's internal cycle. (No branch here goes to its own next byte: displacements are $80 up.)
int32_t LostPrefetch(uint8_t opcode, const Mode &m, uint32_t codeAt, const Outcome &o)
{
    const int lengths = (m.Flags & kE) || ((m.Flags & kM) && (m.Flags & kX)) ? 0 : (m.Flags & kM) ? 1 : (m.Flags & kX) ? 2 : 3;
    const uint32_t next = (codeAt & 0xFF0000) | ((codeAt + OpcodeLengthTables[lengths][opcode]) & 0xFFFF);
    const uint32_t at = (static_cast<uint32_t>(o.PB) << 16) | o.PC;
    if (!IsRom(at))
        return 0;
    if (IsBranch(opcode))
        return at != next && (o.PC & 1) ? 6 : 0;
    if (IsJump(opcode))
        return (o.PC & 1) ? 12 : 6;
    return 0;
}

// Instructions whose only word read of the stack or operand leaves its low byte on the SA-1's bus
// (the SA-1's word read puts the low byte there; the main bus keeps the previous byte).
bool OpenBusMayDiffer(uint8_t opcode, bool slow)
{
    if (opcode == 0x60 || opcode == 0x6B || opcode == 0x42) // RTS, RTL, WDM
        return true;
    return slow && (opcode == 0x20 || opcode == 0xF4 || opcode == 0x62); // JSR a, PEA, PER operands
}

} // namespace

TEST(Sa1Differential, EveryOpcodeOfEveryTableMatchesTheMainProcessor)
{
    EnsureMemory();
    Rng rng{0x5A17C0DEu};
    MapBoth(g_memory.data(), false);
    int failures = 0;
    for (const Mode &m : kModes) {
        for (int op = 0; op < 256 && failures < 20; ++op) {
            const uint8_t opcode = static_cast<uint8_t>(op);
            const State s = RandomState(rng, m);
            FillMemory(rng, opcode);
            SCOPED_TRACE(testing::Message() << m.Name << " opcode $" << std::hex << op);

            const Outcome main = RunMain(s, opcode, m.Slow, false);
            g_mainAfter = g_memory;
            const Outcome mainSlowFree = RunMain(s, opcode, true, true);
            const Outcome sa1 = RunSa1(s, m.Slow, kCodeAt);
            const bool memoryEqual = g_memory == g_mainAfter;
            const Outcome sa1Slow = RunSa1(s, m.Slow, 0x408000);

            EXPECT_EQ(main.P, sa1.P) << "P";
            EXPECT_EQ(main.A, sa1.A) << "A";
            EXPECT_EQ(main.X, sa1.X) << "X";
            EXPECT_EQ(main.Y, sa1.Y) << "Y";
            EXPECT_EQ(main.S, sa1.S) << "S";
            EXPECT_EQ(main.D, sa1.D) << "D";
            EXPECT_EQ(main.DB, sa1.DB) << "DB";
            EXPECT_EQ(main.PB, sa1.PB) << "PB";
            EXPECT_EQ(main.PC, sa1.PC) << "PC";
            EXPECT_EQ(main.Waiting, sa1.Waiting) << "WAI";
            EXPECT_EQ(main.Stopped, sa1.Stopped) << "STP";
            if (!OpenBusMayDiffer(opcode, m.Slow)) {
                EXPECT_EQ(main.OpenBus, sa1.OpenBus) << "open bus";
            }
            EXPECT_TRUE(memoryEqual) << "memory";

            // Costs: internal cycles equal, every byte fetched, read or written one clock (the
            // SA-1 at $00:8000) against 8 master cycles on the main processor.
            const int32_t at6 = sa1.Cycles - LostPrefetch(opcode, m, kCodeAt, sa1);
            const int32_t at12 = sa1Slow.Cycles - LostPrefetch(opcode, m, 0x408000, sa1Slow);
            const int32_t fetched = (at12 - at6) / 6; // 1 + F
            // BRK and COP charge their skipped signature byte as time, not as a bus read.
            const int32_t mainInternal = mainSlowFree.Cycles - 8 - ((opcode == 0x00 || opcode == 0x02) ? 8 : 0);
            const int32_t mainAccesses = main.Cycles - mainInternal; // 8 (1 + F + R + W)
            EXPECT_EQ(mainAccesses % 8, 0) << "main access time";
            const int32_t data = mainAccesses / 8 - fetched;    // R + W
            EXPECT_GE(data, 0) << "bytes read and written";
            EXPECT_EQ(2 * at6 - at12 - Sa1Extra(opcode), 6 * data + mainInternal) << "internal cycles";
            if (HasFailure())
                ++failures;
        }
    }
}
