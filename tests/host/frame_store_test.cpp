/*
 * Checks the widening of 16-bit pixels to 32 bits, and the storing of a frame in both formats with
 * the source's row padding removed. A null or oversized frame must leave the stored picture and
 * its size as they were.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/frame_store.h"

namespace {

TEST(FrameWidening, RepeatsTheTopBits)
{
    // A 5-bit v widens to v << 3 | v >> 2, so 16 gives 128 + 4 = 0x84; 6-bit green to v << 2 | v
    // >> 4, so 32 gives 128 + 2 = 0x82.
    const std::pair<uint16_t, uint32_t> cases[] = {
        {0xFFFF, 0x00FFFFFF}, {0x0000, 0x00000000}, {0xF800, 0x00FF0000}, {0x07E0, 0x0000FF00},
        {0x001F, 0x000000FF}, {0x8410, 0x00848284}, // r5 16 -> 0x84, g6 32 -> 0x82, b5 16 -> 0x84
        {0x0821, 0x00080408}, // r5 1 -> 8, g6 1 -> 4, b5 1 -> 8
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(WidenRgb565(in), out) << std::hex << in;
}

TEST(FrameStore, KeepsRowsPackedAndWidened)
{
    HostFrame frame;
    EXPECT_EQ(frame.width, 256u);
    EXPECT_EQ(frame.height, 224u);
    // The pitch counts bytes: 2048 is 1024 pixels, so row 1 starts at source[1024] but is stored
    // from index 512.
    const unsigned w = 512, h = 448, pitch = 1024 * 2;
    std::vector<uint16_t> source(pitch / 2 * h, 0x1234);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            source[y * pitch / 2 + x] = uint16_t(x * 3 + y);
    HostStoreFrame(frame, source.data(), w, h, pitch);
    ASSERT_EQ(frame.width, w);
    ASSERT_EQ(frame.height, h);
    for (unsigned y : {0u, 1u, 447u})
        for (unsigned x : {0u, 5u, 511u}) {
            const uint16_t p = uint16_t(x * 3 + y);
            EXPECT_EQ(frame.rgb565[y * w + x], p);
            EXPECT_EQ(frame.xrgb8888[y * w + x], WidenRgb565(p));
        }
}

TEST(FrameStore, IgnoresRepeatsAndOversizedFrames)
{
    HostFrame frame;
    std::vector<uint16_t> white(1025 * 513, 0xFFFF);
    HostStoreFrame(frame, white.data(), 256, 224, 512);
    ASSERT_EQ(frame.xrgb8888[0], 0x00FFFFFFu);
    std::vector<uint16_t> black(1025 * 513, 0);
    // The null frame has a new height, so taking over just its size would show too.
    HostStoreFrame(frame, nullptr, 256, 239, 512);
    HostStoreFrame(frame, black.data(), 1025, 224, 2050);
    HostStoreFrame(frame, black.data(), 256, 513, 512);
    EXPECT_EQ(frame.width, 256u);
    EXPECT_EQ(frame.height, 224u);
    EXPECT_EQ(frame.xrgb8888[0], 0x00FFFFFFu);
    EXPECT_EQ(frame.rgb565[255], 0xFFFF);
}

} // namespace
