// Table-driven tests of every SPC700 opcode: registers, flags (half-carry included), memory, PC
// and the cycle count. Code runs at $0200 with the boot ROM unmapped and P = 0 unless the case
// sets it.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "spc_harness.h"

using namespace apu_test;

namespace {

// One register snapshot, used both for the state before the instruction and for the state expected
// after it. The psw byte holds N V P B H I Z C from bit 7 down to bit 0, so $81 means N and C set.
struct Regs {
    uint8_t a, x, y, sp, psw;
};
// The address indexes ApuRam directly, so setup and checks bypass the I/O registers and have no
// read side effects.
struct MemByte {
    uint16_t address;
    uint8_t value;
};
// Rows are filled by position: code, registers in, memory in, registers out, memory out, pc,
// cycles. The pc is an absolute address, so a two-byte instruction that falls through ends at
// 0x202. Only the bytes listed in memOut are compared; a write to an unlisted address goes
// unnoticed.
struct OpCase {
    std::vector<uint8_t> code;
    Regs in;
    std::vector<MemByte> memIn;
    Regs out;
    std::vector<MemByte> memOut;
    uint16_t pc;
    int cycles;
};

// Opcodes that have run through RunCase, shared by the four family functions and read at the end
// of EveryOpcode.
std::set<int> Covered;

// Each case runs twice: with a budget of one cycle per run, so that a stepped instruction stops
// and resumes at every step boundary, and in one run of exactly its cycle count.
void RunCase(const OpCase& c, const std::string& label) {
    for (bool whole : {false, true}) {
        SCOPED_TRACE(label + (whole ? " in one run" : " step by step"));
        // Both passes rebuild the full start state, because the first one has already changed
        // registers and memory.
        PowerWithoutIpl();
        Poke(0x0200, c.code);
        // Stored after the code, so an address that overlaps $0200 onward would replace
        // instruction bytes. Vectors near $FFDE work as plain RAM here because the boot ROM is
        // unmapped.
        for (const MemByte& m : c.memIn) ApuRam[m.address] = m.value;
        Spc.PC = 0x0200;
        Spc.A = c.in.a;
        Spc.X = c.in.x;
        Spc.Y = c.in.y;
        Spc.SP = c.in.sp;
        Spc.SetPsw(c.in.psw);
        int cycles;
        if (whole) {
            // The counter starts below zero and climbs as cycles are spent. For a 4-cycle case it
            // starts at -4, and ending at 0 gives 4 + 0 = 4.
            Spc.Cycles = -c.cycles;
            Spc.Run();
            cycles = c.cycles + Spc.Cycles;
            // Step 0 means the run stopped on an instruction boundary. An instruction still in
            // progress when the budget ran out would leave a later step here.
            EXPECT_EQ(Spc.Step, 0u);
        } else {
            cycles = RunOneInstruction();
        }
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(Spc.A, c.out.a);
        EXPECT_EQ(Spc.X, c.out.x);
        EXPECT_EQ(Spc.Y, c.out.y);
        EXPECT_EQ(Spc.SP, c.out.sp);
        EXPECT_EQ(Spc.Psw(), c.out.psw);
        EXPECT_EQ(Spc.PC, c.pc);
        for (const MemByte& m : c.memOut) EXPECT_EQ(ApuRam[m.address], m.value) << "at " << m.address;
    }
    // Only the first byte counts, since operands may look like opcodes. The EXPECT checks do not
    // abort, so a failing case still counts as covered and its failure is reported on its own.
    Covered.insert(c.code[0]);
}

// Expects 0 to 255, which prints as three characters and a terminator, well inside the buffer.
std::string Hex(int op) {
    char b[8];
    std::snprintf(b, sizeof b, "$%02X", op);
    return b;
}

// The stack lives in $0100-$01FF and a push stores before it decrements, so the first pushed byte
// lands at $01EF and leaves SP at $EE. Pull cases start lower and end here.
constexpr uint8_t kSP = 0xEF;

// ALU operations of columns 4-9 (rows 0-B) with A = $35 and operand $0F, C = 0 on entry.
struct AluResult {
    // For an operation that writes nothing, this is the untouched first operand.
    uint8_t value;
    uint8_t psw;
    bool writes;
};
// The index is the opcode row divided by two, so the order must follow the opcode map. ADC gives
// $35 + $0F = $44, with 5 + 15 carrying out of the low nibble. SBC also takes off the borrow: $35
// - $0F - 1 = $25, and C is set because the byte as a whole did not borrow.
const AluResult kAlu[6] = {
    {0x3F, 0x00, true},  // OR
    {0x05, 0x00, true},  // AND
    {0x3A, 0x00, true},  // EOR
    {0x35, 0x01, false}, // CMP: $35 - $0F, carry set, nothing written
    {0x44, 0x08, true},  // ADC: half-carry out of bit 3
    {0x25, 0x01, true},  // SBC: borrow in (C = 0), no half-borrow
};

// Builds 72 cases from six operations, six columns and two row parities. Each addressing mode is
// arranged to reach the same operands, $35 and $0F, so one result per operation serves its twelve
// opcodes.
void AluFamilies() {
    for (int op = 0; op < 6; op++) {
        const AluResult r = kAlu[op];
        const uint8_t aRes = r.writes ? r.value : 0x35;
        for (int col = 4; col <= 9; col++) {
            for (int odd = 0; odd < 2; odd++) {
                // The operation picks a pair of rows and odd picks the row within it. With op = 4,
                // odd = 1 and col = 7 this is row 9, column 7: $97, ADC A,[dp]+Y.
                const uint8_t opcode = uint8_t((op * 2 + odd) << 4 | col);
                OpCase c;
                c.in = {0x35, 0, 0, kSP, 0x00};
                // Expected registers for the modes that target A. Cases that use an index register
                // patch X or Y afterwards, since indexing must leave it unchanged.
                const Regs aOut = {aRes, 0, 0, kSP, r.psw};
                // Column and parity fold into one key from 8 to 19: column 4 on an even row is 8,
                // column 7 on an even row is 14, and column 9 on an odd row falls to the default.
                switch (col * 2 + odd) {
                case 8: c.code = {opcode, 0x10}; c.memIn = {{0x10, 0x0F}}; c.out = aOut; c.pc = 0x202; c.cycles = 3; break;
                case 9:
                    // The operand is $0B so that $0B + 5 lands on $10, the byte the unindexed mode
                    // uses.
                    c.code = {opcode, 0x0B}; c.in.x = 5; c.memIn = {{0x10, 0x0F}};
                    c.out = aOut; c.out.x = 5; c.pc = 0x202; c.cycles = 4; break;
                case 10: c.code = {opcode, 0x34, 0x12}; c.memIn = {{0x1234, 0x0F}}; c.out = aOut; c.pc = 0x203; c.cycles = 4; break;
                case 11:
                    // Operands are little-endian: $2F, $12 is $122F, and adding 5 gives $1234.
                    c.code = {opcode, 0x2F, 0x12}; c.in.x = 5; c.memIn = {{0x1234, 0x0F}};
                    c.out = aOut; c.out.x = 5; c.pc = 0x203; c.cycles = 5; break;
                case 12:
                    c.code = {opcode}; c.in.x = 0x10; c.memIn = {{0x10, 0x0F}};
                    c.out = aOut; c.out.x = 0x10; c.pc = 0x201; c.cycles = 3; break;
                case 13:
                    c.code = {opcode, 0x2F, 0x12}; c.in.y = 5; c.memIn = {{0x1234, 0x0F}};
                    c.out = aOut; c.out.y = 5; c.pc = 0x203; c.cycles = 5; break;
                case 14:
                    // The index is applied before the pointer is fetched: $0B + 5 = $10, and the
                    // word there is $1234 itself.
                    c.code = {opcode, 0x0B}; c.in.x = 5; c.memIn = {{0x10, 0x34}, {0x11, 0x12}, {0x1234, 0x0F}};
                    c.out = aOut; c.out.x = 5; c.pc = 0x202; c.cycles = 6; break;
                case 15:
                    // Here the index is applied after the fetch: the word at $10 is $122F, and
                    // adding Y = 5 gives $1234. Swapping the two indirect modes would read a
                    // different operand.
                    c.code = {opcode, 0x10}; c.in.y = 5; c.memIn = {{0x10, 0x2F}, {0x11, 0x12}, {0x1234, 0x0F}};
                    c.out = aOut; c.out.y = 5; c.pc = 0x202; c.cycles = 6; break;
                case 16: c.code = {opcode, 0x0F}; c.out = aOut; c.pc = 0x202; c.cycles = 2; break;
                case 17: // dp,#imm: the direct-page byte is the first operand
                    c.code = {opcode, 0x0F, 0x10}; c.memIn = {{0x10, 0x35}};
                    // The destination is memory, so A must keep its $35. For CMP aRes is also $35,
                    // which makes the memory check prove that nothing was written over the
                    // operand.
                    c.out = {0x35, 0, 0, kSP, r.psw}; c.memOut = {{0x10, aRes}}; c.pc = 0x203; c.cycles = 5; break;
                case 18: // dp,dp: source first, destination second
                    c.code = {opcode, 0x20, 0x10}; c.memIn = {{0x20, 0x0F}, {0x10, 0x35}};
                    // The source byte is checked as well, so a result stored to the wrong one of
                    // the two addresses shows up.
                    c.out = {0x35, 0, 0, kSP, r.psw}; c.memOut = {{0x10, aRes}, {0x20, 0x0F}}; c.pc = 0x203; c.cycles = 6; break;
                default: // (X),(Y)
                    // X points at the destination and Y at the source. Their different addresses
                    // and contents expose a swap in the operations where order matters.
                    c.code = {opcode}; c.in.x = 0x10; c.in.y = 0x20; c.memIn = {{0x20, 0x0F}, {0x10, 0x35}};
                    c.out = {0x35, 0x10, 0x20, kSP, r.psw}; c.memOut = {{0x10, aRes}}; c.pc = 0x201; c.cycles = 5; break;
                }
                RunCase(c, Hex(opcode));
            }
        }
    }
}

// ASL ROL LSR ROR DEC INC of $81 with C = 1.
void ShiftAndIncrementFamilies() {
    // With bit 7, bit 0 and C all set, the carry-in separates shifts from rotates: ASL gives $02
    // but ROL $03, LSR gives $40 but ROR $C0. All four shift a 1 out into C. DEC and INC must
    // leave C alone, so it stays set from the entry state.
    const AluResult kShift[6] = {{0x02, 0x01, true}, {0x03, 0x01, true}, {0x40, 0x01, true},
                                 {0xC0, 0x81, true}, {0x80, 0x81, true}, {0x82, 0x81, true}};
    for (int op = 0; op < 6; op++) {
        const AluResult r = kShift[op];
        for (int mode = 0; mode < 4; mode++) {
            OpCase c;
            c.in = {0, 0, 0, kSP, 0x01};
            switch (mode) {
            case 0:
                // Each operation owns two rows, hence the shift by 5. For op = 4 the four modes
                // give $8B, $9B, $8C and $9C, the DEC forms for dp, dp+X, abs and A.
                c.code = {uint8_t(op << 5 | 0x0B), 0x10}; c.memIn = {{0x10, 0x81}};
                c.out = {0, 0, 0, kSP, r.psw}; c.memOut = {{0x10, r.value}}; c.pc = 0x202; c.cycles = 4; break;
            case 1:
                c.code = {uint8_t(op << 5 | 0x1B), 0x0B}; c.in.x = 5; c.memIn = {{0x10, 0x81}};
                c.out = {0, 5, 0, kSP, r.psw}; c.memOut = {{0x10, r.value}}; c.pc = 0x202; c.cycles = 5; break;
            case 2:
                c.code = {uint8_t(op << 5 | 0x0C), 0x34, 0x12}; c.memIn = {{0x1234, 0x81}};
                c.out = {0, 0, 0, kSP, r.psw}; c.memOut = {{0x1234, r.value}}; c.pc = 0x203; c.cycles = 5; break;
            default:
                c.code = {uint8_t(op << 5 | 0x1C)}; c.in.a = 0x81;
                c.out = {r.value, 0, 0, kSP, r.psw}; c.pc = 0x201; c.cycles = 2; break;
            }
            RunCase(c, Hex(c.code[0]));
        }
    }
}

void TcallSetClearAndBitBranches() {
    for (int n = 0; n < 16; n++) {
        // The vectors run downward, from $FFDE for TCALL 0 to $FFC0 for TCALL 15.
        const uint16_t vec = uint16_t(0xFFDE - 2 * n);
        // The return address is $0201, the byte after the one-byte opcode. Its high byte is pushed
        // first, to $01EF, and the low byte to $01EE, which leaves SP at $ED.
        OpCase c{{uint8_t(n << 4 | 0x01)}, {0, 0, 0, kSP, 0}, {{vec, 0x00}, {uint16_t(vec + 1), 0x30}},
                 {0, 0, 0, 0xED, 0}, {{0x01EF, 0x02}, {0x01EE, 0x01}}, 0x3000, 8};
        RunCase(c, "TCALL " + std::to_string(n));
    }
    for (int op = 0; op < 16; op++) {
        // The top three opcode bits select the bit number and the next one selects clear. $62 sets
        // bit 3 of $55, giving $5D, while $72 clears that bit, which is already 0, so $55 stays.
        // The alternating pattern gives each operation both changing and unchanging bits.
        const int bit = op >> 1;
        const bool clear = op & 1;
        const uint8_t result = clear ? uint8_t(0x55 & ~(1 << bit)) : uint8_t(0x55 | (1 << bit));
        OpCase c{{uint8_t(op << 4 | 0x02), 0x10}, {0, 0, 0, kSP, 0}, {{0x10, 0x55}},
                 {0, 0, 0, kSP, 0}, {{0x10, result}}, 0x202, 4};
        RunCase(c, Hex(c.code[0]));
    }
    for (int op = 0; op < 16; op++) {
        const int bit = op >> 1;
        // Bits 0, 2, 4 and 6 of $55 are set. $43 branches if bit 2 is set and is taken, while $53
        // branches if it is clear and is not.
        const bool set = (0x55 >> bit) & 1;
        const bool taken = (op & 1) ? !set : set; // BBC on odd rows
        // The displacement counts from the next instruction, so a taken branch ends at $203 + 4 =
        // $207. Taking it costs two more cycles, 7 instead of 5.
        OpCase c{{uint8_t(op << 4 | 0x03), 0x10, 0x04}, {0, 0, 0, kSP, 0}, {{0x10, 0x55}},
                 {0, 0, 0, kSP, 0}, {}, uint16_t(taken ? 0x207 : 0x203), taken ? 7 : 5};
        RunCase(c, Hex(c.code[0]));
    }
}

// Holds the 112 opcodes that do not follow a regular enough pattern to generate. Several rows pin
// down flag side effects: $E0 clears H along with V, stores and register pulls leave N and Z
// alone, and $BD copies X = $80 to SP without setting N. DECW of $0100 clears Z because the whole
// word $00FF is tested, not just its high byte.
void EveryOtherOpcode() {
    // Some rows need arithmetic to check. DIV: $5612 / $34 is $1A7 remainder $26, so A = $A7, Y =
    // $26 and V marks the ninth quotient bit. MUL: $34 * $12 = $03A8, with N and Z taken from Y.
    // DAA of $9A adds $60 and 6, wrapping to $00 with C set. BRK pushes $0201 and the old PSW,
    // then sets B and clears I, turning $04 into $10. $EF and $FF are expected to stay at $200.
    const std::vector<OpCase> cases = {
        // Column 0: NOP, branches, flag operations.
        {{0x00}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0}, {}, 0x201, 2},
        {{0x10, 0x04}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0}, {}, 0x206, 4},
        {{0x20}, {0, 0, 0, kSP, 0x20}, {}, {0, 0, 0, kSP, 0}, {}, 0x201, 2},
        {{0x30, 0x04}, {0, 0, 0, kSP, 0x80}, {}, {0, 0, 0, kSP, 0x80}, {}, 0x206, 4},
        {{0x40}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0x20}, {}, 0x201, 2},
        {{0x50, 0xFE}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0}, {}, 0x200, 4},
        {{0x60}, {0, 0, 0, kSP, 0x01}, {}, {0, 0, 0, kSP, 0}, {}, 0x201, 2},
        {{0x70, 0x04}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0}, {}, 0x202, 2},
        {{0x80}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0x01}, {}, 0x201, 2},
        {{0x90, 0x04}, {0, 0, 0, kSP, 0x01}, {}, {0, 0, 0, kSP, 0x01}, {}, 0x202, 2},
        {{0xA0}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0x04}, {}, 0x201, 3},
        {{0xB0, 0x04}, {0, 0, 0, kSP, 0x01}, {}, {0, 0, 0, kSP, 0x01}, {}, 0x206, 4},
        {{0xC0}, {0, 0, 0, kSP, 0x04}, {}, {0, 0, 0, kSP, 0}, {}, 0x201, 3},
        {{0xD0, 0x04}, {0, 0, 0, kSP, 0x02}, {}, {0, 0, 0, kSP, 0x02}, {}, 0x202, 2},
        {{0xE0}, {0, 0, 0, kSP, 0x48}, {}, {0, 0, 0, kSP, 0}, {}, 0x201, 2},
        {{0xF0, 0x04}, {0, 0, 0, kSP, 0x02}, {}, {0, 0, 0, kSP, 0x02}, {}, 0x206, 4},
        // Columns 4-9, rows C-F: the moves between registers and memory.
        {{0xC4, 0x10}, {0x42, 0, 0, kSP, 0}, {}, {0x42, 0, 0, kSP, 0}, {{0x10, 0x42}}, 0x202, 4},
        {{0xD4, 0x0B}, {0x42, 5, 0, kSP, 0}, {}, {0x42, 5, 0, kSP, 0}, {{0x10, 0x42}}, 0x202, 5},
        {{0xE4, 0x10}, {0, 0, 0, kSP, 0}, {{0x10, 0x80}}, {0x80, 0, 0, kSP, 0x80}, {}, 0x202, 3},
        {{0xF4, 0x0B}, {0x11, 5, 0, kSP, 0}, {{0x10, 0x00}}, {0x00, 5, 0, kSP, 0x02}, {}, 0x202, 4},
        {{0xC5, 0x34, 0x12}, {0x42, 0, 0, kSP, 0}, {}, {0x42, 0, 0, kSP, 0}, {{0x1234, 0x42}}, 0x203, 5},
        {{0xD5, 0x2F, 0x12}, {0x42, 5, 0, kSP, 0}, {}, {0x42, 5, 0, kSP, 0}, {{0x1234, 0x42}}, 0x203, 6},
        {{0xE5, 0x34, 0x12}, {0, 0, 0, kSP, 0x82}, {{0x1234, 0x7F}}, {0x7F, 0, 0, kSP, 0}, {}, 0x203, 4},
        {{0xF5, 0x2F, 0x12}, {0, 5, 0, kSP, 0}, {{0x1234, 0x90}}, {0x90, 5, 0, kSP, 0x80}, {}, 0x203, 5},
        {{0xC6}, {0x42, 0x10, 0, kSP, 0}, {}, {0x42, 0x10, 0, kSP, 0}, {{0x10, 0x42}}, 0x201, 4},
        {{0xD6, 0x2F, 0x12}, {0x42, 0, 5, kSP, 0}, {}, {0x42, 0, 5, kSP, 0}, {{0x1234, 0x42}}, 0x203, 6},
        {{0xE6}, {0, 0x10, 0, kSP, 0}, {{0x10, 0x33}}, {0x33, 0x10, 0, kSP, 0}, {}, 0x201, 3},
        {{0xF6, 0x2F, 0x12}, {0, 0, 5, kSP, 0}, {{0x1234, 0x44}}, {0x44, 0, 5, kSP, 0}, {}, 0x203, 5},
        {{0xC7, 0x0B}, {0x42, 5, 0, kSP, 0}, {{0x10, 0x34}, {0x11, 0x12}}, {0x42, 5, 0, kSP, 0}, {{0x1234, 0x42}}, 0x202, 7},
        {{0xD7, 0x10}, {0x42, 0, 5, kSP, 0}, {{0x10, 0x2F}, {0x11, 0x12}}, {0x42, 0, 5, kSP, 0}, {{0x1234, 0x42}}, 0x202, 7},
        {{0xE7, 0x0B}, {0, 5, 0, kSP, 0}, {{0x10, 0x34}, {0x11, 0x12}, {0x1234, 0x66}}, {0x66, 5, 0, kSP, 0}, {}, 0x202, 6},
        {{0xF7, 0x10}, {0, 0, 5, kSP, 0}, {{0x10, 0x2F}, {0x11, 0x12}, {0x1234, 0xC0}}, {0xC0, 0, 5, kSP, 0x80}, {}, 0x202, 6},
        {{0xC8, 0x30}, {0, 0x20, 0, kSP, 0}, {}, {0, 0x20, 0, kSP, 0x80}, {}, 0x202, 2},
        {{0xD8, 0x10}, {0, 0x42, 0, kSP, 0}, {}, {0, 0x42, 0, kSP, 0}, {{0x10, 0x42}}, 0x202, 4},
        {{0xE8, 0x00}, {0x55, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0x02}, {}, 0x202, 2},
        {{0xF8, 0x10}, {0, 0, 0, kSP, 0}, {{0x10, 0x81}}, {0, 0x81, 0, kSP, 0x80}, {}, 0x202, 3},
        {{0xC9, 0x34, 0x12}, {0, 0x42, 0, kSP, 0}, {}, {0, 0x42, 0, kSP, 0}, {{0x1234, 0x42}}, 0x203, 5},
        {{0xD9, 0x0B}, {0, 0x42, 5, kSP, 0}, {}, {0, 0x42, 5, kSP, 0}, {{0x10, 0x42}}, 0x202, 5},
        {{0xE9, 0x34, 0x12}, {0, 0, 0, kSP, 0x80}, {{0x1234, 0x01}}, {0, 0x01, 0, kSP, 0}, {}, 0x203, 4},
        {{0xF9, 0x0B}, {0, 0, 5, kSP, 0}, {{0x10, 0x99}}, {0, 0x99, 5, kSP, 0x80}, {}, 0x202, 4},
        // Column A: bit operations and 16-bit words; mem.bit $6010 is bit 3 of $0010.
        {{0x0A, 0x10, 0x60}, {0, 0, 0, kSP, 0}, {{0x10, 0x08}}, {0, 0, 0, kSP, 0x01}, {}, 0x203, 5},
        {{0x2A, 0x10, 0x60}, {0, 0, 0, kSP, 0}, {{0x10, 0x08}}, {0, 0, 0, kSP, 0x00}, {}, 0x203, 5},
        {{0x4A, 0x10, 0x60}, {0, 0, 0, kSP, 1}, {{0x10, 0x08}}, {0, 0, 0, kSP, 0x01}, {}, 0x203, 4},
        {{0x6A, 0x10, 0x60}, {0, 0, 0, kSP, 1}, {{0x10, 0x08}}, {0, 0, 0, kSP, 0x00}, {}, 0x203, 4},
        {{0x8A, 0x10, 0x60}, {0, 0, 0, kSP, 1}, {{0x10, 0x08}}, {0, 0, 0, kSP, 0x00}, {}, 0x203, 5},
        {{0xAA, 0x10, 0x60}, {0, 0, 0, kSP, 0}, {{0x10, 0x08}}, {0, 0, 0, kSP, 0x01}, {}, 0x203, 4},
        {{0xCA, 0x10, 0x60}, {0, 0, 0, kSP, 0}, {{0x10, 0x0C}}, {0, 0, 0, kSP, 0}, {{0x10, 0x04}}, 0x203, 6},
        {{0xEA, 0x10, 0x60}, {0, 0, 0, kSP, 0}, {{0x10, 0x0C}}, {0, 0, 0, kSP, 0}, {{0x10, 0x04}}, 0x203, 5},
        {{0x1A, 0x10}, {0, 0, 0, kSP, 0x02}, {{0x10, 0x00}, {0x11, 0x01}}, {0, 0, 0, kSP, 0}, {{0x10, 0xFF}, {0x11, 0x00}}, 0x202, 6},
        {{0x3A, 0x10}, {0, 0, 0, kSP, 0}, {{0x10, 0xFF}, {0x11, 0x7F}}, {0, 0, 0, kSP, 0x80}, {{0x10, 0x00}, {0x11, 0x80}}, 0x202, 6},
        {{0x5A, 0x10}, {0x34, 0, 0x12, kSP, 0}, {{0x10, 0x34}, {0x11, 0x12}}, {0x34, 0, 0x12, kSP, 0x03}, {}, 0x202, 4},
        {{0x7A, 0x10}, {0xFF, 0, 0x0F, kSP, 0x01}, {{0x10, 0x01}, {0x11, 0x00}}, {0x00, 0, 0x10, kSP, 0x08}, {}, 0x202, 5},
        {{0x9A, 0x10}, {0x00, 0, 0x10, kSP, 0}, {{0x10, 0x01}, {0x11, 0x00}}, {0xFF, 0, 0x0F, kSP, 0x01}, {}, 0x202, 5},
        {{0xBA, 0x10}, {0, 0, 0, kSP, 0}, {{0x10, 0x00}, {0x11, 0x80}}, {0x00, 0, 0x80, kSP, 0x80}, {}, 0x202, 5},
        {{0xDA, 0x10}, {0x34, 0, 0x12, kSP, 0}, {}, {0x34, 0, 0x12, kSP, 0}, {{0x10, 0x34}, {0x11, 0x12}}, 0x202, 5},
        {{0xFA, 0x20, 0x10}, {0, 0, 0, kSP, 0}, {{0x20, 0x77}}, {0, 0, 0, kSP, 0}, {{0x10, 0x77}}, 0x203, 5},
        // Columns B and C, rows C-F.
        {{0xCB, 0x10}, {0, 0, 0x42, kSP, 0}, {}, {0, 0, 0x42, kSP, 0}, {{0x10, 0x42}}, 0x202, 4},
        {{0xDB, 0x0B}, {0, 5, 0x42, kSP, 0}, {}, {0, 5, 0x42, kSP, 0}, {{0x10, 0x42}}, 0x202, 5},
        {{0xEB, 0x10}, {0, 0, 9, kSP, 0}, {{0x10, 0x00}}, {0, 0, 0, kSP, 0x02}, {}, 0x202, 3},
        {{0xFB, 0x0B}, {0, 5, 0, kSP, 0}, {{0x10, 0xFE}}, {0, 5, 0xFE, kSP, 0x80}, {}, 0x202, 4},
        {{0xCC, 0x34, 0x12}, {0, 0, 0x42, kSP, 0}, {}, {0, 0, 0x42, kSP, 0}, {{0x1234, 0x42}}, 0x203, 5},
        {{0xDC}, {0, 0, 1, kSP, 0}, {}, {0, 0, 0, kSP, 0x02}, {}, 0x201, 2},
        {{0xEC, 0x34, 0x12}, {0, 0, 0, kSP, 0}, {{0x1234, 0x80}}, {0, 0, 0x80, kSP, 0x80}, {}, 0x203, 4},
        {{0xFC}, {0, 0, 0xFF, kSP, 0}, {}, {0, 0, 0, kSP, 0x02}, {}, 0x201, 2},
        // Column D.
        {{0x0D}, {0, 0, 0, kSP, 0xC3}, {}, {0, 0, 0, 0xEE, 0xC3}, {{0x01EF, 0xC3}}, 0x201, 4},
        {{0x1D}, {0, 0, 0, kSP, 0}, {}, {0, 0xFF, 0, kSP, 0x80}, {}, 0x201, 2},
        {{0x2D}, {0x42, 0, 0, kSP, 0}, {}, {0x42, 0, 0, 0xEE, 0}, {{0x01EF, 0x42}}, 0x201, 4},
        {{0x3D}, {0, 0x7F, 0, kSP, 0}, {}, {0, 0x80, 0, kSP, 0x80}, {}, 0x201, 2},
        {{0x4D}, {0, 0x43, 0, kSP, 0}, {}, {0, 0x43, 0, 0xEE, 0}, {{0x01EF, 0x43}}, 0x201, 4},
        {{0x5D}, {0, 5, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0x02}, {}, 0x201, 2},
        {{0x6D}, {0, 0, 0x44, kSP, 0}, {}, {0, 0, 0x44, 0xEE, 0}, {{0x01EF, 0x44}}, 0x201, 4},
        {{0x7D}, {0, 0x80, 0, kSP, 0}, {}, {0x80, 0x80, 0, kSP, 0x80}, {}, 0x201, 2},
        {{0x8D, 0x7F}, {0, 0, 0, kSP, 0x82}, {}, {0, 0, 0x7F, kSP, 0}, {}, 0x202, 2},
        {{0x9D}, {0, 0, 0, kSP, 0}, {}, {0, kSP, 0, kSP, 0x80}, {}, 0x201, 2},
        {{0xAD, 0x30}, {0, 0, 0x30, kSP, 0}, {}, {0, 0, 0x30, kSP, 0x03}, {}, 0x202, 2},
        {{0xBD}, {0, 0x80, 0, kSP, 0}, {}, {0, 0x80, 0, 0x80, 0}, {}, 0x201, 2},
        {{0xCD, 0x00}, {0, 9, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0x02}, {}, 0x202, 2},
        {{0xDD}, {0, 0, 1, kSP, 0x82}, {}, {1, 0, 1, kSP, 0}, {}, 0x201, 2},
        {{0xED}, {0, 0, 0, kSP, 0x01}, {}, {0, 0, 0, kSP, 0}, {}, 0x201, 3},
        {{0xFD}, {0xFF, 0, 0, kSP, 0}, {}, {0xFF, 0, 0xFF, kSP, 0x80}, {}, 0x201, 2},
        // Column E.
        {{0x0E, 0x34, 0x12}, {0x0F, 0, 0, kSP, 0}, {{0x1234, 0xF0}}, {0x0F, 0, 0, kSP, 0}, {{0x1234, 0xFF}}, 0x203, 6},
        {{0x1E, 0x34, 0x12}, {0, 5, 0, kSP, 0}, {{0x1234, 6}}, {0, 5, 0, kSP, 0x80}, {}, 0x203, 4},
        {{0x2E, 0x10, 0x04}, {1, 0, 0, kSP, 0}, {{0x10, 2}}, {1, 0, 0, kSP, 0}, {}, 0x207, 7},
        {{0x3E, 0x10}, {0, 5, 0, kSP, 0}, {{0x10, 5}}, {0, 5, 0, kSP, 0x03}, {}, 0x202, 3},
        {{0x4E, 0x34, 0x12}, {0x0F, 0, 0, kSP, 0}, {{0x1234, 0xFF}}, {0x0F, 0, 0, kSP, 0}, {{0x1234, 0xF0}}, 0x203, 6},
        {{0x5E, 0x34, 0x12}, {0, 0, 0x80, kSP, 0}, {{0x1234, 1}}, {0, 0, 0x80, kSP, 0x01}, {}, 0x203, 4},
        {{0x6E, 0x10, 0x04}, {0, 0, 0, kSP, 0}, {{0x10, 1}}, {0, 0, 0, kSP, 0}, {{0x10, 0}}, 0x203, 5},
        {{0x7E, 0x10}, {0, 0, 1, kSP, 0}, {{0x10, 2}}, {0, 0, 1, kSP, 0x80}, {}, 0x202, 3},
        {{0x8E}, {0, 0, 0, 0xEE, 0}, {{0x01EF, 0xFF}}, {0, 0, 0, kSP, 0xFF}, {}, 0x201, 4},
        {{0x9E}, {0x12, 0x34, 0x56, kSP, 0}, {}, {0xA7, 0x34, 0x26, kSP, 0xC8}, {}, 0x201, 12},
        {{0xAE}, {0, 0, 0, 0xEE, 0}, {{0x01EF, 0x80}}, {0x80, 0, 0, kSP, 0}, {}, 0x201, 4},
        {{0xBE}, {0x1A, 0, 0, kSP, 0x09}, {}, {0x14, 0, 0, kSP, 0x09}, {}, 0x201, 3},
        {{0xCE}, {0, 7, 0, 0xEE, 0}, {{0x01EF, 0x00}}, {0, 0, 0, kSP, 0}, {}, 0x201, 4},
        {{0xDE, 0x0B, 0x04}, {2, 5, 0, kSP, 0}, {{0x10, 2}}, {2, 5, 0, kSP, 0}, {}, 0x203, 6},
        {{0xEE}, {0, 0, 0, 0xEE, 0}, {{0x01EF, 0x12}}, {0, 0, 0x12, kSP, 0}, {}, 0x201, 4},
        {{0xFE, 0xFC}, {0, 0, 2, kSP, 0}, {}, {0, 0, 1, kSP, 0}, {}, 0x01FE, 6},
        // Column F.
        {{0x0F}, {0, 0, 0, kSP, 0x04}, {{0xFFDE, 0x00}, {0xFFDF, 0x40}}, {0, 0, 0, 0xEC, 0x10},
         {{0x01EF, 0x02}, {0x01EE, 0x01}, {0x01ED, 0x04}}, 0x4000, 8},
        {{0x1F, 0x32, 0x12}, {0, 2, 0, kSP, 0}, {{0x1234, 0x00}, {0x1235, 0x30}}, {0, 2, 0, kSP, 0}, {}, 0x3000, 6},
        {{0x2F, 0x10}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0}, {}, 0x212, 4},
        {{0x3F, 0x00, 0x30}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, 0xED, 0}, {{0x01EF, 0x02}, {0x01EE, 0x03}}, 0x3000, 8},
        {{0x4F, 0x20}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, 0xED, 0}, {{0x01EF, 0x02}, {0x01EE, 0x02}}, 0xFF20, 6},
        {{0x5F, 0x00, 0x30}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0}, {}, 0x3000, 3},
        {{0x6F}, {0, 0, 0, 0xED, 0}, {{0x01EE, 0x34}, {0x01EF, 0x12}}, {0, 0, 0, kSP, 0}, {}, 0x1234, 5},
        {{0x7F}, {0, 0, 0, 0xEC, 0}, {{0x01ED, 0x83}, {0x01EE, 0x34}, {0x01EF, 0x12}}, {0, 0, 0, kSP, 0x83}, {}, 0x1234, 6},
        {{0x8F, 0x55, 0x10}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0}, {{0x10, 0x55}}, 0x203, 5},
        {{0x9F}, {0x12, 0, 0, kSP, 0}, {}, {0x21, 0, 0, kSP, 0}, {}, 0x201, 5},
        {{0xAF}, {0x42, 0x10, 0, kSP, 0}, {}, {0x42, 0x11, 0, kSP, 0}, {{0x10, 0x42}}, 0x201, 4},
        {{0xBF}, {9, 0x10, 0, kSP, 0}, {{0x10, 0}}, {0, 0x11, 0, kSP, 0x02}, {}, 0x201, 4},
        {{0xCF}, {0x34, 0, 0x12, kSP, 0}, {}, {0xA8, 0, 0x03, kSP, 0}, {}, 0x201, 9},
        {{0xDF}, {0x9A, 0, 0, kSP, 0}, {}, {0x00, 0, 0, kSP, 0x03}, {}, 0x201, 3},
        {{0xEF}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0}, {}, 0x200, 3},
        {{0xFF}, {0, 0, 0, kSP, 0}, {}, {0, 0, 0, kSP, 0}, {}, 0x200, 3},
    };
    for (const OpCase& c : cases) RunCase(c, Hex(c.code[0]));
}

TEST(Spc700Opcodes, EveryOpcode) {
    // The set outlives a test run, so without this a repeated run could hide a missing case behind
    // earlier entries.
    Covered.clear();
    AluFamilies();
    ShiftAndIncrementFamilies();
    TcallSetClearAndBitBranches();
    EveryOtherOpcode();
    // The four functions supply 72, 24, 48 and 112 cases, one for each of the 256 opcodes. A
    // dropped table row is reported here by its opcode.
    for (int op = 0; op < 256; op++) EXPECT_TRUE(Covered.count(op)) << Hex(op) << " has no case";
}

// ADC, SBC, ADDW and SUBW flag rules over operand pairs that set and clear each flag.
TEST(Spc700Opcodes, ArithmeticFlags) {
    struct Case {
        bool sub;
        // The carry on entry. For subtraction it is an inverted borrow: 1 means nothing extra is
        // taken off.
        uint8_t a, b, c;
        uint8_t r, psw; // N V . . H . Z C
    };
    // Traced: $80 + $80 + 1 = $101 leaves $01 with C set, and V is set because two negatives gave
    // a positive. $10 - $01 borrows into the low nibble, so H is clear, but the byte does not
    // borrow, so C stays set.
    const Case cases[] = {
        {false, 0x0F, 0x01, 0, 0x10, 0x08}, // half carry
        {false, 0x7F, 0x01, 0, 0x80, 0xC8}, // signed overflow, half carry
        {false, 0xFF, 0x01, 0, 0x00, 0x0B}, // carry, zero, half carry
        {false, 0x80, 0x80, 1, 0x01, 0x41}, // overflow from two negatives, carry in
        {true, 0x10, 0x01, 1, 0x0F, 0x01},  // half borrow: H clear
        {true, 0x35, 0x35, 1, 0x00, 0x0B},  // equal operands: zero, carry, H set
        {true, 0x00, 0x01, 1, 0xFF, 0x80},  // borrow out
        {true, 0x80, 0x01, 1, 0x7F, 0x41},  // signed overflow
    };
    for (const Case& k : cases) {
        // Loads the carry and clears the other flags, so nothing left by the previous row can
        // satisfy a check. The helpers are called directly, with no opcode fetched.
        Spc.SetPsw(k.c);
        const uint8_t r = k.sub ? Spc.Sbc(k.a, k.b) : Spc.Adc(k.a, k.b);
        EXPECT_EQ(r, k.r) << int(k.a) << (k.sub ? " - " : " + ") << int(k.b);
        // $CB keeps N, V, H, Z and C and drops P, B and I.
        EXPECT_EQ(Spc.Psw() & 0xCB, k.psw) << int(k.a) << (k.sub ? " - " : " + ") << int(k.b);
    }
    Spc.SetPsw(0x01); // the carry is no input of ADDW
    EXPECT_EQ(Spc.Addw(0x7FFF, 0x0001), 0x8000);
    // The half-carry of a word operation comes out of bit 11: $FFF + 1 carries, so H joins N and
    // V.
    EXPECT_EQ(Spc.Psw() & 0xCB, 0xC8);
    // ADDW has just left C clear. Were that taken as a borrow, this would give $FFFE, so the call
    // also shows that SUBW ignores the carry.
    EXPECT_EQ(Spc.Subw(0x0000, 0x0001), 0xFFFF);
    EXPECT_EQ(Spc.Psw() & 0xCB, 0x80);
    EXPECT_EQ(Spc.Subw(0x1234, 0x1234), 0x0000);
    EXPECT_EQ(Spc.Psw() & 0xCB, 0x0B);
}

TEST(Spc700Opcodes, DivDaaDasEdges) {
    PowerWithoutIpl();
    Poke(0x200, {0x9E});
    // Division by zero still has a defined outcome: $FF - $43 = $BC in A, with the dividend's low
    // byte left in Y.
    Spc.PC = 0x200; Spc.A = 0x21; Spc.Y = 0x43; Spc.X = 0;
    RunOneInstruction();
    EXPECT_EQ(Spc.A, 0xBC); // NOT Y
    EXPECT_EQ(Spc.Y, 0x21); // the old A
    EXPECT_EQ(Spc.V, 1);
    EXPECT_EQ(Spc.H, 1);
    // DAS after a BCD subtraction: $10 - $01 = $0F with H clear -> $09.
    Poke(0x200, {0xBE});
    // H clear calls for taking 6 from the low digit, $0F - 6 = $09. C set means the high digit
    // needs no correction and must itself survive.
    Spc.PC = 0x200; Spc.A = 0x0F; Spc.SetPsw(0x01);
    RunOneInstruction();
    EXPECT_EQ(Spc.A, 0x09);
    EXPECT_EQ(Spc.C, 1);
    // DAA after $19 + $28 = $41 with half carry -> $47.
    Poke(0x200, {0xDF});
    // The low digit 1 looks valid by itself, so only H reveals that 9 + 8 passed 9 and that 6 must
    // be added. $41 is not above $99 and C is clear, so the high digit stays.
    Spc.PC = 0x200; Spc.A = 0x41; Spc.SetPsw(0x08);
    RunOneInstruction();
    EXPECT_EQ(Spc.A, 0x47);
    EXPECT_EQ(Spc.C, 0);
}

TEST(Spc700Opcodes, AddressingWraps) {
    // JMP [!abs+X] with a sum of $FFFF takes the high byte from $0000.
    PowerWithoutIpl();
    Poke(0x200, {0x1F, 0xFE, 0xFF});
    // $FFFE + 1 = $FFFF supplies the low byte $78, and the next address wraps to $0000 for the
    // high byte $56.
    ApuRam[0xFFFF] = 0x78; ApuRam[0x0000] = 0x56;
    Spc.PC = 0x200; Spc.X = 1;
    RunOneInstruction();
    EXPECT_EQ(Spc.PC, 0x5678);
    // RET with SP = $FF pulls from $0100 and $0101.
    Poke(0x200, {0x6F});
    ApuRam[0x100] = 0x34; ApuRam[0x101] = 0x12;
    // A pull increments SP first, and SP is eight bits wide: $FF becomes $00, then $01, without
    // leaving the stack page.
    Spc.PC = 0x200; Spc.SP = 0xFF;
    RunOneInstruction();
    EXPECT_EQ(Spc.PC, 0x1234);
    EXPECT_EQ(Spc.SP, 0x01);
    // dp+X stays in the page; P = 1 moves direct page to $01xx.
    Poke(0x200, {0xF4, 0xFF});
    // $FF + 5 wraps to offset $04, which P = 1 places at $0104. Ignoring P would load the $11 at
    // $0004 instead.
    ApuRam[0x0004] = 0x11; ApuRam[0x0104] = 0x22;
    Spc.PC = 0x200; Spc.X = 5; Spc.P = 1;
    RunOneInstruction();
    EXPECT_EQ(Spc.A, 0x22);
    // MOVW YA,$FF reads the timer 2 output at $00FF (clearing it) and then $0000.
    Poke(0x200, {0xBA, 0xFF});
    // The block above left P set. With P = 1 the operand $FF would mean RAM at $01FF and the timer
    // would not be read.
    Spc.P = 0; Spc.PC = 0x200;
    Spc.Timers[2].Output = 7;
    ApuRam[0x0000] = 0x56;
    RunOneInstruction();
    EXPECT_EQ(Spc.A, 7);
    EXPECT_EQ(Spc.Y, 0x56);
    EXPECT_EQ(Spc.Timers[2].Output, 0);
}

// N and Z are separate PSW bits: every PSW byte, both set included, comes back from POP PSW /
// PUSH PSW and a state image unchanged, and BPL/BMI/BNE/BEQ follow its bits 7 and 1.
TEST(Spc700Opcodes, PswBitsNandZStandAlone) {
    struct BranchCase {
        uint8_t op;
        uint8_t bit;
        // True for the branches taken on a set flag, BMI and BEQ, and false for BPL and BNE.
        bool takenWhenSet;
    };
    const BranchCase branches[] = {{0x10, 0x80, false}, {0x30, 0x80, true}, {0xD0, 0x02, false}, {0xF0, 0x02, true}};
    for (int psw = 0; psw < 256; psw++) {
        SCOPED_TRACE(psw);
        PowerWithoutIpl();
        Poke(0x200, {0x8E, 0x0D}); // POP PSW, PUSH PSW
        // POP increments SP before reading, so this address relies on SP being $EF after
        // PowerWithoutIpl. The following PUSH stores to the same byte.
        ApuRam[0x01F0] = uint8_t(psw);
        Spc.PC = 0x200;
        RunOneInstruction();
        EXPECT_EQ(Spc.Psw(), psw);
        RunOneInstruction();
        EXPECT_EQ(ApuRam[0x01F0], psw);
        std::vector<uint8_t> image(kSpcStateImageSize);
        uint8_t* out = image.data();
        Spc.SaveState(out);
        // Flips all eight flags, so a flag that LoadState failed to restore would differ from psw
        // below.
        Spc.SetPsw(uint8_t(~psw));
        const uint8_t* in = image.data();
        Spc.LoadState(in);
        EXPECT_EQ(Spc.Psw(), psw);
        for (const BranchCase& b : branches) {
            Poke(0x300, {b.op, 0x10});
            Spc.PC = 0x300;
            // Reloaded for each branch so that all four start from the same flags. For psw = $82,
            // N and Z are both set, a pair no single result byte can produce: BMI and BEQ are
            // taken, BPL and BNE are not.
            Spc.SetPsw(uint8_t(psw));
            RunOneInstruction();
            // A branch is taken when the flag's state equals the state it waits for. BNE with Z
            // clear compares false with false and goes to $302 + $10 = $312.
            const bool taken = ((psw & b.bit) != 0) == b.takenWhenSet;
            EXPECT_EQ(Spc.PC, taken ? 0x312 : 0x302) << Hex(b.op);
        }
    }
}

// A direct-page byte at $F0-$FF is an I/O register only in page 0; with P = 1, and below $F0,
// it is RAM. Port 0 reads $5A while the RAM beneath it holds $A5.
TEST(Spc700Opcodes, DirectPageReadsReachTheIoPageOnlyInPageZero) {
    // Where the byte that was read can be observed: in A, written back to the direct page, or
    // through Z after a compare.
    enum Result { kToA, kToDp, kZeroFlag };
    struct Form {
        uint8_t op;
        bool immediate; // an immediate byte before the direct-page byte
        Result result;
    };
    const Form forms[] = {
        {0xE4, false, kToA},     // MOV A,dp
        {0x04, false, kToA},     // OR A,dp
        {0x06, false, kToA},     // OR A,(X): X holds the offset
        {0x18, true, kToDp},     // OR dp,#0: the byte read is written back
        {0x3E, false, kZeroFlag} // CMP X,dp: X holds the expected byte
    };
    for (const Form& f : forms) {
        for (uint8_t p : {0, 1}) {
            // $EF is the last offset below the I/O range and $F4 is port 0, so both sides of the
            // boundary are tried in each page.
            for (uint8_t offset : {0xEF, 0xF4}) {
                // The casts make the stream print numbers; a uint8_t would come out as a
                // character.
                SCOPED_TRACE(testing::Message() << Hex(f.op) << " P " << int(p) << " offset " << int(offset));
                PowerWithoutIpl();
                // This form has no operand byte, as its address comes from X.
                if (f.op == 0x06) Poke(0x200, {f.op});
                else if (f.immediate) Poke(0x200, {f.op, 0x00, offset});
                else Poke(0x200, {f.op, offset});
                ApuInputPorts[0] = 0x5A;
                ApuRam[offset] = 0xA5;
                ApuRam[0x100 | offset] = 0x3C;
                // Each possible source holds a different value, so a wrong read can be told apart.
                // In page 0, offset $F4 gives the port's $5A and $EF gives the RAM's $A5; in page
                // 1 both give $3C.
                const uint8_t expect = p == 1 ? 0x3C : offset == 0xF4 ? 0x5A : 0xA5;
                Spc.PC = 0x200;
                // OR with zero passes the byte through unchanged, so A ends up as exactly what was
                // read.
                Spc.A = 0;
                // The compare sets Z only if X equals the byte read, so X must hold the expected
                // value. Of the other forms only $06 uses X, as its address.
                Spc.X = f.result == kZeroFlag ? expect : offset;
                Spc.P = p;
                RunOneInstruction();
                if (f.result == kToA) EXPECT_EQ(Spc.A, expect);
                else if (f.result == kToDp) EXPECT_EQ(ApuRam[p << 8 | offset], expect);
                else EXPECT_EQ(Spc.Psw() & 0x02, 0x02);
            }
        }
    }
}

} // namespace
