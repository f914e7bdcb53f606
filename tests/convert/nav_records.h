// Navigation records for the writer tests: T01 records 21 (GPS ephemeris),
// 28 of sub-types 2, 4, 5 and 11 (GLONASS, Galileo, QZSS, BeiDou), 15 and 32
// of sub-types 4 and 5 (ionosphere/UTC of GPS, Galileo, QZSS), built from
// named values in their stored units (angles in semicircles), and a set of
// plausible values of each.
#pragma once

#include <cstdint>
#include <vector>

#include "t01/dat_records.h"

namespace g17test {

using Bytes = std::vector<uint8_t>;

// Orbit terms in the order the records store them.
struct Orbit {
    double crs, deltaN, m0, cuc, e, cus, sqrtA, cic, omega0, cis, i0, crc, omega, omegaDot, idot;
};

// Records 21 and 28 sub-types 5 and 11 (IODC/IODE hold AODC/AODE for BeiDou).
struct GpsEphValues {
    uint8_t sv;
    uint16_t week, iodc;
    uint8_t iode;
    uint32_t tTx, toc, toe;
    double tgd, af2, af1, af0;
    Orbit orbit;
    uint32_t flags;
};

struct GalileoEphValues {
    uint8_t sv, source;
    uint16_t week, iodNav;
    uint32_t tTx, toe, toc;
    Orbit orbit;
    uint8_t sisa;
    uint16_t health;
    double af2, af1, af0;
    double delay[2];
    uint8_t tag[2];
};

struct GlonassEphValues {
    uint8_t slot;
    uint16_t week;
    uint32_t tow;
    uint16_t day;
    uint8_t tb;  // units of 900 s
    uint32_t tk;
    uint8_t health;
    int8_t channel;
    uint8_t age, leap;
    double tauN, gammaN;
    double pos[3], vel[3], acc[3];  // km
    double deltaTauN, tauC, tauGps;
};

struct GpsIonValues {
    double alpha[4], beta[4], a1, a0, tot;
    int16_t leap, futureLeap;
    uint8_t week, leapWeek, leapDay;
};

Bytes rec21(const GpsEphValues& v);
Bytes rec28_gps_layout(uint8_t subType, const GpsEphValues& v);  // 5 QZSS, 11 BeiDou
Bytes rec28_galileo(const GalileoEphValues& v);
Bytes rec28_glonass(const GlonassEphValues& v);
// Record 15; a validity count of 0 marks a block the receiver did not
// validate, which gives no UTC parameters.
Bytes rec15(const GpsIonValues& v, uint32_t validity = 1);
// Galileo: ai0-ai2, A0, A1, then the UTC terms written in the Galileo
// message's order (leap seconds, tot, reference week, leap week, day, future
// leap seconds); `sv` is record byte 4.
Bytes rec32_galileo(uint8_t sv, const double ai[3], double a0, double a1, uint16_t week, uint32_t tot, int16_t leap,
                    int16_t futureLeap, uint16_t leapWeek, uint16_t leapDay);
// QZSS: alpha, beta, A1, A0, tot, reference week, leap seconds, future leap
// seconds, leap week and day.
Bytes rec32_qzss(const GpsIonValues& v, uint16_t week, uint16_t leapWeek, uint16_t leapDay);

// Plausible values near GPS week 2200, Monday 02:00 (toc 93,600 s).
GpsEphValues sample_gps();
GpsEphValues sample_qzss();
GpsEphValues sample_beidou();
GalileoEphValues sample_galileo();
GlonassEphValues sample_glonass();
GpsIonValues sample_ion();

// The in-memory DAT record of a framed record, through its content reader;
// false when the reader refuses it.
bool decode(const Bytes& frame, dat_rec15_t* out);
bool decode(const Bytes& frame, dat_rec21_t* out);
bool decode(const Bytes& frame, dat_rec28_t* out);
bool decode(const Bytes& frame, dat_rec32_t* out);

// A decoded record's values with angles in radians, as a reader of the RINEX
// text would hold them: the same computation on both sides of a comparison.
struct KeplerTerms {
    double toe, sqrtA, e, i0, omega0, omega, m0, deltaN, omegaDot, idot, cuc, cus, crc, crs, cic, cis;
};
KeplerTerms kepler_terms(const Orbit& o, uint32_t toe);
// Earth-fixed satellite position (m) at `t` seconds of week, by the GPS
// interface specification's algorithm with the system's gravitational
// constant and earth rotation rate; `nodeToe` is the reference time in the
// system's own time, which the earth-rotation term of the node takes.
void satellite_position(const KeplerTerms& k, double t, double mu, double omegaE, double nodeToe, double xyz[3]);

}  // namespace g17test
