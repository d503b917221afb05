// Set-up and release of the render buffers and the subtract-half table.
#include <gtest/gtest.h>

#include "core/ppu/render_buffers.h"

namespace {

TEST(RenderBuffersTest, SetUpLaysOutTheBuffersAndFreeIsRepeatable)
{
    ASSERT_TRUE(KzvSetUpGraphics());
    EXPECT_EQ(Gfx.BytePitch, 1024u);
    EXPECT_EQ(Gfx.PixelPitch, 512u);
    EXPECT_EQ(Gfx.PixelCount, 244736u);
    EXPECT_EQ(Gfx.ScreenStore.size(), 277504u);
    EXPECT_EQ(Gfx.MainScreen, Gfx.ScreenStore.data() + 32 * 512);
    ASSERT_NE(Gfx.SubScreen, nullptr);
    ASSERT_NE(Gfx.MainDepth, nullptr);
    ASSERT_NE(Gfx.SubDepth, nullptr);
    // The last pixel of a 478-line frame lies inside every buffer.
    Gfx.MainScreen[kFramePixelCount - 1] = 1;
    Gfx.SubDepth[kFramePixelCount - 1] = 1;
    KzvFreeGraphics();
    EXPECT_EQ(Gfx.SubtractHalfTable, nullptr);
    EXPECT_EQ(Gfx.SubScreen, nullptr);
    EXPECT_EQ(Gfx.MainDepth, nullptr);
    KzvFreeGraphics(); // nothing left to free
    EXPECT_EQ(Gfx.SubDepth, nullptr);
    ASSERT_TRUE(KzvSetUpGraphics());
}

TEST(RenderBuffersTest, SubtractHalfTableKeepsOnlyFieldsWithTheirNoBorrowBit)
{
    ASSERT_TRUE(KzvSetUpGraphics());
    struct Case {
        uint32_t index;
        uint16_t entry;
    } cases[] = {
        {0x0000, 0x0000},
        {0xFFFF, 0x7BEF},                         // every field keeps its low bits
        {(16u << 11) | (32u << 5) | 16u, 0x0000}, // top bits alone: zero fields
        {(15u << 11) | (31u << 5) | 15u, 0x0000}, // no top bits: borrowed fields give 0
        {(17u << 11), 1u << 11},
        {(33u << 5), 1u << 5},
        {(31u << 11) | 5u, 15u << 11},
    };
    for (auto &c : cases)
        EXPECT_EQ(Gfx.SubtractHalfTable[c.index], c.entry) << std::hex << c.index;
}

} // namespace
