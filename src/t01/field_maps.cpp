// Byte-map and bit-map coders of the predicted compact records.
#include "t01/field_maps.h"

#include <cstring>

#include "t01/fields.h"

namespace {

// value - prediction as an n-byte two's-complement integer, sign-extended.
int64_t signed_difference(const uint8_t* value, const uint8_t* prediction, unsigned n)
{
    uint8_t d[8];
    std::memcpy(d, value, n);
    n_byte_subtract(d, prediction, static_cast<int>(n));
    g17::ByteReader r(d, n);
    return r.bes(n);
}

}  // namespace

int expand_map_bytes(g17::ByteReader& in, unsigned map, unsigned whole, uint8_t* field,
                     const uint8_t* prediction, unsigned n)
{
    if (n == 0 || n > 8) return MAP_BAD;
    if (map == whole) return in.copy(field, n) ? MAP_OK : MAP_SHORT;
    if (map == 0) {
        std::memmove(field, prediction, n);
        return MAP_OK;
    }
    if (map > n) return MAP_BAD;
    const uint8_t* p = in.take(map);
    if (!p) return MAP_SHORT;
    uint8_t mag[8] = {};
    std::memcpy(mag + (n - map), p, map);
    bool negative = (mag[n - map] & 0x80) != 0;
    mag[n - map] &= 0x7F;
    uint8_t v[8];
    std::memcpy(v, prediction, n);
    if (negative)
        n_byte_subtract(v, mag, static_cast<int>(n));
    else
        n_byte_add(v, mag, static_cast<int>(n));
    std::memcpy(field, v, n);
    return MAP_OK;
}

unsigned compress_map_bytes(g17::ByteWriter& out, unsigned minimum, unsigned maximum, unsigned whole,
                            const uint8_t* value, const uint8_t* prediction, unsigned n)
{
    if (minimum == 0 && std::memcmp(value, prediction, n) == 0) return 0;
    uint8_t d[8];
    std::memcpy(d, value, n);
    n_byte_subtract(d, prediction, static_cast<int>(n));
    bool negative = (d[0] & 0x80) != 0;
    if (negative) {  // magnitude = 0 - d
        uint8_t z[8] = {};
        n_byte_subtract(z, d, static_cast<int>(n));
        std::memcpy(d, z, n);
    }
    unsigned k = static_cast<unsigned>(n_byte_magnitude(d, static_cast<int>(n), 1));
    if (k < minimum) k = minimum;
    if (k > maximum || k > n) {
        out.bytes(value, n);
        return whole;
    }
    uint8_t* p = out.reserve(k);
    if (p) {
        std::memcpy(p, d + (n - k), k);
        if (negative) p[0] |= 0x80;
    }
    return k;
}

int expand_map_bits(g17::ByteReader& in, unsigned map, unsigned bits, uint8_t* field,
                    const uint8_t* prediction, unsigned n)
{
    if (n == 0 || n > 8 || bits < 2 || bits > 7) return MAP_BAD;
    const unsigned wholeCode = 1u << (bits - 1);
    map &= (1u << bits) - 1;
    if (map == wholeCode) return in.copy(field, n) ? MAP_OK : MAP_SHORT;
    int64_t diff = (map & wholeCode) ? static_cast<int64_t>(map) - (int64_t{1} << bits) : map;
    uint8_t d[8];
    g17::ByteWriter w(d, n);
    w.be(static_cast<uint64_t>(diff), n);
    uint8_t v[8];
    std::memcpy(v, prediction, n);
    n_byte_add(v, d, static_cast<int>(n));
    std::memcpy(field, v, n);
    return MAP_OK;
}

unsigned compress_map_bits(g17::ByteWriter& out, int minimum, int maximum, unsigned bits,
                           const uint8_t* value, const uint8_t* prediction, unsigned n)
{
    int64_t diff = signed_difference(value, prediction, n);
    if (diff >= minimum && diff <= maximum) return static_cast<unsigned>(diff) & ((1u << bits) - 1);
    out.bytes(value, n);
    return 1u << (bits - 1);
}
