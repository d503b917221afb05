#include "core/cpu/math_unit.h"

#include "core/cpu/run_loop.h"
#include "core/memory/cart_memory.h"

KzvMathUnitState MathUnit;

namespace {

constexpr int kMultiplySteps = 8;
constexpr int kDivideSteps = 16;

inline uint8_t *Io()
{
    return Memory.IoRegisters;
}

inline uint16_t Word(uint32_t address)
{
    return static_cast<uint16_t>(Io()[address] | Io()[address + 1] << 8);
}

inline void SetWord(uint32_t address, uint32_t value)
{
    Io()[address] = static_cast<uint8_t>(value);
    Io()[address + 1] = static_cast<uint8_t>(value >> 8);
}

// RDDIV holds the multiplicand and moves right one bit per step; its bit 0 decides whether the
// shifted WRMPYB is added to RDMPY. After 8 steps RDDIV is WRMPYB.
void MultiplySteps(int from, int to)
{
    uint32_t rddiv = Word(0x4214), rdmpy = Word(0x4216), shifter = MathUnit.Shifter;
    for (int i = from; i < to; ++i) {
        if (rddiv & 1)
            rdmpy += shifter;
        rddiv >>= 1;
        shifter <<= 1;
    }
    SetWord(0x4214, rddiv);
    SetWord(0x4216, rdmpy);
    MathUnit.Shifter = shifter;
}

// One quotient bit per step, from the top: the divisor moves right, and where the remainder in
// RDMPY is at least the divisor it is subtracted and a 1 enters RDDIV from the right.
void DivideSteps(int from, int to)
{
    uint32_t rddiv = Word(0x4214), rdmpy = Word(0x4216), shifter = MathUnit.Shifter;
    for (int i = from; i < to; ++i) {
        shifter >>= 1;
        rddiv <<= 1;
        if (rdmpy >= shifter) {
            rdmpy -= shifter;
            rddiv |= 1;
        }
    }
    SetWord(0x4214, rddiv);
    SetWord(0x4216, rdmpy);
    MathUnit.Shifter = shifter;
}

void Start(KzvMathKind kind, uint32_t shifter)
{
    MathUnit.Kind = kind;
    MathUnit.Steps = 0;
    MathUnit.Clocks = 0;
    MathUnit.Shifter = shifter;
    KzvSelectOpcodeTable();
}

} // namespace

void KzvMathUnitReset()
{
    MathUnit = {};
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
        KzvSelectOpcodeTable();
    }
}

void KzvMathUnitFinish()
{
    if (MathUnit.Kind == MathIdle)
        return;
    MathUnit.Clocks = kDivideSteps;
    KzvMathUnitCatchUp();
}

// Once a multiply runs, a further write only clears RDMPY; its value is not used.
void KzvMathUnitWriteMultiplier(uint8_t value)
{
    KzvMathUnitCatchUp();
    if (MathUnit.Kind != MathIdle) {
        SetWord(0x4216, 0);
        return;
    }
    Io()[0x4214] = Io()[0x4202];
    Io()[0x4215] = value;
    SetWord(0x4216, 0);
    Start(MathMultiply, value);
}

// The dividend goes to RDMPY at the start; a further write while the divide runs loads it again
// with the last WRDIV written, and its value is not used.
void KzvMathUnitWriteDivisor(uint8_t value)
{
    KzvMathUnitCatchUp();
    SetWord(0x4216, Word(0x4204));
    if (MathUnit.Kind != MathIdle)
        return;
    Start(MathDivide, static_cast<uint32_t>(value) << 16);
}
