// The multiplier and divider as a program sees them: the partial values at each cycle after a
// start, and writes while the unit works. Expected values are the console's (the MulDiv test
// programs and the documented $FF x $01 series).
#include "cpu/cpu_fixture.h"

#include <functional>
#include <initializer_list>

#include "core/cpu/io_registers.h"
#include "core/cpu/math_unit.h"

namespace {

using namespace cputest;

constexpr uint32_t kResults = 0x1000; // where the programs store what they read

// Runs a program at $00:8000 up to its STP, with the CPU registers at $4000-$4FFF of bank 0;
// before the pass of instruction `at` (0 the first), `before` runs. RDDIV starts as `rddiv`.
void RunProgram(const std::vector<uint8_t> &code, const Regs &regs, int at = -1,
                const std::function<void()> &before = {}, uint16_t rddiv = 0)
{
    MapFlat();
    std::fill(Flat().begin(), Flat().end(), 0);
    std::copy(code.begin(), code.end(), Flat().begin() + kCodeStart);
    Memory.ReadMap[0x004] = Memory.WriteMap[0x004] = BlockCpuIo;
    std::memset(Memory.IoRegisters + 0x4200, 0, 0x20);
    Memory.IoRegisters[0x4214] = static_cast<uint8_t>(rddiv);
    Memory.IoRegisters[0x4215] = static_cast<uint8_t>(rddiv >> 8);
    KzvMathUnitReset();
    PrepareProcessor(regs, kCodeStart);
    for (int i = 0; i < 100 && !(Cpu.Flags & kCpuFlagStopped); ++i) {
        if (i == at)
            before();
        ASSERT_TRUE(KzvRunCpuPass());
    }
    ASSERT_TRUE(Cpu.Flags & kCpuFlagStopped) << "program did not reach STP";
}

// The work-RAM refresh comes `offset` master cycles from now, with no line event after it.
class MathUnitRefresh : public ::testing::Test {
protected:
    void SetUp() override { saved_ = Timings; }
    void TearDown() override { Timings = saved_; }
    static void PlaceRefresh(int32_t offset)
    {
        Cpu.WhichEvent = EventWramRefresh;
        Cpu.NextEvent = Cpu.Cycles + offset;
        Timings.HBlankStart = kNoEvents;
    }

private:
    KzvTimings saved_{};
};

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> code;
    for (const auto &part : parts)
        code.insert(code.end(), part.begin(), part.end());
    return code;
}

uint16_t Result(int n)
{
    return static_cast<uint16_t>(Flat()[kResults + 2 * n] | Flat()[kResults + 2 * n + 1] << 8);
}

// $FF x $01: each step adds the next bit, so a read k cycles after the $4203 write sees k bits.
// Direct-page reads (D = $4200) come 2 cycles after the write, absolute ones 3; each NOP adds 2.
TEST(MathUnit, ProductGrowsOneBitPerCycle)
{
    const struct {
        int k;
        uint8_t rdmpyl;
    } cases[] = {{2, 0x03}, {3, 0x07}, {4, 0x0F}, {5, 0x1F}, {6, 0x3F}, {7, 0x7F}, {8, 0xFF}, {9, 0xFF}, {12, 0xFF}};
    for (const auto &c : cases) {
        std::vector<uint8_t> code = {0xA9, 0xFF, 0x85, 0x02, 0xA9, 0x01, 0x85, 0x03}; // $4202 = $FF, $4203 = $01
        const bool direct = c.k % 2 == 0;
        for (int i = 0; i < (c.k - (direct ? 2 : 3)) / 2; ++i)
            code.push_back(0xEA);
        if (direct)
            code.insert(code.end(), {0xA5, 0x16}); // LDA $16
        else
            code.insert(code.end(), {0xAD, 0x16, 0x42}); // LDA $4216
        code.insert(code.end(), {0x8D, 0x00, 0x10, 0xDB}); // STA $1000, STP
        Regs regs;
        regs.P = kM1X0;
        regs.D = 0x4200;
        RunProgram(code, regs);
        EXPECT_EQ(Flat()[kResults], c.rdmpyl) << c.k << " cycles after the start";
        EXPECT_EQ(KzvReadCpuRegister(0x4217), 0x00) << c.k;
        EXPECT_EQ(KzvReadCpuRegister(0x4216), 0xFF) << c.k;
    }
}

// WRMPYA/WRMPYB written as one word ($A3, $81), then maybe a second $4203 write at once, then
// RDMPY and RDDIV read once the unit is done. The second write clears the product built so far
// and its value is not used; RDDIV ends holding WRMPYB.
TEST(MathUnit, MultiplierWritesWhileItWorks)
{
    const struct {
        const char *name;
        int secondWrite; // -1: none
        uint16_t rdmpy, rddiv;
    } cases[] = {
        {"plain", -1, 0x5223, 0x0081},
        {"cleared by $00", 0x00, 0x50A0, 0x0081},
        {"cleared by $34", 0x34, 0x50A0, 0x0081},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> code;
        if (c.secondWrite >= 0)
            code.insert(code.end(), {0xA9, static_cast<uint8_t>(c.secondWrite)}); // LDA #value
        code.insert(code.end(), {0xA2, 0xA3, 0x81, 0x8E, 0x02, 0x42});            // LDX #$81A3, STX $4202
        if (c.secondWrite >= 0)
            code.insert(code.end(), {0x8D, 0x03, 0x42}); // STA $4203 right after the start
        code.insert(code.end(), {0x0B, 0x2B,                         // PHD, PLD
                                 0xAE, 0x16, 0x42, 0x8E, 0x00, 0x10, // LDX $4216, STX $1000
                                 0xAE, 0x14, 0x42, 0x8E, 0x02, 0x10, // LDX $4214, STX $1002
                                 0xDB});
        Regs regs;
        regs.P = kM1X0;
        RunProgram(code, regs);
        EXPECT_EQ(Result(0), c.rdmpy) << c.name;
        EXPECT_EQ(Result(1), c.rddiv) << c.name;
    }
}

// $A359 / $81, started by the high byte of a word write to $4205/$4206. A $4206 write while the
// divide runs loads RDMPY again with the last WRDIV written and the divide goes on from there.
TEST(MathUnit, DividerWritesWhileItWorks)
{
    const struct {
        const char *name;
        uint16_t y;
        std::vector<uint8_t> between; // after the start, before the reading
        uint16_t rddiv, rdmpy;
    } cases[] = {
        {"plain", 0, {}, 0x0144, 0x0015},
        {"WRDIV $9876 during the divide", 0x9876, {0x8C, 0x04, 0x42}, 0x0144, 0x0015},
        {"WRDIVB after three NOPs", 0, {0xEA, 0xEA, 0xEA, 0x8D, 0x06, 0x42}, 0x017F, 0x839A},
        {"WRDIV $08AF, then WRDIVB", 0x08AF, {0x8C, 0x04, 0x42, 0x8D, 0x06, 0x42}, 0x0111, 0x001E},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> code = {0xA9, 0x81, // LDA #$81
                                     0xA0, static_cast<uint8_t>(c.y), static_cast<uint8_t>(c.y >> 8), // LDY #y
                                     0xA2, 0x59, 0xA3, 0x8E, 0x04, 0x42,  // STX $4204 ($A359)
                                     0xA2, 0xA3, 0x81, 0x8E, 0x05, 0x42}; // STX $4205 ($A3, $81)
        code.insert(code.end(), c.between.begin(), c.between.end());
        code.insert(code.end(), {0x0B, 0x2B, 0x0B, 0x2B,              // PHD, PLD, PHD, PLD
                                 0xAE, 0x14, 0x42, 0x8E, 0x00, 0x10, // LDX $4214, STX $1000
                                 0xAE, 0x16, 0x42, 0x8E, 0x02, 0x10, // LDX $4216, STX $1002
                                 0xDB});
        Regs regs;
        regs.P = kM1X0;
        RunProgram(code, regs);
        EXPECT_EQ(Result(0), c.rddiv) << c.name;
        EXPECT_EQ(Result(1), c.rdmpy) << c.name;
    }
}

// A divide by 0 sets every quotient bit and leaves the dividend as the remainder.
TEST(MathUnit, DivideByZero)
{
    const std::vector<uint8_t> code = {0xA2, 0x34, 0x12, 0x8E, 0x04, 0x42, // STX $4204 ($1234)
                                       0x9C, 0x06, 0x42,                   // STZ $4206
                                       0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA,
                                       0xAE, 0x14, 0x42, 0x8E, 0x00, 0x10, // LDX $4214, STX $1000
                                       0xAE, 0x16, 0x42, 0x8E, 0x02, 0x10, // LDX $4216, STX $1002
                                       0xDB};
    Regs regs;
    regs.P = kM1X0;
    RunProgram(code, regs);
    EXPECT_EQ(Result(0), 0xFFFF);
    EXPECT_EQ(Result(1), 0x1234);
}

// A word write whose low byte starts the unit: the high byte's write cycle is already step 1.
// Console values, D = $4200; RDDIV holds $FFFF before the divide, whose quotient bits enter it
// from the right.
TEST(MathUnit, WordWriteStartsAtItsLowByte)
{
    const std::vector<uint8_t> mulStart = {0xA9, 0xFF, 0x85, 0x02,  // WRMPYA = $FF
                                           0xA2, 0x01, 0x01, 0x86, 0x03}; // STX $03 (X = $0101)
    const std::vector<uint8_t> divStart = {0xA0, 0x43, 0x80, 0x84, 0x04,  // WRDIV = $8043
                                           0xA2, 0x02, 0x02, 0x86, 0x06}; // STX $06 (X = $0202)
    const struct {
        const char *name;
        std::vector<uint8_t> code;
        uint32_t at; // the byte read back
        uint8_t value;
    } cases[] = {
        {"STX $03 : LDA $16", Concat({mulStart, {0xA5, 0x16, 0x8D, 0x00, 0x10, 0xDB}}), kResults, 0x07},
        {"STX $06 : LDA $14", Concat({divStart, {0xA5, 0x14, 0x8D, 0x00, 0x10, 0xDB}}), kResults, 0xFA},
        {"STX $06 : LDX $13", Concat({divStart, {0xA6, 0x13, 0x8E, 0x00, 0x10, 0xDB}}), kResults + 1, 0xF4},
    };
    for (const auto &c : cases) {
        Regs regs;
        regs.P = kM1X0;
        regs.D = 0x4200;
        RunProgram(c.code, regs, -1, {}, 0xFFFF);
        EXPECT_EQ(Flat()[c.at], c.value) << c.name;
    }
}

// A block move's two internal cycles after its write are steps too: MVN moving $01 to WRMPYB
// (WRMPYA = $FF), then LDA $16 reads RDMPYL 4 cycles after the write ($0F).
TEST(MathUnit, BlockMoveCyclesAfterItsWriteAreSteps)
{
    Regs regs;
    regs.P = kM1X0;
    regs.D = 0x4200;
    regs.X = 0x1100;
    regs.Y = 0x4203;
    RunProgram({0xA9, 0xFF, 0x85, 0x02, 0xA9, 0x00, // WRMPYA = $FF, C = $0000: one byte
                0x54, 0x00, 0x00,                   // MVN $00,$00
                0xA5, 0x16, 0x8D, 0x00, 0x10, 0xDB},
               regs, 0, [] { Flat()[0x1100] = 0x01; });
    EXPECT_EQ(Flat()[kResults], 0x0F);
}

// Each byte of a word read comes at its own cycle: after an 8-bit start of $FF x $01, every form
// reads $4215 and then RDMPYL ($4216) 4 cycles after the write, with 4 steps done ($0F; the
// console's value for PLX with S = $4214).
TEST(MathUnit, WordReadTakesItsSecondByteAStepLater)
{
    const std::vector<uint8_t> byA = {0xA9, 0xFF, 0x85, 0x02, 0xA9, 0x01, 0x85, 0x03}; // 8-bit A
    const std::vector<uint8_t> byX = {0xA2, 0xFF, 0x86, 0x02, 0xA2, 0x01, 0x86, 0x03}; // 8-bit X
    const std::vector<uint8_t> stA = {0x8D, 0x00, 0x10, 0xDB}, stX = {0x8E, 0x00, 0x10, 0xDB},
                               stY = {0x8C, 0x00, 0x10, 0xDB};
    const struct {
        const char *name;
        uint16_t p;
        std::vector<uint8_t> code;
    } cases[] = {
        {"LDA $4215", kM0X1, Concat({byX, {0xAD, 0x15, 0x42}, stA})},
        {"PLA", kM0X1, Concat({byX, {0x68}, stA})},
        {"LDX $4215", kM1X0, Concat({byA, {0xAE, 0x15, 0x42}, stX})},
        {"LDY $4215", kM1X0, Concat({byA, {0xAC, 0x15, 0x42}, stY})},
        {"PLX", kM1X0, Concat({byA, {0xFA}, stX})},
        {"LDX $10,Y", kM1X0, Concat({byA, {0xB6, 0x10}, stX})},
    };
    for (const auto &c : cases) {
        Regs regs;
        regs.P = c.p;
        regs.D = 0x4200;
        regs.S = 0x4214;
        regs.Y = 0x0005;
        RunProgram(c.code, regs);
        EXPECT_EQ(Flat()[kResults + 1], 0x0F) << c.name;
    }
}

// The refresh pause advances a working multiply by 5 steps. $FF x $01 from an 8-bit WRMPYB write,
// the refresh placed so that it takes steps 1-5, 4-8 or 7-8, and RDMPYL read after it.
TEST_F(MathUnitRefresh, AdvancesTheMultiplierFiveSteps)
{
    const std::vector<uint8_t> start = {0xA9, 0xFF, 0x85, 0x02, 0xA9, 0x01, 0x85, 0x03}; // STA $03 is 22 cycles
    const struct {
        int firstStep;
        int32_t afterWrite; // master cycles from the write's end to the refresh
        std::vector<uint8_t> read;
        uint8_t rdmpyl;
    } cases[] = {
        {1, 0, {0xA5, 0x16}, 0x7F},                   // LDA $16: read after 2 cycles
        {4, 24, {0xAD, 0x16, 0x42}, 0xFF},            // LDA $4216: read after 3 cycles
        {7, 28 + 16, {0xEA, 0xEA, 0xA5, 0x16}, 0xFF}, // NOP, NOP, LDA $16: read after 6 cycles
    };
    for (const auto &c : cases) {
        Regs regs;
        regs.P = kM1X1;
        regs.D = 0x4200;
        RunProgram(Concat({start, c.read, {0x8D, 0x00, 0x10, 0xDB}}), regs, 3,
                   [&] { PlaceRefresh(22 + c.afterWrite); });
        EXPECT_EQ(Flat()[kResults], c.rdmpyl) << "refresh at step " << c.firstStep;
    }
}

// The same for the divider (console values; divides from 8-bit writes, the refresh after the
// first NOP).
TEST_F(MathUnitRefresh, AdvancesTheDividerFiveSteps)
{
    const std::vector<uint8_t> ffffBy01 = {0xA2, 0xFF, 0xFF, 0x86, 0x04, 0xA9, 0x01, 0x85, 0x06};
    const std::vector<uint8_t> x5555ByAa = {0xA2, 0x55, 0x55, 0x86, 0x04, 0xA9, 0xAA, 0x85, 0x06};
    const std::vector<uint8_t> store = {0x8D, 0x00, 0x10, 0xDB};
    const struct {
        const char *name;
        std::vector<uint8_t> code;
        uint8_t value;
    } cases[] = {
        {"$FFFF / $01, RDMPYL 8 cycles after", Concat({ffffBy01, {0xEA, 0xEA, 0xEA, 0xA5, 0x16}, store}), 0x07},
        {"$FFFF / $01, RDMPYL 15 cycles after",
         Concat({ffffBy01, {0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xAD, 0x16, 0x42}, store}), 0x00},
        {"$5555 / $AA, RDDIVL 4 cycles after", Concat({x5555ByAa, {0xEA, 0xA5, 0x14}, store}), 0x01},
    };
    for (const auto &c : cases) {
        Regs regs;
        regs.P = kM1X0;
        regs.D = 0x4200;
        RunProgram(c.code, regs, 3, [] { PlaceRefresh(22 + 14); });
        EXPECT_EQ(Flat()[kResults], c.value) << c.name;
    }
}

// An interrupt entry's 8 cycles (native mode) are steps of a working divide: $FFFF / $01 started
// just before an NMI whose handler reads RDMPYL with LDA $16 has 10 steps done ($003F).
TEST(MathUnit, InterruptEntryCyclesAreSteps)
{
    Regs regs;
    regs.P = kM1X0;
    regs.D = 0x4200;
    RunProgram({0xA2, 0xFF, 0xFF, 0x86, 0x04, 0xA9, 0x01, 0x85, 0x06, 0xEA}, regs, 4, [] {
        SetVector(0xFFEA, kNmiHandler);
        const std::vector<uint8_t> handler = {0xA5, 0x16, 0x8D, 0x00, 0x10, 0xDB};
        std::copy(handler.begin(), handler.end(), Flat().begin() + kNmiHandler);
        Cpu.NMIPending = 1;
        Timings.NMITriggerPos = 0;
    });
    EXPECT_EQ(Flat()[kResults], 0x3F);
}

} // namespace
