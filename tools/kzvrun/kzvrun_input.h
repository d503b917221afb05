// Scripted joypad input of the headless runner (--input SCRIPT): one event a line,
// "FRAME PORT BUTTONS". From frame FRAME (counted from 0) on, the joypad on PORT (1-8; 3-8 through
// a multitap) holds BUTTONS (comma-separated B Y Select Start Up Down Left Right A X L R, or "-"
// for none) until the next line for that port. '#' starts a comment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct KzvrunInputEvent {
    long Frame;
    int Port;        // 1-8
    uint16_t Buttons; // console button bits
};

// Reads a script. False with "SCRIPT:LINE: why" in `error` for a bad line or an unreadable file.
bool KzvrunReadInputScript(const std::string &path, std::vector<KzvrunInputEvent> &events, std::string &error);

// Selects joypads 1 and 2 on the console's ports (a multitap on the second port for ports 3-5,
// one on the first for 6-8) and binds every button of the joypads the events use.
void KzvrunSetUpControls(const std::vector<KzvrunInputEvent> &events);
// Reports the buttons that the events hold in `frame` through the bound controls.
void KzvrunApplyInput(const std::vector<KzvrunInputEvent> &events, long frame);
