// The main processor's binding of the opcode handler family: its registers, flag cache, open-bus
// byte, fetch block and timed bus.
#pragma once
#include "core/cpu/bus.h"
#include "core/cpu/cpu_state.h"

void KzvSelectOpcodeTable();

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
    [[gnu::always_inline]] static uint8_t Read8(uint32_t a) { return KzvCpuReadByte(a); }
    [[gnu::always_inline]] static uint16_t Read16(uint32_t a, int wrap) { return KzvCpuReadWord(a, wrap); }
    [[gnu::always_inline]] static void Write8(uint8_t v, uint32_t a) { KzvCpuWriteByte(v, a); }
    [[gnu::always_inline]] static void Write16(uint16_t v, uint32_t a, int wrap, int order) { KzvCpuWriteWord(v, a, wrap, order); }
    [[gnu::always_inline]] static void SetPC(uint32_t a) { KzvSetProgramCounter(a); }
    static void SelectTable() { KzvSelectOpcodeTable(); }
    static void Wait() { Cpu.WaitingForInterrupt = 1; }
    static void Stop() { Cpu.Flags |= kCpuFlagStopped | kCpuFlagHalted; }
    // CLI and SEI take effect at the next instruction boundary, after its interrupt test.
    static void RequestIFlag(int bits)
    {
        Timings.IRQFlagChanging |= bits;
        Cpu.QuietUntil = kCheckNow;
    }
};
