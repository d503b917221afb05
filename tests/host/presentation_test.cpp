#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "host/presentation.h"

namespace {

TEST(TargetRectangle, LargestCentredEightBySeven)
{
    struct Case {
        int cw, ch;
        TargetRect expected;
    };
    const Case cases[] = {
        {768, 672, {0, 0, 768, 672}},     // the initial window: filled exactly
        {800, 600, {57, 0, 685, 600}},    // bars left and right
        {1000, 700, {100, 0, 800, 700}},
        {1920, 1080, {343, 0, 1234, 1080}},
        {768, 1000, {0, 164, 768, 672}},  // bars above and below
        {1, 1, {0, 0, 1, 0}},
    };
    for (const Case &c : cases) {
        const TargetRect r = HostTargetRect(c.cw, c.ch);
        EXPECT_EQ(r.x, c.expected.x) << c.cw << "x" << c.ch;
        EXPECT_EQ(r.y, c.expected.y) << c.cw << "x" << c.ch;
        EXPECT_EQ(r.width, c.expected.width) << c.cw << "x" << c.ch;
        EXPECT_EQ(r.height, c.expected.height) << c.cw << "x" << c.ch;
    }
}

TEST(PictureModes, F2CyclesThroughThreeNamesAndBack)
{
    int filter = 1;
    filter = NextFilter(filter);
    EXPECT_EQ(FilterMessage(filter), u"Картинка: Телевизор (NTSC) (F2 — сменить)");
    filter = NextFilter(filter);
    EXPECT_EQ(FilterMessage(filter), u"Картинка: Чёткие пиксели (F2 — сменить)");
    filter = NextFilter(filter);
    EXPECT_EQ(filter, 1);
    EXPECT_EQ(FilterMessage(filter), u"Картинка: Сглаживание (xBRZ) (F2 — сменить)");
}

TEST(PictureModes, SettingOutsideTheRangeIsTheDefault)
{
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {7, 1}, {-1, 1}, {int(0x80000000u), 1}};
    for (auto [stored, used] : cases)
        EXPECT_EQ(FilterFromSetting(stored), used) << stored;
}

TEST(OnScreenMessage, ShownForTwoSecondsAcrossTheTickWrap)
{
    for (uint32_t t : {1000u, 0xFFFFFF00u, 0xFFFFFFFFu}) {
        OsdMessage message;
        EXPECT_FALSE(message.Visible(t));
        message.Show(u"Игра сохранена (F9 — загрузить)", t);
        EXPECT_TRUE(message.Visible(t)) << t;
        EXPECT_TRUE(message.Visible(t + 1999)) << t;
        EXPECT_FALSE(message.Visible(t + 2000)) << t;
        EXPECT_FALSE(message.Visible(t + 100000)) << t;
    }
}

TEST(OnScreenMessage, EmptyTextIsNeverDrawn)
{
    OsdMessage message;
    message.Show(u"", 5);
    EXPECT_FALSE(message.Visible(6));
}

// A stand-in for the bold message font: every character three fifths as wide as it is high.
int FixedWidthCharacters(const std::u16string &text, int font) { return int(text.size()) * font * 3 / 5; }

TEST(OnScreenMessage, EveryMessageStaysWholeInEveryPicture)
{
    const std::u16string messages[] = {
        u"F1 — управление",
        FilterMessage(0),
        FilterMessage(1),
        FilterMessage(2),
        u"Игра сохранена (F9 — загрузить)",
        u"Не удалось записать сохранение",
        u"Не удалось сохранить",
        u"Сохранения пока нет (F5 — сохранить)",
        u"Сохранение загружено",
        u"Сохранение повреждено",
    };
    // The smallest window, the first window, odd sizes and fullscreen monitors.
    const std::pair<int, int> clients[] = {{256, 224}, {300, 224}, {256, 600}, {768, 672}, {800, 600},
                                           {1280, 1024}, {1920, 1080}, {3840, 2160}};
    for (const auto &[cw, ch] : clients) {
        const TargetRect picture = HostTargetRect(cw, ch);
        const int margin = picture.height / 40, font = picture.height / 20;
        for (const std::u16string &text : messages) {
            const MessageLayout layout = LayoutMessage(text, picture, FixedWidthCharacters);
            const std::string where = std::to_string(cw) + "x" + std::to_string(ch) + " message of " +
                                      std::to_string(text.size()) + " characters";
            ASSERT_FALSE(layout.lines.empty()) << where;
            std::u16string joined;
            for (const std::u16string &line : layout.lines) {
                joined += (joined.empty() ? u"" : u" ") + line;
                EXPECT_LE(margin + FixedWidthCharacters(line, layout.fontHeight) + margin, picture.width) << where;
            }
            EXPECT_EQ(joined, text) << where;
            EXPECT_EQ(layout.margin, margin) << where;
            EXPECT_LE(layout.lines.size(), 2u) << where;
            EXPECT_LE(int(layout.lines.size()) * layout.fontHeight + 2 * margin, picture.height) << where;
            // Wherever the text fits on one line in the picture's own font it keeps both.
            if (FixedWidthCharacters(text, font) + 2 * margin <= picture.width) {
                EXPECT_EQ(layout.fontHeight, font) << where;
                EXPECT_EQ(layout.lines.size(), 1u) << where;
            }
        }
    }
}

TEST(OnScreenMessage, LongMessageWrapsBeforeItsKeyHint)
{
    // 768 x 672: a font of 33 pixels, margins of 16. The picture-mode message is 43 characters
    // (851 pixels here) in 736: it breaks where the key hint begins, in the picture's own font.
    const MessageLayout layout = LayoutMessage(FilterMessage(1), HostTargetRect(768, 672), FixedWidthCharacters);
    EXPECT_EQ(layout.fontHeight, 33);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0], u"Картинка: Сглаживание (xBRZ)");
    EXPECT_EQ(layout.lines[1], u"(F2 — сменить)");

    // 256 x 224: a font of 11, 246 pixels between the margins; 41 characters take 270.
    const MessageLayout small = LayoutMessage(FilterMessage(2), HostTargetRect(256, 224), FixedWidthCharacters);
    EXPECT_EQ(small.fontHeight, 11);
    ASSERT_EQ(small.lines.size(), 2u);
    EXPECT_EQ(small.lines[0], u"Картинка: Телевизор (NTSC)");
    EXPECT_EQ(small.lines[1], u"(F2 — сменить)");
}

TEST(OnScreenMessage, TextWithoutRoomOnTwoLinesTakesTheLargestFontThatFits)
{
    // 256 x 224: 246 pixels between the margins, a font of 11. Fifty characters without a blank
    // take 330 pixels at 11 and cannot break: at 8 they take 240, at 9 already 270.
    const std::u16string word(50, u'ж');
    const MessageLayout layout = LayoutMessage(word, HostTargetRect(256, 224), FixedWidthCharacters);
    EXPECT_EQ(layout.fontHeight, 8);
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0], word);

    // Two words of 45 characters: 297 pixels each at 11, so two lines need a font of 9 (243).
    const std::u16string halves = std::u16string(45, u'ж') + u" " + std::u16string(45, u'ж');
    const MessageLayout two = LayoutMessage(halves, HostTargetRect(256, 224), FixedWidthCharacters);
    EXPECT_EQ(two.fontHeight, 9);
    EXPECT_EQ(two.lines.size(), 2u);
}

} // namespace
