// RINEX navigation writer: the header of one navigation file and one record
// per decoded ephemeris, for the version codes 211, 212, 300 and 302. The
// record dispatch decides which file a record belongs to and when its header
// is due. Every line is appended to the caller's ConvertOut.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/convert_out.h"
#include "convert/rinex_obs.h"
#include "t01/dat_records.h"

// Navigation header systems.
enum rinex_nav_system : uint8_t {
    NAV_SYS_GPS = 0, NAV_SYS_GLONASS = 2, NAV_SYS_GALILEO = 3, NAV_SYS_QZSS = 4, NAV_SYS_BEIDOU = 5, NAV_SYS_MIXED = 7,
};

// The header of one file; `time` in GPS seconds dates it; the kept
// ionosphere/UTC records are reached through state->nav. Their weeks stored
// in 8 bits (UTC reference weeks, leap-second weeks) are written as the
// continuous week nearest `dataWeek`, the GPS week of the data the header
// opens (the record it is written for), whatever the time says. QZSS under a
// version 2 code other than 212, BeiDou or a mixed file under a version 2
// code and any other system write nothing.
void WriteRINEXEphHeader(ConvertOut* out, uint8_t system, uint32_t time, int32_t dataWeek, uint16_t versionCode,
                         const RinexObsState* state);
// A week stored in 8 bits (0-255) as the continuous week nearest `dataWeek`
// with the same low 8 bits (never below 0); any other value as it stands.
int32_t continuous_week(int32_t stored, int32_t dataWeek);
// "END OF HEADER" at column 61, padded to 80 characters. Returns the length.
size_t WriteRINEXHeaderEnd(ConvertOut* out);

// GPS record (system 0) from record 21.
void WriteRINEXEphemeris_GPS(const dat_rec21_t* eph, ConvertOut* out, uint8_t system, uint16_t versionCode);
// QZSS record (system 4) from record 28 sub-type 5, laid out as a GPS record.
void WriteRINEXEphemeris_GPS(const dat_rec28_t* eph, ConvertOut* out, uint8_t system, uint16_t versionCode);
// 1 (nothing written) when the dates cannot be resolved, else 0.
int WriteRINEXEphemeris_GLONASS(const dat_rec28_t* eph, ConvertOut* out, uint16_t versionCode);
// Version 3 layouts whatever the code.
void WriteRINEXEphemeris_GAL(const dat_rec28_t* eph, ConvertOut* out);
void WriteRINEXEphemeris_BDS(const dat_rec28_t* eph, ConvertOut* out);

// A number in the exponent form of the navigation files: `width` characters
// (text holds width + 1), mantissa in [0.1, 1) with `decimals` decimals, its
// leading zero replaced by a space or "-", then "D", the exponent's sign and
// two digits: 1234.5 with 19/12 is "  .123450000000D+04". A mantissa that
// rounds to 1 is written as .1 of the next exponent; NaN, infinities and
// magnitudes beyond two exponent digits are written as 0 (below 1e-99) or as
// the largest magnitude the field holds.
void FortranDFormat(char* text, int width, int decimals, double value);

// A calendar date of the navigation records.
struct NavDate {
    int year;     // full year
    int month;    // 1-12
    int day, hour, minute;
    double second;
    int weekday;  // 0 Sunday
};
// Date of a GPS week and second of week (fraction of the second kept).
void GetDateFromGPS(int32_t week, double secondsOfWeek, NavDate* date);
// Date of a GLONASS day number (within its four-year interval) and second
// of the Moscow day, taken near `reference` (GPS seconds): the first of 100
// four-year steps that lies within a week of it. Returns 1 when none does.
int GetDateFromGlonass(uint32_t reference, uint16_t day, double secondsOfDay, NavDate* date);
