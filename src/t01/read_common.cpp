// Record opening and the walker of the readers' field tables.
#include "t01/read_common.h"

namespace g17 {

// Sets `out` only on success. record_fields ignores the result, so a null buffer gives it an empty
// view.
bool open_record(const t01_record_buf_t* buf, RecordLength from, Record* out)
{
    if (!buf) return false;
    if (from == RecordLength::Count) {
        out->data = buf->buf;
        out->length = buf->count <= T01_RECORD_MAX ? size_t{buf->count} : size_t{T01_RECORD_MAX};
        return true;
    }
    // Seven bytes are the 4-byte head, the 2-byte sum and the ETX.
    if (buf->count < 7 || buf->count > T01_RECORD_MAX) return false;
    size_t len = buf->buf[1];
    // A byte 1 of 16 with a byte 3 of 1 gives 16 + 256 = 272.
    if (from == RecordLength::Head16) len += 256u * buf->buf[3];
    if (len < 7 || len > buf->count) return false;
    out->data = buf->buf;
    out->length = len;
    return true;
}

size_t walk_fields(const t01_view& v, size_t base, std::span<const FieldMap> fields, uint8_t* dat, size_t cap,
                   Damage damage)
{
    size_t end = 0;
    for (const FieldMap& f : fields) {
        const size_t size = stored_size(f);
        if (damage == Damage::Refuse) {
            const size_t at = base + f.rec;
            // Checks the whole field before any of it is stored, though earlier fields are already
            // written. Subtracting from the size avoids overflow, and F_SET is exempt because its
            // `rec` is a value, not an offset.
            if (f.op != F_SET && (at > v.size || size_t{f.width} * f.count > v.size - at)) return kWalkRefused;
            if (f.dat > cap || size * f.count > cap - f.dat) return kWalkRefused;
        }
        for (size_t j = 0; j < f.count; ++j) {
            const size_t at = base + f.rec + j * f.width;
            const size_t to = f.dat + j * size;
            // Only the values that do not fit are dropped: four 4-byte values from offset 0 into
            // 10 bytes store two and give an end of 8.
            if (to + size > cap) continue;
            uint8_t* p = dat + to;
            switch (f.op) {
            case F_U1: p[0] = static_cast<uint8_t>(getWord(v, at, f.width)); break;
            case F_U2: dat_put_u2(p, static_cast<uint16_t>(getWord(v, at, f.width))); break;
            // A float moves as its 32-bit pattern, so only its byte order changes.
            case F_U4: case F_FLT: dat_put_u4(p, getWord(v, at, f.width)); break;
            case F_R8: dat_put_r8(p, getDBLScaleNBytes(v, at, f.width, f.k, f.is_signed)); break;
            case F_R4: dat_put_r4(p, static_cast<float>(getDBLScaleNBytes(v, at, f.width, f.k, f.is_signed))); break;
            case F_R4_SQUARED: {
                double d = getDBLScaleNBytes(v, at, f.width, f.k, f.is_signed);
                dat_put_r4(p, static_cast<float>(d * d));
                break;
            }
            case F_DBL: dat_put_r8(p, getDouble(v, at)); break;
            case F_FLT_DBL: dat_put_r8(p, static_cast<double>(getFloat(v, at))); break;
            case F_BYTES: getString(p, v, at, f.width); break;
            case F_SET: p[0] = static_cast<uint8_t>(f.rec); break;
            }
            // Takes the maximum because a table need not be in DAT order.
            if (to + size > end) end = to + size;
        }
    }
    return end;
}

}  // namespace g17
