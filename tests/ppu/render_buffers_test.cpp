// Set-up and release of the render buffers and the subtract-half table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ppu/ppu_state.h"
#include "core/ppu/render_buffers.h"

namespace {

TEST(RenderBuffersTest, SetUpLaysOutTheBuffersAndFreeIsRepeatable)
{
    ASSERT_TRUE(KzvSetUpGraphics());
    // Every pixel of the largest frame (512 x 478) has its own place in the screen store, rows one
    // pitch apart, and the pitch in bytes is that of RGB565 pixels.
    ASSERT_GE(Gfx.PixelPitch, 512u);
    EXPECT_EQ(Gfx.BytePitch, 2 * Gfx.PixelPitch);
    ASSERT_GE(Gfx.MainScreen, Gfx.ScreenStore.data());
    const size_t start = size_t(Gfx.MainScreen - Gfx.ScreenStore.data());
    EXPECT_LE(start + 477 * size_t(Gfx.PixelPitch) + 512, Gfx.ScreenStore.size());
    EXPECT_GE(Gfx.PixelCount, 478u * 512u);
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

// Every depth byte a pass can draw is 0 again after the frame-start clear, whatever layouts the
// frame's passes used: a narrow frame, a double-height one, and a frame that turned wide and
// double height part-way down.
TEST(RenderBuffersTest, UsedDepthClearReachesEveryPositionThePassesDrew)
{
    ASSERT_TRUE(KzvSetUpGraphics());
    std::memset(Gfx.MainDepth, 0, kFramePixelCount); // depths earlier tests wrote unmarked
    std::memset(Gfx.SubDepth, 0, kFramePixelCount);
    struct Pass {
        uint32_t firstLine, lastLine, lineStep, wide;
    };
    const std::vector<std::vector<Pass>> frames = {
        {{0, 223, 512, 0}},
        {{0, 99, 1024, 0}, {100, 238, 1024, 0}},
        {{0, 49, 512, 0}, {50, 238, 1024, 1}},
    };
    for (size_t f = 0; f < frames.size(); ++f) {
        KzvClearUsedDepth();
        for (const Pass &p : frames[f]) {
            Gfx.LineStep = p.lineStep;
            PpuInternals.WideFrame = static_cast<uint8_t>(p.wide);
            KzvMarkDepthUse(p.lastLine);
            const uint32_t width = p.wide ? 512 : 256;
            for (uint32_t y = p.firstLine; y <= p.lastLine; ++y) {
                std::memset(Gfx.MainDepth + y * p.lineStep, 0x21, width);
                std::memset(Gfx.SubDepth + y * p.lineStep, 0x07, width);
            }
        }
        KzvClearUsedDepth();
        size_t left = 0;
        for (uint32_t i = 0; i < kFramePixelCount; ++i)
            left += Gfx.MainDepth[i] != 0 || Gfx.SubDepth[i] != 0;
        EXPECT_EQ(left, 0u) << "frame " << f;
    }
    Gfx.LineStep = Gfx.PixelPitch;
    PpuInternals.WideFrame = 0;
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
