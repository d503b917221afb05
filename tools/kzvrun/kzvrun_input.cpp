/*
 * Turns a text script into a list of button events and replays them on the core's joypads. Text
 * goes through KzvrunParseInputScript, which keeps the events in frame order, and
 * KzvrunInputPlayback relies on that order to walk the list once. KzvrunSetUpControls has to run
 * before playback, because Apply reports control ids that are bound there. The playback object
 * holds a reference to the list, so the list must outlive it.
 */
#include "kzvrun_input.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/services/command_execution.h"
#include "core/services/control_mapping.h"
#include "core/services/controls.h"

namespace {

// Button names of a script, in the order of the console's report (bit 15 down to bit 4).
constexpr const char *kButtonNames[12] = {"B", "Y", "Select", "Start", "Up", "Down",
                                          "Left", "Right", "A", "X", "L", "R"};
constexpr int kPorts = 8;

// Index 0 (B) gives 0x8000 and index 11 (R) gives 0x0010. The index is the position in
// kButtonNames, so reordering the names would change the bits.
uint16_t ButtonBit(int index)
{
    return static_cast<uint16_t>(0x8000 >> index);
}

// The control id of button `index` of joypad `pad` (0-7).
ControlId ButtonId(int pad, int index)
{
    // Each pad has 16 ids, of which 12 are used, so pads cannot overlap: pad 2, index 3 is id 35.
    // Binding and reporting both go through here and so agree.
    return static_cast<ControlId>(pad * 16 + index);
}

// Combines the names with OR, so a repeated name does no harm: "B,Start" gives 0x8000 | 0x1000 =
// 0x9000.
bool ParseButtons(const std::string &text, uint16_t &buttons, std::string &why)
{
    buttons = 0;
    if (text == "-")
        return true;
    std::stringstream list(text);
    std::string name;
    while (std::getline(list, name, ',')) {
        int found = -1;
        for (int i = 0; i < 12 && found < 0; ++i)
            if (name == kButtonNames[i])
                found = i;
        if (found < 0) {
            why = "unknown button \"" + name + "\"";
            return false;
        }
        buttons |= ButtonBit(found);
    }
    // getline yields no empty item after a final comma, so "A," gets through the loop and is
    // caught here. "A,,B" already fails above as an unknown empty name.
    if (text.empty() || text.back() == ',') {
        why = "empty button name";
        return false;
    }
    return true;
}

// An event from one line without its comment; false with the reason.
bool ParseLine(const std::string &line, KzvrunInputEvent &event, std::string &why)
{
    std::istringstream in(line);
    std::string frame, port, buttons, extra;
    if (!(in >> frame >> port >> buttons)) {
        why = "expected FRAME PORT BUTTONS";
        return false;
    }
    // Fields are split at white space, so "A, B" ends up here with "B" left over.
    if (in >> extra) {
        why = "unexpected \"" + extra + "\"";
        return false;
    }
    long f = 0, p = 0;
    if (!KzvrunParseNumber(frame, 0, kKzvrunMostFrames, f)) {
        why = "bad frame \"" + frame + "\"";
        return false;
    }
    if (!KzvrunParseNumber(port, 1, kPorts, p)) {
        why = "bad port \"" + port + "\" (1-8)";
        return false;
    }
    event.Frame = f;
    event.Port = static_cast<int>(p);
    return ParseButtons(buttons, event.Buttons, why);
}

bool UsesPorts(const std::vector<KzvrunInputEvent> &events, int first, int last)
{
    for (const KzvrunInputEvent &e : events)
        if (e.Port >= first && e.Port <= last)
            return true;
    return false;
}

} // namespace

bool KzvrunParseNumber(const std::string &text, long lo, long hi, long &value)
{
    // strtol by itself would accept leading spaces, a sign or trailing text.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an old value must not
    // remain. `value` is written even when the range test fails, so use it only after true.
    errno = 0;
    value = std::strtol(text.c_str(), nullptr, 10);
    return errno == 0 && value >= lo && value <= hi;
}

bool KzvrunReadInputScript(const std::string &path, std::vector<KzvrunInputEvent> &events, std::string &error)
{
    std::error_code ec;
    std::ifstream in;
    if (!std::filesystem::is_directory(path, ec)) // a folder opens, and reads as nothing
        in.open(path, std::ios::binary);
    std::ostringstream text;
    if (in.is_open())
        text << in.rdbuf();
    // An empty file passes this test and becomes a script without events.
    if (!in.is_open() || in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return KzvrunParseInputScript(text.str(), path, events, error);
}

bool KzvrunParseInputScript(const std::string &text, const std::string &path, std::vector<KzvrunInputEvent> &events,
                            std::string &error)
{
    std::istringstream in(text);
    events.clear();
    std::string line;
    // Blank and comment lines count too, so the number in an error is the line's place in the
    // file.
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        // "\r" is in the set so that an empty line with a CRLF ending is skipped as well.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        KzvrunInputEvent event{};
        std::string why;
        if (!ParseLine(line, event, why)) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        // Equal frames are allowed, so several ports can change at once. For one port named twice
        // in a frame, the later line wins.
        if (!events.empty() && event.Frame < events.back().Frame) {
            error = path + ":" + std::to_string(number) + ": frame " + std::to_string(event.Frame) +
                    " comes before frame " + std::to_string(events.back().Frame);
            return false;
        }
        events.push_back(event);
    }
    return true;
}

void KzvrunSetUpControls(const std::vector<KzvrunInputEvent> &events)
{
    // Ports 1-8 are pads 0-7 here. A multitap on the first port carries pads 0, 5, 6 and 7, one on
    // the second port pads 1 to 4.
    if (UsesPorts(events, 6, 8))
        KzvSetController(0, ControllerMp5, 0, 5, 6, 7);
    else
        KzvSetController(0, ControllerJoypad, 0);
    if (UsesPorts(events, 3, 5))
        KzvSetController(1, ControllerMp5, 1, 2, 3, 4);
    else
        KzvSetController(1, ControllerJoypad, 1);
    KzvUnmapAllControls();
    // Binds all eight pads, whichever the script uses.
    for (int pad = 0; pad < kPorts; ++pad)
        for (int i = 0; i < 12; ++i) {
            const std::string text = "Joypad" + std::to_string(pad + 1) + " " + kButtonNames[i];
            KzvMapButton(ButtonId(pad, i), KzvParseCommandName(text), false);
        }
}

// `next_` never moves back, so frames must not decrease. The <= also picks up events of frames
// that were passed over.
void KzvrunInputPlayback::Apply(long frame)
{
    for (; next_ < events_.size() && events_[next_].Frame <= frame; ++next_) {
        const KzvrunInputEvent &e = events_[next_];
        // With "10 1 A" and "20 1 -", port 1 holds A in frames 10 to 19.
        held_[e.Port - 1] = e.Buttons;
        used_[e.Port - 1] = true;
    }
    // The full state is reported at each call, releases included. A pad that no event has named
    // yet is left unreported.
    for (int pad = 0; pad < kPorts; ++pad) {
        if (!used_[pad])
            continue;
        for (int i = 0; i < 12; ++i)
            KzvReportButton(ButtonId(pad, i), (held_[pad] & ButtonBit(i)) != 0);
    }
}

// `buttons` is written in both cases, 0 for a pad not named yet. `pad` is not checked and must be
// 0-7.
bool KzvrunInputPlayback::Holds(int pad, uint16_t &buttons) const
{
    buttons = held_[pad];
    return used_[pad];
}
