// Calendar of GPS seconds for the conversion outputs' headers and dates.
#include <array>
#include <cstddef>
#include <ctime>

#include "convert/convert_buffer.h"

namespace {

constexpr uint32_t kDay = 86400;
constexpr uint32_t kGps1985 = 157420800;  // 1985-01-01 00:00:00 in GPS seconds
constexpr uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days from 1980-01-06 to a date of the proleptic Gregorian calendar.
constexpr int64_t days_from_gps_epoch(int year, int month, int day)
{
    const auto civil = [](int y, int m, int d) {  // days from 1970-01-01
        y -= m <= 2;
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const int64_t yoe = y - era * 400;
        const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    };
    return civil(year, month, day) - civil(1980, 1, 6);
}

// UTC dates (year, month) at whose first second GPS time ran one second
// further ahead of UTC: the n-th date starts a GPS-UTC offset of n seconds.
struct LeapDate {
    int year, month;
};
constexpr LeapDate kLeapDates[] = {
    {1981, 7}, {1982, 7}, {1983, 7}, {1985, 7}, {1988, 1}, {1990, 1}, {1991, 1}, {1992, 7}, {1993, 7},
    {1994, 7}, {1996, 1}, {1997, 7}, {1999, 1}, {2006, 1}, {2009, 1}, {2012, 7}, {2015, 7}, {2017, 1},
};
constexpr size_t kLeapCount = sizeof kLeapDates / sizeof kLeapDates[0];

// GPS seconds of each date's first UTC second (that second plus the new offset).
constexpr std::array<int64_t, kLeapCount> leap_starts()
{
    std::array<int64_t, kLeapCount> t{};
    for (size_t i = 0; i < kLeapCount; ++i)
        t[i] = days_from_gps_epoch(kLeapDates[i].year, kLeapDates[i].month, 1) * 86400 + static_cast<int64_t>(i + 1);
    return t;
}
constexpr std::array<int64_t, kLeapCount> kLeapStarts = leap_starts();
static_assert(kLeapStarts[kLeapCount - 1] == 1167264018);  // 2017-01-01 00:00:00 UTC

uint32_t days_in_year(int year) { return year % 4 == 0 ? 366 : 365; }
uint32_t days_in_month(int year, int month) { return month == 1 && year % 4 == 0 ? 29 : kMonthDays[month]; }

}  // namespace

uint8_t JULIAN(uint32_t gpsSeconds, uint8_t leap, int16_t* year, uint8_t* month, uint8_t* day, uint8_t* weekday,
               uint8_t* hour, uint8_t* minute, uint8_t* second, uint16_t* dayOfYear)
{
    uint32_t s = gpsSeconds;
    if (leap && s > 0) --s;
    if (s < kGps1985) {  // before 1985 every time reads as the GPS epoch
        *year = 1980;
        *month = 0;
        *day = 6;
        *weekday = 0;
        *hour = *minute = *second = 0;
        *dayOfYear = 0;
        return 0;
    }
    *weekday = static_cast<uint8_t>(s / kDay % 7);  // the epoch was a Sunday
    uint32_t days = (s - kGps1985) / kDay;
    const uint32_t secs = (s - kGps1985) % kDay;
    int y = 1985;
    while (days >= days_in_year(y)) days -= days_in_year(y++);
    *year = static_cast<int16_t>(y);
    *dayOfYear = static_cast<uint16_t>(days);
    int m = 0;
    while (m < 11 && days >= days_in_month(y, m)) days -= days_in_month(y, m++);
    *month = static_cast<uint8_t>(m);
    *day = static_cast<uint8_t>(days + 1);
    *hour = static_cast<uint8_t>(secs / 3600);
    *minute = static_cast<uint8_t>(secs % 3600 / 60);
    *second = static_cast<uint8_t>(secs % 60 + (leap ? 1 : 0));  // an inserted leap second reads as 60
    return *second;
}

struct tm* local_gmtime(uint32_t gpsSeconds, struct tm* out)
{
    int16_t year;
    uint8_t month, day, weekday, hour, minute, second;
    uint16_t dayOfYear;
    JULIAN(gpsSeconds, 0, &year, &month, &day, &weekday, &hour, &minute, &second, &dayOfYear);
    out->tm_sec = second;
    out->tm_min = minute;
    out->tm_hour = hour;
    out->tm_mday = day;
    out->tm_mon = month;
    out->tm_year = year - 1900;
    out->tm_wday = weekday;
    out->tm_yday = dayOfYear;
    out->tm_isdst = -1;
    return out;
}

int8_t gps_utc_leap_seconds(int64_t gpsSeconds)
{
    int8_t n = 0;
    while (static_cast<size_t>(n) < kLeapCount && gpsSeconds >= kLeapStarts[static_cast<size_t>(n)]) ++n;
    return n;
}
