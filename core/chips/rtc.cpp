#include "core/chips/rtc.h"

#include <ctime>

uint8_t RtcData[kRtcDataSize];

namespace {

int64_t SystemTime() { return static_cast<int64_t>(std::time(nullptr)); }

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr uint64_t kDaysPer400Years = 146097; // a whole number of weeks, too

int ClampInt(int64_t v, int lo, int hi) { return static_cast<int>(v < lo ? lo : (v > hi ? hi : v)); }

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Adds `steps` one at a time to a field that starts over at 0 when it reaches `limit` or more;
// returns how often it started over.
uint64_t CountUp(int &field, uint64_t steps, int limit)
{
    const uint64_t first = field + 1 >= limit ? 1 : static_cast<uint64_t>(limit - field);
    if (steps < first) {
        field += static_cast<int>(steps);
        return 0;
    }
    steps -= first;
    field = static_cast<int>(steps % static_cast<uint64_t>(limit));
    return 1 + steps / static_cast<uint64_t>(limit);
}

} // namespace

KzvRtcClock KzvRtcHostTime = SystemTime;

uint32_t KzvRtcTimeBase()
{
    return static_cast<uint32_t>(RtcData[16]) | static_cast<uint32_t>(RtcData[17]) << 8 |
           static_cast<uint32_t>(RtcData[18]) << 16 | static_cast<uint32_t>(RtcData[19]) << 24;
}

void KzvRtcSetTimeBase(int64_t now)
{
    const uint32_t v = static_cast<uint32_t>(now);
    for (int i = 0; i < 4; ++i)
        RtcData[16 + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool KzvRtcLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int KzvRtcMonthLength(int64_t year, int month)
{
    // Entry (month - 1) mod 12 taken as a non-negative remainder: any month value lands in the table.
    const int entry = ((month - 1) % 12 + 12) % 12;
    return entry == 1 && KzvRtcLeapYear(year) ? 29 : kMonthDays[entry];
}

int KzvRtcWeekday(int64_t year, int month, int day)
{
    // 1 January 1970 was a Thursday (4).
    const int64_t days = DaysFromCivil(year, ClampInt(month, 1, 12), day);
    return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

void KzvRtcAdvance(KzvRtcDateTime &t, uint64_t seconds)
{
    const uint64_t total = static_cast<uint64_t>(t.second < 0 ? 0 : t.second) + seconds;
    t.second = static_cast<int64_t>(total % 60);
    const uint64_t hours = CountUp(t.minute, total / 60, 60);
    if (hours == 0)
        return;
    const uint64_t days = CountUp(t.hour, hours, 24);
    if (days == 0)
        return;
    t.weekday = static_cast<int>((static_cast<uint64_t>((t.weekday % 7 + 7) % 7) + days % 7) % 7);
    uint64_t left = days;
    while (left > 0) {
        const int length = KzvRtcMonthLength(t.year, t.month);
        const uint64_t toNext = t.day >= length ? 1 : static_cast<uint64_t>(length - t.day + 1);
        if (left < toNext) {
            t.day += static_cast<int>(left);
            break;
        }
        left -= toNext;
        t.day = 1;
        if (++t.month > 12) {
            t.month = 1;
            ++t.year;
        }
        // Now on the first of a month 1-12, whole 400-year cycles bring back the same date.
        t.year += 400 * static_cast<int64_t>(left / kDaysPer400Years);
        left %= kDaysPer400Years;
    }
}
