// Record-25 codec: compact T01 types 84, 85 and 86. A record 25 carries one
// SBAS message block; the codec keeps the blocks it has seen in one ring per
// message type and sends a repeated block as a (ring, slot) reference.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    R25_RINGS = 64,        // one per message type (first block byte / 4)
    R25_SLOTS = 20,        // slots per ring; 19 are searchable at a time
    R25_BLOCK_MAX = 32,    // a block is 28 or 32 bytes
};

// The stored blocks of one message type. Slots oldest .. head-1 (cyclic) are
// in use; head == oldest means none.
struct t01_r25_ring_t {
    uint8_t block[R25_SLOTS][R25_BLOCK_MAX];
    uint8_t length[R25_SLOTS];  // bytes of each stored block
    uint8_t head;               // next slot to write
    uint8_t oldest;             // oldest slot in use
};

// History of the codec; the decoder and the encoder each keep one.
struct t01_r25_state_t {
    t01_r25_ring_t ring[R25_RINGS];
    uint32_t timeBase;  // time of the last record, seconds of the week
    uint16_t week;      // week of the last record
    uint8_t first;      // 1 until the first full record of the stream
    uint8_t reserved;
};

// Clear the rings, the week and the time base and set the first-record flag.
void t01_init_r25(t01_r25_state_t* state);
// t01_init_r25 for a state whose memory is all zero: sets the flag only.
void t01_init_r25_zeroed(t01_r25_state_t* state);
void t01_force_reset_r25(t01_r25_state_t* state);

// Rebuilds the record-25 frame (with its ETX) of a type 84, 85 or 86 record
// into `out`. Returns 1 on success; 0 for an unknown type or sub-type, a
// record shorter than its content, a reference to a ring or slot that holds
// no block of the requested length, or too small an output; the state is
// then unchanged.
int t01_expand_r25(t01_r25_state_t* state, const uint8_t* in, size_t in_size, uint8_t* out,
                   size_t out_size);

// Compresses a record-25 frame of sub-type 0 or 2 into a reference or a full
// compact record. Returns 1 when a compact record was written; 0 when the
// record is not compressed (a malformed frame, a block of message type 63,
// or too small an output); the state is then unchanged and the record goes
// out in plain form.
int t01_compress_r25(t01_r25_state_t* state, const uint8_t* rec, size_t rec_size, uint8_t* out,
                     size_t out_size);
