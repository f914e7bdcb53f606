// Little-endian fields at fixed places of the byte-image DAT records (27, 29
// and the parts of others kept as byte arrays), and the places of record 27.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "t01/bytes.h"
#include "t01/dat_records.h"

namespace g17 {

inline double dat_r8(const uint8_t* p) { return ByteReader(p, 8).ledouble(); }
inline float dat_r4(const uint8_t* p) { return ByteReader(p, 4).lefloat(); }
inline uint16_t dat_u2(const uint8_t* p) { return ByteReader(p, 2).le16(); }
inline uint32_t dat_u4(const uint8_t* p) { return ByteReader(p, 4).le32(); }
inline void dat_put_r8(uint8_t* p, double v) { ByteWriter(p, 8).ledouble(v); }
inline void dat_put_r4(uint8_t* p, float v) { ByteWriter(p, 4).lefloat(v); }
inline void dat_put_u2(uint8_t* p, uint16_t v) { ByteWriter(p, 2).le16(v); }
inline void dat_put_u4(uint8_t* p, uint32_t v) { ByteWriter(p, 4).le32(v); }

// Places in the record-27 image: epoch head, satellite head, measurement block.
enum : size_t {
    R27_HEAD_LEN = 0, R27_WEEK = 1, R27_TIME = 3, R27_CLOCK = 11, R27_NSV = 15, R27_FLAGS = 16, R27_DRIFT = 17,
    R27_EXTRA = 21, R27_ISC = 22,
    R27S_LEN = 0, R27S_SV = 1, R27S_TYPE = 2, R27S_ANT = 3, R27S_FREQ = 4, R27S_NMEAS = 5, R27S_ELEV = 6,
    R27S_AZ = 8, R27S_FLAGS = 10, R27S_FLAGS2 = 11, R27S_EXT = 12,
    R27M_LEN = 0, R27M_SIGNAL = 1, R27M_TRACK = 2, R27M_SNR = 3, R27M_RANGE = 5, R27M_PHASE = 13,
    R27M_DOPPLER = 21, R27M_SLIP = 25, R27M_FLAGS1 = 26, R27M_FLAGS2 = 27, R27M_FLAGS3 = 28,
};

inline uint8_t* r27_sv(dat_rec27_t* r, int s) { return r->body + DAT_REC27_HEAD + s * DAT_REC27_SV; }
inline const uint8_t* r27_sv(const dat_rec27_t* r, int s) { return r->body + DAT_REC27_HEAD + s * DAT_REC27_SV; }
inline uint8_t* r27_meas(uint8_t* sv, int m) { return sv + DAT_REC27_SV_HEAD + m * DAT_REC27_MEAS; }
inline const uint8_t* r27_meas(const uint8_t* sv, int m) { return sv + DAT_REC27_SV_HEAD + m * DAT_REC27_MEAS; }
// Counts of an image bounded by its capacity.
inline int r27_nsv(const dat_rec27_t* r) { return r->body[R27_NSV] <= DAT_REC27_MAX_SV ? r->body[R27_NSV] : DAT_REC27_MAX_SV; }
inline int r27_nmeas(const uint8_t* sv) { return sv[R27S_NMEAS] <= DAT_REC27_MAX_MEAS ? sv[R27S_NMEAS] : DAT_REC27_MAX_MEAS; }

// DAT length of a record-27 image, header included: the head, the
// inter-system clock block when the epoch flags have it, and every satellite
// and measurement block, each by its length byte.
inline int r27_dat_length(const dat_rec27_t* r)
{
    const uint8_t* d = r->body;
    int length = 4 + d[R27_HEAD_LEN] + ((d[R27_FLAGS] & 0x20) ? d[R27_ISC] : 0);
    for (int s = 0; s < r27_nsv(r); ++s) {
        const uint8_t* sv = r27_sv(r, s);
        length += sv[R27S_LEN];
        for (int m = 0; m < r27_nmeas(sv); ++m) length += r27_meas(sv, m)[R27M_LEN];
    }
    return length;
}

// The part of a record-27 image in use: the epoch head and the blocks of its
// satellites. Every writer of an image keeps the blocks past its count zero,
// so clearing or copying this part clears or copies the whole 16.7 KB image.
inline size_t r27_used(const dat_rec27_t* r) { return DAT_REC27_HEAD + static_cast<size_t>(r27_nsv(r)) * DAT_REC27_SV; }
inline void r27_clear(dat_rec27_t* r) { std::memset(r->body, 0, r27_used(r)); }
inline void r27_copy(dat_rec27_t* to, const dat_rec27_t* from)
{
    const size_t had = r27_used(to), n = r27_used(from);
    std::memcpy(to->body, from->body, n);
    if (had > n) std::memset(to->body + n, 0, had - n);
}

// Places in the record-29 image.
enum : size_t {
    R29_HEAD_LEN = 0, R29_WEEK = 1, R29_TIME = 3, R29_B7 = 7, R29_NLIST = 8, R29_NUSED = 9, R29_B10 = 10,
    R29_B12 = 12, R29_SOLUTION = 13, R29_B14 = 14, R29_FLAGS = 11, R29_BLOCK_LEN = 15, R29_LAT = 16, R29_LON = 24,
    R29_HEIGHT = 32, R29_VEL = 40, R29_CLOCK = 64, R29_DRIFT = 68, R29_SIGMA_RSS = 72, R29_DOPS = 76,
    R29_SIGMAS = 88, R29_RMS = 100, R29_VARIANCE = 104, R29_OPT_LEN = 108, R29_OPT_FLAGS = 109, R29_OPT_AGE = 110,
    R29_OPT_F2 = 114, R29_CLK_LEN = 133, R29_ISC = 147, R29_LIST_LEN = 222, R29_LIST = 223,
};
// Inter-system clock block (records 27 and 29), from its start.
constexpr size_t ISC_LEN = 0, ISC_REF = 1, ISC_COUNT = 2, ISC_SYSTEM = 3, ISC_OFFSET = 11;
constexpr int ISC_MAX = 8;

// DAT length of a record-29 image, header included, from the length bytes
// of its parts (0 for a part that is absent) and the satellite count: the
// list's own length byte (3 s + 1) wraps from 85 satellites on.
inline int r29_dat_length(const dat_rec29_t* r)
{
    const uint8_t* d = r->body;
    const int s = d[R29_NLIST] <= DAT_REC29_MAX_SV ? d[R29_NLIST] : DAT_REC29_MAX_SV;
    return 4 + d[R29_HEAD_LEN] + d[R29_BLOCK_LEN] + d[R29_OPT_LEN] + d[R29_CLK_LEN] + d[R29_ISC] + 1 + 3 * s;
}

// Fills a DAT header: 0x74, length low byte, sub-type or length high byte, type.
inline void dat_set_header(dat_header_t* h, uint8_t type, int length, int sub_or_high)
{
    h->sync = 0x74;
    h->length_lo = static_cast<uint8_t>(length);
    h->sub_or_length_hi = static_cast<uint8_t>(sub_or_high);
    h->type = type;
}

// Writes the same header at the writer's position (a record being built, its
// length set when it is complete) or at p.
inline void dat_put_header(ByteWriter& w, uint8_t type, int length, int sub_or_high)
{
    const uint8_t head[4] = {0x74, static_cast<uint8_t>(length), static_cast<uint8_t>(sub_or_high), type};
    w.bytes(head, 4);
}
inline void dat_put_header(uint8_t* p, uint8_t type, int length, int sub_or_high)
{
    ByteWriter w(p, 4);
    dat_put_header(w, type, length, sub_or_high);
}

}  // namespace g17
