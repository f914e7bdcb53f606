// Record 17 working form and the pieces the compact record-17 codecs share:
// plain-record parsing and assembly, the satellite list, the cflags codes and
// the prediction state.
//
// Plain record 17 (big-endian): STX, length low byte, type 17 (117 when the
// length is 256 or more, length = byte 1 + 256), time (4), clock (3), one block
// per satellite, the 16-bit byte sum of bytes 0 to length-4, ETX.
// Block: id, cflags1, cflags2, el, az, snr, L1 range (4), L1 phase (6),
// Doppler (3), reserved (1); when bit 0 of cflags1 is set, 9 more bytes:
// L2 snr, L2 phase (6), L2 range term (2).
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    R17_MAX_SVS = 88,        // satellite slots of the working form
    R17_MAX_LENGTH = 511,    // longest record type 117 (or 74/75) can express
    R17_HEAD = 10,           // STX, length, type, time, clock
    R17_TRAILER = 3,         // byte sum (2), ETX
    R17_BLOCK_L1 = 20,       // satellite block without L2
    R17_BLOCK_L2 = 29,       // satellite block with L2
    R17_TIME = 3,            // offsets in the head
    R17_CLOCK = 7,
};

// One satellite of the working form: the block's fields in block order, with
// a third cflags byte that the wire never carries (flags mode 1 copies it).
struct r17_sv {
    uint8_t id;
    uint8_t cflags[3];
    uint8_t el;
    uint8_t az;
    uint8_t snr;
    uint8_t l1_range[4];
    uint8_t l1_phase[6];
    uint8_t doppler[3];
    uint8_t reserved;     // block byte +19; 0 in every rebuilt record
    uint8_t l2_snr;
    uint8_t l2_phase[6];
    uint8_t l2_range[2];  // L2 range term
    uint8_t history[70];  // smoothing history of the second generation
};
static_assert(sizeof(r17_sv) == 100);

// One record 17 in working form.
struct r17_l1 {
    uint8_t head[R17_HEAD];   // STX, length low byte, type, time, clock
    r17_sv sv[R17_MAX_SVS];
    uint8_t checksum[2];      // the record's byte sum as it stands in the record
    uint8_t etx;
    uint8_t count;            // satellites in use, slots 0 to count-1
};
static_assert(sizeof(r17_l1) == 8814);

// Prediction state of one end of a record-17 codec: *last*, the last record
// decoded or encoded, and *prediction*, the value predicted for the next.
struct t01_r17_state_t {
    r17_l1 last;
    r17_l1 prediction;
};

// Zeroes a record and presets STX 2, type 17 and ETX 3.
void r17_l1_init(r17_l1* rec);
// Applies r17_l1_init to both halves.
void r17_state_init(t01_r17_state_t* state);
// r17_state_init for a state whose memory is all zero: only STX, type and
// ETX are written.
void r17_state_init_zeroed(t01_r17_state_t* state);

// Length of a plain record from its head: byte 1, plus 256 for type 117.
size_t r17_plain_length(const uint8_t* record);

// Parses a plain record of `length` bytes (at least head and trailer) into a
// zeroed `out`: head, then blocks until fewer than 4 bytes remain before the
// trailer or max_svs blocks are read; a block cut short by the trailer is
// dropped. Returns true when the blocks fill the record exactly.
bool r17_stream_to_struct(const uint8_t* record, size_t length, unsigned max_svs, r17_l1* out);

// Length of the plain record that `rec` assembles to: 13 plus 20 or 29 bytes
// per satellite.
size_t r17_struct_length(const r17_l1& rec);
// Writes `rec` as a plain record of r17_struct_length bytes into out: STX,
// length byte, type 17 or 117, the head's time and clock, the blocks,
// rec.checksum and rec.etx. False (nothing usable written) when the record
// does not fit `room`.
bool r17_struct_to_stream(const r17_l1& rec, uint8_t* out, size_t room);

// Moves both halves of `state` to the satellite list `ids` (count entries):
// list position i takes the slots of the first index j < max_svs whose id is
// ids[i] in both halves of `from`, or else cleared slots holding the id (and
// the cflags of cflags_src slot i, when given). Slots from count to max_svs-1
// lose their id. `state` starts as a copy of `from`; the two must differ.
void update_su_svs(t01_r17_state_t* state, const t01_r17_state_t& from, const uint8_t* ids, unsigned count,
                   unsigned max_svs, const r17_l1* cflags_src);

// The list a record without one implies: the slots of `last` below max_svs,
// in slot order, whose id and snr are both non-zero. Returns the count.
unsigned r17_implied_list(const r17_l1& last, unsigned max_svs, uint8_t* ids);

// Flags mode 3 code byte: bit 7 cflags1 has all of 0xD8; bit 6 it has both of
// 0x21, and then bit 5 when it has 0x04.
uint8_t r17_flags_code(uint8_t cflags1);
// Rebuilds both cflags bytes from a flags mode 3 code byte; `base` is the
// first cflags byte as the L1 maps left it (0xD0, plus 0x02 from the L1 map
// byte's bit 7).
void r17_flags_from_code(uint8_t code, uint8_t base, uint8_t* cflags);
// True when flags mode 3 rebuilds both cflags bytes of every satellite of rec.
bool r17_flags_code_reproduces(const r17_l1& rec);
