// The main processor's binding with a count of the CPU cycles it takes, for the opcode handlers
// and interrupt entries that run while the multiplier or divider works.
#pragma once
#include <cstdint>

#include "core/cpu/bus.h"
#include "core/cpu/main_cpu.h"
#include "core/cpu/math_unit.h"

// Operand fetches and bus accesses count one cycle a byte, internal operations one per 6 master
// cycles. A read sees the steps of the cycles before its own; a write lands after its own cycle's
// step. The second byte of a word that goes byte by byte through the bus (registers, chips, a
// block edge) is counted by the bus between the two bytes. Base: the main processor's binding
// whose accesses and time these count.
template <class Base> struct KzvCountingCpu : Base {
    [[gnu::always_inline]] static void AddCycles(int32_t n)
    {
        Base::AddCycles(n);
        MathUnit.Clocks += n / 6;
    }
    [[gnu::always_inline]] static void AddFetchCycles(int32_t n, int count)
    {
        Base::AddCycles(n);
        MathUnit.Clocks += count;
    }
    [[gnu::always_inline]] static uint8_t Read8(uint32_t a)
    {
        const uint8_t v = Base::Read8(a);
        ++MathUnit.Clocks;
        return v;
    }
    [[gnu::always_inline]] static uint16_t Read16(uint32_t a, int wrap)
    {
        const bool whole = KzvWordIsWhole(Memory.ReadMap, a, wrap);
        const uint16_t v = Base::Read16(a, wrap);
        MathUnit.Clocks += whole ? 2 : 1;
        return v;
    }
    [[gnu::always_inline]] static void Write8(uint8_t v, uint32_t a)
    {
        ++MathUnit.Clocks;
        Base::Write8(v, a);
    }
    [[gnu::always_inline]] static void Write16(uint16_t v, uint32_t a, int wrap, int order)
    {
        const bool whole = KzvWordIsWhole(Memory.WriteMap, a, wrap);
        ++MathUnit.Clocks;
        Base::Write16(v, a, wrap, order);
        if (whole)
            ++MathUnit.Clocks;
    }
    // A block move's cycles after its write are counted as they pass.
    static void CountAfterWrite(int) {}
};
