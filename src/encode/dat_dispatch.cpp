// DAT-to-T01 record dispatcher: per DAT record, the filters (satellite
// systems, compatibility), the decimation of the epoch records, the record's
// encoder, the counters, and the hand-over of the finished record to the
// packet writer or the legacy Huffman stream.
#include <cmath>
#include <cstring>

#include "encode/dat_dispatch.h"
#include "encode/dat_encoders.h"
#include "encode/dat_reader.h"
#include "encode/enc_record.h"
#include "t01/dat_layout.h"

using namespace g17;

namespace {

enum class Counter : uint8_t { None, Position, Measurement };

// Milliseconds of a decimation interval in seconds, truncated toward zero.
int32_t interval_ms(float seconds)
{
    const double ms = static_cast<double>(seconds) * 1000.0;
    if (!(ms > 0)) return 0;
    return ms >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(ms);
}

// Decimation of the epoch records, on only while the measurement interval
// is positive: records 11 and 29 by the position interval, 17 and 27 by the
// measurement interval. False drops the epoch.
bool keep_epoch(dat_encode_t* s, uint8_t type)
{
    if (!(s->measurementInterval > 0)) return true;
    const int32_t pos = interval_ms(s->positionInterval), meas = interval_ms(s->measurementInterval);
    switch (type) {
    case 11: return cleanRec11(&s->rclean, enc_slot<dat_rec11_t>(s, 11), pos) != 0;
    case 17: return cleanRec17(&s->rclean, enc_slot<dat_rec17_t>(s, 17), meas, &s->rec17FlagTable) != 0;
    case 27: return cleanRec27(&s->rclean, enc_slot<dat_rec27_t>(s, 27), meas) != 0;
    case 29: return cleanRec29(&s->rclean, enc_slot<dat_rec29_t>(s, 29), pos) != 0;
    default: return true;
    }
}

// Record 26 sub-types and the exclusion-mask bit that drops each.
uint8_t rec26_mask_bit(uint8_t sub)
{
    switch (sub) {
    case 0: case 6: return 0x01;
    case 1: case 7: return 0x04;
    case 2: case 3: case 4: case 5: return 0x08;
    case 9: case 10: case 12: return 0x10;
    case 8: case 11: return 0x20;
    default: return 0xFF;  // 13 to 255: always dropped
    }
}

bool keep_rec26(const dat_encode_t* s, uint8_t sub)
{
    if (s->compatibility == 1) return sub == 0 && !(s->systemExclusionMask & 0x01);
    return datSubtypeHasT01Form(26, sub) && !(s->systemExclusionMask & rec26_mask_bit(sub));
}

// Older readers know at most three signals per satellite and no inter-system
// block; the GLONASS offset of that block becomes the epoch's clock term.
void make_rec27_compatible(dat_rec27_t* rec)
{
    uint8_t* d = rec->body;
    for (int i = 0; i < r27_nsv(rec); ++i) {
        uint8_t* sv = r27_sv(rec, i);
        if (sv[R27S_NMEAS] > 3) sv[R27S_NMEAS] = 3;
    }
    if (!(d[R27_FLAGS] & 0x20)) return;
    d[R27_FLAGS] &= static_cast<uint8_t>(~0x20);
    const uint8_t* isc = d + R27_ISC;
    const int n = isc[2] < DAT_ISC_MAX ? isc[2] : DAT_ISC_MAX;
    for (int e = 0; e < n; ++e) {
        if (isc[3 + e] != 2) continue;
        dat_put_r4(d + R27_DRIFT, static_cast<float>(dat_r8(isc + 11 + 8 * e)));
        d[R27_FLAGS] |= 0x02;
        break;
    }
}

// After a record that was built but not stored, the codec history of its type
// is put back in step with what the reader holds: the next record of that
// type is a key record (record 40, which has none, gets its history back).
void rewind_codec(dat_encode_t* s, uint8_t type, const t01_r40_state_t* r40Before)
{
    uint8_t err = 0;
    switch (type) {
    case 11: s->lastKeyTime[KEY_REC11] = UINT32_MAX; break;
    case 17: s->lastKeyTime[KEY_REC17] = UINT32_MAX; break;
    case 25: s->lastKeyTime[KEY_REC25] = UINT32_MAX; break;
    case 27: s->forceFullRec27 = 1; break;
    case 29: s->forceFullRec29 = 1; break;
    case 35: reset_rec35_delta_encoding(&s->rec35State, &err); break;
    case 40: s->r40State = *r40Before; break;
    default: break;
    }
}

// Stores the finished record (a record 35: its serialised payload) and counts
// it; returns the bytes delivered.
int store(dat_encode_t* s, uint8_t type, uint8_t* status)
{
    ++s->recordCount;
    int delivered;
    if (s->compressionMode == ENCODE_LEGACY_HUFFMAN) {
        delivered = store_huffman_t01buf(s, status);
    } else if (type == 35) {
        const auto* rec = enc_slot<rec35_t>(s, 35);
        uint32_t n = 0;
        store_serialized_rec35(s, &n, static_cast<uint64_t>(rec->subtype), static_cast<uint64_t>(rec->subsubtype),
                               &s->rec35State.transport, status);
        delivered = static_cast<int>(n);
    } else {
        delivered = store_zipped_t01buf(s, status);
    }
    if (*status) --s->recordCount;
    return delivered;
}

// Record 16 sub-types whose length is fixed or follows a text that starts
// `at` bytes into the record; every other sub-type is a text from 0.
struct Rec16Rule {
    uint8_t sub;
    uint8_t fixed;  // the length, or 0: `at` + its text + 4
    uint8_t at;
};
constexpr Rec16Rule kRec16Rules[] = {
    {1, 4, 0},  {2, 4, 0},   {36, 4, 0}, {40, 4, 0}, {41, 4, 0},  {48, 4, 0},  {4, 44, 0},
    {27, 20, 0}, {29, 96, 0}, {37, 21, 0}, {43, 13, 0}, {49, 45, 0}, {3, 0, 83}, {5, 0, 6},
    {30, 0, 33}, {31, 0, 24}, {32, 0, 16}, {42, 0, 16},
};

}  // namespace

int rec16_length(const dat_rec16_t* rec, uint8_t sub)
{
    if (!rec) return -1;
    const char* text = reinterpret_cast<const char*>(rec->body);
    size_t at = 0;
    for (const Rec16Rule& r : kRec16Rules) {
        if (r.sub != sub) continue;
        if (r.fixed) return r.fixed;
        at = r.at;
    }
    if (sub == 124) {
        if (rec->body[0] == 0) return 10;
        if (rec->body[0] <= 3) return 5;
    }
    const size_t value = at + strnlen(text + at, sizeof rec->body - at);
    return value <= 251 ? static_cast<int>(value + 4) : -1;
}

int rec20_length(const dat_rec20_t* rec)
{
    if (!rec) return -1;
    const size_t n = strnlen(reinterpret_cast<const char*>(rec->data), sizeof rec->data);
    return n <= DAT_REC20_TEXT_MAX ? static_cast<int>(n + 12) : -1;
}

bool datSubtypeHasT01Form(uint8_t type, uint8_t sub)
{
    switch (type) {
    case 19: return sub == 5 || sub == 7 || sub == 8;
    case 25: return sub == 0 || sub == 2;
    case 26: return sub < 13;
    case 33: return (sub >= 1 && sub <= 23) || (sub >= 25 && sub <= 27);
    default: return true;
    }
}

int datMissingT01Form(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < sizeof(dat_header_t)) return DAT_HAS_T01_FORM;  // no record to judge
    const uint8_t type = bytes[3];
    switch (type) {
    case 5: case 11: case 12: case 14: case 15: case 16: case 17: case 19: case 20: case 21: case 22: case 23:
    case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 33: case 34: case 40:
    case 98: case 99:
        break;
    default: return -1;  // types the dispatcher below does not encode (35 comes through the slots only)
    }
    const bool firstField = type == 28 || type == 32 || type == 33;
    if (firstField && size <= sizeof(dat_header_t)) return DAT_HAS_T01_FORM;  // too short: the reader refuses it
    const uint8_t sub = firstField ? bytes[4] : bytes[2];
    return datSubtypeHasT01Form(type, sub) ? DAT_HAS_T01_FORM : sub;
}

bool datRec15HoldsNoParameters(const uint8_t* bytes, size_t size)
{
    constexpr size_t kValid = 4 + 104;  // the block's validity value, a double
    if (!bytes || size < kValid + 8 || bytes[3] != 15) return false;
    return !(dat_r8(bytes + kValid) > 0);  // all zero fails it too; NaN is no value above 0
}

uint8_t datUncarried(const dat_encode_t* s, uint8_t type)
{
    uint8_t bits = 0;
    if (!s) return 0;
    if (type == 17) {
        const auto* d = static_cast<const dat_rec17_t*>(s->datSlots[SLOT_REC17]);
        if (!d) return 0;
        for (int i = 0; i < d->nsv && i < DAT_REC17_MAX_SV; ++i) {
            const dat_rec17_sv_t& b = d->sv[i];
            if (b.doppler != 0) bits |= DAT_UNCARRIED_DOPPLER;  // NaN too: a value the form drops
            if (b.rx_bits != 3) bits |= DAT_UNCARRIED_RX_BITS;
            if (b.d40 != 0) bits |= DAT_UNCARRIED_BLOCK40;
            if (b.flags2 & 0x70) bits |= DAT_UNCARRIED_FLAGS2;
        }
    } else if (type == 27 && s->compressionMode == ENCODE_LEGACY_HUFFMAN) {
        // Mode 0 writes a signal's second extension byte only for the range
        // form bits (0x01, 0x02), and no third.
        const auto* r = static_cast<const dat_rec27_t*>(s->datSlots[SLOT_REC27]);
        if (!r) return 0;
        for (int v = 0; v < r27_nsv(r) && !bits; ++v) {
            const uint8_t* sv = r27_sv(r, v);
            for (int m = 0; m < r27_nmeas(sv); ++m) {
                const uint8_t* mb = r27_meas(sv, m);
                if ((mb[R27M_FLAGS1] & 0x80) && (mb[R27M_FLAGS2] & 0xFC)) bits |= DAT_UNCARRIED_EXTENSION;
            }
        }
    }
    return bits;
}

int processDATRecord(dat_encode_t* s, const uint8_t* bytes, size_t size, uint8_t* status)
{
    *status = 0;
    if (!s) return 0;
    dat_encode_clear_beyond(&s->beyond);
    if (datReadBuffer(s, bytes, size, s->systemExclusionMask) == 0) {
        // A record of a type the encoder takes that does not read whole is
        // damaged: refused with a status, never dropped unsaid.
        if (bytes && size >= sizeof(dat_header_t) && bytes[3] != 35 &&
            datMissingT01Form(bytes, size) == DAT_HAS_T01_FORM)
            *status = T01_REFUSED_RECORD;
        return 0;
    }
    const dat_header_t* h = enc_header(s);
    if (h->type == 29 && !(enc_slot<dat_rec29_t>(s, 29)->body[R29_FLAGS] & 0x04)) s->rec29FlagSeen = 1;
    return processDATInfo(s, status);
}

int processDATStruct(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    auto* h = s ? static_cast<dat_header_t*>(s->datSlots[SLOT_HEADER]) : nullptr;
    if (!h) return refuse(status);
    dat_encode_clear_beyond(&s->beyond);
    s->rec27Filled = nullptr;  // the caller's bytes: the next read clears the whole structure
    if (h->type == 16 || (h->type == 20 && h->sub_or_length_hi == 1)) {
        const int length = h->type == 16 ? rec16_length(enc_slot<dat_rec16_t>(s, 16), h->sub_or_length_hi)
                                         : rec20_length(enc_slot<dat_rec20_t>(s, 20));
        if (length < 0) return refuse(status);
        h->length_lo = static_cast<uint8_t>(length);
    }
    // The length a header gives must lie within its type's structure.
    const int slot = dat_slot_of(h->type);
    if (slot != SLOT_HEADER && slot != SLOT_REC35 && dat_header_length(*h) > 4 + dat_slot_record_size(slot))
        return refuse(status);
    return processDATInfo(s, status);
}

int processDATInfo(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    if (!s) return 0;
    dat_encode_clear_beyond(&s->beyond);
    s->flushNow = s->restartRequest ? 1 : 0;
    if (s->restartRequest && s->compressionMode != ENCODE_LEGACY_HUFFMAN) {
        // This record opens the packet behind the new header packet, where
        // readers start afresh: it and what follows are coded from empty
        // histories, every compact type and record-35 subtype from a key.
        resetDATEncodeState(s);
        for (uint32_t& t : s->lastKeyTime) t = UINT32_MAX;
        s->forceFullRec27 = s->forceFullRec29 = 1;
        uint8_t err = 0;
        reset_rec35_delta_encoding(&s->rec35State, &err);
    }
    if (!s->outputFunction) {
        *status = T01_NO_OUTPUT;
        return 0;
    }
    if (s->compressionMode == ENCODE_BZIP2 || s->compressionMode == ENCODE_BZIP2_PACKED) s->outputLength = 0;
    const dat_header_t* h = enc_header(s);
    if (!h) return 0;
    const uint8_t type = h->type, sub = h->sub_or_length_hi;
    if (type != 35 && !s->datSlots[dat_slot_of(type)]) return 0;
    Counter counter = Counter::None;
    t01_r40_state_t r40Before;  // the record-40 history before this record: set (and read) for record 40 only
    uint32_t delivered = 0;
    int written = 0;
    switch (type) {
    case 5: written = processRec5(s, status); break;
    case 11:
        if (!keep_epoch(s, 11)) return 0;
        written = processRec11(s, status);
        counter = Counter::Position;
        break;
    case 12: written = processRec12(s, status); break;
    case 14: case 22: case 23: case 24: written = processRec_14_22_23_24(s, status); break;
    case 15: written = processRec15(s, status); break;
    case 16: written = processRec16(s, status); break;
    case 17:
        if (!keep_epoch(s, 17)) return 0;
        written = processRec17(s, status);
        counter = Counter::Measurement;
        break;
    case 19: written = processRec19(s, status); break;
    case 20: written = processRec20(s, status); break;
    case 21: written = processRec21(s, status); break;
    case 25:
        if (s->compatibility && sub != 0) return 0;
        written = processRec25(s, status);
        break;
    case 26:
        if (!keep_rec26(s, sub)) return 0;
        written = processRec26(s, status);
        break;
    case 27:
        if (!keep_epoch(s, 27)) return 0;
        if (s->compatibility == 1) make_rec27_compatible(enc_slot<dat_rec27_t>(s, 27));
        written = processRec27(s, status);
        counter = Counter::Measurement;
        break;
    case 28: written = processRec28(s, status); break;
    case 29: {
        if (!keep_epoch(s, 29)) return 0;
        uint8_t& flags = enc_slot<dat_rec29_t>(s, 29)->body[R29_FLAGS];
        if (s->compatibility == 1) flags &= static_cast<uint8_t>(~0x10);
        if (!s->rec29FlagSeen) flags |= 0x04;
        written = processRec29(s, status);
        counter = Counter::Position;
        break;
    }
    case 30: written = buildRec30(s, status); break;
    case 31: written = buildRec31(s, status); break;
    case 32: written = processRec32(s, status); break;
    case 33: written = buildRec33(s, status); break;
    case 34: written = processRec34(s, status); break;
    case 35:
        if (s->compressionMode == ENCODE_LEGACY_HUFFMAN) {
            *status = T01_REFUSED;  // type-35 pieces travel in packets only
            return 0;
        }
        written = processRec35(s, &delivered, status);
        break;
    case 40:
        r40Before = s->r40State;
        written = processRec40(s, status);
        break;
    case 98: written = buildRec98(s, status); break;
    case 99: written = processRec99(s, status); break;
    default: return 0;
    }
    if (!written) return static_cast<int>(delivered);
    delivered += static_cast<uint32_t>(store(s, type, status));
    if (*status) {
        rewind_codec(s, type, &r40Before);
    } else if (counter == Counter::Position) {
        ++s->positionCount;
    } else if (counter == Counter::Measurement) {
        ++s->measurementCount;
    }
    return static_cast<int>(delivered);
}
