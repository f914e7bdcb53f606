// XML character data from outside text.
#include "convert/xml_text.h"

#include <cstdint>

namespace {

// Length of the valid UTF-8 sequence at s (n bytes left) that encodes a
// character XML 1.0 allows beyond ASCII, or 0.
size_t utf8_char(const uint8_t* s, size_t n)
{
    const uint8_t b = s[0];
    size_t len;
    uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (len > n) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (s[i] & 0x3F);
    }
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF) return 0;              // overlong or beyond Unicode
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;  // not XML characters
    return len;
}

}  // namespace

void xml_escaped(ConvertOut* out, const char* text, size_t maxBytes)
{
    if (!text) return;
    size_t n = 0;
    while (n < maxBytes && text[n]) ++n;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    for (size_t i = 0; i < n;) {
        const uint8_t b = s[i];
        switch (b) {
        case '&': out->text("&amp;"); break;
        case '<': out->text("&lt;"); break;
        case '>': out->text("&gt;"); break;
        case '"': out->text("&quot;"); break;
        case '\'': out->text("&apos;"); break;
        default:
            if (b >= 0x20 && b < 0x7F) {
                out->u8(b);
            } else if (const size_t len = b >= 0x80 ? utf8_char(s + i, n - i) : 0) {
                out->bytes(s + i, len);
                i += len;
                continue;
            }
            break;  // control bytes and broken sequences are dropped
        }
        ++i;
    }
}
