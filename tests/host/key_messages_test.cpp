/*
 * Feeds platform key and focus messages into HostKeyboard::Handle and checks both the result and
 * the state it leaves. A result carries two separate answers: whether the message was handled, and
 * which KeyCommand it asks for. The state, held and active, builds up from message to message, so
 * the order of calls matters and table rows start with a new HostKeyboard. lParam tells a first
 * press from a repeat, while wParam names the key or, for activation, says whether the program
 * becomes active.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/key_messages.h"

namespace {

// Window messages and key-message flags as the platform sends them.
constexpr unsigned kKillFocus = 0x0008, kActivateApp = 0x001C, kKeyDown = 0x0100, kKeyUp = 0x0101,
                   kChar = 0x0102, kSysKeyDown = 0x0104, kSysKeyUp = 0x0105, kSysChar = 0x0106, kPaint = 0x000F;
constexpr uintptr_t kFirstPress = 0x00000001;  // repeat count 1, bit 30 clear
constexpr uintptr_t kRepeat = 0x40000001;      // bit 30: the key was already down
constexpr uintptr_t kAltFirst = 0x20000001;    // bit 29: Alt held
constexpr uintptr_t kAltRepeat = 0x60000001;
// Bits 30 and 31 are both set: the key was down and is now going up.
constexpr uintptr_t kRelease = 0xC0000001;

struct Step {
    unsigned message;
    uintptr_t wParam, lParam;
};

// Runs the steps in order on one keyboard, so a key pressed in one step is still held in the next.
// None is dropped, so the list shows how many commands came and in what order, not which step gave
// them.
std::vector<KeyCommand> Commands(HostKeyboard &keys, const std::vector<Step> &steps)
{
    std::vector<KeyCommand> commands;
    for (const Step &s : steps) {
        const KeyMessageResult r = keys.Handle(s.message, s.wParam, s.lParam);
        if (r.command != KeyCommand::None)
            commands.push_back(r.command);
    }
    return commands;
}

TEST(KeyMessages, FunctionKeysActOnTheFirstKeyDownOnly)
{
    const std::pair<uintptr_t, KeyCommand> cases[] = {
        {0x70, KeyCommand::ShowHelp},  {0x71, KeyCommand::CycleFilter},      {0x74, KeyCommand::QuickSave},
        {0x78, KeyCommand::QuickLoad}, {0x7A, KeyCommand::ToggleFullscreen},
        {0x72, KeyCommand::None},      {'V', KeyCommand::None}, // F3 and a game key ask for nothing
    };
    for (auto [key, command] : cases) {
        HostKeyboard keys;
        const KeyMessageResult first = keys.Handle(kKeyDown, key, kFirstPress);
        // Keys that ask for nothing, 0x72 and 'V', must be handled too: handled does not depend on
        // there being a command.
        EXPECT_TRUE(first.handled) << key;
        EXPECT_EQ(first.command, command) << key;
        const KeyMessageResult repeat = keys.Handle(kKeyDown, key, kRepeat);
        EXPECT_TRUE(repeat.handled) << key;
        EXPECT_EQ(repeat.command, KeyCommand::None) << key;
        // A flag, not a count: the repeat leaves it at 1.
        EXPECT_EQ(keys.held[key], 1) << key;
    }
}

TEST(KeyMessages, HoldingF5SavesOnceAndAltEnterTogglesOnce)
{
    HostKeyboard keys;
    // Six messages give two saves: the first press and the press after the release. The three
    // repeats between them give None.
    const std::vector<Step> heldF5 = {{kKeyDown, 0x74, kFirstPress}, {kKeyDown, 0x74, kRepeat},
                                      {kKeyDown, 0x74, kRepeat},     {kKeyDown, 0x74, kRepeat},
                                      {kKeyUp, 0x74, kRelease},      {kKeyDown, 0x74, kFirstPress}};
    EXPECT_EQ(Commands(keys, heldF5), (std::vector<KeyCommand>{KeyCommand::QuickSave, KeyCommand::QuickSave}));

    const std::vector<Step> heldAltEnter = {{kSysKeyDown, 0x0D, kAltFirst}, {kSysKeyDown, 0x0D, kAltRepeat},
                                            {kSysKeyDown, 0x0D, kAltRepeat}, {kSysKeyUp, 0x0D, kRelease}};
    EXPECT_EQ(Commands(keys, heldAltEnter), (std::vector<KeyCommand>{KeyCommand::ToggleFullscreen}));
}

TEST(KeyMessages, SystemKeysGoToTheDefaultProcedureExceptAltEnterAndF10)
{
    struct Case {
        unsigned message;
        uintptr_t wParam;
        bool handled;
    };
    const Case cases[] = {
        {kSysKeyDown, 0x0D, true},  // Alt+Enter
        {kSysKeyDown, 0x79, true},  // F10: no menu mode
        {kSysKeyDown, 0x73, false}, // Alt+F4 closes the window
        {kSysKeyDown, 'V', false},
        {kSysChar, '\r', true},     // no beep after Alt+Enter
        {kSysChar, 'x', false},
        {kSysKeyUp, 0x12, true},
        {kChar, 'v', false},
        {kPaint, 0, false},
    };
    for (const Case &c : cases) {
        HostKeyboard keys;
        // kAltFirst goes to each row, even kPaint, so the rows differ in message and wParam alone.
        const KeyMessageResult r = keys.Handle(c.message, c.wParam, kAltFirst);
        EXPECT_EQ(r.handled, c.handled) << std::hex << c.message << " " << c.wParam;
        EXPECT_EQ(keys.held[c.wParam & 0xFF], 0) << "keys with Alt are not game keys";
        // A new keyboard starts active, and none of these messages changes that.
        EXPECT_TRUE(keys.active);
    }
}

TEST(KeyMessages, KeyUpReleasesByTheLowEightBits)
{
    HostKeyboard keys;
    // 0x0141 & 0xFF is 0x41, the entry that the release with plain 0x41 clears below.
    keys.Handle(kKeyDown, 0x0141, kFirstPress); // only the low 8 bits name the key
    keys.Handle(kKeyDown, 0x25, kFirstPress);
    EXPECT_EQ(keys.held[0x41], 1);
    EXPECT_EQ(keys.held[0x25], 1);
    keys.Handle(kKeyUp, 0x41, kRelease);
    EXPECT_EQ(keys.held[0x41], 0);
    EXPECT_EQ(keys.held[0x25], 1);
    keys.Handle(kSysKeyUp, 0x25, kRelease); // released while Alt is down
    EXPECT_EQ(keys.held[0x25], 0);
}

TEST(KeyMessages, LeavingTheWindowReleasesEveryKey)
{
    struct Case {
        const char *what;
        unsigned message;
        uintptr_t wParam;
        bool activeAfter;
    };
    // Both messages clear the held keys, but kActivateApp with wParam 0 also clears active; losing
    // the focus leaves it set.
    const Case cases[] = {
        {"another application activated", kActivateApp, 0, false},
        {"focus lost within the program", kKillFocus, 0, true},
    };
    for (const Case &c : cases) {
        HostKeyboard keys;
        for (uintptr_t key : {uintptr_t(0x25), uintptr_t(0x26), uintptr_t('V'), uintptr_t(0x20)})
            keys.Handle(kKeyDown, key, kFirstPress);
        EXPECT_TRUE(keys.Handle(c.message, c.wParam, 0).handled) << c.what;
        EXPECT_EQ(keys.active, c.activeAfter) << c.what;
        for (int key = 0; key < 256; ++key)
            ASSERT_EQ(keys.held[key], 0) << c.what << ": key " << key;
        // Back in the program: the keys released elsewhere stay released.
        keys.Handle(kActivateApp, 1, 0);
        EXPECT_TRUE(keys.active) << c.what;
        EXPECT_EQ(keys.held[0x25] | keys.held[0x26] | keys.held['V'] | keys.held[0x20], 0) << c.what;
    }
}

TEST(KeyMessages, ActivationKeepsTheKeysHeldNow)
{
    HostKeyboard keys;
    keys.Handle(kKeyDown, 'C', kFirstPress);
    // Activation by itself must not clear held; that belongs to leaving.
    keys.Handle(kActivateApp, 1, 0);
    EXPECT_TRUE(keys.active);
    EXPECT_EQ(keys.held['C'], 1);
}

} // namespace
