// Scripted joypad input of the headless runner (--input SCRIPT): one event a line,
// "FRAME PORT BUTTONS". From frame FRAME (counted from 0) on, the joypad on PORT (1-8; 3-8 through
// a multitap) holds BUTTONS (comma-separated B Y Select Start Up Down Left Right A X L R, or "-"
// for none) until the next line for that port. '#' starts a comment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The most frames a run or a script line can name.
constexpr long kKzvrunMostFrames = 100000000;

struct KzvrunInputEvent {
    long Frame;
    int Port;        // 1-8
    uint16_t Buttons; // console button bits
};

// A decimal number of digits only, within [lo, hi].
bool KzvrunParseNumber(const std::string &text, long lo, long hi, long &value);

// Reads a script. False with "SCRIPT:LINE: why" in `error` for a bad line, or "cannot read SCRIPT"
// for a folder or an unreadable file.
bool KzvrunReadInputScript(const std::string &path, std::vector<KzvrunInputEvent> &events, std::string &error);
// The same for a script's text; `name` stands for the file in errors.
bool KzvrunParseInputScript(const std::string &text, const std::string &name, std::vector<KzvrunInputEvent> &events,
                            std::string &error);

// Selects joypads 1 and 2 on the console's ports (a multitap on the second port for ports 3-5,
// one on the first for 6-8) and binds every button of the joypads the events use.
void KzvrunSetUpControls(const std::vector<KzvrunInputEvent> &events);
// Plays the events frame by frame, each event read once: Apply(frame) for frames in increasing
// order reports the buttons every used joypad holds in that frame through the bound controls.
class KzvrunInputPlayback {
public:
    explicit KzvrunInputPlayback(const std::vector<KzvrunInputEvent> &events) : events_(events) {}
    void Apply(long frame);
    // The buttons of joypad `pad` (0-7) after the last Apply; false when no event named it yet.
    bool Holds(int pad, uint16_t &buttons) const;

private:
    const std::vector<KzvrunInputEvent> &events_;
    size_t next_ = 0;
    uint16_t held_[8] = {};
    bool used_[8] = {};
};
