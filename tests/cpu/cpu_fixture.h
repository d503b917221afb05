// A test machine for the main processor: the whole 24-bit space mapped to one flat buffer of
// plain memory (so the byte of address A is Flat[A]), scanline events held off unless a test
// wants them, and helpers that run one instruction from a hand-assembled program.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu/bus.h"
#include "core/cpu/cpu_state.h"
#include "core/cpu/opcode_family.h"
#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"
#include "core/memory/memory_map.h"
#include "core/memory/settings.h"

namespace cputest {

constexpr uint16_t kE = 0x100, kM = 0x20, kX = 0x10, kD = 0x08, kI = 0x04;
constexpr uint16_t kEmu = kE | kM | kX | kI; // emulation mode as after a reset
constexpr uint16_t kM1X1 = kM | kX, kM1X0 = kM, kM0X1 = kX, kM0X0 = 0;
constexpr int32_t kNoEvents = 0x7FFFFFFF;
constexpr uint32_t kCodeStart = 0x008000;
// Where the interrupt tests place their native-mode handlers.
constexpr uint16_t kNmiHandler = 0x9000;
constexpr uint16_t kIrqHandler = 0xA000;

inline std::vector<uint8_t> &Flat()
{
    static std::vector<uint8_t> flat(1u << 24);
    return flat;
}

// Maps every block to the flat buffer; the register image is the core's own.
inline void MapFlat()
{
    static bool allocated = false;
    if (!allocated) {
        ASSERT_TRUE(KzvAllocateCartMemory(Memory));
        allocated = true;
    }
    for (uint32_t i = 0; i < kMapEntries; ++i) {
        Memory.ReadMap[i] = KzvMapEntryFor(Flat().data() + (i << 12), (i << 12) & 0xFFFF);
        Memory.WriteMap[i] = Memory.ReadMap[i];
    }
}

// Writes a 16-bit vector (or any word) into the flat memory, low byte first.
inline void SetVector(uint32_t address, uint16_t target)
{
    Flat()[address] = static_cast<uint8_t>(target);
    Flat()[address + 1] = static_cast<uint8_t>(target >> 8);
}

struct Regs {
    uint16_t P = kEmu;
    uint16_t A = 0, X = 0, Y = 0, S = 0x01FF, D = 0;
    uint8_t DB = 0;
};

struct Byte {
    uint32_t Address;
    uint8_t Value;
};

// Expected results; -1 leaves a value unchecked.
struct Expect {
    int32_t A = -1, X = -1, Y = -1, S = -1, D = -1, DB = -1;
    int32_t P = -1;      // the whole P (E in bit 8) after packing the flag cache
    int32_t PC = -1;     // PB:PC
    int32_t Cycles = -1; // master cycles of the instruction, opcode fetch included
    int32_t OpenBus = -1;
    std::vector<Byte> Memory = {};
};

struct Case {
    std::string Name;
    Regs In;
    std::vector<uint8_t> Code; // placed at CodeAt
    std::vector<Byte> Memory = {};
    Expect Out;
    uint32_t CodeAt = kCodeStart;
};

// Puts the processor into a clean state with the given registers, PB:PC at codeAt, no event due
// and the cycle count 0; memory and map stay as they are.
inline void PrepareProcessor(const Regs &in, uint32_t codeAt)
{
    Settings.HasSa1 = 0;
    Settings.HasSuperFX = 0;
    Cpu = KzvCpuState{};
    Cpu.FastROMSpeed = 8;
    Cpu.NextEvent = kNoEvents;
    Cpu.WhichEvent = EventHBlankStart;
    Timings.NMITriggerPos = kNeverNmi;
    Timings.NextIRQTimer = kNeverIrq;
    Timings.IRQFlagChanging = 0;
    Registers = KzvCpuRegisters{};
    Registers.P = in.P;
    Registers.A = in.A;
    Registers.X = in.X;
    Registers.Y = in.Y;
    Registers.S = in.S;
    Registers.D = in.D;
    Registers.DB = in.DB;
    FlagCache.ShiftedDB = static_cast<uint32_t>(in.DB) << 16;
    KzvUnpackStatus(FlagCache, Registers.P);
    CpuOpenBus = 0;
    KzvSelectOpcodeTable();
    KzvSetProgramCounter(codeAt);
    Cpu.Cycles = 0;
}

// Puts the machine into a clean state with the given registers and program.
inline void Prepare(const Case &c)
{
    MapFlat();
    std::fill(Flat().begin(), Flat().end(), 0);
    for (size_t i = 0; i < c.Code.size(); ++i)
        Flat()[(c.CodeAt + i) & 0xFFFFFF] = c.Code[i];
    for (const Byte &b : c.Memory)
        Flat()[b.Address & 0xFFFFFF] = b.Value;
    PrepareProcessor(c.In, c.CodeAt);
}

// P as the instruction left it: an I change that waits for the next boundary's interrupt test
// (CLI, SEI, REP, SEP, PLP) counted in.
inline uint16_t PackedP()
{
    uint16_t p = Registers.P;
    if (Timings.IRQFlagChanging & 2)
        p &= static_cast<uint16_t>(~kI);
    else if (Timings.IRQFlagChanging & 1)
        p |= kI;
    return static_cast<uint16_t>((p & 0xFF00) | KzvPackStatus(FlagCache, p));
}

inline void Check(const Case &c, const char *how, bool checkOpenBus = true)
{
    const Expect &e = c.Out;
    SCOPED_TRACE(c.Name + " (" + how + ")");
    if (e.A >= 0) {
        EXPECT_EQ(Registers.A, e.A) << "A";
    }
    if (e.X >= 0) {
        EXPECT_EQ(Registers.X, e.X) << "X";
    }
    if (e.Y >= 0) {
        EXPECT_EQ(Registers.Y, e.Y) << "Y";
    }
    if (e.S >= 0) {
        EXPECT_EQ(Registers.S, e.S) << "S";
    }
    if (e.D >= 0) {
        EXPECT_EQ(Registers.D, e.D) << "D";
    }
    if (e.DB >= 0) {
        EXPECT_EQ(Registers.DB, e.DB) << "DB";
    }
    if (e.P >= 0) {
        EXPECT_EQ(PackedP(), e.P) << "P";
    }
    if (e.PC >= 0) {
        EXPECT_EQ((Registers.PB << 16) | Registers.PC, e.PC) << "PB:PC";
    }
    if (e.Cycles >= 0) {
        EXPECT_EQ(Cpu.Cycles, e.Cycles) << "cycles";
    }
    if (checkOpenBus && e.OpenBus >= 0) {
        EXPECT_EQ(CpuOpenBus, e.OpenBus) << "open bus";
    }
    for (const Byte &b : e.Memory)
        EXPECT_EQ(Flat()[b.Address], b.Value) << "memory at " << std::hex << b.Address;
}

// Runs the case through the run loop (its fast table, as the mode selects) and then once more
// with its handler taken from the Slow table, which must give the same result and time.
inline void RunCase(const Case &c, bool alsoSlow = true)
{
    Prepare(c);
    ASSERT_TRUE(KzvRunCpuPass());
    Check(c, "fast");
    if (!alsoSlow)
        return;
    Prepare(c);
    const uint8_t opcode = Flat()[c.CodeAt];
    Cpu.Cycles += Cpu.MemSpeed;
    CpuOpenBus = opcode;
    Registers.PC++;
    CpuOpcodeTables[kzvop::TableSlow][opcode]();
    Check(c, "slow", false);
}

inline void RunCases(const std::vector<Case> &cases, bool alsoSlow = true)
{
    for (const Case &c : cases)
        RunCase(c, alsoSlow);
}

} // namespace cputest
