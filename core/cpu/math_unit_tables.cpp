// The counting opcode tables: the main processor's handlers with a count of the CPU cycles they
// take, run while the multiplier or divider works.
#include <array>
#include <utility>

#include "core/cpu/main_cpu.h"
#include "core/cpu/math_unit.h"
#include "core/cpu/opcode_family.h"

namespace {

// Operand fetches and bus accesses count one cycle a byte, internal operations one per 6 master
// cycles. A read sees the steps of the cycles before its own; a write lands after its own cycle's
// step. Base: the main processor's binding whose accesses and time these count.
template <class Base> struct Counting : Base {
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
        const uint16_t v = Base::Read16(a, wrap);
        MathUnit.Clocks += 2;
        return v;
    }
    [[gnu::always_inline]] static void Write8(uint8_t v, uint32_t a)
    {
        ++MathUnit.Clocks;
        Base::Write8(v, a);
    }
    [[gnu::always_inline]] static void Write16(uint16_t v, uint32_t a, int wrap, int order)
    {
        MathUnit.Clocks += 2;
        Base::Write16(v, a, wrap, order);
    }
    // The operation's last step leaves the counting tables before the next instruction.
    [[gnu::always_inline]] static void Continue()
    {
        if (KzvMathUnitDue()) [[unlikely]]
            return FinishThenContinue();
        KzvRunQuietBoundary();
    }
    // Apart, and reached by a jump, so that a handler holds nothing across the call.
    [[gnu::noinline]] static void FinishThenContinue()
    {
        KzvMathUnitFinish();
        KzvRunQuietBoundary();
    }
};

using KzvMainCpuCounting = Counting<KzvMainCpu>;
// Without event tests while no scanline event can fall due in the instruction, as the plain
// tables' handlers run.
struct KzvMainCpuCountingEventFree : Counting<KzvMainCpuEventFree> {
    using Checked = KzvMainCpuCounting;
};

// The opcode byte was fetched before the handler runs: one cycle.
template <unsigned Op, kzvop::ModeKey K> void CountedExecute()
{
    ++MathUnit.Clocks;
    kzvop::Execute<KzvMainCpuCountingEventFree, Op, K>();
}

template <int T, size_t... I> constexpr std::array<KzvOpcodeHandler, 256> CountingTable(std::index_sequence<I...>)
{
    return {{&CountedExecute<static_cast<unsigned>(I), kzvop::CanonicalMode(kzvop::kSharingPattern[I] - '0', T)>...}};
}

} // namespace

constexpr std::array<std::array<KzvOpcodeHandler, 256>, 5> CpuCountingOpcodeTables = [] {
    constexpr auto seq = std::make_index_sequence<256>{};
    return std::array<std::array<KzvOpcodeHandler, 256>, 5>{
        {CountingTable<kzvop::TableE1>(seq), CountingTable<kzvop::TableM1X1>(seq),
         CountingTable<kzvop::TableM1X0>(seq), CountingTable<kzvop::TableM0X1>(seq),
         CountingTable<kzvop::TableM0X0>(seq)}};
}();
