// Report helpers: angles and times as text, the download format version.
#include "download/report_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "download/gpstime.h"
#include "download/msgrec.h"
#include "download/rdlx_core.h"
#include "download/reports.h"

void position_to_buffer(char* buf, size_t size, int longitude, double angle, int decimals, int style)
{
    if (!buf || size == 0) return;
    char hemisphere = longitude ? (angle <= 0 ? 'W' : 'E') : (angle < 0 ? 'S' : 'N');
    int w = longitude ? 3 : 2;  // degree digits
    int p = std::clamp(decimals, 0, 15);
    // The small bias keeps exact minutes and seconds from being cut to the
    // value below. Degrees and minutes stay doubles: an out-of-range angle
    // prints as it is instead of overflowing an integer.
    double d = std::fabs(angle) * 180.0 + 1e-10;
    double deg = 0, min = 0;
    if (style == 2 || style == 3) {
        deg = std::trunc(d);
        d = (d - deg) * 60.0;
    }
    if (style == 3) {
        min = std::trunc(d);
        d = (d - min) * 60.0;
    }
    double scale = std::pow(10.0, p);
    d = std::trunc(d * scale) / scale;
    switch (style) {
    case 1: std::snprintf(buf, size, "%*.*f %c", p + w + 1, p, d, hemisphere); break;
    case 2: std::snprintf(buf, size, "%*.0f:%0*.*f' %c", w, deg, p + 3, p, d, hemisphere); break;
    case 3: std::snprintf(buf, size, "%*.0f:%02.0f'%0*.*f\" %c", w, deg, min, p + 3, p, d, hemisphere); break;
    default: buf[0] = 0; break;
    }
}

void time_hrs_mins(int minutes_of_day, int* hours, int* minutes)
{
    *hours = minutes_of_day / 60;
    *minutes = minutes_of_day % 60;
}

void set_download_vers(int16_t major, int16_t minor, int16_t sub) { rdlx_InitDownloadVersion(major, minor, sub); }

bool pc_rx_compat_ok(int16_t major, int16_t minor, int16_t sub)
{
    if (major != tv_major_release) return major < tv_major_release;
    if (minor != tv_minor_release) return minor < tv_minor_release;
    return sub <= tv_sub_release;
}

ReportDate report_date(double tow, int week)
{
    ReportDate r;
    // Tags far outside a week have no date; keeps the day count in range.
    if (!(std::fabs(tow) < 1e9)) return r;
    ReportDate c;
    if (gps_to_greg(tow, week, &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.seconds) == 0) r = c;
    return r;
}

const char* report_month_name(int month)
{
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
}

void report_merge_tracking()
{
    for (int sv = 1; sv <= 32; ++sv) merge_tracking_info(sv);
}

double report_whole(double v) { return std::trunc(v) + 0.0; }
