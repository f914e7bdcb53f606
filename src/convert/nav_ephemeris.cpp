// Broadcast ephemerides from the decoded records 21 and 28: one table of
// field places per record layout, walked once.
#include "convert/nav_ephemeris.h"

#include <cmath>
#include <cstring>

#include "t01/dat_access.h"

namespace {

using g17::dat_r8;
using g17::dat_u2;
using g17::dat_u4;

enum Kind : uint8_t { U1, U2, U4, R8 };

struct Place {
    double KeplerEphemeris::*field;
    uint8_t at;      // offset in the record body
    Kind kind;
    bool semicircle; // stored in semicircles (per second): written in radians
};

double read_place(const uint8_t* body, uint8_t at, Kind kind)
{
    switch (kind) {
    case U1: return body[at];
    case U2: return dat_u2(body + at);
    case U4: return dat_u4(body + at);
    case R8: return dat_r8(body + at);
    }
    return 0.0;
}

// Record 21: satellite 0, zero byte, week U2 2, IODC U2 4, byte 6, IODE 7,
// transmission time, clock reference time and toe U4 8, 12, 16, nineteen
// doubles from 20 (TGD, af2, af1, af0, then the orbit), flag word U4 172.
// Record 28 of sub-types 5 and 11 holds the same fields one byte further on
// (sub-type 0, satellite 1, a further byte 2).
constexpr uint8_t kGpsSv = 0, kGpsWeek = 2, kGpsFlags = 172;
constexpr Place kGpsLayout[] = {
    {&KeplerEphemeris::iodc, 4, U2, false},       {&KeplerEphemeris::iode, 7, U1, false},
    {&KeplerEphemeris::tTx, 8, U4, false},        {&KeplerEphemeris::toc, 12, U4, false},
    {&KeplerEphemeris::toe, 16, U4, false},       {&KeplerEphemeris::tgd, 20, R8, false},
    {&KeplerEphemeris::af2, 28, R8, false},       {&KeplerEphemeris::af1, 36, R8, false},
    {&KeplerEphemeris::af0, 44, R8, false},       {&KeplerEphemeris::crs, 52, R8, false},
    {&KeplerEphemeris::deltaN, 60, R8, true},     {&KeplerEphemeris::m0, 68, R8, true},
    {&KeplerEphemeris::cuc, 76, R8, true},        {&KeplerEphemeris::e, 84, R8, false},
    {&KeplerEphemeris::cus, 92, R8, true},        {&KeplerEphemeris::sqrtA, 100, R8, false},
    {&KeplerEphemeris::cic, 108, R8, true},       {&KeplerEphemeris::omega0, 116, R8, true},
    {&KeplerEphemeris::cis, 124, R8, true},       {&KeplerEphemeris::i0, 132, R8, true},
    {&KeplerEphemeris::crc, 140, R8, false},      {&KeplerEphemeris::omega, 148, R8, true},
    {&KeplerEphemeris::omegaDot, 156, R8, true},  {&KeplerEphemeris::idot, 164, R8, true},
};

// Record 28 sub-type 4 (Galileo): satellite 1, source 2, week U2 3,
// transmission time U4 5, IODnav U2 9, toe U4 11, the fifteen orbit doubles
// from 15, SISA 135, health word U2 136, clock reference time U4 138, af0,
// af1, af2 from 142 (the order of the Galileo message), then two group
// delays, each a double followed by its tag byte (166/174 and 175/183).
constexpr uint8_t kGalSv = 1, kGalSource = 2, kGalWeek = 3, kGalSisa = 135, kGalHealth = 136;
constexpr uint8_t kGalDelay[2] = {166, 175}, kGalDelayTag[2] = {174, 183};
constexpr Place kGalileoLayout[] = {
    {&KeplerEphemeris::tTx, 5, U4, false},        {&KeplerEphemeris::iode, 9, U2, false},
    {&KeplerEphemeris::iodc, 9, U2, false},       {&KeplerEphemeris::toe, 11, U4, false},
    {&KeplerEphemeris::crs, 15, R8, false},       {&KeplerEphemeris::deltaN, 23, R8, true},
    {&KeplerEphemeris::m0, 31, R8, true},         {&KeplerEphemeris::cuc, 39, R8, true},
    {&KeplerEphemeris::e, 47, R8, false},         {&KeplerEphemeris::cus, 55, R8, true},
    {&KeplerEphemeris::sqrtA, 63, R8, false},     {&KeplerEphemeris::cic, 71, R8, true},
    {&KeplerEphemeris::omega0, 79, R8, true},     {&KeplerEphemeris::cis, 87, R8, true},
    {&KeplerEphemeris::i0, 95, R8, true},         {&KeplerEphemeris::crc, 103, R8, false},
    {&KeplerEphemeris::omega, 111, R8, true},     {&KeplerEphemeris::omegaDot, 119, R8, true},
    {&KeplerEphemeris::idot, 127, R8, true},      {&KeplerEphemeris::toc, 138, U4, false},
    {&KeplerEphemeris::af0, 142, R8, false},      {&KeplerEphemeris::af1, 150, R8, false},
    {&KeplerEphemeris::af2, 158, R8, false},
};

template <size_t N>
void walk(const uint8_t* body, const Place (&layout)[N], int shift, KeplerEphemeris* eph)
{
    for (const Place& p : layout) {
        const double v = read_place(body, static_cast<uint8_t>(p.at + shift), p.kind);
        eph->*p.field = p.semicircle ? v * kNavPi : v;
    }
}

// GPS and QZSS flag word: bit 0 L2 P data, bits 1-2 codes on L2, bits 4-9
// health, bit 10 fit interval, bits 11-14 URA index.
void split_gps_flags(KeplerEphemeris* eph)
{
    const uint32_t f = eph->flags;
    eph->l2pFlag = f & 1;
    eph->l2Codes = (f >> 1) & 3;
    eph->health = (f >> 4) & 0x3F;
    eph->fitFlag = (f >> 10) & 1;
    eph->uraIndex = (f >> 11) & 0x0F;
}

// BeiDou flag word: bit 4 SatH1, bits 11-14 URA index, bits 16-25 TGD2 in
// units of 0.1 ns (signed), valid when bit 0 is set.
void split_beidou_flags(KeplerEphemeris* eph)
{
    const uint32_t f = eph->flags;
    eph->satH1 = (f >> 4) & 1;
    eph->uraIndex = (f >> 11) & 0x0F;
    int32_t t = static_cast<int32_t>((f >> 16) & 0x3FF);
    if (t & 0x200) t -= 0x400;
    eph->tgd2 = (f & 1) ? t * 1.0e-10 : 0.0;
}

void gps_layout(const uint8_t* body, int shift, KeplerEphemeris* eph)
{
    eph->sv = body[kGpsSv + shift];
    eph->week = dat_u2(body + kGpsWeek + shift);
    walk(body, kGpsLayout, shift, eph);
    eph->flags = dat_u4(body + kGpsFlags + shift);
}

}  // namespace

void kepler_from_rec21(const dat_rec21_t* rec, KeplerEphemeris* eph)
{
    *eph = KeplerEphemeris{};
    eph->system = EPH_GPS;
    gps_layout(reinterpret_cast<const uint8_t*>(rec), 0, eph);
    split_gps_flags(eph);
}

bool kepler_from_rec28(const dat_rec28_t* rec, KeplerEphemeris* eph)
{
    *eph = KeplerEphemeris{};
    const uint8_t* b = rec->body;
    switch (b[0]) {
    case 5:
        eph->system = EPH_QZSS;
        gps_layout(b, 1, eph);
        split_gps_flags(eph);
        return true;
    case 11:
        eph->system = EPH_BEIDOU;
        gps_layout(b, 1, eph);
        split_beidou_flags(eph);
        return true;
    case 4:
        eph->system = EPH_GALILEO;
        eph->sv = b[kGalSv];
        eph->source = b[kGalSource];
        eph->inav = eph->source != 2;
        eph->week = dat_u2(b + kGalWeek);
        walk(b, kGalileoLayout, 0, eph);
        eph->sisa = b[kGalSisa];
        eph->healthWord = dat_u2(b + kGalHealth);
        eph->flags = eph->healthWord;
        for (int k = 0; k < 2; ++k) {
            const double delay = dat_r8(b + kGalDelay[k]);
            if (b[kGalDelayTag[k]] == 2) eph->bgdE5a = delay;
            if (b[kGalDelayTag[k]] == 1) eph->bgdE5b = delay;
        }
        return true;
    default:
        return false;
    }
}

int32_t ephemeris_week(const dat_rec21_t* rec)
{
    KeplerEphemeris k;
    kepler_from_rec21(rec, &k);
    return k.week;
}

int32_t ephemeris_week(const dat_rec28_t* rec)
{
    KeplerEphemeris k;
    if (kepler_from_rec28(rec, &k)) return k.week;
    GlonassEphemeris g;
    return glonass_from_rec28(rec, &g) ? g.week : -1;
}

// Record 28 sub-type 2: slot 1, week U2 2, second of week U4 4, day number U2
// 8, tb 10 (units of 900 s), leap seconds 11, flags 12, tk U4 13 (seconds of
// day), then six single bytes: age of operation 17, data source 18,
// frequency number 19 (signed), health 20, satellite generation 21, UDRE 22;
// then fourteen doubles from 23: tau n, gamma n, X, X velocity, X
// acceleration, the same for Y and Z, delta tau n, tau c, tau GPS.
bool glonass_from_rec28(const dat_rec28_t* rec, GlonassEphemeris* eph)
{
    *eph = GlonassEphemeris{};
    const uint8_t* b = rec->body;
    if (b[0] != 2) return false;
    eph->slot = b[1];
    eph->week = dat_u2(b + 2);
    eph->tow = dat_u4(b + 4);
    eph->day = dat_u2(b + 8);
    eph->tb = b[10] * 900.0;
    eph->tk = dat_u4(b + 13);
    eph->leap = b[11];
    eph->age = b[17];
    eph->channel = static_cast<int8_t>(b[19]);
    eph->health = b[20];
    auto d = [b](int i) { return dat_r8(b + 23 + 8 * i); };
    eph->tauN = d(0);
    eph->gammaN = d(1);
    for (int axis = 0; axis < 3; ++axis) {
        eph->pos[axis] = d(2 + 3 * axis);
        eph->vel[axis] = d(3 + 3 * axis);
        eph->acc[axis] = d(4 + 3 * axis);
    }
    eph->deltaTauN = d(11);
    eph->tauC = d(12);
    eph->tauGps = d(13);
    return true;
}

void adjust_half_week(int32_t* week, double* tTx, double toc)
{
    const double d = *tTx - toc;
    if (d > kHalfWeekSeconds) {
        ++*week;
        *tTx -= kWeekSeconds;
    } else if (d < -kHalfWeekSeconds) {
        --*week;
        *tTx += kWeekSeconds;
    }
}

void to_beidou_time(KeplerEphemeris* eph)
{
    constexpr double kBehind = 14.0;
    eph->toc -= kBehind;
    eph->tTx -= kBehind;
    eph->toe -= kBehind;
}

void beidou_week_of_toe(KeplerEphemeris* eph)
{
    if (eph->toe < 0) {
        --eph->week;
        eph->toe += kWeekSeconds;
        eph->tTx += kWeekSeconds;
    }
}

int32_t beidou_toc_week(const KeplerEphemeris& eph, double* toc)
{
    *toc = eph.toc;
    if (*toc >= 0) return eph.week;
    *toc += kWeekSeconds;
    return eph.week - 1;
}

double svURA_Index2Meter(uint8_t index)
{
    static constexpr double kMeters[15] = {2.4, 3.4, 4.85, 6.85, 9.65, 13.65, 24, 48,
                                           96,  192, 384,  768,  1536, 3072, 6144};
    return index < 15 ? kMeters[index] : 9999.0;
}

double galileo_sisa_metres(uint8_t index)
{
    if (index < 50) return index * 0.01;
    if (index < 75) return 0.5 + (index - 50) * 0.02;
    if (index < 100) return 1.0 + (index - 75) * 0.04;
    if (index < 126) return 2.0 + (index - 100) * 0.16;
    return -1.0;
}

// Fit interval of a set fit flag by IODC: hours for the IODC ranges of the
// GPS interface specification; any IODC outside them gives 6.
int gps_fit_interval_hours(uint8_t fitFlag, uint32_t iodc)
{
    struct Range {
        uint16_t lo, hi;
        uint8_t hours;
    };
    static constexpr Range kRanges[] = {
        {240, 247, 8},   {248, 255, 14},  {496, 496, 14},  {497, 503, 26},  {504, 510, 50},
        {511, 511, 74},  {752, 756, 74},  {757, 763, 98},  {764, 767, 122}, {1008, 1010, 122},
        {1011, 1020, 146},
    };
    if (!fitFlag) return 4;
    for (const Range& r : kRanges)
        if (iodc >= r.lo && iodc <= r.hi) return r.hours;
    return 6;
}
