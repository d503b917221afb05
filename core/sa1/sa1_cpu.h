// The SA-1's binding of the 65C816 handler family: its register file, decode state, open-bus
// byte, fetch base, cycle counter and bus. Cycle additions run no scanline events and data
// writes cost nothing; CLI and SEI change I at once.
#pragma once
#include "core/memory/memory_map.h"
#include "core/sa1/sa1.h"

// Register window, BW-RAM and open-bus blocks of the SA-1's read map, the unanswered half of
// $0000-$0FFF, and every read while the main processor shares a memory with the SA-1.
uint8_t KzvSa1ReadByteCode(uint32_t address, uint64_t entry);

// One SA-1 clock (two master cycles) in SA-1 units; BW-RAM takes two clocks an access.
constexpr int32_t kSa1Clock = 6;

// The main processor's share of the shared memories: each of its accesses holds the memory for
// its first two SA-1 clocks, of the four of an 8-master-cycle access (ROM, BW-RAM, any DMA
// byte) or the three of a 6-cycle one (the processor on I-RAM). The SA-1 fits its accesses into
// the rest of each window.
constexpr int32_t kSa1SlowWindow = 4 * kSa1Clock;
constexpr int32_t kSa1IramWindow = 3 * kSa1Clock;
constexpr int32_t kSa1Held = 2 * kSa1Clock;

// Waits until an access of `length` units fits in the free part of a window.
template <int32_t Window, int32_t Length> inline void KzvSa1WaitForWindow()
{
    // Cycles may stand a little below zero after a line-end rebase; the bias keeps it positive
    // and is a multiple of both windows.
    constexpr uint32_t kBias = uint32_t{72} << 20;
    int32_t &c = Sa1State.Cycles;
    const int32_t phase = static_cast<int32_t>((static_cast<uint32_t>(c) + kBias) % Window);
    if (phase < kSa1Held)
        c += kSa1Held - phase;
    else if (phase + Length > Window)
        c += Window - phase + kSa1Held;
}

// The first clock from `t` on in which the SA-1 may read a new ROM word while the main processor
// reads the ROM every cycle: the free part of each main-processor cycle.
inline int32_t KzvSa1NextRomSlot(int32_t t)
{
    constexpr uint32_t kBias = uint32_t{72} << 20; // as KzvSa1WaitForWindow's
    const int32_t phase = static_cast<int32_t>((static_cast<uint32_t>(t - kSa1Held) + kBias) % kSa1SlowWindow);
    return phase == 0 ? t : t + kSa1SlowWindow - phase;
}

// Shared-ROM time of `count` instruction bytes from `address` on.
inline void KzvSa1ChargeRomBytes(uint32_t address, uint32_t count)
{
    KzvSa1Contention &c = Sa1Contention;
    uint32_t word = address >> 1;
    uint32_t inWord = 2 - (address & 1); // bytes of the first word the instruction uses
    while (count) {
        if (word != c.RomWord) {
            KzvSa1WaitForWindow<kSa1SlowWindow, kSa1Clock>();
            c.RomWord = word;
            c.RomFetch = KzvSa1NextRomSlot(Sa1State.Cycles - kSa1SlowWindow + 1); // its slot
        }
        const uint32_t n = count < inWord ? count : inWord;
        Sa1State.Cycles += static_cast<int32_t>(n) * kSa1Clock;
        count -= n;
        ++word;
        inWord = 2;
    }
}

inline uint8_t KzvSa1ReadByteInline(uint32_t address)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Sa1ReadMap[KzvMapIndex(address)];
    if (KzvIsBlockCode(entry) || (KzvSa1AccessBits(address) & Sa1Contention.Divert)) [[unlikely]]
        return KzvSa1ReadByteCode(address, entry);
    // Pointer blocks are I-RAM and ROM (one clock); only a memory-pack cartridge maps BW-RAM
    // banks $40-$7F as pointers.
    Sa1State.Cycles += ((address >> 22) == 1) ? 2 * kSa1Clock : kSa1Clock;
    return *KzvMapEntryByte(entry, address);
}

// PB:PC to a jump's, call's, return's or taken branch's target. The ROM is read 16 bits at a time
// ahead of the processor, so a target in ROM loses the prefetched word: one clock to an even
// address, two to an odd one, of which a branch hides one in its internal cycle. While the main
// processor shares the ROM, the wait for its windows takes the place of the lost clock.
inline void KzvSa1JumpTo(uint32_t address, bool branch)
{
    KzvSa1State &s = Sa1State;
    // Within the block (or below its unanswered half) PCBase still holds.
    if (branch && static_cast<uint16_t>(address ^ s.Registers.PC) < s.FetchEnd)
        s.Registers.PC = static_cast<uint16_t>(address);
    else
        KzvSa1SetFetchBase(address);
    if (s.FetchRegion != Sa1RegionRom)
        return;
    if (Sa1Contention.Region == Sa1RegionRom) {
        Sa1Contention.RomWord = ~0u;
        return;
    }
    s.Cycles += (address & 1) ? (branch ? kSa1Clock : 2 * kSa1Clock) : (branch ? 0 : kSa1Clock);
}

struct KzvSa1Cpu {
    static constexpr int32_t kWaitCycles = 12;
    static constexpr int32_t kLongJumpExtraCycles = 0;
    static KzvCpuRegisters &R() { return Sa1State.Registers; }
    static KzvCpuFlagCache &F() { return Sa1State.Decode; }
    static uint8_t &OpenBus() { return Sa1OpenBus; }
    static uintptr_t FetchBase() { return Sa1State.PCBase; }
    static int32_t MemSpeed() { return Sa1State.MemSpeed; }
    static int32_t MemSpeedx2() { return Sa1State.MemSpeedx2; }
    static void AddCycles(int32_t n) { Sa1State.Cycles += n; }
    static uint8_t Read8(uint32_t a) { return KzvSa1ReadByteInline(a); }
    static uint16_t Read16(uint32_t a, int wrap) { return KzvSa1ReadWord(a, wrap); }
    static void Write8(uint8_t v, uint32_t a)
    {
        a &= 0xFFFFFF;
        const uint64_t entry = Sa1WriteMap[KzvMapIndex(a)];
        if (KzvIsBlockCode(entry) || (KzvSa1AccessBits(a) & Sa1Contention.Divert)) [[unlikely]]
            return KzvSa1WriteByte(v, a);
        Sa1State.Cycles += ((a >> 22) == 1) ? 2 * kSa1Clock : kSa1Clock;
        *KzvMapEntryByte(entry, a) = v;
    }
    static void Write16(uint16_t v, uint32_t a, int wrap, int order) { KzvSa1WriteWord(v, a, wrap, order); }
    static void SetPC(uint32_t a) { KzvSa1JumpTo(a, false); }
    static void BranchTo(uint32_t a) { KzvSa1JumpTo(a, true); }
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
