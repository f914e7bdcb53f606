// Encoders of the receiver and auxiliary records: 5 (receiver information),
// 12, 19 (events and times), 20, 25 (SBAS messages, compact types 84 to 86),
// 32, 34, 40 (keyed readings, compact type 41) and 99 (data block, zlib when
// its kind asks for it).
#include <zlib.h>

#include <array>
#include <cstring>

#include "encode/dat_dispatch.h"
#include "encode/dat_encoders.h"
#include "encode/enc_record.h"
#include "t01/dat_layout.h"
#include "t01/fields.h"
#include "t01/record_fields.h"

using namespace g17;

namespace {

// Record 20, which only the raw-record path reads: the time, then four U2
// and a U4 (sub-type 0) or a text (sub-type 1).
constexpr FieldMap kRec20Time[] = {{4, 0, F_R8, 4, 1, 0, false}};
constexpr FieldMap kRec20Sub0[] = {{8, 8, F_U2, 2, 4, 0, false}, {16, 16, F_U4, 4, 1, 0, false}};

constexpr size_t kRec99Room = T01_RECORD_MAX - 14;  // data bytes a record 99 holds
constexpr size_t kRec99Inflated = 4095;             // data bytes the reader inflates at most

// A text that runs from DAT place `at` to the record's end (DAT length `L`).
size_t text_length(size_t L, size_t at) { return L > 4 + at ? L - 4 - at : 0; }

// Whether a DAT record of `length` bytes (header included) holds nothing but
// padding (zeros) in its body from `carried` on, the end of what the T01
// form carries; else status 15: its bytes would be dropped.
bool carries_rest(const uint8_t* body, size_t carried, size_t length, uint8_t* status)
{
    const size_t n = length > 4 ? length - 4 : 0;
    if (n <= carried || only_zeros(body + carried, n - carried)) return true;
    *status = T01_REFUSED;
    return false;
}

// Stores the codec's compact record, or the plain one when the codec left it.
void take_compact_or_plain(dat_encode_t* s, int compacted)
{
    if (compacted)
        s->record.count = framed_length(&s->record);
    else
        std::memcpy(&s->record, &s->workRecord, sizeof s->record);
}

}  // namespace

int processRec5(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const dat_header_t* h = enc_header(s);
    const auto* d = enc_slot<uint8_t>(s, 5);
    if (!h || !d) return refuse(status);
    const uint8_t sub = h->sub_or_length_hi;
    t01_record_buf_t* r = &s->record;
    begin_record(r, 5);
    io_put_byte(r, sub);
    for (const Rec5Layout& l : kRec5) {
        if (l.sub != sub) continue;
        put_fields(s, r, 0, {l.field, l.count}, d, sizeof(dat_rec5_t));
        if (sub == 0) {
            // The station text: its length at 42, the text from 43.
            if (!within(d[42], DAT_REC5_TEXT_MAX, status)) return 0;
            io_put_n_bytes(r, d + 43, d[42]);
        } else if (sub == 7) {
            // Pairs of bytes after their 16-bit count at 10.
            const size_t pairs = dat_u2(d + 10);
            if (!within(12 + 2 * pairs, sizeof(dat_rec5_t), status)) return 0;
            io_put_n_bytes(r, d + 12, static_cast<uint16_t>(2 * pairs));
        }
    }
    // The reader gives the record's payload back as the DAT body: what the
    // DAT record holds beyond it (a station text's fill) must be padding.
    if (!carries_rest(d, r->count - 4u, dat_header_length(*h), status)) return 0;
    return finish_record(s, r, status) ? 1 : 0;
}

int processRec12(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const auto* d = enc_slot<uint8_t>(s, 12);
    if (!d) return refuse(status);
    const size_t pairs = d[0] > 1 ? d[0] - 1u : 0u;
    if (!within(pairs, DAT_REC12_MAX_PAIRS, status)) return 0;
    t01_record_buf_t* r = &s->record;
    begin_record(r, 12);
    put_fields(s, r, 0, kRec12, d, sizeof(dat_rec12_t));
    // The two doubles at DAT 40 travel as IEEE doubles, as receivers write
    // them and the raw-record path reads them (the T01 reader keeps their
    // bytes as they stand).
    put_fields(s, r, 0, std::array<FieldMap, 1>{{dat_field(40, 39, F_DBL, 2)}}, d, sizeof(dat_rec12_t));
    for (size_t k = 0; k < pairs; ++k) {
        put_scaled(r, dat_r8(d + 64 + 16 * k), 11, 2, true, s, named("first term of an entry"));
        put_scaled(r, dat_r8(d + 72 + 16 * k), 21, 2, true, s, named("second term of an entry"));
    }
    return finish_record(s, r, status) ? 1 : 0;
}

// Record 19 of the sub-types that the T01 reader and the raw-record path
// read alike: 5 (week and time), 7 (byte, week, time) and 8 (byte, week and
// a text, sent without the NUL both add back). The other sub-types (event
// markers, and the time of sub-type 6 that the two read differently) have
// no form both take (datSubtypeHasT01Form), and are refused rather than sent
// in one that a reader would misread.
int processRec19(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const dat_header_t* h = enc_header(s);
    const auto* d = enc_slot<uint8_t>(s, 19);
    if (!h || !d) return refuse(status);
    const uint8_t sub = h->sub_or_length_hi;
    if (!datSubtypeHasT01Form(19, sub)) return refuse(status);
    const size_t L = dat_header_length(*h);
    if (!within(L, 4 + sizeof(dat_rec19_t), status)) return 0;
    constexpr size_t size = sizeof(dat_rec19_t);
    t01_record_buf_t* r = &s->record;
    begin_record(r, 19);
    io_put_byte(r, sub);
    switch (sub) {
    case 5:
        put_fields(s, r, 0, kRec19Sub2, d, size);
        if (!carries_rest(d, 10, L, status)) return 0;  // U2 and the time
        break;
    case 7:
        put_fields(s, r, 0, kRec19Sub7, d, size);
        if (!carries_rest(d, 11, L, status)) return 0;  // byte, U2 and the double
        break;
    default: {  // 8
        put_fields(s, r, 0, kRec19Sub8, d, size);
        const size_t n = text_length(L, 3);
        io_put_n_bytes(r, d + 3, static_cast<uint16_t>(n > 0 && d[3 + n - 1] == 0 ? n - 1 : n));
        break;
    }
    }
    return finish_record(s, r, status) ? 1 : 0;
}

// Record 20: the time, then by sub-type four U2 and a U4, or the text that
// the DAT length gives, without its last NUL (the raw-record reader adds it
// back): a NUL inside the text and the bytes after it are kept.
int processRec20(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const dat_header_t* h = enc_header(s);
    const auto* d = enc_slot<uint8_t>(s, 20);
    if (!h || !d) return refuse(status);
    const uint8_t sub = h->sub_or_length_hi;
    t01_record_buf_t* r = &s->record;
    begin_record(r, 20);
    io_put_byte(r, sub);
    if (sub == 0 || sub == 1) put_fields(s, r, 0, kRec20Time, d, sizeof(dat_rec20_t));
    if (sub == 0) put_fields(s, r, 0, kRec20Sub0, d, sizeof(dat_rec20_t));
    if (sub == 1) {
        const size_t L = dat_header_length(*h);
        const size_t n = text_length(L, 8) < DAT_REC20_TEXT_MAX ? text_length(L, 8) : DAT_REC20_TEXT_MAX;
        io_put_n_bytes(r, d + 8, static_cast<uint16_t>(n > 0 && d[8 + n - 1] == 0 ? n - 1 : n));
    }
    return finish_record(s, r, status) ? 1 : 0;
}

// Record 25: sub-types 0 and 2 (the last message byte keeps its top two
// bits); every other sub-type is status 1. A key time starts the codec's
// history again (type 85 or 86 of sub-type 0).
int processRec25(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const dat_header_t* h = enc_header(s);
    const auto* d = enc_slot<uint8_t>(s, 25);
    if (!h || !d) return refuse(status);
    const uint8_t sub = h->sub_or_length_hi;
    if (!datSubtypeHasT01Form(25, sub)) {
        *status = 1;
        return 0;
    }
    t01_record_buf_t* w = &s->workRecord;
    begin_record(w, 25);
    io_put_byte(w, sub);
    put_fields(s, w, 0, sub == 0 ? std::span<const FieldMap>(kRec25Sub0) : std::span<const FieldMap>(kRec25Sub2), d,
               sizeof(dat_rec25_t));
    w->buf[sub == 0 ? 38 : 39] &= 0xC0;
    if (sub == 2 && (d[7] & 0x40)) put_fields(s, w, 0, kRec25Parity, d, sizeof(dat_rec25_t));
    if (!finish_record(s, w, status)) return 0;
    const uint64_t ms64 = uint64_t{dat_u4(d)} * 1000u;
    const uint32_t ms = ms64 > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms64);
    if (key_due(s->lastKeyTime[KEY_REC25], ms)) {
        t01_force_reset_r25(&s->r25State);
        s->lastKeyTime[KEY_REC25] = ms;
    }
    take_compact_or_plain(s, t01_compress_r25(&s->r25State, w->buf, w->count, s->record.buf, T01_RECORD_MAX));
    return 1;
}

int processRec32(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const auto* d = enc_slot<uint8_t>(s, 32);
    if (!d) return refuse(status);
    constexpr size_t size = sizeof(dat_rec32_t);
    t01_record_buf_t* r = &s->record;
    begin_record(r, 32);
    io_put_byte(r, d[0]);
    switch (d[0]) {
    case 2: put_fields(s, r, 0, kRec32Sub2, d, size); break;
    case 3: put_fields(s, r, 0, kRec32Sub3, d, size); break;
    case 4: put_fields(s, r, 0, kRec32Sub4, d, size); break;
    case 5: put_fields(s, r, 0, kRec32Sub5, d, size); break;
    case 6: put_fields(s, r, 0, kRec32Sub6, d, size); break;
    default: io_put_int(r, dat_u2(d + 1)); break;
    }
    return finish_record(s, r, status) ? 1 : 0;
}

// Record 34 (16-bit length): the sub-type in byte 4, where the reader takes
// it; sub-types 1 and 2 as counted entries, the others as they stand.
int processRec34(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const dat_header_t* h = enc_header(s);
    const auto* d = enc_slot<uint8_t>(s, 34);
    if (!h || !d) return refuse(status);
    constexpr size_t size = sizeof(dat_rec34_t);
    const uint8_t sub = d[0];
    t01_record_buf_t* r = &s->record;
    begin_record(r, 34);
    io_put_byte(r, 0);
    io_put_byte(r, sub);
    if (sub == 1 || sub == 2) {
        const size_t entry = sub == 1 ? 12 : 25;
        if (!within(d[3], sub == 1 ? DAT_REC34_MAX_SUB1 : DAT_REC34_MAX_SUB2, status)) return 0;
        io_put_int(r, dat_u2(d + 1));
        io_put_byte(r, d[3]);
        for (size_t i = 0; i < d[3]; ++i) {
            const auto at = static_cast<uint16_t>(entry * i);
            const FieldMap e[] = {dat_field(4 + at, 8 + at, F_DBL), dat_field(12 + at, 16 + at, F_FLT, sub == 1 ? 1 : 4),
                                  dat_field(28 + at, 32 + at, F_BYTES)};
            put_fields(s, r, 0, std::span(e).first(sub == 1 ? 2 : 3), d, size);
        }
    } else {
        const size_t L = dat_header_length(*h);
        if (!within(L, 4 + size, status)) return 0;
        io_put_n_bytes(r, d + 1, static_cast<uint16_t>(text_length(L, 1)));
    }
    return finish_record(s, r, status) ? 1 : 0;
}

// Record 40: ids 6 to 8 carry their values as they are (7 and 8 unsigned),
// the others in hundredths; then the compact type 41 when it rebuilds the
// record, else the plain record.
int processRec40(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const dat_header_t* h = enc_header(s);
    const auto* d = enc_slot<dat_rec40_t>(s, 40);
    if (!h || !d) return refuse(status);
    if (!within(d->n, DAT_REC40_MAX_ITEMS, status)) return 0;
    t01_record_buf_t* w = &s->workRecord;
    begin_record(w, 40);
    io_put_byte(w, h->sub_or_length_hi);
    put_fields(s, w, 0, kRec40Head, reinterpret_cast<const uint8_t*>(d), sizeof *d);
    for (int i = 0; i < d->n; ++i) {
        const uint8_t id = d->item[i].key;
        const double v = d->item[i].value;
        io_put_byte(w, id);
        if (id == 7 || id == 8)
            put_scaled(w, v, 0, 2, false, s, named("value"));
        else
            put_scaled(w, id == 6 ? v : v * 100.0, 0, 2, true, s, named("value"));
    }
    if (!finish_record(s, w, status)) return 0;
    take_compact_or_plain(s, t01_compress_r40(&s->r40State, w->buf, w->count, s->record.buf, T01_RECORD_MAX));
    return 1;
}

// Record 99 (16-bit length): kind, U2, U4 time, then the data: of kind 1
// zlib-compressed into the room of the record. Data that does not compress
// into it goes as they stand with kind 0, which the reader takes as such (a
// kind-1 body it cannot inflate it refuses).
int processRec99(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const dat_header_t* h = enc_header(s);
    const auto* d = enc_slot<uint8_t>(s, 99);
    if (!h || !d) return refuse(status);
    const size_t L = dat_header_length(*h);
    const size_t n = text_length(L, 7);
    if (L < 11 || !within(n, sizeof(dat_rec99_t::data), status)) return refuse(status);
    const uint8_t* data = d + offsetof(dat_rec99_t, data);
    t01_record_buf_t* r = &s->record;
    begin_record(r, 99);
    io_put_byte(r, 0);
    put_fields(s, r, 0, kDataHead, d, sizeof(dat_rec99_t));
    if (d[0] == 1 && n <= kRec99Inflated) {
        uLongf packed = kRec99Room;
        if (compress(r->buf + r->count, &packed, data, static_cast<uLong>(n)) == Z_OK) {
            r->count = static_cast<uint16_t>(r->count + packed);
            return finish_record(s, r, status) ? 1 : 0;
        }
        r->buf[4] = 0;
    } else if (d[0] == 1) {
        return refuse(status);
    }
    if (!within(n, kRec99Room, status)) return 0;
    io_put_n_bytes(r, data, static_cast<uint16_t>(n));
    return finish_record(s, r, status) ? 1 : 0;
}
