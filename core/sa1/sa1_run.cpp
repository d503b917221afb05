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

// Floor of units / 3: Cycles may stand a little below zero after a line-end rebase.
int32_t MasterCycles(int32_t units)
{
    return units >= 0 ? units / 3 : -((2 - units) / 3);
}

// Whether counting on from `from` by `elapsed` steps, modulo `period`, reaches `point`.
bool Passes(int64_t from, int64_t elapsed, int64_t point, int64_t period)
{
    if (point < 0 || point >= period || elapsed <= 0)
        return false;
    return elapsed >= period || ((point - from - 1) % period + period) % period < elapsed;
}

// The timer over one slice that ran from `start` to `end` SA-1 units. H/V mode counts the
// console's master cycles (four per dot) and lines, so H wraps once per line and V once per
// frame; linear mode counts SA-1 units in lines of 2048. A slice may span many lines (the
// catch-up after a long main-processor DMA): the counters then move on modulo the frame, and a
// match point passed anywhere inside the slice counts.
void AdvanceTimer(int32_t start, int32_t end)
{
    KzvSa1State &s = Sa1State;
    const uint8_t control = Io(0x2210);
    const bool linear = (control & 0x80) != 0;
    const int32_t line = linear ? kLinearLine : Timings.H_Max_Master;
    const int32_t lines = linear ? kLinearFrame : Timings.V_Max_Master;
    s.PrevCycles = s.Cycles;
    if (line <= 0 || lines <= 0)
        return;
    const int32_t elapsed = std::max(0, linear ? end - start : MasterCycles(end) - MasterCycles(start));
    int32_t h = s.HCounter, v = s.VCounter;
    if (h < 0 || h >= line || v < 0 || v >= lines) { // only a loaded snapshot leaves them so
        h = (h % line + line) % line;
        v = (v % lines + lines) % lines;
    }
    const int32_t hPoint = s.HTimerIRQPos * 4, vLine = s.VTimerIRQPos;
    const uint8_t wanted = control & 3;
    bool match = false;
    s.PrevHCounter = static_cast<int16_t>(h);
    if (elapsed < line - h) {
        // Within the line: the conditions of a single step.
        const bool hMatch = h < hPoint && hPoint <= h + elapsed;
        match = wanted == 1 ? hMatch : wanted == 2 ? v == vLine : wanted == 3 && hMatch && v == vLine;
        s.HCounter = static_cast<int16_t>(h + elapsed);
        s.VCounter = static_cast<int16_t>(v);
    } else {
        const int64_t frame = int64_t(line) * lines;
        const int64_t from = int64_t(v) * line + h;
        const int64_t to = (from + elapsed) % frame;
        s.HCounter = static_cast<int16_t>(to % line);
        s.VCounter = static_cast<int16_t>(to / line);
        if (wanted == 1)
            match = Passes(h, elapsed, hPoint, line);
        else if (wanted == 2)
            match = s.VCounter == vLine || (vLine < lines && Passes(from, elapsed, int64_t(vLine) * line, frame));
        else if (wanted == 3)
            match = hPoint < line && vLine < lines && Passes(from, elapsed, int64_t(vLine) * line + hPoint, frame);
    }
    if (match && !s.TimerIRQLastState)
        Io(0x2301) |= kIrqTimer;
    s.TimerIRQLastState = match ? 1 : 0;
}

void RunInstructions(int32_t limit)
{
    KzvSa1State &s = Sa1State;
    KzvCpuRegisters &r = s.Registers;
    while (s.Cycles < limit && !Held()) {
        // WAI, STP, block moves and branches may leave PC outside the block PCBase was made for.
        if ((r.PC >> 12) != s.FetchBlock)
            KzvSa1SetFetchBase(s.Decode.ShiftedPB | r.PC);
        uint8_t opcode;
        const KzvOpcodeHandler *table;
        if (s.PCBase) {
            opcode = *reinterpret_cast<const uint8_t *>(s.PCBase + r.PC);
            s.Cycles += s.MemSpeed;
            table = s.Decode.CurrentOpcodeTable;
        } else {
            opcode = KzvSa1ReadByte(s.Decode.ShiftedPB | r.PC);
            table = Sa1OpcodeTables[Sa1TableSlow].data();
        }
        Sa1OpenBus = opcode;
        if ((r.PC & 0xFFF) + s.Decode.CurrentLengthTable[opcode] >= 0x1000)
            table = Sa1OpcodeTables[Sa1TableSlow].data();
        r.PC++;
        table[opcode]();
    }
}

} // namespace

void KzvSa1RunSlice()
{
    KzvSa1State &s = Sa1State;
    const int32_t start = s.Cycles;
    const int32_t limit = 3 * Cpu.Cycles;
    if (Held()) {
        // A held SA-1 keeps level with the main processor, so that its release does not replay
        // the whole hold and its counter stays bounded.
        if (s.Cycles < limit)
            s.Cycles = limit;
        AdvanceTimer(start, s.Cycles);
        return;
    }
    TakeInterrupts();
    RunInstructions(limit);
    AdvanceTimer(start, s.Cycles);
}
