// Record-27 expanders: full (type 38), delta (36 with extension fields, 37
// without) and mini (39), and the output modes they hand the rebuilt record to.
//
// Every form rebuilds a parsed record, writes it as a plain record 27 and, on
// success only, advances the decoder's pair: a full record reloads both
// halves, delta and mini records run t01_predict_r27. A failed record leaves
// the pair as it was.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "t01/field_maps.h"
#include "t01/fields.h"
#include "t01/r27_state.h"

namespace {

// The record being rebuilt, shared by the three forms: no expansion starts
// another, and the system converts on one thread. Its satellite slots from
// rebuilt_extent on are zero, and so are the signal slots of every satellite
// past its signal count: the delta form writes every field of the slots in
// use and clears only what the record before left past the new counts.
t01_r27_state_t rebuilt;
unsigned rebuilt_extent = R27_MAX_SATS;  // satellite slots that may be nonzero

void note_rebuilt_sats(unsigned n)
{
    if (n > R27_MAX_SATS) n = R27_MAX_SATS;
    if (n > rebuilt_extent) rebuilt_extent = n;
}

constexpr uint8_t kNoBytes[3] = {};

uint8_t map_status(int s) { return s == MAP_SHORT ? R27_TRUNCATED : (s ? R27_TOO_LONG : R27_OK); }

// The compact record's own length, checked against what the caller holds.
bool compact_length(const uint8_t* compact, size_t room, size_t* length)
{
    if (room < 4) return false;
    *length = compact[1] + 256u * compact[3];
    return *length >= 4 && *length <= room && *length <= T01_RECORD_MAX;
}

r27_time_t time_of(const t01_r27_state_t& st)
{
    g17::ByteReader r(st.head + R27H_WEEK, 6);
    r27_time_t t;
    t.week = r.be16();
    t.tow = r.be32();
    return t;
}

// Output modes after a successful expansion. Mode 0 keeps the plain record
// unless decimation drops its epoch; the others hand it to the conversion
// outputs and leave no plain record.
void run_output_mode(const r27_output_config_t& cfg, const uint8_t* compact, const uint8_t* plain,
                     uint16_t plainLength, uint32_t tow, uint16_t* outLength, bool delta)
{
    switch (cfg.mode) {
    case 0:
        *outLength = (cfg.intervalMs != 0 && tow % cfg.intervalMs != 0) ? 0 : plainLength;
        return;
    case 1:
    case 3:
        *outLength = 0;
        if (delta) {
            if (cfg.buildRINEXEpoch) cfg.buildRINEXEpoch(cfg.user, plain, plainLength);
        } else if (cfg.RINEXparseRT27) {
            cfg.RINEXparseRT27(cfg.user, compact, plain, plainLength);
        }
        return;
    case 2:
        *outLength = 0;
        if (cfg.BINEXparseRT27) cfg.BINEXparseRT27(cfg.user, compact, plain, plainLength);
        return;
    default:
        *outLength = 0;
        return;
    }
}

// Full form: the plain record without its ETX, type 38, its own byte sum.
int expand_full(const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room, uint16_t* outLength,
                t01_r27_state_t* last, t01_r27_state_t* prediction, r27_time_t* timeOut,
                const r27_output_config_t& cfg)
{
    size_t L;
    if (!compact_length(compact, compactRoom, &L) || L < 6) return R27_TRUNCATED;
    if (L + 1 > T01_RECORD_MAX || L + 1 > room) return R27_TOO_LONG;
    uint16_t sum;
    if (cfg.verify == 1) {  // the record carries its own byte sum
        generate_U16_checksum(&sum, compact, L - 2);
        if (sum != (compact[L - 2] << 8 | compact[L - 1])) return R27_BAD_SUM;
    }
    std::memmove(out, compact, L);
    out[1] = static_cast<uint8_t>(L + 1);
    out[2] = 27;
    out[3] = static_cast<uint8_t>((L + 1) >> 8);
    generate_U16_checksum(&sum, out, L - 2);
    out[L - 2] = static_cast<uint8_t>(sum >> 8);
    out[L - 1] = static_cast<uint8_t>(sum);
    out[L] = T01_ETX;

    t01_r27_state_t& fresh = rebuilt;
    uint8_t status = R27_OK;
    if (!read_r27_buffer(&fresh, out, L + 1, &status)) return status;
    note_rebuilt_sats(fresh.head[R27H_NSATS]);
    r27_state_copy(last, &fresh);
    r27_state_copy(prediction, &fresh);
    *timeOut = time_of(fresh);
    run_output_mode(cfg, compact, out, static_cast<uint16_t>(L + 1), timeOut->tow, outLength, false);
    return R27_OK;
}

// Largest compact satellite head and signal block: every optional byte
// present and every field whole. Where that many bytes remain, a block is
// read with an UncheckedReader; nearer the record's end with the checked
// reader, which reports the short read.
constexpr size_t kDeltaSatHeadMax = 1 + 3 + 3 + 4 + 1 + 1;
constexpr size_t kDeltaSignalMax = 3 + 3 + 3 + 2 + 1 + 4 + 6 + 3;

// Delta satellite head against the prediction's slot of the same index.
template <bool Ext, class Reader>
int delta_sat_head(Reader& r, r27_sat_t& sat, const r27_sat_t& p)
{
    // The head starts as predicted; the map byte says which parts follow.
    std::memcpy(&sat, &p, offsetof(r27_sat_t, sig));
    uint8_t S = r.u8();
    if (S & 0x80) {
        sat.size = r.u8();
        sat.head[4] = r.u8();
        if (Ext && (sat.head[4] & 0x80)) {
            sat.ext = r.u8() & 0x7F;
            if ((sat.ext & 0x01) && !take_field(r, sat.ext3, 3)) return R27_TRUNCATED;
        }
    }
    if (S & 0x01) {
        sat.id = r.u8();
        unpackSvTypeWithAntennaNumber(r.u8(), &sat.sysType, &sat.antenna);
        sat.head[0] = r.u8();
        sat.head[1] = r.u8();
    }
    if (int s = expand_map_bits(r, (S >> 4) & 7, 3, &sat.head[2], &sat.head[2], 1)) return map_status(s);
    if (int s = expand_map_bits(r, (S >> 1) & 7, 3, &sat.head[3], &sat.head[3], 1)) return map_status(s);
    if (!r.ok()) return R27_TRUNCATED;
    if (!(sat.head[4] & 0x80)) {
        sat.ext = 0;
        copy_field(sat.ext3, kNoBytes, 3);
    } else if (!Ext) {
        return R27_SIG_COUNT;  // type 37 has no extension byte
    }
    if (!(sat.ext & 0x01)) copy_field(sat.ext3, kNoBytes, 3);
    return sat.head[1] > R27_MAX_SIGNALS ? R27_SIG_COUNT : R27_OK;
}

// Delta signal block against the prediction's signal of the same index:
// every field starts as predicted and the maps say which change.
template <bool Ext, class Reader>
int delta_signal(Reader& r, r27_signal_t& s, const r27_signal_t& p, int j)
{
    const uint8_t* maps = r.take(Ext ? 3 : 2);
    if (!maps) return R27_TRUNCATED;
    const uint8_t m1 = maps[0], m2 = maps[1], m3 = Ext ? maps[2] : 0;
    s = p;
    if (m1 & 0x80) {
        if (!take_field(r, s.head, 3)) return R27_TRUNCATED;
        s.f1 = r.u8();
        if (Ext && (s.f1 & 0x80)) {
            s.f2 = r.u8();
            if (s.f2 & 0x80) s.f3 = r.u8() & 0x7F;
        }
    }
    if (!r.ok()) return R27_TRUNCATED;
    if (!Ext && (s.f1 & 0x80)) return R27_SIG_COUNT;  // type 37 has no F2
    if (!(s.f1 & 0x80)) s.f2 = 0;
    if (!(s.f2 & 0x80)) s.f3 = 0;
    if (int st = expand_map_bits(r, (m1 >> 2) & 0x1F, 5, s.head + 3, s.head + 3, 2)) return map_status(st);
    if (int st = expand_map_bits(r, m1 & 3, 2, &s.slip, &s.slip, 1)) return map_status(st);
    // The range field by its width, each a call of constant width that the
    // compiler lays out whole: 4 bytes, or an offset of 3 or 2 whose unused
    // high bytes are zero.
    int st;
    if (j == 0) {
        st = expand_map_bytes(r, m2 >> 4, 4, s.range, s.range, 4);
    } else if (s.f2 & 0x01) {
        s.range[0] = 0;
        st = expand_map_bytes(r, m2 >> 4, 3, s.range + 1, s.range + 1, 3);
    } else {
        s.range[0] = s.range[1] = 0;
        st = expand_map_bytes(r, m2 >> 4, 2, s.range + 2, s.range + 2, 2);
    }
    if (st) return map_status(st);
    if (int st = expand_map_bytes(r, m2 & 0x0F, 6, s.phase, s.phase, 6)) return map_status(st);
    if (!(s.f1 & 0x04)) {
        copy_field(s.doppler, kNoBytes, 3);
    } else if (Ext) {
        if (int st = expand_map_bytes(r, m3 >> 6, 3, s.doppler, s.doppler, 3)) return map_status(st);
    }
    return r.ok() ? R27_OK : R27_TRUNCATED;
}

void clear_signals_past(r27_sat_t& sat, unsigned had)
{
    if (had > R27_MAX_SIGNALS) had = R27_MAX_SIGNALS;
    if (had > sat.head[1]) std::memset(sat.sig + sat.head[1], 0, (had - sat.head[1]) * sizeof sat.sig[0]);
}

template <bool Ext>
int expand_delta(const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room, uint16_t* outLength,
                 t01_r27_state_t* last, t01_r27_state_t* prediction, r27_time_t* timeOut,
                 const r27_output_config_t& cfg)
{
    size_t L;
    if (!compact_length(compact, compactRoom, &L)) return R27_TRUNCATED;
    const bool rinex = cfg.mode == 1 || cfg.mode == 3;
    const t01_r27_state_t& p = *prediction;
    // The head starts empty; the satellite slots are cleared once the new
    // count is known, and only past it.
    t01_r27_state_t& w = rebuilt;
    std::memset(w.head, 0, sizeof w.head);
    w.clk = r27_clock_block_t{};
    std::memset(w.trailer, 0, sizeof w.trailer);
    g17::ByteReader r(compact, L);
    r.skip(4);

    // Epoch head.
    uint8_t H = r.u8();
    if (H & 0x80) {
        w.head[R27H_HEADLEN] = r.u8();
        if (!take_field(r, w.head + R27H_WEEK, 2)) return R27_TRUNCATED;
        w.head[R27H_FLAGS] = r.u8();
        if ((w.head[R27H_FLAGS] & 0x02) && !take_field(r, w.head + R27H_DRIFT, 3)) return R27_TRUNCATED;
        if (w.head[R27H_FLAGS] & 0x10) w.head[R27H_EXTRA] = r.u8();
    } else {
        w.head[R27H_HEADLEN] = p.head[R27H_HEADLEN];
        copy_field(w.head + R27H_WEEK, p.head + R27H_WEEK, 2);
        w.head[R27H_FLAGS] = p.head[R27H_FLAGS];
        copy_field(w.head + R27H_DRIFT, p.head + R27H_DRIFT, 4);
    }
    if (!r.ok()) return R27_TRUNCATED;
    uint8_t flags = w.head[R27H_FLAGS];
    if (!(flags & 0x02)) std::memset(w.head + R27H_DRIFT, 0, 3);
    if (!(flags & 0x10)) w.head[R27H_EXTRA] = 0;
    if (int s = expand_map_bytes(r, (H >> 5) & 3, 3, w.head + R27H_TIME, p.head + R27H_TIME, 4)) return map_status(s);
    if (int s = expand_map_bytes(r, (H >> 3) & 3, 3, w.head + R27H_CLOCK, p.head + R27H_CLOCK, 3)) return map_status(s);
    if (int s = expand_map_bits(r, H & 7, 3, w.head + R27H_NSATS, p.head + R27H_NSATS, 1)) return map_status(s);
    if (w.head[R27H_NSATS] > R27_MAX_SATS) return R27_SAT_COUNT;
    const unsigned nsats = w.head[R27H_NSATS];
    if (rebuilt_extent > nsats) std::memset(w.sat + nsats, 0, (rebuilt_extent - nsats) * sizeof w.sat[0]);
    rebuilt_extent = nsats;
    if (flags & 0x20)
        if (int s = expandClockOffsetBlock(r, &w.clk, &p.clk)) return s;

    // The whole compact record is read first, so that its faults come before
    // a record that outgrows the room; each block is then read back long
    // after it was stored.
    for (unsigned i = 0; i < nsats; ++i) {
        r27_sat_t& sat = w.sat[i];
        const r27_sat_t& psat = p.sat[i];
        const unsigned had = sat.head[1];  // signal slots the slot's last satellite used
        if (int s = read_block(r, kDeltaSatHeadMax, [&](auto& in) { return delta_sat_head<Ext>(in, sat, psat); })) {
            sat = r27_sat_t{};
            return s;
        }
        clear_signals_past(sat, had);
        for (int j = 0; j < sat.head[1]; ++j)
            if (int st = read_block(r, kDeltaSignalMax,
                                    [&](auto& in) { return delta_signal<Ext>(in, sat.sig[j], psat.sig[j], j); }))
                return st;
    }
    const uint8_t* carried = r.take(2);
    if (!carried) return R27_TRUNCATED;

    // The plain record, and the next prediction beside it.
    g17::ByteWriter o(out, std::min<size_t>(room, T01_RECORD_MAX));
    r27_put_record_head(o, w);
    for (unsigned i = 0; i < nsats; ++i) {
        const r27_sat_t& sat = w.sat[i];
        // One room check for the satellite's largest plain form; else each
        // block is checked as it is written.
        const int nsig = sat.head[1];
        if (!o.overflow && o.room() >= R27_SAT_HEAD_MAX + R27_MAX_SIGNALS * R27_SIGNAL_MAX) {
            uint8_t* at = r27_put_sat_head(o.data + o.pos, sat);
            for (int j = 0; j < nsig; ++j) at = r27_put_signal(at, sat.sig[j], j);
            o.pos = static_cast<size_t>(at - o.data);
        } else {
            r27_write_sat_head(o, sat);
            for (int j = 0; j < nsig; ++j) r27_write_signal(o, sat.sig[j], j);
        }
    }

    size_t n = r27_close_record(o);
    if (n == 0) return R27_TOO_LONG;
    if (cfg.verify == 1 && std::memcmp(carried, out + n - 3, 2) != 0) return R27_BAD_SUM;
    r27_stamp(&w, out, n);
    *timeOut = time_of(w);
    if (rinex) r27_offer_rinex(&cfg, &w);
    run_output_mode(cfg, compact, out, static_cast<uint16_t>(n), timeOut->tow, outLength, true);
    t01_predict_r27(&w, last, prediction);
    return R27_OK;
}

// Mini form: the prediction's structure with new time, clock, drift, phases
// and Dopplers; every range rebuilt from its phase against *last*.
int expand_mini(const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room, uint16_t* outLength,
                t01_r27_state_t* last, t01_r27_state_t* prediction, r27_time_t* timeOut,
                const r27_output_config_t& cfg)
{
    size_t L;
    if (!compact_length(compact, compactRoom, &L)) return R27_TRUNCATED;
    const t01_r27_state_t& p = *prediction;
    t01_r27_state_t& w = rebuilt;
    r27_state_copy(&w, &p);
    note_rebuilt_sats(w.head[R27H_NSATS]);
    g17::ByteReader r(compact, L);
    r.skip(4);

    uint8_t M = r.u8();
    if (M & 0x80) {
        r.copy(w.head + R27H_WEEK, 6);
    } else {
        uint8_t step = r.u8();
        g17::ByteReader pr(p.head + R27H_TIME, 4);
        g17::ByteWriter tw(w.head + R27H_TIME, 4);
        tw.be32(pr.be32() + 10u * step);
    }
    if (!r.ok()) return R27_TRUNCATED;
    if (int s = expand_map_bytes(r, (M >> 5) & 3, 3, w.head + R27H_CLOCK, p.head + R27H_CLOCK, 3)) return map_status(s);
    if (w.head[R27H_FLAGS] & 0x02)
        if (int s = expand_map_bytes(r, (M >> 3) & 3, 3, w.head + R27H_DRIFT, p.head + R27H_DRIFT, 3))
            return map_status(s);
    for (unsigned i = 0; i < w.head[R27H_NSATS] && i < R27_MAX_SATS; ++i) {
        r27_sat_t& sat = w.sat[i];
        for (int j = 0; j < sat.head[1] && j < R27_MAX_SIGNALS; ++j) {
            r27_signal_t& s = sat.sig[j];
            uint8_t m = r.u8();
            if (!r.ok()) return R27_TRUNCATED;
            if (int st = expand_map_bytes(r, m >> 5, 6, s.phase, p.sat[i].sig[j].phase, 6)) return map_status(st);
            if (s.f1 & 0x04)
                if (int st = expand_map_bytes(r, (m >> 3) & 3, 3, s.doppler, p.sat[i].sig[j].doppler, 3))
                    return map_status(st);
            if (!reconstructRange(&sat, &last->sat[i], j)) return R27_RANGE_REBUILD;
        }
    }
    uint8_t carried[2];
    if (!r.copy(carried, 2)) return R27_TRUNCATED;
    size_t n = write_r27_buffer(out, room, &w);
    if (n == 0) return R27_TOO_LONG;
    // The compressor carries the sum of the record it rebuilt; a difference
    // means the two sides no longer agree.
    if (cfg.verify == 1 && std::memcmp(carried, out + n - 3, 2) != 0) return R27_BAD_SUM;
    r27_stamp(&w, out, n);
    *timeOut = time_of(w);
    run_output_mode(cfg, compact, out, static_cast<uint16_t>(n), timeOut->tow, outLength, false);
    t01_predict_r27(&w, last, prediction);
    return R27_OK;
}

}  // namespace

void r27_offer_rinex(const r27_output_config_t* config, const t01_r27_state_t* record)
{
    const r27_output_config_t& cfg = *config;
    const t01_r27_state_t& st = *record;
    if (!cfg.getRINEXsubchanObs) return;
    const unsigned nsats = st.head[R27H_NSATS] < R27_MAX_SATS ? st.head[R27H_NSATS] : R27_MAX_SATS;
    for (unsigned i = 0; i < nsats; ++i) {
        const r27_sat_t& sat = st.sat[i];
        if (cfg.checkRINEXSatType && !cfg.checkRINEXSatType(cfg.user, &sat)) continue;
        const int nsig = sat.head[1] < R27_MAX_SIGNALS ? sat.head[1] : R27_MAX_SIGNALS;
        double first = nsig ? computeDblRangeFromNBytes(&sat, 0) : 0.0;
        for (int j = 0; j < nsig; ++j) cfg.getRINEXsubchanObs(cfg.user, &sat, j, first);
    }
}

int t01_expand_r27(uint8_t type, const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room,
                   uint16_t* outLength, t01_r27_state_t* last, t01_r27_state_t* prediction,
                   r27_time_t* timeOut, const r27_output_config_t* config)
{
    *outLength = 0;
    switch (type) {
    case 36: return expand_delta<true>(compact, compactRoom, out, room, outLength, last, prediction, timeOut, *config);
    case 37: return expand_delta<false>(compact, compactRoom, out, room, outLength, last, prediction, timeOut, *config);
    case 38: return expand_full(compact, compactRoom, out, room, outLength, last, prediction, timeOut, *config);
    case 39: return expand_mini(compact, compactRoom, out, room, outLength, last, prediction, timeOut, *config);
    default: return R27_BAD_TYPE;
    }
}

int t01_expand_convert(uint8_t type, const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room,
                       uint16_t* outLength, t01_r27_state_t* last, t01_r27_state_t* prediction,
                       r27_time_t* timeOut, const r27_output_config_t* config)
{
    return t01_expand_r27(type, compact, compactRoom, out, room, outLength, last, prediction, timeOut, config);
}

namespace {
r27_output_config_t plain_config(uint8_t verify)
{
    r27_output_config_t cfg{};
    cfg.verify = verify;
    return cfg;
}
}  // namespace

int t01_expand_r27_full(const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room,
                        uint16_t* outLength, t01_r27_state_t* last, t01_r27_state_t* prediction,
                        r27_time_t* timeOut, uint8_t verify, uint8_t* status)
{
    r27_output_config_t cfg = plain_config(verify);
    *status = static_cast<uint8_t>(
        t01_expand_convert(38, compact, compactRoom, out, room, outLength, last, prediction, timeOut, &cfg));
    return *status;
}

int t01_expand_r27_mini(const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room,
                        uint16_t* outLength, t01_r27_state_t* last, t01_r27_state_t* prediction,
                        r27_time_t* timeOut, uint8_t verify, uint8_t* status)
{
    r27_output_config_t cfg = plain_config(verify);
    *status = static_cast<uint8_t>(
        t01_expand_convert(39, compact, compactRoom, out, room, outLength, last, prediction, timeOut, &cfg));
    return *status;
}

int t01_expand_r27_delta(uint8_t type, const uint8_t* compact, size_t compactRoom, uint8_t* out, size_t room,
                         uint16_t* outLength, t01_r27_state_t* last, t01_r27_state_t* prediction,
                         r27_time_t* timeOut, uint8_t verify, uint8_t* status)
{
    r27_output_config_t cfg = plain_config(verify);
    if (type != 36 && type != 37) {
        *status = R27_BAD_TYPE;
        return *status;
    }
    *status = static_cast<uint8_t>(
        t01_expand_convert(type, compact, compactRoom, out, room, outLength, last, prediction, timeOut, &cfg));
    return *status;
}
