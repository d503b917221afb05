// Access time of the main processor's bus by address: the regions of the 24-bit space and their
// edges, with $420D's FastROM bit off (8 cycles) and on (6 cycles), from the region table and from
// the block table of the plain-memory paths.
#include <gtest/gtest.h>

#include "core/cpu/bus.h"

namespace {

struct TimeCase {
    uint32_t Address;
    int32_t Slow; // $420D bit 0 clear
    int32_t Fast; // $420D bit 0 set
};

constexpr TimeCase kTimes[] = {
    {0x000000, 8, 8},  {0x001FFF, 8, 8},  // work RAM mirror
    {0x002000, 6, 6},  {0x0021FF, 6, 6},  {0x003FFF, 6, 6},  // B bus
    {0x004000, 12, 12}, {0x004016, 12, 12}, {0x0041FF, 12, 12}, // serial joypad ports
    {0x004200, 6, 6},  {0x00437F, 6, 6},  {0x005FFF, 6, 6},
    {0x006000, 8, 8},  {0x007FFF, 8, 8},  // expansion
    {0x008000, 8, 8},  {0x00FFFF, 8, 8},  {0x3FFFFF, 8, 8},  // ROM below bank $80 is slow
    {0x3F4000, 12, 12}, {0x3F4200, 6, 6},
    {0x400000, 8, 8},  {0x404000, 8, 8},  {0x7DFFFF, 8, 8},  {0x7E0000, 8, 8},  {0x7FFFFF, 8, 8},
    {0x800000, 8, 8},  {0x802000, 6, 6},  {0x804000, 12, 12}, {0x8041FF, 12, 12}, {0x804200, 6, 6},
    {0x806000, 8, 8},  {0x807FFF, 8, 8},
    {0x808000, 8, 6},  {0x80FFFF, 8, 6},  {0xBF8000, 8, 6},  {0xBF7FFF, 8, 8},  {0xBF4000, 12, 12},
    {0xC00000, 8, 6},  {0xC02000, 8, 6},  {0xC04000, 8, 6},  {0xFFFFFF, 8, 6},
};

TEST(CpuBus, AccessTimeOfEachRegion)
{
    const int32_t saved = Cpu.FastROMSpeed;
    for (const TimeCase &c : kTimes) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Address);
        Cpu.FastROMSpeed = 8;
        EXPECT_EQ(KzvAccessTime(c.Address), c.Slow);
        EXPECT_EQ(KzvPlainAccessTime(c.Address), c.Slow);
        Cpu.FastROMSpeed = 6;
        EXPECT_EQ(KzvAccessTime(c.Address), c.Fast);
        EXPECT_EQ(KzvPlainAccessTime(c.Address), c.Fast);
    }
    Cpu.FastROMSpeed = saved;
}

} // namespace
