// Builds the inter-system clock-offset block that records 27 and 29 share:
// byte A (the block's length), byte B (entry count in bits 6-4), then per
// entry a code byte (value width in bits 6-4) and the value in its shortest
// two's-complement width.
#pragma once

#include <cstdint>

#include "t01/bytes.h"

namespace g17test {

// Shortest two's-complement width (1 to 7 bytes) that holds v.
unsigned clock_value_width(int64_t v);

// Writes a block of `count` entries. `b_low` goes into bits 3-0 of byte B;
// entry e's code byte carries e + `code_base` in its bits 3-0.
void put_clock_block(g17::ByteWriter& w, const int64_t* values, int count, uint8_t b_low, uint8_t code_base);

}  // namespace g17test
