#include "core/cpu/math_unit.h"

#include <cstddef>
#include <cstdint>

#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"

KzvMathUnitState MathUnit = {MathIdle, 0, 0, 0, kMathNeverDone};

namespace {

// The plain opcode tables while the counting ones stand in for them.
const KzvOpcodeHandler *PlainCurrent;
const KzvOpcodeHandler *PlainQuick;

void LeaveCounting()
{
    FlagCache.CurrentOpcodeTable = PlainCurrent;
    FlagCache.QuickOpcodeTable = PlainQuick;
}

constexpr int kMultiplySteps = 8;
constexpr int kDivideSteps = 16;

inline uint8_t *Io()
{
    return Memory.IoRegisters;
}

inline uint16_t Word(const uint8_t *io, uint32_t address)
{
    return static_cast<uint16_t>(io[address] | io[address + 1] << 8);
}

inline void SetWord(uint8_t *io, uint32_t address, uint32_t value)
{
    io[address] = static_cast<uint8_t>(value);
    io[address + 1] = static_cast<uint8_t>(value >> 8);
}

// RDDIV holds the multiplicand and moves right one bit per step; its bit 0 decides whether the
// shifted WRMPYB is added to RDMPY. After 8 steps RDDIV is WRMPYB. The steps from `from` to `to`
// add WRMPYB, shifted, times the multiplicand bits they test.
[[gnu::always_inline]] inline void MultiplySteps(int from, int to)
{
    uint8_t *io = Io();
    const int n = to - from;
    const uint32_t rddiv = Word(io, 0x4214);
    SetWord(io, 0x4216, Word(io, 0x4216) + MathUnit.Shifter * (rddiv & ((1u << n) - 1)));
    SetWord(io, 0x4214, rddiv >> n);
    MathUnit.Shifter <<= n;
}

// One quotient bit per step, from the top: the divisor moves right, and where the remainder in
// RDMPY is at least the divisor it is subtracted and a 1 enters RDDIV from the right. Run whole
// from the start, the steps give the quotient and remainder (a divisor of 0 sets every bit).
void DivideSteps(int from, int to)
{
    uint8_t *io = Io();
    uint32_t rddiv = Word(io, 0x4214), rdmpy = Word(io, 0x4216), shifter = MathUnit.Shifter;
    if (from == 0 && to == 16 && shifter != 0) {
        const uint32_t divisor = shifter >> 16;
        SetWord(io, 0x4214, rdmpy / divisor);
        SetWord(io, 0x4216, rdmpy % divisor);
        MathUnit.Shifter = divisor;
        return;
    }
    for (int i = from; i < to; ++i) {
        shifter >>= 1;
        rddiv <<= 1;
        if (rdmpy >= shifter) {
            rdmpy -= shifter;
            rddiv |= 1;
        }
    }
    SetWord(io, 0x4214, rddiv);
    SetWord(io, 0x4216, rdmpy);
    MathUnit.Shifter = shifter;
}

void Start(KzvMathKind kind, uint32_t shifter)
{
    MathUnit.Kind = kind;
    MathUnit.Steps = 0;
    MathUnit.Clocks = 0;
    MathUnit.Shifter = shifter;
    MathUnit.DoneAt = kind == MathDivide ? kDivideSteps : kMultiplySteps;
    KzvMathUnitEnterCounting();
}

} // namespace

void KzvMathUnitReset()
{
    MathUnit = {};
    MathUnit.DoneAt = kMathNeverDone;
}

void KzvMathUnitEnterCounting()
{
    constexpr uintptr_t kTableBytes = sizeof(CpuOpcodeTables[0]);
    const uintptr_t offset = reinterpret_cast<uintptr_t>(FlagCache.CurrentOpcodeTable) -
                             reinterpret_cast<uintptr_t>(CpuOpcodeTables[0].data());
    if (offset >= CpuCountingOpcodeTables.size() * kTableBytes) {
        return; // not a plain table: nothing to stand in for
    }
    PlainCurrent = FlagCache.CurrentOpcodeTable;
    PlainQuick = FlagCache.QuickOpcodeTable;
    FlagCache.CurrentOpcodeTable = FlagCache.QuickOpcodeTable = CpuCountingOpcodeTables[offset / kTableBytes].data();
}

void KzvMathUnitCatchUp()
{
    if (MathUnit.Kind == MathIdle)
        return;
    const int length = MathUnit.Kind == MathDivide ? kDivideSteps : kMultiplySteps;
    const int to = MathUnit.Clocks < length ? MathUnit.Clocks : length;
    if (to > MathUnit.Steps) {
        if (MathUnit.Kind == MathDivide)
            DivideSteps(MathUnit.Steps, to);
        else
            MultiplySteps(MathUnit.Steps, to);
        MathUnit.Steps = static_cast<uint8_t>(to);
    }
    if (to == length) {
        MathUnit.Kind = MathIdle;
        MathUnit.DoneAt = kMathNeverDone;
        LeaveCounting();
    }
}

void KzvMathUnitFinish()
{
    switch (MathUnit.Kind) {
    case MathMultiply:
        MultiplySteps(MathUnit.Steps, kMultiplySteps);
        break;
    case MathDivide:
        DivideSteps(MathUnit.Steps, kDivideSteps);
        break;
    default:
        return;
    }
    MathUnit.Kind = MathIdle;
    MathUnit.DoneAt = kMathNeverDone;
    LeaveCounting();
}

// Once a multiply runs, a further write only clears RDMPY; its value is not used.
void KzvMathUnitWriteMultiplier(uint8_t value)
{
    uint8_t *io = Io();
    if (MathUnit.Kind != MathIdle) {
        KzvMathUnitCatchUp();
        if (MathUnit.Kind != MathIdle) {
            SetWord(io, 0x4216, 0);
            return;
        }
    }
    io[0x4214] = io[0x4202];
    io[0x4215] = value;
    SetWord(io, 0x4216, 0);
    Start(MathMultiply, value);
}

// The dividend goes to RDMPY at the start; a further write while the divide runs loads it again
// with the last WRDIV written, and its value is not used.
void KzvMathUnitWriteDivisor(uint8_t value)
{
    uint8_t *io = Io();
    KzvMathUnitCatchUp();
    SetWord(io, 0x4216, Word(io, 0x4204));
    if (MathUnit.Kind != MathIdle)
        return;
    Start(MathDivide, static_cast<uint32_t>(value) << 16);
}
