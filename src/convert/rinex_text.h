// Text helpers shared by the RINEX observation and navigation writers.
#pragma once

#include <cstddef>
#include <cstdint>

// Month texts of header dates, "JAN" to "DEC".
extern const char* const HeaderMonths[12];

// Signed decimal integers: writes the digits and a terminating NUL into
// `text` (room for 12 or 21 bytes) and returns the number of characters.
int modp_itoaS32(int32_t value, char* text);
int modp_itoaS64(int64_t value, char* text);
// Reverses the characters from `first` to `last`, both included.
void strreverse(char* first, char* last);
// Removes the spaces at the end of buffer[0..*length), walking back over
// newlines (kept) and stopping at any other character or at the buffer's
// second character.
void removeTrailingSpace(char* buffer, size_t* length);
