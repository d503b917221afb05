/*
 * Converts the video settings from and to key and value pairs through the caller's callbacks; the
 * filter is range-checked on reading only.
 */
#include "host/video_settings.h"

#include "host/presentation.h"

namespace {

constexpr int kDefaultFullscreen = 1;

std::u16string Decimal(int value)
{
    // Digits and a minus sign are ASCII, so widening each char gives the right UTF-16 text.
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

VideoSettings ReadVideoSettings(const std::function<int(const char16_t *key, int fallback)> &readInt)
{
    VideoSettings settings{};
    settings.filter = FilterFromSetting(readInt(u"filter", kDefaultFilter));
    // Any non-zero number means full screen, so 2 is later written back as 1.
    settings.fullscreen = readInt(u"fullscreen", kDefaultFullscreen) != 0;
    return settings;
}

void WriteVideoSettings(const VideoSettings &settings,
                        const std::function<void(const char16_t *key, const std::u16string &value)> &write)
{
    write(u"fullscreen", settings.fullscreen ? u"1" : u"0");
    write(u"filter", Decimal(settings.filter));
}
