// Calendar and GPS time conversions. Years count from 1900 (1 = 1901,
// 100 = 2000); a time of week is in seconds. Every conversion returns 0 or a
// range code, and writes its outputs only on success.
#pragma once

#include <cstdint>

// GPS epoch, 6 January 1980, as a modified Julian day.
constexpr long GPS_EPOCH_MJD = 44244;

int greg_to_jul(int year, int month, int day, int hour, int minute, double seconds, long* jday, double* frac);
int jul_to_mjl(long jday, double jfrac, long* mjd, double* frac);
int greg_to_mjl(int year, int month, int day, int hour, int minute, double seconds, long* mjd, double* frac);
int modjul_to_yearday(long mjd, double frac, int* year, int* yday, double* yfrac);
int yearday_to_greg(int year, int yday, double yfrac, int* gyear, int* month, int* day, int* hour, int* minute,
                    double* seconds);
int modjul_to_greg(long mjd, double frac, int* year, int* month, int* day, int* hour, int* minute, double* seconds);
int yearday_to_modjul(int year, int yday, double yfrac, long* mjd, double* frac);
int add_to_modjul(long mjd, double frac, double seconds, long* mjd_out, double* frac_out);
// Rounds seconds half up to `decimals` places and carries into the calendar.
void round_time(int year, int month, int day, int hour, int minute, double seconds, int decimals, int* ryear,
                int* rmonth, int* rday, int* rhour, int* rminute, int* whole_seconds, double* fraction);
int gps_to_modjul(double tow, int week, long* mjd, double* frac);
int gps_to_greg(double tow, int week, int* year, int* month, int* day, int* hour, int* minute, double* seconds);
int gps_to_julian(double tow, int week, long* jday, double* frac);
int gps_to_yearday(double tow, int week, int* year, int* yday, double* yfrac);
int greg_to_yearday(int year, int month, int day, int hour, int minute, double seconds, int* ryear, int* yday,
                    double* yfrac);
int greg_to_gpstime(int year, int month, int day, int hour, int minute, double seconds, double* tow, int* week);

// GPS seconds since the epoch <-> two-digit calendar date (years counted from
// 1985; two-digit years below 85 are 20xx).
void gps_time_to_date(uint32_t gps_seconds, uint8_t* yy, uint8_t* month, uint8_t* day, uint8_t* hour,
                      uint8_t* minute, uint8_t* second);
uint32_t date_to_gps_time(uint8_t yy, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second);
