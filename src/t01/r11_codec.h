// Record-11 codec: compact T01 types 54 (predicted position) and 55 (record 11
// carried whole, which realigns both sides).
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    R11_MAX_SATS = 88,   // satellites a record 11 can list
    R11_HEAD_LEN = 43,   // frame bytes 0 to 42: head, fixed fields, flags byte, n
};

// Expander statuses (0 = success).
enum t01_r11_status : uint8_t {
    R11_OK = 0,
    R11_BAD_STX = 1,
    R11_BAD_TYPE = 2,
    R11_BAD_SUM = 4,
    R11_BAD_ETX = 5,
    R11_BAD_MAP = 6,     // map nibble 9 to 15
    R11_BAD_COUNT = 7,   // n above 88, or a slot index above 87
    R11_BAD_SIZE = 8,    // record shorter than its content, or output too small
};

// One record 11 in image form: frame bytes 0 to 42 as they stand (big-endian),
// both satellite lists in 88 slots (slots from n on are 0), the fine bytes
// (0 when the record has none), the byte sum and the ETX byte.
struct t01_r11_image_t {
    uint8_t head[R11_HEAD_LEN];
    uint8_t list1[R11_MAX_SATS];
    uint8_t list2[R11_MAX_SATS];
    uint8_t fine[2];
    uint8_t reserved0;
    uint16_t sum;
    uint8_t etx;
    uint8_t reserved1;
};
static_assert(sizeof(t01_r11_image_t) == 226);

// History of the codec; the decoder and the encoder each keep one.
struct t01_r11_state_t {
    t01_r11_image_t last;      // the last record expanded or compressed
    t01_r11_image_t predict;   // fixed fields 2*last - previous; the rest as last
};
static_assert(sizeof(t01_r11_state_t) == 452);

void t01_init_r11(t01_r11_state_t* state);

// Rebuilds the record-11 frame of a type-54 record into `out`. `in_size` bounds
// the input (the record's own length byte bounds it further). With `check` 1
// the carried byte sum must match the rebuilt record; with 0 (records from a
// packed packet) the computed sum is written instead. Returns 1 on success;
// 0 with `*status` set, the state then unchanged.
int t01_expand_r11(t01_r11_state_t* state, const uint8_t* in, size_t in_size, uint8_t* out,
                   size_t out_size, uint8_t* status, int check);

// Rebuilds the record-11 frame of a type-55 record; on success the record
// becomes both the last record and the prediction. Results as above.
int t01_expand_r11_orig(t01_r11_state_t* state, const uint8_t* in, size_t in_size, uint8_t* out,
                        size_t out_size, uint8_t* status, int check);

// Compresses one record-11 frame. Writes type 54, or type 55 when type 54
// cannot reproduce the record (a first list other than 0..n-1, more than 31
// changed slots, a length other than 46+2n or 48+2n). Returns 1 when a
// compact record was written, 0 for a malformed frame or too small an
// output (state unchanged).
int t01_compress_r11(t01_r11_state_t* state, const uint8_t* rec, size_t rec_size, uint8_t* out,
                     size_t out_size);

// Writes the record-11 frame as type 55 and realigns the state on it.
// Returns 1, or 0 as above.
int t01_compress_r11_orig(t01_r11_state_t* state, const uint8_t* rec, size_t rec_size, uint8_t* out,
                          size_t out_size);
