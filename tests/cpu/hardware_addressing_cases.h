// Addressing cases where the processor's own behaviour is easy to get wrong: 16-bit absolute
// accesses at $FFFF, the (d,X) pointer in emulation mode, and the stack of the instructions the
// 65C816 added to the 6502 set in emulation mode. Shared by the main processor's tests and the
// SA-1's, which must give the same registers and memory.
#pragma once
#include <vector>

#include "cpu_fixture.h"

namespace cputest {

// A 16-bit absolute access at DB:$FFFF takes its second byte from DB+1:$0000 for every instruction.
inline std::vector<Case> AbsoluteCarryCases()
{
    const Regs in{kM0X0, 0x0100, 0xCAFE, 0xBEEF, 0x01FF, 0, 0x7E};
    const std::vector<Byte> ones = {{0x7EFFFF, 0x01}, {0x7F0000, 0x02}, {0x7E0000, 0x09}};
    Regs zeroIndex = in;
    zeroIndex.X = zeroIndex.Y = 0;
    return {
        {"LDX a", in, {0xAE, 0xFF, 0xFF}, ones, {.X = 0x0201, .Cycles = 40}},
        {"LDY a", in, {0xAC, 0xFF, 0xFF}, ones, {.Y = 0x0201, .Cycles = 40}},
        {"LDX a,Y", zeroIndex, {0xBE, 0xFF, 0xFF}, ones, {.X = 0x0201, .Cycles = 46}},
        {"LDY a,X", zeroIndex, {0xBC, 0xFF, 0xFF}, ones, {.Y = 0x0201, .Cycles = 46}},
        {"STX a", in, {0x8E, 0xFF, 0xFF}, {},
         {.Cycles = 40, .Memory = {{0x7EFFFF, 0xFE}, {0x7F0000, 0xCA}, {0x7E0000, 0x00}}}},
        {"STY a", in, {0x8C, 0xFF, 0xFF}, {},
         {.Cycles = 40, .Memory = {{0x7EFFFF, 0xEF}, {0x7F0000, 0xBE}, {0x7E0000, 0x00}}}},
        {"TSB a", in, {0x0C, 0xFF, 0xFF}, {},
         {.P = kM0X0 | 2, .Cycles = 62, .Memory = {{0x7EFFFF, 0x00}, {0x7F0000, 0x01}, {0x7E0000, 0x00}}}},
        {"TRB a", in, {0x1C, 0xFF, 0xFF}, {{0x7EFFFF, 0xFF}, {0x7F0000, 0xFF}, {0x7E0000, 0xFF}},
         {.P = kM0X0, .Cycles = 62, .Memory = {{0x7EFFFF, 0xFF}, {0x7F0000, 0xFE}, {0x7E0000, 0xFF}}}},
        {"CPX a", {kM0X0, 0, 0x0201, 0, 0x01FF, 0, 0x7E}, {0xEC, 0xFF, 0xFF}, ones, {.P = kM0X0 | 3, .Cycles = 40}},
    };
}

// Emulation mode, (d,X) with DL != 0: the pointer's high byte wraps within the page of its low
// byte; (d) keeps the native rule.
inline std::vector<Case> IndexedIndirectCases()
{
    const std::vector<Byte> pointer = {{0x0002FF, 0x34}, {0x000200, 0x12}, {0x000300, 0x56},
                                       {0x7E1234, 0x99}, {0x7E5634, 0x66}};
    return {
        {"LDA (d,X) emu DL!=0", {kEmu, 0, 0xEE, 0, 0x01FF, 0x011A, 0x7E}, {0xA1, 0xF7}, pointer,
         {.A = 0x99, .Cycles = 52, .OpenBus = 0x99}},
        {"STA (d,X) emu DL!=0", {kEmu, 0x00AB, 0xEE, 0, 0x01FF, 0x011A, 0x7E}, {0x81, 0xF7}, pointer,
         {.Cycles = 52, .Memory = {{0x7E1234, 0xAB}, {0x7E5634, 0x66}}}},
        {"LDA (d,X) native", {kM1X1, 0, 0xEE, 0, 0x01FF, 0x011A, 0x7E}, {0xA1, 0xF7}, pointer,
         {.A = 0x66, .Cycles = 52}},
        {"LDA (d) emu DL!=0 crosses the page", {kEmu, 0, 0, 0, 0x01FF, 0x0101, 0x7E}, {0xB2, 0xFE},
         {{0x0001FF, 0x34}, {0x000200, 0x12}, {0x000100, 0x56}, {0x7E1234, 0x99}, {0x7E5634, 0x66}},
         {.A = 0x99, .Cycles = 46}},
    };
}

// Emulation mode: the added instructions use the full 16-bit S and return it to page 1 after;
// the 6502's own stack instructions wrap within page 1. PEI reads its pointer as in native mode.
inline std::vector<Case> EmulationStackCases()
{
    return {
        {"PLB S=$01FF", {kEmu, 0, 0, 0, 0x01FF}, {0xAB}, {{0x0200, 0x80}, {0x0100, 0x11}},
         {.S = 0x0100, .DB = 0x80, .P = kEmu | 0x80, .Cycles = 28, .OpenBus = 0x80}},
        {"PLD S=$01FF", {kEmu, 0, 0, 0, 0x01FF}, {0x2B}, {{0x0200, 0x34}, {0x0201, 0x12}, {0x0100, 0x77}},
         {.S = 0x0101, .D = 0x1234, .Cycles = 36}},
        {"PEI S=$0100", {kEmu, 0, 0, 0, 0x0100}, {0xD4, 0x10}, {{0x0010, 0xCD}, {0x0011, 0xAB}},
         {.S = 0x01FE, .Memory = {{0x0100, 0xAB}, {0x00FF, 0xCD}, {0x01FF, 0x00}}}},
        // PEI's pointer takes no 6502 page wrap, also with DL = 0; it stays in bank 0.
        {"PEI D=$0200 ($FF)", {kEmu, 0, 0, 0, 0x01FF, 0x0200}, {0xD4, 0xFF},
         {{0x0002FF, 0xCD}, {0x000300, 0xAB}, {0x000200, 0x11}},
         {.S = 0x01FD, .Cycles = 48, .Memory = {{0x01FF, 0xAB}, {0x01FE, 0xCD}}}},
        {"PEI D=$FF00 ($FF)", {kEmu, 0, 0, 0, 0x01FF, 0xFF00}, {0xD4, 0xFF},
         {{0x00FFFF, 0x34}, {0x000000, 0x12}, {0x00FF00, 0x99}, {0x010000, 0x77}},
         {.S = 0x01FD, .Cycles = 48, .Memory = {{0x01FF, 0x12}, {0x01FE, 0x34}}}},
        {"PEA S=$0100", {kEmu, 0, 0, 0, 0x0100}, {0xF4, 0x34, 0x12}, {},
         {.S = 0x01FE, .Cycles = 40, .Memory = {{0x0100, 0x12}, {0x00FF, 0x34}}}},
        {"PER S=$0100", {kEmu, 0, 0, 0, 0x0100}, {0x62, 0x10, 0x00}, {},
         {.S = 0x01FE, .Cycles = 46, .Memory = {{0x0100, 0x80}, {0x00FF, 0x13}}}},
        {"PHD S=$0100", {kEmu, 0, 0, 0, 0x0100, 0x3456}, {0x0B}, {},
         {.S = 0x01FE, .Cycles = 30, .Memory = {{0x0100, 0x34}, {0x00FF, 0x56}}}},
        {"JSL S=$0100", {kEmu, 0, 0, 0, 0x0100}, {0x22, 0x00, 0x90, 0x05}, {},
         {.S = 0x01FD, .PC = 0x059000, .Memory = {{0x0100, 0x00}, {0x00FF, 0x80}, {0x00FE, 0x03}}}},
        {"RTL S=$01FF", {kEmu, 0, 0, 0, 0x01FF}, {0x6B}, {{0x0200, 0x02}, {0x0201, 0x90}, {0x0202, 0x05}},
         {.S = 0x0102, .PC = 0x059003}},
        {"PLA S=$01FF wraps", {kEmu, 0, 0, 0, 0x01FF}, {0x68}, {{0x0100, 0x42}, {0x0200, 0x99}},
         {.A = 0x42, .S = 0x0100, .Cycles = 28}},
        {"PLP S=$01FF wraps", {kEmu, 0, 0, 0, 0x01FF}, {0x28}, {{0x0100, 0x01}, {0x0200, 0x80}},
         {.S = 0x0100, .P = kE | kM | kX | 1, .Cycles = 28}},
        {"PHB S=$0100 wraps", {kEmu, 0, 0, 0, 0x0100, 0, 0x5A}, {0x8B}, {},
         {.S = 0x01FF, .Cycles = 22, .Memory = {{0x0100, 0x5A}}}},
        {"RTS S=$01FF wraps", {kEmu, 0, 0, 0, 0x01FF}, {0x60}, {{0x0100, 0x02}, {0x0101, 0x90}, {0x0200, 0x77}},
         {.S = 0x0101, .PC = 0x9003}},
    };
}

} // namespace cputest
