// Position outputs: fix-type rows, the binary records and their saturation,
// the position XML, the epoch filter and its counters, the diagnostic lines,
// the UTC time of the leap-second state, which records are taken, and a
// dropped record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "common/frame_build.h"
#include "convert/convert_fixture.h"
#include "convert/kml.h"
#include "convert/pos_fixture.h"
#include "t01/geodesy.h"
#include "t01/huffman.h"

namespace {

using namespace g17test;

// Checks the position outputs value by value: small streams from the fixture go through
// convert_positions or a Converter, and the bytes, text lines and counters that result are
// compared with values worked out by hand. Some tests call the record writers directly with a
// ConvertOut over a local buffer, for values a stream could not easily carry. Expected positions
// use this factor, because epochs go out in radians while FixSpec and the reference position are
// in degrees. The Huffman tables are shared by all tests and must be set up before the first
// stream.
constexpr double kRad = 0.017453292519943295;

class PosOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { HuffmanInit(); }
};

// Declared apart from its definition because GCC takes the format attribute only on a declaration;
// with it the compiler checks the arguments against the format.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...)
{
    char buf[1024];
    va_list a;
    va_start(a, f);
    std::vsnprintf(buf, sizeof buf, f, a);
    va_end(a);
    return buf;
}

size_t count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST_F(PosOutput, FixTypeRows)
{
    // 255 stands for no row. The sub-kind counts only for type 7, where 5 gives row 11 and 7 gives
    // row 20; type 0 with sub-kind 9 is still row 0.
    struct Row {
        uint8_t fixType, subKind, row;
    } const rows[] = {
        {0, 9, 0},   {4, 0, 4},   {6, 0, 6},   {7, 0, 7},    {7, 1, 255}, {7, 2, 8},   {7, 5, 11},  {7, 6, 12},
        {7, 7, 20},  {7, 8, 255}, {8, 0, 13},  {14, 3, 19},  {15, 0, 21}, {24, 0, 30}, {25, 0, 255}, {255, 0, 255},
    };
    for (const Row& r : rows)
        EXPECT_EQ(get_position_enum(r.fixType, r.subKind), r.row) << int(r.fixType) << "/" << int(r.subKind);

    char name[40];
    EXPECT_EQ(get_position_enum_string(4, name, sizeof name), 1);
    EXPECT_STREQ(name, "RTK Fixed");
    EXPECT_EQ(get_position_enum_string(30, name, sizeof name), 1);
    EXPECT_STREQ(name, "INS - Satellite Service-Precise");
    // Row 30 is the last with a name, so 31 is the first value past the end. The result is 0, yet
    // the buffer still receives a text that can be shown.
    for (uint8_t row : {31, 255}) {
        EXPECT_EQ(get_position_enum_string(row, name, sizeof name), 0);
        EXPECT_STREQ(name, "Unknown");
    }
    // Four characters and the terminator fit. A name cut short still counts as found, so the
    // result stays 1.
    char small[5];
    EXPECT_EQ(get_position_enum_string(13, small, sizeof small), 1);
    EXPECT_STREQ(small, "CDGP");  // cut to the buffer
}

// ---- binary records

struct BinRecord {
    // First byte of a record. The tests here meet 0 index, 1 epoch, 2 reference, 3 error ellipse,
    // 4 file time, 5 heading and 6 spot.
    uint8_t kind;
    Bytes body;
};

std::vector<BinRecord> binary_records(const Bytes& b)
{
    std::vector<BinRecord> out;
    // Each record is a kind byte, a zero byte, a length byte and that many bytes of body, so the
    // walk steps by 3 + n and stops when no whole head is left.
    for (size_t at = 0; at + 3 <= b.size();) {
        EXPECT_EQ(b[at + 1], 0);
        const size_t n = b[at + 2];
        EXPECT_LE(at + 3 + n, b.size());
        out.push_back({b[at], Bytes(b.begin() + static_cast<long>(at + 3), b.begin() + static_cast<long>(at + 3 + n))});
        at += 3 + n;
    }
    return out;
}

uint32_t be(const Bytes& b, size_t at, int n)
{
    uint32_t v = 0;
    // Most significant byte first; at() throws when a body is shorter than the field being read,
    // so a short record cannot pass unnoticed.
    for (int i = 0; i < n; ++i) v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}
// An angle pair read back.
double pair_at(const Bytes& b, size_t at)
{
    // A signed whole part, then a signed fraction in units of 2^-31, both with the sign of the
    // value: -1.5 is stored as -1 and -2^30.
    return static_cast<int32_t>(be(b, at, 4)) + std::ldexp(static_cast<int32_t>(be(b, at + 4, 4)), -31);
}

// The head of a document: file time week 2200, 5 s; reference 51.25, -1.5, 30 m.
void file_time_and_reference(ConvertBuffer* cb)
{
    cb->pos.fileWeek = 2200;
    cb->pos.fileTimeMs = 5000;
    cb->refPositionPresent = 1;
    cb->refPosition[0] = 51.25;
    cb->refPosition[1] = -1.5;
    cb->refPosition[2] = 30.0;
}

TEST_F(PosOutput, BinaryRecordsCarryTheEpochs)
{
    std::vector<FixSpec> fixes = fix_run(2, {4, 7});
    fixes[1].subKind = 3;
    std::vector<Bytes> frames = compact_positions(fixes);
    frames.push_back(spot_frame(12, "ROVER", 41.25f));
    // The antenna height is added to the reference height only: 30 + 1.5 gives the 31.5 expected
    // below, while the epochs keep 120.5.
    const Bytes out = convert_positions(T0X_OUT_POS_BINARY, frames, [](ConvertBuffer* cb) {
        file_time_and_reference(cb);
        cb->AntennaApcHeight = 1.5;
    });
    const std::vector<BinRecord> r = binary_records(out);
    // File time, reference, two epochs and the spot record, in this order.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].kind, 4);  // file time
    // Two bytes of week, 2200 = 0x0898, and four of milliseconds, 5000 = 0x1388.
    EXPECT_EQ(r[0].body, (Bytes{0x08, 0x98, 0, 0, 0x13, 0x88}));
    EXPECT_EQ(r[1].kind, 2);  // reference, as given, height with the antenna height
    ASSERT_EQ(r[1].body.size(), 24u);
    // The reference stays in degrees, times 10,000: 51.25 becomes 512,500. The epochs below are in
    // radians times 10,000.
    EXPECT_NEAR(pair_at(r[1].body, 0), 512500.0, 1e-6);
    EXPECT_NEAR(pair_at(r[1].body, 8), -15000.0, 1e-6);
    EXPECT_NEAR(pair_at(r[1].body, 16), 31.5, 1e-9);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Bytes& e = r[2 + static_cast<size_t>(i)].body;
        EXPECT_EQ(r[2 + static_cast<size_t>(i)].kind, 1);
        ASSERT_EQ(e.size(), 55u);
        EXPECT_EQ(be(e, 0, 4), fixes[static_cast<size_t>(i)].towMs);
        EXPECT_NEAR(pair_at(e, 4), fixes[static_cast<size_t>(i)].lat * kRad * 10000, 1e-8);
        EXPECT_NEAR(pair_at(e, 12), fixes[static_cast<size_t>(i)].lon * kRad * 10000, 1e-8);
        EXPECT_NEAR(pair_at(e, 20), 120.5, 1e-9);
        // PDOP is the root of HDOP squared plus VDOP squared: 0.875 and 1.25 give 1.526.
        EXPECT_EQ(be(e, 28, 2), 15u);  // PDOP 1.526 x 10
        // East comes first here, while FixSpec stores north first, so 0.03 m precedes 0.02 m.
        EXPECT_EQ(be(e, 30, 2), 30u);  // east, north, up sigma x 1000
        EXPECT_EQ(be(e, 32, 2), 20u);
        EXPECT_EQ(be(e, 34, 2), 50u);
        EXPECT_EQ(be(e, 36, 4), i == 0 ? 150u : 0xFFFFFFFFu);  // age x 100; none outside fix types 3 to 6
        EXPECT_EQ(Bytes(e.begin() + 40, e.begin() + 46), (Bytes{0x01, 'R', 'T', 'K', 0, 0}));
        EXPECT_EQ(e[46], fixes[static_cast<size_t>(i)].fixType);
        EXPECT_EQ(e[47], fixes[static_cast<size_t>(i)].subKind);
        // Used satellites of GPS, GLONASS, SBAS, Galileo, BeiDou, QZSS, IRNSS.
        EXPECT_EQ(Bytes(e.begin() + 48, e.end()), (Bytes{2, 1, 1, 1, 0, 0, 0}));
    }
    EXPECT_EQ(r[4].kind, 6);  // spot
    // 12000 ms, the name, C/N0 x 10: 412.5 rounds to 413.
    EXPECT_EQ(r[4].body, (Bytes{0, 0, 0x2E, 0xE0, 'R', 'O', 'V', 'E', 'R', 0, 0x01, 0x9D}));
}

// Values beyond their fields saturate instead of wrapping.
TEST_F(PosOutput, BinaryFieldsSaturate)
{
    // Latitude is multiplied by 10,000 before it is split: -1.5e-4 gives -1.5, thus -1 and -2^30.
    // In the second row the fraction would round up to 2^31 and is held at INT32_MAX rather than
    // carried into the whole part. A negative age means none and gives 0xFFFFFFFF; an age too
    // large, 5e7 s x 100, stops one below, so the two stay apart. A negative sigma becomes 0, and
    // so does every field that is not a number.
    struct Row {
        const char* what;
        double lat, hgt;
        float pdop, sigE, sigN;
        double age;
        int32_t latWhole, latFraction, hgtWhole, hgtFraction;
        uint16_t pdop10, sigE1000, sigN1000;
        uint32_t age100;
    } const rows[] = {
        {"in range", -1.5e-4, 10.25, 1.5f, 0.5f, 0.25f, 2.0, -1, -(1 << 30), 10, 1 << 29, 15, 500, 250, 200},
        {"fraction rounds to 2^31", 0.99999999999999e-4, 0.99999999999999, 2.0f, 0, 0, -1.0, 0, INT32_MAX, 0,
         INT32_MAX, 20, 0, 0, 0xFFFFFFFF},
        {"beyond 16 and 32 bits", 0, 1e12, 7000.0f, 70.0f, -3.0f, 5e7, 0, 0, INT32_MAX, 0, 65535, 65535, 0, 0xFFFFFFFE},
        {"below 32 bits", 0, -1e12, 6553.55f, 65.535f, 65.5349f, 0, 0, 0, INT32_MIN, 0, 65535, 65535, 65535, 0},
        {"not a number", NAN, NAN, NAN, NAN, NAN, NAN, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Value-initialised, so the fields the table does not set are 0.
        PosEpochRecord e{};
        e.lat = row.lat;
        e.hgt = row.hgt;
        e.pdop = row.pdop;
        e.sigE = row.sigE;
        e.sigN = row.sigN;
        e.age = row.age;
        uint8_t buf[64];
        ConvertOut out(buf, sizeof buf);
        // The 3-byte head and the 55-byte body.
        ASSERT_EQ(su_pos_output_epoch(e, POS_BINARY, &out), 58u);
        // Drops the head, so the offsets below are those of BinaryRecordsCarryTheEpochs.
        const Bytes b(buf + 3, buf + 58);
        EXPECT_EQ(static_cast<int32_t>(be(b, 4, 4)), row.latWhole);
        EXPECT_EQ(static_cast<int32_t>(be(b, 8, 4)), row.latFraction);
        EXPECT_EQ(static_cast<int32_t>(be(b, 20, 4)), row.hgtWhole);
        EXPECT_EQ(static_cast<int32_t>(be(b, 24, 4)), row.hgtFraction);
        EXPECT_EQ(be(b, 28, 2), row.pdop10);
        EXPECT_EQ(be(b, 30, 2), row.sigE1000);
        EXPECT_EQ(be(b, 32, 2), row.sigN1000);
        EXPECT_EQ(be(b, 36, 4), row.age100);
    }
    // Modes other than 0 and 1 write nothing; a record that does not fit is not written.
    uint8_t buf[57];
    // 57 bytes, one less than an epoch record needs.
    ConvertOut out(buf, sizeof buf);
    // The unknown mode is tried first, on a buffer that has not overflowed, so its 0 comes from
    // the mode and not from an earlier failure.
    EXPECT_EQ(su_pos_output_epoch(PosEpochRecord{}, 2, &out), 0u);
    EXPECT_EQ(su_pos_output_epoch(PosEpochRecord{}, POS_BINARY, &out), 0u);
    EXPECT_TRUE(out.overflow);
}

// ---- XML

TEST_F(PosOutput, XmlDocument)
{
    const FixSpec f = fix_run(1)[0];
    std::vector<Bytes> frames = compact_positions({f});
    // The name holds three characters that must be escaped and the control character 1, which XML
    // 1.0 does not allow even as a reference; it is missing from the expected name.
    frames.push_back(spot_frame(12, "A<&\"\x01", 41.5f));
    const std::string xml = text_of(convert_positions(T0X_OUT_POS_XML, frames, file_time_and_reference));
    // The reference is printed in degrees but the epoch in radians, hence the computed numbers.
    // The satellite counts take used satellites only: GPS 5 and 12 count, GPS 7 does not.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pos><file_time><week>2200</week><msec>5000</msec></file_time>"
        "<ref><lat>51.2500000000000</lat><lon>-1.5000000000000</lon><hgt>30.000</hgt></ref>" +
        fmt("<epoch msec=\"100000\" lat=\"%.13f\" lon=\"%.13f\" hgt=\"120.5000\" type=\"1024\" n_gps=\"2\" n_gln=\"1\" "
            "n_sbas=\"1\" n_gal=\"1\" n_comp=\"0\" n_qzss=\"0\" n_irnss=\"0\" pdop=\"1.5\" sigE=\"0.030\" "
            "sigN=\"0.020\" sigU=\"0.050\" age=\"1.50\" ageDesc=\"RTK\" />",
            45.5 * kRad, -7.25 * kRad) +
        "<spot msec=\"12000\" name=\"A&lt;&amp;&quot;\" cno=\"41.5\" /></pos>";
    EXPECT_EQ(xml, expected);

    // No epoch: the head and the end all the same.
    EXPECT_EQ(text_of(convert_positions(T0X_OUT_POS_XML, {})),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pos><file_time><week>0</week><msec>0</msec></file_time>"
              "</pos>");
}

TEST_F(PosOutput, WritersOfThePublishedInterface)
{
    uint8_t buf[256];
    ConvertOut out(buf, sizeof buf);
    // Returns what was written and rewinds to the start, so each writer below is checked on an
    // empty output.
    const auto take = [&] {
        std::string s(reinterpret_cast<char*>(buf), out.length());
        out.rewind(0);
        return s;
    };
    // Above the range of a signed 32-bit integer, so a signed conversion would print a negative
    // number.
    su_pos_output_index(4000000000u, POS_XML, &out);
    EXPECT_EQ(take(), "<index>4000000000</index>");
    su_pos_output_error_ellipse(1.5, 0.25, 0.5, POS_XML, &out);
    EXPECT_EQ(take(), "<current><semiMaj>1.500</semiMaj><semiMin>0.250</semiMin><orien>0.5000000</orien></current>");
    su_heading_output_epoch(7000, 45.5, 3, POS_XML, &out);
    EXPECT_EQ(take(), "<vect msec=\"7000\" hdg=\"45.500\" type=\"3\" />");
    su_pos_output_index(0x01020304, POS_BINARY, &out);
    // The length is given because the bytes begin with zeros, at which a plain C string would end.
    EXPECT_EQ(take(), std::string("\x00\x00\x04\x01\x02\x03\x04", 7));
    su_pos_output_error_ellipse(1.5, 0.25, -0.5, POS_BINARY, &out);
    // Three pairs of whole part and fraction: 0x40000000 is half of 2^31, for 1.5; 0x20000000 is a
    // quarter; -0.5 is whole part 0 and 0xC0000000. 24 bytes of body and 3 of head make 27.
    EXPECT_EQ(take(), std::string("\x03\x00\x18"
                                  "\x00\x00\x00\x01\x40\x00\x00\x00"
                                  "\x00\x00\x00\x00\x20\x00\x00\x00"
                                  "\x00\x00\x00\x00\xC0\x00\x00\x00",
                                  27));
    su_heading_output_epoch(7000, 45.5, 3, POS_BINARY, &out);
    // 13 bytes of body: 7000 ms as 0x1B58, 45.5 as 0x2D and half of 2^31, and the type byte.
    EXPECT_EQ(take(), std::string("\x05\x00\x0D\x00\x00\x1B\x58\x00\x00\x00\x2D\x40\x00\x00\x00\x03", 16));
}

// ---- the filter and its counters

TEST_F(PosOutput, FilterAndCounters)
{
    struct Row {
        const char* what;
        ConvertSetup setup;
        std::vector<FixSpec> fixes;
        std::vector<uint8_t> accepted;  // rows counted as accepted, in order
        std::vector<uint8_t> rejected;
        // Counts epochs inside the time window, before the other conditions are applied: the PDOP
        // case rejects three epochs and still has 4 here.
        uint32_t inWindow;
        size_t lines;  // diagnostic lines: the epochs that passed, with a row or not
    };
    // Takes the list by value, so each case changes its own copy and base stays as it is for the
    // next.
    auto with = [](std::vector<FixSpec> f, auto change) {
        change(f);
        return f;
    };
    // Four types with a row each, so the row counters tell which epoch passed. Times are 100 to
    // 103 s.
    const std::vector<FixSpec> base = fix_run(4, {4, 3, 2, 1});
    // The default PDOP is 1.526, so only the epoch whose VDOP of 1.0 gives 1.329 passes a limit of
    // 1.5. Horizontal sigma combines north and east: 0.02 and 0.03 give 0.036, above 0.035, while
    // 0.01 and 0.03 give 0.032. Epochs without a row appear in neither list but still write their
    // line.
    const Row rows[] = {
        {"defaults pass every epoch", {}, base, {4, 3, 2, 1}, {}, 4, 4},
        {"three-dimensional only", [](ConvertBuffer* cb) { cb->pos.only3d = 1; },
         with(base, [](auto& f) { f[1].kind = 4; f[2].kind = 0; }), {4, 1}, {3, 2}, 4, 2},
        {"PDOP below the limit", [](ConvertBuffer* cb) { cb->pos.pdopLimit = 1.5f; },
         with(base, [](auto& f) { f[0].vdop = 1.0; }), {4}, {3, 2, 1}, 4, 1},
        {"one fix type", [](ConvertBuffer* cb) { cb->pos.fixTypeFilter = 3; }, base, {3}, {4, 2, 1}, 4, 1},
        {"time window", [](ConvertBuffer* cb) {
             // Both ends belong to the window: of the epochs at 100 to 103 s, those at 101 and 102
             // pass. The other two are counted as rejected, though not in epochsInWindow.
             cb->pos.windowStartWeek = cb->pos.windowEndWeek = 2200;
             cb->pos.windowStartSecond = 101;
             cb->pos.windowEndSecond = 102;
         }, base, {3, 2}, {4, 1}, 2, 2},
        {"horizontal sigma below the limit", [](ConvertBuffer* cb) { cb->pos.sigmaLimit = 0.035; },
         with(base, [](auto& f) { f[3].sig[0] = 0.01; }), {1}, {4, 3, 2}, 4, 1},
        {"fix types without a row are not counted", {},
         with(base, [](auto& f) { f[0].fixType = 7; f[0].subKind = 1; f[1].fixType = 30; }), {2, 1}, {}, 4, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Converter c(T0X_OUT_POSDIAG_TEXT);
        if (row.setup) row.setup(c.cb);
        c.feed(legacy_stream(compact_positions(row.fixes)), 4096, T0X_IN_LEGACY);
        uint32_t accepted[POS_FIX_ROWS] = {}, rejected[POS_FIX_ROWS] = {};
        for (uint8_t r : row.accepted) ++accepted[r];
        for (uint8_t r : row.rejected) ++rejected[r];
        const ConvertPosState& pos = c->pos;
        // The whole arrays are compared, so a count in a wrong row fails the case as well as a
        // missing one.
        EXPECT_EQ(std::memcmp(pos.accepted, accepted, sizeof accepted), 0);
        EXPECT_EQ(std::memcmp(pos.rejected, rejected, sizeof rejected), 0);
        EXPECT_EQ(pos.epochsInWindow, row.inWindow);
        // The text output has no header line, so the newlines are exactly the epochs written.
        EXPECT_EQ(count(text_of(c.output()), "\n"), row.lines);
    }

    // First and last accepted times and the last fix.
    Converter c(T0X_OUT_KML);
    // The epochs of type 3 are at 100, 102 and 104 s. The last epoch, at 105 s, is of type 4 and
    // must not move the last accepted time.
    c->pos.fixTypeFilter = 3;
    c.feed(legacy_stream(compact_positions(fix_run(6, {3, 4, 3, 4, 3, 4}))), 4096, T0X_IN_LEGACY);
    EXPECT_EQ(c->pos.firstEpochMs, 100000u);
    EXPECT_EQ(c->pos.lastEpochMs, 104000u);
    EXPECT_EQ(c->pos.lastFixType, 3);
    EXPECT_EQ(c->pos.epochSeen, 1);
}

// The XML and binary outputs write every epoch: the filter and its counters
// do not apply to them, the window count does.
TEST_F(PosOutput, XmlAndBinaryWriteEveryEpoch)
{
    for (uint8_t type : {T0X_OUT_POS_XML, T0X_OUT_POS_BINARY}) {
        Converter c(type);
        // The epochs are in week 2200, after the end of this window, and their PDOP of 1.526 is
        // above the limit of 0.5. Either setting would keep them out of a diagnostic output.
        c->pos.windowEndWeek = 2199;
        c->pos.pdopLimit = 0.5f;
        c.feed(legacy_stream(compact_positions(fix_run(3))), 4096, T0X_IN_LEGACY);
        c.close();
        const std::string out = text_of(c.output());
        if (type == T0X_OUT_POS_XML)
            EXPECT_EQ(count(out, "<epoch "), 3u);
        else
            EXPECT_EQ(binary_records(c.output()).size(), 4u);  // file time and three epochs
        // All three epochs were written, yet none counts as in the window and none as rejected.
        EXPECT_EQ(c->pos.epochsInWindow, 0u);
        for (uint32_t n : c->pos.rejected) EXPECT_EQ(n, 0u);
        EXPECT_EQ(c->pos.epochSeen, 1);
    }
}

// ---- diagnostics

TEST_F(PosOutput, DiagnosticLines)
{
    FixSpec f = fix_run(1)[0];
    f.fixType = 7;
    f.subKind = 1;  // no row: the line shows 255
    const std::vector<Bytes> frames = compact_positions({f});
    // Computed with the library's own function, which takes radians, so the line is checked for
    // carrying the separation and not for the geoid model itself.
    const double msl = sd_get_geoid_separation(45.5 * kRad, -7.25 * kRad);
    const std::string values =
        fmt("0.9,1.2,1.5,45.5000000,-7.2500000,120.500,%.3f,8.25,63.435,0.030,0.020,0.050\n", msl);
    const std::string header =
        "Date,Time,GPS Week Number,GPS Week Seconds,UTC Offset,fix,type,satellites,tracked,HDOP,VDOP,PDOP,Latitude,"
        "Longitude,Height,MSL separation,Velocity,Heading,East sigma,North Sigma,Up Sigma\n";
    // Without the leap-second state: UTC by the leap seconds of the date.
    EXPECT_EQ(text_of(convert_positions(T0X_OUT_POSDIAG_CSV, frames)),
              header + "2022/03/06,00:01:22.00,2200,100.00,18,3d,255,5,6," + values);
    // The text rows end in the same numbers, parted by spaces. They begin differently: after the
    // time and the UTC offset come kind 5, fix type 7 and sub-kind 1, where the CSV row shows 3d
    // and 255.
    std::string spaced = values;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    EXPECT_EQ(text_of(convert_positions(T0X_OUT_POSDIAG_TEXT, frames)), "2200 100.00 18 5 7 1 5 6 " + spaced);

    // With it: UTC and its offset; the satellite lines when asked.
    std::vector<Bytes> withLeap = {rec15(18, 19, 2200 & 0xFF, 6)};
    // The leap seconds change from 18 to 19 on day 6 of this same week. At 100 s the event is
    // still ahead, so 18 applies and the row equals the one without record 15.
    withLeap.insert(withLeap.end(), frames.begin(), frames.end());
    EXPECT_EQ(text_of(convert_positions(T0X_OUT_POSDIAG_CSV, withLeap,
                                        [](ConvertBuffer* cb) { cb->pos.satelliteLists = 1; })),
              header + "2022/03/06,00:01:22.00,2200,100.00,18,3d,255,5,6," + values +
                  "100.00,Num GPS  SVs. Used=,2,PRNs=5,12\n100.00,Num SBAS SVs. Used=,1,PRNs=33\n"
                  "100.00,Num GLN  SVs. Used=,1,Alms=3\n");
    EXPECT_EQ(text_of(convert_positions(T0X_OUT_POSDIAG_TEXT, withLeap)), "2200 100.00 18 5 7 1 5 6 " + spaced);
    // No epoch: the header line alone (type 16), nothing (type 17).
    EXPECT_EQ(text_of(convert_positions(T0X_OUT_POSDIAG_CSV, {})), header);
    EXPECT_TRUE(convert_positions(T0X_OUT_POSDIAG_TEXT, {}).empty());
}

// Epochs before the stream's record 15 take the leap seconds of their date,
// so that times never step back when it arrives; a record 15 that holds no
// UTC parameters (the unfilled placeholder, or a block whose validity count
// is 0) is not taken for 0 leap seconds. CSV and text rows, KML track stamps.
TEST_F(PosOutput, PositionTimesNeverStepBack)
{
    // Coded as one run and only then split around record 15, since the compact types after the
    // first record continue from it.
    const std::vector<Bytes> epochs = compact_positions(fix_run(4));
    struct Row {
        const char* what;
        Bytes rec15;
        int offset;  // of every epoch
    } const rows[] = {
        {"parameters after two epochs", rec15(18, 18, 2200 & 0xFF, 6), 18},
        {"the unfilled placeholder", rec15(0, 0, 0, 0, 0.0, 0), 18},
        {"offsets of 0 whose validity count is 0", rec15(0, 0, 2200 & 0xFF, 6, 1.0, 0), 18},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Bytes> frames(epochs.begin(), epochs.begin() + 2);
        frames.push_back(row.rec15);
        frames.insert(frames.end(), epochs.begin() + 2, epochs.end());
        // Each time is 18 s behind the GPS time: 100 s of week 2200 becomes 00:01:22. Were record
        // 15 taken for 0 leap seconds, the third epoch would read 00:01:42.
        const std::string csv = text_of(convert_positions(T0X_OUT_POSDIAG_CSV, frames));
        std::vector<std::string> times;
        std::istringstream lines(csv);
        std::string line;
        // The header is read and dropped, so the loop sees epoch rows only.
        std::getline(lines, line);  // the header
        while (std::getline(lines, line)) {
            std::istringstream cells(line);
            std::string date, time, week, seconds, offset;
            // Only the first five cells are needed; the offset is the fifth.
            for (std::string* cell : {&date, &time, &week, &seconds, &offset}) std::getline(cells, *cell, ',');
            EXPECT_EQ(offset, std::to_string(row.offset)) << line;
            times.push_back(date + " " + time);
        }
        EXPECT_EQ(times, (std::vector<std::string>{"2022/03/06 00:01:22.00", "2022/03/06 00:01:23.00",
                                                   "2022/03/06 00:01:24.00", "2022/03/06 00:01:25.00"}));
        const std::string text = text_of(convert_positions(T0X_OUT_POSDIAG_TEXT, frames));
        // The pattern joins the end of the seconds, the offset 18, kind 5, type 4 and sub-kind 0,
        // so a row with another offset is not counted.
        EXPECT_EQ(count(text, ".00 18 5 4 0 "), 4u) << text;
        const std::string track = text_of(convert_positions(T0X_OUT_KMZ_TRACK, frames,
                                                            [](ConvertBuffer* cb) { cb->kml.trackMode = 1; }));
        std::vector<std::string> whens;
        // The 6 is the length of the opening tag; the text runs from there to the next closing
        // tag.
        for (size_t p = track.find("<when>"); p != std::string::npos; p = track.find("<when>", p + 1))
            whens.push_back(track.substr(p + 6, track.find("</when>", p) - p - 6));
        EXPECT_EQ(whens, (std::vector<std::string>{"2022-03-06T00:01:22.00Z", "2022-03-06T00:01:23.00Z",
                                                   "2022-03-06T00:01:24.00Z", "2022-03-06T00:01:25.00Z"}));
    }
}

TEST_F(PosOutput, UtcFromTheLeapSecondState)
{
    struct Row {
        const char* what;
        uint16_t week;
        uint32_t towMs;
        uint8_t utc;
        uint16_t eventWeek;  // as stored, 8 bits from record 15
        int8_t offset;
        // getUTCorGPStime may rewrite the event week in the state it is given: the stored 152
        // becomes 2200, the week near the epoch's 2201 with the same low 8 bits. A full week
        // number stays as it is.
        uint16_t eventWeekAfter;
        const char* time;  // year-month-day hour:minute:seconds
    } const rows[] = {
        {"GPS time", 2200, 100250, 0, 2200, 0, 2200, "2022-03-06 00:01:40.250"},
        {"before the event week", 2199, 100250, 1, 2200, 18, 2200, "2022-02-27 00:01:22.250"},
        {"the event week, before its second", 2200, 100250, 1, 2200, 18, 2200, "2022-03-06 00:01:22.250"},
        {"the event week, after its second", 2200, 300000, 1, 2200, 19, 2200, "2022-03-06 00:04:41.000"},
        {"after the event week", 2201, 100250, 1, 2200, 19, 2200, "2022-03-13 00:01:21.250"},
        {"an 8-bit event week is unwrapped", 2201, 100250, 1, 2200 & 0xFF, 19, 2200, "2022-03-13 00:01:21.250"},
        {"back across the week start", 2199, 5000, 1, 2200, 18, 2200, "2022-02-26 23:59:47.000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The change from 18 to 19 comes at second 200 of the event week, so in that week 100.25 s
        // still takes 18 and 300 s already takes 19.
        ConvertLeapSecond leap{200, r.eventWeek, 18, 19, 1};
        // Starts at -1, a value no case expects, so the 0 of the GPS time case must have been
        // written by the call.
        int8_t offset = -1;
        int16_t year = 0;
        uint8_t month = 0, day = 0, hour = 0, minute = 0;
        double seconds = 0;
        getUTCorGPStime(r.week, r.towMs, &leap, r.utc, &offset, &year, &month, &day, &hour, &minute, &seconds);
        EXPECT_EQ(offset, r.offset);
        EXPECT_EQ(leap.eventWeek, r.eventWeekAfter);
        // In the last case 5 s minus 18 s falls 13 s before the week starts, so the date goes back
        // to Saturday at 23:59:47.
        EXPECT_EQ(fmt("%04d-%02d-%02d %02d:%02d:%06.3f", year, month, day, hour, minute, seconds), r.time);
    }
}

// ---- which records are taken

TEST_F(PosOutput, RecordsThePositionOutputsTake)
{
    const Bytes spot = spot_frame(12, "BASE1", 40.0f);
    Bytes otherSpot = spot;
    otherSpot[3] = 3;  // sub-type 3
    // The changed sub-type byte makes the old sum wrong. Without a new one the record could be
    // dropped for its sum, and the test would say nothing about the sub-type.
    put_frame_sum(otherSpot);
    EXPECT_EQ(count(text_of(convert_positions(T0X_OUT_POS_XML, {spot, otherSpot})), "<spot "), 1u);
    EXPECT_EQ(count(text_of(convert_positions(T0X_OUT_POSDIAG_CSV, {spot})), "\n"), 1u);  // the header alone

    // Record 35 of subtype 2 under every type; another subtype is passed over.
    const std::vector<Bytes> sub2 = sub2_pieces(fix_run(2));
    EXPECT_EQ(count(text_of(convert_positions(T0X_OUT_POS_XML, sub2)), "<epoch "), 2u);
    // An ellipse is drawn for each epoch of record 35, which carries the cross term between east
    // and north. The same epochs as records 29, which lack it, give no polygon.
    EXPECT_EQ(count(text_of(convert_positions(T0X_OUT_KMZ_ELLIPSE, sub2)), "<Polygon>"), 2u);
    // The track type puts both epochs into one placemark.
    EXPECT_EQ(count(text_of(convert_positions(T0X_OUT_KMZ_TRACK, sub2)), "<Placemark>"), 1u);
    EXPECT_EQ(count(text_of(convert_positions(T0X_OUT_POSDIAG_TEXT, sub2)), "\n"), 2u);
    EXPECT_EQ(count(text_of(convert_positions(T0X_OUT_KMZ_ELLIPSE, compact_positions(fix_run(2)))), "<Polygon>"), 0u);

    Converter c(T0X_OUT_POS_XML);
    c->rec35.subtype = 9;
    uint8_t buf[4096];
    ConvertOut out(buf, sizeof buf);
    // Called directly, with the subtype set by hand on the handle, because the fixture builds
    // records 35 of subtype 2 only.
    processPosRecord(T0X_OUT_POS_XML, c.cb, 35, 0, c->record.buf, &out);
    EXPECT_EQ(out.length(), 0u);
    EXPECT_EQ(c->rinex.headerPending[HDR_FIRST], 1);  // not even the head
}

// A record whose output is dropped (status 15) moves no state: the head and
// the styles come with the next record that fits.
TEST_F(PosOutput, ADroppedRecordLeavesTheStateAsItWas)
{
    const std::vector<Bytes> frames = compact_positions(fix_run(2));
    Converter c(T0X_OUT_KMZ_POINTS);
    // Too small for the document head and styles that the first epoch brings with it.
    uint8_t small[200];
    ConvertOut tight(small, sizeof small);
    c.convert_frame(frames[0], &tight);
    EXPECT_EQ(c->status, T01_REFUSED_RECORD);
    // What had been written before the output overflowed is taken back too, so no partial document
    // remains.
    EXPECT_EQ(tight.length(), 0u);
    EXPECT_EQ(c->rinex.headerPending[HDR_FIRST], 1);
    EXPECT_EQ(c->kml.itemCount, 0u);
    EXPECT_EQ(c->pos.accepted[4], 0u);
    // The status is cleared by hand here, so that the second record starts without the refusal of
    // the first.
    c->status = 0;
    ConvertOut out(c->output, sizeof c->output);
    c.convert_frame(frames[1], &out);
    const std::string text(reinterpret_cast<char*>(c->output), out.length());
    // The document begins with the second record, as if the first had never come: a full head,
    // every style once, and counters that show one item and one accepted epoch instead of two.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_EQ(count(text, "<Style id="), static_cast<size_t>(KML_COLOURS));
    EXPECT_EQ(c->kml.itemCount, 1u);
    EXPECT_EQ(c->pos.accepted[4], 1u);
}

}  // namespace
