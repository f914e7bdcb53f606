// DAT-to-T01 encoder: its state and the packet writer.
//
// The encoder turns DAT records into T01 records and delivers them through
// the caller's output function, either as one Huffman-coded record stream
// (mode 0, the legacy form) or as zip packets (modes 1 to 5) behind a header
// packet. The caller owns the state (allocated zeroed), allocates the DAT
// records its slots point at, sets the options after initDATEncodeState and
// ends the run with finalizeDATProcessing and freeDATEncodeState.
//
// Per record, the dispatcher clears flushNow (setting it again when a restart
// is requested), has a record encoder build the finished T01 record in
// `record` (count = frame length; `workRecord` is the encoders' scratch),
// counts it in recordCount and hands it on: in mode 0 to
// store_huffman_t01buf; in the packet modes to store_zipped_t01buf, or a
// record 35 to store_serialized_rec35 (with &rec35State.transport), which
// cuts it into pieces built in `record` and stores each. Finished records
// gather in the chunk; a packet leaves when the next record would take the
// chunk past its size, when flushNow is set, and at the end of the run.
#pragma once

#include <cstdint>
#include <cstdio>

#include "rec35/rec35_state.h"
#include "t01/decimate.h"
#include "t01/huffman.h"
#include "t01/r11_codec.h"
#include "t01/r17_common.h"
#include "t01/r25_codec.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"
#include "t01/r40_codec.h"
#include "t01/t01_expand.h"
#include "t01/t01_types.h"
#include "t01/t0x_reader.h"

enum {
    DAT_ENCODE_CHUNK = 524288,         // room of the chunk: the largest chunk size
    DAT_ENCODE_OUTPUT_AREA = 530156,   // a header packet and the largest packet the reader takes
    DAT_ENCODE_LEGACY_FLUSH = 600,     // mode 0: an end symbol and a flush after every 600th record
};
static_assert(DAT_ENCODE_OUTPUT_AREA >= T0X_HEADER_PACKET_BYTES + T0X_PACKET_MAX);

// Compression modes.
enum dat_encode_mode : uint8_t {
    ENCODE_LEGACY_HUFFMAN = 0,  // one Huffman-coded record stream, no packets
    ENCODE_STORED = 1,          // packet kind 4
    ENCODE_HUFFMAN = 2,         // packet kind 3
    ENCODE_ZLIB = 3,            // packet kind 2
    ENCODE_BZIP2 = 4,           // packet kind 1
    ENCODE_BZIP2_PACKED = 5,    // packet kind 5 of packed records, 6 when scrambled
};

// Last key-record times, one per compact record type that keeps one.
enum dat_encode_key : uint8_t { KEY_REC11, KEY_REC17, KEY_REC25, KEY_REC27, KEY_REC29, KEY_RECORDS };

// Output function: called with each delivery (bytes, length, argument);
// returns 0 when the bytes were taken, anything else for a failed write,
// which the state latches in outputError.
typedef int (*dat_encode_output_fn)(const uint8_t* bytes, uint32_t length, void* argument);

// A field of the record being built whose value its T01 field cannot hold
// (beyond the field's range, or not a number): named, or (name null) the
// field at `offset` bytes into the DAT record, its header included.
struct dat_encode_field {
    const char* name;
    uint16_t offset;
    uint8_t refuses;  // 1: a field the record exists for, which refuses it
};
enum { DAT_ENCODE_FIELD_NOTES = 6 };
// What the field writers noted while the record was built: each such field
// is written clamped to its field's end (NaN as 0) and noted once. A note
// that refuses makes the record refused (status 15) before it is stored;
// otherwise the record is stored clamped, and the caller says so. Cleared at
// the start of every record (the counts; the notes past them are stale).
struct dat_encode_beyond_t {
    uint8_t count;    // fields noted, at most DAT_ENCODE_FIELD_NOTES
    uint8_t more;     // 1: further fields beyond those noted
    uint8_t refused;  // 1: one of the fields refuses the record
    dat_encode_field field[DAT_ENCODE_FIELD_NOTES];
};
inline void dat_encode_clear_beyond(dat_encode_beyond_t* b) { b->count = b->more = b->refused = 0; }

struct dat_encode_t {
    // Slot 0 the DAT header (dat_header_t), the others one in-memory DAT
    // record each, by t01_dat_slot (slot 30 a rec35_t); caller-allocated.
    void* datSlots[T01_DAT_SLOTS];
    t01_record_buf_t workRecord;  // full T01 record being built before compact coding
    t01_record_buf_t record;      // finished record (compact form for the compact types), count = frame length
    rec35_serialization_state rec35State;
    uint8_t output[DAT_ENCODE_OUTPUT_AREA];  // the next delivery: header packet and packet, or one record's code
    uint32_t outputLength;                   // bytes waiting in output
    uint8_t chunk[DAT_ENCODE_CHUNK];         // finished records waiting for the next packet
    uint32_t chunkFill;                      // bytes used in chunk
    uint32_t chunkSize;                      // limit of the chunk, from the mode and level before every store
    uint32_t bzipBlockSize;                  // bzip2 block size in 100,000 bytes, set with chunkSize
    uint8_t compressionMode;                 // dat_encode_mode
    uint8_t level;                           // 0, 1 or 2: chunk of 32, 256 or 512 KiB (mode 2: always 32)
    uint8_t headerPending;                   // 1: a header packet goes before the next packet (mode 0: the opening end symbol)
    uint8_t headerTag;                       // last byte of the header packet
    uint8_t forceFullRec27;                  // 1: the next record 27 is coded in its full form
    uint8_t forceFullRec29;                  // 1: the next record 29 is coded in its full form
    uint8_t flushNow;                        // 1: the chunk leaves as a packet before the record being stored
    uint8_t systemExclusionMask;             // bit k: drop satellite system k (core numbering)
    uint8_t scramble;                        // bit 0: scramble the bodies of mode-5 packets (kind 6)
    uint8_t t04_mode;                        // handed to the record-35 serialiser
    HuffAccumulator huffman;                 // bit accumulator of the Huffman coder
    // Prediction histories of the compact codecs.
    t01_r11_state_t r11State;
    t01_r17_state_t r17State;
    t01_r25_state_t r25State;
    t01_r27_state_t r27State[2];  // last record, prediction
    // The parsed form of the record 27 being built, made beside its plain
    // record (what a parse of it gives); it keeps only what its last build
    // set, the rest zero.
    t01_r27_state_t r27Work;
    t01_r29_state_t r29State;     // last record and prediction
    t01_r40_state_t r40State;
    uint32_t lastKeyTime[KEY_RECORDS];  // ms of the last key form; all ones (-1) at the start
    float positionInterval;             // decimation of records 11 and 29, seconds
    float measurementInterval;          // decimation of records 17 and 27, seconds; > 0 switches decimation on
    uint32_t positionCount;             // records 11 and 29 encoded
    uint32_t measurementCount;          // records 17 and 27 encoded
    uint8_t rec27OptionA;               // caller flags handed to t01_compress_r27
    uint8_t rec27OptionB;
    uint8_t rec27OptionC;
    uint8_t rec29FlagSeen;              // a record 29 with flag 0x04 clear came through processDATRecord
    uint8_t compatibility;              // 1: drop or reduce what older readers do not know
    dat_encode_output_fn outputFunction;
    void* outputArgument;
    RClean rclean;                          // decimation state
    t01_rec17_flag_table_t rec17FlagTable;  // kept by cleanRec17 between records
    uint32_t recordCount;                   // records encoded in this run
    uint8_t restartRequest;                 // set by the caller: new packet, then a new header packet
    uint8_t outputError;                    // latched: the output function reported a failed write
    dat_encode_beyond_t beyond;             // fields of the current record its T01 fields cannot hold
    // The record-27 structure the DAT reader last filled and the bytes of it
    // that filling can have set (the rest is zero): the next record read into
    // the same structure clears only its head and, after the walk that
    // rewrites the satellites it counts, those bytes past its own. Null:
    // cleared whole.
    const void* rec27Filled;
    uint32_t rec27Extent;
    // The zlib stream of mode 3, made with the first zlib packet and reset for
    // every later one (its working memory is taken once per run); released
    // by freeDATEncodeState.
    void* zlibStream;
    // The working memory of the bzip2 streams of modes 4 and 5, taken with
    // the first bzip2 packet and kept for every later one; released by
    // freeDATEncodeState.
    void* bzipMemory;
};

// Prepares a caller-allocated state for a run: slots null, buffers and
// counters cleared, mode and level 0, header pending, tag 255, codec and
// decimation states initialised, last key times -1, output through fwrite to
// a null stream (bytes dropped) until the caller sets the argument. Builds
// the process-wide Huffman code when it is not built. Returns 0.
int initDATEncodeState(dat_encode_t* state);
// Restarts only the six codec histories; the run goes on.
void resetDATEncodeState(dat_encode_t* state);
// Releases the heap blocks of the record-35 stream state, the zlib stream
// and the bzip2 working memory.
void freeDATEncodeState(dat_encode_t* state);

// Chunk and bzip2 block size from the mode and level.
void set_t0x_compression_parameters(dat_encode_t* state);

// The finished-record buffer, where record 35 pieces are built.
t01_record_buf_t* dat_encode_record_buf(dat_encode_t* state);

// Packet modes: appends the finished record to the chunk (packed in mode 5),
// first emitting the chunk as a packet when the record would take it past
// its size or flush now is set (then cleared). Returns the bytes delivered
// by this call. A record whose head does not frame its count is not stored
// (status 3), nor any record while no output function is installed (status
// 16) or in mode 0, which sends no packets (status 13); on a packet failure (status 8, 10, 13) the record is not
// stored and the chunk is kept. A record whose packed form would not frame
// (types 74 to 77 of 256 to 258 bytes) leaves whole in a bzip2 packet (kind
// 1) of its own.
int store_zipped_t01buf(dat_encode_t* state, uint8_t* status);
// Turns the chunk into one packet, behind the header packet when one is
// pending, delivers it and empties the chunk; a restart request then makes
// the next packet carry a header packet. Returns the bytes delivered, 0 on
// failure (status 8 bzip2, 10 zlib, 13 unknown mode, 3 a body beyond the
// packet limit), the chunk then kept.
int zipBuffer(dat_encode_t* state, uint8_t* status);

// Mode 0: Huffman-codes the finished record into the output and delivers it;
// the stream opens with an end symbol and a flush, and one follows every
// 600th record (recordCount, which already counts this record). Returns the
// bytes delivered; a record whose head does not frame its count gives status
// 3, no output function status 16.
int store_huffman_t01buf(dat_encode_t* state, uint8_t* status);
// Appends the end symbol and the padded partial byte to the waiting output.
void flush_huffman_compression(dat_encode_t* state);

// Ends and frees the zlib stream of mode 3, if one was made.
void release_zlib_stream(dat_encode_t* state);
// Frees the kept bzip2 working memory of modes 4 and 5, if any was taken.
void release_bzip_memory(dat_encode_t* state);

// Delivers the waiting output (if any, and if an output function is
// installed) and empties it.
void process_compressed_buffer_callback_wrapper(dat_encode_t* state);
// Default output function: fwrite to the stdio stream `argument` (nothing
// for a null stream); nonzero when the write came short.
int process_compressed_buffer_using_fwrite_callback(const uint8_t* bytes, uint32_t length, void* argument);

// Ends a run: mode 0 delivers the end symbol and the padded partial byte;
// the packet modes emit the last packet (empty body when the chunk is
// empty). Returns the bytes delivered; `status` (may be null) takes the
// packet writer's status.
int finalizeDATProcessing(dat_encode_t* state, uint8_t* status);
