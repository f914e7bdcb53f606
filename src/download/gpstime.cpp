/*
 * Converts between calendar dates, Julian days, modified Julian days (MJD), days of the year and
 * GPS time. Most routes pass through an MJD and a day fraction in [0,1), and the longer
 * conversions chain the shorter ones. Unless noted, years count from 1900, so 124 is 2024.
 * Functions that can reject their input return a nonzero code whose meaning is their own, so read
 * it against the function called. The last two functions work apart from the MJD, on plain second
 * counts and two-digit years.
 */
#include "download/gpstime.h"

#include <cmath>

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days per year in a four-year cycle that starts after a leap year.
constexpr int kCycleDays[4] = {365, 365, 365, 366};

// Year counted from 1900.
bool is_leap(int year)
{
    // The 400-year rule matters for year 100, that is 2000, which is a leap year although 100
    // divides it.
    int y = year + 1900;
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month indexes the table directly, so callers must have checked that it is 1 to 12.
int month_length(int year, int month)
{
    return month == 2 && is_leap(year) ? 29 : kMonthDays[month - 1];
}

}  // namespace

int greg_to_jul(int year, int month, int day, int hour, int minute, double seconds, long* jday, double* frac)
{
    if (year < 1 || year > 199) return 100;
    if (month < 1 || month > 12) return 200;
    if (day < 1 || day > 31) return 300;
    if (day > month_length(year, month)) return 600;
    if (hour < 0 || hour > 23) return 700;
    if (minute < 0 || minute > 59) return 800;
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(seconds >= 0.0 && seconds < 60.0)) return 900;
    long y = year + 1900;
    // The divisions must truncate, so keep the order of the factors. There is no century
    // correction, which the limit to 1901 to 2099 makes unnecessary. 1 January 2000 gives 734000 -
    // 3500 + 30 + 1 + 1721013 = 2451544, and with the fraction 0.5 at midnight the Julian date is
    // 2451544.5.
    long jd = 367 * y - 7 * (y + (month + 9) / 12) / 4 + 275 * month / 9 + day + 1721013;
    double f = ((seconds / 60.0 + minute) / 60.0 + hour) / 24.0 + 0.5;
    // The Julian day starts at noon: afternoon times belong to the next day number.
    if (f >= 1.0) {
        f -= 1.0;
        ++jd;
    }
    *jday = jd;
    *frac = f;
    return 0;
}

int jul_to_mjl(long jday, double jfrac, long* mjd, double* frac)
{
    double t = static_cast<double>(jday) + jfrac;
    if (t < 2415385.5 || t > 2488069.5) return 100;
    // The sum alone could look right with a day number far off and a fraction to match, so the day
    // is checked by itself.
    if (jday < 2415385 || jday > 2488069) return 200;
    if (!(jfrac >= 0.0 && jfrac < 1.0)) return 300;
    long d = jday - 2400000;
    // The MJD is the Julian date less 2400000.5. For 2451545.25 the fraction becomes -0.25, so a
    // day is borrowed: 51544 and 0.75.
    double f = jfrac - 0.5;
    if (f < 0.0) {
        f += 1.0;
        --d;
    }
    *mjd = d;
    *frac = f;
    return 0;
}

int greg_to_mjl(int year, int month, int day, int hour, int minute, double seconds, long* mjd, double* frac)
{
    if (year < 1 || year > 199) return 100;
    if (month < 1 || month > 12) return 200;
    if (day < 1 || day > 31) return 300;
    // A day past the end of February is left to greg_to_jul, whose code 600 is passed on
    // unchanged.
    if (month != 2 && day > kMonthDays[month - 1]) return 400;
    if (hour < 0 || hour > 23) return 500;
    if (minute < 0 || minute > 59) return 600;
    if (!(seconds >= 0.0 && seconds < 60.0)) return 700;
    long jd;
    double jf;
    if (int rc = greg_to_jul(year, month, day, hour, minute, seconds, &jd, &jf)) return rc;
    return jul_to_mjl(jd, jf, mjd, frac);
}

int modjul_to_yearday(long mjd, double frac, int* year, int* yday, double* yfrac)
{
    if (mjd < 15385 || mjd > 88068) return 100;
    if (!(frac >= 0.0 && frac < 1.0)) return 200;
    // Starting points: 1 January of 1901, 1949, 2001 and 2049, each after a leap year.
    struct Start {
        long mjd;
        int year;
    };
    // Starting after a leap year puts the long year last in each 1461-day cycle, as kCycleDays
    // expects. MJD 51544 lies 18627 days after the 1949 start: 12 cycles lead to 1997 with 1095
    // days left, three years of 365 use those up, and the result is day 1 of 2000. The lower limit
    // checked above guarantees that the search stops at the first entry.
    constexpr Start kStarts[4] = {{15385, 1}, {32917, 49}, {51910, 101}, {69442, 149}};
    int i = 3;
    while (mjd < kStarts[i].mjd) --i;
    long d = mjd - kStarts[i].mjd;
    int y = kStarts[i].year + 4 * static_cast<int>(d / 1461);
    d %= 1461;
    for (int k = 0; k < 4 && d >= kCycleDays[k]; ++k) {
        d -= kCycleDays[k];
        ++y;
    }
    *year = y;
    *yday = static_cast<int>(d) + 1;
    *yfrac = frac;
    return 0;
}

int yearday_to_greg(int year, int yday, double yfrac, int* gyear, int* month, int* day, int* hour, int* minute,
                    double* seconds)
{
    if (year < 0 || year > 199) return 100;
    if (yday < 1 || yday > 366) return 200;
    if (!(yfrac >= 0.0 && yfrac < 1.0)) return 300;
    if (yday + yfrac > 367.0) return 400;
    bool leap = is_leap(year);
    if (!leap) {
        // In a common year day 366 fails either way: with 500 if it has a fraction, with 600 if it
        // is exactly midnight.
        if (yday + yfrac > 366.0) return 500;
        if (yday > 365) return 600;
    }
    int m = 1, before = 0;
    // Here before counts the days ahead of month m. Day 60 is 1 March in a common year (59 days
    // before it) but 29 February in a leap year.
    while (m < 12) {
        int len = m == 2 && leap ? 29 : kMonthDays[m - 1];
        if (before + len >= yday) break;
        before += len;
        ++m;
    }
    int h = static_cast<int>(yfrac * 24.0);
    int mi = static_cast<int>((yfrac * 24.0 - h) * 60.0);
    double s = yfrac * 86400.0 - h * 3600.0 - mi * 60.0;
    if (s < 0.0) s = 0.0;  // rounding noise of the subtraction
    *gyear = year;
    *month = m;
    *day = yday - before;
    *hour = h;
    *minute = mi;
    *seconds = s;
    return 0;
}

int modjul_to_greg(long mjd, double frac, int* year, int* month, int* day, int* hour, int* minute, double* seconds)
{
    if (mjd < 15385 || mjd > 88069) return 100;
    if (!(frac >= 0.0 && frac < 1.0)) return 200;
    int y, yd;
    double yf;
    if (int rc = modjul_to_yearday(mjd, frac, &y, &yd, &yf)) return rc;
    return yearday_to_greg(y, yd, yf, year, month, day, hour, minute, seconds);
}

int yearday_to_modjul(int year, int yday, double yfrac, long* mjd, double* frac)
{
    int y, mo, d, h, mi;
    double s;
    // Called only to validate the input; the date it returns is not used. Year 0 passes here but
    // is refused by greg_to_mjl below.
    if (yearday_to_greg(year, yday, yfrac, &y, &mo, &d, &h, &mi, &s)) return 200;
    long jan1;
    double f0;
    if (greg_to_mjl(year, 1, 1, 0, 0, 0.0, &jan1, &f0)) return 200;
    *mjd = jan1 + yday - 1;
    *frac = yfrac;
    return 0;
}

int add_to_modjul(long mjd, double frac, double seconds, long* mjd_out, double* frac_out)
{
    double f = frac + seconds / 86400.0;
    // floor rather than truncation keeps the fraction in range for negative steps: 0.25 less 43200
    // s is -0.25, which becomes 0.75 of the day before.
    double carry = std::floor(f);
    *mjd_out = mjd + static_cast<long>(carry);
    *frac_out = f - carry;
    // The result is written even when 100 is returned for a step longer than a day.
    return std::fabs(seconds) > 86400.0 ? 100 : 0;
}

void round_time(int year, int month, int day, int hour, int minute, double seconds, int decimals, int* ryear,
                int* rmonth, int* rday, int* rhour, int* rminute, int* whole_seconds, double* fraction)
{
    double scale = std::pow(10.0, decimals);
    // Rounding comes before the carries because it can create them: 59.996 to two decimals is
    // 60.00, which becomes second 0 of the next minute and may ripple on to the year.
    double s = std::floor(seconds * scale + 0.5) / scale;
    if (s >= 60.0) {
        s -= 60.0;
        ++minute;
    }
    if (minute >= 60) {
        minute -= 60;
        ++hour;
    }
    if (hour >= 24) {
        hour -= 24;
        ++day;
    }
    if (month >= 1 && month <= 12) {
        // The plain four-year test gives the same answer for years counted from 1900 and for
        // four-digit years, from 1901 to 2099.
        int len = month == 2 && year % 4 == 0 ? 29 : kMonthDays[month - 1];
        if (day > len) {
            day = 1;
            ++month;
        }
    }
    if (month > 12) {
        month = 1;
        ++year;
    }
    *ryear = year;
    *rmonth = month;
    *rday = day;
    *rhour = hour;
    *rminute = minute;
    *whole_seconds = static_cast<int>(s);
    *fraction = s - static_cast<int>(s);
}

int gps_to_modjul(double tow, int week, long* mjd, double* frac)
{
    // Whole days of the time of week go to the day number, so 302400 s is 3 days and 0.5. A time
    // past the end of the week simply runs on into later days.
    double days = std::trunc(tow / 86400.0);
    *mjd = static_cast<long>(week) * 7 + GPS_EPOCH_MJD + static_cast<long>(days);
    *frac = (tow - days * 86400.0) / 86400.0;
    return 0;
}

int gps_to_greg(double tow, int week, int* year, int* month, int* day, int* hour, int* minute, double* seconds)
{
    long mjd;
    double f;
    if (int rc = gps_to_modjul(tow, week, &mjd, &f)) return rc;
    return modjul_to_greg(mjd, f, year, month, day, hour, minute, seconds);
}

int gps_to_julian(double tow, int week, long* jday, double* frac)
{
    long mjd;
    double f;
    if (int rc = gps_to_modjul(tow, week, &mjd, &f)) return rc;
    long jd = mjd + 2400000;
    // Adds the 2400000.5 between the two scales, undoing jul_to_mjl; from noon on the half day
    // carries into the next Julian day.
    f += 0.5;
    if (f >= 1.0) {
        f -= 1.0;
        ++jd;
    }
    *jday = jd;
    *frac = f;
    return 0;
}

int gps_to_yearday(double tow, int week, int* year, int* yday, double* yfrac)
{
    long mjd;
    double f;
    if (int rc = gps_to_modjul(tow, week, &mjd, &f)) return rc;
    return modjul_to_yearday(mjd, f, year, yday, yfrac);
}

int greg_to_yearday(int year, int month, int day, int hour, int minute, double seconds, int* ryear, int* yday,
                    double* yfrac)
{
    long mjd;
    double f;
    if (int rc = greg_to_mjl(year, month, day, hour, minute, seconds, &mjd, &f)) return rc;
    return modjul_to_yearday(mjd, f, ryear, yday, yfrac);
}

int greg_to_gpstime(int year, int month, int day, int hour, int minute, double seconds, double* tow, int* week)
{
    long mjd;
    double f;
    // Any invalid date gives 200, whichever field was wrong; 100 is kept for valid dates before
    // the GPS epoch.
    if (greg_to_mjl(year, month, day, hour, minute, seconds, &mjd, &f)) return 200;
    if (mjd < GPS_EPOCH_MJD) return 100;
    long days = mjd - GPS_EPOCH_MJD;
    *week = static_cast<int>(days / 7);
    *tow = static_cast<double>(days % 7) * 86400.0 + f * 86400.0;
    return 0;
}

namespace {
constexpr uint32_t kGps1985 = 157420805;  // GPS seconds at 1 January 1985
constexpr uint32_t kDay = 86400;
uint32_t year_seconds(int yy) { return (yy % 4 == 0 ? 366u : 365u) * kDay; }
uint32_t month_seconds(int yy, int month) { return (month == 2 && yy % 4 == 0 ? 29u : kMonthDays[month - 1]) * kDay; }
}  // namespace

void gps_time_to_date(uint32_t gps_seconds, uint8_t* yy, uint8_t* month, uint8_t* day, uint8_t* hour,
                      uint8_t* minute, uint8_t* second)
{
    // Times before 1985 have no two-digit form here: they read as 1 January 1985.
    uint32_t s = gps_seconds > kGps1985 ? gps_seconds - kGps1985 : 0;
    int y = 85;
    // Equality moves on too: exactly 365 days after the start is 1 January 1986, not a 366th day
    // of 1985.
    while (s >= year_seconds(y)) {
        s -= year_seconds(y);
        ++y;
    }
    int m = 1;
    // Stopping at 12 keeps the table index in range.
    while (m < 12 && s >= month_seconds(y, m)) {
        s -= month_seconds(y, m);
        ++m;
    }
    *yy = static_cast<uint8_t>(y % 100);
    *month = static_cast<uint8_t>(m);
    *day = static_cast<uint8_t>(s / kDay + 1);
    s %= kDay;
    *hour = static_cast<uint8_t>(s / 3600);
    *minute = static_cast<uint8_t>(s % 3600 / 60);
    *second = static_cast<uint8_t>(s % 60);
}

// Inverse of gps_time_to_date for two-digit years: 85 to 99 are 1985 to 1999, 0 to 84 are 2000 to
// 2084. Fields are not validated: day 0 counts as day 1, month 0 as January, and a month above 12
// adds all twelve months.
uint32_t date_to_gps_time(uint8_t yy, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
{
    int y = yy < 85 ? yy + 100 : yy;
    uint32_t s = hour * 3600u + minute * 60u + second + (day > 0 ? day - 1u : 0u) * kDay;
    for (int m = 1; m < month && m <= 12; ++m) s += month_seconds(y, m);
    for (int k = 85; k < y; ++k) s += year_seconds(k);
    return s + kGps1985;
}
