#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory/cart_init.h"
#include "core/memory/checksum.h"
#include "core/memory/header.h"
#include "core/memory/layouts.h"
#include "core/memory/loader.h"
#include "memory_fixture.h"

namespace {

using kzvtest::ImageSpec;
using kzvtest::MakeImage;

class HeaderTest : public kzvtest::MemoryFixture {
protected:
    bool Load(const std::vector<uint8_t> &image)
    {
        return KzvLoadRomFromMemory(Memory, image.data(), image.size(), "test.sfc");
    }
    void ExpectImageInBuffer(const std::vector<uint8_t> &image)
    {
        ASSERT_EQ(std::memcmp(Memory.Rom, image.data(), image.size()), 0);
    }
};

TEST_F(HeaderTest, PlainLoRomAndHiRomImages)
{
    struct Case {
        ImageSpec spec;
        const char *layout;
    } cases[] = {
        {{0x100000, false, "LOROM ONE", 0x20}, "Map_LoROMMap"},
        {{0x100000, true, "HIROM ONE", 0x21}, "Map_HiROMMap"},
        {{0x400000, true, "HIROM BIG", 0x31, 0x02, 0x0C, 0x03}, "Map_HiROMMap"},
        {{0x020000, false, "LOROM SMALL", 0x30, 0x02, 0x07, 0x03}, "Map_LoROMMap"},
    };
    for (const Case &c : cases) {
        const auto image = MakeImage(c.spec);
        ASSERT_TRUE(Load(image)) << c.spec.title;
        EXPECT_STREQ(KzvLayoutName(), c.layout) << c.spec.title;
        EXPECT_EQ(Memory.LayoutHiRom, c.spec.hiRom ? 1 : 0);
        EXPECT_STREQ(Memory.RomTitle, c.spec.title.c_str());
        EXPECT_TRUE(KzvChecksumIsGood(Memory)) << c.spec.title;
        EXPECT_EQ(Memory.SramMask, c.spec.sramCode ? (1024u << c.spec.sramCode) - 1 : 0u);
        ExpectImageInBuffer(image);
    }
}

TEST_F(HeaderTest, NonPowerOfTwoSizeRoundsUpTo8KiB)
{
    ImageSpec spec;
    spec.size = 1000000;
    const auto image = MakeImage(spec);
    ASSERT_TRUE(Load(image));
    EXPECT_EQ(Memory.CalculatedSize, 1007616u);
    EXPECT_STREQ(KzvLayoutName(), "Map_LoROMMap");
}

TEST_F(HeaderTest, CopierHeaderInMemoryIsDroppedByScore)
{
    ImageSpec spec;
    const auto image = MakeImage(spec);
    std::vector<uint8_t> withHeader(512, 0);
    withHeader.insert(withHeader.end(), image.begin(), image.end());
    ASSERT_TRUE(Load(withHeader));
    EXPECT_EQ(Memory.CalculatedSize, 0x100000u);
    ExpectImageInBuffer(image);
    // Nothing of the shifted tail is left behind the image.
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(Memory.Rom[image.size() + i], 0) << i;
    // With the switch the 512 bytes stay: the image then counts 1 MiB + 8 KiB.
    Settings.LoadForceNoCopierHeader = 1;
    ASSERT_TRUE(Load(withHeader));
    EXPECT_EQ(Memory.CalculatedSize, 0x102000u);
    EXPECT_EQ(Settings.LoadForceNoCopierHeader, 0) << "loading switches act on one load only";
}

TEST_F(HeaderTest, InterleavedHiRomIsRepaired)
{
    const auto image = MakeImage({0x100000, true, "HIROM INTERLEAVED", 0x21});
    ASSERT_TRUE(Load(kzvtest::Interleave(image)));
    EXPECT_STREQ(KzvLayoutName(), "Map_HiROMMap");
    ExpectImageInBuffer(image);
}

TEST_F(HeaderTest, LyingHeaderLoadsOnTheSecondPass)
{
    // A HiROM image whose map byte ($20) claims an interleaved LoROM board: the repair makes no
    // sense of the header, so the load repeats without repair and the bytes stay as given.
    const auto image = MakeImage({0x100000, true, "HIROM THAT LIES", 0x20});
    ASSERT_TRUE(Load(image));
    EXPECT_STREQ(KzvLayoutName(), "Map_HiROMMap");
    ExpectImageInBuffer(image);
    EXPECT_EQ(Settings.LoadForbidInterleave, 0);
}

TEST_F(HeaderTest, ForcedLayoutWinsOverTheScore)
{
    const auto image = MakeImage({0x100000, true, "HIROM FORCED LO", 0x21});
    Settings.LoadForceLoRom = 1;
    ASSERT_TRUE(Load(image));
    EXPECT_STREQ(KzvLayoutName(), "Map_LoROMMap");
    ASSERT_TRUE(Load(image));
    EXPECT_STREQ(KzvLayoutName(), "Map_HiROMMap");
}

// An image above 4 MiB whose header is found in its first part only (not a known large LoROM
// board) has its last 4 MiB moved in front of the rest, the header then sitting 4 MiB up.
TEST_F(HeaderTest, LargeImageWithTheHeaderBelowComesOutWithItsLast4MiBFirst)
{
    constexpr uint32_t k4MiB = 0x400000;
    for (uint32_t size : {0x408000u, 0x600000u, 0xA00000u}) {
        const auto image = MakeImage({size, false, "ROTATED", 0x20, 0x00, 0x0D});
        ASSERT_TRUE(Load(image)) << size;
        EXPECT_EQ(Memory.LayoutKind, 3) << size;
        EXPECT_EQ(Memory.CalculatedSize, size);
        const uint32_t head = size - k4MiB;
        ASSERT_EQ(std::memcmp(Memory.Rom, image.data() + head, k4MiB), 0) << size;
        ASSERT_EQ(std::memcmp(Memory.Rom + k4MiB, image.data(), head), 0) << size;
        EXPECT_STREQ(Memory.RomTitle, "ROTATED") << size;
    }
}

TEST_F(HeaderTest, ScoresOfHandBuiltHeaders)
{
    const auto lo = MakeImage({0x100000, false, "SCORE LO", 0x20});
    std::memcpy(Memory.Rom, lo.data(), lo.size());
    Memory.CalculatedSize = 0x100000;
    // 3 (map bit 0 clear) + 3 (checksum pair, non-zero) + 2 ($33) + 2 (low nibble) + 2 (size).
    EXPECT_EQ(KzvScoreLoRomHeader(Memory, false, 0), 12);
    // The HiROM position holds pattern bytes: a bad reset vector and unprintable text cost.
    EXPECT_LT(KzvScoreRomHeader(Memory, false, 0), 12);
    // A reset vector below $8000 costs 6, a size code of 13 costs 1 more.
    Memory.Rom[0x7FFD] = 0x70;
    Memory.Rom[0x7FD7] = 13;
    EXPECT_EQ(KzvScoreLoRomHeader(Memory, false, 0), 12 - 6 - 1);
}

TEST_F(HeaderTest, RomSizeText)
{
    struct Case {
        uint8_t code;
        const char *text;
    } cases[] = {{12, "32 Mbit"}, {7, "1 Mbit"}, {6, "Corrupt"}, {31, "Corrupt"}, {10, "8 Mbit"}};
    for (const Case &c : cases) {
        Memory.RomSizeCode = c.code;
        EXPECT_EQ(KzvRomSizeText(), c.text) << int(c.code);
    }
}

TEST_F(HeaderTest, RegionAndTitleRules)
{
    struct Case {
        uint8_t region;
        uint8_t forcePal, forceNtsc;
        bool pal;
    } cases[] = {{1, 0, 0, false}, {2, 0, 0, true}, {13, 0, 0, false}, {18, 0, 0, true},
                 {1, 1, 0, true},  {2, 0, 1, false}, {1, 1, 1, false}};
    for (const Case &c : cases) {
        ImageSpec spec;
        spec.region = c.region;
        Settings.RegionForcePal = c.forcePal;
        Settings.RegionForceNtsc = c.forceNtsc;
        ASSERT_TRUE(Load(MakeImage(spec)));
        EXPECT_EQ(Settings.RegionPal, c.pal ? 1 : 0) << int(c.region);
        EXPECT_EQ(Memory.FrameRate, c.pal ? 50 : 60);
        EXPECT_EQ(Settings.RegionForcePal, 0);
    }
    // A 21-character title keeps the map byte as its 22nd character ('!' for map mode $21)...
    ASSERT_TRUE(Load(MakeImage({0x100000, true, "ABCDEFGHIJKLMNOPQRSTU", 0x21})));
    EXPECT_STREQ(Memory.RomTitle, "ABCDEFGHIJKLMNOPQRSTU!");
    // ...unless its 21st character is a blank.
    ASSERT_TRUE(Load(MakeImage({0x100000, true, "ABCDEFGHIJKLMNOPQRST ", 0x21})));
    EXPECT_STREQ(Memory.RomTitle, "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(HeaderTest, HugeSaveRamCodeStaysInsideTheStore)
{
    for (uint8_t code : {9, 10, 13, 0x20, 0xFF}) {
        ImageSpec spec;
        spec.sramCode = code;
        ASSERT_TRUE(Load(MakeImage(spec)));
        EXPECT_EQ(Memory.SramMask, kSramStoreSize - 1) << int(code);
        // The highest masked address lands inside the store.
        EXPECT_EQ(KzvSramBlockWrite(BlockLoRomSram, 0xFFFFFF, 0x5A), 1);
        EXPECT_EQ(Memory.Sram[kSramStoreSize - 1], 0x5A);
    }
}

TEST_F(HeaderTest, InfoTextAndChipList)
{
    ASSERT_TRUE(Load(MakeImage({0x100000, false, "INFO TEST", 0x20, 0x02, 0x0A, 0x03, 0x01, 0x02})));
    const std::string info = KzvFormatRomInfo();
    EXPECT_NE(info.find("\"INFO TEST\" (NTSC) version 1.2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("ROM+RAM+BAT: LoROM: 8 Mbit, SRAM: 64 Kbit\n"), std::string::npos) << info;
    EXPECT_NE(info.find("ID: KZVT, CRC32: "), std::string::npos) << info;
    EXPECT_NE(info.find("Checksum OK"), std::string::npos) << info;
    ASSERT_TRUE(Load(MakeImage({0x100000, true, "DSP3 CART", 0x30, 0x05})));
    // Type 5, map $30 without $B2 at H+$2A ($33 here): DSP-1 on a HiROM board; type 5 & 15 mod 3
    // names ROM+RAM+BAT.
    EXPECT_EQ(KzvFormatChipList(), "ROM+RAM+BAT+DSP-1");
}

} // namespace
