// Encoders of the measurement records 17 (L1 with optional L2, compact types
// 68/69 and 76/77) and 27 (multi-system, compact types 36 to 39), and the
// inter-system clock-offset block that records 27 and 29 carry.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "encode/dat_encoders.h"
#include "encode/enc_record.h"
#include "t01/fields.h"
#include "t01/r17_gen2.h"
#include "t01/r27_state.h"
#include "t01/type_maps.h"

using namespace g17;

namespace {

constexpr double kRangeRollover = 33554431.0;  // metres a reduced first range leaves out
constexpr int kIscMaxEntries = 7;               // systems the block's count bits hold

// Record 17 satellites 120 to 158 carry half their range: the reader doubles it.
bool rec17_halved_range(uint8_t sv) { return sv >= 120 && sv <= 158; }

// The fields of the measurement records as the writers note them: those at
// fixed places by their DAT offset, the others by name; the observables and
// the epoch time refuse the epoch.
constexpr EncField kRec17Time = at_offset(offsetof(dat_rec17_t, time_ms), kRefuses);
constexpr EncField kRec17Clock = at_offset(offsetof(dat_rec17_t, clock_offset));
constexpr EncField kRec27Time = at_offset(R27_TIME, kRefuses);
constexpr EncField kRec27Clock = at_offset(R27_CLOCK);
constexpr EncField kRec27Drift = at_offset(R27_DRIFT);
constexpr EncField kRange = named("pseudorange", kRefuses);
constexpr EncField kRangeDiff = named("range difference", kRefuses);
constexpr EncField kPhase = named("carrier phase", kRefuses);
constexpr EncField kDoppler = named("Doppler", kRefuses);
constexpr EncField kSnr = named("signal-to-noise ratio");
constexpr EncField kElevation = named("elevation");
constexpr EncField kAzimuth = named("azimuth");
constexpr EncField kIscOffset = named("inter-system clock offset");
constexpr EncField kIscCount = named("count of inter-system clock offsets");

// Whether x * 2^p, rounded, lies within a field of n bytes: the choice of a
// range's form (reduced, 24-bit), not a check of the value.
bool fits(double x, int p, int n, bool is_signed)
{
    uint64_t bits;
    return scaled_field_bits(x, p, n, is_signed, &bits);
}

// A satellite's azimuth (degrees) in its byte of 2-degree steps.
uint8_t azimuth_byte(uint16_t azimuth, dat_encode_t* s)
{
    return static_cast<uint8_t>(held_integer(azimuth / 2, 0, 255, s, kAzimuth));
}

// Plain record 17: STX, length low byte, 17 (117 beyond 255 bytes), the byte
// sum and ETX; false when it overflowed, a field refused it or it passes 511
// bytes.
bool close_rec17(const dat_encode_t* s, t01_record_buf_t* r)
{
    const uint32_t length = r->count + 3u;
    if (r->overflow || s->beyond.refused || length > 511) return false;
    r->buf[1] = static_cast<uint8_t>(length);
    r->buf[2] = length > 255 ? 117 : 17;
    uint16_t sum = 0;
    generate_U16_checksum(&sum, r->buf, r->count);
    io_put_int(r, sum);
    io_put_byte(r, T01_ETX);
    return !r->overflow;
}

// Types 74 to 77 of 256 to 258 bytes have no packed form (their length
// field counts from 256): in mode 5 such a form is avoided.
bool packs(const dat_encode_t* s, const t01_record_buf_t* r)
{
    const uint8_t type = r->buf[2];
    return s->compressionMode != ENCODE_BZIP2_PACKED || type < 74 || type > 77 || r->count < 256 || r->count > 258;
}

// Master (first-signal) range scale: 2^-6 m, 2^-10 m for type 8, else 2^-7 m.
int master_bits(uint8_t satType)
{
    if (use_reduced_master_pseudorange_scale(satType)) return 6;
    return satType == 8 ? 10 : 7;
}

// A first range beyond 33,554,431 m leaves that much out, flagged in F2 bit
// 1 (the reader adds it back for every system). The reduced-scale systems
// hold twice that range unreduced and take the reduction only beyond it.
bool reduces(uint8_t satType, double range, int k)
{
    if (!(range > kRangeRollover)) return false;
    return !use_reduced_master_pseudorange_scale(satType) || !fits(range, k, 4, false);
}

// One signal block of a record 27 satellite: its parsed form in `g` (every
// field set, the absent ones zero) and its bytes through the record-27
// writer, in place (see begin_block). `master` is the first signal's range
// as the reader rebuilds it (set by the first block). A range (or offset)
// that its field cannot hold is noted, and refuses the epoch.
void put_signal(dat_encode_t* s, t01_record_buf_t* w, r27_signal_t& g, const uint8_t* sv, const uint8_t* mb, int m,
                bool isc, double* master)
{
    const bool packet = s->compressionMode != ENCODE_LEGACY_HUFFMAN;
    const uint8_t type = sv[R27S_TYPE];
    // Extension bytes as the reader takes them: F2 after F1 bit 7, F3 after
    // F2 bit 7, none after F3. Mode 0 carries F2 only for a range that needs
    // it (a reduced first range, a 24-bit offset), and no F3.
    uint8_t f1 = mb[R27M_FLAGS1], f2 = mb[R27M_FLAGS2], f3 = mb[R27M_FLAGS3] & 0x7F;
    if (!s->rec27OptionB) f1 &= static_cast<uint8_t>(~0x04);
    if (!packet) f1 &= 0x7F;
    if (!(f1 & 0x80)) f2 = 0;
    if (!(f2 & 0x80)) f3 = 0;
    const double range = dat_r8(mb + R27M_RANGE);
    g.head[1] = mb[R27M_SIGNAL];
    g.head[2] = mb[R27M_TRACK];
    store_be(g.head + 3, dat_u2(mb + R27M_SNR), 2);
    if (m == 0) {
        // A first range has no high byte: 32 bits unsigned, reduced beyond
        // 33,554,431 m.
        const int k = master_bits(type);
        const bool reduce = reduces(type, range, k);
        f2 &= static_cast<uint8_t>(~0x03);
        if (reduce) f2 |= 0x02;
        const double carried = reduce ? range - kRangeRollover : range;
        uint64_t q;
        if (!scaled_field_bits(carried, k, 4, false, &q)) [[unlikely]]
            note_beyond(s, kRange);
        store_be(g.range, q, 4);
        *master = times_pow2(static_cast<double>(q), -k) + (reduce ? kRangeRollover : 0.0);
    } else {
        // Other ranges: the offset from the master as the reader rebuilds it,
        // 2^-8 m in 16 bits, or in 24 bits (F2 bit 0, the high byte last):
        // in a packet mode beyond 100 m, in mode 0 beyond the 16 bits. The
        // reader adds 256 m to an offset below -30 m of GPS satellite 1,
        // signal 2, tracking 7 in an epoch without clock offsets: such an
        // offset is carried 256 m lower.
        double offset = range - *master;
        if (!isc && mb[R27M_SIGNAL] == 2 && mb[R27M_TRACK] == 7 && sv[R27S_SV] == 1 && type == 0 && offset < -30.0)
            offset -= 256.0;
        uint64_t q;
        if (!scaled_field_bits(offset, 8, 3, true, &q)) [[unlikely]]
            note_beyond(s, kRangeDiff);
        const bool wide = packet ? std::fabs(offset) > 100.0 || (f2 & 0x01) : !fits(offset, 8, 2, true);
        f2 &= static_cast<uint8_t>(~0x03);
        // The offset right-aligned: its high byte only when it takes 24 bits.
        if (wide) f2 |= 0x01;
        store_be(g.range, wide ? static_cast<uint32_t>(q) & 0xFFFFFF : static_cast<uint16_t>(q), 4);
    }
    if (f2) f1 |= 0x80;
    store_scaled(g.phase, dat_r8(mb + R27M_PHASE), 15, 6, true, s, kPhase);
    g.slip = mb[R27M_SLIP];
    g.f1 = f1;
    g.f2 = f2;
    g.f3 = f3;
    if (f1 & 0x04)
        store_scaled(g.doppler, dat_r4(mb + R27M_DOPPLER), 8, 3, true, s, kDoppler);
    else
        std::memset(g.doppler, 0, sizeof g.doppler);
    // The block's first byte is its length, known once it is written.
    uint8_t spare[R27_SIGNAL_MAX];
    uint8_t* const block = begin_block(w, spare);
    const size_t n = static_cast<size_t>(r27_put_signal(block, g, m) - block);
    block[0] = g.head[0] = static_cast<uint8_t>(n);
    end_block(w, spare, block, n);
}

// One satellite head and its signal blocks, in parsed form in `g` (which
// holds the slot's last build: the signals past the new count are cleared)
// and as bytes; false (status 15) for too many signals.
bool put_satellite(dat_encode_t* s, t01_record_buf_t* w, r27_sat_t& g, const uint8_t* sv, bool isc, uint8_t* status)
{
    const uint8_t n = sv[R27S_NMEAS];
    if (!within(n, DAT_REC27_MAX_MEAS, status)) return false;
    const uint8_t flags = sv[R27S_FLAGS];
    const uint8_t had = g.head[1] < R27_MAX_SIGNALS ? g.head[1] : R27_MAX_SIGNALS;
    if (had > n) std::memset(g.sig + n, 0, (had - n) * sizeof g.sig[0]);
    g.id = sv[R27S_SV];
    uint8_t packed;  // type and antenna as the record carries them
    packSvTypeWithAntennaNumber(sv[R27S_TYPE], sv[R27S_ANT], &packed);
    unpackSvTypeWithAntennaNumber(packed, &g.sysType, &g.antenna);
    g.head[0] = sv[R27S_FREQ];
    g.head[1] = n;
    const int16_t elevation = static_cast<int16_t>(dat_u2(sv + R27S_ELEV));  // read back as a signed byte
    g.head[2] = static_cast<uint8_t>(held_integer(elevation, -128, 127, s, kElevation));
    g.head[3] = azimuth_byte(dat_u2(sv + R27S_AZ), s);
    g.head[4] = flags;
    g.ext = (flags & 0x80) ? sv[R27S_FLAGS2] & 0x7F : 0;
    if ((flags & 0x80) && (g.ext & 0x01))
        std::memcpy(g.ext3, sv + R27S_EXT, 3);
    else
        std::memset(g.ext3, 0, sizeof g.ext3);
    g.size = static_cast<uint8_t>(r27_sat_head_size(g));
    uint8_t spare[R27_SAT_HEAD_MAX];
    uint8_t* const head = begin_block(w, spare);
    end_block(w, spare, head, static_cast<size_t>(r27_put_sat_head(head, g) - head));
    double master = 0.0;
    for (int m = 0; m < n; ++m) put_signal(s, w, g.sig[m], sv, r27_meas(sv, m), m, isc, &master);
    return true;
}

// The parsed form's epoch head, clock-offset block and trailer from the
// finished plain record `r` (its flags say which optional head bytes follow
// the first 16); false when the clock block does not read back.
bool stamp_head(t01_r27_state_t& g, const t01_record_buf_t* r)
{
    const uint8_t* p = r->buf;
    std::memcpy(g.head, p, 16);
    const uint8_t flags = g.head[R27H_FLAGS];
    size_t at = 16;
    std::memset(g.head + R27H_DRIFT, 0, 4);
    if (flags & 0x02) {
        std::memcpy(g.head + R27H_DRIFT, p + at, 3);
        at += 3;
    }
    if (flags & 0x10) g.head[R27H_EXTRA] = p[at++];
    std::memcpy(g.trailer, p + r->count - 3, 3);
    if (!(flags & 0x20)) {
        std::memset(&g.clk, 0, sizeof g.clk);
        return true;
    }
    g17::ByteReader in(p + at, r->count - 3 - at);
    return r27_read_clock_block(in, &g.clk) == R27_OK;
}

}  // namespace

double truncateToValue(double x, double low, double high)
{
    if (!std::isfinite(x)) return high;
    return x < low ? low : x > high ? high : x;
}

bool processInterSystemClockOffsets_DAT_to_R00(dat_encode_t* s, const uint8_t* block, t01_record_buf_t* buffer)
{
    bool widths = true;
    const int n = static_cast<int>(held_integer(block[2], 0, kIscMaxEntries, s, kIscCount));
    const size_t at = buffer->count;
    io_put_byte(buffer, 0);  // block length, set below
    io_put_byte(buffer, static_cast<uint8_t>(n << 4 | (block[1] & 0x0F)));
    constexpr int64_t kLimit = int64_t{1} << 55;  // a 7-byte value
    for (int e = 0; e < n; ++e) {
        int64_t q;
        if (!scaled_within(dat_r8(block + 11 + 8 * e), 28, -kLimit, kLimit - 1, &q)) [[unlikely]]
            note_beyond(s, kIscOffset);
        const size_t code = buffer->count;
        io_put_byte(buffer, 0);
        const int width = io_put_dbl_var_bytes(buffer, static_cast<double>(q), 0, 1);
        widths = widths && width <= 7;
        if (!buffer->overflow) buffer->buf[code] = static_cast<uint8_t>(width << 4 | (block[3 + e] & 0x0F));
    }
    if (!buffer->overflow) buffer->buf[at] = static_cast<uint8_t>(buffer->count - at);
    return widths;
}

// Record 17: the plain record (its Doppler not carried: the reader derives it
// from the phase), then its key (original) or compressed form.
int processRec17(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    auto* d = enc_slot<dat_rec17_t>(s, 17);
    if (!d) return refuse(status);
    if (!within(d->nsv, DAT_REC17_MAX_SV, status)) return 0;
    t01_record_buf_t* w = &s->workRecord;
    begin_record(w, 17);
    put_scaled(w, d->time_ms, 0, 4, false, s, kRec17Time);
    put_scaled(w, d->clock_offset, 19, 3, true, s, kRec17Clock);
    for (int i = 0; i < d->nsv; ++i) {
        const dat_rec17_sv_t& b = d->sv[i];
        const double range = rec17_halved_range(b.sv) ? b.range / 2.0 : b.range;
        // The satellite's block, built whole in place: 20 bytes, 29 with the
        // second frequency.
        uint8_t spare[29];
        uint8_t* const block = begin_block(w, spare);
        uint8_t* o = block;
        *o++ = b.sv;
        *o++ = b.flags1;
        *o++ = b.flags2 & 0x0F;
        *o++ = static_cast<uint8_t>(held_integer(static_cast<int16_t>(b.elevation), 0, 255, s, kElevation));
        *o++ = azimuth_byte(b.azimuth, s);
        o = store_scaled(o, b.snr1, 2, 1, false, s, kSnr);
        o = store_scaled(o, range, 7, 4, false, s, kRange);
        o = store_scaled(o, b.phase, 15, 6, true, s, kPhase);
        o = store_be(o, 0, 4);  // Doppler (3) and its byte
        if (b.flags1 & 0x01) {
            o = store_scaled(o, b.snr2, 2, 1, false, s, kSnr);
            o = store_scaled(o, b.phase2, 15, 6, true, s, kPhase);
            o = store_scaled(o, b.range_diff, 8, 2, true, s, kRangeDiff);
        }
        end_block(w, spare, block, static_cast<size_t>(o - block));
    }
    if (!close_rec17(s, w)) return refuse(status);
    // Mode 5 takes whichever form it can pack: a key form it cannot waits
    // for the next record, a compressed one it cannot goes as the key form.
    const uint32_t plain = w->count;
    const uint32_t time = time_ms_of(d->time_ms);
    const bool keyPacks = s->compressionMode != ENCODE_BZIP2_PACKED || plain - 1 < 256 || plain - 1 > 258;
    const bool key = key_due(s->lastKeyTime[KEY_REC17], time) && keyPacks;
    t01_record_buf_t* r = &s->record;
    int ok = key ? t01_compress_r17_orig(&s->r17State, w->buf, plain, r->buf, T01_RECORD_MAX)
                 : t01_compress_r17(&s->r17State, w->buf, plain, r->buf, T01_RECORD_MAX);
    if (ok) r->count = framed_length(r);
    if (ok && !packs(s, r) && keyPacks) {
        ok = t01_compress_r17_orig(&s->r17State, w->buf, plain, r->buf, T01_RECORD_MAX);
        r->count = framed_length(r);
    }
    if (!ok) return refuse(status);
    if (r->buf[2] == 69 || r->buf[2] == 77) s->lastKeyTime[KEY_REC17] = time;  // the original form reloads both sides
    return 1;
}

// Record 27: the plain record in the working buffer and, built beside it,
// the parsed form the record-27 compressor works on (s->r27Work: what a parse
// of the record gives), then its full, mini or delta form through the
// compressor. A field that refuses the epoch (an observable or the time
// that its T01 field cannot hold) refuses it when the plain record is closed,
// before the compressor's history moves. The record is built in the form its parse
// writes back (every field as wide as its flags say, nothing the parser
// skips), so the compressor takes the built form without parsing the record;
// only a clock offset of 8 bytes, beyond the code's width bits, has the
// record checked whole.
int processRec27(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    auto* rec = enc_slot<dat_rec27_t>(s, 27);
    if (!rec) return refuse(status);
    const uint8_t* d = rec->body;
    const uint8_t nsv = d[R27_NSV];
    if (!within(nsv, DAT_REC27_MAX_SV, status)) return 0;
    static_assert(DAT_REC27_MAX_SV <= R27_MAX_SATS && DAT_REC27_MAX_MEAS <= R27_MAX_SIGNALS);
    const uint8_t flags = d[R27_FLAGS];
    t01_record_buf_t* w = &s->workRecord;
    begin_record(w, 27);
    io_put_byte(w, 0);
    io_put_byte(w, static_cast<uint8_t>(12 + ((flags & 0x02) ? 3 : 0) + ((flags & 0x10) ? 1 : 0)));
    io_put_int(w, dat_u2(d + R27_WEEK));
    put_scaled(w, dat_r8(d + R27_TIME), 0, 4, false, s, kRec27Time);
    put_scaled(w, dat_r4(d + R27_CLOCK), 19, 3, true, s, kRec27Clock);
    io_put_byte(w, nsv);
    io_put_byte(w, flags);
    if (flags & 0x02) put_scaled(w, dat_r4(d + R27_DRIFT), 22, 3, true, s, kRec27Drift);
    if (flags & 0x10) io_put_byte(w, d[R27_EXTRA]);
    bool built = true;
    if (flags & 0x20) built = processInterSystemClockOffsets_DAT_to_R00(s, d + R27_ISC, w);
    // The parsed form keeps what its last build set: the satellites past the
    // new count are cleared, and the count is set before any is built, so
    // that a refused epoch leaves nothing outside the counts.
    t01_r27_state_t& g = s->r27Work;
    const uint8_t had = g.head[R27H_NSATS] < R27_MAX_SATS ? g.head[R27H_NSATS] : R27_MAX_SATS;
    if (had > nsv) std::memset(g.sat + nsv, 0, (had - nsv) * sizeof g.sat[0]);
    g.head[R27H_NSATS] = nsv;
    for (int i = 0; i < nsv; ++i)
        if (!put_satellite(s, w, g.sat[i], r27_sv(rec, i), (flags & 0x20) != 0, status)) return 0;
    if (!finish_record(s, w, status)) return 0;
    built = stamp_head(g, w) && built;
    const uint32_t time = time_ms_of(dat_r8(d + R27_TIME));
    const int st = built ? t01_compress_r27_parsed(w->buf, w->count, &g, &s->record, s->r27State,
                                                   &s->lastKeyTime[KEY_REC27], time, s->rec27OptionB,
                                                   s->rec27OptionA, s->rec27OptionC, s->forceFullRec27)
                         : t01_compress_r27(w->buf, w->count, &s->record, s->r27State, &s->lastKeyTime[KEY_REC27],
                                            time, s->rec27OptionB, s->rec27OptionA, s->rec27OptionC,
                                            s->forceFullRec27);
    s->forceFullRec27 = 0;
    if (st != R27_OK) return refuse(status);
    return 1;
}
