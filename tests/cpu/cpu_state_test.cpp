#include <gtest/gtest.h>

#include "core/cpu/cpu_state.h"

TEST(CpuState, StatusPackAndUnpack)
{
    KzvCpuFlagCache cache{};
    KzvUnpackStatus(cache, 0x34);
    EXPECT_EQ(cache.C, 0);
    EXPECT_EQ(cache.Z, 1);
    EXPECT_EQ(cache.N, 0);
    EXPECT_EQ(cache.V, 0);

    cache.C = 1;
    cache.Z = 0;
    cache.N = 0x80;
    cache.V = 1;
    EXPECT_EQ(KzvPackStatus(cache, 0x24), 0xE7);

    // Every status byte survives an unpack followed by a pack.
    for (int p = 0; p < 256; ++p) {
        KzvUnpackStatus(cache, static_cast<uint16_t>(p));
        EXPECT_EQ(KzvPackStatus(cache, static_cast<uint16_t>(p)), p);
    }
}

TEST(CpuState, LengthTables)
{
    struct Case {
        int op;
        int lengths[4]; // M1X1, M1X0, M0X1, M0X0
    };
    const Case cases[] = {
        {0xA9, {2, 2, 3, 3}}, {0xA2, {2, 3, 2, 3}}, {0xE0, {2, 3, 2, 3}}, {0x89, {2, 2, 3, 3}},
        {0x00, {2, 2, 2, 2}}, {0x22, {4, 4, 4, 4}}, {0x5C, {4, 4, 4, 4}}, {0xDC, {3, 3, 3, 3}},
        {0x54, {3, 3, 3, 3}}, {0x62, {3, 3, 3, 3}}, {0xD4, {2, 2, 2, 2}}, {0xF4, {3, 3, 3, 3}},
        {0xEA, {1, 1, 1, 1}}, {0x42, {2, 2, 2, 2}}, {0xC2, {2, 2, 2, 2}}, {0xFF, {4, 4, 4, 4}},
        {0x82, {3, 3, 3, 3}}, {0xFC, {3, 3, 3, 3}}, {0x40, {1, 1, 1, 1}}, {0x14, {2, 2, 2, 2}},
    };
    for (const Case &c : cases)
        for (int m = 0; m < 4; ++m)
            EXPECT_EQ(OpcodeLengthTables[m][c.op], c.lengths[m]) << std::hex << c.op << " mode " << m;
}
