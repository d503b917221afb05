// The window, its keys, fullscreen switching and settings.ini.
#include <windows.h>

#include "host/video_settings.h"
#include "host/win32/game_data.h"
#include "host/win32/host_state.h"

// Owns the main window and the state the other parts read from it: whether the program runs, which
// keys are held and whether the window is fullscreen. Messages reach HostWndProc through
// PumpMessages or through the loop of a modal box; keys go on to HostKeys, and the command it
// returns is carried out here. Closing the window only clears HostRunning, so the main loop ends
// by itself and shutdown still finds the window in place. Settings are loaded after the window
// exists and saved at shutdown.
HWND HostWindow = nullptr;
bool HostRunning = true;
HostKeyboard HostKeys;
bool HostFullscreen = false;
bool HostDebugTiming = false;

namespace {

const wchar_t kClassName[] = L"QuillrockRU";
const wchar_t kTitle[] = L"Quillrock";
constexpr int kClientWidth = 768; // three times 256 x 224
constexpr int kClientHeight = 672;
// The smallest client area: the console's picture at one pixel per dot. Every on-screen message
// has room there.
constexpr int kMinClientWidth = 256;
constexpr int kMinClientHeight = 224;

WINDOWPLACEMENT HostSavedPlacement = [] {
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement fails unless the length is filled in beforehand.
    placement.length = sizeof placement;
    return placement;
}();

std::wstring SettingsPath() { return HostFilePath(kSettingsFile); }

void InvalidateAll() { InvalidateRect(HostWindow, nullptr, FALSE); }

SIZE MinWindowSize()
{
    RECT rect = {0, 0, kMinClientWidth, kMinClientHeight};
    // The limit is meant for the client area, so the borders and the title bar are added to it.
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// Sizes set by a program or the window system, not only by dragging the frame, stop at the
// smallest window too; a minimised window and the fullscreen window are left alone.
void KeepMinimumSize(HWND window, WINDOWPOS &position)
{
    if (HostFullscreen || (position.flags & SWP_NOSIZE) || IsIconic(window))
        return;
    const SIZE least = MinWindowSize();
    // Each side is raised on its own: if the least size were 272 x 263, a request for 200 x 500
    // would become 272 x 500.
    position.cx = position.cx < least.cx ? least.cx : position.cx;
    position.cy = position.cy < least.cy ? least.cy : position.cy;
}

void RunKeyCommand(KeyCommand command)
{
    switch (command) {
    case KeyCommand::None: break;
    case KeyCommand::ShowHelp: ShowHelp(); break;
    case KeyCommand::CycleFilter: CycleFilter(); break;
    case KeyCommand::QuickSave: QuickSave(); break;
    case KeyCommand::QuickLoad: QuickLoad(); break;
    case KeyCommand::ToggleFullscreen: SetFullscreen(!HostFullscreen); break;
    }
}

LRESULT CALLBACK HostWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint also marks the area as painted; without it Windows would send WM_PAINT again
        // and again.
        HDC dc = BeginPaint(window, &paint);
        HostPresentFrame(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_CLOSE:
        HostRunning = false;
        return 0;
    case WM_ERASEBKGND:
        // Claims that the background is erased. HostPresentFrame covers the whole client area
        // anyway, and erasing first would flicker.
        return 1;
    case WM_TIMER:
        // The timer also arrives while a modal loop holds up the main loop, and so the save RAM is
        // still observed then.
        if (!IsSaveRamTimer(wParam))
            break;
        ObserveSaveRam();
        return 0;
    case WM_ENDSESSION:
        // The process ends once this returns: the game's save goes to the disk first.
        if (wParam)
            FlushSaveRam();
        return 0;
    case WM_GETMINMAXINFO:
        if (!HostFullscreen)
            reinterpret_cast<MINMAXINFO *>(lParam)->ptMinTrackSize = {MinWindowSize().cx, MinWindowSize().cy};
        return 0;
    case WM_WINDOWPOSCHANGING:
        KeepMinimumSize(window, *reinterpret_cast<WINDOWPOS *>(lParam));
        // The corrected size is in the structure itself, and the default handling goes on with it.
        break;
    default: {
        const KeyMessageResult result = HostKeys.Handle(message, wParam, uintptr_t(lParam));
        RunKeyCommand(result.command);
        // The command runs either way; a key that is not marked as handled still gets the system's
        // usual treatment.
        if (result.handled)
            return 0;
        break;
    }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

bool CreateHostWindow(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // The picture is scaled to the window, so any change of size has to repaint all of it and not
    // just the strip that was uncovered.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = HostWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);

    RECT rect = {0, 0, kClientWidth, kClientHeight};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    HostWindow = CreateWindowExW(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                 rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance,
                                 nullptr);
    // A failed class registration shows up here too, since the window cannot be created without
    // its class.
    if (!HostWindow)
        return false;
    ShowWindow(HostWindow, SW_SHOWNORMAL);
    return true;
}

void SetFullscreen(bool on)
{
    // Repeating the current state must do nothing: a second switch to fullscreen would overwrite
    // the saved placement with the fullscreen one and hide the cursor twice, and ShowCursor counts
    // its calls.
    if (on == HostFullscreen)
        return;
    // Set before the window is touched, because SetWindowPos sends WM_WINDOWPOSCHANGING while it
    // runs and KeepMinimumSize reads this flag.
    HostFullscreen = on;
    if (on) {
        // Must come before the style and size change, while the window still has the placement to
        // return to.
        GetWindowPlacement(HostWindow, &HostSavedPlacement);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(HostWindow, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT &r = monitor.rcMonitor;
        SetWindowLongW(HostWindow, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        // The area is the whole monitor, taskbar included. SWP_FRAMECHANGED makes the new style
        // take effect on the frame.
        SetWindowPos(HostWindow, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_NOZORDER);
        ShowCursor(FALSE);
    } else {
        SetWindowLongW(HostWindow, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        SetWindowPlacement(HostWindow, &HostSavedPlacement);
        // Moves and resizes nothing; it only makes Windows apply the restored frame.
        SetWindowPos(HostWindow, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
        ShowCursor(TRUE);
    }
    InvalidateAll();
}

void LoadSettings()
{
    const std::wstring path = SettingsPath();
    const VideoSettings settings = ReadVideoSettings([&](const char16_t *key, int fallback) {
        // A missing file or key yields the fallback, so the first run needs no settings file. The
        // path includes a folder because Windows looks for a bare name in its own directory.
        return int(GetPrivateProfileIntW(Wide(kVideoSection).c_str(), Wide(key).c_str(), fallback, path.c_str()));
    });
    HostFilter = settings.filter;
    // Needs the window, so CreateHostWindow must have succeeded before this.
    if (settings.fullscreen)
        SetFullscreen(true);
}

void SaveSettings()
{
    const std::wstring path = SettingsPath();
    WriteVideoSettings({HostFilter, HostFullscreen}, [&](const char16_t *key, const std::u16string &value) {
        WritePrivateProfileStringW(Wide(kVideoSection).c_str(), Wide(key).c_str(), Wide(value).c_str(), path.c_str());
    });
}

void PumpMessages()
{
    MSG message;
    // Takes what is waiting and returns at once when the queue is empty, so the game's frames are
    // not held up. There is no test for WM_QUIT, as HostRunning is what ends the program.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
