/*
 * Checks the conversions between calendar dates, GPS week and seconds of week, day of year, and
 * Julian and modified Julian days, against known dates and against each other. Years count from
 * 1900, so 80 is 1980 and 199 is 2099, except in the pair gps_time_to_date and date_to_gps_time,
 * which use two-digit years. Results come back through pointers. For most functions a nonzero
 * return names the range that was broken, and the codes differ from one function to another.
 */
#include "download/gpstime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Greg {
    int y, mo, d, h, mi;
    double s;
};

TEST(TimeConversion, GpsEpochIsSixthOfJanuary1980)
{
    int y, mo, d, h, mi;
    double s;
    ASSERT_EQ(gps_to_greg(0.0, 0, &y, &mo, &d, &h, &mi, &s), 0);
    EXPECT_EQ(y, 80);
    EXPECT_EQ(mo, 1);
    EXPECT_EQ(d, 6);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(mi, 0);
    EXPECT_NEAR(s, 0.0, 1e-9);
}

TEST(TimeConversion, KnownDatesAndDays)
{
    struct Row {
        Greg g;
        long mjd;
        int yday;
    };
    // The rows include both ends of the range, 1 January 1901 (15385) and 31 December 2099
    // (88068). Between them every fourth year is a leap year, 2000 included, so 29 February 2000
    // is day 31 + 29 = 60 and that year ends on day 366.
    const Row rows[] = {
        {{80, 1, 6, 0, 0, 0}, 44244, 6},
        {{100, 1, 1, 0, 0, 0}, 51544, 1},
        {{100, 2, 29, 12, 0, 0}, 51603, 60},
        {{100, 12, 31, 23, 59, 59}, 51909, 366},
        {{101, 1, 1, 0, 0, 0}, 51910, 1},
        {{1, 1, 1, 0, 0, 0}, 15385, 1},
        {{199, 12, 31, 0, 0, 0}, 88068, 365},
    };
    for (const Row& r : rows) {
        long mjd;
        double f;
        ASSERT_EQ(greg_to_mjl(r.g.y, r.g.mo, r.g.d, r.g.h, r.g.mi, r.g.s, &mjd, &f), 0) << r.g.y << "-" << r.g.mo;
        EXPECT_EQ(mjd, r.mjd) << r.g.y << "-" << r.g.mo << "-" << r.g.d;
        int yy, yd;
        double yf;
        ASSERT_EQ(modjul_to_yearday(mjd, f, &yy, &yd, &yf), 0);
        EXPECT_EQ(yy, r.g.y);
        EXPECT_EQ(yd, r.yday);
    }
}

// Noon belongs to the next Julian day number with fraction 0.
TEST(TimeConversion, NoonCarriesTheJulianDay)
{
    long jd;
    double f;
    ASSERT_EQ(greg_to_jul(100, 1, 1, 12, 0, 0.0, &jd, &f), 0);
    EXPECT_EQ(jd, 2451545);
    EXPECT_EQ(f, 0.0);
    // One second before noon still belongs to the Julian day that began at noon the day before,
    // with a fraction of 86399 / 86400.
    ASSERT_EQ(greg_to_jul(100, 1, 1, 11, 59, 59.0, &jd, &f), 0);
    EXPECT_EQ(jd, 2451544);
    EXPECT_GT(f, 0.99);
    long mjd;
    double mf;
    // Modified Julian days begin at midnight, so the same noon is 2451545 - 2400000.5 = 51544.5.
    ASSERT_EQ(greg_to_mjl(100, 1, 1, 12, 0, 0.0, &mjd, &mf), 0);
    EXPECT_EQ(mjd, 51544);
    EXPECT_DOUBLE_EQ(mf, 0.5);
}

TEST(TimeConversion, RangeCodes)
{
    long v;
    double f;
    struct Row {
        Greg g;
        int jul, mjl;
    };
    // The two functions number the same fault differently: 31 April is 600 in one and 400 in the
    // other, hour 24 is 700 and 500. In greg_to_mjl 600 stands both for 29 February of a common
    // year and for minute 60. The last row is a valid leap day.
    const Row rows[] = {
        {{0, 1, 1, 0, 0, 0}, 100, 100},    {{200, 1, 1, 0, 0, 0}, 100, 100}, {{90, 13, 1, 0, 0, 0}, 200, 200},
        {{90, 1, 0, 0, 0, 0}, 300, 300},   {{90, 4, 31, 0, 0, 0}, 600, 400}, {{99, 2, 29, 0, 0, 0}, 600, 600},
        {{100, 2, 30, 0, 0, 0}, 600, 600}, {{90, 1, 1, 24, 0, 0}, 700, 500}, {{90, 1, 1, 0, 60, 0}, 800, 600},
        {{90, 1, 1, 0, 0, 60}, 900, 700},  {{96, 2, 29, 0, 0, 0}, 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(greg_to_jul(r.g.y, r.g.mo, r.g.d, r.g.h, r.g.mi, r.g.s, &v, &f), r.jul)
            << r.g.y << "-" << r.g.mo << "-" << r.g.d;
        EXPECT_EQ(greg_to_mjl(r.g.y, r.g.mo, r.g.d, r.g.h, r.g.mi, r.g.s, &v, &f), r.mjl)
            << r.g.y << "-" << r.g.mo << "-" << r.g.d;
    }
    int y, d;
    double yf;
    // One day below 15385, the first day that is accepted.
    EXPECT_EQ(modjul_to_yearday(15384, 0.0, &y, &d, &yf), 100);
    // The fraction of a day must stay below 1; a full day is refused, not carried.
    EXPECT_EQ(modjul_to_yearday(50000, 1.0, &y, &d, &yf), 200);
    int mo, h, mi;
    double s;
    // 1999 has 365 days, so day 366 is refused here and accepted for 2000 below.
    EXPECT_EQ(yearday_to_greg(99, 366, 0.0, &y, &mo, &d, &h, &mi, &s), 600);
    EXPECT_EQ(yearday_to_greg(99, 365, 0.5, &y, &mo, &d, &h, &mi, &s), 0);
    EXPECT_EQ(yearday_to_greg(100, 366, 0.5, &y, &mo, &d, &h, &mi, &s), 0);
    EXPECT_EQ(mo, 12);
    EXPECT_EQ(d, 31);
    EXPECT_EQ(yearday_to_modjul(99, 366, 0.0, &v, &f), 200);
    double tow;
    int week;
    // One second before the GPS epoch; there are no negative weeks.
    EXPECT_EQ(greg_to_gpstime(80, 1, 5, 23, 59, 59.0, &tow, &week), 100);
    EXPECT_EQ(greg_to_gpstime(80, 2, 30, 0, 0, 0.0, &tow, &week), 200);
}

// Every day from 1980 to 2099 at three times of day survives the round trips
// calendar -> GPS -> calendar, day of year -> modified Julian day.
TEST(TimeConversion, RoundTripsOverTheRange)
{
    long mjd0;
    double f0;
    ASSERT_EQ(greg_to_mjl(80, 1, 6, 0, 0, 0.0, &mjd0, &f0), 0);
    long mjd_end;
    ASSERT_EQ(greg_to_mjl(199, 12, 31, 0, 0, 0.0, &mjd_end, &f0), 0);
    // Midnight, just past noon and half a second before midnight: the places where rounding could
    // slip into a neighbouring day or half day.
    const double times[] = {0.0, 12 * 3600.0 + 0.25, 86399.5};
    for (long mjd = mjd0; mjd <= mjd_end; ++mjd) {
        for (double tod : times) {
            int y, mo, d, h, mi;
            double s;
            ASSERT_EQ(modjul_to_greg(mjd, tod / 86400.0, &y, &mo, &d, &h, &mi, &s), 0) << mjd;
            double tow;
            int week;
            ASSERT_EQ(greg_to_gpstime(y, mo, d, h, mi, s, &tow, &week), 0) << mjd;
            // The week number does not wrap at 1024: the last day gives 43824 / 7 = week 6260.
            EXPECT_EQ(week, (mjd - 44244) / 7);
            ASSERT_NEAR(tow, (mjd - 44244) % 7 * 86400.0 + tod, 1e-4) << mjd;
            int y2, mo2, d2, h2, mi2;
            double s2;
            ASSERT_EQ(gps_to_greg(tow, week, &y2, &mo2, &d2, &h2, &mi2, &s2), 0);
            // Packs the date into one integer, 1040229 for 29 February 2004, so that a single
            // comparison covers all three fields.
            ASSERT_EQ(y2 * 10000 + mo2 * 100 + d2, y * 10000 + mo * 100 + d) << mjd;
            ASSERT_EQ(h2 * 60 + mi2, h * 60 + mi) << mjd;
            int yy, yd;
            double yf;
            ASSERT_EQ(gps_to_yearday(tow, week, &yy, &yd, &yf), 0);
            long back;
            double bf;
            ASSERT_EQ(yearday_to_modjul(yy, yd, yf, &back, &bf), 0);
            ASSERT_EQ(back, mjd);
            long jd;
            double jf;
            ASSERT_EQ(gps_to_julian(tow, week, &jd, &jf), 0);
            // The tolerance of 1e-6 day is about 0.09 s.
            ASSERT_NEAR(jd + jf, mjd + tod / 86400.0 + 2400000.5, 1e-6);
        }
    }
}

TEST(TimeConversion, AddToModjulCarriesBothWays)
{
    long d;
    double f;
    // 0.75 day plus 43200 s is 1.25 days, so the day moves up by one and 0.25 remains.
    EXPECT_EQ(add_to_modjul(50000, 0.75, 43200.0, &d, &f), 0);
    EXPECT_EQ(d, 50001);
    EXPECT_DOUBLE_EQ(f, 0.25);
    EXPECT_EQ(add_to_modjul(50000, 0.25, -43200.0, &d, &f), 0);
    EXPECT_EQ(d, 49999);
    EXPECT_DOUBLE_EQ(f, 0.75);
    // A step of three days returns 100, yet day and fraction still hold the right sum, 50003.5.
    EXPECT_EQ(add_to_modjul(50000, 0.5, 3 * 86400.0, &d, &f), 100);
    EXPECT_EQ(d, 50003);
    EXPECT_DOUBLE_EQ(f, 0.5);
}

TEST(TimeConversion, RoundTimeCarriesIntoTheNextMonth)
{
    int y, mo, d, h, mi, s;
    double frac;
    // 59.9996 rounds to 60.000 at three decimals, and the carry runs through minute, hour and day
    // into 1 March, as 2001 has no 29 February.
    round_time(101, 2, 28, 23, 59, 59.9996, 3, &y, &mo, &d, &h, &mi, &s, &frac);
    EXPECT_EQ(y, 101);
    EXPECT_EQ(mo, 3);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(mi, 0);
    EXPECT_EQ(s, 0);
    EXPECT_NEAR(frac, 0.0, 1e-9);
    round_time(101, 12, 31, 23, 59, 59.96, 1, &y, &mo, &d, &h, &mi, &s, &frac);
    EXPECT_EQ(y, 102);
    EXPECT_EQ(mo, 1);
    EXPECT_EQ(d, 1);
    // Without a carry the rounded 12.34 is split into 12 whole seconds and the fraction 0.34.
    round_time(101, 5, 10, 8, 30, 12.344, 2, &y, &mo, &d, &h, &mi, &s, &frac);
    EXPECT_EQ(s, 12);
    EXPECT_NEAR(frac, 0.34, 1e-9);
}

TEST(TimeConversion, TwoDigitDatesRoundTrip)
{
    // The step of 13 days and 3671 s (1:01:11) shifts the time of day along with the date. The
    // range runs from 1985 into 2025, so years 85 to 99 and 0 to 25 must each map back to the
    // right century.
    for (uint32_t t = 157420805u; t < 157420805u + 40u * 366u * 86400u; t += 86400u * 13u + 3671u) {
        uint8_t yy, mo, d, h, mi, s;
        gps_time_to_date(t, &yy, &mo, &d, &h, &mi, &s);
        ASSERT_EQ(date_to_gps_time(yy, mo, d, h, mi, s), t);
    }
    uint8_t yy, mo, d, h, mi, s;
    gps_time_to_date(157420805u, &yy, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(yy, 85);
    EXPECT_EQ(mo, 1);
    EXPECT_EQ(d, 1);
    // 1985 to 1999 hold three leap days (1988, 1992, 1996), so 15 * 365 + 3 days lead to 1 January
    // 2000.
    gps_time_to_date(157420805u + (15 * 365 + 3) * 86400u, &yy, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(yy, 0);  // 2000
    EXPECT_EQ(mo, 1);
    EXPECT_EQ(d, 1);
}

}  // namespace
