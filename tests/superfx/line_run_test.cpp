// GSU reset, line budgets, the run conditions, STOP and its interrupt, the pipeline byte across
// runs, the register window's side effects and the cache registers.
#include <iterator>
#include <string>
#include <vector>

#include "superfx/gsu_fixture.h"

namespace {

using kzvtest::GsuTest;
using kzvtest::kScmrRan;
using kzvtest::kScmrRon;
using kzvtest::kSfrGo;

TEST_F(GsuTest, ResetLeavesANopInThePipeAndAZeroWindow)
{
    for (uint32_t i = 0; i < 0x300; ++i)
        Window(i) = 0xA5;
    KzvRestartSuperFX();
    for (uint32_t i = 0; i < 0x300; ++i)
        ASSERT_EQ(Window(i), 0) << i;
    EXPECT_EQ(GsuState.vPipe, 0x01);
    EXPECT_EQ(KzvReadSuperFXPort(0x303B), 0);
    EXPECT_EQ(GsuState.pvDreg, &GsuState.avReg[0]);
    EXPECT_EQ(GsuState.pvSreg, &GsuState.avReg[0]);
}

// A program bank of INC R1: R1 counts the instructions of each run.
struct BudgetCase {
    bool pal;
    bool fastClock;
    uint32_t percent;
    uint16_t instructions;
};

class GsuBudgets : public GsuTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(GsuBudgets, InstructionsPerLine)
{
    const BudgetCase &c = GetParam();
    if (c.pal) {
        Memory.FrameRate = 50;
        Timings.V_Max = 312;
    }
    Settings.SuperFxClockPercent = c.percent;
    KzvRestartSuperFX();
    std::fill(Bank(0), Bank(0) + 0x10000, 0xD1);
    Window(0x39) = c.fastClock ? 1 : 0;
    Start();
    const uint16_t first = Reg(1);
    EXPECT_EQ(first, c.instructions - 1) << "the first instruction is the NOP left in the pipe by the reset";
    RunLine();
    EXPECT_EQ(static_cast<uint16_t>(Reg(1) - first), c.instructions);
    EXPECT_NE(Sfr() & kSfrGo, 0);
}

const BudgetCase kBudgets[] = {
    {false, false, 100, 370}, {false, true, 100, 925}, {true, false, 100, 373}, {true, true, 100, 932},
    {false, true, 150, 1387}, {false, false, 50, 185}, {false, false, 500, 1850}, {true, true, 500, 4660},
    {false, false, 0, 370}, // no setting: the default speed, never a GSU that runs nothing
};

INSTANTIATE_TEST_SUITE_P(All, GsuBudgets, ::testing::ValuesIn(kBudgets), [](const auto &info) {
    const BudgetCase &c = info.param;
    return std::string(c.pal ? "Pal" : "Ntsc") + (c.fastClock ? "Fast" : "Slow") + std::to_string(c.percent);
});

TEST_F(GsuTest, TwoStartsInOneLineRunOneBudget)
{
    std::fill(Bank(0), Bank(0) + 0x10000, 0xD1);
    Window(0x3A) = kScmrRon;
    KzvWriteSuperFXPort(0, 0x301F);
    const uint16_t once = Reg(1);
    KzvWriteSuperFXPort(0, 0x301F);
    EXPECT_EQ(Reg(1), once);
    EXPECT_EQ(GsuHostLink.bRanThisLine, 1);
    // A start through SFR while the line already ran waits for the next line.
    KzvWriteSuperFXPort(0, 0x3030);
    KzvWriteSuperFXPort(kSfrGo, 0x3030);
    EXPECT_EQ(Reg(1), once);
    GsuHostLink.bRanThisLine = 0;
    KzvWriteSuperFXPort(0, 0x3030);
    KzvWriteSuperFXPort(kSfrGo, 0x3030);
    EXPECT_EQ(Reg(1), once + 370);
}

TEST_F(GsuTest, NothingRunsWithoutRomOrRamAccess)
{
    Load({0xD1, 0xD1, 0x00, 0x01});
    Start(0, 0);
    EXPECT_NE(Sfr() & kSfrGo, 0);
    EXPECT_EQ(Reg(1), 0);
    EXPECT_EQ(Cpu.IRQExternal, 0);
    RunLine();
    EXPECT_EQ(Reg(1), 0);
    Window(0x3A) = kScmrRan;
    RunLine();
    EXPECT_EQ(Reg(1), 2) << "RAN alone reaches the ROM banks too";
}

TEST_F(GsuTest, UnreachableProgramBankClearsGo)
{
    Memory.Sram[0] = 0xD1;
    Window(0x34) = 0x70;
    Start(0, kScmrRon);
    EXPECT_EQ(Sfr() & kSfrGo, 0);
    EXPECT_EQ(Reg(1), 0);
    EXPECT_EQ(Cpu.IRQExternal, 0);
}

TEST_F(GsuTest, ActiveCacheLetsAnUnreachableBankRun)
{
    // LJMP into RAM bank $70 activates the cache at the target, where a loop runs.
    Load({0xB9, 0x3D, 0x98, 0x01});
    const uint8_t ramLoop[] = {0xD1, 0x05, 0xFD, 0x01};
    std::copy(std::begin(ramLoop), std::end(ramLoop), Memory.Sram + 0x100);
    SetReg(8, 0x70);
    SetReg(9, 0x100);
    Start(0, kScmrRon);
    EXPECT_NE(Sfr() & kSfrGo, 0);
    EXPECT_EQ(Window(0x34), 0x70);
    EXPECT_EQ(Window(0x3E) | (Window(0x3F) << 8), 0x100);
    EXPECT_EQ(GsuState.bCacheActive, 1);
    const uint16_t r1 = Reg(1);
    EXPECT_GT(r1, 0);
    RunLine();
    EXPECT_GT(Reg(1), r1) << "R15 inside the active cache: bank $70 runs with RON alone";
    // Stopped and started again: the cache is inactive and the bank unreachable.
    KzvWriteSuperFXPort(0, 0x3030);
    GsuHostLink.bRanThisLine = 0;
    const uint16_t before = Reg(1);
    KzvWriteSuperFXPort(kSfrGo, 0x3030);
    EXPECT_EQ(Sfr() & kSfrGo, 0);
    EXPECT_EQ(Reg(1), before);
}

TEST_F(GsuTest, StopRaisesTheInterruptUnlessMasked)
{
    for (const bool masked : {false, true}) {
        SetUp();
        Load({0x00, 0x01});
        Window(0x37) = masked ? 0x80 : 0x00;
        Start();
        EXPECT_EQ(Sfr() & kSfrGo, 0);
        EXPECT_EQ(Cpu.IRQExternal, masked ? 0 : 1);
        const uint8_t high = KzvReadSuperFXPort(0x3031);
        EXPECT_EQ(high & 0x80, masked ? 0 : 0x80);
        EXPECT_EQ(KzvReadSuperFXPort(0x3031) & 0x80, 0);
        EXPECT_EQ(Cpu.IRQExternal, 0);
    }
}

TEST_F(GsuTest, StopLeavesANopAndRestartContinuesTwoPast)
{
    Load({0xD1, 0x00, 0xD2, 0xD3, 0x00, 0x01});
    Start();
    EXPECT_EQ(Reg(15), 3) << "R15 two past STOP";
    EXPECT_EQ(GsuState.vPipe, 0x01);
    // GO alone: the NOP runs, then the byte two past STOP.
    KzvWriteSuperFXPort(kSfrGo, 0x3030);
    EXPECT_EQ(Reg(1), 1);
    EXPECT_EQ(Reg(2), 0) << "the byte after STOP was replaced by a NOP";
    EXPECT_EQ(Reg(3), 1);
}

TEST_F(GsuTest, TheFetchedByteRunsFirstInTheNextRun)
{
    // From $8000, beyond the cache (CBR 0): the bytes changed below are read from the bank.
    std::fill(Bank(0), Bank(0) + 0x10000, 0xD1);
    Start(0x8000);
    const uint16_t pc = Reg(15);
    EXPECT_EQ(GsuState.vPipe, 0xD1);
    Bank(0)[pc - 1] = 0xD2; // the byte already in the pipe
    Bank(0)[pc] = 0xD3;
    RunLine();
    EXPECT_EQ(Reg(2), 0) << "the pipe byte is not fetched again";
    EXPECT_EQ(Reg(3), 1);
}

TEST_F(GsuTest, WindowWritesBetweenRunsAreWhatTheNextRunUses)
{
    Load({0x3D, 0x51, 0x00, 0x01});
    SetReg(0, 0xFFFF);
    SetReg(1, 2);
    Window(0x30) = 0x04; // CY, unpacked at the start
    Start();
    EXPECT_EQ(Reg(0), 2);
    EXPECT_EQ(Sfr() & 0x04, 0x04);
    KzvWriteSuperFXPort(0x3D, 0x3001); // R0 = $3D02
    Window(0x30) = 0;                  // CY cleared between the runs
    Start();
    EXPECT_EQ(Reg(0), 0x3D04);
}

TEST_F(GsuTest, WindowRegistersOnWrite)
{
    KzvWriteSuperFXPort(0x80, 0x3034);
    EXPECT_EQ(KzvReadSuperFXPort(0x3034), 0x00);
    KzvWriteSuperFXPort(0xFF, 0x3036);
    EXPECT_EQ(KzvReadSuperFXPort(0x3036), 0x7F);
    KzvWriteSuperFXPort(0xFF, 0x303C);
    EXPECT_EQ(KzvReadSuperFXPort(0x303C), 0xFF);
    EXPECT_EQ(GsuState.vRamBankReg, 3u);
    EXPECT_EQ(GsuState.pvRamBank, Memory.Sram + 0x10000) << "two RAM banks: bank 3 is the second";
    KzvWriteSuperFXPort(0x12, 0x303B);
    EXPECT_EQ(KzvReadSuperFXPort(0x303B), 0);
    GsuState.vSCBRDirty = 0;
    KzvWriteSuperFXPort(0x04, 0x3038);
    EXPECT_EQ(GsuState.vSCBRDirty, 1u);
    for (uint32_t a = 0x3100; a < 0x3300; a += 0x37)
        KzvWriteSuperFXPort(static_cast<uint8_t>(a * 7), static_cast<uint16_t>(a));
    for (uint32_t a = 0x3100; a < 0x3300; a += 0x37)
        EXPECT_EQ(KzvReadSuperFXPort(static_cast<uint16_t>(a)), static_cast<uint8_t>(a * 7));
}

struct CacheFlagCase {
    uint16_t address;
    uint32_t flags;
};

class GsuCacheFlags : public GsuTest, public ::testing::WithParamInterface<CacheFlagCase> {};

TEST_P(GsuCacheFlags, LastByteOfALineSetsItsFlag)
{
    GsuState.vCacheFlags = 0;
    KzvWriteSuperFXPort(0x55, GetParam().address);
    EXPECT_EQ(GsuState.vCacheFlags, GetParam().flags);
}

const CacheFlagCase kCacheFlags[] = {
    {0x310F, 1u << 16}, {0x320F, 1u << 0}, {0x310E, 0}, {0x31FF, 1u << 31}, {0x32FF, 1u << 15}, {0x300F, 0},
};

INSTANTIATE_TEST_SUITE_P(All, GsuCacheFlags, ::testing::ValuesIn(kCacheFlags),
                         [](const auto &info) { return "At" + std::to_string(info.param.address); });

TEST_F(GsuTest, CacheInstructionAndStopOfGo)
{
    Load({0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
          0x01, 0x02, 0xD1, 0x05, 0xFE, 0x01});
    KzvWriteSuperFXPort(0x55, 0x31FF); // a line the program never reaches
    Start();
    EXPECT_EQ(Window(0x3E) | (Window(0x3F) << 8), 0x10) << "CBR = R15 & $FFF0 at CACHE ($12 + 1)";
    EXPECT_EQ(GsuState.bCacheActive, 1);
    EXPECT_EQ(GsuState.vCacheFlags, 1u << 16)
        << "a new base clears the line flags; the loop after CACHE loaded the first line of the new base";
    EXPECT_EQ(Window(0x100 + 3), 0xD1) << "the cache holds the loop's bytes ($13 onwards)";
    EXPECT_EQ(Window(0x100 + 5), 0xFE);
    // Writing GO clear stops the GSU and drops the cache; the window keeps the CBR bytes.
    KzvWriteSuperFXPort(0, 0x3030);
    EXPECT_EQ(GsuState.bCacheActive, 0);
    EXPECT_EQ(GsuState.vCacheBaseReg, 0u);
    EXPECT_EQ(Window(0x3E), 0x10);
    const uint16_t r1 = Reg(1);
    RunLine();
    EXPECT_EQ(Reg(1), r1);
}

// Code in the cache: within CBR..CBR+511 a valid line gives the instruction bytes, whatever the
// program bank holds there, and without ROM or RAM access. The program bank holds INC R2 at
// every address, the cache IBT R1,#$42; INC R3; STOP; NOP.
struct CacheCodeCase {
    const char *name;
    uint16_t base; // CBR as the window holds it
    uint16_t at;   // cache offset of the code, R15 = base + at
    uint8_t scmr;
    bool flagged; // the main processor wrote the last byte of the first two lines
};

class GsuCacheCode : public GsuTest, public ::testing::WithParamInterface<CacheCodeCase> {};

TEST_P(GsuCacheCode, ValidLinesRunOutOfTheCache)
{
    const CacheCodeCase &c = GetParam();
    std::fill(Bank(0), Bank(0) + 0x10000, 0xD2);
    const uint8_t code[] = {0xA1, 0x42, 0xD3, 0x00, 0x01};
    for (uint32_t i = 0; i < 32; ++i) {
        const uint8_t byte = i >= c.at && i - c.at < sizeof code ? code[i - c.at] : 0x01;
        if ((i & 15) < 15 || c.flagged)
            KzvWriteSuperFXPort(byte, static_cast<uint16_t>(0x3100 + i));
    }
    SetReg(0x1F, c.base); // CBR, $303E-$303F
    Start(static_cast<uint16_t>(c.base + c.at), c.scmr);
    if (c.flagged) {
        EXPECT_EQ(Reg(1), 0x42) << c.name;
        EXPECT_EQ(Reg(3), 1);
        EXPECT_EQ(Reg(2), 0) << "no byte came from the program bank";
        EXPECT_EQ(Sfr() & kSfrGo, 0) << "the STOP in the cache ran";
        return;
    }
    // An invalid line comes from the program bank, which loads it into the cache as it runs.
    EXPECT_EQ(Reg(1), 0);
    EXPECT_GT(Reg(2), 0);
    EXPECT_NE(GsuState.vCacheFlags & (1u << 16), 0u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(Window(0x100 + i), 0xD2) << i;
}

const CacheCodeCase kCacheCode[] = {
    {"NoRomOrRamAccess", 0x0000, 0, 0, true},
    {"RomEnabled", 0x0000, 0, kScmrRon, true},
    {"BaseAt8000", 0x8000, 0, kScmrRon, true},
    {"AcrossTwoLines", 0x8000, 13, kScmrRon, true},
    {"AcrossTheEndOfTheBank", 0xFFF0, 14, kScmrRon, true}, // R15 $FFFE, $FFFF, $0000 ...
    {"LineNotValid", 0x0000, 0, kScmrRon, false},
};

INSTANTIATE_TEST_SUITE_P(All, GsuCacheCode, ::testing::ValuesIn(kCacheCode),
                         [](const auto &info) { return std::string(info.param.name); });

// A program running from the cache while the main processor holds the ROM (RON and RAN clear)
// reaches the end of the valid lines: the next byte needs the program bank, so the GSU waits there,
// GO set, until it gets the ROM back, as a start outside the cache does. The program bank holds
// INC R2 everywhere; the cache's first line holds 16 x INC R3, the second line is not valid.
TEST_F(GsuTest, LeavingTheCacheWaitsForTheRom)
{
    std::fill(Bank(0), Bank(0) + 0x10000, 0xD2);
    for (uint32_t i = 0; i < 16; ++i)
        KzvWriteSuperFXPort(0xD3, static_cast<uint16_t>(0x3100 + i));
    SetReg(0x1F, 0x0000); // CBR
    Start(0, 0);
    EXPECT_NE(Sfr() & kSfrGo, 0) << "waiting, not stopped";
    EXPECT_EQ(Reg(2), 0) << "nothing came from the program bank";
    EXPECT_GE(Reg(3), 15);
    EXPECT_LE(Reg(3), 16);
    EXPECT_EQ(GsuState.vCacheFlags & (1u << 17), 0u) << "the second line was not loaded";
    for (int line = 0; line < 3; ++line)
        RunLine();
    EXPECT_EQ(Reg(2), 0);
    EXPECT_NE(Sfr() & kSfrGo, 0);
    EXPECT_EQ(Cpu.IRQExternal, 0);

    // The ROM back: the program goes on where it waited, out of the program bank.
    Window(0x3A) = kScmrRon;
    RunLine();
    EXPECT_EQ(Reg(3), 16) << "every cached INC R3 ran once";
    EXPECT_GT(Reg(2), 0);
}

// An image under 32 KiB has no whole bank: every bank window still lies inside the ROM buffer.
TEST_F(GsuTest, ImageUnderOneBankGetsOneBank)
{
    GsuHostLink.nRomBanks = 0;
    KzvRestartSuperFX();
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t i = b & 0x7F;
        if (i >= 0x70 && i <= 0x73)
            continue;
        const uint8_t *expected = i >= 0x40 ? Memory.Rom + (i & 1) * 0x10000 : Bank(i % 2);
        EXPECT_EQ(GsuState.apvRomBank[b], expected) << b;
    }
    EXPECT_EQ(GsuState.apvRomBank[0x71], Memory.Sram + 0x10000);
    EXPECT_EQ(GsuState.apvRomBank[0x72], Memory.Sram);
    EXPECT_EQ(GsuState.apvRomBank[0xF0], Memory.Rom) << "$F0-$F3 keep their ROM windows";
}

TEST_F(GsuTest, RomBanksWrapByTheBankCount)
{
    GsuHostLink.nRomBanks = 40; // capped at 32
    KzvRestartSuperFX();
    EXPECT_EQ(GsuState.nRomBanks, 32u);
    EXPECT_EQ(GsuState.apvRomBank[0x41], Memory.Rom + 0x10000);
    EXPECT_EQ(GsuState.apvRomBank[0x60], Memory.Rom);
    EXPECT_EQ(GsuState.apvRomBank[0x3F], Bank(63));
    EXPECT_EQ(GsuState.apvRomBank[0x80], Bank(0));
}

} // namespace
