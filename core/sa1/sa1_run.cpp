// The SA-1's run slice (catching up with the main processor after each of its instructions), its
// interrupt entries and its H/V timer.
#include <algorithm>

#include "core/cpu/cpu_state.h"
#include "core/cpu/opcode_family.h"
#include "core/memory/cart_memory.h"
#include "core/sa1/sa1.h"
#include "core/sa1/sa1_cpu.h"

namespace {

constexpr uint8_t kControlReset = 0x20, kControlWait = 0x40;
constexpr uint8_t kIrqScpu = 0x80, kIrqTimer = 0x40, kIrqDma = 0x20, kIrqNmi = 0x10;
constexpr int32_t kLinearLine = 2048, kLinearFrame = 512;
constexpr uint16_t kNmiVector = 0x2205, kIrqVector = 0x2207;

using Family = KzvSa1Cpu;

uint8_t &Io(uint16_t address)
{
    return Memory.IoRegisters[address];
}

bool Held()
{
    return (Io(0x2200) & (kControlReset | kControlWait)) != 0;
}

void EnterInterrupt(uint16_t vectorRegister)
{
    KzvSa1State &s = Sa1State;
    KzvCpuRegisters &r = s.Registers;
    if (s.WaitingForInterrupt) {
        s.WaitingForInterrupt = 0;
        r.PC++;
    }
    s.Cycles += s.MemSpeed + 6;
    kzvop::PushInterruptFrame<Family>();
    s.Cycles += 12;
    const uint16_t vector = static_cast<uint16_t>(Io(vectorRegister) | (Io(vectorRegister + 1) << 8));
    Sa1OpenBus = static_cast<uint8_t>(vector >> 8);
    KzvSa1SetFetchBase(vector);
}

// The interrupt the SA-1 takes at the start of a slice, if any. The timer and DMA interrupts are
// levels: pending in $2301 (set by their events) and enabled in $220A. The S-CPU's NMI and IRQ
// requests in $2200 are taken until a $220B bit holds them off.
void TakeInterrupts()
{
    uint8_t &pending = Io(0x2301);
    uint8_t &held = Io(0x220B);
    if ((Io(0x2200) & kIrqNmi) && !(held & kIrqNmi)) {
        pending |= kIrqNmi;
        held |= kIrqNmi;
        EnterInterrupt(kNmiVector);
        return;
    }
    if (Sa1State.Registers.P & kFlagI)
        return;
    if (pending & Io(0x220A) & (kIrqTimer | kIrqDma)) {
        EnterInterrupt(kIrqVector);
    } else if ((Io(0x2200) & kIrqScpu) && !(held & kIrqScpu)) {
        pending |= kIrqScpu;
        EnterInterrupt(kIrqVector);
    }
}

// Floor of units / 3 (Cycles may stand a little below zero after a line-end rebase), through a
// bias that makes every 32-bit value positive: one multiply, no branch.
int32_t MasterCycles(int32_t units)
{
    constexpr int64_t kBias = int64_t{1} << 31;
    return static_cast<int32_t>(static_cast<uint64_t>(units + 3 * kBias) / 3 - kBias);
}

// Whether counting on from `from` by `elapsed` steps, modulo `period`, reaches `point`.
bool Passes(int64_t from, int64_t elapsed, int64_t point, int64_t period)
{
    if (point < 0 || point >= period || elapsed <= 0)
        return false;
    return elapsed >= period || ((point - from - 1) % period + period) % period < elapsed;
}

// The timer over a slice that leaves its line (or starts from counters out of range, which only
// a loaded snapshot leaves): the counters move on modulo the frame, and a match point passed
// anywhere inside the slice counts, however many lines the slice spans.
[[gnu::noinline]] void AdvanceTimerAcrossLines(uint8_t control, int32_t elapsed)
{
    KzvSa1State &s = Sa1State;
    const bool linear = (control & 0x80) != 0;
    const int32_t line = linear ? kLinearLine : Timings.H_Max_Master;
    const int32_t lines = linear ? kLinearFrame : Timings.V_Max_Master;
    if (line <= 0 || lines <= 0)
        return;
    const int32_t h = (s.HCounter % line + line) % line;
    const int32_t v = (s.VCounter % lines + lines) % lines;
    const int32_t hPoint = s.HTimerIRQPos * 4, vLine = s.VTimerIRQPos;
    const int64_t frame = int64_t(line) * lines;
    const int64_t from = int64_t(v) * line + h;
    const int64_t to = (from + elapsed) % frame;
    s.PrevHCounter = static_cast<int16_t>(h);
    s.HCounter = static_cast<int16_t>(to % line);
    s.VCounter = static_cast<int16_t>(to / line);
    bool match = false;
    switch (control & 3) {
    case 1: match = Passes(h, elapsed, hPoint, line); break;
    case 2: match = s.VCounter == vLine || (vLine < lines && Passes(from, elapsed, int64_t(vLine) * line, frame)); break;
    case 3: match = hPoint < line && vLine < lines && Passes(from, elapsed, int64_t(vLine) * line + hPoint, frame); break;
    default: break;
    }
    if (match && !s.TimerIRQLastState)
        Io(0x2301) |= kIrqTimer;
    s.TimerIRQLastState = match ? 1 : 0;
}

// The timer over one slice that ran from `start` to `end` SA-1 units. H/V mode counts the
// console's master cycles (four per dot) and lines, so H wraps once per line and V once per
// frame; linear mode counts SA-1 units in lines of 2048.
void AdvanceTimer(int32_t start, int32_t end)
{
    KzvSa1State &s = Sa1State;
    const uint8_t control = Io(0x2210);
    const bool linear = (control & 0x80) != 0;
    const int32_t line = linear ? kLinearLine : Timings.H_Max_Master;
    const int32_t elapsed = linear ? end - start : MasterCycles(end) - MasterCycles(start);
    const int32_t h = s.HCounter;
    s.PrevCycles = s.Cycles;
    s.PrevHCounter = static_cast<int16_t>(h);
    const uint8_t wanted = control & 3;
    if (h >= 0 && elapsed >= 0 && elapsed < line - h) {
        // Within the line (the usual slice): the conditions of a single step.
        s.HCounter = static_cast<int16_t>(h + elapsed);
        bool match = false;
        if (wanted) {
            const int32_t hPoint = s.HTimerIRQPos * 4;
            const bool hMatch = h < hPoint && hPoint <= h + elapsed;
            const bool vMatch = s.VCounter == s.VTimerIRQPos;
            match = wanted == 1 ? hMatch : wanted == 2 ? vMatch : hMatch && vMatch;
        }
        if (match && !s.TimerIRQLastState)
            Io(0x2301) |= kIrqTimer;
        s.TimerIRQLastState = match ? 1 : 0;
        return;
    }
    AdvanceTimerAcrossLines(control, std::max(0, elapsed));
}

// One instruction from ROM while the main processor shares it. The ROM then gives the SA-1 one
// 16-bit word in the free part of each main-processor cycle (four clocks): the next word of a
// sequence in the slot after the last one's, the first word after a jump, call, return or branch
// in the slot after the next clock. The opcode and operand bytes are read in the instruction's
// first cycles, so their waits delay the rest of it.
[[gnu::always_inline]] inline void RunSharedRomInstruction()
{
    KzvSa1State &s = Sa1State;
    KzvCpuRegisters &r = s.Registers;
    KzvSa1Contention &c = Sa1Contention;
    const uint16_t pc = r.PC;
    const uint32_t pb = s.Decode.ShiftedPB;
    const uint8_t opcode = *reinterpret_cast<const uint8_t *>(s.PCBase + pc);
    Sa1OpenBus = opcode;
    const uint32_t length = s.Decode.CurrentLengthTable[opcode];
    const int32_t start = s.Cycles;
    const uint16_t end = static_cast<uint16_t>(pc + length - 1);
    const uint32_t first = (pb | pc) >> 1;
    const uint32_t last = (pb | end) >> 1;
    // Words past the first that the instruction reaches (within its bank), and how far the first
    // lies past the word read last: 0 held, 1 the next of a sequence, else a jump's target.
    const uint32_t span = (last - first) & 0x7FFF;
    const uint32_t ahead = first - c.RomWord;
    int32_t ready = start; // when the bytes before the instruction's last word could be read
    if (ahead <= 1) [[likely]] {
        if (span + ahead) {
            // The slot after the last word's; one word is held ahead at most.
            int32_t fetch = c.RomFetch + kSa1SlowWindow;
            if (fetch < start - kSa1SlowWindow) [[unlikely]]
                fetch += (start - fetch) / kSa1SlowWindow * kSa1SlowWindow;
            fetch += static_cast<int32_t>(span + ahead - 1) * kSa1SlowWindow;
            c.RomWord = last;
            c.RomFetch = fetch;
            ready = fetch;
        }
    } else {
        const int32_t fetch = KzvSa1NextRomSlot(start + kSa1Clock) + static_cast<int32_t>(span) * kSa1SlowWindow;
        c.RomWord = last;
        c.RomFetch = fetch;
        ready = fetch;
    }
    // Bytes come one a clock; of the words not yet read, the last one's wait decides the end.
    if (span)
        ready -= static_cast<int32_t>(length - 1 - (end & 1)) * kSa1Clock;
    s.Cycles = std::max(start, ready) + s.MemSpeed;
    const KzvOpcodeHandler *table = s.Decode.CurrentOpcodeTable;
    if ((pc & 0xFFFu) + length >= 0x1000)
        table = Sa1OpcodeTables[Sa1TableSlow].data();
    r.PC++;
    table[opcode]();
}

[[gnu::always_inline]] inline void RunInstructions(int32_t limit)
{
    KzvSa1State &s = Sa1State;
    KzvCpuRegisters &r = s.Registers;
    // Code in the memory the main processor holds is charged by the shared bus.
    const uint8_t shared = Sa1Contention.Region;
    while (s.Cycles < limit && !Held()) {
        // WAI, STP, block moves and branches may leave PC outside the block PCBase was made for.
        if ((r.PC >> 12) != s.FetchBlock)
            KzvSa1SetFetchBase(s.Decode.ShiftedPB | r.PC);
        uint8_t opcode;
        const KzvOpcodeHandler *table;
        if (s.PCBase && s.FetchRegion != shared) [[likely]] {
            opcode = *reinterpret_cast<const uint8_t *>(s.PCBase + r.PC);
            s.Cycles += s.MemSpeed;
            table = s.Decode.CurrentOpcodeTable;
        } else if (s.PCBase && shared == Sa1RegionRom) {
            RunSharedRomInstruction();
            continue;
        } else {
            opcode = KzvSa1ReadByte(s.Decode.ShiftedPB | r.PC);
            table = Sa1OpcodeTables[Sa1TableSlow].data();
        }
        Sa1OpenBus = opcode;
        if (static_cast<uint32_t>((r.PC & 0xFFF) + s.Decode.CurrentLengthTable[opcode]) >= s.FetchEnd) [[unlikely]] {
            table = Sa1OpcodeTables[Sa1TableSlow].data();
            if (s.FetchEnd < 0x1000) // the next instruction may start past PCBase in this block
                s.FetchBlock = ~0u;
        }
        r.PC++;
        table[opcode]();
    }
}

// The main processor's last instruction ran a DMA or HDMA: the SA-1 first shares the memory it
// read for as long as it took.
[[gnu::noinline]] void RunDuringTransfer(int32_t limit)
{
    KzvSa1State &s = Sa1State;
    KzvSa1Contention &c = Sa1Contention;
    KzvSa1HoldRegion(c.TransferRegion);
    c.SlowIram = true;
    const int32_t before = s.Cycles;
    RunInstructions(std::min(limit, s.Cycles + c.TransferUnits));
    c.TransferUnits = std::max(0, c.TransferUnits - (s.Cycles - before));
    if (s.Cycles >= limit)
        c.TransferUnits = 0;
}

} // namespace

void KzvSa1RunSlice()
{
    KzvSa1State &s = Sa1State;
    const int32_t start = s.Cycles;
    const int32_t limit = 3 * Cpu.Cycles;
    if (s.DmaInFlight) [[unlikely]]
        KzvSa1CatchUpDma();
    if (Held()) {
        // A held SA-1 keeps level with the main processor, so that its release does not replay
        // the whole hold and its counter stays bounded.
        if (s.Cycles < limit)
            s.Cycles = limit;
        Sa1Contention.TransferUnits = 0;
        AdvanceTimer(start, s.Cycles);
        return;
    }
    TakeInterrupts();
    KzvSa1Contention &c = Sa1Contention;
    if (c.TransferUnits > 0) [[unlikely]]
        RunDuringTransfer(limit);
    const KzvSa1Hold hold = kSa1MainHolds.Block[((FlagCache.ShiftedPB | Registers.PC) >> 12) & 0xFFF];
    c.Region = hold.Region;
    c.Divert = hold.Divert;
    c.SlowIram = false;
    RunInstructions(limit);
    AdvanceTimer(start, s.Cycles);
}
