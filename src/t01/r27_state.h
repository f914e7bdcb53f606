// Record-27 codec: the parsed form of one multi-system measurement record,
// the plain-record parser and writer, the prediction rule, the compact
// expanders (types 36 to 39) and the compressor.
//
// Plain record 27 (big-endian): STX, length low, 27, length high; the epoch
// head (head length byte, week, time of week ms, clock 24 bits, satellite
// count, flags, then the clock drift when flags bit 1 and one byte when flags
// bit 4); the inter-system clock-offset block when flags bit 5; one block per
// satellite, each with up to 6 signal blocks; the 16-bit byte sum and ETX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "t01/bytes.h"
#include "t01/fields.h"
#include "t01/t01_types.h"
#include "t01/type_maps.h"

inline constexpr int R27_MAX_SATS = 88;
inline constexpr int R27_MAX_SIGNALS = 6;
inline constexpr int R27_MAX_CLOCK_ENTRIES = 8;

// Statuses of the record-27 codec.
enum t01_r27_status : uint8_t {
    R27_OK = 0,
    R27_BAD_TYPE = 2,       // not a type the call handles
    R27_TRUNCATED = 3,      // a field runs past the record's length
    R27_BAD_SUM = 4,        // rebuilt byte sum differs from the carried one
    R27_SAT_COUNT = 6,      // more than 88 satellites
    R27_SIG_COUNT = 7,      // more than 6 signals, or a field type 37 cannot carry
    R27_TOO_LONG = 8,       // bad map, or a record that would exceed 4,096 bytes
    R27_NO_MEMORY = 9,      // the RINEX epoch buffer could not be allocated
    R27_RANGE_REBUILD = 10, // a mini record's range cannot be rebuilt from its phase
};

// One signal block. `range` holds the first signal's 4-byte range, or another
// signal's offset right-aligned (3 bytes when F2 bit 0 is set, else 2).
struct r27_signal_t {
    uint8_t head[5];     // block length, signal type, tracking type, C/N0 (2)
    uint8_t range[4];
    uint8_t phase[6];    // cycles * 2^15, signed
    uint8_t slip;        // the byte after the phase
    uint8_t f1, f2, f3;  // flag bytes; F2 present when F1 bit 7, F3 when F2 bit 7
    uint8_t doppler[3];  // present when F1 bit 2
};

// One satellite head and its signals.
struct r27_sat_t {
    uint8_t size;       // satellite head length byte
    uint8_t id;
    uint8_t sysType;    // low 6 bits of the packed byte
    uint8_t antenna;    // high 2 bits of the packed byte
    uint8_t head[5];    // channel, signal count, elevation, azimuth, flags (bit 7: extension)
    uint8_t ext;        // extension byte, bits 0-6 (present when flags bit 7)
    uint8_t ext3[3];    // present when ext bit 0
    r27_signal_t sig[R27_MAX_SIGNALS];
};

// Inter-system clock-offset block: values sign-extended to 7 bytes; the width
// bits (6-4) of each code byte are kept at the value's shortest width.
struct r27_clock_block_t {
    uint8_t A;  // block length byte
    uint8_t B;  // bits 6-4: entry count
    uint8_t code[R27_MAX_CLOCK_ENTRIES];
    uint8_t value[R27_MAX_CLOCK_ENTRIES][7];
};

// One record 27 in parsed form. Absent optional fields are 0, as are the
// satellite and signal slots beyond the counts.
struct t01_r27_state_t {
    uint8_t head[20];  // record bytes 0-15, clock drift (3), extra head byte
    r27_clock_block_t clk;
    r27_sat_t sat[R27_MAX_SATS];
    uint8_t trailer[3];  // byte sum (2) and ETX of the record as written
};

// Offsets inside t01_r27_state_t::head.
enum {
    R27H_LEN_LO = 1, R27H_LEN_HI = 3, R27H_HEADLEN = 4, R27H_WEEK = 5, R27H_TIME = 7,
    R27H_CLOCK = 11, R27H_NSATS = 14, R27H_FLAGS = 15, R27H_DRIFT = 16, R27H_EXTRA = 19,
};

// Hooks of the conversion outputs, installed by their owner. The expanders
// take nothing back from them.
struct r27_output_config_t {
    uint8_t mode;          // 0 plain record 27, 1 and 3 RINEX, 2 BINEX
    uint32_t intervalMs;   // decimation interval, 0 keeps every epoch
    uint8_t verify;        // 1: the expanders check the carried byte sum (the full form its own)
    void* user;            // the RINEX/BINEX output state
    // Full and mini records in modes 1 and 3; every form in mode 2.
    void (*RINEXparseRT27)(void* user, const uint8_t* compact, const uint8_t* plain, uint16_t plainLength);
    void (*BINEXparseRT27)(void* user, const uint8_t* compact, const uint8_t* plain, uint16_t plainLength);
    // Delta records in modes 1 and 3: which satellites the output keeps, each
    // kept signal's observations (with the first signal's range in metres),
    // then the epoch (the writer keeps the epoch in its own state).
    int (*checkRINEXSatType)(void* user, const r27_sat_t* sat);
    void (*getRINEXsubchanObs)(void* user, const r27_sat_t* sat, int signalIndex, double firstRange);
    void (*buildRINEXEpoch)(void* user, const uint8_t* plain, uint16_t plainLength);
};

// RINEX modes: offers each satellite of a parsed record to the
// configuration's checkRINEXSatType, then each signal of an accepted one to
// getRINEXsubchanObs with the first signal's absolute range.
void r27_offer_rinex(const r27_output_config_t* config, const t01_r27_state_t* record);

// Week and time of week of the record just expanded.
struct r27_time_t {
    uint16_t week;
    uint32_t tow;  // ms
};

// Parses a plain record 27 of `length` bytes into `state`. Returns the bytes
// consumed (up to and including the ETX), or 0 with *status set on failure.
size_t read_r27_buffer(t01_r27_state_t* state, const uint8_t* record, size_t length, uint8_t* status);
// The same into a state that only these two parsers have written since it
// was zero: clears only what the last parse set (a record's satellites, not
// the whole array).
size_t reread_r27_buffer(t01_r27_state_t* state, const uint8_t* record, size_t length, uint8_t* status);
// Writes `state` as a plain record 27 (length, byte sum and ETX computed) into
// `out` of `room` bytes. Returns the record length, 0 when it does not fit.
size_t write_r27_buffer(uint8_t* out, size_t room, const t01_r27_state_t* state);

// The plain writer in its steps, for a builder that writes each satellite as
// it rebuilds it: the record head up to the first satellite, each satellite
// head and signal block (stored at `o`, whose room of r27_*_size bytes the
// caller reserved; they return the end), then the frame's length, byte sum
// and ETX (the record length, 0 when the writer overflowed).
void r27_put_record_head(g17::ByteWriter& w, const t01_r27_state_t& st);
size_t r27_close_record(g17::ByteWriter& w);

inline unsigned r27_sat_head_size(const r27_sat_t& sat)
{
    const bool ext = sat.head[4] & 0x80;
    return 8u + (ext ? 1u : 0u) + (ext && (sat.ext & 0x01) ? 3u : 0u);
}

// Inlined into the record builders' satellite loops, where it runs per satellite.
[[gnu::always_inline]] inline uint8_t* r27_put_sat_head(uint8_t* o, const r27_sat_t& sat)
{
    *o++ = sat.size;
    *o++ = sat.id;
    packSvTypeWithAntennaNumber(sat.sysType, sat.antenna, o++);
    std::memcpy(o, sat.head, 5);
    o += 5;
    if (sat.head[4] & 0x80) {
        *o++ = sat.ext & 0x7F;
        if (sat.ext & 0x01) {
            std::memcpy(o, sat.ext3, 3);
            o += 3;
        }
    }
    return o;
}

inline constexpr unsigned R27_SAT_HEAD_MAX = 12;  // largest satellite head
inline constexpr unsigned R27_SIGNAL_MAX = 22;    // largest signal block
// Signal j's block: the first signal's range takes 4 bytes, another's 2 and
// the high byte of a 3-byte offset at the end.
inline unsigned r27_signal_size(const r27_signal_t& s, int j)
{
    const bool f2 = s.f1 & 0x80;
    return (j == 0 ? 17u : 15u) + (f2 ? 1u : 0u) + (f2 && (s.f2 & 0x80) ? 1u : 0u) + ((s.f1 & 0x04) ? 3u : 0u) +
           ((s.f2 & 0x01) && j > 0 ? 1u : 0u);
}

// A signal block in the structure's byte order: head (0-4), range (5-8),
// phase (9-14), slip (15), F1 (16), F2 (17), F3 (18), Doppler (19-21). The
// plain block's fixed part is the same bytes with the first signal's range
// whole and another's low two bytes, so it moves as a few words.
static_assert(sizeof(r27_signal_t) == 22 && offsetof(r27_signal_t, range) == 5 &&
              offsetof(r27_signal_t, phase) == 9 && offsetof(r27_signal_t, slip) == 15 &&
              offsetof(r27_signal_t, f1) == 16 && offsetof(r27_signal_t, f3) == 18 &&
              offsetof(r27_signal_t, doppler) == 19);

inline uint8_t* r27_put_signal(uint8_t* o, const r27_signal_t& s, int j)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&s);
    if (j == 0) {
        std::memcpy(o, b, 17);
        o += 17;
    } else {
        std::memcpy(o, b, 5);
        std::memcpy(o + 5, b + 7, 10);
        o += 15;
    }
    if (s.f1 & 0x80) {
        *o++ = s.f2;
        if (s.f2 & 0x80) *o++ = s.f3 & 0x7F;
    }
    if (s.f1 & 0x04) {
        std::memcpy(o, s.doppler, 3);
        o += 3;
    }
    if ((s.f2 & 0x01) && j > 0) *o++ = s.range[1];
    return o;
}

// Appends a satellite head or a signal block to `w`: with room for the
// largest block the bytes go straight in, else the block's exact size is
// reserved (and a block that does not fit latches the writer).
inline void r27_write_sat_head(g17::ByteWriter& w, const r27_sat_t& sat)
{
    if (!w.overflow && w.room() >= R27_SAT_HEAD_MAX)
        w.pos = static_cast<size_t>(r27_put_sat_head(w.data + w.pos, sat) - w.data);
    else if (uint8_t* at = w.reserve(r27_sat_head_size(sat)))
        r27_put_sat_head(at, sat);
}
inline void r27_write_signal(g17::ByteWriter& w, const r27_signal_t& s, int j)
{
    if (!w.overflow && w.room() >= R27_SIGNAL_MAX)
        w.pos = static_cast<size_t>(r27_put_signal(w.data + w.pos, s, j) - w.data);
    else if (uint8_t* at = w.reserve(r27_signal_size(s, j)))
        r27_put_signal(at, s, j);
}
// Clears a pair: [0] last, [1] prediction.
void t01_init_r27(t01_r27_state_t pair[2]);
// *to = *from over the part in use: the head, the clock block, the trailer and
// the satellites counted, `to`'s former satellites past the count cleared.
// Both keep their slots past the counts zero, so this is the whole copy.
void r27_state_copy(t01_r27_state_t* to, const t01_r27_state_t* from);
// prediction := new with time, clock, and every signal's range, phase and
// Doppler replaced by 2*new - last; then last := new.
void t01_predict_r27(const t01_r27_state_t* fresh, t01_r27_state_t* last, t01_r27_state_t* prediction);

// A signal's part of that rule: out := fresh with its range, phase and
// Doppler 2*fresh - last, each wrapping at its width (any of the three may
// alias). The fields are taken as big-endian words over the structure's
// bytes: range (5-8), phase with slip and F1 (9-16), F3 with Doppler (18-21).
inline void r27_predict_signal(const r27_signal_t& fresh, const r27_signal_t& last, r27_signal_t& out)
{
    const auto* f = reinterpret_cast<const uint8_t*>(&fresh);
    const auto* l = reinterpret_cast<const uint8_t*>(&last);
    uint8_t head[5];
    std::memcpy(head, f, 5);
    const uint8_t f2 = fresh.f2;
    const uint64_t range = 2 * load_be_n<4>(f + 5) - load_be_n<4>(l + 5);
    const uint64_t pf = load_be_n<8>(f + 9), pl = load_be_n<8>(l + 9);
    const uint64_t phase = (2 * (pf >> 16) - (pl >> 16)) << 16 | (pf & 0xFFFF);
    const uint64_t df = load_be_n<4>(f + 18), dl = load_be_n<4>(l + 18);
    const uint64_t doppler = ((2 * df - dl) & 0xFFFFFF) | (df & 0xFF000000);
    auto* o = reinterpret_cast<uint8_t*>(&out);
    std::memcpy(o, head, 5);
    store_be_n<4>(o + 5, range);
    store_be_n<8>(o + 9, phase);
    o[17] = f2;
    store_be_n<4>(o + 18, doppler);
}

// Copies the head bytes and trailer of the plain record just written into the
// state, so that it matches a parse of that record.
void r27_stamp(t01_r27_state_t* state, const uint8_t* plain, size_t length);

// Range of a signal in metres as stored: the first signal's absolute range
// (33,554,431 m added when its F2 bit 1 is set), another signal's offset.
double computeDblRangeFromNBytes(const r27_sat_t* sat, int signalIndex);
// Rebuilds signal j's range of `sat` (whose phase is new) from `last`'s
// range and phase; `sat` must already hold the rebuilt first-signal range when
// j > 0 and `lastSat` the previous epoch. Returns false when the result does
// not fit the range field.
bool reconstructRange(r27_sat_t* sat, const r27_sat_t* lastSat, int signalIndex);

// Expanders. `out` receives the plain record 27 (room bytes); *outLength its
// length (0 when the output mode writes elsewhere or decimation drops it).
int t01_expand_convert(uint8_t type, const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room,
                       uint16_t* outLength, t01_r27_state_t* last, t01_r27_state_t* prediction,
                       r27_time_t* timeOut, const r27_output_config_t* config);
int t01_expand_r27(uint8_t type, const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room,
                   uint16_t* outLength, t01_r27_state_t* last, t01_r27_state_t* prediction,
                   r27_time_t* timeOut, const r27_output_config_t* config);
// Mode-0 wrappers of the record dispatcher; they also write the status. A
// record taken from a packed packet carries no sum: its verify is 0.
int t01_expand_r27_full(const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room,
                        uint16_t* outLength, t01_r27_state_t* last, t01_r27_state_t* prediction,
                        r27_time_t* timeOut, uint8_t verify, uint8_t* status);
int t01_expand_r27_mini(const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room,
                        uint16_t* outLength, t01_r27_state_t* last, t01_r27_state_t* prediction,
                        r27_time_t* timeOut, uint8_t verify, uint8_t* status);
int t01_expand_r27_delta(uint8_t type, const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room,
                         uint16_t* outLength, t01_r27_state_t* last, t01_r27_state_t* prediction,
                         r27_time_t* timeOut, uint8_t verify, uint8_t* status);

// Compressor. Chooses the full (38), mini (39) or delta (36, 37) form of the
// plain record `plain` and writes it into `out`; `pair` is the encoder's
// [last, prediction]; *lastFullTime the time of the last full record (ms).
// Options: c allows the mini form; b, c or e ask for type 36. force == 1
// forces the full form. Returns a status (0 success; the pair and
// *lastFullTime are unchanged on failure).
int t01_compress_r27(const uint8_t* plain, size_t plainRoom, t01_record_buf_t* out, t01_r27_state_t pair[2],
                     uint32_t* lastFullTime, uint32_t timeMs, int b, int c, int e, int force);
int t01_compress_r27_core(const uint8_t* plain, size_t plainRoom, uint8_t* out, size_t outRoom,
                          uint16_t* outLength, t01_r27_state_t pair[2], uint32_t* lastFullTime,
                          uint32_t timeMs, int b, int c, int e, int force);
// t01_compress_r27 for a plain record the DAT encoder built with its parsed
// form `parsed` beside it (what read_r27_buffer gives of the record): the
// byte sum is not checked again, the record is not parsed, and it is taken
// as the form its parse writes back (the builder writes no field wider than
// needed and no unknown bytes). A null `parsed`: as t01_compress_r27.
int t01_compress_r27_parsed(const uint8_t* plain, size_t plainRoom, const t01_r27_state_t* parsed,
                            t01_record_buf_t* out, t01_r27_state_t pair[2], uint32_t* lastFullTime, uint32_t timeMs,
                            int b, int c, int e, int force);

// Compact inter-system clock-offset block (also carried by record 29): a K
// byte per pair of entries (bit 7: A, B and code bytes follow whole; bits 6-4
// and 3-1: the byte maps of the pair's two values), decoded against the
// prediction's block. The width bits of the codes are recomputed.
int expandClockOffsetBlock(g17::ByteReader& in, r27_clock_block_t* block, const r27_clock_block_t* prediction);
void compressClockOffsetBlock(g17::ByteWriter& out, const r27_clock_block_t* block,
                              const r27_clock_block_t* prediction);
// Plain clock-offset block: parse (values sign-extended, widths shortest) and write.
int r27_read_clock_block(g17::ByteReader& in, r27_clock_block_t* block);
void r27_write_clock_block(g17::ByteWriter& out, const r27_clock_block_t* block);
// Sets each entry's width bits to the shortest width that keeps its value.
void r27_clock_block_set_widths(r27_clock_block_t* block);
