/*
 * Checks the picture chain from source frame to final view: the xBRZ factor chosen for a target
 * height, the scanline shading, and the views returned in sharp, xBRZ and NTSC modes. A view
 * either points at the caller's own frame and keeps its size, or holds a picture of the requested
 * size. The buffers passed to the chain stay alive while a view is read. The band thread count and
 * the distance table outlast a single test, so the tests that alter them set the thread override
 * and the allocation switch back at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "filters/bands.h"
#include "filters/picture_chain.h"
#include "filters/xbrz.h"
#include "filters_fixture.h"

namespace {

TEST(PictureChain, XbrzFactorTable)
{
    // The expected factor is the smallest one from 2 to 6 whose 224 * factor reaches the target
    // height, and 6 beyond that. Thus 448 still gives 2, 449 gives 3, and 1080 gives 5 because 4 *
    // 224 = 896 is too small.
    const std::pair<int, int> cases[] = {{1, 2}, {224, 2}, {448, 2}, {449, 3}, {672, 3}, {1080, 5}, {1120, 5}, {1121, 6}, {4000, 6}};
    for (auto [dh, f] : cases)
        EXPECT_EQ(XbrzFactorForHeight(dh), f) << dh;
}

TEST(PictureChain, ScanlineShadingFactors)
{
    std::vector<uint32_t> pic(672, 0x00FFFFFF); // one column, 672 rows, 224 scanlines
    ApplyScanlineShading(pic.data(), 1, 672, 224);
    // Three rows share one scanline, so the pattern repeats every three rows: the middle row keeps
    // full brightness and its two neighbours are dimmed equally.
    for (int i = 0; i < 672; i += 3) {
        EXPECT_EQ(pic[static_cast<size_t>(i)], 0x00CECECEu) << i;     // 255 * 207 >> 8 = 206
        EXPECT_EQ(pic[static_cast<size_t>(i) + 1], 0x00FFFFFFu) << i; // 256: unchanged
        EXPECT_EQ(pic[static_cast<size_t>(i) + 2], 0x00CECECEu) << i;
    }
    // The centre of the only row lies at 0.5 * 224 = 112.0, exactly on a scanline boundary, so it
    // is darker than the rows above. 128 * 158 >> 8 = 79, which is 0x4F.
    std::vector<uint32_t> one = {0xFF808080};
    ApplyScanlineShading(one.data(), 1, 1, 224); // t = 112.0: factor 158, top byte cleared
    EXPECT_EQ(one[0], 0x004F4F4Fu);

    // Rows of 9 different pixels, each channel scaled alone: (c * k) >> 8.
    const uint32_t row[9] = {0xFFFFFFFF, 0x12345678, 0x00010203, 0x80FF0080, 0x7F7F7F7F,
                             0xAB00FF01, 0x00C0FFEE, 0xFEFEFEFE, 0x01808080};
    std::vector<uint32_t> wide;
    for (int i = 0; i < 672; ++i)
        wide.insert(wide.end(), row, row + 9);
    // Nine columns are not a multiple of 4 or 8, so shading in groups of such a size must also
    // handle a remainder.
    ApplyScanlineShading(wide.data(), 9, 672, 224);
    const uint32_t factors[3] = {207, 256, 207};
    for (int i = 0; i < 672; ++i)
        for (int j = 0; j < 9; ++j) {
            const uint32_t p = row[j], k = factors[i % 3];
            // The expected value has no top byte, so shading must clear it even at factor 256. For
            // 0xAB00FF01 at 207 the result is 0x0000CE00.
            const uint32_t want = ((p >> 16 & 0xFF) * k >> 8) << 16 | ((p >> 8 & 0xFF) * k >> 8) << 8 | ((p & 0xFF) * k >> 8);
            ASSERT_EQ(wide[static_cast<size_t>(i) * 9 + j], want) << "row " << i << " column " << j;
        }
}

TEST(PictureChain, SharpModeShowsTheFrame)
{
    PictureChainBuffers buffers;
    const auto frame = kzvfilters::PixelArt(256, 224, 1);
    const PictureView v = RunPictureChain(buffers, FilterSharp, frame.data(), nullptr, 256, 224, 768, 672);
    // The pointer itself is compared: sharp mode returns the frame without a copy and ignores the
    // 768x672 target.
    EXPECT_EQ(v.pixels, frame.data());
    EXPECT_EQ(v.width, 256);
    EXPECT_EQ(v.height, 224);
}

TEST(PictureChain, XbrzAtThreeTimesIsTheScaledPictureAndBandInvariant)
{
    const auto frame = kzvfilters::PixelArt(256, 224, 2);
    std::vector<uint32_t> direct(768 * 672);
    // The target is exactly three times the frame, so the chain's result must equal one direct
    // scaler call over all rows.
    XbrzScale(3, frame.data(), direct.data(), 256, 224, Rgb, XbrzConfig{}, 0, 224);
    for (unsigned threads : {1u, 2u, 16u}) {
        SetBandHardwareThreadsForTest(threads);
        PictureChainBuffers buffers;
        const PictureView v = RunPictureChain(buffers, FilterXbrz, frame.data(), nullptr, 256, 224, 768, 672);
        ASSERT_EQ(v.width, 768);
        ASSERT_EQ(v.height, 672);
        EXPECT_TRUE(std::equal(direct.begin(), direct.end(), v.pixels)) << threads << " threads";
    }
    // There is no fixture here to reset the thread count, so the test does it itself.
    SetBandHardwareThreadsForTest(0);
}

TEST(PictureChain, HiresFramesAreOnlyResampled)
{
    // Blending equal colours must give that colour back exactly, so one uniform frame reveals
    // rounding errors at any sampling position.
    const std::vector<uint32_t> frame(512 * 224, 0x00336699);
    PictureChainBuffers buffers;
    const PictureView v = RunPictureChain(buffers, FilterXbrz, frame.data(), nullptr, 512, 224, 1000, 875);
    ASSERT_EQ(v.width, 1000);
    ASSERT_EQ(v.height, 875);
    for (int i = 0; i < 1000 * 875; ++i)
        ASSERT_EQ(v.pixels[i], 0x00336699u);
    EXPECT_TRUE(buffers.HostScaledPicture.empty()); // no xBRZ pass
}

TEST(PictureChain, MissingDistanceTableFallsBackToSharpUntilItCanBeBuilt)
{
    XbrzDiscardDistanceTableForTest(); // an earlier test in this process may have built it
    // The table is discarded first, since a failing allocation has no effect while a table already
    // exists.
    XbrzFailTableAllocationForTest(true);
    const auto frame = kzvfilters::PixelArt(256, 224, 3);
    PictureChainBuffers buffers;
    PictureView v = RunPictureChain(buffers, FilterXbrz, frame.data(), nullptr, 256, 224, 768, 672);
    EXPECT_EQ(v.pixels, frame.data());
    EXPECT_EQ(v.width, 256);
    XbrzFailTableAllocationForTest(false);
    // The same buffers are used again, which shows that the failed attempt is not remembered.
    v = RunPictureChain(buffers, FilterXbrz, frame.data(), nullptr, 256, 224, 768, 672);
    EXPECT_EQ(v.width, 768);
    EXPECT_NE(v.pixels, frame.data());
}

} // namespace

namespace {

TEST(PictureChain, NtscModeWidthsShadingAndWideFrames)
{
    EXPECT_EQ(NtscFrameWidth(256), 602);
    EXPECT_EQ(NtscFrameWidth(512), 602);
    EXPECT_EQ(NtscFrameWidth(1024), 1197); // sized from the blitter, not fixed at 602

    std::vector<uint16_t> white(256 * 224, 0xFFFF);
    std::vector<uint32_t> xrgb(256 * 224, 0x00FFFFFF);
    PictureChainBuffers buffers;
    const PictureView v = RunPictureChain(buffers, FilterNtsc, xrgb.data(), white.data(), 256, 224, 768, 672);
    ASSERT_EQ(v.width, 768);
    ASSERT_EQ(v.height, 672);
    auto rowSum = [&](int y) {
        uint64_t sum = 0;
        // Only green is summed, over 500 columns that stay away from the picture's side edges.
        for (int x = 100; x < 600; ++x)
            sum += (v.pixels[static_cast<size_t>(y) * 768 + x] >> 8) & 0xFF;
        return sum;
    };
    // With three rows per scanline, 300 is a multiple of 3 and so a boundary row, while 301 is a
    // middle row. The margin asks for an average of 30 green levels; the shading alone takes white
    // from 255 to 206.
    EXPECT_GT(rowSum(301), rowSum(300) + 500 * 30); // mid-scanline row against a boundary row
    for (int x = 0; x < 768; ++x)
        ASSERT_EQ(v.pixels[x] >> 24, 0u);

    // A frame wider than the core's writes only inside the rows sized for it.
    std::vector<uint16_t> wide(1024 * 8, 0x1234);
    std::vector<uint32_t> wideOut(static_cast<size_t>(NtscFrameWidth(1024)) * 8);
    EXPECT_TRUE(FilterNtscFrame(buffers, wide.data(), 1024, 8, wideOut.data()));
    // The buffers have already served a 256x224 frame, so the row storage must have been resized
    // to this frame's 1197 * 8 = 9576 pixels.
    EXPECT_EQ(buffers.HostNtscRows.size(), wideOut.size());
}

} // namespace
