#include "download/unpk.h"

namespace {

int16_t WriteError;

// Gathered records: Gather[0, GatherUsed) not yet written to GatherFile.
constexpr size_t kGatherBytes = 128 * 1024;
uint8_t Gather[kGatherBytes];
size_t GatherUsed;
FILE* GatherFile;

size_t write_through(const void* data, size_t size, size_t count, FILE* file)
{
    if (WriteError || !file) return 0;
    size_t n = fwrite_unlocked(data, size, count, file);  // one converting thread per stream
    if (n != count) WriteError = 15;
    return n;
}

}  // namespace

size_t unpk_fwrite(const void* data, size_t size, size_t count, FILE* file)
{
    unpk_flush();
    return write_through(data, size, count, file);
}

void unpk_flush()
{
    if (GatherUsed == 0) return;
    const size_t n = GatherUsed;
    GatherUsed = 0;
    write_through(Gather, 1, n, GatherFile);
}

uint8_t* unpk_reserve(FILE* file, size_t n)
{
    if (!file || n > kGatherBytes) return nullptr;
    if (file != GatherFile || kGatherBytes - GatherUsed < n) {
        unpk_flush();
        GatherFile = file;
    }
    return Gather + GatherUsed;
}

void unpk_commit(FILE* file, const uint8_t* p, size_t n)
{
    if (file == GatherFile && p == Gather + GatherUsed && n <= kGatherBytes - GatherUsed) {
        GatherUsed += n;
        return;
    }
    // Something reached the stream between the reservation and now: the
    // record follows it directly (the gathered bytes before p go first).
    unpk_fwrite(p, 1, n, file);
}

void unpk_forget(FILE* file)
{
    if (file != GatherFile) return;
    GatherUsed = 0;
    GatherFile = nullptr;
}

int16_t unpk_write_error() { return WriteError; }
void unpk_reset_write_error()
{
    WriteError = 0;
    GatherUsed = 0;
    GatherFile = nullptr;
}
