// Real-time-clock data shared by the S-RTC and the SPC7110 clock, and the calendar they count on.
#pragma once
#include <cstdint>

// Bytes 0-12 the date and time, one 4-bit value per byte (each chip orders them its own way);
// 13-15 the SPC7110 clock's control registers D, E, F; 16-19 the host's calendar time of the
// last update (32 bits, little-endian). Also the front end's RTC memory region.
constexpr int kRtcDataSize = 20;
extern uint8_t RtcData[kRtcDataSize];

// The host's calendar time in seconds since 1970 (replaceable for tests).
using KzvRtcClock = int64_t (*)();
extern KzvRtcClock KzvRtcHostTime;

// The stored time base of bytes 16-19 (unsigned, so it does not jump back in 2038) and its update.
uint32_t KzvRtcTimeBase();
void KzvRtcSetTimeBase(int64_t now);

bool KzvRtcLeapYear(int64_t year);
// Days of a month: entry (month - 1) mod 12 of the table, so month 0 counts as December and 13 as
// January; February (entry 1) has 29 in a leap year.
int KzvRtcMonthLength(int64_t year, int month);

// The fields as the chips hold them: out-of-range values are kept and counted upward.
struct KzvRtcDateTime {
    int64_t year;
    int month;
    int day;
    int hour;
    int minute;
    int64_t second;
    int weekday; // 0 Sunday .. 6 Saturday
};

// Counts the stored seconds plus `seconds` upward, one minute step at a time in effect: each
// step adds a minute; a minute of 60 or more starts over at 0 and adds an hour, an hour of 24 or
// more a day (and the weekday, modulo 7), a day past the month's length starts the next month,
// a month past 12 the next year. Out-of-range fields are not clamped first.
void KzvRtcAdvance(KzvRtcDateTime &t, uint64_t seconds);
// Weekday (0 Sunday) of a date; 1 January 1900 is a Monday.
int KzvRtcWeekday(int64_t year, int month, int day);
