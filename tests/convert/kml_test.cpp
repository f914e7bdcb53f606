// KML writer: track segments and tracks, point placemarks with their styles,
// tables and decimation, error ellipses, heading styles, escaped names and
// documents whose folders stay in balance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "convert/convert_fixture.h"
#include "convert/kml.h"
#include "convert/pos_fixture.h"
#include "convert/xml_text.h"
#include "t01/huffman.h"

namespace {

using namespace g17test;

// The tests judge the writer by its text. Frames built in memory go through a conversion, with
// options set on the ConvertBuffer, and the result is searched for exact markup or its tags are
// counted. Where a whole document would hide the detail, as with the ellipse points or the closing
// tags, the writer function is called directly on a local output buffer.
class Kml : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the tests share what HuffmanInit sets up.
    static void SetUpTestSuite() { HuffmanInit(); }
};

// The search resumes one character after the last hit, so overlapping hits count too. A search for
// an opening tag never hits its closing form, because of the slash, and the balance test relies on
// that when it compares the two counts.
size_t count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// One call gives one whole document, with the frames converted in the order given. An empty setup
// leaves the options as the fixture has them.
std::string kml(uint8_t type, const std::vector<Bytes>& frames, const ConvertSetup& setup = {})
{
    return text_of(convert_positions(type, frames, setup));
}

TEST_F(Kml, TrackSplitsAtAFixChangeWithTheClosedSegmentsColour)
{
    // Two epochs of type 4 and then one of type 3: the single change of type must give two
    // segments.
    const std::vector<Bytes> frames = compact_positions(fix_run(3, {4, 4, 3}));
    const std::string multi = kml(T0X_OUT_KMZ_TRACK, frames);
    EXPECT_EQ(count(multi, "<Placemark><LineString><coordinates>\n"), 2u);
    // KML colours run alpha, blue, green, red, so 7f00004D is a half transparent dark red. The
    // style is written when a segment closes, so the order of the two colours in the text shows
    // which segment got which.
    const size_t first = multi.find("<LineStyle><color>7f00004D</color>");  // RTK fixed closes the first
    const size_t second = multi.find("<LineStyle><color>7f0064FF</color>");  // RTK float closes the last
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_NE(multi.find("-7.249980000,45.500010000,120.500\n</coordinates>"), std::string::npos);

    const std::string single = kml(T0X_OUT_KMZ_TRACK, frames, [](ConvertBuffer* cb) {
        // With a single colour the change of type no longer splits the track, so the same frames
        // give one placemark. The top byte 0x12 must not reach the text, where 7f stands as the
        // alpha.
        cb->kml.singleColour = 1;
        cb->kml.colour = 0x12ABCDEF;  // only 24 bits are a colour
    });
    EXPECT_EQ(count(single, "<Placemark>"), 1u);
    EXPECT_EQ(count(single, "<LineStyle><color>7fABCDEF</color>"), 1u);
    EXPECT_EQ(single.find("<ScreenOverlay>"), std::string::npos);
}

TEST_F(Kml, TrackSegmentGapAndLength)
{
    struct Row {
        const char* what;
        uint32_t gapMs;
        // A step splits the track when it is longer than the gap. A week has 604,800,000 ms, so
        // from 604,799,000 to 500 of the next week is 1,500 ms: more than a gap of 1,000, less
        // than one of 2,000. A difference of the times of week alone would be negative here.
        std::vector<std::pair<uint16_t, uint32_t>> times;  // week, time of week
        size_t segments;
    } const rows[] = {
        {"steps within the gap", 1500, {{2200, 1000}, {2200, 2000}, {2200, 3000}}, 1},
        {"a longer step", 1500, {{2200, 1000}, {2200, 2000}, {2200, 4000}}, 2},
        {"no gap set", 0, {{2200, 1000}, {2200, 500000}}, 1},
        {"over the week's end, longer", 1000, {{2200, 604799000}, {2201, 500}}, 2},
        {"over the week's end, shorter", 2000, {{2200, 604799000}, {2201, 500}}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<FixSpec> fixes;
        for (auto [week, tow] : row.times) {
            FixSpec f;
            f.week = week;
            f.towMs = tow;
            fixes.push_back(f);
        }
        const uint32_t gap = row.gapMs;
        EXPECT_EQ(count(kml(T0X_OUT_KMZ_TRACK, compact_positions(fixes),
                            [gap](ConvertBuffer* cb) { cb->kml.segmentGapMs = gap; }),
                        "<Placemark>"),
                  row.segments);
    }
    // More than 64,000 points start a new segment, single colour or not.
    Converter c(T0X_OUT_KMZ_TRACK);
    // A single colour rules out a split by fix type, which leaves the item count as the cause of
    // the new segment.
    c->kml.singleColour = 1;
    std::string text;
    const std::vector<Bytes> frames = compact_positions(fix_run(3));
    for (size_t i = 0; i < frames.size(); ++i) {
        // The output starts again at the front of the same buffer for each frame, so the text has
        // to be saved before the next frame overwrites it.
        ConvertOut out(c->output, sizeof c->output);
        c.convert_frame(frames[i], &out);
        text.append(reinterpret_cast<char*>(c->output), out.length());
        // Raising the count after the first point saves converting 64,000 epochs. The second point
        // then finds 64,001 items and opens a new segment, and the count starts again: points two
        // and three leave it at 2.
        if (i == 0) c->kml.itemCount = 64001;
    }
    EXPECT_EQ(c->kml.itemCount, 2u);
    EXPECT_EQ(count(text, "<Placemark>"), 2u);
}

TEST_F(Kml, TrackModeWritesTimesAndCoordinates)
{
    const std::vector<Bytes> frames = compact_positions(fix_run(2));
    const ConvertSetup track = [](ConvertBuffer* cb) { cb->kml.trackMode = 1; };
    // UTC by the leap seconds of the date (no record 15 gave them).
    const std::string gps = kml(T0X_OUT_KMZ_TRACK, frames, track);
    // Week 2200 at 100 s, less 18 leap seconds, is 82 s into the week, or 00:01:22. Here the
    // coordinates are separated by spaces, while the line strings use commas.
    EXPECT_NE(gps.find("<Placemark><gx:Track><when>2022-03-06T00:01:22.00Z</when>\n"
                       "<gx:coord>-7.250000000 45.500000000 120.500</gx:coord>\n<when>2022-03-06T00:01:23.00Z</when>"),
              std::string::npos);
    EXPECT_NE(gps.find("</gx:Track><Style><IconStyle><scale>0</scale><Icon><href>"), std::string::npos);
    EXPECT_NE(gps.find("</IconStyle><LineStyle><color>7f00004D</color><width>4</width></LineStyle></Style>"
                       "</Placemark></Folder></Document></kml>"),
              std::string::npos);
    // Record 15 gives the same 18 s as the date does, so the time must not move. The ellipse test
    // uses 17 s to tell the two sources apart.
    std::vector<Bytes> withLeap = {rec15(18, 18, 2200 & 0xFF, 6)};
    withLeap.insert(withLeap.end(), frames.begin(), frames.end());
    EXPECT_NE(kml(T0X_OUT_KMZ_TRACK, withLeap, track).find("<when>2022-03-06T00:01:22.00Z</when>"), std::string::npos);
}

TEST_F(Kml, PointStylesTablesAndDecimation)
{
    // Six epochs one second apart, from 100 to 105 s. The placemark counts in the table below
    // follow from these times.
    const std::vector<Bytes> frames = compact_positions(fix_run(6));
    const std::string all = kml(T0X_OUT_KMZ_POINTS, frames, [](ConvertBuffer* cb) { cb->kml.visiblePlacemarks = 1; });
    EXPECT_EQ(count(all, "<Style id=\"mark_"), static_cast<size_t>(KML_COLOURS));
    EXPECT_NE(all.find("<Style id=\"mark_cc1800\"><IconStyle><color>ffcc1800</color><scale>0.6</scale>"),
              std::string::npos);
    EXPECT_EQ(count(all, "<Folder><name>Points</name>"), 1u);
    EXPECT_EQ(count(all, "<Placemark><visibility>1</visibility><description>"), 6u);
    EXPECT_NE(all.find("<tr><td>UTC</td><td>2022-03-06T00:01:22.00Z</td></tr><tr><td>Time</td><td>100.00 secs</td>"
                       "</tr><tr><td>Week</td><td>2200</td></tr><tr><td>Type</td><td>RTK Fixed</td></tr><tr><td>Mode"
                       "</td><td>3D</td></tr><tr><td>PDOP</td><td>1.5</td></tr>"),
              std::string::npos);
    EXPECT_NE(all.find("<tr><td>Lat</td><td>45.5000000\u00b0</td></tr>"), std::string::npos);
    EXPECT_NE(all.find("<tr><td colspan=\"2\">GPS Satellites (2):</td></tr><tr><td>SV</td><td>5&nbsp;12&nbsp;</td>"
                       "</tr><tr><td colspan=\"2\">SBAS Satellites (1):</td></tr>"),
              std::string::npos);
    EXPECT_NE(all.find("</table>]]></description><styleUrl>#mark_00004d</styleUrl><Point><coordinates>\n"
                       "-7.250000000,45.500000000,120.500\n</coordinates></Point></Placemark>"),
              std::string::npos);

    // Decimation to 2,000 ms keeps 100, 102 and 104 s, so 3 placemarks. An interval of 4 keeps
    // just one of the six epochs: it counts up to the fourth, since starting with the first would
    // also keep the fifth and give 2.
    struct Row {
        const char* what;
        ConvertSetup setup;
        size_t placemarks;
        const char* shows;
    } const rows[] = {
        {"decimation interval", [](ConvertBuffer* cb) { cb->kml.decimationMs = 2000; }, 3, "<Placemark><visibility>"},
        {"placemark interval", [](ConvertBuffer* cb) { cb->kml.placemarkInterval = 4; }, 1, "<Placemark><visibility>"},
        {"placemark interval 0 as 1", [](ConvertBuffer* cb) { cb->kml.placemarkInterval = 0; }, 6, "<visibility>0"},
        {"time names and stamps", [](ConvertBuffer* cb) { cb->kml.timeNames = cb->kml.timeStamps = 1; }, 6,
         "<Placemark><name>101.00</name><TimeStamp><when>2022-03-06T00:01:23.00Z</when></TimeStamp><visibility>"},
        {"heading arrows above the threshold", [](ConvertBuffer* cb) {
             // The style suffix is the heading in steps of 5 degrees, rounded to the nearest: 63.4
             // / 5 = 12.68 gives 13, the arrow drawn at 65 degrees.
             cb->kml.headingArrows = 1;
             cb->kml.speedThreshold = 2.0;  // 7.2 km/h; the epochs move at 8.25 heading 63.4 degrees
         }, 6, "<styleUrl>#mark_00004d_13</styleUrl>"},
        {"heading arrows below the threshold", [](ConvertBuffer* cb) {
             cb->kml.headingArrows = 1;
             // The threshold is in metres per second: 3.0 is 10.8 km/h, above the 8.25 of the
             // epochs, so the marker keeps the plain style without a heading suffix.
             cb->kml.speedThreshold = 3.0;
         }, 6, "<styleUrl>#mark_00004d</styleUrl>"},
        {"single colour", [](ConvertBuffer* cb) {
             cb->kml.singleColour = 1;
             // A short value is padded to six digits. Style ids are in lower case, unlike the
             // colours of the track's line styles.
             cb->kml.colour = 0xABC;
         }, 6, "<styleUrl>#mark_000abc</styleUrl>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string text = kml(T0X_OUT_KMZ_POINTS, frames, row.setup);
        EXPECT_EQ(count(text, "<Placemark>"), row.placemarks);
        EXPECT_NE(text.find(row.shows), std::string::npos);
    }
    // Row 6 is the single colour case, so a row inserted before it has to move this index. One
    // style replaces the whole colour table.
    EXPECT_EQ(count(kml(T0X_OUT_KMZ_POINTS, frames, rows[6].setup), "<Style id="), 1u);
}

// Points of an ellipse drawn around a position: back in metres east and north
// they keep the semi-axes, and the major axis points along the orientation.
TEST_F(Kml, ErrorEllipseGeometry)
{
    constexpr double kPi = 3.141592653589793;
    // The function takes the position and the orientation in radians but prints the orientation in
    // degrees.
    const double lat = 45.0 * kPi / 180, lon = 10.0 * kPi / 180, orientation = 30.0 * kPi / 180;
    uint8_t buf[8192];
    ConvertOut out(buf, sizeof buf);
    plotErrorEllipse(&out, 345.5, lat, lon, 50.0, 20.0, orientation);
    std::istringstream text(std::string(reinterpret_cast<char*>(buf), out.length()));
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "<name>T=345.50 SemiMaj=50.000m SemiMin=20.000m Orient=30.000\u00b0</name>");
    // The second line still belongs to the markup ahead of the points. It is read past so that the
    // loop starts on the first coordinate pair.
    std::getline(text, line);
    const double w = std::sqrt(1 - 0.0066943799901413165 * std::sin(lat) * std::sin(lat));
    // N is the WGS 84 radius of curvature east to west and M the one north to south, where
    // 6335439.327 is 6378137 times (1 - e squared). They turn small angles into metres; one mean
    // radius would distort the axes.
    const double N = 6378137.0 / w, M = 6335439.3272928195 / (w * w * w);
    std::vector<std::pair<double, double>> enu;
    while (std::getline(text, line) && line[0] != '<') {
        double pLon = 0, pLat = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf", &pLon, &pLat), 2) << line;
        // KML puts longitude before latitude. A degree of longitude shrinks with the cosine of the
        // latitude, a degree of latitude does not.
        enu.emplace_back((pLon * kPi / 180 - lon) * std::cos(lat) * N, (pLat * kPi / 180 - lat) * M);
    }
    EXPECT_EQ(line, "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>");
    // 36 distinct points, and the first one again, because a KML ring has to end where it began.
    ASSERT_EQ(enu.size(), 37u);
    EXPECT_NEAR(enu.front().first, enu.back().first, 1e-9);
    double longest = 0, shortest = 1e9, bearing = 0;
    for (auto [e, n] : enu) {
        const double r = std::hypot(e, n);
        // Must come before longest is updated, or the comparison would never hold. The axis has
        // two ends, so the angle is taken modulo 180: the far end at 210 degrees also gives 30.
        if (r > longest) bearing = std::fmod(std::atan2(e, n) * 180 / kPi + 360, 180);
        longest = std::max(longest, r);
        shortest = std::min(shortest, r);
    }
    EXPECT_NEAR(longest, 50.0, 0.01);
    EXPECT_NEAR(shortest, 20.0, 0.01);
    EXPECT_NEAR(bearing, 30.0, 0.05);
}

TEST_F(Kml, EllipsePlacemarksFollowTheDecimation)
{
    const std::vector<Bytes> pieces = sub2_pieces(fix_run(4));
    const std::string all = kml(T0X_OUT_KML, pieces, [](ConvertBuffer* cb) { cb->kml.timeNames = 1; });
    EXPECT_EQ(count(all, "<Folder><name>Error Ellipses</name>"), 1u);
    // The placemark carries two names: the time asked for by timeNames, then the one that the
    // ellipse itself writes. 102.00 is the third epoch.
    EXPECT_EQ(count(all, "<Placemark><name>102.00</name><name>T=102.00 SemiMaj=0.030m"), 1u);
    EXPECT_EQ(count(all, "<Polygon>"), 4u);
    // Epochs at 100 to 103 s with a decimation of 2,000 ms leave those at 100 and 102 s.
    EXPECT_EQ(count(kml(T0X_OUT_KMZ_ELLIPSE, pieces, [](ConvertBuffer* cb) { cb->kml.decimationMs = 2000; }),
                    "<Polygon>"),
              2u);
    // Type 8 keeps the leap-second state of record 15 for its time stamps
    // (here 17 s, which the table of the date would not give); before it,
    // the leap seconds of the date.
    std::vector<Bytes> withLeap = {rec15(17, 17, 2200 & 0xFF, 6)};
    withLeap.insert(withLeap.end(), pieces.begin(), pieces.end());
    const ConvertSetup stamps = [](ConvertBuffer* cb) { cb->kml.timeStamps = 1; };
    // 100 s less 18 is 00:01:22, and less 17 is 00:01:23, so the one second between the two
    // results shows which source was used.
    EXPECT_NE(kml(T0X_OUT_KML, pieces, stamps).find("<when>2022-03-06T00:01:22.00Z</when>"), std::string::npos);
    EXPECT_NE(kml(T0X_OUT_KML, withLeap, stamps).find("<when>2022-03-06T00:01:23.00Z</when>"), std::string::npos);
}

// Folders, placemarks and the document close in balance for every KML type,
// with no epoch, one or several, from records 29 or 35.
TEST_F(Kml, DocumentsCloseWhatTheyOpen)
{
    // The empty stream matters as much as the others: a conversion without any epoch must still
    // give a complete document.
    const std::vector<std::vector<Bytes>> streams = {
        {}, compact_positions(fix_run(1)), compact_positions(fix_run(5, {4, 3})), sub2_pieces(fix_run(1)),
        sub2_pieces(fix_run(3)),
    };
    for (uint8_t type : {T0X_OUT_KML, T0X_OUT_KMZ_TRACK, T0X_OUT_KMZ_POINTS, T0X_OUT_KMZ_ELLIPSE}) {
        for (uint8_t track : {0, 1}) {
            for (size_t s = 0; s < streams.size(); ++s) {
                SCOPED_TRACE("type " + std::to_string(type) + ", stream " + std::to_string(s));
                const std::string text =
                    kml(type, streams[s], [track](ConvertBuffer* cb) { cb->kml.trackMode = track; });
                // A reverse search from position 0 can match at the very start alone, so this is a
                // test for the prefix.
                EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml ", 0), 0u);
                EXPECT_EQ(count(text, "<Folder>"), count(text, "</Folder>"));
                EXPECT_EQ(count(text, "<Placemark>"), count(text, "</Placemark>"));
                EXPECT_EQ(count(text, "<coordinates>"), count(text, "</coordinates>"));
                EXPECT_EQ(count(text, "<gx:Track>"), count(text, "</gx:Track>"));
                // The closing tags are 17 characters long, so this also proves that nothing
                // follows them.
                EXPECT_EQ(text.size() - text.rfind("</Document></kml>"), 17u);
            }
        }
    }
    // The item count is not cut to 16 bits: 65,536 placemarks still close their folder.
    uint8_t buf[128];
    ConvertOut out(buf, sizeof buf);
    // Cut to 16 bits, 65,536 would be 0, the same as a file without placemarks, and the points
    // folder would stay open.
    closeKMLFile(&out, 4, 0, 65536, T0X_OUT_KMZ_POINTS, 0, 0, 0, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), out.length()), "</Folder></Folder></Document></kml>");
}

TEST_F(Kml, HeadingStyles)
{
    struct Row {
        // With fixed 0 this is a row of the colour table, with fixed 1 the colour itself, of which
        // the low 24 bits count.
        uint32_t colourOrRow;
        uint8_t fixed;
        const char* colour;
    } const rows[] = {{4, 0, "00004d"}, {0x12ABCDEF, 1, "abcdef"}, {31, 0, "0000ff"}};
    for (const Row& row : rows) {
        std::vector<uint8_t> buf(72 * 400);
        ConvertOut out(buf.data(), buf.size());
        getKMLHeadingMarker(&out, row.colourOrRow, row.fixed);
        const std::string text(buf.begin(), buf.begin() + static_cast<long>(out.length()));
        // 72 styles in steps of 5 degrees cover the circle: suffix 0 is north and suffix 71 is 355
        // degrees.
        EXPECT_EQ(count(text, "<Style id=\"mark_"), 72u);
        const std::string c = row.colour;
        EXPECT_NE(text.find("<Style id=\"mark_" + c + "_0\"><IconStyle><color>ff" + c + "</color><scale>0.6</scale>"
                            "<Icon>Arrow.png</Icon><heading>0</heading>"),
                  std::string::npos);
        EXPECT_NE(text.find("<Style id=\"mark_" + c + "_71\"><IconStyle><color>ff" + c +
                            "</color><scale>0.6</scale><Icon>Arrow.png</Icon><heading>355</heading>"),
                  std::string::npos);
    }
    EXPECT_EQ(getMaxKMLPosType(), 31);
    EXPECT_EQ(get_kml_color(7, 1), KML_DEFAULT_COLOUR);
    EXPECT_EQ(get_kml_color(8, 0), 0x5500CCu);
}

TEST_F(Kml, OutsideTextIsEscaped)
{
    struct Row {
        const char* what;
        // A broken sequence loses its own bytes but not the valid character after it: the lead
        // byte c3 before a bracket goes, the bracket stays. The bytes c0 80 are an overlong zero,
        // ed a0 80 a surrogate and ef bf be the non-character U+FFFE.
        std::string in;
        // Limits the input bytes read. With 5, the lead byte of the last character is inside and
        // its second byte outside, so the whole character is dropped.
        size_t limit;
        std::string out;
    } const rows[] = {
        {"markup", "a&b<c>\"d'", 64, "a&amp;b&lt;c&gt;&quot;d&apos;"},
        {"control bytes", "a\x01\tb\x7f", 64, "ab"},
        {"UTF-8 kept", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 64, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"broken UTF-8 dropped", "a\xff\xc3(\xe2\x82\xc0\x80z", 64, "a(z"},
        {"surrogates and non-characters dropped", "\xed\xa0\x80\xef\xbf\xbe.", 64, "."},
        {"cut at the limit", "abcdefghij", 5, "abcde"},
        {"a sequence cut by the limit", "abcd\xc3\xa9", 5, "abcd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        uint8_t buf[64];
        ConvertOut out(buf, sizeof buf);
        xml_escaped(&out, row.in.c_str(), row.limit);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), out.length()), row.out);
    }
    const std::string head = kml(T0X_OUT_KML, {}, [](ConvertBuffer* cb) {
        std::memset(cb->pos.documentName, 'x', sizeof cb->pos.documentName);  // no NUL: all 32 bytes
        // Copies 7 bytes without a terminator, so 25 of the 32 stay x. The escapes make the output
        // longer than the field, 41 bytes after the fixed prefix, and must not shorten what is
        // read.
        std::memcpy(cb->pos.documentName, "R&D <\x01>", 7);
    });
    EXPECT_NE(head.find("<name>Corvane R&amp;D &lt;&gt;" + std::string(25, 'x') + "</name>"), std::string::npos);
}

}  // namespace
