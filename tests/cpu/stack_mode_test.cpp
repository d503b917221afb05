// Pushes and pulls, transfers, flag and mode instructions, XBA, BRK, COP, RTI and block moves.
#include "cpu_fixture.h"

using namespace cputest;

// In emulation mode the one-byte PHA wraps inside page 1: a push at 0x0100 leaves S at 0x01FF. The
// two-byte PHD, PEA and PLD step past the page while they run, and only the final S is forced back
// into it. PHD from 0x0100 writes 0x34 there and 0x56 at 0x00FF, then S goes from 0x00FE to
// 0x01FE. The PLD case plants 0x77 at 0x0100, which a wrapped pull would pick up instead of the
// zero at 0x0200.
TEST(StackAndModes, PushesAndPulls)
{
    // Cycle totals count 8 for a byte fetched, pushed or pulled and 6 for an internal cycle, so
    // PHA 16 is 8 + 6 + 8 + 8 = 30. PER adds its offset to the address after the instruction:
    // 0x8003 + 0x0010 = 0x8013, and backwards 0x8003 + 0xFFF0 wraps to 0x7FF3.
    RunCases({
        {"PHA emu S=$0100", {kEmu, 0x12AB, 0, 0, 0x0100}, {0x48}, {},
         {.S = 0x01FF, .Cycles = 22, .OpenBus = 0xAB, .Memory = {{0x0100, 0xAB}}}},
        {"PHA 16", {kM0X1, 0x12AB, 0, 0, 0x01FF}, {0x48}, {},
         {.S = 0x01FD, .Cycles = 30, .OpenBus = 0xAB, .Memory = {{0x01FF, 0x12}, {0x01FE, 0xAB}}}},
        {"PHD emu S=$0100", {kEmu, 0, 0, 0, 0x0100, 0x3456}, {0x0B}, {},
         {.S = 0x01FE, .Cycles = 30, .Memory = {{0x0100, 0x34}, {0x00FF, 0x56}}}},
        {"PHP packs the flags", {kM1X0 | 0xC3}, {0x08}, {}, {.S = 0x01FE, .Cycles = 22, .Memory = {{0x01FF, 0xE3}}}},
        {"PLD emu S=$01FF", {kEmu, 0, 0, 0, 0x01FF}, {0x2B}, {{0x0200, 0x00}, {0x0201, 0x00}, {0x0100, 0x77}},
         {.S = 0x0101, .D = 0, .P = kEmu | 2, .Cycles = 36}},
        {"PLA 16", {kM0X1, 0, 0, 0, 0x01FD}, {0x68}, {{0x01FE, 0x34}, {0x01FF, 0x92}},
         {.A = 0x9234, .S = 0x01FF, .P = kM0X1 | 0x80, .Cycles = 36, .OpenBus = 0x92}},
        {"PLX 8", {kM1X1, 0, 0x0055, 0, 0x01FE}, {0xFA}, {{0x01FF, 0x00}}, {.X = 0, .P = kM1X1 | 2, .Cycles = 28}},
        {"PLP native sets X", {kM0X0, 0, 0x1234, 0x5678, 0x01FE}, {0x28}, {{0x01FF, 0x10}},
         {.X = 0x34, .Y = 0x78, .P = kM0X1, .Cycles = 28}},
        {"PLP emu keeps M and X", {kEmu, 0, 0, 0, 0x01FE}, {0x28}, {{0x01FF, 0x00}}, {.P = kE | kM | kX, .Cycles = 28}},
        {"PEA emu S=$0100", {kEmu, 0, 0, 0, 0x0100}, {0xF4, 0x34, 0x12}, {},
         {.S = 0x01FE, .Cycles = 40, .Memory = {{0x0100, 0x12}, {0x00FF, 0x34}}}},
        // PER: 6 cycles (opcode, two operand bytes, an internal cycle, two pushes): 5 x 8 + 6.
        {"PER", {kM1X1, 0, 0, 0, 0x01FF}, {0x62, 0x10, 0x00}, {}, {.S = 0x01FD, .Cycles = 46,
          .Memory = {{0x01FF, 0x80}, {0x01FE, 0x13}}}},
        {"PER backwards, native 16-bit", {kM0X0, 0, 0, 0, 0x1FFF}, {0x62, 0xF0, 0xFF}, {}, {.S = 0x1FFD, .Cycles = 46,
          .Memory = {{0x1FFF, 0x7F}, {0x1FFE, 0xF3}}}},
        {"PEI native DL!=0", {kM1X1, 0, 0, 0, 0x01FF, 0x0001}, {0xD4, 0x10}, {{0x0011, 0xCD}, {0x0012, 0xAB}},
         {.S = 0x01FD, .Cycles = 54, .Memory = {{0x01FF, 0xAB}, {0x01FE, 0xCD}}}},
    });
}

// The destination sets the width of a transfer: with M set, TXA replaces only the low byte of A,
// so 0xAB00 and 0x1234 give 0xAB34. TCD moves 16 bits even with M set. XBA takes N from the new
// low byte 0x80, although A is 16 bits wide here and bit 15 of 0x1280 is clear.
TEST(StackAndModes, TransfersFlagsAndModes)
{
    // XCE swaps carry with E, and entering emulation cuts the state down at once: M and X go on,
    // the index high bytes are lost and S moves from 0x1FF0 to 0x01F0.
    RunCases({
        {"TAX 8", {kM0X1, 0x1280}, {0xAA}, {}, {.X = 0x80, .P = kM0X1 | 0x80, .Cycles = 14}},
        {"TSX 16", {kM1X0, 0, 0, 0, 0x1FF0}, {0xBA}, {}, {.X = 0x1FF0, .Cycles = 14}},
        {"TXA M1 X0", {kM1X0, 0xAB00, 0x1234}, {0x8A}, {}, {.A = 0xAB34, .Cycles = 14}},
        {"TCD", {kM1X1, 0x8000}, {0x5B}, {}, {.D = 0x8000, .P = kM1X1 | 0x80, .Cycles = 14}},
        {"TCS emu", {kEmu, 0x1234}, {0x1B}, {}, {.S = 0x0134, .Cycles = 14}},
        {"TXS native", {kM1X0, 0, 0x1234}, {0x9A}, {}, {.S = 0x1234, .Cycles = 14}},
        {"INX 8 wraps", {kM1X1, 0, 0xFF}, {0xE8}, {}, {.X = 0, .P = kM1X1 | 2, .Cycles = 14}},
        {"DEY 16", {kM1X0, 0, 0, 0}, {0x88}, {}, {.Y = 0xFFFF, .P = kM1X0 | 0x80, .Cycles = 14}},
        {"SEC", {kM1X1}, {0x38}, {}, {.P = kM1X1 | 1, .Cycles = 14}},
        {"CLV", {kM1X1 | 0x40}, {0xB8}, {}, {.P = kM1X1, .Cycles = 14}},
        {"SED", {kM1X1}, {0xF8}, {}, {.P = kM1X1 | kD, .Cycles = 14}},
        {"SEP #$10 clears index high bytes", {kM0X0, 0, 0x1234, 0x5678}, {0xE2, 0x10}, {},
         {.X = 0x34, .Y = 0x78, .P = kM0X1, .Cycles = 22}},
        {"REP #$30 in emulation keeps M and X", {kEmu}, {0xC2, 0x30}, {}, {.P = kEmu, .Cycles = 22}},
        {"REP #$C3 clears flags", {kM1X1 | 0xC3}, {0xC2, 0xC3}, {}, {.P = kM1X1, .Cycles = 22}},
        {"SEP #$C3 sets flags", {kM1X1}, {0xE2, 0xC3}, {}, {.P = kM1X1 | 0xC3, .Cycles = 22}},
        {"XCE to emulation", {kM0X0 | 1, 0, 0x1234, 0x5678, 0x1FF0}, {0xFB}, {},
         {.X = 0x34, .Y = 0x78, .S = 0x01F0, .P = kE | kM | kX, .Cycles = 14}},
        {"XCE to native", {kEmu}, {0xFB}, {}, {.P = kM | kX | kI | 1, .Cycles = 14}},
        {"XBA", {kM0X1, 0x8012}, {0xEB}, {}, {.A = 0x1280, .P = kM0X1 | 0x80, .Cycles = 20}},
        {"NOP", {kM1X1}, {0xEA}, {}, {.PC = 0x8001, .Cycles = 14}},
        // WDM: 2 cycles, a two-byte NOP (opcode and its operand byte).
        {"WDM", {kM1X1}, {0x42, 0x00}, {}, {.PC = 0x8002, .Cycles = 16}},
        {"WDM emulation", {kEmu}, {0x42, 0xFF, 0xEA}, {}, {.PC = 0x8002, .Cycles = 16}},
    });
}

TEST(StackAndModes, SoftwareInterruptsAndReturn)
{
    // Native mode also pushes the program bank, 0x12 from the start address 0x128000, hence 8 x 8
    // = 64 cycles against 7 x 8 = 56. RTI mirrors this with four pulls or three.
    RunCases({
        {"BRK emu", {kEmu & ~kI, 0, 0, 0, 0x01FF}, {0x00, 0xEE}, {{0xFFFE, 0x00}, {0xFFFF, 0xC0}},
         {.S = 0x01FC, .P = kEmu, .PC = 0xC000, .Cycles = 56, .OpenBus = 0xC0,
          .Memory = {{0x01FF, 0x80}, {0x01FE, 0x02}, {0x01FD, 0x30}}}},
        {"BRK native", {kM1X1 | kD | 1, 0, 0, 0, 0x01FF}, {0x00, 0xEE}, {{0xFFE6, 0x00}, {0xFFE7, 0xD0}}, 
         {.S = 0x01FB, .P = kM1X1 | kI | 1, .PC = 0xD000, .Cycles = 64,
          .Memory = {{0x01FF, 0x12}, {0x01FE, 0x80}, {0x01FD, 0x02}, {0x01FC, 0x39}}}, 0x128000},
        {"COP emu", {kEmu, 0, 0, 0, 0x01FF}, {0x02, 0x00}, {{0xFFF4, 0x00}, {0xFFF5, 0xE0}},
         {.S = 0x01FC, .PC = 0xE000, .Cycles = 56}},
        {"RTI native", {kM0X0, 0, 0x1234, 0, 0x01FB}, {0x40}, {{0x01FC, 0x31}, {0x01FD, 0x00}, {0x01FE, 0x90}, {0x01FF, 0x05}},
         {.X = 0x34, .S = 0x01FF, .P = kM1X1 | 1, .PC = 0x059000, .Cycles = 52, .OpenBus = 0x05}},
        {"RTI emu", {kEmu, 0, 0, 0, 0x01FC}, {0x40}, {{0x01FD, 0x03}, {0x01FE, 0x00}, {0x01FF, 0x90}},
         {.S = 0x01FF, .P = kE | kM | kX | 3, .PC = 0x9000, .Cycles = 44}},
    });
}

TEST(StackAndModes, BlockMoves)
{
    // One byte per execution; PC steps back until A has counted down past zero.
    Case mvn{"MVN", {kM1X0, 0x0002, 0x1000, 0x2000}, {0x54, 0x7F, 0x7E},
             {{0x7E1000, 0x11}, {0x7E1001, 0x22}, {0x7E1002, 0x33}}, {}};
    Prepare(mvn);
    int passes = 0;
    // The limit of 10 ends the loop if the move never reaches 0x8003, the address after the
    // three-byte instruction.
    while ((Registers.PC != 0x8003) && passes < 10) {
        ASSERT_TRUE(KzvRunCpuPass());
        ++passes;
    }
    EXPECT_EQ(passes, 3);
    // A holds the byte count less one: 2 moves three bytes and ends at 0xFFFF.
    EXPECT_EQ(Registers.A, 0xFFFF);
    EXPECT_EQ(Registers.X, 0x1003);
    EXPECT_EQ(Registers.Y, 0x2003);
    EXPECT_EQ(Registers.DB, 0x7F);
    EXPECT_EQ(Flat()[0x7F2000], 0x11);
    EXPECT_EQ(Flat()[0x7F2002], 0x33);
    // The instruction is fetched again for each byte: opcode 8, two bank bytes 16, read 8, write 8
    // and 12 internal make 52 a pass, 156 in all.
    EXPECT_EQ(Cpu.Cycles, 3 * (8 + 16 + 8 + 8 + 12));

    // The MVP case stops after the first of two bytes, so PC is back at 0x8000 and the 8-bit
    // indexes have gone from 0x00 to 0xFF.
    RunCases({
        {"MVN A=0 moves one byte", {kM1X1, 0, 0x10, 0x20}, {0x54, 0x00, 0x7E}, {{0x7E0010, 0x99}},
         {.A = 0xFFFF, .X = 0x11, .Y = 0x21, .DB = 0, .PC = 0x8003, .Cycles = 52, .OpenBus = 0x99,
          .Memory = {{0x000020, 0x99}}}},
        {"MVP 8-bit index wraps", {kM1X1, 0x0001, 0x00, 0x00}, {0x44, 0x7F, 0x7E}, {{0x7E0000, 0x42}},
         {.A = 0, .X = 0xFF, .Y = 0xFF, .PC = 0x8000, .Cycles = 52, .Memory = {{0x7F0000, 0x42}}}},
    });
}
