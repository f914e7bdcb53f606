// Text from outside the library (station, spot and document names) as XML
// character data: markup characters escaped, bytes that XML 1.0 or UTF-8
// cannot carry dropped.
#pragma once

#include <cstddef>

#include "convert/convert_out.h"

// Appends at most `maxBytes` bytes of `text` (up to its first NUL): '&', '<',
// '>', '"' and '\'' as entities, control bytes and bytes that do not form a
// valid UTF-8 character of XML 1.0 dropped. Usable in attributes and content.
void xml_escaped(ConvertOut* out, const char* text, size_t maxBytes);
