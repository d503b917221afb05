// The shared core in RetroArch, with its core information file: the front end offers rewind and
// run-ahead for it, and with run-ahead of 2 frames it shows at frame N what the plain run shows at
// frame N + 2. RetroArch runs on a virtual display of its own (Xvfb) with the null audio and input
// drivers and a configuration folder of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/testroms.h"
#include "test_frontend.h"
#include "tools/png/png_image.h"

namespace {

namespace fs = std::filesystem;

#if defined(KZV_LIBRETRO_SO) && defined(KZV_LIBRETRO_INFO)

constexpr int kFrame = 60;       // the frame RetroArch shows when it takes its screenshot
// Play writes this as run_ahead_frames and the test adds it to the length of the plain run, so
// both sides of the comparison follow it.
constexpr int kRunAhead = 2;
constexpr int kRunSeconds = 30;  // one RetroArch run takes 2-3 s
constexpr int kDisplaySeconds = 10;

// Tries the PATH folders from left to right and returns the first hit: with PATH=/opt/bin:/usr/bin
// the copy in /opt/bin wins. An empty result means not found, which SetUp turns into a skip.
fs::path FindProgram(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0)
            return fs::path(dir) / name;
    return {};
}

// A child process in a process group of its own, killed with the whole group when it is dropped.
class Child {
public:
    // Lays the given variables over the inherited environment and sends both output streams to one
    // file. keepFd is spared when the child closes its inherited descriptors; -1 matches none. If
    // fork fails, pid_ is -1, Stop does nothing and Wait returns -1 at once.
    Child(const fs::path &program, const std::vector<std::string> &args, const std::vector<std::string> &env,
          int keepFd, const fs::path &output)
    {
        std::vector<std::string> environment = env;
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            // The key keeps its equals sign, so a given HOME=/tmp/x replaces HOME=/root but leaves
            // HOMEPAGE=1 alone.
            const std::string key = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string &set : env)
                replaced = replaced || set.rfind(key, 0) == 0;
            if (!replaced)
                environment.push_back(entry);
        }
        std::vector<std::string> argv = {program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        // These arrays point into the strings of argv and environment, so they are filled once
        // both vectors have stopped growing; a later push_back could move the strings. execve
        // needs the closing null in both.
        std::vector<char *> argp, envp;
        for (std::string &a : argv)
            argp.push_back(a.data());
        argp.push_back(nullptr);
        for (std::string &e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Parent and child both set the group because either may run first: the parent must be
            // able to signal the group as soon as the constructor returns.
            setpgid(0, 0);
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (out >= 0 && in >= 0) {
                dup2(in, 0);
                dup2(out, 1);
                dup2(out, 2);
            }
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != keepFd)
                    close(fd);
            execve(argp[0], argp.data(), envp.data());
            // Reached when execve fails. _exit skips the exit handlers copied from the test
            // process, and Wait then reports 127.
            _exit(127);
        }
        if (pid_ > 0)
            setpgid(pid_, pid_);
        // Kept apart from pid_, which Wait clears before it kills the rest of the group.
        group_ = pid_;
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() { Stop(); }

    // The exit code, or -1 when the program had not ended after the given time (it is killed then).
    int Wait(int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (pid_ > 0) {
            int status = 0;
            // WNOHANG returns 0 while the program runs, so the deadline is checked even if it
            // hangs.
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                kill(-group_, SIGKILL); // anything it left behind
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (done < 0 || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop();
        return -1;
    }
    // Asks the whole group to end, gives the program up to 100 x 20 ms = 2 s, then kills what
    // remains. The last waitpid collects the program if the loop did not, so no zombie stays.
    // Setting pid_ to -1 makes a later call, such as the destructor's, return at once.
    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(-pid_, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    pid_t group_ = -1;
};

// Xvfb on the first free display; the display's name, or an empty text when it did not start.
class VirtualDisplay {
public:
    // Xvfb picks the display itself and writes its number and a newline to the -displayfd
    // descriptor: the bytes 4, 2, newline give the name ":42".
    VirtualDisplay(const fs::path &xvfb, const fs::path &log)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        server_ = std::make_unique<Child>(
            xvfb, std::vector<std::string>{"-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24",
                                           "-nolisten", "tcp"},
            std::vector<std::string>{}, fds[1], log);
        // With the parent's copy closed, the server's death shows up as a hang-up on the read end;
        // read then returns 0 and the loop ends before the deadline.
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDisplaySeconds);
        char c;
        while (std::chrono::steady_clock::now() < deadline && poll(&p, 1, 100) >= 0) {
            if (!(p.revents & (POLLIN | POLLHUP)))
                continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
            name_ = ":" + number;
    }
    const std::string &Name() const { return name_; }

private:
    std::unique_ptr<Child> server_;
    std::string name_;
};

std::string ReadText(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RetroArch : public ::testing::Test {
protected:
    // A skip or failed assertion here keeps the test body from running, but TearDown still runs
    // and removes dir, which exists from construction on.
    void SetUp() override
    {
        program = FindProgram("retroarch");
        const fs::path xvfb = FindProgram("Xvfb");
        if (program.empty() || xvfb.empty())
            GTEST_SKIP() << "RetroArch or Xvfb is not installed";
        KZV_REQUIRE_TESTROMS();
        rom = kzvtest::TestRomDir() / "PPU/BGMAP/8x8/8BPP/32x32/8x8BGMap8BPP32x32.sfc";
        if (!fs::exists(rom))
            GTEST_SKIP() << rom << " is missing";
        for (const char *sub : {"cores", "info", "system", "saves", "shots", "home"})
            fs::create_directories(dir / sub);
        // Play passes just the core's name, so the core and its information file must lie in the
        // folders that its configuration names.
        fs::copy_file(KZV_LIBRETRO_SO, dir / "cores" / fs::path(KZV_LIBRETRO_SO).filename());
        fs::copy_file(KZV_LIBRETRO_INFO, dir / "info" / fs::path(KZV_LIBRETRO_INFO).filename());
        display = std::make_unique<VirtualDisplay>(xvfb, dir / "xvfb.log");
        ASSERT_FALSE(display->Name().empty()) << ReadText(dir / "xvfb.log");
    }
    void TearDown() override
    {
        // Xvfb is stopped before the folder holding its log is removed.
        display.reset();
        fs::remove_all(dir);
    }

    // Plays the given number of frames and returns the picture RetroArch took at the end.
    RgbImage Play(const std::string &name, int frames, bool runAhead)
    {
        // The configuration, picture, log and output files are all called after name, so two calls
        // in one test need different names.
        const fs::path config = dir / (name + ".cfg");
        std::ofstream cfg(config);
        const auto set = [&cfg](const std::string &key, const std::string &value) {
            cfg << key << " = \"" << value << "\"\n";
        };
        set("libretro_directory", (dir / "cores").string());
        set("libretro_info_path", (dir / "info").string());
        set("core_info_cache_enable", "false");
        set("system_directory", (dir / "system").string());
        set("savefile_directory", (dir / "saves").string());
        set("savestate_directory", (dir / "saves").string());
        set("screenshot_directory", (dir / "shots").string());
        set("config_save_on_exit", "false");
        set("history_list_enable", "false");
        set("video_driver", "gl");
        set("video_vsync", "false");
        set("video_fullscreen", "false");
        set("video_gpu_screenshot", "false"); // the core's own frame, not the scaled window
        set("video_font_enable", "false");
        set("menu_driver", "rgui");
        set("audio_driver", "null");
        set("audio_enable", "false");
        set("audio_sync", "false");
        set("input_driver", "null");
        set("input_joypad_driver", "null");
        set("savestate_auto_load", "false");
        set("savestate_auto_save", "false");
        set("rewind_enable", "true");
        set("run_ahead_enabled", runAhead ? "true" : "false");
        set("run_ahead_frames", std::to_string(kRunAhead));
        set("run_ahead_secondary_instance", "false");
        set("run_ahead_hide_warnings", "false");
        cfg.close();
        const fs::path shot = dir / "shots" / (name + ".png");
        // The next call points this member at another file, so a test reads the log before it
        // plays again.
        log = dir / (name + ".log");
        const std::string home = (dir / "home").string();
        Child retroarch(program,
                        {"-c", config.string(), "--verbose", "--log-file=" + log.string(), "-L",
                         fs::path(KZV_LIBRETRO_SO).stem().string(), // looked for in the cores directory
                         "--max-frames=" + std::to_string(frames), "--max-frames-ss",
                         "--max-frames-ss-path=" + shot.string(), rom.string()},
                        {"DISPLAY=" + display->Name(), "HOME=" + home, "XDG_CONFIG_HOME=" + home}, -1,
                        dir / (name + ".out"));
        // The picture is saved at the end of the run, hence Wait comes first. ASSERT macros return
        // no value and cannot be used in a function that returns an image, so the caller goes on
        // after a failure.
        EXPECT_EQ(retroarch.Wait(kRunSeconds), 0) << name << ":\n" << ReadText(dir / (name + ".out")) << ReadText(log);
        RgbImage image;
        std::string error;
        EXPECT_TRUE(ReadPng(shot.string(), image, error)) << name << ": " << error;
        return image;
    }

    fs::path program, rom, log;
    fs::path dir = kzvtest::MakeTempDir("retroarch");
    std::unique_ptr<VirtualDisplay> display;
};

TEST_F(RetroArch, RunAheadShowsThePlainRunTwoFramesLater)
{
    // The test picture moves every frame: the frames around kFrame all differ.
    {
        kzvtest::TestFrontEnd f;
        f.Start();
        std::ifstream in(rom, std::ios::binary);
        // game.data points into this vector, which therefore outlives retro_deinit.
        const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const retro_game_info game{rom.c_str(), image.data(), image.size(), nullptr};
        ASSERT_TRUE(retro_load_game(&game));
        for (int i = 0; i < kFrame + kRunAhead + 1; ++i)
            retro_run();
        // The core calls back into f through Current(), so it is shut down while f still exists.
        retro_deinit();
        ASSERT_EQ(f.frames.size(), size_t(kFrame + kRunAhead + 1));
        for (int a = kFrame - 2; a <= kFrame + kRunAhead; ++a)
            EXPECT_NE(f.frames[a].pixels, f.frames[a + 1].pixels) << "frames " << a << ", " << a + 1;
    }

    // 60 frames with run-ahead of 2 are compared with 60 + 2 = 62 plain frames.
    const RgbImage ahead = Play("run-ahead", kFrame, true);
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("Initializing rewind buffer"), std::string::npos) << text;
    EXPECT_EQ(text.find("unavailable"), std::string::npos) << text;
    const RgbImage plain = Play("plain", kFrame + kRunAhead, false);
    // The fixed size is asserted first, so two empty pictures cannot pass as equal.
    ASSERT_EQ(ahead.Width, 256u);
    ASSERT_EQ(ahead.Height, 224u);
    EXPECT_EQ(plain.Width, ahead.Width);
    EXPECT_EQ(plain.Height, ahead.Height);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing all the pixel data.
    EXPECT_TRUE(ahead.Pixels == plain.Pixels);
}

#else

// Stands in for the real test so that a build without the core reports a skip.
TEST(RetroArch, NeedsTheSharedCore)
{
    GTEST_SKIP() << "built without kezvar_libretro.so";
}

#endif

} // namespace
