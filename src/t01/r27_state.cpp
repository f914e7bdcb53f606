// Record-27 codec: plain-record parser and writer, prediction and range
// rebuilding.
#include "t01/r27_state.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "t01/fields.h"
#include "t01/signal_tables.h"

namespace {

constexpr double kRangeRollover = 33554431.0;  // added to a first range whose F2 bit 1 is set

// Fraction bits of a first-signal range: 7, 6 with the reduced scale, 10 for system 8.
int master_range_bits(uint8_t sysType)
{
    if (use_reduced_master_pseudorange_scale(sysType)) return 6;
    return sysType == 8 ? 10 : 7;
}

// Width in bytes of signal j's range field.
unsigned range_width(const r27_signal_t& s, int j) { return j == 0 ? 4 : ((s.f2 & 0x01) ? 3 : 2); }

int64_t signed_be(const uint8_t* p, unsigned n)
{
    g17::ByteReader r(p, n);
    return r.bes(n);
}

// Satellite head: size, id, packed type/antenna, five bytes, the extension
// byte when flags bit 7 is set (further extension bytes, bounded by the size
// byte, are dropped), and 3 bytes when extension bit 0 is set and they lie
// inside the head.
int read_sat_head(g17::ByteReader& r, r27_sat_t& sat)
{
    size_t start = r.pos;
    sat.size = r.u8();
    sat.id = r.u8();
    unpackSvTypeWithAntennaNumber(r.u8(), &sat.sysType, &sat.antenna);
    r.copy(sat.head, 5);
    if (sat.head[4] & 0x80) {
        uint8_t e = r.u8();
        sat.ext = e & 0x7F;
        while ((e & 0x80) && r.ok() && r.pos < start + sat.size) e = r.u8();
        if ((sat.ext & 0x01) && start + sat.size >= r.pos + 3) r.copy(sat.ext3, 3);
    }
    if (!r.ok()) return R27_TRUNCATED;
    return sat.head[1] > R27_MAX_SIGNALS ? R27_SIG_COUNT : R27_OK;
}

// Signal block: head (5), range (4 for the first signal, else 2), phase (6),
// the slip byte, F1 [F2 [F3 [further flag bytes, dropped]]], Doppler (3) when
// F1 bit 2, and the range offset's high byte when F2 bit 0.
int read_signal(g17::ByteReader& r, r27_signal_t& s, int j)
{
    size_t start = r.pos;
    // A block without further flag bytes is at most 23 bytes: where the
    // record holds that many, it is read without a check per field.
    if (r.remaining() >= 23) {
        const uint8_t* p = r.data + start;
        std::memcpy(s.head, p, 5);
        size_t at = 5;
        if (j == 0) {
            std::memcpy(s.range, p + at, 4);
            at += 4;
        } else {
            std::memcpy(s.range + 2, p + at, 2);
            at += 2;
        }
        std::memcpy(s.phase, p + at, 6);
        at += 6;
        s.slip = p[at++];
        s.f1 = p[at++];
        bool chain = false;
        if (s.f1 & 0x80) {
            s.f2 = p[at++];
            if (s.f2 & 0x80) {
                chain = (p[at] & 0x80) != 0;
                s.f3 = p[at++] & 0x7F;
            }
        }
        if (!chain) {
            if (s.f1 & 0x04) {
                std::memcpy(s.doppler, p + at, 3);
                at += 3;
            }
            if (s.f2 & 0x01) {
                if (j > 0) s.range[1] = p[at];
                ++at;
            }
            r.pos = start + at;
            return R27_OK;
        }
        // Further flag bytes: the checked reading below sets the same fields again.
    }
    r.copy(s.head, 5);
    if (j == 0)
        r.copy(s.range, 4);
    else
        r.copy(s.range + 2, 2);
    r.copy(s.phase, 6);
    s.slip = r.u8();
    s.f1 = r.u8();
    if (s.f1 & 0x80) {
        s.f2 = r.u8();
        if (s.f2 & 0x80) {
            uint8_t e = r.u8();
            s.f3 = e & 0x7F;
            while ((e & 0x80) && r.ok() && r.pos < start + s.head[0]) e = r.u8();
        }
    }
    if (s.f1 & 0x04) r.copy(s.doppler, 3);
    if (s.f2 & 0x01) {
        uint8_t x = r.u8();
        if (j > 0) s.range[1] = x;  // the first signal's range has no room for it
    }
    return r.ok() ? R27_OK : R27_TRUNCATED;
}

}  // namespace

// ---- clock-offset block (plain form)

int r27_read_clock_block(g17::ByteReader& in, r27_clock_block_t* block)
{
    std::memset(block, 0, sizeof *block);
    block->A = in.u8();
    block->B = in.u8();
    unsigned n = (block->B >> 4) & 7;
    for (unsigned e = 0; e < n; ++e) {
        block->code[e] = in.u8();
        unsigned k = (block->code[e] >> 4) & 7;
        int64_t v = k ? in.bes(k) : 0;
        g17::ByteWriter w(block->value[e], 7);
        w.be(static_cast<uint64_t>(v), 7);
    }
    if (!in.ok()) return R27_TRUNCATED;
    r27_clock_block_set_widths(block);
    return R27_OK;
}

void r27_write_clock_block(g17::ByteWriter& out, const r27_clock_block_t* block)
{
    unsigned n = (block->B >> 4) & 7;
    // Where the largest block fits (every value 7 bytes), it is written
    // without a check per byte; else each piece is checked as it is written.
    if (out.ok() && out.room() >= 2 + 8 * n) {
        uint8_t* at = out.data + out.pos;
        *at++ = block->A;
        *at++ = block->B;
        for (unsigned e = 0; e < n; ++e) {
            const unsigned k = (block->code[e] >> 4) & 7;
            *at++ = block->code[e];
            const uint8_t* v = block->value[e] + (7 - k);
            for (unsigned i = 0; i < k; ++i) *at++ = v[i];
        }
        out.pos = static_cast<size_t>(at - out.data);
        return;
    }
    out.u8(block->A);
    out.u8(block->B);
    for (unsigned e = 0; e < n; ++e) {
        unsigned k = (block->code[e] >> 4) & 7;
        out.u8(block->code[e]);
        out.bytes(block->value[e] + (7 - k), k);
    }
}

void r27_clock_block_set_widths(r27_clock_block_t* block)
{
    unsigned n = (block->B >> 4) & 7;
    for (unsigned e = 0; e < n; ++e) {
        // The value's shortest two's-complement width: its significant bits
        // (those of the complement for a negative value) and a sign bit, in
        // whole bytes, at least one.
        const int64_t v = static_cast<int64_t>(load_be_n<7>(block->value[e]) << 8) >> 8;
        const uint64_t m = static_cast<uint64_t>(v ^ (v >> 63));
        const unsigned bits = m ? 64 - static_cast<unsigned>(__builtin_clzll(m)) : 0;
        block->code[e] = static_cast<uint8_t>((block->code[e] & 0x8F) | (((bits + 8) / 8) << 4));
    }
}

// ---- plain record

namespace {

// Parses into a state whose bytes are all zero.
size_t parse_r27(t01_r27_state_t* state, const uint8_t* record, size_t length, uint8_t* status)
{
    t01_r27_state_t& st = *state;
    auto fail = [&](uint8_t s) -> size_t {
        *status = s;
        std::memset(&st, 0, sizeof st);
        return 0;
    };
    if (length < 19 || record[0] != T01_STX) return fail(R27_TRUNCATED);
    if (record[2] != 27) return fail(R27_BAD_TYPE);
    size_t total = record[1] + 256u * record[3];
    if (total < 19 || total > length || total > T01_RECORD_MAX) return fail(R27_TRUNCATED);

    g17::ByteReader r(record, total - 3);
    r.copy(st.head, 16);
    uint8_t flags = st.head[R27H_FLAGS];
    if (flags & 0x02) r.copy(st.head + R27H_DRIFT, 3);
    if (flags & 0x10) st.head[R27H_EXTRA] = r.u8();
    if (st.head[R27H_NSATS] > R27_MAX_SATS) return fail(R27_SAT_COUNT);
    if ((flags & 0x20) && r27_read_clock_block(r, &st.clk) != R27_OK) return fail(R27_TRUNCATED);
    for (unsigned i = 0; i < st.head[R27H_NSATS]; ++i) {
        r27_sat_t& sat = st.sat[i];
        if (int s = read_sat_head(r, sat)) return fail(static_cast<uint8_t>(s));
        for (int j = 0; j < sat.head[1]; ++j)
            if (int s = read_signal(r, sat.sig[j], j)) return fail(static_cast<uint8_t>(s));
    }
    if (!r.ok()) return fail(R27_TRUNCATED);
    std::memcpy(st.trailer, record + total - 3, 3);
    *status = R27_OK;
    return total;
}

}  // namespace

size_t read_r27_buffer(t01_r27_state_t* state, const uint8_t* record, size_t length, uint8_t* status)
{
    std::memset(state, 0, sizeof *state);
    return parse_r27(state, record, length, status);
}

size_t reread_r27_buffer(t01_r27_state_t* state, const uint8_t* record, size_t length, uint8_t* status)
{
    // A parse sets the head, the clock block, the satellites it counts with
    // the signals each counts, and the trailer; a failed one leaves
    // everything zero.
    const size_t n = std::min<size_t>(state->head[R27H_NSATS], R27_MAX_SATS);
    std::memset(state->head, 0, sizeof state->head);
    std::memset(&state->clk, 0, sizeof state->clk);
    for (size_t i = 0; i < n; ++i) {
        r27_sat_t& sat = state->sat[i];
        const size_t used = std::min<size_t>(sat.head[1], R27_MAX_SIGNALS);
        std::memset(&sat, 0, offsetof(r27_sat_t, sig) + used * sizeof sat.sig[0]);
    }
    std::memset(state->trailer, 0, sizeof state->trailer);
    return parse_r27(state, record, length, status);
}

void r27_put_record_head(g17::ByteWriter& w, const t01_r27_state_t& st)
{
    const uint8_t flags = st.head[R27H_FLAGS];
    if (uint8_t* o = w.reserve(16)) {
        o[0] = T01_STX;
        o[1] = 0;
        o[2] = 27;
        o[3] = 0;
        std::memcpy(o + 4, st.head + 4, 12);
    }
    if (flags & 0x02) w.bytes(st.head + R27H_DRIFT, 3);
    if (flags & 0x10) w.u8(st.head[R27H_EXTRA]);
    if (flags & 0x20) r27_write_clock_block(w, &st.clk);
}

size_t r27_close_record(g17::ByteWriter& w)
{
    const size_t total = w.pos + 3;
    uint8_t* o = w.reserve(3);
    if (!o || !w.ok()) return 0;
    uint8_t* out = w.data;
    out[1] = static_cast<uint8_t>(total);
    out[3] = static_cast<uint8_t>(total >> 8);
    uint16_t sum;
    generate_U16_checksum(&sum, out, static_cast<uint16_t>(total - 3));
    o[0] = static_cast<uint8_t>(sum >> 8);
    o[1] = static_cast<uint8_t>(sum);
    o[2] = T01_ETX;
    return total;
}

size_t write_r27_buffer(uint8_t* out, size_t room, const t01_r27_state_t* state)
{
    const t01_r27_state_t& st = *state;
    if (room > T01_RECORD_MAX) room = T01_RECORD_MAX;
    g17::ByteWriter w(out, room);
    r27_put_record_head(w, st);
    unsigned nsats = st.head[R27H_NSATS] < R27_MAX_SATS ? st.head[R27H_NSATS] : R27_MAX_SATS;
    for (unsigned i = 0; i < nsats && w.ok(); ++i) {
        const r27_sat_t& sat = st.sat[i];
        r27_write_sat_head(w, sat);
        int nsig = sat.head[1] < R27_MAX_SIGNALS ? sat.head[1] : R27_MAX_SIGNALS;
        for (int j = 0; j < nsig; ++j) r27_write_signal(w, sat.sig[j], j);
    }
    return r27_close_record(w);
}

void r27_stamp(t01_r27_state_t* state, const uint8_t* plain, size_t length)
{
    std::memcpy(state->head, plain, 4);
    std::memcpy(state->trailer, plain + length - 3, 3);
}

void t01_init_r27(t01_r27_state_t pair[2]) { std::memset(pair, 0, 2 * sizeof(t01_r27_state_t)); }

namespace {
unsigned sats_in_use(const t01_r27_state_t* st) { return st->head[R27H_NSATS] < R27_MAX_SATS ? st->head[R27H_NSATS] : R27_MAX_SATS; }
}  // namespace

void r27_state_copy(t01_r27_state_t* to, const t01_r27_state_t* from)
{
    if (to == from) return;
    const unsigned had = sats_in_use(to), n = sats_in_use(from);
    std::memcpy(to->head, from->head, sizeof to->head);
    to->clk = from->clk;
    std::memcpy(to->sat, from->sat, n * sizeof to->sat[0]);
    if (had > n) std::memset(to->sat + n, 0, (had - n) * sizeof to->sat[0]);
    std::memcpy(to->trailer, from->trailer, sizeof to->trailer);
}

void t01_predict_r27(const t01_r27_state_t* fresh, t01_r27_state_t* last, t01_r27_state_t* prediction)
{
    // The prediction is built in place over the one before: as a copy, every
    // slot past a count is zero in both, so only the slots the old
    // prediction used past the new counts are cleared.
    t01_r27_state_t& next = *prediction;
    const unsigned nsats = sats_in_use(fresh), nextHad = sats_in_use(&next);
    std::memcpy(next.head, fresh->head, sizeof next.head);
    n_byte_predicts(last->head + R27H_TIME, fresh->head + R27H_TIME, next.head + R27H_TIME, 4);
    n_byte_predicts(last->head + R27H_CLOCK, fresh->head + R27H_CLOCK, next.head + R27H_CLOCK, 3);
    next.clk = fresh->clk;
    for (unsigned i = 0; i < nsats; ++i) {
        const r27_sat_t& sat = fresh->sat[i];
        const r27_sat_t& lsat = last->sat[i];
        r27_sat_t& nsat = next.sat[i];
        const unsigned had = std::min<unsigned>(nsat.head[1], R27_MAX_SIGNALS);
        const unsigned nsig = std::min<unsigned>(sat.head[1], R27_MAX_SIGNALS);
        std::memcpy(&nsat, &sat, offsetof(r27_sat_t, sig));
        if (had > nsig) std::memset(nsat.sig + nsig, 0, (had - nsig) * sizeof nsat.sig[0]);
        for (unsigned j = 0; j < nsig; ++j) r27_predict_signal(sat.sig[j], lsat.sig[j], nsat.sig[j]);
    }
    if (nextHad > nsats) std::memset(next.sat + nsats, 0, (nextHad - nsats) * sizeof next.sat[0]);
    std::memcpy(next.trailer, fresh->trailer, sizeof next.trailer);
    r27_state_copy(last, fresh);
}

// ---- ranges

double computeDblRangeFromNBytes(const r27_sat_t* sat, int j)
{
    const r27_signal_t& s = sat->sig[j];
    if (j == 0) {
        g17::ByteReader r(s.range, 4);
        double m = times_pow2(static_cast<double>(r.be32()), -master_range_bits(sat->sysType));
        return (s.f2 & 0x02) ? m + kRangeRollover : m;
    }
    unsigned w = range_width(s, j);
    return times_pow2(static_cast<double>(signed_be(s.range + (4 - w), w)), -8);
}

bool reconstructRange(r27_sat_t* sat, const r27_sat_t* lastSat, int j)
{
    r27_signal_t& s = sat->sig[j];
    const r27_signal_t& ls = lastSat->sig[j];
    double lambda = computeSignalWavelength(sat->sysType, s.head[1], static_cast<int8_t>(sat->head[0]));
    double cycles = times_pow2(static_cast<double>(signed_be(s.phase, 6) - signed_be(ls.phase, 6)), -15);
    double lastAbs = computeDblRangeFromNBytes(lastSat, 0);
    if (j > 0) lastAbs += computeDblRangeFromNBytes(lastSat, j);
    double rebuilt = lastAbs - lambda * cycles;
    if (!std::isfinite(rebuilt)) return false;

    if (j == 0) {
        bool rolled = (s.f2 & 0x02) != 0;
        if (!use_reduced_master_pseudorange_scale(sat->sysType) && rolled != (rebuilt > kRangeRollover)) return false;
        if (rolled) rebuilt -= kRangeRollover;
        double scaled = times_pow2(rebuilt, master_range_bits(sat->sysType));
        if (!(scaled >= 0.0 && scaled < 4294967295.5)) return false;
        g17::ByteWriter w(s.range, 4);
        w.be(static_cast<uint64_t>(scaled_round(rebuilt, master_range_bits(sat->sysType))), 4);
        return true;
    }
    unsigned w = range_width(s, j);
    double offset = rebuilt - computeDblRangeFromNBytes(sat, 0);
    double limit = times_pow2(1.0, 8 * static_cast<int>(w) - 1);
    if (!(std::fabs(times_pow2(offset, 8)) < limit + 1.0)) return false;  // keeps the rounding in range
    int64_t q = scaled_round(offset, 8);
    if (q < -static_cast<int64_t>(limit) || q >= static_cast<int64_t>(limit)) return false;
    std::memset(s.range, 0, 4);
    g17::ByteWriter wr(s.range + (4 - w), w);
    wr.be(static_cast<uint64_t>(q), w);
    return true;
}
