// KML placemarks: points with their styles and tables (type 11), error
// ellipses (types 8 and 24), and the heading styles.
#include <cmath>
#include <cstdint>

#include "convert/kml.h"
#include "convert/kml_internal.h"
#include "t01/geodesy.h"

namespace {

// Turns single epochs into placemarks, either points with a style and an HTML table or error
// ellipses drawn as polygons, and writes the arrow styles for headings. outputKMZPoint and
// outputKMZEllipse work alike: the first epoch opens the folder, each epoch raises itemCount, and
// only then does placemark_due decide whether anything is drawn. closeKMLFile later relies on that
// count to close the folder. Points find their style purely by the text of its id, so the
// functions that write ids and the one that refers to them must format colours identically.
constexpr double kPi = 3.141592653589793;
constexpr double kDegrees = 1.0 / POS_RAD_PER_DEG;

// Fix-type names of the placemark table, by fix type (type 7 by sub-kind).
constexpr const char* kFixNames[25] = {
    "Autonomous", "DGNSS", "SBAS", "RTK Float", "RTK Fixed", "Wide Area RTK Float", "Wide Area RTK Fixed",
    nullptr, "CDGPS", "Autonomous - Kalman Filter", "DGNSS - Kalman Filter", "SBAS - Kalman Filter",
    "CDGPS - Kalman Filter", "SBAS+ - Kalman Filter", "CDGPS+ - Kalman Filter", "Precise Service",
    "Regional Service Coarse", "Regional Service Fine", "INS - Autonomous", "INS - DGNSS", "INS - RTK",
    "INS - SBAS", "INS - Precise Service-Carrier", "INS - Precise Service-Code", "INS - Satellite Service-Precise",
};
constexpr const char* kServiceLevelNames[8] = {
    "Service Level 1", nullptr, "Service Level 2", "Service Level 3",
    "Service Level 2+3", "Service Level 2+4", "Service Level 4", "Service Level 1 - Kalman Filter",
};
// Position-kind names, already in XML form.
constexpr const char* kKindNames[6] = {
    "Old Fix", "Clock Only", "Clock (Over det.)", "2D fixed height &amp; clock", "2D fixed height", "3D",
};
// System names of the table, by system number 0 to 5.
constexpr const char* kSystemNames[6] = {"GPS", "SBAS", "GLN", "GAL", "QZSS", "BDS"};

const char* fix_name(uint8_t fixType, uint8_t subKind)
{
    // Null covers both a number outside the tables and an empty slot inside them, and ends as
    // "Unknown". Type 7 with sub-kind 4 gives "Service Level 2+3", while type 7 with sub-kind 1
    // has no name.
    const char* name = nullptr;
    if (fixType == 7)
        name = subKind < 8 ? kServiceLevelNames[subKind] : nullptr;
    else if (fixType < 25)
        name = kFixNames[fixType];
    return name ? name : "Unknown";
}

const char* kind_name(uint8_t kind) { return kind < 6 ? kKindNames[kind] : "Unknown"; }

// Placemarks follow the decimation interval when it is set, else every
// placemark interval'th epoch in the window.
bool placemark_due(const ConvertBuffer* cb, uint32_t towMs)
{
    // Decimation works on the time of week, not on elapsed time: with 1,000 ms, an epoch at 5,000
    // is drawn and one at 5,200 is not. When it is set, the placemark interval is ignored. An
    // interval of 0 counts as 1, which avoids a division by zero.
    const ConvertKmlState& kml = cb->kml;
    if (kml.decimationMs) return towMs % kml.decimationMs == 0;
    const uint32_t every = kml.placemarkInterval ? kml.placemarkInterval : 1;
    return cb->pos.epochsInWindow % every == 0;
}

// "<Placemark>", its name by time of week and its time stamp as asked.
void open_placemark(ConvertBuffer* cb, const PosEpoch& e, const PosTime& t, ConvertOut* out)
{
    // The element is left open on purpose: the caller adds the content and the closing tag.
    if (cb->kml.timeNames)
        out->format("<Placemark><name>%.2f</name>", e.towMs * 0.001);
    else
        out->text("<Placemark>");
    if (cb->kml.timeStamps) {
        out->text("<TimeStamp><when>");
        kml_time(out, t);
        out->text("</when></TimeStamp>");
    }
}

// Writes one style per colour, with the colour itself as the id, so a placemark needs no row
// number to find it. A fix type without a row still finds a style, because the default colour
// 0x0000FF is also row 14 of the table. Changing either value would break that link.
void point_styles(const ConvertKmlState& kml, ConvertOut* out)
{
    const int n = kml.singleColour ? 1 : KML_COLOURS;
    for (int row = 0; row < n; ++row) {
        const unsigned long c = kml.singleColour ? kml.colour & 0xFFFFFF : KMLColour[row];
        out->format("<Style id=\"mark_%6.6lx\"><IconStyle><color>ff%6.6lx</color><scale>0.6</scale><Icon>"
                    "<href>" KML_POINT_ICON "</href></Icon></IconStyle><ListStyle></ListStyle><LabelStyle><color>"
                    "ff000000</color></LabelStyle><BalloonStyle><text><![CDATA[$[description]]]></text>"
                    "</BalloonStyle></Style>\n",
                    c, c);
    }
}

void point_table(const PosEpoch& e, const PosTime& t, ConvertOut* out)
{
    out->text("<tr><td>UTC</td><td>");
    kml_time(out, t);
    out->format("</td></tr><tr><td>Time</td><td>%.2f secs</td></tr><tr><td>Week</td><td>%d</td></tr>"
                "<tr><td>Type</td><td>%s</td></tr><tr><td>Mode</td><td>%s</td></tr>"
                "<tr><td>PDOP</td><td>%.1f</td></tr><tr><td colspan=\"2\">SVs:</td></tr>"
                "<tr><td>Used</td><td>%d</td></tr><tr><td>Track</td><td>%d</td></tr>"
                "<tr><td colspan=\"2\">Position:-</td></tr><tr><td>Lat</td><td>%.7f\u00b0</td></tr>"
                "<tr><td>Lon</td><td>%.7f\u00b0</td></tr><tr><td>Hgt</td><td>%.3fm</td></tr>"
                "<tr><td>Velocity</td><td>%.3fkm/h</td></tr><tr><td>Heading</td><td>%.2f\u00b0</td></tr>"
                "<tr><td colspan=\"2\">1-Sigmas:-</td></tr><tr><td>East</td><td>%.3fm</td></tr>"
                "<tr><td>North</td><td>%.3fm</td></tr><tr><td>Hgt</td><td>%.3fm</td></tr>",
                e.towMs * 0.001, e.week, fix_name(e.fixType, e.subKind), kind_name(e.kind), e.pdop, e.used,
                e.entries, e.lat, e.lon, e.hgt, pos_speed_kmh(e), pos_heading_deg(e), e.sigE, e.sigN, e.sigU);
    // The list holds three bytes per satellite, the first being the number printed. Each system
    // takes two passes, since the heading shows the count before the numbers and a system without
    // satellites gets no rows. An entry whose system lies outside 0 to 5 is not listed.
    for (int system = 0; system < 6; ++system) {
        int used = 0;
        for (int k = 0; k < e.entries; ++k) used += used_satellite_system(e.list + 3 * k) == system;
        if (!used) continue;
        out->format("<tr><td colspan=\"2\">%s Satellites (%d):</td></tr><tr><td>SV</td><td>", kSystemNames[system],
                    used);
        // The &nbsp; entity is not defined in XML; it works because the table sits in a CDATA
        // section and is read as HTML.
        for (int k = 0; k < e.entries; ++k)
            if (used_satellite_system(e.list + 3 * k) == system) out->format("%d&nbsp;", e.list[3 * k]);
        out->text("</td></tr>");
    }
}

// Heading style of a placemark moving faster than the threshold: the 5-degree
// step of its heading, 0 to 71.
int heading_step(double heading)
{
    // Converting NaN or infinity to int is undefined, so such a heading becomes step 0.
    if (!std::isfinite(heading)) return 0;
    // Adding 360 keeps slightly negative headings positive, and 0.5 before truncation rounds to
    // the nearest step. A heading of 92 gives 90.9, then 90, and modulo 72 leaves 18, that is 90
    // degrees; 358 gives 144 and wraps to 0.
    return static_cast<int>(std::trunc((heading + 360.0) / 5.0 + 0.5)) % 72;
}

}  // namespace

void outputKMZPoint(ConvertBuffer* cb, const PosEpoch& e, ConvertOut* out)
{
    ConvertKmlState& kml = cb->kml;
    // This comes before the due test, so the styles and the folder are in place even if the first
    // epoch is not drawn.
    if (kml.itemCount == 0) {
        point_styles(kml, out);
        out->text("<Folder><name>Points</name>");
    }
    // Must stay ahead of the return below: if skipped epochs were not counted, the next one would
    // write the styles and open the folder again.
    ++kml.itemCount;
    if (!placemark_due(cb, e.towMs)) return;
    const PosTime t = pos_epoch_time(cb, e.week, e.towMs);
    open_placemark(cb, e, t, out);
    out->format("<visibility>%d</visibility><description><![CDATA[<table cellpadding=\"1\" cellspacing=\"0\">",
                kml.visiblePlacemarks == 1 ? 1 : 0);
    point_table(e, t, out);
    out->format("</table>]]></description><styleUrl>#mark_%6.6lx",
                static_cast<unsigned long>(kml_style_colour(kml.singleColour, kml.colour, e.fixType, e.subKind)));
    // The factor 3.6 takes the threshold from m/s to km/h, so 2 compares as 7.2; a speed equal to
    // it keeps the plain dot. The suffix makes ids such as mark_cc1800_18, which point_styles does
    // not define: they come from getKMLHeadingMarker.
    if (kml.headingArrows == 1 && pos_speed_kmh(e) > kml.speedThreshold * 3.6)
        out->format("_%d", heading_step(pos_heading_deg(e)));
    out->format("</styleUrl><Point><coordinates>\n%.9f,%.9f,%.3f\n</coordinates></Point></Placemark>", e.lon, e.lat,
                e.hgt);
}

void outputKMZEllipse(ConvertBuffer* cb, uint8_t outputType, const PosEpoch& e, double semiMajor, double semiMinor,
                      double orientation, ConvertOut* out)
{
    ConvertKmlState& kml = cb->kml;
    if (kml.itemCount == 0) {
        // Type 24 leaves its track folder for the ellipses; type 8 has none open.
        if (outputType != T0X_OUT_KML) out->text("</Folder>");
        out->text("<Folder><name>Error Ellipses</name>");
    }
    // Counted before the due test, so that the folder change above happens only once.
    ++kml.itemCount;
    if (!placemark_due(cb, e.towMs)) return;
    open_placemark(cb, e, pos_epoch_time(cb, e.week, e.towMs), out);
    // The epoch holds degrees while the plot works in radians; the orientation already is in
    // radians.
    plotErrorEllipse(out, e.towMs * 0.001, e.lat * POS_RAD_PER_DEG, e.lon * POS_RAD_PER_DEG, semiMajor, semiMinor, orientation);
}

// Expects an open placemark and ends it itself, so a caller must not write the closing tag again.
void plotErrorEllipse(ConvertOut* out, double secondsOfWeek, double lat, double lon, double semiMajor,
                      double semiMinor, double orientation)
{
    out->format("<name>T=%.2f SemiMaj=%.3fm SemiMin=%.3fm Orient=%.3f\u00b0</name>\n", secondsOfWeek, semiMajor,
                semiMinor, orientation * kDegrees);
    out->text("<Style><LineStyle><color>00000000</color></LineStyle><PolyStyle><color>ac0000ff</color></PolyStyle>"
              "</Style><Polygon><gx:drawOrder>20</gx:drawOrder><outerBoundaryIs><LinearRing><coordinates>\n");
    // Radii of curvature of the ellipsoid at the latitude: meridian (M) and
    // prime vertical (N).
    const double a = 2.0 * kPi - (orientation + kPi / 2.0);
    const double s = std::sin(lat);
    // At the equator w is 1, which makes N the semi-major axis of the ellipsoid; w shrinks towards
    // the poles and both radii grow.
    const double w = std::sqrt(1.0 - WGS84_E2 * s * s);
    const double N = WGS84_A / w;
    const double M = WGS84_A * WGS84_ONE_MINUS_E2 / (w * w * w);
    // Including 360 repeats the first point as the 37th, since a KML ring has to end where it
    // starts.
    for (int deg = 0; deg <= 360; deg += 10) {
        const double t = deg * POS_RAD_PER_DEG;
        // The bracket is the offset to the north in metres, and dividing by M turns it into
        // radians. With orientation 0 the angle a is 270 degrees, so the first point lies
        // semiMajor to the south. That is the opposite end of the axis, but an ellipse looks the
        // same after half a turn.
        const double pLat = lat + (std::cos(t) * semiMajor * std::sin(a) + std::sin(t) * semiMinor * std::cos(a)) / M;
        // The offset to the east is divided by the radius of the parallel; at 60 degrees latitude
        // the cosine is 0.5, so the same metres span about twice the longitude.
        const double pLon =
            lon + (std::cos(t) * semiMajor * std::cos(a) - std::sin(t) * semiMinor * std::sin(a)) / (std::cos(lat) * N);
        out->format("%.8f,%.8f\n", pLon * kDegrees, pLat * kDegrees);
    }
    out->text("</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>\n");
}

void getKMLHeadingMarker(ConvertOut* out, uint32_t colourOrRow, uint8_t fixed)
{
    // A row beyond the table falls back to the default colour, and the mask keeps the id at six
    // digits, as in kml_style_colour.
    const unsigned long c =
        (fixed ? colourOrRow : colourOrRow < KML_COLOURS ? KMLColour[colourOrRow] : KML_DEFAULT_COLOUR) & 0xFFFFFF;
    // The numbers 0 to 71 are the results heading_step can give for a compass heading, so step 18
    // finds the style turned by 90 degrees.
    for (int n = 0; n < 72; ++n)
        out->format("<Style id=\"mark_%6.6lx_%d\"><IconStyle><color>ff%6.6lx</color><scale>0.6</scale>"
                    "<Icon>Arrow.png</Icon><heading>%d</heading></IconStyle><ListStyle></ListStyle><LabelStyle>"
                    "<color>ff000000</color></LabelStyle><BalloonStyle><text><![CDATA[$[description]]]></text>"
                    "</BalloonStyle></Style>\n",
                    c, n, c, n * 5);
}
