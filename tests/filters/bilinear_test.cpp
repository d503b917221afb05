/*
 * Checks the bilinear resampler against results worked out by hand and against a plain
 * double-precision reference. A helper runs the whole target height in one call, and other tests
 * split the rows into bands or go through a reusable plan. Comparisons are exact to the byte, so
 * the vector and the portable code must round alike. The switch between those two is a shared
 * setting, which the test that changes it turns back on at its end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "filters/bilinear.h"
#include "filters_fixture.h"

namespace {

// Pitches are in bytes, hence the factor 4. The 0xEEEEEEEE fill makes a pixel that was never
// written stand out.
std::vector<uint32_t> Resample(const std::vector<uint32_t> &src, int sw, int sh, int tw, int th)
{
    std::vector<uint32_t> out(static_cast<size_t>(tw) * th, 0xEEEEEEEE);
    ResampleBilinearRows(src.data(), sw, sh, sw * 4, out.data(), tw, th, tw * 4, 0, th);
    return out;
}

TEST(Bilinear, SameSizeIsAnExactCopy)
{
    const auto src = kzvfilters::PixelArtWithAlpha(37, 21, 5);
    EXPECT_EQ(Resample(src, 37, 21, 37, 21), src);
}

TEST(Bilinear, NoHalfPixelOffset)
{
    // Two source columns 0 and 255 into three: fx = 0, 2/3, then the last column repeated.
    const std::vector<uint32_t> src = {0x00000000, 0xFFFFFFFF};
    const auto out = Resample(src, 2, 1, 3, 1);
    EXPECT_EQ(out[0], 0x00000000u);
    EXPECT_EQ(out[1], 0xAAAAAAAAu); // trunc(255 * 2/3 + 0.5) = 170
    EXPECT_EQ(out[2], 0xFFFFFFFFu); // 2 / 1.5 - 1 = 1/3 between column 1 and itself
    // Vertically the same rule, every byte alike.
    const std::vector<uint32_t> col = {0x10203040, 0x50607080};
    // The source row is i / 2, so row 1 lies halfway between the two and row 3 would need a third
    // source row; the last one is repeated instead.
    const auto v = Resample(col, 1, 2, 1, 4);
    EXPECT_EQ(v[0], 0x10203040u);
    EXPECT_EQ(v[1], 0x30405060u); // halfway
    EXPECT_EQ(v[2], 0x50607080u);
    EXPECT_EQ(v[3], 0x50607080u);
}

TEST(Bilinear, OnePixelWideSourceGivesUniformRows)
{
    // With one column the right neighbour is the pixel itself, so the horizontal weight can't
    // change the colour.
    const std::vector<uint32_t> src = {0x123456, 0x654321, 0xABCDEF};
    const auto out = Resample(src, 1, 3, 9, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(out[static_cast<size_t>(y) * 9 + x], src[static_cast<size_t>(y)]);
}

TEST(Bilinear, BandsAndBadArguments)
{
    const auto src = kzvfilters::PixelArt(64, 48, 2);
    const auto whole = Resample(src, 64, 48, 200, 171);
    std::vector<uint32_t> banded(whole.size(), 0);
    // Bands come out of order and one starts at -5, which must be clamped to row 0. A band's rows
    // have to depend on their absolute position, or the joins at 33 and 100 would differ from the
    // whole picture.
    for (auto [a, b] : {std::pair{100, 171}, {-5, 33}, {33, 100}})
        ResampleBilinearRows(src.data(), 64, 48, 256, banded.data(), 200, 171, 800, a, b);
    EXPECT_EQ(banded, whole);

    // Calls with a pitch one byte short, an empty row range or a zero width must leave the 7s
    // alone.
    std::vector<uint32_t> untouched(whole.size(), 7);
    ResampleBilinearRows(src.data(), 64, 48, 255, untouched.data(), 200, 171, 800, 0, 171); // short pitch
    ResampleBilinearRows(src.data(), 64, 48, 256, untouched.data(), 200, 171, 799, 0, 171);
    ResampleBilinearRows(src.data(), 64, 48, 256, untouched.data(), 200, 171, 800, 50, 50);
    ResampleBilinearRows(src.data(), 0, 48, 256, untouched.data(), 200, 171, 800, 0, 171);
    EXPECT_EQ(untouched, std::vector<uint32_t>(whole.size(), 7));
}

// The resampling as the rules state it, computed directly for every target pixel.
std::vector<uint32_t> Reference(const std::vector<uint32_t> &src, int sw, int sh, int tw, int th)
{
    std::vector<uint32_t> out(static_cast<size_t>(tw) * th);
    for (int i = 0; i < th; ++i) {
        // Integer division gives the exact source row, and on the last row the lower neighbour is
        // the row itself, which keeps the read inside the picture.
        const int y0 = static_cast<int>(static_cast<long long>(i) * sh / th), y1 = y0 + 1 == sh ? y0 : y0 + 1;
        const double fy = i / (static_cast<double>(th) / sh) - y0;
        for (int j = 0; j < tw; ++j) {
            const int x0 = static_cast<int>(static_cast<long long>(j) * sw / tw), x1 = x0 + 1 == sw ? x0 : x0 + 1;
            // The fraction left after the whole column. From 5 columns to 3, j = 2 gives x0 = 10 /
            // 3 = 3 and fx = 2 / 0.6 - 3 = 1/3.
            const double fx = j / (static_cast<double>(tw) / sw) - x0;
            const uint32_t a = src[static_cast<size_t>(y0) * sw + x0], b = src[static_cast<size_t>(y0) * sw + x1];
            const uint32_t c = src[static_cast<size_t>(y1) * sw + x0], d = src[static_cast<size_t>(y1) * sw + x1];
            uint32_t p = 0;
            for (int s = 0; s < 32; s += 8) {
                // The four weights add up to 1, and the 0.5 makes the truncating cast below round
                // to nearest, with halves going up.
                const double v = ((a >> s) & 0xFF) * ((1 - fx) * (1 - fy)) + ((b >> s) & 0xFF) * (fx * (1 - fy)) +
                                 ((c >> s) & 0xFF) * ((1 - fx) * fy) + ((d >> s) & 0xFF) * (fx * fy) + 0.5;
                p |= static_cast<uint32_t>(v) << s;
            }
            out[static_cast<size_t>(i) * tw + j] = p;
        }
    }
    return out;
}

TEST(Bilinear, VectorAndPortableCodeGiveTheRulesBytes)
{
    struct Case {
        int sw, sh, tw, th;
    } cases[] = {{37, 29, 100, 77}, {100, 77, 37, 29}, {256, 224, 1234, 1080}, {602, 224, 777, 651},
                 {2, 2, 1000, 3},   {5, 1, 3, 2},      {1280, 1120, 1234, 1080},
                 // Weights of exactly 1/2 and 1/4: sums that fall on a half, where rounding decides.
                 {16, 16, 32, 32},  {40, 9, 160, 36},  {7, 7, 7, 14}};
    for (const Case &c : cases) {
        // Random pixels, and pixel art whose flat areas give four equal source pixels.
        for (const auto &src : {kzvfilters::PixelArtWithAlpha(c.sw, c.sh, 3), kzvfilters::PixelArt(c.sw, c.sh, 4)}) {
            const auto want = Reference(src, c.sw, c.sh, c.tw, c.th);
            for (bool vector : {true, false}) {
                SetBilinearVectorCodeForTest(vector);
                EXPECT_EQ(Resample(src, c.sw, c.sh, c.tw, c.th), want)
                    << c.sw << "x" << c.sh << " to " << c.tw << "x" << c.th << (vector ? " vector" : " portable");
            }
        }
    }
    // The setting outlasts this test, so vector code is switched back on for the ones that follow.
    SetBilinearVectorCodeForTest(true);
}

TEST(Bilinear, PlanFollowsTheSize)
{
    const auto src = kzvfilters::PixelArt(64, 48, 6);
    BilinearPlan plan;
    EXPECT_FALSE(plan.Prepare(0, 48, 100, 80));
    // One plan is reused throughout. Going back to 100x80 after 33x21, and then changing only the
    // height to 81, would expose tables kept from an earlier size.
    for (auto [tw, th] : {std::pair{100, 80}, {33, 21}, {100, 80}, {64, 48}, {100, 81}}) {
        ASSERT_TRUE(plan.Prepare(64, 48, tw, th));
        std::vector<uint32_t> out(static_cast<size_t>(tw) * th, 0);
        ResampleBilinearRows(plan, src.data(), 64 * 4, out.data(), tw * 4, 0, th);
        EXPECT_EQ(out, Reference(src, 64, 48, tw, th)) << tw << "x" << th;
    }
}

} // namespace
