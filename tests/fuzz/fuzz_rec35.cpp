// Record-35 joiner and payload reader: a sequence of framed T01 records
// (fuzz_split.h; the type is taken from byte 2 of each) goes through the
// joiner; every whole record 35 it puts together is decoded by
// readRec35BufferContent, as the stream reader's owner does.
#include <cstdlib>
#include <vector>

#include "fuzz_split.h"
#include "rec35/rec35_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    rec35_serialization_state state{};
    rec35_t rec{};
    reset_rec35_serialization_state(&state);
    g17::ByteReader in(data, size);
    g17fuzz::Piece piece;
    while (g17fuzz::next_piece(in, &piece)) {
        std::vector<uint8_t> record(piece.data, piece.data + piece.size);
        const int16_t type = record.size() > 2 ? record[2] : 0;
        uint16_t fill = static_cast<uint16_t>(record.size());
        uint8_t err = 0;
        const int16_t r = extract_record_35_zip_ByByte(record.data(), &fill, &rec, &state.transport, type, &err);
        if (r != 35) continue;
        int16_t out_type = 0;
        int32_t length = 0;
        readRec35BufferContent(&state, &rec, &out_type, &length, &err);
        if (out_type == 35 && length != static_cast<int32_t>(state.transport.payload.length)) std::abort();
    }
    uint8_t err = 0;
    free_rec35(&rec, &err);
    free_rec35_state(&state, &err);
    return 0;
}
