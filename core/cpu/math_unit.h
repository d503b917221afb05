// The multiplier and divider behind $4202-$4206 and $4214-$4217. A $4203 write starts an 8-step
// multiply, a $4206 write a 16-step divide; the unit takes one step in every CPU cycle after the
// one that wrote (the second byte of a word write is already a step; the work-RAM refresh pause
// counts as 5), and a read of $4214-$4217 while it works sees the partial values, each byte of a
// word read at its own cycle. RDDIV lives at $4214/$4215 and RDMPY at $4216/$4217 of the I/O
// register file, the operands at $4202 and $4204/$4205.
//
// While the unit works the main processor runs from the counting opcode tables, whose handlers
// count the CPU cycles they take (before them, the cycles of the starting instruction after its
// write: a word's second byte, counted by the bus, and a block move's internal cycles; an
// interrupt entry counts its own); the steps are applied only when a result register is read (or
// the count runs out), so a program that reads a finished result pays for one catch-up per
// operation and nothing per cycle.
#pragma once
#include <array>
#include <cstdint>

#include "core/cpu/cpu_state.h"

enum KzvMathKind : uint8_t { MathIdle = 0, MathMultiply = 1, MathDivide = 2 };

struct KzvMathUnitState {
    uint8_t Kind;     // KzvMathKind of the operation under way
    uint8_t Steps;    // steps already applied to the result registers
    int32_t Clocks;   // CPU cycles counted since the operation started
    uint32_t Shifter; // multiply: WRMPYB moving left; divide: the divisor moving right from bit 16
    int32_t DoneAt;   // Clocks at which the operation has taken all its steps; kMathNeverDone idle
};

constexpr int32_t kMathNeverDone = INT32_MAX;

// Not saved: a frame never ends with the unit at work (the boundary that ends it finishes it), so a
// state holds the finished results in the register file.
extern KzvMathUnitState MathUnit KZV_CORE_LOCAL;

void KzvMathUnitReset();
// $4203 and $4206 writes.
void KzvMathUnitWriteMultiplier(uint8_t value);
void KzvMathUnitWriteDivisor(uint8_t value);
// Brings the result registers up to the cycles counted so far.
void KzvMathUnitCatchUp();
// Applies every remaining step and goes back to the plain opcode tables.
void KzvMathUnitFinish();
// The CPU cycle between the two bytes of a word that the bus takes byte by byte (a transfer's
// cycles do not count).
[[gnu::always_inline]] inline void KzvMathUnitCountCycle()
{
    if (MathUnit.Kind != MathIdle && !Cpu.InDMAorHDMA)
        ++MathUnit.Clocks;
}
// The work-RAM refresh pause (40 master cycles) advances the unit as 5 CPU cycles would, except
// inside a transfer.
inline void KzvMathUnitCountRefresh()
{
    constexpr int32_t kRefreshSteps = 5;
    if (MathUnit.Kind != MathIdle && !Cpu.InDMAorHDMA)
        MathUnit.Clocks += kRefreshSteps;
}
// Whether the counted cycles have reached the end of the operation (never while idle).
inline bool KzvMathUnitDue()
{
    return MathUnit.Clocks >= MathUnit.DoneAt;
}

// Puts the counting tables in place of the plain ones just selected (the unit is at work).
void KzvMathUnitEnterCounting();
// The counting tables for the opcode table indices E1, M1X1, M1X0, M0X1 and M0X0.
extern const std::array<std::array<KzvOpcodeHandler, 256>, 5> CpuCountingOpcodeTables KZV_CORE_LOCAL;
