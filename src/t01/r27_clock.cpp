// Compact inter-system clock-offset block, shared by records 27 and 29.
//
// K byte: bit 7, bytes A and B and every code byte (without its width bits)
// follow whole; bits 6-4 and 3-1, the byte maps (7 bytes, whole code 7) of
// the values of an entry pair. A fresh K byte opens every pair after the
// first, keeping bits 7 and 0 of the previous one. Width bits are rebuilt
// from the values on both sides.
#include <cstring>

#include "t01/field_maps.h"
#include "t01/r27_state.h"

namespace {

// Largest compact block: K, A and B, then per entry its code byte and a whole
// value, with a fresh K byte before every pair after the first.
constexpr size_t kClockBlockMax = 3 + R27_MAX_CLOCK_ENTRIES * (1 + 7) + (R27_MAX_CLOCK_ENTRIES - 1) / 2;

template <class Reader>
int expand_clock_block(Reader& in, r27_clock_block_t* block, const r27_clock_block_t* prediction)
{
    r27_clock_block_t b{};
    uint8_t k = in.u8();
    if (k & 0x80) {
        b.A = in.u8();
        b.B = in.u8();
    } else {
        b.A = prediction->A;
        b.B = prediction->B;
    }
    if (!in.ok()) return R27_TRUNCATED;
    unsigned n = (b.B >> 4) & 7;
    for (unsigned e = 0; e < n; ++e) {
        if (e > 0 && e % 2 == 0) k = in.u8();
        b.code[e] = (k & 0x80) ? static_cast<uint8_t>(in.u8() & 0x8F) : prediction->code[e];
        unsigned map = (e % 2 == 0) ? (k >> 4) & 7 : (k >> 1) & 7;
        if (!in.ok()) return R27_TRUNCATED;
        int s = expand_map_bytes(in, map, 7, b.value[e], prediction->value[e], 7);
        if (s == MAP_SHORT) return R27_TRUNCATED;
        if (s != MAP_OK) return R27_TOO_LONG;
    }
    r27_clock_block_set_widths(&b);
    *block = b;
    return R27_OK;
}

}  // namespace

// Where the block's largest form remains, it is read without a check per byte.
int expandClockOffsetBlock(g17::ByteReader& in, r27_clock_block_t* block, const r27_clock_block_t* prediction)
{
    return read_block(in, kClockBlockMax, [&](auto& r) { return expand_clock_block(r, block, prediction); });
}

void compressClockOffsetBlock(g17::ByteWriter& out, const r27_clock_block_t* block,
                              const r27_clock_block_t* prediction)
{
    unsigned n = (block->B >> 4) & 7;
    bool whole = block->A != prediction->A || block->B != prediction->B;
    for (unsigned e = 0; e < n && !whole; ++e) whole = (block->code[e] & 0x8F) != (prediction->code[e] & 0x8F);

    uint8_t k = whole ? 0x80 : 0x00;
    size_t kAt = out.pos;
    out.u8(k);
    if (whole) {
        out.u8(block->A);
        out.u8(block->B);
    }
    for (unsigned e = 0; e < n; ++e) {
        if (e > 0 && e % 2 == 0) {
            if (out.ok()) out.data[kAt] = k;
            k &= 0x81;
            kAt = out.pos;
            out.u8(k);
        }
        if (whole) out.u8(block->code[e] & 0x8F);
        unsigned map = compress_map_bytes(out, 0, 6, 7, block->value[e], prediction->value[e], 7);
        k |= (e % 2 == 0) ? static_cast<uint8_t>(map << 4) : static_cast<uint8_t>(map << 1);
    }
    if (out.ok()) out.data[kAt] = k;
}
