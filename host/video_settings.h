// settings.ini: the picture mode and the display mode, their defaults and range rules.
#pragma once
#include <functional>
#include <string>

constexpr char16_t kSettingsFile[] = u"settings.ini";
constexpr char16_t kVideoSection[] = u"video";

struct VideoSettings {
    int filter;      // a picture mode, 0-2
    bool fullscreen;
};

// readInt(key, fallback) gives the key's number in section "video", or `fallback` when the file or
// the key is missing (as the platform's profile reader does). "filter" comes first, then
// "fullscreen". Missing keys give the xBRZ picture at full screen.
VideoSettings ReadVideoSettings(const std::function<int(const char16_t *key, int fallback)> &readInt);

// Hands over "fullscreen" ("1" or "0") first, then "filter" as a decimal number.
void WriteVideoSettings(const VideoSettings &settings,
                        const std::function<void(const char16_t *key, const std::u16string &value)> &write);
