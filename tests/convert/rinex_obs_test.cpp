// RINEX observation writer: the type tables, the header start, epoch and
// observation lines of every version, the values a field cannot hold,
// decimation with the slip memory, and tracking changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/rinex_read.h"
#include "convert/rinex_obs_fixture.h"
#include "convert/rinex_text.h"

namespace {

using namespace g17test;

std::string sp(size_t n) { return std::string(n, ' '); }
std::string hdr(const std::string& content, const std::string& label)
{
    return content + sp(60 - content.size()) + label + "\n";
}

TEST(RinexObsTables, EachVersionConfiguresItsTable)
{
    struct Row {
        uint16_t version;
        int rows, types;
        const char *first, *last;
    };
    const Row rows[] = {
        {211, 81, 17, "C1", "S8"}, {212, 93, 33, "CA", "S8"}, {300, 93, 69, "C1C", "S6I"},
        {302, 93, 69, "C1C", "S6I"}, {213, 81, 17, "C1", "S8"},  // any other code takes 2.11's table
    };
    for (const Row& r : rows) {
        ObsWriter w(r.version, 1);
        const RinexObsWriter& t = w.st->w;
        EXPECT_EQ(t.entryCount, r.rows) << r.version;
        EXPECT_EQ(t.typeCount, r.types) << r.version;
        EXPECT_STREQ(t.typeCodes[0], r.first);
        EXPECT_STREQ(t.typeCodes[r.types - 1], r.last);
        if (r.types < RINEX_OBS_TYPES) {
            EXPECT_STREQ(t.typeCodes[r.types], "  ");
        }
    }
}

// Which types a signal (or a set of signals of one satellite) fills, and
// from which source: alternative sources only where no primary one did.
TEST(RinexObsTables, SignalsFillTheirTypes)
{
    struct Row {
        uint16_t version;
        uint32_t type;  // record satellite type
        std::vector<TestSignal> signals;
        std::string types;  // the type line's codes
        int phaseFrom;      // index of the signal whose phase is the first phase type's
    };
    const TestSignal l1ca{0, 0, 2.1e7, -1.1e8}, l1p{0, 1, 2.1e7 + 1, -1.2e8}, e1{0, 20, 2.3e7, -1.3e8},
        e1alt{0, 21, 2.3e7, -1.4e8}, l2c{1, 3, 2.1e7 + 2, -0.9e8}, l2ca{1, 0, 2.1e7 + 3, -0.8e8},
        l2w{1, 2, 2.1e7 + 4, -0.7e8}, b1{6, 26, 3.6e7, -1.9e8}, e5a{2, 11, 2.3e7 + 5, -0.86e8},
        e5b{3, 11, 2.3e7 + 6, -0.88e8}, e5bi{3, 13, 2.3e7 + 7, -0.89e8};
    const Row rows[] = {
        {302, 0, {l1ca}, "C1C L1C S1C", 0},
        {302, 0, {l1p}, "C1P L1P S1P", 0},
        {302, 3, {e1alt}, "C1C L1C S1C", 0},         // an alternative alone fills its type
        {302, 3, {e1alt, l1ca}, "C1C L1C S1C", 1},   // the primary source wins
        {302, 3, {e1}, "C1X L1X S1X", 0},
        {302, 5 + 2, {b1}, "C2I L2I S2I", 0},        // BeiDou (record type 7) B1
        {211, 0, {l1p}, "L1    S1    P1", 0},         // P1 is code only; 1/0 also stands in for L1, S1
        {211, 0, {l1ca, l1p}, "C1    L1    S1    P1", 0},
        {211, 0, {l2w}, "L2    S2    P2", 0},
        {211, 0, {l2ca, l2c}, "C2    L2    S2", 1},    // 3/1 primary, 0/1 alternative
        {211, 3, {e1}, "C1    L1    S1", 0},
        {212, 0, {l2c}, "CC    LC    SC", 0},
        {212, 0, {l2w}, "P2    L2    S2", 0},
        // Galileo E5a under C5 and E5b under C7 in both versions 2: E5b does
        // not take E5a's place; an E5b I signal is preferred to an X one.
        {211, 3, {e5a, e5b}, "C5    L5    S5    C7    L7    S7", 0},
        {212, 3, {e5a, e5b}, "C5    L5    S5    C7    L7    S7", 0},
        {211, 3, {e5b, e5bi}, "C7    L7    S7", 1},
        {212, 3, {e5b, e5bi}, "C7    L7    S7", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.version) + " " + r.types);
        ObsWriter w(r.version, 1);
        const std::string text = w.write({345600000, {{r.type, 5, r.signals}}});
        EXPECT_NE(text.find(r.types), std::string::npos) << text;
        RinexObsFile f;
        std::string error;
        ASSERT_TRUE(read_rinex_obs(text, &f, &error)) << error;
        ASSERT_EQ(f.epochs.size(), 1u);
        const auto& values = f.epochs.begin()->second.begin()->second;
        bool phase = false;
        for (const RinexValue& v : values)
            if (v.code[0] == 'L' && !phase) {
                EXPECT_DOUBLE_EQ(v.value, -r.signals[static_cast<size_t>(r.phaseFrom)].phase);
                phase = true;
            }
        EXPECT_TRUE(phase);
    }
}

TEST(RinexObsTables, SignalStrengthDigitsAndConfigurations)
{
    struct Strength {
        uint16_t cn0;
        uint8_t track, digit;
    };
    for (const Strength& s : std::vector<Strength>{{0, 0, 1},    {300, 0, 1},  {301, 0, 1},   {310, 0, 2},
                                                   {449, 0, 7},  {450, 0, 8},  {479, 0, 8},   {480, 0, 9},
                                                   {9999, 0, 9}, {100, 2, 1},  {120, 2, 2},   {339, 2, 8},
                                                   {340, 2, 9},  {300, 2, 8},  {310, 1, 2}})
        EXPECT_EQ(MapSignalStrength(s.cn0, s.track), s.digit) << s.cn0 << " " << int(s.track);

    auto allowed = [](uint8_t type, uint16_t version) {
        const bool known = version == 211 || version == 212 || version == 300 || version == 302;
        switch (type) {
        case 0: case 7: case 8: case 9: case 10: case 11: case 12: case 15: case 16: case 17: case 18: case 23:
        case 24: return true;
        case 1: case 2: case 3: case 4: case 5: case 6: case 13: return known;
        case 19: return version == 212 || version == 302;
        case 20: case 21: case 22: return version == 300 || version == 302;
        default: return false;
        }
    };
    for (uint8_t type = 0; type <= 25; ++type)
        for (uint16_t version : {211, 212, 300, 302, 213})
            EXPECT_EQ(checkRINEXConfig(type, version), allowed(type, version) ? 1 : 0) << int(type) << " " << version;
}

TEST(RinexObsHeader, HeaderStartOfEachForm)
{
    ObsWriter w302(302, 3), w212(212, 1);
    struct tm t;
    local_gmtime(1300000000, &t);
    char date[24];
    std::snprintf(date, sizeof date, "%02d-%s-%02d %02d:%02d:%02d", t.tm_mday, HeaderMonths[t.tm_mon],
                  t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
    uint8_t buf[T0X_OBS_HEADER_ROOM];
    ConvertOut out(buf, sizeof buf);
    writeObsRINEXHeader(&out, w302.st, 7, 1.5, "SN1", "Ann Surveyor", "Field Office", "HILL", "HT09", 1300000000);
    const std::string program = "T01Lib 8.63         ";
    EXPECT_EQ(std::string(out.begin(), out.begin() + out.length()),
              hdr("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
                  program + sp(20) + date + "  CRINEX PROG / DATE\n" +
                  hdr("     3.02           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE") +
                  program + "Receiver Operator   " + date + "  PGM / RUN BY / DATE\n" + hdr("HILL", "MARKER NAME") +
                  hdr("HT09", "MARKER NUMBER") + hdr("GEODETIC", "MARKER TYPE         ") +
                  hdr("Ann Surveyor        Field Office", "OBSERVER / AGENCY   ") +
                  hdr("0000000000          Corvane T01Lib      8.63", "REC # / TYPE / VERS") +
                  hdr("0000000000          Unknown External", "ANT # / TYPE        ") +
                  hdr("        0.0000        0.0000        0.0000", "APPROX POSITION XYZ ") +
                  hdr("        1.5000        0.0000        0.0000", "ANTENNA: DELTA H/E/N"));

    out.rewind(0);
    writeObsRINEXHeader(&out, w212.st, 0, 0.0, "", "", "", "", "", 1300000000);
    const std::string v2(out.begin(), out.begin() + out.length());
    const std::string start = hdr("     2.12           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE") +
                              hdr("NOTE: OBS FILE INCLUDES QZSS EXTENSIONS", "COMMENT             ");
    EXPECT_EQ(v2.substr(0, start.size()), start);
    EXPECT_NE(v2.find(hdr("REFERENCE", "MARKER NAME")), std::string::npos);
    EXPECT_EQ(v2.find("MARKER NUMBER"), std::string::npos);
    EXPECT_EQ(v2.find("MARKER TYPE"), std::string::npos);
    EXPECT_NE(v2.find(hdr("     1     1", "WAVELENGTH FACT L1/2")), std::string::npos);
}

// One epoch of GPS, SBAS and QZSS: the names of SBAS 120 and QZSS 193, a
// slip, an invalid phase, a C/N0 beyond 99.9 dB-Hz, the clock's " -.", and
// the end of the header.
const TestEpoch kEpoch{345600000,
                       {{0, 5, {{0, 0, 21000000.123, -110000000.5, 455}, {1, 3, 21000001.5, -85000000.25, 380,
                                                                           REC35_MEAS_VALID | kPhaseValid | kCycleSlip}}},
                        {1, 120, {{0, 0, 38500000.25, 0.0, 1020, REC35_MEAS_VALID}}},
                        {4, 193, {{0, 0, 38000000.0, -199000000.0, 400}}}},
                       -0.000123456};

TEST(RinexObsText, Version3Epoch)
{
    ObsWriter w(302, 1);
    const std::string text = w.write(kEpoch);
    const std::string types = hdr("G    6 C1C L1C S1C C2S L2S S2S", "SYS / # / OBS TYPES") +
                              hdr("S    3 C1C L1C S1C", "SYS / # / OBS TYPES") +
                              hdr("J    3 C1C L1C S1C", "SYS / # / OBS TYPES");
    const size_t at = text.find(types);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string end =
        hdr("  2022     3    10     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
        hdr("G L2X -0.25000", "SYS / PHASE SHIFT") + hdr("R L1P  0.25000", "SYS / PHASE SHIFT") +
        hdr("R L2C -0.25000", "SYS / PHASE SHIFT") + hdr("J L2X -0.25000", "SYS / PHASE SHIFT") +
        hdr("GIOVE-A if present is mapped to satellite ID 51", "COMMENT") +
        hdr("GIOVE-B if present is mapped to satellite ID 52", "COMMENT") + hdr("DBHZ", "SIGNAL STRENGTH UNIT") +
        hdr("", "END OF HEADER");
    EXPECT_EQ(text.substr(at + types.size()),
              end +
                  "> 2022  3 10  0  0  0.0000000  0  3       -.000000123000\n"
                  "G05  21000000.123 7 110000000.500 7        45.500    21000001.500 6  85000000.25016        38.000\n"
                  "S20  38500000.250 9                        99.900\n"
                  "J01  38000000.000 6 199000000.000 6        40.000\n");
    // The next epoch has the same types: no type lines, no header lines.
    TestEpoch next = kEpoch;
    next.towMs += 1000;
    next.clockMs = 0.25;
    EXPECT_EQ(lines_of(w.write(next))[0], "> 2022  3 10  0  0  1.0000000  0  3       0.000250000000");
}

TEST(RinexObsText, Version2EpochAndItsSatelliteLines)
{
    ObsWriter w(211, 1);
    std::string text = w.write(kEpoch);  // QZSS is not written in 2.11
    const std::string types = hdr("     6    C1    L1    S1    C2    L2    S2", "# / TYPES OF OBSERV");
    EXPECT_NE(text.find(types), std::string::npos) << text;
    text = text.substr(text.find("END OF HEADER\n") + 14);
    EXPECT_EQ(text, " 22  3 10  0  0  0.0000000  0  2G 5S20" + sp(30) + " -.000000123\n"
                    "  21000000.123 8 110000000.500 8        45.500    21000001.500 6  85000000.25016\n"
                    "        38.000\n"
                    "  38500000.250 9                        99.900\n"
                    "\n");

    // Fourteen satellites: twelve on the first line with the clock, the rest
    // from column 33 of the next.
    TestEpoch many{345660000, {}, 1.5};
    for (uint32_t id = 1; id <= 14; ++id) many.sats.push_back({0, id, {{0, 0, 2.0e7 + id, -1.0e8, 450}}});
    const std::string next = w.write(many);  // fewer types: an event record first
    const std::vector<std::string> lines = lines_of(next.substr(next.find(" 22  3 10  0  1  0.0000000  0 14")));
    EXPECT_EQ(lines[0], " 22  3 10  0  1  0.0000000  0 14G 1G 2G 3G 4G 5G 6G 7G 8G 9G10G11G12 0.001500000");
    EXPECT_EQ(lines[1], sp(32) + "G13G14");
    EXPECT_EQ(lines[2], "  20000001.000 8 100000000.000 8        45.000");
}

// Type lines wrap after 13 types a system (version 3) or 9 (version 2); an
// event record counts the lines that follow it.
TEST(RinexObsText, TypeLinesAndTheirCount)
{
    const TestEpoch g05{345600000, {{0, 5, {{0, 0, 2.0e7, -1.0e8}}}}};
    TestEpoch both{345601000, {{0, 5, {{0, 0, 2.0e7, -1.0e8}}}, {2, 7, {{0, 0, 2.1e7, -1.1e8}}}}};

    ObsWriter w3(302, 1);
    w3.st->useCollectedTypes = 1;  // the types come from the collected set, whatever the epoch holds
    for (int t = 0; t < 13; ++t) w3.st->collectedTypes[0][t] = 1;
    std::string text = w3.write(g05);
    EXPECT_NE(text.find(hdr("G   13 C1C L1C S1C C1P L1P S1P C2C L2C S2C C2P L2P S2P C1B", "SYS / # / OBS TYPES") +
                        "  2022"),
              std::string::npos)
        << text;
    w3.st->collectedTypes[0][13] = 1;
    for (int t = 0; t < 3; ++t) w3.st->collectedTypes[2][t] = 1;
    text = w3.write(both);
    EXPECT_EQ(text.substr(0, text.find("> 2022  3 10  0  0  1.0000000  0  2")),
              "> 2022  3 10  0  0  1.0000000  4  3\n" +
                  hdr("G   14 C1C L1C S1C C1P L1P S1P C2C L2C S2C C2P L2P S2P C1B", "SYS / # / OBS TYPES") +
                  hdr("       L1B", "SYS / # / OBS TYPES") + hdr("R    3 C1C L1C S1C", "SYS / # / OBS TYPES"));

    ObsWriter w2(211, 1);
    w2.st->useCollectedTypes = 1;
    for (int t = 0; t < 11; ++t) w2.st->collectedTypes[0][t] = 1;
    text = w2.write(g05);
    EXPECT_NE(text.find(hdr("    11    C1    L1    S1    P1    C2    L2    S2    P2    C5", "# / TYPES OF OBSERV") +
                        hdr("          L5    S5", "# / TYPES OF OBSERV") + "  2022"),
              std::string::npos)
        << text;
    w2.st->collectedTypes[0][11] = 1;
    text = w2.write(both);
    EXPECT_EQ(text.substr(0, text.find(" 22  3 10  0  0  1.0000000  0  2")),
              " 22  3 10  0  0  1.0000000  4  2\n" +
                  hdr("    12    C1    L1    S1    P1    C2    L2    S2    P2    C5", "# / TYPES OF OBSERV") +
                  hdr("          L5    S5    C7", "# / TYPES OF OBSERV"));
    expect_compact_round_trip(211, {g05, both});
}

// What the writer counted as left out: "form S" (no form for system row S),
// "number", "room N"; "" nothing.
std::string counted(const RinexLeftOut& l)
{
    std::string words;
    for (int s = 0; s < RINEX_SYSTEMS; ++s)
        if (l.noForm[s]) words += " form " + std::to_string(s) + (l.noForm[s] > 1 ? " x" + std::to_string(l.noForm[s]) : "");
    if (l.noNumber) words += " number" + (l.noNumber > 1 ? " x" + std::to_string(l.noNumber) : "");
    if (l.noRoom) words += " room " + std::to_string(l.noRoom);
    return words.empty() ? words : words.substr(1);
}

// Admission of systems by version, and satellites the file cannot hold; the
// writer counts each left out for its system or number, not one of another
// antenna.
TEST(RinexObsText, SatellitesLeftOut)
{
    struct Row {
        uint16_t version;
        uint32_t type, id, antenna;
        const char* name;     // empty: left out
        const char* counted;  // as counted() words it
    };
    const Row rows[] = {
        {302, 4, 193, 0, "J01", ""}, {212, 4, 193, 0, "J 1", ""}, {211, 4, 193, 0, "", "form 4"},
        {300, 4, 193, 0, "", "form 4"}, {302, 7, 14, 0, "C14", ""}, {300, 7, 14, 0, "C14", ""},
        {211, 7, 14, 0, "", "form 5"}, {302, 5, 3, 0, "C03", ""},  // no id mapping here
        {302, 5, 12, 0, "C12", ""}, {302, 1, 120, 0, "S20", ""}, {302, 1, 99, 0, "", "number"},
        {302, 0, 0, 0, "", "number"}, {302, 0, 100, 0, "", "number"}, {302, 0, 300, 0, "", "number"},
        {302, 0, 7, 1, "", ""}, {302, 9, 7, 0, "", "form 6"}, {302, 6, 7, 0, "", "form 6"},
        {302, 300, 7, 0, "", "form 6"}, {211, 4, 100, 0, "", "form 4"}, {302, 2, 24, 0, "R24", ""},
        {302, 3, 36, 0, "E36", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.version) + " type " + std::to_string(r.type) + " id " + std::to_string(r.id));
        ObsWriter w(r.version, 1);
        TestEpoch e{345600000, {{0, 2, {{0, 0, 2.0e7, -1.0e8}}}, {r.type, r.id, {{0, 0, 2.1e7, -1.1e8}}, r.antenna}}};
        if (r.type == 5) e.sats[1].signals[0] = {6, 26, 2.1e7, -1.1e8};
        if (r.type == 7) e.sats[1].signals[0] = {6, 26, 2.1e7, -1.1e8};
        const std::string text = w.write(e);
        const std::string body = text.substr(text.find("END OF HEADER\n") + 14);
        const bool written = *r.name != '\0';
        EXPECT_NE(body.find(written ? "  0  2" : "  0  1"), std::string::npos) << body;
        if (written) {
            EXPECT_NE(body.find(r.name), std::string::npos) << body;
        }
        EXPECT_EQ(counted(w.st->leftOut), r.counted);
    }
    // A satellite twice in one epoch is written once, and not counted.
    ObsWriter w(302, 1);
    const std::string text = w.write({345600000, {{0, 2, {{0, 0, 2.0e7, -1.0e8}}}, {0, 2, {{0, 0, 2.1e7, -1.1e8}}}}});
    EXPECT_NE(text.find("  0  1       0.000000000000\nG02  20000000.000"), std::string::npos) << text;
    EXPECT_EQ(counted(w.st->leftOut), "");
}

// An epoch holds 88 satellites: those beyond are counted, once a satellite
// and epoch kept by decimation, as are satellites of no form; a scan pass,
// which writes nothing, counts nothing.
TEST(RinexObsText, SatellitesLeftOutAreCountedOnceAnEpochWritten)
{
    TestEpoch crowded{345600000, {}};
    for (uint32_t id = 1; id <= 32; ++id) crowded.sats.push_back({0, id, {{0, 0, 2.0e7 + id, -1.0e8}, {3, 1, 2.0e7, -0.8e8}}});
    for (uint32_t id = 1; id <= 36; ++id) crowded.sats.push_back({3, id, {{0, 0, 2.3e7 + id, -1.2e8}}});
    for (uint32_t id = 1; id <= 24; ++id) crowded.sats.push_back({2, id, {{0, 0, 2.1e7 + id, -1.1e8}}});
    crowded.sats.push_back({4, 195, {{0, 0, 3.8e7, -2.0e8}, {3, 1, 3.8e7, -1.6e8}}});  // QZSS, no 2.11 form
    ASSERT_EQ(crowded.sats.size(), 93u);
    ObsWriter w(211, 1);
    const std::string text = w.write(crowded);
    EXPECT_NE(text.find(" 22  3 10  0  0  0.0000000  0 88G 1G 2G 3"), std::string::npos) << text;
    EXPECT_EQ(counted(w.st->leftOut), "form 4 room 4");

    // Every 500 ms, written every 1000 ms: the dropped epoch counts nothing.
    ObsWriter decimated(211, 1, 1000);
    for (uint32_t ms : {0u, 500u, 1000u}) {
        TestEpoch e = crowded;
        e.towMs = 345600000 + ms;
        decimated.write(e);
    }
    EXPECT_EQ(counted(decimated.st->leftOut), "form 4 x2 room 8");

    ObsWriter scan(211, 1);
    scan.st->scanPass = 1;
    EXPECT_EQ(scan.write(crowded), "");
    EXPECT_EQ(counted(scan.st->leftOut), "");
}

// A satellite with no observation of the epoch's types (here the BeiDou
// signal of no table row, beside a GPS satellite whose types make the list)
// is left out of the epoch, in plain and Compact RINEX, and an epoch left
// with none is not written.
TEST(RinexObsText, SatellitesWithoutObservationsOfTheTypesAreLeftOut)
{
    const TestSat g02{0, 2, {{0, 0, 2.0e7, -1.0e8}}};
    const TestSat c09{7, 9, {{7, 30, 2.1e7, -1.1e8}}};
    for (uint16_t version : {212, 302}) {
        for (uint8_t mode : {1, 3}) {
            SCOPED_TRACE(std::to_string(version) + " mode " + std::to_string(mode));
            ObsWriter w(version, mode);
            const std::string written = w.write({345600000, {c09, g02}});
            const std::string plain = mode == 3 ? decode_compact(written) : written;
            const std::string body = plain.substr(plain.find("END OF HEADER\n") + 14);
            const std::vector<std::string> lines = lines_of(body);
            ASSERT_EQ(lines.size(), 2u) << body;
            const std::string epoch =
                version == 302 ? "> 2022  3 10  0  0  0.0000000  0  1 " : " 22  3 10  0  0  0.0000000  0  1G 2 ";
            EXPECT_EQ(lines[0].substr(0, epoch.size()), epoch) << body;
            EXPECT_EQ(lines[1].rfind(version == 302 ? "G02  20000000.000" : "  20000000.000", 0), 0u) << body;
            EXPECT_EQ(w.write({345601000, {c09}}), "");
        }
    }
}

// Values beyond F14.3 are left blank (the field keeps its 16 columns); the
// thousandths round half away from zero.
TEST(RinexObsText, ValuesAFieldCannotHold)
{
    struct Row {
        double range, phase;
        std::string code, phaseField;
    };
    const Row rows[] = {
        {9999999999.999, 999999999.999, "9999999999.999 7", "-999999999.999 7"},  // phases are written negated
        {1.0e10, 1.0e9, sp(16), sp(16)},
        {9999999999.9996, 1.0e9 - 0.0004, sp(16), sp(16)},
        {-1.0e9 + 1, 0.0004, "-999999999.000 7", "         0.000 7"},
        {0.0005, 0.5, "         0.001 7", "        -0.500 7"},
        {-0.0005, -12.3456, "        -0.001 7", "        12.346 7"},
        {std::nan(""), std::numeric_limits<double>::infinity(), sp(16), sp(16)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code + "|" + r.phaseField);
        ObsWriter w(302, 1);
        const std::vector<std::string> lines =
            lines_of(w.write({345600000, {{0, 2, {{0, 0, r.range, r.phase, 450}}}, {0, 3, {{0, 0, 2.0e7, -1.0e8}}}}}));
        const std::string g02 = [&] {
            for (const std::string& l : lines)
                if (l.rfind("G02", 0) == 0) return l;
            return std::string();
        }();
        EXPECT_EQ(g02, "G02" + r.code + r.phaseField + "        45.000");
    }
}

// Interval 1000 ms over epochs of 200 ms: only whole seconds are written, and
// a slip counted at a dropped epoch marks the next written one; a new
// satellite's first epoch is marked too.
TEST(RinexObsDecimation, SlipsOfDroppedEpochsReachTheNextWrittenOne)
{
    std::vector<TestEpoch> epochs;
    for (uint32_t k = 0; k <= 15; ++k) {
        TestEpoch e{345600000 + 200 * k, {{0, 2, {{0, 0, 2.0e7 + k, -1.0e8 - k, 450}}}}};
        e.sats[0].signals[0].slipCount = k >= 7 ? 1 : 0;             // counted at 1,400 ms
        if (k == 12) e.sats[0].signals[0].flags |= kCycleSlip;        // flagged at 2,400 ms
        if (k >= 3) e.sats.push_back({0, 9, {{0, 0, 2.2e7 + k, -1.2e8 - k, 450}}});  // rises at 600 ms
        epochs.push_back(e);
    }
    const std::string text = expect_compact_round_trip(302, epochs, 1000);
    RinexObsFile f;
    std::string error;
    ASSERT_TRUE(read_rinex_obs(text, &f, &error)) << error;
    ASSERT_EQ(f.epochs.size(), 4u);  // 0, 1, 2 and 3 s
    std::vector<std::string> marks;
    for (const auto& [time, sats] : f.epochs)
        for (const auto& [sat, values] : sats)
            for (const RinexValue& v : values)
                if (v.code == "L1C") marks.push_back(time.substr(17, 2) + sat + char('0' + v.lli));
    EXPECT_EQ(marks, (std::vector<std::string>{"00G021", "01G020", "01G091", "02G021", "02G090", "03G021",
                                               "03G090"}));

    // Without an interval every epoch is written and only the flag marks.
    ObsWriter every(302, 1);
    ASSERT_TRUE(read_rinex_obs(every.file(epochs), &f, &error)) << error;
    EXPECT_EQ(f.epochs.size(), 16u);
}

// A type fed by another tracking type than the epoch before gets
// loss-of-lock bit 0, code and phase alike; in version 2 the semi-codeless
// tracking type 2 adds bit 2 to the phase and code.
TEST(RinexObsTracking, ChangesOfTrackingMarkTheirSlot)
{
    auto epoch = [](uint32_t k, uint32_t track) {
        return TestEpoch{345600000 + 1000 * k,
                         {{0, 4, {{0, 0, 2.0e7 + k, -1.0e8 - k}, {1, track, 2.0e7 + 5 + k, -0.8e8 - k}}}}};
    };
    const std::string text =
        expect_compact_round_trip(211, {epoch(0, 3), epoch(1, 3), epoch(2, 0), epoch(3, 0), epoch(4, 3)});
    RinexObsFile f;
    std::string error;
    ASSERT_TRUE(read_rinex_obs(text, &f, &error)) << error;
    std::string l2, c2;
    for (const auto& [time, sats] : f.epochs)
        for (const RinexValue& v : sats.begin()->second) {
            if (v.code == "L2") l2 += char('0' + v.lli);
            if (v.code == "C2") c2 += char('0' + v.lli);
        }
    EXPECT_EQ(l2, "00101");
    EXPECT_EQ(c2, "00101");

    ObsWriter w(211, 1);
    const std::string p = w.write({345600000, {{0, 4, {{0, 0, 2.0e7, -1.0e8}, {1, 2, 2.0e7 + 5, -0.8e8, 300}}}}});
    EXPECT_NE(p.find("  20000005.00048"), std::string::npos) << p;  // P2 under AS
    EXPECT_NE(p.find("  80000000.00048"), std::string::npos) << p;  // L2
}

}  // namespace
