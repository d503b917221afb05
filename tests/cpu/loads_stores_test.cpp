// Loads, stores, compares and bit tests: widths, flags, the wrap mode of each form and the byte
// left on the bus. Every byte costs 8 master cycles here, an internal cycle 6.
#include "cpu_fixture.h"

using namespace cputest;

// Flag rows pick operands that separate one flag from another. CMP of $7F with $80 gives $FF, so N
// is set and carry stays clear for the borrow; an equal CPY sets Z and C together. BIT on memory
// takes N and V from the operand, for a word from bits 15 and 14, but immediate BIT may change
// only Z.
TEST(LoadsStores, LoadsComparesAndBitTests)
{
    // Each row gives the starting registers in the order P, A, X, Y, S, D, DB, then the code, the
    // preset memory and the expected state. In emulation mode $FE + 5 wraps to $03 within the
    // direct page.
    RunCases({
        {"LDA #8 keeps high byte", {kM1X1, 0xABCD}, {0xA9, 0x12}, {}, {.A = 0xAB12, .P = kM1X1, .Cycles = 16, .OpenBus = 0x12}},
        {"LDX #16 zero", {kM1X0, 0, 0x1234}, {0xA2, 0x00, 0x00}, {}, {.X = 0, .P = kM1X0 | 2, .Cycles = 24}},
        {"LDX #16 negative", {kM1X0}, {0xA2, 0x00, 0x80}, {}, {.X = 0x8000, .P = kM1X0 | 0x80, .Cycles = 24}},
        {"CMP #8 less", {kM1X1, 0x7F}, {0xC9, 0x80}, {}, {.P = kM1X1 | 0x80, .Cycles = 16}},
        {"CPY #16 equal", {kM1X0, 0, 0, 0x1234}, {0xC0, 0x34, 0x12}, {}, {.P = kM1X0 | 3, .Cycles = 24}},
        {"CMP #16 borrow", {kM0X1, 0}, {0xC9, 0x01, 0x00}, {}, {.P = kM0X1 | 0x80, .Cycles = 24}},
        {"BIT #8 keeps N and V", {kM1X1 | 0xC0, 0x80}, {0x89, 0xC0}, {}, {.P = kM1X1 | 0xC0, .Cycles = 16}},
        {"BIT d 8", {kM1X1, 0x3F}, {0x24, 0x10}, {{0x10, 0xC0}}, {.P = kM1X1 | 0xC2, .Cycles = 24}},
        {"BIT a 16", {kM0X1, 0}, {0x2C, 0x00, 0x10}, {{0x1000, 0x00}, {0x1001, 0x40}},
         {.P = kM0X1 | 0x42, .Cycles = 40}},
        // 16-bit reads at $FFFF carry into the next bank (the index forms: hardware_addressing_cases.h).
        {"LDA a 16 no wrap", {kM0X0, 0, 0, 0, 0x1FF, 0, 0x7E}, {0xAD, 0xFF, 0xFF}, {{0x7EFFFF, 0x01}, {0x7F0000, 0x02}},
         {.A = 0x0201, .Cycles = 40}},
        {"LDY d,X emu", {kEmu, 0, 0x05}, {0xB4, 0xFE}, {{0x0003, 0x44}}, {.Y = 0x44, .Cycles = 30}},
        {"LDX d,Y native 16", {kM1X0, 0, 0, 0x0010, 0x1FF, 0x0100}, {0xB6, 0x20}, {{0x0130, 0x11}, {0x0131, 0x22}},
         {.X = 0x2211, .Cycles = 38}},
        {"LDA a,X 8 same page", {kM1X1, 0, 0x05, 0, 0x1FF, 0, 0x7E}, {0xBD, 0xF0, 0x12}, {{0x7E12F5, 0x55}},
         {.A = 0x55, .Cycles = 32}},
        {"LDA a,X 8 page crossed", {kM1X1, 0, 0x20, 0, 0x1FF, 0, 0x7E}, {0xBD, 0xF0, 0x12}, {{0x7E1310, 0x56}},
         {.A = 0x56, .Cycles = 38}},
    });
}

// An indexed store spends its internal cycle whether or not the page is crossed, unlike the 8-bit
// loads above: LDA a,X on one page is 4 bytes, 32 cycles, while STA a,X is 32 + 6 = 38.
TEST(LoadsStores, Stores)
{
    // A 16-bit store writes its low byte first, so the high byte is left on the bus. The
    // direct-page word at $FFFF wraps to $0000 in bank 0, while the long indexed one carries from
    // $7EFFFF into $7F0000. STZ starts with A = $FFFF and nonzero memory, so a store of A or a
    // skipped write would show.
    RunCases({
        {"STA a,X 16", {kM0X1, 0x1234, 0x05, 0, 0x1FF, 0, 0x7E}, {0x9D, 0x34, 0x12}, {},
         {.Cycles = 46, .OpenBus = 0x12, .Memory = {{0x7E1239, 0x34}, {0x7E123A, 0x12}}}},
        {"STA a,X 8 no page cross still spends index", {kM1X1, 0x00AA, 0x05, 0, 0x1FF, 0, 0x7E}, {0x9D, 0xF0, 0x12},
         {}, {.Cycles = 38, .OpenBus = 0xAA, .Memory = {{0x7E12F5, 0xAA}}}},
        {"STA a,X 8 page crossed", {kM1X1, 0x00AB, 0x20, 0, 0x1FF, 0, 0x7E}, {0x9D, 0xF0, 0x12}, {},
         {.Cycles = 38, .Memory = {{0x7E1310, 0xAB}}}},
        {"STA d 16 wraps bank", {kM0X1, 0xBEEF, 0, 0, 0x1FF, 0xFF00}, {0x85, 0xFF}, {},
         {.Cycles = 32, .OpenBus = 0xBE, .Memory = {{0x00FFFF, 0xEF}, {0x000000, 0xBE}}}},
        {"STZ a 16", {kM0X1, 0xFFFF, 0, 0, 0x1FF, 0, 0x7E}, {0x9C, 0x00, 0x20}, {{0x7E2000, 0x11}, {0x7E2001, 0x22}},
         {.Cycles = 40, .OpenBus = 0x00, .Memory = {{0x7E2000, 0}, {0x7E2001, 0}}}},
        {"STY d,X emu page wrap", {kEmu, 0, 0x10, 0x77}, {0x94, 0xF8}, {},
         {.Cycles = 30, .Memory = {{0x0008, 0x77}}}},
        {"STA (d),Y spends index", {kM1X1, 0x00CC, 0, 0x01, 0x1FF, 0, 0x7E}, {0x91, 0x40},
         {{0x40, 0x00}, {0x41, 0x30}}, {.Cycles = 46, .OpenBus = 0xCC, .Memory = {{0x7E3001, 0xCC}}}},
        {"STA (d,X) leaves no pointer byte", {kM1X1, 0x00DD, 0x02, 0, 0x1FF, 0, 0x7E}, {0x81, 0x40},
         {{0x42, 0x00}, {0x43, 0x30}}, {.Cycles = 46, .OpenBus = 0xDD, .Memory = {{0x7E3000, 0xDD}}}},
        {"STA al,X 16", {kM0X1, 0x0102, 0x0001}, {0x9F, 0xFF, 0xFF, 0x7E}, {},
         {.Cycles = 48, .Memory = {{0x7F0000, 0x02}, {0x7F0001, 0x01}}}},
    });
}
