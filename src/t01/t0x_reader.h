// T0x stream reader: frames T01 records out of T00 (plain), T01 (Huffman-coded)
// and T02 (packetised) streams, and the frame and packet rules it shares with
// the encoder.
//
// Ownership: the reader keeps all of its working memory inside t01_expand_t
// (fixed arrays); the only heap blocks are those of the record-35 stream
// state (the payload buffer, which grows while pieces are joined, and the
// per-subtype states), which survive initT01ExpandState and are released by
// freeT01ExpandState (t01_expand.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "t01/t01_types.h"

struct t01_expand_t;
struct HuffNode;

// Zip packet kinds (byte 0 of a packet).
enum t0x_packet_kind : uint8_t {
    PACKET_HEADER = 0, PACKET_BZIP2 = 1, PACKET_ZLIB = 2, PACKET_HUFFMAN = 3,
    PACKET_STORED = 4, PACKET_BZIP2_PACKED = 5, PACKET_BZIP2_SCRAMBLED = 6,
};

extern const uint8_t HeaderSyncPattern[6];
extern const uint8_t gZipSyncPattern[6];
extern const uint8_t HuffSyncPattern[6];
extern const uint8_t NoCompSyncPattern[6];
extern const uint8_t bZipSyncPattern[3];
// Scramble mask of kind-6 packet bodies, shared by the reader and the encoder.
extern const uint8_t munge_DataMask[128];

// ---- stdio readers: read until one record is complete and return its type.
// -1 with a status on error, or with status 1 at the end of input; the
// caller may call again after an error. Any other result is a delivered
// record in the state's rawRecord, whatever its status: 18 comes with the
// first record after the stream was resynchronised and with a record that
// interrupted or restarted a record 35 being joined. A record 35
// is announced as 57 or 38 when it converts to record 29 or 27;
// lastRecordType keeps 35. Every error result follows at least one new
// source byte, except for the replay of the ten detection bytes (at most
// ten results) and at most three while the legacy window makes room.
int getT00Record(t01_expand_t* state, FILE* file, uint8_t* status);
int getT01Record(t01_expand_t* state, FILE* file, uint8_t* status);
int getRecord_helper(t01_expand_t* state, FILE* file, uint8_t* status, int huffman);

// Source bytes the stdio readers have consumed since initT01ExpandState
// (bytes read ahead into the input buffer are not counted).
long long getT0xInputPosition(const t01_expand_t* state);
// A count that grows with every source byte consumed, every record taken
// out of a decoded packet and every byte a packet search passed over (the
// bytes of a false head whose length ran past the end of the input): a
// reader that keeps failing without it moving is stuck.
long long getT0xProgress(const t01_expand_t* state);
// Delta records skipped for want of a key record after a loss (and epochs
// withheld while their Dopplers settle), and the input byte of the first loss
// (-1: none).
uint32_t getT0xSkippedDeltas(const t01_expand_t* state, long long* lossAt);
// Bytes of a packetised stream that the searches for the next packet head
// passed over after damage (at the end of input, with those a search still
// held).
unsigned long long getT0xSkippedBytes(const t01_expand_t* state);
// 1 once a stdio reader has reported the end of its input.
int getT0xAtEnd(const t01_expand_t* state);
// Once the end of input is reported: whether the input ended inside a record
// (legacy stream) or inside a packet being gathered, in whose bytes no packet
// head was found; bytes the packet search after damage still holds are not a
// cut.
enum t0x_cut { T0X_CUT_NONE = 0, T0X_CUT_RECORD = 1, T0X_CUT_PACKET = 2 };
int getT0xCutAtEnd(const t01_expand_t* state);

// ---- byte feeds, for callers that supply the bytes themselves.
// Chunk form: takes bytes from data[0..n) until one result is ready; *used
// tells how many it took. Returns the record type, -1 on an error, 0 when all
// n bytes are taken and nothing more can be produced. n = 0 drains what the
// reader still holds (records of a decoded packet, bytes kept back).
int getRecordFromBytes(t01_expand_t* state, const uint8_t* data, size_t n, size_t* used, uint8_t* status,
                       int huffman);
// One byte (or none with haveByte 0); *morePending tells that the reader
// still holds records or bytes to work on: call again without a byte then.
int getRecordByByte(t01_expand_t* state, uint8_t byte, uint8_t* status, int huffman, int haveByte,
                    uint8_t* morePending);
int getT01RecordByByte(t01_expand_t* state, uint8_t byte, uint8_t* status, int haveByte, uint8_t* morePending);
// Plain legacy stream: no detection, no Huffman coding.
int getT00RecordByByte(t01_expand_t* state, uint8_t byte, uint8_t* status);

// ---- legacy frame assembler, shared by the stream reader and the conversion
// driver: cuts checked records out of a plain or Huffman-coded byte stream.
//
// Damage: a record stream holds nothing between its records but end symbols.
// Bytes dropped before an STX, a bad length, a bad sum and an end symbol
// inside a record's head are damage; the stretch from the end of the last
// record delivered to the next one is one loss, told once through lossAt.
// Input offsets count the bytes the assembler took since its reset; with
// Huffman coding a record begins in the input byte that held its STX.
struct t0x_framer_t {
    uint8_t window[T01_RECORD_MAX + 4];  // the record being assembled, STX first; one record plus one byte's expansion
    uint16_t windowLen;                  // bytes in window
    const HuffNode* walker;              // Huffman decoder position
    long long taken;                     // input bytes taken since the reset
    long long recordAt;                  // input byte the last record delivered began in (behind damage: where
                                         // the damage began)
    long long nextAt;                    // input byte the next record begins in, as far as no damage came
    long long lossAt;                    // a loss began at this input byte, not yet taken by the caller; -1 none
    uint8_t damaged;                     // damage met since the last record delivered
};
// Empties the window, puts the Huffman decoder on the root and the input
// offset on 0.
void t0x_framer_reset(t0x_framer_t* framer);
// Takes bytes from data[0..n) until one result: the type of a whole record
// (plain types with a good sum), copied into `out` with its count set and its
// start in framer->recordAt; -1 with *status 3 (bad length), 2 (bad sum) or 6
// (Huffman end symbol where a record should begin); 0 once all n bytes are
// taken. *used tells the bytes taken. `extent` keeps how much of out->buf may
// be nonzero: the bytes behind a shorter record are cleared. After the call
// framer->lossAt is the start of a loss met on the way (before the record
// returned), which the caller takes and sets back to -1.
int t0x_framer_feed(t0x_framer_t* framer, const uint8_t* data, size_t n, size_t* used, uint8_t* status, int huffman,
                    t01_record_buf_t* out, uint16_t* extent);
// Clears what `extent` says may be nonzero behind n bytes, sets the count to
// n and returns the buffer for the caller to fill.
uint8_t* t01_record_begin(t01_record_buf_t* record, uint16_t* extent, uint16_t n);

// ---- records of a decoded packet
// A record at the start of a decoded packet's content: its type, the bytes it
// takes there, and its length as a whole frame.
struct t0x_block_record_t {
    uint8_t type;
    uint32_t stored;
    uint32_t framed;
};
// Checks the record at the start of d[0..left). `packed` 0: a whole frame;
// 1: the stored form of kinds 5 and 6 (no STX, sum or ETX; the length field
// holds the stored length). False when the head is not there, or the length
// does not cover the head, runs past `left`, or rebuilds to a frame beyond
// 4,096 bytes or beyond what the type's length field can hold.
bool t0x_block_record(const uint8_t* d, uint32_t left, int packed, t0x_block_record_t* record);
// Writes the frame of a checked record (record->framed bytes) into out: a
// whole frame as it stands; a stored record behind STX with two zero sum bytes,
// ETX unless compact, and its length rewritten.
void t0x_block_record_frame(const uint8_t* d, int packed, const t0x_block_record_t* record, uint8_t* out);
// Writes the stored form of a framed record of `framed` bytes into out: from
// its length byte on, without its sum (and ETX for the plain types), the
// length rewritten. Returns the stored length, or 0 when the frame is too
// short or the stored length does not fit the type's length field.
uint32_t t0x_put_stored_record(uint8_t* out, const uint8_t* frame, uint32_t framed);

// Takes the record at *pos of a decoded packet's content block[0..*length)
// into `out` as a whole frame (t0x_block_record_frame; `extent` as for
// t01_record_begin) and moves *pos past it; *stored tells the bytes it took
// in the block. After the last record *length and *pos return to 0, and so
// they do, with the result -1, when the record does not fit (the rest of the
// block is dropped). Returns the record's type. The one reader of decoded
// packets, for the stream reader and the conversion driver alike.
int t0x_block_take(const uint8_t* block, uint32_t* length, uint32_t* pos, int packed, t01_record_buf_t* out,
                   uint16_t* extent, uint32_t* stored);

// ---- packets
// The four head bytes of a packet: its kind and its size, head included.
struct t0x_packet_head_t {
    uint8_t kind;
    uint32_t total;  // L + 4
};
t0x_packet_head_t t0x_packet_head(const uint8_t* p);
// Decodes the body of the whole data packet of `kind` (1 to 6) that starts at
// `packet` (`total` bytes, head included) into out (room bytes); *length
// tells the bytes decoded. A kind-6 body is unscrambled in place first. False
// when `total` is shorter than the head, a bzip2 or zlib body does not decode
// whole into the room, or a body is longer than what it holds (a length that
// swallowed what follows): a bzip2 or zlib body behind the end of its stream,
// a Huffman body behind the byte of its end symbol, a stored body whose frames
// end at a packet head (t0x_packet_plausible) short of the body's end. The
// one packet decoder of the stream reader and the conversion driver.
bool t0x_packet_decode(uint8_t kind, uint8_t* packet, uint32_t total, uint8_t* out, uint32_t room,
                       uint32_t* length);
// Decodes a bzip2 packet body into out (room bytes); *length tells the bytes
// decoded. True only when the body is exactly one whole bzip2 stream that
// fits: a body cut short, damaged, longer than its stream (a length field
// that swallowed what follows) or decoding past the room is refused.
bool t0x_bzip2_decode(const uint8_t* body, uint32_t n, uint8_t* out, uint32_t room, uint32_t* length);
// Decodes a zlib packet body into out (room bytes); *length tells the bytes
// decoded. True when the body is exactly one whole zlib stream, its check
// value verified, that fits the room: bytes behind the stream (a length field
// that swallowed what follows) are refused.
bool t0x_zlib_decode(const uint8_t* body, uint32_t n, uint8_t* out, uint32_t room, uint32_t* length);
// The test of a packet head, one for the gathering readers and the searches
// after damage alike. A packet can start at p when its kind is 0 to 6, its
// size lies between the least its kind can have (16 bytes for a header, 10
// for kinds 2 to 4, 18 for the bzip2 kinds) and the packet limit (259 bytes
// for a header, whose length lies in its fourth byte), and the six
// bytes behind the head hold the kind's sync pattern (kinds 0, 2, 3, 4) or the
// start of a bzip2 stream, "BZh" and a block-size digit (kinds 1 and 5, and
// kind 6 once unscrambled). Reads p[0..avail). Returns 0 when a packet can
// start there; the status of its fault when none can (8: beyond the packet
// limit, or a bzip2 kind without a bzip2 stream start; 7: any other); or
// T0X_HEAD_UNDECIDED while fewer bytes are present than it reads (the four
// head bytes, and six more unless these condemn the head already).
inline constexpr uint8_t T0X_HEAD_UNDECIDED = 0xFF;
inline constexpr uint32_t T0X_HEAD_TEST_BYTES = 10;
uint8_t t0x_packet_head_test(const uint8_t* p, uint32_t avail);
// The head test on the ten bytes at p: true when a packet can start there.
bool t0x_packet_plausible(const uint8_t* p);
// Bytes of a stream's opening in which the first packet of a packet stream
// whose opening is damaged may start.
inline constexpr uint32_t T0X_OPENING_SEARCH = 4096;
// The offset of the first data packet that starts within the first
// T0X_OPENING_SEARCH bytes of data[0..n), passes the head test, lies whole in
// data[0..n) and decodes whole into content that opens with a record; -1 when
// there is none. A stream whose opening shows no kind but holds such a packet
// is a packet stream with a damaged opening: a packet that decodes whole is
// stronger evidence than records found by Huffman-decoding the same bytes.
// Reads nothing beyond data[n); decodes in memory of its own.
long t0x_find_opening_packet(const uint8_t* data, size_t n);
// The stream is known to be a packet stream (its opening held a header or a
// packet that decodes): when its first ten bytes show no header packet, it is
// read as packets all the same, its opening being damage: a loss at byte 0
// and a search for the first packet from byte 0 on. Call after
// initT01ExpandState, before the first byte.
void t0x_expect_packets(t01_expand_t* state);
// The version test of a whole header packet (16 bytes or more): its stream
// format (bytes 14 and 15, each a signed byte) is not newer than 8.63.
bool t0x_header_version_known(const uint8_t* packet);
// Decodes the packet at the start of packetBuf: 1 consumed, 0 incomplete, -1 error.
int attempt_to_decompress_zip_packet(t01_expand_t* state, uint8_t* status);
// One resynchronisation step over the bytes not yet searched: 1 when it found
// and decoded a data packet, else 0.
int recoverPacket_ByByte(t01_expand_t* state, uint8_t* status);
// Drops the first n bytes of packetBuf (nothing for n <= 0).
void discardBytes(t01_expand_t* state, long n);

// ---- frame rules
int su_isCompressedT01Record(uint8_t type);
// Adds to *length (byte 1 of the frame) the part that the type's rule gives;
// byte3_shifted is byte 3 shifted left by 8.
void su_adjustRecordLength(uint8_t type, uint32_t* length, uint32_t byte3_shifted);
// Writes a frame length back into byte 1 and byte 3 by the type's rule.
void su_adjustLengthBytes(uint8_t type, uint32_t length, uint8_t* byte1, uint8_t* byte3);
// Frame length that the head (byte 1, type, byte 3) gives.
uint32_t t01_frame_length(uint8_t byte1, uint8_t type, uint8_t byte3);
// 1 when byte 3 of the type's head carries length bits.
int t01_length_uses_byte3(uint8_t type);
// True when the 16-bit byte sum of the first count - 3 bytes of a frame
// equals the two bytes behind them; false for a frame of fewer than 3 bytes.
bool t01_frame_sum_ok(const uint8_t* frame, uint32_t count);
// ---- packet writing (encoder and re-packed conversion output)
constexpr uint32_t T0X_PACKET_HEAD_BYTES = 4;     // kind and 24-bit big-endian length
constexpr uint32_t T0X_HEADER_PACKET_BYTES = 17;  // kind-0 packet: head, sync pattern, versions, tag
// Writes a packet head: the kind byte and the length of what follows.
void t0x_put_packet_head(uint8_t* out, uint8_t kind, uint32_t length);
// Writes the 17-byte header packet with the given tag byte; bytes 12 and 13
// hold `middle` (0x8100 in a re-packed conversion output, 0 from the encoder).
void t0x_put_header_packet(uint8_t* out, uint8_t tag, uint16_t middle = 0x8100);
// Scrambles or unscrambles in place (the operation is its own inverse).
void dataMunge(uint8_t* bytes, uint32_t count);
void dataUnMunge(uint8_t* bytes, uint32_t count);
