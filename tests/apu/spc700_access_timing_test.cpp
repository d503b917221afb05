// Where inside an instruction the SPC700 reads and writes an I/O register, seen through timer 0.
// The timer is set to tick in a chosen cycle k of the instruction (cycle 1 is the opcode fetch).
// A read of the output $FD in cycle k or later takes the count and clears it, an earlier one
// leaves it; a write of the target $FA in cycle k or earlier comes too late for that tick. Each
// instruction runs twice: with a budget of one cycle at a time, so that the processor stops
// between every two steps, and whole in one budget. The cycles are the chip's, from the
// published per-cycle bus activity of each instruction.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "spc_harness.h"

using namespace apu_test;

namespace {

constexpr uint16_t kCode = 0x0200;

struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t a, x, y;
    int cycles; // of the whole instruction
    int cycle;  // of the access under test (the last read of $FD, the write of $FA)
};

// Powers up with the instruction at kCode, SLEEP after it, the pointer at $10 giving `target`
// with Y added, and timer 0's next stage-2 tick in cycle k. Runs the instruction with a budget
// of one cycle at a time (stepwise) or its cycles at once, then lets time pass without access.
void RunCase(const Case& c, uint16_t target, int k, bool stepwise, uint8_t timerTarget, uint8_t stage2) {
    PowerWithoutIpl();
    Poke(kCode, c.code);
    ApuRam[kCode + c.code.size()] = 0xEF;
    Spc.PC = kCode;
    Spc.A = c.a;
    Spc.X = c.x;
    Spc.Y = c.y;
    Spc.C = 1;
    const uint16_t pointer = uint16_t(target - c.y);
    ApuRam[0x10] = uint8_t(pointer);
    ApuRam[0x11] = uint8_t(pointer >> 8);
    ApuRam[0x20] = 0x02; // the source byte of MOV dp,dp
    SpcTimer& t = Spc.Timers[0];
    t.Enable = 1;
    t.Target = timerTarget;
    t.Stage2 = stage2;
    t.Output = 0;
    t.Stage1 = uint8_t(128 - k);
    if (stepwise) {
        EXPECT_EQ(RunOneInstruction(), c.cycles);
    } else {
        Spc.Cycles = -c.cycles;
        Spc.Run();
        EXPECT_EQ(Spc.Cycles, 0);
        EXPECT_EQ(Spc.Step, 0u);
    }
    EXPECT_EQ(Spc.PC, kCode + c.code.size());
    Spc.AddCycles(16); // a tick due after the instruction's last cycle comes too
}

// With target 1 every tick counts the output up: it is 0 afterwards when the read took it.
void ExpectReadInCycle(const Case& c) {
    for (bool stepwise : {true, false}) {
        SCOPED_TRACE(testing::Message() << c.name << (stepwise ? ", stepwise" : ", whole"));
        RunCase(c, 0x00FD, c.cycle, stepwise, 1, 0);
        EXPECT_EQ(Spc.Timers[0].Output, 0) << "a tick in the read's cycle is read";
        RunCase(c, 0x00FD, c.cycle + 1, stepwise, 1, 0);
        EXPECT_EQ(Spc.Timers[0].Output, 1) << "a tick after the read is left";
    }
}

TEST(SpcAccessTiming, ReadsOfTheTimerOutputFallInTheChipsCycle) {
    const Case cases[] = {
        {"OR A,dp", {0x04, 0xFD}, 0, 0, 0, 3, 3},
        {"MOV A,dp", {0xE4, 0xFD}, 0, 0, 0, 3, 3},
        {"CMP Y,dp", {0x7E, 0xFD}, 0, 0, 0, 3, 3},
        {"OR A,dp+X", {0x14, 0xFC}, 0, 1, 0, 4, 4},
        {"MOV A,dp+X", {0xF4, 0xFC}, 0, 1, 0, 4, 4},
        {"OR A,!abs", {0x05, 0xFD, 0x00}, 0, 0, 0, 4, 4},
        {"MOV X,!abs", {0xE9, 0xFD, 0x00}, 0, 0, 0, 4, 4},
        {"OR A,!abs+Y", {0x16, 0xFC, 0x00}, 0, 0, 1, 5, 5},
        {"MOV A,!abs+X", {0xF5, 0xFB, 0x00}, 0, 2, 0, 5, 5},
        {"OR A,(X)", {0x06}, 0, 0xFD, 0, 3, 3},
        {"MOV A,(X)+", {0xBF}, 0, 0xFD, 0, 4, 3},
        {"OR A,[dp]+Y", {0x17, 0x10}, 0, 0, 3, 6, 6},
        {"MOV A,[dp]+Y", {0xF7, 0x10}, 0, 0, 3, 6, 6},
        {"MOV A,[dp+X]", {0xE7, 0x0E}, 0, 2, 0, 6, 6},
        {"CBNE dp,rel (taken)", {0x2E, 0xFD, 0x00}, 0x55, 0, 0, 7, 3},
        {"CBNE dp+X,rel (taken)", {0xDE, 0xFC, 0x00}, 0x55, 1, 0, 8, 4},
        {"BBC dp.7,rel (taken)", {0xF3, 0xFD, 0x00}, 0, 0, 0, 7, 3},
        {"AND1 C,m.b", {0x4A, 0xFD, 0x00}, 0, 0, 0, 4, 4},
        {"MOV1 C,m.b", {0xAA, 0xFD, 0x00}, 0, 0, 0, 4, 4},
        {"CMP dp,#imm", {0x78, 0x00, 0xFD}, 0, 0, 0, 5, 4},
        {"CMPW YA,dp (low byte)", {0x5A, 0xFD}, 0, 0, 0, 4, 3},
        {"MOVW YA,dp (low byte)", {0xBA, 0xFD}, 0, 0, 0, 5, 3},
        {"ADDW YA,dp (low byte)", {0x7A, 0xFD}, 0, 0, 0, 5, 3},
    };
    for (const Case& c : cases) ExpectReadInCycle(c);
}

// Read-modify-write instructions read their target for real before they write it. TSET1 and
// TCLR1 read it twice, in cycles 4 and 5, and write it in cycle 6.
TEST(SpcAccessTiming, ReadModifyWriteReadsInTheChipsCycles) {
    const Case cases[] = {
        {"INC dp", {0xAB, 0xFD}, 0, 0, 0, 4, 3},
        {"SET1 dp.0", {0x02, 0xFD}, 0, 0, 0, 4, 3},
        {"ASL !abs", {0x0C, 0xFD, 0x00}, 0, 0, 0, 5, 4},
        {"DEC dp+X", {0x9B, 0xFC}, 0, 1, 0, 5, 4},
        {"NOT1 m.b", {0xEA, 0xFD, 0x00}, 0, 0, 0, 5, 4},
        {"INCW dp (low byte)", {0x3A, 0xFD}, 0, 0, 0, 6, 3},
        {"TSET1 !abs", {0x0E, 0xFD, 0x00}, 0x80, 0, 0, 6, 5},
        {"TCLR1 !abs", {0x4E, 0xFD, 0x00}, 0x80, 0, 0, 6, 5},
    };
    for (const Case& c : cases) ExpectReadInCycle(c);
}

// The flags of TSET1 come from its first read, in cycle 4; the second read takes a tick of
// cycle 5 all the same.
TEST(SpcAccessTiming, TestAndSetTakesItsFlagsFromTheFirstRead) {
    const Case tset = {"TSET1 !abs", {0x0E, 0xFD, 0x00}, 0x80, 0, 0, 6, 5};
    for (bool stepwise : {true, false}) {
        SCOPED_TRACE(stepwise ? "stepwise" : "whole");
        RunCase(tset, 0x00FD, 4, stepwise, 1, 0);
        EXPECT_FALSE(Spc.FlagN()); // $80 - 1
        EXPECT_FALSE(Spc.FlagZ());
        RunCase(tset, 0x00FD, 5, stepwise, 1, 0);
        EXPECT_TRUE(Spc.FlagN()); // $80 - 0
        EXPECT_EQ(Spc.Timers[0].Output, 0);
    }
}

// Stores of 2 to timer 0's target $FA, stage 2 at 1 under the old target 0 (256 ticks): a tick
// in the write's cycle or before counts stage 2 to 2 against the old target, and the output stays
// 0; a tick after the write meets the new target and counts the output up.
TEST(SpcAccessTiming, StoresToATimerTargetFallInTheChipsCycle) {
    const Case cases[] = {
        {"MOV dp,A", {0xC4, 0xFA}, 2, 0, 0, 4, 4},
        {"MOV dp,X", {0xD8, 0xFA}, 0, 2, 0, 4, 4},
        {"MOV dp,#imm", {0x8F, 0x02, 0xFA}, 0, 0, 0, 5, 5},
        {"MOV dp+X,A", {0xD4, 0xF9}, 2, 1, 0, 5, 5},
        {"MOV !abs,Y", {0xCC, 0xFA, 0x00}, 0, 0, 2, 5, 5},
        {"MOV !abs+Y,A", {0xD6, 0xF9, 0x00}, 2, 0, 1, 6, 6},
        {"MOV (X),A", {0xC6}, 2, 0xFA, 0, 4, 4},
        {"MOV (X)+,A", {0xAF}, 2, 0xFA, 0, 4, 4},
        {"MOV [dp]+Y,A", {0xD7, 0x10}, 2, 0, 3, 7, 7},
        {"MOV dp,dp", {0xFA, 0x20, 0xFA}, 0, 0, 0, 5, 5},
        {"MOVW dp,YA (low byte)", {0xDA, 0xFA}, 2, 0, 0, 5, 4},
        {"MOV1 m.1,C", {0xCA, 0xFA, 0x20}, 0, 0, 0, 6, 6},
        {"SET1 dp.1", {0x22, 0xFA}, 0, 0, 0, 4, 4},
        {"TSET1 !abs", {0x0E, 0xFA, 0x00}, 2, 0, 0, 6, 6},
    };
    for (const Case& c : cases) {
        for (bool stepwise : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (stepwise ? ", stepwise" : ", whole"));
            RunCase(c, 0x00FA, c.cycle, stepwise, 0, 1);
            EXPECT_EQ(Spc.Timers[0].Target, 2);
            EXPECT_EQ(Spc.Timers[0].Output, 0) << "the tick came first";
            RunCase(c, 0x00FA, c.cycle + 1, stepwise, 0, 1);
            EXPECT_EQ(Spc.Timers[0].Output, 1) << "the tick met the new target";
        }
    }
}

} // namespace
