// The SA-1's arithmetic unit (signed multiply, divide, 40-bit multiply-accumulate) and its
// variable-length bit reader.
#include "core/memory/cart_memory.h"
#include "core/sa1/sa1.h"

namespace {

constexpr uint64_t kSumMask = (1ull << 40) - 1;

uint8_t &Io(uint16_t address)
{
    return Memory.IoRegisters[address];
}

uint64_t SignExtended(int64_t v)
{
    return static_cast<uint64_t>(v);
}

} // namespace

// Runs when the high byte of op2 is written. Multiplying leaves op1 in place, so the next product
// needs only a new op2, while dividing clears both operands.
void KzvSa1Arithmetic()
{
    KzvSa1State &s = Sa1State;
    switch (s.arithmetic_op & 3) {
    case 0:
        s.sum = SignExtended(static_cast<int32_t>(s.op1) * static_cast<int32_t>(s.op2));
        s.op2 = 0;
        break;
    case 1: {
        // The divisor is unsigned, so 0xFFFF divides by 65535.
        const uint32_t d = static_cast<uint16_t>(s.op2);
        if (d == 0) {
            s.sum = 0;
        } else {
            // Floor division of the signed dividend: (d * 65536 + a) / d, the remainder never negative.
            const uint32_t dividend = d * 65536u + static_cast<uint32_t>(static_cast<int32_t>(s.op1));
            // The added d * 65536 raises q by exactly 65536, which the 16-bit mask drops: -7 / 2
            // becomes 131065 / 2, so q = 65532 (-4) and r = 1.
            const uint32_t q = dividend / d, r = dividend % d;
            const int32_t high = static_cast<int32_t>(r << 16);
            s.sum = (SignExtended(high) & ~0xFFFFull) | (q & 0xFFFF);
        }
        s.op1 = s.op2 = 0;
        break;
    }
    default: {
        const uint64_t t = s.sum + SignExtended(static_cast<int32_t>(s.op1) * static_cast<int32_t>(s.op2));
        s.overflow = t > kSumMask ? 1 : 0;
        s.sum = t & kSumMask;
        s.op2 = 0;
        break;
    }
    }
}

void KzvSa1ReadVariableBits(bool advance, bool fixed)
{
    KzvSa1State &s = Sa1State;
    uint32_t addr = Io(0x2259) | (Io(0x225A) << 8) | (static_cast<uint32_t>(Io(0x225B)) << 16);
    uint32_t step = fixed ? 0 : (Io(0x2258) & 15);
    if (!fixed && step == 0)
        step = 16;
    // Step and position give at most 31, so moving on one word is enough: position 10 and step 9
    // make 19, which becomes bit 3 of the next word.
    uint32_t p = step + (s.variable_bit_pos & 15);
    if (p >= 16) {
        addr = (addr + 2) & 0xFFFFFF;
        p -= 16;
    }
    uint32_t w = 0;
    // Four bytes leave at least 17 bits after a shift of up to 15, enough for the 16-bit result.
    for (uint32_t i = 0; i < 4; ++i)
        w |= static_cast<uint32_t>(KzvSa1ReadByte((addr + i) & 0xFFFFFF)) << (8 * i);
    Sa1OpenBus = static_cast<uint8_t>(w >> 16);
    w >>= p;
    Io(0x230C) = static_cast<uint8_t>(w);
    Io(0x230D) = static_cast<uint8_t>(w >> 8);
    if (advance) {
        s.variable_bit_pos = static_cast<uint8_t>(p);
        Io(0x2259) = static_cast<uint8_t>(addr);
        Io(0x225A) = static_cast<uint8_t>(addr >> 8);
        Io(0x225B) = static_cast<uint8_t>(addr >> 16);
    }
}
