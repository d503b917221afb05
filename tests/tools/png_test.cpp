// PNG pictures: a written frame reads back exactly; damaged files are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "support/testroms.h"
#include "tools/png/png_image.h"

namespace {

TEST(PngTest, FrameRoundTripsThroughAFile)
{
    // Rows lie 512 pixels apart although the picture is only 4 wide and 3 high, so the conversion
    // must step by the row distance and not by the width.
    std::vector<uint16_t> rows(512 * 3, 0);
    rows[0] = 0xF800;           // red
    rows[1] = 0x07E0;           // green
    rows[512 + 2] = 0x001F;     // blue, second row
    rows[2 * 512 + 3] = 0xFFFF; // white, third row
    const RgbImage frame = RgbFromRgb565(rows.data(), 512, 4, 3);
    // Pixels holds red, green and blue bytes for each pixel: index 4 is the green of pixel 1 (3 +
    // 1), and row 1, column 2 starts at 18, so its blue is at 20. Full 5-bit and 6-bit values must
    // widen to 0xFF, not to 0xF8 or 0xFC.
    EXPECT_EQ(frame.Pixels[0], 0xFF);
    EXPECT_EQ(frame.Pixels[4], 0xFF);
    EXPECT_EQ(frame.Pixels[(1 * 4 + 2) * 3 + 2], 0xFF); // blue of row 1, column 2
    const auto dir = kzvtest::MakeTempDir("png");
    const std::string path = (dir / "frame.png").string();
    std::string error;
    ASSERT_TRUE(WritePng(path, frame, error)) << error;
    RgbImage back;
    ASSERT_TRUE(ReadPng(path, back, error)) << error;
    EXPECT_EQ(back.Width, 4u);
    EXPECT_EQ(back.Height, 3u);
    EXPECT_EQ(back.Pixels, frame.Pixels);
}

TEST(PngTest, DamagedFilesAreRefusedWithAReason)
{
    const auto dir = kzvtest::MakeTempDir("pngbad");
    std::vector<uint16_t> rows(16, 0x1234);
    std::string error;
    const std::string good = (dir / "good.png").string();
    ASSERT_TRUE(WritePng(good, RgbFromRgb565(rows.data(), 4, 4, 4), error));
    std::ifstream in(good, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Saves one damaged copy and checks that the refusal gives a reason and leaves no pixels in
    // the image.
    auto variant = [&](const char *name, std::vector<char> data) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        RgbImage image;
        std::string why;
        EXPECT_FALSE(ReadPng(path, image, why)) << name;
        EXPECT_FALSE(why.empty()) << name;
        EXPECT_TRUE(image.Pixels.empty()) << name;
    };
    // Twenty bytes hold the 8-byte signature, the first chunk's length and type, and just 4 of the
    // 13 bytes of IHDR data.
    variant("short.png", std::vector<char>(bytes.begin(), bytes.begin() + 20));
    std::vector<char> flipped = bytes;
    flipped[40] ^= 1; // inside the picture data: the chunk checksum no longer matches
    variant("flipped.png", flipped);
    std::vector<char> huge = bytes;
    // The length is big-endian in bytes 8 to 11, so 13 becomes 0x7F00000D.
    huge[8] = 0x7F; // first chunk claims a length far past the end
    variant("huge.png", huge);
    variant("text.png", std::vector<char>{'h', 'e', 'l', 'l', 'o'});
    RgbImage image;
    EXPECT_FALSE(ReadPng((dir / "missing.png").string(), image, error));
}

TEST(PngTest, ReferencePicturesRead)
{
    KZV_REQUIRE_TESTROMS();
    RgbImage image;
    std::string error;
    // This picture comes from the ROM folder and not from WritePng() in the test, so the reader is
    // checked apart from the writer.
    const auto path = kzvtest::TestRomDir() / "HelloWorld" / "HelloWorld.png";
    ASSERT_TRUE(ReadPng(path.string(), image, error)) << error;
    EXPECT_EQ(image.Width, 256u);
    EXPECT_EQ(image.Height, 224u);
}

} // namespace
