// SA-1 register window and bus edge cases, on a loaded SA-1 cartridge whose programs never run.
#include <gtest/gtest.h>

#include <vector>

#include "sa1_cart.h"

using namespace sa1test;

namespace {

uint8_t &Io(uint16_t a)
{
    return Memory.IoRegisters[a];
}

void LoadIdleCart()
{
    Sa1Cart cart;
    cart.Put(kMainCode, kSpin);
    ASSERT_TRUE(cart.Load());
}

} // namespace

TEST(Sa1Registers, ReleaseFromResetLoadsTheResetVectorOnce)
{
    LoadIdleCart();
    Io(0x2203) = 0x34;
    Io(0x2204) = 0x92;
    KzvSa1WriteRegister(0xA0, 0x2200); // IRQ request while held: no restart
    EXPECT_EQ(Sa1State.Registers.PC, 0x0000);
    EXPECT_EQ(Io(0x2301) & 0x80, 0x80);
    KzvSa1WriteRegister(0x00, 0x2200);
    EXPECT_EQ(Sa1State.Registers.PC, 0x9234);
    Sa1State.Registers.PC = 0x9240;
    KzvSa1WriteRegister(0x05, 0x2200); // no longer in reset: PC stays
    EXPECT_EQ(Sa1State.Registers.PC, 0x9240);
    EXPECT_EQ(KzvSa1ReadRegister(0x2301, 0) & 0x0F, 0x05); // the message nibble
}

TEST(Sa1Registers, InterruptLinesToTheMainProcessor)
{
    LoadIdleCart();
    KzvSa1WriteRegister(0x80, 0x2209); // SA-1 IRQ while the S-CPU has it disabled
    EXPECT_EQ(Io(0x2300) & 0x80, 0x80);
    EXPECT_EQ(Cpu.IRQExternal, 0);
    KzvSa1WriteRegister(0xA0, 0x2201); // enabling it raises the line
    EXPECT_EQ(Cpu.IRQExternal, 1);
    Io(0x2300) |= 0x20; // a conversion IRQ is still pending
    KzvSa1WriteRegister(0x80, 0x2202);
    EXPECT_EQ(Cpu.IRQExternal, 1);
    KzvSa1WriteRegister(0x20, 0x2202);
    EXPECT_EQ(Cpu.IRQExternal, 0);
}

// The version register and the unused $230F-$23FF drive nothing: each processor reads its own
// bus's last byte there.
TEST(Sa1Registers, VersionRegisterIsOpenBusForBothProcessors)
{
    for (uint16_t address : {0x230E, 0x230F, 0x23FF})
        for (uint8_t bus : {0x00, 0x5A, 0xFF})
            EXPECT_EQ(KzvSa1ReadRegister(address, bus), bus) << std::hex << address;
    EXPECT_EQ(KzvSa1ReadRegister(0x230B, 0x5A), 0); // the overflow flag is still a register
}

TEST(Sa1Registers, TimerLatchAndPositions)
{
    LoadIdleCart();
    Sa1State.HCounter = 403;
    Sa1State.VCounter = 17;
    EXPECT_EQ(KzvSa1ReadRegister(0x2302, 0), 100); // H / 4, latched into the match positions
    EXPECT_EQ(KzvSa1ReadRegister(0x2304, 0), 17);
    KzvSa1WriteRegister(0x12, 0x2213);
    EXPECT_EQ(Sa1State.HTimerIRQPos, 0x1200); // with the stored low byte, not the latch
    KzvSa1WriteRegister(0x00, 0x2211);
    EXPECT_EQ(Sa1State.HCounter, 0);
    EXPECT_EQ(Sa1State.VCounter, 0);
}

TEST(Sa1Registers, VMatchFiresOnceOnItsLine)
{
    LoadIdleCart();
    KzvSa1WriteRegister(0x02, 0x2210); // V match only, H/V mode
    KzvSa1WriteRegister(0x01, 0x2214);
    Io(0x2200) = 0x40;                 // held by the wait bit: only the timer runs
    Sa1State.Cycles = 0;
    int fired = 0;
    for (Cpu.Cycles = 0; Cpu.Cycles < 3 * 1364; Cpu.Cycles += 20) {
        KzvSa1RunSlice();
        if (Io(0x2301) & 0x40) {
            ++fired;
            Io(0x2301) &= static_cast<uint8_t>(~0x40);
        }
    }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(Sa1State.TimerIRQLastState, 0); // VCounter moved past the position again
}

TEST(Sa1Registers, BwRamWindowsAndBitmapViews)
{
    LoadIdleCart();
    Memory.Sram[0] = 0x3F;
    Sa1State.VirtualBitmapFormat = 2;
    EXPECT_EQ(KzvSa1ReadByte(0x600003), 0); // bits 6-7 of byte 0
    KzvSa1WriteByte(5, 0x600003);           // masked to 2 bits
    EXPECT_EQ(Memory.Sram[0], 0x7F);
    KzvSa1WriteRegister(0x81, 0x2225);
    KzvSa1WriteRegister(0x00, 0x223F);      // 4 bits per pixel
    Memory.Sram[0x800] = 0xC5;
    EXPECT_EQ(KzvSa1ReadByte(0x006001), 0x0C); // high nibble of window byte 0
    const uint64_t entry = Sa1ReadMap[0x006];
    KzvSa1WriteRegister(0x81, 0x2225);      // same value: nothing changes
    EXPECT_EQ(Sa1ReadMap[0x006], entry);
    KzvSa1WriteRegister(0x01, 0x2225);      // linear window of 8 KiB units
    Memory.Sram[0x2005] = 0x99;
    EXPECT_EQ(KzvSa1ReadByte(0x006005), 0x99);
    KzvSa1WriteRegister(0x02, 0x2224);      // the main processor's window
    EXPECT_EQ(Memory.BwRamWindow, Memory.Sram + 0x4000);
    // Open bus in banks $7E-$7F costs a register access.
    Sa1OpenBus = 0x42;
    Sa1State.Cycles = 0;
    EXPECT_EQ(KzvSa1ReadByte(0x7E0000), 0x42);
    EXPECT_EQ(Sa1State.Cycles, 6);
}

TEST(Sa1Registers, DmaCopiesStayInsideTheirBuffers)
{
    LoadIdleCart();
    Memory.SramMask = 0x7FFFF; // the whole store
    Io(0x2230) = 0x85;          // BW-RAM to BW-RAM
    Io(0x2232) = 0xF0;
    Io(0x2233) = 0xFF;
    Io(0x2234) = 0x07;          // source $7FFF0: 16 bytes before the store's end
    Io(0x2238) = 0x00;
    Io(0x2239) = 0x10;          // 4 KiB asked for
    Memory.Sram[0x7FFF0] = 0xAB;
    Memory.Sram[16] = 0x11;
    Io(0x2235) = 0x00;
    Io(0x2236) = 0x00;
    KzvSa1WriteRegister(0x00, 0x2237);
    EXPECT_EQ(Memory.Sram[0], 0xAB);
    EXPECT_EQ(Memory.Sram[16], 0x11); // clipped at the source's end
}

TEST(Sa1Registers, LoadedIndexesAreMaskedAtUse)
{
    LoadIdleCart();
    Sa1State.arithmetic_op = 7;       // only the low two bits pick the operation: cumulative sum
    Sa1State.sum = 5;
    Sa1State.op1 = 2;
    KzvSa1WriteRegister(0x00, 0x2253);
    KzvSa1WriteRegister(0x01, 0x2254); // 2 x 256 added
    EXPECT_EQ(Sa1State.sum, 5u + 512u);
    Sa1State.variable_bit_pos = 0xFF; // read as 15
    KzvSa1WriteRegister(0x01, 0x2258); // step 1: position 16 -> next word, 0
    EXPECT_EQ(Sa1State.variable_bit_pos, 0);
}

namespace {

// Runs held slices (wait bit: only the timer runs) with the main processor's clock stepping by
// one master cycle; returns the main cycles at which the timer's pending bit rose.
std::vector<int32_t> TimerFiresWhileHeld(int32_t untilCycle)
{
    std::vector<int32_t> fired;
    Io(0x2200) = 0x40;
    Sa1State.Cycles = 0;
    for (Cpu.Cycles = 1; Cpu.Cycles <= untilCycle; ++Cpu.Cycles) {
        KzvSa1RunSlice();
        if (Io(0x2301) & 0x40) {
            fired.push_back(Cpu.Cycles);
            Io(0x2301) &= static_cast<uint8_t>(~0x40);
        }
    }
    return fired;
}

} // namespace

TEST(Sa1Registers, HMatchFiresAtItsPosition)
{
    // H/V mode: the position is a dot, four master cycles each, and H wraps once per line of
    // 1364 master cycles. Linear mode keeps its 2048-unit line (four units per position).
    struct Case {
        const char *Name;
        uint8_t Control;
        uint16_t Position;
        int32_t Until;
        std::vector<int32_t> Fired;
    };
    const Case cases[] = {
        {"H/V, dot 100", 0x01, 100, 3 * 1364, {400, 400 + 1364, 400 + 2 * 1364}},
        {"H/V, dot 0", 0x01, 0, 2 * 1364, {1364, 2 * 1364}},
        {"H/V, dot 341 is past the line", 0x01, 341, 3 * 1364, {}},
        // The first main cycle whose three units per cycle reach 400 + k x 2048 units.
        {"linear, position 100", 0x81, 100, 1400, {134, 816}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        LoadIdleCart();
        KzvSa1WriteRegister(static_cast<uint8_t>(c.Position), 0x2212);
        KzvSa1WriteRegister(static_cast<uint8_t>(c.Position >> 8), 0x2213);
        KzvSa1WriteRegister(c.Control, 0x2210);
        KzvSa1WriteRegister(0x00, 0x2211);
        EXPECT_EQ(TimerFiresWhileHeld(c.Until), c.Fired);
    }
}

TEST(Sa1Registers, LongCatchUpAdvancesTheTimerByWholeLinesAndFrames)
{
    // After a 64 KiB main-processor DMA the next slice covers about 1.5 M SA-1 units at once:
    // the counters land where counting each dot and line would have put them, and a V match on a
    // line passed inside the slice still fires.
    struct Case {
        const char *Name;
        uint8_t Control;
        int32_t Line, Lines, Elapsed; // line length, lines, and the slice, in the mode's units
    };
    const int32_t master = 500000; // main-processor cycles caught up
    const Case cases[] = {
        {"H/V", 0x02, 1364, 262, master},
        {"linear", 0x82, 2048, 512, 3 * master},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        LoadIdleCart();
        KzvSa1WriteRegister(10, 0x2214);
        KzvSa1WriteRegister(c.Control, 0x2210);
        KzvSa1WriteRegister(0x00, 0x2211);
        Io(0x2200) = 0x40;
        Sa1State.Cycles = 0;
        Cpu.Cycles = master;
        KzvSa1RunSlice();
        EXPECT_EQ(Sa1State.HCounter, c.Elapsed % c.Line);
        EXPECT_EQ(Sa1State.VCounter, c.Elapsed / c.Line % c.Lines);
        EXPECT_EQ(Io(0x2301) & 0x40, 0x40);
    }
}

TEST(Sa1Registers, InterruptClearActsOnItsOwnSourceOnly)
{
    LoadIdleCart();
    // A finished DMA and a timer match leave both pending bits set.
    Io(0x2230) = 0x80;
    Io(0x2238) = 0x01;
    KzvSa1WriteRegister(0x00, 0x2236);
    KzvSa1WriteRegister(0x02, 0x2210); // V match on line 0, where the counter stands
    Io(0x2200) = 0x40;
    Sa1State.Cycles = 0;
    Cpu.Cycles = 10;
    KzvSa1RunSlice();
    ASSERT_EQ(KzvSa1ReadRegister(0x2301, 0) & 0xF0, 0x60);
    KzvSa1WriteRegister(0x40, 0x220B);
    EXPECT_EQ(KzvSa1ReadRegister(0x2301, 0) & 0xF0, 0x20);
    KzvSa1WriteRegister(0x20, 0x220B);
    EXPECT_EQ(KzvSa1ReadRegister(0x2301, 0) & 0xF0, 0x00);
}
