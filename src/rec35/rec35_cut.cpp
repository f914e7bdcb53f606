// Record 35 cutter: spreads the payload over type-35 pieces of at most 4000
// data bytes and stores each through the encoder's packet writer. Kept apart
// from the joiner so that readers do not pull in the encoder's packet writer.
#include "rec35/rec35_transport.h"
#include "t01/fields.h"
#include "t01/t0x_reader.h"

// Builds one piece in `rec`: head, both keys, data, a zero sum field, ETX.
static void build_piece(t01_record_buf_t* rec, uint8_t kind, uint64_t subtype, uint64_t subsubtype,
                        const uint8_t* data, uint16_t n)
{
    rec->count = 0;
    rec->overflow = 0;
    io_put_byte(rec, 0x02);
    io_put_byte(rec, 0);
    io_put_byte(rec, 35);
    io_put_byte(rec, 0);
    io_put_varint(rec, subtype);
    io_put_varint(rec, subsubtype);
    io_put_n_bytes(rec, data, n);
    rec->buf[3] = static_cast<uint8_t>(kind << 4);
    su_adjustLengthBytes(35, rec->count + 3u, &rec->buf[1], &rec->buf[3]);
    io_put_int(rec, 0);
    io_put_byte(rec, 0x03);
}

uint8_t store_serialized_rec35(dat_encode_t* enc, uint32_t* delivered, uint64_t subtype, uint64_t subsubtype,
                               const rec35_transport_state* state, uint8_t* err)
{
    *delivered = 0;
    *err = 0;
    if (!enc || !state) {
        *err = 17;
        return *err;
    }
    t01_record_buf_t* rec = dat_encode_record_buf(enc);
    const uint32_t n = state->payload.length;
    if (!rec || n == 0) return *err;
    const uint8_t* data = state->payload.data;
    for (uint32_t at = 0; at < n;) {
        const uint32_t left = n - at;
        const uint16_t take = static_cast<uint16_t>(left < REC35_PIECE_DATA_MAX ? left : REC35_PIECE_DATA_MAX);
        uint8_t kind;
        if (at == 0)
            kind = left <= REC35_PIECE_DATA_MAX ? REC35_KIND_WHOLE : REC35_KIND_FIRST;
        else
            kind = left <= REC35_PIECE_DATA_MAX ? REC35_KIND_LAST : REC35_KIND_MIDDLE;
        build_piece(rec, kind, subtype, subsubtype, data + at, take);
        *delivered += static_cast<uint32_t>(store_zipped_t01buf(enc, err));
        if (*err) break;  // later pieces would join into a broken record
        at += take;
    }
    return *err;
}
