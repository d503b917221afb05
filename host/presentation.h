// What the window shows, apart from drawing it: the 8:7 picture rectangle, the picture modes and
// the short on-screen message.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TargetRect {
    int x, y, width, height;
};

// The largest centred 8:7 rectangle inside a client area (black bars fill the rest).
TargetRect HostTargetRect(int clientWidth, int clientHeight);

// Picture modes: 0 sharp pixels, 1 xBRZ smoothing, 2 NTSC television.
constexpr int kFilterCount = 3;
constexpr int kDefaultFilter = 1;
const std::u16string &HostFilterName(int filter);
int NextFilter(int filter);
// A filter setting read from settings.ini: anything outside 0-2 (negatives too) is the default.
int FilterFromSetting(int value);

// The on-screen message, shown for 2000 ms. Tick counts wrap after 49.7 days, so visibility is
// decided by the signed difference to the expiry, not by comparing the ticks themselves.
constexpr uint32_t kMessageMilliseconds = 2000;
struct OsdMessage {
    std::u16string text;
    uint32_t expiry = 0;

    void Show(const std::u16string &message, uint32_t now);
    bool Visible(uint32_t now) const;
};

// The message after F2: "Картинка: " + the mode's name + " (F2 — сменить)".
std::u16string FilterMessage(int filter);

// How a message sits in the picture: a bold font of character height picture height / 20 at
// (height / 40, height / 40) from the picture's corner, as long as the text fits beside an equal
// margin on the right. A text too wide goes onto two lines, broken at a blank (outside brackets
// when it can, so a key hint stays whole); only a text that does not fit on two lines either takes
// a smaller font, the largest that fits.
struct MessageLayout {
    int fontHeight = 0;
    int margin = 0;
    std::vector<std::u16string> lines;
};
// Width in pixels of a text in the message font of a character height.
using MessageMeasure = std::function<int(const std::u16string &text, int fontHeight)>;
constexpr int kSmallestMessageFont = 6;
MessageLayout LayoutMessage(const std::u16string &text, const TargetRect &picture, const MessageMeasure &measure);
