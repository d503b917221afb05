// ORA, AND, EOR, ADC and SBC: binary and decimal results with their flags in both widths, and
// the operand addressing of the accumulator group.
#include "cpu_fixture.h"

using namespace cputest;

namespace {

struct ArithRow {
    bool Sbc;
    bool Wide;
    bool Decimal;
    uint16_t A, Operand;
    int CarryIn;
    uint16_t AOut;
    int C, V;
};

// P after the instruction: the flags of the result over the input mode bits.
uint16_t FlagsFor(uint16_t modeBits, uint16_t result, bool wide, int c, int v)
{
    const bool n = wide ? (result & 0x8000) : (result & 0x80);
    const bool z = wide ? result == 0 : (result & 0xFF) == 0;
    return static_cast<uint16_t>(modeBits | (c ? 1 : 0) | (z ? 2 : 0) | (v ? 0x40 : 0) | (n ? 0x80 : 0));
}

} // namespace

TEST(Arithmetic, AdcSbcBinaryAndDecimal)
{
    const ArithRow rows[] = {
        {false, false, false, 0x7F, 0x01, 0, 0x80, 0, 1},   {false, false, false, 0xFF, 0x01, 0, 0x00, 1, 0},
        {false, false, false, 0x80, 0x80, 0, 0x00, 1, 1},   {true, false, false, 0x00, 0x01, 1, 0xFF, 0, 0},
        {true, false, false, 0x80, 0x01, 1, 0x7F, 1, 1},    {true, false, false, 0x05, 0x05, 0, 0xFF, 0, 0},
        {false, false, true, 0x15, 0x27, 0, 0x42, 0, 0},    {false, false, true, 0x99, 0x01, 0, 0x00, 1, 0},
        {false, false, true, 0x58, 0x46, 1, 0x05, 1, 1},    {false, false, true, 0x79, 0x10, 0, 0x89, 0, 1},
        {false, false, true, 0x50, 0x50, 0, 0x00, 1, 1},    {false, false, true, 0x0F, 0x00, 0, 0x15, 0, 0},
        {false, false, true, 0x0A, 0x0A, 0, 0x1A, 0, 0},    {false, false, true, 0x9A, 0x00, 0, 0x00, 1, 0},
        {false, false, true, 0xA0, 0x00, 0, 0x00, 1, 0},    {false, false, true, 0xFF, 0xFF, 1, 0x55, 1, 0},
        {true, false, true, 0x42, 0x15, 1, 0x27, 1, 0},     {true, false, true, 0x00, 0x01, 1, 0x99, 0, 0},
        {true, false, true, 0x10, 0x01, 1, 0x09, 1, 0},     {true, false, true, 0x00, 0x00, 0, 0x99, 0, 0},
        {true, false, true, 0x80, 0x01, 1, 0x79, 1, 1},     {true, false, true, 0x0A, 0x00, 1, 0x0A, 1, 0},
        {true, false, true, 0x00, 0x0A, 1, 0x90, 0, 0},     {true, false, true, 0x00, 0xFF, 1, 0xAB, 0, 0},
        {false, true, false, 0x7FFF, 0x0001, 0, 0x8000, 0, 1}, {false, true, false, 0xFFFF, 0x0001, 0, 0x0000, 1, 0},
        {false, true, true, 0x1999, 0x0001, 0, 0x2000, 0, 0},  {false, true, true, 0x9999, 0x0001, 0, 0x0000, 1, 0},
        {false, true, true, 0x0F0F, 0x0000, 0, 0x1515, 0, 0},  {true, true, false, 0x8000, 0x0001, 1, 0x7FFF, 1, 1},
        {true, true, false, 0x0000, 0x0001, 1, 0xFFFF, 0, 0},  {true, true, true, 0x1000, 0x0001, 1, 0x0999, 1, 0},
        {true, true, true, 0x0000, 0x0001, 1, 0x9999, 0, 0},
    };
    std::vector<Case> cases;
    for (const ArithRow &r : rows) {
        const uint16_t mode = static_cast<uint16_t>((r.Wide ? kM0X1 : kM1X1) | (r.Decimal ? kD : 0));
        Case c;
        c.Name = std::string(r.Sbc ? "SBC" : "ADC") + (r.Wide ? "16" : "8") + (r.Decimal ? " dec " : " bin ") +
                 std::to_string(r.A) + "," + std::to_string(r.Operand) + "," + std::to_string(r.CarryIn);
        // The high byte of A must survive an 8-bit operation, even with a carry out.
        const uint16_t a = r.Wide ? r.A : static_cast<uint16_t>(0x3400 | r.A);
        c.In.P = static_cast<uint16_t>(mode | (r.CarryIn ? 1 : 0));
        c.In.A = a;
        c.Code = {static_cast<uint8_t>(r.Sbc ? 0xE9 : 0x69), static_cast<uint8_t>(r.Operand)};
        if (r.Wide)
            c.Code.push_back(static_cast<uint8_t>(r.Operand >> 8));
        c.Out.A = r.Wide ? r.AOut : (0x3400 | r.AOut);
        c.Out.P = FlagsFor(mode, r.AOut, r.Wide, r.C, r.V);
        c.Out.Cycles = r.Wide ? 24 : 16; // decimal mode costs nothing extra
        cases.push_back(c);
    }
    RunCases(cases);
}

TEST(Arithmetic, LogicOperationsKeepCarryAndOverflow)
{
    // C and V set going in; the logic operations leave them. Z byte of a 16-bit result.
    const uint16_t in = static_cast<uint16_t>(kM0X1 | 0x41);
    RunCases({
        {"ORA #16", {in, 0x0F00}, {0x09, 0xF0, 0x00}, {}, {.A = 0x0FF0, .P = in, .Cycles = 24}},
        {"AND #16 zero", {in, 0x0F00}, {0x29, 0xFF, 0x00}, {}, {.A = 0x0000, .P = in | 2, .Cycles = 24}},
        {"AND #16 $0100", {in, 0x0100}, {0x29, 0x00, 0x01}, {}, {.A = 0x0100, .P = in, .Cycles = 24}},
        {"EOR #16 negative", {in, 0x7FFF}, {0x49, 0xFF, 0xFF}, {}, {.A = 0x8000, .P = in | 0x80, .Cycles = 24}},
        {"EOR #8 keeps high byte", {kM1X1 | 0x41, 0xAB80}, {0x49, 0x80}, {}, {.A = 0xAB00, .P = kM1X1 | 0x43, .Cycles = 16}},
    });
}

// Where the operand comes from in each addressing mode, with the wraps and the internal cycles.
// Every byte costs 8 master cycles here, an internal cycle 6.
TEST(Arithmetic, AddressingModes)
{
    RunCases({
        // d,X in emulation mode wraps in the page only when DL = 0.
        {"LDA d,X emu D=0", {kEmu, 0, 0x20}, {0xB5, 0xF0}, {{0x000010, 0x5A}, {0x000110, 0x11}},
         {.A = 0x5A, .Cycles = 30, .OpenBus = 0x5A}},
        {"LDA d,X emu D=$0100", {kEmu, 0, 0x20, 0, 0x1FF, 0x0100}, {0xB5, 0xF0}, {{0x000110, 0x6B}},
         {.A = 0x6B, .Cycles = 30}},
        {"LDA d,X emu D=$0001", {kEmu, 0, 0x20, 0, 0x1FF, 0x0001}, {0xB5, 0xF0}, {{0x000111, 0x7C}},
         {.A = 0x7C, .Cycles = 36}},
        {"LDA d,X native wraps bank 0", {kM1X1, 0, 0x10, 0, 0x1FF, 0xFFF0}, {0xB5, 0x20}, {{0x000020, 0x3C}},
         {.A = 0x3C, .Cycles = 36}},
        // (d) pointers stay in bank 0, and in the page in emulation mode.
        {"LDA (d) native pointer wraps bank", {kM1X1, 0, 0, 0, 0x1FF, 0xFF00, 0x7E}, {0xB2, 0xFF},
         {{0x00FFFF, 0x34}, {0x000000, 0x12}, {0x7E1234, 0x99}}, {.A = 0x99, .Cycles = 40}},
        {"LDA (d) emu pointer wraps page", {kEmu, 0, 0, 0, 0x1FF, 0x0100, 0x7E}, {0xB2, 0xFF},
         {{0x0001FF, 0x78}, {0x000100, 0x56}, {0x7E5678, 0x42}}, {.A = 0x42, .Cycles = 40}},
        {"LDA (d,X) emu", {kEmu, 0, 0x04, 0, 0x1FF, 0, 0x7E}, {0xA1, 0xFE},
         {{0x000002, 0x00}, {0x000003, 0x20}, {0x7E2000, 0x21}}, {.A = 0x21, .Cycles = 46, .OpenBus = 0x21}},
        // (d),Y: 8-bit index spends the index cycle only on a page crossing.
        {"LDA (d),Y cross", {kM1X1, 0, 0, 0x20, 0x1FF, 0, 0x7E}, {0xB1, 0x10},
         {{0x000010, 0xF0}, {0x000011, 0x12}, {0x7E1310, 0x01}}, {.A = 0x01, .Cycles = 46}},
        {"LDA (d),Y same page", {kM1X1, 0, 0, 0x20, 0x1FF, 0, 0x7E}, {0xB1, 0x10},
         {{0x000010, 0x00}, {0x000011, 0x12}, {0x7E1220, 0x02}}, {.A = 0x02, .Cycles = 40}},
        {"LDA (d),Y 16-bit index", {kM1X0, 0, 0, 0x20, 0x1FF, 0, 0x7E}, {0xB1, 0x10},
         {{0x000010, 0x00}, {0x000011, 0x12}, {0x7E1220, 0x03}}, {.A = 0x03, .Cycles = 46}},
        {"LDA (d),Y emu", {kEmu, 0, 0, 0x20, 0x1FF, 0, 0x7E}, {0xB1, 0x10},
         {{0x000010, 0xF0}, {0x000011, 0x12}, {0x7E1310, 0x04}}, {.A = 0x04, .Cycles = 46}},
        // ADC (d),Y at 16 bits with DL != 0: the worked timing example.
        {"ADC (d),Y 16 cross", {kM0X1, 0, 0, 0x20, 0x1FF, 0x0001, 0x7E}, {0x71, 0x0F},
         {{0x000010, 0xF0}, {0x000011, 0x12}, {0x7E1310, 0x01}}, {.A = 0x0001, .Cycles = 60}},
        {"ADC (d),Y 16 same page", {kM0X1, 0, 0, 0x20, 0x1FF, 0x0001, 0x7E}, {0x71, 0x0F},
         {{0x000010, 0x00}, {0x000011, 0x12}, {0x7E1220, 0x01}}, {.A = 0x0001, .Cycles = 54}},
        {"ADC (d),Y 16 DL=0", {kM0X1, 0, 0, 0x20, 0x1FF, 0, 0x7E}, {0x71, 0x10},
         {{0x000010, 0x00}, {0x000011, 0x12}, {0x7E1220, 0x01}}, {.A = 0x0001, .Cycles = 48}},
        // a,X carries into the next bank; al,X wraps from bank $FF to bank $00.
        {"LDA a,X into next bank", {kM1X0, 0, 0x0002, 0, 0x1FF, 0, 0x7F}, {0xBD, 0xFF, 0xFF}, {{0x800001, 0x81}},
         {.A = 0x81, .Cycles = 38}},
        {"LDA a,X bank FF wraps", {kM1X1, 0, 0x01, 0, 0x1FF, 0, 0xFF}, {0xBD, 0xFF, 0xFF}, {{0x000000, 0x82}},
         {.A = 0x82, .Cycles = 38}},
        {"LDA al,X wraps", {kM1X1, 0, 0x01}, {0xBF, 0xFF, 0xFF, 0xFF}, {{0x000000, 0x83}}, {.A = 0x83, .Cycles = 40}},
        // [d]: three pointer bytes without wrap.
        {"LDA [d] crosses bank", {kM1X1, 0, 0, 0, 0x1FF, 0xFF00}, {0xA7, 0xFE},
         {{0x00FFFE, 0x00}, {0x00FFFF, 0x30}, {0x010000, 0x7E}, {0x7E3000, 0x84}},
         {.A = 0x84, .Cycles = 48, .OpenBus = 0x84}},
        {"LDA [d],Y", {kM1X1, 0, 0, 0x10, 0x1FF, 0}, {0xB7, 0x20},
         {{0x000020, 0xF8}, {0x000021, 0xFF}, {0x000022, 0x7E}, {0x7F0008, 0x85}}, {.A = 0x85, .Cycles = 48}},
        // 16-bit data wraps: bank in d, none in a and d,S.
        {"ADC d 16 wraps bank", {kM0X1, 0, 0, 0, 0x1FF, 0xFF00}, {0x65, 0xFF}, {{0x00FFFF, 0x01}, {0x000000, 0x02}},
         {.A = 0x0201, .Cycles = 32}},
        {"ADC a 16 no wrap", {kM0X1, 0, 0, 0, 0x1FF, 0, 0x7E}, {0x6D, 0xFF, 0xFF}, {{0x7EFFFF, 0x03}, {0x7F0000, 0x04}},
         {.A = 0x0403, .Cycles = 40}},
        {"ADC d,S 16 no wrap", {kM0X1, 0, 0, 0, 0xFFF0}, {0x63, 0x0F}, {{0x00FFFF, 0x05}, {0x010000, 0x06}},
         {.A = 0x0605, .Cycles = 38}},
        {"LDA (d,S),Y", {kM1X1, 0, 0, 0x02, 0x01F0, 0, 0x7E}, {0xB3, 0x02},
         {{0x0001F2, 0x00}, {0x0001F3, 0x40}, {0x7E4002, 0x86}}, {.A = 0x86, .Cycles = 52}},
        // Unanswered reads return the last byte on the bus.
        {"LDA al,X 16 bit", {kM0X0, 0, 0x0010}, {0xBF, 0xF0, 0xFF, 0x12}, {{0x130000, 0x88}, {0x130001, 0x99}},
         {.A = 0x9988, .P = kM0X0 | 0x80, .Cycles = 48, .OpenBus = 0x99}},
    });
}

TEST(Arithmetic, UnansweredReadsGiveTheOpenBusByte)
{
    Case absolute{"ADC a from open bus", {kM1X1, 0x0001, 0, 0, 0x1FF, 0, 0x7E}, {0x6D, 0x00, 0x90}, {}, {.A = 0x0091}};
    Prepare(absolute);
    Memory.ReadMap[KzvMapIndex(0x7E9000)] = BlockNone;
    ASSERT_TRUE(KzvRunCpuPass());
    Check(absolute, "fast");

    Case indirect{"ADC (d),Y from open bus", {kM1X1, 0x0001, 0, 0x05, 0x1FF, 0, 0x7E}, {0x71, 0x40},
                  {{0x000040, 0x00}, {0x000041, 0x90}}, {.A = 0x0091}};
    Prepare(indirect);
    Memory.ReadMap[KzvMapIndex(0x7E9000)] = BlockNone;
    ASSERT_TRUE(KzvRunCpuPass());
    Check(indirect, "fast");
    MapFlat();
}
