// KML writer: colours, the document head, track lines and tracks, and the
// closing text.
#include "convert/kml.h"

#include <cstdint>

#include "convert/kml_internal.h"
#include "convert/xml_text.h"

// Builds the text of a KML document around its placemarks: the head, the coloured segments of a
// track, and the tail that closes what is still open. kml_document_head comes first, outputKMZLine
// then takes the epochs, and closeKMLFile ends the last segment, because a segment is otherwise
// closed only when its successor starts. The itemCount of the KML state links these steps: a
// non-zero count tells the tail that there is something to close. KML reads colours as aabbggrr,
// so 0x0000FF here shows as red.
const uint32_t KMLColour[KML_COLOURS] = {
    0xCC1800, 0x3F593F, 0x38AC8D, 0x0064FF, 0x00004D, 0xCF6BAA, 0xCF008F, 0xB1937B, 0x986262, 0x3F3F3F, 0x3F0891,
    0xD96E26, 0x1456B8, 0x5500CC, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x00FF00, 0xAB5522, 0xAAAAAA, 0x5555AA,
    0xBCDC1A, 0x34DC1A, 0x7D3032, 0x176A7F, 0x0BB2DC, 0x6790EF, 0xEF6794, 0x444E59, 0x809DC0,
};

uint32_t get_kml_color(uint8_t fixType, uint8_t subKind)
{
    const uint8_t row = get_position_enum(fixType, subKind);
    // Rows 0 to 30 exist; a higher row takes the default colour instead of reading past the table.
    return row < KML_COLOURS ? KMLColour[row] : KML_DEFAULT_COLOUR;
}

int getMaxKMLPosType() { return KML_COLOURS; }

uint32_t kml_style_colour(uint8_t singleColour, uint32_t colour, uint8_t fixType, uint8_t subKind)
{
    // The mask drops a top byte that would add digits to the six-digit colour text: 0xFF112233
    // becomes 112233. Point placemarks refer to their style by this value, so it must agree with
    // the ids written by point_styles.
    return (singleColour ? colour : get_kml_color(fixType, subKind)) & 0xFFFFFF;
}

void kml_time(ConvertOut* out, const PosTime& t)
{
    out->format("%4d-%02d-%02dT%02d:%02d:%05.2fZ", t.year, t.month, t.day, t.hour, t.minute, t.seconds);
}

void kml_document_head(ConvertBuffer* cb, uint8_t outputType, ConvertOut* out)
{
    out->text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:kml=\"http://www.opengis.net/kml/2.2\" "
              "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
              "<Document><name>Corvane ");
    xml_escaped(out, cb->pos.documentName, sizeof cb->pos.documentName);
    out->text("</name><open>1</open>\n");
    // Plain KML stops here: its folder is opened by the first ellipse.
    if (outputType == T0X_OUT_KML) return;
    if (!cb->kml.singleColour)
        out->text("<ScreenOverlay><name>Position Legend</name><visibility>1</visibility><Icon><href>legend.png</href>"
                  "</Icon><color>aaffffff</color><overlayXY x=\"0\" xunits=\"fraction\" y=\"1\" yunits=\"fraction\"/>"
                  "<screenXY x=\"0\" xunits=\"fraction\" y=\"1\" yunits=\"fraction\"/><rotationXY x=\"0\" "
                  "xunits=\"fraction\" y=\"0\" yunits=\"fraction\"/><size x=\"149\" xunits=\"pixels\" y=\"442\" "
                  "yunits=\"pixels\"/></ScreenOverlay>");
    out->text("<Folder><name>Track</name>");
}

namespace {

// Ends the open line or track placemark with its style in `colour`.
void end_segment(ConvertOut* out, uint8_t trackMode, uint32_t colour)
{
    // trackMode must still be what it was when the segment was opened, or the closing tags will
    // not match.
    if (trackMode)
        out->text("</gx:Track><Style><IconStyle><scale>0</scale><Icon><href>" KML_POINT_ICON
                  "</href></Icon></IconStyle>");
    else
        out->text("</coordinates></LineString><Style>");
    out->format("<LineStyle><color>7f%6.6lX</color><width>4</width></LineStyle></Style></Placemark>",
                static_cast<unsigned long>(colour));
}

// A new segment starts after a gap longer than the segment gap (the time of
// week may have rolled over since the last epoch), after 64,000 points, at a
// fix change in multi-colour mode, and at the first epoch.
bool new_segment(const ConvertBuffer* cb, const PosEpoch& e)
{
    const ConvertPosState& pos = cb->pos;
    const ConvertKmlState& kml = cb->kml;
    // 255 stands for no previous fix, so there is nothing to compare with.
    if (pos.lastFixType == 255) return true;
    if (kml.segmentGapMs) {
        // From 604,799,000 ms to 1,000 ms the signed difference is -604,798,000, and adding a week
        // gives the true 2,000 ms. A smaller step backwards stays negative, below any positive
        // gap.
        int64_t diff = int64_t{e.towMs} - pos.lastEpochMs;
        if (diff < -25920000) diff += 604800000;
        if (diff - kml.segmentGapMs > 0) return true;
    }
    // The count is tested before this epoch is added, so a segment can reach 64,001 points.
    if (kml.itemCount > 64000) return true;
    return !kml.singleColour && (e.fixType != pos.lastFixType || e.subKind != pos.lastSubKind);
}

}  // namespace

void outputKMZLine(ConvertBuffer* cb, const PosEpoch& e, ConvertOut* out)
{
    ConvertKmlState& kml = cb->kml;
    const ConvertPosState& pos = cb->pos;
    if (new_segment(cb, e)) {
        // The position state still describes the previous epoch here, so the finished segment gets
        // the colour of its own fix, not of the one that starts the next.
        if (pos.epochSeen && kml.itemCount)
            end_segment(out, kml.trackMode,
                        kml_style_colour(kml.singleColour, kml.colour, pos.lastFixType, pos.lastSubKind));
        // The last point is not repeated, so the stretch between two segments stays undrawn.
        kml.itemCount = 1;
        if (kml.trackMode)
            out->text("<Placemark><gx:Track>");
        else
            out->format("<Placemark><LineString><coordinates>\n%.9f,%.9f,%.3f\n", e.lon, e.lat, e.hgt);
    } else {
        ++kml.itemCount;
        if (!kml.trackMode) out->format("%.9f,%.9f,%.3f\n", e.lon, e.lat, e.hgt);
    }
    if (kml.trackMode) {
        out->text("<when>");
        kml_time(out, pos_epoch_time(cb, e.week, e.towMs));
        out->format("</when>\n<gx:coord>%.9f %.9f %.3f</gx:coord>\n", e.lon, e.lat, e.hgt);
    }
}

void closeKMLFile(ConvertOut* out, uint8_t lastFixType, uint8_t lastSubKind, uint32_t itemCount, uint8_t outputType,
                  uint8_t singleColour, uint32_t colour, uint8_t trackMode, uint8_t closeDocument)
{
    const bool items = itemCount != 0;
    if (outputType == T0X_OUT_KMZ_TRACK && items)
        end_segment(out, trackMode, kml_style_colour(singleColour, colour, lastFixType, lastSubKind));
    // With any value but 1 only the segment is ended; folders and document stay open.
    if (closeDocument != 1) return;
    switch (outputType) {
    case T0X_OUT_KML:  // the ellipse folder, when an ellipse opened it
        if (items) out->text("</Folder>");
        break;
    case T0X_OUT_KMZ_POINTS:  // the point folder inside the track folder
        // Points are counted even when no placemark is due, so a non-zero count means this folder
        // was opened.
        if (items) out->text("</Folder>");
        out->text("</Folder>");
        break;
    case T0X_OUT_KMZ_TRACK:
    case T0X_OUT_KMZ_ELLIPSE:  // the track folder, or the ellipse folder that replaced it
        out->text("</Folder>");
        break;
    default: break;
    }
    out->text("</Document></kml>");
}
