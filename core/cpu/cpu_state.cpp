// Global records of the main processor and the instruction length tables.
#include "core/cpu/cpu_state.h"

#include "core/cpu/bus.h"
#include "core/cpu/io_registers.h"
#include "core/cpu/run_loop.h"
#include "core/ppu/ppu_state.h"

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

namespace {

// Version-6 states numbered twelve events; the current cycle has six.
uint8_t ConvertOldEvent(uint8_t e)
{
    switch (e) {
    case 1: case 12: return 1;
    case 2: case 3: return 2;
    case 4: case 5: return 3;
    case 6: case 7: return 4;
    case 8: case 9: return 5;
    case 10: case 11: return 6;
    default: return e;
    }
}

} // namespace

void KzvCompleteCpuStateLoad(int version, uint32_t flagsBefore, uint8_t cpuIrqActive)
{
    Cpu.Flags |= flagsBefore & 0x207;
    if (version <= 6) {
        Cpu.NMIPending = (Cpu.Flags >> 7) & 1;
        Cpu.IRQLine = (Cpu.Flags >> 11) & 1;
        Cpu.IRQTransition = Cpu.IRQLastState = 0;
        Cpu.IRQExternal = (cpuIrqActive & ~2) ? 1 : 0;
        Cpu.WhichEvent = ConvertOldEvent(Cpu.WhichEvent);
    }
    FlagCache.ShiftedPB = static_cast<uint32_t>(Registers.PB) << 16;
    FlagCache.ShiftedDB = static_cast<uint32_t>(Registers.DB) << 16;
    KzvSetProgramCounter(FlagCache.ShiftedPB | Registers.PC);
    KzvUnpackStatus(FlagCache, Registers.P);
    if (version < 11)
        KzvUpdateHTimerPosition(false);
    KzvSelectOpcodeTable();
    Cpu.InDMA = Cpu.InHDMA = Cpu.InDMAorHDMA = Cpu.InWRAMDMAorHDMA = Cpu.HDMARanInDMA = 0;
    // Not saved: whether V-blank already began in the loaded frame.
    Cpu.VBlankStarted = Cpu.V_Counter > Ppu.ScreenHeight;
}
