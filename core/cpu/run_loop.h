// The main processor's run loop: one frame of instructions, with interrupt service before each
// instruction, the choice of opcode table, and the SA-1 catch-up after each.
#pragma once
#include <array>

#include "core/cpu/cpu_state.h"

// Past this many cycles in one line without a scanline event the processor is stuck.
constexpr int32_t kCpuDeadlockCycles = 1000000;

// Six tables of 256 handlers: E1, M1X1, M1X0, M0X1, M0X0 and Slow (bytes read through the bus).
extern const std::array<std::array<KzvOpcodeHandler, 256>, 6> CpuOpcodeTables KZV_CORE_LOCAL;

// The same handlers of the tables E1 to M0X0 for the quiet boundaries: each runs without event
// tests in its own accesses and internal cycles when no scanline event can fall due before it
// ends, and else is its CpuOpcodeTables counterpart.
extern const std::array<std::array<KzvOpcodeHandler, 256>, 5> CpuEventFreeOpcodeTables KZV_CORE_LOCAL;

// Runs until the scheduler marks the frame done at the start of V-blank, or the processor stops
// making progress (then Flags has kCpuFlagHalted and the call returns without a finished frame).
// A processor stopped by STP takes no part, but the frame runs to its end as always.
void KzvRunCpuToFrameEnd();

// Runs one pass of the loop: the interrupt checks and at most one instruction. False when the
// loop would leave (frame done or deadlock). Used by the loop itself and by tests.
bool KzvRunCpuPass();

// The quiet limit after a scanline event that moved the interrupt points: kCheckNow unless the
// frame loop kept a limit before it (was), and then the first cycle at which the boundary tests
// could act again.
int32_t KzvQuietLimitAfterLineEnd(int32_t was);

// Chooses CurrentOpcodeTable and CurrentLengthTable from E, M and X of P.
void KzvSelectOpcodeTable();

// Hardware interrupt entries.
void KzvEnterIrq();
void KzvEnterNmi();
