// Position-diagnostic text: one line per accepted epoch, comma separated with
// a header line (type 16, with optional satellite lines) or space separated
// (type 17).
#include <cstdint>

#include "convert/convert_buffer.h"
#include "convert/pos_output.h"
#include "t01/geodesy.h"

namespace {

const char* kind_text(uint8_t kind)
{
    // Kinds 1 and 2 share one name, as do 3 and 4, so this text is coarser than the raw number
    // that type 17 prints.
    switch (kind) {
    case 0: return "Old";
    case 1:
    case 2: return "Clock";
    case 3:
    case 4: return "2d";
    case 5: return "3d";
    default: return "Unknown";
    }
}

// "seconds,Num ... Used=,count,PRNs=p1,p2..." for the used satellites of one
// system (0 GPS, 1 SBAS, 2 GLONASS).
void satellite_line(ConvertOut* out, const PosEpoch& e, int system, const char* label)
{
    int used = 0;
    // List entries are 3 bytes apart; an unused satellite gives -1 and so matches no system.
    for (int k = 0; k < e.entries; ++k) used += used_satellite_system(e.list + 3 * k) == system;
    if (!used) return;
    out->format("%.2f,%s,%d,%s", e.towMs * 0.001, label, used, system == 2 ? "Alms=" : "PRNs=");
    const char* separator = "";
    for (int k = 0; k < e.entries; ++k) {
        if (used_satellite_system(e.list + 3 * k) != system) continue;
        out->format("%s%d", separator, e.list[3 * k]);
        separator = ",";
    }
    out->text("\n");
}

}  // namespace

void outputPosDiagHeader(ConvertOut* out)
{
    // The column order must stay that of the format calls in outputPosDiagFormat: fix is the kind
    // text, type the row, satellites the used count, tracked the entry count.
    out->text("Date,Time,GPS Week Number,GPS Week Seconds,UTC Offset,fix,type,satellites,tracked,HDOP,VDOP,PDOP,"
              "Latitude,Longitude,Height,MSL separation,Velocity,Heading,East sigma,North Sigma,Up Sigma\n");
}

void outputPosDiagFormat(uint8_t outputType, ConvertBuffer* cb, ConvertOut* out, const PosEpoch& e)
{
    const bool csv = outputType == T0X_OUT_POSDIAG_CSV;
    if (!csv && outputType != T0X_OUT_POSDIAG_TEXT) return;
    // Date and time are UTC while week and seconds stay GPS time: with an offset of 18, second
    // 10.00 of the week prints as 23:59:52.00 of the day before.
    const PosTime t = pos_epoch_time(cb, e.week, e.towMs);
    const double sow = e.towMs * 0.001;
    if (csv) {
        out->format("%4d/%02d/%02d,%02d:%02d:%05.2f,%d,%.2f,%d,", t.year, t.month, t.day, t.hour, t.minute,
                    t.seconds, e.week, sow, t.utcOffset);
    } else {
        out->format("%d %4.2f %d ", e.week, sow, t.utcOffset);
    }
    // Folds fix type and sub-kind into one number, so 7 with sub-kind 2 prints as 8 and a pair
    // without a row as 255.
    const uint8_t row = get_position_enum(e.fixType, e.subKind);
    if (csv)
        out->format("%s,%d,%d,%d,", kind_text(e.kind), row, e.used, e.entries);
    else
        out->format("%d %d %d %d %d ", e.kind, e.fixType, e.subKind, e.used, e.entries);
    const double msl = sd_get_geoid_separation(e.lat * POS_RAD_PER_DEG, e.lon * POS_RAD_PER_DEG);
    // Both formats take the same twelve arguments in this order, so a field added to one must be
    // added to the other.
    out->format(csv ? "%.1f,%.1f,%.1f,%.7f,%.7f,%.3f,%.3f,%.2f,%.3f,%.3f,%.3f,%.3f\n"
                    : "%.1f %.1f %.1f %.7f %.7f %.3f %.3f %.2f %.3f %.3f %.3f %.3f\n",
                e.hdop, e.vdop, e.pdop, e.lat, e.lon, e.hgt, msl, pos_speed_kmh(e), pos_heading_deg(e), e.sigE, e.sigN,
                e.sigU);
    if (csv && cb->pos.satelliteLists == 1) {
        satellite_line(out, e, 0, "Num GPS  SVs. Used=");
        satellite_line(out, e, 1, "Num SBAS SVs. Used=");
        satellite_line(out, e, 2, "Num GLN  SVs. Used=");
    }
}
