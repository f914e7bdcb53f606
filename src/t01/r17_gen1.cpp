// Record-17 codec, first generation (T01 types 66, 67, 74, 75), and the core
// that the R00 download expander shares.
#include "t01/r17_gen1.h"

#include <cstddef>
#include <cstring>

#include "t01/bytes.h"
#include "t01/fields.h"
#include "t01/r17_maps.h"

namespace {

// Last statuses of the T01 interface.
uint8_t expand_error;
uint8_t compress_error;

constexpr r17_gen1_params kT01Params = {R17_MAX_SVS, 0, 1, 1, 0};

// Map layouts. Head: time and clock in the header map byte. L1 map byte:
// range (no "equal" code: an unchanged range is a one-byte difference of 0),
// phase, Doppler. L2 map byte: phase and range term (its bits 7-4 hold the
// L2 snr step code).
constexpr uint16_t kHeadAt = offsetof(r17_l1, head);
constexpr map_field kHeadFields[] = {
    {kHeadAt + R17_TIME, 4, 3, 0, 2, 5, 2},
    {kHeadAt + R17_CLOCK, 3, 3, 0, 2, 3, 2},
};
constexpr map_field kL1Fields[] = {
    {offsetof(r17_sv, l1_range), 4, 0, 1, 3, 5, 2},
    {offsetof(r17_sv, l1_phase), 6, 7, 0, 5, 2, 3},
    {offsetof(r17_sv, doppler), 3, 3, 0, 2, 0, 2},
};
constexpr map_field kL2Fields[] = {
    {offsetof(r17_sv, l2_phase), 6, 7, 0, 5, 1, 3},
    {offsetof(r17_sv, l2_range), 2, 0, 1, 1, 0, 1},
};

constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;

uint8_t with_base(const r17_gen1_params& p, uint8_t s) { return s ? static_cast<uint8_t>(s + p.status_base) : 0; }

// Checks a plain record; the sum it computes goes to *sum. Order: STX, type,
// length, then (when asked) the stored sum and the ETX.
uint8_t check_plain(const uint8_t* rec, size_t room, bool verify, bool check_etx, uint16_t* sum)
{
    if (!rec || room < 1 || rec[0] != STX) return R17_BAD_STX;
    if (room < 3) return R17_BAD_LENGTH;
    if (rec[2] != 17 && rec[2] != 117) return R17_BAD_TYPE;
    const size_t length = r17_plain_length(rec);
    if (length < R17_HEAD + R17_TRAILER || length > room) return R17_BAD_LENGTH;
    *sum = r17_byte_sum(rec, length - R17_TRAILER);
    if (verify && *sum != ((rec[length - 3] << 8) | rec[length - 2])) return R17_BAD_CHECKSUM;
    if (check_etx && rec[length - 1] != ETX) return R17_BAD_ETX;
    return R17_OK;
}

void predict_fields(std::span<const map_field> fields, const void* last, const void* nw, void* pred)
{
    for (const map_field& f : fields)
        n_byte_predicts(static_cast<const uint8_t*>(last) + f.offset, static_cast<const uint8_t*>(nw) + f.offset,
                        static_cast<uint8_t*>(pred) + f.offset, f.n);
}

// prediction := 2*new - last for time, clock and each listed satellite's
// predicted fields (L2 ones only with the L2 bit); then last := new.
void update_state(t01_r17_state_t* st, const r17_l1& nw)
{
    predict_fields(kHeadFields, &st->last, &nw, &st->prediction);
    for (unsigned i = 0; i < nw.count; ++i) {
        predict_fields(kL1Fields, &st->last.sv[i], &nw.sv[i], &st->prediction.sv[i]);
        if (nw.sv[i].cflags[0] & 0x01)
            predict_fields(kL2Fields, &st->last.sv[i], &nw.sv[i], &st->prediction.sv[i]);
    }
    st->last = nw;
}

// Decodes one satellite of a compressed record against its slots.
bool expand_sv(g17::ByteReader& rd, unsigned flags_mode, const r17_sv& last, const r17_sv& pred, r17_sv& sv)
{
    const uint8_t eas = rd.u8();
    sv.el = expand_eas_maps(rd, (eas >> 7) & 1, (eas >> 6) & 1, last.el);
    sv.az = expand_eas_maps(rd, (eas >> 5) & 1, (eas >> 4) & 1, last.az);
    sv.snr = expand_eas_maps(rd, (eas >> 3) & 1, eas & 7, last.snr);
    const uint8_t l1 = rd.u8();
    sv.cflags[0] = (l1 & 0x80) ? 0x02 : 0;
    if (!expand_map_fields(rd, l1, kL1Fields, &pred, &sv)) return false;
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
        if (!expand_map_fields(rd, l2, kL2Fields, &pred, &sv)) return false;
    }
    return rd.ok();
}

void compress_sv(g17::ByteWriter& w, unsigned flags_mode, const r17_sv& last, const r17_sv& pred, const r17_sv& sv)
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
    const uint8_t l1_bits = compress_map_fields(w, kL1Fields, &sv, &pred);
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
        const uint8_t l2_bits = compress_map_fields(w, kL2Fields, &sv, &pred);
        if (l2) *l2 = static_cast<uint8_t>(l2snr.flag << 7 | l2snr.step << 4 | l2_bits);
    }
}

uint8_t expand_core(t01_r17_state_t* state, const r17_gen1_params& p, const uint8_t* in, size_t in_room,
                    uint8_t* out, size_t out_room)
{
    if (!in || in_room < 1 || in[0] != STX) return R17_BAD_STX;
    if (in_room < 3) return R17_BAD_LENGTH;
    const uint8_t type = in[2];
    const size_t length = in[1] + ((type == 74 || type == 75) ? 256u : 0u);
    if (p.verify && (length < 1 || length > in_room || in[length - 1] != ETX)) return R17_BAD_ETX;
    if (type != 66 && type != 74) return R17_BAD_TYPE;
    if (length < 4 + R17_TRAILER || length > in_room) return R17_BAD_LENGTH;

    g17::ByteReader rd(in, length);
    rd.seek(3);
    r17_l1 nw;
    std::memset(&nw, 0, sizeof nw);
    const uint8_t header = rd.u8();
    const unsigned flags_mode = p.flags_compressed ? (header & 0x03) : 0;
    if (!expand_map_fields(rd, header, kHeadFields, &state->prediction, &nw)) return R17_BAD_LENGTH;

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
        if (!expand_sv(rd, flags_mode, ref->last.sv[i], ref->prediction.sv[i], nw.sv[i])) return R17_BAD_LENGTH;
    }
    if (rd.pos != length - R17_TRAILER) return R17_BAD_LENGTH;
    rd.copy(nw.checksum, 2);
    nw.etx = ETX;
    if (p.verify && rd.u8() != ETX) return R17_BAD_ETX;

    const size_t plain = r17_struct_length(nw);
    if (plain > R17_MAX_LENGTH || plain > out_room) return R17_TOO_MANY_SVS;
    nw.head[0] = STX;
    nw.head[1] = static_cast<uint8_t>(plain & 0xFF);
    nw.head[2] = plain > 255 ? 117 : 17;
    uint8_t rebuilt[R17_MAX_LENGTH];
    r17_struct_to_stream(nw, rebuilt);
    const uint16_t sum = r17_byte_sum(rebuilt, plain - R17_TRAILER);
    if (p.verify) {
        if (sum != ((nw.checksum[0] << 8) | nw.checksum[1])) return R17_BAD_CHECKSUM;
    } else {
        nw.checksum[0] = static_cast<uint8_t>(sum >> 8);
        nw.checksum[1] = static_cast<uint8_t>(sum);
        std::memcpy(rebuilt + plain - R17_TRAILER, nw.checksum, 2);
    }

    std::memmove(out, rebuilt, plain);
    if (ref == &work) *state = work;
    update_state(state, nw);
    return R17_OK;
}

uint8_t original_core(t01_r17_state_t* state, const r17_gen1_params& p, const uint8_t* in, size_t in_room,
                      uint8_t* out, size_t out_room)
{
    if (!in || in_room < 1) return R17_BAD_STX;
    if (in_room < 3) return in[0] != STX ? R17_BAD_STX : R17_BAD_LENGTH;
    const uint8_t type = in[2];
    if (type != 67 && type != 75) return R17_BAD_TYPE;
    const size_t length = in[1] + (type == 75 ? 256u : 0u);
    if (in[0] == STX && (length < R17_HEAD + R17_TRAILER || length > in_room)) return R17_BAD_LENGTH;

    // Checked as the plain record it stands for; the input is not touched.
    uint8_t rec[R17_MAX_LENGTH];
    const size_t copied = length < in_room ? length : in_room;
    std::memcpy(rec, in, copied);
    rec[2] = type == 75 ? 117 : 17;
    uint16_t sum = 0;
    const bool verify = p.verify || p.r00_checks;
    uint8_t s = check_plain(rec, copied, verify, p.r00_checks, &sum);
    if (s != R17_OK) {
        if (!p.r00_checks && rec[0] == STX && p.verify && rec[length - 1] != ETX) s = R17_BAD_ETX;
        return s;
    }
    if (!verify) {
        rec[length - 3] = static_cast<uint8_t>(sum >> 8);
        rec[length - 2] = static_cast<uint8_t>(sum);
    }
    if (length > out_room) return R17_TOO_MANY_SVS;

    r17_l1 nw;
    std::memset(&nw, 0, sizeof nw);
    r17_stream_to_struct(rec, length, p.max_svs, &nw);
    state->last = nw;
    state->prediction = nw;
    std::memmove(out, rec, length);
    return R17_OK;
}

uint8_t compress_core(t01_r17_state_t* state, const r17_gen1_params& p, const uint8_t* rec, size_t room,
                      uint8_t* out, size_t out_room)
{
    uint16_t sum = 0;
    if (uint8_t s = check_plain(rec, room, true, false, &sum)) return s;
    const size_t length = r17_plain_length(rec);
    r17_l1 nw;
    std::memset(&nw, 0, sizeof nw);
    // A record whose blocks do not fill it exactly cannot be rebuilt.
    if (!r17_stream_to_struct(rec, length, p.max_svs, &nw)) return R17_BAD_LENGTH;
    const unsigned count = nw.count;
    uint8_t ids[R17_MAX_SVS];
    for (unsigned i = 0; i < count; ++i) ids[i] = nw.sv[i].id;

    // Without a list the expander takes the one the last record implies
    // (satellites with snr 0 left out), position i against slot i.
    const r17_l1& last = state->last;
    uint8_t implied[R17_MAX_SVS];
    bool list_changed = r17_implied_list(last, p.max_svs, implied) != count;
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

    uint8_t buf[R17_MAX_LENGTH];
    g17::ByteWriter w(buf, R17_MAX_LENGTH - R17_TRAILER);
    w.u8(STX);
    w.u8(0);  // length, filled in last
    w.u8(66);
    uint8_t* header = w.reserve(1);
    const uint8_t head_bits = compress_map_fields(w, kHeadFields, &nw, &state->prediction);
    if (header) *header = static_cast<uint8_t>((list_changed ? 0x80 : 0) | head_bits | flags_mode);

    t01_r17_state_t work;
    const t01_r17_state_t* ref = state;
    if (list_changed) {
        w.u8(static_cast<uint8_t>(count));
        w.bytes(ids, count);
        work = *state;
        update_su_svs(&work, *state, ids, count, p.max_svs, &nw);
        ref = &work;
    }
    for (unsigned i = 0; i < count; ++i) compress_sv(w, flags_mode, ref->last.sv[i], ref->prediction.sv[i], nw.sv[i]);
    if (!w.ok()) return R17_TOO_MANY_SVS;

    const size_t clength = w.pos + R17_TRAILER;
    if (clength > out_room) return R17_TOO_MANY_SVS;
    buf[1] = static_cast<uint8_t>(clength & 0xFF);
    if (clength > 255) buf[2] = 74;
    buf[w.pos] = rec[length - 3];
    buf[w.pos + 1] = rec[length - 2];
    buf[w.pos + 2] = ETX;

    std::memmove(out, buf, clength);
    if (ref == &work) *state = work;
    update_state(state, nw);
    return R17_OK;
}

}  // namespace

int r17_gen1_expand(t01_r17_state_t* state, const r17_gen1_params& params, const uint8_t* input, size_t input_room,
                    uint8_t* output, size_t output_room, uint8_t* status)
{
    const uint8_t s = expand_core(state, params, input, input_room, output, output_room);
    *status = with_base(params, s);
    return s == R17_OK;
}

int r17_gen1_expand_original(t01_r17_state_t* state, const r17_gen1_params& params, const uint8_t* input,
                             size_t input_room, uint8_t* output, size_t output_room, uint8_t* status)
{
    const uint8_t s = original_core(state, params, input, input_room, output, output_room);
    *status = with_base(params, s);
    return s == R17_OK;
}

int r17_gen1_compress(t01_r17_state_t* state, const r17_gen1_params& params, const uint8_t* record,
                      size_t record_room, uint8_t* output, size_t output_room, uint8_t* status)
{
    const uint8_t s = compress_core(state, params, record, record_room, output, output_room);
    *status = with_base(params, s);
    return s == R17_OK;
}

int expand_r17(t01_r17_state_t* state, const uint8_t* input, size_t input_room, uint8_t* output,
               size_t output_room, uint8_t* status, int verify)
{
    r17_gen1_params p = kT01Params;
    p.verify = verify != 0;
    const int ok = r17_gen1_expand(state, p, input, input_room, output, output_room, status);
    expand_error = *status;
    return ok;
}

int expand_r17_original(t01_r17_state_t* state, const uint8_t* input, size_t input_room, uint8_t* output,
                        size_t output_room, uint8_t* status, int verify)
{
    r17_gen1_params p = kT01Params;
    p.verify = verify != 0;
    const int ok = r17_gen1_expand_original(state, p, input, input_room, output, output_room, status);
    expand_error = *status;
    return ok;
}

void expand_r17_init(t01_r17_state_t* state) { r17_state_init(state); }
void compress_r17_init(t01_r17_state_t* state) { r17_state_init(state); }

int compress_r17(t01_r17_state_t* state, const uint8_t* record, size_t record_room, uint8_t* output,
                 size_t output_room)
{
    return r17_gen1_compress(state, kT01Params, record, record_room, output, output_room, &compress_error);
}

int compress_r17_force_original(t01_r17_state_t* state, uint8_t* record, size_t record_room)
{
    uint16_t sum = 0;
    compress_error = check_plain(record, record_room, true, false, &sum);
    if (compress_error != R17_OK) return 0;
    const size_t length = r17_plain_length(record);
    r17_l1 nw;
    std::memset(&nw, 0, sizeof nw);
    r17_stream_to_struct(record, length, R17_MAX_SVS, &nw);
    state->last = nw;
    state->prediction = nw;
    record[2] = record[2] == 117 ? 75 : 67;
    return 1;
}

uint8_t check_r17_validity(uint8_t* record, size_t room, int verify)
{
    uint16_t sum = 0;
    const uint8_t s = check_plain(record, room, verify != 0, false, &sum);
    if (!verify && (s == R17_OK)) {
        const size_t length = r17_plain_length(record);
        record[length - 3] = static_cast<uint8_t>(sum >> 8);
        record[length - 2] = static_cast<uint8_t>(sum);
    }
    return s;
}

uint8_t expand_r17_error() { return expand_error; }
uint8_t compress_r17_error() { return compress_error; }
