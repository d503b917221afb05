// Idle loops of the main processor: a jump or branch to itself, or a short poll of one side-
// effect-free read followed by a branch back, that a program spins in while it waits for an
// interrupt, a flag or the next frame. Once one iteration has left the processor exactly where it
// began, every further iteration up to the next event, interrupt point or change of the value
// read is the same, so whole iterations are added as cycles at once; the iterations that cross an
// event run through the handlers as usual.
#pragma once
#include <array>
#include <cstdint>

// On by default; tests turn it off to compare against the plain interpreter.
extern bool KzvIdleLoopSkip;
// Master cycles of the iterations that were added without running them, since the start.
extern uint64_t KzvIdleLoopSkippedCycles;

// Called by the frame loop at an instruction boundary, after the interrupt checks, when the
// opcode at PB:PC could start an idle loop. False when nothing ran (the caller then runs the
// instruction itself); true when the loop ran one or more instructions and the pass is over.
bool KzvRunIdleLoop();

// Opcodes that can begin one: JMP a, BRA, BRL, BIT a, LDA a, BIT d, LDA d, LDA al.
constexpr std::array<bool, 256> kIdleLoopHeads = [] {
    std::array<bool, 256> heads{};
    for (const uint8_t op : {0x4C, 0x80, 0x82, 0x2C, 0xAD, 0x24, 0xA5, 0xAF})
        heads[op] = true;
    return heads;
}();
