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
// Days of month 1-12 (any other month is clamped into 1-12).
int KzvRtcMonthLength(int64_t year, int month);

struct KzvRtcDateTime {
    int64_t year;
    int month;  // 1-12
    int day;    // 1 .. month length
    int hour;   // 0-23
    int minute; // 0-59
    int64_t second;
    int weekday; // 0 Sunday .. 6 Saturday
};

// Brings every field into its range (month 1-12, day 1..length, hour 0-23, minute 0-59; extra
// seconds carry), then advances the date by `seconds` in one computation; the weekday advances by
// the days passed.
void KzvRtcAdvance(KzvRtcDateTime &t, uint64_t seconds);
// Weekday (0 Sunday) of a date; 1 January 1900 is a Monday.
int KzvRtcWeekday(int64_t year, int month, int day);
