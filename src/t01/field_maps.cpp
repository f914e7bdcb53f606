// Byte maps, bit maps and step codes of the predicted compact records.
#include "t01/field_maps.h"

#include <cstring>

#include "t01/fields.h"

namespace {

// value - prediction as an n-byte two's-complement integer, sign-extended.
int64_t signed_difference(const uint8_t* value, const uint8_t* prediction, unsigned n)
{
    if (n == 0 || n > 8) return 0;
    const unsigned shift = 64 - 8 * n;
    return static_cast<int64_t>((t01_load_be(value, static_cast<int>(n)) - t01_load_be(prediction, static_cast<int>(n))) << shift) >> shift;
}

}  // namespace

unsigned compress_map_bytes(g17::ByteWriter& out, unsigned minimum, unsigned maximum, unsigned whole,
                            const uint8_t* value, const uint8_t* prediction, unsigned n)
{
    // d = |value - prediction|, the larger minus the smaller as unsigned n-byte
    // numbers; k its significant bytes, one more when the top bit of the
    // first is set (it carries the sign).
    const uint64_t v = t01_load_be(value, static_cast<int>(n)), p = t01_load_be(prediction, static_cast<int>(n));
    if (minimum == 0 && v == p) return 0;
    const bool negative = v < p;
    uint8_t d[MAP_FIELD_MAX];
    const uint64_t diff = negative ? p - v : v - p;
    for (unsigned i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(diff >> (8 * (n - 1 - i)));
    unsigned k = 0;
    if (diff) {
        const unsigned bits = 64 - static_cast<unsigned>(__builtin_clzll(diff));
        k = (bits + 7) / 8 + (bits % 8 == 0 ? 1 : 0);
    }
    if (k < minimum) k = minimum;
    if (k > maximum || k > n) {
        out.bytes(value, n);
        return whole;
    }
    if (uint8_t* p = out.reserve(k)) {
        std::memcpy(p, d + (n - k), k);
        if (negative) p[0] |= 0x80;
    }
    return k;
}

bool expand_maps(g17::ByteReader& in, unsigned map, unsigned whole, const uint8_t* pred, uint8_t* out,
                 unsigned n)
{
    return expand_map_bytes(in, map, whole, out, pred, n) == MAP_OK;
}

unsigned compress_maps(g17::ByteWriter& out, const uint8_t* value, const uint8_t* pred, unsigned n,
                       unsigned minimum, unsigned maximum, unsigned whole)
{
    return compress_map_bytes(out, minimum, maximum, whole, value, pred, n);
}

unsigned compress_map_bits(g17::ByteWriter& out, int minimum, int maximum, unsigned bits,
                           const uint8_t* value, const uint8_t* prediction, unsigned n)
{
    const int64_t diff = signed_difference(value, prediction, n);
    if (diff >= minimum && diff <= maximum) return static_cast<unsigned>(diff) & ((1u << bits) - 1);
    out.bytes(value, n);
    return 1u << (bits - 1);
}

uint8_t expand_eas_maps(g17::ByteReader& in, unsigned flag, unsigned step, uint8_t last)
{
    if (step) return static_cast<uint8_t>(flag ? last - step : last + step);
    return flag ? in.u8() : last;
}

eas_code compress_eas_maps(uint8_t value, uint8_t last, int max_step)
{
    const int d = int{value} - int{last};
    if (d >= -max_step && d <= max_step)
        return eas_code{static_cast<uint8_t>(d < 0), static_cast<uint8_t>(d < 0 ? -d : d), 0};
    return eas_code{1, 0, 1};
}

bool expand_map_fields(g17::ByteReader& in, uint8_t map_byte, std::span<const map_field> fields,
                       const void* pred, void* out)
{
    const auto* p = static_cast<const uint8_t*>(pred);
    auto* o = static_cast<uint8_t*>(out);
    for (const map_field& f : fields) {
        const unsigned map = (map_byte >> f.shift) & ((1u << f.bits) - 1);
        if (!expand_maps(in, map, f.whole, p + f.offset, o + f.offset, f.n)) return false;
    }
    return true;
}

uint8_t compress_map_fields(g17::ByteWriter& out, std::span<const map_field> fields, const void* value,
                            const void* pred)
{
    const auto* v = static_cast<const uint8_t*>(value);
    const auto* p = static_cast<const uint8_t*>(pred);
    unsigned bits = 0;
    for (const map_field& f : fields)
        bits |= compress_maps(out, v + f.offset, p + f.offset, f.n, f.minimum, f.maximum, f.whole) << f.shift;
    return static_cast<uint8_t>(bits);
}
