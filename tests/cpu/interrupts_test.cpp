// Interrupt entry in both modes and its read of the next opcode, the deferred I flag of CLI and
// SEI, WAI, STP and the fetch block of the run loop, one instruction per pass.
#include "cpu_fixture.h"

#include <string>

#include "core/ppu/ppu_state.h"

using namespace cputest;

TEST(Interrupts, IrqEntryInBothModes)
{
    // Native: PB, PC high, PC low, P; vector $FFEE; D cleared, I set; then the handler's NOP.
    Case native{"IRQ native", {kM1X1 | kD | 1, 0, 0, 0, 0x01FF}, {0xEA}, {}, {}, 0x128456};
    Prepare(native);
    SetVector(0xFFEE, 0x9000);
    Flat()[0x9000] = 0xEA;
    Cpu.IRQLine = 1;
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Flat()[0x01FF], 0x12);
    EXPECT_EQ(Flat()[0x01FE], 0x84);
    EXPECT_EQ(Flat()[0x01FD], 0x56);
    EXPECT_EQ(Flat()[0x01FC], 0x39);
    EXPECT_EQ(Registers.S, 0x01FB);
    EXPECT_EQ((Registers.PB << 16) | Registers.PC, 0x9001);
    EXPECT_EQ(Registers.P & (kD | kI), kI);
    EXPECT_EQ(Cpu.Cycles, 14 + 32 + 16 + 14);

    // Emulation with S = $0100: the stack wraps in page 1.
    Case emu{"IRQ emu", {kEmu & ~kI, 0, 0, 0, 0x0100}, {0xEA}, {}, {}, 0x8123};
    Prepare(emu);
    SetVector(0xFFFE, 0x9000);
    Flat()[0x9000] = 0xEA;
    Cpu.IRQExternal = 1;
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Flat()[0x0100], 0x81);
    EXPECT_EQ(Flat()[0x01FF], 0x23);
    EXPECT_EQ(Flat()[0x01FE], 0x30);
    EXPECT_EQ(Registers.S, 0x01FD);
    EXPECT_EQ(CpuOpenBus, 0x90);
    EXPECT_EQ(Cpu.Cycles, 14 + 24 + 16 + 14);
}

TEST(Interrupts, NmiAndSa1Vectors)
{
    Case c{"NMI emu", {kEmu, 0, 0, 0, 0x01FF}, {0xEA}, {}, {}};
    Prepare(c);
    SetVector(0xFFFA, 0xA000);
    Flat()[0xA000] = 0xEA;
    Cpu.NMIPending = 1;
    Timings.NMITriggerPos = 0;
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Registers.PC, 0xA001);
    EXPECT_EQ(Cpu.NMIPending, 0);
    EXPECT_EQ(Timings.NMITriggerPos, kNeverNmi);

    // An SA-1 that supplies the IRQ vector: 12 cycles instead of two vector reads.
    Prepare({"SA-1 IRQ", {kM1X1, 0, 0, 0, 0x01FF}, {0xEA}, {}, {}});
    Settings.HasSa1 = 1;
    Memory.IoRegisters[0x2200] = 0x20; // the SA-1 itself held in reset
    Memory.IoRegisters[0x2209] = 0x40;
    Memory.IoRegisters[0x220E] = 0x00;
    Memory.IoRegisters[0x220F] = 0xB0;
    Flat()[0xB000] = 0xEA;
    Cpu.IRQLine = 1;
    ASSERT_TRUE(KzvRunCpuPass());
    Settings.HasSa1 = 0;
    Memory.IoRegisters[0x2200] = 0;
    Memory.IoRegisters[0x2209] = 0;
    EXPECT_EQ(Registers.PC, 0xB001);
    EXPECT_EQ(Cpu.Cycles, 14 + 32 + 12 + 14);
}

// The first cycle of an NMI or IRQ entry reads the opcode at PB:PC and throws it away, with the
// read's side effects in that cycle: at $2137 the H/V counters latch (a read beginning at H = 278
// latches dot 70), at $2180 the work-RAM port's address moves on by one.
TEST(Interrupts, EntryReadsTheNextOpcode)
{
    const KzvTimings saved = Timings;
    Timings.H_Max = Timings.H_Max_Master = 1364;
    Timings.V_Max = 262;
    for (const bool nmi : {true, false}) {
        for (const uint16_t pc : {0x2137, 0x2180}) {
            SCOPED_TRACE((nmi ? "NMI at $" : "IRQ at $") + std::to_string(pc));
            Prepare({"entry", {kM1X1, 0, 0, 0, 0x01FF}, {}, {}, {}});
            SetVector(0xFFEA, kNmiHandler);
            SetVector(0xFFEE, kIrqHandler);
            Flat()[kNmiHandler] = Flat()[kIrqHandler] = 0xEA;
            Memory.ReadMap[0x002] = BlockPpuIo;
            KzvSetProgramCounter(pc);
            Memory.IoRegisters[0x4213] = 0x80; // the latch line follows the I/O port's bit 7
            Ppu.HVBeamCounterLatched = 0;
            Ppu.HBeamPosLatched = Ppu.VBeamPosLatched = 0;
            Ppu.WRAM = 0x0ABCD;
            Cpu.V_Counter = 77;
            Cpu.Cycles = 278;
            if (nmi) {
                Cpu.NMIPending = 1;
                Timings.NMITriggerPos = 0;
            } else {
                Cpu.IRQLine = 1;
            }
            ASSERT_TRUE(KzvRunCpuPass());
            EXPECT_EQ(Registers.PC, (nmi ? kNmiHandler : kIrqHandler) + 1);
            if (pc == 0x2137) {
                EXPECT_EQ(Ppu.HVBeamCounterLatched, 1);
                EXPECT_EQ(Ppu.HBeamPosLatched, 70);
                EXPECT_EQ(Ppu.VBeamPosLatched, 77);
                EXPECT_EQ(Ppu.WRAM, 0x0ABCDu);
            } else {
                EXPECT_EQ(Ppu.HVBeamCounterLatched, 0);
                EXPECT_EQ(Ppu.WRAM, 0x0ABCEu);
            }
        }
    }
    Timings = saved;
}

TEST(Interrupts, DeferredInterruptFlag)
{
    // CLI with the IRQ line up: exactly one more instruction runs before the IRQ is taken.
    Prepare({"CLI", {kM1X1 | kI, 0, 0, 0, 0x01FF}, {0x58, 0xEA, 0xEA}, {}, {}});
    SetVector(0xFFEE, 0x9000);
    Cpu.IRQLine = 1;
    ASSERT_TRUE(KzvRunCpuPass()); // CLI
    ASSERT_TRUE(KzvRunCpuPass()); // NOP, still with the old I at the boundary
    EXPECT_EQ(Registers.PC, 0x8002);
    ASSERT_TRUE(KzvRunCpuPass()); // IRQ entry, then the handler's first instruction
    EXPECT_EQ(Flat()[0x01FD], 0x02);

    // SEI with an IRQ due at the next boundary: still taken, the pushed P already has I.
    Prepare({"SEI", {kM1X1, 0, 0, 0, 0x01FF}, {0x78, 0xEA}, {}, {}});
    SetVector(0xFFEE, 0x9000);
    Flat()[0x9000] = 0xEA;
    ASSERT_TRUE(KzvRunCpuPass());
    Cpu.IRQLine = 1;
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Flat()[0x01FC] & kI, kI);
    EXPECT_EQ(Registers.PC, 0x9001);
}

TEST(Interrupts, WaitAndStop)
{
    // WAI with I set and the IRQ line up: released past the WAI (14 cycles) without an entry.
    Prepare({"WAI", {kM1X1 | kI, 0, 0, 0, 0x01FF}, {0xCB, 0xEA}, {}, {}});
    ASSERT_TRUE(KzvRunCpuPass());
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Registers.PC, 0x8000);
    EXPECT_EQ(Cpu.WaitingForInterrupt, 1);
    EXPECT_EQ(Cpu.Cycles, 2 * 14);
    Cpu.IRQLine = 1;
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Cpu.WaitingForInterrupt, 0);
    EXPECT_EQ(Registers.PC, 0x8002);
    EXPECT_EQ(Cpu.Cycles, 2 * 14 + 14 + 14);

    // NMI during WAI: the return address is past the WAI.
    Prepare({"WAI NMI", {kEmu, 0, 0, 0, 0x01FF}, {0xCB}, {}, {}});
    SetVector(0xFFFA, 0xA000);
    ASSERT_TRUE(KzvRunCpuPass());
    Cpu.NMIPending = 1;
    Timings.NMITriggerPos = 0;
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Flat()[0x01FE], 0x01);

    // STP stops the processor: later passes fetch nothing and take neither a due NMI nor a raised
    // IRQ line with I clear, while time goes on (the rest of the console keeps running).
    Prepare({"STP", {kM1X1, 0, 0, 0, 0x01FF}, {0xDB, 0xEA}, {}, {}});
    SetVector(0xFFEA, 0xA000);
    SetVector(0xFFEE, 0xA000);
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Cpu.Flags & 0x1001u, 0x1001u);
    Cpu.NMIPending = 1;
    Timings.NMITriggerPos = 0;
    Cpu.IRQLine = 1;
    for (int i = 0; i < 4; ++i) {
        const int32_t cycles = Cpu.Cycles;
        ASSERT_TRUE(KzvRunCpuPass());
        EXPECT_GT(Cpu.Cycles, cycles);
    }
    EXPECT_EQ(Registers.PC, 0x8000);
    EXPECT_EQ(Registers.S, 0x01FF);
    EXPECT_EQ(Cpu.Flags & 0x1001u, 0x1001u);
    EXPECT_LT(Cpu.Cycles, kCpuDeadlockCycles) << "the no-progress guard is not what keeps it stopped";
}

TEST(Interrupts, FetchBlockFollowsPc)
{
    // $9000-$9FFF of bank 0 shows other memory than $8000-$8FFF (not contiguous).
    auto splitMap = [] { Memory.ReadMap[0x009] = KzvMapEntryFor(Flat().data() + 0x109000, 0x9000); };

    // A 3-byte instruction at $8FFE reaches the next block: its base moves on, the Slow table runs it.
    Prepare({"LDA a across blocks", {kM1X1, 0, 0, 0, 0x01FF, 0, 0x7E}, {0xAD}, {}, {}, 0x8FFE});
    splitMap();
    Flat()[0x8FFF] = 0x00;
    Flat()[0x109000] = 0x20;
    Flat()[0x7E2000] = 0x5C;
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Registers.A, 0x5C);
    EXPECT_EQ(Registers.PC, 0x9001);
    EXPECT_EQ(Cpu.FetchBase, KzvFetchBasePointer(0x9000));

    // WAI as the last byte of a block: the next pass must fetch the WAI again from its own block.
    Prepare({"WAI at block end", {kM1X1 | kI, 0, 0, 0, 0x01FF}, {0xCB}, {}, {}, 0x8FFF});
    splitMap();
    Flat()[0x108FFF] = 0x00; // what a stale base would fetch: BRK
    Flat()[0x109000] = 0xEA;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Registers.PC, 0x8FFF);
    EXPECT_EQ(Registers.S, 0x01FF);
    Cpu.IRQLine = 1;
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Registers.PC, 0x9001); // the NOP at $9000 of the other memory ran

    // STP as the last byte of a block re-executes from its own block, never from a stale base.
    Prepare({"STP at block end", {kM1X1, 0, 0, 0, 0x01FF}, {0xDB}, {}, {}, 0x8FFF});
    splitMap();
    Flat()[0x108FFF] = 0x00;
    for (int i = 0; i < 3; ++i)
        KzvRunCpuPass();
    EXPECT_EQ(Registers.PC, 0x8FFF);
    EXPECT_EQ(Registers.S, 0x01FF);
    EXPECT_EQ(Cpu.Flags & kCpuFlagStopped, kCpuFlagStopped);

    // A block move ending its block repeats from its own block until the count runs out.
    struct Move {
        uint8_t opcode;
        uint16_t x, y;
        uint32_t firstFrom, firstTo; // the first byte moved; MVN steps up, MVP down
        int step;
    };
    for (const Move &m : {Move{0x54, 0x1000, 0x2000, 0x7E1000, 0x7E2000, 1},
                          Move{0x44, 0x1002, 0x2002, 0x7E1002, 0x7E2002, -1}}) {
        Prepare({"move at block end", {kM0X0, 2, m.x, m.y, 0x01FF}, {m.opcode, 0x7E, 0x7E}, {}, {}, 0x8FFD});
        splitMap();
        Flat()[0x108FFD] = 0x00; // a stale base would run BRK
        Flat()[0x109000] = 0xEA;
        for (int i = 0; i < 3; ++i)
            Flat()[m.firstFrom + i * m.step] = static_cast<uint8_t>(0x31 + i);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(KzvRunCpuPass()) << int(m.opcode);
        EXPECT_EQ(Registers.A, 0xFFFF) << int(m.opcode);
        EXPECT_EQ(Registers.S, 0x01FF) << int(m.opcode);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Flat()[m.firstTo + i * m.step], 0x31 + i) << int(m.opcode) << " byte " << i;
        ASSERT_TRUE(KzvRunCpuPass());
        EXPECT_EQ(Registers.PC, 0x9001) << int(m.opcode);
    }
    MapFlat();
}

TEST(Interrupts, PassRunsOneInstructionWhateverQuietLimitIsLeft)
{
    // The frame loop leaves a quiet limit and fetch window behind; a single pass still runs one
    // NOP from slow ROM: one 8-cycle fetch and one 6-cycle internal cycle.
    Prepare({"NOPs", {kM1X1, 0, 0, 0, 0x01FF}, {0xEA, 0xEA, 0xEA, 0xEA}, {}, {}});
    Cpu.QuietUntil = 1000000;
    Cpu.FetchWindow = 0x8000;
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Registers.PC, 0x8001);
    EXPECT_EQ(Cpu.Cycles, 14);
}
