/*
 * Checks the steps that turn a ROM file into bytes that can be compared with an expected CRC-32: a
 * bounded read, removal of a 512-byte header, the checksum and its text form. IsExpectedImage
 * changes the vector it is given when it drops a header, so the tests look at the contents
 * afterwards as well as the answer.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/rom_image.h"

namespace {

std::vector<uint8_t> Text(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(RomImage, Crc32IsTheStandardOne)
{
    EXPECT_EQ(RomCrc32(Text("123456789")), 0xCBF43926u);
    EXPECT_EQ(RomCrc32(Text("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
    EXPECT_EQ(RomCrc32({}), 0u);
}

TEST(RomImage, CopierHeaderIsDroppedOnlyAtSize512Modulo1024)
{
    std::vector<uint8_t> body(1 << 20);
    // i * 7 repeats every 256 bytes; i >> 9 makes each 512-byte block differ from the next, so a
    // cut of the wrong length shows.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 7 + (i >> 9));
    const uint32_t crc = RomCrc32(body);

    std::vector<uint8_t> headed(512, 0xEE);
    headed.insert(headed.end(), body.begin(), body.end());
    // 1049088 is 1024 x 1024 + 512, so the remainder modulo 1024 is 512.
    ASSERT_EQ(headed.size(), 1049088u);
    EXPECT_TRUE(IsExpectedImage(headed, crc));
    EXPECT_EQ(headed, body);

    std::vector<uint8_t> odd(300, 0xEE); // 300 + 1 MiB: checked whole, so it fails
    odd.insert(odd.end(), body.begin(), body.end());
    EXPECT_FALSE(IsExpectedImage(odd, crc));
    EXPECT_EQ(odd.size(), body.size() + 300);
}

TEST(RomImage, EmptyImageIsRejectedEvenWithTheEmptyCrc)
{
    std::vector<uint8_t> empty;
    EXPECT_FALSE(IsExpectedImage(empty, 0));
    // Dropping the header leaves nothing, whose CRC of 0 matches the expected one; emptiness alone
    // must reject it.
    std::vector<uint8_t> headerOnly(512, 1);
    EXPECT_FALSE(IsExpectedImage(headerOnly, RomCrc32({})));
}

TEST(RomImage, CrcTextIsEightUpperCaseDigits)
{
    EXPECT_EQ(CrcText(0x3B91D27E), u"3B91D27E");
    EXPECT_EQ(CrcText(0x0000ABCD), u"0000ABCD");
}

TEST(RomImage, ReadingStopsAtSixteenMebibytes)
{
    struct Case {
        size_t fileSize, expected;
    };
    for (const Case c : {Case{100000, 100000}, Case{17u << 20, 16u << 20}, Case{16u << 20, 16u << 20}}) {
        std::FILE *file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::vector<uint8_t> data(c.fileSize);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i ^ (i >> 8));
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
        std::rewind(file);
        // Old contents must be replaced, not appended to.
        std::vector<uint8_t> bytes = {1, 2, 3};
        ReadRomStream(file, bytes);
        std::fclose(file);
        ASSERT_EQ(bytes.size(), c.expected) << c.fileSize;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data.begin())) << c.fileSize;
    }
}

} // namespace
