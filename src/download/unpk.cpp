#include "download/unpk.h"

namespace {

int16_t WriteError;

constexpr size_t kGatherBytes = 512 * 1024;  // two writes of the file each (a stdio buffer fill, then the rest)
uint8_t Gather[kGatherBytes];

size_t write_through(const void* data, size_t size, size_t count, FILE* file)
{
    if (WriteError || !file) return 0;
    size_t n = fwrite_unlocked(data, size, count, file);  // one converting thread per stream
    if (n != count) WriteError = 15;
    return n;
}

}  // namespace

UnpkGather unpk_gather = {Gather, kGatherBytes, 0, nullptr};

size_t unpk_fwrite(const void* data, size_t size, size_t count, FILE* file)
{
    unpk_flush();
    return write_through(data, size, count, file);
}

void unpk_flush()
{
    UnpkGather& g = unpk_gather;
    if (g.used == 0) return;
    const size_t n = g.used;
    g.used = 0;
    write_through(g.data, 1, n, g.file);
}

uint8_t* unpk_reserve_slow(FILE* file, size_t n)
{
    UnpkGather& g = unpk_gather;
    if (!file || n > g.cap) return nullptr;
    if (file != g.file || g.cap - g.used < n) {
        unpk_flush();
        g.file = file;
    }
    return g.data + g.used;
}

void unpk_commit_slow(FILE* file, const uint8_t* p, size_t n)
{
    // Something reached the stream between the reservation and now: the
    // record follows it directly (the gathered bytes before p go first).
    unpk_fwrite(p, 1, n, file);
}

void unpk_forget(FILE* file)
{
    UnpkGather& g = unpk_gather;
    if (file != g.file) return;
    g.used = 0;
    g.file = nullptr;
}

int16_t unpk_write_error() { return WriteError; }
void unpk_reset_write_error()
{
    WriteError = 0;
    unpk_gather.used = 0;
    unpk_gather.file = nullptr;
}
