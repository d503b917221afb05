// The counting opcode tables: the main processor's handlers with a count of the CPU cycles they
// take, run while the multiplier or divider works.
#include <array>
#include <utility>

#include "core/cpu/main_cpu.h"
#include "core/cpu/math_unit.h"
#include "core/cpu/math_unit_counting.h"
#include "core/cpu/opcode_family.h"

namespace {

// The counting binding whose handlers leave the counting tables, before the next instruction,
// once the operation has taken its last step.
template <class Base> struct Counting : KzvCountingCpu<Base> {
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
