// The SA-1's binding of the 65C816 handler family: its register file, decode state, open-bus
// byte, fetch base, cycle counter and bus. Cycle additions run no scanline events and data
// writes cost nothing; CLI and SEI change I at once.
#pragma once
#include "core/memory/memory_map.h"
#include "core/sa1/sa1.h"

// Register window, BW-RAM and open-bus blocks of the SA-1's read map.
uint8_t KzvSa1ReadByteCode(uint32_t address, uint8_t code);

inline uint8_t KzvSa1ReadByteInline(uint32_t address)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Sa1ReadMap[KzvMapIndex(address)];
    if (KzvIsBlockCode(entry))
        return KzvSa1ReadByteCode(address, static_cast<uint8_t>(entry));
    Sa1State.Cycles += Sa1State.MemSpeed;
    return *KzvMapEntryByte(entry, address);
}

struct KzvSa1Cpu {
    static constexpr int32_t kWaitCycles = 12;
    static constexpr int32_t kLongJumpExtraCycles = 6;
    static KzvCpuRegisters &R() { return Sa1State.Registers; }
    static KzvCpuFlagCache &F() { return Sa1State.Decode; }
    static uint8_t &OpenBus() { return Sa1OpenBus; }
    static uintptr_t FetchBase() { return Sa1State.PCBase; }
    static int32_t MemSpeed() { return Sa1State.MemSpeed; }
    static int32_t MemSpeedx2() { return Sa1State.MemSpeedx2; }
    static void AddCycles(int32_t n) { Sa1State.Cycles += n; }
    static uint8_t Read8(uint32_t a) { return KzvSa1ReadByteInline(a); }
    static uint16_t Read16(uint32_t a, int wrap) { return KzvSa1ReadWord(a, wrap); }
    static void Write8(uint8_t v, uint32_t a) { KzvSa1WriteByte(v, a); }
    static void Write16(uint16_t v, uint32_t a, int wrap, int order) { KzvSa1WriteWord(v, a, wrap, order); }
    static void SetPC(uint32_t a) { KzvSa1SetFetchBase(a); }
    static void SelectTable() { KzvSa1SelectOpcodeTable(); }
    static void Continue() {}
    static void Wait() { Sa1State.WaitingForInterrupt = 1; }
    static void Stop() { Sa1State.Flags |= 0x1001; }
    static void RequestIFlag(int bits)
    {
        if (bits & 2)
            Sa1State.Registers.P &= static_cast<uint16_t>(~kFlagI);
        if (bits & 1)
            Sa1State.Registers.P |= kFlagI;
    }
};
