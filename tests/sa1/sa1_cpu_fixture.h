// Runs single instructions on the SA-1 through its own tables, with both processors' maps showing
// the same memory, so that a case can be run on the main processor and on the SA-1 alike.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/cpu/bus.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/opcode_family.h"
#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"
#include "core/sa1/sa1.h"

namespace sa1test {

inline void EnsureMemory()
{
    static const bool ready = KzvAllocateCartMemory(Memory);
    ASSERT_TRUE(ready);
}

// Every block of both processors' maps shows `buffer`: block i at buffer + (i << 12) when the
// buffer covers the whole 24-bit space, or every bank aliasing one 64 KiB buffer.
inline void MapBoth(uint8_t *buffer, bool wholeSpace)
{
    for (uint32_t i = 0; i < kMapEntries; ++i) {
        const uint32_t offset = wholeSpace ? (i << 12) : ((i & 0xF) << 12);
        const uint64_t entry = KzvMapEntryFor(buffer + offset, (i << 12) & 0xFFFF);
        Memory.ReadMap[i] = Memory.WriteMap[i] = entry;
        Sa1ReadMap[i] = Sa1WriteMap[i] = entry;
    }
    KzvSa1SetIramGap(false);
}

// The SA-1 with the given registers, its fetch base at `codeAt`, nothing held or pending.
inline void PrepareSa1(uint16_t p, uint16_t a, uint16_t x, uint16_t y, uint16_t s, uint16_t d, uint8_t db,
                       uint32_t codeAt)
{
    std::fill(Memory.IoRegisters + 0x2200, Memory.IoRegisters + 0x2400, 0);
    Sa1State = KzvSa1State{};
    KzvCpuRegisters &r = Sa1State.Registers;
    r.P = p;
    r.A = a;
    r.X = x;
    r.Y = y;
    r.S = s;
    r.D = d;
    r.DB = db;
    Sa1State.Decode.ShiftedDB = static_cast<uint32_t>(db) << 16;
    Sa1State.VirtualBitmapFormat = 4;
    Sa1State.BwRamWindow = Memory.Sram;
    KzvUnpackStatus(Sa1State.Decode, p);
    KzvSa1SelectOpcodeTable();
    KzvSa1SetFetchBase(codeAt);
    Sa1State.Cycles = 0;
}

// One instruction: through the run slice (its current table), or from the Slow table.
inline void RunSa1Instruction(bool slow)
{
    if (!slow) {
        Cpu.Cycles = 1; // the slice runs until 3 units: exactly one instruction
        KzvSa1RunSlice();
        return;
    }
    KzvCpuRegisters &r = Sa1State.Registers;
    const uint8_t opcode = KzvSa1ReadByte(Sa1State.Decode.ShiftedPB | r.PC);
    Sa1OpenBus = opcode;
    r.PC++;
    Sa1OpcodeTables[Sa1TableSlow][opcode]();
}

inline uint16_t Sa1PackedP()
{
    const KzvCpuRegisters &r = Sa1State.Registers;
    return static_cast<uint16_t>((r.P & 0xFF00) | KzvPackStatus(Sa1State.Decode, r.P));
}

} // namespace sa1test
