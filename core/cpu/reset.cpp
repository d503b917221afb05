// Power-on and warm resets and the processor reset they share. The processor starts at the
// reset vector in emulation mode at cycle 182 of line 0 (198 after a vector read from 8-cycle
// ROM), with the render-line event of line 0 due next.
#include "core/cpu/reset.h"

#include <cstring>

#include "core/apu/apu.h"
#include "core/chips/bsx.h"
#include "core/chips/cx4.h"
#include "core/chips/dsp.h"
#include "core/chips/msu1.h"
#include "core/chips/obc1.h"
#include "core/chips/sdd1.h"
#include "core/chips/spc7110.h"
#include "core/chips/srtc.h"
#include "core/cpu/bus.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/dma.h"
#include "core/cpu/math_unit.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/ppu_state.h"
#include "core/sa1/sa1.h"
#include "core/services/cheats.h"
#include "core/services/snapshot.h"
#include "core/superfx/superfx.h"

namespace {

constexpr int32_t kResetCycle = 182;
constexpr uint8_t kWramFill = 0x55;

// Each test stands alone, so a cartridge with several chips gets a reset for each. Both callers
// run this after KzvResetCpuState.
void ResetFittedChips()
{
    if (Settings.DspChipNumber)
        KzvClearDspChips();
    if (Settings.HasSuperFX)
        KzvRestartSuperFX();
    if (Settings.HasSa1)
        KzvSa1Reset();
    if (Settings.HasSdd1)
        KzvSdd1Reset();
    if (Settings.HasSpc7110)
        Spc7110Reset();
    if (Settings.HasCx4)
        KzvCx4Reset();
    if (Settings.HasObc1)
        KzvObc1Reset();
    if (Settings.HasSrtc)
        SrtcReset();
    // Both callers have already run KzvMsu1Reset, so the data file is opened on a reset chip.
    if (Settings.HasMsu1)
        KzvMsu1OpenDataFile();
}

} // namespace

// Callers clear Memory.IoRegisters first. A is left alone, and S, X, Y and P are only partly
// rewritten, so a caller wanting fixed values must set them afterwards.
void KzvResetCpuState()
{
    // Drops kCpuFlagHalted, without which Stopped() is false, so a processor stopped by STP runs
    // again.
    Cpu.Flags &= 3;
    Cpu.FetchBase = 0;
    Cpu.NMIPending = Cpu.IRQLine = Cpu.IRQTransition = Cpu.IRQExternal = Cpu.IRQAcknowledged = 0;
    Cpu.HDMARanInDMA = 0;
    Cpu.WaitingForInterrupt = 0;
    Cpu.SramSaveCountdown = 0;
    Cpu.SramChanged = 0;
    Registers.PC = 0;
    Registers.PB = 0;
    Cpu.Cycles = kResetCycle;
    Cpu.PrevCycles = kResetCycle;
    Cpu.LastCycleStart = kResetCycle;
    Cpu.LastCycleLead = 0;
    Cpu.V_Counter = 0;
    Cpu.VBlankStarted = 0;
    Cpu.AutoJoypadReadDone = 0;
    Cpu.MemSpeed = 8;
    Cpu.MemSpeedx2 = 16;
    Cpu.FastROMSpeed = 8;
    Cpu.InDMA = Cpu.InHDMA = Cpu.InDMAorHDMA = Cpu.InWRAMDMAorHDMA = 0;
    Cpu.CurrentDmaChannel = -1;
    Cpu.WhichEvent = EventRenderLine;
    Cpu.NextEvent = Timings.RenderPos;

    FlagCache.ShiftedPB = 0;
    // The vector comes through the bus and costs cycles, so the cycle counters and next event are
    // set before it.
    Registers.PC = KzvCpuReadWord(0xFFFC, 0);

    // Only the low byte drops by three and it wraps within itself: 0x01FF gives 0x01FC, 0x0101
    // gives 0x01FE.
    Registers.S = static_cast<uint16_t>((Registers.S & 0xFF00) | ((Registers.S - 3) & 0xFF));
    CpuOpenBus = static_cast<uint8_t>(Registers.PC >> 8);
    Registers.D = 0;
    Registers.DB = 0;
    Registers.P = static_cast<uint16_t>((Registers.P & ~kFlagD) | 0x0134);

    Timings.H_Max = Timings.H_Max_Master;
    Timings.V_Max = Timings.V_Max_Master;

    // Emulation mode keeps the stack in page 1 and the index registers 8 bits wide.
    Registers.S = static_cast<uint16_t>(0x0100 | (Registers.S & 0xFF));
    Registers.X &= 0xFF;
    Registers.Y &= 0xFF;

    FlagCache.ShiftedPB = 0;
    FlagCache.ShiftedDB = 0;

    Timings.NMITriggerPos = kNeverNmi;
    Timings.NextIRQTimer = kNeverIrq;
    Timings.IRQFlagChanging = 0;
    Timings.WRAMRefreshPos = KzvChipVersions.Cpu == 2 ? 538 : 530;

    KzvSetProgramCounter(Registers.PC);
    // Goes before the table choice, because KzvSelectOpcodeTable switches to counting whenever
    // MathUnit.Kind is not MathIdle.
    KzvMathUnitReset();
    KzvSelectOpcodeTable();
    KzvUnpackStatus(FlagCache, Registers.P);
}

void KzvPowerOnReset()
{
    KzvAutoSaveOops(0);
    std::memset(Memory.Wram, kWramFill, sizeof Memory.Wram);
    std::memset(Memory.Vram, 0, sizeof Memory.Vram);
    std::memset(Memory.IoRegisters, 0, kIoRegisterSize);
    KzvBsxReset();
    KzvResetCpuState();
    // Replaces the lowered stack pointer that the shared reset leaves.
    Registers.S = 0x01FF;
    Registers.A = Registers.X = Registers.Y = 0;
    Registers.P = 0x0134;
    // The shared reset unpacked P before this assignment, so the cache is filled again. E, M and X
    // are unchanged, so the chosen opcode table still fits.
    KzvUnpackStatus(FlagCache, Registers.P);
    KzvResetPpu();
    KzvResetDmaChannels();
    KzvApuReset();
    KzvMsu1Reset();
    ResetFittedChips();
    KzvInitCheatData();
}

void KzvWarmReset()
{
    KzvAutoSaveOops(0);
    // Taken before anything is reset and handed back once KzvSoftResetPpu has run.
    const KzvPpuPicture picture = KzvTakePpuPicture();
    std::memset(Memory.IoRegisters, 0, kIoRegisterSize);
    if (Settings.HasBsx)
        KzvBsxReset();
    KzvResetCpuState();
    KzvSoftResetPpu();
    KzvKeepPpuPicture(picture);
    KzvResetDmaChannels();
    KzvApuSoftReset();
    KzvMsu1Reset();
    ResetFittedChips();
    KzvInitCheatData();
}
