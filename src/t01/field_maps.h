// Map coders of the predicted compact records: a small code per field says
// whether the field equals its prediction, differs from it by a short
// difference, or follows whole. Fields are big-endian integers of 1 to 8 bytes
// kept as bytes; arithmetic wraps at the field's width.
#pragma once

#include <cstdint>

#include "t01/bytes.h"

enum {
    MAP_OK = 0,
    MAP_SHORT = 3,  // the compact record ended inside the field's bytes
    MAP_BAD = 8,    // a map wider than its field, or a field wider than 8 bytes
};

// Byte map: `whole` gives the field whole (n bytes follow); 0 (when `whole` is
// not 0) gives the prediction; 1 to n give a sign-magnitude difference of that
// many bytes (bit 7 of the first byte is the sign). Returns a MAP_ status.
int expand_map_bytes(g17::ByteReader& in, unsigned map, unsigned whole, uint8_t* field,
                     const uint8_t* prediction, unsigned n);

// Inverse of expand_map_bytes: map 0 when the value equals the prediction and
// `minimum` is 0; otherwise the shortest difference (at least `minimum` bytes),
// or `whole` and the value when it needs more than `maximum` bytes. Appends the
// bytes to `out` and returns the map.
unsigned compress_map_bytes(g17::ByteWriter& out, unsigned minimum, unsigned maximum, unsigned whole,
                            const uint8_t* value, const uint8_t* prediction, unsigned n);

// Bit map of `bits` bits (2 to 7): a two's-complement difference added to the
// prediction, except the top-bit-alone pattern, after which the field follows
// whole. Returns a MAP_ status.
int expand_map_bits(g17::ByteReader& in, unsigned map, unsigned bits, uint8_t* field,
                    const uint8_t* prediction, unsigned n);

// Inverse of expand_map_bits: the difference when it lies within
// [minimum, maximum], else the whole code and the value. Returns the map.
unsigned compress_map_bits(g17::ByteWriter& out, int minimum, int maximum, unsigned bits,
                           const uint8_t* value, const uint8_t* prediction, unsigned n);
