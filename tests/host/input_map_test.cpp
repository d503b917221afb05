/*
 * Checks the way from key states and pad readings to one mask of button bits, and from that mask
 * to the answer for a single button. Keyboard and pads are mapped separately; the poll then
 * combines the keyboard with every connected pad, or gives an empty mask while the program is
 * inactive.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/input_map.h"

namespace {

// libretro joypad ids as bits.
constexpr uint16_t kB = 1 << 0, kY = 1 << 1, kSelect = 1 << 2, kStart = 1 << 3, kUp = 1 << 4, kDown = 1 << 5,
                   kLeft = 1 << 6, kRight = 1 << 7, kA = 1 << 8, kX = 1 << 9, kL = 1 << 10, kR = 1 << 11;

TEST(Keyboard, EachGameKeySetsItsButton)
{
    // Windows virtual-key codes: 0x25 to 0x28 are left, up, right and down, 0x20 is space, 0x0D is
    // Enter, and letters use their uppercase ASCII code.
    const std::pair<int, uint16_t> cases[] = {
        {0x26, kUp}, {0x28, kDown}, {0x25, kLeft}, {0x27, kRight}, {'V', kA}, {'C', kB},
        {'D', kX},   {'X', kY},     {'A', kL},     {'S', kR},      {0x20, kStart}, {0x0D, kSelect},
    };
    for (auto [key, bit] : cases) {
        uint8_t keys[256] = {};
        keys[key] = 1;
        EXPECT_EQ(KeyboardJoypadMask(keys), bit) << key;
    }
    uint8_t none[256] = {};
    none['Z'] = none['Q'] = none[0x70] = 1; // not game keys
    EXPECT_EQ(KeyboardJoypadMask(none), 0);
}

TEST(Keyboard, KeysCombineAndOppositesAreNotFiltered)
{
    uint8_t keys[256] = {};
    keys[0x20] = keys[0x0D] = keys[0x25] = keys[0x27] = 1;
    EXPECT_EQ(KeyboardJoypadMask(keys), kStart | kSelect | kLeft | kRight);
}

TEST(Pad, ButtonsMapToTheSnesLayout)
{
    // The button bits are XInput's. Face buttons map by position, not by letter: 0x1000 is the
    // pad's lower button A and becomes the SNES B.
    const std::pair<uint16_t, uint16_t> cases[] = {
        {0x0001, kUp}, {0x0002, kDown}, {0x0004, kLeft}, {0x0008, kRight}, {0x1000, kB}, {0x2000, kA},
        {0x4000, kY},  {0x8000, kX},    {0x0100, kL},    {0x0200, kR},     {0x0020, kSelect}, {0x0010, kStart},
        {0x0040, 0},   {0x0080, 0}, // stick clicks are not used
    };
    for (auto [button, bit] : cases)
        EXPECT_EQ(PadJoypadMask({button, 0, 0}), bit) << button;
}

TEST(Pad, LeftStickPressesOnlyBeyondTheThreshold)
{
    struct Case {
        int16_t lx, ly;
        uint16_t mask;
    };
    // The threshold itself does not press: 16000 gives nothing, 16001 does. Positive ly is up. The
    // last case takes both axes to the ends of int16_t, where -32768 has no positive counterpart
    // in 16 bits.
    const Case cases[] = {
        {-16000, 0, 0}, {-16001, 0, kLeft}, {16000, 0, 0}, {16001, 0, kRight},
        {0, 16000, 0},  {0, 16001, kUp},    {0, -16000, 0}, {0, -16001, kDown},
        {-32768, 32767, kLeft | kUp},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PadJoypadMask({0, c.lx, c.ly}), c.mask) << c.lx << "," << c.ly;
}

TEST(InputState, OnlyTheFirstJoypadReadsTheMask)
{
    const uint16_t mask = kB | kR;
    // After the mask come port, device, index and button id, in libretro's order. The mask has
    // bits 0 and 11 set, so id 1 reads 0.
    EXPECT_EQ(JoypadState(mask, 0, 1, 0, 0), 1);
    EXPECT_EQ(JoypadState(mask, 0, 1, 0, 11), 1);
    EXPECT_EQ(JoypadState(mask, 0, 1, 0, 1), 0);
    EXPECT_EQ(JoypadState(mask, 1, 1, 0, 0), 0);  // port 1
    EXPECT_EQ(JoypadState(mask, 0, 2, 0, 0), 0);  // a mouse
    EXPECT_EQ(JoypadState(mask, 0, 1, 1, 0), 0);  // index 1
    // Bit 15 is the mask's last; id 16 must read as released even with all bits set.
    EXPECT_EQ(JoypadState(0xFFFF, 0, 1, 0, 15), 1);
    EXPECT_EQ(JoypadState(0xFFFF, 0, 1, 0, 16), 0);
}

} // namespace

namespace {

TEST(InputPoll, InactiveProgramReadsEveryControlAsReleased)
{
    uint8_t keys[256] = {};
    keys[0x26] = keys['V'] = 1;
    int padReads = 0;
    const auto connectedPad = [&](unsigned, PadReading &reading) {
        ++padReads;
        reading = {0x0010, -32768, 0}; // Start and the stick fully left
        return true;
    };
    EXPECT_EQ(PollJoypadMask(false, keys, connectedPad), 0);
    EXPECT_EQ(padReads, 0) << "no pad is read while inactive";
    // Up and A come from the keyboard, Start and left from the pads; four equal readings are
    // merged by OR, so they count once.
    EXPECT_EQ(PollJoypadMask(true, keys, connectedPad), kUp | kA | kStart | kLeft);
    EXPECT_EQ(padReads, 4);
}

TEST(InputPoll, EveryConnectedPadOfFourAddsItsButtons)
{
    const uint8_t keys[256] = {};
    std::vector<unsigned> asked;
    const auto pads = [&](unsigned pad, PadReading &reading) {
        asked.push_back(pad);
        if (pad == 1) {
            reading = {0x1000, 0, 0}; // A: B
            return true;
        }
        if (pad == 3) {
            reading = {0x0200, 0, -20000}; // right shoulder, stick down
            return true;
        }
        // The reading is filled although the call fails, so only the return value can keep these
        // buttons out of the mask.
        reading = {0xFFFF, 32767, 32767}; // not connected: must not count
        return false;
    };
    EXPECT_EQ(PollJoypadMask(true, keys, pads), kB | kR | kDown);
    EXPECT_EQ(asked, (std::vector<unsigned>{0, 1, 2, 3}));
}

} // namespace
