// PPU/HDMAInit/Ladida_lol.sfc: a colour band that an HDMA channel, enabled by the program in the
// middle of the frame, writes to colour 0 from line 160 on, and a box that channel 7 draws as a
// black colour window while B toggles it on. The console's photos (hardware-photos.png): without
// B a white screen over a red band; after B, the black box and the band green.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/testroms.h"
#include "tools/png/png_image.h"

namespace {

namespace fs = std::filesystem;

RgbImage Frame(const std::string &script)
{
    const fs::path dir = kzvtest::MakeTempDir("hdmainit");
    const fs::path png = dir / "frame.png", input = dir / "input.txt";
    std::ofstream(input) << script;
    const kzvtest::RunResult run =
        kzvtest::RunKzvrun({(kzvtest::TestRomDir() / "PPU" / "HDMAInit" / "Ladida_lol.sfc").string(), "--frames", "60",
                            "--input", input.string(), "--png", png.string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    RgbImage image;
    std::string error;
    EXPECT_TRUE(ReadPng(png.string(), image, error)) << error;
    return image;
}

struct Rgb {
    int r, g, b;
};

Rgb At(const RgbImage &image, int x, int y)
{
    const size_t i = (static_cast<size_t>(y) * image.Width + x) * 3;
    return {image.Pixels[i], image.Pixels[i + 1], image.Pixels[i + 2]};
}

TEST(HdmaInitRom, PictureWithAndWithoutB)
{
    KZV_REQUIRE_TESTROMS();
    const RgbImage plain = Frame("0 1 -\n");
    const RgbImage pressed = Frame("0 1 -\n20 1 B\n");
    ASSERT_EQ(plain.Width, 256u);
    ASSERT_EQ(pressed.Width, 256u);

    const Rgb white = At(plain, 128, 100), red = At(plain, 128, 200);
    EXPECT_TRUE(white.r > 200 && white.g > 200 && white.b > 200) << white.r << " " << white.g << " " << white.b;
    EXPECT_TRUE(red.r > 2 * red.g + 16 && red.r > 2 * red.b + 16) << red.r << " " << red.g << " " << red.b;

    const Rgb box = At(pressed, 128, 100), outside = At(pressed, 20, 100), green = At(pressed, 128, 200);
    EXPECT_TRUE(box.r < 16 && box.g < 16 && box.b < 16) << box.r << " " << box.g << " " << box.b;
    EXPECT_TRUE(outside.r > 200 && outside.g > 200 && outside.b > 200);
    EXPECT_TRUE(green.g > 2 * green.r + 16) << green.r << " " << green.g << " " << green.b;
}

} // namespace
