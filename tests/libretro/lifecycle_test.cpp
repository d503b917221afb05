// The core driven through its 25 exported functions by the test front end: start-up, loads from
// memory and from a file, system and audio/video information, one frame per retro_run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "libretro/core_services.h"
#include "libretro/libretro_state.h"
#include "support/testroms.h"
#include "test_frontend.h"
#include "tools/png/png_image.h"

namespace {

using kzvtest::TestFrontEnd;

// Returns the whole file unchanged, since binary mode prevents newline translation. A file that
// cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path HelloWorld() { return kzvtest::TestRomDir() / "HelloWorld" / "HelloWorld.sfc"; }

// Pixels that differ from the reference picture at 5 bits per channel.
int DifferingPixels(const kzvtest::VideoFrame &frame, const std::filesystem::path &png)
{
    RgbImage ref;
    std::string error;
    // An unreadable reference or a different size gives -1, which can never pass for the 0 that
    // the tests expect.
    if (!ReadPng(png.string(), ref, error) || ref.Width != frame.width || ref.Height != frame.height)
        return -1;
    const RgbImage got = RgbFromRgb565(frame.pixels.data(), frame.width, frame.width, frame.height);
    int differing = 0;
    // Each pixel counts once, however many of its channels differ. The frame's channels drop their
    // low three bits, while the reference is rounded to 31 steps: 132 gives 132 >> 3 = 16 on one
    // side and (132 * 31 + 127) / 255 = 16 on the other.
    for (size_t i = 0; i < ref.Pixels.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            if ((got.Pixels[i + c] >> 3) != (ref.Pixels[i + c] * 31 + 127) / 255) {
                ++differing;
                break;
            }
    return differing;
}

// Has no SetUp, because several tests must change what the front end answers before the core
// starts. TearDown shuts the core down in every case, so each test has to have initialised it by
// its end.
class Lifecycle : public ::testing::Test {
protected:
    TestFrontEnd f;
    void TearDown() override { retro_deinit(); }
};

TEST_F(Lifecycle, ApiVersionAndSystemInfo)
{
    EXPECT_EQ(retro_api_version(), 1u);
    f.Start();
    // The version is asked before and after the start because it must not depend on
    // initialisation.
    EXPECT_EQ(retro_api_version(), 1u);
    retro_system_info info;
    retro_get_system_info(&info);
    EXPECT_STREQ(info.library_name, "Kezvar");
    EXPECT_STREQ(info.library_version, "7.31");
    EXPECT_STREQ(info.valid_extensions, "smc|sfc|swc|fig|bs");
    // Since no full path is demanded, the tests below may hand over the ROM's bytes with a bare
    // file name.
    EXPECT_FALSE(info.need_fullpath);
    EXPECT_FALSE(info.block_extract);
}

TEST_F(Lifecycle, EnvironmentCommandsAtSetUpAndStart)
{
    f.Install();
    // Install alone causes these commands. The list is cleared afterwards so that the next
    // comparison covers retro_init alone.
    EXPECT_EQ(f.commands, (std::vector<unsigned>{34, 52, 16, 35}));
    f.commands.clear();
    retro_init();
    EXPECT_EQ(f.commands, (std::vector<unsigned>{27, 9, 31, 0x1002A, 8}));
}

TEST_F(Lifecycle, OptionsVersionOneRegistersTheInternationalTables)
{
    f.optionsVersion = 1;
    f.Install();
    EXPECT_EQ(f.commands, (std::vector<unsigned>{34, 52, 39, 54, 35}));
    ASSERT_TRUE(f.gotIntl);
    EXPECT_STREQ(f.intl.us[0].key, "kezvar_region");
    // Nothing more is checked. Install does not initialise the core, and TearDown will call
    // retro_deinit.
    retro_init();
}

TEST_F(Lifecycle, EnvironmentCommandsOfEveryPhase)
{
    using Commands = std::vector<unsigned>;
    struct Case {
        bool log;
        unsigned optionsVersion;
        Commands setUp;
    };
    // The core asks 52 for the options version and then branches: version 0 gets the single
    // command 16, versions 1 and 2 get 39 and 54. The commands before and after are the same.
    const Commands legacy{34, 52, 16, 35}, intl{34, 52, 39, 54, 35};
    for (const Case &c : {Case{true, 0, legacy}, Case{false, 0, legacy}, Case{true, 1, intl}, Case{false, 2, intl}}) {
        SCOPED_TRACE(testing::Message() << "log " << c.log << ", options version " << c.optionsVersion);
        // Every case has its own front end, but the core's state is global, so the case has to end
        // with its own retro_deinit.
        TestFrontEnd fe;
        fe.giveLog = c.log;
        fe.optionsVersion = c.optionsVersion;
        fe.Install();
        EXPECT_EQ(fe.commands, c.setUp);
        fe.commands.clear();
        retro_init();
        EXPECT_EQ(fe.commands, (Commands{27, 9, 31, 0x1002A, 8}));

        // Load: descriptors, every option asked, then the pixel format.
        const std::vector<uint8_t> rom = kzvtest::JoypadColourRom();
        retro_game_info game{"pad.sfc", rom.data(), rom.size(), nullptr};
        fe.commands.clear();
        fe.asked.clear();
        ASSERT_TRUE(retro_load_game(&game));
        // Makes sure that there is something between the first and the last command before the
        // range below is built.
        ASSERT_GE(fe.commands.size(), 3u);
        EXPECT_EQ(fe.commands.front(), 11u);
        EXPECT_EQ(fe.commands.back(), 10u);
        // Everything between the descriptors and the pixel format must be an option query, one for
        // each name in asked. Forty options would make 42 commands.
        EXPECT_EQ(Commands(fe.commands.begin() + 1, fe.commands.end() - 1), Commands(fe.asked.size(), 15u));
        EXPECT_GE(fe.asked.size(), 40u);

        // Run: variable update, the geometry once after a load, the audio/video query.
        fe.commands.clear();
        retro_run();
        EXPECT_EQ(fe.commands, (Commands{17, 37, 0x1002F}));
        fe.commands.clear();
        retro_run();
        EXPECT_EQ(fe.commands, (Commands{17, 0x1002F}));
        // A reported change makes the core ask every option again and send the geometry once more.
        // The expected list takes its length from asked, so it need not be edited when options are
        // added.
        fe.variablesUpdated = true;
        fe.variables["kezvar_overscan"] = "disabled";
        fe.commands.clear();
        fe.asked.clear();
        retro_run();
        Commands changed{17};
        changed.insert(changed.end(), fe.asked.size(), 15u);
        changed.insert(changed.end(), {37, 0x1002F});
        EXPECT_EQ(fe.commands, changed);

        // Save states ask only for the fast-state flag.
        std::vector<uint8_t> state(retro_serialize_size());
        fe.commands.clear();
        ASSERT_TRUE(retro_serialize(state.data(), state.size()));
        ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
        EXPECT_EQ(fe.commands, (Commands{0x1002F, 0x1002F}));

        // Without a log interface the failure message is dropped, nothing else changes.
        fe.log.clear();
        EXPECT_FALSE(retro_load_game(nullptr));
        EXPECT_EQ(fe.Logged("ROM loading failed...\n", RETRO_LOG_ERROR), c.log);
        retro_deinit();
    }
    // The last front end of the loop is gone and the core is shut down, so the fixture's own one
    // is started to give retro_deinit something to end.
    f.Start(); // for TearDown
}

TEST_F(Lifecycle, LoadFromMemoryRunsFramesWithOneVideoAndOneAudioCallEach)
{
    KZV_REQUIRE_TESTROMS();
    f.Start();
    const std::vector<uint8_t> rom = ReadFile(HelloWorld());
    retro_game_info game{"HelloWorld.sfc", rom.data(), rom.size(), nullptr};
    f.commands.clear();
    ASSERT_TRUE(retro_load_game(&game));
    EXPECT_EQ(f.commands.front(), static_cast<unsigned>(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS));
    EXPECT_EQ(f.commands.back(), static_cast<unsigned>(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT));

    retro_system_av_info av;
    retro_get_system_av_info(&av);
    EXPECT_EQ(av.geometry.base_width, 256u);
    EXPECT_EQ(av.geometry.base_height, 224u);
    EXPECT_EQ(av.geometry.max_width, 604u);
    EXPECT_EQ(av.geometry.max_height, 478u);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 4.0f / 3.0f);
    EXPECT_DOUBLE_EQ(av.timing.fps, 60.098811862348406);
    EXPECT_DOUBLE_EQ(av.timing.sample_rate, 32040.0);
    EXPECT_EQ(retro_get_region(), static_cast<unsigned>(RETRO_REGION_NTSC));

    // The counts are taken before each run, so a missing or a doubled call fails on the very frame
    // where it happens.
    for (int i = 0; i < 90; ++i) {
        const size_t frames = f.frames.size(), batches = f.audio.size();
        retro_run();
        ASSERT_EQ(f.frames.size(), frames + 1) << "frame " << i;
        ASSERT_EQ(f.audio.size(), batches + 1) << "frame " << i;
    }
    EXPECT_EQ(f.geometries.size(), 1u); // reported once after the load
    // Input is polled exactly once per retro_run.
    EXPECT_EQ(f.polls, 90);
    const kzvtest::VideoFrame &last = f.frames.back();
    EXPECT_EQ(last.width, 256u);
    EXPECT_EQ(last.height, 224u);
    // The pitch is in bytes: 1024 bytes hold 512 pixels of 16 bits, twice the visible width, so
    // rows must be stepped by pitch and not by width.
    EXPECT_EQ(last.pitch, 1024u);
    EXPECT_EQ(DifferingPixels(last, kzvtest::TestRomDir() / "HelloWorld" / "HelloWorld.png"), 0);
    // 32040 Hz at 60.1 frames a second: 533 stereo frames per batch, give or take a ring step.
    for (size_t i = 10; i < f.audio.size(); ++i) {
        // Left and right samples alternate, hence the halving. 32040 / 60.0988 is about 533, and
        // the first ten batches are left out of the check.
        EXPECT_GE(f.audio[i].size() / 2, 525u);
        EXPECT_LE(f.audio[i].size() / 2, 542u);
    }
}

TEST_F(Lifecycle, LoadFromFileTakesThePath)
{
    KZV_REQUIRE_TESTROMS();
    f.Start();
    const std::string path = HelloWorld().string();
    // Null data with size 0 makes the core read the file itself. The string is kept in a variable
    // because the record only points to its characters.
    retro_game_info game{path.c_str(), nullptr, 0, nullptr};
    ASSERT_TRUE(retro_load_game(&game));
    EXPECT_EQ(KzvGameBaseName, "HelloWorld");
    EXPECT_EQ(KzvGameDirectory, HelloWorld().parent_path().string());
    for (int i = 0; i < 90; ++i)
        retro_run();
    ASSERT_EQ(f.frames.size(), 90u);
    EXPECT_EQ(DifferingPixels(f.frames.back(), kzvtest::TestRomDir() / "HelloWorld" / "HelloWorld.png"), 0);
}

TEST_F(Lifecycle, GameNameAndDirectoryFromThePath)
{
    KZV_REQUIRE_TESTROMS();
    f.Start();
    const std::vector<uint8_t> rom = ReadFile(HelloWorld());
    struct Case {
        const char *path, *directory, *base;
    };
    // The name is cut at the last slash, and at a backslash only when the path has no slash, so
    // a/b\c.sfc gives a and b\c. Only the last extension goes: title.2.sfc becomes title.2. A path
    // without a separator has an empty directory. The loads follow one another without an unload,
    // and each replaces both names.
    for (const Case &c : {Case{"C:\\games\\title.2.sfc", "C:\\games", "title.2"}, Case{"title.sfc", "", "title"},
                          Case{"a/b\\c.sfc", "a", "b\\c"}, Case{"/x/y/z", "/x/y", "z"}}) {
        retro_game_info game{c.path, rom.data(), rom.size(), nullptr};
        ASSERT_TRUE(retro_load_game(&game)) << c.path;
        EXPECT_EQ(KzvGameDirectory, c.directory) << c.path;
        EXPECT_EQ(KzvGameBaseName, c.base) << c.path;
    }
}

TEST_F(Lifecycle, RefusedPixelFormatLeavesNoGameLoaded)
{
    KZV_REQUIRE_TESTROMS();
    // The refusal comes at the end of the load, when the ROM has already been accepted. The core
    // must then report failure and take the game back, which the state size of 0 confirms.
    f.acceptPixelFormat = false;
    f.Start();
    const std::vector<uint8_t> rom = ReadFile(HelloWorld());
    retro_game_info game{"HelloWorld.sfc", rom.data(), rom.size(), nullptr};
    EXPECT_FALSE(retro_load_game(&game));
    EXPECT_FALSE(KzvGameLoaded);
    EXPECT_EQ(retro_serialize_size(), 0u);
    for (const kzvtest::LogLine &line : f.log) // refused silently
        EXPECT_NE(line.level, RETRO_LOG_ERROR) << line.text;
}

TEST_F(Lifecycle, FrontEndThatAnswersNothing)
{
    KZV_REQUIRE_TESTROMS();
    f.giveLog = false;
    f.acceptPixelFormat = false;
    f.Start();
    // With no directory from the front end, both paths fall back to the current one.
    EXPECT_EQ(KzvSystemDirectory, ".");
    EXPECT_EQ(KzvSaveDirectory, ".");
    const std::vector<uint8_t> rom = ReadFile(HelloWorld());
    retro_game_info game{"HelloWorld.sfc", rom.data(), rom.size(), nullptr};
    EXPECT_FALSE(retro_load_game(&game));
}

TEST_F(Lifecycle, GameRecordsWithoutContentAreRefused)
{
    f.Start();
    EXPECT_FALSE(retro_load_game(nullptr));
    // Three ways to have no content: no record at all, a record with neither path nor data, and a
    // path to a file that does not exist.
    retro_game_info empty{nullptr, nullptr, 0, nullptr};
    EXPECT_FALSE(retro_load_game(&empty));
    retro_game_info missing{"/nonexistent/none.sfc", nullptr, 0, nullptr};
    EXPECT_FALSE(retro_load_game(&missing));
    EXPECT_TRUE(f.Logged("ROM loading failed...\n", RETRO_LOG_ERROR));
    EXPECT_FALSE(KzvGameLoaded);
}

TEST_F(Lifecycle, SystemDirectoryFromTheFrontEnd)
{
    // Set before Start, because the core asks for the directory while it initialises.
    f.systemDirectory = "/opt/bios";
    f.Start();
    EXPECT_EQ(KzvSystemDirectory, "/opt/bios");
}

} // namespace
