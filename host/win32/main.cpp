// The program's entry point: start-up, the main loop with its pacing, and shutdown.
#include <windows.h>
#include <objbase.h>
#include <mmsystem.h>

#include <libretro.h>

#include <cwchar>
#include <optional>

#include "host/pacing.h"
#include "host/win32/game_data.h"
#include "host/win32/host_state.h"

namespace {

// Takes the program from entry to exit: it prepares the process, obtains the game image, opens the
// window, loads the core and then plays frame by frame until the window is closed. Each turn of
// the loop handles messages, runs the core, checks the save RAM, draws, and waits last. The wait
// follows the audio queue while a voice is draining and the performance counter otherwise.
// Start-up order matters: the data folder comes before anything that builds a path in it, and the
// window before the settings that may turn it fullscreen.
constexpr int kDebugGroupFrames = 60;

int64_t Counter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t CounterFrequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// Per-monitor awareness where the system has it (wine refuses it), else system awareness.
void DeclareDpiAware()
{
    using SetContext = BOOL(WINAPI *)(HANDLE);
    const auto setContext = reinterpret_cast<SetContext>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    const HANDLE perMonitorV2 = reinterpret_cast<HANDLE>(intptr_t(-4));
    // The older call covers both cases, a system without the newer function and one where it
    // reports failure.
    if (!setContext || !setContext(perMonitorV2))
        SetProcessDPIAware();
}

bool ReadDebugSwitch()
{
    wchar_t value[8];
    // The result is the text length, or the size needed when 8 characters are too few, so any
    // non-empty value turns the switch on; unset or empty gives 0.
    return GetEnvironmentVariableW(L"QR_DEBUG", value, 8) != 0;
}

// Shows the slowest draw of each 60 frames in the window title, then starts over. One draw of 17
// ms among 59 of 2 ms shows as 17, where an average would hide it.
struct DebugTiming {
    double maxMs = 0;
    int frames = 0;

    void Add(double ms)
    {
        ++frames;
        if (ms > maxMs)
            maxMs = ms;
        if (frames < kDebugGroupFrames)
            return;
        wchar_t title[96];
        std::swprintf(title, 96, L"%ls — отрисовка до %.1f мс", Wide(HostFilterName(HostFilter)).c_str(), maxMs);
        SetWindowTextW(HostWindow, title);
        maxMs = 0;
        frames = 0;
    }
};

void ClockWait(ClockPacer &pacer)
{
    const int64_t deadline = pacer.Advance();
    int64_t now = Counter();
    while (now < deadline) {
        // Sleeps close to 1 ms because wWinMain raised the timer resolution with
        // timeBeginPeriod(1).
        Sleep(1);
        now = Counter();
    }
    // The pacer is told when the wait really ended, also when the deadline had passed and there
    // was no sleep at all.
    pacer.Resync(now);
}

void RunMainLoop(double framesPerSecond)
{
    ClockPacer pacer;
    pacer.Start(CounterFrequency(), framesPerSecond, Counter());
    // The wait is handed the message pump and the running flag, so the window keeps answering and
    // closing it ends the wait.
    const AudioQueueWait audioWait{HostQueuedBuffers, Counter, [] { Sleep(1); }, PumpMessages,
                                   [] { return HostRunning; }};
    DebugTiming debug;
    bool voiceStalled = false;
    for (;;) {
        PumpMessages();
        if (!HostRunning)
            return;
        // In the background or minimised the game pauses: the voice stops and WaitMessage blocks
        // without using the processor. Restarting the pacer keeps the pause from counting as lost
        // frames.
        if (!HostKeys.active || IsIconic(HostWindow)) {
            HostStopVoice();
            WaitMessage();
            pacer.Restart(Counter());
            continue;
        }
        // The callbacks run inside this call, so on return the frame store and the audio ring hold
        // this frame's output for the steps below.
        retro_run();
        ObserveSaveRam();

        const int64_t t0 = Counter();
        HDC dc = GetDC(HostWindow);
        HostPresentFrame(dc);
        ReleaseDC(HostWindow, dc);
        if (HostDebugTiming)
            debug.Add(double(Counter() - t0) * 1000.0 / double(pacer.frequency));

        if (HostHasVoice()) {
            HostStartVoice();
            // After a stall the clock sets the pace until the queue has fallen to the limit again.
            if (voiceStalled && HostQueuedBuffers() <= kMaxQueuedAudioBuffers)
                voiceStalled = false;
            if (!voiceStalled) {
                const AudioWaitResult waited = WaitForAudioQueue(audioWait, pacer.period);
                if (waited == AudioWaitResult::Closed)
                    return;
                // A voice that stopped draining hands the pacing to the clock until it drains.
                voiceStalled = waited == AudioWaitResult::Stalled;
                // The clock is restarted on audio-paced frames too, so if it has to take over it
                // counts from now.
                pacer.Restart(Counter());
                continue;
            }
        }
        ClockWait(pacer);
    }
}

void Shutdown()
{
    // The save RAM is the core's own memory, so it is written out before the game is unloaded.
    FlushSaveRam();
    SaveSettings();
    CloseAudioOutput();
    retro_unload_game();
    retro_deinit();
    timeEndPeriod(1);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    // Awareness has to be declared before the process creates its first window.
    DeclareDpiAware();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    timeBeginPeriod(1);
    InitDataFolder();

    StartupPlatform &platform = HostStartupPlatform();
    // A value is the exit code to leave with; no value means HostGameImage holds the image.
    if (const std::optional<int> exit = ObtainGameImage(platform, kExpectedRomCrc, HostGameImage))
        return *exit;

    if (!CreateHostWindow(instance))
        return 1;
    LoadSettings();
    HostDebugTiming = ReadDebugSwitch();

    InstallHostCallbacks();
    retro_init();
    retro_game_info game{};
    game.path = "QuillrockRU.sfc";
    // The core gets a pointer into HostGameImage, a global that outlives the call and is not
    // changed afterwards.
    game.data = HostGameImage.data();
    game.size = HostGameImage.size();
    if (const std::optional<int> exit = CheckGameLoaded(platform, retro_load_game(&game)))
        return *exit;
    const std::u16string saveRamMessage = OpenSaveRam();
    retro_set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
    OpenAudioOutput();
    ShowMessage(u"F1 — управление");
    // A save file that did not fit matters more than the key hint.
    if (!saveRamMessage.empty())
        ShowMessage(saveRamMessage);
    retro_system_av_info av{};
    // The timing is valid only once a game is loaded, and its frame rate sets the pace of the
    // loop.
    retro_get_system_av_info(&av);

    RunMainLoop(av.timing.fps);
    Shutdown();
    return 0;
}
