// Byte maps of the compact measurement codecs.
#include "t01/r17_maps.h"

#include <cstring>

#include "t01/fields.h"

// A code between these two gives the byte count of a signed difference, high byte first, with the
// sign in its top bit. For a three-byte field predicted as 00 01 00, code 1 and byte 85 mean minus
// 5, giving 00 00 FB.
bool expand_maps(g17::ByteReader& in, unsigned map, unsigned whole, const uint8_t* pred, uint8_t* out,
                 unsigned n)
{
    if (n == 0 || n > MAP_FIELD_MAX) return false;
    // Tested before the difference case, because the whole code may equal a possible byte count,
    // as code 4 does for a four-byte range.
    if (map == whole) return in.copy(out, n);
    if (map == 0) {
        std::memmove(out, pred, n);
        return true;
    }
    // A longer difference would make n - map wrap below zero and index outside magnitude.
    if (map > n) return false;
    const uint8_t* p = in.take(map);
    if (!p) return false;
    uint8_t magnitude[MAP_FIELD_MAX] = {};
    std::memcpy(magnitude + (n - map), p, map);
    const bool negative = magnitude[n - map] & 0x80;
    magnitude[n - map] &= 0x7F;
    std::memmove(out, pred, n);
    if (negative)
        n_byte_subtract(out, magnitude, static_cast<int>(n));
    else
        n_byte_add(out, magnitude, static_cast<int>(n));
    return true;
}

// Returns the map code and writes the bytes that expand_maps reads back for it. Running out of
// room does not show in the return value.
unsigned compress_maps(g17::ByteWriter& out, const uint8_t* value, const uint8_t* pred, unsigned n,
                       unsigned minimum, unsigned maximum, unsigned whole)
{
    const int w = static_cast<int>(n);
    // With a non-zero minimum an exact prediction is still sent, as a zero difference of that many
    // bytes.
    if (minimum == 0 && n_byte_compare(value, pred, w) == 0) return 0;
    // d = |value - pred|, the larger minus the smaller as unsigned n-byte numbers.
    const bool negative = n_byte_compare(value, pred, w) < 0;
    uint8_t d[MAP_FIELD_MAX];
    std::memcpy(d, negative ? pred : value, n);
    n_byte_subtract(d, negative ? value : pred, w);
    // The top bit of the first byte sent must be free for the sign, so a difference of 200 takes
    // two bytes: 00 C8, or 80 C8 when negative.
    unsigned k = static_cast<unsigned>(n_byte_magnitude(d, w, 1));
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

uint8_t expand_eas_maps(g17::ByteReader& in, unsigned flag, unsigned step, uint8_t last)
{
    // With a step the flag is its sign: last 250, step 6 and flag 1 give 244. Without one, the
    // flag tells a whole byte from an unchanged value.
    if (step) return static_cast<uint8_t>(flag ? last - step : last + step);
    return flag ? in.u8() : last;
}

eas_code compress_eas_maps(uint8_t value, uint8_t last, int max_step)
{
    // Taken as int, so there is no wrap: 254 after 2 is a difference of 252 and goes out whole.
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
        // Fields before the failing one have already been written to out.
        if (!expand_maps(in, map, f.whole, p + f.offset, o + f.offset, f.n)) return false;
    }
    return true;
}

// The map byte is known only after the field bytes are written, though it precedes them on the
// wire, so the caller must keep a place for it. The order of fields must match the one given to
// expand_map_fields.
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
