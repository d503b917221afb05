// Global records of the main processor and the instruction length tables.
#include "core/cpu/cpu_state.h"

KzvCpuRegisters Registers;
uint8_t CpuOpenBus;
KzvCpuFlagCache FlagCache;
KzvCpuState Cpu;
KzvTimings Timings;
char KzvMessageText[kMessageTextSize];

namespace {

// Lengths with 8-bit accumulator and index, one row of 16 opcodes per line.
constexpr char kBaseLengths[] = "2222222212113334"
                                "2222222213113334"
                                "3242222212113334"
                                "2222222213113334"
                                "1222322212113334"
                                "2222322213114334"
                                "1232222212113334"
                                "2222222213113334"
                                "2232222212113334"
                                "2222222213113334"
                                "2222222212113334"
                                "2222222213113334"
                                "2222222212113334"
                                "2222222213113334"
                                "2222222212113334"
                                "2222322213113334";

// Immediate operands that follow the accumulator width, and those that follow the index width.
constexpr bool WidensWithM(int op)
{
    return (op & 0x1F) == 0x09;
}
constexpr bool WidensWithX(int op)
{
    return op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0;
}

struct LengthTables {
    uint8_t Table[4][256];
};

constexpr LengthTables BuildLengths()
{
    LengthTables t{};
    for (int mode = 0; mode < 4; ++mode) {
        const bool m16 = mode == LengthM0X1 || mode == LengthM0X0;
        const bool x16 = mode == LengthM1X0 || mode == LengthM0X0;
        for (int op = 0; op < 256; ++op) {
            int len = kBaseLengths[op] - '0';
            if ((m16 && WidensWithM(op)) || (x16 && WidensWithX(op)))
                ++len;
            t.Table[mode][op] = static_cast<uint8_t>(len);
        }
    }
    return t;
}

constexpr LengthTables kLengths = BuildLengths();
static_assert(sizeof(kBaseLengths) == 257);
static_assert(kLengths.Table[LengthM1X1][0x5C] == 4 && kLengths.Table[LengthM0X0][0xA9] == 3 &&
              kLengths.Table[LengthM1X0][0xA2] == 3 && kLengths.Table[LengthM1X0][0xA9] == 2);

} // namespace

const uint8_t (&OpcodeLengthTables)[4][256] = kLengths.Table;
