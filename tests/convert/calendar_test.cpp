// GPS calendar of the conversion headers and the file-name service.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "convert/convert_buffer.h"

namespace {

struct Date {
    int16_t year;
    uint8_t month, day, weekday, hour, minute, second;
    uint16_t yday;
    bool operator==(const Date&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Date& d)
{
    return os << d.year << "-" << int(d.month) << "-" << int(d.day) << " wd" << int(d.weekday) << " "
              << int(d.hour) << ":" << int(d.minute) << ":" << int(d.second) << " yd" << d.yday;
}

Date julian(uint32_t s, uint8_t leap = 0)
{
    Date d{};
    const uint8_t r = JULIAN(s, leap, &d.year, &d.month, &d.day, &d.weekday, &d.hour, &d.minute, &d.second, &d.yday);
    EXPECT_EQ(r, d.second);
    return d;
}

TEST(ConvertCalendar, JulianOfGpsSeconds)
{
    const Date epoch{1980, 0, 6, 0, 0, 0, 0, 0};
    EXPECT_EQ(julian(0), epoch);
    EXPECT_EQ(julian(157420799), epoch);
    EXPECT_EQ(julian(157420800), (Date{1985, 0, 1, 2, 0, 0, 0, 0}));
    // 1988-02-29 12:34:56, a Monday, day 59 of a leap year.
    EXPECT_EQ(julian(257171696), (Date{1988, 1, 29, 1, 12, 34, 56, 59}));
    // 2024-12-31 23:59:59, a Tuesday, day 365.
    EXPECT_EQ(julian(1419724799), (Date{2024, 11, 31, 2, 23, 59, 59, 365}));
    // With the leap flag the second after 23:59:59 reads as 23:59:60.
    EXPECT_EQ(julian(1419724800, 1), (Date{2024, 11, 31, 2, 23, 59, 60, 365}));
    EXPECT_EQ(julian(157420800, 1), epoch);  // one second back is before 1985
}

TEST(ConvertCalendar, LocalGmtimeFillsAStructTm)
{
    struct tm t;
    std::memset(&t, 0x55, sizeof t);
    EXPECT_EQ(local_gmtime(257171696, &t), &t);
    EXPECT_EQ(t.tm_year, 88);
    EXPECT_EQ(t.tm_mon, 1);
    EXPECT_EQ(t.tm_mday, 29);
    EXPECT_EQ(t.tm_hour, 12);
    EXPECT_EQ(t.tm_min, 34);
    EXPECT_EQ(t.tm_sec, 56);
    EXPECT_EQ(t.tm_wday, 1);
    EXPECT_EQ(t.tm_yday, 59);
    EXPECT_EQ(t.tm_isdst, -1);
}

TEST(ConvertCalendar, RandomFileNameBases)
{
    char name[20];
    std::memset(name, '#', sizeof name);
    createRandFileNameBase(name, 12);
    EXPECT_EQ(std::strlen(name), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_NE(std::strchr("1234567890abcdefghijklmnopqrstuvwxyz", name[i]), nullptr);
    createRandFileNameBase(name, 0);
    EXPECT_EQ(name[0], '\0');
}

}  // namespace

// GPS-UTC by the table of leap seconds: each new offset starts at the first
// UTC second of its date, which is GPS time by that date plus the offset;
// the GPS second before it still has the old one.
TEST(ConvertCalendar, LeapSecondsInForceAtAGpsTime)
{
    struct Row {
        int year, month, day;
        int offset;  // from that date's first UTC second on
    } const rows[] = {
        {1980, 1, 6, 0}, {1981, 7, 1, 1}, {1985, 7, 1, 4}, {1999, 1, 1, 13},
        {2006, 1, 1, 14}, {2015, 7, 1, 17}, {2017, 1, 1, 18}, {2026, 12, 17, 18},
    };
    constexpr long long kGpsEpochUnix = 315964800;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.year) + "-" + std::to_string(r.month) + "-" + std::to_string(r.day));
        struct tm t{};
        t.tm_year = r.year - 1900;
        t.tm_mon = r.month - 1;
        t.tm_mday = r.day;
        const long long gps = static_cast<long long>(timegm(&t)) - kGpsEpochUnix + r.offset;
        EXPECT_EQ(gps_utc_leap_seconds(gps), r.offset);
        if (r.day == 1) {
            EXPECT_EQ(gps_utc_leap_seconds(gps - 1), r.offset - 1);
        }
    }
    EXPECT_EQ(gps_utc_leap_seconds(-1), 0);
}
