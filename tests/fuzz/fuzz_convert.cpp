// Conversion interface fed in random chunks: byte 0 picks the input kind
// (bit 0: packets, else legacy), whether the caller clears each status (bit
// 1), the output mode (bits 2-3) and the output type (bits 4-7, from the
// list below); byte 1 the pending buffer's capacity (bits 0-2, from the list
// below) and the RINEX version (bits 3-4);
// bytes 2 and 3 seed the chunk sizes; the rest is the stream. A small
// pending buffer is allocated to exactly its capacity, so a write past it is
// a report; the large one and the handle are kept between inputs.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/convert_buffer.h"
#include "t01/huffman.h"

namespace {

constexpr uint8_t kOutputTypes[16] = {18, 2, 1, 3, 4, 5, 7, 9, 10, 11, 13, 15, 16, 19, 20, 21};
constexpr uint32_t kCapacities[8] = {0, 3, 4, 11, 64, 700, 4096, T0X_PACKET_MAX + 70000};

int discard(void*, const uint8_t* bytes, int32_t count, int32_t*)
{
    // Touch the bytes handed over: they must all lie in readable memory.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int once = (HuffmanInit(), 0);
    (void)once;
    if (size < 4) return 0;
    const uint8_t kind = (data[0] & 1) ? T0X_IN_PACKETS5 : T0X_IN_LEGACY;
    const bool clear = (data[0] & 2) != 0;
    const uint8_t mode = static_cast<uint8_t>((data[0] >> 2) & 3);
    const uint8_t outputType = kOutputTypes[data[0] >> 4];
    const uint32_t capacity = kCapacities[data[1] & 7];
    static constexpr uint16_t kVersions[4] = {211, 212, 300, 302};
    const uint16_t version = kVersions[(data[1] >> 3) & 3];
    uint32_t seed = static_cast<uint32_t>(data[2]) << 8 | data[3];
    data += 4;
    size -= 4;

    static auto* cb = static_cast<ConvertBuffer*>(std::calloc(1, sizeof(ConvertBuffer)));
    static std::vector<uint8_t> large(kCapacities[7]);
    std::vector<uint8_t> small(capacity < 65536 ? capacity : 0);
    std::memset(cb, 0, sizeof *cb);
    initConvertBuffer(cb);
    cb->pending = capacity == 0 ? nullptr : capacity < 65536 ? small.data() : large.data();
    cb->pendingCapacity = capacity;
    cb->rinex.expand.mode = mode;
    cb->rinex.versionCode = version;
    rinex_config_obs_fields(&cb->rinex);
    size_t pos = 0;
    for (bool first = true; pos < size; first = false) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = seed >> 16;
        size_t n = (r & 0x8000) ? 1 + r % 24 : 1 + r % 5000;
        if (first && (r & 1)) n += 20;
        if (n > size - pos) n = size - pos;
        decompressT0x(cb, data + pos, static_cast<uint16_t>(n), nullptr, discard, kind, outputType);
        pos += n;
        if (cb->pendingFill > capacity) std::abort();
        if (clear) cb->status = 0;
    }
    closeT0xConvert(cb, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, outputType, discard);
    freeConvertBuffer(cb);
    return 0;
}
