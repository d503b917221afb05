// Test programs that answer the joypad, driven through the runner's --input script: the
// controller-latency screen, the mode-7 rotation and zoom, the moving rings, the scrolled window.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/testroms.h"
#include "tools/png/png_image.h"

namespace {

namespace fs = std::filesystem;

// The frame after `frames` frames with the buttons of `script` (empty: no --input).
RgbImage Frame(const std::string &rom, int frames, const std::string &script)
{
    const fs::path dir = kzvtest::MakeTempDir("input");
    const fs::path png = dir / "frame.png";
    std::vector<std::string> args = {(kzvtest::TestRomDir() / rom).string(), "--frames", std::to_string(frames),
                                     "--png", png.string()};
    if (!script.empty()) {
        const fs::path path = dir / "input.txt";
        std::ofstream(path) << script;
        args.insert(args.end(), {"--input", path.string()});
    }
    const kzvtest::RunResult run = kzvtest::RunKzvrun(args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    RgbImage image;
    std::string error;
    EXPECT_TRUE(ReadPng(png.string(), image, error)) << error;
    return image;
}

bool SamePixel(const RgbImage &a, int ax, int ay, const RgbImage &b, int bx, int by)
{
    const size_t i = (size_t(ay) * a.Width + ax) * 3, j = (size_t(by) * b.Width + bx) * 3;
    for (int k = 0; k < 3; ++k)
        if ((a.Pixels[i + k] >> 3) != (b.Pixels[j + k] >> 3))
            return false;
    return true;
}

// Pixels of the 256 x 224 frames that differ at 5 bits per channel.
long Differing(const RgbImage &a, const RgbImage &b)
{
    long n = 0;
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 256; ++x)
            n += !SamePixel(a, x, y, b, x, y);
    return n;
}

// Mismatches of the centre of `moved` against `still` shifted by (dx, dy), every second pixel.
long ShiftedDiffering(const RgbImage &moved, const RgbImage &still, int dx, int dy)
{
    long n = 0;
    for (int y = 32; y < 192; y += 2)
        for (int x = 32; x < 224; x += 2)
            n += !SamePixel(moved, x, y, still, x - dx, y - dy);
    return n;
}

// The shift within +-16 that explains `moved` best.
std::pair<int, int> BestShift(const RgbImage &moved, const RgbImage &still)
{
    std::pair<int, int> best{0, 0};
    long fewest = -1;
    for (int dy = -16; dy <= 16; ++dy)
        for (int dx = -16; dx <= 16; ++dx) {
            const long n = ShiftedDiffering(moved, still, dx, dy);
            if (fewest < 0 || n < fewest) {
                fewest = n;
                best = {dx, dy};
            }
        }
    return best;
}

bool IsUniform(const RgbImage &image, uint8_t level)
{
    for (uint8_t p : image.Pixels)
        if ((p >> 3) != (level >> 3))
            return false;
    return true;
}

TEST(InputResponse, ControllerLatencyIsWhiteWhileAButtonIsHeld)
{
    KZV_REQUIRE_TESTROMS();
    const std::string rom = "INPUT/ControllerLatency/ControllerLatency.sfc";
    const RgbImage none = Frame(rom, 60, "");
    EXPECT_TRUE(IsUniform(none, 0)) << "black with no button held";

    // The reference picture was taken with a button held.
    RgbImage reference;
    std::string error;
    ASSERT_TRUE(ReadPng((kzvtest::TestRomDir() / "INPUT/ControllerLatency/ControllerLatency.png").string(), reference,
                        error))
        << error;
    for (const char *button : {"A", "B", "Start", "Left", "R"}) {
        const RgbImage held = Frame(rom, 60, std::string("30 1 ") + button + "\n");
        EXPECT_EQ(Differing(held, reference), 0) << button;
    }
    // White from the frame after the press, black again after the release.
    EXPECT_TRUE(IsUniform(Frame(rom, 31, "30 1 Y\n"), 0xFF));
    EXPECT_TRUE(IsUniform(Frame(rom, 60, "30 1 Y\n40 1 -\n"), 0));
    // The second joypad is not read.
    EXPECT_TRUE(IsUniform(Frame(rom, 60, "30 2 A\n"), 0));
}

// Holding a button for 10 frames and then its opposite for 10 frames undoes the motion.
struct Inverse {
    const char *rom;
    const char *button, *opposite;
};

TEST(InputResponse, RotZoomAndWindowHdmaMoveAndComeBack)
{
    KZV_REQUIRE_TESTROMS();
    const Inverse pairs[] = {
        {"PPU/Mode7/RotZoom/RotZoom.sfc", "Right", "Left"}, // scroll
        {"PPU/Mode7/RotZoom/RotZoom.sfc", "Down", "Up"},
        {"PPU/Mode7/RotZoom/RotZoom.sfc", "L", "R"},        // rotate
        {"PPU/Mode7/RotZoom/RotZoom.sfc", "B", "A"},        // zoom
        {"PPU/Window/WindowHDMA/WindowHDMA.sfc", "Right", "Left"},
        {"PPU/Window/WindowHDMA/WindowHDMA.sfc", "Down", "Up"},
    };
    std::string rom;
    RgbImage none;
    for (const Inverse &p : pairs) {
        if (rom != p.rom) {
            rom = p.rom;
            none = Frame(rom, 60, "");
        }
        const std::string press = std::string("20 1 ") + p.button + "\n30 1 -\n";
        const RgbImage moved = Frame(rom, 60, press);
        EXPECT_GT(Differing(moved, none), 5000) << rom << " " << p.button;
        EXPECT_EQ(Differing(Frame(rom, 60, press + "35 1 " + p.opposite + "\n45 1 -\n"), none), 0)
            << rom << " " << p.button << " then " << p.opposite;
    }
    // WindowHDMA starts at the top left of its map: Left and Up move nothing.
    EXPECT_EQ(Differing(Frame(rom, 60, "20 1 Left,Up\n"), none), 0);
}

TEST(InputResponse, RingsFollowTheDirectionPad)
{
    KZV_REQUIRE_TESTROMS();
    const std::string rom = "PPU/Rings/Rings.sfc";
    const RgbImage none = Frame(rom, 70, "");
    const struct {
        const char *button;
        int dx, dy;
    } moves[] = {{"Right", 10, 0}, {"Left", -10, 0}, {"Down", 0, 10}, {"Up", 0, -10}};
    for (const auto &m : moves) {
        const RgbImage moved = Frame(rom, 70, std::string("40 1 ") + m.button + "\n50 1 -\n");
        EXPECT_EQ(BestShift(moved, none), (std::pair<int, int>{m.dx, m.dy})) << m.button;
        EXPECT_LT(ShiftedDiffering(moved, none, m.dx, m.dy) * 3, ShiftedDiffering(moved, none, 0, 0)) << m.button;
    }
    for (const char *button : {"A", "B", "X", "Y"})
        EXPECT_GT(Differing(Frame(rom, 70, std::string("40 1 ") + button + "\n50 1 -\n"), none), 500) << button;
}

} // namespace
