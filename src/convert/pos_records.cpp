// Position record writers: each record as an XML element (position XML,
// type 7) or as a binary record (type 12). A binary record is its kind, a
// zero byte, the count of bytes that follow, then big-endian fields; values
// that do not fit their fields saturate.
#include <cmath>
#include <cstdint>

#include "convert/pos_output.h"
#include "convert/xml_text.h"

namespace {

// These values go out as the first byte of a binary record, so renumbering one changes the output
// format.
enum : uint8_t { kIndex = 0, kEpoch = 1, kReference = 2, kEllipse = 3, kFileTime = 4, kHeading = 5, kSpot = 6 };

// The count is written before the fields it covers, so each caller's constant has to change
// together with its fields: the 6 of kFileTime is a be16 plus a be32.
void head(ConvertOut* out, uint8_t kind, uint8_t count)
{
    out->u8(kind);
    out->u8(0);
    out->u8(count);
}

int32_t saturate_i32(double v)
{
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// x rounded into 0 .. max (NaN and negatives 0).
uint32_t saturate_u(double x, uint32_t max)
{
    // Written as a negated test so that NaN, for which every comparison is false, also gives 0.
    if (!(x > 0)) return 0;
    const double r = std::round(x);
    // The limit is compared as a double before the cast, so infinity gives max too.
    return r >= max ? max : static_cast<uint32_t>(r);
}

// Angle pair: the integer part of v (toward zero) and the rest times 2^31,
// both signed 32-bit.
void angle_pair(ConvertOut* out, double v)
{
    // Truncation gives both parts the sign of v: -1.25 becomes -1 and -536870912, and a reader
    // adds the second divided by 2^31 to the first.
    const double whole = std::trunc(v);
    out->be32(static_cast<uint32_t>(saturate_i32(whole)));
    // When the whole part saturates, the fraction is dropped; for an infinity the subtraction
    // would give NaN.
    const double fraction = std::isfinite(v) && std::fabs(whole) < 2147483648.0 ? v - whole : 0.0;
    // A fraction just below 1 can round up to 2^31; it then saturates at 2147483647 and does not
    // carry into the whole part.
    out->be32(static_cast<uint32_t>(saturate_i32(std::round(std::ldexp(fraction, 31)))));
}

}  // namespace

size_t su_pos_output_index(uint32_t index, uint8_t mode, ConvertOut* out)
{
    // Taken before the first write, so that whole_since covers this record alone; a mode that is
    // neither XML nor binary adds nothing after it.
    const size_t mark = out->length();
    if (mode == POS_XML) {
        out->format("<index>%lu</index>", static_cast<unsigned long>(index));
    } else if (mode == POS_BINARY) {
        head(out, kIndex, 4);
        out->be32(index);
    }
    return out->whole_since(mark);
}

size_t su_pos_output_file_info(uint16_t week, uint32_t towMs, uint8_t mode, ConvertOut* out)
{
    const size_t mark = out->length();
    if (mode == POS_XML) {
        out->format("<file_time><week>%d</week><msec>%lu</msec></file_time>", week, static_cast<unsigned long>(towMs));
    } else if (mode == POS_BINARY) {
        head(out, kFileTime, 6);
        out->be16(week);
        out->be32(towMs);
    }
    return out->whole_since(mark);
}

size_t su_pos_output_reference(double lat, double lon, double hgt, uint8_t mode, ConvertOut* out)
{
    const size_t mark = out->length();
    if (mode == POS_XML) {
        out->format("<ref><lat>%.13f</lat><lon>%.13f</lon><hgt>%.3f</hgt></ref>", lat, lon, hgt);
    } else if (mode == POS_BINARY) {
        head(out, kReference, 24);
        // Scaling first makes the integer part count ten-thousandths: 1.00005 becomes 10000 and
        // about half of 2^31. The height below goes out unscaled.
        angle_pair(out, lat * 10000.0);
        angle_pair(out, lon * 10000.0);
        angle_pair(out, hgt);
    }
    return out->whole_since(mark);
}

size_t su_pos_output_error_ellipse(double semiMajor, double semiMinor, double orientation, uint8_t mode,
                                   ConvertOut* out)
{
    const size_t mark = out->length();
    if (mode == POS_XML) {
        out->format("<current><semiMaj>%.3f</semiMaj><semiMin>%.3f</semiMin><orien>%.7f</orien></current>",
                    semiMajor, semiMinor, orientation);
    } else if (mode == POS_BINARY) {
        head(out, kEllipse, 24);
        angle_pair(out, semiMajor);
        angle_pair(out, semiMinor);
        angle_pair(out, orientation);
    }
    return out->whole_since(mark);
}

size_t su_heading_output_epoch(uint32_t towMs, double heading, uint8_t type, uint8_t mode, ConvertOut* out)
{
    const size_t mark = out->length();
    if (mode == POS_XML) {
        out->format("<vect msec=\"%lu\" hdg=\"%.3f\" type=\"%d\" />", static_cast<unsigned long>(towMs), heading, type);
    } else if (mode == POS_BINARY) {
        // 13 is 4 for the time, 8 for the angle pair and 1 for the type.
        head(out, kHeading, 13);
        out->be32(towMs);
        angle_pair(out, heading);
        out->u8(type);
    }
    return out->whole_since(mark);
}

size_t su_output_spot_epoch(uint32_t towMs, const char name[6], float cno, uint8_t mode, ConvertOut* out)
{
    const size_t mark = out->length();
    if (mode == POS_XML) {
        out->format("<spot msec=\"%lu\" name=\"", static_cast<unsigned long>(towMs));
        // Length 5 leaves out the sixth byte of name, which the binary record does carry.
        xml_escaped(out, name, 5);
        out->format("\" cno=\"%.1f\" />", cno);
    } else if (mode == POS_BINARY) {
        head(out, kSpot, 12);
        out->be32(towMs);
        out->bytes(name, 6);
        // Tenths: 45.3 is stored as 453, and anything from 6553.5 up as 65535.
        out->be16(static_cast<uint16_t>(saturate_u(cno * 10.0, UINT16_MAX)));
    }
    return out->whole_since(mark);
}

size_t su_pos_output_epoch(const PosEpochRecord& e, uint8_t mode, ConvertOut* out)
{
    const size_t mark = out->length();
    const uint8_t* n = e.counts;
    if (mode == POS_XML) {
        // The type attribute joins two bytes, so fixType 2 with subKind 3 prints 515; the binary
        // record keeps them apart.
        out->format("<epoch msec=\"%lu\" lat=\"%.13f\" lon=\"%.13f\" hgt=\"%.4f\" type=\"%d\" n_gps=\"%d\" "
                    "n_gln=\"%d\" n_sbas=\"%d\" n_gal=\"%d\" n_comp=\"%d\" n_qzss=\"%d\" n_irnss=\"%d\" pdop=\"%.1f\" "
                    "sigE=\"%.3f\" sigN=\"%.3f\" sigU=\"%.3f\" age=\"%.2f\" ageDesc=\"",
                    static_cast<unsigned long>(e.towMs), e.lat, e.lon, e.hgt, e.fixType * 256 + e.subKind, n[0], n[1],
                    n[2], n[3], n[4], n[5], n[6], e.pdop, e.sigE, e.sigN, e.sigU, e.age);
        xml_escaped(out, e.ageDesc, sizeof e.ageDesc);  // XML text cannot carry its control byte
        out->text("\" />");
    } else if (mode == POS_BINARY) {
        // The fixed fields take 42 bytes, which leaves 13 for ageDesc and the POS_SYSTEMS counts
        // together; resizing either needs a new count here.
        head(out, kEpoch, 55);
        out->be32(e.towMs);
        angle_pair(out, e.lat * 10000.0);
        angle_pair(out, e.lon * 10000.0);
        angle_pair(out, e.hgt);
        out->be16(static_cast<uint16_t>(saturate_u(e.pdop * 10.0, UINT16_MAX)));
        // Thousandths: 1.234 becomes 1234, and 65.535 or more reads 65535.
        out->be16(static_cast<uint16_t>(saturate_u(e.sigE * 1000.0, UINT16_MAX)));
        out->be16(static_cast<uint16_t>(saturate_u(e.sigN * 1000.0, UINT16_MAX)));
        out->be16(static_cast<uint16_t>(saturate_u(e.sigU * 1000.0, UINT16_MAX)));
        // Real ages stop one below all ones, so a huge age cannot be read as a missing one; a NaN
        // age is not below 0 and gives 0.
        out->be32(e.age < 0 ? 0xFFFFFFFFu : saturate_u(e.age * 100.0, 0xFFFFFFFEu));  // all ones: no age
        out->bytes(e.ageDesc, sizeof e.ageDesc);
        out->u8(e.fixType);
        out->u8(e.subKind);
        out->bytes(n, POS_SYSTEMS);
    }
    return out->whole_since(mark);
}
