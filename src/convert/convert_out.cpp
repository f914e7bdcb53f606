// Bounded output appender of the conversion writers.
#include "convert/convert_out.h"

#include <cstdio>
#include <cstring>
#include <string>

// Appends at `pos` and latches `overflow` when a write does not fit; formatting, commit() and
// insert() then refuse work until rewind() clears the latch. Writers take length() as a mark
// first, so that rewind() or whole_since() can take a partial piece back.
void ConvertOut::text(const char* s) { bytes(s, std::strlen(s)); }

void ConvertOut::format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vformat(fmt, args);
    va_end(args);
}

void ConvertOut::vformat(const char* fmt, va_list args)
{
    if (overflow || !data) {
        overflow = true;
        return;
    }
    // The first vsnprintf uses up `args`; the second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const size_t free = room();
    // vsnprintf needs one byte for its NUL: a text that fills the room
    // exactly is formatted once more elsewhere.
    const int n = std::vsnprintf(reinterpret_cast<char*>(data + pos), free, fmt, args);
    if (n >= 0 && static_cast<size_t>(n) < free) {
        pos += static_cast<size_t>(n);
    } else if (n >= 0 && static_cast<size_t>(n) == free) {
        // With 5 bytes free, "hello" returns 5 but lands as "hell" and a NUL; the 6-byte string
        // holds it whole.
        std::string whole(free + 1, '\0');
        std::vsnprintf(whole.data(), whole.size(), fmt, again);
        bytes(whole.data(), free);
    } else {
        overflow = true;
    }
    va_end(again);
}

void ConvertOut::fill(char c, size_t n)
{
    if (uint8_t* p = reserve(n)) std::memset(p, c, n);
}

void ConvertOut::commit(size_t n)
{
    if (overflow || n > room())
        overflow = true;
    else
        pos += n;
}

void ConvertOut::insert(size_t at, const void* src, size_t n)
{
    if (overflow || at > pos || n > room()) {
        overflow = true;
        return;
    }
    // The ranges may overlap: with pos 10, at 4, n 3, bytes 4 to 9 move to 7 to 12.
    std::memmove(data + at + n, data + at, pos - at);
    std::memcpy(data + at, src, n);
    pos += n;
}

void ConvertOut::rewind(size_t mark)
{
    // A mark beyond `pos` must not count unwritten bytes as output.
    if (mark < pos) pos = mark;
    overflow = false;
}

size_t ConvertOut::whole_since(size_t mark)
{
    if (!overflow) return pos > mark ? pos - mark : 0;
    if (mark < pos) pos = mark;
    return 0;
}
