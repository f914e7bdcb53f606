// Basic types shared by the T01 record library and its users.
#pragma once

#include <cstdint>

enum { T01_RECORD_MAX = 4096 };

// Sizes of the T0x stream reader's buffers.
enum {
    T0X_PACKET_MAX = 530134,  // one zip packet, head included; also the decoded content's room
    T0X_DETECT_BYTES = 10,    // bytes that decide legacy or packetised
    T0X_INPUT_CHUNK = 65536,  // bytes read from a FILE at a time
};

// One T01 record under construction or decoding. Writers append at `count`;
// a write that would cross T01_RECORD_MAX is dropped and latches `overflow`.
struct t01_record_buf_t {
    uint8_t buf[T01_RECORD_MAX];
    uint16_t count;
    uint8_t overflow;
};

// One-byte status of the T01 library.
enum t01_stream_status : uint8_t {
    T01_OK = 0,
    T01_END_OF_INPUT = 1,
    T01_BAD_LENGTH = 2,
    T01_BAD_STX = 3,
    T01_BAD_ETX = 5,
    T01_HUFFMAN_END = 6,
    T01_BAD_CHECKSUM = 7,
    T01_BZIP2_ERROR = 8,
    T01_BAD_PACKET = 9,
    T01_ZLIB_ERROR = 10,
    T01_CHUNK_TOO_SHORT = 12,
    T01_UNKNOWN_MODE = 13,
    T01_SCRAMBLED = 14,
    T01_REFUSED_RECORD = 15,
    T01_NO_OUTPUT = 16,
    T01_REC35_ERROR = 17,
    T01_RESYNCED = 18,
    T01_DAT_SKIPPED = 22,  // DAT reader: bytes skipped to regain a record start
    // Names by meaning for the codes whose names above read otherwise.
    T01_CHECKSUM_ERROR = 2,   // checksum mismatch, or a frame shorter than 3 bytes
    T01_LENGTH_ERROR = 3,     // record length outside 1..4096, or no byte to assemble
    T01_PACKET_ERROR = 7,     // unusable packet (kind above 6, too short for its kind)
    T01_NO_HEADER = 9,        // data packet while no accepted header packet stands
};
