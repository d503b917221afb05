// H/V counter latches: $2137, the $213C/$213D pairs, $213F's latch flag and light-gun requests.
#include "ppu_register_fixture.h"

#include "core/ppu/counters.h"

namespace {

using kzvtest::PpuRegisterFixture;

class PpuCountersTest : public PpuRegisterFixture {};

TEST_F(PpuCountersTest, LatchedDotAccountsForTheTwoLongDots)
{
    // The counters latch 2 cycles into the read's bus cycle (a read beginning at HC=278 latches
    // dot 70); dots 323 and 327 of a normal line last 6 cycles. A latch that falls past the
    // line's end gives dot 0 of the next line.
    struct Case {
        int32_t hMax, cycles;
        uint16_t dot, line;
    } cases[] = {
        {1364, 0, 0, 77},      {1364, 278, 70, 77},   {1364, 1288, 322, 77}, {1364, 1290, 322, 77},
        {1364, 1300, 325, 77}, {1364, 1310, 327, 77}, {1364, 1358, 339, 77}, {1364, 1362, 0, 78},
        {1360, 1300, 325, 77}, {1360, 1356, 339, 77}, {1360, 1358, 0, 78},
    };
    for (const Case &c : cases) {
        Timings.H_Max = c.hMax;
        Cpu.Cycles = c.cycles;
        Cpu.V_Counter = 77;
        R(0x2137);
        EXPECT_EQ(Ppu.HBeamPosLatched, c.dot) << c.hMax << " " << c.cycles;
        EXPECT_EQ(Ppu.VBeamPosLatched, c.line) << c.hMax << " " << c.cycles;
    }
}

TEST_F(PpuCountersTest, LatchNeedsIoPortBit7AndReportsOnceInStat78)
{
    Memory.IoRegisters[0x4213] = 0x00;
    Cpu.Cycles = 400;
    Ppu.OpenBus1 = 0x3C;
    EXPECT_EQ(R(0x2137), 0x3C); // returns the first chip's open bus
    EXPECT_EQ(Ppu.HVBeamCounterLatched, 0);
    EXPECT_EQ(R(0x213F) & 0x40, 0);

    Memory.IoRegisters[0x4213] = 0x80;
    Cpu.Cycles = 4 * 0xAB;
    Cpu.V_Counter = 0x105;
    R(0x2137);
    EXPECT_EQ(R(0x213F) & 0x40, 0x40);
    EXPECT_EQ(R(0x213F) & 0x40, 0);

    // Each counter is a low byte, then bit 8 with bits 1-7 from the second chip's open bus.
    EXPECT_EQ(R(0x213C), 0xAB);
    EXPECT_EQ(R(0x213C), 0xAB & 0xFE); // bit 8 clear
    EXPECT_EQ(R(0x213D), 0x05);
    EXPECT_EQ(R(0x213D), (0x05 & 0xFE) | 1);
    EXPECT_EQ(R(0x213C), 0xAB);
    R(0x213F); // restarts both pairs
    EXPECT_EQ(R(0x213D), 0x05);
    R(0x213F);
    EXPECT_EQ(R(0x213C), 0xAB);
}

TEST_F(PpuCountersTest, GunLatchAppliesOnceTheBeamHasPassed)
{
    Memory.IoRegisters[0x4213] = 0x80;
    Ppu.GunHLatch = 50;
    Ppu.GunVLatch = 100;
    Cpu.V_Counter = 100;
    Cpu.Cycles = 199; // dot 50 begins at cycle 200
    EXPECT_EQ(R(0x213F) & 0x40, 0);
    EXPECT_EQ(Ppu.GunVLatch, 100);
    Cpu.Cycles = 200;
    EXPECT_EQ(R(0x213F) & 0x40, 0x40); // applied and reported by the same read
    EXPECT_EQ(Ppu.HBeamPosLatched, 50);
    EXPECT_EQ(Ppu.VBeamPosLatched, 100);
    EXPECT_EQ(Ppu.GunVLatch, kNoGunLatch);

    // With the port bit low the request is dropped without a latch.
    Memory.IoRegisters[0x4213] = 0x00;
    Ppu.GunHLatch = 10;
    Ppu.GunVLatch = 20;
    Cpu.V_Counter = 30;
    EXPECT_EQ(R(0x213F) & 0x40, 0);
    EXPECT_EQ(Ppu.GunVLatch, kNoGunLatch);
    EXPECT_EQ(Ppu.VBeamPosLatched, 100);

    // A counter latch discards a request already passed, so it cannot overwrite the latch later.
    Memory.IoRegisters[0x4213] = 0x80;
    Ppu.GunHLatch = 5;
    Ppu.GunVLatch = 29;
    Cpu.Cycles = 80;
    R(0x2137);
    EXPECT_EQ(Ppu.GunVLatch, kNoGunLatch);
    R(0x213C);
    EXPECT_EQ(Ppu.HBeamPosLatched, 20);
    EXPECT_EQ(Ppu.VBeamPosLatched, 30);
}

} // namespace
