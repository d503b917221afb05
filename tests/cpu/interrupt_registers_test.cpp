// The interrupt flags and enables against the beam, at the positions the console shows: $4210
// bit 7 rises at V=225 HC=2 and the NMI line at HC=6; the timer's $4211 bit 7 rises at HTIME x 4
// + 14 (10 for HTIME 0) and its IRQ line 4 cycles later; a status read samples its flag 2 cycles
// into its bus cycle. Positions are those of bus cycle starts, as the test programs of
// CPUTest/Interrupts give them; a transfer started by $420B lets the processor run on into the
// instructions that the console runs before it takes an interrupt that fell due meanwhile.
#include "cpu_fixture.h"

#include "core/cpu/dma.h"
#include "core/cpu/io_registers.h"
#include "core/cpu/scheduler.h"
#include "core/ppu/ppu_state.h"
#include "support/console_setup.h"

using namespace cputest;

namespace {

// NTSC timing, the frame at line 0 with the render-line event due, the CPU registers at $4000-
// $4FFF of bank 0 (the rest of the space flat memory) and the native-mode handlers NOPs.
void StartConsole(const std::vector<uint8_t> &code = {0xEA}, uint16_t p = kM1X1)
{
    Prepare({"console", {p, 0, 0, 0, 0x01FF}, code, {}, {}});
    kzvtest::SetNtscTimings();
    std::memset(Memory.IoRegisters, 0, kIoRegisterSize);
    Ppu.ScreenHeight = 224;
    Ppu.HTimerEnabled = Ppu.VTimerEnabled = 0;
    Ppu.IRQHBeamPos = Ppu.IRQVBeamPos = 0;
    Ppu.HDMA = 0;
    PpuInternals.BgInterlace = 0;
    Cpu.V_Counter = 0;
    Cpu.WhichEvent = EventRenderLine;
    Cpu.NextEvent = Timings.RenderPos;
    Memory.ReadMap[KzvMapIndex(0x4000)] = BlockCpuIo;
    Memory.WriteMap[KzvMapIndex(0x4000)] = BlockCpuIo;
    SetVector(0xFFEA, kNmiHandler);
    SetVector(0xFFEE, kIrqHandler);
    Flat()[kNmiHandler] = 0xEA;
    Flat()[kIrqHandler] = 0xEA;
}

void AdvanceToLine(int32_t line)
{
    for (int guard = 0; Cpu.V_Counter != line && guard < 1000000; ++guard)
        KzvAddCycles(2);
}

// Leaves the beam at the given position of the given line (a line not before the current one).
void MoveTo(int32_t line, int32_t cycle)
{
    AdvanceToLine(line);
    ASSERT_LT(Cpu.Cycles, cycle + 1);
    Cpu.Cycles = cycle;
}

void WriteTimer(uint16_t dot, uint16_t line, uint8_t enable)
{
    KzvWriteCpuRegister(static_cast<uint8_t>(dot), 0x4207);
    KzvWriteCpuRegister(static_cast<uint8_t>(dot >> 8), 0x4208);
    KzvWriteCpuRegister(static_cast<uint8_t>(line), 0x4209);
    KzvWriteCpuRegister(static_cast<uint8_t>(line >> 8), 0x420A);
    KzvWriteCpuRegister(enable, 0x4200);
}

} // namespace

TEST(InterruptRegisters, NmiFlagReadWindow)
{
    // Reads in the first cycles of V-blank: the flag shows from HC=2 on, and a read clears it
    // only from HC=4 on (its flag sample then falls at the NMI line's rise, HC=6).
    struct Case {
        int32_t line, cycle;
        bool first, second;
    } cases[] = {
        {224, 1362, false, true}, {225, 0, true, true}, {225, 2, true, true}, {225, 4, true, false},
        {225, 100, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + "/" + std::to_string(c.cycle));
        StartConsole();
        MoveTo(c.line, c.cycle);
        EXPECT_EQ((KzvReadCpuRegister(0x4210) & 0x80) != 0, c.first);
        MoveTo(225, 200);
        EXPECT_EQ((KzvReadCpuRegister(0x4210) & 0x80) != 0, c.second);
        EXPECT_EQ(KzvReadCpuRegister(0x4210) & 0x80, 0);
    }
}

TEST(InterruptRegisters, NmiLineRisesAtHc6)
{
    StartConsole();
    Memory.IoRegisters[0x4200] = 0x80;
    AdvanceToLine(225);
    EXPECT_EQ(Cpu.NMIPending, 1);
    EXPECT_EQ(Timings.NMITriggerPos, 6);
}

TEST(InterruptRegisters, LatestEnableWriteThatPreventsTheNmi)
{
    // A $4200 write clearing the NMI enable prevents the NMI when its bus cycle begins by
    // V=224 HC=1362; from V=225 HC=0 on the NMI still comes.
    struct Case {
        int32_t line, cycle;
        bool nmi;
    } cases[] = {{224, 1356, false}, {224, 1362, false}, {225, 0, true}, {225, 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + "/" + std::to_string(c.cycle));
        StartConsole();
        KzvWriteCpuRegister(0x80, 0x4200);
        MoveTo(c.line, c.cycle);
        KzvWriteCpuRegister(0x00, 0x4200);
        AdvanceToLine(225);
        EXPECT_EQ(Cpu.NMIPending, c.nmi ? 1 : 0);
    }
}

TEST(InterruptRegisters, LateNmiEnableComesAfterTheNextInstruction)
{
    // Enabling the NMI in V-blank with the flag up: the line rises as the $4200 write ends, so
    // an instruction whose last cycle is that write (or begins right after it) is not interrupted;
    // the next one is.
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        uint16_t p;
        uint16_t after; // PC once the next instruction has run
    } cases[] = {
        {"LDA #$80 : STA $4200 : INC $10", {0xA9, 0x80, 0x8D, 0x00, 0x42, 0xE6, 0x10}, kM1X1, 0x8007},
        {"LDA #$FF80 : STA $4200 (then $4201) : STX $10", {0xA9, 0x80, 0xFF, 0x8D, 0x00, 0x42, 0x86, 0x10}, kM0X1,
         0x8008},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartConsole(c.code, c.p);
        MoveTo(225, 400);
        Cpu.Flags &= ~kCpuFlagFrameDone;
        ASSERT_EQ(Memory.IoRegisters[0x4210] & 0x80, 0x80);
        ASSERT_TRUE(KzvRunCpuPass()); // LDA
        ASSERT_TRUE(KzvRunCpuPass()); // STA $4200
        ASSERT_TRUE(KzvRunCpuPass()); // the next instruction, not the NMI
        EXPECT_EQ(Registers.PC, c.after);
        ASSERT_TRUE(KzvRunCpuPass());
        EXPECT_EQ(Registers.PC, kNmiHandler + 1);
    }
}

TEST(InterruptRegisters, TimerFlagReadWindow)
{
    // V-only timer at line 225 (as HTIME 0): $4211 bit 7 rises at HC=10, the line at HC=14.
    // Reads beginning at HC=8 and 10 see the bit and leave it; from HC=12 on a read clears it.
    struct Case {
        int32_t cycle;
        bool first, second;
    } cases[] = {{6, false, true}, {8, true, true}, {10, true, true}, {12, true, false}, {40, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cycle);
        StartConsole();
        MoveTo(200, 100);
        WriteTimer(0, 225, 0x20);
        AdvanceToLine(225);
        EXPECT_EQ(Timings.NextIRQTimer, 14);
        MoveTo(225, c.cycle);
        EXPECT_EQ((KzvReadCpuRegister(0x4211) & 0x80) != 0, c.first);
        MoveTo(225, 60);
        EXPECT_EQ((KzvReadCpuRegister(0x4211) & 0x80) != 0, c.second);
    }
}

TEST(InterruptRegisters, TimerFlagReadAsTheLastBusCycle)
{
    // H/V timer at dot 25 of line 100: $4211 bit 7 rises at HC=114, the IRQ line at HC=118. The
    // processor samples the line as the last bus cycle of an instruction begins, so when that
    // cycle is a $4211 read begun with the line high the IRQ is taken after the instruction, even
    // though the read clears the flag. A read that clears it before the last cycle begins, or that
    // begins before the line rises, leaves no IRQ to take, then or later.
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        uint16_t p;
        int32_t start;    // HC at which the first instruction begins
        int instructions; // up to and including the $4211 reader
        bool taken;
    } cases[] = {
        {"LDA $4211, the read begun as the line rises", {0xAD, 0x11, 0x42}, kM1X1, 94, 1, true},
        {"LDA $4211, the read begun 2 cycles earlier", {0xAD, 0x11, 0x42}, kM1X1, 92, 1, false},
        {"NOP : LDA $4211, the line rising during LDA", {0xEA, 0xAD, 0x11, 0x42}, kM1X1, 100, 2, true},
        {"LDA $4211 16-bit, its $4212 read last", {0xAD, 0x11, 0x42}, kM0X1, 94, 1, false},
        {"CLI : LDA $4211, the line high before CLI", {0x58, 0xAD, 0x11, 0x42}, kM1X1 | kI, 200, 2, true},
    };
    auto start = [](const Case &c, const std::vector<uint8_t> &after) {
        std::vector<uint8_t> code = c.code;
        code.insert(code.end(), after.begin(), after.end());
        StartConsole(code, c.p);
        MoveTo(20, 0);
        WriteTimer(25, 100, 0x30);
        AdvanceToLine(100);
        ASSERT_EQ(Timings.NextIRQTimer, 118);
        MoveTo(100, c.start);
        Cpu.LastCycleStart = c.start - 6; // the instruction before, its last cycle
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(c, {0xEA, 0xEA, 0xEA, 0xEA});
        for (int i = 0; i < c.instructions; ++i)
            ASSERT_TRUE(KzvRunCpuPass());
        EXPECT_EQ(Registers.A & 0x80, 0x80) << "the read sees the flag";
        ASSERT_TRUE(KzvRunCpuPass());
        EXPECT_EQ(Registers.PC == kIrqHandler + 1, c.taken);
        if (!c.taken) {
            ASSERT_TRUE(KzvRunCpuPass());
            EXPECT_NE(Registers.PC, kIrqHandler + 1) << "an IRQ after all";
        }
    }
    // The same through the frame loop, whose quiet boundaries run instructions one after another
    // without the full boundary test: the program and the handler end in BRA * to V-blank.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", frame loop");
        start(c, {0x80, 0xFE});
        Flat()[kIrqHandler] = 0x80;
        Flat()[kIrqHandler + 1] = 0xFE;
        Cpu.Flags &= ~kCpuFlagFrameDone;
        KzvRunCpuToFrameEnd();
        EXPECT_EQ(Cpu.V_Counter, 225);
        EXPECT_EQ(Registers.PC == kIrqHandler, c.taken) << std::hex << Registers.PC;
    }
}

TEST(InterruptRegisters, TimerIrqPositions)
{
    // HTIME x 4 + 18 (14 for HTIME 0), 4 cycles later after the two long dots; the line
    // concerned is the next one where the dot has passed. Dot 339 rises on the next line.
    struct Case {
        uint16_t dot, line;
        uint8_t enable;
        int32_t fromLine, fromCycle; // where the timer is written
        int32_t expected;            // cycle, counted from the start of line fromLine
    } cases[] = {
        {0, 0, 0x10, 20, 100, 1364 + 14},   {1, 0, 0x10, 20, 0, 22},
        {100, 0, 0x10, 20, 0, 418},          {322, 0, 0x10, 20, 0, 1306},
        {330, 0, 0x10, 20, 0, 1342},         {339, 0, 0x10, 20, 0, 1364 + 14},
        {50, 23, 0x30, 20, 0, 3 * 1364 + 218}, {0, 22, 0x20, 20, 0, 2 * 1364 + 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.dot) + "/" + std::to_string(c.line));
        StartConsole();
        MoveTo(c.fromLine, c.fromCycle);
        WriteTimer(c.dot, c.line, c.enable);
        EXPECT_EQ(Timings.NextIRQTimer, c.expected);
    }
}

TEST(InterruptRegisters, PositionsTheFrameNeverReaches)
{
    // No dot 340 or beyond; dot 339 is missing on the short line 240 of a frame with the field
    // flag set (without interlace) and on the last line, 261; a V-only line past the frame.
    struct Case {
        const char *name;
        uint16_t dot, line;
        uint8_t enable;
        bool field;
    } cases[] = {
        {"H 340", 340, 0, 0x10, false},         {"H 400 V 100", 400, 100, 0x30, false},
        {"H 339 V 240 short", 339, 240, 0x30, true}, {"H 339 V 261", 339, 261, 0x30, false},
        {"V 262", 0, 262, 0x20, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartConsole();
        if (c.field)
            Memory.IoRegisters[0x213F] |= 0x80;
        MoveTo(20, 0);
        WriteTimer(c.dot, c.line, c.enable);
        EXPECT_EQ(Timings.NextIRQTimer, kNeverIrq);
    }
    // On an ordinary line dot 339 comes (as the next line begins).
    StartConsole();
    MoveTo(20, 0);
    WriteTimer(339, 100, 0x30);
    EXPECT_EQ(Timings.NextIRQTimer, 81 * 1364 + 14);
}

TEST(InterruptRegisters, HOnlyDot339SkipsTheLinesWithoutIt)
{
    // H-only timer at dot 339 written on line 261: that line has no dot 339, so the first IRQ
    // comes from line 0's dot, as line 1 begins.
    StartConsole();
    MoveTo(261, 0);
    WriteTimer(339, 0, 0x10);
    EXPECT_EQ(Timings.NextIRQTimer, 1364 + 1364 + 14);
}

TEST(InterruptRegisters, LatestEnableWriteThatPreventsTheIrq)
{
    // V-only timer at line 225 rises at HC=14: a $4200 write switching the timer off at HC=12
    // prevents it, one at HC=14 does not.
    for (const auto &[cycle, irq] : {std::pair{12, false}, std::pair{14, true}}) {
        SCOPED_TRACE(cycle);
        StartConsole();
        MoveTo(200, 100);
        WriteTimer(0, 225, 0x20);
        MoveTo(225, cycle);
        KzvWriteCpuRegister(0x00, 0x4200);
        EXPECT_EQ(Cpu.IRQLine, irq ? 1 : 0);
    }
}

TEST(InterruptRegisters, InstructionsAfterATransferBeforeTheInterrupt)
{
    // The counts of the public DMA/IRQ timing program: with an interrupt that falls due during
    // a $420B transfer, the instructions after the $420B write that run first. The write is STX
    // (8-bit X, or 16-bit X writing $420C as its last cycle), A counts the instructions.
    struct Case {
        const char *name;
        bool nmi;
        bool word;
        std::vector<uint8_t> after;
        uint16_t p;
        uint16_t expectedA;
    } cases[] = {
        {"IRQ - INC A", false, false, {0x1A, 0x1A, 0x1A, 0x1A}, kM1X1, 2},
        {"IRQ - LDA IMM8", false, false, {0xA9, 1, 0xA9, 2, 0xA9, 3, 0xA9, 4}, kM1X1, 2},
        {"IRQ - LDA16+INC", false, false, {0xA9, 1, 0, 0x1A, 0x1A, 0x1A}, kM0X1, 1},
        {"IRQ - INC+LDA16", false, false, {0x1A, 0xA9, 2, 0, 0xA9, 3, 0, 0xA9, 3, 0}, kM0X1, 2},
        {"IRQ - CLI+INC", false, false, {0x58, 0x1A, 0x1A, 0x1A}, kM1X1 | kI, 1},
        {"NMI - INC A", true, false, {0x1A, 0x1A, 0x1A, 0x1A}, kM1X1 | kI, 2},
        {"NMI - LDA IMM16", true, false, {0xA9, 1, 0, 0xA9, 2, 0, 0xA9, 3, 0}, kM0X1 | kI, 1},
        {"NMI - CLI+INC", true, false, {0x58, 0x1A, 0x1A, 0x1A}, kM1X1 | kI, 1},
        {"W16:IRQ - INC A", false, true, {0x1A, 0x1A, 0x1A, 0x1A}, kM1X0, 1},
        {"W16:IRQ - LDA IMM8", false, true, {0xA9, 1, 0xA9, 2, 0xA9, 3}, kM1X0, 1},
        {"W16:IRQ - LDA16+INC", false, true, {0xA9, 1, 0, 0x1A, 0x1A}, kM0X0, 1},
        {"W16:IRQ - INC+LDA16", false, true, {0x1A, 0xA9, 2, 0, 0xA9, 3, 0}, kM0X0, 1},
        {"W16:IRQ - CLI+INC", false, true, {0x58, 0x1A, 0x1A, 0x1A}, kM1X0 | kI, 1},
        {"W16:NMI - INC A", true, true, {0x1A, 0x1A, 0x1A, 0x1A}, kM1X0 | kI, 1},
        {"W16:NMI - LDA IMM16", true, true, {0xA9, 1, 0, 0xA9, 2, 0, 0xA9, 3, 0}, kM0X0 | kI, 1},
        {"W16:NMI - CLI+INC", true, true, {0x58, 0x1A, 0x1A, 0x1A}, kM1X0 | kI, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> code = {0x8E, 0x0B, 0x42}; // STX $420B
        code.insert(code.end(), c.after.begin(), c.after.end());
        StartConsole(code, c.p);
        Registers.X = 1;
        // Channel 0: 64 bytes from $00:1000 to the work-RAM port, 8 cycles a byte.
        DmaChannels[0] = KzvDmaChannel{};
        DmaChannels[0].BAddress = 0x80;
        DmaChannels[0].AAddress = 0x1000;
        DmaChannels[0].DMACount_Or_HDMAIndirectAddress = 64;
        MoveTo(100, 0);
        // The STX write begins at cycle 24; the transfer runs from about 42 to 42 + 512.
        if (c.nmi) {
            Cpu.NMIPending = 1;
            Timings.NMITriggerPos = 300;
        } else {
            Timings.NextIRQTimer = 300;
        }
        const uint16_t handler = c.nmi ? kNmiHandler : kIrqHandler;
        int passes = 0;
        while (Registers.PC != handler + 1 && passes < 12) {
            ASSERT_TRUE(KzvRunCpuPass());
            ++passes;
        }
        ASSERT_EQ(Registers.PC, handler + 1);
        EXPECT_EQ(Registers.A, c.expectedA);
    }
}
