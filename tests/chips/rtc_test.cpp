// The clocks of the S-RTC and the SPC7110: calendar, direct catch-up, and the S-RTC's ports.
#include <cstring>

#include "chip_cart.h"
#include "core/chips/rtc.h"
#include "core/chips/srtc.h"

namespace {

using kzvtest::ChipCartFixture;
using kzvtest::gTestClock;

TEST(RtcCalendar, MonthLengthsAndLeapYears)
{
    struct Case {
        int64_t year;
        int month, days;
    } cases[] = {{1999, 2, 28}, {2000, 2, 29}, {1900, 2, 28}, {2024, 2, 29}, {2023, 4, 30},
                 {2023, 12, 31}, {2023, 0, 31}, {2023, 13, 31}, {2100, 2, 28}};
    for (const Case &c : cases)
        EXPECT_EQ(KzvRtcMonthLength(c.year, c.month), c.days) << c.year << "-" << c.month;
    EXPECT_EQ(KzvRtcWeekday(1900, 1, 1), 1);  // Monday
    EXPECT_EQ(KzvRtcWeekday(2000, 2, 29), 2); // Tuesday
    EXPECT_EQ(KzvRtcWeekday(2026, 12, 16), 3);
}

TEST(RtcCalendar, AdvanceCarriesThroughEveryField)
{
    struct Case {
        KzvRtcDateTime from;
        uint64_t seconds;
        KzvRtcDateTime to;
    } cases[] = {
        {{1999, 12, 31, 23, 59, 30, 5}, 40, {2000, 1, 1, 0, 0, 10, 6}},
        {{2000, 2, 28, 12, 0, 0, 1}, 86400, {2000, 2, 29, 12, 0, 0, 2}},
        {{2001, 2, 28, 12, 0, 0, 3}, 86400, {2001, 3, 1, 12, 0, 0, 4}},
        {{2023, 4, 30, 23, 59, 59, 0}, 1, {2023, 5, 1, 0, 0, 0, 1}},
        {{2023, 6, 15, 10, 20, 30, 4}, 0, {2023, 6, 15, 10, 20, 30, 4}},
        // Out-of-range stored fields are counted upward as they stand, not clamped first:
        // no minute step leaves minute 75; the first one starts it over and adds an hour.
        {{2023, 0, 40, 5, 75, 0, 6}, 1, {2023, 0, 40, 5, 75, 1, 6}},
        {{2023, 0, 40, 5, 75, 59, 6}, 1, {2023, 0, 40, 6, 0, 0, 6}},
        // Hour 30 starts over at the next step; day 41 is past month 0's length (counted as
        // December, 31 days): 1 January; weekday 9 advances to (9 + 1) mod 7.
        {{2023, 0, 40, 30, 59, 50, 9}, 10, {2023, 1, 1, 0, 0, 0, 3}},
        // Month 14 counts as February (a leap one in 2024), then 15 is past December.
        {{2024, 14, 15, 0, 0, 0, 3}, 20 * 86400ull, {2025, 1, 6, 0, 0, 0, 2}},
        // Month 13 counts as January: day 0 runs to 31, then the next year begins.
        {{2023, 13, 0, 12, 0, 0, 0}, 40 * 86400ull, {2024, 1, 9, 12, 0, 0, 5}},
        // Far jumps in one computation: 400 years are 146097 days (a whole number of weeks).
        {{1900, 1, 1, 0, 0, 0, 1}, 146097ull * 86400, {2300, 1, 1, 0, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        KzvRtcDateTime t = c.from;
        KzvRtcAdvance(t, c.seconds);
        EXPECT_EQ(t.year, c.to.year);
        EXPECT_EQ(t.month, c.to.month);
        EXPECT_EQ(t.day, c.to.day);
        EXPECT_EQ(t.hour, c.to.hour);
        EXPECT_EQ(t.minute, c.to.minute);
        EXPECT_EQ(t.second, c.to.second);
        EXPECT_EQ(t.weekday, c.to.weekday);
    }
}

class SrtcTest : public ChipCartFixture {
protected:
    void SetUp() override
    {
        ChipCartFixture::SetUp();
        LoadCart(kzvtest::ChipSpec(0x35, 0x55, 0x100000, true));
        ASSERT_TRUE(Settings.HasSrtc);
    }
    static void Nibbles(std::initializer_list<uint8_t> values)
    {
        for (uint8_t v : values)
            Write(0x002801, v);
    }
    // One whole read sequence: $0F, the 13 digits, $0F.
    static std::vector<uint8_t> ReadAll()
    {
        Nibbles({0x0D});
        std::vector<uint8_t> out;
        for (int i = 0; i < 15; ++i)
            out.push_back(Read(0x002800));
        return out;
    }
    // 23:59:59 on 29 February 2000 as the twelve digits the game writes.
    static void SetLeapDayEvening() { Nibbles({0x0E, 0x00, 9, 5, 9, 5, 3, 2, 9, 2, 2, 0, 0, 10}); }
};

TEST_F(SrtcTest, WrittenDateGetsItsWeekday)
{
    SetLeapDayEvening();
    EXPECT_EQ(RtcData[12], 2); // Tuesday
    Write(0x002801, 5);        // a thirteenth digit is ignored
    EXPECT_EQ(RtcData[12], 2);
}

TEST_F(SrtcTest, ReadSequenceCatchesUpWithTheHost)
{
    SetLeapDayEvening();
    KzvRtcSetTimeBase(gTestClock);
    gTestClock += 2;
    const auto seq = ReadAll();
    ASSERT_EQ(seq.size(), 15u);
    EXPECT_EQ(seq.front(), 0x0F);
    EXPECT_EQ(seq.back(), 0x0F);
    // 00:00:01 on 1 March 2000, a Wednesday.
    const uint8_t expected[13] = {1, 0, 0, 0, 0, 0, 1, 0, 3, 0, 0, 10, 3};
    EXPECT_EQ(std::vector<uint8_t>(seq.begin() + 1, seq.begin() + 14), std::vector<uint8_t>(expected, expected + 13));
}

TEST_F(SrtcTest, FirstReadAfterSetUpCountsFromTheZeroDate)
{
    // Set-up leaves every byte 0 (time base 0): the first read counts the host's whole time,
    // 10^9 seconds, from second 0 of day 0 of month 0 in the year 1000, month 0 counting as a
    // 31-day month: 01:46:40 on 9 August 1031, weekday 3.
    const auto seq = ReadAll();
    const uint8_t expected[13] = {0, 4, 6, 4, 1, 0, 9, 0, 8, 1, 3, 0, 3};
    EXPECT_EQ(std::vector<uint8_t>(seq.begin() + 1, seq.begin() + 14), std::vector<uint8_t>(expected, expected + 13));
    EXPECT_EQ(KzvRtcTimeBase(), static_cast<uint32_t>(gTestClock));
}

TEST_F(SrtcTest, HostClockGoingBackLeavesTheDate)
{
    SetLeapDayEvening();
    KzvRtcSetTimeBase(gTestClock);
    uint8_t before[13];
    std::memcpy(before, RtcData, 13);
    gTestClock -= 1000;
    ReadAll();
    EXPECT_EQ(std::memcmp(before, RtcData, 13), 0);
    EXPECT_EQ(KzvRtcTimeBase(), static_cast<uint32_t>(gTestClock));
}

TEST_F(SrtcTest, TimeBaseBeyond2038StaysUnsigned)
{
    SetLeapDayEvening();
    gTestClock = 0x90000000; // 2046
    KzvRtcSetTimeBase(gTestClock);
    gTestClock += 60;
    ReadAll();
    EXPECT_EQ(RtcData[2], 0); // 00:00:59 on 1 March, one minute on
    EXPECT_EQ(RtcData[0], 9);
    EXPECT_EQ(RtcData[1], 5);
    EXPECT_EQ(RtcData[8], 3);
}

TEST_F(SrtcTest, CommandsAndModes)
{
    SetLeapDayEvening();
    Nibbles({0x0E, 0x04}); // clear
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(RtcData[i], 0) << i;
    EXPECT_EQ(Read(0x002800), 0); // ready mode reads 0
    EXPECT_EQ(SrtcRead(0x2801), CpuOpenBus);
    EXPECT_TRUE(kSrtcSnapshotBlock.check(&Srtc, 12));
    const SrtcChip bad{7, 0};
    EXPECT_FALSE(kSrtcSnapshotBlock.check(&bad, 12));
    const SrtcChip badIndex{2, 99};
    EXPECT_FALSE(kSrtcSnapshotBlock.check(&badIndex, 12));
}

} // namespace
