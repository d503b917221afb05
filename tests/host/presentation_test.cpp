#include <gtest/gtest.h>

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

} // namespace
