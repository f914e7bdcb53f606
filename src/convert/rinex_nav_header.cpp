// RINEX navigation headers: which lines a file of each system and version
// carries (the hdrLn tables), and the lines themselves, filled from the kept
// ionosphere/UTC records of GPS (record 15), Galileo (record 32 sub-type 4)
// and QZSS (record 32 sub-type 5).
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "convert/convert_buffer.h"
#include "convert/nav_ephemeris.h"
#include "convert/rinex_nav.h"
#include "convert/rinex_text.h"
#include "t01/dat_access.h"
#include "t01/t01_expand.h"

namespace {

using g17::dat_r8;
using g17::dat_u2;
using g17::dat_u4;

// Header lines; a table marks with 1 the lines a file writes, in this order.
enum HeaderLine : uint8_t {
    VERSION_2, VERSION_3, RUN_BY_2, RUN_BY_3, ION_GPSA, ION_GPSB, ION_GAL, ION_QZSA, ION_QZSB, ION_ALPHA,
    ION_BETA, CORR_GPUT, CORR_GLONASS, CORR_GAUT, CORR_QZUT, DELTA_UTC, UTC_GLONASS, LEAP_3_00, LEAP_3_02,
    HEADER_END, HEADER_LINES,
};
using LineTable = std::array<uint8_t, HEADER_LINES>;

constexpr LineTable lines(std::initializer_list<HeaderLine> list)
{
    LineTable t{};
    for (HeaderLine l : list) t[l] = 1;
    return t;
}

// Lines CORR_GLONASS and UTC_GLONASS are marked for GLONASS and mixed files
// and write nothing. A Galileo file under a version 2 code takes the version
// line of the GNSS form (file type N, system E at column 41), as QZSS does:
// its records have the version 3 layout, which readers take only so.
constexpr LineTable hdrLnGPS2_10 = lines({VERSION_2, RUN_BY_2, ION_ALPHA, ION_BETA, DELTA_UTC, LEAP_3_00, HEADER_END});
constexpr LineTable hdrLnGPS3_00 = lines({VERSION_3, RUN_BY_3, ION_GPSA, ION_GPSB, CORR_GPUT, LEAP_3_00, HEADER_END});
constexpr LineTable hdrLnGPS3_02 = lines({VERSION_3, RUN_BY_3, ION_GPSA, ION_GPSB, CORR_GPUT, LEAP_3_02, HEADER_END});
constexpr LineTable hdrLnGLN2_10 = lines({VERSION_2, RUN_BY_2, UTC_GLONASS, LEAP_3_00, HEADER_END});
constexpr LineTable hdrLnGLN3_00 = lines({VERSION_3, RUN_BY_3, CORR_GLONASS, LEAP_3_00, HEADER_END});
constexpr LineTable hdrLnGLN3_02 = lines({VERSION_3, RUN_BY_3, CORR_GLONASS, LEAP_3_02, HEADER_END});
constexpr LineTable hdrLnGAL2_12 = lines({VERSION_3, RUN_BY_2, ION_GAL, CORR_GAUT, HEADER_END});
constexpr LineTable hdrLnGAL3_00 = lines({VERSION_3, RUN_BY_3, ION_GAL, CORR_GAUT, LEAP_3_00, HEADER_END});
constexpr LineTable hdrLnGAL3_02 = lines({VERSION_3, RUN_BY_3, ION_GAL, CORR_GAUT, LEAP_3_02, HEADER_END});
constexpr LineTable hdrLnQZS2_12 = lines({VERSION_3, RUN_BY_2, ION_QZSA, ION_QZSB, CORR_QZUT, LEAP_3_00, HEADER_END});
constexpr LineTable hdrLnQZS3_02 = lines({VERSION_3, RUN_BY_3, ION_QZSA, ION_QZSB, CORR_QZUT, LEAP_3_02, HEADER_END});
constexpr LineTable hdrLnBDS3_00 = lines({VERSION_3, RUN_BY_3, LEAP_3_00, HEADER_END});
constexpr LineTable hdrLnBDS3_02 = lines({VERSION_3, RUN_BY_3, LEAP_3_02, HEADER_END});
constexpr LineTable hdrLnMIX3_00 = lines({VERSION_3, RUN_BY_3, ION_GPSA, ION_GPSB, ION_GAL, CORR_GPUT, CORR_GLONASS,
                                          CORR_GAUT, LEAP_3_00, HEADER_END});
constexpr LineTable hdrLnMIX3_02 = lines({VERSION_3, RUN_BY_3, ION_GPSA, ION_GPSB, ION_GAL, ION_QZSA, ION_QZSB,
                                          CORR_GPUT, CORR_GLONASS, CORR_GAUT, CORR_QZUT, LEAP_3_02, HEADER_END});

const char* const RINEXEphHeaderLine0 = "%9.2f           %-20s                    RINEX VERSION / TYPE\n";
const char* const RINEXEphHeaderLine1 = "%9.2f           N: GNSS NAV DATA    %-20sRINEX VERSION / TYPE\n";
const char* const RINEXEphHeaderLine2 = "%-20s%-20s%02d-%s-%02d %02d:%02d:%02d  PGM / RUN BY / DATE\n";
const char* const RINEXEphHeaderLine3 = "%-20s%-20s%04d%02d%02d %02d%02d%02d UTC PGM / RUN BY / DATE\n";
const char* const RINEXEphHeaderIon = "%s %12s%12s%12s%12s       IONOSPHERIC CORR\n";
const char* const RINEXEphHeaderLine9 = "  %12s%12s%12s%12s          ION ALPHA\n";
const char* const RINEXEphHeaderLine10 = "  %12s%12s%12s%12s          ION BETA\n";
const char* const RINEXEphHeaderCorr = "%s %17s%16s%7d%5d          TIME SYSTEM CORR\n";
const char* const RINEXEphHeaderLine15 = "   %19s%19s%9d%9d DELTA-UTC: A0,A1,T,W\n";
const char* const RINEXEphHeaderLine17 = "%6d                                                      LEAP SECONDS\n";
const char* const RINEXEphHeaderLine18 = "%6d%6d%6d%6d                                    LEAP SECONDS\n";

// The ionosphere/UTC terms of one kept record.
struct IonUtc {
    double alpha[4], beta[4];
    double a0, a1, tot;
    int week;                  // reference week as stored
    int leap, futureLeap;
    int leapWeek, leapDay;     // leap-second week as stored, day
};

// Alpha 0-3, beta 0-3, A1, A0 and tot from eleven doubles in that order.
template <class Value> void klobuchar_and_utc(IonUtc* t, Value value)
{
    for (int i = 0; i < 4; ++i) {
        t->alpha[i] = value(i);
        t->beta[i] = value(4 + i);
    }
    t->a1 = value(8);
    t->a0 = value(9);
    t->tot = value(10);
}

// Record 15: alpha 0-3, beta 0-3, A1, A0, tot, then the current and future
// leap seconds; bytes 0, 1 and 2 of its tail the reference week, the
// leap-second week and day (8 bits each).
IonUtc gps_terms(const dat_rec15_t& r)
{
    IonUtc t{};
    klobuchar_and_utc(&t, [&r](int i) { return r.values[i]; });
    t.leap = static_cast<int>(r.values[11]);
    t.futureLeap = static_cast<int>(r.values[12]);
    t.week = r.tail[0];
    t.leapWeek = r.tail[1];
    t.leapDay = r.tail[2];
    return t;
}

// Record 32 sub-type 4 keeps the Galileo UTC terms in the order the Galileo
// message sends them: ai0-ai2 at 10, 18, 26, A0 and A1 at 35 and 43, leap
// seconds U2 51, tot U4 53, then U2 reference week, leap-second week, day
// and future leap seconds from 57 (the GPS-to-Galileo terms follow at 65).
IonUtc galileo_terms(const dat_rec32_t& r)
{
    const uint8_t* b = r.body;
    IonUtc t{};
    for (int i = 0; i < 3; ++i) t.alpha[i] = dat_r8(b + 10 + 8 * i);
    t.a0 = dat_r8(b + 35);
    t.a1 = dat_r8(b + 43);
    t.leap = static_cast<int16_t>(dat_u2(b + 51));
    t.tot = dat_u4(b + 53);
    t.week = dat_u2(b + 57);
    t.leapWeek = dat_u2(b + 59);
    t.leapDay = dat_u2(b + 61);
    t.futureLeap = static_cast<int16_t>(dat_u2(b + 63));
    return t;
}

// Record 32 sub-type 5: eleven doubles from 1 (alpha 0-3, beta 0-3, A1, A0,
// tot), then U2 reference week, leap seconds, future leap seconds,
// leap-second week and day from 89.
IonUtc qzss_terms(const dat_rec32_t& r)
{
    const uint8_t* b = r.body;
    IonUtc t{};
    klobuchar_and_utc(&t, [b](int i) { return dat_r8(b + 1 + 8 * i); });
    t.week = dat_u2(b + 89);
    t.leap = static_cast<int16_t>(dat_u2(b + 91));
    t.futureLeap = static_cast<int16_t>(dat_u2(b + 93));
    t.leapWeek = dat_u2(b + 95);
    t.leapDay = dat_u2(b + 97);
    return t;
}

struct Terms {
    bool present = false;
    IonUtc t{};
    int week = 0;      // reference week as written
    int leapWeek = 0;  // leap-second week as written
};

Terms terms_of(bool present, const IonUtc& t, int32_t dataWeek)
{
    Terms r;
    if (!present) return r;
    r.present = true;
    r.t = t;
    r.week = continuous_week(t.week, dataWeek);
    r.leapWeek = continuous_week(t.leapWeek, dataWeek);
    return r;
}

void ion_line(ConvertOut* out, const char* format, const char* label, const double v[4])
{
    char t[4][13];
    for (int i = 0; i < 4; ++i) FortranDFormat(t[i], 12, 4, v[i]);
    if (label)
        out->format(format, label, t[0], t[1], t[2], t[3]);
    else
        out->format(format, t[0], t[1], t[2], t[3]);
}

void corr_line(ConvertOut* out, const char* label, const Terms& s)
{
    char a0[18], a1[17];
    FortranDFormat(a0, 17, 10, s.t.a0);
    FortranDFormat(a1, 16, 9, s.t.a1);
    out->format(RINEXEphHeaderCorr, label, a0, a1, static_cast<int>(s.t.tot), s.week);
}

struct FileKind {
    const LineTable* table;
    double version;
    const char* typeText;
};

// The lines and version line of a file; false when the system and version
// pair has no header.
bool file_kind(uint8_t system, uint16_t code, FileKind* k)
{
    const bool v3 = code >= 300;
    const double version = code == 212 ? 2.12 : code == 300 ? 3.00 : v3 ? 3.02 : 2.11;
    switch (system) {
    case NAV_SYS_GPS:
        *k = {v3 ? (code == 300 ? &hdrLnGPS3_00 : &hdrLnGPS3_02) : &hdrLnGPS2_10, version,
              v3 ? "G: GPS NAV DATA" : "N: GPS NAV DATA"};
        return true;
    case NAV_SYS_GLONASS:
        *k = {v3 ? (code == 300 ? &hdrLnGLN3_00 : &hdrLnGLN3_02) : &hdrLnGLN2_10, version,
              v3 ? "R: GLONASS" : "G: GLONASS NAV DATA"};
        return true;
    case NAV_SYS_GALILEO:
        *k = {v3 ? (code == 300 ? &hdrLnGAL3_00 : &hdrLnGAL3_02) : &hdrLnGAL2_12, version, "E: GALILEO NAV DATA"};
        return true;
    case NAV_SYS_QZSS:
        if (!v3 && code != 212) return false;
        *k = {v3 ? &hdrLnQZS3_02 : &hdrLnQZS2_12, v3 ? 3.02 : 2.12, "J: QZSS NAV DATA"};
        return true;
    case NAV_SYS_BEIDOU:
        if (!v3) return false;
        *k = {code == 300 ? &hdrLnBDS3_00 : &hdrLnBDS3_02, version, "C: BDS NAV DATA"};
        return true;
    case NAV_SYS_MIXED:
        if (!v3) return false;
        *k = {code == 300 ? &hdrLnMIX3_00 : &hdrLnMIX3_02, version, "M: MIXED NAV DATA"};
        return true;
    default:
        return false;
    }
}

}  // namespace

int32_t continuous_week(int32_t stored, int32_t dataWeek)
{
    if (stored < 0 || stored > 255 || dataWeek < 0) return stored;
    const int32_t offset = (stored - dataWeek % 256 + 384) % 256 - 128;  // -128..127, of the low 8 bits
    const int32_t week = dataWeek + offset;
    return week < 0 ? week + 256 : week;
}

size_t WriteRINEXHeaderEnd(ConvertOut* out)
{
    out->format("%60sEND OF HEADER%7s\n", "", "");
    return out->length();
}

void WriteRINEXEphHeader(ConvertOut* out, uint8_t system, uint32_t time, int32_t dataWeek, uint16_t versionCode,
                         const RinexObsState* state)
{
    FileKind kind;
    if (!file_kind(system, versionCode, &kind)) return;
    const LineTable& on = *kind.table;
    const ConvertNavCopies& nav = state->nav;
    const Terms gps = terms_of(nav.gps != nullptr, nav.gps ? gps_terms(*nav.gps) : IonUtc{}, dataWeek);
    const Terms gal = terms_of(nav.galileo != nullptr, nav.galileo ? galileo_terms(*nav.galileo) : IonUtc{}, dataWeek);
    const Terms qzs = terms_of(nav.qzss != nullptr, nav.qzss ? qzss_terms(*nav.qzss) : IonUtc{}, dataWeek);

    if (on[VERSION_2]) out->format(RINEXEphHeaderLine0, kind.version, kind.typeText);
    if (on[VERSION_3]) out->format(RINEXEphHeaderLine1, kind.version, kind.typeText);
    char program[21];
    std::snprintf(program, sizeof program, "%s %4.2f", factoryInstalledRecStringID(), 8.63);
    struct tm t;
    local_gmtime(time, &t);
    if (on[RUN_BY_2])
        out->format(RINEXEphHeaderLine2, program, "Receiver Operator", t.tm_mday, HeaderMonths[t.tm_mon],
                    t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
    if (on[RUN_BY_3])
        out->format(RINEXEphHeaderLine3, program, "Receiver Operator", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                    t.tm_hour, t.tm_min, t.tm_sec);
    if (gps.present) {
        if (on[ION_GPSA]) ion_line(out, RINEXEphHeaderIon, "GPSA", gps.t.alpha);
        if (on[ION_GPSB]) ion_line(out, RINEXEphHeaderIon, "GPSB", gps.t.beta);
        if (on[ION_ALPHA]) ion_line(out, RINEXEphHeaderLine9, nullptr, gps.t.alpha);
        if (on[ION_BETA]) ion_line(out, RINEXEphHeaderLine10, nullptr, gps.t.beta);
    }
    if (gal.present && on[ION_GAL]) ion_line(out, RINEXEphHeaderIon, "GAL ", gal.t.alpha);
    if (qzs.present) {
        if (on[ION_QZSA]) ion_line(out, RINEXEphHeaderIon, "QZSA", qzs.t.alpha);
        if (on[ION_QZSB]) ion_line(out, RINEXEphHeaderIon, "QZSB", qzs.t.beta);
    }
    if (gps.present && on[CORR_GPUT]) corr_line(out, "GPUT", gps);
    if (gal.present && on[CORR_GAUT]) corr_line(out, "GAUT", gal);
    if (qzs.present && on[CORR_QZUT]) corr_line(out, "QZUT", qzs);
    if (gps.present && on[DELTA_UTC]) {
        char a0[20], a1[20];
        FortranDFormat(a0, 19, 12, gps.t.a0);
        FortranDFormat(a1, 19, 12, gps.t.a1);
        out->format(RINEXEphHeaderLine15, a0, a1, static_cast<int>(gps.t.tot), gps.week);
    }
    if (on[LEAP_3_00]) {
        const Terms* s = gps.present ? &gps : gal.present ? &gal : qzs.present ? &qzs : nullptr;
        if (s) out->format(RINEXEphHeaderLine17, s->t.leap);
    }
    if (on[LEAP_3_02]) {
        const Terms* s = gps.present ? &gps : qzs.present ? &qzs : gal.present ? &gal : nullptr;
        if (s) out->format(RINEXEphHeaderLine18, s->t.leap, s->t.futureLeap, s->leapWeek, s->t.leapDay);
    }
    WriteRINEXHeaderEnd(out);
}
