#include "download/unpk.h"

static int16_t WriteError;

size_t unpk_fwrite(const void* data, size_t size, size_t count, FILE* file)
{
    if (WriteError || !file) return 0;
    size_t n = fwrite_unlocked(data, size, count, file);  // one converting thread per stream
    if (n != count) WriteError = 15;
    return n;
}

int16_t unpk_write_error() { return WriteError; }
void unpk_reset_write_error() { WriteError = 0; }
