// Encoders of the navigation records: 14, 22, 23 and 24 (as they stand), 15
// (ionosphere and UTC), 16 (receiver text), 21 (GPS ephemeris), 26
// (navigation message data) and 28 (ephemerides and almanacs of the other
// systems).
#include <cstdio>
#include <cstring>

#include "encode/dat_encoders.h"
#include "encode/enc_record.h"
#include "t01/dat_layout.h"
#include "t01/library_note.h"
#include "t01/record_fields.h"

using namespace g17;

namespace {

// A record whose payload is the DAT body as it stands, from record byte
// `from` (3: no sub-type byte; 4: the sub-type in byte 3). The body is the
// DAT length less 4 bytes, within the structure.
int as_it_stands(dat_encode_t* s, uint8_t type, int slotType, bool withSub, uint8_t* status)
{
    const dat_header_t* h = enc_header(s);
    const uint8_t* body = enc_slot<uint8_t>(s, slotType);
    const size_t length = h ? dat_header_length(*h) : 0;
    if (!body || length < 4) return refuse(status);
    if (!within(length - 4, dat_slot_record_size(dat_slot_of(slotType)), status)) return 0;
    t01_record_buf_t* r = &s->record;
    begin_record(r, type);
    if (withSub) io_put_byte(r, h->sub_or_length_hi);
    io_put_n_bytes(r, body, static_cast<uint16_t>(length - 4));
    return finish_record(s, r, status) ? 1 : 0;
}

// A record of one reader table after the head (byte 3 from the table, or the
// sub-type when `sub` is given).
int of_table(dat_encode_t* s, uint8_t type, std::span<const FieldMap> table, const void* dat, size_t size,
             uint8_t* status)
{
    if (!dat) return refuse(status);
    t01_record_buf_t* r = &s->record;
    begin_record(r, type);
    if (!put_fields(s, r, 0, table, static_cast<const uint8_t*>(dat), size)) return refuse(status);
    return finish_record(s, r, status) ? 1 : 0;
}

// Record 26 sub-types 2 to 5 and 12: the reader takes a fixed number of
// data bytes; the DAT record's count (at count_at) says how many it holds.
struct Rec26Data {
    uint8_t count_at, data_at, taken;
};
constexpr Rec26Data rec26_data(uint8_t sub)
{
    switch (sub) {
    case 12: return {13, 14, 125};
    case 3: return {14, 15, 30};
    case 5: return {14, 15, 15};
    default: return {14, 15, 31};  // 2, 4
    }
}

}  // namespace

int processRec_14_22_23_24(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const dat_header_t* h = enc_header(s);
    if (!h) return refuse(status);
    return as_it_stands(s, h->type, h->type, false, status);
}

int processRec15(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    return of_table(s, 15, kRec15, enc_slot<dat_rec15_t>(s, 15), sizeof(dat_rec15_t), status);
}

int processRec16(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    return as_it_stands(s, 16, 16, true, status);
}

bool processRec21_data(dat_encode_t* s, int form, t01_record_buf_t* buffer)
{
    if (form == REC21_EPHEMERIS) {
        const auto* d = enc_slot<uint8_t>(s, 21);
        return d && put_fields(s, buffer, 0, kRec21, d, sizeof(dat_rec21_t));
    }
    const auto* d = enc_slot<uint8_t>(s, 28);
    return d && put_fields(s, buffer, 0, kRec28Sub5, d, sizeof(dat_rec28_t));
}

int processRec21(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    t01_record_buf_t* r = &s->record;
    begin_record(r, 21);
    if (!processRec21_data(s, REC21_EPHEMERIS, r)) return refuse(status);
    return finish_record(s, r, status) ? 1 : 0;
}

// Record 26: the head, then the fields of the sub-type as the reader takes
// them. Sub-types 0 and 1 are the older forms of 6 and 7, into which the
// reader turns them; a DAT record of sub-type 0 holds its 38 bytes at 7.
int processRec26(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const dat_header_t* h = enc_header(s);
    const auto* d = enc_slot<uint8_t>(s, 26);
    if (!h || !d) return refuse(status);
    const uint8_t sub = h->sub_or_length_hi;
    t01_record_buf_t* r = &s->record;
    begin_record(r, 26);
    io_put_byte(r, sub);
    if (sub >= 13) {
        library_note("Error: Type 26 Unsupported Subtype %d\n", sub);
        return finish_record(s, r, status) ? 1 : 0;
    }
    constexpr size_t size = sizeof(dat_rec26_t);
    bool ok = put_fields(s, r, 0, kRec26Head, d, size);
    switch (sub) {
    case 0: io_put_n_bytes(r, d + 7, 38); break;
    case 1: ok = ok && put_fields(s, r, 0, kRec26Sub1, d, size); break;
    case 7: ok = ok && put_fields(s, r, 0, kRec26Sub7, d, size); break;
    case 2: case 3: case 4: case 5: case 12: {
        const Rec26Data t = rec26_data(sub);
        const uint8_t n = d[t.count_at];
        if (!within(n, t.taken, status)) return 0;
        if (sub == 12) {
            ok = ok && put_fields(s, r, 0, std::span(kRec26Sub12).first(3), d, size);
        } else {
            io_put_byte(r, d[7]);
            const FieldMap widened = dat_widened(8, r->count, F_U4, 1);  // the U4 the reader widens a byte into
            ok = ok && put_fields(s, r, 0, {&widened, 1}, d, size);
        }
        io_put_n_bytes(r, d + t.data_at, n);
        for (size_t i = n; i < t.taken; ++i) io_put_byte(r, 0);
        break;
    }
    default: ok = ok && put_fields(s, r, 0, kRec26Sub6, d, size); break;  // 6, 8 to 11
    }
    if (!ok) return refuse(status);
    return finish_record(s, r, status) ? 1 : 0;
}

bool processRec28_GpsFormatAlm(dat_encode_t* s, t01_record_buf_t* buffer)
{
    const auto* d = enc_slot<uint8_t>(s, 28);
    return d && put_fields(s, buffer, 0, kRec28Sub10, d, sizeof(dat_rec28_t));
}

// Record 28. The systems of the exclusion mask drop their sub-types. Sub-type
// 3 travels in its 216-byte form when the DAT record lacks the two U2 fields
// of the newer form (both 0xFFFF), else in the 220-byte form.
int processRec28(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const auto* d = enc_slot<uint8_t>(s, 28);
    if (!d) return refuse(status);
    const uint8_t sub = d[0];
    uint8_t drop = 0;
    switch (sub) {
    case 1: drop = 0x02; break;
    case 2: drop = 0x04; break;
    case 3: case 4: drop = 0x08; break;
    case 5: drop = 0x10; break;
    case 6: case 9: case 10: case 11: drop = 0x20; break;
    default: break;
    }
    if (s->systemExclusionMask & drop) return 0;
    constexpr size_t size = sizeof(dat_rec28_t);
    t01_record_buf_t* r = &s->record;
    begin_record(r, 28);
    io_put_byte(r, sub);
    bool ok = true;
    switch (sub) {
    case 1: ok = put_fields(s, r, 0, kRec28Sub1, d, size); break;
    case 2: ok = put_fields(s, r, 0, kRec28Sub2, d, size); break;
    case 3: {
        const bool older = dat_u2(d + 138) == 0xFFFF && dat_u2(d + 176) == 0xFFFF;
        ok = put_fields(s, r, 0, kRec28Sub3, d, size) &&
             (older ? put_fields(s, r, 0, kRec28Sub3L216, d, size) : put_fields(s, r, 0, kRec28Sub3L220, d, size));
        break;
    }
    case 4: ok = put_fields(s, r, 0, kRec28Sub4, d, size); break;
    case 8: ok = put_fields(s, r, 0, kRec28Sub8, d, size); break;
    case 10: ok = processRec28_GpsFormatAlm(s, r); break;
    case 5: case 6: case 7: case 9: case 11: ok = processRec21_data(s, REC28_ALMANAC, r); break;
    default: break;  // 0 and 12 to 255: no payload
    }
    if (!ok) return refuse(status);
    return finish_record(s, r, status) ? 1 : 0;
}
