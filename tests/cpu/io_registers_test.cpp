// CPU I/O registers $4200-$43FF: status flags, the multiplier and divider, the H/V timer
// positions, NMI enable, the DMA channel registers and what the register image keeps.
#include "ppu/ppu_register_fixture.h"

#include "core/cpu/io_registers.h"
#include "core/cpu/math_unit.h"

namespace {

using kzvtest::PpuRegisterFixture;

class IoRegistersTest : public PpuRegisterFixture {
protected:
    static void CW(uint16_t address, uint8_t value) { KzvWriteCpuRegister(value, address); }
    static uint8_t CR(uint16_t address) { return KzvReadCpuRegister(address); }
};

TEST_F(IoRegistersTest, NmiFlagReadClearsIt)
{
    Memory.IoRegisters[0x4210] = 0x82; // set at the start of V-blank
    CpuOpenBus = 0xFF;
    EXPECT_EQ(CR(0x4210), 0x80 | 0x70 | 0x02);
    EXPECT_EQ(CR(0x4210), 0x70 | 0x02);
    CpuOpenBus = 0x00;
    EXPECT_EQ(CR(0x4210), 0x02);
}

TEST_F(IoRegistersTest, TimerIrqFlagReadLowersTheLine)
{
    Cpu.IRQLine = 1;
    Cpu.IRQTransition = 1;
    CpuOpenBus = 0x41;
    EXPECT_EQ(CR(0x4211), 0x80 | 0x41);
    EXPECT_EQ(Cpu.IRQLine, 0);
    EXPECT_EQ(Cpu.IRQTransition, 0);
    EXPECT_EQ(CR(0x4211), 0x41);
}

TEST_F(IoRegistersTest, BlankingStatus)
{
    struct Case {
        int32_t line, cycles;
        uint8_t bits;
    } cases[] = {
        {0, 2, 0x40},      {0, 500, 0x00},    {0, 1100, 0x40},   {0, 4, 0x00},
        {224, 500, 0x00},  {225, 500, 0x81},  {227, 500, 0x81},  {228, 500, 0x80},
        {261, 1200, 0xC0},
    };
    CpuOpenBus = 0x00;
    for (const Case &c : cases) {
        Cpu.V_Counter = c.line;
        Cpu.Cycles = c.cycles;
        EXPECT_EQ(CR(0x4212), c.bits) << c.line << " " << c.cycles;
    }
    CpuOpenBus = 0xFF;
    Cpu.V_Counter = 0;
    Cpu.Cycles = 500;
    EXPECT_EQ(CR(0x4212), 0x3E); // bits 1-5 from the data bus
}

// The finished results; the unit's steps are run out before each reading.
TEST_F(IoRegistersTest, MultiplierAndDivider)
{
    CW(0x4202, 0x12);
    CW(0x4203, 0x34);
    KzvMathUnitFinish();
    EXPECT_EQ(CR(0x4216), 0xA8);
    EXPECT_EQ(CR(0x4217), 0x03);
    CW(0x4202, 0xFF);
    CW(0x4203, 0xFF);
    KzvMathUnitFinish();
    EXPECT_EQ(CR(0x4216) | CR(0x4217) << 8, 0xFE01);

    CW(0x4204, 0x34);
    CW(0x4205, 0x12);
    CW(0x4206, 0x10);
    KzvMathUnitFinish();
    EXPECT_EQ(CR(0x4214) | CR(0x4215) << 8, 0x0123);
    EXPECT_EQ(CR(0x4216) | CR(0x4217) << 8, 4);
    CW(0x4206, 0x00);
    KzvMathUnitFinish();
    EXPECT_EQ(CR(0x4214) | CR(0x4215) << 8, 0xFFFF);
    EXPECT_EQ(CR(0x4216) | CR(0x4217) << 8, 0x1234);
    // The results are read-only: writes to $4210-$421F change nothing.
    CW(0x4214, 0x00);
    CW(0x4210, 0x00);
    EXPECT_EQ(CR(0x4214), 0xFF);
}

TEST_F(IoRegistersTest, HTimerPositionsTable)
{
    struct Case {
        uint16_t dot;
        int32_t cycles; // where the CPU stands in the line when the timer is set
        int32_t fires; // the IRQ line rises at HTIME x 4 + 18, each long dot (323, 327) 2 later
    } cases[] = {
        {0, 0, 14 + 1364}, // dot 0 (cycle 14) counts as passed from the line start on
        {100, 0, 418},  {322, 0, 1306},  {323, 0, 1312}, {326, 0, 1324},
        {327, 0, 1330},      {330, 0, 1342}, {100, 500, 418 + 1364},
    };
    for (const Case &c : cases) {
        Cpu.V_Counter = 50;
        Cpu.Cycles = c.cycles;
        CW(0x4200, 0x00);
        CW(0x4207, static_cast<uint8_t>(c.dot));
        CW(0x4208, static_cast<uint8_t>(c.dot >> 8));
        CW(0x4200, 0x10);
        EXPECT_EQ(Timings.NextIRQTimer, c.fires) << c.dot << " " << c.cycles;
        EXPECT_EQ(Ppu.HTimerEnabled, 1);
    }
    CW(0x4200, 0x00);
    EXPECT_EQ(Timings.NextIRQTimer, kNeverIrq);
}

TEST_F(IoRegistersTest, VAndHvTimerPositions)
{
    Cpu.V_Counter = 50;
    Cpu.Cycles = 100;
    // V timer only: cycle 14 of the line.
    CW(0x4209, 60);
    CW(0x420A, 0);
    CW(0x4200, 0x20);
    EXPECT_EQ(Timings.NextIRQTimer, 14 + 10 * 1364);
    // Switching the V timer on at its own line fires at once.
    CW(0x4200, 0x00);
    CW(0x4209, 50);
    CW(0x4200, 0x20);
    EXPECT_EQ(Timings.NextIRQTimer, 100 + 14);
    // H and V: dot 20 of line 52.
    CW(0x4207, 20);
    CW(0x4208, 0);
    CW(0x4209, 52);
    CW(0x4200, 0x30);
    EXPECT_EQ(Timings.NextIRQTimer, 98 + 2 * 1364);
    // A passed position comes in the next frame.
    CW(0x4209, 10);
    EXPECT_EQ(Timings.NextIRQTimer, 98 + (262 - 50) * 1364 + 10 * 1364);
    // A line beyond the frame never fires.
    CW(0x420A, 1); // line 266
    EXPECT_EQ(Timings.NextIRQTimer, kNeverIrq);
    EXPECT_EQ(Ppu.VTimerPosition, 266);
}

TEST_F(IoRegistersTest, ShortLineInTheOddField)
{
    // With the field flag set and no BG interlace, line 240 is 4 cycles short.
    Memory.IoRegisters[0x213F] = 0x80;
    Cpu.V_Counter = 239;
    Cpu.Cycles = 0;
    CW(0x4207, 100);
    CW(0x4208, 0);
    CW(0x4209, 241);
    CW(0x420A, 0);
    CW(0x4200, 0x30);
    EXPECT_EQ(Timings.NextIRQTimer, 418 + 2 * 1364 - 4);
}

TEST_F(IoRegistersTest, EnablingNmiInsideVBlankAfterTheFlagWasRaised)
{
    // The NMI line rises right after the 6-cycle write ends.
    Cpu.V_Counter = 230;
    Cpu.Cycles = 500;
    Memory.IoRegisters[0x4210] = 0x82;
    CW(0x4200, 0x80);
    EXPECT_EQ(Cpu.NMIPending, 1);
    EXPECT_EQ(Timings.NMITriggerPos, 500 + 6 + 1);
    Cpu.NMIPending = 0;
    Timings.NMITriggerPos = kNeverNmi;
    CW(0x4200, 0x00);
    Memory.IoRegisters[0x4210] = 0x02; // flag already read
    CW(0x4200, 0x80);
    EXPECT_EQ(Cpu.NMIPending, 0);
}

TEST_F(IoRegistersTest, IoPortFallingEdgeLatchesCounters)
{
    Cpu.V_Counter = 33;
    Cpu.Cycles = 400;
    CW(0x4201, 0x00); // $4213 was $FF after reset: falling edge
    EXPECT_EQ(Ppu.VBeamPosLatched, 33);
    EXPECT_EQ(Ppu.HBeamPosLatched, 100);
    EXPECT_EQ(CR(0x4213), 0x00);
    Cpu.V_Counter = 34;
    CW(0x4201, 0x00); // no edge
    EXPECT_EQ(Ppu.VBeamPosLatched, 33);
}

TEST_F(IoRegistersTest, ChannelRegisters)
{
    CW(0x4350, 0xDA);
    KzvDmaChannel &d = DmaChannels[5];
    EXPECT_EQ(d.ReverseTransfer, 1);
    EXPECT_EQ(d.HDMAIndirectAddressing, 1);
    EXPECT_EQ(d.UnusedBit43x0, 0);
    EXPECT_EQ(d.AAddressDecrement, 1);
    EXPECT_EQ(d.AAddressFixed, 1);
    EXPECT_EQ(d.TransferMode, 2);
    EXPECT_EQ(CR(0x4350), 0xDA);
    CW(0x4352, 0x34);
    CW(0x4353, 0x12);
    CW(0x4355, 0xCD);
    CW(0x4356, 0xAB);
    EXPECT_EQ(d.AAddress, 0x1234);
    EXPECT_EQ(d.DMACount_Or_HDMAIndirectAddress, 0xABCD);
    EXPECT_EQ(CR(0x4356), 0xAB);
    struct LineCase {
        uint8_t value;
        uint8_t count, repeat, readBack;
    } lines[] = {{0x05, 5, 1, 0x05}, {0x85, 5, 0, 0x85}, {0x00, 128, 0, 0x00}, {0x80, 128, 1, 0x80}};
    for (const LineCase &c : lines) {
        CW(0x435A, c.value);
        EXPECT_EQ(d.LineCount, c.count) << int(c.value);
        EXPECT_EQ(d.Repeat, c.repeat) << int(c.value);
    }
    CW(0x435A, 0x05);
    EXPECT_EQ(CR(0x435A), 0x05);
    d.Repeat = 0;
    EXPECT_EQ(CR(0x435A), 0x85); // bit 7 inverted when Repeat is 0
    CW(0x435F, 0x77);
    EXPECT_EQ(CR(0x435B), 0x77);
    CpuOpenBus = 0x3D;
    EXPECT_EQ(CR(0x435C), 0x3D);
    EXPECT_EQ(CR(0x4380), 0x3D);
    // Nothing of the channel block goes into the register image.
    EXPECT_EQ(Memory.IoRegisters[0x4352], 0x43);

    // During a transfer the channel registers neither change nor read.
    Cpu.InDMAorHDMA = 1;
    CW(0x4350, 0x00);
    EXPECT_EQ(d.TransferMode, 2);
    EXPECT_EQ(CR(0x4350), 0x3D);
    CW(0x420C, 0xFF);
    EXPECT_EQ(Ppu.HDMA, 0);
    Cpu.InDMAorHDMA = 0;
    Ppu.HDMAEnded = 0x0F;
    CW(0x420C, 0xFF);
    EXPECT_EQ(Ppu.HDMA, 0xF0);
}

TEST_F(IoRegistersTest, RegisterImage)
{
    CW(0x4200, 0x81);
    CW(0x4017, 0x55);
    CW(0x4016, 0x01);
    CW(0x4202, 0x9A);
    EXPECT_EQ(Memory.IoRegisters[0x4200], 0x81);
    EXPECT_EQ(Memory.IoRegisters[0x4017], 0x00);
    EXPECT_EQ(Memory.IoRegisters[0x4016], 0x01);
    EXPECT_EQ(Memory.IoRegisters[0x4202], 0x9A);
    CpuOpenBus = 0x61;
    EXPECT_EQ(CR(0x4202), 0x61); // write-only
    EXPECT_EQ(CR(0x4100), 0x61);
    EXPECT_EQ(CR(0x5000), 0x61);
    EXPECT_EQ(CR(0x4218), 0x00); // joypad results as stored
}

} // namespace
