#include "host/key_messages.h"

#include <cstring>

namespace {

constexpr KeyMessageResult kHandled{true, KeyCommand::None};
constexpr KeyMessageResult kDefault{false, KeyCommand::None};

KeyCommand FunctionKeyCommand(uintptr_t key)
{
    switch (key) {
    case kVkF1: return KeyCommand::ShowHelp;
    case kVkF2: return KeyCommand::CycleFilter;
    case kVkF5: return KeyCommand::QuickSave;
    case kVkF9: return KeyCommand::QuickLoad;
    case kVkF11: return KeyCommand::ToggleFullscreen;
    default: return KeyCommand::None;
    }
}

bool IsRepeat(uintptr_t lParam) { return (lParam & kKeyRepeatFlag) != 0; }

} // namespace

KeyMessageResult HostKeyboard::Handle(unsigned message, uintptr_t wParam, uintptr_t lParam)
{
    switch (message) {
    case kWmActivateApp:
        active = wParam != 0;
        if (!active)
            std::memset(held, 0, sizeof held);
        return kHandled;
    case kWmKillFocus:
        // A key released while another window has the focus never sends its key-up here.
        std::memset(held, 0, sizeof held);
        return kHandled;
    case kWmKeyDown:
        held[wParam & 0xFF] = 1;
        return {true, IsRepeat(lParam) ? KeyCommand::None : FunctionKeyCommand(wParam)};
    case kWmKeyUp:
    case kWmSysKeyUp:
        held[wParam & 0xFF] = 0;
        return kHandled;
    case kWmSysKeyDown:
        // Keys with Alt held do not count as game keys.
        if (wParam == kVkEnter)
            return {true, IsRepeat(lParam) ? KeyCommand::None : KeyCommand::ToggleFullscreen};
        if (wParam == kVkF10)
            return kHandled; // no menu mode
        return kDefault;     // Alt+F4 closes through the default procedure
    case kWmSysChar:
        return wParam == u'\r' ? kHandled : kDefault; // no beep after Alt+Enter
    default:
        return kDefault;
    }
}
