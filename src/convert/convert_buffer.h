// Conversion interface of the T01 library: a caller hands it a legacy
// Huffman-coded T01 record stream or a packet stream (header packets and
// kind-5 bzip2 packets) in chunks of any size and receives the stream
// converted into one output type through its output callback. A header
// packet starts a stream: behind one in mid-stream (files joined) the records
// convert as they do in a file of their own.
//
// Calling order: allocate a ConvertBuffer zeroed, initConvertBuffer, set the
// caller fields (pending buffer and capacity, rinex.expand.mode /
// .intervalMs, rinex.versionCode, the navigation files and enables,
// rinex.headerPending[HDR_NAV_MIXED] for a mixed navigation header (each
// navigation destination takes one header block before its first record:
// types 20, 21 and 22, where all systems meet, the mixed header, written
// even when this flag is clear; every other type, and each system's own file
// of types 21 and 22 under version 2, which has no mixed file, the header of
// the destination's own system; type 20 under version 2 refuses every
// navigation record with status 15),
// rinex.scanPass, the position and KML settings, headerTime), optionally
// convert_initStream, decompressT0x for every chunk with one input kind and
// one output type, closeT0xConvert, freeConvertBuffer.
//
// Statuses (ConvertBuffer::status): 2 a compact record of a legacy stream
// does not rebuild into the record whose sum it carries (it is skipped); 3 a
// stored record of a packet has a bad
// length (the rest of the packet is dropped), or the stream ended inside a
// packet or in damage; 8 bzip2 failure or no memory for a decoded packet;
// 12 chunk too short before the first packet head; 15 a record whose output
// would not fit the output buffer (or that the re-packed stream cannot
// carry) was dropped, or satellites or signals beyond what a BINEX epoch
// carries (or numbered outside their system) were left out of it, or a
// navigation record had no destination (type 20 under version 2) or its held
// text could not be kept; 18 resynchronised after
// damage (legacy stream: bytes skipped up to the next record). When the
// driver raises a status it stops at the next record
// boundary and keeps what it has not converted (the rest of the chunk goes to
// the pending buffer when it fits): the caller reads the status after each
// call and sets it back to 0 to go on, and conversion resumes where it
// stopped. While the status is not 0 when a call begins, decoded packets are
// dropped unconverted. The output callback may set a status to stop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "convert/pos_output.h"
#include "convert/rinex_obs.h"
#include "rec35/rec35_state.h"
#include "t01/key_wait.h"
#include "t01/r11_codec.h"
#include "t01/r17_codec.h"
#include "t01/r25_codec.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"
#include "t01/r40_codec.h"
#include "t01/t01_types.h"
#include "t01/t0x_reader.h"

struct ZipRecord;
struct ZipWriter;

// Output types.
enum t0x_output_type : uint8_t {
    T0X_OUT_RINEX_ZIP = 1,
    T0X_OUT_RINEX_OBS_ALT = 2,
    T0X_OUT_NAV_GPS = 3,
    T0X_OUT_NAV_GLONASS = 4,
    T0X_OUT_RINEX_ALL_ZIP = 5,
    T0X_OUT_RINEX_OBS_ALT2 = 6,
    T0X_OUT_POS_XML = 7,
    T0X_OUT_KML = 8,
    T0X_OUT_GPS_TIME = 9,
    T0X_OUT_KMZ_TRACK = 10,
    T0X_OUT_KMZ_POINTS = 11,
    T0X_OUT_POS_BINARY = 12,
    T0X_OUT_NAV_GALILEO = 13,
    T0X_OUT_BINEX = 15,
    T0X_OUT_POSDIAG_CSV = 16,
    T0X_OUT_POSDIAG_TEXT = 17,
    T0X_OUT_T01 = 18,
    T0X_OUT_NAV_QZSS = 19,
    T0X_OUT_NAV_ALL = 20,
    T0X_OUT_RINEX_SPLIT_ZIP = 21,
    T0X_OUT_RINEX_SPLIT_ZIP2 = 22,
    T0X_OUT_KMZ_ELLIPSE = 24,
};

// Input kinds of decompressT0x.
enum t0x_input_kind : uint8_t { T0X_IN_LEGACY = 2, T0X_IN_PACKETS = 3, T0X_IN_PACKETS5 = 5 };

// Stream states.
enum t0x_stream_state : uint8_t {
    T0X_STREAM_START = 0,      // no packet head seen yet
    T0X_STREAM_PACKETS = 1,    // packet stream in step
    T0X_STREAM_LEGACY = 2,     // legacy Huffman-coded record stream
    T0X_STREAM_SEARCHING = 3,  // searching for a packet head after damage
};

// Navigation files and their enables, one slot per file.
enum convert_nav_file : uint8_t {
    NAV_GPS = 0, NAV_GLONASS = 1, NAV_QZSS = 2, NAV_GALILEO = 3, NAV_MIXED = 4, NAV_BEIDOU = 5,
};
inline constexpr int NAV_FILES = 6;

inline constexpr uint32_t T0X_CHUNK_MIN = 20;         // shortest chunk before the first packet head
inline constexpr uint32_t T0X_BLOCK_LEVEL1 = 530134;  // decoded block of a kind-5 packet of level 1
inline constexpr uint32_t T0X_BLOCK_OTHER = 524288;   // of any other level
inline constexpr uint32_t T0X_REPACK_LIMIT = 31999;   // stored bytes per re-packed kind-5 packet
inline constexpr uint32_t T0X_OBS_HEADER_ROOM = 2430; // RINEX observation header start

// Output callback: (user value, bytes, count, status). Called once per
// converted record that produced bytes and by closeT0xConvert; it may set the
// status. Its result is ignored.
typedef int (*t0x_output_fn)(void* user, const uint8_t* bytes, int32_t count, int32_t* status);

// Leap-second event, from record 15.
struct ConvertLeapSecond {
    int32_t eventSecond;  // second of week of the event
    uint16_t eventWeek;
    int8_t offsetBefore;  // UTC offset in seconds before the event
    int8_t offsetAfter;
    uint8_t valid;
};

struct ConvertBuffer {
    // ---- packet stream
    uint8_t* pending;          // caller's buffer where packet bytes gather; set by the caller
    uint32_t pendingCapacity;  // its size; below 4 every packet chunk is dropped
    uint8_t streamState;       // t0x_stream_state
    uint8_t legacyStream;      // 1 while reading a legacy stream
    uint32_t pendingFill;      // bytes held in the pending buffer (a packet being gathered and what follows it;
                               // legacy: bytes a paused call kept)
    uint32_t skipLeft;         // bytes of a packet too large for the pending buffer still to pass
    uint8_t* block;            // decoded content of the current kind-5 packet (heap, T0X_PACKET_MAX bytes)
    uint32_t decodedLength;    // bytes in block, 0 when no records are left
    uint32_t decodedPos;       // offset of the next record in block
    int64_t frontAt;           // stream offset of pending[0]
    int64_t searchFrom;        // stream offset where the head search under way began
    int64_t skipFrom;          // stream offset of the first byte the head search under way passes over
    uint8_t headerFormat;      // 0 no header packet yet; 1 the first carried a stream format the reader
                               // knows, 2 a newer one
    int64_t packetAt;          // stream offset of the kind-5 packet whose records are converted (legacy: of
                               // the record)
    t01_key_wait_t keyWait;    // records waiting for key records after a loss

    // ---- output
    uint8_t repack[T0X_REPACK_LIMIT + T01_RECORD_MAX];  // stored records waiting for the next kind-5 packet (type 18)
    uint32_t repackFill;
    uint8_t output[T0X_PACKET_MAX];  // output of the record being converted, handed to the callback
    uint32_t outputLength;           // bytes of it produced by the last record

    // ---- codec states
    t01_r27_state_t r27Convert[2];   // record-27 expanders: last record, prediction
    t01_r27_state_t r27Compress[2];  // record-27 re-compression of type 18
    uint32_t r27LastFullMs;          // time of the last full record 27 re-compressed
    t01_r29_state_t r29;             // record-29 codec
    // Expanders of the compact records type 18 copies as they came: each is
    // rebuilt (and in a legacy stream sum tested) before it is copied.
    t01_r11_state_t r11;
    t01_r17_state_t r17Gen1;         // first generation (types 66, 67, 74, 75)
    t01_r17_state_t r17;             // second generation (types 68, 69, 76, 77)
    t01_r25_state_t r25;
    t01_r40_state_t r40;
    uint8_t rec30Seen;               // a record 30 of sub-type 0 came: the next restarts the first generation
    uint32_t losses;                 // losses noted (convert_note_loss)
    uint32_t repackLosses;           // of them, those the re-packed stream has started anew after
    uint8_t repackWritten;           // a record went into the re-packed stream since its last header packet
    uint8_t* rec35Held;              // type 18: stored pieces of the record 35 being joined, each behind its
                                     // 16-bit length (heap)
    uint32_t rec35HeldFill, rec35HeldRoom;
    t01_record_buf_t record;         // the record being converted, as a whole frame
    uint16_t recordExtent;           // bytes of record.buf that may be nonzero
    t01_record_buf_t scratch;        // plain record 27 rebuilt by the expanders; re-compressed record 27

    // ---- outputs' states
    ConvertPosState pos;
    ConvertKmlState kml;
    RinexObsState rinex;
    FILE* navFile[NAV_FILES];     // set by the caller
    uint8_t navEnable[NAV_FILES]; // non-zero: write that file; set by the caller
    FILE* navHeld[NAV_FILES];     // navigation text of the archive types without a file, held for an entry of its own
    ConvertLeapSecond leap;

    // ---- settings from text records
    uint32_t SessionMeasIntervalMsecs;
    char RefStationName[17];
    char RefStationCode[17];
    uint8_t refPositionPresent;
    double refPosition[3];  // latitude, longitude, height as given
    double AntennaApcHeight;
    int16_t AntennaType;
    char AntennaSerialNumber[34];

    // ---- record 35
    rec35_t rec35;
    rec35_serialization_state rec35State;

    // ---- legacy stream
    t0x_framer_t huffWindow;

    int32_t status;       // 0 ok; see the statuses above
    uint32_t headerTime;  // GPS seconds that date the RINEX headers; set by the caller

    // ---- what the caller may read, final after closeT0xConvert
    uint32_t recordCount;  // whole records converted
    uint8_t inputCut;      // t0x_cut: the input ended inside a record (legacy) or a packet
    uint8_t unreadKind;    // first kind of a head that passed the head test and is neither 0 nor 5
                           // (1-4, 6); 0 none
    uint64_t skippedBytes; // bytes the head searches passed over: damage, and packets of the kinds not read
    uint32_t navNoForm[RINEX_SYSTEMS];  // ephemerides the output type takes but its RINEX version has no
                                        // form for (QZSS under 2.11 and 3.00, BeiDou under version 2),
                                        // left out; by system as checkRINEXSatType numbers them (the
                                        // observations' satellites left out: rinex.leftOut)
    int64_t statusAt;      // stream offset where what the last status tells of begins: the packet or record,
                           // or the first byte skipped; -1 when unknown (the closing steps)
};

// RINEX header names, shared by all conversions of the process: "GNSS
// Observer" and "Survey Agency" when a text record gives an empty value.
extern char observerName[21];
extern char agencyName[41];

// Initial values on a caller-zeroed handle; resets the record-35 state and
// returns the reset's result.
int initConvertBuffer(ConvertBuffer* cb);
// Start hook; for type 15 it notes "Binex Comments have not been implemented"
// on standard error.
void convert_initStream(ConvertBuffer* cb, uint8_t outputType);
// Feeds one chunk of the input kind (2 legacy, 3 and 5 packets; any other
// kind is ignored, as is a chunk of the other family than the handle's stream).
void decompressT0x(ConvertBuffer* cb, const uint8_t* chunk, uint16_t length, void* user, t0x_output_fn output,
                   uint8_t inputKind, uint8_t outputType);
// Converts what the handle still holds, then ends the output: flushes the
// re-pack area (18), closes the XML (7), KML (8) or KMZ (10, 11, 24;
// *documentEntry is the caller's flag for the open document entry), or writes
// the zip central directory of the caller's entries (1, 5, 21, 22; when
// *documentEntry is set, entries[0] is still open and is closed here, after
// the last bytes were drained into it). Types 1, 5, 21 and 22 first add,
// behind the caller's entries, one entry per navigation text that had no
// file ("nav.n", "nav.g", "nav.q", "nav.l", "nav.p" by file slot), so that
// navigation text never joins the observations; without entries that text is
// handed on as it stands. `scratch` (scratchSize bytes) receives the zip
// pieces.
void closeT0xConvert(ConvertBuffer* cb, uint8_t* scratch, uint32_t scratchSize, void* user, uint16_t entryCount,
                     ZipRecord* entries, ZipWriter* zw, uint8_t* documentEntry, uint8_t outputType,
                     t0x_output_fn output);
// Frees the record-35 buffers and state, the decoded block, the held pieces
// and the kept copies.
void freeConvertBuffer(ConvertBuffer* cb);
// n characters of "1234567890abcdefghijklmnopqrstuvwxyz" chosen by rand(), then a NUL.
void createRandFileNameBase(char* name, uint8_t n);

// GPS seconds (from 1980-01-06) to the calendar: month 0-11, weekday 0 =
// Sunday, day of year from 0. Up to 157,420,799 s: 1980-01-06 00:00:00. With
// leap set, an inserted leap second shows as second 60. Returns the second.
uint8_t JULIAN(uint32_t gpsSeconds, uint8_t leap, int16_t* year, uint8_t* month, uint8_t* day, uint8_t* weekday,
               uint8_t* hour, uint8_t* minute, uint8_t* second, uint16_t* dayOfYear);
// GPS-UTC in seconds in force at a GPS time (seconds from 1980-01-06) by the
// table of leap seconds: 0 before 1981-07-01, 18 since 2017-01-01. For
// epochs that come before the stream's UTC parameters.
int8_t gps_utc_leap_seconds(int64_t gpsSeconds);
// JULIAN without the leap flag into a struct tm (tm_isdst -1).
struct tm* local_gmtime(uint32_t gpsSeconds, struct tm* out);

// ---- record conversion
// A loss at input byte `at`: the compact records wait for key records (those
// of records 27 and 29 only, but under type 18) and a record 35 being joined
// is dropped.
void convert_note_loss(ConvertBuffer* cb, long long at);
// The compact record in cb->record could not be rebuilt: a loss where it
// began; in a legacy stream, where nothing else tells of it, status 2 as well
// (unless the record came right behind damage already raised).
void convert_record_refused(ConvertBuffer* cb);
// Converts the whole framed record in cb->record (its count the framed
// length) and appends its output to `out`. Output that does not fit is
// dropped whole with status 15.
void processT01ConvertRecord(ConvertBuffer* cb, ConvertOut* out, uint8_t outputType);
// A record 35 subtype 9 epoch through the writer of the output mode (1 and 3
// RINEX, 2 BINEX); any other mode writes nothing. Returns 0.
int t04_convert_measurements(const rec35_sub9* measurements, ConvertOut* out, RinexObsState* state);
// Flushes the re-pack area into one kind-5 packet appended to `out`. Returns
// the packet's size; 0 with nothing written (status 8) when bzip2 fails or
// the packet does not fit.
uint32_t compressT01(ConvertBuffer* cb, ConvertOut* out);
// The 17-byte header packet of the re-packed stream with its tag byte.
void createZipT01Header(ConvertOut* out, uint8_t tag);
