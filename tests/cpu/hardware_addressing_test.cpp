// The addressing cases of hardware_addressing_cases.h on the main processor, each through its
// fast table and through the Slow table.
#include "hardware_addressing_cases.h"

using namespace cputest;

TEST(HardwareAddressing, AbsoluteWordAccessCarriesIntoNextBank)
{
    RunCases(AbsoluteCarryCases());
}

TEST(HardwareAddressing, EmulationIndexedIndirectPointerWrapsInPage)
{
    RunCases(IndexedIndirectCases());
}

TEST(HardwareAddressing, EmulationStackOfAddedInstructions)
{
    RunCases(EmulationStackCases());
}
