// Shared pieces of the T01 record readers: the bounded view of a record, a
// cursor over it, and the walker of the fixed field tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "t01/dat_access.h"
#include "t01/fields.h"
#include "t01/t01_expand.h"
#include "t01/t01_types.h"

namespace g17 {

// Whole record length (the buffer's count, bounded by the buffer).
inline size_t record_length(const t01_record_buf_t* r)
{
    return r->count <= T01_RECORD_MAX ? size_t{r->count} : size_t{T01_RECORD_MAX};
}
// The record's fields: everything before the byte sum and ETX.
inline t01_view record_fields(const t01_record_buf_t* r)
{
    const size_t len = record_length(r);
    return t01_make_view(r->buf, len >= 3 ? len - 3 : 0);
}

template <class T> T* dat_slot(t01_expand_t* s, int slot) { return static_cast<T*>(s->datSlots[slot]); }
inline dat_header_t* dat_header(t01_expand_t* s) { return dat_slot<dat_header_t>(s, SLOT_HEADER); }

// Sequential reads through the field getters; out-of-range reads give 0 and
// latch the view's `truncated`.
struct FieldCursor {
    const t01_view& v;
    size_t pos;
    uint8_t u1() { return getByte(v, pos++); }
    int8_t s1() { return static_cast<int8_t>(u1()); }
    uint32_t word(int n)
    {
        uint32_t w = getWord(v, pos, n);
        pos += static_cast<size_t>(n);
        return w;
    }
    double scaled(int n, int k, bool is_signed)
    {
        double d = getDBLScaleNBytes(v, pos, n, k, is_signed ? 1 : 0);
        pos += static_cast<size_t>(n);
        return d;
    }
    void skip(size_t n) { pos += n; }
    bool has(size_t n) const { return pos <= v.size && n <= v.size - pos; }
    bool ok() const { return !v.truncated; }
};

// One field of a fixed layout: `count` fields of `width` record bytes from
// record offset `rec`, stored from DAT offset `dat`.
enum FieldOp : uint8_t {
    F_U1, F_U2, F_U4,  // unsigned integer of `width` bytes stored in 1, 2, 4 bytes
    F_R8, F_R4,        // scaled integer (×2^k) stored as a double or a float
    F_R4_SQUARED,      // scaled integer, its square stored as a float
    F_DBL,             // IEEE double
    F_BYTES,           // `width` bytes copied as they are
};
struct FieldMap {
    uint16_t rec;
    uint16_t dat;
    FieldOp op;
    uint8_t width;
    uint8_t count;
    int8_t k;
    bool is_signed;
};

// Walks a field table from `base` (added to every record offset); returns
// the end of the furthest DAT field written. Fields beyond `cap` are skipped.
size_t walk_fields(const t01_view& v, size_t base, const FieldMap* f, size_t n, uint8_t* dat, size_t cap);
template <size_t N>
size_t walk_fields(const t01_view& v, size_t base, const FieldMap (&f)[N], uint8_t* dat, size_t cap)
{
    return walk_fields(v, base, f, N, dat, cap);
}

}  // namespace g17
