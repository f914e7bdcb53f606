// Record-27 compressor: chooses the full (38), mini (39) or delta (36, 37)
// form of a plain record 27 and keeps the encoder's pair in step with what the
// expander will hold after the same record.
#include <array>
#include <cstring>

#include "t01/field_maps.h"
#include "t01/fields.h"
#include "t01/r27_state.h"

namespace {

constexpr uint32_t kFullInterval = 600000;  // ms after the last full record that force another

uint32_t be32_at(const uint8_t* p)
{
    g17::ByteReader r(p, 4);
    return r.be32();
}

// The plain record must be a whole record 27 of at most 4,096 bytes, its
// byte sum checked unless `summed` (its builder computed it).
int check_plain(const uint8_t* plain, size_t room, bool summed, size_t* length)
{
    if (room < 19 || plain[0] != T01_STX) return R27_TRUNCATED;
    if (plain[2] != 27) return R27_BAD_TYPE;
    size_t L = plain[1] + 256u * plain[3];
    if (L < 19 || L > room || L > T01_RECORD_MAX || plain[L - 1] != T01_ETX) return R27_TRUNCATED;
    *length = L;
    if (summed) return R27_OK;
    uint16_t sum;
    generate_U16_checksum(&sum, plain, L - 3);
    if (plain[L - 3] != (sum >> 8) || plain[L - 2] != (sum & 0xFF)) return R27_BAD_SUM;
    return R27_OK;
}

void set_head(uint8_t* out, size_t length, uint8_t type)
{
    out[1] = static_cast<uint8_t>(length);
    out[2] = type;
    out[3] = static_cast<uint8_t>(length >> 8);
}

// Full form: the plain record without its ETX, type 38, its own byte sum.
size_t encode_full(const uint8_t* plain, size_t L, uint8_t* out)
{
    std::memmove(out, plain, L - 1);
    set_head(out, L - 1, 38);
    uint16_t sum;
    generate_U16_checksum(&sum, out, L - 3);
    out[L - 3] = static_cast<uint8_t>(sum >> 8);
    out[L - 2] = static_cast<uint8_t>(sum);
    return L - 1;
}

// Fields type 37 cannot carry: extension bytes, F2 (and so F3), Doppler.
bool needs_extensions(const t01_r27_state_t& w)
{
    for (unsigned i = 0; i < w.head[R27H_NSATS]; ++i) {
        if (w.sat[i].head[4] & 0x80) return true;
        for (int j = 0; j < w.sat[i].head[1]; ++j)
            if (w.sat[i].sig[j].f1 & 0x84) return true;
    }
    return false;
}

void delta_sat_head(g17::ByteWriter& o, bool x, const r27_sat_t& s, const r27_sat_t& p)
{
    size_t at = o.pos;
    o.zeros(1);
    uint8_t S = 0;
    if (s.size != p.size || s.head[4] != p.head[4] || s.ext != p.ext || std::memcmp(s.ext3, p.ext3, 3) != 0) {
        S |= 0x80;
        o.u8(s.size);
        o.u8(s.head[4]);
        if (x && (s.head[4] & 0x80)) {
            o.u8(s.ext);
            if (s.ext & 0x01) o.bytes(s.ext3, 3);
        }
    }
    if (s.id != p.id || s.sysType != p.sysType || s.antenna != p.antenna || s.head[0] != p.head[0] ||
        s.head[1] != p.head[1]) {
        S |= 0x01;
        o.u8(s.id);
        uint8_t packed;
        packSvTypeWithAntennaNumber(s.sysType, s.antenna, &packed);
        o.u8(packed);
        o.u8(s.head[0]);
        o.u8(s.head[1]);
    }
    S |= static_cast<uint8_t>(compress_map_bits(o, -3, 3, 3, &s.head[2], &p.head[2], 1) << 4);
    S |= static_cast<uint8_t>(compress_map_bits(o, -3, 3, 3, &s.head[3], &p.head[3], 1) << 1);
    if (o.ok()) o.data[at] = S;
}

void delta_signal(g17::ByteWriter& o, bool x, const r27_signal_t& s, const r27_signal_t& p, int j)
{
    size_t at = o.pos;
    if (x)  // the map bytes, set below (constant widths: no call per signal)
        o.zeros(3);
    else
        o.zeros(2);
    uint8_t m1 = 0, m2 = 0, m3 = 0;
    if (std::memcmp(s.head, p.head, 3) != 0 || s.f1 != p.f1 || s.f2 != p.f2 || s.f3 != p.f3) {
        m1 |= 0x80;
        o.bytes(s.head, 3);
        o.u8(s.f1);
        if (x && (s.f1 & 0x80)) {
            o.u8(s.f2);
            if (s.f2 & 0x80) o.u8(s.f3);
        }
    }
    m1 |= static_cast<uint8_t>(compress_map_bits(o, -15, 15, 5, s.head + 3, p.head + 3, 2) << 2);
    m1 |= static_cast<uint8_t>(compress_map_bits(o, -1, 1, 2, &s.slip, &p.slip, 1));
    // The range field is 4, 3 or 2 bytes wide: each width coded with its own constant.
    unsigned range;
    if (j == 0)
        range = compress_map_bytes_n<4>(o, 0, 3, 4, s.range, p.range);
    else if (s.f2 & 0x01)
        range = compress_map_bytes_n<3>(o, 0, 2, 3, s.range + 1, p.range + 1);
    else
        range = compress_map_bytes_n<2>(o, 0, 1, 2, s.range + 2, p.range + 2);
    m2 |= static_cast<uint8_t>(range << 4);
    m2 |= static_cast<uint8_t>(compress_map_bytes_n<6>(o, 0, 5, 6, s.phase, p.phase));
    if (x && (s.f1 & 0x04)) m3 = static_cast<uint8_t>(compress_map_bytes_n<3>(o, 0, 2, 3, s.doppler, p.doppler) << 6);
    if (o.ok()) {
        o.data[at] = m1;
        o.data[at + 1] = m2;
        if (x) o.data[at + 2] = m3;
    }
}

// Delta form of `w` against `p`; 0 when it does not fit.
size_t encode_delta(const uint8_t* plain, size_t L, const t01_r27_state_t& w, const t01_r27_state_t& p, bool x,
                    uint8_t* out, size_t room)
{
    g17::ByteWriter o(out, room);
    o.bytes(plain, 4);
    size_t hAt = o.pos;
    o.zeros(1);
    uint8_t H = 0;
    uint8_t flags = w.head[R27H_FLAGS];
    if (w.head[R27H_HEADLEN] != p.head[R27H_HEADLEN] || std::memcmp(w.head + R27H_WEEK, p.head + R27H_WEEK, 2) ||
        flags != p.head[R27H_FLAGS] || std::memcmp(w.head + R27H_DRIFT, p.head + R27H_DRIFT, 4)) {
        H |= 0x80;
        o.u8(w.head[R27H_HEADLEN]);
        o.bytes(w.head + R27H_WEEK, 2);
        o.u8(flags);
        if (flags & 0x02) o.bytes(w.head + R27H_DRIFT, 3);
        if (flags & 0x10) o.u8(w.head[R27H_EXTRA]);
    }
    H |= static_cast<uint8_t>(compress_map_bytes_n<4>(o, 0, 2, 3, w.head + R27H_TIME, p.head + R27H_TIME) << 5);
    H |= static_cast<uint8_t>(compress_map_bytes_n<3>(o, 0, 2, 3, w.head + R27H_CLOCK, p.head + R27H_CLOCK) << 3);
    H |= static_cast<uint8_t>(compress_map_bits(o, -3, 3, 3, w.head + R27H_NSATS, p.head + R27H_NSATS, 1));
    if (o.ok()) o.data[hAt] = H;
    if (flags & 0x20) compressClockOffsetBlock(o, &w.clk, &p.clk);
    for (unsigned i = 0; i < w.head[R27H_NSATS]; ++i) {
        delta_sat_head(o, x, w.sat[i], p.sat[i]);
        for (int j = 0; j < w.sat[i].head[1]; ++j) delta_signal(o, x, w.sat[i].sig[j], p.sat[i].sig[j], j);
    }
    o.bytes(plain + L - 3, 2);
    if (!o.ok()) return 0;
    set_head(out, o.pos, x ? 36 : 37);
    return o.pos;
}

// Mini test: the record keeps the prediction's structure and every range can
// be rebuilt from its phase. On success `m` holds the record the expander will
// rebuild (the prediction with the new time, clock, drift, phases, Dopplers
// and rebuilt ranges).
bool mini_candidate(const t01_r27_state_t& w, const t01_r27_state_t& p, const t01_r27_state_t& last,
                    t01_r27_state_t& m, uint8_t* step)
{
    if (std::memcmp(w.head + R27H_WEEK, p.head + R27H_WEEK, 2) != 0) return false;
    int64_t d = static_cast<int64_t>(be32_at(w.head + R27H_TIME)) - be32_at(p.head + R27H_TIME);
    if (d < 0 || d % 10 != 0 || d / 10 > 255) return false;
    *step = static_cast<uint8_t>(d / 10);
    // The epoch structure (flags, head length, extra byte, count, clock block) must be unchanged.
    if (w.head[R27H_HEADLEN] != p.head[R27H_HEADLEN] || w.head[R27H_FLAGS] != p.head[R27H_FLAGS] ||
        w.head[R27H_EXTRA] != p.head[R27H_EXTRA] || w.head[R27H_NSATS] != p.head[R27H_NSATS])
        return false;
    if (std::memcmp(&w.clk, &p.clk, sizeof w.clk) != 0) return false;

    m = p;
    std::memcpy(m.head + R27H_WEEK, w.head + R27H_WEEK, 9);  // week, time, clock
    std::memcpy(m.head + R27H_DRIFT, w.head + R27H_DRIFT, 3);
    for (unsigned i = 0; i < w.head[R27H_NSATS]; ++i) {
        const r27_sat_t& ws = w.sat[i];
        const r27_sat_t& ps = p.sat[i];
        if (ws.id != ps.id || ws.sysType != ps.sysType || ws.antenna != ps.antenna || ws.head[0] != ps.head[0] ||
            ws.head[1] != ps.head[1] || ws.head[4] != ps.head[4] || ws.ext != ps.ext ||
            std::memcmp(ws.ext3, ps.ext3, 3) != 0)
            return false;
        for (int j = 0; j < ws.head[1]; ++j) {
            const r27_signal_t& a = ws.sig[j];
            const r27_signal_t& b = ps.sig[j];
            if (std::memcmp(a.head, b.head, 3) != 0 || a.slip != b.slip || a.f1 != b.f1 || a.f2 != b.f2 ||
                a.f3 != b.f3)
                return false;
            if ((a.f1 & 0x03) == 0x03 && !(a.f1 & 0x20)) return false;
            std::memcpy(m.sat[i].sig[j].phase, a.phase, 6);
            if (a.f1 & 0x04) std::memcpy(m.sat[i].sig[j].doppler, a.doppler, 3);
            if (!reconstructRange(&m.sat[i], &last.sat[i], j)) return false;
        }
    }
    return true;
}

// Mini form of the candidate `m`; 0 when it does not fit.
size_t encode_mini(const uint8_t* plain, t01_r27_state_t& m, const t01_r27_state_t& p, uint8_t step,
                   uint8_t* out, size_t room)
{
    std::array<uint8_t, T01_RECORD_MAX> rebuilt;
    size_t n = write_r27_buffer(rebuilt.data(), rebuilt.size(), &m);
    if (n == 0) return 0;
    r27_stamp(&m, rebuilt.data(), n);

    g17::ByteWriter o(out, room);
    o.bytes(plain, 4);
    size_t mAt = o.pos;
    o.zeros(1);
    o.u8(step);
    uint8_t M = static_cast<uint8_t>(compress_map_bytes_n<3>(o, 0, 2, 3, m.head + R27H_CLOCK, p.head + R27H_CLOCK) << 5);
    if (m.head[R27H_FLAGS] & 0x02)
        M |= static_cast<uint8_t>(compress_map_bytes_n<3>(o, 0, 2, 3, m.head + R27H_DRIFT, p.head + R27H_DRIFT) << 3);
    if (o.ok()) o.data[mAt] = M;
    for (unsigned i = 0; i < m.head[R27H_NSATS]; ++i) {
        for (int j = 0; j < m.sat[i].head[1]; ++j) {
            const r27_signal_t& s = m.sat[i].sig[j];
            const r27_signal_t& ps = p.sat[i].sig[j];
            size_t at = o.pos;
            o.zeros(1);
            uint8_t map = static_cast<uint8_t>(compress_map_bytes_n<6>(o, 0, 5, 6, s.phase, ps.phase) << 5);
            if (s.f1 & 0x04) map |= static_cast<uint8_t>(compress_map_bytes_n<3>(o, 0, 2, 3, s.doppler, ps.doppler) << 3);
            if (o.ok()) o.data[at] = map;
        }
    }
    o.bytes(rebuilt.data() + n - 3, 2);
    if (!o.ok()) return 0;
    set_head(out, o.pos, 39);
    return o.pos;
}

// `parsed`, when not null: the plain record's parse, built beside it by the
// encoder's own builder, whose byte sum is right and whose record a parse and
// write give back byte for byte.
int compress(const uint8_t* plain, size_t plainRoom, const t01_r27_state_t* parsed, uint8_t* out, size_t outRoom,
             uint16_t* outLength, t01_r27_state_t pair[2], uint32_t* lastFullTime, uint32_t timeMs, int b, int c,
             int e, int force)
{
    const bool built = parsed != nullptr;
    *outLength = 0;
    if (outRoom > T01_RECORD_MAX) outRoom = T01_RECORD_MAX;
    size_t L = 0;
    if (int s = check_plain(plain, plainRoom, built, &L)) return s;
    // Working forms, kept between calls: nothing is allocated per record,
    // and only the working form's parsers write it (reread_r27_buffer clears
    // what the last record set).
    static t01_r27_state_t workForm, miniForm;
    const t01_r27_state_t* work = parsed;
    if (!work) {
        uint8_t status = R27_OK;
        if (!reread_r27_buffer(&workForm, plain, L, &status)) return status;
        work = &workForm;
    }

    // A record the parsed form does not reproduce byte for byte (unknown
    // extension bytes, wider clock values than needed) travels whole.
    bool canonical = built;
    if (!built) {
        std::array<uint8_t, T01_RECORD_MAX> again;
        const size_t n = write_r27_buffer(again.data(), again.size(), work);
        canonical = n == L && std::memcmp(again.data(), plain, L) == 0;
    }

    t01_r27_state_t& last = pair[0];
    t01_r27_state_t& prediction = pair[1];
    bool full = *lastFullTime > timeMs || timeMs - *lastFullTime >= kFullInterval || force == 1 || !canonical;
    size_t written = 0;
    if (!full && c && timeMs % 100 != 0) {
        t01_r27_state_t* const m = &miniForm;
        uint8_t step = 0;
        if (mini_candidate(*work, prediction, last, *m, &step)) {
            written = encode_mini(plain, *m, prediction, step, out, outRoom);
            if (written) {
                t01_predict_r27(m, &last, &prediction);
                *outLength = static_cast<uint16_t>(written);
                return R27_OK;
            }
        }
    }
    if (!full) {
        bool x = b || c || e || needs_extensions(*work);
        written = encode_delta(plain, L, *work, prediction, x, out, outRoom);
        if (written) {
            t01_predict_r27(work, &last, &prediction);
            *outLength = static_cast<uint16_t>(written);
            return R27_OK;
        }
    }
    // Full form; also the fallback when a compact form would not fit.
    if (L - 1 > outRoom) return R27_TOO_LONG;
    written = encode_full(plain, L, out);
    last = *work;
    prediction = *work;
    *lastFullTime = timeMs;
    *outLength = static_cast<uint16_t>(written);
    return R27_OK;
}

int compress_into(const uint8_t* plain, size_t plainRoom, const t01_r27_state_t* parsed, t01_record_buf_t* out,
                  t01_r27_state_t pair[2], uint32_t* lastFullTime, uint32_t timeMs, int b, int c, int e, int force)
{
    uint16_t length = 0;
    out->overflow = 0;
    int s = compress(plain, plainRoom, parsed, out->buf, T01_RECORD_MAX, &length, pair, lastFullTime, timeMs, b, c, e,
                     force);
    out->count = length;
    return s;
}

}  // namespace

int t01_compress_r27_core(const uint8_t* plain, size_t plainRoom, uint8_t* out, size_t outRoom,
                          uint16_t* outLength, t01_r27_state_t pair[2], uint32_t* lastFullTime,
                          uint32_t timeMs, int b, int c, int e, int force)
{
    return compress(plain, plainRoom, nullptr, out, outRoom, outLength, pair, lastFullTime, timeMs, b, c, e, force);
}

int t01_compress_r27(const uint8_t* plain, size_t plainRoom, t01_record_buf_t* out, t01_r27_state_t pair[2],
                     uint32_t* lastFullTime, uint32_t timeMs, int b, int c, int e, int force)
{
    return compress_into(plain, plainRoom, nullptr, out, pair, lastFullTime, timeMs, b, c, e, force);
}

int t01_compress_r27_parsed(const uint8_t* plain, size_t plainRoom, const t01_r27_state_t* parsed,
                            t01_record_buf_t* out, t01_r27_state_t pair[2], uint32_t* lastFullTime, uint32_t timeMs,
                            int b, int c, int e, int force)
{
    return compress_into(plain, plainRoom, parsed, out, pair, lastFullTime, timeMs, b, c, e, force);
}
