// The engine behind both generations of the compact record-17 codec: the
// compressed form's walk (header map, satellite list, eas byte, L1 map, cflags
// by flags mode, L2 map), its inverse, and the prediction update. A generation
// is described by r17_generation; a variant (T01 stream or R00 download) by
// r17_gen1_params.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "t01/r17_common.h"
#include "t01/field_maps.h"

// Statuses of the record-17 codecs (the R00 variant adds 100).
enum r17_status : uint8_t {
    R17_OK = 0,
    R17_BAD_STX = 1,          // byte 0 is not STX
    R17_BAD_TYPE = 2,         // not a type this call reads
    R17_BAD_LENGTH = 3,       // bytes consumed differ from the length, or the record
                              // does not fit its input room
    R17_BAD_CHECKSUM = 4,     // the rebuilt record's byte sum differs from the carried one
    R17_BAD_ETX = 5,          // ETX missing at the end or after the carried sum
    R17_BAD_HEAD_MAP = 6,     // time or clock map wider than its field
    R17_TOO_MANY_SVS = 7,     // more satellites than the variant allows, or a record
                              // longer than 511 bytes or than the output room
    R17_BAD_L1_MAP = 9,       // L1 map wider than its field
    R17_BAD_L2_MAP = 10,      // L2 map wider than its field
};

// Variant of a codec.
struct r17_gen1_params {
    uint8_t max_svs;           // satellites a record may carry (88 T01, 24 R00)
    uint8_t status_base;       // added to every non-zero status (0 T01, 100 R00)
    uint8_t verify;            // check the ETX and the carried byte sum
    uint8_t flags_compressed;  // 0: every record carries two whole cflags bytes
                               // per satellite, whatever its header says
    uint8_t r00_checks;        // original form: the ETX is checked after the
                               // byte sum, also when the sum is right
};

// What tells the generations apart in the compressed form.
struct r17_generation {
    uint8_t type;                           // compressed type (66, 68)
    uint8_t type_long;                      // the same, length + 256 (74, 76)
    std::span<const map_field> l1_fields;   // fields of the L1 map byte's bits 6-0
    uint8_t doppler;                        // the L1 map carries the Doppler
    uint8_t etx;                            // an ETX follows the carried sum
    uint8_t smoothed;                       // smoothed-rate prediction, else 2*last - previous
    uint8_t sum_as_rebuilt;                 // the compressor carries the sum of the record
                                            // as it is rebuilt, not the plain record's own
};
extern const r17_generation R17_GEN1;
extern const r17_generation R17_GEN2;

// Expands a compressed record (status without the variant's base). On
// failure nothing is written and the state is as it was.
uint8_t r17_expand_core(const r17_generation& gen, t01_r17_state_t* state, const r17_gen1_params& p,
                        const uint8_t* in, size_t in_room, uint8_t* out, size_t out_room);
// Compresses a plain record; *out_length receives the compressed length.
uint8_t r17_compress_core(const r17_generation& gen, t01_r17_state_t* state, const r17_gen1_params& p,
                          const uint8_t* rec, size_t room, uint8_t* out, size_t out_room, size_t* out_length);

// Checks a plain record 17/117 of at most `room` bytes in the order STX,
// type, length (13 to room), then with `verify` the stored sum and with
// `check_etx` the ETX. The computed sum goes to *sum.
uint8_t r17_check_plain(const uint8_t* rec, size_t room, bool verify, bool check_etx, uint16_t* sum);
// Resets both halves and loads them with a plain record of `length` bytes.
void r17_load_original(t01_r17_state_t* state, const uint8_t* rec, size_t length, unsigned max_svs);
