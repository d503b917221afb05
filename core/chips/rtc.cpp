#include "core/chips/rtc.h"

#include <ctime>

uint8_t RtcData[kRtcDataSize];

namespace {

int64_t SystemTime() { return static_cast<int64_t>(std::time(nullptr)); }

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int64_t kSecondsPerDay = 86400;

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

void CivilFromDays(int64_t z, int64_t &y, int &m, int &d)
{
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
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
    month = ClampInt(month, 1, 12);
    return month == 2 && KzvRtcLeapYear(year) ? 29 : kMonthDays[month - 1];
}

int KzvRtcWeekday(int64_t year, int month, int day)
{
    // 1 January 1970 was a Thursday (4).
    const int64_t days = DaysFromCivil(year, ClampInt(month, 1, 12), day);
    return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

void KzvRtcAdvance(KzvRtcDateTime &t, uint64_t seconds)
{
    t.month = ClampInt(t.month, 1, 12);
    t.day = ClampInt(t.day, 1, KzvRtcMonthLength(t.year, t.month));
    t.hour = ClampInt(t.hour, 0, 23);
    t.minute = ClampInt(t.minute, 0, 59);
    // Seconds past the stored time of day; huge jumps are bounded by the callers.
    const uint64_t of_day = static_cast<uint64_t>(t.hour) * 3600 + static_cast<uint64_t>(t.minute) * 60 +
                            static_cast<uint64_t>(t.second < 0 ? 0 : t.second) + seconds;
    const uint64_t carry_days = of_day / kSecondsPerDay;
    const uint64_t rest = of_day % kSecondsPerDay;
    int64_t y;
    int m, d;
    CivilFromDays(DaysFromCivil(t.year, t.month, t.day) + static_cast<int64_t>(carry_days), y, m, d);
    t.year = y;
    t.month = m;
    t.day = d;
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int64_t>(rest % 60);
    const int weekday = ((t.weekday % 7) + 7) % 7;
    t.weekday = static_cast<int>((static_cast<uint64_t>(weekday) + carry_days % 7) % 7);
}
