// In-memory DAT records: the body of each DAT record type (the bytes after the
// 4-byte header), packed, in DAT file order, numbers little-endian. The T01
// record library fills them, the download core writes them to the DAT file,
// the DAT reader reads the same layouts back. Records whose file form leaves
// fields out by flag or count keep every field at a fixed place here; the
// comments give those places, the writer picks the file fields from them.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// DAT record header: 0x74, length low byte, sub-type or length high byte, type.
struct dat_header_t {
    uint8_t sync;
    uint8_t length_lo;
    uint8_t sub_or_length_hi;
    uint8_t type;
};

// Record 7, short form (82 bytes with the header): the one record of that
// type the T01 state reserves room for; no reader fills it.
struct dat_rec7_t {
    uint16_t word[2];
    uint16_t zero[2];
    double clock_m;       // clock term, metres
    double d20, d28, d36, d44;
    double time_ms;       // epoch time of week
    double d60, d68;
    uint8_t tail[6];      // byte 5 is the satellite number
};

// Record 0 has the layout of record 7's short form.
using dat_rec0_t = dat_rec7_t;

// Records 14, 22, 23 and 24: the record's bytes from its sub-type on.
struct dat_rec14_22_23_24_t { uint8_t body[252]; };

// Record 5, message record: body by sub-type (see the message records); the
// station text of sub-type 0 (its length at 42, the text from 43) holds at
// most DAT_REC5_TEXT_MAX characters.
constexpr int DAT_REC5_TEXT_MAX = 63;
struct dat_rec5_t { uint8_t body[106]; };

// Record 11, position: type-11 file layout with room for 32 satellite pairs.
constexpr int DAT_REC11_MAX_SV = 32;
struct dat_rec11_t {
    double latitude;   // semicircles
    double longitude;  // semicircles
    double height;
    double clock;
    double drift;
    double d44, d52, d60, d68;
    uint32_t time_ms;
    uint8_t flags;
    uint8_t nsv;
    uint8_t pairs[2 * DAT_REC11_MAX_SV];
};

// Record 12: fixed part (64 bytes) and up to 48 further 16-byte entries, of
// which the file form of the count byte reaches DAT_REC12_MAX_PAIRS.
constexpr int DAT_REC12_MAX_PAIRS = 47;
struct dat_rec12_t {
    uint8_t n;
    uint8_t b1;
    uint16_t w2[2];
    uint8_t rx_type;
    uint8_t b7;
    uint16_t w8;
    uint8_t b10[4];
    uint16_t gps_week;
    double d16;
    uint8_t raw24[8];
    uint32_t l32[2];
    double d40[2];
    double d56;
    uint8_t entries[48 * 16];
};

// Record 15: the ION/UTC block (14 doubles and 8 bytes).
struct dat_rec15_t {
    double values[14];
    uint8_t tail[8];
};

struct dat_rec16_t { uint8_t body[250]; };

// Record 17 satellite block: 48 bytes, 72 with the second-frequency part;
// in memory each block takes 80 bytes (the last 8 are never written).
struct dat_rec17_sv_t {
    uint8_t sv;
    uint8_t flags1;  // bit 0: second-frequency part follows
    uint8_t flags2;
    uint8_t rx_bits;
    uint16_t elevation;
    uint16_t azimuth;
    double snr1;
    double range;
    double phase;
    double doppler;
    double d40;
    double snr2;
    double phase2;
    double range_diff;
    uint8_t spare[8];
};
constexpr int DAT_REC17_MAX_SV = 24;

struct dat_rec17_t {
    double time_ms;
    double clock_offset;
    uint8_t nsv;
    dat_rec17_sv_t sv[DAT_REC17_MAX_SV];
};

struct dat_rec19_t { uint8_t body[259]; };

// Record 20: the time, then by sub-type four U2 and a U4 (0) or a text with
// its NUL (1).
constexpr int DAT_REC20_TEXT_MAX = 243;  // text bytes after the time, NUL included
struct dat_rec20_t {
    double time_ms;
    uint8_t data[DAT_REC20_TEXT_MAX + 1];
};

// Record 21: GPS ephemeris in integer form.
struct dat_rec21_t {
    uint8_t sv;
    uint8_t zero;
    uint16_t w[2];
    uint8_t b[2];
    uint32_t l[3];
    double d[19];
    uint32_t status;
    uint8_t tail[10];
};

// Inter-system clock block of records 27 and 29: two bytes, the count (at
// most DAT_ISC_MAX), the count's system bytes from +3, their R8 offsets from +11.
constexpr int DAT_ISC_MAX = 8, DAT_ISC_BLOCK = 11 + 8 * DAT_ISC_MAX;

// Record 25: sub-typed body (SBAS message blocks).
struct dat_rec25_t { uint8_t body[204]; };
// Record 26: common head at 0 (U4, U2, U1), sub-type fields and data count.
struct dat_rec26_t { uint8_t body[139]; };

// Record 27: epoch head of 97 bytes (0 head length, 1 U2 week, 3 R8 time,
// 11 R4 clock, 15 count, 16 epoch flags, 17 R4 drift, 21 extra byte, 22 the
// inter-system clock block: +0 length, +1, +2 count n, +3+e system, +11+8e R8),
// then up to 88 satellite blocks of 189 bytes: a 15-byte head (0 length, 1
// satellite, 2 type, 3 antenna, 4, 5 block count, 6 I2 elevation, 8 I2
// azimuth, 10 flags, 11 second flags, 12-14) and up to 6 measurement blocks of
// 29 bytes (0 length, 1 kind, 2 tracking, 3 I2 snr, 5 R8 range, 13 R8 phase,
// 21 R4 Doppler, 25 slip count, 26-28 flags 1 to 3).
constexpr int DAT_REC27_HEAD = 97, DAT_REC27_SV = 189, DAT_REC27_SV_HEAD = 15, DAT_REC27_MEAS = 29,
              DAT_REC27_MAX_SV = 88, DAT_REC27_MAX_MEAS = 6;
struct dat_rec27_t { uint8_t body[DAT_REC27_HEAD + DAT_REC27_MAX_SV * DAT_REC27_SV]; };

// Record 28: sub-type at 0, fields by sub-type at fixed places.
struct dat_rec28_t { uint8_t body[214]; };

// Record 29: 0 head length, 1 U2 week, 3 U4 time, 7-14 bytes (8 list count,
// 11 flags, 13 solution type), 15 block length, 16-63 six R8, 64-103 ten
// 4-byte values, 104-107, 108 optional block (108 length, 109, 110 R4, 114
// f2, 115 U2, 117 3 × 4 bytes, 129 4 bytes), 133 clock block (133 length, 134
// R4, 138 R4, 142 g, 143 4 bytes), 147 inter-system clock block, 222 list
// length, 223 + 3k satellite triples.
constexpr int DAT_REC29_MAX_SV = 88;
struct dat_rec29_t { uint8_t body[223 + 3 * DAT_REC29_MAX_SV]; };

// Record 30: sub-type 0 as it stands; sub-types 1 to 3 as counted sections
// at fixed places (dat_layout.h), their texts at most DAT_REC30_TEXT_MAX bytes.
constexpr int DAT_REC30_TEXT_MAX = 32;
struct dat_rec30_t { uint8_t body[343]; };

// Record 31: application-file page.
struct dat_rec31_t {
    uint16_t total_size;
    uint8_t more_pages;
    uint8_t length;
    uint8_t data[256];
};

struct dat_rec32_t { uint8_t body[99]; };
// Record 33: sub-type at 0, fields by sub-type at fixed places; sub-type 3
// keeps three parallel lists of DAT_REC33_SUB3_MAX bytes at 2, 84 and 166.
constexpr int DAT_REC33_SUB3_MAX = 82;
struct dat_rec33_t { uint8_t body[514]; };

// Record 34: sub-type at 0, U2 at 1, count at 3, entries from 4 (12 bytes for
// sub-type 1, 25 for sub-type 2); its DAT length is 16-bit.
constexpr int DAT_REC34_MAX_SUB1 = 104, DAT_REC34_MAX_SUB2 = 50;
struct dat_rec34_t { uint8_t body[1254]; };

// Record 40: keyed receiver readings.
constexpr int DAT_REC40_MAX_ITEMS = 20;

struct dat_rec40_item_t {
    uint8_t key;
    double value;
};
struct dat_rec40_t {
    uint16_t gps_week;
    uint32_t time_ms;
    uint8_t n;
    dat_rec40_item_t item[DAT_REC40_MAX_ITEMS];
};

// Record 98: byte 7 is written only when the flags have bit 7.
struct dat_rec98_t {
    uint8_t flags;
    uint16_t word;
    uint32_t time_ms;
    uint8_t extra;
    uint8_t data[512];
};

struct dat_rec99_t {
    uint8_t compression;
    uint16_t word;
    uint32_t time_ms;
    uint8_t data[4096];
};

// Record 101: time, four doubles, two bytes.
struct dat_rec101_t {
    double time_ms;
    double d[4];
    uint8_t b[2];
};

// Record 102, satellite positions: time, clock term, count, then per
// satellite its number, a byte and four doubles. Its DAT length is 16-bit.
constexpr int DAT_REC102_MAX_SV = 72;
struct dat_rec102_sv_t {
    uint8_t sv;
    uint8_t b;
    double d[4];
};
struct dat_rec102_t {
    double time_ms;
    double clock;
    uint8_t nsv;
    dat_rec102_sv_t sv[DAT_REC102_MAX_SV];
};

#pragma pack(pop)

static_assert(sizeof(dat_header_t) == 4);
static_assert(sizeof(dat_rec7_t) == 78);
static_assert(sizeof(dat_rec5_t) == 106);
static_assert(sizeof(dat_rec14_22_23_24_t) == 252);
static_assert(sizeof(dat_rec11_t) == 142);
static_assert(sizeof(dat_rec12_t) == 832);
static_assert(sizeof(dat_rec15_t) == 120);
static_assert(sizeof(dat_rec16_t) == 250);
static_assert(sizeof(dat_rec17_sv_t) == 80);
static_assert(sizeof(dat_rec17_t) == 1937);
static_assert(sizeof(dat_rec19_t) == 259);
static_assert(sizeof(dat_rec21_t) == 186);
static_assert(sizeof(dat_rec25_t) == 204);
static_assert(sizeof(dat_rec26_t) == 139);
static_assert(sizeof(dat_rec27_t) == 16729);
static_assert(sizeof(dat_rec28_t) == 214);
static_assert(sizeof(dat_rec29_t) == 487);
static_assert(sizeof(dat_rec30_t) == 343);
static_assert(sizeof(dat_rec31_t) == 260);
static_assert(sizeof(dat_rec32_t) == 99);
static_assert(sizeof(dat_rec33_t) == 514);
static_assert(sizeof(dat_rec34_t) == 1254);
static_assert(sizeof(dat_rec40_t) == 187);
static_assert(sizeof(dat_rec98_t) == 520);
static_assert(sizeof(dat_rec99_t) == 4103);
static_assert(sizeof(dat_rec20_t) == 252);
static_assert(sizeof(dat_rec101_t) == 42);
static_assert(sizeof(dat_rec102_sv_t) == 34);
static_assert(sizeof(dat_rec102_t) == 17 + 34 * DAT_REC102_MAX_SV);
