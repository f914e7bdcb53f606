// Record-17 codec, second generation: T01 types 68 (compressed) and 69
// (original form), and 76 and 77, the same with 256 added to the length.
//
// The compressed form is the first generation's (r17_gen1.h) with three
// differences: the L1 map byte carries bit 7 = cflags1 bit 1, bits 6-4 the L1
// range map (whole code 4, 0 the prediction) and bits 3-0 the L1 phase map
// (whole code 7); the Doppler is not carried (rebuilt as 0); the record ends
// with the carried byte sum and no ETX. Ranges and phases are predicted from
// smoothed rates: range + rate, and phase + last difference + smoothed second
// difference, the history kept in the tail of each slot of *last*.
//
// The original form is the plain record without its ETX and with its length
// one less: type 69, or 77 when that length is 256 or more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "t01/r17_codec.h"

void t01_init_r17(t01_r17_state_t* state);
// Expands a type 68/76 record. Returns 1 on success and 0 on failure, and
// always writes a status (r17_status). The output may be the input buffer; a
// failure writes nothing and leaves the state as it was.
int t01_expand_r17(t01_r17_state_t* state, const uint8_t* input, size_t input_room, uint8_t* output,
                   size_t output_room, uint8_t* status, int verify);
// Reads a type 69/77 record into the plain record (ETX restored) and reloads
// both halves with it. Same results.
int t01_expand_r17_orig(t01_r17_state_t* state, const uint8_t* input, size_t input_room, uint8_t* output,
                        size_t output_room, uint8_t* status, int verify);
// Compresses a valid plain record into type 68/76, carrying the byte sum of
// the record as it will be rebuilt (Doppler and reserved bytes 0). A record
// that cannot be rebuilt exactly or whose compressed form would pass 511 bytes
// goes out in original form instead. Returns 1, or 0 (nothing written) when
// the record is invalid or does not fit the output room; the status is then
// in t01_compress_r17_error().
int t01_compress_r17(t01_r17_state_t* state, const uint8_t* record, size_t record_room, uint8_t* output,
                     size_t output_room);
// Writes a valid plain record in original form and reloads both halves with it.
int t01_compress_r17_orig(t01_r17_state_t* state, const uint8_t* record, size_t record_room, uint8_t* output,
                          size_t output_room);
uint8_t t01_compress_r17_error();
