// The DAT writer's write latch: every DAT record write goes through
// unpk_fwrite or the gathering below; the first short write latches error 15
// and every later write of the download is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

size_t unpk_fwrite(const void* data, size_t size, size_t count, FILE* file);
// 0, or 15 after a short write.
int16_t unpk_write_error();
// A new download: no error, nothing gathered.
void unpk_reset_write_error();

// Records are gathered for one stream and reach it in large blocks. A writer
// builds a record in place at unpk_reserve (n bytes of room, null when n is
// larger than the gathering holds) and hands it over with unpk_commit. Any
// other write through unpk_fwrite writes the gathered bytes first; whoever
// asks the stream for its position, moves it, flushes or closes it calls
// unpk_flush first.

// The gathering: data[0, used) not yet written to `file`.
struct UnpkGather {
    uint8_t* data;
    size_t cap, used;
    FILE* file;
};
extern UnpkGather unpk_gather;
uint8_t* unpk_reserve_slow(FILE* file, size_t n);
void unpk_commit_slow(FILE* file, const uint8_t* p, size_t n);

// Room for a record of up to n bytes for `file`; what was gathered for
// another stream, or fills the room, is written first.
inline uint8_t* unpk_reserve(FILE* file, size_t n)
{
    UnpkGather& g = unpk_gather;
    if (file && file == g.file && n <= g.cap - g.used) return g.data + g.used;
    return unpk_reserve_slow(file, n);
}
// Adds the n bytes at p (from unpk_reserve for `file`) to the gathered bytes.
inline void unpk_commit(FILE* file, const uint8_t* p, size_t n)
{
    UnpkGather& g = unpk_gather;
    if (file == g.file && p == g.data + g.used && n <= g.cap - g.used) {
        g.used += n;
        return;
    }
    unpk_commit_slow(file, p, n);
}
// Writes the gathered bytes to their stream.
void unpk_flush();
// Drops the bytes gathered for `file` (a stream abandoned unfinished).
void unpk_forget(FILE* file);
