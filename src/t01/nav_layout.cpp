/*
 * Carries big-endian record fields into little-endian DAT records: open_record bounds the record,
 * apply_layout walks a field table over its payload, and read_field converts one entry. All three
 * return false on failure, and DAT bytes already written stay. set_dat_header works apart from
 * them.
 */
#include "t01/nav_layout.h"

namespace g17nav {

bool open_record(const t01_record_buf_t* buf, bool long_length, Record* out)
{
    if (!buf || buf->count < 7 || buf->count > T01_RECORD_MAX) return false;
    size_t len = buf->buf[1];
    if (long_length) len += 256u * buf->buf[3];
    // The minimum of 7 also keeps length - 3 in Record from wrapping.
    if (len < 7 || len > buf->count) return false;
    out->data = buf->buf;
    out->length = len;
    return true;
}

namespace {

unsigned op_width(FieldOp op)
{
    switch (op) {
    case F_COPY: return 1;
    case F_U2: return 2;
    case F_U4: case F_R4: return 4;
    case F_R8: return 8;
    default: return 0;
    }
}

}  // namespace

bool read_field(g17::ByteReader& rd, uint8_t* dat, size_t dat_size, size_t dat_at, FieldOp op, uint16_t n)
{
    // Must come first: the unsigned dat_size - dat_at would otherwise wrap into a huge room.
    if (dat_at > dat_size) return false;
    g17::ByteWriter w(dat + dat_at, dat_size - dat_at);
    switch (op) {
    case F_COPY: {
        const uint8_t* p = rd.take(n);
        if (p) w.bytes(p, n);
        break;
    }
    case F_U2: case F_U4: case F_R4: case F_R8: {
        unsigned width = op_width(op);
        for (unsigned i = 0; i < n && rd.ok(); ++i) w.le(rd.be(width), width);
        break;
    }
    case F_U1_U4: w.le32(rd.u8()); break;
    case F_U4_R8: w.ledouble(static_cast<double>(rd.be32())); break;
    // The int16_t cast keeps the sign: 0xFFFE becomes -2.0, not 65534.0.
    case F_S2_R8: w.ledouble(static_cast<double>(static_cast<int16_t>(rd.be16()))); break;
    case F_R4_R8: w.ledouble(static_cast<double>(rd.befloat())); break;
    case F_SET: break;
    }
    return rd.ok() && w.ok();
}

bool apply_layout(const Record& rec, uint8_t* dat, size_t dat_size, std::span<const Field> fields)
{
    g17::ByteReader rd = rec.payload();
    for (const Field& f : fields) {
        if (f.op == F_SET) {
            if (f.dat + f.n > dat_size) return false;
            for (unsigned i = 0; i < f.n; ++i) dat[f.dat + i] = static_cast<uint8_t>(f.rec);
            continue;
        }
        // Seeking for every field lets a table list record offsets in any order.
        if (!rd.seek(f.rec) || !read_field(rd, dat, dat_size, f.dat, f.op, f.n)) return false;
    }
    return true;
}

void set_dat_header(t01_expand_t* state, uint8_t type, unsigned length, uint8_t third)
{
    auto* h = static_cast<dat_header_t*>(state->datSlots[SLOT_HEADER]);
    if (!h) return;
    h->sync = 0x74;
    // Keeps the low byte only: length 300 stores 44, so its high byte 1 must come in `third`.
    h->length_lo = static_cast<uint8_t>(length);
    h->sub_or_length_hi = third;
    h->type = type;
}

}  // namespace g17nav
