// Global records of the main processor and the instruction length tables.
#include "core/cpu/cpu_state.h"

#include "core/cpu/bus.h"
#include "core/cpu/io_registers.h"
#include "core/cpu/math_unit.h"
#include "core/cpu/run_loop.h"
#include "core/ppu/ppu_state.h"

KzvMainCpuStorage MainCpuStorage;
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

constexpr bool NoLengthAbove(int most)
{
    for (const auto &table : kLengths.Table)
        for (const uint8_t len : table)
            if (len > most)
                return false;
    return true;
}
static_assert(NoLengthAbove(kMaxOpcodeLength));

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

void KzvCompleteCpuStateLoad(int version, uint8_t cpuIrqActive)
{
    if (version <= 6) {
        Cpu.NMIPending = (Cpu.Flags >> 7) & 1;
        Cpu.IRQLine = (Cpu.Flags >> 11) & 1;
        Cpu.IRQTransition = Cpu.IRQLastState = 0;
        Cpu.IRQExternal = (cpuIrqActive & ~2) ? 1 : 0;
        Cpu.WhichEvent = ConvertOldEvent(Cpu.WhichEvent);
    }
    FlagCache.ShiftedPB = static_cast<uint32_t>(Registers.PB) << 16;
    FlagCache.ShiftedDB = static_cast<uint32_t>(Registers.DB) << 16;
    // The fetch time follows PB:PC only at jumps and block changes (a $420D write, a reset leave it
    // behind), so the saved one is kept: the loaded run goes on exactly as the saved one would.
    const int32_t memSpeed = Cpu.MemSpeed, memSpeedx2 = Cpu.MemSpeedx2;
    KzvSetProgramCounter(FlagCache.ShiftedPB | Registers.PC);
    Cpu.MemSpeed = memSpeed;
    Cpu.MemSpeedx2 = memSpeedx2;
    KzvUnpackStatus(FlagCache, Registers.P);
    if (version < 11)
        KzvUpdateHTimerPosition(false);
    KzvMathUnitReset(); // the register file holds the finished results
    KzvSelectOpcodeTable();
    // The lead is kept as saved, so a save right after the load gives it back; it only places the
    // sample point, and a negative one (which no run leaves) counts as 0.
    Cpu.LastCycleStart = Cpu.Cycles - (Cpu.LastCycleLead > 0 ? Cpu.LastCycleLead : 0);
    Cpu.InDMA = Cpu.InHDMA = Cpu.InDMAorHDMA = Cpu.InWRAMDMAorHDMA = Cpu.HDMARanInDMA = 0;
    Cpu.IRQAcknowledged = 0; // a state ends at a boundary, which settles it
    // Not saved: whether V-blank already began in the loaded frame.
    Cpu.VBlankStarted = Cpu.V_Counter > Ppu.ScreenHeight;
    Cpu.AutoJoypadReadDone = Cpu.V_Counter >= Ppu.ScreenHeight + 3;
}

#define KZV_CPU_INT(member) KZV_INT_FIELD(KzvCpuState, member)
#define KZV_CPU_INT_FROM7(member)                                                                   \
    KZV_FIELD(KzvCpuState, member, FieldInt, static_cast<int32_t>(sizeof(KzvCpuState::member)), 7, \
              kFieldNotDropped)

const FieldDescriptor kCpuStateFields[] = {
    KZV_CPU_INT(Cycles),
    KZV_CPU_INT(PrevCycles),
    KZV_CPU_INT(V_Counter),
    KZV_CPU_INT(Flags),
    // Version 6 only: set aside for the interrupt conversion (DroppedFieldScratch offset 0).
    FieldDescriptor{0, 0, 1, FieldInt, 6, 7, "CPU_IRQActive"},
    KZV_CPU_INT(LastCycleLead),
    KZV_CPU_INT(MemSpeed),
    KZV_CPU_INT(MemSpeedx2),
    KZV_CPU_INT(FastROMSpeed),
    KZV_CPU_INT(InDMA),
    KZV_CPU_INT(InHDMA),
    KZV_CPU_INT(InDMAorHDMA),
    KZV_CPU_INT(InWRAMDMAorHDMA),
    KZV_CPU_INT(HDMARanInDMA),
    KZV_CPU_INT(WhichEvent),
    KZV_CPU_INT(NextEvent),
    KZV_CPU_INT(WaitingForInterrupt),
    FieldDescriptor{-1, 0, 4, FieldInt, 6, 7, "WaitAddress"},
    FieldDescriptor{-1, 0, 4, FieldInt, 6, 7, "WaitCounter"},
    FieldDescriptor{-1, 0, 4, FieldInt, 6, 7, "PBPCAtOpcodeStart"},
    KZV_CPU_INT_FROM7(NMIPending),
    KZV_CPU_INT_FROM7(IRQLine),
    KZV_CPU_INT_FROM7(IRQTransition),
    KZV_CPU_INT_FROM7(IRQLastState),
    KZV_CPU_INT_FROM7(IRQExternal),
};
const int kCpuStateFieldCount = sizeof kCpuStateFields / sizeof kCpuStateFields[0];

#define KZV_REG(member, key)                                                                              \
    FieldDescriptor{static_cast<int32_t>(offsetof(KzvCpuRegisters, member)), 0,                          \
                    static_cast<int32_t>(sizeof(KzvCpuRegisters::member)), FieldInt, 6, kFieldNotDropped, key}

const FieldDescriptor kCpuRegisterFields[] = {
    KZV_REG(PB, "PB"), KZV_REG(DB, "DB"), KZV_REG(P, "P.W"), KZV_REG(A, "A.W"), KZV_REG(D, "D.W"),
    KZV_REG(S, "S.W"), KZV_REG(X, "X.W"), KZV_REG(Y, "Y.W"), KZV_REG(PC, "PCw"),
};
const int kCpuRegisterFieldCount = sizeof kCpuRegisterFields / sizeof kCpuRegisterFields[0];

#define KZV_TIM(member, debuted)                                                                         \
    KZV_FIELD(KzvTimings, member, FieldInt, static_cast<int32_t>(sizeof(KzvTimings::member)), debuted, \
              kFieldNotDropped)

const FieldDescriptor kTimingFields[] = {
    KZV_TIM(H_Max_Master, 6),   KZV_TIM(H_Max, 6),           KZV_TIM(V_Max_Master, 6),
    KZV_TIM(V_Max, 6),          KZV_TIM(HBlankStart, 6),     KZV_TIM(HBlankEnd, 6),
    KZV_TIM(HDMAInit, 6),       KZV_TIM(HDMAStart, 6),       KZV_TIM(NMITriggerPos, 6),
    KZV_TIM(WRAMRefreshPos, 6), KZV_TIM(RenderPos, 6),       KZV_TIM(InterlaceField, 6),
    KZV_TIM(DMACPUSync, 6),     KZV_TIM(NMIDMADelay, 6),     KZV_TIM(IRQFlagChanging, 6),
    KZV_TIM(APUSpeedup, 6),     KZV_TIM(IRQTriggerCycles, 7), KZV_TIM(APUAllowTimeOverflow, 7),
    KZV_TIM(NextIRQTimer, 11),
};
const int kTimingFieldCount = sizeof kTimingFields / sizeof kTimingFields[0];

namespace {

constexpr int32_t kLineCycles = 1364;
constexpr int32_t kShortLineCycles = 1360;
constexpr int32_t kNtscLines = 262;
constexpr int32_t kPalLines = 312;
// The run loop stops a processor stuck for a million cycles in one line and leaves the count
// there; nothing reaches further, and a count far beyond would keep the scheduler busy for
// millions of lines.
constexpr int32_t kCycleSlack = 1100000;

bool InLine(int32_t position)
{
    return position >= 0 && position <= kLineCycles;
}

} // namespace

bool KzvCpuSnapshotValid(const KzvCpuState &cpu, const KzvTimings &t, int version)
{
    const uint8_t lastEvent = version <= 6 ? 12 : EventWramRefresh;
    if (t.H_Max_Master != kLineCycles || (t.H_Max != kLineCycles && t.H_Max != kShortLineCycles))
        return false;
    if ((t.V_Max_Master != kNtscLines && t.V_Max_Master != kPalLines) ||
        (t.V_Max != t.V_Max_Master && t.V_Max != t.V_Max_Master + 1))
        return false;
    if (!InLine(t.HBlankStart) || !InLine(t.HBlankEnd) || !InLine(t.HDMAInit) || !InLine(t.HDMAStart) ||
        !InLine(t.WRAMRefreshPos) || !InLine(t.RenderPos))
        return false;
    if (cpu.V_Counter < 0 || cpu.V_Counter >= t.V_Max)
        return false;
    if (cpu.WhichEvent < EventHBlankStart || cpu.WhichEvent > lastEvent)
        return false;
    if (cpu.Cycles < 0 || cpu.Cycles > kCycleSlack || cpu.NextEvent < 0 || cpu.NextEvent > kLineCycles)
        return false;
    // The fetch time is kept as saved, so it must be one the bus can charge.
    const bool fetchTime = cpu.MemSpeed == 6 || cpu.MemSpeed == 8 || cpu.MemSpeed == 12;
    return fetchTime && cpu.MemSpeedx2 == 2 * cpu.MemSpeed && (cpu.FastROMSpeed == 6 || cpu.FastROMSpeed == 8);
}
