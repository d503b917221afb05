// The window's key and focus messages without the window: the held keys, whether the program is
// the active one, and the command that a key-down asks for.
#pragma once
#include <cstdint>

// Window message numbers and virtual-key codes (the platform's values).
constexpr unsigned kWmKillFocus = 0x0008;
constexpr unsigned kWmActivateApp = 0x001C;
constexpr unsigned kWmKeyDown = 0x0100;
constexpr unsigned kWmKeyUp = 0x0101;
constexpr unsigned kWmSysKeyDown = 0x0104;
constexpr unsigned kWmSysKeyUp = 0x0105;
constexpr unsigned kWmSysChar = 0x0106;

constexpr uint8_t kVkF1 = 0x70;
constexpr uint8_t kVkF2 = 0x71;
constexpr uint8_t kVkF5 = 0x74;
constexpr uint8_t kVkF9 = 0x78;
constexpr uint8_t kVkF10 = 0x79;
constexpr uint8_t kVkF11 = 0x7A;
constexpr uint8_t kVkEnter = 0x0D;

// Bit 30 of a key message's lParam: the key was already down (an auto-repeat).
constexpr uint32_t kKeyRepeatFlag = 1u << 30;

enum class KeyCommand { None, ShowHelp, CycleFilter, QuickSave, QuickLoad, ToggleFullscreen };

struct KeyMessageResult {
    bool handled;       // true: the window procedure returns 0; false: the default procedure runs
    KeyCommand command; // to carry out after the state change
};

struct HostKeyboard {
    uint8_t held[256] = {}; // 1 while the key with that virtual-key code (low 8 bits) is down
    bool active = true;     // false while another application is active

    // Any message; those outside the list above are not handled and change nothing.
    KeyMessageResult Handle(unsigned message, uintptr_t wParam, uintptr_t lParam);
};
