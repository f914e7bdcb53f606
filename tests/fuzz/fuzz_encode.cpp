// The DAT-to-T01 encoder on a DAT stream: byte 0 picks the compression mode
// (bits 0-2, 0 to 5), the level (bits 3-4), the compatibility option (bit 5),
// measurement and position decimation (bit 6) and kind-6 scrambling (bit 7);
// byte 1 is the satellite-system exclusion mask; the rest is the stream,
// read record by record and encoded through processDATRecord, then the run
// is finalised. Every delivery is read whole: the bytes handed over must lie
// in readable memory. Each input starts from a fresh state.
#include <cstdio>
#include <cstdlib>

#include "encode/dat_dispatch.h"
#include "encode/dat_reader.h"
#include "t01/dat_access.h"

namespace {

int touch(const uint8_t* bytes, uint32_t length, void*)
{
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return 0;
}

// The state and its DAT record structures, allocated once.
struct Encoder {
    dat_encode_t* s = static_cast<dat_encode_t*>(std::calloc(1, sizeof(dat_encode_t)));
    void* slots[T01_DAT_SLOTS] = {};
    Encoder()
    {
        for (int i = 0; i < T01_DAT_SLOTS; ++i)
            if (i != SLOT_REC35 && dat_slot_record_size(i)) slots[i] = std::calloc(1, dat_slot_record_size(i));
    }
    dat_encode_t* start(uint8_t options, uint8_t mask)
    {
        freeDATEncodeState(s);
        initDATEncodeState(s);
        for (int i = 0; i < T01_DAT_SLOTS; ++i) s->datSlots[i] = slots[i];
        s->compressionMode = static_cast<uint8_t>((options & 7) % 6);
        s->level = static_cast<uint8_t>((options >> 3) & 3);
        s->compatibility = (options >> 5) & 1;
        if (options & 0x40) s->measurementInterval = s->positionInterval = 1.0f;
        s->scramble = options >> 7;
        s->systemExclusionMask = mask;
        s->outputFunction = touch;
        s->outputArgument = nullptr;
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Encoder encoder;
    static uint8_t buffer[DAT_READ_BUFFER];
    if (size < 2) return 0;
    dat_encode_t* s = encoder.start(data[0], data[1]);
    FILE* f = fmemopen(const_cast<uint8_t*>(data + 2), size - 2, "rb");
    if (!f) return 0;
    for (;;) {
        int16_t type = 0;
        uint8_t status = 0;
        const int32_t length = datReadNextRecordIntoBuffer(buffer, sizeof buffer, &type, f, &status);
        if (length < 0) break;
        status = 0;
        processDATRecord(s, buffer, static_cast<size_t>(length), &status);
    }
    std::fclose(f);
    uint8_t status = 0;
    finalizeDATProcessing(s, &status);
    return 0;
}
