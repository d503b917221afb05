// NTSC television filter: output widths, black staying black, a flat colour giving one output
// colour away from the row ends, entry selection, burst phases per row, the presets, and rows whose
// every output pixel was worked out beforehand from the filter's formulas (in single and in double
// precision alike, so that the order of the additions does not matter).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "filters/ntsc.h"

namespace {

// Shared helpers: Table supplies the filter table for a preset, Blit runs one picture through it,
// and Written measures how far the output reached.
struct Ntsc : public ::testing::Test {
    static NtscTable *Table(NtscPreset preset)
    {
        // Tables are built on first use and kept until the program ends, so tests that use the
        // same preset share one. The preset's numeric value is the index and must stay below 6.
        static std::unique_ptr<NtscTable> tables[6];
        auto &t = tables[static_cast<int>(preset)];
        if (!t) {
            t = std::make_unique<NtscTable>();
            const NtscOptions o = NtscPresetOptions(preset);
            NtscInit(t.get(), &o);
        }
        return t.get();
    }
    // Runs a blit into a buffer of sentinels and returns the row (pitch 1024 pixels).
    static std::vector<uint16_t> Blit(NtscPreset preset, const std::vector<uint16_t> &in, int width, int height,
                                      int phase, bool hires)
    {
        // Rows are 1024 pixels apart, which is the 2048 bytes passed as the output pitch. The
        // input has no padding, so its row length equals the width and `in` must hold width x
        // height pixels. In hi-res the width counts hi-res pixels.
        std::vector<uint16_t> out(1024 * height, 0xDEAD);
        if (hires)
            NtscBlitHires(Table(preset), in.data(), width, phase, width, height, out.data(), 2048);
        else
            NtscBlit(Table(preset), in.data(), width, phase, width, height, out.data(), 2048);
        return out;
    }
    static int Written(const std::vector<uint16_t> &out)
    {
        int n = 0;
        // Looks at the first row only. A filtered pixel that happened to equal 0xDEAD would end
        // the count early.
        while (n < 1024 && out[n] != 0xDEAD)
            ++n;
        return n;
    }
};

// The widths follow from groups of 7 outputs for 3 input pixels, or 6 in hi-res, with one extra
// group at the end. For 256 pixels that is (255 / 3 + 1) x 7 = 602, and for 512 hi-res pixels (510
// / 6 + 1) x 7 = 602.
TEST_F(Ntsc, OutputWidths)
{
    struct Case {
        int width;
        bool hires;
        int outputs;
    };
    for (const Case &c : {Case{256, false, 602}, Case{1, false, 7}, Case{4, false, 14}, Case{512, true, 602},
                          Case{2, true, 7}, Case{8, true, 14}}) {
        const std::vector<uint16_t> in(c.width, 0x7BEF);
        // The count stops at the first sentinel, so this also shows that the pixel just after the
        // row was left alone. The width function below must agree with what the blit really wrote.
        EXPECT_EQ(Written(Blit(NtscPreset::Composite, in, c.width, 1, 0, c.hires)), c.outputs) << c.width;
        EXPECT_EQ(c.hires ? NtscHiresOutputWidth(c.width) : NtscOutputWidth(c.width), c.outputs) << c.width;
    }
}

TEST_F(Ntsc, BlackStaysBlack)
{
    for (NtscPreset p : {NtscPreset::Composite, NtscPreset::Rf, NtscPreset::SVideo, NtscPreset::Rgb,
                         NtscPreset::Monochrome}) {
        for (bool hires : {false, true}) {
            const int width = hires ? 512 : 256;
            // Three rows from phase 1 take the burst phase through three steps. Both input widths
            // give 602 outputs, so one loop bound serves for both.
            const std::vector<uint16_t> out = Blit(p, std::vector<uint16_t>(width * 3, 0), width, 3, 1, hires);
            for (int row = 0; row < 3; ++row)
                for (int x = 0; x < 602; ++x)
                    ASSERT_EQ(out[row * 1024 + x], 0) << static_cast<int>(p) << " row " << row << " x " << x;
        }
    }
}

TEST_F(Ntsc, FlatColourIsOneColourAwayFromTheRowEnds)
{
    // White, pure red and a dark grey in RGB565; 0x4A69 is 9, 19 and 9 in its channels.
    for (uint16_t colour : {uint16_t{0xFFFF}, uint16_t{0xF800}, uint16_t{0x4A69}}) {
        const std::vector<uint16_t> out = Blit(NtscPreset::Composite, std::vector<uint16_t>(256, colour), 256, 1, 0,
                                               false);
        // Output 9 is the reference because the pixels before it still mix with the black ahead of
        // the row. The last seven are left out since they fade into the black behind it.
        for (int x = 9; x < 602 - 7; ++x)
            ASSERT_EQ(out[x], out[9]) << std::hex << colour << " x " << std::dec << x;
        EXPECT_NE(out[0], out[9]); // the black lead-in shows
    }
    // White stays near white.
    const std::vector<uint16_t> white = Blit(NtscPreset::Rgb, std::vector<uint16_t>(256, 0xFFFF), 256, 1, 0, false);
    // Channels are 5, 6 and 5 bits wide, so the bounds are 28 of 31, 56 of 63 and 28 of 31, which
    // leaves room for rounding.
    EXPECT_GE(white[100] >> 11, 28);
    EXPECT_GE((white[100] >> 5) & 63, 56);
    EXPECT_GE(white[100] & 31, 28);
}

TEST_F(Ntsc, LowestChannelBitsShareAnEntry)
{
    // 0x0800, 0x0020 and 0x0001 are the lowest bits of red, green and blue. All three are clear in
    // 0x8410, so setting them must not change the index.
    EXPECT_EQ(NtscEntryIndex(0x8410), NtscEntryIndex(0x8410 | 0x0800 | 0x0020 | 0x0001));
    // The next bit up in each channel has to count, or visibly different colours would share an
    // entry.
    EXPECT_NE(NtscEntryIndex(0x8410), NtscEntryIndex(0x8410 ^ 0x1000));
    EXPECT_NE(NtscEntryIndex(0x8410), NtscEntryIndex(0x8410 ^ 0x0040));
    EXPECT_NE(NtscEntryIndex(0x8410), NtscEntryIndex(0x8410 ^ 0x0002));
    // 4 + 5 + 4 bits remain, which is 13 bits or 8192 entries, so white takes the last one. A
    // table with fewer entries would be read past its end.
    EXPECT_EQ(NtscEntryIndex(0xFFFF), 8191u);
}

TEST_F(Ntsc, BurstPhaseAdvancesEachRow)
{
    std::vector<uint16_t> in(256 * 3);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint16_t>((i % 7) * 0x1863); // the same three rows of a stripe pattern
    // 256 is 36 x 7 + 4, so the fill above starts each row at another point of the stripes.
    // Copying row 0 over the other two makes the burst phase the only thing that differs between
    // them.
    for (int i = 0; i < 256; ++i)
        in[256 + i] = in[512 + i] = in[i];
    // Only the first 602 pixels of a row are compared below, because the rest of the 1024 are
    // sentinels.
    const std::vector<uint16_t> rf = Blit(NtscPreset::Rf, in, 256, 3, 0, false);
    // Unmerged fields: the three rows of equal input differ from each other.
    EXPECT_NE(std::vector<uint16_t>(rf.begin(), rf.begin() + 602),
              std::vector<uint16_t>(rf.begin() + 1024, rf.begin() + 1024 + 602));
    EXPECT_NE(std::vector<uint16_t>(rf.begin() + 1024, rf.begin() + 1024 + 602),
              std::vector<uint16_t>(rf.begin() + 2048, rf.begin() + 2048 + 602));
    // Row 1 blitted with phase 0 equals row 0 blitted with phase 1 (same input row).
    const std::vector<uint16_t> shifted = Blit(NtscPreset::Rf, std::vector<uint16_t>(in.begin(), in.begin() + 256),
                                               256, 1, 1, false);
    EXPECT_EQ(std::vector<uint16_t>(shifted.begin(), shifted.begin() + 602),
              std::vector<uint16_t>(rf.begin() + 1024, rf.begin() + 1024 + 602));
    // The same rows with the same first phase give the same picture.
    EXPECT_EQ(Blit(NtscPreset::Rf, in, 256, 3, 0, false), rf);
}

TEST_F(Ntsc, PresetsDifferAndMonochromeHasNoColour)
{
    const std::vector<uint16_t> in(256, 0xF800); // red
    // Pixel 300 is near the middle of the 602 outputs, well away from both row ends.
    const std::vector<uint16_t> composite = Blit(NtscPreset::Composite, in, 256, 1, 0, false);
    const std::vector<uint16_t> rgb = Blit(NtscPreset::Rgb, in, 256, 1, 0, false);
    const std::vector<uint16_t> mono = Blit(NtscPreset::Monochrome, in, 256, 1, 0, false);
    EXPECT_NE(composite[300], mono[300]);
    EXPECT_GT(rgb[300] >> 11, 20); // red stays red
    // Green has 6 bits and is halved to match the 5 of red and blue: 0x8C51 gives 17, 34 / 2 = 17
    // and 17. A difference of 2 is allowed because the channels are rounded separately.
    const int r = mono[300] >> 11, g = ((mono[300] >> 5) & 63) >> 1, b = mono[300] & 31;
    EXPECT_LE(std::abs(r - g), 2);
    EXPECT_LE(std::abs(g - b), 2);
    // The default record (null options) is the composite preset.
    auto table = std::make_unique<NtscTable>();
    NtscInit(table.get(), nullptr);
    std::vector<uint16_t> out(1024, 0);
    NtscBlit(table.get(), in.data(), 256, 0, 256, 1, out.data(), 2048);
    // Filling `out` with 0 instead of sentinels does no harm, since only the 602 pixels the filter
    // writes are compared.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 602, composite.begin()));
}

// Known outputs. kEdge: black, white, red and green runs; kMixed: ten different colours.
const std::vector<uint16_t> kEdge = {0x0000, 0x0000, 0x0000, 0x0000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                     0xFFFF, 0xFFFF, 0xF800, 0xF800, 0xF800, 0x07E0, 0x07E0, 0x07E0};
// Ten pixels, like the sixteen of kEdge, are one more than a multiple of 3, the form of the widths
// tested above. They give (9 / 3 + 1) x 7 = 28 outputs, and kEdge gives 42.
const std::vector<uint16_t> kMixed = {0x001F, 0x4A69, 0xFFE0, 0x8010, 0x0000, 0x7BEF, 0xF81F, 0x07FF, 0x2945, 0xC618};

// The comparison is exact, so a change to the formulas, the presets or the rounding means working
// these values out again. Phases 0, 1 and 2 all occur among the cases. The output lags behind the
// input: white begins at input pixel 4 of kEdge, and the first full white of the composite row is
// output 14.
TEST_F(Ntsc, RowsGiveTheWorkedOutPixels)
{
    struct Case {
        NtscPreset preset;
        const std::vector<uint16_t> &row;
        int phase;
        std::vector<uint16_t> out;
    } cases[] = {
        {NtscPreset::Composite, kEdge, 0,
         {
             0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0002, 0x0803, 0x0001, 0x0001, 0x18A7, 0x83B2, 0xE6DE,
             0xFFFF, 0xFFFF, 0xF79F, 0xF7BF, 0xF7FE, 0xF7FE, 0xF7FE, 0xFFFC, 0xFFBB, 0xFFFA, 0xFFFB, 0xFF16, 0xF44C, 0xB1A1,
             0x98A0, 0xB100, 0xB9C0, 0x9140, 0x6940, 0x6B00, 0x8D46, 0x6E86, 0x46A3, 0x36A3, 0x3F45, 0x3704, 0x1500, 0x0260,
         }},
        {NtscPreset::Composite, kMixed, 1,
         {
             0x0004, 0x0004, 0x0005, 0x0006, 0x0848, 0x2109, 0x4A0E, 0x83B1, 0xACD5, 0xB4D4, 0x8B8F, 0x61A7, 0x3824, 0x3004,
             0x40C9, 0x59CD, 0x6270, 0x6AF1, 0x94D7, 0xC69C, 0xB67A, 0x63EE, 0x19A4, 0x3226, 0x8C90, 0xA573, 0x738C, 0x20A2,
         }},
        {NtscPreset::Rf, kEdge, 1,
         {
             0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0043, 0x0024, 0x0004, 0x0005, 0x00E9, 0x6415, 0xC73F,
             0xEFFF, 0xEFFF, 0xDFDF, 0xE7DF, 0xF7FE, 0xF7FE, 0xF7FE, 0xFFBB, 0xFF99, 0xFFFB, 0xFFF9, 0xFE12, 0xCAA5, 0xA060,
             0xB8A0, 0xD181, 0xB120, 0x80A0, 0x8A80, 0xBD89, 0xC76C, 0x7685, 0x3DA0, 0x3EA2, 0x5FA5, 0x3E83, 0x03A0, 0x0100,
         }},
        {NtscPreset::Rf, kMixed, 2,
         {
             0x0004, 0x0004, 0x0004, 0x0089, 0x29EF, 0x3AB1, 0x328F, 0x430E, 0x7CB3, 0xA658, 0x9595, 0x530B, 0x10C4, 0x0003,
             0x1106, 0x424C, 0x6BB2, 0x94F4, 0xB658, 0xBE98, 0x8CD1, 0x3A07, 0x1082, 0x49EB, 0xA457, 0xB4DA, 0x72D3, 0x2069,
         }},
        {NtscPreset::SVideo, kEdge, 2,
         {
             0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0841, 0x0000, 0x0000, 0x0040, 0x7BEF, 0xF7BE,
             0xFFFF, 0xFFFF, 0xEFBD, 0xFFFF, 0xF7FE, 0xF7FE, 0xF7FE, 0xFFDF, 0xFF7C, 0xFF7D, 0xFFBE, 0xFEDA, 0xF40F, 0xB104,
             0x9880, 0xB941, 0xA9A0, 0x8180, 0x7240, 0x7400, 0x85C4, 0x66A5, 0x3E82, 0x36C3, 0x4F47, 0x3EA6, 0x0400, 0x0180,
         }},
        {NtscPreset::SVideo, kMixed, 0,
         {
             0x0003, 0x0005, 0x0005, 0x0866, 0x20E8, 0x20E6, 0x3967, 0x8BAE, 0xE677, 0xE636, 0x936C, 0x48E2, 0x2800, 0x2801,
             0x3866, 0x7230, 0x8B36, 0x6A74, 0x6293, 0x8C5B, 0xADDF, 0x7C37, 0x112A, 0x1189, 0x8D16, 0xAE79, 0x5B8E, 0x0020,
         }},
        {NtscPreset::Rgb, kEdge, 1,
         {
             0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0020, 0x0000, 0x0000, 0x0020, 0x0000, 0x7C0F, 0xFFFF,
             0xF7FE, 0xFFFF, 0xFFFF, 0xF7FE, 0xF7FE, 0xF7FE, 0xF7FE, 0xF7DE, 0xFFFE, 0xFFFF, 0xF7DE, 0xFFFF, 0xEC13, 0xD001,
             0xF841, 0xF000, 0xF000, 0xF840, 0xD8A0, 0x8400, 0x2F80, 0x07E0, 0x07E0, 0x07E0, 0x07C0, 0x1FC4, 0x03E4, 0x0000,
         }},
        {NtscPreset::Rgb, kMixed, 0,
         {
             0x0000, 0x0000, 0x0005, 0x0033, 0x0019, 0x28F0, 0x39E6, 0x6383, 0xE7A7, 0xFF06, 0x9207, 0x682C, 0x4008, 0x0000,
             0x1923, 0x632B, 0x9AB2, 0xC119, 0xD07E, 0x935F, 0x3F5F, 0x1DF7, 0x0188, 0x2144, 0x94B2, 0xCE79, 0x630C, 0x0000,
         }},
        {NtscPreset::Monochrome, kMixed, 2,
         {
             0x0000, 0x0000, 0x0020, 0x18E3, 0x39C7, 0x3186, 0x2965, 0x6B6D, 0xD6BA, 0xE73C, 0x8C71, 0x2945, 0x0000, 0x0000,
             0x18C3, 0x52AA, 0x8C51, 0x7BEF, 0x5AEB, 0x73AE, 0x94B2, 0x7BCF, 0x2104, 0x3186, 0x9CF3, 0xBDF7, 0x6B4D, 0x0841,
         }},
    };
    for (const Case &c : cases) {
        const int width = static_cast<int>(c.row.size());
        const std::vector<uint16_t> out = Blit(c.preset, c.row, width, 1, c.phase, false);
        // Checked first, because with a wrong length the loop below would compare sentinels and
        // bury the real cause under many failures.
        ASSERT_EQ(Written(out), static_cast<int>(c.out.size()));
        for (size_t x = 0; x < c.out.size(); ++x)
            EXPECT_EQ(out[x], c.out[x]) << "preset " << static_cast<int>(c.preset) << ", " << width << " pixels, phase "
                                        << c.phase << ", output " << x;
    }

    // Hi-res: black, white, then six single colours, composite, phase 1.
    const std::vector<uint16_t> hires = {0x0000, 0x0000, 0x0000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                         0xFFFF, 0x001F, 0xF800, 0x07E0, 0xFFE0, 0x4A69, 0x8410};
    // Fourteen hi-res pixels make (12 / 6 + 1) x 7 = 21 outputs, three groups of seven.
    const std::vector<uint16_t> hiresOut = {0x0000, 0x0020, 0x0021, 0x0000, 0x0000, 0x0041, 0x3A49,
                                            0x94D4, 0xE6DC, 0xFFFF, 0xFFFF, 0xFF5F, 0xC4D8, 0x624C,
                                            0x4167, 0x6ACC, 0xACB3, 0xAD12, 0x7BCD, 0x4226, 0x18E1};
    // The width is the full 14, not the 7 pairs, and the last argument picks the hi-res blit.
    const std::vector<uint16_t> out = Blit(NtscPreset::Composite, hires, 14, 1, 1, true);
    ASSERT_EQ(Written(out), 21);
    for (size_t x = 0; x < hiresOut.size(); ++x)
        EXPECT_EQ(out[x], hiresOut[x]) << "hi-res output " << x;
}

} // namespace
