// Map coders of the predicted compact records (records 17 and 27): a small
// code per field says whether the field equals its prediction, differs from it
// by a short difference, or follows whole. Fields are big-endian integers of
// 1 to 8 bytes kept as bytes; arithmetic wraps at the field's width.
//
// Byte maps: a field of n bytes has a map value m and a whole code w:
//   m == w            the n bytes of the value follow whole;
//   m == 0, w != 0    the value equals the prediction, nothing follows;
//   otherwise         m bytes of sign-magnitude difference follow: bit 7 of
//                     the first byte is the sign, the rest the magnitude,
//                     right-aligned in n bytes; value = prediction +/- magnitude.
// Bit maps carry a small two's-complement difference in the map itself.
// Step codes code one-byte values (elevation, azimuth, SNR) as a flag and a
// step of a few bits against the last value.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <type_traits>
#include <utility>

#include "t01/bytes.h"
#include "t01/fields.h"

enum {
    MAP_OK = 0,
    MAP_SHORT = 3,  // the compact record ended inside the field's bytes
    MAP_BAD = 8,    // a map wider than its field, or a field wider than 8 bytes
    MAP_FIELD_MAX = 8,
};

// Copies a field of at most MAP_FIELD_MAX bytes inline: the fields are 1 to
// 8 bytes, too short for a library call to pay, and `dst` may be `src`.
inline void copy_field(uint8_t* dst, const uint8_t* src, unsigned n)
{
    if (__builtin_constant_p(n) && n <= MAP_FIELD_MAX) {  // a known width: whole loads, then whole stores
        uint8_t held[MAP_FIELD_MAX];
        std::memcpy(held, src, n);
        std::memcpy(dst, held, n);
        return;
    }
    for (unsigned i = 0; i < n; ++i) dst[i] = src[i];
}

// A cursor over bytes that the caller has checked are there: one room check
// for a whole block (its largest form), then each field is taken without a
// check of its own. It has the members of g17::ByteReader that the map
// expanders use.
struct UncheckedReader {
    const uint8_t* at;
    const uint8_t* take(size_t n)
    {
        const uint8_t* p = at;
        at += n;
        if (!p) __builtin_unreachable();  // never null: the expanders' short-read tests fold away
        return p;
    }
    uint8_t u8() { return *at++; }
    static constexpr bool ok() { return true; }
};

template <class Reader>
inline constexpr bool unchecked_reader = std::is_same_v<Reader, UncheckedReader>;

// Runs decode(reader) over the next block of `r`: with an UncheckedReader
// when the block's largest form, `largest` bytes, remains, else with `r`
// itself, which reports a short read.
template <class Decode>
inline int read_block(g17::ByteReader& r, size_t largest, Decode&& decode)
{
    if (r.remaining() < largest) return decode(r);
    UncheckedReader u{r.data + r.pos};
    const int s = decode(u);
    r.pos = static_cast<size_t>(u.at - r.data);
    return s;
}

// Takes a field of n bytes from `in` into `field`; false on a short input
// (the field is then unspecified).
template <class Reader>
inline bool take_field(Reader& in, uint8_t* field, unsigned n)
{
    const uint8_t* p = in.take(n);
    if (!p) return false;
    copy_field(field, p, n);
    return true;
}

// Takes a big-endian integer of k bytes (1 <= k <= n <= 8) into *value; false
// on a short input. From an UncheckedReader the caller's room covers n bytes,
// so the k bytes are loaded as one n-byte word and shifted.
template <class Reader>
inline bool take_be_within(Reader& in, unsigned k, unsigned n, uint64_t* value)
{
    if constexpr (unchecked_reader<Reader>) {
        *value = t01_load_be(in.take(k), static_cast<int>(n)) >> (8 * (n - k));
        return true;
    } else {
        const uint8_t* p = in.take(k);
        if (!p) return false;
        *value = t01_load_be(p, static_cast<int>(k));
        return true;
    }
}

// Decodes one byte-map field into `field` (which may be `prediction`).
// Returns a MAP_ status; on failure `field` is unspecified. Inline, as the
// two expanders below: the compact expanders call them per field. From an
// UncheckedReader the caller's room covers the field at its whole width n.
template <class Reader>
inline int expand_map_bytes(Reader& in, unsigned map, unsigned whole, uint8_t* field, const uint8_t* prediction,
                            unsigned n)
{
    if (n == 0 || n > MAP_FIELD_MAX) return MAP_BAD;
    if (map == whole) return take_field(in, field, n) ? MAP_OK : MAP_SHORT;
    if (map == 0) {
        if (field != prediction) copy_field(field, prediction, n);
        return MAP_OK;
    }
    if (map > n) return MAP_BAD;
    uint64_t bytes;
    if (!take_be_within(in, map, n, &bytes)) return MAP_SHORT;
    // The map's bytes hold the difference's sign in their top bit and its
    // magnitude; the field is the prediction plus or minus it, modulo 2^(8n).
    const uint64_t sign = uint64_t{0x80} << (8 * (map - 1));
    const uint64_t magnitude = bytes & ~sign, predicted = t01_load_be(prediction, static_cast<int>(n));
    t01_store_be(field, (bytes & sign) ? predicted - magnitude : predicted + magnitude, static_cast<int>(n));
    return MAP_OK;
}

// Encodes `value` against `prediction`, appends the bytes and returns the map.
// A value equal to its prediction costs nothing when `minimum` is 0. Otherwise
// the difference |value - prediction| (the sign from the unsigned comparison
// of the two) takes k bytes, one more when its top significant bit is set so
// the sign has room, raised to `minimum`; above `maximum` (or n) the value
// goes whole. The caller keeps `maximum` below `whole` unless `whole` is 0.
// The width N is fixed where the caller knows it (N == 0: n at run time).
// Inline: the compact compressors call it per field.
template <unsigned N>
inline unsigned compress_map_bytes_n(g17::ByteWriter& out, unsigned minimum, unsigned maximum, unsigned whole,
                                     const uint8_t* value, const uint8_t* prediction, unsigned n = N)
{
    if constexpr (N != 0) n = N;
    const uint64_t v = load_be_n<N>(value, n), p = load_be_n<N>(prediction, n);
    if (minimum == 0 && v == p) return 0;
    const bool negative = v < p;
    const uint64_t diff = negative ? p - v : v - p;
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
    // The low k bytes of the difference, big-endian (k <= n <= 8).
    if (uint8_t* q = out.reserve(k)) {
        t01_store_be(q, diff, static_cast<int>(k));
        if (negative) q[0] |= 0x80;
    }
    return k;
}

// The same coder for a width known only at run time.
inline unsigned compress_map_bytes(g17::ByteWriter& out, unsigned minimum, unsigned maximum, unsigned whole,
                                   const uint8_t* value, const uint8_t* prediction, unsigned n)
{
    switch (n) {
    case 2: return compress_map_bytes_n<2>(out, minimum, maximum, whole, value, prediction);
    case 3: return compress_map_bytes_n<3>(out, minimum, maximum, whole, value, prediction);
    case 4: return compress_map_bytes_n<4>(out, minimum, maximum, whole, value, prediction);
    case 6: return compress_map_bytes_n<6>(out, minimum, maximum, whole, value, prediction);
    default: return compress_map_bytes_n<0>(out, minimum, maximum, whole, value, prediction, n);
    }
}

// The same coder under the record-17 codec's names and argument order;
// expand_maps reports only success.
bool expand_maps(g17::ByteReader& in, unsigned map, unsigned whole, const uint8_t* pred, uint8_t* out,
                 unsigned n);
unsigned compress_maps(g17::ByteWriter& out, const uint8_t* value, const uint8_t* pred, unsigned n,
                       unsigned minimum, unsigned maximum, unsigned whole);

// Bit map of `bits` bits (2 to 7): a two's-complement difference added to the
// prediction, except the top-bit-alone pattern, after which the field follows
// whole. Returns a MAP_ status.
template <class Reader>
inline int expand_map_bits(Reader& in, unsigned map, unsigned bits, uint8_t* field, const uint8_t* prediction,
                           unsigned n)
{
    if (n == 0 || n > MAP_FIELD_MAX || bits < 2 || bits > 7) return MAP_BAD;
    const unsigned wholeCode = 1u << (bits - 1);
    map &= (1u << bits) - 1;
    if (map == wholeCode) return take_field(in, field, n) ? MAP_OK : MAP_SHORT;
    const int64_t diff = (map & wholeCode) ? static_cast<int64_t>(map) - (int64_t{1} << bits) : map;
    const uint64_t predicted = t01_load_be(prediction, static_cast<int>(n));
    t01_store_be(field, predicted + static_cast<uint64_t>(diff), static_cast<int>(n));
    return MAP_OK;
}

// Inverse of expand_map_bits: the difference when it lies within
// [minimum, maximum], else the whole code and the value. Returns the map.
// Inline, as compress_map_bytes.
inline unsigned compress_map_bits(g17::ByteWriter& out, int minimum, int maximum, unsigned bits,
                                  const uint8_t* value, const uint8_t* prediction, unsigned n)
{
    // value - prediction as an n-byte two's-complement integer, sign-extended.
    int64_t diff = 0;
    if (n > 0 && n <= 8) {
        const unsigned shift = 64 - 8 * n;
        diff = static_cast<int64_t>((t01_load_be(value, static_cast<int>(n)) -
                                     t01_load_be(prediction, static_cast<int>(n)))
                                    << shift) >> shift;
    }
    if (diff >= minimum && diff <= maximum) return static_cast<unsigned>(diff) & ((1u << bits) - 1);
    out.bytes(value, n);
    return 1u << (bits - 1);
}

// Step code of a one-byte value against its last value: step s != 0 gives
// last - s (flag 1) or last + s (flag 0), wrapping; s == 0 and flag 0 gives
// last; s == 0 and flag 1 takes one whole byte from the input.
uint8_t expand_eas_maps(g17::ByteReader& in, unsigned flag, unsigned step, uint8_t last);

struct eas_code {
    uint8_t flag;   // 1: subtract the step, or (step 0) a whole byte follows
    uint8_t step;   // 0 to max_step
    uint8_t whole;  // a whole byte must follow the map byte
};
// Chooses the step code for value: a difference value - last (as integers)
// within +/-max_step becomes a step, anything else a whole byte. Inline: the
// record-17 compressor calls it several times per satellite.
inline eas_code compress_eas_maps(uint8_t value, uint8_t last, int max_step)
{
    const int d = int{value} - int{last};
    if (d >= -max_step && d <= max_step)
        return eas_code{static_cast<uint8_t>(d < 0), static_cast<uint8_t>(d < 0 ? -d : d), 0};
    return eas_code{1, 0, 1};
}

// One byte-map field of a map byte: where it lies in its record, its width,
// its whole code, the compressor's minimum and maximum byte counts, and the
// position of its map bits in the map byte. A codec describes its map bytes as
// tables of these; the walkers below handle every field of one map byte in
// table order.
struct map_field {
    uint16_t offset;  // byte offset of the field in the record structure
    uint8_t n;        // field width, bytes
    uint8_t whole;    // whole code
    uint8_t minimum;  // compressor: fewest difference bytes
    uint8_t maximum;  // compressor: most difference bytes before going whole
    uint8_t shift;    // lowest bit of the map in the map byte
    uint8_t bits;     // width of the map, bits
};

// Decodes the fields of one map byte from `pred` into `out` (structures that
// the table's offsets index). False on a map wider than its field or a short
// input.
bool expand_map_fields(g17::ByteReader& in, uint8_t map_byte, std::span<const map_field> fields,
                       const void* pred, void* out);
// Encodes the fields of `value` against `pred` and returns their map bits.
uint8_t compress_map_fields(g17::ByteWriter& out, std::span<const map_field> fields, const void* value,
                            const void* pred);

// The same walk over a table fixed at compile time: each field coded with its
// constant width and limits.
template <const auto& Fields>
inline uint8_t compress_map_fields_of(g17::ByteWriter& out, const void* value, const void* pred)
{
    const auto* v = static_cast<const uint8_t*>(value);
    const auto* p = static_cast<const uint8_t*>(pred);
    unsigned bits = 0;
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((bits |= compress_map_bytes_n<Fields[I].n>(out, Fields[I].minimum, Fields[I].maximum, Fields[I].whole,
                                                    v + Fields[I].offset, p + Fields[I].offset)
                  << Fields[I].shift),
         ...);
    }(std::make_index_sequence<std::size(Fields)>{});
    return static_cast<uint8_t>(bits);
}
