// Record conversion: joins and decodes record 35, takes the settings of text
// records, and dispatches each record by output type and record type to the
// road that writes it. Every writer appends to the record's ConvertOut; a
// record whose output does not fit is dropped whole with status 15.
#include "convert/binex.h"
#include "convert/convert_internal.h"
#include "convert/pos_output.h"
#include "convert/rinex_obs.h"
#include "rec35/rec35_transport.h"
#include "t01/type_maps.h"

namespace {

// Output types of each road, in the order the dispatch tries them.
constexpr uint32_t kObservationTypes = output_types({1, 2, 5, 6, 15, 21, 22});  // and every type in a scan pass
constexpr uint32_t kGpsNavigationTypes = output_types({1, 3, 5, 20, 21, 22});   // record 21
constexpr uint32_t kIonCopyTypes = output_types({1, 3, 5, 20, 21, 22});         // record 15 kept for the header
constexpr uint32_t kLeapSecondTypes = output_types({8, 9, 10, 11, 16, 17, 24});  // record 15 as leap-second state
constexpr uint32_t kRec28Types = output_types({1, 4, 5, 13, 19, 20, 21, 22});   // record 28 by sub-type
constexpr uint32_t kPositionTypes = output_types({7, 8, 10, 11, 12, 16, 17, 24});
constexpr uint32_t kRec32Types = output_types({1, 5, 13, 19, 20, 21, 22});      // record 32 kept for the header
// Compact record families the outputs other than type 18 expand.
constexpr uint16_t kExpandedFamilies = key_bit(KEY_R27) | key_bit(KEY_R29);

// The record as the dispatch sees it: its own type, and for record 35 the
// keys of a whole, decoded record (type 35) or nothing yet (type 0).
struct Dispatched {
    uint8_t type;
    int joined;
    int64_t subtype, subsubtype;
    int rec35;  // a piece of record 35: 0 pieces missing, 35 the record read whole (a schema record too),
                // -1 the record dropped (a piece refused, a delta record waiting for its key, a decoding error)
};

Dispatched join_rec35(ConvertBuffer* cb)
{
    Dispatched d{cb->record.buf[2], cb->record.buf[2], 0, 0, 0};
    uint8_t err = 0;
    uint16_t fill = cb->record.count;
    const int16_t r = extract_record_35_zip_ByByte(cb->record.buf, &fill, &cb->rec35, &cb->rec35State.transport,
                                                   d.type, &err);
    if (d.type != 35) return d;
    d.joined = 0;
    d.rec35 = r == 0 ? 0 : -1;
    if (r != 35) return d;
    int16_t type = -1;
    int32_t length = 0;
    err = 0;
    readRec35BufferContent(&cb->rec35State, &cb->rec35, &type, &length, &err);
    if (err == REC35_AWAITING_KEY) t01_key_wait_count(&cb->keyWait);  // counted once a loss was noted
    if (!err && type >= 0) d.rec35 = 35;
    if (type == 35 && !err) {
        d.joined = 35;
        d.subtype = cb->rec35.subtype;
        d.subsubtype = cb->rec35.subsubtype;
    }
    return d;
}

const rec35_sub9* rec35_measurements(const ConvertBuffer* cb)
{
    return static_cast<const rec35_sub9*>(cb->rec35.sub[rec35_slot_of(9)]);
}

// Observation road: a compact record 27 through the expanders, a record 35
// subtype 9 through t04_convert_measurements; the RINEX header start goes in
// front of the first epoch text.
void convert_observations(ConvertBuffer* cb, ConvertOut* out, const Dispatched& d, uint8_t outputType)
{
    RinexObsState& rinex = cb->rinex;
    // The BINEX output type writes BINEX epochs whatever the caller's mode:
    // RINEX epoch lines there would have no header and no reader.
    if (outputType == T0X_OUT_BINEX) rinex.expand.mode = 2;
    const size_t mark = out->length();
    rinex.out = out;
    if (d.joined == 35) {
        if (const rec35_sub9* m = rec35_measurements(cb)) t04_convert_measurements(m, out, &rinex);
    } else {
        uint32_t tow = 0;
        if (const uint16_t plain = expand_rec27(cb, &rinex.expand, &tow)) out->bytes(cb->scratch.buf, plain);
    }
    rinex.out = nullptr;
    if (rinex.w.status && !cb->status) cb->status = rinex.w.status;  // an epoch the writer could not read
    const bool rinexMode = rinex.expand.mode == 1 || rinex.expand.mode == 3;
    if (out->length() == mark || outputType == T0X_OUT_BINEX || !rinexMode || !rinex.headerPending[HDR_OBS] ||
        rinex.scanPass)
        return;
    uint8_t header[T0X_OBS_HEADER_ROOM];
    ConvertOut h(header, sizeof header);
    writeObsRINEXHeader(&h, &rinex, cb->AntennaType, 0.0, cb->AntennaSerialNumber, observerName, agencyName,
                        cb->RefStationName, cb->RefStationCode, cb->headerTime);
    if (h.overflow)
        out->overflow = true;
    else
        out->insert(mark, header, h.length());
    if (out->ok()) rinex.headerPending[HDR_OBS] = 0;  // a dropped record leaves the header pending
}

void dispatch(ConvertBuffer* cb, ConvertOut* out, const Dispatched& d, uint8_t outputType)
{
    if (outputType == T0X_OUT_T01) {
        repack_record(cb, out, d.rec35);
        return;
    }
    const bool observation = isRecordObsType(static_cast<uint8_t>(d.joined), static_cast<uint64_t>(d.subtype),
                                             static_cast<uint64_t>(d.subsubtype));
    if (observation && (serves(kObservationTypes, outputType) || cb->rinex.scanPass == 1))
        convert_observations(cb, out, d, outputType);
    if (outputType == T0X_OUT_BINEX && !observation) convert_binex_ephemeris(cb, out);
    if (d.type == 21 && serves(kGpsNavigationTypes, outputType)) {
        convert_gps_navigation(cb, out, outputType);
        return;
    }
    if (d.type == 15 && serves(kIonCopyTypes, outputType)) {
        keep_rec15(cb);
        return;
    }
    if (d.type == 15 && serves(kLeapSecondTypes, outputType)) {
        take_leap_second(cb);
        return;
    }
    if (d.type == 28 && serves(kRec28Types, outputType)) {
        convert_rec28_navigation(cb, out, outputType);
        return;
    }
    if (serves(kPositionTypes, outputType)) {
        processPosRecord(outputType, cb, d.joined, cb->record.count, cb->record.buf, out);
        return;
    }
    if (d.type == 32 && serves(kRec32Types, outputType)) keep_rec32(cb);
}

}  // namespace

uint16_t expand_rec27(ConvertBuffer* cb, const r27_output_config_t* config, uint32_t* towMs)
{
    uint16_t length = 0;
    r27_time_t time{};
    const t01_record_buf_t& rec = cb->record;
    if (t01_expand_convert(rec.buf[2], rec.buf, rec.count, cb->scratch.buf, sizeof cb->scratch.buf, &length,
                           &cb->r27Convert[0], &cb->r27Convert[1], &time, config) != R27_OK) {
        convert_record_refused(cb);
        return 0;
    }
    *towMs = time.tow;
    return length;
}

void convert_record_refused(ConvertBuffer* cb)
{
    convert_note_loss(cb, cb->packetAt);
    if (cb->legacyStream && !cb->status) {
        cb->status = T01_CHECKSUM_ERROR;
        cb->statusAt = cb->packetAt;
    }
}

void convert_note_loss(ConvertBuffer* cb, long long at)
{
    t01_key_wait_loss(&cb->keyWait, KEY_ALL_FAMILIES, at, &cb->rec35State.transport);
    ++cb->losses;
}

void processT01ConvertRecord(ConvertBuffer* cb, ConvertOut* out, uint8_t outputType)
{
    if (cb->record.count < 4) return;
    // After a loss a delta record waits for its key record: of records 27 and
    // 29, which the other outputs expand, and under type 18, which copies
    // every record, of every family.
    const uint16_t families = outputType == T0X_OUT_T01 ? KEY_ALL_FAMILIES : kExpandedFamilies;
    if (!t01_key_wait_admit(&cb->keyWait, cb->record.buf, cb->record.count, families)) return;
    const size_t mark = out->length();
    const Dispatched d = join_rec35(cb);
    if (d.type == 16 && cb->record.buf[3] == 0xC7) apply_text_settings(cb);
    dispatch(cb, out, d, outputType);
    if (out->overflow) {  // the record's output does not fit: none of it goes out
        out->rewind(mark);
        cb->status = T01_REFUSED_RECORD;
    }
}

int t04_convert_measurements(const rec35_sub9* measurements, ConvertOut* out, RinexObsState* state)
{
    ConvertOut* saved = state->out;
    state->out = out;
    switch (state->expand.mode) {
    case 1:
    case 3: RINEXparseRec35sub9(measurements, state); break;
    case 2: BINEXparseRec35sub9(measurements, state); break;
    default: break;
    }
    state->out = saved;
    return 0;
}
