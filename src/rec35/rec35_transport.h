// Record 35 transport: the growable payload buffer, the cutter that spreads a
// serialised record 35 over type-35 T01 records ("pieces") and the joiner that
// puts the pieces coming out of a T0x stream back together.
#pragma once

#include <cstdint>

#include "rec35/rec35_record.h"
#include "t01/t01_types.h"

// Transport part of a record-35 stream state: the payload and the joining
// state. Plain and memset-safe: a zeroed structure is an idle stream.
struct rec35_transport_state {
    rec35_buffer payload;           // record being written, or joined record being read
    uint8_t continuation_expected;  // 1 after an accepted first or middle piece
    uint8_t in_progress;            // 1 from the first piece of a record until it ends
    // Set whenever the joiner (or su_reset_rec35_stitching) resets delta
    // coding; the owner of the per-subtype states applies the reset (every
    // subtype then waits for a key record) before it decodes or encodes the
    // next record, and clears the flag.
    uint8_t delta_reset_pending;
};

// Piece layout constants.
constexpr uint32_t REC35_PIECE_DATA_MAX = 4000;  // data bytes per piece
enum {
    REC35_KIND_WHOLE = 0,
    REC35_KIND_FIRST = 1,
    REC35_KIND_MIDDLE = 2,
    REC35_KIND_LAST = 3,
};
// Largest record the joiner assembles; a longer one is damage and is dropped.
constexpr uint64_t REC35_JOIN_MAX = 4u << 20;

// Grows the block to exactly `requested` bytes (contents kept). Clears *err
// first; a negative request or one not above the capacity changes nothing;
// out of memory (or a size beyond 32 bits): error 17, buffer unchanged.
uint8_t reallocate_rec35_buffer(rec35_buffer* buf, int64_t requested, uint8_t* err);
// Frees the block; a null buffer is accepted. Leaves *err as it is.
uint8_t free_rec35_buffer(rec35_buffer* buf, uint8_t* err);
// Copies the source's bytes to the start of dst and sets its length;
// error 17 (dst unchanged) when dst cannot grow.
uint8_t copy_rec35_buffer(rec35_buffer* dst, const rec35_buffer* src, uint8_t* err);

// Ends any record being joined: in progress cleared, payload emptied, delta
// coding reset. The continuation byte is cleared by the next record's start.
uint8_t su_reset_rec35_stitching(rec35_transport_state* state, uint8_t* err);

// Joins one framed T01 record of type `type` (its bytes at `record`, *fill of
// them) coming out of the T0x stream reader. Returns 0 while pieces are
// missing (or for type 0), 35 when the payload holds a whole record 35 (its
// keys in *rec), the type itself for a record of another type, and -1 on a
// refused piece. Every type-35 piece is consumed (*fill becomes 0). Does not
// clear *err on entry: an 18 there refuses continuation pieces.
int16_t extract_record_35_zip_ByByte(const uint8_t* record, uint16_t* fill, rec35_t* rec,
                                     rec35_transport_state* state, int16_t type, uint8_t* err);

// Encoder side. The encoder state and its packet writer belong to the encoder;
// the cutter builds each piece in the encoder's record buffer and hands it on.
struct dat_encode_t;
t01_record_buf_t* dat_encode_record_buf(dat_encode_t* enc);
int store_zipped_t01buf(dat_encode_t* enc, uint8_t* err);

// Cuts the payload into pieces of at most 4000 data bytes (whole, or first,
// middle..., last) carrying the two keys, and stores each through
// store_zipped_t01buf. *delivered adds up what the packet writer handed to its
// output. A piece the packet writer does not store ends the record there;
// returns the packet writer's error byte.
uint8_t store_serialized_rec35(dat_encode_t* enc, uint32_t* delivered, uint64_t subtype, uint64_t subsubtype,
                               const rec35_transport_state* state, uint8_t* err);
