// The window, its keys, fullscreen switching and settings.ini.
#include <windows.h>

#include "host/win32/game_data.h"
#include "host/win32/host_state.h"

HWND HostWindow = nullptr;
bool HostRunning = true;
bool HostActive = true;
uint8_t HostKeyState[256] = {};
bool HostFullscreen = false;
bool HostDebugTiming = false;

namespace {

const wchar_t kClassName[] = L"QuillrockRU";
const wchar_t kTitle[] = L"Quillrock";
const wchar_t kSection[] = L"video";
constexpr int kClientWidth = 768; // three times 256 x 224
constexpr int kClientHeight = 672;
constexpr LPARAM kAutoRepeatBit = LPARAM(1) << 30;

WINDOWPLACEMENT HostSavedPlacement = [] {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    return placement;
}();

std::wstring SettingsPath() { return HostFilePath(L"settings.ini"); }

void ClearKeys() { ZeroMemory(HostKeyState, sizeof HostKeyState); }

void InvalidateAll() { InvalidateRect(HostWindow, nullptr, FALSE); }

void OnKeyDown(WPARAM key, LPARAM flags)
{
    HostKeyState[key & 0xFF] = 1;
    if (flags & kAutoRepeatBit)
        return;
    switch (key) {
    case VK_F1: ShowHelp(); break;
    case VK_F2: CycleFilter(); break;
    case VK_F5: QuickSave(); break;
    case VK_F9: QuickLoad(); break;
    case VK_F11: SetFullscreen(!HostFullscreen); break;
    }
}

LRESULT CALLBACK HostWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        HostPresentFrame(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_CLOSE:
        HostRunning = false;
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_ACTIVATEAPP:
        HostActive = wParam != 0;
        if (!HostActive)
            ClearKeys();
        return 0;
    case WM_KILLFOCUS:
        ClearKeys();
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(wParam, lParam);
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        HostKeyState[wParam & 0xFF] = 0;
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_RETURN) {
            if (!(lParam & kAutoRepeatBit))
                SetFullscreen(!HostFullscreen);
            return 0;
        }
        if (wParam == VK_F10)
            return 0;
        break;
    case WM_SYSCHAR:
        if (wParam == L'\r')
            return 0;
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

bool CreateHostWindow(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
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
    if (!HostWindow)
        return false;
    ShowWindow(HostWindow, SW_SHOWNORMAL);
    return true;
}

void SetFullscreen(bool on)
{
    if (on == HostFullscreen)
        return;
    HostFullscreen = on;
    if (on) {
        GetWindowPlacement(HostWindow, &HostSavedPlacement);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(HostWindow, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT &r = monitor.rcMonitor;
        SetWindowLongW(HostWindow, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        SetWindowPos(HostWindow, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_NOZORDER);
        ShowCursor(FALSE);
    } else {
        SetWindowLongW(HostWindow, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        SetWindowPlacement(HostWindow, &HostSavedPlacement);
        SetWindowPos(HostWindow, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
        ShowCursor(TRUE);
    }
    InvalidateAll();
}

void LoadSettings()
{
    const std::wstring path = SettingsPath();
    HostFilter = FilterFromSetting(int(GetPrivateProfileIntW(kSection, L"filter", kDefaultFilter, path.c_str())));
    if (GetPrivateProfileIntW(kSection, L"fullscreen", 1, path.c_str()) != 0)
        SetFullscreen(true);
}

void SaveSettings()
{
    const std::wstring path = SettingsPath();
    WritePrivateProfileStringW(kSection, L"fullscreen", HostFullscreen ? L"1" : L"0", path.c_str());
    WritePrivateProfileStringW(kSection, L"filter", std::to_wstring(HostFilter).c_str(), path.c_str());
}

void PumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
