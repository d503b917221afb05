// Pictures of every filter pass on fixed inputs, compared with hashes recorded
// from the first implementation, so that faster code gives the same bytes on 1,
// 2 and 8 threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "filters/bands.h"
#include "filters/bilinear.h"
#include "filters/picture_chain.h"
#include "filters/xbrz.h"
#include "filters_fixture.h"

namespace
{

// FNV-1a over the pixels' bytes, low byte first.
uint64_t Hash(const uint32_t *p, size_t n)
{
    // This is the 64-bit offset basis of FNV-1a, so an empty range hashes to this value. The
    // multiplication below wraps modulo 2^64, which the algorithm relies on.
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i)
        for (int s = 0; s < 32; s += 8) {
            // Taking the bytes by shifting, not by reading memory, makes the hash the same on
            // little-endian and big-endian hosts.
            h ^= (p[i] >> s) & 0xFF;
            h *= 0x100000001B3ull;
        }
    return h;
}

std::string Hex(uint64_t h)
{
    // Sixteen digits and the terminating zero need 17 bytes. The zero padding matters because the
    // expected strings are compared as text: "0483682fc6bd41f5" would otherwise lose its first
    // digit.
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::vector<uint32_t> RandomPixels(int w, int h, uint32_t seed)
{
    // The standard fixes the output sequence of mt19937, so a seed gives the same pixels on any
    // platform. A standard distribution object would not promise that, and the recorded hashes
    // would break.
    std::mt19937 rng(seed);
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    for (auto &px : p)
        px = rng();
    return p;
}

// Smooth ramps with noise: every channel value occurs, as in a photo-like
// frame.
std::vector<uint16_t> Rgb565Frame(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Both w and h must be at least 2, or the ramps divide by zero. The masks let noise
            // wrap at the bright end: red 31 + 2 = 33 becomes 1. The draws happen in the order r,
            // g, b, and changing that order changes the recorded hashes.
            const uint32_t r = (x * 31 / (w - 1) + rng() % 3) & 31, g = (y * 63 / (h - 1) + rng() % 5) & 63,
                           b = ((x + y) * 31 / (w + h) + rng() % 2) & 31;
            p[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(r << 11 | g << 5 | b);
        }
    return p;
}

class OutputHashes : public ::testing::Test {
protected:
    // TearDown also runs after a failed ASSERT has left the test body, so a thread count set by
    // the chain test does not leak into the next test.
    void TearDown() override { SetBandHardwareThreadsForTest(0); }
};

TEST_F(OutputHashes, XbrzScalerEveryFactorAndFormat)
{
    struct Case {
        XbrzPixelFormat format;
        int factor;
        const char *hash;
    } cases[] = {
        {Rgb, 2, "51fe11ad1519276a"},        {Rgb, 3, "20da2d81af153eaf"},        {Rgb, 4, "c17c9b6aeaa5ccd4"},
        {Rgb, 5, "d3579a7cae462ddb"},        {Rgb, 6, "868377c438fb1e8a"},        {Argb, 2, "e118ae0c1ab5c4cd"},
        {Argb, 3, "a2d458c6971ca30f"},       {Argb, 4, "db20d3989c865d7d"},       {Argb, 5, "5bebd3077d74b57a"},
        {Argb, 6, "c66c575427ceb15a"},       {ArgbDirect, 2, "69b5ee35ac0d40f9"}, {ArgbDirect, 3, "e51aab53abb079c4"},
        {ArgbDirect, 4, "222915a330027558"}, {ArgbDirect, 5, "62e5fa928d763a7b"}, {ArgbDirect, 6, "0cb148a146c64ba1"},
    };
    const int w = 41, h = 37;
    for (const Case &c : cases) {
        // The seed is fixed, so the two alpha formats scale the same picture and their hashes
        // differ only through the format.
        const auto src = c.format == Rgb ? kzvfilters::PixelArt(w, h, 21) : kzvfilters::PixelArtWithAlpha(w, h, 21);
        // The fill value makes a cell that the scaler never writes show up in the hash.
        std::vector<uint32_t> out(static_cast<size_t>(w) * c.factor * h * c.factor, 0xDEADBEEF);
        XbrzScale(static_cast<uint64_t>(c.factor), src.data(), out.data(), w, h, c.format, XbrzConfig{}, 0, h);
        EXPECT_EQ(Hex(Hash(out.data(), out.size())), c.hash) << "format " << c.format << " factor " << c.factor;
    }
}

TEST_F(OutputHashes, DenseSixteenColourArtAtEveryFactor)
{
    // The array is indexed by the factor itself, so entries 0 and 1 are placeholders that the loop
    // from 2 to 6 never reads.
    const char *hashes[7] = {
        "", "", "7ed871f9ac30e65c", "5cb2a7b71f3461e4", "38bd1450c0d20198", "ce673adb9f7728cd", "23be719055750945"};
    const auto src = kzvfilters::DensePixelArt(256, 224, 5);
    for (int n = 2; n <= 6; ++n) {
        std::vector<uint32_t> out(static_cast<size_t>(256) * n * 224 * n, 0xDEADBEEF);
        XbrzScale(static_cast<uint64_t>(n), src.data(), out.data(), 256, 224, Rgb, XbrzConfig{}, 0, 224);
        EXPECT_EQ(Hex(Hash(out.data(), out.size())), hashes[n]) << "factor " << n;
    }
}

TEST_F(OutputHashes, BilinearResampling)
{
    // The sizes cover enlarging, shrinking, one-column and one-row sources, and an unchanged
    // width. 1280x1120 is a 256x224 frame at factor 5.
    struct Case {
        int sw, sh, tw, th;
        const char *hash;
    } cases[] = {
        {37, 29, 100, 77, "2c8b5c75d202bb7c"},      {100, 77, 37, 29, "a4717a35ecc640a4"},
        {1, 5, 9, 11, "7f9685ca99ce559c"},          {64, 48, 64, 97, "bb30c816e9139f4f"},
        {602, 224, 1234, 1080, "e49857f21259b098"}, {1280, 1120, 1234, 1080, "efe5c63bcfc4bba4"},
        {3, 2, 2, 3, "0483682fc6bd41f5"},           {255, 1, 256, 2, "c034db03dd304b85"},
    };
    for (const Case &c : cases) {
        const auto src = RandomPixels(c.sw, c.sh, static_cast<uint32_t>(c.sw * 7 + c.th));
        std::vector<uint32_t> out(static_cast<size_t>(c.tw) * c.th, 0xDEADBEEF);
        // The strides are in bytes, hence four times the width for 32-bit pixels. The last two
        // arguments select all target rows.
        ResampleBilinearRows(src.data(), c.sw, c.sh, c.sw * 4, out.data(), c.tw, c.th, c.tw * 4, 0, c.th);
        EXPECT_EQ(Hex(Hash(out.data(), out.size())), c.hash) << c.sw << "x" << c.sh << " to " << c.tw << "x" << c.th;
    }
}

TEST_F(OutputHashes, PictureChainModesOnOneTwoAndEightThreads)
{
    struct Case {
        int mode, w, dw, dh;
        bool dense;
        const char *hash;
    } cases[] = {
        {FilterXbrz, 256, 1234, 1080, false, "1b8cae4799573cc8"},
        {FilterXbrz, 256, 768, 672, false, "c2cbe61b374d622e"},
        {FilterXbrz, 256, 585, 512, false, "d55aec1448a8b8e2"},
        {FilterXbrz, 256, 320, 280, true, "04810a37cad0eb5c"},
        {FilterXbrz, 256, 1234, 1080, true, "46aac759b84f0852"},
        {FilterXbrz, 512, 1234, 1080, false, "9f3e140f2f2311a7"},
        {FilterNtsc, 256, 1234, 1080, false, "1b5864fbd25f848b"},
        {FilterNtsc, 256, 768, 672, false, "f44ec9d01cc4c359"},
        {FilterNtsc, 512, 1234, 1080, false, "cb9f287e4680c6ec"},
        {FilterNtsc, 256, 301, 263, false, "722063173e65dddd"},
    };
    const int h = 224;
    for (const Case &c : cases) {
        const auto xrgb = c.dense ? kzvfilters::DensePixelArt(c.w, h, 8) : kzvfilters::PixelArt(c.w, h, 8);
        const auto rgb565 = Rgb565Frame(c.w, h, 8);
        for (unsigned threads : {1u, 2u, 8u}) {
            SetBandHardwareThreadsForTest(threads);
            // Fresh buffers for each thread count keep a picture from the previous run from hiding
            // rows that this run failed to write.
            PictureChainBuffers buffers;
            const PictureView v = RunPictureChain(buffers, c.mode, xrgb.data(), rgb565.data(), c.w, h, c.dw, c.dh);
            // The size checks must stop the test, because the hash below reads dw * dh pixels and
            // would run past the end of a smaller view.
            ASSERT_EQ(v.width, c.dw);
            ASSERT_EQ(v.height, c.dh);
            EXPECT_EQ(Hex(Hash(v.pixels, static_cast<size_t>(c.dw) * c.dh)), c.hash)
                << "mode " << c.mode << " " << c.w << " to " << c.dw << "x" << c.dh << (c.dense ? " dense" : "") << ", "
                << threads << " threads";
        }
    }
}

} // namespace
