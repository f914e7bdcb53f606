// Record-11 codec (compact types 54 and 55).
//
// Type 54 after STX, length and type:
//   five map bytes, each followed by the data of its two fixed fields
//   (high nibble = first field): 0 the prediction, 1-3 the prediction plus
//   that many big-endian bytes, 4-7 the prediction minus m-4 bytes, 8 the
//   whole field;
//   a flags byte: bit 7 byte 41 follows, bit 6 n follows, bits 1-5 the count
//   of (slot, second-list value) pairs, bit 0 the two fine bytes follow;
//   the pairs, the fine bytes, and the byte sum of the full record.
// The first list is rebuilt as 0..n-1; unnamed slots keep the last value.
#include "t01/r11_codec.h"

#include <algorithm>
#include <iterator>
#include <cstring>

#include "t01/bytes.h"
#include "t01/fields.h"

using g17::ByteReader;
using g17::ByteWriter;

namespace {

constexpr uint8_t TYPE_R11 = 11;
constexpr uint8_t TYPE_R11_DELTA = 54;
constexpr uint8_t TYPE_R11_ORIG = 55;
constexpr size_t FLAGS_AT = 41;
constexpr size_t COUNT_AT = 42;
constexpr unsigned MAX_PAIRS = 31;  // five bits of the flags byte

// The predicted fixed fields of the frame, in map order (two per map byte).
struct R11Field {
    uint8_t offset;
    uint8_t width;
};
constexpr R11Field kR11Fields[10] = {
    {3, 4}, {7, 4}, {11, 4}, {15, 4}, {19, 4}, {23, 2}, {25, 4}, {29, 4}, {33, 4}, {37, 4},
};
constexpr int MAX_WIDTH = 4;

// Process-wide cursor and last status of the compressor: one compression at
// a time in a process.
ByteWriter g_r11_out;
uint8_t g_r11_status;

// Frame length of a record 11 with n satellites, with or without fine bytes.
constexpr size_t frame_len(unsigned n, bool fine) { return 46 + 2 * n + (fine ? 2 : 0); }

// Complete record-11 frame of `len` bytes to image form.
uint8_t read_r11_struct(const uint8_t* frame, size_t len, t01_r11_image_t* img)
{
    std::memset(img, 0, sizeof *img);
    ByteReader r(frame, len);
    r.copy(img->head, R11_HEAD_LEN);
    if (!r.ok()) return R11_BAD_SIZE;
    if (img->head[0] != T01_STX) return R11_BAD_STX;
    unsigned n = img->head[COUNT_AT];
    if (n > R11_MAX_SATS) return R11_BAD_COUNT;
    if (len < frame_len(n, false)) return R11_BAD_SIZE;
    r.copy(img->list1, n);
    r.copy(img->list2, n);
    if (len >= frame_len(n, true)) r.copy(img->fine, 2);
    r.seek(len - 3);
    img->sum = r.be16();
    img->etx = r.u8();
    return r.ok() ? R11_OK : R11_BAD_SIZE;
}

// Fixed fields of the prediction become 2*last - previous; everything else
// follows the new record, which then becomes the last record.
void update_r11_predictions(t01_r11_state_t* st, const t01_r11_image_t& cur)
{
    t01_r11_image_t pred = cur;
    for (const R11Field& f : kR11Fields)
        n_byte_predicts(st->last.head + f.offset, cur.head + f.offset, pred.head + f.offset, f.width);
    st->predict = pred;
    st->last = cur;
}

// Rebuilds the fixed fields of `cur` from the maps and data at the reader.
uint8_t expand_r11_maps(ByteReader& in, const t01_r11_image_t& pred, t01_r11_image_t& cur)
{
    for (size_t k = 0; k < std::size(kR11Fields); k += 2) {
        uint8_t map = in.u8();
        if (!in.ok()) return R11_BAD_SIZE;
        for (size_t j = 0; j < 2; ++j) {
            const R11Field& f = kR11Fields[k + j];
            unsigned m = j == 0 ? map >> 4 : map & 0x0F;
            uint8_t* field = cur.head + f.offset;
            std::memcpy(field, pred.head + f.offset, f.width);
            if (m == 0) continue;
            if (m == 8) {
                in.copy(field, f.width);
            } else if (m < 8) {
                unsigned nbytes = m < 4 ? m : m - 4;
                uint64_t amount = in.be(nbytes);
                uint8_t a[MAX_WIDTH];
                for (int i = 0; i < f.width; ++i) a[i] = static_cast<uint8_t>(amount >> (8 * (f.width - 1 - i)));
                if (m < 4)
                    n_byte_add(field, a, f.width);
                else
                    n_byte_subtract(field, a, f.width);
            } else {
                return R11_BAD_MAP;
            }
            if (!in.ok()) return R11_BAD_SIZE;
        }
    }
    return R11_OK;
}

// Nibble and data of one field against its prediction, at the compressor's cursor.
unsigned compress_r11_field(const uint8_t* value, const uint8_t* pred, int width)
{
    uint8_t d[MAX_WIDTH];
    std::memcpy(d, value, width);
    n_byte_subtract(d, pred, width);
    unsigned nibble_base = 0;
    if (d[0] & 0x80) {  // value below the prediction: send prediction - value
        std::memcpy(d, pred, width);
        n_byte_subtract(d, value, width);
        nibble_base = 4;
    }
    int nbytes = n_byte_magnitude(d, width, 0);
    if (nbytes == 0) return 0;
    if (nbytes > 3) {
        g_r11_out.bytes(value, width);
        return 8;
    }
    g_r11_out.bytes(d + width - nbytes, nbytes);
    return nibble_base + nbytes;
}

void compress_r11_maps(const t01_r11_image_t& cur, const t01_r11_image_t& pred)
{
    for (size_t k = 0; k < std::size(kR11Fields); k += 2) {
        uint8_t* map = g_r11_out.reserve(1);
        unsigned hi = compress_r11_field(cur.head + kR11Fields[k].offset, pred.head + kR11Fields[k].offset,
                                         kR11Fields[k].width);
        unsigned lo = compress_r11_field(cur.head + kR11Fields[k + 1].offset,
                                         pred.head + kR11Fields[k + 1].offset, kR11Fields[k + 1].width);
        if (map) *map = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (!g_r11_out.ok()) g_r11_status = R11_BAD_SIZE;
}

// Checks of a rebuilt frame, in order; a later failure overrides an earlier one.
uint8_t check_rebuilt(const uint8_t* out, size_t len, uint16_t carried, uint16_t computed)
{
    uint8_t status = R11_OK;
    if (out[0] != T01_STX) status = R11_BAD_STX;
    if (out[len - 1] != T01_ETX) status = R11_BAD_ETX;
    if (out[2] != TYPE_R11) status = R11_BAD_TYPE;
    if (out[COUNT_AT] > R11_MAX_SATS) status = R11_BAD_COUNT;
    if (carried != computed) status = R11_BAD_SUM;
    return status;
}

// Validates a record-11 frame handed to a compressor and reads its image.
bool read_plain_r11(const uint8_t* rec, size_t rec_size, t01_r11_image_t* img)
{
    if (rec_size < 3 || rec[2] != TYPE_R11) return false;
    size_t len = rec[1];
    if (len > rec_size || len < frame_len(0, false)) return false;
    if (read_r11_struct(rec, len, img) != R11_OK) return false;
    return img->etx == T01_ETX;
}

int fail(uint8_t* status, uint8_t code)
{
    *status = code;
    return 0;
}

}  // namespace

void t01_init_r11(t01_r11_state_t* state) { std::memset(state, 0, sizeof *state); }

int t01_expand_r11(t01_r11_state_t* state, const uint8_t* in, size_t in_size, uint8_t* out,
                   size_t out_size, uint8_t* status, int check)
{
    *status = R11_OK;
    if (in_size < 3) return fail(status, R11_BAD_SIZE);
    const size_t in_len = in[1];
    ByteReader r(in, std::min(in_size, in_len));
    r.skip(3);

    const t01_r11_image_t& last = state->last;
    t01_r11_image_t cur = last;
    if (uint8_t s = expand_r11_maps(r, state->predict, cur)) return fail(status, s);

    uint8_t flags = r.u8();
    if (flags & 0x80) cur.head[FLAGS_AT] = r.u8();
    if (flags & 0x40) cur.head[COUNT_AT] = r.u8();
    if (!r.ok()) return fail(status, R11_BAD_SIZE);
    const unsigned n = cur.head[COUNT_AT];
    if (n > R11_MAX_SATS) return fail(status, R11_BAD_COUNT);

    std::memset(cur.list1, 0, sizeof cur.list1);
    std::memset(cur.list2 + n, 0, sizeof cur.list2 - n);
    for (unsigned i = 0; i < n; ++i) cur.list1[i] = static_cast<uint8_t>(i);
    const unsigned pairs = (flags >> 1) & 0x1F;
    for (unsigned k = 0; k < pairs; ++k) {
        uint8_t slot = r.u8();
        uint8_t value = r.u8();
        if (!r.ok()) return fail(status, R11_BAD_SIZE);
        if (slot >= R11_MAX_SATS) return fail(status, R11_BAD_COUNT);
        if (slot < n) cur.list2[slot] = value;  // a slot beyond n names no satellite
    }
    const bool fine = flags & 0x01;
    if (fine)
        r.copy(cur.fine, 2);
    else
        std::memset(cur.fine, 0, 2);
    const uint16_t carried = r.be16();
    // The record ends where its own length says: nothing may be missing or left over.
    if (!r.ok() || r.pos != in_len) return fail(status, R11_BAD_SIZE);

    const size_t len = frame_len(n, fine);
    cur.head[0] = T01_STX;
    cur.head[1] = static_cast<uint8_t>(len);
    cur.head[2] = TYPE_R11;
    ByteWriter w(out, out_size);
    w.bytes(cur.head, R11_HEAD_LEN);
    w.bytes(cur.list1, n);
    w.bytes(cur.list2, n);
    if (fine) w.bytes(cur.fine, 2);
    w.be16(carried);
    w.u8(T01_ETX);
    if (!w.ok()) return fail(status, R11_BAD_SIZE);

    uint16_t computed;
    generate_U16_checksum(&computed, out, len - 3);
    cur.sum = carried;
    if (!check) {
        cur.sum = computed;
        out[len - 3] = static_cast<uint8_t>(computed >> 8);
        out[len - 2] = static_cast<uint8_t>(computed);
    }
    cur.etx = T01_ETX;
    if (uint8_t s = check_rebuilt(out, len, cur.sum, computed)) return fail(status, s);

    update_r11_predictions(state, cur);
    return 1;
}

int t01_expand_r11_orig(t01_r11_state_t* state, const uint8_t* in, size_t in_size, uint8_t* out,
                        size_t out_size, uint8_t* status, int check)
{
    *status = R11_OK;
    if (in_size < 3) return fail(status, R11_BAD_SIZE);
    const size_t in_len = in[1];
    const size_t len = in_len + 1;  // the ETX comes back
    if (in_len > in_size || len > out_size || len > 0xFF || len < frame_len(0, false))
        return fail(status, R11_BAD_SIZE);
    const unsigned n = in[COUNT_AT];
    if (n <= R11_MAX_SATS && len < frame_len(n, false)) return fail(status, R11_BAD_SIZE);

    std::memcpy(out, in, in_len);
    out[1] = static_cast<uint8_t>(len);
    out[2] = TYPE_R11;
    out[in_len] = T01_ETX;
    uint16_t computed;
    generate_U16_checksum(&computed, out, len - 3);
    if (!check) {
        out[len - 3] = static_cast<uint8_t>(computed >> 8);
        out[len - 2] = static_cast<uint8_t>(computed);
    }
    const uint16_t carried = static_cast<uint16_t>(out[len - 3] << 8 | out[len - 2]);
    if (uint8_t s = check_rebuilt(out, len, carried, computed)) return fail(status, s);

    t01_r11_image_t img;
    if (uint8_t s = read_r11_struct(out, len, &img)) return fail(status, s);
    state->last = img;
    state->predict = img;
    return 1;
}

int t01_compress_r11(t01_r11_state_t* state, const uint8_t* rec, size_t rec_size, uint8_t* out,
                     size_t out_size)
{
    t01_r11_image_t cur;
    if (!read_plain_r11(rec, rec_size, &cur)) return 0;
    const t01_r11_image_t& last = state->last;
    const unsigned n = cur.head[COUNT_AT];
    const size_t len = rec[1];
    const bool fine = len > frame_len(n, false);

    // Type 54 rebuilds the first list as 0..n-1, counts changes in five bits
    // and knows only the two lengths; anything else travels as type 55.
    bool fits = len == frame_len(n, fine);
    for (unsigned i = 0; i < n && fits; ++i) fits = cur.list1[i] == i;
    unsigned changes = 0;
    for (unsigned i = 0; i < n; ++i) changes += cur.list2[i] != last.list2[i];
    if (!fits || changes > MAX_PAIRS) return t01_compress_r11_orig(state, rec, rec_size, out, out_size);

    g_r11_out = ByteWriter(out, out_size);
    g_r11_status = R11_OK;
    g_r11_out.u8(T01_STX);
    g_r11_out.u8(0);  // length, set below
    g_r11_out.u8(TYPE_R11_DELTA);
    compress_r11_maps(cur, state->predict);

    const bool new_flags = cur.head[FLAGS_AT] != last.head[FLAGS_AT];
    const bool new_count = n != last.head[COUNT_AT];
    g_r11_out.u8(static_cast<uint8_t>((new_flags ? 0x80 : 0) | (new_count ? 0x40 : 0) | changes << 1 |
                                      (fine ? 0x01 : 0)));
    if (new_flags) g_r11_out.u8(cur.head[FLAGS_AT]);
    if (new_count) g_r11_out.u8(static_cast<uint8_t>(n));
    for (unsigned i = 0; i < n; ++i) {
        if (cur.list2[i] == last.list2[i]) continue;
        g_r11_out.u8(static_cast<uint8_t>(i));
        g_r11_out.u8(cur.list2[i]);
    }
    if (fine) g_r11_out.bytes(cur.fine, 2);
    g_r11_out.be16(cur.sum);
    if (!g_r11_out.ok()) g_r11_status = R11_BAD_SIZE;
    if (g_r11_status != R11_OK) return 0;
    out[1] = static_cast<uint8_t>(g_r11_out.pos);

    update_r11_predictions(state, cur);
    return 1;
}

int t01_compress_r11_orig(t01_r11_state_t* state, const uint8_t* rec, size_t rec_size, uint8_t* out,
                          size_t out_size)
{
    t01_r11_image_t img;
    if (!read_plain_r11(rec, rec_size, &img)) return 0;
    const size_t len = rec[1] - 1u;  // without the ETX
    ByteWriter w(out, out_size);
    w.bytes(rec, len);
    if (!w.ok()) return 0;
    out[1] = static_cast<uint8_t>(len);
    out[2] = TYPE_R11_ORIG;
    state->last = img;
    state->predict = img;
    return 1;
}
