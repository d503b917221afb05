/*
 * Defines the SA-1's block maps and an access table with one entry per 2 KiB of address space,
 * whose region bits are fixed at compile time.
 */
#include "core/sa1/sa1.h"

uint64_t Sa1ReadMap[4096];
uint64_t Sa1WriteMap[4096];

namespace {

constexpr KzvSa1AccessTable BuildAccessTable()
{
    KzvSa1AccessTable t{};
    for (uint32_t half = 0; half < 8192; ++half)
        t.Bits[half] = KzvSa1RegionBit(KzvSa1BlockRegion(half >> 1, true));
    return t;
}

constexpr KzvSa1AccessTable kRegionBits = BuildAccessTable();

} // namespace

KzvSa1AccessTable Sa1Access = kRegionBits;

void KzvSa1SetIramGap(bool unanswered)
{
    for (uint32_t half = 0; half < 8192; ++half) {
        // $0800-$0FFF and $3800-$3FFF of banks with bit 6 clear: past the 2 KiB of I-RAM.
        const bool gap = !((half >> 5) & 0x40) && ((half & 0x1F) == 1 || (half & 0x1F) == 7);
        // Starting from the constant table lets a later call with false remove the mark again.
        Sa1Access.Bits[half] = static_cast<uint8_t>(kRegionBits.Bits[half] | (gap && unanswered ? kSa1Unanswered : 0));
    }
}
