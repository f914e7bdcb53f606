// Record 35 joiner: puts type-35 pieces coming out of the T0x stream reader
// back together into the stream's payload buffer.
//
// Piece: STX, L low byte, 35, byte 3 (bits 0-3 L bits 8-11, bits 4-5 kind),
// subtype varint, subsubtype varint, data, a 16-bit field, ETX. L counts the
// whole piece, so the data length is L - data offset - 3.
//
// Joining states: idle (in_progress 0); joining (in_progress 1, continuation
// 1), entered by a first piece and kept by middle pieces of the same keys;
// broken (in_progress 1, continuation 0) after a refused middle piece. A whole
// or last piece returns to idle; a record of another type while not idle drops
// the partial record.
#include <cstdio>
#include <cstring>

#include "rec35/rec35_transport.h"
#include "t01/fields.h"
#include "t01/library_note.h"

static void request_delta_reset(rec35_transport_state* state) { state->delta_reset_pending = 1; }

uint8_t su_reset_rec35_stitching(rec35_transport_state* state, uint8_t* err)
{
    if (!state) {
        *err = 17;
        return *err;
    }
    state->in_progress = 0;
    state->payload.length = 0;
    request_delta_reset(state);
    return *err;
}

namespace {

struct piece_t {
    uint8_t kind;
    uint64_t subtype;
    uint64_t subsubtype;
    const uint8_t* data;
    uint32_t data_len;
};

// Reads the head of a piece, bounded by the bytes actually given. False for a
// piece whose length or varints do not fit inside it.
bool parse_piece(const uint8_t* record, uint16_t fill, piece_t* p)
{
    const size_t have = fill < size_t{T01_RECORD_MAX} ? fill : size_t{T01_RECORD_MAX};
    if (!record || have < 4) return false;
    g17::ByteReader head(record, have);
    head.skip(1);
    const uint32_t low = head.u8();
    head.skip(1);
    const uint8_t b3 = head.u8();
    const uint32_t len = low | (static_cast<uint32_t>(b3 & 0x0F) << 8);
    if (len > have) return false;
    p->kind = static_cast<uint8_t>((b3 >> 4) & 3);
    size_t off = 4;
    size_t used = io_read_varint(record + off, len > off ? len - off : 0, &p->subtype);
    if (!used) return false;
    off += used;
    used = io_read_varint(record + off, len > off ? len - off : 0, &p->subsubtype);
    if (!used) return false;
    off += used;
    if (off + 3 > len) return false;
    p->data = record + off;
    p->data_len = static_cast<uint32_t>(len - off - 3);
    return true;
}

// Drops the record being joined after damage: idle, payload empty.
int16_t drop_partial(rec35_transport_state* state, uint16_t* fill, uint8_t code, uint8_t* err)
{
    state->in_progress = 0;
    state->continuation_expected = 0;
    state->payload.length = 0;
    *fill = 0;
    *err = code;
    request_delta_reset(state);
    return -1;
}

}  // namespace

int16_t extract_record_35_zip_ByByte(const uint8_t* record, uint16_t* fill, rec35_t* rec,
                                     rec35_transport_state* state, int16_t type, uint8_t* err)
{
    if (type == 0) return 0;
    if (state && type != 35 && !state->in_progress) return type;
    if (!rec || !state) {
        *err = 17;
        if (state) request_delta_reset(state);
        return -1;
    }
    if (type != 35) {  // another record inside a record 35: drop the partial one
        library_note("Incomplete record 35. Dump partial record.\n");
        state->in_progress = 0;
        state->payload.length = 0;
        if (type == -1) {
            if (*err) request_delta_reset(state);
            return -1;
        }
        *err = 18;
        request_delta_reset(state);
        return type;
    }

    if (!state->in_progress) state->continuation_expected = 0;
    state->in_progress = 1;
    piece_t piece{};
    if (!parse_piece(record, *fill, &piece)) return drop_partial(state, fill, 18, err);

    const bool continuation = state->continuation_expected != 0;
    const bool refused_on_entry = *err == 18;
    const bool starts = piece.kind == REC35_KIND_WHOLE || piece.kind == REC35_KIND_FIRST;
    bool keep_data = true;
    uint8_t next_continuation = 0;
    if (starts) {
        if (continuation) *err = 18;  // a new record inside one: it restarts
        rec->subtype = static_cast<int64_t>(piece.subtype);
        rec->subsubtype = static_cast<int64_t>(piece.subsubtype);
        state->payload.length = 0;
        next_continuation = piece.kind == REC35_KIND_FIRST;
    } else if (!continuation) {  // middle or last without a first
        *err = 18;
        rec->subtype = static_cast<int64_t>(piece.subtype);
        rec->subsubtype = static_cast<int64_t>(piece.subsubtype);
        state->payload.length = 0;
        keep_data = false;
    } else if (static_cast<uint64_t>(rec->subtype) == piece.subtype &&
               static_cast<uint64_t>(rec->subsubtype) == piece.subsubtype && !refused_on_entry) {
        next_continuation = piece.kind == REC35_KIND_MIDDLE;
    } else {  // keys changed, or the stream resynchronised under us
        *err = 18;
        state->payload.length = 0;
        keep_data = false;
    }

    if (keep_data && piece.data_len) {
        rec35_buffer& p = state->payload;
        const uint64_t joined = static_cast<uint64_t>(p.length) + piece.data_len;
        uint8_t grow_err = 0;
        if (joined > REC35_JOIN_MAX) return drop_partial(state, fill, 17, err);
        if (reallocate_rec35_buffer(&p, static_cast<int64_t>(joined), &grow_err))
            return drop_partial(state, fill, 17, err);
        std::memcpy(p.data + p.length, piece.data, piece.data_len);
        p.length = static_cast<uint32_t>(joined);
    }
    *fill = 0;
    state->continuation_expected = next_continuation;

    int16_t result = 0;
    if (piece.kind == REC35_KIND_WHOLE || piece.kind == REC35_KIND_LAST) {
        state->in_progress = 0;
        result = 35;
    }
    if (state->payload.length == 0) {
        result = -1;
        if (!*err) *err = 7;
    }
    if (*err) request_delta_reset(state);
    return result;
}
