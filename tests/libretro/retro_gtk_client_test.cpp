// The shared core in a real front end: the retro-gtk 1.0 client loads kezvar_libretro.so in
// retro-gtk's runner process, steps frames, presses joypad buttons, saves and loads a state.
#include <gtest/gtest.h>

#include <fstream>

#include "support/testroms.h"
#include "test_frontend.h"
#include "tools/png/png_image.h"

namespace {

namespace fs = std::filesystem;

#if defined(KZV_RETROGTK_CLIENT) && defined(KZV_LIBRETRO_SO)

// Runs the client as a separate process with the core, the ROM, the output directory and the frame
// count, followed by the extra switches. Results come back only as the exit code, the printed text
// and the files in out.
kzvtest::RunResult Client(const fs::path &rom, const fs::path &out, int frames, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {KZV_LIBRETRO_SO, rom.string(), out.string(), std::to_string(frames)};
    args.insert(args.end(), extra.begin(), extra.end());
    return kzvtest::RunProgram(KZV_RETROGTK_CLIENT, args);
}

RgbImage Picture(const fs::path &png)
{
    RgbImage image;
    std::string error;
    // A fatal assertion is not possible in a function that returns a value, so a failed read is
    // recorded and the test goes on.
    EXPECT_TRUE(ReadPng(png.string(), image, error)) << png << ": " << error;
    return image;
}

// Pixels that differ at 5 bits per channel (the reference stores some levels one step high).
int Differing(const RgbImage &got, const RgbImage &ref)
{
    // Sizes that do not match give -1, so they cannot pass as equal pictures.
    if (got.Width != ref.Width || got.Height != ref.Height)
        return -1;
    int n = 0;
    // Both sides are rounded to 31 steps in the same way: 8 and 12 both become 1 and count as
    // equal, while 13 becomes 2.
    for (size_t i = 0; i < ref.Pixels.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            if ((got.Pixels[i + c] * 31 + 127) / 255 != (ref.Pixels[i + c] * 31 + 127) / 255) {
                ++n;
                break;
            }
    return n;
}

TEST(RetroGtkClient, PicturesMatchTheReferences)
{
    KZV_REQUIRE_TESTROMS();
    for (const char *name : {"HelloWorld/HelloWorld", "PPU/Rings/Rings", "CPUTest/CPU/ADC/CPUADC"}) {
        const fs::path rom = kzvtest::TestRomDir() / (std::string(name) + ".sfc");
        // A ROM that is not in the test set is passed over, not failed.
        if (!fs::exists(rom))
            continue;
        const fs::path out = kzvtest::MakeTempDir("retrogtk");
        const kzvtest::RunResult r = Client(rom, out, 90);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("pictures 90\n"), std::string::npos) << r.output;
        EXPECT_EQ(Differing(Picture(out / "final.png"), Picture(kzvtest::TestRomDir() / (std::string(name) + ".png"))), 0)
            << name;
        // Reached only when the client succeeded, so a failed run leaves its directory behind for
        // inspection.
        fs::remove_all(out);
    }
}

TEST(RetroGtkClient, StateRoundTripGivesTheSamePicture)
{
    KZV_REQUIRE_TESTROMS();
    const fs::path out = kzvtest::MakeTempDir("retrogtk-state");
    const kzvtest::RunResult r = Client(kzvtest::TestRomDir() / "PPU" / "Rings" / "Rings.sfc", out, 40, {"--state"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // With --state the client delivers more pictures than the 40 frames asked for.
    EXPECT_NE(r.output.find("pictures 102\n"), std::string::npos) << r.output;
    EXPECT_GT(fs::file_size(out / "game.state"), 0u);
    const RgbImage saved = Picture(out / "after_save.png");
    // Loading the state must lead back to the picture that followed the save.
    EXPECT_EQ(Differing(Picture(out / "after_load.png"), saved), 0);
    fs::remove_all(out);
}

TEST(RetroGtkClient, HeldJoypadButtonReachesTheGame)
{
    const fs::path out = kzvtest::MakeTempDir("retrogtk-pad");
    const fs::path rom = out / "joypad.sfc";
    const std::vector<uint8_t> image = kzvtest::JoypadColourRom();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the client opens it.
    std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), image.size());
    struct Case {
        const char *button;
        int green; // 5-bit green of the backdrop while held
    };
    for (const Case &c : {Case{nullptr, 0}, Case{"A", 4}, Case{"Right", 8}}) {
        std::vector<std::string> extra;
        // The press lasts beyond the 20 frames of the run, so the button is still down in the
        // final picture.
        if (c.button)
            extra = {"--press", "5", "30", c.button};
        const kzvtest::RunResult r = Client(rom, out, 20, extra);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const RgbImage picture = Picture(out / "final.png");
        // The index below assumes rows of 256 pixels.
        ASSERT_EQ(picture.Width, 256u);
        // Byte 77101 is the green channel of the pixel at column 100, row 100, scaled to 5 bits: a
        // stored 33 gives 4. The byte before it is red and must stay 0.
        EXPECT_EQ((picture.Pixels[3 * (100 * 256 + 100) + 1] * 31 + 127) / 255, c.green) << (c.button ? c.button : "-");
        EXPECT_EQ(picture.Pixels[3 * (100 * 256 + 100)], 0);
    }
    fs::remove_all(out);
}

#else

// Stands in when either build definition is absent, so the run reports a skip instead of silently
// having no test here.
TEST(RetroGtkClient, NeedsTheSharedCoreAndTheClient)
{
    GTEST_SKIP() << "built without kezvar_libretro.so or retro-gtk";
}

#endif

} // namespace
