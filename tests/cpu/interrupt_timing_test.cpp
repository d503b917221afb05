// Where the processor takes interrupts: it samples the NMI and IRQ lines at the first master cycle
// of an instruction's last bus cycle. Cycle layouts are the 65C816's (one opcode fetch, operand
// fetches, data accesses, internal cycles of 6) at the console's memory speeds: 8 for bank 0's
// ROM and work RAM, 6 for $2000-$3FFF, 12 for $4000-$41FF.
#include "cpu_fixture.h"

using namespace cputest;

namespace {

// Native mode, the code at $00:8000 followed by NOPs, both handlers a NOP.
void PrepareProgram(const std::vector<uint8_t> &code, uint16_t p, std::vector<Byte> memory = {})
{
    std::vector<uint8_t> program = code;
    program.insert(program.end(), 4, 0xEA);
    Prepare({"program", {p, 0, 0, 0, 0x01FF}, program, memory, {}});
    SetVector(0xFFEA, kNmiHandler);
    SetVector(0xFFEE, kIrqHandler);
    Flat()[kNmiHandler] = 0xEA;
    Flat()[kIrqHandler] = 0xEA;
}

// Instructions whose last bus cycle is of each kind, with the cycle at which it begins.
struct LastCycleCase {
    const char *name;
    std::vector<uint8_t> code;
    uint16_t p;
    int32_t lastCycleStart;
};

const std::vector<LastCycleCase> kLastCycles = {
    {"NOP: internal", {0xEA}, kM1X1, 8},                           // fetch 8, internal 6
    {"SEC: internal", {0x38}, kM1X1, 8},
    {"LDA $2000: fast read", {0xAD, 0x00, 0x20}, kM1X1, 24},       // 3 fetches of 8, read 6
    {"LDA $0010: slow read", {0xAD, 0x10, 0x00}, kM1X1, 24},       // read 8
    {"LDA $4000: extra-slow read", {0xAD, 0x00, 0x40}, kM1X1, 24}, // read 12
    {"LDA $0010 16-bit: second byte", {0xAD, 0x10, 0x00}, kM0X1, 32},
    {"STA $2000: fast write", {0x8D, 0x00, 0x20}, kM1X1, 24},
    {"STA $0010: slow write", {0x8D, 0x10, 0x00}, kM1X1, 24},
    {"STA $0010 16-bit: second byte", {0x8D, 0x10, 0x00}, kM0X1, 32},
    {"INC $10: the write after the internal cycle", {0xE6, 0x10}, kM1X1, 30}, // 8 8 8 6 | 8
    {"LDA #$12: operand fetch", {0xA9, 0x12}, kM1X1, 8},
    {"BRA: internal after the offset", {0x80, 0x00}, kM1X1, 16},
};

// Runs the instruction and the next boundary; true when the interrupt came right after it (its
// handler's first instruction ran in that pass), false when one more instruction ran first.
bool TakenRightAfter(uint16_t handler)
{
    EXPECT_TRUE(KzvRunCpuPass());
    EXPECT_TRUE(KzvRunCpuPass());
    if (Registers.PC == handler + 1)
        return true;
    EXPECT_EQ(Registers.PB, 0);
    return false;
}

} // namespace

TEST(InterruptTiming, NmiLineSampledAtTheFirstCycleOfTheLastBusCycle)
{
    for (const LastCycleCase &c : kLastCycles) {
        for (const int32_t offset : {-1, 0, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", NMI at the last cycle's start " + std::to_string(offset));
            PrepareProgram(c.code, c.p);
            Cpu.NMIPending = 1;
            Timings.NMITriggerPos = c.lastCycleStart + offset;
            EXPECT_EQ(TakenRightAfter(kNmiHandler), offset <= 0);
            if (offset > 0) {
                // One instruction later: the NOP after it.
                ASSERT_TRUE(KzvRunCpuPass());
                EXPECT_EQ(Registers.PC, kNmiHandler + 1);
            }
        }
    }
}

TEST(InterruptTiming, TimerIrqLineSampledAtTheFirstCycleOfTheLastBusCycle)
{
    for (const LastCycleCase &c : kLastCycles) {
        for (const int32_t offset : {-1, 0, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", IRQ at the last cycle's start " + std::to_string(offset));
            PrepareProgram(c.code, c.p);
            Timings.NextIRQTimer = c.lastCycleStart + offset;
            EXPECT_EQ(TakenRightAfter(kIrqHandler), offset <= 0);
        }
    }
}

TEST(InterruptTiming, InstructionsThatClearIDelayTheIrqByOneInstruction)
{
    // With the IRQ line up, the instruction that clears I is followed by exactly one more before
    // the entry: the I of the last cycle's sample is the old one.
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        std::vector<Byte> memory;
    } cases[] = {
        {"CLI", {0x58}, {}},
        {"REP #$04", {0xC2, 0x04}, {}},
        {"REP #$34", {0xC2, 0x34}, {}},
        {"PLP", {0x28}, {{0x0100, 0x30}}}, // pulls M, X set and I clear
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrepareProgram(c.code, kM1X1 | kI, c.memory);
        Registers.S = 0x00FF;
        Cpu.IRQLine = 1;
        ASSERT_TRUE(KzvRunCpuPass());
        ASSERT_TRUE(KzvRunCpuPass()); // the NOP after it
        EXPECT_EQ(Registers.PC, 0x8000 + c.code.size() + 1);
        EXPECT_EQ(Registers.P & kI, 0);
        ASSERT_TRUE(KzvRunCpuPass()); // the entry and the handler's NOP
        EXPECT_EQ(Registers.PC, kIrqHandler + 1);
    }
}

TEST(InterruptTiming, InstructionsThatSetIStillLetADueIrqIn)
{
    // Set in the last cycle, I is not yet seen by that cycle's sample: an IRQ line that rose by
    // then comes right after, and the pushed status has I set.
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        std::vector<Byte> memory;
        int32_t lastCycleStart;
    } cases[] = {
        {"SEI", {0x78}, {}, 8},                       // fetch 8, internal 6
        {"SEP #$04", {0xE2, 0x04}, {}, 16},           // fetch 8, operand 8, internal 6
        {"PLP", {0x28}, {{0x0100, 0x34}}, 20},        // fetch 8, internal 6 and 6, pull 8
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrepareProgram(c.code, kM1X1, c.memory);
        Registers.S = 0x00FF;
        Timings.NextIRQTimer = c.lastCycleStart;
        ASSERT_TRUE(KzvRunCpuPass());
        ASSERT_TRUE(KzvRunCpuPass());
        EXPECT_EQ(Registers.PC, kIrqHandler + 1);
        EXPECT_EQ(Flat()[Registers.S + 1] & kI, kI) << "pushed status";
    }
}
