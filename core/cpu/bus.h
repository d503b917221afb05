// Timed bus of the main processor: byte and word reads and writes through the memory map, the
// access time of each region, and the host pointers of the fast paths (opcode fetch, DMA, HDMA).
#pragma once
#include <array>
#include <cstdint>

#include "core/cpu/cpu_state.h"
#include "core/cpu/scheduler.h"
#include "core/memory/memory_map.h"

// Adds master cycles and runs every scanline event that has become due.
[[gnu::always_inline]] inline void KzvAddCycles(int32_t cycles)
{
    Cpu.Cycles += cycles;
    while (Cpu.Cycles >= Cpu.NextEvent)
        KzvProcessLineEvent();
}

// Master cycles of an access to each 512-byte region of the 24-bit space (the regions where the
// time changes all begin at multiples of 512): 8 for slow ROM, work RAM and the $6000-$7FFF
// windows, 6 for $2000-$3FFF and $4200-$5FFF, 12 for $4000-$41FF; 0 in the FastROM banks ($80-$FF
// at A15 or A22), whose time $420D selects. Read per access instead of testing address bits.
inline constexpr std::array<uint8_t, 0x8000> kRegionAccessTimes = [] {
    std::array<uint8_t, 0x8000> times{};
    for (uint32_t region = 0; region < times.size(); ++region) {
        const uint32_t address = region << 9;
        if (address & 0x408000)
            times[region] = (address & 0x800000) ? 0 : 8;
        else if ((address - 0x2000) & 0x4000)
            times[region] = 8;
        else if (((address - 0x4000) & 0x7E00) == 0)
            times[region] = 12;
        else
            times[region] = 6;
    }
    return times;
}();

// Master cycles of one access at a 24-bit address.
[[gnu::always_inline]] inline int32_t KzvAccessTime(uint32_t address)
{
    const int32_t time = kRegionAccessTimes[(address >> 9) & 0x7FFF];
    return time ? time : Cpu.FastROMSpeed;
}

// The same per 4 KiB block of the memory map, for the plain-memory paths, which have the block
// number at hand: the time of the block's regions where they all agree, 1 where the block takes
// its time from the region table (FastROM blocks and $4000-$4FFF, whose first 512 bytes are slower).
inline constexpr std::array<uint8_t, 0x1000> kBlockAccessTimes = [] {
    std::array<uint8_t, 0x1000> times{};
    for (uint32_t block = 0; block < times.size(); ++block) {
        const uint32_t first = block << 3;
        uint8_t time = kRegionAccessTimes[first];
        for (uint32_t region = first; region < first + 8; ++region)
            if (kRegionAccessTimes[region] != time)
                time = 0;
        times[block] = time ? time : 1;
    }
    return times;
}();

// Master cycles of a plain-memory access at a masked 24-bit address.
[[gnu::always_inline]] inline int32_t KzvPlainAccessTime(uint32_t address)
{
    const int32_t time = kBlockAccessTimes[KzvMapIndex(address)];
    return time > 1 ? time : KzvAccessTime(address);
}

// A transfer in progress charges its own time, so the bus charges nothing then. Without Events
// the caller knows that no scanline event falls due before its instruction ends, and that no
// transfer is under way (an opcode handler runs outside transfers), so the time is only added.
// Count accesses of the same time are charged at once; the first cycle of the last one is where
// the processor samples its interrupt lines.
template <bool Events = true> [[gnu::always_inline]] inline void KzvChargeAccess(int32_t time, int32_t count = 1)
{
    if constexpr (!Events) {
        Cpu.LastCycleStart = Cpu.Cycles + time * (count - 1);
        Cpu.Cycles += time * count;
    } else if (!Cpu.InDMAorHDMA) {
        Cpu.LastCycleStart = Cpu.Cycles + time * (count - 1);
        KzvAddCycles(time * count);
    }
}

// Register windows and chips mark the start of their cycle before their effect (which may run a
// transfer), then charge the time.
[[gnu::always_inline]] inline void KzvMarkAccessStart()
{
    if (!Cpu.InDMAorHDMA)
        Cpu.LastCycleStart = Cpu.Cycles;
}

[[gnu::always_inline]] inline void KzvChargeMarkedAccess(int32_t time)
{
    if (!Cpu.InDMAorHDMA)
        KzvAddCycles(time);
}

// Register window, chip and save-RAM blocks.
uint8_t KzvCpuReadByteCode(uint32_t address, uint8_t code);
void KzvCpuWriteByteCode(uint8_t value, uint32_t address, uint8_t code);

template <bool Events = true> [[gnu::always_inline]] inline uint8_t KzvCpuReadByte(uint32_t address)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Memory.ReadMap[KzvMapIndex(address)];
    if (KzvIsBlockCode(entry))
        return KzvCpuReadByteCode(address, static_cast<uint8_t>(entry));
    const uint8_t v = *KzvMapEntryByte(entry, address);
    KzvChargeAccess<Events>(KzvPlainAccessTime(address));
    return v;
}

template <bool Events = true> [[gnu::always_inline]] inline void KzvCpuWriteByte(uint8_t value, uint32_t address)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Memory.WriteMap[KzvMapIndex(address)];
    if (KzvIsBlockCode(entry)) {
        KzvCpuWriteByteCode(value, address, static_cast<uint8_t>(entry));
        return;
    }
    *KzvMapEntryByte(entry, address) = value;
    KzvChargeAccess<Events>(KzvPlainAccessTime(address));
}

// Untimed access for the cheat engine: both resolve the address through the read map (also for
// writes, so a poke of a ROM address changes the ROM image), charge no cycles and leave the
// open-bus byte alone; register and chip blocks have the same effect as a bus access.
uint8_t KzvPeekByte(uint32_t address);
void KzvPokeByte(uint8_t value, uint32_t address);

// Word accesses that are not plain memory within one block (or, under page wrap, one page).
uint16_t KzvCpuReadWordSplitOrCode(uint32_t address, int wrap);
void KzvCpuWriteWordSplitOrCode(uint16_t value, uint32_t address, int wrap, int order);

// Whether the second byte of a word lies in another block (or, under page wrap, another page),
// so that the word is two byte accesses.
[[gnu::always_inline]] inline bool KzvWordIsSplit(uint32_t address, int wrap)
{
    return wrap == 2 ? (address & 0xFF) == 0xFF : (address & 0xFFF) == 0xFFF;
}

// Whether a word lies in plain memory within one block (or page), so that it is one access of
// two cycles; else its bytes go one by one through the split or register path.
[[gnu::always_inline]] inline bool KzvWordIsWhole(const uint64_t *map, uint32_t address, int wrap)
{
    address &= 0xFFFFFF;
    return !KzvIsBlockCode(map[KzvMapIndex(address)]) && !KzvWordIsSplit(address, wrap);
}

// Wrap modes of the second byte: 0 none (next 24-bit address), 1 bank, 2 page.
template <bool Events = true> [[gnu::always_inline]] inline uint16_t KzvCpuReadWord(uint32_t address, int wrap)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Memory.ReadMap[KzvMapIndex(address)];
    if (KzvIsBlockCode(entry) || KzvWordIsSplit(address, wrap))
        return KzvCpuReadWordSplitOrCode(address, wrap);
    const uint8_t *p = KzvMapEntryByte(entry, address);
    const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    KzvChargeAccess<Events>(KzvPlainAccessTime(address), 2);
    return v;
}

// Byte order 0 writes the low byte first, 1 the high byte first.
template <bool Events = true> [[gnu::always_inline]] inline void KzvCpuWriteWord(uint16_t value, uint32_t address, int wrap, int order)
{
    address &= 0xFFFFFF;
    const uint64_t entry = Memory.WriteMap[KzvMapIndex(address)];
    if (KzvIsBlockCode(entry) || KzvWordIsSplit(address, wrap)) {
        KzvCpuWriteWordSplitOrCode(value, address, wrap, order);
        return;
    }
    uint8_t *p = KzvMapEntryByte(entry, address);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    KzvChargeAccess<Events>(KzvPlainAccessTime(address), 2);
}

// Biased base (as an integer) of the block that holds the address, for opcode fetches; 0 when
// the block has no plain memory.
uintptr_t KzvFetchBasePointer(uint32_t address);

// Moves PB:PC to a 24-bit address and renews the fetch speed and the fetch block. Inline: every
// jump, call and return passes here; a plain memory block is its own fetch base.
[[gnu::always_inline]] inline void KzvSetProgramCounter(uint32_t address)
{
    address &= 0xFFFFFF;
    Registers.PB = static_cast<uint8_t>(address >> 16);
    Registers.PC = static_cast<uint16_t>(address);
    FlagCache.ShiftedPB = address & 0xFF0000;
    Cpu.MemSpeed = KzvAccessTime(address);
    Cpu.MemSpeedx2 = Cpu.MemSpeed * 2;
    const uint64_t entry = Memory.ReadMap[KzvMapIndex(address)];
    uintptr_t base = static_cast<uintptr_t>(entry);
    uint32_t window = address & 0xF000;
    if (KzvIsBlockCode(entry)) {
        base = KzvFetchBasePointer(address);
        if (!base)
            window = kNoFetchWindow;
    }
    Cpu.FetchBase = base;
    Cpu.FetchBlock = (address >> 12) & 0xF;
    Cpu.FetchWindow = window;
}
// The same for general DMA (Satellaview memory is fetched directly but not transferred so).
uintptr_t KzvBlockBasePointer(uint32_t address);
// Host pointer to the byte itself, for HDMA; null when there is none.
uint8_t *KzvAddressHostPointer(uint32_t address);
