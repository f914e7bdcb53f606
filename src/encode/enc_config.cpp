// Records the dispatcher builds itself: 30 (receiver configuration in
// counted sections), 31 (application-file page) and 98 (data block).
#include <cstring>

#include "encode/dat_encoders.h"
#include "encode/enc_record.h"
#include "t01/dat_layout.h"
#include "t01/fields.h"
#include "t01/record_fields.h"

using namespace g17;

namespace {

// One section of record 30: its length L, the fields L reaches (numbers
// turned big-endian), then the rest of its L bytes as the DAT record holds
// them after the fields. A section longer than its room, or shorter than a
// field it reaches, refuses the record.
bool put_section(dat_encode_t* s, t01_record_buf_t* r, const Rec30Section& sec, const uint8_t* d, uint8_t* status)
{
    const uint8_t L = d[sec.length_at];
    if (!within(L, sec.room, status)) return false;
    io_put_byte(r, L);
    size_t used = 0;
    for (unsigned k = 0; k < sec.count && L >= sec.f[k].min_length; ++k) {
        const Rec30Field& f = sec.f[k];
        const size_t width = dat_rec30_field_width(f, L);
        if (used + width > L) return refuse(status);
        const FieldOp op = f.width == 4 ? F_U4 : f.width == 2 ? F_U2 : F_BYTES;
        const FieldMap field = dat_field(f.place, r->count, op, static_cast<uint8_t>(f.width == 0 ? width : 1));
        put_fields(s, r, 0, {&field, 1}, d, sizeof(dat_rec30_t));
        used += width;
    }
    io_put_n_bytes(r, d + sec.length_at + 1 + used, static_cast<uint16_t>(L - used));
    return true;
}

}  // namespace

// Record 30: sub-type 0 as its 8 bytes; 1 to 3 as the section count and the
// sections; other sub-types without payload.
int buildRec30(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const dat_header_t* h = enc_header(s);
    const auto* d = enc_slot<uint8_t>(s, 30);
    if (!h || !d) return refuse(status);
    const uint8_t sub = h->sub_or_length_hi;
    t01_record_buf_t* r = &s->record;
    begin_record(r, 30);
    io_put_byte(r, sub);
    if (sub == 0) {
        io_put_n_bytes(r, d, 8);
    } else if (const std::span<const Rec30Section> table = dat_rec30_sections(sub); !table.empty()) {
        if (!within(d[0], table.size(), status)) return 0;
        io_put_byte(r, d[0]);
        for (size_t i = 0; i < d[0]; ++i)
            if (!put_section(s, r, table[i], d, status)) return 0;
    }
    return finish_record(s, r, status) ? 1 : 0;
}

int buildRec31(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const auto* d = enc_slot<dat_rec31_t>(s, 31);
    if (!d) return refuse(status);
    t01_record_buf_t* r = &s->record;
    begin_record(r, 31);
    io_put_int(r, d->total_size);
    io_put_byte(r, d->more_pages);
    io_put_byte(r, d->length);
    io_put_n_bytes(r, d->data, d->length);
    return finish_record(s, r, status) ? 1 : 0;
}

// Record 98 (16-bit length): flags, U2, U4 time, the byte of flags bit 7,
// then the data, as many bytes as the DAT length leaves and the reader keeps.
int buildRec98(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    constexpr size_t kKept = 511;  // data bytes the reader keeps
    const dat_header_t* h = enc_header(s);
    const auto* d = enc_slot<dat_rec98_t>(s, 98);
    if (!h || !d) return refuse(status);
    const size_t head = (d->flags & 0x80) ? 12 : 11;
    const size_t L = dat_header_length(*h);
    if (L < head || !within(L - head, kKept, status)) return refuse(status);
    t01_record_buf_t* r = &s->record;
    begin_record(r, 98);
    io_put_byte(r, 0);
    put_fields(s, r, 0, kDataHead, reinterpret_cast<const uint8_t*>(d), sizeof *d);
    if (d->flags & 0x80) io_put_byte(r, d->extra);
    io_put_n_bytes(r, d->data, static_cast<uint16_t>(L - head));
    return finish_record(s, r, status) ? 1 : 0;
}
