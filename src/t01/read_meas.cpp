// Readers of the measurement records 17 (GPS L1 with optional L2) and 27
// (multi-system), with their phase-rate Doppler steps.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "t01/library_note.h"
#include "t01/read_common.h"
#include "t01/signal_tables.h"
#include "t01/t01_readers.h"
#include "t01/type_maps.h"

using namespace g17;

namespace {

// ---- record 17

// Index of satellite `sv` in the previous record: the same index k first,
// else the first match; -1 when absent.
int find_prev_sv17(const dat_rec17_t& prev, int k, uint8_t sv)
{
    const int n = prev.nsv <= DAT_REC17_MAX_SV ? prev.nsv : DAT_REC17_MAX_SV;
    if (k < n && prev.sv[k].sv == sv) return k;
    for (int i = 0; i < n; ++i)
        if (prev.sv[i].sv == sv) return i;
    return -1;
}

// Doppler from the phase rate over the previous epoch (flags-1 bit 4 on both
// epochs: continuous tracking); a slipped satellite takes the prediction.
// Every satellite leaves a prediction 2·D - previous D for the next epoch.
// False when, settling after a loss, a Doppler may differ from what an
// unbroken stream gives.
bool rec17_doppler(dat_rec17_t* rec, t01_rec17_work_t* work)
{
    const dat_rec17_t& prev = work->last;
    const double dt = rec->time_ms - prev.time_ms;
    const bool settling = work->settling != SETTLE_NONE;
    const bool first = work->settling == SETTLE_FIRST;
    double predicted[DAT_REC17_MAX_SV];
    bool dopplerUnsure[DAT_REC17_MAX_SV] = {}, predictionUnsure[DAT_REC17_MAX_SV] = {};
    bool anyDoppler = false, anyPrediction = false;
    for (int k = 0; k < rec->nsv; ++k) {
        dat_rec17_sv_t& b = rec->sv[k];
        // A previous epoch at the same time gives no rate.
        const int l = dt != 0.0 ? find_prev_sv17(prev, k, b.sv) : -1;
        if (l >= 0 && (b.flags1 & 0x10) && (prev.sv[l].flags1 & 0x10)) {
            if (b.flags1 & 0x02) {
                b.doppler = work->predicted.sv[l].doppler;
                b.flags2 |= 0x80;
                dopplerUnsure[k] = settling && work->predictionUnsure[l];
            } else {
                b.doppler = (b.phase - prev.sv[l].phase) / (dt / 1000.0);
            }
            predicted[k] = 2.0 * b.doppler - prev.sv[l].doppler;
            predictionUnsure[k] = dopplerUnsure[k] || (settling && work->dopplerUnsure[l]);
        } else {
            predicted[k] = 0.0;
            b.flags2 |= 0x80;
            // The first epoch after a loss has no previous one; an unbroken
            // stream may have had one for a satellite tracked on.
            dopplerUnsure[k] = predictionUnsure[k] = first && (b.flags1 & 0x10);
        }
        anyDoppler = anyDoppler || dopplerUnsure[k];
        anyPrediction = anyPrediction || predictionUnsure[k];
    }
    // The image's other fields stay zero: only the Dopplers are rewritten,
    // past the count as far as the last epoch's.
    const int n = rec->nsv, had = prev.nsv <= DAT_REC17_MAX_SV ? prev.nsv : DAT_REC17_MAX_SV;
    for (int k = 0; k < n; ++k) work->predicted.sv[k].doppler = predicted[k];
    for (int k = n; k < had; ++k) work->predicted.sv[k].doppler = 0.0;
    rec17_copy(&work->last, rec);
    if (settling) {
        std::memcpy(work->dopplerUnsure, dopplerUnsure, sizeof dopplerUnsure);
        std::memcpy(work->predictionUnsure, predictionUnsure, sizeof predictionUnsure);
        work->settling = anyDoppler || anyPrediction ? SETTLE_TRACK : SETTLE_NONE;
    }
    return !anyDoppler;
}

// ---- record 27

enum { R27_MODE_KEEP = 1, R27_MODE_ALL = 2, R27_MODE_MISSING = 3 };
constexpr double kRangeRollover = 33554431.0;

// The first range's scale, 2^k, by satellite type (6 bits): the power
// itself, so that scaling is one multiplication.
constexpr int kSatTypes = 64;
std::array<double, kSatTypes> r27_range_scales()
{
    std::array<double, kSatTypes> k{};
    for (int t = 0; t < kSatTypes; ++t) {
        const auto type = static_cast<uint8_t>(t);
        k[t] = times_pow2(1.0, use_reduced_master_pseudorange_scale(type) ? -6 : (type == 8 ? -10 : -7));
    }
    return k;
}
const std::array<double, kSatTypes> kRangeScale = r27_range_scales();

// A cursor over bytes known to be there (the caller checked the room): the
// blocks are read through it without a check per field.
struct RawCursor {
    const uint8_t* p;
    uint8_t u1() { return *p++; }
    int8_t s1() { return static_cast<int8_t>(*p++); }
    uint32_t word(int n)
    {
        const auto w = static_cast<uint32_t>(t01_load_be(p, n));
        p += n;
        return w;
    }
    double scaled(int n, int k, bool is_signed)
    {
        const double d = t01_scaled_be(p, n, k, is_signed ? 1 : 0);
        p += n;
        return d;
    }
    // Signed 3- and 6-byte integers times 2^k, each read as one 4- or 8-byte
    // word with the bytes after it (the caller's room covers them too), its
    // sign extended by the shift.
    double scaled3(int k)
    {
        uint32_t w;
        std::memcpy(&w, p, 4);
        p += 3;
        return times_pow2(static_cast<double>(static_cast<int32_t>(byte_order(w, std::endian::big)) >> 8), k);
    }
    double scaled6(int k)
    {
        uint64_t w;
        std::memcpy(&w, p, 8);
        p += 6;
        return times_pow2(static_cast<double>(static_cast<int64_t>(byte_order(w, std::endian::big)) >> 16), k);
    }
    void skip(size_t n) { p += n; }
    static bool ok() { return true; }
};

// Runs read(cursor) over the next `n` bytes: unchecked when they are all
// there, else through the checked cursor (zeros and the latch past the end).
template <class Read> auto read_fixed(FieldCursor& c, size_t n, Read read)
{
    if (!c.has(n)) return read(c);
    RawCursor r{c.data + c.pos};
    c.pos += n;
    return read(r);
}

// The fields of one measurement block as read, before the Doppler step. The
// bytes kept as read are held as two words in DAT order: DAT bytes 0-4
// (length, signal, tracking mode, SNR) and 25-28 (slip, flags 1 to 3).
struct MeasBlock {
    double range, phase;
    float doppler;
    uint32_t flags;
    uint64_t head;
    uint16_t signal_track() const { return static_cast<uint16_t>(head >> 8); }
    uint8_t signal() const { return static_cast<uint8_t>(head >> 8); }
    uint8_t track() const { return static_cast<uint8_t>(head >> 16); }
    uint8_t length() const { return static_cast<uint8_t>(head); }
    uint8_t slip() const { return static_cast<uint8_t>(flags); }
    uint8_t f1() const { return static_cast<uint8_t>(flags >> 8); }
    uint8_t f2() const { return static_cast<uint8_t>(flags >> 16); }
    void set_f1(uint8_t f1) { flags = (flags & ~0xFF00u) | uint32_t{f1} << 8; }
};

// Reads one measurement block through `f` (the first block of a satellite
// has a 4-byte range scaled by rangeScale, a power of 2, the others a 2-byte
// offset).
template <bool First, class Cursor> void read_meas_fields(Cursor& f, double rangeScale, MeasBlock* b)
{
    f.skip(1);
    const uint8_t signal = f.u1(), track = f.u1();
    const uint32_t snr = f.word(2);
    // The range field's first two bytes: the low part of a widened range.
    uint32_t rangeHigh;
    double range;
    if constexpr (First) {
        const uint32_t r = f.word(4);
        rangeHigh = r >> 16;
        range = static_cast<double>(r) * rangeScale;
    } else {
        rangeHigh = f.word(2);
        range = times_pow2(static_cast<double>(static_cast<int16_t>(rangeHigh)), -8);
    }
    b->phase = f.scaled6(-15);
    const uint8_t slip = f.u1();
    const uint8_t f1 = f.u1();
    uint8_t length = 27, f2 = 0, f3 = 0;
    if (f1 & 0x80) {
        f2 = f.u1();
        ++length;
        if (f2 & 0x80) {
            f3 = f.u1();
            ++length;
            // Further flag bytes are not kept; the block length counts what is.
            for (uint8_t more = f3; (more & 0x80) && f.ok();) more = f.u1();
        }
    }
    b->doppler = (f1 & 0x04) ? static_cast<float>(f.scaled3(-8)) : 0.0f;
    if (f2 & 0x01) {
        // A third, most significant byte widens the range field to S3: the
        // three bytes at the top of a word, the sign extended by the shift.
        const uint32_t wide = uint32_t{f.u1()} << 24 | (rangeHigh & 0xFFFF) << 8;
        range = times_pow2(static_cast<double>(static_cast<int32_t>(wide) >> 8), -8);
    }
    if (f2 & 0x02) range += kRangeRollover;
    b->range = range;
    b->head = length | uint32_t{signal} << 8 | uint32_t{track} << 16 | uint64_t{snr} << 24;
    b->flags = slip | uint32_t{f1} << 8 | uint32_t{f2} << 16 | uint32_t{f3} << 24;
}

// Reads the measurement block at the cursor: unchecked when the room covers
// its longest form (three flag bytes, Doppler and the widening byte; the phase
// is read with the slip and flag bytes after it) and no
// fourth flag byte follows, else through the checked cursor.
template <bool First> void read_meas_block(FieldCursor& c, double rangeScale, MeasBlock* b)
{
    constexpr size_t fixed = First ? 16 : 14;
    if (c.has(fixed + 7)) {
        const uint8_t* p = c.data + c.pos;
        if (!((p[fixed] & 0x80) && (p[fixed + 1] & 0x80) && (p[fixed + 2] & 0x80))) {
            RawCursor r{p};
            read_meas_fields<First>(r, rangeScale, b);
            c.pos += static_cast<size_t>(r.p - p);
            return;
        }
    }
    read_meas_fields<First>(c, rangeScale, b);
}

void put_meas_block(uint8_t* mb, const MeasBlock& b)
{
    // The head word's three bytes past the SNR are the range's, stored after.
    ByteWriter(mb + R27M_LEN, 8).le64(b.head);
    dat_put_r8(mb + R27M_RANGE, b.range);
    dat_put_r8(mb + R27M_PHASE, b.phase);
    dat_put_r4(mb + R27M_DOPPLER, b.doppler);
    dat_put_u4(mb + R27M_SLIP, b.flags);
}

// A satellite head as read.
struct SvHead {
    uint8_t num, type, nmeas, length;
};

// Reads the satellite head at the cursor into `sv`, every byte of it, and
// `h`; false when the block count exceeds the room.
bool read_sv_head(FieldCursor& c, uint8_t* sv, bool remap, SvHead* h)
{
    uint8_t flags = 0, ant = 0;
    // The fixed part up to the flags.
    const bool fits = read_fixed(c, 8, [&](auto& f) {
        f.skip(1);
        h->num = f.u1();
        unpackSvTypeWithAntennaNumber(f.u1(), &h->type, &ant);
        sv[R27S_FREQ] = f.u1();
        h->nmeas = f.u1();
        if (h->nmeas > DAT_REC27_MAX_MEAS) return false;
        dat_put_u2(sv + R27S_ELEV, static_cast<uint16_t>(static_cast<int16_t>(f.s1())));
        dat_put_u2(sv + R27S_AZ, static_cast<uint16_t>(2 * f.u1()));
        flags = f.u1();
        return true;
    });
    if (!fits) return false;
    uint8_t length = 10;
    std::memset(sv + R27S_FLAGS2, 0, DAT_REC27_SV_HEAD - R27S_FLAGS2);
    if (flags & 0x80) {
        const uint8_t f2 = c.u1();
        sv[R27S_FLAGS2] = f2 & 0x7F;
        ++length;
        if (f2 & 0x01) {
            for (int i = 0; i < 3; ++i) sv[R27S_EXT + i] = c.u1();
            length += 3;
        }
    }
    if (remap && h->type == 5) {
        h->num = map_old_compass_svid_to_ICD(h->num);
        h->type = 7;
    }
    h->length = length;
    sv[R27S_LEN] = length;
    sv[R27S_SV] = h->num;
    sv[R27S_TYPE] = h->type;
    sv[R27S_ANT] = ant;
    sv[R27S_NMEAS] = h->nmeas;
    sv[R27S_FLAGS] = flags;
    return true;
}

// Satellite s's match among the `n` satellites of the previous epoch: the
// same index first, else the first with the same number and type.
int find_prev_sv27(const dat_rec27_t* prev, int n, int s, uint8_t num, uint8_t type)
{
    auto match = [&](int i) { return r27_sv(prev, i)[R27S_SV] == num && r27_sv(prev, i)[R27S_TYPE] == type; };
    if (s < n && match(s)) return s;
    for (int i = 0; i < n; ++i)
        if (match(i)) return i;
    return -1;
}

// Block m's match among the `n` blocks of the previous epoch's satellite: the
// same index first, else the first with the same signal and tracking mode.
int find_prev_meas(const uint8_t* prevSv, int n, int m, uint16_t signalTrack)
{
    // Signal and tracking mode as one little-endian word.
    auto match = [&](int i) { return dat_u2(r27_meas(prevSv, i) + R27M_SIGNAL) == signalTrack; };
    if (m < n && match(m)) return m;
    for (int i = 0; i < n; ++i)
        if (match(i)) return i;
    return -1;
}

// Doppler modes 2 and 3 and the predictions for the next epoch, a block at a
// time as the blocks are read. A block without a usable previous one gets no
// Doppler; one that slipped takes the prediction; the others get the phase
// rate, with a receiver clock jump of one millisecond taken out of the phase
// step and the interval.
struct Rec27Doppler {
    const dat_rec27_t* prev;
    const t01_rec27_predictions_t* lastPred;  // the previous epoch's
    t01_rec27_predictions_t* next;            // this epoch's, the other table
    double interval;                          // seconds
    int jump;
    int prevSats;
    bool usable;  // some time elapsed: a rate can be formed
    bool all;     // mode 2: every block, not only those without a Doppler
    bool settling, first;  // after a loss (t01_settling)
    mutable bool anyDoppler = false, anyPrediction = false;  // unsure ones this epoch

    Rec27Doppler(t01_rec27_work_t* work, uint8_t mode, double time, float clock)
    {
        prev = &work->last;
        prevSats = r27_nsv(prev);
        const double dt = time - dat_r8(prev->body + R27_TIME);
        const float prevClock = dat_r4(prev->body + R27_CLOCK);
        jump = clock - prevClock > 0.5f ? 1 : (prevClock - clock > 0.5f ? -1 : 0);
        usable = dt != 0.0 && dt != jump;
        interval = (dt - jump) / 1000.0;
        lastPred = &work->predicted[work->turn];
        next = &work->predicted[work->turn ^ 1];
        all = mode == R27_MODE_ALL;
        settling = work->settling != SETTLE_NONE;
        first = work->settling == SETTLE_FIRST;
    }

    // The previous epoch's satellite matching this one, for its blocks.
    struct Sat {
        const uint8_t* prevSv;
        int l, n;
    };
    Sat satellite(int s, uint8_t num, uint8_t type) const
    {
        // Only this epoch's rows of the new table are cleared; the next
        // epoch reads no other.
        std::memset(next->valid[s], 0, sizeof next->valid[s]);
        if (settling) {
            std::memset(next->unsure[s], 0, sizeof next->unsure[s]);
            std::memset(next->dopplerUnsure[s], 0, sizeof next->dopplerUnsure[s]);
        }
        const int l = usable ? find_prev_sv27(prev, prevSats, s, num, type) : -1;
        if (l < 0) return {nullptr, -1, 0};
        const uint8_t* prevSv = r27_sv(prev, l);
        return {prevSv, l, r27_nmeas(prevSv)};
    }

    void step(const Sat& p, int s, int m, const uint8_t* sv, MeasBlock* b) const
    {
        const int pm = p.prevSv ? find_prev_meas(p.prevSv, p.n, m, b->signal_track()) : -1;
        const uint8_t* prevMb = pm >= 0 ? r27_meas(p.prevSv, pm) : nullptr;
        uint8_t f1 = b->f1();
        float doppler = b->doppler;
        // The first epoch after a loss has no previous one, which an unbroken
        // stream may have had: what it derives from one is unsure.
        bool dopplerUnsure = false;
        if (all || !(f1 & 0x04)) {
            if (!prevMb) {
                doppler = 0.0f;
                f1 &= static_cast<uint8_t>(~0x04);
                dopplerUnsure = first;
            } else if (b->slip() != prevMb[R27M_SLIP] || (f1 & 0x08)) {
                dopplerUnsure = settling && lastPred->unsure[p.l][pm];
                if (lastPred->valid[p.l][pm]) {
                    doppler = lastPred->doppler[p.l][pm];
                    f1 |= 0x04;
                } else {
                    doppler = 0.0f;
                    f1 &= static_cast<uint8_t>(~0x04);
                }
            } else {
                double dPhi = b->phase - dat_r8(prevMb + R27M_PHASE);
                if ((f1 & 0x60) == 0x60 && !(prevMb[R27M_FLAGS1] & 0x20)) dPhi -= 0.5;
                if (jump != 0 && std::fabs(dPhi) >= 1.0e6) {
                    const double f = computeSignalFrequency(sv[R27S_TYPE], b->signal(), static_cast<int8_t>(sv[R27S_FREQ]));
                    dPhi += jump * f * 0.001;
                }
                doppler = static_cast<float>(dPhi / interval);
                f1 |= 0x04;
            }
            b->set_f1(f1);
            b->doppler = doppler;
        }
        const bool prevHas = prevMb && (prevMb[R27M_FLAGS1] & 0x04);
        if (f1 & 0x04) {
            next->doppler[s][m] = prevHas ? 2.0f * doppler - dat_r4(prevMb + R27M_DOPPLER) : doppler;
            next->valid[s][m] = true;
        }
        if (settling) {
            const bool predictionUnsure =
                dopplerUnsure || first || (prevHas && lastPred->dopplerUnsure[p.l][pm]);
            next->unsure[s][m] = predictionUnsure;
            next->dopplerUnsure[s][m] = dopplerUnsure;
            anyDoppler = anyDoppler || dopplerUnsure;
            anyPrediction = anyPrediction || predictionUnsure;
        }
    }
};

// Drops satellites whose first block is flagged unusable (flags-2 bits 2-4
// other than 0, 4 or 5); returns the satellites left.
int rec27_drop_unusable(dat_rec27_t* rec)
{
    const int nsv = r27_nsv(rec);
    int kept = 0;
    for (int s = 0; s < nsv; ++s) {
        const uint8_t* sv = r27_sv(rec, s);
        const uint8_t q = (r27_meas(sv, 0)[R27M_FLAGS2] >> 2) & 0x07;
        if (q != 0 && q != 4 && q != 5) continue;
        if (kept != s) std::memmove(r27_sv(rec, kept), sv, DAT_REC27_SV);
        ++kept;
    }
    if (kept < nsv) std::memset(r27_sv(rec, kept), 0, static_cast<size_t>(nsv - kept) * DAT_REC27_SV);
    rec->body[R27_NSV] = static_cast<uint8_t>(kept);
    return kept;
}

}  // namespace

int readRec17Buffer(const t01_record_buf_t* record, t01_expand_t* state, t01_rec17_work_t* work)
{
    auto* rec = dat_slot<dat_rec17_t>(state, SLOT_REC17);
    dat_header_t* header = dat_header(state);
    if (!rec || !header) return 0;
    rec17_clear(rec);
    const t01_view v = record_fields(record);
    rec->time_ms = getWord(v, 3, 4);
    rec->clock_offset = getDBLScaleNBytes(v, 7, 3, -19, 1);
    if (v.truncated) return 0;
    // Satellite blocks of 20 bytes, 29 with the L2 part; whole blocks only.
    int length = 21, n = 0;
    for (size_t i = 10; i < v.size && n < DAT_REC17_MAX_SV; ++n) {
        const uint8_t flags1 = getByte(v, i + 1);
        const size_t size = (flags1 & 0x01) ? 29 : 20;
        if (i + size > v.size) break;
        // The whole block is there: its fields are read without checks.
        const uint8_t* p = v.data + i;
        dat_rec17_sv_t& b = rec->sv[n];
        b.sv = p[0];
        b.flags1 = flags1;
        b.flags2 = p[2] & 0x0F;
        b.rx_bits = 3;
        b.elevation = p[3];
        b.azimuth = static_cast<uint16_t>(2 * p[4]);
        b.snr1 = t01_scaled_be(p + 5, 1, -2, 0);
        b.range = t01_scaled_be(p + 6, 4, -7, 0);
        if (b.sv >= 120 && b.sv <= 158) b.range *= 2.0;
        // Phase and Doppler, each read with the bytes after it in the block.
        RawCursor r{p + 10};
        b.phase = r.scaled6(-15);
        b.doppler = r.scaled3(-6);
        length += 48;
        if (flags1 & 0x01) {
            b.snr2 = t01_scaled_be(p + 20, 1, -2, 0);
            b.phase2 = RawCursor{p + 21}.scaled6(-15);
            b.range_diff = t01_scaled_be(p + 27, 2, -8, 1);
            length += 24;
        }
        i += size;
    }
    rec->nsv = static_cast<uint8_t>(n);
    dat_set_header(header, 17, length, length >> 8);
    if (work && !rec17_doppler(rec, work)) return T01_READ_WITHHELD;
    return length;
}

int readRec27Struct(const uint8_t* payload, size_t size, t01_expand_t* state, t01_rec27_work_t* work,
                    uint8_t dopplerControl, uint8_t remapCompass, uint8_t keepAll)
{
    auto* rec = dat_slot<dat_rec27_t>(state, SLOT_REC27);
    dat_header_t* header = dat_header(state);
    if (!rec || !header) return 0;
    // The image is not cleared first: the head is, and every byte of the
    // blocks in use is written; what the last image used past the new count
    // is cleared at the end, and the whole of it when the record is refused.
    const size_t had = r27_used(rec);
    auto refuse = [&] {
        std::memset(rec->body, 0, std::max(had, r27_used(rec)));
        return 0;
    };
    uint8_t* d = rec->body;
    std::memset(d, 0, DAT_REC27_HEAD);
    const t01_view v = t01_make_view(payload, size);
    FieldCursor c{v, 0};
    c.skip(1);
    dat_put_u2(d + R27_WEEK, static_cast<uint16_t>(c.word(2)));
    dat_put_r8(d + R27_TIME, c.word(4));
    dat_put_r4(d + R27_CLOCK, static_cast<float>(c.scaled(3, -19, true)));
    const uint8_t nsv = c.u1();
    if (nsv > DAT_REC27_MAX_SV) return refuse();
    d[R27_NSV] = nsv;
    const uint8_t flags = c.u1();
    d[R27_FLAGS] = flags;
    uint8_t headLength = 17;
    if (flags & 0x02) {
        dat_put_r4(d + R27_DRIFT, static_cast<float>(c.scaled(3, -22, true)));
        headLength += 4;
    }
    if (flags & 0x10) {
        d[R27_EXTRA] = c.u1();
        headLength += 1;
    }
    d[R27_HEAD_LEN] = headLength;
    if (flags & 0x20) {
        size_t at = c.pos;  // the cursor's own position never leaves it
        if (!readInterSystemClockOffsets_R00_to_DAT(payload, size, &at, d + R27_ISC)) return refuse();
        c.pos = at;
    }

    // The Doppler step runs on each block as it is read. A refused record
    // leaves the turn as it was: what it wrote to the new table's rows is
    // cleared or rewritten by the next epoch that is read.
    const bool doppler = work && dopplerControl != R27_MODE_KEEP;
    std::optional<Rec27Doppler> dop;
    if (doppler) dop.emplace(work, dopplerControl, dat_r8(d + R27_TIME), dat_r4(d + R27_CLOCK));
    const bool hasIsc = (flags & 0x20) != 0;
    int length = 4 + headLength + (hasIsc ? d[R27_ISC] : 0);
    bool unusable = false;
    for (int s = 0; s < nsv && c.ok(); ++s) {
        uint8_t* sv = r27_sv(rec, s);
        // Blocks past the count are zero: only those the last image used
        // past the new count need clearing.
        const int hadMeas = std::min<int>(r27_nmeas(sv), DAT_REC27_MAX_MEAS);
        SvHead head;
        if (!read_sv_head(c, sv, remapCompass != 0, &head)) return refuse();
        if (dopplerControl < 1 || dopplerControl > 3) {
            library_note("The dopplerControl in t01_expand_t is set to an invalid value %d\n", dopplerControl);
            std::exit(2);
        }
        const int nmeas = head.nmeas;
        const uint8_t type = head.type;
        const double rangeScale = kRangeScale[type & (kSatTypes - 1)];
        // Satellite 1 of type 0 in an epoch without inter-system clock
        // offsets: its signal-2 track-7 ranges below -30 are raised by 256.
        const bool shortL2 = !hasIsc && head.num == 1 && type == 0;
        const Rec27Doppler::Sat prev = doppler ? dop->satellite(s, head.num, type) : Rec27Doppler::Sat{};
        length += head.length;
        auto finish = [&](int m, MeasBlock& b) {
            if (doppler) dop->step(prev, s, m, sv, &b);
            put_meas_block(r27_meas(sv, m), b);
            length += b.length();
        };
        auto fix = [&](MeasBlock& b) {
            if (shortL2 && b.signal() == 2 && b.track() == 7 && b.range < -30.0) b.range += 256.0;
        };
        // Later blocks' ranges are offsets from the first's.
        double range0 = 0.0;
        if (nmeas > 0) {
            MeasBlock b;
            read_meas_block<true>(c, rangeScale, &b);
            fix(b);
            range0 = b.range;
            const uint8_t q = (b.f2() >> 2) & 0x07;
            if (q != 0 && q != 4 && q != 5) unusable = true;
            finish(0, b);
        }
        // A cut record reads zeros to the end of the satellite and is refused.
        for (int m = 1; m < nmeas; ++m) {
            MeasBlock b;
            read_meas_block<false>(c, rangeScale, &b);
            fix(b);
            b.range += range0;
            finish(m, b);
        }
        if (hadMeas > nmeas)
            std::memset(r27_meas(sv, nmeas), 0, static_cast<size_t>(hadMeas - nmeas) * DAT_REC27_MEAS);
    }
    if (!c.ok()) return refuse();
    if (had > r27_used(rec)) std::memset(rec->body + r27_used(rec), 0, had - r27_used(rec));

    if (work) {
        if (doppler) work->turn ^= 1;
        r27_copy(&work->last, rec);
    }
    if (dop && dop->settling) {
        work->settling = dop->anyDoppler || dop->anyPrediction ? SETTLE_TRACK : SETTLE_NONE;
        if (dop->anyDoppler) return T01_READ_WITHHELD;
    }
    if (!keepAll && unusable) {
        if (rec27_drop_unusable(rec) == 0) return 0;
        length = r27_dat_length(rec);
    }
    if (d[R27_NSV] == 0) return 0;
    dat_set_header(header, 27, length, length >> 8);
    return length;
}

void t01_restart_epoch_stores(t01_rec17_work_t* rec17, t01_rec27_work_t* rec27)
{
    if (rec17) {
        rec17_clear(&rec17->last);
        rec17->settling = SETTLE_FIRST;
    }
    if (rec27) {
        std::memset(&rec27->last, 0, sizeof rec27->last);
        rec27->settling = SETTLE_FIRST;
    }
}

int readRec27Buffer(const t01_record_buf_t* record, t01_expand_t* state, t01_rec27_work_t* work,
                    uint8_t dopplerControl, uint8_t remapCompass, uint8_t keepAll)
{
    const t01_view v = record_fields(record);
    if (v.size <= 4) return 0;
    return readRec27Struct(v.data + 4, v.size - 4, state, work, dopplerControl, remapCompass, keepAll);
}

int readRec27Stream(const uint8_t* payload, size_t size, t01_expand_t* state, t01_rec27_work_t* work,
                    uint8_t dopplerControl, uint8_t remapCompass)
{
    return readRec27Struct(payload, size, state, work, dopplerControl, remapCompass, 1);
}
