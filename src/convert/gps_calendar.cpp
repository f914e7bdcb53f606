// Calendar of GPS seconds for the conversion outputs' headers and dates.
#include <ctime>

#include "convert/convert_buffer.h"

namespace {

constexpr uint32_t kDay = 86400;
constexpr uint32_t kGps1985 = 157420800;  // 1985-01-01 00:00:00 in GPS seconds
constexpr uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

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
