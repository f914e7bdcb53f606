// Record-29 codec: the fixed-slot image, the prediction rule, and the
// compact type 56 (six length-prefixed sections) and type 57 forms.
//
// Type 56, after the 4-byte head: section 1 (control byte K; week and time,
// counts, six head bytes), section 2 (eight map bytes, each with the data of
// two fields), section 3 (solution block, solution types 3 to 6), section 4
// (clock block, flags bit 1), section 5 (inter-system clock offsets, flags bit
// 4), section 6 (changed satellite entries), then the rebuilt record's byte
// sum. Every section opens with a byte that counts the section from itself.
#include "t01/r29_codec.h"

#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "t01/bytes.h"
#include "t01/field_maps.h"
#include "t01/fields.h"
#include "t01/r27_state.h"

namespace {

constexpr unsigned kIscRoom = static_cast<unsigned>(R29I_LIST) - R29I_ISC;  // image bytes of the inter-system block

// The fields of section 2, in pairs (first field in the high nibble).
struct r29_field {
    uint8_t offset, width;
};
constexpr std::array<std::array<r29_field, 2>, 8> kSection2{{
    {{{R29I_LAT, 6}, {R29I_LON, 6}}},
    {{{32, 4}, {36, 4}}},
    {{{40, 4}, {44, 4}}},
    {{{48, 4}, {52, 4}}},
    {{{56, 2}, {58, 2}}},
    {{{60, 2}, {62, 2}}},
    {{{64, 2}, {66, 2}}},
    {{{68, 2}, {70, 2}}},
}};

// Fields predicted as 2*new - last; the others are predicted by their last value.
enum { ALWAYS, IF_FLAG2, IF_CLOCK };
struct r29_predicted {
    uint8_t offset, width, when;
};
constexpr r29_predicted kPredicted[] = {
    {R29I_WEEK, 2, ALWAYS}, {R29I_TIME, 4, ALWAYS}, {R29I_LAT, 6, ALWAYS}, {R29I_LON, 6, ALWAYS},
    {32, 4, ALWAYS}, {36, 4, ALWAYS}, {40, 4, ALWAYS}, {44, 4, ALWAYS}, {48, 4, ALWAYS}, {52, 4, ALWAYS},
    {56, 2, ALWAYS}, {58, 2, ALWAYS}, {60, 2, ALWAYS}, {62, 2, ALWAYS}, {64, 2, ALWAYS}, {66, 2, IF_FLAG2},
    {95, 4, IF_CLOCK}, {99, 4, IF_CLOCK},
};

constexpr uint8_t kSixBytes[] = {11, 14, 15, 16, 17, 18};  // section 1's whole bytes

bool has_solution(const uint8_t* img) { return img[R29I_SOLTYPE] >= 3 && img[R29I_SOLTYPE] <= 6; }
bool has_clock(const uint8_t* img) { return img[R29I_FLAGS] & 0x02; }
bool has_isc(const uint8_t* img) { return img[R29I_FLAGS] & 0x10; }

// Bytes of the clock block as written: 9, 10 with byte 103, 12 with the extension.
unsigned clock_length(const uint8_t* img)
{
    unsigned n = img[R29I_CLOCK];
    if (n <= 9) return 9;
    return ((img[R29I_CLOCK_B103] & 0x01) && n >= 12) ? 12 : 10;
}

// Inter-system block of an image, parsed; absent gives an empty block.
r27_clock_block_t isc_of(const uint8_t* img)
{
    r27_clock_block_t b{};
    if (img[R29I_ISC] == 0) return b;
    g17::ByteReader r(img + R29I_ISC, kIscRoom);
    r27_read_clock_block(r, &b);
    return b;
}

// Stores a block in the image with its length byte made to match its entries.
bool put_isc(uint8_t* img, r27_clock_block_t b)
{
    unsigned n = (b.B >> 4) & 7;
    unsigned a = 2;
    for (unsigned e = 0; e < n; ++e) a += 1 + ((b.code[e] >> 4) & 7);
    b.A = static_cast<uint8_t>(a);
    std::memset(img + R29I_ISC, 0, kIscRoom);
    g17::ByteWriter w(img + R29I_ISC, kIscRoom);
    r27_write_clock_block(w, &b);
    return w.ok();
}

// Field code (4 bits): 0 and 4 the prediction; bit 3 the value whole; 1-3
// prediction plus a magnitude of that many bytes; 5-7 minus one of code-4.
// Fields are 2 to 6 bytes: copied and summed inline, as 64-bit integers.
// From an UncheckedReader the caller's room covers the field at its whole
// width n. Always inline: section 2 lays out its sixteen fields whole.
template <class Reader>
__attribute__((always_inline)) inline int su_decode_4x2_map(Reader& r, unsigned code, uint8_t* field,
                                                            const uint8_t* prediction, unsigned n)
{
    if (code & 0x08) return take_field(r, field, n) ? R29_OK : R29_SECTION;
    unsigned k = code & 0x03;
    if (k == 0) {
        copy_field(field, prediction, n);
        return R29_OK;
    }
    if (k > n) return R29_SECTION;
    uint64_t mag;
    if (!take_be_within(r, k, n, &mag)) return R29_SECTION;
    const uint64_t base = t01_load_be(prediction, static_cast<int>(n));
    t01_store_be(field, (code & 0x04) ? base - mag : base + mag, static_cast<int>(n));
    return R29_OK;
}

unsigned su_encode_map(g17::ByteWriter& w, const uint8_t* value, const uint8_t* prediction, unsigned n)
{
    int cmp = n_byte_compare(value, prediction, static_cast<int>(n));
    if (cmp == 0) return 0;
    uint8_t mag[8];
    unsigned below = cmp < 0 ? 0x04 : 0x00;
    if (below) {
        std::memcpy(mag, prediction, n);
        n_byte_subtract(mag, value, static_cast<int>(n));
    } else {
        std::memcpy(mag, value, n);
        n_byte_subtract(mag, prediction, static_cast<int>(n));
    }
    unsigned k = static_cast<unsigned>(n_byte_magnitude(mag, static_cast<int>(n), 0));
    unsigned limit = n == 2 ? 1 : 3;
    if (k > limit) {
        w.bytes(value, n);
        return 0x08 | below;
    }
    w.bytes(mag + (n - k), k);
    return below | k;
}

// A section: its length byte, then a reader over the rest of it.
inline bool open_section(g17::ByteReader& r, g17::ByteReader* section)
{
    uint8_t len = r.u8();
    if (!r.ok() || len < 1 || !r.has(len - 1u)) return false;
    *section = g17::ByteReader(r.data + r.pos, len - 1u);
    r.skip(len - 1u);
    return true;
}

// Reserves a section's length byte; close_section fills it (false when over 255).
size_t open_out(g17::ByteWriter& w)
{
    size_t at = w.pos;
    w.zeros(1);
    return at;
}
bool close_out(g17::ByteWriter& w, size_t at)
{
    size_t len = w.pos - at;
    if (!w.ok() || len > 255) return false;
    w.data[at] = static_cast<uint8_t>(len);
    return true;
}

// Signed 3-bit count difference, or the raw pattern 4.
int decode_count(g17::ByteReader& s, unsigned pattern, uint8_t last, uint8_t* out)
{
    if (pattern == 4) {
        *out = s.u8();
        return s.ok() ? R29_OK : R29_SECTION;
    }
    int d = (pattern & 4) ? static_cast<int>(pattern) - 8 : static_cast<int>(pattern);
    *out = static_cast<uint8_t>(last + d);
    return R29_OK;
}
unsigned encode_count(g17::ByteWriter& w, uint8_t value, uint8_t last)
{
    uint8_t d = static_cast<uint8_t>(value - last);
    if (d >= 4 && d <= 252) {
        w.u8(value);
        return 4;
    }
    return d & 7u;
}

// Writes the image as a record into `buf`, stamps the head into the image and
// returns the length; the sum written is the image's own (437-438).
size_t rebuild(uint8_t* img, uint8_t* buf, size_t room)
{
    size_t n = write_r29_buffer(buf, room, img);
    if (n) std::memcpy(img, buf, 4);
    return n;
}

// Section 2's map bytes, the table walked at compile time so that each
// field's width is a constant.
template <class Reader, size_t... I>
inline int decode_section2_from(Reader& s, uint8_t* img, const uint8_t* pred, std::index_sequence<I...>)
{
    int e = R29_OK;
    auto pair = [&](const std::array<r29_field, 2>& f, auto w0, auto w1) __attribute__((always_inline)) -> int {
        uint8_t map = s.u8();
        if (!s.ok()) return R29_SECTION;
        if (int x = su_decode_4x2_map(s, map >> 4, img + f[0].offset, pred + f[0].offset, w0)) return x;
        return su_decode_4x2_map(s, map & 15, img + f[1].offset, pred + f[1].offset, w1);
    };
    (((e = pair(kSection2[I], std::integral_constant<unsigned, kSection2[I][0].width>{},
                std::integral_constant<unsigned, kSection2[I][1].width>{})) == R29_OK) && ...);
    return e;
}

// Section 2's largest form: every map byte, every field whole.
constexpr size_t kSection2Max = []() {
    size_t n = 0;
    for (const auto& pair : kSection2) n += 1 + pair[0].width + pair[1].width;
    return n;
}();

// Decodes section 2 from `s`, a section in a buffer readable up to `end`.
// Where the buffer holds the section's largest form from its start, the maps
// are decoded unchecked and the bytes taken are checked against the section
// once at the end: every fault of the section is R29_SECTION, so a read past
// its end found then is the same failure as found at the read.
int decode_section2(g17::ByteReader& s, const uint8_t* end, uint8_t* img, const uint8_t* pred)
{
    constexpr auto fields = std::make_index_sequence<kSection2.size()>{};
    const uint8_t* start = s.data + s.pos;
    if (static_cast<size_t>(end - start) < kSection2Max) return decode_section2_from(s, img, pred, fields);
    UncheckedReader u{start};
    const int e = decode_section2_from(u, img, pred, fields);
    if (e != R29_OK || !s.take(static_cast<size_t>(u.at - start))) return R29_SECTION;
    return R29_OK;
}

int expand56(const t01_r29_state_t& st, const uint8_t* compact, size_t room, uint8_t* img)
{
    if (room < 4) return R29_TRUNCATED;
    size_t L = compact[1] + 256u * compact[3];
    if (L < 4 || L > room || L > T01_RECORD_MAX) return R29_TRUNCATED;
    if (compact[2] != 56) return R29_BAD_TYPE;
    const uint8_t* last = st.current;
    const uint8_t* pred = st.prediction;
    t01_clear(img, R29_IMAGE);
    std::memcpy(img, compact, 4);
    img[R29I_ETX] = T01_ETX;
    img[R29I_HEADLEN] = 15;
    g17::ByteReader r(compact, L);
    r.skip(4);
    g17::ByteReader s;

    // Section 1.
    if (!open_section(r, &s)) return R29_SECTION;
    uint8_t K = s.u8();
    if (K & 0x80)
        s.copy(img + R29I_WEEK, 6);
    else
        std::memcpy(img + R29I_WEEK, pred + R29I_WEEK, 6);
    if (int e = decode_count(s, (K >> 4) & 7, last[R29I_NLIST], img + R29I_NLIST)) return e;
    if (int e = decode_count(s, (K >> 1) & 7, last[R29I_NUSED], img + R29I_NUSED)) return e;
    for (uint8_t at : kSixBytes) img[at] = (K & 0x01) ? s.u8() : last[at];
    if (!s.ok()) return R29_SECTION;
    if (img[R29I_NLIST] > R29_MAX_SATS || img[R29I_NUSED] > R29_MAX_SATS) return R29_SATELLITES;

    // Section 2.
    if (!open_section(r, &s)) return R29_SECTION;
    if (int e = decode_section2(s, compact + room, img, pred)) return e;
    img[R29I_FIXLEN] = 53;

    // Section 3: solution block.
    if (has_solution(img)) {
        if (!open_section(r, &s)) return R29_SECTION;
        uint8_t F = s.u8();
        img[R29I_SOL] = 5;
        img[73] = (F & 0x80) ? s.u8() : last[73];
        if (F & 0x40)
            s.copy(img + 74, 2);
        else
            std::memcpy(img + 74, last + 74, 2);
        img[76] = (F & 0x20) ? s.u8() : last[76];
        if (!s.ok()) return R29_SECTION;
    }

    // Section 4: clock block; byte 103 when the section holds one more byte.
    if (has_clock(img)) {
        if (!open_section(r, &s)) return R29_SECTION;
        uint8_t map = s.u8();
        if (!s.ok()) return R29_SECTION;
        if (int e = su_decode_4x2_map(s, map >> 4, img + 95, pred + 95, 4)) return e;
        if (int e = su_decode_4x2_map(s, map & 15, img + 99, pred + 99, 4)) return e;
        if (s.remaining() > 0) {
            img[R29I_CLOCK_B103] = s.u8();
            img[R29I_CLOCK] = 10;
        } else {
            img[R29I_CLOCK_B103] = last[R29I_CLOCK_B103];
            img[R29I_CLOCK] = 9;
        }
    }

    // Section 5: inter-system clock offsets, ending exactly at the section's end.
    if (has_isc(img)) {
        if (!open_section(r, &s)) return R29_SECTION;
        r27_clock_block_t predicted = isc_of(pred), block{};
        if (expandClockOffsetBlock(s, &block, &predicted) != R27_OK || s.remaining() != 0) return R29_SECTION;
        if (!put_isc(img, block)) return R29_SECTION;
    }

    // Section 6: the last record's list, then the changed entries.
    if (!open_section(r, &s)) return R29_SECTION;
    unsigned count = img[R29I_NLIST];
    if (s.size > 4u * count) return R29_SATELLITES;
    t01_copy(img + R29I_LIST + 1, last + R29I_LIST + 1, 3u * count);
    while (s.remaining() > 0) {
        uint8_t k = s.u8();
        const uint8_t* e = s.take(3);
        if (!e) return R29_SECTION;
        if (k >= count) return R29_SATELLITES;
        std::memcpy(img + R29I_LIST + 1 + 3u * k, e, 3);
    }
    img[R29I_LIST] = static_cast<uint8_t>(3 * count + 1);

    if (!r.copy(img + R29I_SUM, 2)) return R29_SECTION;
    return R29_OK;
}

bool check_plain29(const uint8_t* rec, size_t room, size_t* length, uint8_t* status)
{
    *status = R29_TRUNCATED;
    if (room < 4 || rec[0] != T01_STX) return false;
    if (rec[2] != 29) {
        *status = R29_BAD_TYPE;
        return false;
    }
    size_t L = rec[1] + 256u * rec[3];
    if (L < 8 || L > room || L > T01_RECORD_MAX || rec[L - 1] != T01_ETX) return false;
    *length = L;
    *status = R29_OK;
    return true;
}

}  // namespace

void t01_init_r29(t01_r29_state_t* state) { std::memset(state, 0, sizeof *state); }

int read_r29_buffer(uint8_t img[R29_IMAGE], const uint8_t* rec, size_t length)
{
    std::memset(img, 0, R29_IMAGE);
    auto fail = [&](int s) {
        std::memset(img, 0, R29_IMAGE);
        return s;
    };
    size_t L = 0;
    uint8_t status;
    if (!check_plain29(rec, length, &L, &status)) return status;
    std::memcpy(img, rec, 4);
    g17::ByteReader r(rec, L - 3);
    r.skip(4);
    // Each block begins with its length byte, which finds the next block.
    auto block = [&](size_t least, size_t most, uint8_t* dst, size_t* got) {
        size_t at = r.pos;
        size_t len = r.u8();
        if (!r.ok() || len < least || !r.seek(at + len)) return false;
        size_t keep = len < most ? len : most;
        std::memcpy(dst, rec + at, keep);
        if (got) *got = len;
        return true;
    };
    if (!block(15, 15, img + R29I_HEADLEN, nullptr)) return fail(R29_TRUNCATED);
    img[R29I_HEADLEN] = 15;
    if (!block(53, 53, img + R29I_FIXLEN, nullptr)) return fail(R29_TRUNCATED);
    img[R29I_FIXLEN] = 53;
    if (img[R29I_NLIST] > R29_MAX_SATS || img[R29I_NUSED] > R29_MAX_SATS) return fail(R29_SATELLITES);
    if (has_solution(img)) {
        if (!block(5, 5, img + R29I_SOL, nullptr)) return fail(R29_TRUNCATED);
        img[R29I_SOL] = 5;
    }
    if (has_clock(img)) {
        size_t len = 0;
        if (!block(9, 12, img + R29I_CLOCK, &len)) return fail(R29_TRUNCATED);
        img[R29I_CLOCK] = static_cast<uint8_t>(len < 12 ? len : 12);
    }
    if (has_isc(img)) {
        size_t at = r.pos;
        size_t len = r.u8();
        r27_clock_block_t b{};
        g17::ByteReader in(rec + at, len <= r.size - at ? len : 0);
        if (!r.ok() || len < 2 || r27_read_clock_block(in, &b) != R27_OK || !r.seek(at + len) || !put_isc(img, b))
            return fail(R29_TRUNCATED);
    }
    unsigned count = img[R29I_NLIST];
    r.skip(1);  // list length byte
    if (!r.copy(img + R29I_LIST + 1, 3u * count)) return fail(R29_TRUNCATED);
    img[R29I_LIST] = static_cast<uint8_t>(3 * count + 1);
    std::memcpy(img + R29I_SUM, rec + L - 3, 2);
    img[R29I_ETX] = T01_ETX;
    return R29_OK;
}

size_t write_r29_buffer(uint8_t* out, size_t room, const uint8_t img[R29_IMAGE])
{
    g17::ByteWriter w(out, room < size_t{T01_RECORD_MAX} ? room : size_t{T01_RECORD_MAX});
    w.u8(T01_STX);
    w.zeros(1);
    w.u8(29);
    w.zeros(1);
    w.bytes(img + R29I_HEADLEN, 15);
    w.bytes(img + R29I_FIXLEN, 53);
    if (has_solution(img)) w.bytes(img + R29I_SOL, 5);
    if (has_clock(img)) {
        unsigned n = clock_length(img);
        w.u8(static_cast<uint8_t>(n));
        w.bytes(img + R29I_CLOCK + 1, n - 1);
    }
    if (has_isc(img)) {
        unsigned a = img[R29I_ISC];
        w.bytes(img + R29I_ISC, a < kIscRoom ? a : kIscRoom);
    }
    unsigned count = img[R29I_NLIST] < R29_MAX_SATS ? img[R29I_NLIST] : R29_MAX_SATS;
    w.u8(static_cast<uint8_t>(3 * count + 1));
    w.bytes(img + R29I_LIST + 1, 3u * count);
    w.bytes(img + R29I_SUM, 2);
    w.u8(T01_ETX);
    if (!w.ok()) return 0;
    out[1] = static_cast<uint8_t>(w.pos);
    out[3] = static_cast<uint8_t>(w.pos >> 8);
    return w.pos;
}

namespace {
// The table walked at compile time, so that each field's width is a constant.
template <size_t... I>
void predict_r29_fields(const uint8_t* last, const uint8_t* img, uint8_t* prediction, std::index_sequence<I...>)
{
    const bool flag2 = img[R29I_FLAGS] & 0x04, clock = has_clock(img);
    auto one = [&](const r29_predicted& f, int width) {
        if ((f.when == IF_FLAG2 && !flag2) || (f.when == IF_CLOCK && !clock)) return;
        n_byte_predicts(last + f.offset, img + f.offset, prediction + f.offset, width);
    };
    (one(kPredicted[I], kPredicted[I].width), ...);
}
}  // namespace

void update_r29_predictions(t01_r29_state_t* state, const uint8_t img[R29_IMAGE])
{
    // The prediction is built in place: it is not read here, and `current`
    // is the last record until the end.
    t01_copy(state->prediction, img, R29_IMAGE);
    predict_r29_fields(state->current, img, state->prediction, std::make_index_sequence<std::size(kPredicted)>{});
    t01_copy(state->current, img, R29_IMAGE);
}

int t01_expand_r29(t01_r29_state_t* state, const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room,
                   uint16_t* outLength, uint8_t* status)
{
    *outLength = 0;
    uint8_t img[R29_IMAGE];
    int s = expand56(*state, compact, compactRoom, img);
    size_t n = 0;
    if (s == R29_OK) {
        n = rebuild(img, out, room);
        if (n == 0) s = R29_SECTION;
    }
    *status = static_cast<uint8_t>(s);
    if (s != R29_OK) return s;
    update_r29_predictions(state, img);
    *outLength = static_cast<uint16_t>(n);
    return R29_OK;
}

int t01_expand_r29_orig(t01_r29_state_t* state, const uint8_t* compact, size_t length, uint8_t* out, size_t room,
                        uint16_t* outLength, uint8_t* status)
{
    *outLength = 0;
    *status = R29_TRUNCATED;
    if (length < 4) return *status;
    size_t L = compact[1] + 256u * compact[3];
    if (compact[2] != 57) return *status = R29_BAD_TYPE;
    if (L < 4 || L > length) return *status;
    if (L + 1 > room || L + 1 > T01_RECORD_MAX) return *status = R29_SECTION;
    std::memmove(out, compact, L);
    out[1] = static_cast<uint8_t>(L + 1);
    out[2] = 29;
    out[3] = static_cast<uint8_t>((L + 1) >> 8);
    out[L] = T01_ETX;
    // A record the image cannot hold leaves both halves empty, as on the encoder's side.
    read_r29_buffer(state->current, out, L + 1);
    std::memcpy(state->prediction, state->current, R29_IMAGE);
    *outLength = static_cast<uint16_t>(L + 1);
    return *status = R29_OK;
}

int t01_compress_r29_orig(t01_r29_state_t* state, const uint8_t* record, size_t length, t01_record_buf_t* out,
                          uint8_t* status)
{
    size_t L = 0;
    out->count = 0;
    if (!check_plain29(record, length, &L, status)) return 0;
    std::memmove(out->buf, record, L - 1);
    out->buf[1] = static_cast<uint8_t>(L - 1);
    out->buf[2] = 57;
    out->buf[3] = static_cast<uint8_t>((L - 1) >> 8);
    out->count = static_cast<uint16_t>(L - 1);
    read_r29_buffer(state->current, record, L);
    std::memcpy(state->prediction, state->current, R29_IMAGE);
    *status = R29_OK;
    return 1;
}

int t01_compress_r29(t01_r29_state_t* state, const uint8_t* record, size_t length, t01_record_buf_t* out,
                     uint8_t* status)
{
    size_t L = 0;
    out->count = 0;
    if (!check_plain29(record, length, &L, status)) return 0;
    uint8_t img[R29_IMAGE];
    // The compact form has no place for the clock extension.
    if (read_r29_buffer(img, record, L) != R29_OK || (has_clock(img) && clock_length(img) == 12))
        return t01_compress_r29_orig(state, record, length, out, status);
    const uint8_t* last = state->current;
    const uint8_t* pred = state->prediction;

    // The image as the expander will restore it: clock block of length 10,
    // canonical block lengths, and the byte sum of that record.
    if (has_clock(img)) img[R29I_CLOCK] = 10;
    std::array<uint8_t, T01_RECORD_MAX> rebuilt;
    size_t n = rebuild(img, rebuilt.data(), rebuilt.size());
    if (n == 0) return t01_compress_r29_orig(state, record, length, out, status);
    uint16_t sum;
    generate_U16_checksum(&sum, rebuilt.data(), n - 3);
    img[R29I_SUM] = static_cast<uint8_t>(sum >> 8);
    img[R29I_SUM + 1] = static_cast<uint8_t>(sum);

    g17::ByteWriter w(out->buf, T01_RECORD_MAX);
    w.bytes(record, 4);
    bool fits = true;

    size_t at = open_out(w);  // section 1
    size_t kAt = w.pos;
    w.zeros(1);
    uint8_t K = 0;
    if (std::memcmp(img + R29I_WEEK, pred + R29I_WEEK, 6) != 0) {
        K |= 0x80;
        w.bytes(img + R29I_WEEK, 6);
    }
    K |= static_cast<uint8_t>(encode_count(w, img[R29I_NLIST], last[R29I_NLIST]) << 4);
    K |= static_cast<uint8_t>(encode_count(w, img[R29I_NUSED], last[R29I_NUSED]) << 1);
    bool six = false;
    for (uint8_t b : kSixBytes) six = six || img[b] != last[b];
    if (six) {
        K |= 0x01;
        for (uint8_t b : kSixBytes) w.u8(img[b]);
    }
    if (w.ok()) w.data[kAt] = K;
    fits = close_out(w, at) && fits;

    at = open_out(w);  // section 2
    for (const auto& pair : kSection2) {
        size_t mAt = w.pos;
        w.zeros(1);
        unsigned hi = su_encode_map(w, img + pair[0].offset, pred + pair[0].offset, pair[0].width);
        unsigned lo = su_encode_map(w, img + pair[1].offset, pred + pair[1].offset, pair[1].width);
        if (w.ok()) w.data[mAt] = static_cast<uint8_t>(hi << 4 | lo);
    }
    fits = close_out(w, at) && fits;

    if (has_solution(img)) {  // section 3
        at = open_out(w);
        size_t fAt = w.pos;
        w.zeros(1);
        uint8_t F = 0;
        if (img[73] != last[73]) {
            F |= 0x80;
            w.u8(img[73]);
        }
        if (std::memcmp(img + 74, last + 74, 2) != 0) {
            F |= 0x40;
            w.bytes(img + 74, 2);
        }
        if (img[76] != last[76]) {
            F |= 0x20;
            w.u8(img[76]);
        }
        if (w.ok()) w.data[fAt] = F;
        fits = close_out(w, at) && fits;
    }
    if (has_clock(img)) {  // section 4
        at = open_out(w);
        size_t mAt = w.pos;
        w.zeros(1);
        unsigned hi = su_encode_map(w, img + 95, pred + 95, 4);
        unsigned lo = su_encode_map(w, img + 99, pred + 99, 4);
        if (w.ok()) w.data[mAt] = static_cast<uint8_t>(hi << 4 | lo);
        w.u8(img[R29I_CLOCK_B103]);
        fits = close_out(w, at) && fits;
    }
    if (has_isc(img)) {  // section 5
        at = open_out(w);
        r27_clock_block_t block = isc_of(img), predicted = isc_of(pred);
        compressClockOffsetBlock(w, &block, &predicted);
        fits = close_out(w, at) && fits;
    }
    at = open_out(w);  // section 6
    for (unsigned k = 0; k < img[R29I_NLIST]; ++k) {
        const uint8_t* e = img + R29I_LIST + 1 + 3 * k;
        if (std::memcmp(e, last + R29I_LIST + 1 + 3 * k, 3) != 0) {
            w.u8(static_cast<uint8_t>(k));
            w.bytes(e, 3);
        }
    }
    fits = close_out(w, at) && fits;
    w.bytes(img + R29I_SUM, 2);
    // A satellite section over 255 bytes has no length byte to tell it.
    if (!fits || !w.ok()) return t01_compress_r29_orig(state, record, length, out, status);

    out->buf[1] = static_cast<uint8_t>(w.pos);
    out->buf[2] = 56;
    out->buf[3] = static_cast<uint8_t>(w.pos >> 8);
    out->count = static_cast<uint16_t>(w.pos);
    update_r29_predictions(state, img);
    *status = R29_OK;
    return 1;
}
