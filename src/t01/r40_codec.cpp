// Record-40 codec (compact type 41).
//
// Type 41: STX, length, 41, 1, a control byte, then
//   bit 7: the week follows (2 bytes), else week = last week + bit 6;
//   bit 5: the time follows (4 bytes), else time = prediction + bits 0-4;
// then entries up to the byte sum: a byte with bit 7 set is an id followed by
// its full 16-bit value, a byte with bit 7 clear an id followed by a signed
// byte added to the id's last value.
#include "t01/r40_codec.h"

#include <cstring>

#include "t01/bytes.h"
#include "t01/fields.h"

using g17::ByteReader;
using g17::ByteWriter;

namespace {

constexpr uint8_t TYPE_R40 = 40;
constexpr uint8_t TYPE_R40_DELTA = 41;
constexpr uint8_t HEAD_BYTE = 1;        // byte 3 of every type-41 record
constexpr size_t ENTRIES_AT = 10;       // first entry of a plain record 40
constexpr size_t ENTRY_LEN = 3;
constexpr uint8_t CTL_WEEK = 0x80;
constexpr uint8_t CTL_NEXT_WEEK = 0x40;
constexpr uint8_t CTL_TIME = 0x20;
constexpr uint8_t CTL_TIME_STEP = 0x1F;
constexpr uint8_t ID_FULL = 0x80;
constexpr int MIN_STEP = -5;  // changes sent as one byte
constexpr int MAX_STEP = 4;

bool seen(const t01_r40_state_t& st, unsigned id) { return id != 0 && st.entry[id].id == id; }

void set_entry(t01_r40_state_t& st, unsigned id, uint16_t value)
{
    st.entry[id].id = static_cast<uint8_t>(id);
    st.entry[id].value = value;
}

// The new week and time become the last ones; the time prediction moves on
// by the same step.
void advance_time(t01_r40_state_t& st, uint16_t week, uint32_t time)
{
    st.timePredict = 2 * time - st.time;
    st.week = week;
    st.time = time;
}

}  // namespace

void t01_init_r40(t01_r40_state_t* state) { std::memset(state, 0, sizeof *state); }

int t01_expand_r40(t01_r40_state_t* state, const uint8_t* in, size_t in_size, uint8_t* out,
                   size_t out_size)
{
    if (in_size < 2) return 0;
    const size_t in_len = in[1];
    if (in_len > in_size || in_len < 7) return 0;
    ByteReader r(in, in_len - 2);  // the content; the sum closes the record
    r.seek(4);
    t01_r40_state_t st = *state;
    const uint8_t ctl = r.u8();
    const uint16_t week = (ctl & CTL_WEEK) ? r.be16() : static_cast<uint16_t>(st.week + ((ctl & CTL_NEXT_WEEK) ? 1 : 0));
    const uint32_t time = (ctl & CTL_TIME) ? r.be32() : st.timePredict + (ctl & CTL_TIME_STEP);
    while (r.ok() && r.remaining() > 0) {
        const uint8_t b = r.u8();
        const unsigned id = b & 0x7F;
        const uint16_t value = (b & ID_FULL) ? r.be16() : static_cast<uint16_t>(st.entry[id].value + r.s8());
        if (r.ok()) set_entry(st, id, value);
    }
    if (!r.ok()) return 0;
    advance_time(st, week, time);

    size_t count = 0;
    for (unsigned id = 1; id < R40_IDS; ++id) count += seen(st, id);
    const size_t len = ENTRIES_AT + ENTRY_LEN * count + 3;
    if (len > 0xFF) return 0;  // the rebuilt record must fit its one-byte length

    ByteWriter w(out, out_size);
    w.u8(T01_STX);
    w.u8(static_cast<uint8_t>(len));
    w.u8(TYPE_R40);
    w.u8(in[3]);
    w.be16(week);
    w.be32(time);
    for (unsigned id = 1; id < R40_IDS; ++id) {
        if (!seen(st, id)) continue;
        w.u8(static_cast<uint8_t>(id));
        w.be16(st.entry[id].value);
    }
    w.bytes(in + in_len - 2, 2);
    w.u8(T01_ETX);
    if (!w.ok()) return 0;
    *state = st;
    return 1;
}

unsigned t01_r40_whole_fields(const uint8_t* in, size_t in_size)
{
    if (in_size < 2) return 0;
    const size_t in_len = in[1];
    if (in_len > in_size || in_len < 7) return 0;
    ByteReader r(in, in_len - 2);
    r.seek(4);
    const uint8_t ctl = r.u8();
    unsigned whole = R40_WHOLE_ENTRIES;
    if (ctl & CTL_WEEK) {
        whole |= R40_WHOLE_WEEK;
        r.skip(2);
    }
    if (ctl & CTL_TIME) {
        whole |= R40_WHOLE_TIME;
        r.skip(4);
    }
    while (r.ok() && r.remaining() > 0) {
        const uint8_t b = r.u8();
        if (!(b & ID_FULL)) whole &= ~unsigned{R40_WHOLE_ENTRIES};
        r.skip((b & ID_FULL) ? 2 : 1);
    }
    return r.ok() ? whole : 0;
}

int t01_compress_r40(t01_r40_state_t* state, const uint8_t* rec, size_t rec_size, uint8_t* out,
                     size_t out_size)
{
    if (rec_size < ENTRIES_AT + 3) return 0;
    const size_t len = rec[1];
    if (len > rec_size || len < ENTRIES_AT + 3 || (len - ENTRIES_AT - 3) % ENTRY_LEN != 0) return 0;
    if (rec[0] != T01_STX || rec[2] != TYPE_R40 || rec[len - 1] != T01_ETX) return 0;
    if (rec[3] != HEAD_BYTE) return 0;  // type 41 always rebuilds byte 3 as 1

    // Type 41 rebuilds every id seen so far, in ascending order: the record
    // must list exactly those (and perhaps new ones), ascending, in 1 to 127.
    const size_t count = (len - ENTRIES_AT - 3) / ENTRY_LEN;
    unsigned prev = 0;
    size_t seen_listed = 0;
    for (size_t k = 0; k < count; ++k) {
        const unsigned id = rec[ENTRIES_AT + ENTRY_LEN * k];
        if (id <= prev || id >= R40_IDS) return 0;
        seen_listed += seen(*state, id);
        prev = id;
    }
    size_t seen_total = 0;
    for (unsigned id = 1; id < R40_IDS; ++id) seen_total += seen(*state, id);
    if (seen_listed != seen_total) return 0;

    ByteReader r(rec, len - 3);
    r.seek(4);
    const uint16_t week = r.be16();
    const uint32_t time = r.be32();
    t01_r40_state_t st = *state;

    uint8_t ctl = 0;
    if (week == static_cast<uint16_t>(st.week + 1))
        ctl |= CTL_NEXT_WEEK;
    else if (week != st.week)
        ctl |= CTL_WEEK;
    const uint32_t step = time - st.timePredict;
    ctl |= step <= CTL_TIME_STEP ? static_cast<uint8_t>(step) : CTL_TIME;

    ByteWriter w(out, out_size);
    w.u8(T01_STX);
    w.u8(0);  // length, set below
    w.u8(TYPE_R40_DELTA);
    w.u8(HEAD_BYTE);
    w.u8(ctl);
    if (ctl & CTL_WEEK) w.be16(week);
    if (ctl & CTL_TIME) w.be32(time);
    while (r.remaining() > 0) {
        const unsigned id = r.u8();
        const uint16_t value = r.be16();
        const int change = static_cast<int16_t>(static_cast<uint16_t>(value - st.entry[id].value));
        if (seen(st, id) && change >= MIN_STEP && change <= MAX_STEP) {
            if (change == 0) continue;
            w.u8(static_cast<uint8_t>(id));
            w.u8(static_cast<uint8_t>(static_cast<int8_t>(change)));
        } else {
            w.u8(static_cast<uint8_t>(id | ID_FULL));
            w.be16(value);
        }
        set_entry(st, id, value);
    }
    w.bytes(rec + len - 3, 2);
    if (!w.ok()) return 0;
    out[1] = static_cast<uint8_t>(w.pos);
    advance_time(st, week, time);
    *state = st;
    return 1;
}
