// The T01 record dispatcher on single framed records of every type: byte 0
// picks the stream settings (bit 0 records of a packed packet, bit 1
// decimation of positions, bit 2 of measurements); the rest is a sequence of
// framed records (fuzz_split.h) handed to processT01Record in order, the way
// the stream reader delivers them (type-35 pieces through the joiner first),
// into DAT slots of their exact sizes as the download handle allocates them.
#include <cstdlib>
#include <cstring>

#include "fuzz_split.h"
#include "rec35/rec35_state.h"
#include "t01/dat_records.h"
#include "t01/t01_expand.h"
#include "t01/t01_process.h"

namespace {

t01_expand_t* make_state()
{
    initT01Lib();
    auto* s = static_cast<t01_expand_t*>(std::calloc(1, sizeof(t01_expand_t)));
    for (int i = 0; i < T01_DAT_SLOTS; ++i)
        if (const size_t n = t01_dat_slot_size(i)) s->datSlots[i] = std::calloc(1, n);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static t01_expand_t* state = make_state();
    if (size < 1) return 0;
    initT01ExpandState(state);
    state->packetMode = (data[0] & 1) ? 5 : 4;
    state->positionInterval = (data[0] & 2) ? 5.0f : 0.0f;
    state->measurementInterval = (data[0] & 4) ? 1.0f : 0.0f;
    for (int i = 0; i < T01_DAT_SLOTS; ++i)
        if (i != SLOT_REC35 && state->datSlots[i]) std::memset(state->datSlots[i], 0, t01_dat_slot_size(i));

    rec35_t* rec = static_cast<rec35_t*>(state->datSlots[SLOT_REC35]);
    g17::ByteReader in(data + 1, size - 1);
    g17fuzz::Piece piece;
    while (g17fuzz::next_piece(in, &piece)) {
        t01_record_buf_t& raw = state->rawRecord;
        std::memset(&raw, 0, sizeof raw);
        const size_t n = piece.size < sizeof raw.buf ? piece.size : sizeof raw.buf;
        if (n) std::memcpy(raw.buf, piece.data, n);
        raw.count = static_cast<uint16_t>(n);
        int type = n > 2 ? raw.buf[2] : 0;
        uint8_t status = 0;
        if (type == 35) {
            type = extract_record_35_zip_ByByte(raw.buf, &raw.count, rec, &state->rec35State.transport, 35, &status);
            if (type != 35) continue;
        }
        state->lastRecordType = static_cast<int16_t>(type);
        int16_t dat_type = -1;
        status = 0;
        const int length = processT01Record(state, static_cast<uint8_t>(type), &dat_type, &status);
        if (length < 0) std::abort();
    }
    // The end of a download: the record-35 stream's blocks are released.
    uint8_t err = 0;
    free_rec35(rec, &err);
    freeT01ExpandState(state);
    return 0;
}
