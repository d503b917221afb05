// The main processor's binding of the opcode handler family: its registers, flag cache, open-bus
// byte, fetch block and timed bus.
#pragma once
#include "core/cpu/bus.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/math_unit.h"

void KzvSelectOpcodeTable();

// One quiet boundary of the frame loop: while Cpu.Cycles stays below Cpu.QuietUntil and the
// opcode lies well inside the fetch block, the next instruction runs at once (its opcode from the
// quick table, which tests possible idle-loop heads first). Otherwise nothing happens and the
// caller goes back to the full pass.
[[gnu::always_inline]] inline void KzvRunQuietBoundary()
{
    const uint32_t pc = Registers.PC;
    if (Cpu.Cycles >= Cpu.QuietUntil || pc - Cpu.FetchWindow >= 0x1000 - kMaxOpcodeLength)
        return;
    // Held at the width of an index, so that it is not widened again for the table.
    const uintptr_t opcode = *reinterpret_cast<const uint8_t *>(Cpu.FetchBase + pc);
    Cpu.Cycles += Cpu.MemSpeed;
    Registers.PC = static_cast<uint16_t>(pc + 1);
    FlagCache.QuickOpcodeTable[opcode]();
}

struct KzvMainCpu {
    static constexpr int32_t kWaitCycles = 6;          // internal cycle of WAI
    static constexpr int32_t kLongJumpExtraCycles = 0; // after JML's new PB:PC
    static KzvCpuRegisters &R() { return Registers; }
    static KzvCpuFlagCache &F() { return FlagCache; }
    static uint8_t &OpenBus() { return CpuOpenBus; }
    static uintptr_t FetchBase() { return Cpu.FetchBase; }
    static int32_t MemSpeed() { return Cpu.MemSpeed; }
    static int32_t MemSpeedx2() { return Cpu.MemSpeedx2; }
    [[gnu::always_inline]] static void AddCycles(int32_t n) { KzvAddCycles(n); }
    [[gnu::always_inline]] static void MarkLastCycle(int32_t lead) { Cpu.LastCycleStart = Cpu.Cycles + lead; }
    [[gnu::always_inline]] static uint8_t Read8(uint32_t a) { return KzvCpuReadByte(a); }
    [[gnu::always_inline]] static uint16_t Read16(uint32_t a, int wrap) { return KzvCpuReadWord(a, wrap); }
    [[gnu::always_inline]] static void Write8(uint8_t v, uint32_t a) { KzvCpuWriteByte(v, a); }
    [[gnu::always_inline]] static void Write16(uint16_t v, uint32_t a, int wrap, int order) { KzvCpuWriteWord(v, a, wrap, order); }
    [[gnu::always_inline]] static void SetPC(uint32_t a) { KzvSetProgramCounter(a); }
    static void SelectTable() { KzvSelectOpcodeTable(); }
    // The plain handlers count no cycles: a block move's write that starts the multiplier or
    // divider is followed by two internal cycles, its first two steps.
    static void CountAfterWrite(int cycles)
    {
        if (MathUnit.Kind != MathIdle)
            MathUnit.Clocks += cycles;
    }
    // A handler ends at the next boundary; a quiet one runs its instruction from there (as the
    // handler's last call, compiled as a jump), so the quick pass takes no loop trip per instruction.
    [[gnu::always_inline]] static void Continue() { KzvRunQuietBoundary(); }
    static void Wait() { Cpu.WaitingForInterrupt = 1; }
    // STP: the run loop lets time pass without the processor until a reset.
    static void Stop()
    {
        Cpu.Flags |= kCpuFlagStopped | kCpuFlagHalted;
        Cpu.QuietUntil = kCheckNow;
    }
    // CLI and SEI take effect at the next instruction boundary, after its interrupt test.
    static void RequestIFlag(int bits)
    {
        Timings.IRQFlagChanging |= bits;
        Cpu.QuietUntil = kCheckNow;
    }
};

// The same processor with no event test in a handler's own accesses and internal cycles: a
// handler runs so only when no scanline event can fall due before it ends, else it is the
// KzvMainCpu handler. Register windows and chips keep their tests; a transfer one of them starts
// ($420B) comes at the last access of every instruction that runs so.
struct KzvMainCpuEventFree : KzvMainCpu {
    using Checked = KzvMainCpu;
    [[gnu::always_inline]] static bool NoEventWithin(int32_t cycles) { return Cpu.Cycles + cycles < Cpu.NextEvent; }
    [[gnu::always_inline]] static void AddCycles(int32_t n) { Cpu.Cycles += n; }
    [[gnu::always_inline]] static uint8_t Read8(uint32_t a) { return KzvCpuReadByte<false>(a); }
    [[gnu::always_inline]] static uint16_t Read16(uint32_t a, int wrap) { return KzvCpuReadWord<false>(a, wrap); }
    [[gnu::always_inline]] static void Write8(uint8_t v, uint32_t a) { KzvCpuWriteByte<false>(v, a); }
    [[gnu::always_inline]] static void Write16(uint16_t v, uint32_t a, int wrap, int order)
    {
        KzvCpuWriteWord<false>(v, a, wrap, order);
    }
};
