// Idle loops of the main processor: a jump or branch to itself, a WAI, or a short poll of one
// side-effect-free read or compare followed by a branch back, that a program spins in while it
// waits for an interrupt, a flag or the next frame. Once one iteration has left the processor
// exactly where it began, every further iteration up to the next event, interrupt point or change
// of the value read is the same, so whole iterations are added as cycles at once; the iterations
// that cross an event run through the handlers as usual. A WAI is such a loop too: it executes
// again (opcode fetch and one internal cycle) until an interrupt releases it.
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

// Opcodes that can begin one: for a read (BIT, LDA or CMP of an absolute, direct or long address)
// the length of the read; kIdleJump for JMP a, BRA and BRL, which must lead to themselves;
// kIdleWait for WAI.
constexpr uint8_t kIdleJump = 0x80;
constexpr uint8_t kIdleWait = 0x40;
constexpr std::array<uint8_t, 256> kIdleLoopHeads = [] {
    std::array<uint8_t, 256> heads{};
    heads[0x4C] = heads[0x80] = heads[0x82] = kIdleJump;
    heads[0xCB] = kIdleWait;
    heads[0x2C] = heads[0xAD] = heads[0xCD] = 3;
    heads[0x24] = heads[0xA5] = heads[0xC5] = 2;
    heads[0xAF] = heads[0xCF] = 4;
    return heads;
}();

// What may follow the read: a branch, an immediate AND, CMP or BIT (of either width), or a shift
// of A into the carry (LSR, ASL); a branch must close the loop.
constexpr uint8_t kIdleFollowBranch = 1, kIdleFollowImmediate = 2, kIdleFollowShift = 3;
constexpr std::array<uint8_t, 256> kIdleLoopFollowers = [] {
    std::array<uint8_t, 256> next{};
    for (const uint8_t op : {0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0, 0x80})
        next[op] = kIdleFollowBranch;
    for (const uint8_t op : {0x29, 0xC9, 0x89})
        next[op] = kIdleFollowImmediate;
    next[0x4A] = next[0x0A] = kIdleFollowShift;
    return next;
}();

// The bytes after a read of `head` bytes at p (the fetch block's bytes at pc) close a loop back
// to the read. Most reads have no follower at all: only that test is inline, and the rest reads
// the bytes again so that the inline part keeps nothing across the call.
bool KzvFollowerClosesIdleLoop(uint16_t pc, unsigned head);
[[gnu::always_inline]] inline bool KzvClosesIdleLoop(const uint8_t *p, uint16_t pc, unsigned head)
{
    return kIdleLoopFollowers[p[head]] != 0 && KzvFollowerClosesIdleLoop(pc, head);
}

// Quick test of the bytes at PB:PC (p, host pointer of the fetch block) before the full one,
// which tests where a read's branch leads.
[[gnu::always_inline]] inline bool KzvMayStartIdleLoop(const uint8_t *p, uint16_t pc)
{
    const uint8_t head = kIdleLoopHeads[p[0]];
    if (head == 0 || (pc & 0xFFF) + kIdleLoopMaxBytes >= 0x1000)
        return false;
    if (head == kIdleWait)
        return true;
    if (head != kIdleJump)
        return kIdleLoopFollowers[p[head]] != 0;
    const uint16_t operand = static_cast<uint16_t>(p[1] | (p[2] << 8));
    return p[0] == 0x80 ? p[1] == 0xFE : p[0] == 0x4C ? operand == pc : operand == 0xFFFD;
}

// The same test where the opcode at p is known to be Op, for the quick pass: a read must also be
// closed by its branch, since a candidate costs the quick pass a trip back to the full one.
template <uint8_t Op> [[gnu::always_inline]] inline bool KzvMayStartIdleLoopWith(const uint8_t *p, uint16_t pc)
{
    constexpr uint8_t head = kIdleLoopHeads[Op];
    if (head == 0 || (pc & 0xFFF) + kIdleLoopMaxBytes >= 0x1000)
        return false;
    if constexpr (head == kIdleWait) {
        return true;
    } else if constexpr (head != kIdleJump) {
        return KzvClosesIdleLoop(p, pc, head);
    } else if constexpr (Op == 0x80) {
        return p[1] == 0xFE;
    } else {
        const uint16_t operand = static_cast<uint16_t>(p[1] | (p[2] << 8));
        return Op == 0x4C ? operand == pc : operand == 0xFFFD;
    }
}
