// Helpers shared by the MES and summary reports.
#pragma once

#include <cstdint>

// Calendar time of a time tag (seconds of week) in a GPS week; years count
// from 1900. All fields stay 0 when the tag has no calendar date.
struct ReportDate {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
};
ReportDate report_date(double tow, int week);
// Three-letter English month name; "???" outside 1 to 12.
const char* report_month_name(int month);
// Folds every satellite's current tracking entry into the accumulated one,
// so that the passes still running when the data ended are counted.
void report_merge_tracking();
// A time tag cut to whole seconds, for "%.0f" in place of a long conversion
// that a non-finite or huge value would make undefined.
double report_whole(double v);
