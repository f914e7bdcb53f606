// Broadcast ephemerides as the navigation writers use them: the decoded
// records 21 (GPS) and 28 (GLONASS, Galileo, QZSS, BeiDou) taken into one
// named form per kind of orbit. The RINEX navigation writer and the BINEX
// ephemeris writer both read these forms, so a DAT field reaches both
// outputs through one table.
//
// Units: times in seconds (of week, of day for GLONASS), angles in radians
// and angle rates in radians per second (the records hold semicircles),
// GLONASS positions, velocities and accelerations in km, km/s and km/s^2.
#pragma once

#include <cstdint>

#include "t01/dat_records.h"

inline constexpr double kNavPi = 3.141592653589793;
inline constexpr int32_t kWeekSeconds = 604800;
inline constexpr int32_t kHalfWeekSeconds = 302400;

// Systems of the navigation writers.
enum nav_eph_system : uint8_t { EPH_GPS = 0, EPH_GALILEO = 3, EPH_QZSS = 4, EPH_BEIDOU = 5 };

// GPS, QZSS, Galileo and BeiDou.
struct KeplerEphemeris {
    uint8_t system;  // nav_eph_system
    uint8_t sv;      // satellite number as decoded (QZSS 193..., BeiDou ICD numbers)
    int32_t week;    // GPS week of the record
    double tTx;      // transmission time
    double toc;      // clock reference time
    double toe;
    double iode;     // GPS/QZSS IODE, Galileo IODnav, BeiDou AODE
    double iodc;     // GPS/QZSS IODC, Galileo IODnav, BeiDou AODC
    double tgd;      // GPS/QZSS TGD, BeiDou TGD1
    double af0, af1, af2;
    double crs, deltaN, m0, cuc, e, cus, sqrtA, cic, omega0, cis, i0, crc, omega, omegaDot, idot;
    uint32_t flags;  // the record's flag word as stored
    // GPS and QZSS flag fields.
    uint8_t l2pFlag;   // bit 0
    uint8_t l2Codes;   // bits 1-2
    uint8_t health;    // bits 4-9
    uint8_t fitFlag;   // bit 10
    uint8_t uraIndex;  // bits 11-14 (BeiDou too)
    // BeiDou flag fields.
    uint8_t satH1;     // bit 4
    double tgd2;       // bits 16-25, signed, x 1e-10 s, when bit 0 is set; else 0
    // Galileo.
    uint8_t source;       // 0 I/NAV E1-B, 1 I/NAV E5b, 2 F/NAV
    uint8_t inav;         // 1 unless the source is F/NAV
    uint8_t sisa;         // SISA index as stored
    uint16_t healthWord;  // bits 0 E1-B DVS, 1-2 E1-B HS, 3 E5a DVS, 4-5 E5a HS, 6 E5b DVS, 7-8 E5b HS
    double bgdE5a;        // BGD E5a/E1: the group delay tagged 2, else 0
    double bgdE5b;        // BGD E5b/E1: the group delay tagged 1, else 0
};

struct GlonassEphemeris {
    uint8_t slot;
    int32_t week;       // GPS week and second of week of the record
    double tow;
    uint16_t day;       // day number within the four-year interval (1 = 1 January)
    double tb;          // reference time, seconds of the Moscow day (stored in units of 900 s)
    double tk;          // message frame time, seconds of the Moscow day
    uint8_t health;
    int8_t channel;     // frequency number
    uint8_t age;        // age of operation E (days)
    uint8_t leap;       // GPS - UTC leap seconds
    double tauN, gammaN, deltaTauN, tauC, tauGps;
    double pos[3], vel[3], acc[3];  // X, Y, Z
};

// Record 21, and record 28 of sub-types 5 (QZSS), 11 (BeiDou) and 4
// (Galileo). False for a record 28 of another sub-type.
void kepler_from_rec21(const dat_rec21_t* rec, KeplerEphemeris* eph);
bool kepler_from_rec28(const dat_rec28_t* rec, KeplerEphemeris* eph);
// Record 28 sub-type 2. False for another sub-type.
bool glonass_from_rec28(const dat_rec28_t* rec, GlonassEphemeris* eph);

// GPS week of an ephemeris record as stored (records 28 of sub-types 2, 4,
// 5 and 11); -1 for a record 28 of another sub-type.
int32_t ephemeris_week(const dat_rec21_t* rec);
int32_t ephemeris_week(const dat_rec28_t* rec);

// Moves the week to the one of the clock reference time when the
// transmission time lies more than half a week from it: week + 1 and the
// transmission time - 604,800 s when it is later, the reverse when earlier.
void adjust_half_week(int32_t* week, double* tTx, double toc);

// BeiDou time, 14 s behind GPS time: the clock reference, transmission and
// ephemeris reference times less 14 s, in the same week (they may fall
// below zero). The BeiDou week is then week - kBeiDouWeekOffset.
inline constexpr int32_t kBeiDouWeekOffset = 1356;
void to_beidou_time(KeplerEphemeris* eph);
// After to_beidou_time: the week becomes the week of toe (a toe below zero
// borrows one, and the transmission time follows it, so that it may exceed
// a week), as the navigation text writes week, toe and transmission time.
void beidou_week_of_toe(KeplerEphemeris* eph);
// After to_beidou_time: the week and second of week of the clock reference
// time alone (one week back when it fell below zero), for the epoch date.
int32_t beidou_toc_week(const KeplerEphemeris& eph, double* toc);

// Accuracy in metres of a GPS/BeiDou URA index: 2.4 ... 6144, 9999 for 15
// and any other value.
double svURA_Index2Meter(uint8_t index);
// Galileo signal-in-space accuracy in metres of a SISA index: 0.01 m steps
// to 0.49 m, 0.02 m steps from 0.5 m, 0.04 m steps from 1 m, 0.16 m steps
// from 2 m to 6 m; -1 for "no accuracy prediction available" (255) and the
// spare indices 126-254.
double galileo_sisa_metres(uint8_t index);
// Curve-fit interval in hours from the fit flag and the full IODC.
int gps_fit_interval_hours(uint8_t fitFlag, uint32_t iodc);
