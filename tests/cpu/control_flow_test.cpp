// Branches, jumps, calls and returns, with the stack rules of both modes.
#include "cpu_fixture.h"

using namespace cputest;

// Each row runs twice through RunCases, once by the run loop and once from the Slow table; open
// bus is compared only in the first run. Relative targets count from the byte after the operand:
// BRA with $FC at $8000 gives $8002 - 4 = $7FFE. A taken branch adds 6 cycles to the 16 of its two
// bytes, and an emulation-mode page change another 6, hence 16, 22 and 28.
TEST(ControlFlow, BranchesAndJumps)
{
    RunCases({
        {"BNE not taken", {kM1X1 | 2}, {0xD0, 0x10}, {}, {.PC = 0x8002, .Cycles = 16, .OpenBus = 0x10}},
        {"BNE taken forward", {kM1X1}, {0xD0, 0x10}, {}, {.PC = 0x8012, .Cycles = 22}},
        {"BRA backward", {kM1X1}, {0x80, 0xFC}, {}, {.PC = 0x7FFE, .Cycles = 22}},
        {"BEQ taken", {kM1X1 | 2}, {0xF0, 0x02}, {}, {.PC = 0x8004, .Cycles = 22}},
        {"BCS not taken", {kM1X1}, {0xB0, 0x02}, {}, {.PC = 0x8002, .Cycles = 16}},
        {"BMI taken", {kM1X1 | 0x80}, {0x30, 0x02}, {}, {.PC = 0x8004, .Cycles = 22}},
        {"BVS taken", {kM1X1 | 0x40}, {0x70, 0x02}, {}, {.PC = 0x8004, .Cycles = 22}},
        // Emulation mode: one more cycle when the branch changes page; native mode none.
        {"BRA emu page cross", {kEmu}, {0x80, 0x20}, {}, {.PC = 0x1110, .Cycles = 28}, 0x0010EE},
        {"BRA native page cross", {kM1X1}, {0x80, 0x20}, {}, {.PC = 0x1110, .Cycles = 22}, 0x0010EE},
        {"BRA wraps in the bank", {kM1X1}, {0x80, 0x20}, {}, {.PC = 0x120010, .Cycles = 22}, 0x12FFEE},
        {"BRL", {kM1X1}, {0x82, 0x00, 0x10}, {}, {.PC = 0x9003, .Cycles = 30, .OpenBus = 0x10}},
        {"JMP a", {kM1X1}, {0x4C, 0x34, 0x12}, {}, {.PC = 0x1234, .Cycles = 24, .OpenBus = 0x12}},
        {"JML al", {kM1X1}, {0x5C, 0x56, 0x34, 0x12}, {}, {.PC = 0x123456, .Cycles = 32, .OpenBus = 0x12}},
        {"JMP (a) no page wrap", {kM1X1}, {0x6C, 0xFF, 0x10}, {{0x10FF, 0x78}, {0x1100, 0x56}, {0x1000, 0x99}},
         {.PC = 0x5678, .Cycles = 40, .OpenBus = 0x56}},
        {"JML [a] at $FFFF", {kM1X1}, {0xDC, 0xFF, 0xFF}, {{0x00FFFF, 0x11}, {0x010000, 0x22}, {0x010001, 0x33}},
         {.PC = 0x332211, .Cycles = 48, .OpenBus = 0x33}},
        {"JMP (a,X)", {kM1X1, 0, 0x04}, {0x7C, 0x00, 0x90}, {{0x009004, 0xCD}, {0x009005, 0xAB}},
         {.PC = 0xABCD, .Cycles = 46, .OpenBus = 0xAB}},
    });
}

// The pushed return address is that of the call's last byte, so JSR at $8000 stores $8002 and the
// return adds one: RTS pulls $1233 and lands on $1234. In emulation mode JSR and RTS wrap inside
// page 1 on each byte, while JSL and RTL run past the page and only the final S is put back: JSL
// from $0100 writes down to $00FE, yet ends with S = $01FD.
TEST(ControlFlow, CallsAndReturns)
{
    RunCases({
        {"JSR a emu S=$0100", {kEmu, 0, 0, 0, 0x0100}, {0x20, 0x00, 0x90}, {},
         {.S = 0x01FE, .PC = 0x9000, .Cycles = 46, .Memory = {{0x0100, 0x80}, {0x01FF, 0x02}}}},
        {"JSR a native", {kM1X1, 0, 0, 0, 0x1FF0}, {0x20, 0x00, 0x90}, {},
         {.S = 0x1FEE, .PC = 0x9000, .Cycles = 46, .Memory = {{0x1FF0, 0x80}, {0x1FEF, 0x02}}}},
        {"JSL emu S=$0100", {kEmu, 0, 0, 0, 0x0100}, {0x22, 0x00, 0x90, 0x12}, {},
         {.S = 0x01FD, .PC = 0x129000, .Cycles = 62, .Memory = {{0x0100, 0x00}, {0x00FF, 0x80}, {0x00FE, 0x03}}}},
        {"JSR (a,X) native", {kM1X1, 0, 0x02, 0, 0x01FF}, {0xFC, 0x00, 0x90}, {{0x9002, 0x00}, {0x9003, 0xA0}},
         {.S = 0x01FD, .PC = 0xA000, .Cycles = 62, .Memory = {{0x01FF, 0x80}, {0x01FE, 0x02}}}},
        {"RTS emu S=$01FF", {kEmu, 0, 0, 0, 0x01FF}, {0x60}, {{0x0100, 0x33}, {0x0101, 0x12}},
         {.S = 0x0101, .PC = 0x1234, .Cycles = 42}},
        {"RTS native S=$FFFF", {kM1X1, 0, 0, 0, 0xFFFF}, {0x60}, {{0x0000, 0x33}, {0x0001, 0x12}},
         {.S = 0x0001, .PC = 0x1234, .Cycles = 42}},
        {"RTL native", {kM1X1, 0, 0, 0, 0x01FC}, {0x6B}, {{0x01FD, 0xFF}, {0x01FE, 0xFF}, {0x01FF, 0x7E}},
         {.S = 0x01FF, .PC = 0x7E0000, .Cycles = 44}},
        {"RTL emu keeps page 1", {kEmu, 0, 0, 0, 0x01FE}, {0x6B}, {{0x01FF, 0x10}, {0x0200, 0x20}, {0x0201, 0x05}},
         {.S = 0x0101, .PC = 0x052011, .Cycles = 44}},
    });
}

// A Slow JSL leaves the old program bank on the bus; a fast one leaves the bus alone.
TEST(ControlFlow, JslOpenBus)
{
    // Starts in bank 5 so that the old bank differs from the target bank $12 and from the $77
    // marker.
    Case c{"JSL", {kM1X1, 0, 0, 0, 0x01FF}, {0x22, 0x00, 0x90, 0x12}, {}, {}, 0x058000};
    Prepare(c);
    // Must follow Prepare, which clears the open bus value.
    CpuOpenBus = 0x77;
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(CpuOpenBus, 0x77);
    Prepare(c);
    // Calling the handler directly skips the run loop, so the opcode fetch is charged and PC moved
    // to the operand by hand.
    Cpu.Cycles += Cpu.MemSpeed;
    Registers.PC++;
    CpuOpcodeTables[kzvop::TableSlow][0x22]();
    EXPECT_EQ(CpuOpenBus, 0x05);
    EXPECT_EQ((Registers.PB << 16) | Registers.PC, 0x129000);
}

// A taken branch into another 4 KiB block renews the fetch base; within the block only PC moves.
TEST(ControlFlow, BranchAcrossFetchBlocks)
{
    // $808FF2 + $20 = $809012, just over the block edge at $809000.
    Case c{"BNE", {kM1X1}, {0xD0, 0x20}, {}, {.PC = 0x809012}, 0x808FF0};
    Prepare(c);
    // Set after Prepare, because its MapFlat call rewrites every map entry.
    Memory.ReadMap[KzvMapIndex(0x809000)] = BlockNone; // the next block is not plain memory
    ASSERT_TRUE(KzvRunCpuPass());
    Check(c, "fast");
    EXPECT_EQ(Cpu.FetchBase, 0u);
    // PrepareProcessor alone keeps the map as it is, so the blocked entry is put back here.
    MapFlat();

    // $E0 is -32: $808FF2 - $20 = $808FD2, still in the starting block.
    Case back{"BNE back", {kM1X1}, {0xD0, 0xE0}, {}, {.PC = 0x808FD2}, 0x808FF0};
    Prepare(back);
    const uintptr_t base = Cpu.FetchBase;
    ASSERT_TRUE(KzvRunCpuPass());
    Check(back, "fast");
    EXPECT_EQ(Cpu.FetchBase, base);
}
