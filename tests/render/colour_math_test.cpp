// The five colour operations: fixed edge cases and a sweep of edge colours against the
// channel-by-channel model.
#include "core/render/pixel_writers.h"
#include "reference.h"

namespace {

using namespace reftest;

class ColourMathTest : public RenderFixture {};

// Every combination of channel values at and next to the edges.
std::vector<uint16_t> EdgeColours()
{
    const int v5[] = {0, 1, 14, 15, 16, 17, 30, 31};
    const int v6[] = {0, 1, 2, 31, 32, 33, 62, 63};
    std::vector<uint16_t> colours;
    for (int r : v5)
        for (int g : v6)
            for (int b : v5)
                colours.push_back(PackG6(r, g, b));
    return colours;
}

TEST_F(ColourMathTest, EdgeCases)
{
    struct Case {
        uint16_t (*op)(uint32_t, uint32_t);
        uint32_t a, b;
        uint16_t expected;
    } cases[] = {
        {Rgb565Add, 0xFFFF, 0x0841, 0xFFFF},
        {Rgb565Add, 0xF800, 0x0800, 0xF800},
        {Rgb565Add, 0x07E0, 0x0040, 0x07E0},
        {Rgb565Add, 0x8410, 0x8410, 0xFFFF},
        {Rgb565Add, 0x0020, 0x0020, 0x0000}, // bit 5 of the inputs is ignored
        {Rgb565Subtract, 0x0000, 0xFFFF, 0x0000},
        {Rgb565Subtract, 0x0841, 0xFFFF, 0x0000},
        {Rgb565Subtract, 0xFFFF, 0x0841, 0xF7BE},
        {Rgb565Subtract, 0x0020, 0x0000, 0x0000},
        {Rgb565Half, 0xF800, 0x001F, 0x780F},
        {Rgb565Half, 0xFFFF, 0x0000, 0x7BEF},
        {Rgb565Half, 0x0821, 0x0821, 0x0821},
        {Rgb565Half, 0xFFFF, 0xFFFF, 0xFFFF},
        {Rgb565SubtractHalf, 0xFFFF, 0x0000, 0x7BEF},
        {Rgb565SubtractHalf, 0xFFFF, 0xFFFF, 0x0000},
        {Rgb565SubtractHalf, 0xF800, 0x0800, 0x7800},
        {Rgb565SubtractHalf, 0x0000, 0xFFFF, 0x0000},
        {Rgb565AddDimmed, 0x8410, 0x8410, 0xFFFF},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.op(c.a, c.b), c.expected) << std::hex << c.a << " " << c.b;

    for (int i = 0; i < 64; ++i)
        BrightnessClampTable[i] = uint8_t(std::min(i, 15));
    EXPECT_EQ(Rgb565AddDimmed(0xFFFF, 0xFFFF), (15 << 11) | (15 << 6) | 15);
}

TEST_F(ColourMathTest, SweepAgainstChannelModel)
{
    const std::vector<uint16_t> colours = EdgeColours();
    for (int limit : {31, 17, 0}) {
        for (int i = 0; i < 64; ++i)
            BrightnessClampTable[i] = uint8_t(std::min(i, limit));
        for (uint16_t a : colours)
            for (uint16_t b : colours)
                ASSERT_EQ(Rgb565AddDimmed(a, b), RefAddDimmed(a, b, limit)) << std::hex << a << " " << b;
    }
    for (uint16_t a : colours) {
        for (uint16_t b : colours) {
            ASSERT_EQ(Rgb565Add(a, b), RefAdd(a, b)) << std::hex << a << " " << b;
            ASSERT_EQ(Rgb565Subtract(a, b), RefSubtract(a, b)) << std::hex << a << " " << b;
            ASSERT_EQ(Rgb565Half(a, b), RefHalf(a, b)) << std::hex << a << " " << b;
            ASSERT_EQ(Rgb565SubtractHalf(a, b), RefSubtractHalf(a, b)) << std::hex << a << " " << b;
        }
    }
}

// The lane forms of the halved subtraction and the dimmed add, which work without the tables,
// over the same edge colours (eight pairs at a time) against the channel model.
TEST_F(ColourMathTest, LaneFormsSweepAgainstChannelModel)
{
    std::vector<uint16_t> colours = EdgeColours();
    colours.push_back(0xFFFF);
    for (int limit : {31, 17, 0}) {
        for (int i = 0; i < 64; ++i)
            BrightnessClampTable[i] = uint8_t(std::min(i, limit));
        for (uint16_t a : colours)
            for (size_t j = 0; j + 8 <= colours.size(); j += 8) {
                kzvrender::EightWords A, B;
                for (int k = 0; k < 8; ++k) {
                    A[k] = a;
                    B[k] = colours[j + k];
                }
                const kzvrender::EightWords half = kzvrender::SubtractHalfEight(A, B);
                const kzvrender::EightWords halfSwapped = kzvrender::SubtractHalfEight(B, A);
                const kzvrender::EightWords dimmed = kzvrender::AddDimmedEight(A, B);
                for (int k = 0; k < 8; ++k) {
                    const uint16_t b = colours[j + k];
                    ASSERT_EQ(half[k], RefSubtractHalf(a, b)) << std::hex << a << " " << b;
                    ASSERT_EQ(halfSwapped[k], RefSubtractHalf(b, a)) << std::hex << b << " " << a;
                    ASSERT_EQ(dimmed[k], RefAddDimmed(a, b, limit)) << std::hex << a << " " << b << " " << limit;
                }
            }
    }
}

// FixedSumsOf gives the model's sum of each colour with the fixed colour, the colours 256 entries
// before the sums (and in x86 builds both as byte tables after them), whatever the order of
// fixed colours (more than its tables hold, cycled) and palettes: a palette changed between
// calls outside a renderer batch, another palette inside one, and a palette changed between two
// batches.
TEST_F(ColourMathTest, FixedSumsFollowEveryPaletteAndFixedColour)
{
    std::vector<uint16_t> first(256), second(256);
    uint32_t seed = 4242;
    for (int i = 0; i < 256; ++i) {
        seed = seed * 1103515245u + 12345u;
        first[i] = uint16_t(seed >> 12);
        second[i] = uint16_t(first[i] ^ (i % 3 == 0 ? 0x8421 : 0));
    }
    std::vector<uint32_t> fixeds;
    for (uint32_t k = 0; k < 150; ++k)
        fixeds.push_back(PackG5(int(k % 32), int((k * 7) % 32), int((k / 32) * 5)));
    uint32_t calls = 0;
    auto check = [&](const std::vector<uint16_t> &palette, uint32_t fixed, const char *when) {
        const uint16_t *sums = kzvrender::FixedSumsOf(palette.data(), fixed);
        uint32_t wrong = 0;
        for (int i = 0; i < 256; ++i)
            wrong += sums[i] != RefAdd(palette[i], fixed) || sums[i - 256] != palette[i];
#if defined(__SSE2__)
        for (int i = 0; i < 256; ++i) {
            const uint8_t *bytes = reinterpret_cast<const uint8_t *>(sums + 256) + 64 * (i / 16) + i % 16;
            wrong += (bytes[0] | bytes[16] << 8) != palette[i] || (bytes[32] | bytes[48] << 8) != sums[i];
        }
#endif
        ++calls;
        ASSERT_EQ(wrong, 0u) << when << ", call " << calls << ", fixed " << std::hex << fixed;
    };
    Gfx.PalettePass = 0;
    for (int round = 0; round < 3; ++round)
        for (size_t k = 0; k < fixeds.size(); k += 1 + round)
            check(first, fixeds[k], "outside a batch");
    for (uint32_t fixed : {fixeds[0], fixeds[1]}) {
        check(first, fixed, "outside a batch");
        first[17] ^= 0x0841;
        check(first, fixed, "outside a batch, palette changed");
    }
    Gfx.PalettePass = 1000;
    for (int round = 0; round < 2; ++round)
        for (size_t k = 0; k < 40; ++k) {
            check(first, fixeds[k], "inside a batch");
            check(second, fixeds[k], "inside a batch, other palette");
        }
    first[200] ^= 0xF800;
    Gfx.PalettePass = 1001;
    for (size_t k = 0; k < 40; ++k)
        check(first, fixeds[k], "next batch, palette changed");
    // Inside a batch each call twice in a row, then with the other palette, the fixed colours
    // cycling through more than the tables hold.
    Gfx.PalettePass = 1002;
    for (int round = 0; round < 2; ++round)
        for (uint32_t fixed : fixeds) {
            check(first, fixed, "inside a batch, cycled");
            check(first, fixed, "inside a batch, cycled, again");
            check(second, fixed, "inside a batch, cycled, other palette");
        }
    Gfx.PalettePass = 0;
}

// The eight-lane forms of Add and Half give the model's result in every lane, for every pair of
// edge colours (bit 5 set and clear) and for lanes that differ from one another.
TEST_F(ColourMathTest, LaneOperationsMatchTheChannelModel)
{
    const std::vector<uint16_t> colours = EdgeColours();
    for (size_t i = 0; i < colours.size(); i += 8) {
        kzvrender::EightWords a;
        for (int k = 0; k < 8; ++k)
            a[k] = colours[i + k];
        for (uint16_t b : colours) {
            // One operand alike in all lanes, and one that differs lane by lane.
            kzvrender::EightWords same = kzvrender::EightWords{} + b, mixed;
            for (int k = 0; k < 8; ++k)
                mixed[k] = colours[(i + 37 * k + b) % colours.size()];
            const kzvrender::EightWords sums[2] = {kzvrender::AddEight(a, same), kzvrender::AddEight(a, mixed)};
            const kzvrender::EightWords halves[2] = {kzvrender::HalfEight(a, same), kzvrender::HalfEight(a, mixed)};
            for (int k = 0; k < 8; ++k) {
                ASSERT_EQ(sums[0][k], RefAdd(a[k], b)) << std::hex << a[k] << " " << b;
                ASSERT_EQ(sums[1][k], RefAdd(a[k], mixed[k])) << std::hex << a[k] << " " << mixed[k];
                ASSERT_EQ(halves[0][k], RefHalf(a[k], b)) << std::hex << a[k] << " " << b;
                ASSERT_EQ(halves[1][k], RefHalf(a[k], mixed[k])) << std::hex << a[k] << " " << mixed[k];
            }
        }
    }
}

// The named writers follow the pixel rule of their layout and mode, including the depth test,
// the addend mark and clip-to-black.
TEST_F(ColourMathTest, WritersMatchThePixelRule)
{
    using Writer = void (*)(uint32_t, uint32_t, uint32_t, int32_t, uint8_t, uint8_t, uint8_t);
    const Writer narrow[9] = {nullptr, WritePixelAdd_Narrow, WritePixelAddHalfFixed_Narrow,
                              WritePixelAddHalfSub_Narrow, WritePixelSubtract_Narrow,
                              WritePixelSubtractHalfFixed_Narrow, WritePixelSubtractHalfSub_Narrow,
                              WritePixelAddDimmed_Narrow, WritePixelAddHalfSubDimmed_Narrow};
    const Writer wide[9] = {nullptr, WritePixelAdd_Wide, WritePixelAddHalfFixed_Wide,
                            WritePixelAddHalfSub_Wide, WritePixelSubtract_Wide,
                            WritePixelSubtractHalfFixed_Wide, WritePixelSubtractHalfSub_Wide,
                            WritePixelAddDimmed_Wide, WritePixelAddHalfSubDimmed_Wide};
    const Writer hires[9] = {WritePixelPlain_Hires, WritePixelAdd_Hires, WritePixelAddHalfFixed_Hires,
                             WritePixelAddHalfSub_Hires, WritePixelSubtract_Hires,
                             WritePixelSubtractHalfFixed_Hires, WritePixelSubtractHalfSub_Hires,
                             WritePixelAddDimmed_Hires, WritePixelAddHalfSubDimmed_Hires};
    const Writer *sets[3] = {narrow, wide, hires};
    const int layouts[3] = {Narrow, Wide, Hires};
    Gfx.DrawPalette = PpuInternals.PaletteColours;
    Gfx.UnclippedPalette = PpuInternals.PaletteColours;
    for (int li = 0; li < 3; ++li) {
        for (int m = 0; m < 9; ++m) {
            if (!sets[li][m])
                continue;
            for (int clip = 0; clip < 2; ++clip) {
                Gfx.ClipToBlack = uint8_t(clip);
                Gfx.DrawPalette = clip ? ClipBlackPalette : PpuInternals.PaletteColours;
                Model model;
                model.Capture();
                // A line's worth of pixels at line 3, including the line's first and last columns.
                const uint32_t P = 3 * 512;
                for (uint32_t a = 0; a < (layouts[li] == Narrow ? 256u : 256u); ++a) {
                    const uint8_t c = uint8_t(a * 7);
                    const uint8_t d = uint8_t(0x20 + a % 24);
                    sets[li][m](a, c, P, 0, c, d, 0x33);
                    model.Put(layouts[li], m, a, c != 0, P, 0, c, d, 0x33, Gfx.DrawPalette,
                              Gfx.UnclippedPalette);
                }
                EXPECT_EQ(model.Mismatches(LayoutName(layouts[li])), 0) << "mode " << m << " clip " << clip;
            }
        }
    }
}

} // namespace
