// GSU instructions run from ROM bank 0 through the register window: each case sets registers,
// flags and memory, runs one budget (every program ends with STOP), and checks registers, flags
// (SFR Z, CY, S, OV) and memory.
#include <cstdio>
#include <string>
#include <vector>

#include "superfx/gsu_fixture.h"

namespace {

using kzvtest::GsuTest;
using kzvtest::kSfrCy;
using kzvtest::kSfrGo;
using kzvtest::kSfrOv;
using kzvtest::kSfrS;
using kzvtest::kSfrZ;

constexpr uint16_t kZ = kSfrZ, kC = kSfrCy, kS = kSfrS, kV = kSfrOv;
// Can't be mistaken for a real expectation: the masked flags lie between 0 and $1E.
constexpr int kAnyFlags = -1;

struct Bytes {
    uint32_t at; // bank x $10000 + address
    std::vector<uint8_t> bytes;
};

// One row of the tables below. Execute applies the fields from code to flagsIn, runs the program
// once, then compares out, flagsOut and ramOut.
struct OpCase {
    const char *name;
    std::vector<Bytes> code;                         // ROM, in the LoROM view
    // Registers not listed start at 0, because the reset in SetUp clears the window. R15 is of no
    // use here, since Start writes it.
    std::vector<std::pair<int, uint16_t>> in;        // registers before
    uint16_t flagsIn;                                // SFR Z/CY/S/OV before
    std::vector<std::pair<uint32_t, uint8_t>> ram;   // RAM before (offset in the GSU RAM)
    // Only the listed registers are compared, so a row that must prove a register was left alone
    // has to name it with its old value.
    std::vector<std::pair<int, uint16_t>> out;       // registers after
    int flagsOut;                                    // SFR Z/CY/S/OV after, or kAnyFlags
    // The fixture clears the RAM first, so an expected $00 shows that a byte was not written, as
    // in StbLowByteOnly.
    std::vector<std::pair<uint32_t, uint8_t>> ramOut; // RAM after
};

// Shorthand: one program at address 0 of bank 0, STOP and NOP appended.
std::vector<Bytes> At0(std::vector<uint8_t> code)
{
    // STOP, then the NOP that is already being fetched while STOP executes.
    code.push_back(0x00);
    code.push_back(0x01);
    return {{0, code}};
}

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const OpCase &c, std::ostream *os)
{
    *os << c.name;
}

// GsuTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class GsuInstructions : public GsuTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(GsuInstructions, Execute)
{
    const OpCase &c = GetParam();
    // The upper half of the address picks the bank: $12000 goes to bank 1, offset $2000.
    for (const Bytes &b : c.code)
        std::copy(b.bytes.begin(), b.bytes.end(), Bank(b.at >> 16) + (b.at & 0xFFFF));
    for (const auto &[n, v] : c.in)
        SetReg(n, v);
    for (const auto &[a, v] : c.ram)
        Memory.Sram[a] = v;
    // This must come before Start, because the run takes its flags from the window when it begins.
    // The GO bit is kept as it is.
    SetSfrFlags(static_cast<uint8_t>(c.flagsIn));
    Start();
    // GO still set means the budget ran out first, and the register checks below would then
    // compare a half-finished program.
    EXPECT_EQ(Sfr() & kSfrGo, 0) << "the program did not reach STOP";
    for (const auto &[n, v] : c.out)
        EXPECT_EQ(Reg(n), v) << "R" << n;
    if (c.flagsOut != kAnyFlags) {
        EXPECT_EQ(Sfr() & (kZ | kC | kS | kV), c.flagsOut);
    }
    for (const auto &[a, v] : c.ramOut)
        EXPECT_EQ(Memory.Sram[a], v) << "RAM $" << std::hex << a;
}

// $3D, $3E and $3F are the ALT1, ALT2 and ALT3 prefixes, which pick another form of the opcode
// that follows. CY set after a subtraction means no borrow: 5 - 7 gives $FFFE with CY clear, and
// SBC with CY clear takes one more, 5 - 3 - 1 = 1. LMULT puts the low word in R4: $0080 x $0100 =
// $00008000 leaves R0 = 0, R4 = $8000 and CY from bit 15. With R4 as destination the high word
// replaces the low one, so R4 = 0 and CY is clear.
const OpCase kArithmetic[] = {
    {"AddRegister", At0({0x51}), {{0, 0x7FFF}, {1, 1}}, 0, {}, {{0, 0x8000}}, kS | kV, {}},
    {"AddCarryOutZero", At0({0x51}), {{0, 0xFFFF}, {1, 1}}, 0, {}, {{0, 0}}, kZ | kC, {}},
    {"AdcRegister", At0({0x3D, 0x51}), {{0, 1}, {1, 1}}, kC, {}, {{0, 3}}, 0, {}},
    {"AddImmediate", At0({0x3E, 0x55}), {{0, 0xFFFE}}, 0, {}, {{0, 3}}, kC, {}},
    {"AdcImmediate", At0({0x3F, 0x55}), {{0, 0}}, kC, {}, {{0, 6}}, 0, {}},
    {"SubBorrow", At0({0x61}), {{0, 5}, {1, 7}}, 0, {}, {{0, 0xFFFE}}, kS, {}},
    {"SubOverflow", At0({0x61}), {{0, 0x8000}, {1, 1}}, 0, {}, {{0, 0x7FFF}}, kC | kV, {}},
    {"SbcRegister", At0({0x3D, 0x61}), {{0, 5}, {1, 3}}, 0, {}, {{0, 1}}, kC, {}},
    {"SubImmediate", At0({0x3E, 0x63}), {{0, 3}}, 0, {}, {{0, 0}}, kZ | kC, {}},
    {"CmpKeepsTheRegister", At0({0x3F, 0x61}), {{0, 3}, {1, 4}}, 0, {}, {{0, 3}, {1, 4}}, kS, {}},
    {"AndRegister", At0({0x71}), {{0, 0xF0F0}, {1, 0x3C3C}}, 0, {}, {{0, 0x3030}}, 0, {}},
    {"BicRegister", At0({0x3D, 0x71}), {{0, 0xF0F0}, {1, 0x3C3C}}, 0, {}, {{0, 0xC0C0}}, kS, {}},
    {"AndImmediate", At0({0x3E, 0x76}), {{0, 0x0009}}, 0, {}, {{0, 0}}, kZ, {}},
    {"BicImmediate", At0({0x3F, 0x71}), {{0, 0x8001}}, 0, {}, {{0, 0x8000}}, kS, {}},
    {"OrRegister", At0({0xC1}), {{0, 0x0F00}, {1, 0x00F0}}, 0, {}, {{0, 0x0FF0}}, 0, {}},
    {"XorRegister", At0({0x3D, 0xC1}), {{0, 0xFFFF}, {1, 0x00FF}}, 0, {}, {{0, 0xFF00}}, kS, {}},
    {"OrImmediate", At0({0x3E, 0xC3}), {{0, 0x8000}}, 0, {}, {{0, 0x8003}}, kS, {}},
    {"XorImmediate", At0({0x3F, 0xC3}), {{0, 3}}, 0, {}, {{0, 0}}, kZ, {}},
    {"MultSigned", At0({0x81}), {{0, 0x00FE}, {1, 3}}, 0, {}, {{0, 0xFFFA}}, kS, {}},
    {"UmultUnsigned", At0({0x3D, 0x81}), {{0, 0x00FE}, {1, 3}}, 0, {}, {{0, 0x02FA}}, 0, {}},
    {"MultImmediate", At0({0x3E, 0x83}), {{0, 0x0080}}, 0, {}, {{0, 0xFE80}}, kS, {}},
    {"UmultImmediate", At0({0x3F, 0x83}), {{0, 0x0080}}, 0, {}, {{0, 0x0180}}, 0, {}},
    {"MultZeroKeepsCarryAndOverflow", At0({0x3E, 0x80}), {{0, 0x1234}}, kC | kV | kS, {}, {{0, 0}}, kZ | kC | kV, {}},
    {"UmultZeroKeepsCarryAndOverflow", At0({0x3F, 0x80}), {{0, 0x1234}}, kC | kV, {}, {{0, 0}}, kZ | kC | kV, {}},
    {"MultOneExtendsTheSign", At0({0x3E, 0x81}), {{0, 0x1280}}, 0, {}, {{0, 0xFF80}}, kS, {}},
    {"Fmult", At0({0x9F}), {{0, 0xFFFF}, {6, 0x8000}}, 0, {}, {{0, 0}}, kZ | kC, {}},
    {"FmultHighWord", At0({0x9F}), {{0, 0x4000}, {6, 0x4000}}, kC, {}, {{0, 0x1000}}, 0, {}},
    {"Lmult", At0({0x3D, 0x9F}), {{0, 0x1234}, {6, 0x5678}}, 0, {}, {{0, 0x0626}, {4, 0x0060}}, 0, {}},
    {"LmultCarryFromTheLowWord", At0({0x3D, 0x9F}), {{0, 0x0080}, {6, 0x0100}}, 0, {}, {{0, 0}, {4, 0x8000}}, kZ | kC, {}},
    {"LmultIntoR4CarriesBit31", At0({0x14, 0x3D, 0x9F}), {{0, 0x0080}, {6, 0x0100}}, 0, {}, {{0, 0x0080}, {4, 0}}, kZ, {}},
    {"LmultIntoR4Negative", At0({0x14, 0x3D, 0x9F}), {{0, 0x8000}, {6, 1}}, 0, {}, {{4, 0xFFFF}}, kS | kC, {}},
    {"MergeHighBytes", At0({0x70}), {{7, 0xC012}, {8, 0x3034}}, 0, {}, {{0, 0xC030}}, kZ | kC | kS | kV, {}},
    {"MergeOfZeroClearsZ", At0({0x70}), {{0, 5}, {7, 0x00FF}, {8, 0x00FF}}, kZ, {}, {{0, 0}}, 0, {}},
    {"Swap", At0({0x4D}), {{0, 0x12AB}}, 0, {}, {{0, 0xAB12}}, kS, {}},
    {"Not", At0({0x4F}), {{0, 0xFFFF}}, 0, {}, {{0, 0}}, kZ, {}},
    {"Lsr", At0({0x03}), {{0, 0x8001}}, 0, {}, {{0, 0x4000}}, kC, {}},
    {"Rol", At0({0x04}), {{0, 0x8001}}, kC, {}, {{0, 0x0003}}, kC, {}},
    {"AsrOfMinusOne", At0({0x96}), {{0, 0xFFFF}}, 0, {}, {{0, 0xFFFF}}, kS | kC, {}},
    {"Div2OfMinusOne", At0({0x3D, 0x96}), {{0, 0xFFFF}}, 0, {}, {{0, 0}}, kZ | kC, {}},
    {"Div2Negative", At0({0x3D, 0x96}), {{0, 0xFFFE}}, 0, {}, {{0, 0xFFFF}}, kS, {}},
    {"Ror", At0({0x97}), {{0, 0x0001}}, kC, {}, {{0, 0x8000}}, kS | kC, {}},
    {"Sex", At0({0x95}), {{0, 0x1280}}, 0, {}, {{0, 0xFF80}}, kS, {}},
    {"LobSignFromBit7", At0({0x9E}), {{0, 0x1280}}, 0, {}, {{0, 0x0080}}, kS, {}},
    {"HibSignFromBit7", At0({0xC0}), {{0, 0x8012}}, 0, {}, {{0, 0x0080}}, kS, {}},
    {"HibZero", At0({0xC0}), {{0, 0x0012}}, 0, {}, {{0, 0}}, kZ, {}},
    {"IncWraps", At0({0xD3}), {{3, 0xFFFF}}, 0, {}, {{3, 0}}, kZ, {}},
    {"DecWraps", At0({0xE3}), {{3, 0}}, 0, {}, {{3, 0xFFFF}}, kS, {}},
};

// Words in RAM pair an address with address XOR 1, so a load from $103 takes its low byte from
// $103 and its high byte from $102. The short forms double their operand: $10 reaches $20. A write
// to R14 fetches a ROM byte into a buffer which GETB reads later. In RombKeepsTheRomBuffer the new
// bank therefore doesn't show at once: the first GETB still gives $5A from bank 0, and only after
// INC R14, DEC R14 have fetched again does the second give $77 from bank 1.
const OpCase kMoves[] = {
    {"IbtExtendsTheSign", At0({0xA3, 0x80}), {}, kC, {}, {{3, 0xFF80}}, kC, {}},
    {"Iwt", At0({0xF3, 0x34, 0x12}), {}, 0, {}, {{3, 0x1234}}, 0, {}},
    {"LmWord", At0({0x3D, 0xF3, 0x02, 0x01}), {}, 0, {{0x102, 0x34}, {0x103, 0x12}}, {{3, 0x1234}}, 0, {}},
    {"LmOddAddressTakesTheHighByteBelow", At0({0x3F, 0xF3, 0x03, 0x01}), {}, 0, {{0x103, 0x34}, {0x102, 0x12}},
     {{3, 0x1234}}, 0, {}},
    {"SmOddAddress", At0({0x3E, 0xF3, 0x03, 0x01}), {{3, 0xABCD}}, 0, {}, {}, 0, {{0x103, 0xCD}, {0x102, 0xAB}}},
    {"LmsShortAddress", At0({0x3D, 0xA3, 0x10}), {}, 0, {{0x20, 0x78}, {0x21, 0x56}}, {{3, 0x5678}}, 0, {}},
    {"LmsInAlt3", At0({0x3F, 0xA3, 0x10}), {}, 0, {{0x20, 0x78}, {0x21, 0x56}}, {{3, 0x5678}}, 0, {}},
    {"SmsShortAddress", At0({0x3E, 0xA3, 0x10}), {{3, 0xBEEF}}, 0, {}, {}, 0, {{0x20, 0xEF}, {0x21, 0xBE}}},
    {"StwOddAddress", At0({0x31}), {{0, 0x1234}, {1, 0x0101}}, 0, {}, {}, 0, {{0x101, 0x34}, {0x100, 0x12}}},
    {"StbLowByteOnly", At0({0x3D, 0x31}), {{0, 0x1234}, {1, 0x0101}}, 0, {}, {}, 0, {{0x101, 0x34}, {0x100, 0x00}}},
    {"Ldw", At0({0x41}), {{1, 0x100}}, 0, {{0x100, 0x22}, {0x101, 0x11}}, {{0, 0x1122}}, 0, {}},
    {"LdbZeroExtends", At0({0x3D, 0x41}), {{0, 0xFFFF}, {1, 0x100}}, 0, {{0x100, 0x82}}, {{0, 0x0082}}, 0, {}},
    {"SbkStoresAtTheLastAddress", At0({0x41, 0xD0, 0x90}), {{1, 0x100}}, 0, {{0x100, 0x22}, {0x101, 0x11}},
     {{0, 0x1123}}, kAnyFlags, {{0x100, 0x23}, {0x101, 0x11}}},
    {"RambSelectsTheBank", At0({0xA0, 0x01, 0x3E, 0xDF, 0xA0, 0x42, 0xA1, 0x10, 0x3D, 0x31}), {}, 0, {}, {}, 0,
     {{0x10010, 0x42}, {0x10, 0x00}}},
    {"ToSetsTheDestination", At0({0x13, 0x51}), {{0, 1}, {1, 2}}, 0, {}, {{3, 3}, {0, 1}}, 0, {}},
    {"FromSetsTheSource", At0({0xB3, 0x51}), {{3, 5}, {1, 2}}, 0, {}, {{0, 7}, {3, 5}}, 0, {}},
    {"WithThenToIsMove", At0({0x23, 0x15, 0x51}), {{3, 0x1234}, {0, 1}, {1, 2}}, 0, {}, {{5, 0x1234}, {0, 3}}, 0, {}},
    {"WithThenFromIsMoves", At0({0x23, 0xB5}), {{5, 0x0080}}, 0, {}, {{3, 0x0080}}, kV, {}},
    {"WithSelectsSourceAndDestination", At0({0x23, 0x51}), {{3, 1}, {1, 2}}, 0, {}, {{3, 3}, {0, 0}}, 0, {}},
    {"PrefixesEndWithTheInstruction", At0({0x13, 0x51, 0x51}), {{0, 1}, {1, 2}}, 0, {}, {{3, 3}, {0, 3}}, 0, {}},
    {"Alt1ThenAlt2IsAdcImmediate", At0({0x3D, 0x3E, 0x50}), {{0, 5}}, kC, {}, {{0, 6}}, 0, {}},
    {"Alt2ThenAlt1IsCmp", At0({0x3E, 0x3D, 0x61}), {{0, 3}, {1, 3}}, 0, {}, {{0, 3}}, kZ | kC, {}},
    {"Alt1KeptThroughFrom", At0({0x3D, 0xB3, 0x54}), {{3, 1}, {4, 2}}, kC, {}, {{0, 4}, {3, 1}}, 0, {}},
    {"ToR14ReloadsTheRomBuffer", {{0, {0x1E, 0x41, 0xEF, 0x00, 0x01}}, {0x2000, {0x5A}}}, {{1, 0x100}}, 0,
     {{0x100, 0x00}, {0x101, 0x20}}, {{14, 0x2000}, {0, 0x5A}}, 0, {}},
    {"RombKeepsTheRomBuffer",
     {{0, {0xFE, 0x00, 0x20, 0xA0, 0x01, 0x3F, 0xDF, 0xEF, 0xDE, 0xEE, 0x11, 0xEF, 0x00, 0x01}},
      {0x2000, {0x5A}},
      {0x12000, {0x77}}},
     {}, 0, {}, {{0, 0x5A}, {1, 0x77}}, kAnyFlags, {}},
    {"Getbh", {{0, {0xFE, 0x00, 0x20, 0x3D, 0xEF, 0x00, 0x01}}, {0x2000, {0x5A}}}, {{0, 0x1234}}, 0, {},
     {{0, 0x5A34}}, 0, {}},
    {"Getbl", {{0, {0xFE, 0x00, 0x20, 0x3E, 0xEF, 0x00, 0x01}}, {0x2000, {0x5A}}}, {{0, 0x1234}}, 0, {},
     {{0, 0x125A}}, 0, {}},
    {"Getbs", {{0, {0xFE, 0x00, 0x20, 0x3F, 0xEF, 0x00, 0x01}}, {0x2000, {0x80}}}, {}, 0, {}, {{0, 0xFF80}}, 0, {}},
};

// Control flow: every jump leaves one delay byte (INC R1) that executes before the target; INC R2
// marks the path not taken, INC R3 the target.
const OpCase kControl[] = {
    {"JmpAfterTheDelayByte", {{0, {0x98, 0xD1, 0xD2, 0x00, 0x01}}, {0x40, {0xD3, 0x00, 0x01}}}, {{8, 0x40}}, 0, {},
     {{1, 1}, {2, 0}, {3, 1}}, kAnyFlags, {}},
    {"LjmpChangesTheProgramBank", {{0, {0xB9, 0x3D, 0x98, 0xD1, 0xD2, 0x00, 0x01}}, {0x10040, {0xD3, 0x00, 0x01}}},
     {{8, 1}, {9, 0x40}}, 0, {}, {{1, 1}, {2, 0}, {3, 1}}, kAnyFlags, {}},
    {"LoopEndsAtZero", {{0, {0x3C, 0xD1, 0xD2, 0x00, 0x01}}, {0x40, {0xD3, 0x00, 0x01}}}, {{12, 1}, {13, 0x40}}, 0,
     {}, {{12, 0}, {1, 1}, {2, 1}, {3, 0}}, kAnyFlags, {}},
    {"LoopFromZeroWrapsAndJumps", {{0, {0x3C, 0xD1, 0xD2, 0x00, 0x01}}, {0x40, {0xD3, 0x00, 0x01}}},
     {{12, 0}, {13, 0x40}}, 0, {}, {{12, 0xFFFF}, {1, 1}, {2, 0}, {3, 1}}, kAnyFlags, {}},
    {"LoopSetsZeroAtTheEnd", {{0, {0x3C, 0x01, 0x00, 0x01}}}, {{12, 1}, {13, 0x40}}, 0, {}, {{12, 0}}, kZ, {}},
    {"LoopSetsSignFromZero", {{0, {0x3C, 0x01, 0x00, 0x01}}, {0x40, {0x00, 0x01}}}, {{12, 0}, {13, 0x40}}, kZ, {},
     {{12, 0xFFFF}}, kS, {}},
    {"LoopCounts", {{0, {0xD3, 0x3C, 0xD1, 0x00, 0x01}}}, {{12, 5}, {13, 0}}, 0, {}, {{12, 0}, {1, 5}, {3, 5}},
     kAnyFlags, {}},
    {"IwtIntoR15", {{0, {0xFF, 0x40, 0x00, 0xD1, 0xD2, 0x00, 0x01}}, {0x40, {0xD3, 0x00, 0x01}}}, {}, 0, {},
     {{1, 1}, {2, 0}, {3, 1}}, kAnyFlags, {}},
    {"IbtIntoR15", {{0, {0xAF, 0x40, 0xD1, 0xD2, 0x00, 0x01}}, {0x40, {0xD3, 0x00, 0x01}}}, {}, 0, {},
     {{1, 1}, {2, 0}, {3, 1}}, kAnyFlags, {}},
    {"MoveIntoR15", {{0, {0x28, 0x1F, 0xD1, 0xD2, 0x00, 0x01}}, {0x40, {0xD3, 0x00, 0x01}}}, {{8, 0x40}}, 0, {},
     {{1, 1}, {2, 0}, {3, 1}}, kAnyFlags, {}},
    {"ResultIntoR15", {{0, {0x1F, 0x55, 0xD1, 0xD2, 0x00, 0x01}}, {0x40, {0xD3, 0x00, 0x01}}}, {{0, 0x38}, {5, 8}},
     0, {}, {{1, 1}, {2, 0}, {3, 1}}, kAnyFlags, {}},
    {"LinkReturnAddress", At0({0x93}), {}, 0, {}, {{11, 4}}, kAnyFlags, {}},
    {"Alt1KeptThroughABranch", {{0, {0x3D, 0x05, 0x02, 0x51, 0xD2, 0x00, 0x01}}}, {{0, 1}, {1, 1}}, kC, {},
     {{0, 3}, {2, 0}}, kAnyFlags, {}},
};

// The case name becomes part of the test name, so it must be unique within its table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Arithmetic, GsuInstructions, ::testing::ValuesIn(kArithmetic),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Moves, GsuInstructions, ::testing::ValuesIn(kMoves),
                         [](const auto &info) { return std::string(info.param.name); });
// In LoopCounts, R12 = 5 and R13 = 0 send LOOP back to address 0 until R12 reaches 0. The body
// runs five times, and so does the delay byte, which also executes on the last pass when the loop
// falls through. LINK #3 at address 0 sees R15 = 1, already past itself, and stores 1 + 3 = 4 in
// R11.
INSTANTIATE_TEST_SUITE_P(Control, GsuInstructions, ::testing::ValuesIn(kControl),
                         [](const auto &info) { return std::string(info.param.name); });

// Each branch once taken and once not: offset 4 reaches INC R3 at 6 past the delay byte at 2.
struct BranchCase {
    uint8_t opcode;
    // SFR bits set before the run in which the branch must jump.
    uint16_t takenFlags;
    // SFR bits for the run in which it must fall through; not used for BRA.
    uint16_t notTakenFlags;
};

// Runs the same nine-byte program for each opcode, with only the flags changed between the two
// runs of a case.
class GsuBranches : public GsuTest, public ::testing::WithParamInterface<BranchCase> {
protected:
    void RunBranch(uint16_t flags)
    {
        // GoogleTest has called SetUp once already. Calling it again gives the second run cleared
        // registers, without which the counts of the first would add up in R1 to R3.
        SetUp();
        // Addresses: 0 branch, 1 offset, 2 INC R1, 3 INC R2, 4 STOP, 5 NOP, 6 INC R3, 7 STOP, 8
        // NOP. The offset counts from the delay byte, 2 + 4 = 6.
        Load({GetParam().opcode, 0x04, 0xD1, 0xD2, 0x00, 0x01, 0xD3, 0x00, 0x01});
        SetSfrFlags(static_cast<uint8_t>(flags));
        Start();
    }
};

TEST_P(GsuBranches, TakenAndNotTakenWithTheDelayByte)
{
    const BranchCase &c = GetParam();
    RunBranch(c.takenFlags);
    EXPECT_EQ(Reg(1), 1);
    EXPECT_EQ(Reg(2), 0);
    EXPECT_EQ(Reg(3), 1);
    // BRA ignores the flags, so it has no fall-through to test.
    if (c.opcode == 0x05)
        return;
    RunBranch(c.notTakenFlags);
    EXPECT_EQ(Reg(1), 1);
    // Falling through runs INC R2 at 3 and stops at 4, before INC R3 at 6 can be reached.
    EXPECT_EQ(Reg(2), 1);
    EXPECT_EQ(Reg(3), 0);
}

// Where a row sets a flag the branch doesn't test, it shows that the right bit is examined: BNE
// must jump with CY set. BGE and BLT compare S with OV, so BGE is taken with both set and not with
// S alone.
const BranchCase kBranches[] = {
    {0x05, 0, 0},         // BRA
    {0x06, kS | kV, kS},  // BGE: S = OV
    {0x07, kV, kS | kV},  // BLT
    {0x08, kC, kZ},       // BNE
    {0x09, kZ, kC},       // BEQ
    {0x0A, kV, kS},       // BPL
    {0x0B, kS, 0},        // BMI
    {0x0C, kZ, kC},       // BCC
    {0x0D, kC, kZ},       // BCS
    {0x0E, kC, kV},       // BVC
    {0x0F, kV, kC},       // BVS
};

// The opcode in hex names the test, Op05 for BRA; four characters and the terminator fit the
// buffer.
INSTANTIATE_TEST_SUITE_P(All, GsuBranches, ::testing::ValuesIn(kBranches), [](const auto &info) {
    char name[8];
    std::snprintf(name, sizeof name, "Op%02X", info.param.opcode);
    return std::string(name);
});

// The offset $FE is -2, counted from the delay byte at 3, so the branch at 1 jumps to itself. INC
// R1 at 0 stays outside the loop and runs once.
TEST_F(GsuTest, BranchBackByTwoContinuesAtTheBranch)
{
    Load({0xD1, 0x05, 0xFE, 0xD2});
    Start();
    // No STOP is ever reached; the run ends with the line budget and GO stays set for the next
    // line.
    EXPECT_NE(Sfr() & kSfrGo, 0);
    EXPECT_EQ(Reg(1), 1);
    // Each pass costs two instructions, the branch and INC R2, so a budget of 370 gives about 184
    // passes, well over the limit.
    EXPECT_GT(Reg(2), 100) << "the delay byte runs on every pass";
    EXPECT_LE(Reg(15), 3);
}

// Slot sharing of the 1024-entry table: one handler across ALT modes, ALT0/2 and ALT1/3 pairs,
// and the named exceptions.
TEST(GsuOpcodeTable, SlotsAreFilledAndSharedByAltMode)
{
    // The table is four blocks of 256, one for each ALT mode: opcode $51 under ALT3 is entry 3 x
    // 256 + 81 = 849.
    auto slot = [](int alt, int op) { return GsuOpcodeTable[alt * 256 + op]; };
    // Checks all 1024 entries, so that no opcode in any mode can lead to a call through a null
    // pointer.
    for (int i = 0; i < 1024; ++i)
        EXPECT_NE(GsuOpcodeTable[i], nullptr) << i;
    // Opcodes on which a prefix has no effect. Ranges that encode a register in the low four bits,
    // such as $10-$1F, are sampled at their ends.
    const int everyMode[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0F, 0x10, 0x1F, 0x20, 0x2F, 0x3C, 0x3D, 0x3F,
                             0x4D, 0x4F, 0x70, 0x90, 0x94, 0x95, 0x97, 0x9E, 0xB0, 0xBF, 0xC0, 0xD0, 0xDE, 0xE0, 0xEE};
    for (int op : everyMode)
        for (int alt = 1; alt < 4; ++alt)
            EXPECT_EQ(slot(alt, op), slot(0, op)) << std::hex << op;
    // Here only ALT1 matters: ALT2 behaves like no prefix, and ALT3 like ALT1. $96 is ASR or DIV2,
    // $9F is FMULT or LMULT.
    const int pairs[] = {0x30, 0x3B, 0x40, 0x4B, 0x4E, 0x96, 0x98, 0x9D, 0x9F};
    for (int op : pairs) {
        EXPECT_EQ(slot(2, op), slot(0, op)) << std::hex << op;
        EXPECT_EQ(slot(3, op), slot(1, op)) << std::hex << op;
        EXPECT_NE(slot(1, op), slot(0, op)) << std::hex << op;
    }
    // For $Ax and $Fx, ALT1 and ALT3 both load from RAM while ALT2 stores, so sharing ALT2's
    // handler would turn a load into a store.
    for (int op : {0xA0, 0xAF, 0xF0, 0xFF}) {
        EXPECT_EQ(slot(3, op), slot(1, op)) << std::hex << op;
        EXPECT_NE(slot(2, op), slot(1, op)) << std::hex << op;
    }
    // $DF changes the bank only under ALT2 (RAMB) and ALT3 (ROMB); ALT1 falls back to the plain
    // form.
    EXPECT_EQ(slot(1, 0xDF), slot(0, 0xDF));
    // A product with 0 is 0 whether signed or not, so MULT #0 and UMULT #0 can share a handler.
    EXPECT_EQ(slot(2, 0x80), slot(3, 0x80));
    // MULT #1 multiplies the signed low byte by 1, which is just what SEX does: both turn $1280
    // into $FF80.
    EXPECT_EQ(slot(2, 0x81), slot(0, 0x95));
    EXPECT_NE(slot(0, 0x51), slot(0, 0x52)) << "register forms have one handler each";
    EXPECT_NE(slot(2, 0x51), slot(2, 0x52)) << "immediate forms have one handler each";
}

} // namespace
