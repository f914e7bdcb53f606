// T01 record dispatcher: expands a compact record, checks the frame, hands
// the record to the reader of its type and thins epochs out.
#include "t01/t01_process.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "rec35/rec35_convert.h"
#include "rec35/rec35_state.h"
#include "t01/dat_access.h"
#include "t01/decimate.h"
#include "t01/fields.h"
#include "t01/r17_gen1.h"
#include "t01/r17_gen2.h"
#include "t01/t01_expand.h"
#include "t01/t01_nav_readers.h"
#include "t01/t01_readers.h"
#include "t01/t0x_internal.h"
#include "t01/t0x_reader.h"

namespace {

constexpr uint8_t ETX = 0x03;
// STX, length, type, two sum bytes, ETX: the shortest frame that has a sum.
constexpr uint16_t kFrameMin = 6;

enum class Expander : uint8_t {
    Copy, None, R27Delta36, R27Delta37, R27Full, R27Mini, R40, R11, R11Orig, R29, R29Orig,
    R17Gen1, R17Gen1Orig, R17Gen2, R17Gen2Orig, R25,
};

enum class Decimation : uint8_t { None, Position, Measurement };

struct DispatchRow {
    uint8_t t01Type;
    Expander expander;
    int16_t datType;
};

// Compact types and the DAT type they rebuild; every other type is copied and
// keeps its own number (or none, below).
constexpr DispatchRow kCompact[] = {
    {36, Expander::R27Delta36, 27}, {37, Expander::R27Delta37, 27}, {38, Expander::R27Full, 27},
    {39, Expander::R27Mini, 27},    {41, Expander::R40, 40},        {54, Expander::R11, 11},
    {55, Expander::R11Orig, 11},    {56, Expander::R29, 29},        {57, Expander::R29Orig, 29},
    {66, Expander::R17Gen1, 17},    {74, Expander::R17Gen1, 17},    {67, Expander::R17Gen1Orig, 17},
    {75, Expander::R17Gen1Orig, 17}, {68, Expander::R17Gen2, 17},   {76, Expander::R17Gen2, 17},
    {69, Expander::R17Gen2Orig, 17}, {77, Expander::R17Gen2Orig, 17}, {84, Expander::R25, 25},
    {85, Expander::R25, 25},        {86, Expander::R25, 25},
};

// Plain types with a reader (90 has none: its DAT type comes with result 0).
constexpr bool plain_with_dat_type(int type)
{
    switch (type) {
    case 5: case 11: case 12: case 14: case 15: case 16: case 17: case 19: case 21: case 22: case 23: case 24:
    case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 33: case 34: case 40: case 90:
    case 98: case 99:
        return true;
    default:
        return false;
    }
}

constexpr DispatchRow find_row(int type)
{
    for (const DispatchRow& r : kCompact)
        if (r.t01Type == type) return r;
    if (type == 35) return {35, Expander::None, 35};
    return {static_cast<uint8_t>(type), Expander::Copy, static_cast<int16_t>(plain_with_dat_type(type) ? type : -1)};
}

// Every record type's row, indexed by type: built once, at compile time.
constexpr std::array<DispatchRow, 256> kRows = [] {
    std::array<DispatchRow, 256> rows{};
    for (int t = 0; t < 256; ++t) rows[t] = find_row(t);
    return rows;
}();

DispatchRow row_of(int type) { return type >= 0 && type < 256 ? kRows[type] : find_row(type); }

constexpr Decimation decimation_of(int datType)
{
    switch (datType) {
    case 11: case 29: return Decimation::Position;
    case 17: case 27: return Decimation::Measurement;
    default: return Decimation::None;
    }
}

uint16_t head_length(const uint8_t* b, bool with_high_byte)
{
    return static_cast<uint16_t>(b[1] + (with_high_byte ? 256 * b[3] : 0));
}

void set_count(t01_record_buf_t* rec, unsigned n)
{
    rec->count = static_cast<uint16_t>(std::min<unsigned>(n, T01_RECORD_MAX));
}

// Count of a rebuilt record 17 or 117: byte 1, plus 256 for type 117.
void set_r17_count(t01_expand_t* st)
{
    const uint8_t* b = st->expandedRecord.buf;
    set_count(&st->expandedRecord, b[1] + (b[2] == 117 ? 256u : 0u));
}

// Record-27 and record-29 expanders: count from bytes 1 and 3.
void set_long_count(t01_expand_t* st) { set_count(&st->expandedRecord, head_length(st->expandedRecord.buf, true)); }
void set_short_count(t01_expand_t* st) { set_count(&st->expandedRecord, st->expandedRecord.buf[1]); }

void expand_r27_delta(t01_expand_t* st, uint8_t type, uint8_t verify, uint8_t* status)
{
    uint16_t len = 0;
    r27_time_t time{};
    t01_expand_r27_delta(type, st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf, T01_RECORD_MAX, &len,
                         &st->r27State[0], &st->r27State[1], &time, verify, status);
    set_long_count(st);
}

// Runs a codec that returns 1 on success; a failure without a status of its
// own becomes status 1.
void check_success(int ok, uint8_t* status)
{
    if (!ok && !*status) *status = 1;
}

int read_by_type(t01_expand_t* st, int datType)
{
    const t01_record_buf_t* rec = &st->expandedRecord;
    switch (datType) {
    case 5: return readRec5Buffer(rec, st);
    case 11: return readRec11Buffer(rec, st);
    case 12: return readRec12Buffer(rec, st);
    case 14: case 22: case 23: case 24: return readRec_14_22_23_24_Buffer(rec, st);
    case 15: return readRec15Buffer(rec, st);
    case 16: return readRec16Buffer(rec, st);
    case 17: return readRec17Buffer(rec, st, &st->rec17Work);
    case 19: return readRec19Buffer(rec, st, &st->rec19Work);
    case 21: return readRec21Buffer(rec, st);
    case 25: return readRec25Buffer(rec, st);
    case 26: return readRec26Buffer(rec, st, st->remap_compass_old_to_icd);
    case 27:
        return readRec27Buffer(rec, st, &st->rec27Work, st->dopplerControl, st->remap_compass_old_to_icd,
                               st->rec27ReaderOption);
    case 28: return readRec28Buffer(rec, st, st->remap_compass_old_to_icd);
    case 29: return readRec29Buffer(rec, st, st->remap_compass_old_to_icd);
    case 30: return readRec30Buffer(rec, st);
    case 31: return readRec31Buffer(rec, st);
    case 32: return readRec32Buffer(rec, st);
    case 33: return readRec33Buffer(rec, st, st->remap_compass_old_to_icd);
    case 34: return readRec34Buffer(rec, st);
    case 40: return readRec40Buffer(rec, st);
    case 98: return readRec98Buffer(rec, st);
    case 99: return readRec99Buffer(rec, st);
    default: return 0;  // 90 and the types without a DAT record
    }
}

// Interval in milliseconds as each record family rounds it.
int32_t interval_ms(float seconds, int datType)
{
    if (datType == 27 || datType == 29) return static_cast<int32_t>(seconds * 1000.0 + 0.5);
    return static_cast<int32_t>(seconds * 1000.0);
}

// Decimation of an epoch record just filled: true when it is kept.
bool keep_epoch(t01_expand_t* st, int datType)
{
    const Decimation group = decimation_of(datType);
    const float interval = group == Decimation::Position ? st->positionInterval : st->measurementInterval;
    if (!(interval > 0)) return true;
    const int32_t ms = interval_ms(interval, datType);
    void* slot = st->datSlots[dat_slot_of(datType)];
    if (!slot) return true;
    switch (datType) {
    case 11: return cleanRec11(&st->rclean, static_cast<const dat_rec11_t*>(slot), ms) != 0;
    case 17: return cleanRec17(&st->rclean, static_cast<dat_rec17_t*>(slot), ms, &st->rec17FlagTable) != 0;
    case 27: return cleanRec27(&st->rclean, static_cast<dat_rec27_t*>(slot), ms) != 0;
    case 29: return cleanRec29(&st->rclean, static_cast<const dat_rec29_t*>(slot), ms) != 0;
    default: return true;
    }
}

// A record 30 of sub-type 0 marks a restart of the receiver's first-generation
// record-17 compressor; the first one of the stream is its start.
void apply_rec30_rule(t01_expand_t* st)
{
    const auto* header = static_cast<const dat_header_t*>(st->datSlots[SLOT_HEADER]);
    if (!header || header->sub_or_length_hi != 0) return;
    if (st->skipFirstRec30Reset)
        st->skipFirstRec30Reset = 0;
    else {
        expand_r17_init(&st->r17Gen1State);
        t01_key_wait_restarted(&st->keyWait, KEY_R17_GEN1);
    }
}

// Decimation of the epoch record a reader has just filled: a dropped epoch
// gives result 0, a kept one counts in its group.
int decimate(t01_expand_t* st, int datType, int result)
{
    if (result <= 0 || decimation_of(datType) == Decimation::None) return result;
    if (!keep_epoch(st, datType)) return 0;
    if (decimation_of(datType) == Decimation::Position)
        ++st->positionKept;
    else
        ++st->measurementKept;
    return result;
}

// A decoded key or delta record 35 of subtype 2 or 9 into DAT record 29 or
// 27; the DAT length, or 0 (no DAT type) for a schema record, a position
// record without a master position, or no slot to fill.
int convert_rec35(t01_expand_t* st, const rec35_t* rec, int16_t* datType)
{
    *datType = -1;
    if (rec->subsubtype != 1 && rec->subsubtype != 2) return 0;
    auto* header = static_cast<dat_header_t*>(st->datSlots[SLOT_HEADER]);
    const int to = rec->subtype == 2 ? 29 : 27;
    void* slot = st->datSlots[dat_slot_of(to)];
    const void* sub = rec->sub[rec35_slot_of(rec->subtype)];
    if (!header || !slot || !sub) return 0;
    uint8_t err = 0;
    int length;
    if (to == 29) {
        if (convert_rec35_sub2_to_rec29(static_cast<const rec35_sub2*>(sub), static_cast<dat_rec29_t*>(slot), &err))
            return 0;
        length = g17::r29_dat_length(static_cast<const dat_rec29_t*>(slot));
    } else {
        if (convert_rec35_sub9_to_rec27(static_cast<const rec35_sub9*>(sub), static_cast<dat_rec27_t*>(slot),
                                        st->sub9ConvertOption, &err))
            return 0;
        length = g17::r27_dat_length(static_cast<const dat_rec27_t*>(slot));
    }
    g17::dat_set_header(header, static_cast<uint8_t>(to), length, length >> 8);
    *datType = static_cast<int16_t>(to);
    return length;
}

}  // namespace

void processTypeXX(t01_expand_t* st)
{
    const uint16_t n = std::min<uint16_t>(st->rawRecord.count, T01_RECORD_MAX);
    t01_copy(t01_record_begin(&st->expandedRecord, &st->expandedExtent, n), st->rawRecord.buf, n);
}

void processType36(t01_expand_t* st, uint8_t verify, uint8_t* status) { expand_r27_delta(st, 36, verify, status); }
void processType37(t01_expand_t* st, uint8_t verify, uint8_t* status) { expand_r27_delta(st, 37, verify, status); }

void processType38(t01_expand_t* st, uint8_t verify, uint8_t* status)
{
    uint16_t len = 0;
    r27_time_t time{};
    t01_expand_r27_full(st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf, T01_RECORD_MAX, &len,
                        &st->r27State[0], &st->r27State[1], &time, verify, status);
    set_long_count(st);
}

void processType39(t01_expand_t* st, uint8_t verify, uint8_t* status)
{
    uint16_t len = 0;
    r27_time_t time{};
    t01_expand_r27_mini(st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf, T01_RECORD_MAX, &len,
                        &st->r27State[0], &st->r27State[1], &time, verify, status);
    set_long_count(st);
}

void processType41(t01_expand_t* st, uint8_t* status)
{
    // The record-40 expander has no status of its own.
    check_success(t01_expand_r40(&st->r40State, st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf,
                                 T01_RECORD_MAX),
                  status);
    set_short_count(st);
}

void processType54(t01_expand_t* st, uint8_t verify, uint8_t* status)
{
    check_success(t01_expand_r11(&st->r11State, st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf,
                                 T01_RECORD_MAX, status, verify),
                  status);
    set_short_count(st);
}

void processType55(t01_expand_t* st, uint8_t verify, uint8_t* status)
{
    check_success(t01_expand_r11_orig(&st->r11State, st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf,
                                      T01_RECORD_MAX, status, verify),
                  status);
    set_short_count(st);
}

void processType56(t01_expand_t* st, uint8_t* status)
{
    uint16_t len = 0;
    t01_expand_r29(&st->r29State, st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf, T01_RECORD_MAX, &len,
                   status);
    set_long_count(st);
}

void processType57(t01_expand_t* st, uint8_t* status)
{
    uint16_t len = 0;
    t01_expand_r29_orig(&st->r29State, st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf, T01_RECORD_MAX,
                        &len, status);
    set_long_count(st);
}

void processType66_74(t01_expand_t* st, uint8_t verify, uint8_t* status)
{
    check_success(expand_r17(&st->r17Gen1State, st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf,
                             T01_RECORD_MAX, status, verify),
                  status);
    set_r17_count(st);
}

void processType67_75(t01_expand_t* st, uint8_t verify, uint8_t* status)
{
    check_success(expand_r17_original(&st->r17Gen1State, st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf,
                                      T01_RECORD_MAX, status, verify),
                  status);
    set_r17_count(st);
}

void processType68_76(t01_expand_t* st, uint8_t verify, uint8_t* status)
{
    check_success(t01_expand_r17(&st->r17State, st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf,
                                 T01_RECORD_MAX, status, verify),
                  status);
    set_r17_count(st);
}

void processType69_77(t01_expand_t* st, uint8_t verify, uint8_t* status)
{
    check_success(t01_expand_r17_orig(&st->r17State, st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf,
                                      T01_RECORD_MAX, status, verify),
                  status);
    set_r17_count(st);
}

void processType84_85_86(t01_expand_t* st, uint8_t* status)
{
    // The record-25 expander reports failure by its result only.
    if (!t01_expand_r25(&st->r25State, st->rawRecord.buf, T01_RECORD_MAX, st->expandedRecord.buf, T01_RECORD_MAX))
        *status = 1;
    set_short_count(st);
}

int readRec35Buffer(t01_expand_t* st, int16_t* datType, uint8_t* status)
{
    auto* rec = static_cast<rec35_t*>(st->datSlots[SLOT_REC35]);
    *datType = -1;
    if (!rec) {
        *status = T01_REC35_ERROR;
        return 0;
    }
    int16_t type = -1;
    int32_t length = 0;
    uint8_t err = 0;
    readRec35BufferContent(&st->rec35State, rec, &type, &length, &err);
    if (err == REC35_AWAITING_KEY && st->keyWait.lossSeen) {  // a delta record after a loss: skipped
        t01_key_wait_count(&st->keyWait);
        return 0;
    }
    if (err || type < 0) {
        *status = T01_REC35_ERROR;  // the record-35 layer has printed its own code
        return 0;
    }
    if ((rec->subtype == 2 && st->convertSub2ToRec29) || (rec->subtype == 9 && st->convertSub9ToRec27))
        return convert_rec35(st, rec, datType);
    *datType = type;
    if (type != 35) return 0;
    if (auto* header = static_cast<dat_header_t*>(st->datSlots[SLOT_HEADER]))
        *header = dat_header_t{0x74, 0, 0, 35};
    return length;
}

int processT01Record(t01_expand_t* st, uint8_t, int16_t* datType, uint8_t* status)
{
    // The expanded record starts empty: the bytes an earlier record may have
    // left are cleared (for a copied record, only those behind it).
    auto clear_expanded = [st] {
        t01_clear(st->expandedRecord.buf, std::min<size_t>(st->expandedExtent, sizeof st->expandedRecord.buf));
        st->expandedExtent = 0;
        st->expandedRecord.count = 0;
        st->expandedRecord.overflow = 0;
    };
    *status = 0;
    *datType = -1;
    // A plain frame the legacy assembler checked needs no second sum check.
    const bool sumChecked = st->rawSumChecked;
    st->rawSumChecked = 0;

    const int type = st->lastRecordType;
    // A record 35, and the record 29 or 27 converted from one, is passed on
    // undecimated: decimation thins the epoch records the receiver wrote.
    if (type == 35) {
        clear_expanded();
        return readRec35Buffer(st, datType, status);
    }

    const bool packed = st->packetMode == 5;
    const uint8_t verify = packed ? 0 : 1;
    const DispatchRow row = row_of(type);
    // After a loss a delta record waits for its codec's key record: it is
    // skipped (counted), not refused. Record-19 events are delta-coded among
    // themselves. A measurement epoch skipped is a gap the next epoch of its
    // record (from another codec, it may be) derives no Doppler across.
    const bool compact = row.expander != Expander::Copy && row.expander != Expander::None;
    if ((compact || type == 19) && !t01_key_wait_admit(&st->keyWait, st->rawRecord.buf, st->rawRecord.count)) {
        if (row.datType == 17) t01_restart_epoch_stores(&st->rec17Work, nullptr);
        if (row.datType == 27) t01_restart_epoch_stores(nullptr, &st->rec27Work);
        return 0;
    }
    // A record refused by its expander or its frame checks is lost: a compact
    // one leaves its codec a record behind the writer's, a measurement epoch
    // leaves a gap no Doppler may span, and a damaged record may be any of
    // them.
    auto refuse = [&](uint8_t code) {
        *status = code;
        t0x_note_loss(st, st->legacyStream ? st->framer.recordAt : st->blockStart);
        return 0;
    };
    // The record-27 and record-29 expanders write their record from the
    // start and nothing past it, so only what an earlier record left behind
    // it needs clearing, once it is written; every other expander may write
    // anywhere in the record's room.
    const bool r27 = row.expander == Expander::R27Delta36 || row.expander == Expander::R27Delta37 ||
                     row.expander == Expander::R27Full || row.expander == Expander::R27Mini;
    const bool fromStart = r27 || row.expander == Expander::R29 || row.expander == Expander::R29Orig;
    const uint16_t before = st->expandedExtent;
    if (row.expander != Expander::Copy && !fromStart) clear_expanded();
    if (fromStart) {
        st->expandedRecord.count = 0;
        st->expandedRecord.overflow = 0;
    }
    if (row.expander != Expander::Copy && row.expander != Expander::None) st->expandedExtent = T01_RECORD_MAX;
    switch (row.expander) {
    case Expander::Copy: processTypeXX(st); break;
    case Expander::None: break;
    case Expander::R27Delta36: processType36(st, verify, status); break;
    case Expander::R27Delta37: processType37(st, verify, status); break;
    case Expander::R27Full: processType38(st, verify, status); break;
    case Expander::R27Mini: processType39(st, verify, status); break;
    case Expander::R40: processType41(st, status); break;
    case Expander::R11: processType54(st, verify, status); break;
    case Expander::R11Orig: processType55(st, verify, status); break;
    case Expander::R29: processType56(st, status); break;
    case Expander::R29Orig: processType57(st, status); break;
    case Expander::R17Gen1: processType66_74(st, verify, status); break;
    case Expander::R17Gen1Orig: processType67_75(st, verify, status); break;
    case Expander::R17Gen2: processType68_76(st, verify, status); break;
    case Expander::R17Gen2Orig: processType69_77(st, verify, status); break;
    case Expander::R25: processType84_85_86(st, status); break;
    }
    if (*status) return refuse(T01_BAD_CHECKSUM);  // any failed expansion
    if (fromStart) {
        const uint16_t n = st->expandedRecord.count;
        if (before > n) t01_clear(st->expandedRecord.buf + n, std::min<size_t>(before, T01_RECORD_MAX) - n);
        st->expandedExtent = n;
    }

    // Frame checks, the length first so that the ETX and the sum are read
    // inside the record.
    const t01_record_buf_t& rec = st->expandedRecord;
    if (rec.count < kFrameMin) return refuse(T01_BAD_LENGTH);
    if (rec.buf[rec.count - 1] != ETX) return refuse(T01_BAD_ETX);
    // The record-27 expanders compute the sum of the record they write.
    if (!packed && !(sumChecked && row.expander == Expander::Copy) && !r27 && !t01_frame_sum_ok(rec.buf, rec.count))
        return refuse(T01_CHECKSUM_ERROR);

    int result = read_by_type(st, row.datType);
    if (result == T01_READ_WITHHELD) {  // an epoch after a loss whose Dopplers the loss changed
        t01_key_wait_count(&st->keyWait);
        *datType = row.datType;
        return 0;
    }
    if (result == T01_READ_REFUSED) {
        *status = T01_CHECKSUM_ERROR;
        return 0;
    }
    *datType = row.datType;
    result = decimate(st, row.datType, result);
    if (type == 30 && result > 0) apply_rec30_rule(st);
    return result;
}

namespace {
int16_t convert_entry(t01_expand_t* st, uint8_t type, uint8_t* status)
{
    int16_t datType = -1;
    return static_cast<int16_t>(processT01Record(st, type, &datType, status));
}
}  // namespace

int16_t datT01ConvertRec11(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec12(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec15(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec16(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec17(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec19(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec21(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec25(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec26(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec27(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec28(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec29(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec30(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
int16_t datT01ConvertRec40(t01_expand_t* st, uint8_t type, uint8_t* status) { return convert_entry(st, type, status); }
