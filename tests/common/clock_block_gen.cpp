/*
 * Writes the clock block in two passes over the values: the first adds up their widths, because
 * the length byte precedes the entries, and the second writes them.
 */
#include "common/clock_block_gen.h"

namespace g17test {

unsigned clock_value_width(int64_t v)
{
    for (unsigned k = 1; k < 7; ++k) {
        int64_t lim = int64_t{1} << (8 * k - 1);
        // 127 fits one byte; 128 and -129 need two.
        if (v >= -lim && v < lim) return k;
    }
    return 7;
}

void put_clock_block(g17::ByteWriter& w, const int64_t* values, int count, uint8_t b_low, uint8_t code_base)
{
    unsigned a = 2;
    for (int e = 0; e < count; ++e) a += 1 + clock_value_width(values[e]);
    w.u8(static_cast<uint8_t>(a));
    w.u8(static_cast<uint8_t>(count << 4 | b_low));
    for (int e = 0; e < count; ++e) {
        unsigned k = clock_value_width(values[e]);
        w.u8(static_cast<uint8_t>(k << 4 | (e + code_base)));
        w.be(static_cast<uint64_t>(values[e]), k);
    }
}

}  // namespace g17test
