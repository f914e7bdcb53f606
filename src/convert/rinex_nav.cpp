// RINEX navigation records: GPS and QZSS, GLONASS, Galileo and BeiDou, and
// the number and date conversions they use. Each writer takes the decoded
// record into its ephemeris form (a copy: the caller's record is never
// changed) and writes an epoch line and the orbit lines.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "convert/convert_buffer.h"
#include "convert/nav_ephemeris.h"
#include "convert/rinex_nav.h"

namespace {

constexpr int kFieldWidth = 19, kFieldDecimals = 12;

// One field of an orbit line; a blank field is 19 spaces, and blank fields
// at the end of a line are left out.
struct Field {
    double value;
    bool present = true;
};
constexpr Field kBlank{0.0, false};

void orbit_line(ConvertOut* out, const char* indent, std::initializer_list<Field> fields)
{
    size_t last = 0;  // fields up to the last present one
    size_t i = 0;
    for (const Field& f : fields) {
        ++i;
        if (f.present) last = i;
    }
    out->text(indent);
    i = 0;
    for (const Field& f : fields) {
        if (i++ == last) break;
        char text[kFieldWidth + 1];
        if (f.present)
            FortranDFormat(text, kFieldWidth, kFieldDecimals, f.value);
        else
            std::memset(text, ' ', kFieldWidth), text[kFieldWidth] = '\0';
        out->text(text, kFieldWidth);
    }
    out->text("\n");
}

// Orbit lines 1 to 4, the same in the GPS, QZSS, Galileo and BeiDou records
// (the first field is IODE, IODnav or AODE).
constexpr double KeplerEphemeris::*kOrbitLines[4][4] = {
    {&KeplerEphemeris::iode, &KeplerEphemeris::crs, &KeplerEphemeris::deltaN, &KeplerEphemeris::m0},
    {&KeplerEphemeris::cuc, &KeplerEphemeris::e, &KeplerEphemeris::cus, &KeplerEphemeris::sqrtA},
    {&KeplerEphemeris::toe, &KeplerEphemeris::cic, &KeplerEphemeris::omega0, &KeplerEphemeris::cis},
    {&KeplerEphemeris::i0, &KeplerEphemeris::crc, &KeplerEphemeris::omega, &KeplerEphemeris::omegaDot},
};

void orbit_lines_1_to_4(ConvertOut* out, const char* indent, const KeplerEphemeris& k)
{
    for (const auto& line : kOrbitLines) orbit_line(out, indent, {{k.*line[0]}, {k.*line[1]}, {k.*line[2]}, {k.*line[3]}});
}

// The epoch line's three clock fields.
struct ClockText {
    char a[3][kFieldWidth + 1];
    ClockText(double f0, double f1, double f2)
    {
        FortranDFormat(a[0], kFieldWidth, kFieldDecimals, f0);
        FortranDFormat(a[1], kFieldWidth, kFieldDecimals, f1);
        FortranDFormat(a[2], kFieldWidth, kFieldDecimals, f2);
    }
};

// Version 3 epoch line: system letter, number, full date with whole seconds.
void epoch_line_v3(ConvertOut* out, char letter, int number, const NavDate& d, const ClockText& c)
{
    out->format("%c%02d %4d %02d %02d %02d %02d %02d%s%s%s\n", letter, number, d.year, d.month, d.day, d.hour,
                d.minute, static_cast<int>(d.second), c.a[0], c.a[1], c.a[2]);
}

// Version 2 epoch line: number (after `prefix`), two-digit year, seconds with one decimal.
void epoch_line_v2(ConvertOut* out, const char* prefix, int number, const NavDate& d, const ClockText& c)
{
    out->format("%s%2d %02d %2d %2d %2d %2d%5.1f%s%s%s\n", prefix, number, d.year % 100, d.month, d.day, d.hour,
                d.minute, d.second, c.a[0], c.a[1], c.a[2]);
}

void write_gps_layout(const KeplerEphemeris& eph, ConvertOut* out, uint16_t versionCode)
{
    KeplerEphemeris k = eph;
    adjust_half_week(&k.week, &k.tTx, k.toc);
    NavDate d;
    GetDateFromGPS(k.week, k.toc, &d);
    const bool qzss = k.system == EPH_QZSS;
    const int number = qzss ? (k.sv + 64) & 0xFF : k.sv;
    const ClockText clock(k.af0, k.af1, k.af2);
    const char* indent = "    ";
    if (versionCode >= 300) {
        epoch_line_v3(out, qzss ? 'J' : 'G', number, d, clock);
    } else {
        epoch_line_v2(out, qzss ? "J" : "", number, d, clock);
        if (!qzss) indent = "   ";
    }
    orbit_lines_1_to_4(out, indent, k);
    orbit_line(out, indent, {{k.idot}, {static_cast<double>(k.l2Codes)}, {static_cast<double>(k.week)},
                             {static_cast<double>(k.l2pFlag)}});
    orbit_line(out, indent, {{svURA_Index2Meter(k.uraIndex)}, {static_cast<double>(k.health)}, {k.tgd}, {k.iodc}});
    orbit_line(out, indent, {{k.tTx},
                             {static_cast<double>(gps_fit_interval_hours(k.fitFlag, static_cast<uint32_t>(k.iodc)))}});
}

// GPS seconds, kept inside what the calendar takes.
uint32_t gps_seconds(int64_t s)
{
    if (s < 0) return 0;
    return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

void date_of(uint32_t gpsSeconds, double fraction, NavDate* d)
{
    struct tm t;
    local_gmtime(gpsSeconds, &t);
    d->year = t.tm_year + 1900;
    d->month = t.tm_mon + 1;
    d->day = t.tm_mday;
    d->hour = t.tm_hour;
    d->minute = t.tm_min;
    d->second = t.tm_sec + fraction;
    d->weekday = t.tm_wday;
}

}  // namespace

namespace {

constexpr int kExactDecimals = 18;  // 10^18 times a 53-bit mantissa still fits 128 bits

constexpr uint64_t pow10_u64(int n)
{
    uint64_t v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

// round(m * 10^decimals) for 0 <= m < 1, from the exact binary value of m,
// a tie going to the even neighbour: the digits "%.*f" prints after "0.".
uint64_t decimal_digits(double m, int decimals)
{
    if (m == 0.0) return 0;
    uint64_t bits;
    std::memcpy(&bits, &m, sizeof bits);
    const int biased = static_cast<int>(bits >> 52 & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased) mantissa |= uint64_t{1} << 52;
    const int shift = 1075 - (biased ? biased : 1);  // m = mantissa / 2^shift, shift >= 53 for m < 1
    if (shift >= 128) return 0;  // far below the last decimal
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * pow10_u64(decimals);
    uint64_t q = static_cast<uint64_t>(scaled >> shift);
    const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
    return q;
}

// 10^k as std::pow gives it, for k from -kPowRange to kPowRange: the
// values the field's scaling has always divided by.
constexpr int kPowRange = 100;
double pow10_of(int k)
{
    static const auto table = [] {
        std::array<double, 2 * kPowRange + 1> t{};
        for (int i = -kPowRange; i <= kPowRange; ++i) t[static_cast<size_t>(i + kPowRange)] = std::pow(10.0, i);
        return t;
    }();
    return table[static_cast<size_t>(k + kPowRange)];
}

// floor(log10(a)) for 1e-99 <= a < 1e99, as std::log10 rounds it: found
// among the powers of ten, and from std::log10 itself where a lies so near
// a power that the rounding of the logarithm could decide.
int floor_log10(double a)
{
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int binary = static_cast<int>(bits >> 52 & 0x7FF) - 1023;  // a in [2^binary, 2^(binary+1))
    int k = static_cast<int>(std::floor(binary * 0.30102999566398120));
    if (k < -kPowRange) k = -kPowRange;
    if (k > kPowRange - 1) k = kPowRange - 1;
    while (k + 1 < kPowRange && a >= pow10_of(k + 1)) ++k;
    while (k > -kPowRange && a < pow10_of(k)) --k;
    const double below = pow10_of(k), above = pow10_of(k + 1);
    if (a - below <= below * 1.0e-12 || above - a <= above * 1.0e-12)
        return static_cast<int>(std::floor(std::log10(a)));
    return k;
}

}  // namespace

void FortranDFormat(char* text, int width, int decimals, double value)
{
    const bool negative = value < 0.0;
    const double a = std::fabs(value);
    double m = 0.0;
    int e = 0;
    // The mantissa's digits come from exact integer arithmetic where they
    // fit (they are what "%.*f" would print); other shapes go through stdio.
    const bool exact = decimals >= 1 && decimals <= kExactDecimals && width - 4 >= decimals + 2;
    uint64_t digits = 0;
    const uint64_t one = exact ? pow10_u64(decimals) : 0;
    char mantissa[64];
    if (std::isnan(value) || a < 1.0e-99) {
        m = 0.0;  // NaN and underflow: zero
    } else if (std::isinf(value) || a >= 1.0e99) {
        m = -1.0;  // overflow: the largest magnitude the field holds
    } else {
        e = floor_log10(a) + 1;
        m = a / pow10_of(e);
        if (m >= 1.0) {
            m /= 10.0;
            ++e;
        } else if (m < 0.1) {
            m *= 10.0;
            --e;
        }
        bool roundsToOne;
        if (exact) {
            digits = decimal_digits(m, decimals);
            roundsToOne = digits >= one;
        } else {
            std::snprintf(mantissa, sizeof mantissa, "%.*f", decimals, m);
            roundsToOne = mantissa[0] == '1';
        }
        if (roundsToOne) {  // rounds to 1: .1 of the next exponent
            m = 0.1;
            digits = one / 10;
            ++e;
        }
        if (e > 99) m = -1.0;
    }
    if (m < 0.0) {  // .999...D+99
        e = 99;
        digits = one - 1;
    }
    if (exact) {
        // Blanks, then the mantissa's sign or a blank where "%f" put its
        // leading 0, the point and the digits, then the exponent.
        const int lead = width - 4 - (decimals + 2);
        std::memset(text, ' ', static_cast<size_t>(lead) + 1);
        if (negative && m != 0.0) text[lead] = '-';
        char* q = text + lead + 1;
        *q++ = '.';
        for (int k = decimals - 1; k >= 0; --k, digits /= 10) q[k] = static_cast<char>('0' + digits % 10);
        q += decimals;
        const int x = e < 0 ? -e : e;
        q[0] = 'D';
        q[1] = e < 0 ? '-' : '+';
        q[2] = static_cast<char>('0' + x / 10);
        q[3] = static_cast<char>('0' + x % 10);
        q[4] = '\0';
        return;
    }
    if (m < 0.0) {
        std::snprintf(mantissa, sizeof mantissa, "0.%.*d", decimals, 0);
        for (char* p = mantissa + 2; *p; ++p) *p = '9';
        std::snprintf(text, static_cast<size_t>(width) + 1, "%*sD+99", width - 4, mantissa);
    } else {
        std::snprintf(text, static_cast<size_t>(width) + 1, "%*.*fD%s%02d", width - 4, decimals, m,
                      e < 0 ? "-" : "+", e < 0 ? -e : e);
    }
    if (char* zero = std::strchr(text, '0')) *zero = negative && m != 0.0 ? '-' : ' ';
}

void GetDateFromGPS(int32_t week, double secondsOfWeek, NavDate* date)
{
    const double whole = std::floor(secondsOfWeek);
    date_of(gps_seconds(static_cast<int64_t>(week) * kWeekSeconds + static_cast<int64_t>(whole)),
            secondsOfWeek - whole, date);
}

int GetDateFromGlonass(uint32_t reference, uint16_t day, double secondsOfDay, NavDate* date)
{
    constexpr int64_t kFourYears = 126230400;           // 1,461 days
    constexpr int64_t kBase = 883083600 - kFourYears;   // 21:00 UTC before the Moscow day 0 of 2004
    const int64_t start = kBase + static_cast<int64_t>(day) * 86400 + static_cast<int64_t>(std::floor(secondsOfDay));
    for (int k = 0; k < 100; ++k) {
        const int64_t t = start + k * kFourYears;
        if (t >= 0 && t <= UINT32_MAX && std::llabs(t - static_cast<int64_t>(reference)) < kWeekSeconds) {
            date_of(static_cast<uint32_t>(t), 0.0, date);
            return 0;
        }
    }
    return 1;
}

void WriteRINEXEphemeris_GPS(const dat_rec21_t* rec, ConvertOut* out, uint8_t, uint16_t versionCode)
{
    KeplerEphemeris k;
    kepler_from_rec21(rec, &k);
    write_gps_layout(k, out, versionCode);
}

void WriteRINEXEphemeris_GPS(const dat_rec28_t* rec, ConvertOut* out, uint8_t, uint16_t versionCode)
{
    KeplerEphemeris k;
    if (kepler_from_rec28(rec, &k) && k.system == EPH_QZSS) write_gps_layout(k, out, versionCode);
}

int WriteRINEXEphemeris_GLONASS(const dat_rec28_t* rec, ConvertOut* out, uint16_t versionCode)
{
    GlonassEphemeris g;
    if (!glonass_from_rec28(rec, &g)) return 1;
    const uint32_t reference = gps_seconds(static_cast<int64_t>(g.week) * kWeekSeconds + static_cast<int64_t>(g.tow));
    NavDate frame, epoch;
    if (GetDateFromGlonass(reference, g.day, g.tk, &frame) || GetDateFromGlonass(reference, g.day, g.tb, &epoch))
        return 1;
    // The message frame time: seconds of the UTC day under version 2,
    // seconds of the UTC week under version 3 (as each version defines it).
    double frameSeconds = frame.hour * 3600 + frame.minute * 60 + std::floor(frame.second);
    if (versionCode >= 300) frameSeconds += frame.weekday * 86400.0;
    const ClockText clock(-g.tauN, g.gammaN, frameSeconds);
    const char* indent = "    ";
    if (versionCode >= 300) {
        epoch_line_v3(out, 'R', g.slot, epoch, clock);
    } else {
        epoch_line_v2(out, "", g.slot, epoch, clock);
        indent = "   ";
    }
    const double last[3] = {static_cast<double>(g.health), static_cast<double>(g.channel),
                            static_cast<double>(g.age)};
    for (int axis = 0; axis < 3; ++axis)
        orbit_line(out, indent, {{g.pos[axis]}, {g.vel[axis]}, {g.acc[axis]}, {last[axis]}});
    return 0;
}

// Galileo: the data sources and health by the source byte. F/NAV carries
// the E5a fields only; I/NAV takes the E5b group delay.
void WriteRINEXEphemeris_GAL(const dat_rec28_t* rec, ConvertOut* out)
{
    KeplerEphemeris k;
    if (!kepler_from_rec28(rec, &k) || k.system != EPH_GALILEO) return;
    adjust_half_week(&k.week, &k.tTx, k.toc);
    NavDate d;
    GetDateFromGPS(k.week, k.toc, &d);
    epoch_line_v3(out, 'E', k.sv, d, ClockText(k.af0, k.af1, k.af2));
    const char* indent = "    ";
    orbit_lines_1_to_4(out, indent, k);
    const bool fnav = k.source == 2;
    const double sources = fnav ? 258 : (k.source ? 516 : 513);
    const unsigned h = k.healthWord;
    const double health = fnav ? (h & 0x38) : (((h << 7) & 0x3FF) | ((h >> 7) & 0x3));
    orbit_line(out, indent, {{k.idot}, {sources}, {static_cast<double>(k.week)}});
    const double sisa = galileo_sisa_metres(k.sisa);  // RINEX carries metres, the record the index
    if (fnav)
        orbit_line(out, indent, {{sisa}, {health}, {k.bgdE5a}, kBlank});
    else
        orbit_line(out, indent, {{sisa}, {health}, kBlank, {k.bgdE5b}});
    orbit_line(out, indent, {{k.tTx}});
}

// BeiDou: written in BeiDou time with the BeiDou week.
void WriteRINEXEphemeris_BDS(const dat_rec28_t* rec, ConvertOut* out)
{
    KeplerEphemeris k;
    if (!kepler_from_rec28(rec, &k) || k.system != EPH_BEIDOU) return;
    adjust_half_week(&k.week, &k.tTx, k.toc);
    to_beidou_time(&k);
    // Only the epoch's date borrows a week for a clock reference time
    // below 14 s; week, toe and transmission time stay in the week of toe.
    double toc;
    const int32_t tocWeek = beidou_toc_week(k, &toc);
    beidou_week_of_toe(&k);
    NavDate d;
    GetDateFromGPS(tocWeek, toc, &d);
    epoch_line_v3(out, 'C', k.sv, d, ClockText(k.af0, k.af1, k.af2));
    const char* indent = "    ";
    orbit_lines_1_to_4(out, indent, k);
    orbit_line(out, indent, {{k.idot}, {0.0}, {static_cast<double>(k.week - kBeiDouWeekOffset)}, {0.0}});
    orbit_line(out, indent, {{svURA_Index2Meter(k.uraIndex)}, {static_cast<double>(k.satH1)}, {k.tgd}, {k.tgd2}});
    orbit_line(out, indent, {{k.tTx}, {k.iodc}});
}
