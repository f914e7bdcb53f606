// Record 17 working form shared by the compact record-17 codecs.
#include "t01/r17_common.h"
#include "t01/fields.h"

#include <cstddef>
#include <cstring>

#include "t01/bytes.h"

namespace {

// The block's bytes as runs of r17_sv: the third cflags byte is not on the
// wire, so the block is three runs, and the L2 part one more.
struct run {
    size_t offset;
    size_t size;
};
constexpr run kL1Runs[] = {
    {offsetof(r17_sv, id), 1},
    {offsetof(r17_sv, cflags), 2},
    {offsetof(r17_sv, el), offsetof(r17_sv, l2_snr) - offsetof(r17_sv, el)},
};
constexpr run kL2Runs[] = {
    {offsetof(r17_sv, l2_snr), offsetof(r17_sv, history) - offsetof(r17_sv, l2_snr)},
};
static_assert(kL1Runs[0].size + kL1Runs[1].size + kL1Runs[2].size == R17_BLOCK_L1);
static_assert(R17_BLOCK_L1 + kL2Runs[0].size == R17_BLOCK_L2);

// Bit 0 of the first cflags byte alone decides whether a block has its L2 part; parsing, length
// and writing all ask here, so they agree on block sizes.
bool has_l2(const r17_sv& sv) { return sv.cflags[0] & 0x01; }

void preset_frame(r17_l1* rec)
{
    rec->head[0] = T01_STX;
    rec->head[2] = 17;
    rec->etx = T01_ETX;
}
}  // namespace

void r17_l1_init(r17_l1* rec)
{
    std::memset(rec, 0, sizeof *rec);
    preset_frame(rec);
}

void r17_state_init(t01_r17_state_t* state)
{
    r17_l1_init(&state->last);
    r17_l1_init(&state->prediction);
}

// Sets the frame constants and clears nothing, so the caller must hand in a state that is already
// all zero.
void r17_state_init_zeroed(t01_r17_state_t* state)
{
    preset_frame(&state->last);
    preset_frame(&state->prediction);
}

// Type 117 adds 256 to the length byte: byte 1 = 44 means 300 bytes there and 44 under any other
// type. The type must be checked separately.
size_t r17_plain_length(const uint8_t* record) { return record[1] + (record[2] == 117 ? 256u : 0u); }

// `length` must be at least R17_TRAILER, or the subtraction wraps. Slots are filled run by run, so
// the third cflags byte, the history and an absent L2 part keep what the caller left there;
// callers clear the slots first.
bool r17_stream_to_struct(const uint8_t* record, size_t length, unsigned max_svs, r17_l1* out)
{
    g17::ByteReader in(record, length - R17_TRAILER);
    in.copy(out->head, R17_HEAD);
    unsigned n = 0;
    while (in.remaining() >= 4 && n < max_svs && n < R17_MAX_SVS) {
        r17_sv& sv = out->sv[n];
        const size_t start = in.pos;
        auto* base = reinterpret_cast<uint8_t*>(&sv);
        for (const run& r : kL1Runs) in.copy(base + r.offset, r.size);
        if (has_l2(sv))
            for (const run& r : kL2Runs) in.copy(base + r.offset, r.size);
        if (!in.ok()) {
            // Cut short by the trailer: not a satellite.
            std::memset(&sv, 0, sizeof sv);
            // Going back to the block's start leaves bytes unread, so the function returns false
            // while count still covers the whole blocks before it.
            in.pos = start;
            break;
        }
        ++n;
    }
    out->count = static_cast<uint8_t>(n);
    std::memcpy(out->checksum, record + length - R17_TRAILER, 2);
    out->etx = record[length - 1];
    return in.ok() && in.remaining() == 0;
}

size_t r17_struct_length(const r17_l1& rec)
{
    size_t n = R17_HEAD + R17_TRAILER;
    for (unsigned i = 0; i < rec.count; ++i) n += has_l2(rec.sv[i]) ? R17_BLOCK_L2 : R17_BLOCK_L1;
    return n;
}

// Length and type bytes are derived from the content, not taken from rec.head: 300 bytes give 44
// and type 117. The checksum is written as stored, so a caller that changed the content must sum
// the output itself.
bool r17_struct_to_stream(const r17_l1& rec, uint8_t* out, size_t room)
{
    const size_t length = r17_struct_length(rec);
    if (length > room) return false;
    g17::ByteWriter w(out, room);
    w.u8(T01_STX);
    w.u8(static_cast<uint8_t>(length & 0xFF));
    w.u8(length > 255 ? 117 : 17);
    w.bytes(rec.head + R17_TIME, R17_HEAD - R17_TIME);
    for (unsigned i = 0; i < rec.count; ++i) {
        const auto* base = reinterpret_cast<const uint8_t*>(&rec.sv[i]);
        for (const run& r : kL1Runs) w.bytes(base + r.offset, r.size);
        if (has_l2(rec.sv[i]))
            for (const run& r : kL2Runs) w.bytes(base + r.offset, r.size);
    }
    w.bytes(rec.checksum, 2);
    w.u8(rec.etx);
    return w.ok();
}

// `from` must not be `*state`: slots are overwritten while later ids are still searched, so
// swapping A,B to B,A would lose A. A satellite keeps its history only if both halves hold its id
// in the same slot; otherwise it starts from zero.
void update_su_svs(t01_r17_state_t* state, const t01_r17_state_t& from, const uint8_t* ids, unsigned count,
                   unsigned max_svs, const r17_l1* cflags_src)
{
    if (max_svs > R17_MAX_SVS) max_svs = R17_MAX_SVS;
    for (unsigned i = 0; i < count && i < max_svs; ++i) {
        r17_sv& last = state->last.sv[i];
        r17_sv& pred = state->prediction.sv[i];
        unsigned j = 0;
        while (j < max_svs && !(from.last.sv[j].id == ids[i] && from.prediction.sv[j].id == ids[i])) ++j;
        if (j < max_svs) {
            last = from.last.sv[j];
            pred = from.prediction.sv[j];
            continue;
        }
        std::memset(&last, 0, sizeof last);
        std::memset(&pred, 0, sizeof pred);
        last.id = pred.id = ids[i];
        if (cflags_src) {
            std::memcpy(last.cflags, cflags_src->sv[i].cflags, sizeof last.cflags);
            std::memcpy(pred.cflags, cflags_src->sv[i].cflags, sizeof pred.cflags);
        }
    }
    // Clearing the id is enough to keep a stale slot out of r17_implied_list; its other fields
    // stay.
    for (unsigned i = count; i < max_svs; ++i) state->last.sv[i].id = state->prediction.sv[i].id = 0;
}

// Skipped satellites close up the list: ids 5, 9, 12 with snr 40, 0, 38 give 5, 12. Position 1
// then no longer matches slot 1, which is why the compressor also compares slot ids before
// omitting the list.
unsigned r17_implied_list(const r17_l1& last, unsigned max_svs, uint8_t* ids)
{
    unsigned n = 0;
    for (unsigned j = 0; j < max_svs && j < R17_MAX_SVS; ++j)
        if (last.sv[j].id != 0 && last.sv[j].snr != 0) ids[n++] = last.sv[j].id;
    return n;
}

// Lossy: 0xFD gives 0xE0 and comes back whole, but 0xDC gives 0x80 and comes back as 0xD8, because
// bit 2 is coded only alongside 0x21.
uint8_t r17_flags_code(uint8_t cflags1)
{
    uint8_t code = 0;
    if ((cflags1 & 0xD8) == 0xD8) code |= 0x80;
    if ((cflags1 & 0x21) == 0x21) {
        code |= 0x40;
        if (cflags1 & 0x04) code |= 0x20;
    }
    return code;
}

// `base` counts only when code bit 7 is set. It is passed by value, so it may come from the cflags
// being overwritten, as in expand_sv.
void r17_flags_from_code(uint8_t code, uint8_t base, uint8_t* cflags)
{
    uint8_t first = (code & 0x80) ? static_cast<uint8_t>(base | 0xD8) : 0;
    if (code & 0x40) first |= (code & 0x20) ? 0x25 : 0x21;
    cflags[0] = first;
    cflags[1] = (code & 0x40) ? 4 : 0;
}

bool r17_flags_code_reproduces(const r17_l1& rec)
{
    for (unsigned i = 0; i < rec.count; ++i) {
        const uint8_t* cf = rec.sv[i].cflags;
        uint8_t rebuilt[2];
        // The base must equal what expand_sv builds from the L1 map byte, 0xD0 plus bit 1, or this
        // test would accept flags the expander cannot restore.
        r17_flags_from_code(r17_flags_code(cf[0]), static_cast<uint8_t>(0xD0 | (cf[0] & 0x02)), rebuilt);
        if (rebuilt[0] != cf[0] || rebuilt[1] != cf[1]) return false;
    }
    return true;
}
