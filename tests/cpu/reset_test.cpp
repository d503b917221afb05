// Power-on and warm resets of the processor.
#include "cpu_fixture.h"

#include "core/cpu/reset.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/registers.h"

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

// The reset button blanks the screen but keeps the picture the game set up, so a game that only
// writes $2100 again after its reset shows its picture (CPUMSC does so after its STP case).
TEST(Reset, WarmKeepsThePictureAndBlanksTheScreen)
{
    PrepareReset();
    KzvPowerOnReset();
    KzvWritePpuRegister(0x01, 0x2105);     // mode 1
    KzvWritePpuRegister(0x7C, 0x2107);     // BG1 map at word $7C00
    KzvWritePpuRegister(0x11, 0x212C);     // BG1 and sprites on the main screen
    KzvWritePpuRegister(0x00, 0x2121);
    KzvWritePpuRegister(0x00, 0x2122);
    KzvWritePpuRegister(0x7C, 0x2122);     // colour 0: blue
    KzvWritePpuRegister(0x8F, 0x2100);
    KzvWritePpuRegister(0x0F, 0x2100);
    ASSERT_EQ(Ppu.ForcedBlanking, 0);

    KzvWarmReset();
    EXPECT_EQ(Ppu.ForcedBlanking, 1);
    EXPECT_EQ(Memory.IoRegisters[0x2100] & 0x80, 0x80);
    EXPECT_EQ(Ppu.BGMode, 1);
    EXPECT_EQ(Ppu.BG[0].SCBase, 0x7C00);
    EXPECT_EQ(Ppu.CGDATA[0], 0x7C00);
    EXPECT_EQ(Memory.IoRegisters[0x212C], 0x11);
    EXPECT_EQ(Ppu.CGADD, 0);

    KzvWritePpuRegister(0x0F, 0x2100);
    EXPECT_EQ(Ppu.ForcedBlanking, 0);
    EXPECT_EQ(Ppu.Brightness, 15);
}
