// A file through the conversion interface, in 64 KB chunks, as the
// benchmarks' callers do; and the size of a file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/convert_buffer.h"

namespace bench {

inline int write_out(void* user, const uint8_t* bytes, int32_t count, int32_t*)
{
    std::fwrite(bytes, 1, static_cast<size_t>(count), static_cast<FILE*>(user));
    return 0;
}

// Converts `src` (input kind `inputKind`) into `out` as output `type` with
// RINEX 3.02 settings and the expansion mode `mode`. Returns the statuses the
// conversion raised (at most 254), or 255 when a file or the memory failed.
inline int convert_file(const std::string& src, const std::string& out, uint8_t inputKind, uint8_t type,
                        uint8_t mode)
{
    FILE* in = std::fopen(src.c_str(), "rb");
    FILE* o = std::fopen(out.c_str(), "wb");
    auto* cb = static_cast<ConvertBuffer*>(std::calloc(1, sizeof(ConvertBuffer)));
    if (!in || !o || !cb) return 255;
    std::vector<uint8_t> pending(T0X_PACKET_MAX + 2 * 65536);
    initConvertBuffer(cb);
    cb->pending = pending.data();
    cb->pendingCapacity = static_cast<uint32_t>(pending.size());
    cb->rinex.expand.mode = mode;
    cb->rinex.versionCode = 302;
    rinex_config_obs_fields(&cb->rinex);
    cb->headerTime = 2200u * 604800u;
    std::vector<uint8_t> chunk(65535);
    size_t n;
    int statuses = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) {
        decompressT0x(cb, chunk.data(), static_cast<uint16_t>(n), o, write_out, inputKind, type);
        if (cb->status) ++statuses, cb->status = 0;
    }
    closeT0xConvert(cb, nullptr, 0, o, 0, nullptr, nullptr, nullptr, type, write_out);
    freeConvertBuffer(cb);
    std::free(cb);
    std::fclose(in);
    return std::fclose(o) == 0 ? (statuses > 254 ? 254 : statuses) : 255;
}

inline long file_size(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

}  // namespace bench
