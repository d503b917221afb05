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

// The longest loop body: a read (4 bytes), an immediate test (3) and a branch (2).
constexpr int kIdleLoopMaxBytes = 10;

// Opcodes that can begin one: for a read (BIT a, LDA a, BIT d, LDA d, LDA al) the length of the
// read; kIdleJump for JMP a, BRA and BRL, which must lead to themselves.
constexpr uint8_t kIdleJump = 0x80;
constexpr std::array<uint8_t, 256> kIdleLoopHeads = [] {
    std::array<uint8_t, 256> heads{};
    heads[0x4C] = heads[0x80] = heads[0x82] = kIdleJump;
    heads[0x2C] = heads[0xAD] = 3;
    heads[0x24] = heads[0xA5] = 2;
    heads[0xAF] = 4;
    return heads;
}();

// What may follow the read: a branch or an immediate AND, CMP or BIT.
constexpr std::array<bool, 256> kIdleLoopFollowers = [] {
    std::array<bool, 256> next{};
    for (const uint8_t op : {0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0, 0x80, 0x29, 0xC9, 0x89})
        next[op] = true;
    return next;
}();

// Quick test of the bytes at PB:PC (p, host pointer of the fetch block) before the full one.
[[gnu::always_inline]] inline bool KzvMayStartIdleLoop(const uint8_t *p, uint16_t pc)
{
    const uint8_t head = kIdleLoopHeads[p[0]];
    if (head == 0 || (pc & 0xFFF) + kIdleLoopMaxBytes >= 0x1000)
        return false;
    if (head != kIdleJump)
        return kIdleLoopFollowers[p[head]];
    const uint16_t operand = static_cast<uint16_t>(p[1] | (p[2] << 8));
    return p[0] == 0x80 ? p[1] == 0xFE : p[0] == 0x4C ? operand == pc : operand == 0xFFFD;
}

// The same test where the opcode at p is known to be Op.
template <uint8_t Op> [[gnu::always_inline]] inline bool KzvMayStartIdleLoopWith(const uint8_t *p, uint16_t pc)
{
    constexpr uint8_t head = kIdleLoopHeads[Op];
    if (head == 0 || (pc & 0xFFF) + kIdleLoopMaxBytes >= 0x1000)
        return false;
    if constexpr (head != kIdleJump) {
        return kIdleLoopFollowers[p[head]];
    } else if constexpr (Op == 0x80) {
        return p[1] == 0xFE;
    } else {
        const uint16_t operand = static_cast<uint16_t>(p[1] | (p[2] << 8));
        return Op == 0x4C ? operand == pc : operand == 0xFFFD;
    }
}
