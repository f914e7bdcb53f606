// Record-29 codec: position records carried as compact T01 type 56
// (predicted, delta-coded sections) or type 57 (the record unchanged).
//
// Both directions keep a fixed-slot image of the last record and of the
// prediction for the next one, so an encoder and a decoder that see the same
// records stay in step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "t01/t01_types.h"

inline constexpr int R29_IMAGE = 440;
inline constexpr int R29_MAX_SATS = 88;

// Image offsets: every optional block of a record 29 at a fixed place.
enum {
    R29I_HEADLEN = 4, R29I_WEEK = 5, R29I_TIME = 7, R29I_B11 = 11, R29I_NLIST = 12, R29I_NUSED = 13,
    R29I_FLAGS = 15, R29I_SOLTYPE = 17, R29I_B18 = 18, R29I_FIXLEN = 19, R29I_LAT = 20, R29I_LON = 26,
    R29I_SOL = 72, R29I_CLOCK = 94, R29I_CLOCK_B103 = 103, R29I_ISC = 106, R29I_LIST = 172,
    R29I_SUM = 437, R29I_ETX = 439,
};

// Statuses of the record-29 codec.
enum t01_r29_status : uint8_t {
    R29_OK = 0,
    R29_BAD_TYPE = 2,     // not the record type the call handles
    R29_TRUNCATED = 3,    // a record shorter than its length or its blocks
    R29_SATELLITES = 7,   // satellite section longer than its entries, or a count or index beyond the list
    R29_SECTION = 8,      // a section runs past its length byte or past the record
};

struct t01_r29_state_t {
    uint8_t current[R29_IMAGE];     // the last record
    uint8_t prediction[R29_IMAGE];  // the prediction for the next one
};

void t01_init_r29(t01_r29_state_t* state);

// Plain record 29 <-> image. read returns a status (the image is zero on
// failure); write returns the record length (0 when it does not fit).
int read_r29_buffer(uint8_t image[R29_IMAGE], const uint8_t* record, size_t length);
size_t write_r29_buffer(uint8_t* out, size_t room, const uint8_t image[R29_IMAGE]);

// prediction := new with the predicted fields 2*new - current; current := new.
void update_r29_predictions(t01_r29_state_t* state, const uint8_t image[R29_IMAGE]);

// Type 56 -> plain record 29 in `out`. Returns the status (also in *status);
// on failure the state is unchanged.
int t01_expand_r29(t01_r29_state_t* state, const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room,
                   uint16_t* outLength, uint8_t* status);
// Type 56 -> DAT record 29 (the readers' fields and scalings, no narrowing
// test, the inter-system clock block left empty); `scratch` receives the plain
// record on the way. Returns the status (also in *status): the codec's, or 3
// when the rebuilt record does not read.
struct dat_rec29_t;
int t01_expand_r29_record(t01_r29_state_t* state, const uint8_t* compact, size_t compactRoom, dat_rec29_t* rec,
                          t01_record_buf_t* scratch, uint8_t* status);
// Type 57 -> plain record 29: length + 1, type 29, ETX; both halves reloaded.
int t01_expand_r29_orig(t01_r29_state_t* state, const uint8_t* compact, size_t length, uint8_t* out, size_t room,
                        uint16_t* outLength, uint8_t* status);

// Plain record 29 -> type 56. A record the compact form cannot carry (a clock
// extension, a list beyond 88 entries, blocks the image cannot hold) is
// written as type 57 instead. Returns 1 on success, 0 (status set) on failure.
int t01_compress_r29(t01_r29_state_t* state, const uint8_t* record, size_t length, t01_record_buf_t* out,
                     uint8_t* status);
// Plain record 29 -> type 57; both halves reloaded.
int t01_compress_r29_orig(t01_r29_state_t* state, const uint8_t* record, size_t length, t01_record_buf_t* out,
                          uint8_t* status);
