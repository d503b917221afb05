// The scanline events: their order and positions, line and frame lengths, V-blank with its NMI,
// the timer IRQ position and the line-end rebase.
#include "cpu_fixture.h"

#include "core/cpu/scheduler.h"
#include "core/ppu/ppu_state.h"
#include "core/services/controls.h"

using namespace cputest;

namespace {

void SetRegionTimings(bool pal)
{
    Timings.H_Max_Master = Timings.H_Max = 1364;
    Timings.HBlankStart = 1096;
    Timings.HBlankEnd = 4;
    Timings.HDMAInit = 20;
    Timings.HDMAStart = 1106;
    Timings.RenderPos = 512;
    Timings.WRAMRefreshPos = 538;
    Timings.V_Max_Master = Timings.V_Max = pal ? 312 : 262;
}

// The machine at the start of a frame with the render-line event of line 0 due, as after a reset.
void StartFrame(bool pal = false)
{
    Prepare({"scheduler", {}, {0xEA}, {}, {}});
    SetRegionTimings(pal);
    std::memset(Memory.IoRegisters, 0, kIoRegisterSize);
    Ppu.ScreenHeight = 224;
    PpuInternals.BgInterlace = 0;
    Cpu.V_Counter = 0;
    Cpu.WhichEvent = EventRenderLine;
    Cpu.NextEvent = Timings.RenderPos;
}

// Line ends until the frame wraps to line 0.
int LinesUntilWrap()
{
    int lines = 0;
    for (int32_t line = Cpu.V_Counter; lines < 1000;) {
        KzvAddCycles(2);
        if (Cpu.V_Counter != line) {
            line = Cpu.V_Counter;
            ++lines;
            if (line == 0)
                break;
        }
    }
    return lines;
}

void AdvanceToLine(int32_t line)
{
    for (int guard = 0; Cpu.V_Counter != line && guard < 1000000; ++guard)
        KzvAddCycles(2);
}

} // namespace

TEST(Scheduler, EventsOfALine)
{
    StartFrame();
    AdvanceToLine(5);
    struct Seen {
        int Event;
        int32_t Position;
    };
    std::vector<Seen> seen;
    for (int i = 0; i < 6; ++i) {
        seen.push_back({Cpu.WhichEvent, Cpu.NextEvent});
        if (Cpu.WhichEvent == EventLineEnd)
            Cpu.Cycles = 1370; // an instruction overran the line end by 6
        else
            Cpu.Cycles = Cpu.NextEvent;
        KzvProcessLineEvent();
    }
    const Seen expected[] = {{EventHdmaInit, 20},      {EventRenderLine, 512}, {EventWramRefresh, 534},
                             {EventHBlankStart, 1096}, {EventHdmaStart, 1106}, {EventLineEnd, 1364}};
    ASSERT_EQ(seen.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(seen[i].Event, expected[i].Event) << i;
        EXPECT_EQ(seen[i].Position, expected[i].Position) << i;
    }
    EXPECT_EQ(Cpu.V_Counter, 6);
    EXPECT_EQ(Cpu.Cycles, 6);
    EXPECT_EQ(Cpu.WhichEvent, EventHdmaInit);
    // The refresh position alternates from line to line.
    EXPECT_EQ(Timings.WRAMRefreshPos, 538);
}

TEST(Scheduler, VBlankNmiAndFrameLength)
{
    StartFrame();
    Memory.IoRegisters[0x4200] = 0x80; // NMI enabled
    AdvanceToLine(224);
    EXPECT_FALSE(Cpu.Flags & kCpuFlagFrameDone);
    AdvanceToLine(225);
    EXPECT_TRUE(Cpu.Flags & kCpuFlagFrameDone);
    EXPECT_EQ(Memory.IoRegisters[0x4210], 0x82);
    EXPECT_EQ(Cpu.NMIPending, 1);
    EXPECT_EQ(Timings.NMITriggerPos, 6); // the NMI line rises at HC=6 of the first V-blank line

    // A pending NMI position is rebased with the line, so one due late in a line stays due.
    Timings.NMITriggerPos = 1300;
    AdvanceToLine(226);
    EXPECT_EQ(Timings.NMITriggerPos, 1300 - 1364);
    Timings.NextIRQTimer = 2000;
    AdvanceToLine(227);
    EXPECT_EQ(Timings.NextIRQTimer, 2000 - 1364);
    EXPECT_EQ(Timings.NMITriggerPos, 1300 - 2 * 1364);

    // The frame wrap clears the NMI flag; lines of two frames: the field flag alternates and
    // shortens line 240 of every second frame by 4 cycles.
    for (int frame = 0; frame < 2; ++frame) {
        AdvanceToLine(0);
        EXPECT_EQ(Memory.IoRegisters[0x4210], 0x02);
        const bool field = Memory.IoRegisters[0x213F] & 0x80;
        int lines = 0;
        int64_t length = 0;
        do {
            length += Timings.H_Max;
            if (Cpu.V_Counter == 240) {
                EXPECT_EQ(Timings.H_Max, field ? 1360 : 1364);
            }
            AdvanceToLine((Cpu.V_Counter + 1) % Timings.V_Max_Master);
            ++lines;
        } while (Cpu.V_Counter != 0);
        EXPECT_EQ(lines, 262);
        EXPECT_EQ(length, 262 * 1364 - (field ? 4 : 0));
    }
}

TEST(Scheduler, PalFrameAndInterlace)
{
    StartFrame(true);
    AdvanceToLine(1);
    EXPECT_EQ(LinesUntilWrap(), 311);

    // BG interlace: the frame after a wrap with the field flag set has one line more.
    PpuInternals.BgInterlace = 1;
    Memory.IoRegisters[0x2133] = 0x01; // the frame start takes BG interlace from $2133
    Memory.IoRegisters[0x213F] = 0x80;
    AdvanceToLine(311);
    AdvanceToLine(0);
    EXPECT_EQ(Timings.V_Max, 313);
    PpuInternals.BgInterlace = 0;
    Memory.IoRegisters[0x2133] = 0;
}

TEST(Scheduler, VBlankStartsOncePerFrame)
{
    StartFrame();
    AdvanceToLine(225);
    ASSERT_TRUE(Cpu.Flags & kCpuFlagFrameDone);
    Cpu.Flags &= ~kCpuFlagFrameDone;
    Ppu.ScreenHeight = 239; // a $2133 write during V-blank raises the screen height
    AdvanceToLine(241);
    EXPECT_FALSE(Cpu.Flags & kCpuFlagFrameDone);
    // The next frame ends at the new height.
    AdvanceToLine(0);
    AdvanceToLine(239);
    EXPECT_FALSE(Cpu.Flags & kCpuFlagFrameDone);
    AdvanceToLine(240);
    EXPECT_TRUE(Cpu.Flags & kCpuFlagFrameDone);
}

TEST(Scheduler, AutomaticJoypadReadOncePerFrame)
{
    StartFrame();
    KzvSetController(0, ControllerJoypad, 0);
    KzvControlsStopMultis();
    Memory.IoRegisters[0x4200] = 0x01;
    Controls.Joypads[0].Buttons = kButtonA;
    AdvanceToLine(226);
    EXPECT_EQ(Memory.IoRegisters[0x4218], 0x00);
    AdvanceToLine(227); // the line end of ScreenHeight + 3
    EXPECT_EQ(Memory.IoRegisters[0x4218], 0x80);
    // A screen height raised after the read brings its line again: no second read.
    Controls.Joypads[0].Buttons = kButtonX;
    Ppu.ScreenHeight = 239;
    AdvanceToLine(243);
    EXPECT_EQ(Memory.IoRegisters[0x4218], 0x80);
    AdvanceToLine(0);
    AdvanceToLine(242);
    EXPECT_EQ(Memory.IoRegisters[0x4218], 0x40);
    Controls.Joypads[0].Buttons = 0;
}

TEST(Scheduler, TimerIrqAtItsCycle)
{
    StartFrame();
    Registers.P = kM1X1;
    KzvSelectOpcodeTable();
    Flat()[0xFFEE] = 0x00;
    Flat()[0xFFEF] = 0x90;
    Flat()[0x9000] = 0xEA;
    Timings.NextIRQTimer = 600;
    Cpu.Cycles = 590;
    ASSERT_TRUE(KzvRunCpuPass()); // before the timer: the NOP at $8000
    EXPECT_EQ(Registers.PC, 0x8001);
    EXPECT_EQ(Cpu.IRQLine, 0);
    // The last instruction's last bus cycle began at the timer's cycle: the line is seen.
    Cpu.Cycles = 600;
    Cpu.LastCycleStart = 600;
    ASSERT_TRUE(KzvRunCpuPass());
    EXPECT_EQ(Cpu.IRQLine, 1);
    EXPECT_EQ(Registers.PC, 0x9001);
}
