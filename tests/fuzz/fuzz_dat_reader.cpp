// The DAT reader on a DAT stream: byte 0 is the satellite-system exclusion
// mask, the rest the stream, read record by record through a stdio stream
// into DAT slots of their exact sizes. Every record taken is gathered back
// through its layout; reading what that gives and gathering again must give
// the same bytes (the reader and the writer are each other's inverse on
// every record the reader accepts), and the record length the layout
// measures must be the gathered length.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encode/dat_reader.h"
#include "t01/dat_access.h"
#include "t01/dat_layout.h"

namespace {

dat_encode_t* make_state()
{
    auto* s = static_cast<dat_encode_t*>(std::calloc(1, sizeof(dat_encode_t)));
    initDATEncodeState(s);
    for (int i = 0; i < T01_DAT_SLOTS; ++i) {
        const size_t n = i == SLOT_REC35 ? 0 : dat_slot_record_size(i);  // record 35 has no DAT form
        if (n) s->datSlots[i] = std::calloc(1, n);
    }
    return s;
}

// The record the slots hold, gathered: header and body; 0 when refused.
size_t gather(dat_encode_t* s, uint8_t* out, size_t room)
{
    const auto* h = static_cast<const dat_header_t*>(s->datSlots[SLOT_HEADER]);
    const int slot = dat_slot_of(h->type);
    g17::ByteWriter w(out + 4, room - 4);
    g17::DatWalk walk = g17::dat_gather(w, *h, s->datSlots[slot], dat_slot_record_size(slot));
    if (!g17::dat_walk_record(walk, h->type)) return 0;
    const size_t length = 4 + w.pos;
    if (g17::dat_record_length(*h, s->datSlots[slot], dat_slot_record_size(slot)) != length) std::abort();
    g17::dat_set_header(reinterpret_cast<dat_header_t*>(out), h->type, static_cast<int>(length),
                        g17::dat_has_16bit_length(h->type) ? static_cast<int>(length >> 8) : h->sub_or_length_hi);
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static dat_encode_t* state = make_state();
    static uint8_t once[70000], twice[70000];
    if (size < 1) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
    if (!f) return 0;
    uint8_t status = 0;
    for (int32_t n; (n = datReadNextRecord(state, f, data[0], &status)) != -1;) {
        if (n == 0) continue;
        const size_t a = gather(state, once, sizeof once);
        if (!a) continue;  // a length beyond its field after the systems were dropped
        if (datReadBuffer(state, once, a, 0) != static_cast<int32_t>(a)) std::abort();
        const size_t b = gather(state, twice, sizeof twice);
        if (b != a || std::memcmp(once, twice, a) != 0) std::abort();
    }
    std::fclose(f);
    return 0;
}
