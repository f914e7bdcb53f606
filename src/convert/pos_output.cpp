// Position outputs: record selection, decoding into a position epoch, the
// document head, the time window and epoch filter with their counters, and
// the hand-off to the XML, binary, diagnostic and KML writers.
#include "convert/pos_output.h"

#include <cmath>
#include <cstring>

#include "convert/convert_buffer.h"
#include "convert/kml.h"
#include "rec35/rec35_convert.h"
#include "rec35/rec35_record.h"
#include "t01/dat_access.h"
#include "t01/t01_nav_readers.h"
#include "t01/t01_readers.h"
#include "t01/type_maps.h"

using namespace g17;

namespace {

constexpr uint32_t kWeekSeconds = 604800;
constexpr char kAgeDesc[6] = {0x01, 'R', 'T', 'K', 0, 0};  // the age descriptor: control byte, "RTK"

// The record types of each decoding road.
enum : int { kCompact29 = 56, kWhole29 = 57, kRec35 = 35, kRec33 = 33 };

// Position epoch read out of a DAT record 29.
PosEpoch epoch_of(const dat_rec29_t& rec)
{
    const uint8_t* d = rec.body;
    PosEpoch e{};
    e.week = dat_u2(d + R29_WEEK);
    e.towMs = dat_u4(d + R29_TIME);
    // Caps the count at DAT_REC29_MAX_SV, because later loops trust it and walk 3 bytes per entry
    // from e.list.
    e.entries = d[R29_NLIST] <= DAT_REC29_MAX_SV ? d[R29_NLIST] : DAT_REC29_MAX_SV;
    e.used = d[R29_NUSED];
    e.kind = d[R29_B12];
    e.fixType = d[R29_SOLUTION];
    e.subKind = d[R29_B14];
    e.lat = dat_r8(d + R29_LAT);
    e.lon = dat_r8(d + R29_LON);
    e.hgt = dat_r8(d + R29_HEIGHT);
    e.velN = dat_r8(d + R29_VEL);
    e.velE = dat_r8(d + R29_VEL + 8);
    e.velU = dat_r8(d + R29_VEL + 16);
    e.pdop = dat_r4(d + R29_SIGMA_RSS);  // the root sum of squares of HDOP and VDOP
    e.hdop = dat_r4(d + R29_DOPS);
    e.vdop = dat_r4(d + R29_DOPS + 4);
    e.sigN = dat_r4(d + R29_SIGMAS);
    e.sigE = dat_r4(d + R29_SIGMAS + 4);
    e.sigU = dat_r4(d + R29_SIGMAS + 8);
    e.age = dat_r4(d + R29_OPT_AGE);
    // Points into the record's own body, so the record must outlive the epoch; convert_position
    // keeps it on its stack for the whole call.
    e.list = d + R29_LIST;
    return e;
}

bool is_kml_type(uint8_t outputType)
{
    return outputType == T0X_OUT_KML || outputType == T0X_OUT_KMZ_TRACK || outputType == T0X_OUT_KMZ_POINTS ||
           outputType == T0X_OUT_KMZ_ELLIPSE;
}

// Decodes a position record into `rec`; for a record 35 also its horizontal
// error ellipse. False when the record is no position or does not decode.
bool decode_position(ConvertBuffer* cb, int recordType, uint32_t framedLength, const uint8_t* record,
                     dat_rec29_t* rec, double ellipse[3])
{
    uint8_t status = 0;
    std::memset(rec, 0, sizeof *rec);
    // A legacy stream's compact record keeps the sum of the record it expands
    // to: one that rebuilds into another record is refused.
    auto sum_refused = [cb] { return cb->legacyStream && !t01_frame_sum_ok(cb->scratch.buf, cb->scratch.count); };
    if (recordType == kCompact29) {
        // The expansion must run first: it is handed the scratch buffer whose sum sum_refused then
        // checks.
        if (t01_expand_r29_record(&cb->r29, record, framedLength, rec, &cb->scratch, &status) == 0 && !sum_refused())
            return true;
        convert_record_refused(cb);
        return false;
    }
    if (recordType == kWhole29) {
        uint16_t length = 0;
        const bool rebuilt = t01_expand_r29_orig(&cb->r29, record, framedLength, cb->scratch.buf,
                                                 sizeof cb->scratch.buf, &length, &status) == 0;
        // The raw expansion reports its length separately; the sum check and the record reader
        // below both take it from scratch.count, so it is set before either.
        cb->scratch.count = length;
        if (!rebuilt || sum_refused()) {
            convert_record_refused(cb);
            return false;
        }
        // A failed rebuild or sum goes through convert_record_refused, whereas a record that
        // merely does not read as a position just returns false.
        return readRec29BufferContent(&cb->scratch, rec) > 0;
    }
    // A record 35 is taken from its decoded form in cb->rec35, not from the raw bytes, so it must
    // have been decoded before this call.
    const auto* sub2 = static_cast<const rec35_sub2*>(cb->rec35.sub[rec35_slot_of(2)]);
    uint8_t err = 0;
    const rec35_sub2_position_t* master = nullptr;
    // Both calls signal failure with a non-zero result; the order ensures that master is used
    // below only after the last one succeeded.
    if (!sub2 || convert_rec35_sub2_to_rec29(sub2, rec, &err) ||
        from_rec35_sub2_get_master_position(sub2, &master, nullptr, &err))
        return false;
    // Only this road fills the ellipse; for the record 29 types the caller's zeros remain.
    from_rec35_sub2_covariance_calc_horz_error_ellipse(&master->poscov, &ellipse[0], &ellipse[1], &ellipse[2]);
    return true;
}

// A record 33 of sub-type 4: a spot record (types 7 and 12).
void write_spot(ConvertBuffer* cb, uint8_t outputType, uint32_t framedLength, const uint8_t* record, ConvertOut* out)
{
    t01_record_buf_t& buf = cb->scratch;
    const uint32_t n = framedLength < sizeof buf.buf ? framedLength : sizeof buf.buf;
    std::memcpy(buf.buf, record, n);
    buf.count = static_cast<uint16_t>(n);
    dat_rec33_t spot{};
    // The document head comes after this test, so a record 33 of another sub-type leaves the head
    // pending.
    if (readRec33BufferContent(&buf, &spot, 0) <= 0 || spot.body[0] != 4) return;
    pos_output_document_head(outputType, cb, out);
    // Widened to 64 bits because seconds above 4,294,967 no longer fit 32 bits as milliseconds;
    // such a time is held at UINT32_MAX instead of wrapping.
    const uint64_t ms = uint64_t{dat_u4(spot.body + 1)} * 1000;
    su_output_spot_epoch(ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms),
                         reinterpret_cast<const char*>(spot.body + 5), dat_r4(spot.body + 11),
                         outputType == T0X_OUT_POS_XML ? POS_XML : POS_BINARY, out);
    cb->pos.epochSeen = 1;
}

// Types 7 and 12 write every epoch, without the filter.
void write_epoch_record(ConvertBuffer* cb, uint8_t outputType, const PosEpoch& e, ConvertOut* out)
{
    PosEpochRecord r{};
    r.towMs = e.towMs;
    r.lat = e.lat * POS_RAD_PER_DEG;
    r.lon = e.lon * POS_RAD_PER_DEG;
    r.hgt = e.hgt;
    r.fixType = e.fixType;
    r.subKind = e.subKind;
    count_used_satellites(e, r.counts);
    r.pdop = e.pdop;
    r.sigE = e.sigE;
    r.sigN = e.sigN;
    r.sigU = e.sigU;
    // Only fix types 3 to 6, the RTK and wide-area RTK rows, keep their correction age; for others
    // -1 tells the record writer that there is none.
    r.age = e.fixType >= 3 && e.fixType <= 6 ? e.age : -1.0;
    std::memcpy(r.ageDesc, kAgeDesc, sizeof r.ageDesc);
    su_pos_output_epoch(r, outputType == T0X_OUT_POS_XML ? POS_XML : POS_BINARY, out);
    cb->pos.epochSeen = 1;
}

bool in_window(const ConvertPosState& pos, const PosEpoch& e)
{
    // Compares whole seconds with both ends included, so an epoch at 1000.9 s still passes a
    // window ending at 1000. The 64-bit product is needed because a 16-bit week times 604,800 can
    // exceed 32 bits.
    const uint64_t t = e.towMs / 1000 + uint64_t{e.week} * kWeekSeconds;
    return uint64_t{pos.windowStartWeek} * kWeekSeconds + pos.windowStartSecond <= t &&
           t <= uint64_t{pos.windowEndWeek} * kWeekSeconds + pos.windowEndSecond;
}

bool passes(const ConvertPosState& pos, const PosEpoch& e, bool inWindow)
{
    // The limits are strict: a PDOP equal to its limit fails. The horizontal sigma is the root sum
    // of squares, so 3 m east and 4 m north give 5 m and need a limit above 5.
    return (!pos.only3d || e.kind == 5) && e.pdop < pos.pdopLimit &&
           (pos.fixTypeFilter == 255 || pos.fixTypeFilter == e.fixType) && inWindow &&
           std::sqrt(double{e.sigE} * e.sigE + double{e.sigN} * e.sigN) < pos.sigmaLimit;
}

void count_epoch(uint32_t counts[POS_FIX_ROWS], const PosEpoch& e)
{
    const uint8_t row = get_position_enum(e.fixType, e.subKind);
    // Pairs without a row, such as fix type 7 with sub-kind 1, are left out, so the rows may add
    // up to fewer epochs than were handled.
    if (row < POS_FIX_ROWS) ++counts[row];
}

void convert_epoch(uint8_t outputType, ConvertBuffer* cb, int recordType, const PosEpoch& e, const double ellipse[3],
                   ConvertOut* out)
{
    ConvertPosState& pos = cb->pos;
    const bool inWindow = in_window(pos, e);
    // Counted ahead of the filter and for every output type, so it includes epochs that are
    // rejected afterwards.
    if (inWindow) ++pos.epochsInWindow;
    // Returns before the filter, so these types leave the accepted and rejected counters and the
    // first and last epoch times untouched.
    if (outputType == T0X_OUT_POS_XML || outputType == T0X_OUT_POS_BINARY) {
        write_epoch_record(cb, outputType, e, out);
        return;
    }
    if (!passes(pos, e, inWindow)) {
        count_epoch(pos.rejected, e);
        return;
    }
    switch (outputType) {
    case T0X_OUT_POSDIAG_CSV:
    case T0X_OUT_POSDIAG_TEXT: outputPosDiagFormat(outputType, cb, out, e); break;
    case T0X_OUT_KMZ_TRACK: outputKMZLine(cb, e, out); break;
    case T0X_OUT_KMZ_POINTS: outputKMZPoint(cb, e, out); break;
    default:
        // The record 29 types carry no error ellipse and write nothing here, yet their epochs
        // still count as accepted below.
        if (recordType == kRec35) outputKMZEllipse(cb, outputType, e, ellipse[0], ellipse[1], ellipse[2], out);
        break;
    }
    // Updated only after the writer has run, so the handle it was given still held the fix type of
    // the previous accepted epoch.
    pos.lastFixType = e.fixType;
    pos.lastSubKind = e.subKind;
    // Must precede the setting of epochSeen, or the first epoch time would never be stored.
    if (!pos.epochSeen) pos.firstEpochMs = e.towMs;
    pos.lastEpochMs = e.towMs;
    pos.epochSeen = 1;
    count_epoch(pos.accepted, e);
}

void convert_position(uint8_t outputType, ConvertBuffer* cb, int recordType, uint32_t framedLength,
                      const uint8_t* record, ConvertOut* out)
{
    if (recordType == kRec33) {
        if (outputType == T0X_OUT_POS_XML || outputType == T0X_OUT_POS_BINARY)
            write_spot(cb, outputType, framedLength, record, out);
        return;
    }
    if (recordType != kCompact29 && recordType != kWhole29 && (recordType != kRec35 || cb->rec35.subtype != 2))
        return;
    // Written before decoding, so a position record that then fails to decode has still opened the
    // document.
    pos_output_document_head(outputType, cb, out);
    dat_rec29_t rec;
    double ellipse[3] = {};
    if (!decode_position(cb, recordType, framedLength, record, &rec, ellipse)) return;
    convert_epoch(outputType, cb, recordType, epoch_of(rec), ellipse, out);
}

}  // namespace

void processPosRecord(uint8_t outputType, ConvertBuffer* cb, int recordType, uint32_t framedLength,
                      const uint8_t* record, ConvertOut* out)
{
    if (!cb || !out || !record) return;
    if (recordType != kCompact29 && recordType != kWhole29 && recordType != kRec35 && recordType != kRec33) return;
    // What a dropped record wrote must not have moved the state: a document
    // that lost its head or a folder's opening would not be whole.
    const ConvertPosState pos = cb->pos;
    const ConvertKmlState kml = cb->kml;
    const uint8_t headPending = cb->rinex.headerPending[HDR_FIRST];
    convert_position(outputType, cb, recordType, framedLength, record, out);
    // Puts back the position state, the KML state and the pending flag together, so the next
    // record that fits writes the head again if this one would have. Changes that decoding made to
    // cb->r29 stay.
    if (out->overflow) {
        cb->pos = pos;
        cb->kml = kml;
        cb->rinex.headerPending[HDR_FIRST] = headPending;
    }
}

void pos_output_document_head(uint8_t outputType, ConvertBuffer* cb, ConvertOut* out)
{
    // The flag makes repeated calls harmless: every position record calls this, but only the first
    // one that gets through writes the head.
    if (!cb->rinex.headerPending[HDR_FIRST]) return;
    const ConvertPosState& pos = cb->pos;
    // The reference height written to the document is raised by the antenna's APC height.
    const double refHeight = cb->refPosition[2] + cb->AntennaApcHeight;
    switch (outputType) {
    case T0X_OUT_POS_XML:
        // The opening tag must come before the file information that the fall-through writes;
        // closeXMLFile supplies the matching end tag.
        out->text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pos>");
        [[fallthrough]];
    case T0X_OUT_POS_BINARY: {
        const uint8_t mode = outputType == T0X_OUT_POS_XML ? POS_XML : POS_BINARY;
        su_pos_output_file_info(static_cast<uint16_t>(pos.fileWeek), pos.fileTimeMs, mode, out);
        if (cb->refPositionPresent)
            su_pos_output_reference(cb->refPosition[0], cb->refPosition[1], refHeight, mode, out);
        break;
    }
    case T0X_OUT_POSDIAG_CSV: outputPosDiagHeader(out); break;
    // Type 17 has no head text, but it still clears the pending flag below.
    case T0X_OUT_POSDIAG_TEXT: break;
    default:
        // Leaves the flag set, since nothing was written for a type that is no position output.
        if (!is_kml_type(outputType)) return;
        kml_document_head(cb, outputType, out);
        break;
    }
    cb->rinex.headerPending[HDR_FIRST] = 0;
}

void closeXMLFile(ConvertOut* out) { out->text("</pos>"); }

// ---- fix types

const char* const posString[32] = {
    "Autonomous", "DGNSS", "SBAS", "RTK Float", "RTK Fixed", "Wide Area RTK Float", "Wide Area RTK Fixed",
    "Service Level 1", "Service Level 2", "Service Level 3", "Service Level 2+3", "Service Level 2+4",
    "Service Level 4", "CDGPS", "Autonomous-Kalman", "DGNSS-Kalman", "SBAS-Kalman", "CDGPS-Kalman", "SBAS+-Kalman",
    "CDGPS+-Kalman", "Service Level 1-Kalman", "Precise Service", "Regional Service Coarse", "Regional Service Fine",
    "INS - Autonomous", "INS - DGNSS", "INS - RTK", "INS - SBAS", "INS - Precise Service-Carrier",
    "INS - Precise Service-Code", "INS - Satellite Service-Precise", "Unknown",
};

uint8_t get_position_enum(uint8_t fixType, uint8_t subKind)
{
    // Fix type 7 (service levels) by sub-kind; sub-kind 1 has no row.
    static constexpr uint8_t kServiceLevelRows[8] = {7, POS_NO_ROW, 8, 9, 10, 11, 12, 20};
    if (fixType <= 6) return fixType;
    if (fixType == 7) return subKind < 8 ? kServiceLevelRows[subKind] : POS_NO_ROW;
    // Fix types 8 to 14 follow the service-level rows: 8 becomes 13, "CDGPS", and 14 becomes 19.
    if (fixType <= 14) return static_cast<uint8_t>(fixType + 5);
    // The shift grows by one because row 20 belongs to fix type 7 with sub-kind 7: 15 becomes 21,
    // "Precise Service", and 24 becomes 30, the last counted row.
    if (fixType <= 24) return static_cast<uint8_t>(fixType + 6);
    return POS_NO_ROW;
}

int get_position_enum_string(uint8_t row, char* text, size_t size)
{
    const int known = row < POS_FIX_ROWS;
    // Row 31 of the table is "Unknown", which also serves 255. Without a buffer the result still
    // tells whether the row is known.
    if (text && size) std::snprintf(text, size, "%s", posString[known ? row : POS_FIX_ROWS]);
    return known;
}

// ---- epoch helpers

int used_satellite_system(const uint8_t entry[3])
{
    if (!(entry[2] & 0x02)) return -1;
    return map_RT_SatType_to_coreBuild_sat_type(entry[1]);
}

void count_used_satellites(const PosEpoch& e, uint8_t counts[POS_SYSTEMS])
{
    // Record order GPS, GLONASS, SBAS, Galileo, BeiDou, QZSS, IRNSS, by system number.
    static constexpr int kSlot[7] = {0, 2, 1, 3, 5, 4, 6};
    std::memset(counts, 0, POS_SYSTEMS);
    for (int k = 0; k < e.entries; ++k) {
        const int system = used_satellite_system(e.list + 3 * k);
        // Drops unused entries (-1) and systems above 6. The slot table reorders the rest: GLONASS
        // is system 2 but is counted in slot 1.
        if (system >= 0 && system < 7) ++counts[kSlot[system]];
    }
}

double pos_speed_kmh(const PosEpoch& e)
{
    // Includes the vertical part: 3 m/s north, 4 m/s east and none up give 5 m/s, or 18 km/h.
    return std::sqrt(e.velN * e.velN + e.velE * e.velE + e.velU * e.velU) * 3.6;
}

// East is the first argument, so the angle runs clockwise from north: due east gives 90 and due
// west -90.
double pos_heading_deg(const PosEpoch& e) { return std::atan2(e.velE, e.velN) / POS_RAD_PER_DEG; }

// ---- time

void getUTCorGPStime(uint16_t week, uint32_t towMs, ConvertLeapSecond* leap, uint8_t utc, int8_t* utcOffset,
                     int16_t* year, uint8_t* month, uint8_t* day, uint8_t* hour, uint8_t* minute, double* seconds)
{
    double s = towMs * 0.001;
    int8_t offset = 0;
    // Without a UTC request or a leap-second state the offset stays 0. The unwrapping below adds
    // 256 until the event is at most 128 weeks behind: event week 137 at epoch week 2200 becomes
    // 2185.
    if (utc && leap) {
        // The event week comes in 8 bits: unwrap it near the epoch's week.
        while (static_cast<int16_t>(week - leap->eventWeek) > 128)
            leap->eventWeek = static_cast<uint16_t>(leap->eventWeek + 256);
        // An epoch exactly at the event second already takes the new offset.
        const bool before = week < leap->eventWeek || (week == leap->eventWeek && leap->eventSecond > s);
        offset = before ? leap->offsetBefore : leap->offsetAfter;
    }
    s -= offset;
    int64_t w = week;
    // Subtracting the offset can cross the start of the week: second 5 of week 2000 less 18
    // becomes second 604,787 of week 1999.
    if (s < 0) {
        s += kWeekSeconds;
        --w;
    }
    // JULIAN takes whole seconds, so the fraction is split off here and added back to the seconds
    // afterwards.
    const double whole = std::floor(s);
    const int64_t total = w * kWeekSeconds + static_cast<int64_t>(whole);
    // Held within 32 bits: in week 0 the borrowed week makes the total negative, and it becomes 0.
    const uint32_t gps = total < 0 ? 0 : total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    uint8_t mon = 0, weekday = 0, second = 0;
    uint16_t dayOfYear = 0;
    JULIAN(gps, 0, year, &mon, day, &weekday, hour, minute, &second, &dayOfYear);
    *month = static_cast<uint8_t>(mon + 1);
    *seconds = second + (s - whole);
    *utcOffset = offset;
}

PosTime pos_epoch_time(ConvertBuffer* cb, uint16_t week, uint32_t towMs)
{
    PosTime t{};
    if (cb->leap.valid) {
        getUTCorGPStime(week, towMs, &cb->leap, 1, &t.utcOffset, &t.year, &t.month, &t.day, &t.hour, &t.minute,
                        &t.seconds);
        return t;
    }
    // Before the stream's UTC parameters: the leap seconds in force at the
    // epoch's date, so that times do not step back when they arrive.
    const int8_t leap = gps_utc_leap_seconds(int64_t{week} * kWeekSeconds + towMs / 1000);
    // Equal offsets before and after make the event time irrelevant, and using the epoch's own
    // week keeps the unwrapping loop from running. The temporary leaves cb->leap unchanged.
    ConvertLeapSecond table{0, week, leap, leap, 1};
    getUTCorGPStime(week, towMs, &table, 1, &t.utcOffset, &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.seconds);
    return t;
}
