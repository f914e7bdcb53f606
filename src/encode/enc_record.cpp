// Record framing and the reverse walk of the readers' field tables.
#include "encode/enc_record.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "t01/dat_access.h"
#include "t01/fields.h"
#include "t01/t0x_reader.h"

namespace g17 {

namespace {

// Room for `n` bytes at record offset `at`: the gap from the fill count up to
// `at` is zeroed and the count grows to cover the field. Null (overflow
// latched) when the field would pass the record's end.
uint8_t* place(t01_record_buf_t* r, size_t at, size_t n)
{
    if (at > T01_RECORD_MAX || n > T01_RECORD_MAX - at) {
        r->overflow = 1;
        return nullptr;
    }
    if (at > r->count) std::memset(r->buf + r->count, 0, at - r->count);
    if (at + n > r->count) r->count = static_cast<uint16_t>(at + n);
    return r->buf + at;
}

size_t dat_width(FieldOp op, uint8_t width)
{
    switch (op) {
    case F_U1: case F_SET: return 1;
    case F_U2: return 2;
    case F_U4: case F_R4: case F_R4_SQUARED: case F_FLT: return 4;
    case F_R8: case F_DBL: case F_FLT_DBL: return 8;
    case F_BYTES: return width;
    }
    return 0;
}

// Little-endian unsigned DAT value of n (at most 8) bytes; the caller has
// checked that they lie inside the record. The usual widths in one load.
uint64_t dat_unsigned(const uint8_t* p, size_t n)
{
    switch (n) {
    case 1: return p[0];
    case 2: return dat_u2(p);
    case 4: return dat_u4(p);
    case 8: return ByteReader(p, 8).le64();
    default: break;
    }
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

}  // namespace

void note_beyond(dat_encode_t* s, const EncField& f)
{
    dat_encode_beyond_t& b = s->beyond;
    if (f.refuses) b.refused = 1;
    for (uint8_t i = 0; i < b.count; ++i)
        if (b.field[i].name == f.name && b.field[i].offset == f.offset) return;
    if (b.count == DAT_ENCODE_FIELD_NOTES) {
        b.more = 1;
        return;
    }
    b.field[b.count++] = {f.name, f.offset, static_cast<uint8_t>(f.refuses)};
}

void begin_record(t01_record_buf_t* r, uint8_t type)
{
    r->overflow = 0;
    r->buf[0] = T01_STX;
    r->buf[1] = 0;
    r->buf[2] = type;
    r->count = 3;
}

bool finish_record(const dat_encode_t* s, t01_record_buf_t* r, uint8_t* status)
{
    const uint8_t type = r->buf[2];
    const uint32_t length = r->count + 3u;
    if (r->overflow || s->beyond.refused || r->count < 4 || length > T01_RECORD_MAX) {
        *status = T01_REFUSED;
        return false;
    }
    su_adjustLengthBytes(type, length, &r->buf[1], &r->buf[3]);
    if (t01_frame_length(r->buf[1], type, r->buf[3]) != length) {
        *status = T01_REFUSED;
        return false;
    }
    uint16_t sum = 0;
    generate_U16_checksum(&sum, r->buf, r->count);
    io_put_int(r, sum);
    io_put_byte(r, T01_ETX);
    return true;
}

bool put_fields(dat_encode_t* s, t01_record_buf_t* r, size_t base, std::span<const FieldMap> table,
                const uint8_t* dat, size_t size, bool refuses)
{
    for (const FieldMap& f : table) {
        if (f.op == F_SET) continue;
        const size_t stored = dat_width(f.op, f.width);
        if (f.dat > size || stored * f.count > size - f.dat) return false;
        for (size_t j = 0; j < f.count; ++j) {
            const size_t from = f.dat + j * stored;
            const uint8_t* d = dat + from;
            uint8_t* p = place(r, base + f.rec + j * f.width, f.width);
            if (!p) continue;
            double x = 0;
            switch (f.op) {
            case F_U1: case F_U2: case F_U4: case F_FLT: {
                // A DAT integer wider than its record field (which the reader
                // widens back) must fit the field.
                uint64_t v = dat_unsigned(d, stored);
                if (f.width < stored && v >> (8 * f.width)) [[unlikely]] {
                    note_beyond(s, at_offset(from, refuses));
                    v = ~uint64_t{0};
                }
                store_be(p, v, f.width);
                continue;
            }
            case F_R8: x = dat_r8(d); break;
            case F_R4: x = dat_r4(d); break;
            case F_R4_SQUARED: x = std::sqrt(static_cast<double>(dat_r4(d))); break;
            case F_DBL: store_be(p, dat_unsigned(d, 8), 8); continue;
            case F_FLT_DBL: {
                double wide = dat_r8(d);
                if (std::fabs(wide) > FLT_MAX && !std::isinf(wide)) [[unlikely]] {
                    note_beyond(s, at_offset(from, refuses));
                    wide = std::copysign(FLT_MAX, wide);
                }
                const float v = static_cast<float>(wide);
                uint32_t u;
                std::memcpy(&u, &v, 4);
                store_be(p, u, 4);
                continue;
            }
            case F_BYTES: std::memcpy(p, d, f.width); continue;
            case F_SET: continue;
            }
            store_scaled(p, x, -f.k, f.width, f.is_signed, s, at_offset(from, refuses));
        }
    }
    return true;
}

uint16_t framed_length(const t01_record_buf_t* r)
{
    return static_cast<uint16_t>(t01_frame_length(r->buf[1], r->buf[2], r->buf[3]));
}

uint32_t time_ms_of(double ms)
{
    if (!(ms > 0)) return 0;
    const double t = std::floor(ms + 0.5);
    return t >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(t);
}

}  // namespace g17
