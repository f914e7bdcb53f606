// The floor of a conversion to DAT: reads every byte of the input through
// stdio (each byte summed, so none is skipped) and writes as many bytes as
// the real DAT output holds, with the converter's I/O: the input read 64 KiB
// at a time with stdio's own buffer, the output written in 512 KiB blocks
// through the DAT file's small buffer. A conversion can do no less I/O than
// this.
//
// Usage: dat_floor INPUT OUTPUT BYTES
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "download/output_file.h"

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    FILE* in = std::fopen(argv[1], "rb");
    FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out) return 1;
    std::unique_ptr<char[]> out_buffer;
    give_stdio_buffer(out, out_buffer, GATHERED_BUFFER_BYTES);
    unsigned long long left = std::strtoull(argv[3], nullptr, 10);
    static uint8_t chunk[512 * 1024];
    uint64_t sum = 0;
    for (size_t n; (n = std::fread(chunk, 1, 64 * 1024, in)) > 0;)
        for (size_t i = 0; i < n; ++i) sum += chunk[i];
    // The output carries the sum, so the reading cannot be left out.
    for (size_t i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<uint8_t>(sum >> (8 * (i & 7)));
    while (left > 0) {
        const size_t n = left < sizeof chunk ? static_cast<size_t>(left) : sizeof chunk;
        if (std::fwrite(chunk, 1, n, out) != n) return 1;
        left -= n;
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
