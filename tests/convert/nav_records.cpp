// Navigation records for the writer tests.
#include "convert/nav_records.h"

#include <cmath>
#include <cstring>

#include "t01/nav_fixture.h"

namespace g17test {

using navtest::Rec;

namespace {

// The orbit values hold angles in semicircles, and multiplying by this gives radians.
constexpr double kPi = 3.141592653589793;

// The order of this list is the order in the record, and it serves record 21 as well as both
// record 28 layouts that carry Kepler orbits. The values are all plain doubles, so a swapped pair
// would still compile.
void put_orbit(Rec& r, const Orbit& o)
{
    for (double d : {o.crs, o.deltaN, o.m0, o.cuc, o.e, o.cus, o.sqrtA, o.cic, o.omega0, o.cis, o.i0, o.crc, o.omega,
                     o.omegaDot, o.idot})
        r.f8(d);
}

// Week, IODC, a further byte, IODE, the three times, TGD and the clock, the
// orbit, the flag word: the body of record 21 after its satellite number.
void put_gps_body(Rec& r, const GpsEphValues& v)
{
    r.u2(v.week).u2(v.iodc).u1(0).u1(v.iode).u4(v.tTx).u4(v.toc).u4(v.toe);
    // The clock terms go from the highest order down, af2 first. The Galileo record has them the
    // other way round.
    r.f8(v.tgd).f8(v.af2).f8(v.af1).f8(v.af0);
    put_orbit(r, v.orbit);
    r.u4(v.flags);
}

}  // namespace

// The body follows the satellite number directly and filler ends the record. The GPS layout of
// record 28 has a zero byte before the same body and no filler.
Bytes rec21(const GpsEphValues& v)
{
    Rec r(21);
    r.u1(v.sv);
    put_gps_body(r, v);
    r.fill(10, 0);
    return r.seal();
}

// The caller picks the subtype, because more than one satellite system can use this layout.
Bytes rec28_gps_layout(uint8_t subType, const GpsEphValues& v)
{
    Rec r(28, subType);
    r.u1(v.sv).u1(0);
    put_gps_body(r, v);
    return r.seal();
}

Bytes rec28_galileo(const GalileoEphValues& v)
{
    Rec r(28, 4);
    r.u1(v.sv).u1(v.source).u2(v.week).u4(v.tTx).u2(v.iodNav).u4(v.toe);
    put_orbit(r, v.orbit);
    r.u1(v.sisa).u2(v.health).u4(v.toc).f8(v.af0).f8(v.af1).f8(v.af2);
    // A tag byte follows each delay and tells which pair of signals it belongs to, so the two must
    // be moved together.
    r.f8(v.delay[0]).u1(v.tag[0]).f8(v.delay[1]).u1(v.tag[1]);
    return r.seal();
}

Bytes rec28_glonass(const GlonassEphValues& v)
{
    Rec r(28, 2);
    // tb, leap seconds, flags, tk; age of operation, data source, frequency
    // number, health, satellite generation, UDRE.
    r.u1(v.slot).u2(v.week).u4(v.tow).u2(v.day).u1(v.tb).u1(v.leap).u1(0).u4(v.tk);
    // The channel can be negative: -3 is stored as the byte 253, and a reader has to take it as
    // signed.
    r.u1(v.age).u1(1).u1(static_cast<uint8_t>(v.channel)).u1(v.health).u1(2).u1(3);
    r.f8(v.tauN).f8(v.gammaN);
    // Grouped by axis, not by quantity: position, velocity and acceleration of x, then those of y,
    // then of z.
    for (int axis = 0; axis < 3; ++axis) r.f8(v.pos[axis]).f8(v.vel[axis]).f8(v.acc[axis]);
    r.f8(v.deltaTauN).f8(v.tauC).f8(v.tauGps);
    return r.seal();
}

Bytes rec15(const GpsIonValues& v, uint32_t validity)
{
    Rec r(15);
    for (double d : v.alpha) r.f8(d);
    for (double d : v.beta) r.f8(d);
    r.f8(v.a1).f8(v.a0).f8(v.tot);
    r.u2(static_cast<uint16_t>(v.leap)).u2(static_cast<uint16_t>(v.futureLeap)).u4(validity);
    // The weeks take one byte here, so the caller passes them modulo 256. Records of type 32 carry
    // them in two bytes.
    r.u1(v.week).u1(v.leapWeek).u1(v.leapDay).u1(0).u4(0);
    return r.seal();
}

Bytes rec32_galileo(uint8_t sv, const double ai[3], double a0, double a1, uint16_t week, uint32_t tot, int16_t leap,
                    int16_t futureLeap, uint16_t leapWeek, uint16_t leapDay)
{
    Rec r(32, 4);
    // Week and tot are written here and again in the Galileo block below, from the same arguments,
    // so the two copies agree.
    r.u1(sv).u1(0).u1(0).u2(week).u4(tot);
    // Galileo order: leap seconds, tot, reference week, leap-second week,
    // day, future leap seconds.
    r.f8(ai[0]).f8(ai[1]).f8(ai[2]).u1(0).f8(a0).f8(a1).u2(static_cast<uint16_t>(leap)).u4(tot);
    r.u2(week).u2(leapWeek).u2(leapDay).u2(static_cast<uint16_t>(futureLeap));
    r.f8(0).f8(0).u4(0).u2(0);
    return r.seal();
}

// The weeks and the leap day come from the arguments. The fields of the same names in v are
// ignored, because its weeks are cut to one byte for record 15.
Bytes rec32_qzss(const GpsIonValues& v, uint16_t week, uint16_t leapWeek, uint16_t leapDay)
{
    Rec r(32, 5);
    for (double d : v.alpha) r.f8(d);
    for (double d : v.beta) r.f8(d);
    r.f8(v.a1).f8(v.a0).f8(v.tot);
    r.u2(week).u2(static_cast<uint16_t>(v.leap)).u2(static_cast<uint16_t>(v.futureLeap)).u2(leapWeek).u2(leapDay);
    return r.seal();
}

namespace {

// The template parameter hides the frame builder of the same name. A frame too long for the buffer
// returns false and leaves the output untouched; otherwise the output is cleared first, so fields
// that the reader does not set are zero.
template <class Rec, class Reader> bool decode_with(const Bytes& frame, Rec* out, Reader reader)
{
    t01_record_buf_t b{};
    if (frame.size() > sizeof b.buf) return false;
    std::memcpy(b.buf, frame.data(), frame.size());
    b.count = static_cast<uint16_t>(frame.size());
    *out = Rec{};
    return reader(&b, out) > 0;
}

}  // namespace

bool decode(const Bytes& frame, dat_rec15_t* out) { return decode_with(frame, out, readRec15BufferContent); }
bool decode(const Bytes& frame, dat_rec21_t* out) { return decode_with(frame, out, readRec21BufferContent); }
bool decode(const Bytes& frame, dat_rec32_t* out) { return decode_with(frame, out, readRec32BufferContent); }
bool decode(const Bytes& frame, dat_rec28_t* out)
{
    // This reader takes a third argument, so the lambda fixes it to match the two-argument call in
    // decode_with.
    return decode_with(frame, out, [](const t01_record_buf_t* b, dat_rec28_t* r) {
        return readRec28BufferContent(b, r, 1);
    });
}

namespace {

// Angles in semicircles.
Orbit sample_orbit()
{
    // In the order of put_orbit. An i0 of 0.305577490 semicircles is 0.96 rad, about 55 degrees.
    // The small harmonic terms are written in radians and divided by pi, and kepler_terms
    // multiplies them back.
    return {-30.25,         1.4502e-09, 0.3819718634, -1.5e-06 / kPi, 0.0123,      7.7e-06 / kPi,
            5153.71,        1.1e-07 / kPi, -0.668450761, -2.2e-07 / kPi, 0.305577490, 250.5,
            0.254647909,    -2.578e-09, 7.0e-11};
}

}  // namespace

GpsEphValues sample_gps()
{
    GpsEphValues v{};
    v.sv = 5;
    v.week = 2200;
    // The low eight bits equal the IODE below, as GPS requires of a matching clock and orbit set.
    v.iodc = 0x1F0;  // 496
    v.iode = 0xF0;
    v.tTx = 86370;
    // 93600 s is 26 hours into the week, Monday 02:00.
    v.toc = v.toe = 93600;
    v.tgd = -1.1641532182693e-08;
    v.af2 = 0.0;
    v.af1 = -3.410605131648e-12;
    v.af0 = -1.1282321065664e-04;
    v.orbit = sample_orbit();
    v.flags = 1u << 1 | 0u << 4 | 1u << 10 | 2u << 11;  // C/A on L2, healthy, fit flag, URA index 2
    return v;
}

GpsEphValues sample_qzss()
{
    GpsEphValues v = sample_gps();
    v.sv = 193;
    // Squared, this gives a semi-major axis of about 42,161 km, a geosynchronous orbit in place of
    // the GPS one.
    v.orbit.sqrtA = 6493.12;
    v.orbit.e = 0.075;
    v.flags = 1u << 1 | 1u << 11;
    return v;
}

GpsEphValues sample_beidou()
{
    GpsEphValues v = sample_gps();
    v.sv = 11;
    v.iodc = 12;  // AODC
    v.iode = 7;   // AODE
    v.tgd = 5.2e-09;
    v.orbit.sqrtA = 5282.63;
    // The ten-bit field holds tenths of a nanosecond: -31 becomes 1024 - 31 = 993. Without the
    // mask the sign bits would run on above bit 25.
    v.flags = 1u | 1u << 4 | 1u << 11 | static_cast<uint32_t>(-31 & 0x3FF) << 16;  // TGD2 -3.1 ns
    return v;
}

GalileoEphValues sample_galileo()
{
    GalileoEphValues v{};
    v.sv = 12;
    v.source = 0;
    v.week = 2200;
    v.iodNav = 77;
    v.tTx = 93000;
    v.toe = v.toc = 93600;
    v.orbit = sample_orbit();
    v.orbit.sqrtA = 5440.61;
    v.sisa = 107;
    v.health = 0;
    v.af2 = 0.0;
    v.af1 = 1.2e-12;
    v.af0 = 2.5e-05;
    v.delay[0] = -1.3e-09;
    v.tag[0] = 2;  // E5a/E1
    v.delay[1] = -1.5e-09;
    v.tag[1] = 1;  // E5b/E1
    return v;
}

GlonassEphValues sample_glonass()
{
    GlonassEphValues v{};
    v.slot = 7;
    v.week = 2200;
    v.tow = 93600;  // Monday 2022-03-07 02:00 GPS
    // The leap year 2020 and the year 2021, then 31 + 28 + 7 days, make day 797.
    v.day = 366 + 365 + 66;       // 2022-03-07, day 1 being 2020-01-01
    // Counted in steps of 15 minutes: 20 * 15 is 300 minutes, or 05:00.
    v.tb = 20;                    // 05:00 Moscow = 02:00 UTC
    v.tk = 5 * 3600 - 15 * 60;    // 04:45 Moscow
    v.health = 0;
    v.channel = -3;
    v.age = 2;
    v.leap = 18;
    v.tauN = 1.2345e-05;
    v.gammaN = 9.094947017729e-13;
    const double pos[3] = {10234.56787109, -18876.54345703, 9876.12304688};
    const double vel[3] = {1.234567642212, 0.456789970398, -2.987654685974};
    const double acc[3] = {1.862645149231e-09, -2.793967723846e-09, 0.0};
    for (int i = 0; i < 3; ++i) {
        v.pos[i] = pos[i];
        v.vel[i] = vel[i];
        v.acc[i] = acc[i];
    }
    v.deltaTauN = -2.7939677238e-09;
    v.tauC = 1.1e-08;
    v.tauGps = -3.4e-09;
    return v;
}

GpsIonValues sample_ion()
{
    GpsIonValues v{};
    const double alpha[4] = {1.1176e-08, 7.4506e-09, -5.9605e-08, -5.9605e-08};
    const double beta[4] = {90112.0, 16384.0, -196608.0, -65536.0};
    for (int i = 0; i < 4; ++i) {
        v.alpha[i] = alpha[i];
        v.beta[i] = beta[i];
    }
    v.a1 = 3.552713678801e-15;
    v.a0 = 9.313225746155e-10;
    v.tot = 405504;
    v.leap = 18;
    v.futureLeap = 18;
    v.week = 2200 % 256;
    // Gives 137, which week 1929 gives too, so the byte alone does not settle the week.
    v.leapWeek = 2185 % 256;
    v.leapDay = 7;
    return v;
}

// Angles and their rates become radians. The eccentricity, the root of the axis and the radius
// terms crc and crs are not angles and pass unchanged.
KeplerTerms kepler_terms(const Orbit& o, uint32_t toe)
{
    return {static_cast<double>(toe), o.sqrtA, o.e, o.i0 * kPi, o.omega0 * kPi, o.omega * kPi, o.m0 * kPi,
            o.deltaN * kPi, o.omegaDot * kPi, o.idot * kPi, o.cuc * kPi, o.cus * kPi, o.crc, o.crs, o.cic * kPi,
            o.cis * kPi};
}

// An independent calculation of the broadcast orbit model. The gravity constant and the earth rate
// are arguments because they differ between systems, and nodeToe is apart from k.toe so that the
// node can use another count of seconds.
void satellite_position(const KeplerTerms& k, double t, double mu, double omegaE, double nodeToe, double xyz[3])
{
    const double a = k.sqrtA * k.sqrtA;
    // No wrap at the week's end, so t and toe must be on the same count of seconds.
    const double tk = t - k.toe;
    const double n = std::sqrt(mu / (a * a * a)) + k.deltaN;
    const double m = k.m0 + n * tk;
    double ecc = m;
    // Solves Kepler's equation by repeated substitution. The error shrinks by about the
    // eccentricity in each round, so with 0.075 thirty rounds go far beyond double precision.
    for (int i = 0; i < 30; ++i) ecc = m + k.e * std::sin(ecc);
    const double nu = std::atan2(std::sqrt(1 - k.e * k.e) * std::sin(ecc), std::cos(ecc) - k.e);
    const double phi = nu + k.omega;
    // The corrections to angle, radius and inclination all use the uncorrected phi, so they must
    // not be chained.
    const double u = phi + k.cus * std::sin(2 * phi) + k.cuc * std::cos(2 * phi);
    const double r = a * (1 - k.e * std::cos(ecc)) + k.crs * std::sin(2 * phi) + k.crc * std::cos(2 * phi);
    const double inc = k.i0 + k.idot * tk + k.cis * std::sin(2 * phi) + k.cic * std::cos(2 * phi);
    const double x = r * std::cos(u), y = r * std::sin(u);
    // omega0 refers to the start of the week, so the earth's turn up to toe is taken off as well
    // as the turn since then.
    const double node = k.omega0 + (k.omegaDot - omegaE) * tk - omegaE * nodeToe;
    xyz[0] = x * std::cos(node) - y * std::cos(inc) * std::sin(node);
    xyz[1] = x * std::sin(node) + y * std::cos(inc) * std::cos(node);
    xyz[2] = y * std::sin(inc);
}

}  // namespace g17test
