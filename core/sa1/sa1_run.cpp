// The SA-1's run slice (catching up with the main processor after each of its instructions), its
// interrupt entries and its H/V timer.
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

// The interrupt the SA-1 takes at the start of a slice, if any.
void TakeInterrupts()
{
    uint8_t &pending = Io(0x2301);
    uint8_t &held = Io(0x220B);
    const uint8_t enabled = Io(0x220A);
    if ((Io(0x2200) & kIrqNmi) && !(held & kIrqNmi)) {
        pending |= kIrqNmi;
        held |= kIrqNmi;
        EnterInterrupt(kNmiVector);
        return;
    }
    if (Sa1State.Registers.P & kFlagI)
        return;
    if ((enabled & kIrqTimer) && !(held & kIrqTimer))
        pending |= kIrqTimer;
    else if ((enabled & kIrqDma) && !(held & kIrqDma))
        pending |= kIrqDma;
    else if ((Io(0x2200) & kIrqScpu) && !(held & kIrqScpu))
        pending |= kIrqScpu;
    else
        return;
    EnterInterrupt(kIrqVector);
}

void AdvanceTimer(int32_t units)
{
    KzvSa1State &s = Sa1State;
    const uint8_t control = Io(0x2210);
    s.PrevHCounter = s.HCounter;
    s.HCounter = static_cast<int16_t>(s.HCounter + units);
    const int32_t lineLength = (control & 0x80) ? kLinearLine : Timings.H_Max_Master;
    const int32_t frameLines = (control & 0x80) ? kLinearFrame : Timings.V_Max_Master;
    if (lineLength > 0 && s.HCounter >= lineLength) {
        s.HCounter = static_cast<int16_t>(s.HCounter - lineLength);
        s.PrevHCounter = static_cast<int16_t>(s.PrevHCounter - lineLength);
        s.VCounter = static_cast<int16_t>(s.VCounter + 1);
        if (s.VCounter >= frameLines)
            s.VCounter = 0;
    }
    s.PrevCycles = s.Cycles;

    bool match = (control & 3) != 0;
    if (control & 1)
        match = match && s.PrevHCounter < s.HTimerIRQPos * 4 && s.HTimerIRQPos * 4 <= s.HCounter;
    if (control & 2)
        match = match && s.VCounter == s.VTimerIRQPos;
    if (match && !s.TimerIRQLastState) {
        Io(0x2301) |= kIrqTimer;
        if (Io(0x220A) & kIrqTimer)
            Io(0x220B) &= static_cast<uint8_t>(~kIrqTimer);
    }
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
        AdvanceTimer(s.Cycles - start);
        return;
    }
    TakeInterrupts();
    RunInstructions(limit);
    AdvanceTimer(s.Cycles - start);
}
