// Byte maps, bit maps and step codes of the predicted compact records.
#include "t01/field_maps.h"

#include <cstring>

#include "t01/fields.h"

bool expand_maps(g17::ByteReader& in, unsigned map, unsigned whole, const uint8_t* pred, uint8_t* out,
                 unsigned n)
{
    // The inner coder takes the output before the prediction, so the two arguments swap here; a
    // short input and a bad map both come back as false.
    return expand_map_bytes(in, map, whole, out, pred, n) == MAP_OK;
}

unsigned compress_maps(g17::ByteWriter& out, const uint8_t* value, const uint8_t* pred, unsigned n,
                       unsigned minimum, unsigned maximum, unsigned whole)
{
    return compress_map_bytes(out, minimum, maximum, whole, value, pred, n);
}

uint8_t expand_eas_maps(g17::ByteReader& in, unsigned flag, unsigned step, uint8_t last)
{
    // The cast wraps modulo 256: last 250 with step 10 and flag 0 gives 4.
    if (step) return static_cast<uint8_t>(flag ? last - step : last + step);
    return flag ? in.u8() : last;
}

bool expand_map_fields(g17::ByteReader& in, uint8_t map_byte, std::span<const map_field> fields,
                       const void* pred, void* out)
{
    const auto* p = static_cast<const uint8_t*>(pred);
    auto* o = static_cast<uint8_t*>(out);
    for (const map_field& f : fields) {
        const unsigned map = (map_byte >> f.shift) & ((1u << f.bits) - 1);
        // A failure returns with the fields before this one already written to out.
        if (!expand_maps(in, map, f.whole, p + f.offset, o + f.offset, f.n)) return false;
    }
    return true;
}

uint8_t compress_map_fields(g17::ByteWriter& out, std::span<const map_field> fields, const void* value,
                            const void* pred)
{
    const auto* v = static_cast<const uint8_t*>(value);
    const auto* p = static_cast<const uint8_t*>(pred);
    // Nothing masks a field's code to its width, so the minimum, maximum and whole code of each
    // table entry must fit in its bits, or the code spills into a neighbour's.
    unsigned bits = 0;
    for (const map_field& f : fields)
        bits |= compress_maps(out, v + f.offset, p + f.offset, f.n, f.minimum, f.maximum, f.whole) << f.shift;
    return static_cast<uint8_t>(bits);
}
