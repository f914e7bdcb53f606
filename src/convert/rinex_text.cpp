/*
 * Builds numeric and header text in place in caller-owned buffers. The integer writers take the
 * sign off first, emit digits lowest first and turn them round with strreverse.
 */
#include "convert/rinex_text.h"

#include <cstring>

const char* const HeaderMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

void strreverse(char* first, char* last)
{
    while (first < last) {
        const char c = *first;
        *first++ = *last;
        *last-- = c;
    }
}

namespace {

// Digits are produced backwards from the unsigned magnitude (no overflow for
// the most negative value), then reversed.
template <typename U>
int write_signed(bool negative, U magnitude, char* text)
{
    char* p = text;
    // The test comes after the first digit, so 0 still yields "0". For -120 the buffer holds
    // "021-" before the reversal and "-120" after it.
    do {
        *p++ = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative) *p++ = '-';
    *p = '\0';
    strreverse(text, p - 1);
    return static_cast<int>(p - text);
}

}  // namespace

int modp_itoaS32(int32_t value, char* text)
{
    // Negating in unsigned arithmetic keeps INT32_MIN defined: its magnitude is 2147483648, which
    // int32_t cannot hold.
    const uint32_t m = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return write_signed(value < 0, m, text);
}

int modp_itoaS64(int64_t value, char* text)
{
    const uint64_t m = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return write_signed(value < 0, m, text);
}

void removeTrailingSpace(char* buffer, size_t* length)
{
    size_t n = *length;
    size_t i = n;
    while (i > 1) {
        const char c = buffer[i - 1];
        if (c == ' ') {
            // Closes the gap over the space, shifting down newlines already passed: "AB \n " with
            // length 5 becomes "AB\n" with length 3. No NUL is written; only *length marks the new
            // end.
            std::memmove(buffer + i - 1, buffer + i, n - i);
            --n;
        } else if (c != '\n') {
            break;
        }
        --i;
    }
    *length = n;
}
