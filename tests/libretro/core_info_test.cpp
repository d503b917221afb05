// kezvar_libretro.info, the core information file a front end reads beside the library: every key
// against the library itself (loaded with dlopen, as front ends load it) and against what the core
// does with a game, so that a change on one side without the other fails here.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "support/testroms.h"
#include "test_frontend.h"

namespace {

namespace fs = std::filesystem;

#if defined(KZV_LIBRETRO_SO) && defined(KZV_LIBRETRO_INFO)

// key = "value" lines; '#' starts a comment line. A line of another form is a failure.
std::map<std::string, std::string> ReadCoreInfo(const fs::path &path)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    const std::regex line(R"re(^([a-z0-9_]+) = (?:"([^"]*)"|([^" ]+))$)re");
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#')
            continue;
        std::smatch m;
        if (!std::regex_match(text, m, line)) {
            ADD_FAILURE() << "not a key line: " << text;
            continue;
        }
        EXPECT_TRUE(keys.emplace(m[1], m[2].matched ? m[2].str() : m[3].str()).second) << "twice: " << m[1];
    }
    return keys;
}

// The shared library with the front end's view of it: its own copy of the core, reached only
// through the exported functions.
struct SharedCore {
    void *handle = dlopen(KZV_LIBRETRO_SO, RTLD_NOW | RTLD_LOCAL);

    template <class F> F *Fn(const char *name) const
    {
        void *symbol = handle ? dlsym(handle, name) : nullptr;
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F *>(symbol);
    }
    void Start(kzvtest::TestFrontEnd &f) const
    {
        kzvtest::TestFrontEnd::Current() = &f;
        Fn<void(retro_environment_t)>("retro_set_environment")(&kzvtest::TestFrontEnd::Environment);
        Fn<void(retro_video_refresh_t)>("retro_set_video_refresh")(&kzvtest::TestFrontEnd::Video);
        Fn<void(retro_audio_sample_t)>("retro_set_audio_sample")(&kzvtest::TestFrontEnd::AudioSample);
        Fn<void(retro_audio_sample_batch_t)>("retro_set_audio_sample_batch")(&kzvtest::TestFrontEnd::AudioBatch);
        Fn<void(retro_input_poll_t)>("retro_set_input_poll")(&kzvtest::TestFrontEnd::Poll);
        Fn<void(retro_input_state_t)>("retro_set_input_state")(&kzvtest::TestFrontEnd::Input);
        Fn<void()>("retro_init")();
    }
    bool Load(const std::string &path, const std::vector<uint8_t> &image) const
    {
        const retro_game_info game{path.c_str(), image.data(), image.size(), nullptr};
        return Fn<bool(const retro_game_info *)>("retro_load_game")(&game);
    }
    void Run(int frames) const
    {
        for (int i = 0; i < frames; ++i)
            Fn<void()>("retro_run")();
    }
    std::vector<uint8_t> State() const
    {
        std::vector<uint8_t> state(Fn<size_t()>("retro_serialize_size")());
        EXPECT_TRUE(Fn<bool(void *, size_t)>("retro_serialize")(state.data(), state.size()));
        return state;
    }
    ~SharedCore()
    {
        if (handle) {
            Fn<void()>("retro_deinit")();
            dlclose(handle);
        }
    }
};

class CoreInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(core.handle, nullptr) << dlerror();
        info = ReadCoreInfo(KZV_LIBRETRO_INFO);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Key(const std::string &key)
    {
        auto it = info.find(key);
        EXPECT_NE(it, info.end()) << "missing: " << key;
        return it == info.end() ? std::string() : it->second;
    }
    // The SRAM-backed joypad program: the front end's save files need save RAM to show.
    std::vector<uint8_t> Game() const
    {
        std::vector<uint8_t> rom = kzvtest::JoypadColourRom();
        rom[0x7FD8] = 3; // 8 KiB of save RAM
        return rom;
    }

    SharedCore core;
    kzvtest::TestFrontEnd f;
    std::map<std::string, std::string> info;
    fs::path dir = kzvtest::MakeTempDir("core-info");
};

TEST_F(CoreInfo, SitsBesideTheLibrary)
{
    EXPECT_EQ(fs::path(KZV_LIBRETRO_INFO).parent_path(), fs::path(KZV_LIBRETRO_SO).parent_path());
    EXPECT_EQ(fs::path(KZV_LIBRETRO_INFO).stem(), fs::path(KZV_LIBRETRO_SO).stem());
}

TEST_F(CoreInfo, NamesTheLibraryAsItNamesItself)
{
    retro_system_info system{};
    core.Fn<void(retro_system_info *)>("retro_get_system_info")(&system);
    ASSERT_NE(system.library_name, nullptr);
    EXPECT_EQ(Key("corename"), system.library_name);
    EXPECT_EQ(Key("display_name"), std::string("Nintendo - SNES / SFC (") + system.library_name + ")");
    EXPECT_EQ(Key("display_version"), system.library_version);
    EXPECT_EQ(Key("supported_extensions"), system.valid_extensions);
    EXPECT_EQ(Key("needs_fullpath"), system.need_fullpath ? "true" : "false");
    // The console the front end files it under, and its playlists.
    EXPECT_EQ(Key("systemname"), "Super Nintendo Entertainment System");
    EXPECT_EQ(Key("systemid"), "super_nes");
    EXPECT_EQ(Key("manufacturer"), "Nintendo");
    EXPECT_EQ(Key("categories"), "Emulator");
    EXPECT_NE(Key("database").find("Nintendo - Super Nintendo Entertainment System"), std::string::npos);
    EXPECT_NE(Key("authors"), "");
    EXPECT_NE(Key("license"), "");
    EXPECT_EQ(Key("permissions"), "");
    EXPECT_EQ(Key("is_experimental"), "false");
}

// Each capability the file claims or denies, against what the core sends and answers.
TEST_F(CoreInfo, CapabilitiesAreTheCoresOwn)
{
    EXPECT_EQ(core.Fn<size_t()>("retro_serialize_size")(), 0u); // before any load
    f.systemDirectory = dir.c_str();
    core.Start(f);
    ASSERT_TRUE(core.Load((dir / "game.sfc").string(), Game()));
    core.Run(3);
    const auto sent = [this](unsigned cmd) { return f.Sent(cmd) ? "true" : "false"; };
    EXPECT_EQ(Key("savestate"), core.Fn<size_t()>("retro_serialize_size")() > 0 ? "true" : "false");
    EXPECT_EQ(Key("core_options"), f.gotIntl || !f.legacyVariables.empty() ? "true" : "false");
    EXPECT_EQ(Key("input_descriptors"), sent(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS));
    EXPECT_EQ(Key("load_subsystem"), sent(RETRO_ENVIRONMENT_SET_SUBSYSTEM_INFO));
    EXPECT_EQ(Key("memory_descriptors"), sent(RETRO_ENVIRONMENT_SET_MEMORY_MAPS));
    EXPECT_EQ(Key("hw_render"), sent(RETRO_ENVIRONMENT_SET_HW_RENDER));
    EXPECT_EQ(Key("disk_control"), f.Sent(RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE) ||
                                           f.Sent(RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE)
                                       ? "true"
                                       : "false");
    EXPECT_EQ(Key("libretro_saves"),
              core.Fn<size_t(unsigned)>("retro_get_memory_size")(RETRO_MEMORY_SAVE_RAM) == 8192 ? "true" : "false");

    // Cheats from the front end's list reach the game: a work-RAM code holds its byte.
    core.Fn<void(unsigned, bool, const char *)>("retro_cheat_set")(0, true, "7E1234:5A");
    core.Run(2);
    const auto memory = core.Fn<void *(unsigned)>("retro_get_memory_data");
    const auto *wram = static_cast<const uint8_t *>(memory(RETRO_MEMORY_SYSTEM_RAM));
    ASSERT_NE(wram, nullptr);
    EXPECT_EQ(Key("cheats"), wram[0x1234] == 0x5A ? "true" : "false");
}

// "deterministic": a state taken, the run from it repeated, gives the same pictures and the same
// state, which run-ahead and netplay rely on.
TEST_F(CoreInfo, SavedStatesReplayTheSameFrames)
{
    EXPECT_EQ(Key("savestate_features"), "deterministic");
    core.Start(f);
    ASSERT_TRUE(core.Load((dir / "game.sfc").string(), Game()));
    f.buttons[0] = 1 << RETRO_DEVICE_ID_JOYPAD_A;
    core.Run(5);
    const std::vector<uint8_t> start = core.State();
    ASSERT_FALSE(start.empty());
    const auto play = [&] {
        f.frames.clear();
        for (int i = 0; i < 6; ++i) {
            f.buttons[0] = i < 3 ? 0 : 1 << RETRO_DEVICE_ID_JOYPAD_RIGHT;
            core.Run(1);
        }
        std::vector<uint64_t> pictures;
        for (const kzvtest::VideoFrame &frame : f.frames)
            pictures.push_back(kzvtest::Hash(frame.pixels.data(), frame.pixels.size() * 2));
        return std::make_pair(pictures, core.State());
    };
    const auto first = play();
    ASSERT_TRUE(core.Fn<bool(const void *, size_t)>("retro_unserialize")(start.data(), start.size()));
    const auto again = play();
    EXPECT_EQ(first.first.size(), 6u);
    EXPECT_EQ(again.first, first.first);
    EXPECT_TRUE(again.second == first.second);
}

// A Sufami Turbo cartridge and a BS-X memory pack each load with exactly one of the listed
// firmware files, of the size its description gives, in the system directory; without it, or
// with one byte less, the load fails.
TEST_F(CoreInfo, ListedFirmwareIsWhatTheLoaderAsksFor)
{
    std::vector<uint8_t> sufami(0xC0000, 0);
    std::memcpy(sufami.data(), "BANDAI SFC-ADX", 14);
    std::vector<uint8_t> pack(0x100000, 0);
    uint8_t *header = &pack[0x7FC0];
    header[0x1A] = 0x33;
    header[0x18] = 0x20;
    header[0x16] = header[0x17] = 0xFF;

    const int count = std::stoi(Key("firmware_count"));
    ASSERT_EQ(count, 2);
    struct Firmware {
        std::string path;
        size_t size;
    };
    std::vector<Firmware> firmware;
    const std::regex size(R"(\((?:[^,()]*, )?(\d+) (KiB|MiB)\))");
    for (int i = 0; i < count; ++i) {
        const std::string n = "firmware" + std::to_string(i);
        EXPECT_EQ(Key(n + "_opt"), "true"); // only the Sufami Turbo and BS-X images need one
        std::smatch m;
        const std::string desc = Key(n + "_desc");
        ASSERT_TRUE(std::regex_search(desc, m, size)) << desc;
        firmware.push_back({Key(n + "_path"), std::stoul(m[1]) << (m[2] == "MiB" ? 20 : 10)});
        EXPECT_EQ(desc.rfind(firmware.back().path, 0), 0u) << desc;
        EXPECT_NE(Key("notes").find(firmware.back().path), std::string::npos);
    }

    // What the loader checks of each BIOS, in one file: the Sufami Turbo BIOS's title
    // "BANDAI SFC-ADX" with "SFC-ADX BACKUP" after it, and the BS-X BIOS's slot header.
    const auto write = [](const fs::path &path, size_t size) {
        std::string bytes(size, '\0');
        bytes.replace(0, 14, "BANDAI SFC-ADX");
        bytes.replace(16, 14, "SFC-ADX BACKUP");
        if (size > 0x7FE0) {
            bytes.replace(0x7FB2, 4, "ZBSJ");
            bytes[0x7FDA] = 0x33;
        }
        std::ofstream(path, std::ios::binary) << bytes;
    };
    f.systemDirectory = dir.c_str();
    core.Start(f);
    const std::string game = (dir / "games" / "cart.sfc").string(); // no firmware beside it
    std::set<std::string> used;
    for (const std::vector<uint8_t> *image : {&sufami, &pack}) {
        ASSERT_FALSE(core.Load(game, *image)) << "loads without any firmware";
        int opened = 0;
        for (const Firmware &fw : firmware) {
            write(dir / fw.path, fw.size - 1);
            EXPECT_FALSE(core.Load(game, *image)) << fw.path << " one byte short";
            write(dir / fw.path, fw.size);
            if (core.Load(game, *image)) {
                ++opened;
                used.insert(fw.path);
            }
            fs::remove(dir / fw.path);
        }
        EXPECT_EQ(opened, 1) << (image == &pack ? "BS-X pack" : "Sufami Turbo cartridge");
    }
    EXPECT_EQ(used.size(), firmware.size());
}

// Every key is one the tests above check: a key added to the file needs its check.
TEST_F(CoreInfo, HoldsOnlyCheckedKeys)
{
    const std::set<std::string> checked = {
        "display_name", "authors", "supported_extensions", "corename", "display_version", "license",
        "permissions", "categories", "manufacturer", "systemname", "systemid", "database", "savestate",
        "savestate_features", "cheats", "input_descriptors", "memory_descriptors", "libretro_saves",
        "core_options", "load_subsystem", "hw_render", "needs_fullpath", "disk_control", "is_experimental",
        "firmware_count", "firmware0_desc", "firmware0_path", "firmware0_opt", "firmware1_desc",
        "firmware1_path", "firmware1_opt", "notes"};
    for (const auto &[key, value] : info)
        EXPECT_TRUE(checked.count(key)) << "unchecked key " << key;
    for (const std::string &key : checked)
        EXPECT_TRUE(info.count(key)) << "missing key " << key;
}

#else

TEST(CoreInfo, NeedsTheSharedCore)
{
    GTEST_SKIP() << "built without kezvar_libretro.so";
}

#endif

} // namespace
