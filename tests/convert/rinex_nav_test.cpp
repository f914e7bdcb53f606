// RINEX navigation writer: number and date conversions, the header tables,
// the records of each system, and how the per-system and mixed headers
// combine in the navigation destinations of each output type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "common/t0x_build.h"
#include "convert/convert_fixture.h"
#include "convert/nav_ephemeris.h"
#include "convert/nav_records.h"
#include "convert/rinex_nav.h"
#include "t01/huffman.h"
#include "t01/nav_fixture.h"

namespace {

using namespace g17test;

std::string fortran(int width, int decimals, double v)
{
    char text[32];
    FortranDFormat(text, width, decimals, v);
    return text;
}

TEST(RinexNavNumbers, FortranDFormat)
{
    struct Row {
        int width, decimals;
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {19, 12, 0.0, "  .000000000000D+00"},
        {19, 12, -0.5, " -.500000000000D+00"},
        {19, 12, 1234.5, "  .123450000000D+04"},
        {19, 12, 1.0, "  .100000000000D+01"},
        {19, 12, 0.1, "  .100000000000D+00"},
        {19, 12, 1.0e-5, "  .100000000000D-04"},
        {19, 12, -1.1282321065664e-04, " -.112823210657D-03"},
        {19, 12, 0.99999999999995, "  .100000000000D+01"},  // rounds to 1: .1 of the next exponent
        {19, 12, -9.9999999999996e-6, " -.100000000000D-04"},
        {12, 4, 0.099996, "   .1000D+00"},
        {12, 4, 1.1176e-08, "   .1118D-07"},
        {17, 10, 9.313225746155e-10, "  .9313225746D-09"},
        {16, 9, -3.552713678801e-15, " -.355271368D-14"},
        {19, 12, std::nan(""), "  .000000000000D+00"},
        {19, 12, 1.0e-120, "  .000000000000D+00"},
        {19, 12, -1.0e-120, "  .000000000000D+00"},
        {19, 12, inf, "  .999999999999D+99"},
        {19, 12, -inf, " -.999999999999D+99"},
        {19, 12, 1.0e120, "  .999999999999D+99"},
        {19, 12, 9.99e98, "  .999000000000D+99"},
        {12, 4, 9.99999e98, "   .9999D+99"},  // would round into a third exponent digit
    };
    for (const Row& r : rows) EXPECT_EQ(fortran(r.width, r.decimals, r.value), r.text) << r.value;
}

// The field as the C library prints it: the mantissa through "%.*f" and the
// field through "%*.*fD%s%02d", the leading 0 made the sign or a blank.
std::string fortran_stdio(int width, int decimals, double value)
{
    const bool negative = value < 0.0;
    const double a = std::fabs(value);
    double m = 0.0;
    int e = 0;
    char mantissa[64], text[64];
    if (std::isnan(value) || a < 1.0e-99) {
        m = 0.0;
    } else if (std::isinf(value) || a >= 1.0e99) {
        m = -1.0;
    } else {
        e = static_cast<int>(std::floor(std::log10(a))) + 1;
        m = a / std::pow(10.0, e);
        if (m >= 1.0) {
            m /= 10.0;
            ++e;
        } else if (m < 0.1) {
            m *= 10.0;
            --e;
        }
        std::snprintf(mantissa, sizeof mantissa, "%.*f", decimals, m);
        if (mantissa[0] == '1') {
            m = 0.1;
            ++e;
        }
        if (e > 99) m = -1.0;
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
    return text;
}

// The digits come from integer arithmetic on the exact binary value; they
// must be the C library's to the last place: rounding carries, ties (a
// mantissa of a few bits printed with one decimal too few), negative zero,
// the smallest and largest exponents, values beside every power of ten, and
// a sweep over many magnitudes.
TEST(RinexNavNumbers, FortranDFormatMatchesTheCLibrary)
{
    const double tricky[] = {9.9999999999995e-05, 9.99999999999949e-05, 0.99999999999995, 0.999999999999949,
                             -0.0, 0.0, 1.0e-99, 9.99999999999e-100, 1.0000000000001e-99, 9.999999999995e98,
                             9.9999999999949e98, 1.0e98, 821.0 / 8192, 0.1002197265625, 0.5, 0.25,
                             0.1000000000005, 0.12345678901250, 0.1234567890125, 123456789012.5,
                             std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(), 4.656612873077e-10, -1.862645149231e-09,
                             2.0 / 3.0, 1.0 / 3.0, 5.0e-324, 0.09999999999999999, 0.1};
    const int formats[][2] = {{19, 12}, {12, 4}, {17, 10}, {16, 9}};
    for (const auto& f : formats) {
        for (double v : tricky) {
            EXPECT_EQ(fortran(f[0], f[1], v), fortran_stdio(f[0], f[1], v)) << v;
            EXPECT_EQ(fortran(f[0], f[1], -v), fortran_stdio(f[0], f[1], -v)) << -v;
        }
        // Either side of every power of ten, where the exponent is decided.
        for (int k = -100; k <= 99; ++k) {
            const double p = std::pow(10.0, k);
            for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, 1.0e300), p * (1 - 1e-13), p * (1 + 1e-13),
                             p * (1 - 1e-11), p * (1 + 1e-11), p * 0.99999999999995, p * 0.9999999999995})
                EXPECT_EQ(fortran(f[0], f[1], v), fortran_stdio(f[0], f[1], v)) << v;
        }
        // Magnitudes 1e-100 to 1e100 in steps of a ratio that is no power of 10.
        uint64_t x = 88172645463325252u;
        for (double v = 1.0e-100; v < 1.0e100; v *= 1.0137) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            const double w = v * (1.0 + static_cast<double>(x >> 11) * 0x1.0p-53);
            EXPECT_EQ(fortran(f[0], f[1], w), fortran_stdio(f[0], f[1], w)) << w;
            // Values whose mantissa ends in a 5 just past the last printed decimal.
            const double tie = std::round(w / std::pow(10.0, std::floor(std::log10(w)) - f[1])) + 0.5;
            EXPECT_EQ(fortran(f[0], f[1], tie), fortran_stdio(f[0], f[1], tie)) << tie;
        }
    }
}

TEST(RinexNavNumbers, DatesAccuracyAndFitInterval)
{
    NavDate d;
    GetDateFromGPS(2200, 93600.5, &d);
    EXPECT_EQ(d.year, 2022);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 7);
    EXPECT_EQ(d.hour, 2);
    EXPECT_DOUBLE_EQ(d.second, 0.5);
    EXPECT_EQ(d.weekday, 1);

    const uint32_t reference = 2200u * 604800u + 93600u;
    ASSERT_EQ(GetDateFromGlonass(reference, 797, 5 * 3600, &d), 0);  // 05:00 Moscow
    EXPECT_EQ(d.year, 2022);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 7);
    EXPECT_EQ(d.hour, 2);
    ASSERT_EQ(GetDateFromGlonass(reference, 1, 0, &d), 1);  // no four-year step lands within a week
    ASSERT_EQ(GetDateFromGlonass(883083600u + 86400u, 1, 10800, &d), 0);  // day 1 of 2008, 03:00 Moscow
    EXPECT_EQ(d.year, 2008);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.hour, 0);

    EXPECT_DOUBLE_EQ(svURA_Index2Meter(0), 2.4);
    EXPECT_DOUBLE_EQ(svURA_Index2Meter(2), 4.85);
    EXPECT_DOUBLE_EQ(svURA_Index2Meter(14), 6144);
    EXPECT_DOUBLE_EQ(svURA_Index2Meter(15), 9999);
    struct Sisa {
        uint8_t index;
        double metres;
    };
    for (const Sisa& s : {Sisa{0, 0.0}, Sisa{49, 0.49}, Sisa{50, 0.5}, Sisa{74, 0.98}, Sisa{75, 1.0},
                          Sisa{99, 1.96}, Sisa{100, 2.0}, Sisa{107, 3.12}, Sisa{125, 6.0}, Sisa{126, -1.0},
                          Sisa{255, -1.0}})
        EXPECT_NEAR(galileo_sisa_metres(s.index), s.metres, 1e-12) << int(s.index);

    struct Fit {
        uint8_t flag;
        uint32_t iodc;
        int hours;
    };
    for (const Fit& f : {Fit{0, 496, 4},   Fit{1, 239, 6},    Fit{1, 240, 8},    Fit{1, 247, 8},   Fit{1, 248, 14},
                         Fit{1, 255, 14},  Fit{1, 256, 6},    Fit{1, 496, 14},   Fit{1, 497, 26},  Fit{1, 503, 26},
                         Fit{1, 504, 50},  Fit{1, 510, 50},   Fit{1, 511, 74},   Fit{1, 512, 6},   Fit{1, 752, 74},
                         Fit{1, 756, 74},  Fit{1, 757, 98},   Fit{1, 763, 98},   Fit{1, 764, 122}, Fit{1, 767, 122},
                         Fit{1, 1008, 122}, Fit{1, 1010, 122}, Fit{1, 1011, 146}, Fit{1, 1020, 146}, Fit{1, 1021, 6}})
        EXPECT_EQ(gps_fit_interval_hours(f.flag, f.iodc), f.hours) << f.iodc;
}

// ---- headers

// A header dated `time` opening data of GPS week `dataWeek`.
std::string header(uint8_t system, uint16_t code, const RinexObsState& st, uint32_t time = 2200u * 604800u + 100000u,
                   int32_t dataWeek = 2200)
{
    char buf[4096];
    ConvertOut out(buf, sizeof buf);
    WriteRINEXEphHeader(&out, system, time, dataWeek, code, &st);
    return std::string(buf, out.length());
}

// The labels (columns 61 on) of a header's lines; every line 80 characters
// at most.
std::string labels(const std::string& text)
{
    std::istringstream in(text);
    std::string line, all;
    while (std::getline(in, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        std::string label = line.size() > 60 ? line.substr(60) : "?";
        while (!label.empty() && label.back() == ' ') label.pop_back();
        all += label + "|";
    }
    return all;
}

// The kept ionosphere/UTC records: reference week 2200, leap week 2185
// (record 15 holds them in 8 bits; the Galileo and QZSS records in 16, or in
// 8 with `eightBit`).
struct NavCopies {
    dat_rec15_t gps{};
    dat_rec32_t gal{}, qzs{};
    RinexObsState state{};
    NavCopies(bool with, bool eightBit = false)
    {
        if (!with) return;
        const GpsIonValues ion = sample_ion();
        const double ai[3] = {121.0, 0.3, 0.01};
        const uint16_t week = eightBit ? 2200 % 256 : 2200, leapWeek = eightBit ? 2185 % 256 : 2185;
        EXPECT_TRUE(decode(rec15(ion), &gps));
        EXPECT_TRUE(decode(rec32_galileo(11, ai, 1.1e-9, 2.2e-15, week, 432000, 18, 18, leapWeek, 7), &gal));
        EXPECT_TRUE(decode(rec32_qzss(ion, week, leapWeek, 7), &qzs));
        state.nav = {&gps, &gal, &qzs};
    }
};

TEST(RinexNavHeader, LinesOfEachSystemAndVersion)
{
    const NavCopies all(true);
    const std::string V = "RINEX VERSION / TYPE|", P = "PGM / RUN BY / DATE|", I = "IONOSPHERIC CORR|",
                      T = "TIME SYSTEM CORR|", L = "LEAP SECONDS|", E = "END OF HEADER|";
    struct Row {
        uint8_t system;
        uint16_t code;
        const char* first;  // the version line's first 60 characters
        std::string labels;
    };
    const Row rows[] = {
        {NAV_SYS_GPS, 211, "     2.11           N: GPS NAV DATA                         ",
         V + P + "ION ALPHA|ION BETA|DELTA-UTC: A0,A1,T,W|" + L + E},
        {NAV_SYS_GPS, 300, "     3.00           N: GNSS NAV DATA    G: GPS NAV DATA     ", V + P + I + I + T + L + E},
        {NAV_SYS_GPS, 302, "     3.02           N: GNSS NAV DATA    G: GPS NAV DATA     ", V + P + I + I + T + L + E},
        {NAV_SYS_GLONASS, 212, "     2.12           G: GLONASS NAV DATA                     ", V + P + L + E},
        {NAV_SYS_GLONASS, 302, "     3.02           N: GNSS NAV DATA    R: GLONASS          ", V + P + L + E},
        {NAV_SYS_GALILEO, 211, "     2.11           N: GNSS NAV DATA    E: GALILEO NAV DATA ", V + P + I + T + E},
        {NAV_SYS_GALILEO, 300, "     3.00           N: GNSS NAV DATA    E: GALILEO NAV DATA ", V + P + I + T + L + E},
        {NAV_SYS_QZSS, 212, "     2.12           N: GNSS NAV DATA    J: QZSS NAV DATA    ", V + P + I + I + T + L + E},
        {NAV_SYS_QZSS, 300, "     3.02           N: GNSS NAV DATA    J: QZSS NAV DATA    ", V + P + I + I + T + L + E},
        {NAV_SYS_MIXED, 300, "     3.00           N: GNSS NAV DATA    M: MIXED NAV DATA   ",
         V + P + I + I + I + T + T + L + E},
        {NAV_SYS_MIXED, 302, "     3.02           N: GNSS NAV DATA    M: MIXED NAV DATA   ",
         V + P + I + I + I + I + I + T + T + T + L + E},
    };
    for (const Row& r : rows) {
        const std::string h = header(r.system, r.code, all.state);
        EXPECT_EQ(h.substr(0, 60), r.first) << h;
        EXPECT_EQ(labels(h), r.labels) << h;
    }
    // Without kept records only the version, program and end lines remain.
    const NavCopies none(false);
    EXPECT_EQ(labels(header(NAV_SYS_MIXED, 302, none.state)), V + P + E);
    // Pairs without a header.
    EXPECT_EQ(header(NAV_SYS_QZSS, 211, all.state), "");
    EXPECT_EQ(header(NAV_SYS_MIXED, 212, all.state), "");
    EXPECT_EQ(header(1, 302, all.state), "");
}

TEST(RinexNavHeader, ValuesAndFullWeeks)
{
    const NavCopies all(true);  // reference week 2200 and leap week 2185 stored in 8 bits
    const std::string v2 = header(NAV_SYS_GPS, 211, all.state);
    EXPECT_NE(v2.find("T01Lib 8.63         Receiver Operator   07-MAR-22 03:46:40  PGM / RUN BY / DATE\n"),
              std::string::npos) << v2;
    EXPECT_NE(v2.find("     .1118D-07   .7451D-08  -.5960D-07  -.5960D-07          ION ALPHA\n"), std::string::npos);
    EXPECT_NE(v2.find("     .931322574615D-09  .355271367880D-14   405504     2200 DELTA-UTC: A0,A1,T,W\n"),
              std::string::npos) << v2;
    const std::string v3 = header(NAV_SYS_MIXED, 302, all.state);
    EXPECT_NE(v3.find("T01Lib 8.63         Receiver Operator   20220307 034640 UTC PGM / RUN BY / DATE\n"),
              std::string::npos);
    EXPECT_NE(v3.find("GPUT   .9313225746D-09  .355271368D-14 405504 2200          TIME SYSTEM CORR\n"),
              std::string::npos) << v3;
    EXPECT_NE(v3.find("GAL     .1210D+03   .3000D+00   .1000D-01   .0000D+00       IONOSPHERIC CORR\n"),
              std::string::npos);
    EXPECT_NE(v3.find("    18    18  2185     7                                    LEAP SECONDS\n"), std::string::npos);
    EXPECT_NE(v3.find(std::string(60, ' ') + "END OF HEADER       \n"), std::string::npos);
}

// Every week a header holds in 8 bits (the UTC reference weeks of GPS,
// Galileo and QZSS, the leap-second week) is written as the continuous week
// nearest the week of the data, whatever the header's date: at the GPS epoch
// or years from the data, in every version.
TEST(RinexNavHeader, EightBitWeeksNearTheDataWeek)
{
    NavCopies eight(true, true);
    for (uint32_t time : {0u, 2200u * 604800u, 2400u * 604800u}) {
        SCOPED_TRACE(time);
        const std::string v3 = header(NAV_SYS_MIXED, 302, eight.state, time, 2190);
        for (const char* line : {" 405504 2200          TIME SYSTEM CORR\n", " 432000 2200          TIME SYSTEM CORR\n",
                                 "    18    18  2185     7"})
            EXPECT_NE(v3.find(line), std::string::npos) << line << "\n" << v3;
        EXPECT_EQ(v3.find(" 152 "), std::string::npos) << v3;
        const std::string v2 = header(NAV_SYS_GPS, 211, eight.state, time, 2190);
        EXPECT_NE(v2.find("   405504     2200 DELTA-UTC: A0,A1,T,W\n"), std::string::npos) << v2;
        const std::string q2 = header(NAV_SYS_QZSS, 212, eight.state, time, 2190);
        EXPECT_NE(q2.find("QZUT   .9313225746D-09  .355271368D-14 405504 2200"), std::string::npos) << q2;
        const std::string g300 = header(NAV_SYS_GPS, 300, eight.state, time, 2190);
        EXPECT_NE(g300.find("GPUT   .9313225746D-09  .355271368D-14 405504 2200"), std::string::npos) << g300;
        // The leap-second week of the QZSS and of the Galileo record, each alone.
        RinexObsState one{};
        one.nav = {nullptr, nullptr, &eight.qzs};
        EXPECT_NE(header(NAV_SYS_QZSS, 302, one, time, 2190).find("    18    18  2185     7"), std::string::npos);
        one.nav = {nullptr, &eight.gal, nullptr};
        EXPECT_NE(header(NAV_SYS_GALILEO, 302, one, time, 2190).find("    18    18  2185     7"), std::string::npos);
    }
    struct Row {
        int32_t stored, dataWeek, written;
    };
    for (const Row& r : {Row{152, 2200, 2200}, Row{137, 2200, 2185}, Row{152, 2072, 1944}, Row{152, 2073, 2200},
                         Row{152, 2071, 1944}, Row{152, 2327, 2200}, Row{152, 2328, 2200}, Row{152, 2329, 2456},
                         Row{255, 2304, 2303}, Row{0, 2303, 2304}, Row{200, 10, 200}, Row{0, 0, 0},
                         Row{2250, 100, 2250}, Row{256, 2200, 256}, Row{152, -1, 152}})
        EXPECT_EQ(continuous_week(r.stored, r.dataWeek), r.written) << r.stored << " near " << r.dataWeek;
}

// A Galileo file takes its UTC terms from record 32 sub-type 4 alone, read in
// the Galileo message's order; leap seconds, week, leap week, day and future
// leap seconds all differ, so no two can trade places unseen. Weeks stored
// in 8 bits are made whole from the week of the data.
TEST(RinexNavHeader, GalileoUtcTermsInTheirOwnOrder)
{
    const double ai[3] = {121.0, 0.3, 0.01};
    const uint32_t time = 2250u * 604800u + 100000u;
    const int32_t dataWeek = 2250;
    struct Row {
        uint16_t week, leapWeek;  // as stored
    };
    for (const Row& r : {Row{2250, 2185}, Row{2250 % 256, 2185 % 256}}) {
        SCOPED_TRACE(r.week);
        dat_rec32_t gal{};
        ASSERT_TRUE(decode(rec32_galileo(11, ai, 1.1e-9, 2.2e-15, r.week, 259200, 18, 19, r.leapWeek, 7), &gal));
        RinexObsState st{};
        st.nav = {nullptr, &gal, nullptr};
        const std::string corr = "GAUT   .1100000000D-08  .220000000D-14 259200 2250          TIME SYSTEM CORR\n";
        const std::string v300 = header(NAV_SYS_GALILEO, 300, st, time, dataWeek);
        EXPECT_NE(v300.find(corr), std::string::npos) << v300;
        EXPECT_NE(v300.find("\n    18" + std::string(54, ' ') + "LEAP SECONDS\n"), std::string::npos) << v300;
        const std::string v302 = header(NAV_SYS_GALILEO, 302, st, time, dataWeek);
        EXPECT_NE(v302.find(corr), std::string::npos) << v302;
        EXPECT_NE(v302.find("\n    18    19  2185     7" + std::string(36, ' ') + "LEAP SECONDS\n"), std::string::npos)
            << v302;
    }
}

// ---- records

template <class Rec> std::string record_text(void (*writer)(const Rec*, ConvertOut*), const Rec& rec)
{
    char buf[2048];
    ConvertOut out(buf, sizeof buf);
    writer(&rec, &out);
    return std::string(buf, out.length());
}

std::string gps_text(const Bytes& frame, uint8_t system, uint16_t code)
{
    char buf[2048];
    ConvertOut out(buf, sizeof buf);
    if (system == NAV_SYS_GPS) {
        dat_rec21_t rec;
        EXPECT_TRUE(decode(frame, &rec));
        const dat_rec21_t copy = rec;
        WriteRINEXEphemeris_GPS(&rec, &out, system, code);
        EXPECT_EQ(std::memcmp(&rec, &copy, sizeof rec), 0);  // the caller's record stays as it was
    } else {
        dat_rec28_t rec;
        EXPECT_TRUE(decode(frame, &rec));
        WriteRINEXEphemeris_GPS(&rec, &out, system, code);
    }
    return std::string(buf, out.length());
}

dat_rec28_t rec28(const Bytes& frame)
{
    dat_rec28_t rec;
    EXPECT_TRUE(decode(frame, &rec));
    return rec;
}

TEST(RinexNavRecord, GpsAndQzss)
{
    const std::string v3 = gps_text(rec21(sample_gps()), NAV_SYS_GPS, 302);
    EXPECT_EQ(v3,
              "G05 2022 03 07 02 00 00 -.112823210657D-03 -.341060513165D-11  .000000000000D+00\n"
              "      .240000000000D+03 -.302500000000D+02  .455593766624D-08  .119999999994D+01\n"
              "     -.150000000000D-05  .123000000000D-01  .770000000000D-05  .515371000000D+04\n"
              "      .936000000000D+05  .110000000000D-06 -.210000000004D+01 -.220000000000D-06\n"
              "      .959999997686D+00  .250500000000D+03  .800000000166D+00 -.809902586095D-08\n"
              "      .219911485751D-09  .100000000000D+01  .220000000000D+04  .000000000000D+00\n"
              "      .485000000000D+01  .000000000000D+00 -.116415321827D-07  .496000000000D+03\n"
              "      .863700000000D+05  .140000000000D+02\n");
    const std::string v2 = gps_text(rec21(sample_gps()), NAV_SYS_GPS, 211);
    EXPECT_EQ(v2.substr(0, 23), " 5 22  3  7  2  0  0.0 ");
    EXPECT_EQ(v2.substr(80, 6), "     .");  // orbit lines: 3 spaces, then the field
    EXPECT_EQ(gps_text(rec28_gps_layout(5, sample_qzss()), NAV_SYS_QZSS, 302).substr(0, 4), "J01 ");
    EXPECT_EQ(gps_text(rec28_gps_layout(5, sample_qzss()), NAV_SYS_QZSS, 212).substr(0, 4), "J 1 ");

    // Half a week between transmission and clock reference time moves the
    // week, both ways; the transmission time follows into that week.
    struct Shift {
        uint32_t tTx, toc;
        const char *epoch, *week, *transmission;
    };
    for (const Shift& r : {Shift{604000, 1800, "G05 2022 03 13 00 30 00", " .220100000000D+04 ",  // week 2201
                                 "     -.800000000000D+03  .140000000000D+02\n"},
                           Shift{100, 604000, "G05 2022 03 05 23 46 40", " .219900000000D+04 ",  // week 2199
                                 "      .604900000000D+06  .140000000000D+02\n"}}) {
        GpsEphValues v = sample_gps();
        v.tTx = r.tTx;
        v.toc = v.toe = r.toc;
        const std::string t = gps_text(rec21(v), NAV_SYS_GPS, 302);
        EXPECT_EQ(t.substr(0, 23), r.epoch) << t;
        EXPECT_NE(t.find(r.week), std::string::npos) << t;
        EXPECT_NE(t.find(r.transmission), std::string::npos) << t;
    }
}

TEST(RinexNavRecord, GalileoSourcesAndBeiDouTime)
{
    struct Row {
        uint8_t source;
        uint16_t health;
        const char* line5;  // the data-source field
        const char* line6;
    };
    const Row rows[] = {
        {2, 0x1FF, " .258000000000D+03", "      .312000000000D+01  .560000000000D+02 -.130000000000D-08\n"},
        {0, 0x181, " .513000000000D+03",
         "      .312000000000D+01  .131000000000D+03                    -.150000000000D-08\n"},
        {1, 0x000, " .516000000000D+03",
         "      .312000000000D+01  .000000000000D+00                    -.150000000000D-08\n"},
    };
    for (const Row& r : rows) {
        GalileoEphValues v = sample_galileo();
        v.source = r.source;
        v.health = r.health;
        const std::string t = record_text(WriteRINEXEphemeris_GAL, rec28(rec28_galileo(v)));
        EXPECT_EQ(t.substr(0, 23), "E12 2022 03 07 02 00 00");
        EXPECT_NE(t.find(r.line5), std::string::npos) << t;
        EXPECT_NE(t.find(r.line6), std::string::npos) << t;
    }

    GpsEphValues b = sample_beidou();
    b.toc = b.toe = 10;  // 604,796 s of the week before in BeiDou time
    b.tTx = 5;
    const std::string t = record_text(WriteRINEXEphemeris_BDS, rec28(rec28_gps_layout(11, b)));
    EXPECT_EQ(t.substr(0, 23), "C11 2022 03 05 23 59 56") << t;
    EXPECT_NE(t.find("      .604796000000D+06"), std::string::npos) << t;                 // toe
    EXPECT_NE(t.find(" .843000000000D+03 "), std::string::npos) << t;                     // BeiDou week
    EXPECT_NE(t.find(" .100000000000D+01  .520000000000D-08 -.310000000000D-08\n"), std::string::npos) << t;
    EXPECT_NE(t.find("      .604791000000D+06  .120000000000D+02\n"), std::string::npos) << t;

    // A clock reference time below 14 s with toe later in the week: only the
    // epoch's date borrows the week; toe, week and transmission time stay in
    // the week of toe.
    b.toc = 10;
    b.toe = 3600;
    b.tTx = 20;
    const std::string u = record_text(WriteRINEXEphemeris_BDS, rec28(rec28_gps_layout(11, b)));
    EXPECT_EQ(u.substr(0, 23), "C11 2022 03 05 23 59 56") << u;
    EXPECT_NE(u.find("      .358600000000D+04"), std::string::npos) << u;  // toe
    EXPECT_NE(u.find(" .844000000000D+03 "), std::string::npos) << u;      // BeiDou week of toe
    EXPECT_NE(u.find("      .600000000000D+01  .120000000000D+02\n"), std::string::npos) << u;
}

TEST(RinexNavRecord, Glonass)
{
    const dat_rec28_t rec = rec28(rec28_glonass(sample_glonass()));
    char buf[1024];
    ConvertOut out(buf, sizeof buf);
    ASSERT_EQ(WriteRINEXEphemeris_GLONASS(&rec, &out, 302), 0);
    EXPECT_EQ(std::string(buf, out.length()),
              "R07 2022 03 07 02 00 00 -.123450000000D-04  .909494701773D-12  .927000000000D+05\n"
              "      .102345678711D+05  .123456764221D+01  .186264514923D-08  .000000000000D+00\n"
              "     -.188765434570D+05  .456789970398D+00 -.279396772385D-08 -.300000000000D+01\n"
              "      .987612304688D+04 -.298765468597D+01  .000000000000D+00  .200000000000D+01\n");
    ConvertOut v2(buf, sizeof buf);
    ASSERT_EQ(WriteRINEXEphemeris_GLONASS(&rec, &v2, 211), 0);
    // Version 2: the message frame time in seconds of the UTC day (01:45).
    EXPECT_EQ(std::string(buf, 79), " 7 22  3  7  2  0  0.0 -.123450000000D-04  .909494701773D-12  .630000000000D+04");
    // Dates that no four-year step resolves: nothing.
    GlonassEphValues g = sample_glonass();
    g.week = 100;
    const dat_rec28_t lost = rec28(rec28_glonass(g));
    ConvertOut none(buf, sizeof buf);
    EXPECT_EQ(WriteRINEXEphemeris_GLONASS(&lost, &none, 302), 1);
    EXPECT_EQ(none.length(), 0u);
}

// ---- destinations and headers

// Every navigation record of every system twice, with the kept records.
Bytes navigation_stream()
{
    const GpsIonValues ion = sample_ion();
    const double ai[3] = {121.0, 0.3, 0.01};
    std::vector<Bytes> frames = {rec15(ion), rec32_galileo(11, ai, 1.1e-9, 2.2e-15, 2200, 432000, 18, 18, 2185, 7),
                                 rec32_qzss(ion, 2200, 2185, 7)};
    for (int i = 0; i < 2; ++i)
        for (const Bytes& f : {rec21(sample_gps()), rec28_glonass(sample_glonass()), rec28_galileo(sample_galileo()),
                               rec28_gps_layout(5, sample_qzss()), rec28_gps_layout(11, sample_beidou())})
            frames.push_back(f);
    return huffman_code(concat(frames), false);
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

std::string file_text(FILE* f)
{
    std::string s;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// With every file enabled and the mixed header requested (as t0xconvert -n
// does), each destination holds one header block at most: the mixed header
// where all systems meet (types 20, 21, 22), the system's own elsewhere. Text
// without a file is held to the close, which hands it on after the
// observations when the caller keeps no archive.
TEST(RinexNavDestinations, OneHeaderBlockPerDestination)
{
    HuffmanInit();
    const Bytes stream = navigation_stream();
    struct Row {
        uint8_t type;
        bool enabled;
        // Headers in the callback, then in the files GPS, GLONASS, QZSS, Galileo, mixed:
        // "-" none, "M" mixed, "N"/"G"/"E"/"J" the system's own; record counts follow.
        const char* headers[6];
        int records[6];
    };
    const Row rows[] = {
        {T0X_OUT_NAV_GPS, true, {"N", "-", "-", "-", "-", "-"}, {2, 0, 0, 0, 0, 0}},
        {T0X_OUT_NAV_GLONASS, true, {"R", "-", "-", "-", "-", "-"}, {2, 0, 0, 0, 0, 0}},
        {T0X_OUT_NAV_GALILEO, true, {"E", "-", "-", "-", "-", "-"}, {2, 0, 0, 0, 0, 0}},
        {T0X_OUT_NAV_QZSS, true, {"J", "-", "-", "-", "-", "-"}, {2, 0, 0, 0, 0, 0}},
        {T0X_OUT_NAV_ALL, true, {"M", "-", "-", "-", "-", "-"}, {10, 0, 0, 0, 0, 0}},
        {T0X_OUT_RINEX_ZIP, true, {"-", "N", "R", "J", "E", "-"}, {0, 2, 2, 2, 2, 0}},
        {T0X_OUT_RINEX_ALL_ZIP, true, {"-", "N", "R", "J", "E", "-"}, {0, 2, 2, 2, 2, 0}},
        {T0X_OUT_RINEX_SPLIT_ZIP, true, {"-", "-", "-", "-", "-", "M"}, {0, 0, 0, 0, 0, 10}},
        {T0X_OUT_RINEX_SPLIT_ZIP2, false, {"M", "-", "-", "-", "-", "-"}, {10, 0, 0, 0, 0, 0}},
    };
    const std::map<std::string, std::string> versionLine = {
        {"N", "G: GPS NAV DATA"}, {"R", "R: GLONASS"}, {"E", "E: GALILEO NAV DATA"}, {"J", "J: QZSS NAV DATA"},
        {"M", "M: MIXED NAV DATA"}};
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.type));
        Converter c(row.type);
        c->headerTime = 2200u * 604800u;
        c->rinex.headerPending[HDR_NAV_MIXED] = 1;
        FILE* files[NAV_FILES];
        for (int f = 0; f < NAV_FILES; ++f) {
            files[f] = std::tmpfile();
            c->navFile[f] = files[f];
            c->navEnable[f] = row.enabled;
        }
        c.feed(stream, 4096, T0X_IN_LEGACY);
        c.close();
        const Bytes cb = c.output();
        std::string texts[6] = {std::string(cb.begin(), cb.end())};
        const int order[5] = {NAV_GPS, NAV_GLONASS, NAV_QZSS, NAV_GALILEO, NAV_MIXED};
        for (int k = 0; k < 5; ++k) texts[k + 1] = file_text(files[order[k]]);
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE("destination " + std::to_string(k));
            const std::string& t = texts[k];
            const std::string h = row.headers[k];
            EXPECT_EQ(count(t, "END OF HEADER"), h == "-" ? 0 : 1) << t;
            EXPECT_EQ(count(t, "RINEX VERSION / TYPE"), h == "-" ? 0 : 1);
            if (h != "-") {
                EXPECT_NE(t.find(versionLine.at(h)), std::string::npos) << t;
            }
            int records = 0;
            for (const char* sys : {"\nG05 ", "\nR07 ", "\nE12 ", "\nJ01 ", "\nC11 "}) records += count("\n" + t, sys);
            EXPECT_EQ(records, row.records[k]) << t;
        }
        for (FILE* f : files) std::fclose(f);
    }
    // QZSS only where the version admits it.
    Converter q(T0X_OUT_NAV_QZSS);
    q->rinex.versionCode = 211;
    q.feed(stream, 4096, T0X_IN_LEGACY);
    EXPECT_TRUE(q.output().empty());
}

}  // namespace
