/*
 * Checks how the video settings are read from and written to a key-value store, with callbacks in
 * place of a real profile file. Read answers from a map and hands back the caller's fallback for a
 * missing key, so the defaults seen in the tests are the ones ReadVideoSettings asks for. Writing
 * is recorded as a list of pairs, which fixes the order as well as the text.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/video_settings.h"

namespace {

// A profile file of section "video": the keys it holds, or none at all.
VideoSettings Read(const std::map<std::u16string, int> &stored)
{
    return ReadVideoSettings([&](const char16_t *key, int fallback) {
        const auto found = stored.find(key);
        return found == stored.end() ? fallback : found->second;
    });
}

TEST(VideoSettings, NoFileStartsFullscreenWithTheSmoothedPicture)
{
    const VideoSettings settings = Read({});
    EXPECT_EQ(settings.filter, 1);
    EXPECT_TRUE(settings.fullscreen);
}

TEST(VideoSettings, StoredValuesAndTheirRanges)
{
    // A filter outside 0 to 2 is replaced by 1, not moved to the nearest limit: both 7 and -1 give
    // 1. Each key is judged alone, so a bad filter leaves fullscreen as stored.
    struct Case {
        std::map<std::u16string, int> stored;
        int filter;
        bool fullscreen;
    };
    const Case cases[] = {
        {{{u"filter", 0}, {u"fullscreen", 0}}, 0, false},
        {{{u"filter", 2}, {u"fullscreen", 1}}, 2, true},
        {{{u"filter", 1}, {u"fullscreen", 7}}, 1, true},  // any non-zero value is fullscreen
        {{{u"filter", 7}, {u"fullscreen", -1}}, 1, true}, // outside 0-2: the smoothed picture
        {{{u"filter", -1}, {u"fullscreen", 0}}, 1, false},
        {{{u"filter", 3}}, 1, true},
        {{{u"fullscreen", 0}}, 1, false},
        {{{u"filter", 0}}, 0, true},
    };
    for (const Case &c : cases) {
        const VideoSettings settings = Read(c.stored);
        EXPECT_EQ(settings.filter, c.filter) << testing::PrintToString(c.stored.size());
        EXPECT_EQ(settings.fullscreen, c.fullscreen) << c.filter;
    }
}

TEST(VideoSettings, WrittenFullscreenFirstThenTheFilter)
{
    struct Case {
        VideoSettings settings;
        std::vector<std::pair<std::u16string, std::u16string>> written;
    };
    const Case cases[] = {
        {{2, false}, {{u"fullscreen", u"0"}, {u"filter", u"2"}}},
        {{0, true}, {{u"fullscreen", u"1"}, {u"filter", u"0"}}},
        {{1, true}, {{u"fullscreen", u"1"}, {u"filter", u"1"}}},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<std::u16string, std::u16string>> written;
        WriteVideoSettings(c.settings, [&](const char16_t *key, const std::u16string &value) {
            // The pair holds its own copies of key and value, so the record does not depend on the
            // callback's arguments staying alive.
            written.emplace_back(key, value);
        });
        EXPECT_EQ(written, c.written) << c.settings.filter;
    }
    // Wrapped in strings to compare the text; two bare char16_t pointers would be compared by
    // address.
    EXPECT_EQ(std::u16string(kVideoSection), u"video");
    EXPECT_EQ(std::u16string(kSettingsFile), u"settings.ini");
}

} // namespace
