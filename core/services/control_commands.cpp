/*
 * Turns the text of a control mapping into a ControlCommand. KzvParseCommandName picks a form by
 * its leading words and passes a Cursor to the parser for that form, which consumes the text from
 * left to right and packs numbers, flags and masks into the command's bytes. Text that fits no
 * form yields a copy of kRejected. A multi definition also changes shared state: its steps go
 * through KzvParseCommandName again, are appended to MultiList, and the command returned holds
 * their index. MULTI# references are checked against that list, so a definition must be parsed
 * before texts that refer to it.
 */
#include "core/services/control_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// TakeWordList tries entries in array order, so that order is part of the accepted syntax. A word
// that begins with another must come first: with "L" ahead of "Left", the text "Left" would lose
// its L and leave "eft" unmatched.
struct NamedBit {
    const char *Name;
    uint16_t Bit;
};

// Joypad buttons in the order a description lists them.
constexpr NamedBit kJoypadButtons[] = {
    {"Up", 0x0800}, {"Down", 0x0400}, {"Left", 0x0200}, {"Right", 0x0100}, {"A", 0x0080},  {"B", 0x8000},
    {"X", 0x0040},  {"Y", 0x4000},    {"L", 0x0020},    {"R", 0x0010},     {"Start", 0x1000}, {"Select", 0x2000},
};
// Axis pairs: bit 0 inverted, bits 1-3 the pair (Left/Right, Up/Down, Y/A, X/B, L/R).
constexpr const char *kAxisPairs[] = {"Left/Right ", "Right/Left ", "Up/Down ", "Down/Up ", "Y/A ",
                                      "A/Y ",        "X/B ",        "B/X ",     "L/R ",     "R/L "};
constexpr NamedBit kScopeButtons[] = {{"Fire", 0x01}, {"Cursor", 0x02}, {"ToggleTurbo", 0x04}, {"Pause", 0x08}};
constexpr uint8_t kScopeAimOffscreen = 0x10;
// Bit 0 is left free because ParseJustifier stores the gun number there.
constexpr NamedBit kJustifierButtons[] = {{"Trigger", 0x02}, {"Start", 0x04}};
constexpr uint8_t kJustifierAimOffscreen = 0x08;
constexpr NamedBit kPointerDevices[] = {{"Mouse1", 0x01},     {"Mouse2", 0x02},     {"Superscope", 0x04},
                                        {"Justifier1", 0x08}, {"Justifier2", 0x10}, {"MacsRifle", 0x20}};
// The index is the value stored in the command, where it takes two bits.
constexpr const char *kSpeedNames[4] = {"Var", "Slow", "Med", "Fast"};

// A cursor over the description text.
struct Cursor {
    // Only a view: the caller's text must outlive the cursor.
    std::string_view Text;
    size_t Pos = 0;

    bool AtEnd() const { return Pos >= Text.size(); }
    char Peek() const { return AtEnd() ? '\0' : Text[Pos]; }
    // The clamp keeps substr from throwing should Pos ever lie past the end.
    std::string_view Rest() const { return Text.substr(std::min(Pos, Text.size())); }
    bool Take(std::string_view word)
    {
        // A failed match leaves Pos alone, so a caller can try one word after another at the same
        // place.
        if (Rest().substr(0, word.size()) != word)
            return false;
        Pos += word.size();
        return true;
    }
    bool TakeChar(char c)
    {
        // Peek also gives '\0' at the end, so AtEnd is needed to tell a real NUL character from
        // the end of the text.
        if (Peek() != c || AtEnd())
            return false;
        ++Pos;
        return true;
    }
    // A digit lo..hi, as its value; -1 when the next character is none.
    int TakeDigit(char lo, char hi)
    {
        const char c = Peek();
        if (AtEnd() || c < lo || c > hi)
            return -1;
        ++Pos;
        // The value is the digit itself, not its offset from lo: '3' in the range '1' to '8' gives
        // 3, and callers subtract 1 to store it from zero.
        return c - '0';
    }
};

// Words from a fixed list, in list order, each optionally followed by '+'; the text must end
// after the last word and not with '+'. Returns the ORed bits, or -1. `seen` counts words taken
// before (a word outside the list that the form allows ahead).
template <size_t N>
int TakeWordList(Cursor &c, const NamedBit (&words)[N], int seen)
{
    int bits = 0;
    bool plus = false;
    // One pass over the list means that order counts and repeats fail: "Up+A" gives 0x0800 |
    // 0x0080 = 0x0880, while in "A+Up" the entry for Up has already been passed, so text is left
    // over and the result is -1.
    for (const NamedBit &w : words) {
        if (c.AtEnd())
            break;
        if (c.Take(w.Name)) {
            bits |= w.Bit;
            ++seen;
            plus = c.TakeChar('+');
        }
    }
    if (!c.AtEnd() || plus || seen == 0)
        return -1;
    return bits;
}

// A decimal number 0-255 without leading zeros ("0" alone allowed), or -1.
int TakeByteNumber(Cursor &c)
{
    if (c.AtEnd() || c.Peek() < '0' || c.Peek() > '9')
        return -1;
    if (c.Peek() == '0') {
        ++c.Pos;
        return (c.Peek() >= '0' && c.Peek() <= '9') ? -1 : 0;
    }
    int value = 0;
    while (!c.AtEnd() && c.Peek() >= '0' && c.Peek() <= '9') {
        value = value * 10 + (c.Peek() - '0');
        // Checking after each digit also rules out overflow: value never exceeds 2559, however
        // long the digit run is.
        if (value > 255)
            return -1;
        ++c.Pos;
    }
    return value;
}

// Compares the whole remaining text, so the speed must come last. The cursor does not move.
int TakeSpeed(Cursor &c)
{
    for (int s = 0; s < 4; ++s)
        if (c.Rest() == kSpeedNames[s])
            return s;
    return -1;
}

ControlCommand Command(uint8_t type)
{
    ControlCommand cmd;
    cmd.Type = type;
    return cmd;
}

const ControlCommand kRejected{};

ControlCommand ParseJoypad(Cursor &c)
{
    const int pad = c.TakeDigit('1', '8');
    if (pad < 0 || !c.TakeChar(' '))
        return kRejected;
    ControlCommand cmd = Command(CommandJoypad);
    cmd.Byte4 = static_cast<uint8_t>(pad - 1);
    if (c.Take("Axis ")) {
        int pair = -1;
        // The index doubles as the encoding: an odd entry is the inverted form of the one before
        // it. The loop condition stops at the first match, because a further Take would eat into
        // the threshold text.
        for (int p = 0; p < 10 && pair < 0; ++p)
            if (c.Take(kAxisPairs[p]))
                pair = p;
        const int tenths = pair < 0 ? -1 : ParseAxisThreshold(c.Rest());
        if (tenths < 0)
            return kRejected;
        cmd.Type = CommandJoypadAxis;
        // The pad keeps bits 0-2 and the pair starts at bit 3. "Joypad1 Axis Up/Down T=50%" has
        // pad 0 and pair 2, so Byte4 is 0x10 and Byte5 is 127.
        cmd.Byte4 = static_cast<uint8_t>(cmd.Byte4 | (pair << 3));
        cmd.Byte5 = KzvThresholdByte(tenths);
        return cmd;
    }
    const bool toggle = c.Take("Toggle");
    const bool sticky = c.Take("Sticky");
    const bool turbo = c.Take("Turbo");
    // Toggle is accepted only together with Sticky or Turbo. The three words must appear in the
    // order they are taken here, without spaces between them.
    if (toggle && !sticky && !turbo)
        return kRejected;
    if ((toggle || sticky || turbo) && !c.TakeChar(' '))
        return kRejected;
    const int mask = TakeWordList(c, kJoypadButtons, 0);
    if (mask < 0)
        return kRejected;
    cmd.Byte4 = static_cast<uint8_t>(cmd.Byte4 | (toggle ? kJoypadToggle : 0) | (turbo ? kJoypadTurbo : 0) |
                                     (sticky ? kJoypadSticky : 0));
    cmd.SetButtons(static_cast<uint16_t>(mask));
    return cmd;
}

ControlCommand ParseMouse(Cursor &c)
{
    const int mouse = c.TakeDigit('1', '2');
    if (mouse < 0 || !c.TakeChar(' '))
        return kRejected;
    uint8_t bits = 0;
    if (c.TakeChar('L'))
        bits |= 0x02;
    if (c.TakeChar('R'))
        bits |= 0x04;
    // L has to precede R: "LR" gives 0x06 for mouse 1, but in "RL" the L is left over and the text
    // is rejected.
    if (!bits || !c.AtEnd())
        return kRejected;
    ControlCommand cmd = Command(CommandMouse);
    cmd.Byte4 = static_cast<uint8_t>((mouse - 1) | bits);
    return cmd;
}

// "AimOffscreen" followed by a space or the end.
bool TakeAimOffscreen(Cursor &c)
{
    const size_t start = c.Pos;
    if (!c.Take("AimOffscreen"))
        return false;
    if (c.AtEnd() || c.TakeChar(' '))
        return true;
    // Rewinds so that the word list sees the whole text: "AimOffscreenFire" then matches none of
    // its words and is rejected.
    c.Pos = start;
    return false;
}

ControlCommand ParseSuperScope(Cursor &c)
{
    const bool offscreen = TakeAimOffscreen(c);
    // Passing 1 for `seen` lets "AimOffscreen" stand alone; without it the empty word list would
    // be rejected.
    const int bits = TakeWordList(c, kScopeButtons, offscreen ? 1 : 0);
    if (bits < 0)
        return kRejected;
    ControlCommand cmd = Command(CommandSuperScope);
    cmd.Byte4 = static_cast<uint8_t>(bits | (offscreen ? kScopeAimOffscreen : 0));
    return cmd;
}

ControlCommand ParseJustifier(Cursor &c)
{
    const int gun = c.TakeDigit('1', '2');
    if (gun < 0 || !c.TakeChar(' '))
        return kRejected;
    const bool offscreen = TakeAimOffscreen(c);
    const int bits = TakeWordList(c, kJustifierButtons, offscreen ? 1 : 0);
    if (bits < 0)
        return kRejected;
    ControlCommand cmd = Command(CommandJustifier);
    // "Justifier2 AimOffscreen Trigger" packs to 0x01 | 0x02 | 0x08 = 0x0B.
    cmd.Byte4 = static_cast<uint8_t>((gun - 1) | bits | (offscreen ? kJustifierAimOffscreen : 0));
    return cmd;
}

ControlCommand ParsePointer(Cursor &c)
{
    const int bits = TakeWordList(c, kPointerDevices, 0);
    if (bits < 0)
        return kRejected;
    ControlCommand cmd = Command(CommandPointer);
    cmd.Byte4 = static_cast<uint8_t>(bits);
    return cmd;
}

// Two-bit signed direction fields: 1 down or right, 3 up or left.
ControlCommand ParseButtonToPointer(Cursor &c)
{
    const int n = c.TakeDigit('1', '8');
    if (n < 0)
        return kRejected;
    int vertical = 0, horizontal = 0;
    if (c.TakeChar('u'))
        vertical = 3;
    else if (c.TakeChar('d'))
        vertical = 1;
    if (c.TakeChar('l'))
        horizontal = 3;
    else if (c.TakeChar('r'))
        horizontal = 1;
    if ((!vertical && !horizontal) || !c.TakeChar(' '))
        return kRejected;
    const int speed = TakeSpeed(c);
    if (speed < 0)
        return kRejected;
    ControlCommand cmd = Command(CommandButtonToPointer);
    // Bits 0-2 hold the number less one, bits 3-4 the speed and bits 5-6 the vertical direction;
    // the horizontal one goes to Byte5. "1ur Med" gives 2 << 3 | 3 << 5 = 0x70 and Byte5 1.
    cmd.Byte4 = static_cast<uint8_t>((n - 1) | (speed << 3) | (vertical << 5));
    cmd.Byte5 = static_cast<uint8_t>(horizontal);
    return cmd;
}

ControlCommand ParseAxisToPointer(Cursor &c)
{
    const int n = c.TakeDigit('1', '8');
    if (n < 0)
        return kRejected;
    bool vertical;
    if (c.TakeChar('h'))
        vertical = false;
    else if (c.TakeChar('v'))
        vertical = true;
    else
        return kRejected;
    if (!c.TakeChar(' '))
        return kRejected;
    const bool inverted = c.TakeChar('-');
    const int speed = TakeSpeed(c);
    if (speed < 0)
        return kRejected;
    ControlCommand cmd = Command(CommandAxisToPointer);
    // "2v -Slow" packs to 0x01 | 0x08 | 0x20 | 0x40 = 0x69.
    cmd.Byte4 = static_cast<uint8_t>((n - 1) | (speed << 3) | (inverted ? 0x20 : 0) | (vertical ? 0x40 : 0));
    return cmd;
}

ControlCommand ParseAxisToButtons(Cursor &c)
{
    const int negative = TakeByteNumber(c);
    if (negative < 0 || !c.TakeChar('/'))
        return kRejected;
    const int positive = TakeByteNumber(c);
    if (positive < 0 || !c.TakeChar(' '))
        return kRejected;
    const int tenths = ParseAxisThreshold(c.Rest());
    if (tenths < 0)
        return kRejected;
    ControlCommand cmd = Command(CommandAxisToButtons);
    cmd.Byte4 = KzvThresholdByte(tenths);
    cmd.Byte5 = static_cast<uint8_t>(negative);
    cmd.Byte6 = static_cast<uint8_t>(positive);
    return cmd;
}

ControlCommand ParseMultiReference(Cursor &c)
{
    // strtoll needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string rest(c.Rest());
    char *end = nullptr;
    errno = 0;
    const long long n = std::strtoll(rest.c_str(), &end, 10);
    // The number must name a multi already in the list. A definition is appended only after its
    // steps are parsed, so it cannot refer to itself: with three multis stored, MULTI#3 inside the
    // fourth is rejected.
    if (end != rest.c_str() + rest.size() || errno == ERANGE || n < 0 ||
        n >= static_cast<long long>(MultiList.size()))
        return kRejected;
    ControlCommand cmd = Command(CommandMulti);
    cmd.SetNumber(static_cast<uint32_t>(n));
    return cmd;
}

// A multi definition: "{a,b;c}" or "+{+a,-b;+c}". The closing brace is the last character; a
// '}' before it, an inner '{', an empty element or a step that is no button all reject. The walk
// never stores more steps than it counted.
ControlCommand ParseMultiDefinition(std::string_view text)
{
    if (static_cast<int64_t>(MultiList.size()) > kMultiLimit) {
        std::fprintf(stderr, "Too many multis!\n");
        return kRejected;
    }
    // Relies on the shape test in KzvParseCommandName: the text is not empty, has its opening
    // brace at `open` and ends with '}'.
    const bool plusForm = text[0] == '+';
    const size_t open = plusForm ? 1 : 0;
    const size_t close = text.size() - 1;
    // Two covers the first step and the end step. A ',' adds one step, a ';' adds a wait and a
    // step: "{a,b;c}" counts 2 + 1 + 2 = 5 for a, b, wait, c, end.
    int64_t count = 2;
    for (size_t i = open + 1; i < close; ++i) {
        const char ch = text[i];
        if (ch == '{' || ch == '}')
            return kRejected;
        count += ch == ',' ? 1 : ch == ';' ? 2 : 0;
    }
    if (count > kMultiLimit) {
        std::fprintf(stderr, "Multi too long!\n");
        return kRejected;
    }
    // Steps are collected locally, so a rejection part way leaves MultiList unchanged.
    std::vector<ControlCommand> steps;
    try {
        steps.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "malloc error while parsing multi: %s\n", std::strerror(ENOMEM));
        return kRejected;
    }
    const ControlCommand wait = Command(CommandNone);
    // Room is kept for the end step.
    auto push = [&](const ControlCommand &step) {
        if (static_cast<int64_t>(steps.size()) + 1 >= count)
            return false;
        steps.push_back(step);
        return true;
    };
    size_t pos = open + 1;
    for (;;) {
        const char ch = text[pos];
        // Reached for a ';' at the start or right after another separator. It adds a further wait,
        // so "{a;;b}" becomes a, wait, wait, b, end.
        if (ch == ';') {
            if (!push(wait))
                return kRejected;
            ++pos;
            continue;
        }
        if (ch == ',')
            return kRejected;
        uint8_t flag = kStepWithCaller;
        if (ch == '+' || ch == '-') {
            flag = ch == '+' ? kStepPress : kStepRelease;
            // Only a sign at the start of a step is a flag; a '+' further in, as in "Joypad1
            // Up+A", belongs to the command name.
            ++pos;
        } else if (plusForm) {
            // The "+{" form demands a sign on each step, while the plain form also accepts
            // unsigned ones.
            return kRejected;
        }
        size_t end = pos;
        while (end < close && text[end] != ';' && text[end] != ',')
            ++end;
        // This recursion goes one level deep, since inner braces were rejected above. Another
        // multi can still be a step through MULTI#.
        ControlCommand step = KzvParseCommandName(text.substr(pos, end - pos));
        // This also keeps out "None", whose type is the one the wait and end steps use.
        if (KzvCommandKind(step.Type) != KindButton)
            return kRejected;
        step.Flags = static_cast<uint8_t>((step.Flags & ~kStepFlagMask) | flag);
        if (!push(step))
            return kRejected;
        if (end == close)
            break;
        if (text[end] == ';' && !push(wait))
            return kRejected;
        pos = end + 1;
    }
    ControlCommand last = Command(CommandNone);
    // The end step has the same type as a wait; this flag tells them apart.
    last.Flags = kStepEnd;
    steps.push_back(last);
    // Appending keeps the indices of earlier multis valid, which commands already handed out
    // depend on. Equal definitions are not merged: parsing the same text twice adds two entries.
    MultiList.push_back(std::move(steps));
    ControlCommand cmd = Command(CommandMulti);
    cmd.SetNumber(static_cast<uint32_t>(MultiList.size() - 1));
    return cmd;
}

ControlCommand ParseEmulatorCommand(std::string_view text)
{
    const auto begin = std::begin(EmulatorCommandNames), end = std::end(EmulatorCommandNames);
    // The binary search needs the name table in ascending byte order, with capitals before small
    // letters, as in ToggleBG3 before ToggleBackdrop.
    const auto it = std::lower_bound(begin, end, text, [](const char *name, std::string_view t) {
        return std::string_view(name) < t;
    });
    if (it == end || text != *it)
        return kRejected;
    ControlCommand cmd = Command(CommandEmulator);
    // The command number is the position in the table, so inserting a name shifts the number of
    // each name after it.
    cmd.SetNumber(static_cast<uint32_t>(it - begin));
    return cmd;
}

} // namespace

std::vector<std::vector<ControlCommand>> MultiList;

// Keep sorted for ParseEmulatorCommand. The size must match the names given: a larger count would
// fill the tail with null pointers, which the search would turn into string views.
const char *const EmulatorCommandNames[kEmulatorCommandCount] = {
    "BeginRecordingMovie", "ClipWindows",    "Debugger",       "DecEmuTurbo",      "DecFrameRate",
    "DecFrameTime",        "DecTurboSpeed",  "EmuTurbo",       "EndRecordingMovie", "ExitEmu",
    "IncEmuTurbo",         "IncFrameRate",   "IncFrameTime",   "IncTurboSpeed",    "LoadFreezeFile",
    "LoadMovie",           "LoadOopsFile",   "Pause",          "QuickLoad000",     "QuickLoad001",
    "QuickLoad002",        "QuickLoad003",   "QuickLoad004",   "QuickLoad005",     "QuickLoad006",
    "QuickLoad007",        "QuickLoad008",   "QuickLoad009",   "QuickLoad010",     "QuickSave000",
    "QuickSave001",        "QuickSave002",   "QuickSave003",   "QuickSave004",     "QuickSave005",
    "QuickSave006",        "QuickSave007",   "QuickSave008",   "QuickSave009",     "QuickSave010",
    "Reset",               "SaveFreezeFile", "SaveSPC",        "Screenshot",       "SeekToFrame",
    "SoftReset",           "SoundChannel0",  "SoundChannel1",  "SoundChannel2",    "SoundChannel3",
    "SoundChannel4",       "SoundChannel5",  "SoundChannel6",  "SoundChannel7",    "SoundChannelsOn",
    "SwapJoypads",         "ToggleBG0",      "ToggleBG1",      "ToggleBG2",        "ToggleBG3",
    "ToggleBackdrop",      "ToggleEmuTurbo", "ToggleSprites",  "ToggleTransparency",
};

int KzvPseudoPointerNumber(ControlId id)
{
    // The subtraction is unsigned, so an id below the range wraps to a huge value and a single
    // comparison rejects both sides.
    const uint32_t n = id - KzvPseudoPointerId(0);
    return n < 8 ? static_cast<int>(n) : -1;
}

int KzvPseudoButtonNumber(ControlId id)
{
    const uint32_t n = id - KzvPseudoButtonId(0);
    return n < 256 ? static_cast<int>(n) : -1;
}

// ParseMultiDefinition accepts only types of KindButton as steps, so moving a type between these
// groups also changes which multis parse.
int KzvCommandKind(uint8_t type)
{
    switch (type) {
    case CommandNone:
        return KindUnmapped;
    case CommandJoypad:
    case CommandMouse:
    case CommandSuperScope:
    case CommandJustifier:
    case CommandEmulator:
    case CommandMulti:
    case CommandMacsRifle:
    case CommandPortButton:
    case CommandButtonToPointer:
        return KindButton;
    case CommandJoypadAxis:
    case CommandPortAxis:
    case CommandAxisToButtons:
    case CommandAxisToPointer:
        return KindAxis;
    case CommandPointer:
    case CommandPortPointer:
        return KindPointer;
    default:
        return KindUnknown;
    }
}

const char *KzvMappingKindName(int kind)
{
    switch (kind) {
    case KindUnmapped:
        return "unmapped";
    case KindButton:
        return "button";
    case KindAxis:
        return "axis";
    case KindPointer:
        return "pointer";
    default:
        return "unknown";
    }
}

uint8_t KzvThresholdByte(int tenths)
{
    // Maps tenths of a percent to a byte, rounding towards zero: 1000 gives 255744 / 1000 = 255
    // and 500 gives 127. Without the subtracted 256, 1000 would give 256 and wrap to 0. For 0 the
    // quotient of -256 / 1000 is 0.
    return static_cast<uint8_t>((256 * tenths - 256) / 1000);
}

int ParseAxisThreshold(std::string_view text)
{
    Cursor c{text};
    if (!c.Take("T="))
        return -1;
    if (c.AtEnd() || c.Peek() < '0' || c.Peek() > '9')
        return -1;
    int whole = 0;
    if (c.TakeChar('0')) {
        // A leading zero needs a fraction: "T=0.5%" gives 5 tenths, and "T=0.0%" passes as 0.
        if (c.Peek() != '.')
            return -1; // "0%" and leading zeros
    } else {
        while (!c.AtEnd() && c.Peek() >= '0' && c.Peek() <= '9') {
            whole = whole * 10 + (c.Peek() - '0');
            // Stops long digit runs before they can overflow.
            if (whole > 100)
                return -1;
            ++c.Pos;
        }
    }
    int tenths = whole * 10;
    if (c.TakeChar('.')) {
        const int digit = c.TakeDigit('0', '9');
        if (digit < 0)
            return -1;
        tenths += digit;
    }
    // The second test catches fractions above the maximum: "100.0%" is 1000 and passes, "100.5%"
    // is 1005 and fails.
    if (!c.TakeChar('%') || tenths > 1000)
        return -1;
    return tenths;
}

ControlCommand KzvParseCommandName(std::string_view text)
{
    Cursor c{text};
    if (text == "None")
        return Command(CommandNone);
    // Once a prefix matches, its parser decides alone; a failure there does not fall through to
    // the later forms.
    if (c.Take("Joypad"))
        return ParseJoypad(c);
    if (c.Take("Mouse"))
        return ParseMouse(c);
    if (c.Take("Superscope "))
        return ParseSuperScope(c);
    if (c.Take("Justifier"))
        return ParseJustifier(c);
    if (c.Take("MacsRifle ")) {
        if (c.Rest() != "Trigger")
            return kRejected;
        ControlCommand cmd = Command(CommandMacsRifle);
        cmd.Byte4 = 0x01;
        return cmd;
    }
    if (c.Take("Pointer "))
        return ParsePointer(c);
    if (c.Take("ButtonToPointer "))
        return ParseButtonToPointer(c);
    if (c.Take("AxisToPointer "))
        return ParseAxisToPointer(c);
    if (c.Take("AxisToButtons "))
        return ParseAxisToButtons(c);
    if (c.Take("MULTI#"))
        return ParseMultiReference(c);
    // The size test comes first because back() on an empty view is undefined.
    const bool braced = text.size() >= 2 && text.back() == '}' &&
                        (text[0] == '{' || (text.size() >= 3 && text[0] == '+' && text[1] == '{'));
    if (braced)
        return ParseMultiDefinition(text);
    return ParseEmulatorCommand(text);
}
