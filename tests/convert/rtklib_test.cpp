// The navigation and BINEX outputs read by a reader this project did not
// write: Debian's rtklib. rnx2rtkp reads the navigation files of every
// version and computes satellite positions from them; convbin reads the
// version 3 files back into RINEX text, and decodes the BINEX output into
// observation and navigation files. rtklib is used only on our own outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/compact_build.h"
#include "common/rec35_writer.h"
#include "common/rinex_read.h"
#include "common/t0x_build.h"
#include "common/test_util.h"
#include "convert/binex.h"
#include "convert/binex_reader.h"
#include "convert/convert_fixture.h"
#include "convert/nav_records.h"
#include "convert/rinex_obs_fixture.h"
#include "rec35/rec35_record.h"
#include "rec35/rec35_sub9.h"
#include "t01/huffman.h"
#include "t01/type_maps.h"

namespace {

using namespace g17test;

constexpr char kConvbin[] = "/usr/bin/convbin";
constexpr char kRnx2rtkp[] = "/usr/bin/rnx2rtkp";
constexpr double kPi = 3.141592653589793;
constexpr double kC = 299792458.0;

std::string slurp(const std::string& path)
{
    const Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

// ---- RINEX 3 navigation records as text readers see them

struct NavRecord {
    std::string sat;      // "G05"
    std::string epoch;    // "2022 03 07 02 00 00"
    std::vector<double> v;  // the clock fields, then every orbit field in order (blank: NaN)
};

double field(const std::string& line, size_t at)
{
    if (line.size() <= at) return std::nan("");
    std::string f = line.substr(at, 19);
    if (f.find_first_not_of(' ') == std::string::npos) return std::nan("");
    for (char& ch : f)
        if (ch == 'D' || ch == 'd') ch = 'E';
    return std::stod(f);
}

std::map<std::string, NavRecord> read_nav3(const std::string& text)
{
    std::map<std::string, NavRecord> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line) && line.find("END OF HEADER") == std::string::npos) {}
    while (std::getline(in, line)) {
        if (line.size() < 23 || line[0] == ' ') continue;
        NavRecord r;
        r.sat = line.substr(0, 3);
        r.epoch = line.substr(4, 19);
        for (int k = 0; k < 3; ++k) r.v.push_back(field(line, 23 + 19 * k));
        const int lines = (line[0] == 'R' || line[0] == 'S') ? 3 : 7;
        for (int l = 0; l < lines && std::getline(in, line); ++l)
            for (int k = 0; k < 4; ++k) r.v.push_back(field(line, 4 + 19 * k));
        out[r.sat] = r;
    }
    return out;
}

// Equal to the text's twelve decimals of a mantissa in [0.1, 1), twice rounded (or to a
// float's when the
// value went through a 4-byte field).
void expect_close(double got, double want, const std::string& what, double relative = 1e-11)
{
    if (std::isnan(want)) return;
    EXPECT_NEAR(got, want, std::fabs(want) * relative + 1e-300) << what;
}

// The fields of a record in RINEX order, from the values the test stored.
std::vector<double> gps_fields(const GpsEphValues& v, uint16_t weekShown)
{
    const Orbit& o = v.orbit;
    const double fit = ((v.flags >> 10) & 1) ? 14 : 4;  // IODC 496
    return {v.af0, v.af1, v.af2, double(v.iode), o.crs, o.deltaN * kPi, o.m0 * kPi, o.cuc * kPi, o.e, o.cus * kPi,
            o.sqrtA, double(v.toe), o.cic * kPi, o.omega0 * kPi, o.cis * kPi, o.i0 * kPi, o.crc, o.omega * kPi,
            o.omegaDot * kPi, o.idot * kPi, double((v.flags >> 1) & 3), double(weekShown), double(v.flags & 1),
            std::nan(""), double((v.flags >> 4) & 0x3F), v.tgd, double(v.iodc), double(v.tTx), fit};
}

std::vector<double> galileo_fields(const GalileoEphValues& v)
{
    const Orbit& o = v.orbit;
    return {v.af0, v.af1, v.af2, double(v.iodNav), o.crs, o.deltaN * kPi, o.m0 * kPi, o.cuc * kPi, o.e,
            o.cus * kPi, o.sqrtA, double(v.toe), o.cic * kPi, o.omega0 * kPi, o.cis * kPi, o.i0 * kPi, o.crc,
            o.omega * kPi, o.omegaDot * kPi, o.idot * kPi, 513, double(v.week), std::nan(""), std::nan(""),
            double(v.health), std::nan(""), v.delay[1], double(v.tTx)};
}

std::vector<double> beidou_fields(const GpsEphValues& v)
{
    const Orbit& o = v.orbit;
    return {v.af0, v.af1, v.af2, double(v.iode), o.crs, o.deltaN * kPi, o.m0 * kPi, o.cuc * kPi, o.e,
            o.cus * kPi, o.sqrtA, double(v.toe - 14), o.cic * kPi, o.omega0 * kPi, o.cis * kPi, o.i0 * kPi, o.crc,
            o.omega * kPi, o.omegaDot * kPi, o.idot * kPi, std::nan(""), double(v.week - 1356), std::nan(""),
            std::nan(""), 1, v.tgd, -3.1e-9, double(v.tTx - 14), double(v.iodc)};
}

std::vector<double> glonass_fields(const GlonassEphValues& g)
{
    const double frame = 86400 + 3600 + 45 * 60;  // 01:45 UTC on a Monday, in seconds of the UTC week
    return {-g.tauN, g.gammaN, frame, g.pos[0], g.vel[0], g.acc[0], double(g.health), g.pos[1], g.vel[1],
            g.acc[1], double(g.channel), g.pos[2], g.vel[2], g.acc[2], double(g.age)};
}

void expect_fields(const NavRecord& r, const std::vector<double>& want, double relative = 1e-11,
                   const std::vector<bool>& single = {})
{
    ASSERT_GE(r.v.size(), want.size()) << r.sat;
    for (size_t i = 0; i < want.size(); ++i)
        expect_close(r.v[i], want[i], r.sat + " field " + std::to_string(i),
                     i < single.size() && single[i] ? 2e-7 : relative);
}

// The navigation records of every system, and their kept header records.
std::vector<Bytes> navigation_frames()
{
    const GpsIonValues ion = sample_ion();
    const double ai[3] = {121.0, 0.3, 0.01};
    return {rec15(ion), rec32_galileo(11, ai, 1.1e-9, 2.2e-15, 2200, 432000, 18, 18, 2185, 7),
            rec32_qzss(ion, 2200, 2185, 7), rec21(sample_gps()), rec28_glonass(sample_glonass()),
            rec28_galileo(sample_galileo()), rec28_gps_layout(5, sample_qzss()),
            rec28_gps_layout(11, sample_beidou())};
}

std::string navigation_file(uint8_t type, uint16_t code)
{
    Converter c(type);
    c->headerTime = 2200u * 604800u + 93600u;
    c->rinex.versionCode = code;
    c->rinex.headerPending[HDR_NAV_MIXED] = 1;
    c.feed(huffman_code(concat(navigation_frames()), false), 4096, T0X_IN_LEGACY);
    c.close();
    const Bytes o = c.output();
    return std::string(o.begin(), o.end());
}

class Rtklib : public ::testing::Test {
protected:
    static void SetUpTestSuite() { HuffmanInit(); }
    void SetUp() override
    {
        if (!file_exists(kConvbin) || !file_exists(kRnx2rtkp)) FAIL() << "rtklib missing: run scripts/deps.sh";
    }
    TempDir dir;
};

// convbin reads every version 3 file back; its records hold the values of
// the decoded records to the text's precision.
TEST_F(Rtklib, ConvbinReadsTheVersion3FilesBack)
{
    struct Row {
        uint8_t type;
        uint16_t code;
        std::vector<std::string> sats;
    };
    const Row rows[] = {
        {T0X_OUT_NAV_GPS, 300, {"G05"}},     {T0X_OUT_NAV_GPS, 302, {"G05"}},
        {T0X_OUT_NAV_GLONASS, 300, {"R07"}}, {T0X_OUT_NAV_GLONASS, 302, {"R07"}},
        {T0X_OUT_NAV_GALILEO, 300, {"E12"}}, {T0X_OUT_NAV_GALILEO, 302, {"E12"}},
        {T0X_OUT_NAV_QZSS, 302, {"J01"}},
        {T0X_OUT_NAV_ALL, 300, {"G05", "R07", "E12", "C11"}},
        {T0X_OUT_NAV_ALL, 302, {"G05", "R07", "E12", "J01", "C11"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.type) + ", code " + std::to_string(row.code));
        const std::string nav = dir.file("ours.rnx"), back = dir.file("back.nav");
        const std::string text = navigation_file(row.type, row.code);
        ASSERT_TRUE(write_file(nav, Bytes(text.begin(), text.end())));
        std::remove(back.c_str());
        const RunResult r = run_program(kConvbin, {"-r", "rinex", "-v", "3.04", "-n", back, "-o", dir.file("back.obs"), nav});
        ASSERT_EQ(r.status, 0) << r.output;
        const std::map<std::string, NavRecord> recs = read_nav3(slurp(back));
        ASSERT_EQ(recs.size(), row.sats.size()) << slurp(back);
        for (const std::string& sat : row.sats) {
            ASSERT_TRUE(recs.count(sat)) << sat;
            const NavRecord& rec = recs.at(sat);
            switch (sat[0]) {
            case 'G':
                EXPECT_EQ(rec.epoch, "2022 03 07 02 00 00");
                expect_fields(rec, gps_fields(sample_gps(), 2200));
                break;
            case 'J': {
                std::vector<double> want = gps_fields(sample_qzss(), 2200);
                want.back() = std::nan("");  // the fit field: hours here, a flag in QZSS files
                expect_fields(rec, want);
                break;
            }
            case 'R': expect_fields(rec, glonass_fields(sample_glonass())); break;
            case 'E': expect_fields(rec, galileo_fields(sample_galileo())); break;
            case 'C':
                EXPECT_EQ(rec.epoch, "2022 03 07 01 59 46");
                expect_fields(rec, beidou_fields(sample_beidou()));
                break;
            }
        }
    }
}

// ---- satellite positions from rnx2rtkp

// An observation file with one epoch ten minutes after the ephemerides'
// reference time and a code range per satellite.
std::string observation_file(double range)
{
    char epoch[128];
    std::snprintf(epoch, sizeof epoch, "G05%14.3f\nR07%14.3f\nE12%14.3f\nJ01%14.3f\nC11%14.3f\n", range, range,
                  range, range, range);
    const std::string pad = std::string(60, ' ');
    auto line = [](std::string text, const char* label) {
        text.resize(60, ' ');
        return text + label + "\n";
    };
    return line("     3.02           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE") +
           line("test                test                20220307 021000 UTC", "PGM / RUN BY / DATE") +
           line("REFERENCE", "MARKER NAME") +
           line("  4000000.0000  1000000.0000  4800000.0000", "APPROX POSITION XYZ") +
           line("        0.0000        0.0000        0.0000", "ANTENNA: DELTA H/E/N") +
           line("G    1 C1C", "SYS / # / OBS TYPES") + line("R    1 C1C", "SYS / # / OBS TYPES") +
           line("E    1 C1C", "SYS / # / OBS TYPES") + line("J    1 C1C", "SYS / # / OBS TYPES") +
           line("C    1 C2I", "SYS / # / OBS TYPES") +
           line("  2022     3     7     2    10    0.0000000     GPS", "TIME OF FIRST OBS") +
           line("", "END OF HEADER") + "> 2022 03 07 02 10  0.0000000  0  5\n" + epoch;
}

// Satellite positions rnx2rtkp computed (from its trace), by satellite id.
std::map<std::string, std::array<double, 3>> rnx2rtkp_positions(const TempDir& dir, const std::string& nav,
                                                                 double range)
{
    const std::string obs = dir.file("obs.rnx"), pos = dir.file("out.pos");
    const std::string o = observation_file(range);
    EXPECT_TRUE(write_file(obs, Bytes(o.begin(), o.end())));
    std::remove((pos + ".trace").c_str());
    const RunResult r = run_program(kRnx2rtkp, {"-p", "0", "-sys", "G,R,E,J,C", "-x", "4", "-o", pos, obs, nav});
    EXPECT_TRUE(file_exists(pos + ".trace")) << r.output;
    std::map<std::string, std::array<double, 3>> out;
    std::istringstream in(slurp(pos + ".trace"));
    std::string line;
    // rtklib's satellite numbers of these ids: G05 5, R07 39, E12 71, J01 96, C11 116.
    const std::map<int, std::string> ids = {{5, "G05"}, {39, "R07"}, {71, "E12"}, {96, "J01"}, {116, "C11"}};
    while (std::getline(in, line)) {
        const size_t s = line.find(" sat="), p = line.find(" rs=");
        if (s == std::string::npos || p == std::string::npos) continue;
        const int sat = std::stoi(line.substr(s + 5));
        std::array<double, 3> xyz;
        std::istringstream v(line.substr(p + 4));
        v >> xyz[0] >> xyz[1] >> xyz[2];
        if (ids.count(sat) && (xyz[0] != 0 || xyz[1] != 0 || xyz[2] != 0)) out[ids.at(sat)] = xyz;
    }
    return out;
}

// The position of a Keplerian ephemeris at the transmission time rtklib
// takes for a range observed at `tObs` (its clock correction included).
std::array<double, 3> kepler_position(const Orbit& o, uint32_t toe, double toc, double af0, double af1, double af2,
                                      double tObs, double range, double mu, double omegaE, double nodeToe)
{
    double t = tObs - range / kC;
    double dt = t - toc;
    for (int i = 0; i < 2; ++i) dt = (t - toc) - (af0 + af1 * dt + af2 * dt * dt);
    t -= af0 + af1 * dt + af2 * dt * dt;
    std::array<double, 3> xyz;
    satellite_position(kepler_terms(o, toe), t, mu, omegaE, nodeToe, xyz.data());
    return xyz;
}

// rnx2rtkp reads the files of every version and places each satellite where
// the decoded record puts it (GPS with the interface specification's
// algorithm; QZSS, Galileo and BeiDou likewise with their constants;
// GLONASS, integrated by rtklib, at one place whatever the version).
TEST_F(Rtklib, Rnx2rtkpComputesTheSatellitePositionsOfEveryVersion)
{
    const double range = 2.0e7, tObs = 93600 + 600;
    const GpsEphValues gps = sample_gps(), qzss = sample_qzss(), bds = sample_beidou();
    const GalileoEphValues gal = sample_galileo();
    std::map<std::string, std::array<double, 3>> want = {
        {"G05", kepler_position(gps.orbit, gps.toe, gps.toc, gps.af0, gps.af1, gps.af2, tObs, range, 3.986005e14,
                                7.2921151467e-5, gps.toe)},
        {"J01", kepler_position(qzss.orbit, qzss.toe, qzss.toc, qzss.af0, qzss.af1, qzss.af2, tObs, range,
                                3.986005e14, 7.2921151467e-5, qzss.toe)},
        {"E12", kepler_position(gal.orbit, gal.toe, gal.toc, gal.af0, gal.af1, gal.af2, tObs, range, 3.986004418e14,
                                7.2921151467e-5, gal.toe)},
        {"C11", kepler_position(bds.orbit, bds.toe, bds.toc, bds.af0, bds.af1, bds.af2, tObs, range, 3.986004418e14,
                                7.292115e-5, bds.toe - 14.0)},
    };
    struct Row {
        uint8_t type;
        uint16_t code;
        std::vector<std::string> sats;
    };
    const Row rows[] = {
        {T0X_OUT_NAV_GPS, 211, {"G05"}},     {T0X_OUT_NAV_GPS, 212, {"G05"}},     {T0X_OUT_NAV_GPS, 300, {"G05"}},
        {T0X_OUT_NAV_GPS, 302, {"G05"}},     {T0X_OUT_NAV_GLONASS, 211, {"R07"}}, {T0X_OUT_NAV_GLONASS, 212, {"R07"}},
        {T0X_OUT_NAV_GLONASS, 300, {"R07"}}, {T0X_OUT_NAV_GLONASS, 302, {"R07"}}, {T0X_OUT_NAV_GALILEO, 211, {"E12"}},
        {T0X_OUT_NAV_GALILEO, 212, {"E12"}}, {T0X_OUT_NAV_GALILEO, 300, {"E12"}}, {T0X_OUT_NAV_GALILEO, 302, {"E12"}},
        {T0X_OUT_NAV_QZSS, 212, {"J01"}},    {T0X_OUT_NAV_QZSS, 302, {"J01"}},
        {T0X_OUT_NAV_ALL, 300, {"G05", "R07", "E12", "C11"}},
        {T0X_OUT_NAV_ALL, 302, {"G05", "R07", "E12", "J01", "C11"}},
    };
    std::array<double, 3> glonass{};
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.type) + ", code " + std::to_string(row.code));
        const std::string nav = dir.file("nav.rnx");
        const std::string text = navigation_file(row.type, row.code);
        ASSERT_TRUE(write_file(nav, Bytes(text.begin(), text.end())));
        const auto got = rnx2rtkp_positions(dir, nav, range);
        EXPECT_EQ(got.size(), row.sats.size());
        for (const std::string& sat : row.sats) {
            ASSERT_TRUE(got.count(sat)) << sat << "\n" << text;
            const std::array<double, 3>& p = got.at(sat);
            if (sat == "R07") {
                if (glonass[0] == 0) glonass = p;
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], glonass[i], 0.002) << sat;
                const GlonassEphValues g = sample_glonass();
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], (g.pos[i] + 600 * g.vel[i]) * 1000, 150000.0);
                continue;
            }
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], want.at(sat)[i], 0.01) << sat << " axis " << i;
        }
    }
}

// ---- one stream of every system, every destination, read back

// Distinct non-zero values in every field that the fixes touch: GLONASS on
// channels -2 and +4 (the first unhealthy, aged 3 days), Galileo clock terms
// all different, a BeiDou clock reference time below 14 s.
GlonassEphValues glonass_minus2()
{
    GlonassEphValues g = sample_glonass();
    g.channel = -2;
    g.health = 1;
    g.age = 3;
    return g;
}

GlonassEphValues glonass_plus4()
{
    GlonassEphValues g = sample_glonass();
    g.slot = 9;
    g.channel = 4;
    g.health = 0;
    g.age = 5;
    g.pos[0] = -g.pos[0];
    return g;
}

GalileoEphValues galileo_distinct()
{
    GalileoEphValues v = sample_galileo();
    v.af0 = 1.2207031250e-04;
    v.af1 = -2.3305801732e-12;
    v.af2 = 1.7347234759e-18;
    v.health = 0x181;
    v.sisa = 100;  // 2 m (a value that this convbin takes back exactly)
    return v;
}

GpsEphValues beidou_early()
{
    GpsEphValues v = sample_beidou();
    v.toc = v.toe = 10;  // BeiDou time: 604,796 s of the week before
    v.tTx = 5;
    return v;
}

std::vector<Bytes> every_system_frames()
{
    const GpsIonValues ion = sample_ion();
    const double ai[3] = {121.0, 0.3, 0.01};
    return {rec15(ion), rec32_galileo(11, ai, 1.1e-9, 2.2e-15, 2200, 432000, 18, 18, 2185, 7),
            rec32_qzss(ion, 2200, 2185, 7), rec21(sample_gps()), rec28_glonass(glonass_minus2()),
            rec28_glonass(glonass_plus4()), rec28_galileo(galileo_distinct()), rec28_gps_layout(5, sample_qzss()),
            rec28_gps_layout(11, beidou_early())};
}

// convbin's reading of one of our navigation files, written as RINEX 3.04.
std::map<std::string, NavRecord> convbin_nav(const TempDir& dir, const std::string& input, const char* format)
{
    const std::string back = dir.file("back.nav");
    std::remove(back.c_str());
    const RunResult r =
        run_program(kConvbin, {"-r", format, "-v", "3.04", "-n", back, "-o", dir.file("back.obs"), input});
    EXPECT_EQ(r.status, 0) << r.output;
    return read_nav3(slurp(back));
}

// Clock bias (ns) and health of a satellite as rnx2rtkp's trace shows them
// for the epoch of observation_file.
struct SatClock {
    double ns;
    unsigned health;
};

std::map<std::string, SatClock> rnx2rtkp_clocks(const TempDir& dir, const std::string& nav)
{
    const double range = 2.0e7;
    const std::string obs = dir.file("obs.rnx"), pos = dir.file("out.pos");
    const std::string o = observation_file(range);
    EXPECT_TRUE(write_file(obs, Bytes(o.begin(), o.end())));
    std::remove((pos + ".trace").c_str());
    run_program(kRnx2rtkp, {"-p", "0", "-sys", "G,E,J", "-x", "4", "-o", pos, obs, nav});
    std::map<std::string, SatClock> out;
    std::istringstream in(slurp(pos + ".trace"));
    const std::map<int, std::string> ids = {{5, "G05"}, {71, "E12"}, {96, "J01"}};
    for (std::string line; std::getline(in, line);) {
        const size_t s = line.find(" sat="), d = line.find(" dts="), h = line.find(" svh=");
        if (s == std::string::npos || d == std::string::npos || h == std::string::npos) continue;
        const int sat = std::stoi(line.substr(s + 5));
        const double ns = std::stod(line.substr(d + 5));
        if (ids.count(sat) && ns != 0) out[ids.at(sat)] = {ns, static_cast<unsigned>(std::stoul(line.substr(h + 5), nullptr, 16))};
    }
    return out;
}

// The clock bias that rtklib computes for a range of 2e7 m observed ten
// minutes after the reference time: the clock polynomial at the
// transmission time, less the relativistic term of the orbit.
double kepler_clock(const Orbit& o, uint32_t toe, double toc, double af0, double af1, double af2, double mu)
{
    const double t0 = 93600 + 600 - 2.0e7 / kC;
    double dt = t0 - toc;
    for (int i = 0; i < 2; ++i) dt = (t0 - toc) - (af0 + af1 * dt + af2 * dt * dt);
    const double t = t0 - (af0 + af1 * dt + af2 * dt * dt);
    const double tk = t - toc;
    const double a = o.sqrtA * o.sqrtA;
    const double m = o.m0 * kPi + (std::sqrt(mu / (a * a * a)) + o.deltaN * kPi) * (t - toe);
    double e = m;
    for (int i = 0; i < 30; ++i) e = m + o.e * std::sin(e);
    return af0 + af1 * tk + af2 * tk * tk - 2.0 * std::sqrt(mu * a) * o.e * std::sin(e) / (kC * kC);
}

// The values rtklib must hold for each satellite of the stream, in the
// RINEX 3 field order of convbin's output (NaN: not compared). The GLONASS
// message frame time is 01:45 UTC on a Monday in seconds of the UTC week,
// whichever form the version wrote; the accuracy fields are compared between
// our outputs only.
std::map<std::string, std::vector<double>> every_system_values()
{
    std::map<std::string, std::vector<double>> want;
    std::vector<double> g = gps_fields(sample_gps(), 2200);
    g[23] = std::nan("");
    want["G05"] = g;
    std::vector<double> j = gps_fields(sample_qzss(), 2200);
    j[23] = j.back() = std::nan("");
    want["J01"] = j;
    for (const GlonassEphValues& r : {glonass_minus2(), glonass_plus4()}) {
        char sat[8];
        std::snprintf(sat, sizeof sat, "R%02d", r.slot);
        want[sat] = glonass_fields(r);
    }
    std::vector<double> e = galileo_fields(galileo_distinct());
    e[24] = 0x83;  // I/NAV health word 0x181 in the RINEX bit order
    want["E12"] = e;
    const GpsEphValues b = beidou_early();
    std::vector<double> c = beidou_fields(b);
    c[11] = 604800 + 10 - 14;  // toe in the BeiDou week of toe
    c[21] = 2200 - 1 - 1356;
    c[23] = std::nan("");
    c[27] = 604800 + 5 - 14;  // transmission time in that week
    want["C11"] = c;
    return want;
}

// Every navigation output type and RINEX version over one stream holding
// every system: each file we write starts with its header, and convbin
// reads back exactly the decoded values (GLONASS channel, health, age and
// frame time, the Galileo clock terms, the BeiDou week, toe and transmission
// time). Type 20 under version 2 is refused and writes nothing.
TEST_F(Rtklib, EveryNavigationDestinationReadsBackTheDecodedValues)
{
    const Bytes stream = huffman_code(concat(every_system_frames()), false);
    const std::map<std::string, std::vector<double>> want = every_system_values();
    const std::vector<std::string> all3 = {"G05", "R07", "R09", "E12", "C11"};
    struct Row {
        uint8_t type;
        uint16_t code;
        bool files;  // navigation files enabled (types 1 and 21)
        std::vector<std::string> sats;
    };
    std::vector<Row> rows;
    for (uint16_t code : {211, 212, 300, 302}) {
        const bool qzss = code == 212 || code == 302;
        rows.push_back({T0X_OUT_NAV_GPS, code, false, {"G05"}});
        rows.push_back({T0X_OUT_NAV_GLONASS, code, false, {"R07", "R09"}});
        rows.push_back({T0X_OUT_NAV_GALILEO, code, false, {"E12"}});
        rows.push_back({T0X_OUT_NAV_QZSS, code, false, qzss ? std::vector<std::string>{"J01"} : std::vector<std::string>{}});
        std::vector<std::string> every = code >= 300 ? all3 : std::vector<std::string>{"G05", "R07", "R09", "E12"};
        if (qzss) every.push_back("J01");
        rows.push_back({T0X_OUT_NAV_ALL, code, false, code >= 300 ? every : std::vector<std::string>{}});
        rows.push_back({T0X_OUT_RINEX_SPLIT_ZIP, code, true, every});
        std::vector<std::string> own = {"G05", "R07", "R09", "E12"};
        if (qzss) own.push_back("J01");
        if (code >= 300) own.push_back("C11");  // a file of its own, as version 3 has one
        rows.push_back({T0X_OUT_RINEX_ZIP, code, true, own});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.type) + ", code " + std::to_string(row.code));
        Converter c(row.type);
        c->headerTime = 2200u * 604800u + 93600u;
        c->rinex.versionCode = row.code;
        FILE* files[NAV_FILES] = {};
        if (row.files)
            for (int f = 0; f < NAV_FILES; ++f) {
                files[f] = std::tmpfile();
                c->navFile[f] = files[f];
                c->navEnable[f] = 1;
            }
        c.feed(stream, 4096, T0X_IN_LEGACY);
        c.close();
        std::vector<std::string> texts;
        if (row.files) {
            for (FILE* f : files) {
                std::string t;
                std::rewind(f);
                char buf[4096];
                for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) t.append(buf, n);
                std::fclose(f);
                if (!t.empty()) texts.push_back(t);
            }
            EXPECT_TRUE(c.output().empty());
        } else if (!c.output().empty()) {
            texts.push_back(text_of(c.output()));
        }
        if (row.sats.empty()) {
            EXPECT_TRUE(texts.empty());
            if (row.type == T0X_OUT_NAV_ALL) {  // refused
                EXPECT_FALSE(c.statuses.empty());
                for (int32_t status : c.statuses) EXPECT_EQ(status, T01_REFUSED_RECORD);
            }
            continue;
        }
        std::map<std::string, NavRecord> got;
        std::map<std::string, SatClock> clocks;
        for (const std::string& t : texts) {
            EXPECT_EQ(t.find("RINEX VERSION / TYPE"), 60u) << t;  // the header first
            const std::string nav = dir.file("ours.rnx");
            ASSERT_TRUE(write_file(nav, Bytes(t.begin(), t.end())));
            // This convbin reads version 2 navigation files of GLONASS only;
            // rnx2rtkp reads the others, and its trace shows their clocks.
            if (row.code >= 300 || t.substr(20, 1) == "G")
                for (const auto& [sat, rec] : convbin_nav(dir, nav, "rinex")) got[sat] = rec;
            else
                for (const auto& [sat, clock] : rnx2rtkp_clocks(dir, nav)) clocks[sat] = clock;
        }
        std::vector<std::string> sats;
        for (const auto& [sat, rec] : got) sats.push_back(sat);
        for (const auto& [sat, clock] : clocks) sats.push_back(sat);
        std::sort(sats.begin(), sats.end());
        std::vector<std::string> expected = row.sats;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sats, expected);
        for (const auto& [sat, rec] : got) {
            SCOPED_TRACE(sat);
            if (sat == "C11") {
                EXPECT_EQ(rec.epoch, "2022 03 05 23 59 56");
            }
            expect_fields(rec, want.at(sat));
        }
        for (const auto& [sat, clock] : clocks) {
            SCOPED_TRACE(sat);
            const GalileoEphValues gal = galileo_distinct();
            const GpsEphValues gps = sat == "G05" ? sample_gps() : sample_qzss();
            const double expected =
                sat == "E12" ? kepler_clock(gal.orbit, gal.toe, gal.toc, gal.af0, gal.af1, gal.af2, 3.986004418e14)
                             : kepler_clock(gps.orbit, gps.toe, gps.toc, gps.af0, gps.af1, gps.af2, 3.986005e14);
            EXPECT_NEAR(clock.ns, expected * 1e9, 0.002);
            EXPECT_EQ(clock.health, sat == "E12" ? 0x83u : (gps.flags >> 4) & 0x3F);
        }
    }
}

// convbin reads the same ephemerides from our BINEX as from our RINEX 3.02
// file of the same stream, accuracy included (to a float's precision where
// the message carries 4 bytes).
TEST_F(Rtklib, BinexAndRinexEphemeridesAgree)
{
    // An epoch first: convbin dates a GLONASS message by the epochs before it.
    R27Epoch e{2200, 93600000 + 600000};
    R27Satellite s;
    s.id = 5;
    s.sysType = 0;
    s.sig = {{0, 0, 450, 21000000.0, 21000000.0 / 0.19029367279836487}};
    e.sats = {s};
    std::vector<Bytes> frames = compact_records({plain_rec27(e)});
    for (const Bytes& f : every_system_frames()) frames.push_back(f);
    Converter b(T0X_OUT_BINEX, kRoomyPending, 2);
    b.feed(huffman_code(concat(frames), false), 4096, T0X_IN_LEGACY);
    b.close();
    Converter r(T0X_OUT_NAV_ALL);
    r->headerTime = 2200u * 604800u + 93600u;
    r->rinex.versionCode = 302;
    r.feed(huffman_code(concat(frames), false), 4096, T0X_IN_LEGACY);
    r.close();
    const std::string bnx = dir.file("ours.bnx"), rnx = dir.file("ours.rnx");
    ASSERT_TRUE(write_file(bnx, b.output()));
    ASSERT_TRUE(write_file(rnx, r.output()));
    const std::map<std::string, NavRecord> fromBinex = convbin_nav(dir, bnx, "binex");
    const std::map<std::string, NavRecord> fromRinex = convbin_nav(dir, rnx, "rinex");
    ASSERT_EQ(fromBinex.size(), 6u);
    ASSERT_EQ(fromRinex.size(), fromBinex.size());
    // Fields that the Keplerian messages carry in 4 bytes.
    const std::vector<bool> kepler4 = {true, true, true, false, true, true, false, true, false, true, false, false,
                                       true, false, true, false, true, false, true, true, false, false, false,
                                       false, false, true, true};
    // Fields whose forms differ between the messages and the RINEX records,
    // as this convbin reads them: the BeiDou spare field and a negative TGD2
    // (10-bit field), the Galileo health word (the messages keep the stored
    // bit order) and the E5a/E1 delay that an I/NAV record leaves blank, the
    // QZSS codes on L2 and fit field.
    const std::map<char, std::vector<size_t>> differ = {{'C', {20, 26}}, {'E', {24, 25}}, {'J', {20, 28}}};
    for (const auto& [sat, rinex] : fromRinex) {
        SCOPED_TRACE(sat);
        ASSERT_TRUE(fromBinex.count(sat));
        NavRecord binex = fromBinex.at(sat);
        if (differ.count(sat[0]))
            for (size_t i : differ.at(sat[0])) binex.v.at(i) = rinex.v.at(i);
        if (sat[0] == 'C') {
            // The message keeps BeiDou times below zero in the record's week
            // (no borrow) and convbin passes them on as they stand: the same
            // instants as the RINEX record's toe and transmission time in the
            // week before.
            const double shift = (binex.v.at(21) - rinex.v.at(21)) * 604800.0;
            binex.v.at(11) += shift;
            binex.v.at(27) += shift;
            binex.v.at(21) = rinex.v.at(21);
        }
        EXPECT_EQ(binex.epoch, rinex.epoch);
        ASSERT_EQ(binex.v.size(), rinex.v.size());
        for (size_t i = 0; i < rinex.v.size(); ++i) {
            if (std::isnan(rinex.v[i])) {
                EXPECT_TRUE(std::isnan(binex.v[i])) << "field " << i;
                continue;
            }
            const bool single = sat[0] != 'R' && i < kepler4.size() && kepler4[i];
            expect_close(binex.v[i], rinex.v[i], "field " + std::to_string(i), single ? 2e-7 : 1e-11);
        }
    }
}

// ---- BINEX through convbin

// Epochs of several systems whose phases lie within a few metres of their
// ranges, as a tracking receiver's do.
std::vector<R27Epoch> binex_epochs()
{
    std::vector<R27Epoch> epochs;
    for (int i = 0; i < 4; ++i) {
        R27Epoch e{2200, static_cast<uint32_t>(93600000 + 600000 + 1000 * i)};
        e.clock = (20 + i) << 12;
        auto sat = [&](uint8_t id, uint8_t type, int8_t channel, std::vector<std::pair<uint8_t, uint8_t>> signals,
                       double range) {
            R27Satellite s;
            s.id = id;
            s.sysType = type;
            s.channel = channel;
            const uint8_t system = map_RT_SatType_to_coreBuild_sat_type(type);
            for (size_t j = 0; j < signals.size(); ++j) {
                const double r = range + 150.0 * i + 1.75 * static_cast<double>(j);
                const double w = getWavelength(system, signals[j].first, channel);
                R27Signal g{signals[j].first, signals[j].second, static_cast<uint16_t>(420 + 3 * j + i), r,
                            (r + 3.5 - 1.25 * static_cast<double>(j) + 0.01 * i) / w};
                g.doppler = true;
                g.dopplerHz = -700.25 + 10.5 * i;
                g.slipCount = static_cast<uint8_t>(j);
                s.sig.push_back(g);
            }
            e.sats.push_back(s);
        };
        sat(5, 0, 0, {{0, 0}, {1, 3}, {2, 6}}, 21000123.25);
        sat(17, 0, 0, {{0, 0}, {1, 4}}, 23500456.5);
        sat(7, 2, -7, {{0, 0}, {1, 0}}, 20100200.75);
        sat(14, 2, 6, {{0, 0}}, 22100200.125);
        sat(12, 3, 0, {{0, 21}, {2, 11}}, 24000111.375);
        sat(193, 4, 0, {{0, 0}}, 37000222.25);
        epochs.push_back(e);
    }
    return epochs;
}

struct ObsValue {
    double c = 0, l = 0, d = 0;
};

// Code, phase and Doppler of each satellite and signal ("G05" + "1C") of
// one epoch of a RINEX file.
std::map<std::string, ObsValue> epoch_values(const RinexObsFile& file, const std::string& epoch)
{
    std::map<std::string, ObsValue> out;
    if (!file.epochs.count(epoch)) return out;
    for (const auto& [sat, list] : file.epochs.at(epoch))
        for (const RinexValue& v : list) {
            ObsValue& o = out[sat + v.code.substr(1)];
            switch (v.code[0]) {
            case 'C': o.c = v.value; break;
            case 'L': o.l = v.value; break;
            case 'D': o.d = v.value; break;
            default: break;
            }
        }
    return out;
}

// convbin decodes the BINEX of output type 15 (epochs of compact records 27
// and of a record 35 subtype 9, and the ephemerides); its observations hold
// the records' ranges to 1 mm and phases to 0.001 cycle, as our own RINEX
// observation file of the same input does, and its navigation records the
// values of our own RINEX navigation file of the same records (to the
// text's precision, or a float's where the message carries 4 bytes).
TEST_F(Rtklib, ConvbinDecodesTheBinexOutput)
{
    const std::vector<R27Epoch> epochs = binex_epochs();
    std::vector<Bytes> plain;
    for (const R27Epoch& e : epochs) plain.push_back(plain_rec27(e));
    std::vector<Bytes> frames = compact_records(plain);
    for (const Bytes& f : navigation_frames()) frames.push_back(f);
    // One more epoch as a record 35 subtype 9, one GPS satellite.
    Rec35Writer w;
    rec35_sub9* rec = nullptr;
    uint8_t err = 0;
    ASSERT_EQ(reallocate_rec35_sub9(&rec, 0, 1, 1, &err), 0);
    w.erec.subtype = 9;
    w.erec.sub[rec35_slot_of(9)] = rec;
    rec->version = 1;
    rec->epoch.weekNum = 2200;
    rec->epoch.receiveTime = 93600000 + 700000;
    rec->sv.elements = 1;
    rec35_sub9_meas_t& sv = rec35_items<rec35_sub9_meas_t>(rec->sv)[0];
    sv.svId = 5;
    sv.meas.elements = 1;
    rec35_sub9_meas_data_t& m = rec35_items<rec35_sub9_meas_data_t>(sv.meas)[0];
    m.snr = 450;
    m.range = 21100000.5;
    m.phase = -(m.range + 2.0) / 0.19029367279836487;
    m.measFlags = 0x1011 | 0x400;
    ASSERT_EQ(w.write(), 0);
    for (const Rec35Payload& p : w.out)
        for (const Bytes& piece : rec35_pieces(p)) frames.push_back(piece);

    Converter c(T0X_OUT_BINEX, kRoomyPending, 2);
    c.feed(t02_stream(5, frames, 4), 4096, T0X_IN_PACKETS5);  // records 35 travel in packet streams
    c.close();
    ASSERT_TRUE(c.statuses.empty());

    const std::string bnx = dir.file("out.bnx"), obs = dir.file("bx.obs"), nav = dir.file("bx.nav");
    ASSERT_TRUE(write_file(bnx, c.output()));
    const RunResult r = run_program(kConvbin, {"-r", "binex", "-v", "3.02", "-od", "-os", "-o", obs, "-n", nav, bnx});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string obsText = slurp(obs);
    RinexObsFile peer;
    std::string error;
    ASSERT_TRUE(read_rinex_obs(obsText, &peer, &error)) << error;
    ASSERT_EQ(peer.epochs.size(), epochs.size() + 1) << obsText;

    // Observations of the first epoch against the record's values.
    const std::map<std::string, ObsValue> got = epoch_values(peer, "2022 03 07 02 10 00.0000000");
    // The observation codes convbin gives the signals: system, band, tracking type.
    const std::map<std::array<uint8_t, 3>, std::string> band = {
        {{0, 0, 0}, "1C"}, {{0, 1, 3}, "2S"}, {{0, 1, 4}, "2L"}, {{0, 2, 6}, "5I"}, {{2, 0, 0}, "1C"},
        {{2, 1, 0}, "2C"}, {{3, 0, 21}, "1C"}, {{3, 2, 11}, "5X"}, {{4, 0, 0}, "1C"}};
    size_t compared = 0;
    for (const R27Satellite& s : epochs[0].sats) {
        const uint8_t system = map_RT_SatType_to_coreBuild_sat_type(s.sysType);
        const char letter = "GSREJC"[system];
        char sat[8];
        std::snprintf(sat, sizeof sat, "%c%02d", letter, system == 4 ? s.id - 192 : s.id);
        const int masterBits = use_reduced_master_pseudorange_scale(s.sysType) ? 6 : 7;
        const double master = std::ldexp(std::round(std::ldexp(s.sig[0].range, masterBits)), -masterBits);
        for (size_t j = 0; j < s.sig.size(); ++j) {
            const R27Signal& g = s.sig[j];
            const auto it = band.find({system, g.band, g.track});
            if (it == band.end() || !got.count(sat + it->second)) {
                ADD_FAILURE() << "no " << sat << " " << (it == band.end() ? "?" : it->second) << "\n" << obsText;
                continue;
            }
            const ObsValue& v = got.at(sat + it->second);
            const double range = j ? master + std::ldexp(std::round(std::ldexp(g.range - s.sig[0].range, 8)), -8)
                                   : master;
            const double w = getWavelength(system, g.band, s.channel);
            EXPECT_NEAR(v.c, range, 0.0011) << sat << " " << it->second;
            EXPECT_NEAR(v.l, g.phase, 0.0011) << sat << " " << it->second;
            EXPECT_NEAR(v.d, g.dopplerHz * getWavelength(system, s.sig[0].band, s.channel) / w, 0.003)
                << sat << " " << it->second;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 11u);
    const std::map<std::string, ObsValue> sub9 = epoch_values(peer, "2022 03 07 02 11 40.0000000");
    ASSERT_TRUE(sub9.count("G051C")) << obsText;
    EXPECT_NEAR(sub9.at("G051C").c, 21100000.5, 0.0011);
    EXPECT_NEAR(sub9.at("G051C").l, (21100000.5 + 2.0) / 0.19029367279836487, 0.0011);

    // The same observations against our own RINEX 3.02 file of the same
    // input, value by value: satellite, observable and band (the attribute
    // letters of the two files' codes may differ).
    Converter own(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, 1);
    rinex_config_obs_fields(&own->rinex);
    own.feed(t02_stream(5, frames, 4), 4096, T0X_IN_PACKETS5);
    own.close();
    RinexObsFile mine;
    ASSERT_TRUE(read_rinex_obs(text_of(own.output()), &mine, &error)) << error;
    ASSERT_EQ(mine.epochs.size(), epochs.size() + 1);
    size_t values = 0;
    for (const auto& [epoch, sats] : mine.epochs) {
        SCOPED_TRACE(epoch);
        ASSERT_TRUE(peer.epochs.count(epoch));
        for (const auto& [sat, list] : sats) {
            ASSERT_TRUE(peer.epochs.at(epoch).count(sat)) << sat;
            std::map<std::string, double> theirs;
            for (const RinexValue& v : peer.epochs.at(epoch).at(sat)) theirs[v.code.substr(0, 2)] = v.value;
            for (const RinexValue& v : list) {
                if (v.code[0] != 'C' && v.code[0] != 'L') continue;
                const std::string key = v.code.substr(0, 2);
                ASSERT_TRUE(theirs.count(key)) << sat << " " << v.code;
                EXPECT_NEAR(theirs.at(key), v.value, 0.0011) << sat << " " << v.code;
                ++values;
            }
        }
    }
    EXPECT_EQ(values, 2 * (11 * epochs.size() + 1));

    // Navigation records against our own RINEX 3.02 file of the same records.
    const std::map<std::string, NavRecord> ours = read_nav3(navigation_file(T0X_OUT_NAV_ALL, 302));
    const std::map<std::string, NavRecord> theirs = read_nav3(slurp(nav));
    ASSERT_EQ(theirs.size(), ours.size()) << slurp(nav);
    // Fields that the messages carry in 4 bytes; fields whose forms differ
    // between the message and the RINEX record are left out (accuracy, the
    // QZSS L2 codes and fit field, the Galileo SISA and E5a/E1 delay of an
    // I/NAV record, a negative BeiDou TGD2, the BeiDou spare field).
    const std::vector<bool> kepler4 = {true, true, true, false, true, true, false, true, false, true, false, false,
                                       true, false, true, false, true, false, true, true, false, false, false,
                                       false, false, true, true};
    for (const auto& [sat, o] : ours) {
        SCOPED_TRACE(sat);
        ASSERT_TRUE(theirs.count(sat));
        const NavRecord& t = theirs.at(sat);
        EXPECT_EQ(t.epoch, o.epoch);
        std::vector<double> want = o.v;
        if (sat[0] != 'R') want[23] = std::nan("");
        if (sat[0] == 'J') want[20] = want[28] = std::nan("");
        if (sat[0] == 'E') want[22] = want[25] = std::nan("");
        if (sat[0] == 'C') want[20] = want[26] = std::nan("");  // a spare field, TGD2
        expect_fields(t, want, 1e-11, sat[0] == 'R' ? std::vector<bool>{} : kepler4);
    }
}

// Phases farther from their range than the BINEX phase field reaches (as a
// receiver's are when its phase count did not start near the range) are
// written with the field's not-valid marker, the most negative value, and
// t0xconvert counts them in its left-out line with the satellites of another
// antenna and of satellite types 6 and 8, exiting 0. convbin does not know
// the marker: it reads such a phase as the range plus the marker's metres
// (-41.94304 on the first signal, -167.77216 on the others), a value no
// receiver recorded, which our RINEX of the same epochs never shows: it
// keeps the recorded phase.
TEST_F(Rtklib, BinexPhasesBeyondTheFieldAreMarkedAndCounted)
{
    constexpr double kE1 = 0.19029367279836487, kE5a = 0.25482804879085386;
    std::vector<Bytes> plain;
    for (int i = 0; i < 3; ++i) {
        R27Epoch e{2200, static_cast<uint32_t>(93600000 + 1000 * i)};
        auto sat = [&](uint8_t id, uint8_t type, double range, double away) {
            R27Satellite s;
            s.id = id;
            s.sysType = type;
            const double r0 = range + 200.0 * i, r1 = r0 + 1.5;
            s.sig = {{0, static_cast<uint8_t>(type == 3 ? 21 : 0), 450, r0, (r0 + away) / kE1},
                     {2, static_cast<uint8_t>(type == 3 ? 11 : 6), 440, r1, (r1 + away) / kE5a}};
            return s;
        };
        R27Satellite other = sat(9, 0, 22000000.25, 3.0), seventh = sat(3, 6, 22500000.5, 3.0);
        other.antenna = 1;
        e.sats = {sat(5, 0, 21000123.25, 3.0), sat(19, 3, 23000456.5, 47000.0 + 10.0 * i), other, seventh};
        plain.push_back(plain_rec27(e));
    }
    const std::string src = dir.file("far.t01"), bnx = dir.file("far.bnx"), obs = dir.file("far.obs"),
                      rnx = dir.file("far.rnx");
    ASSERT_TRUE(write_file(src, huffman_code(concat(compact_records(plain)), false)));
    RunResult r = run_program(T0XCONVERT_EXE, {"-t", "15", src, bnx});
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string lastLine = r.output.substr(r.output.rfind('\n', r.output.size() - 2) + 1);
    EXPECT_EQ(lastLine, "t0xconvert: " + src +
                            ": left out: 6 carrier phases farther from the range than the BINEX phase field reaches "
                            "(written as not valid), 3 satellite-epochs of antennas other than 0, 3 satellite-epochs "
                            "of satellite types 6 and 8, which have no BINEX form\n");
    r = run_program(T0XCONVERT_EXE, {"-t", "2", src, rnx});
    ASSERT_EQ(r.status, 0) << r.output;
    r = run_program(kConvbin, {"-r", "binex", "-v", "3.02", "-o", obs, bnx});
    ASSERT_EQ(r.status, 0) << r.output;
    RinexObsFile peer, ours;
    std::string error;
    ASSERT_TRUE(read_rinex_obs(slurp(obs), &peer, &error)) << error << slurp(obs);
    ASSERT_TRUE(read_rinex_obs(slurp(rnx), &ours, &error)) << error;
    ASSERT_EQ(peer.epochs.size(), 3u);
    ASSERT_EQ(ours.epochs.size(), 3u);
    // Satellite and band ("G051"): the attribute letters of the two files may differ.
    auto by_band = [](const std::map<std::string, ObsValue>& values) {
        std::map<std::string, ObsValue> out;
        for (const auto& [key, v] : values) out[key.substr(0, 4)] = v;
        return out;
    };
    for (const auto& [epoch, sats] : peer.epochs) {
        SCOPED_TRACE(epoch);
        const std::map<std::string, ObsValue> got = by_band(epoch_values(peer, epoch)),
                                              mine = by_band(epoch_values(ours, epoch));
        EXPECT_FALSE(got.count("G091"));  // antenna 1
        for (const char* key : {"G051", "G055", "E191", "E195"}) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(got.count(key)) << slurp(obs);
            ASSERT_TRUE(mine.count(key)) << slurp(rnx);
            EXPECT_NEAR(got.at(key).c, mine.at(key).c, 0.0011);
            const bool first = key[3] == '1';
            const double w = first ? kE1 : kE5a;
            if (key[0] == 'G') {  // in reach: the recorded phase
                EXPECT_NEAR(got.at(key).l, mine.at(key).l, 0.0011);
                EXPECT_NEAR(mine.at(key).l * w - mine.at(key).c, 3.0, 0.01);
            } else {  // beyond: convbin's value is the marker's, ours the recorded phase
                EXPECT_NEAR(got.at(key).l * w - got.at(key).c, first ? -41.94304 : -167.77216, 0.001);
                EXPECT_GT(mine.at(key).l * w - mine.at(key).c, 46999.0);
            }
        }
    }
}

// Subtype-9 epochs that carry SBAS satellites numbered as no SBAS PRN is (as
// the record-35 test generator numbers them) beside ones that are: the BINEX
// epochs leave those satellites out with status 15, where a reader refuses an
// epoch whole for one of them, and RINEX leaves them out as well; convbin
// reads every epoch of both outputs with the satellites they can carry.
TEST_F(Rtklib, Subtype9EpochsLeaveOutSatellitesTheFormatsCannotCarry)
{
    const double l1 = 0.19029367279836487, l2 = 0.24421021342456825, g1 = 299792458.0 / 1602000000.0;
    std::vector<TestEpoch> epochs;
    for (int k = 0; k < 10; ++k) {
        const double d = 100.0 * k;
        epochs.push_back({345600000u + 1000u * static_cast<uint32_t>(k),
                          {{0, 5, {{0, 0, 2.0e7 + d, -(2.0e7 + d + 3) / l1, 450}, {1, 3, 2.0e7 + d + 2, -(2.0e7 + d + 5) / l2, 300}}},
                           {1, 2, {{0, 0, 3.7e7 + d, -(3.7e7 + d) / l1, 400}}},  // no SBAS PRN
                           {2, 7, {{0, 0, 2.2e7 + d, -(2.2e7 + d) / g1, 400}}},
                           {1, 131, {{0, 0, 3.8e7 + d, -(3.8e7 + d) / l1, 390}}}},
                          0.5});
    }
    const Bytes stream = sub9_stream(epochs);
    ASSERT_FALSE(stream.empty());

    Converter b(T0X_OUT_BINEX, kRoomyPending, 2);
    b.feed(stream, 4096, T0X_IN_PACKETS5);
    b.close();
    ASSERT_FALSE(b.statuses.empty());  // the caller is told, and goes on
    for (int32_t status : b.statuses) EXPECT_EQ(status, T01_REFUSED_RECORD);
    Converter r(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, 1);
    rinex_config_obs_fields(&r->rinex);
    r.feed(stream, 4096, T0X_IN_PACKETS5);
    r.close();
    EXPECT_TRUE(r.statuses.empty());

    for (const Converter* c : {&b, &r}) {
        const bool binex = c == &b;
        SCOPED_TRACE(binex ? "BINEX" : "RINEX");
        const std::string in = dir.file(binex ? "s9.bnx" : "s9.rnx"), obs = dir.file("s9.obs");
        ASSERT_TRUE(write_file(in, c->output()));
        std::remove(obs.c_str());
        const RunResult run = run_program(kConvbin, {"-r", binex ? "binex" : "rinex", "-v", "3.02", "-o", obs, in});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("E="), std::string::npos) << run.output;
        RinexObsFile back;
        std::string error;
        ASSERT_TRUE(read_rinex_obs(slurp(obs), &back, &error)) << error;
        ASSERT_EQ(back.epochs.size(), epochs.size()) << slurp(obs);
        for (const auto& [time, sats] : back.epochs) {
            std::vector<std::string> ids;
            for (const auto& [sat, values] : sats) ids.push_back(sat);
            EXPECT_EQ(ids, (std::vector<std::string>{"G05", "R07", "S31"})) << time;
        }
    }
}

}  // namespace
