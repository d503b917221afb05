// NTSC television filter: output widths, black staying black, a flat colour giving one output
// colour away from the row ends, entry selection, burst phases per row and the presets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "filters/ntsc.h"

namespace {

struct Ntsc : public ::testing::Test {
    static NtscTable *Table(NtscPreset preset)
    {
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
        while (n < 1024 && out[n] != 0xDEAD)
            ++n;
        return n;
    }
};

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
            const std::vector<uint16_t> out = Blit(p, std::vector<uint16_t>(width * 3, 0), width, 3, 1, hires);
            for (int row = 0; row < 3; ++row)
                for (int x = 0; x < 602; ++x)
                    ASSERT_EQ(out[row * 1024 + x], 0) << static_cast<int>(p) << " row " << row << " x " << x;
        }
    }
}

TEST_F(Ntsc, FlatColourIsOneColourAwayFromTheRowEnds)
{
    for (uint16_t colour : {uint16_t{0xFFFF}, uint16_t{0xF800}, uint16_t{0x4A69}}) {
        const std::vector<uint16_t> out = Blit(NtscPreset::Composite, std::vector<uint16_t>(256, colour), 256, 1, 0,
                                               false);
        for (int x = 9; x < 602 - 7; ++x)
            ASSERT_EQ(out[x], out[9]) << std::hex << colour << " x " << std::dec << x;
        EXPECT_NE(out[0], out[9]); // the black lead-in shows
    }
    // White stays near white.
    const std::vector<uint16_t> white = Blit(NtscPreset::Rgb, std::vector<uint16_t>(256, 0xFFFF), 256, 1, 0, false);
    EXPECT_GE(white[100] >> 11, 28);
    EXPECT_GE((white[100] >> 5) & 63, 56);
    EXPECT_GE(white[100] & 31, 28);
}

TEST_F(Ntsc, LowestChannelBitsShareAnEntry)
{
    EXPECT_EQ(NtscEntryIndex(0x8410), NtscEntryIndex(0x8410 | 0x0800 | 0x0020 | 0x0001));
    EXPECT_NE(NtscEntryIndex(0x8410), NtscEntryIndex(0x8410 ^ 0x1000));
    EXPECT_NE(NtscEntryIndex(0x8410), NtscEntryIndex(0x8410 ^ 0x0040));
    EXPECT_NE(NtscEntryIndex(0x8410), NtscEntryIndex(0x8410 ^ 0x0002));
    EXPECT_EQ(NtscEntryIndex(0xFFFF), 8191u);
}

TEST_F(Ntsc, BurstPhaseAdvancesEachRow)
{
    std::vector<uint16_t> in(256 * 3);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint16_t>((i % 7) * 0x1863); // the same three rows of a stripe pattern
    for (int i = 0; i < 256; ++i)
        in[256 + i] = in[512 + i] = in[i];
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
    const std::vector<uint16_t> composite = Blit(NtscPreset::Composite, in, 256, 1, 0, false);
    const std::vector<uint16_t> rgb = Blit(NtscPreset::Rgb, in, 256, 1, 0, false);
    const std::vector<uint16_t> mono = Blit(NtscPreset::Monochrome, in, 256, 1, 0, false);
    EXPECT_NE(composite[300], mono[300]);
    EXPECT_GT(rgb[300] >> 11, 20); // red stays red
    const int r = mono[300] >> 11, g = ((mono[300] >> 5) & 63) >> 1, b = mono[300] & 31;
    EXPECT_LE(std::abs(r - g), 2);
    EXPECT_LE(std::abs(g - b), 2);
    // The default record (null options) is the composite preset.
    auto table = std::make_unique<NtscTable>();
    NtscInit(table.get(), nullptr);
    std::vector<uint16_t> out(1024, 0);
    NtscBlit(table.get(), in.data(), 256, 0, 256, 1, out.data(), 2048);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 602, composite.begin()));
}

} // namespace
