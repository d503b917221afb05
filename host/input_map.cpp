/*
 * Turns held keys and pad readings into one 16-bit mask, then answers single-button queries from
 * it. PollJoypadMask builds the mask through the two binding tables, and JoypadState later picks
 * one bit out of it. Nothing is stored here, so the caller carries the mask from poll to query.
 */
#include "host/input_map.h"

namespace {

// libretro joypad ids.
enum : int { B = 0, Y = 1, Select = 2, Start = 3, Up = 4, Down = 5, Left = 6, Right = 7, A = 8, X = 9, L = 10, R = 11 };

struct Binding {
    uint16_t source; // a virtual-key code or a pad button flag
    int id;
};

constexpr Binding kKeys[] = {
    {kVkUp, Up}, {kVkDown, Down}, {kVkLeft, Left}, {kVkRight, Right},
    {'V', A}, {'C', B}, {'D', X}, {'X', Y}, {'A', L}, {'S', R},
    {kVkSpace, Start}, {kVkReturn, Select},
};

// The face buttons cross over: pad A presses joypad B and pad X presses joypad Y, and the reverse.
constexpr Binding kPadButtons[] = {
    {kPadDpadUp, Up}, {kPadDpadDown, Down}, {kPadDpadLeft, Left}, {kPadDpadRight, Right},
    {kPadA, B}, {kPadB, A}, {kPadX, Y}, {kPadY, X},
    {kPadLeftShoulder, L}, {kPadRightShoulder, R}, {kPadBack, Select}, {kPadStart, Start},
};

constexpr uint16_t Bit(int id) { return uint16_t(1u << id); }

} // namespace

uint16_t KeyboardJoypadMask(const uint8_t keyState[256])
{
    uint16_t mask = 0;
    for (const Binding &key : kKeys)
        if (keyState[key.source])
            mask |= Bit(key.id);
    return mask;
}

uint16_t PadJoypadMask(const PadReading &pad)
{
    uint16_t mask = 0;
    for (const Binding &button : kPadButtons)
        if (pad.buttons & button.source)
            mask |= Bit(button.id);
    // The stick adds to the D-pad bits, and each axis is tested separately, so a diagonal sets two
    // directions.
    if (pad.thumbLX < -kStickThreshold)
        mask |= Bit(Left);
    if (pad.thumbLX > kStickThreshold)
        mask |= Bit(Right);
    if (pad.thumbLY > kStickThreshold)
        mask |= Bit(Up);
    if (pad.thumbLY < -kStickThreshold)
        mask |= Bit(Down);
    return mask;
}

int16_t JoypadState(uint16_t mask, unsigned port, unsigned device, unsigned index, unsigned id)
{
    if (port != 0 || device != 1 || index != 0 || id > 15)
        return 0;
    // With mask 0x0101, ids 0 and 8 give 1 and the others give 0.
    return int16_t((mask >> id) & 1);
}

uint16_t PollJoypadMask(bool active, const uint8_t keyState[256],
                        const std::function<bool(unsigned pad, PadReading &reading)> &readPad)
{
    if (!active)
        return 0;
    uint16_t mask = KeyboardJoypadMask(keyState);
    for (unsigned pad = 0; pad < kPadCount; ++pad) {
        // Zeroed anew for each pad, so no buttons carry over from the previous one.
        PadReading reading{};
        if (readPad(pad, reading))
            mask |= PadJoypadMask(reading);
    }
    return mask;
}
