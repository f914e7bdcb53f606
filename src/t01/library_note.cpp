/*
 * Sends a printf-style message to standard error, adding no newline.
 */
#include "t01/library_note.h"

#include <cstdarg>
#include <cstdio>

void library_note(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
