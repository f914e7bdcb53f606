// Record-40 codec: compact T01 type 41. A record 40 carries a week, a time
// and keyed 16-bit readings that change slowly; type 41 sends the week and
// time against their predictions and each reading against its last value.
#pragma once

#include <cstddef>
#include <cstdint>

enum { R40_IDS = 128 };

// The last value of one id; `id` equals the entry's index once the id has
// been seen in the stream, else 0 (so id 0 never counts as seen).
struct t01_r40_entry_t {
    uint8_t id;
    uint8_t reserved;
    uint16_t value;
};

// History of the codec; the decoder and the encoder each keep one.
struct t01_r40_state_t {
    uint16_t week;         // week of the last record
    uint16_t reserved;
    uint32_t time;         // time of the last record
    t01_r40_entry_t entry[R40_IDS];  // indexed by id
    uint32_t timePredict;  // 2 * time - previous time
};

void t01_init_r40(t01_r40_state_t* state);

// Rebuilds the record-40 frame (with its ETX) of a type-41 record into `out`:
// the week, the time and, in ascending id order, every id seen so far in the
// stream with its value. Returns 1 on success; 0 for a record shorter than
// its content or a rebuilt record longer than its one-byte length allows
// (state unchanged).
int t01_expand_r40(t01_r40_state_t* state, const uint8_t* in, size_t in_size, uint8_t* out,
                   size_t out_size);

// Which fields a type-41 record carries whole rather than against the
// history: R40_WHOLE_WEEK, R40_WHOLE_TIME, R40_WHOLE_ENTRIES (every entry).
// 0 for a record shorter than its content.
enum { R40_WHOLE_WEEK = 1, R40_WHOLE_TIME = 2, R40_WHOLE_ENTRIES = 4 };
unsigned t01_r40_whole_fields(const uint8_t* in, size_t in_size);
// Compresses a record-40 frame into type 41. Returns 1 when it wrote one; 0
// when type 41 cannot rebuild the record exactly (byte 3 other than 1, ids
// outside 1 to 127 or not ascending, an id seen earlier missing from the
// record), for a malformed frame or too small an output; the state is then
// unchanged and the record goes out in plain form.
int t01_compress_r40(t01_r40_state_t* state, const uint8_t* rec, size_t rec_size, uint8_t* out,
                     size_t out_size);
