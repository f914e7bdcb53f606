// readRec35BufferContent on payloads of every described subtype: byte 0 picks
// the subtype (fuzz_rec35_subtypes.h: the described ones, the raw test
// blocks, or one the reader does not know); then a sequence of payloads
// (fuzz_split.h), each led by its subsubtype byte (0 schema, 1 key, 2 delta, others), decoded in order
// through one stream state so that delta records meet their key records.
#include <cstdint>
#include <cstring>

#include "fuzz_rec35_subtypes.h"
#include "fuzz_split.h"
#include "rec35/rec35_state.h"
#include "rec35/rec35_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int64_t subtype = g17fuzz::rec35_payload_subtypes[data[0] % g17fuzz::rec35_payload_subtype_count];
    rec35_serialization_state state{};
    rec35_t rec{};
    reset_rec35_serialization_state(&state);
    g17::ByteReader in(data + 1, size - 1);
    g17fuzz::Piece piece;
    while (g17fuzz::next_piece(in, &piece)) {
        if (piece.size < 1) continue;
        uint8_t err = 0;
        rec35_buffer& payload = state.transport.payload;
        const uint32_t n = static_cast<uint32_t>(piece.size - 1);
        // Exactly the payload's size, so that a read past its end is caught.
        free_rec35_buffer(&payload, &err);
        payload = rec35_buffer{};
        if (n) {
            reallocate_rec35_buffer(&payload, n, &err);
            if (err) break;
            std::memcpy(payload.data, piece.data + 1, n);
        }
        payload.length = n;
        rec.subtype = subtype;
        rec.subsubtype = piece.data[0];
        int16_t type = 0;
        int32_t length = 0;
        readRec35BufferContent(&state, &rec, &type, &length, &err);
    }
    uint8_t err = 0;
    free_rec35(&rec, &err);
    free_rec35_state(&state, &err);
    return 0;
}
