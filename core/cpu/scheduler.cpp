// Scanline events. Positions within a line: HDMA set-up 20 (line 0 only), render line 512,
// work-RAM refresh 530-538 (a 40-cycle pause), H-blank start 1096, HDMA 1106, line end 1364.
#include "core/cpu/scheduler.h"

#include "core/apu/apu.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/hdma.h"
#include "core/cpu/io_registers.h"
#include "core/cpu/math_unit.h"
#include "core/cpu/run_loop.h"
#include "libretro/core_services.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/ppu/frame.h"
#include "core/ppu/ppu_state.h"
#include "core/ppu/scanline.h"
#include "core/sa1/sa1.h"
#include "core/services/joypad_reads.h"
#include "core/superfx/superfx.h"

namespace {

constexpr int32_t kWramRefreshPause = 40;
constexpr int32_t kNmiTriggerCycle = 6; // the NMI line goes active 6 cycles into the line
constexpr uint8_t kNmiFlag = 0x80;
constexpr uint8_t kFieldFlag = 0x80;

// The event that follows each event of the cycle, and the timing field that places it.
struct NextLineEvent {
    KzvLineEvent Event;
    int32_t KzvTimings::*Position;
};
constexpr NextLineEvent kNextLineEvent[7] = {
    {EventHBlankStart, &KzvTimings::HBlankStart}, // (unused)
    {EventHdmaStart, &KzvTimings::HDMAStart},     // after the H-blank start
    {EventLineEnd, &KzvTimings::H_Max},           // after HDMA
    {EventHdmaInit, &KzvTimings::HDMAInit},       // after the line end
    {EventRenderLine, &KzvTimings::RenderPos},    // after the HDMA set-up
    {EventWramRefresh, &KzvTimings::WRAMRefreshPos}, // after the render line
    {EventHBlankStart, &KzvTimings::HBlankStart}, // after the refresh
};

uint8_t &IoRegister(uint32_t address)
{
    return Memory.IoRegisters[address & 0x7FFF];
}

// The start of V-blank: the frame is finished and handed over, and the NMI is armed.
void StartVBlank()
{
    Cpu.VBlankStarted = 1;
    KzvFinishFrame();
    libretro_push_frame_audio();
    Cpu.Flags |= kCpuFlagFrameDone;
    PpuInternals.MaxBrightness = Ppu.Brightness;
    Ppu.HDMA = 0;
    Ppu.ForcedBlanking = (IoRegister(0x2100) >> 7) & 1;
    if (!Ppu.ForcedBlanking) {
        Ppu.OAMAddr = Ppu.SavedOAMAddr;
        const uint8_t first = Ppu.OAMPriorityRotation ? static_cast<uint8_t>((Ppu.SavedOAMAddr >> 1) & 0x7F) : 0;
        if ((Ppu.OAMFlip & 1) || first != Ppu.FirstSprite) {
            Ppu.FirstSprite = first;
            PpuInternals.SpriteLinesDirty = 1;
        }
        Ppu.OAMFlip = 0;
    }
    IoRegister(0x4210) = KzvChipVersions.Cpu | kNmiFlag;
    if (IoRegister(0x4200) & 0x80) {
        Cpu.NMIPending = 1;
        Timings.NMITriggerPos = kNmiTriggerCycle;
    }
}

void LineEnd()
{
    if (Settings.HasSuperFX) {
        if (!GsuHostLink.bRanThisLine)
            KzvRunSuperFXLine();
        GsuHostLink.bRanThisLine = 0;
    }
    KzvApuEndScanline();

    // The line end moves the interrupt points, may start V-blank and arm the NMI; the other
    // events leave interrupts alone (HDMA reaches CPU registers only through the bus). The quiet
    // limit is put again once they have moved.
    const int32_t quiet = Cpu.QuietUntil;
    Cpu.QuietUntil = kCheckNow;
    Cpu.Cycles -= Timings.H_Max;
    Cpu.LastCycleStart -= Timings.H_Max;
    if (Cpu.IRQAcknowledged) // only a read awaiting its boundary holds a position
        Cpu.IRQAcknowledgedAt -= Timings.H_Max;
    if (Timings.NMITriggerPos != kNeverNmi)
        Timings.NMITriggerPos -= Timings.H_Max;
    if (Timings.NextIRQTimer != kNeverIrq)
        Timings.NextIRQTimer -= Timings.H_Max;
    KzvApuSetCycleReference(Cpu.Cycles);
    if (Settings.HasSa1)
        KzvSa1Rebase(3 * Timings.H_Max);

    Cpu.V_Counter++;
    if (Cpu.V_Counter >= Timings.V_Max) {
        Cpu.V_Counter = 0;
        Timings.V_Max = Timings.V_Max_Master;
        if (PpuInternals.BgInterlace && (IoRegister(0x213F) & kFieldFlag))
            Timings.V_Max++;
        IoRegister(0x213F) ^= kFieldFlag;
        Ppu.Stat77Flags = 0;
        IoRegister(0x4210) = KzvChipVersions.Cpu;
        Ppu.HVBeamCounterLatched = 0;
        Cpu.VBlankStarted = 0;
        Cpu.AutoJoypadReadDone = 0;
        // A timer line that the last frame lacked may come in this one.
        if (Ppu.VTimerEnabled && Timings.NextIRQTimer == kNeverIrq)
            KzvUpdateHTimerPosition(false);
    }

    const bool shortLine = Cpu.V_Counter == 240 && !PpuInternals.BgInterlace && (IoRegister(0x213F) & kFieldFlag);
    Timings.H_Max = shortLine ? Timings.H_Max_Master - 4 : Timings.H_Max_Master;

    if (KzvChipVersions.Cpu == 2) {
        if (!shortLine)
            Timings.WRAMRefreshPos = Timings.WRAMRefreshPos == 534 ? 538 : 534;
    } else {
        Timings.WRAMRefreshPos = 530;
    }

    // A screen height raised during V-blank must not start V-blank a second time.
    if (Cpu.V_Counter == Ppu.ScreenHeight + 1 && !Cpu.VBlankStarted)
        StartVBlank();

    if (Cpu.V_Counter == Ppu.ScreenHeight + 3 && !Cpu.AutoJoypadReadDone) {
        Cpu.AutoJoypadReadDone = 1;
        if (IoRegister(0x4200) & 1)
            KzvAutoJoypadRead();
    }

    if (Cpu.V_Counter == 1)
        KzvBeginFrame();

    if (Cpu.QuietUntil == kCheckNow)
        Cpu.QuietUntil = KzvQuietLimitAfterLineEnd(quiet);
}

} // namespace

void KzvScheduleNextLineEvent()
{
    // A bad event number (a loaded state) continues with the H-blank start.
    const uint8_t current = Cpu.WhichEvent >= EventHBlankStart && Cpu.WhichEvent <= EventWramRefresh
                                ? Cpu.WhichEvent
                                : static_cast<uint8_t>(EventWramRefresh);
    const NextLineEvent &next = kNextLineEvent[current];
    Cpu.WhichEvent = next.Event;
    Cpu.NextEvent = Timings.*next.Position;
}

void (*KzvLineEventObserver)() = nullptr;

namespace {

// The events that call out, apart from the dispatch below so that it holds nothing across a
// call (it runs several times a line).
[[gnu::noinline]] void RunLineHdma()
{
    Ppu.HDMA = KzvRunHdmaLine(Ppu.HDMA);
}

[[gnu::noinline]] void EndLineAndSchedule()
{
    LineEnd();
    KzvScheduleNextLineEvent();
}

[[gnu::noinline]] void LatchLineAndSchedule()
{
    KzvLatchLineScroll(static_cast<uint32_t>(Cpu.V_Counter - 1));
    KzvScheduleNextLineEvent();
}

[[gnu::always_inline]] inline void ProcessDueEvent()
{
    switch (Cpu.WhichEvent) {
    case EventHBlankStart:
        KzvStartSpriteFetch();
        KzvScheduleNextLineEvent();
        break;
    case EventHdmaStart:
        KzvScheduleNextLineEvent();
        if (Ppu.HDMA && Cpu.V_Counter <= Ppu.ScreenHeight)
            RunLineHdma();
        break;
    case EventLineEnd:
        EndLineAndSchedule();
        break;
    case EventHdmaInit:
        KzvScheduleNextLineEvent();
        if (Cpu.V_Counter == 0)
            KzvStartHdmaFrame();
        break;
    case EventRenderLine:
        if (Cpu.V_Counter >= 1 && Cpu.V_Counter <= Ppu.ScreenHeight)
            LatchLineAndSchedule();
        else
            KzvScheduleNextLineEvent();
        break;
    case EventWramRefresh:
        Cpu.Cycles += kWramRefreshPause;
        KzvMathUnitCountRefresh();
        if (Cpu.InDMA && Settings.HasSa1)
            KzvSa1NoteMainRefresh(kWramRefreshPause);
        KzvScheduleNextLineEvent();
        break;
    default:
        KzvScheduleNextLineEvent();
        break;
    }
}

// Apart, so that the dispatch of every event makes no call of its own before it jumps on.
[[gnu::noinline]] void ObserveAndProcess()
{
    KzvLineEventObserver();
    ProcessDueEvent();
}

} // namespace

void KzvProcessLineEvent()
{
    if (KzvLineEventObserver) [[unlikely]]
        return ObserveAndProcess();
    ProcessDueEvent();
}

namespace {

// A passive event only reschedules, latches the line's scroll, notes the sprite fetch or adds the
// refresh pause: none of it depends on where in an idle loop's iteration it falls.
bool IsPassive(uint8_t which, int32_t &pause)
{
    pause = 0;
    switch (which) {
    case EventHBlankStart:
    case EventRenderLine:
        return true;
    case EventHdmaStart:
        return !(Ppu.HDMA && Cpu.V_Counter <= Ppu.ScreenHeight);
    case EventHdmaInit:
        return Cpu.V_Counter != 0;
    case EventWramRefresh:
        pause = kWramRefreshPause;
        return true;
    default:
        return false;
    }
}

} // namespace

bool KzvPassiveLineEventsUpTo(int32_t end, int32_t &pause)
{
    pause = 0;
    uint8_t which = Cpu.WhichEvent;
    int32_t position = Cpu.NextEvent;
    for (int n = 0; n < EventWramRefresh && position <= end + pause; ++n) {
        int32_t added;
        if (!IsPassive(which, added))
            return false;
        pause += added;
        const NextLineEvent &next = kNextLineEvent[which];
        which = next.Event;
        position = Timings.*next.Position;
    }
    return position > end + pause;
}
