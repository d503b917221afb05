// Power-on and warm resets of the processor.
#include "cpu_fixture.h"

#include "core/cpu/reset.h"

using namespace cputest;

namespace {

void PrepareReset()
{
    Prepare({"reset", {}, {0xEA}, {}, {}});
    Timings.RenderPos = 512;
    Timings.H_Max_Master = 1364;
    Timings.V_Max_Master = 262;
    Flat()[0xFFFC] = 0x34;
    Flat()[0xFFFD] = 0x92;
}

} // namespace

TEST(Reset, PowerOn)
{
    PrepareReset();
    Registers.A = 0x1234;
    Registers.S = 0x1FF5;
    Cpu.Flags = kCpuFlagHalted | kCpuFlagStopped | 0x10;
    std::memset(Memory.Vram, 0xAA, sizeof Memory.Vram);
    KzvPowerOnReset();
    EXPECT_EQ(Registers.S, 0x01FF);
    EXPECT_EQ(Registers.A, 0);
    EXPECT_EQ(Registers.X, 0);
    EXPECT_EQ(Registers.Y, 0);
    EXPECT_EQ(Registers.D, 0);
    EXPECT_EQ(Registers.DB, 0);
    EXPECT_EQ(Registers.PB, 0);
    EXPECT_EQ(Registers.P, 0x0134);
    EXPECT_EQ(Registers.PC, 0x9234);
    EXPECT_EQ(Cpu.Cycles, 198);
    EXPECT_EQ(Cpu.Flags, kCpuFlagStopped); // bit 0 survives, the halt does not
    EXPECT_EQ(Cpu.WhichEvent, EventRenderLine);
    EXPECT_EQ(Cpu.NextEvent, 512);
    EXPECT_EQ(CpuOpenBus, 0x92);
    EXPECT_EQ(FlagCache.CurrentOpcodeTable, CpuOpcodeTables[kzvop::TableE1].data());
    EXPECT_EQ(Timings.NMITriggerPos, kNeverNmi);
    EXPECT_EQ(Timings.NextIRQTimer, kNeverIrq);
    EXPECT_EQ(Timings.WRAMRefreshPos, 538);
    for (uint8_t b : Memory.Wram)
        ASSERT_EQ(b, 0x55);
    for (uint8_t b : Memory.Vram)
        ASSERT_EQ(b, 0);
}

TEST(Reset, WarmKeepsMemoryAndRegisters)
{
    struct Row {
        uint16_t S, SOut;
    };
    for (Row r : {Row{0x1FF5, 0x01F2}, Row{0x0102, 0x01FF}}) {
        PrepareReset();
        Registers.P = kM0X0 | kD | 0xC3;
        KzvUnpackStatus(FlagCache, Registers.P);
        Registers.A = 0xBEEF;
        Registers.X = 0x1234;
        Registers.S = r.S;
        Memory.Wram[0x100] = 0x42;
        Memory.Vram[0x100] = 0x43;
        Memory.IoRegisters[0x4200] = 0x81;
        KzvWarmReset();
        EXPECT_EQ(Registers.S, r.SOut);
        EXPECT_EQ(Registers.A, 0xBEEF);
        EXPECT_EQ(Registers.X, 0x0034);
        EXPECT_EQ(Registers.P, 0x01F7); // N V Z C kept; E M X I set; D cleared
        EXPECT_EQ(Memory.Wram[0x100], 0x42);
        EXPECT_EQ(Memory.Vram[0x100], 0x43);
        EXPECT_EQ(Memory.IoRegisters[0x4200], 0);
        EXPECT_EQ(Cpu.Cycles, 198);
    }
}
