// BINEX record 0x01: decoded broadcast ephemerides of GPS (0x01-01), GLONASS
// (0x01-02), Galileo (0x01-04), BeiDou (0x01-05) and QZSS (0x01-06), from
// the ephemeris forms that the RINEX navigation writer uses too.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "convert/binex.h"
#include "convert/nav_ephemeris.h"

namespace {

constexpr uint8_t kRecordEphemeris = 0x01;

// URA of an accuracy index in decimetres (nominal values of the index), as
// the message carries it.
constexpr double kUraDecimetres[16] = {20,   28,   40,   57,    80,    113,   160,   320,
                                       640,  1280, 2560, 5120,  10240, 20480, 40960, 327670};

// Seconds of week as a 4-byte field: two's complement below zero.
uint32_t seconds_field(double s) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(s))); }

// A group delay in units of 0.1 ns as a signed 10-bit field.
uint32_t delay_field(double seconds)
{
    const long v = std::clamp(std::lround(seconds * 1.0e10), -512L, 511L);
    return static_cast<uint32_t>(v) & 0x3FF;
}

// af2, af1, af0.
void clock_terms(ConvertOut* out, const KeplerEphemeris& k)
{
    for (double a : {k.af2, k.af1, k.af0}) out->befloat(static_cast<float>(a));
}

// The orbit of every Keplerian message: delta n, M0, e, square root of A,
// the six harmonic terms, OMEGA0, omega, i0, OMEGA DOT, IDOT; rates in
// semicircles, angles in radians.
void orbit_terms(ConvertOut* out, const KeplerEphemeris& k)
{
    out->befloat(static_cast<float>(k.deltaN / kNavPi));
    out->bedouble(k.m0);
    out->bedouble(k.e);
    out->bedouble(k.sqrtA);
    for (double c : {k.cic, k.crc, k.cis, k.crs, k.cuc, k.cus}) out->befloat(static_cast<float>(c));
    out->bedouble(k.omega0);
    out->bedouble(k.omega);
    out->bedouble(k.i0);
    out->befloat(static_cast<float>(k.omegaDot / kNavPi));
    out->befloat(static_cast<float>(k.idot / kNavPi));
}

// Shared body of the GPS, QZSS and BeiDou messages (BeiDou in BeiDou time
// and week, the times as signed fields: a clock reference time below 14 s
// is written below zero in the week, which borrows nothing).
void common_body(ConvertOut* out, KeplerEphemeris k)
{
    adjust_half_week(&k.week, &k.tTx, k.toc);
    const bool beidou = k.system == EPH_BEIDOU;
    if (beidou) {
        to_beidou_time(&k);
        k.week -= kBeiDouWeekOffset;
    }
    out->be16(static_cast<uint16_t>(k.week));
    out->be32(seconds_field(k.tTx));
    out->be32(seconds_field(k.toc));
    if (beidou) {
        out->be32(seconds_field(k.toe));
    } else {
        out->befloat(static_cast<float>(k.tgd));
        out->be32(static_cast<uint32_t>(k.iodc));
    }
    clock_terms(out, k);
    if (!beidou) out->be32(static_cast<uint32_t>(k.iode) & 0xFFFF);
    orbit_terms(out, k);
    if (beidou) {
        // Flags: SatH1, AODC and AODE (5 bits each), and the satellite class
        // (0x1000 for the geostationary numbers 1 to 5).
        const uint32_t aodc = static_cast<uint32_t>(k.iodc) & 0x1F, aode = static_cast<uint32_t>(k.iode) & 0x1F;
        out->be16(static_cast<uint16_t>(k.satH1 | aodc << 1 | aode << 6 | (k.sv >= 1 && k.sv <= 5 ? 0x1000 : 0x0800)));
        // URA index, TGD1 and TGD2 in 0.1 ns (10 bits each), bits 24 and 25 set.
        out->be32((k.uraIndex & 0x0F) | delay_field(k.tgd) << 4 | delay_field(k.tgd2) << 14 | 3u << 24);
    } else {
        out->befloat(static_cast<float>(kUraDecimetres[k.uraIndex & 0x0F]));
        out->be16(k.health);
    }
}

}  // namespace

// binex message 0x01-01: decoded GPS ephemeris
size_t formatBinexGpsEphemeris(const dat_rec21_t* rec, ConvertOut* out)
{
    KeplerEphemeris k;
    kepler_from_rec21(rec, &k);
    const size_t start = startBinexRecord(out, kRecordEphemeris);
    out->u8(0x01);
    out->u8(static_cast<uint8_t>(k.sv - 1));
    common_body(out, k);
    out->u8(static_cast<uint8_t>(k.l2Codes * 2 + k.l2pFlag));
    out->u8(static_cast<uint8_t>(gps_fit_interval_hours(k.fitFlag, static_cast<uint32_t>(k.iodc))));
    return finishBinexRecord(out, start);
}

namespace {

// The QZSS and BeiDou messages of record 28: subrecord, satellite number
// (not reduced), the shared body, and for QZSS the codes on L2 (bits 9-10)
// and the fit flag (bit 0).
size_t rec28_kepler_message(const dat_rec28_t* rec, ConvertOut* out, uint8_t system, uint8_t subrecord)
{
    KeplerEphemeris k;
    if (!kepler_from_rec28(rec, &k) || k.system != system) return 0;
    const size_t start = startBinexRecord(out, kRecordEphemeris);
    out->u8(subrecord);
    out->u8(k.sv);
    common_body(out, k);
    if (system == EPH_QZSS) out->be16(static_cast<uint16_t>(k.l2Codes << 9 | k.fitFlag));
    return finishBinexRecord(out, start);
}

}  // namespace

// binex message 0x01-06: decoded QZSS ephemeris
size_t formatBinexQzssEphemeris(const dat_rec28_t* rec, ConvertOut* out)
{
    return rec28_kepler_message(rec, out, EPH_QZSS, 0x06);
}

// binex message 0x01-05: decoded BeiDou ephemeris
size_t formatBinexCompassEphemeris(const dat_rec28_t* rec, ConvertOut* out)
{
    return rec28_kepler_message(rec, out, EPH_BEIDOU, 0x05);
}

// binex message 0x01-02: decoded GLONASS ephemeris (positions in km)
size_t formatBinexGlonassEphemeris(const dat_rec28_t* rec, ConvertOut* out)
{
    GlonassEphemeris g;
    if (!glonass_from_rec28(rec, &g)) return 0;
    const size_t start = startBinexRecord(out, kRecordEphemeris);
    out->u8(0x02);
    out->u8(static_cast<uint8_t>(g.slot - 1));
    out->be16(g.day);
    out->be32(seconds_field(g.tb));
    out->bedouble(-g.tauN);
    out->bedouble(g.gammaN);
    out->be32(seconds_field(g.tk));
    for (int axis = 0; axis < 3; ++axis) {
        out->bedouble(g.pos[axis]);
        out->bedouble(g.vel[axis]);
        out->bedouble(g.acc[axis]);
    }
    uint8_t health;
    switch (g.health) {
    case 1: health = 1; break;
    case 3: health = 7; break;
    case 5: health = 4; break;
    case 7: health = 5; break;
    default: health = 6; break;
    }
    out->u8(health);
    out->u8(static_cast<uint8_t>(g.channel));
    out->u8(g.age);
    out->u8(g.leap);
    out->bedouble(g.tauGps);
    out->bedouble(g.deltaTauN);
    return finishBinexRecord(out, start);
}

// binex message 0x01-04: decoded Galileo ephemeris
size_t formatBinexGalileoEphemeris(const dat_rec28_t* rec, ConvertOut* out)
{
    KeplerEphemeris k;
    if (!kepler_from_rec28(rec, &k) || k.system != EPH_GALILEO) return 0;
    adjust_half_week(&k.week, &k.tTx, k.toc);
    const size_t start = startBinexRecord(out, kRecordEphemeris);
    out->u8(0x04);
    out->u8(static_cast<uint8_t>(k.sv - 1));
    out->be16(static_cast<uint16_t>(k.week));
    out->be32(seconds_field(k.tTx));
    out->be32(seconds_field(static_cast<float>(k.toc)));
    out->befloat(static_cast<float>(k.bgdE5a));
    out->befloat(static_cast<float>(k.bgdE5b));
    out->be32(static_cast<uint32_t>(k.iode) & 0xFFFF);
    clock_terms(out, k);
    orbit_terms(out, k);
    out->befloat(-static_cast<float>(k.sisa + 1));
    // Health: E1-B DVS and HS at bits 0 and 1-2, E5a at 3 and 4-5, E5b at 6 and 7-8.
    out->be16(static_cast<uint16_t>(k.healthWord & 0x1FF));
    // Data source: the navigation message (1 E1-B, 2 F/NAV, 4 E5b) and the
    // signal pair of the clock terms (1 E5a/E1, 2 E5b/E1).
    const uint8_t message = k.source == 0 ? 1 : k.source == 2 ? 2 : k.source == 1 ? 4 : 0;
    out->be16(static_cast<uint16_t>((k.inav ? 2 : 1) << 8 | message));
    return finishBinexRecord(out, start);
}
