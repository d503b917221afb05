// The keyboard and the XInput pads as one joypad: a mask of libretro joypad ids (bit n = id n).
#pragma once
#include <cstdint>
#include <functional>

// Virtual-key codes of the game keys (the platform's values).
constexpr uint8_t kVkReturn = 0x0D;
constexpr uint8_t kVkSpace = 0x20;
constexpr uint8_t kVkLeft = 0x25;
constexpr uint8_t kVkUp = 0x26;
constexpr uint8_t kVkRight = 0x27;
constexpr uint8_t kVkDown = 0x28;

// XInput pad button flags and the left stick's dead zone (strict: exactly 16000 does not press).
constexpr uint16_t kPadDpadUp = 0x0001;
constexpr uint16_t kPadDpadDown = 0x0002;
constexpr uint16_t kPadDpadLeft = 0x0004;
constexpr uint16_t kPadDpadRight = 0x0008;
constexpr uint16_t kPadStart = 0x0010;
constexpr uint16_t kPadBack = 0x0020;
constexpr uint16_t kPadLeftShoulder = 0x0100;
constexpr uint16_t kPadRightShoulder = 0x0200;
constexpr uint16_t kPadA = 0x1000;
constexpr uint16_t kPadB = 0x2000;
constexpr uint16_t kPadX = 0x4000;
constexpr uint16_t kPadY = 0x8000;
constexpr int kStickThreshold = 16000;

struct PadReading {
    uint16_t buttons;
    int16_t thumbLX, thumbLY;
};

// Held keys (256 entries by virtual-key code) to joypad ids.
uint16_t KeyboardJoypadMask(const uint8_t keyState[256]);
// One connected pad to joypad ids.
uint16_t PadJoypadMask(const PadReading &pad);
// The input-state answer: only port 0, the joypad device (1), index 0 and ids 0-15 read the mask.
int16_t JoypadState(uint16_t mask, unsigned port, unsigned device, unsigned index, unsigned id);

// The number of XInput user indices read at each poll.
constexpr unsigned kPadCount = 4;

// The mask of one input poll. While the program is inactive every control reads as released and
// no pad is read; else the held keys and each connected pad (readPad answers false for a pad that
// is not connected) are ORed together.
uint16_t PollJoypadMask(bool active, const uint8_t keyState[256],
                        const std::function<bool(unsigned pad, PadReading &reading)> &readPad);
