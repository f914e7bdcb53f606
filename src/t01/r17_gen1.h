// Record-17 codec, first generation: T01 types 66 (compressed) and 67
// (original form), and 74 and 75, the same with 256 added to the length.
//
// Compressed record, in wire order:
//   STX, length low byte (the whole record), type 66 or 74;
//   header map: bit 7 a satellite list follows, bits 6-5 time map,
//     bits 4-3 clock map, bit 2 zero, bits 1-0 flags mode;
//   time and clock as their maps say;
//   with bit 7: a count byte and that many satellite ids;
//   per satellite of the list:
//     eas byte (el flag/step bits 7/6, az 5/4, snr flag 3 and step 2-0) and
//       a whole byte for each of el, az, snr whose flag is 1 with step 0;
//     L1 map: bit 7 is cflags1 bit 1, bits 6-5 L1 range, 4-2 L1 phase,
//       1-0 Doppler, then those fields' bytes;
//     cflags by flags mode: 0 two whole bytes, 3 one code byte, 1 and 2 none;
//     when the rebuilt cflags1 has bit 0: L2 map (bit 7 L2 snr flag, 6-4 its
//       step, 3-1 L2 phase, 0 L2 range term), the whole L2 snr byte if any,
//       then the L2 phase and L2 range-term bytes;
//   the plain record's byte sum (2 bytes) and ETX.
// The original form is the plain record with type 67 (75 for type 117).
//
// The walk itself is the shared engine of r17_codec.h; the T01 codec and the
// R00 download expander are two variants of it (r17_gen1_params).
#pragma once

#include <cstddef>
#include <cstdint>

#include "t01/r17_codec.h"

// Core entry points. Each returns 1 on success and 0 on failure and writes a
// status (0 on success). A failure writes no output and leaves the state as
// it was. The output may be the input buffer.
int r17_gen1_expand(t01_r17_state_t* state, const r17_gen1_params& params, const uint8_t* input,
                    size_t input_room, uint8_t* output, size_t output_room, uint8_t* status);
int r17_gen1_expand_original(t01_r17_state_t* state, const r17_gen1_params& params, const uint8_t* input,
                             size_t input_room, uint8_t* output, size_t output_room, uint8_t* status);
// Compresses a plain record; the state then predicts what the expander's
// will. Flags mode 3 is chosen only when it rebuilds every cflags byte.
int r17_gen1_compress(t01_r17_state_t* state, const r17_gen1_params& params, const uint8_t* record,
                      size_t record_room, uint8_t* output, size_t output_room, uint8_t* status);

// T01 interface (88 satellites, statuses 1 to 7).
int expand_r17(t01_r17_state_t* state, const uint8_t* input, size_t input_room, uint8_t* output,
               size_t output_room, uint8_t* status, int verify);
int expand_r17_original(t01_r17_state_t* state, const uint8_t* input, size_t input_room, uint8_t* output,
                        size_t output_room, uint8_t* status, int verify);
void expand_r17_init(t01_r17_state_t* state);
void compress_r17_init(t01_r17_state_t* state);
// Returns 1, or 0 with the status in compress_r17_error().
int compress_r17(t01_r17_state_t* state, const uint8_t* record, size_t record_room, uint8_t* output,
                 size_t output_room);
// Turns a valid plain record into the original form in place (type 67 or 75)
// and loads both halves with it. Returns 0 when the record is invalid.
int compress_r17_force_original(t01_r17_state_t* state, uint8_t* record, size_t record_room);
// Validity of a plain record 17 or 117 of `room` bytes at most: 1 not STX,
// 2 neither type 17 nor 117, 3 length below 13 or beyond the room, 4 byte sum
// differs from the stored one. With verify clear the sum is written first, so
// the sum always passes. The ETX is not checked.
uint8_t check_r17_validity(uint8_t* record, size_t room, int verify);
// Last statuses of the T01 expander and compressor.
uint8_t expand_r17_error();
uint8_t compress_r17_error();
