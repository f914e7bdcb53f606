// Record-25 codec (compact types 84, 85 and 86).
//
//   type  byte 3  length  content
//   85    0       any     full record 25 without ETX; restarts the history
//   84    0       11      reference: ring, slot, 16-bit time increment, byte 10
//   84    0       other   full record 25 without ETX
//   86    0       any     full record 25 of sub-type 2 without ETX; restarts
//   86    1       any     the same without a restart
//   86    2       12      reference as type 84, then the extra byte 11
// A reference ends with the byte sum of the record it stands for; the time is
// the time base plus the increment, wrapped at the end of the week.
#include "t01/r25_codec.h"

#include <cstring>

#include "t01/bytes.h"
#include "t01/fields.h"

using g17::ByteReader;
using g17::ByteWriter;

namespace {

constexpr uint8_t TYPE_R25 = 25;
constexpr uint8_t TYPE_REF_OR_FULL = 84;
constexpr uint8_t TYPE_FIRST = 85;
constexpr uint8_t TYPE_SUB2 = 86;
constexpr size_t REF_LEN_SUB0 = 11;
constexpr size_t REF_LEN_SUB2 = 12;
constexpr uint32_t WEEK_SECONDS = 604800;
constexpr uint32_t MAX_INCREMENT = 0xFFFF;
constexpr uint8_t UNCOMPRESSED_FIRST_BYTE = 252;  // message type 63 is sent plain

// Where the block of a plain record 25 lies, by sub-type (0 or 2).
struct R25Layout {
    size_t at;      // offset of the block
    uint8_t len;    // 28, or 32 for sub-type 2 with bit 6 of the extra byte
    size_t body;    // bytes up to the sum: head and block
};
R25Layout layout_of(uint8_t subtype, uint8_t extra)
{
    if (subtype == 0) return {11, 28, 11 + 28};
    uint8_t len = (extra & 0x40) ? 32 : 28;
    return {12, len, 12u + len};
}

bool in_use(const t01_r25_ring_t& ring, unsigned slot)
{
    unsigned used = (ring.head + R25_SLOTS - ring.oldest) % R25_SLOTS;
    return (slot + R25_SLOTS - ring.oldest) % R25_SLOTS < used;
}

void store_block(t01_r25_ring_t& ring, const uint8_t* block, uint8_t len)
{
    std::memcpy(ring.block[ring.head], block, len);
    ring.length[ring.head] = len;
    ring.head = static_cast<uint8_t>((ring.head + 1) % R25_SLOTS);
    if (ring.head == ring.oldest) ring.oldest = static_cast<uint8_t>((ring.oldest + 1) % R25_SLOTS);
}

// Slot holding the same block, searched from the oldest; -1 when none.
int find_block(const t01_r25_ring_t& ring, const uint8_t* block, uint8_t len)
{
    for (unsigned s = ring.oldest; s != ring.head; s = (s + 1) % R25_SLOTS)
        if (ring.length[s] == len && std::memcmp(ring.block[s], block, len) == 0) return static_cast<int>(s);
    return -1;
}

// A full record moves into the history: its block is stored and its week and
// time become the base of later references.
void take_full_record(t01_r25_state_t* st, const uint8_t* rec, const R25Layout& lay, bool restart)
{
    if (restart) t01_force_reset_r25(st);
    ByteReader r(rec, lay.body);
    r.seek(4);
    st->timeBase = r.be32();
    st->week = r.be16();
    store_block(st->ring[rec[lay.at] >> 2], rec + lay.at, lay.len);
    st->first = 0;
}

// Reference record (type 84 of length 11, type 86 sub-type 2 of length 12).
int expand_reference(t01_r25_state_t* st, const uint8_t* in, size_t in_len, bool sub2, uint8_t* out,
                     size_t out_size)
{
    ByteReader r(in, in_len);
    r.seek(4);
    unsigned ring_ix = r.u8();
    unsigned slot = r.u8();
    uint32_t increment = r.be16();
    uint8_t byte10 = r.u8();
    uint8_t extra = sub2 ? r.u8() : 0;
    uint16_t sum = r.be16();
    if (!r.ok() || ring_ix >= R25_RINGS || slot >= R25_SLOTS) return 0;
    const t01_r25_ring_t& ring = st->ring[ring_ix];
    const R25Layout lay = layout_of(sub2 ? 2 : 0, extra);
    if (!in_use(ring, slot) || ring.length[slot] != lay.len) return 0;

    uint64_t time = uint64_t{st->timeBase} + increment;
    uint16_t week = st->week;
    if (time >= WEEK_SECONDS) {
        time -= WEEK_SECONDS;
        ++week;
    }
    ByteWriter w(out, out_size);
    w.u8(T01_STX);
    w.u8(static_cast<uint8_t>(lay.body + 3));
    w.u8(TYPE_R25);
    w.u8(sub2 ? 2 : 0);
    w.be32(static_cast<uint32_t>(time));
    w.be16(week);
    w.u8(byte10);
    if (sub2) w.u8(extra);
    w.bytes(ring.block[slot], lay.len);
    w.be16(sum);
    w.u8(T01_ETX);
    if (!w.ok()) return 0;
    st->timeBase = static_cast<uint32_t>(time);
    st->week = week;
    return 1;
}

// Full record carried without its ETX; `subtype` is the plain record's.
int expand_full(t01_r25_state_t* st, const uint8_t* in, size_t in_len, uint8_t subtype, bool restart,
                uint8_t* out, size_t out_size)
{
    const size_t len = in_len + 1;
    if (len > 0xFF || len > out_size) return 0;
    if (subtype == 2 && in_len <= 11) return 0;
    const R25Layout lay = layout_of(subtype, subtype == 2 ? in[11] : 0);
    if (lay.body + 2 > in_len) return 0;  // the block must end before the sum
    std::memcpy(out, in, in_len);
    out[1] = static_cast<uint8_t>(len);
    out[2] = TYPE_R25;
    out[3] = subtype;
    out[in_len] = T01_ETX;
    take_full_record(st, out, lay, restart);
    return 1;
}

}  // namespace

void t01_init_r25(t01_r25_state_t* state) { t01_force_reset_r25(state); }
void t01_init_r25_zeroed(t01_r25_state_t* state) { state->first = 1; }

void t01_force_reset_r25(t01_r25_state_t* state)
{
    for (t01_r25_ring_t& ring : state->ring) ring.head = ring.oldest = 0;
    state->week = 0;
    state->timeBase = 0;
    state->first = 1;
}

int t01_expand_r25(t01_r25_state_t* state, const uint8_t* in, size_t in_size, uint8_t* out,
                   size_t out_size)
{
    if (in_size < 4) return 0;
    const size_t in_len = in[1];
    if (in_len > in_size || in_len < 4) return 0;
    const uint8_t type = in[2];
    const uint8_t sub = in[3];
    switch (type) {
    case TYPE_FIRST:
        return sub == 0 ? expand_full(state, in, in_len, 0, true, out, out_size) : 0;
    case TYPE_REF_OR_FULL:
        if (sub != 0) return 0;
        if (in_len == REF_LEN_SUB0) return expand_reference(state, in, in_len, false, out, out_size);
        return expand_full(state, in, in_len, 0, false, out, out_size);
    case TYPE_SUB2:
        if (sub == 0 || sub == 1) return expand_full(state, in, in_len, 2, sub == 0, out, out_size);
        if (sub == 2 && in_len == REF_LEN_SUB2) return expand_reference(state, in, in_len, true, out, out_size);
        return 0;
    default:
        return 0;
    }
}

int t01_compress_r25(t01_r25_state_t* state, const uint8_t* rec, size_t rec_size, uint8_t* out,
                     size_t out_size)
{
    if (rec_size < 12) return 0;
    const size_t len = rec[1];
    const uint8_t sub = rec[3];
    if (len > rec_size || rec[0] != T01_STX || rec[2] != TYPE_R25 || (sub != 0 && sub != 2)) return 0;
    const R25Layout lay = layout_of(sub, rec[11]);
    if (lay.body + 3 > len || rec[len - 1] != T01_ETX) return 0;
    const uint8_t* block = rec + lay.at;
    if (block[0] >= UNCOMPRESSED_FIRST_BYTE) return 0;

    ByteReader r(rec, len);
    r.seek(4);
    const uint32_t time = r.be32();
    const uint16_t week = r.be16();
    const unsigned ring_ix = block[0] >> 2;
    const int slot = find_block(state->ring[ring_ix], block, lay.len);

    // A reference rebuilds the canonical record, and its time only as far as
    // the expander's wrap at the week's end gives the record's week back.
    bool reference = slot >= 0 && len == lay.body + 3 && time < WEEK_SECONDS && state->timeBase < WEEK_SECONDS;
    uint32_t increment = 0;
    if (reference) {
        const bool wraps = time < state->timeBase;
        increment = wraps ? time + WEEK_SECONDS - state->timeBase : time - state->timeBase;
        const uint16_t expect_week = static_cast<uint16_t>(state->week + (wraps ? 1 : 0));
        reference = increment <= MAX_INCREMENT && week == expect_week;
    }

    ByteWriter w(out, out_size);
    if (reference) {
        w.u8(T01_STX);
        w.u8(static_cast<uint8_t>(sub == 0 ? REF_LEN_SUB0 : REF_LEN_SUB2));
        w.u8(sub == 0 ? TYPE_REF_OR_FULL : TYPE_SUB2);
        w.u8(sub);
        w.u8(static_cast<uint8_t>(ring_ix));
        w.u8(static_cast<uint8_t>(slot));
        w.be16(static_cast<uint16_t>(increment));
        w.u8(rec[10]);
        if (sub == 2) w.u8(rec[11]);
        w.bytes(rec + len - 3, 2);
        if (!w.ok()) return 0;
        state->timeBase = time;
        state->week = week;
        return 1;
    }

    const bool first = state->first;
    w.bytes(rec, len - 1);
    if (!w.ok()) return 0;
    out[1] = static_cast<uint8_t>(len - 1);
    if (sub == 0) {
        out[2] = first ? TYPE_FIRST : TYPE_REF_OR_FULL;
        out[3] = 0;
    } else {
        out[2] = TYPE_SUB2;
        out[3] = first ? 0 : 1;
    }
    take_full_record(state, rec, lay, first);
    return 1;
}
