// Engine of the compact record-17 codecs, shared by both generations and by
// the R00 download expander.
#include "t01/r17_codec.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "t01/bytes.h"
#include "t01/fields.h"

namespace {

// Map layouts. Head: time and clock in the header map byte. L2 map byte:
// phase and range term (its bits 7-4 hold the L2 snr step code).
constexpr uint16_t kHeadAt = offsetof(r17_l1, head);
constexpr map_field kHeadFields[] = {
    {kHeadAt + R17_TIME, 4, 3, 0, 2, 5, 2},
    {kHeadAt + R17_CLOCK, 3, 3, 0, 2, 3, 2},
};
constexpr map_field kL2Fields[] = {
    {offsetof(r17_sv, l2_phase), 6, 7, 0, 5, 1, 3},
    {offsetof(r17_sv, l2_range), 2, 0, 1, 1, 0, 1},
};
// First generation L1 map: range (no "equal" code: an unchanged range is a
// one-byte difference of 0), phase, Doppler.
constexpr map_field kGen1L1Fields[] = {
    {offsetof(r17_sv, l1_range), 4, 0, 1, 3, 5, 2},
    {offsetof(r17_sv, l1_phase), 6, 7, 0, 5, 2, 3},
    {offsetof(r17_sv, doppler), 3, 3, 0, 2, 0, 2},
};
// Second generation L1 map: range with an "equal" code, phase; no Doppler.
constexpr map_field kGen2L1Fields[] = {
    {offsetof(r17_sv, l1_range), 4, 4, 0, 3, 4, 3},
    {offsetof(r17_sv, l1_phase), 6, 7, 0, 5, 0, 4},
};

// Smoothing history of the second generation, in the slot's tail.
constexpr size_t kL2Acc = 30;     // smoothed second difference of the L2 phase (6)
constexpr size_t kL2Before = 36;  // L2 phase of the epoch before (6)
constexpr size_t kL1Rate = 84;    // smoothed L1 range rate (4)
constexpr size_t kL1Acc = 88;     // smoothed second difference of the L1 phase (6)
constexpr size_t kL1Before = 94;  // L1 phase of the epoch before (6)
static_assert(offsetof(r17_sv, history) == kL2Acc && kL1Before + 6 == sizeof(r17_sv));

void predict_fields(std::span<const map_field> fields, const void* last, const void* nw, void* pred)
{
    for (const map_field& f : fields)
        n_byte_predicts(static_cast<const uint8_t*>(last) + f.offset, static_cast<const uint8_t*>(nw) + f.offset,
                        static_cast<uint8_t*>(pred) + f.offset, f.n);
}

// x/4 + 3*(d/4) in N-byte arithmetic: the /4 an arithmetic shift of the
// two's-complement values, the sum modulo 2^(8N) (kept in the low N bytes).
template <unsigned N>
uint64_t smooth(uint64_t x, uint64_t d)
{
    constexpr unsigned top = 64 - 8 * N;
    const int64_t xs = static_cast<int64_t>(x << top) >> top;
    const int64_t ds = static_cast<int64_t>(d << top) >> top;
    return static_cast<uint64_t>(xs >> 2) + 3 * static_cast<uint64_t>(ds >> 2);
}

// Second-generation phase: acc := L.acc/4 + 3*((N - 2L + L.before)/4),
// N.before := L; P := N + (N - L) + acc, all modulo 2^48.
void smooth_phase(const uint8_t* l_sv, uint8_t* n_sv, uint8_t* p_sv, size_t phase, size_t acc, size_t before)
{
    const uint64_t L = load_be_n<6>(l_sv + phase), N = load_be_n<6>(n_sv + phase);
    const uint64_t d = N - L;
    const uint64_t a = smooth<6>(load_be_n<6>(l_sv + acc), d - L + load_be_n<6>(l_sv + before));
    store_be_n<6>(n_sv + acc, a);
    store_be_n<6>(n_sv + before, L);
    store_be_n<6>(p_sv + phase, N + d + a);
}

// last := nw, copying only the slots in use. A last record's slots from its
// count on are all zero (every record assigned here is), so only the slots
// the new record leaves free are cleared.
void assign_used(r17_l1& last, const r17_l1& nw)
{
    constexpr unsigned kSlots = R17_MAX_SVS;
    const unsigned count = nw.count < kSlots ? nw.count : kSlots;
    const unsigned was = last.count < kSlots ? last.count : kSlots;
    std::memcpy(last.head, nw.head, sizeof last.head);
    std::memcpy(last.sv, nw.sv, count * sizeof nw.sv[0]);
    if (was > count) std::memset(last.sv + count, 0, (was - count) * sizeof last.sv[0]);
    std::memcpy(last.checksum, nw.checksum, sizeof last.checksum);
    last.etx = nw.etx;
    last.count = nw.count;
}

// After a successful record. Time and clock: prediction := 2*new - last.
// First generation, every predicted field of each listed satellite the same
// (the L2 ones only with the L2 bit). Second generation: smoothed range rate
// and phase second differences, kept in the new record's slots. Then last :=
// new.
void update_state(const r17_generation& gen, t01_r17_state_t* st, r17_l1& nw)
{
    predict_fields(kHeadFields, &st->last, &nw, &st->prediction);
    for (unsigned i = 0; i < nw.count; ++i) {
        r17_sv& n = nw.sv[i];
        const r17_sv& l = st->last.sv[i];
        r17_sv& p = st->prediction.sv[i];
        const bool l2 = n.cflags[0] & 0x01;
        if (!gen.smoothed) {
            predict_fields(gen.l1_fields, &l, &n, &p);
            if (l2) predict_fields(kL2Fields, &l, &n, &p);
            continue;
        }
        auto* nb = reinterpret_cast<uint8_t*>(&n);
        const auto* lb = reinterpret_cast<const uint8_t*>(&l);
        auto* pb = reinterpret_cast<uint8_t*>(&p);
        const uint64_t range = load_be_n<4>(n.l1_range);
        const uint64_t rate = smooth<4>(load_be_n<4>(lb + kL1Rate), range - load_be_n<4>(l.l1_range));
        store_be_n<4>(nb + kL1Rate, rate);
        store_be_n<4>(p.l1_range, range + rate);
        smooth_phase(lb, nb, pb, offsetof(r17_sv, l1_phase), kL1Acc, kL1Before);
        if (l2) {
            smooth_phase(lb, nb, pb, offsetof(r17_sv, l2_phase), kL2Acc, kL2Before);
            n_byte_predicts(l.l2_range, n.l2_range, p.l2_range, 2);
        }
    }
    assign_used(st->last, nw);
}

// Why a map walk failed: the input ran short, or a map was too wide.
uint8_t map_failure(const g17::ByteReader& rd, uint8_t too_wide)
{
    return rd.ok() ? too_wide : static_cast<uint8_t>(R17_BAD_LENGTH);
}

// Decodes one satellite of a compressed record against its slots.
uint8_t expand_sv(const r17_generation& gen, g17::ByteReader& rd, unsigned flags_mode, const r17_sv& last,
                  const r17_sv& pred, r17_sv& sv)
{
    const uint8_t eas = rd.u8();
    sv.el = expand_eas_maps(rd, (eas >> 7) & 1, (eas >> 6) & 1, last.el);
    sv.az = expand_eas_maps(rd, (eas >> 5) & 1, (eas >> 4) & 1, last.az);
    sv.snr = expand_eas_maps(rd, (eas >> 3) & 1, eas & 7, last.snr);
    const uint8_t l1 = rd.u8();
    sv.cflags[0] = (l1 & 0x80) ? 0x02 : 0;
    if (!rd.ok() || !expand_map_fields(rd, l1, gen.l1_fields, &pred, &sv)) return map_failure(rd, R17_BAD_L1_MAP);
    sv.cflags[0] |= 0xD0;
    sv.reserved = 0;
    switch (flags_mode) {
    case 0:
        sv.cflags[0] = rd.u8();
        sv.cflags[1] = rd.u8();
        break;
    case 1:
        std::memcpy(sv.cflags, last.cflags, sizeof sv.cflags);
        break;
    case 2:
        sv.cflags[0] |= 0xD8;
        sv.cflags[1] = 0;
        break;
    default:
        r17_flags_from_code(rd.u8(), sv.cflags[0], sv.cflags);
        break;
    }
    if (sv.cflags[0] & 0x01) {
        const uint8_t l2 = rd.u8();
        sv.l2_snr = expand_eas_maps(rd, (l2 >> 7) & 1, (l2 >> 4) & 7, last.l2_snr);
        if (!rd.ok() || !expand_map_fields(rd, l2, kL2Fields, &pred, &sv)) return map_failure(rd, R17_BAD_L2_MAP);
    }
    return rd.ok() ? R17_OK : R17_BAD_LENGTH;
}

void compress_sv(const r17_generation& gen, g17::ByteWriter& w, unsigned flags_mode, const r17_sv& last,
                 const r17_sv& pred, const r17_sv& sv)
{
    uint8_t* eas = w.reserve(1);
    const eas_code el = compress_eas_maps(sv.el, last.el, 1);
    const eas_code az = compress_eas_maps(sv.az, last.az, 1);
    const eas_code snr = compress_eas_maps(sv.snr, last.snr, 7);
    if (eas)
        *eas = static_cast<uint8_t>(el.flag << 7 | el.step << 6 | az.flag << 5 | az.step << 4 | snr.flag << 3 |
                                    snr.step);
    if (el.whole) w.u8(sv.el);
    if (az.whole) w.u8(sv.az);
    if (snr.whole) w.u8(sv.snr);

    uint8_t* l1 = w.reserve(1);
    uint8_t l1_bits;
    if (gen.l1_fields.data() == kGen2L1Fields)
        l1_bits = compress_map_fields_of<kGen2L1Fields>(w, &sv, &pred);
    else if (gen.l1_fields.data() == kGen1L1Fields)
        l1_bits = compress_map_fields_of<kGen1L1Fields>(w, &sv, &pred);
    else
        l1_bits = compress_map_fields(w, gen.l1_fields, &sv, &pred);
    if (l1) *l1 = static_cast<uint8_t>(((sv.cflags[0] & 0x02) << 6) | l1_bits);

    if (flags_mode == 3) {
        w.u8(r17_flags_code(sv.cflags[0]));
    } else if (flags_mode == 0) {
        w.u8(sv.cflags[0]);
        w.u8(sv.cflags[1]);
    }

    if (sv.cflags[0] & 0x01) {
        uint8_t* l2 = w.reserve(1);
        const eas_code l2snr = compress_eas_maps(sv.l2_snr, last.l2_snr, 7);
        if (l2snr.whole) w.u8(sv.l2_snr);
        const uint8_t l2_bits = compress_map_fields_of<kL2Fields>(w, &sv, &pred);
        if (l2) *l2 = static_cast<uint8_t>(l2snr.flag << 7 | l2snr.step << 4 | l2_bits);
    }
}

}  // namespace

const r17_generation R17_GEN1 = {66, 74, kGen1L1Fields, 1, 1, 0, 0};
const r17_generation R17_GEN2 = {68, 76, kGen2L1Fields, 0, 0, 1, 1};

uint8_t r17_check_plain(const uint8_t* rec, size_t room, bool verify, bool check_etx, uint16_t* sum)
{
    if (!rec || room < 1 || rec[0] != T01_STX) return R17_BAD_STX;
    if (room < 3) return R17_BAD_LENGTH;
    if (rec[2] != 17 && rec[2] != 117) return R17_BAD_TYPE;
    const size_t length = r17_plain_length(rec);
    if (length < R17_HEAD + R17_TRAILER || length > room) return R17_BAD_LENGTH;
    generate_U16_checksum(sum, rec, length - R17_TRAILER);
    if (verify && *sum != ((rec[length - 3] << 8) | rec[length - 2])) return R17_BAD_CHECKSUM;
    if (check_etx && rec[length - 1] != T01_ETX) return R17_BAD_ETX;
    return R17_OK;
}

void r17_load_original(t01_r17_state_t* state, const uint8_t* rec, size_t length, unsigned max_svs)
{
    r17_l1 nw;
    std::memset(&nw, 0, sizeof nw);
    r17_stream_to_struct(rec, length, max_svs, &nw);
    state->last = nw;
    state->prediction = nw;
}

uint8_t r17_expand_core(const r17_generation& gen, t01_r17_state_t* state, const r17_gen1_params& p,
                        const uint8_t* in, size_t in_room, uint8_t* out, size_t out_room)
{
    if (!in || in_room < 1 || in[0] != T01_STX) return R17_BAD_STX;
    if (in_room < 3) return R17_BAD_LENGTH;
    const uint8_t type = in[2];
    const size_t length = in[1] + ((type == gen.type_long || type == gen.type_long + 1) ? 256u : 0u);
    const size_t trailer = gen.etx ? 3 : 2;
    if (gen.etx && p.verify && (length < 1 || length > in_room || in[length - 1] != T01_ETX)) return R17_BAD_ETX;
    if (type != gen.type && type != gen.type_long) return R17_BAD_TYPE;
    if (length < 4 + trailer || length > in_room) return R17_BAD_LENGTH;

    g17::ByteReader rd(in, length);
    rd.seek(3);
    r17_l1 nw;
    std::memset(&nw, 0, sizeof nw);
    const uint8_t header = rd.u8();
    const unsigned flags_mode = p.flags_compressed ? (header & 0x03) : 0;
    if (!expand_map_fields(rd, header, kHeadFields, &state->prediction, &nw)) return map_failure(rd, R17_BAD_HEAD_MAP);

    // The satellite list: carried (the state's slots follow it), or implied
    // by the last record.
    uint8_t ids[R17_MAX_SVS];
    unsigned count;
    t01_r17_state_t work;
    const t01_r17_state_t* ref = state;
    if (header & 0x80) {
        count = rd.u8();
        if (!rd.ok()) return R17_BAD_LENGTH;
        if (count > p.max_svs || count > R17_MAX_SVS) return R17_TOO_MANY_SVS;
        if (!rd.copy(ids, count)) return R17_BAD_LENGTH;
        work = *state;
        update_su_svs(&work, *state, ids, count, p.max_svs, nullptr);
        ref = &work;
    } else {
        count = r17_implied_list(state->last, p.max_svs, ids);
    }
    nw.count = static_cast<uint8_t>(count);
    for (unsigned i = 0; i < count; ++i) {
        nw.sv[i].id = ids[i];
        if (uint8_t s = expand_sv(gen, rd, flags_mode, ref->last.sv[i], ref->prediction.sv[i], nw.sv[i])) return s;
    }
    if (rd.pos != length - trailer) return R17_BAD_LENGTH;
    rd.copy(nw.checksum, 2);
    nw.etx = T01_ETX;
    if (gen.etx && p.verify && rd.u8() != T01_ETX) return R17_BAD_ETX;

    const size_t plain = r17_struct_length(nw);
    if (plain > R17_MAX_LENGTH || plain > out_room) return R17_TOO_MANY_SVS;
    nw.head[0] = T01_STX;
    nw.head[1] = static_cast<uint8_t>(plain & 0xFF);
    nw.head[2] = plain > 255 ? 117 : 17;
    uint8_t rebuilt[R17_MAX_LENGTH];
    if (!r17_struct_to_stream(nw, rebuilt, sizeof rebuilt)) return R17_TOO_MANY_SVS;
    uint16_t sum;
    generate_U16_checksum(&sum, rebuilt, plain - R17_TRAILER);
    if (p.verify) {
        if (sum != ((nw.checksum[0] << 8) | nw.checksum[1])) return R17_BAD_CHECKSUM;
    } else {
        nw.checksum[0] = static_cast<uint8_t>(sum >> 8);
        nw.checksum[1] = static_cast<uint8_t>(sum);
        std::memcpy(rebuilt + plain - R17_TRAILER, nw.checksum, 2);
    }

    std::memmove(out, rebuilt, plain);
    if (ref == &work) *state = work;
    update_state(gen, state, nw);
    return R17_OK;
}

uint8_t r17_compress_core(const r17_generation& gen, t01_r17_state_t* state, const r17_gen1_params& p,
                          const uint8_t* rec, size_t room, uint8_t* out, size_t out_room, size_t* out_length)
{
    uint16_t sum = 0;
    if (uint8_t s = r17_check_plain(rec, room, true, false, &sum)) return s;
    const size_t length = r17_plain_length(rec);
    // Only the slots the record's blocks can reach are cleared (a block is at
    // least 20 bytes); nothing reads a slot from the record's count on.
    r17_l1 nw;
    const size_t reach = std::min<size_t>(length / 20 + 1, R17_MAX_SVS);
    std::memset(nw.sv, 0, reach * sizeof nw.sv[0]);
    // A record whose blocks do not fill it exactly cannot be rebuilt.
    if (!r17_stream_to_struct(rec, length, p.max_svs, &nw)) return R17_BAD_LENGTH;
    const unsigned count = nw.count;
    uint8_t ids[R17_MAX_SVS];
    for (unsigned i = 0; i < count; ++i) ids[i] = nw.sv[i].id;
    if (gen.sum_as_rebuilt) {
        // The expander rebuilds what the wire carries: no Doppler when the L1
        // map has none, and never the reserved byte.
        bool cleared = false;
        for (unsigned i = 0; i < count; ++i) {
            r17_sv& sv = nw.sv[i];
            if (!gen.doppler) {
                cleared = cleared || sv.doppler[0] || sv.doppler[1] || sv.doppler[2];
                std::memset(sv.doppler, 0, sizeof sv.doppler);
            }
            cleared = cleared || sv.reserved;
            sv.reserved = 0;
        }
        // Nothing cleared: the rebuilt record is the plain one byte for byte,
        // whose sum was checked against the one it carries.
        if (cleared) {
            uint8_t rebuilt[R17_MAX_LENGTH];
            if (!r17_struct_to_stream(nw, rebuilt, sizeof rebuilt)) return R17_TOO_MANY_SVS;
            generate_U16_checksum(&sum, rebuilt, length - R17_TRAILER);
            nw.checksum[0] = static_cast<uint8_t>(sum >> 8);
            nw.checksum[1] = static_cast<uint8_t>(sum);
        }
    }

    // Without a list the expander takes the one the last record implies
    // (satellites with snr 0 left out), position i against slot i. The
    // compressor's last record has no satellite in a slot from its count on
    // (assign_used clears those slots, a new list leaves them no id), so
    // only the slots it counts are looked at.
    const r17_l1& last = state->last;
    uint8_t implied[R17_MAX_SVS];
    const unsigned listed = std::min<unsigned>(p.max_svs, last.count);
    bool list_changed = r17_implied_list(last, listed, implied) != count;
    for (unsigned i = 0; i < count && !list_changed; ++i)
        list_changed = implied[i] != ids[i] || last.sv[i].id != ids[i];
    bool flags_changed = list_changed;
    for (unsigned i = 0; i < count && !flags_changed; ++i)
        flags_changed = std::memcmp(nw.sv[i].cflags, last.sv[i].cflags, 2) != 0;
    unsigned flags_mode = 0;
    if (p.flags_compressed) {
        if (!flags_changed)
            flags_mode = 1;
        else if (r17_flags_code_reproduces(nw))
            flags_mode = 3;
    }

    const size_t trailer = gen.etx ? 3 : 2;
    uint8_t buf[R17_MAX_LENGTH];
    g17::ByteWriter w(buf, R17_MAX_LENGTH - trailer);
    w.u8(T01_STX);
    w.u8(0);  // length, filled in last
    w.u8(gen.type);
    uint8_t* header = w.reserve(1);
    const uint8_t head_bits = compress_map_fields_of<kHeadFields>(w, &nw, &state->prediction);
    if (header) *header = static_cast<uint8_t>((list_changed ? 0x80 : 0) | head_bits | flags_mode);

    // A new list: the slots in use, rearranged, in a working copy that
    // replaces the state's slots once the record is written.
    t01_r17_state_t work;
    const t01_r17_state_t* ref = state;
    if (list_changed) {
        w.u8(static_cast<uint8_t>(count));
        w.bytes(ids, count);
        update_su_svs(&work, *state, ids, count, p.max_svs, &nw);
        ref = &work;
    }
    for (unsigned i = 0; i < count; ++i)
        compress_sv(gen, w, flags_mode, ref->last.sv[i], ref->prediction.sv[i], nw.sv[i]);
    if (!w.ok()) return R17_TOO_MANY_SVS;

    const size_t clength = w.pos + trailer;
    if (clength > out_room) return R17_TOO_MANY_SVS;
    buf[1] = static_cast<uint8_t>(clength & 0xFF);
    if (clength > 255) buf[2] = gen.type_long;
    buf[w.pos] = nw.checksum[0];
    buf[w.pos + 1] = nw.checksum[1];
    if (gen.etx) buf[w.pos + 2] = T01_ETX;

    std::memmove(out, buf, clength);
    *out_length = clength;
    if (ref == &work) {
        const unsigned slots = std::min<unsigned>(p.max_svs, R17_MAX_SVS);
        std::memcpy(state->last.sv, work.last.sv, count * sizeof work.last.sv[0]);
        std::memcpy(state->prediction.sv, work.prediction.sv, count * sizeof work.prediction.sv[0]);
        for (unsigned i = count; i < slots; ++i) state->last.sv[i].id = state->prediction.sv[i].id = 0;
    }
    update_state(gen, state, nw);
    return R17_OK;
}
