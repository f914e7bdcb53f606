// Splits a fuzz input into length-prefixed pieces: a 16-bit little-endian
// length, then that many bytes (fewer at the end of the input). Targets that
// feed a codec one record at a time use it, so that a history of records
// builds up inside one input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "t01/bytes.h"

namespace g17fuzz {

struct Piece {
    const uint8_t* data;
    size_t size;
};

inline bool next_piece(g17::ByteReader& in, Piece* piece)
{
    if (!in.has(2)) return false;
    size_t n = in.le16();
    if (n > in.remaining()) n = in.remaining();
    piece->data = in.take(n);
    piece->size = n;
    return true;
}

}  // namespace g17fuzz
