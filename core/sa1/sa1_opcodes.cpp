// The SA-1's six handler tables: the 65C816 handler family instantiated over the SA-1's binding,
// reordered to the SA-1's table order (M1X1, M1X0, M0X1, M0X0, E1, Slow).
#include "core/cpu/opcode_family.h"
#include "core/sa1/sa1.h"
#include "core/sa1/sa1_cpu.h"

namespace {

constexpr auto kFamilyTables = kzvop::KzvBuildOpcodeTables<KzvSa1Cpu>();

} // namespace

const std::array<std::array<KzvOpcodeHandler, 256>, 6> Sa1OpcodeTables = {{
    kFamilyTables[kzvop::TableM1X1],
    kFamilyTables[kzvop::TableM1X0],
    kFamilyTables[kzvop::TableM0X1],
    kFamilyTables[kzvop::TableM0X0],
    kFamilyTables[kzvop::TableE1],
    kFamilyTables[kzvop::TableSlow],
}};
