// Run loop, opcode dispatch and the hardware interrupt entries of the main processor.
#include "core/cpu/run_loop.h"

#include "core/cpu/bus.h"
#include "core/cpu/idle_loop.h"
#include "core/cpu/io_registers.h"
#include "core/cpu/main_cpu.h"
#include "core/cpu/math_unit.h"
#include "core/cpu/math_unit_counting.h"
#include "core/cpu/opcode_family.h"
#include "core/memory/cart_memory.h"
#include "core/memory/settings.h"
#include "core/sa1/sa1.h"
#include "core/services/command_execution.h"
#include "core/services/movie.h"
#include "libretro/core_services.h"

constexpr std::array<std::array<KzvOpcodeHandler, 256>, 6> CpuOpcodeTables =
    kzvop::KzvBuildOpcodeTables<KzvMainCpu>();

namespace {

template <int T, size_t... I> constexpr std::array<KzvOpcodeHandler, 256> EventFreeTable(std::index_sequence<I...>)
{
    return {{&kzvop::Execute<KzvMainCpuEventFree, I, kzvop::CanonicalMode(kzvop::kSharingPattern[I] - '0', T)>...}};
}

} // namespace

constexpr std::array<std::array<KzvOpcodeHandler, 256>, 5> CpuEventFreeOpcodeTables = [] {
    constexpr auto seq = std::make_index_sequence<256>{};
    return std::array<std::array<KzvOpcodeHandler, 256>, 5>{
        {EventFreeTable<kzvop::TableE1>(seq), EventFreeTable<kzvop::TableM1X1>(seq),
         EventFreeTable<kzvop::TableM1X0>(seq), EventFreeTable<kzvop::TableM0X1>(seq),
         EventFreeTable<kzvop::TableM0X0>(seq)}};
}();

namespace {

// The quick pass has fetched the opcode of a possible idle-loop head without testing it: a loop
// that may start here goes back to the full pass, which looks for it (the fetch undone: no event
// ran since it was charged).
template <int T, unsigned Op> void QuickIdleLoopHead()
{
    const uint16_t pc = static_cast<uint16_t>(Registers.PC - 1);
    if (KzvMayStartIdleLoopWith<Op>(reinterpret_cast<const uint8_t *>(Cpu.FetchBase + pc), pc)) {
        // PC is read again rather than kept across the test, which may call out.
        Cpu.Cycles -= Cpu.MemSpeed;
        Registers.PC = static_cast<uint16_t>(Registers.PC - 1);
        Cpu.QuietUntil = kCheckNow;
        return;
    }
    CpuEventFreeOpcodeTables[T][Op]();
}

template <int T, size_t... I> constexpr std::array<KzvOpcodeHandler, 256> QuickTable(std::index_sequence<I...>)
{
    return {{(kIdleLoopHeads[I] != 0 ? &QuickIdleLoopHead<T, I> : CpuEventFreeOpcodeTables[T][I])...}};
}

// The quick pass runs only from a fetch block, so it has no Slow table.
constexpr std::array<std::array<KzvOpcodeHandler, 256>, 5> QuickOpcodeTables = [] {
    constexpr auto seq = std::make_index_sequence<256>{};
    return std::array<std::array<KzvOpcodeHandler, 256>, 5>{
        {QuickTable<kzvop::TableE1>(seq), QuickTable<kzvop::TableM1X1>(seq), QuickTable<kzvop::TableM1X0>(seq),
         QuickTable<kzvop::TableM0X1>(seq), QuickTable<kzvop::TableM0X0>(seq)}};
}();

constexpr int32_t kWaiRelease = 14;
constexpr int kDebugMessage = 5;
constexpr uint32_t kStoppedByStp = kCpuFlagStopped | kCpuFlagHalted;
// A stopped processor's time passes in steps of at most a line, whatever the event position says.
constexpr int32_t kStoppedStepMost = 1364;

using Family = KzvMainCpu;

void ReleaseWait()
{
    if (!Cpu.WaitingForInterrupt)
        return;
    Registers.PC++;
    Cpu.WaitingForInterrupt = 0;
    KzvAddCycles(kWaiRelease);
}

// A $4211 read cleared the IRQ line after its bus cycle began: the line was sampled high when
// that read was the last bus cycle of the instruction just ended.
[[gnu::noinline]] bool SettleAcknowledgedLine()
{
    Cpu.IRQAcknowledged = 0;
    return Cpu.IRQLine || Cpu.IRQExternal || Cpu.LastCycleStart == Cpu.IRQAcknowledgedAt;
}

// CLI, SEI and $4200 ask for their change here, at the instruction boundary.
[[gnu::noinline]] void ApplyFlagChange(int32_t change)
{
    if (change & 4) {
        Cpu.NMIPending = 1;
        Timings.NMITriggerPos = Cpu.Cycles + 6;
    }
    if (change & 2)
        Registers.P &= static_cast<uint16_t>(~kFlagI);
    else if (change & 1)
        Registers.P |= kFlagI;
    Timings.IRQFlagChanging = 0;
}

inline void ApplyDeferredFlagChange()
{
    if (const int32_t change = Timings.IRQFlagChanging)
        ApplyFlagChange(change);
}

// The first cycle reads the opcode at PB:PC, with that read's side effects (a register's latch,
// port address or flag), and throws it away; the second is internal. The cycles are CPU cycles
// like any others, so a working multiplier or divider takes its steps in them (Family counts).
template <class Family>
void EnterInterruptAs(uint16_t nativeVector, uint16_t emulationVector, uint8_t sa1Bit, uint32_t sa1Vector)
{
    CpuOpenBus = Family::Read8(FlagCache.ShiftedPB | Registers.PC);
    Family::AddCycles(6);
    const bool emulation = (Registers.P & kFlagE) != 0;
    kzvop::PushInterruptFrame<Family>();

    uint16_t vector;
    if (Settings.HasSa1 && (Memory.IoRegisters[0x2209] & sa1Bit)) {
        vector = static_cast<uint16_t>(Memory.IoRegisters[sa1Vector] | (Memory.IoRegisters[sa1Vector + 1] << 8));
        CpuOpenBus = static_cast<uint8_t>(vector >> 8);
        Cpu.LastCycleStart = Cpu.Cycles + 6;
        Family::AddCycles(12);
    } else {
        vector = Family::Read16(emulation ? emulationVector : nativeVector, kzvop::kWrapNone);
        CpuOpenBus = static_cast<uint8_t>(vector >> 8);
    }
    KzvSetProgramCounter(vector);
}

void EnterInterrupt(uint16_t nativeVector, uint16_t emulationVector, uint8_t sa1Bit, uint32_t sa1Vector)
{
    if (MathUnit.Kind != MathIdle)
        EnterInterruptAs<KzvCountingCpu<KzvMainCpu>>(nativeVector, emulationVector, sa1Bit, sa1Vector);
    else
        EnterInterruptAs<Family>(nativeVector, emulationVector, sa1Bit, sa1Vector);
}

// Reported once: a processor left stuck stops again at the first fetch of every later call.
void DeadlockStop()
{
    if (!(Cpu.Flags & kCpuFlagHalted))
        KzvLogMessage(kDebugMessage, 0, "CPU is deadlocked");
    Cpu.Flags |= kCpuFlagHalted;
}

// STP leaves both bits set; a reset clears kCpuFlagHalted and so wakes the processor (the
// stopped bit alone, left over from an earlier STP, means nothing).
bool Stopped()
{
    return (Cpu.Flags & kStoppedByStp) == kStoppedByStp;
}

// A stopped processor takes no interrupt and fetches nothing, while the rest of the console goes
// on: time passes up to the next scanline event or timer position, whichever comes first.
[[gnu::noinline]] void PassStoppedTime()
{
    const int32_t until = Cpu.NextEvent < Timings.NextIRQTimer ? Cpu.NextEvent : Timings.NextIRQTimer;
    int32_t step = until - Cpu.Cycles;
    if (step <= 0)
        step = kzvop::kInternalCycles;
    else if (step > kStoppedStepMost)
        step = kStoppedStepMost;
    Cpu.QuietUntil = kCheckNow;
    KzvAddCycles(step);
    // The boundary tests follow the time (they take no interrupt, but they drop a due NMI and
    // move the timer on).
    Cpu.LastCycleStart = Cpu.Cycles;
}

} // namespace

void KzvEnterIrq()
{
    EnterInterrupt(0xFFEE, 0xFFFE, 0x40, 0x220E);
}

void KzvEnterNmi()
{
    EnterInterrupt(0xFFEA, 0xFFFA, 0x10, 0x220C);
}

void KzvSelectOpcodeTable()
{
    const uint16_t p = Registers.P;
    int table, lengths;
    if (p & kFlagE) {
        table = kzvop::TableE1;
        lengths = LengthM1X1;
    } else if (p & kFlagM) {
        table = (p & kFlagX) ? kzvop::TableM1X1 : kzvop::TableM1X0;
        lengths = (p & kFlagX) ? LengthM1X1 : LengthM1X0;
    } else {
        table = (p & kFlagX) ? kzvop::TableM0X1 : kzvop::TableM0X0;
        lengths = (p & kFlagX) ? LengthM0X1 : LengthM0X0;
    }
    FlagCache.CurrentOpcodeTable = CpuOpcodeTables[table].data();
    FlagCache.QuickOpcodeTable = QuickOpcodeTables[table].data();
    FlagCache.CurrentLengthTable = OpcodeLengthTables[lengths];
    if (MathUnit.Kind != MathIdle)
        KzvMathUnitEnterCounting();
}

namespace {

// The first cycle at which the boundary tests could act again, when nothing else changes their
// inputs: a level IRQ input or a pending I change is tested at every boundary.
int32_t QuietUntil()
{
    if (Cpu.IRQLine || Cpu.IRQExternal || Timings.IRQFlagChanging)
        return kCheckNow;
    // Below this an opcode fetch cannot reach the deadlock stop (no access takes more than 12
    // cycles; a loaded state's fetch time is checked to be 6, 8 or 12).
    constexpr int32_t kFetchSafe = kCpuDeadlockCycles + 1 - 12;
    int32_t until = Timings.NextIRQTimer < kFetchSafe ? Timings.NextIRQTimer : kFetchSafe;
    if (Cpu.NMIPending && Timings.NMITriggerPos < until)
        until = Timings.NMITriggerPos;
    return until;
}

} // namespace

// A limit kept before the line end means the frame loop without an SA-1 runs and nothing has asked
// for the tests since (every request sets kCheckNow); the line end's own changes (the rebased
// interrupt points, an NMI armed, a timer placed) all enter the limit, and a finished frame or a
// halt is left to the full pass.
int32_t KzvQuietLimitAfterLineEnd(int32_t was)
{
    if (was <= kQuietHeld || Cpu.IRQAcknowledged || (Cpu.Flags & (kCpuFlagFrameDone | kCpuFlagHalted)))
        return kCheckNow;
    return QuietUntil();
}

namespace {

// The frame loop without an SA-1 keeps Cpu.QuietUntil: boundaries before it whose opcode lies well
// inside the fetch block run their instructions straight away (possible idle-loop heads through
// the quick table), each handler going on to the next quiet boundary itself; the first other
// boundary goes to the full pass. Everywhere else QuietUntil is kCheckNow, so a handler runs
// just its own instruction.
[[gnu::always_inline]] inline void RunQuietInstructions()
{
    KzvRunQuietBoundary();
}

// One instruction boundary: interrupts, then one instruction (or, in the frame loop, an idle loop
// up to its next event). Inlined into the frame loop. Sa1: the cartridge has an SA-1, which runs
// its slice after each instruction (fixed for a loaded cartridge, so the frame loop picks it once).
// Quiet: the pass keeps Cpu.QuietUntil and Cpu.FetchWindow for RunQuietInstructions.
// The lines are sampled at the first cycle of the last bus cycle: an interrupt due later in that
// cycle waits for the next instruction.
template <bool IdleLoops, bool Sa1, bool Quiet> [[gnu::always_inline]] inline bool RunPass()
{
    if (Cpu.NMIPending && Cpu.LastCycleStart >= Timings.NMITriggerPos) {
        Cpu.NMIPending = 0;
        Timings.NMITriggerPos = kNeverNmi;
        if (!Stopped()) {
            ReleaseWait();
            ApplyDeferredFlagChange();
            KzvEnterNmi();
        }
    }

    bool serveIrq;
    if (Cpu.LastCycleStart >= Timings.NextIRQTimer) {
        KzvUpdateHTimerPosition(false);
        Cpu.IRQLine = 1;
        serveIrq = true;
    } else {
        serveIrq = Cpu.IRQLine || Cpu.IRQExternal;
    }
    if (Cpu.IRQAcknowledged) [[unlikely]]
        serveIrq = SettleAcknowledgedLine();
    if (serveIrq && !Stopped()) {
        ReleaseWait();
        if (!(Registers.P & kFlagI)) {
            ApplyDeferredFlagChange();
            KzvEnterIrq();
        }
    }
    ApplyDeferredFlagChange();

    if (Cpu.Flags & (kCpuFlagFrameDone | kCpuFlagHalted)) [[unlikely]] {
        if (Cpu.Flags & kCpuFlagFrameDone) {
            KzvPackMainStatus();
            KzvMathUnitFinish(); // a state saved between frames holds finished results
            Cpu.LastCycleLead = Cpu.Cycles - Cpu.LastCycleStart;
            return false;
        }
        if (Stopped()) {
            PassStoppedTime();
            if constexpr (Sa1)
                KzvSa1RunSlice();
            return true;
        }
    }
    if constexpr (Quiet)
        Cpu.QuietUntil = QuietUntil();

    // WAI, STP and the block moves step PC back; when that leaves the block whose base the
    // crossing test below already moved on, the base must follow PC back.
    if ((Registers.PC >> 12) != Cpu.FetchBlock)
        KzvSetProgramCounter(FlagCache.ShiftedPB | Registers.PC);

    uint8_t opcode;
    const KzvOpcodeHandler *table;
    if (Cpu.FetchBase) {
        // The opcode byte is read before any store of the pass, so the idle-loop test shares it.
        const uint8_t *code = reinterpret_cast<const uint8_t *>(Cpu.FetchBase + Registers.PC);
        opcode = *code;
        if constexpr (IdleLoops) {
            if (KzvMayStartIdleLoop(code, Registers.PC)) {
                if (KzvRunIdleLoop())
                    return true;
                opcode = *reinterpret_cast<const uint8_t *>(Cpu.FetchBase + Registers.PC);
            }
        }
        Cpu.Cycles += Cpu.MemSpeed;
        table = FlagCache.CurrentOpcodeTable;
        if (Cpu.Cycles > kCpuDeadlockCycles) {
            DeadlockStop();
            Cpu.LastCycleLead = Cpu.Cycles - Cpu.LastCycleStart;
            return false;
        }
    } else {
        opcode = KzvCpuReadByte(FlagCache.ShiftedPB | Registers.PC);
        CpuOpenBus = opcode;
        table = CpuOpcodeTables[kzvop::TableSlow].data();
    }

    // An instruction that reaches the end of its 4 KiB block moves the fetch base on; it runs
    // from the Slow table unless the next block continues the same memory in the same bank.
    const uint32_t inBlock = Registers.PC & 0xFFF;
    if (inBlock >= 0x1000 - kMaxOpcodeLength && inBlock + FlagCache.CurrentLengthTable[opcode] >= 0x1000) {
        const uintptr_t before = Cpu.FetchBase;
        const uint32_t next = FlagCache.ShiftedPB | static_cast<uint16_t>(Registers.PC + 4);
        Cpu.FetchBase = KzvFetchBasePointer(next);
        Cpu.FetchBlock = (next >> 12) & 0xF;
        if (Cpu.FetchBase != before || Registers.PC >= 0xF000)
            table = CpuOpcodeTables[kzvop::TableSlow].data();
    }

    if constexpr (Quiet)
        Cpu.FetchWindow = Cpu.FetchBase ? Cpu.FetchBlock << 12 : kNoFetchWindow;
    Registers.PC++;
    table[opcode]();

    if constexpr (Sa1)
        KzvSa1RunSlice();
    return true;
}

} // namespace

bool KzvRunCpuPass()
{
    Cpu.QuietUntil = kCheckNow;
    const bool more = Settings.HasSa1 ? RunPass<false, true, false>() : RunPass<false, false, false>();
    Cpu.LastCycleLead = Cpu.Cycles - Cpu.LastCycleStart;
    return more;
}

void KzvRunCpuToFrameEnd()
{
    if (Cpu.Flags & kCpuFlagFrameDone) {
        Cpu.Flags &= ~kCpuFlagFrameDone;
        KzvMovieUpdateFrame(true);
    }
    // Resets and loads that controls ask for inside the frame wait until it has ended.
    KzvControlsEnterFrame();
    if (Settings.HasSa1) {
        // No idle-loop skipping: the SA-1 runs a slice after every main-processor instruction.
        Cpu.QuietUntil = kCheckNow;
        while (RunPass<false, true, false>()) {
        }
    } else {
        Cpu.QuietUntil = kCheckNow;
        do {
            RunQuietInstructions();
        } while (RunPass<true, false, true>());
    }
    KzvControlsLeaveFrame();
}
