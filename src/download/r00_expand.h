// Compressed R00 measurement expansion: raw types 66 and 74 (compressed) and
// 67 and 75 (original form) of the first-generation record-17 codec, rebuilt
// in place into raw record 17 or 117. The wire format is the T01 codec's; the
// R00 variant allows 24 satellites, always verifies the ETX and the carried
// byte sum, reads two whole cflags bytes per satellite while the flag-byte
// compression switch is off, and reports statuses 101 to 107.
//
// Raw types 64 and 65 (an L1-only variant) have a state but no expansion:
// their records are dropped.
#pragma once

#include <cstddef>
#include <cstdint>

// Statuses: 100 plus the codec's (101 not STX, 102 wrong type, 103 consumed
// length or room, 104 byte sum, 105 ETX missing, 107 more than 24 satellites
// or a rebuilt record longer than 511 bytes or than the output room).
constexpr uint8_t R00_EXPAND_STATUS_BASE = 100;
constexpr uint8_t R00_EXPAND_MAX_SVS = 24;

// Expands a type 66/74 record. Returns 1 on success, 0 on failure, and always
// writes the status. Input and output may be the same buffer; a failure
// leaves both the buffer and the state as they were.
int expand_r17_l2_r00(const uint8_t* input, size_t input_room, uint8_t* output, size_t output_room,
                      uint8_t* status);
// Reads a type 67/75 record, reloads both halves of the state with it and
// writes it as type 17/117. Same results.
int expand_r17_l2_original_r00(const uint8_t* input, size_t input_room, uint8_t* output, size_t output_room,
                               uint8_t* status);
// Raw types 65 (compressed) and 64 (original form) of the L1-only variant: no
// expansion; status 102 and result 0, so the record is dropped.
int expand_r17_l1_r00(const uint8_t* input, size_t input_room, uint8_t* output, size_t output_room,
                      uint8_t* status);
int expand_r17_l1_original_r00(const uint8_t* input, size_t input_room, uint8_t* output, size_t output_room,
                               uint8_t* status);
void expand_r17_l2_init_r00();
void expand_r17_l1_init_r00();
// Flag-byte compression switch, 0 or 1 (carries over from one source to the next).
void SetCompressedFlagsBytesStatus_r00(uint8_t value);
uint8_t GetCompressedFlagsBytesStatus_r00();

// Copy of the whole L2 state (both halves) out to a caller's buffer and back;
// 0 when the room is smaller than R00_EXPAND_STATE_SIZE.
extern const size_t R00_EXPAND_STATE_SIZE;
int expand_r17_l2_state_get_r00(void* buffer, size_t room);
int expand_r17_l2_state_put_r00(const void* buffer, size_t room);

// The download core's side: whether an expander state has been initialised
// since the last restart. rdlx_InitDownload, a new source file or download
// stream and a raw record 30 whose first payload byte is 0 restart it.
void SetExpandInit_r00(uint8_t value);
uint8_t GetExpandInit_r00();

// Expands the raw record of type 64 to 67, 74 or 75 in `record` (room bytes)
// in place, as the raw-record dispatcher does: the first compact record after
// a restart resets the L1 state (types 64, 65) or the L2 state (the others);
// byte 0 is set to STX and the type's expander runs. Returns 0 when the
// buffer now holds a raw record 17 or 117 (byte 0 STX; the caller marks it),
// 13 for a byte-sum failure (104) and 30 for any other failure or type. The
// expander's status goes to *status.
int16_t rdlx_ExpandCompressedRecord(uint8_t* record, size_t room, uint8_t* status);
