// Bounded output appender of the conversion writers (RINEX observation and
// navigation text, BINEX, position XML and diagnostics, KML/KMZ, zip pieces,
// the re-packed T01 stream). The capacity travels with the output position:
// a write that does not fit is dropped whole and latches `overflow`, so
// nothing is ever written past the end. Writers just append; the record
// dispatch drops the whole output of a record whose writes overflowed and
// reports status 15 (T01_REFUSED_RECORD).
//
// Binary fields come from g17::ByteWriter (u8, be16..be64, le16..le64,
// befloat, bedouble, bytes, zeros, reserve); this adds text, in-place filling
// and the moves the writers need.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "t01/bytes.h"

struct ConvertOut : g17::ByteWriter {
    ConvertOut() = default;
    ConvertOut(void* d, size_t capacity, size_t length = 0) : g17::ByteWriter(d, capacity) { pos = length; }

    // Bytes written so far.
    size_t length() const { return pos; }
    uint8_t* begin() const { return data; }

    // A NUL-terminated text without its NUL, or n bytes of text.
    void text(const char* s);
    void text(const char* s, size_t n) { bytes(s, n); }
    // printf-style text: all of it, or nothing.
    void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void vformat(const char* fmt, va_list args);
    // n copies of c (column padding).
    void fill(char c, size_t n);

    // The free space behind the output, for a writer that fills bytes itself
    // (a compressor, a formatter); commit(n) then counts n of them.
    uint8_t* tail() const { return data + pos; }
    void commit(size_t n);
    // Moves the output from `at` on up by n bytes and puts src in the gap.
    void insert(size_t at, const void* src, size_t n);
    // Forgets what was written after `mark` and clears the overflow latch.
    void rewind(size_t mark);
    // The bytes written after `mark`, for a writer that puts out a piece whole
    // or not at all: after an overflow they are forgotten (the latch stays)
    // and the result is 0.
    size_t whole_since(size_t mark);
};
