// rec35_buffer: the growable byte buffer of the record-35 code.
#include <cstdlib>
#include <cstring>

#include "rec35/rec35_transport.h"

// Grows, frees and copies a byte buffer; growth keeps the contents and `length`, and copying
// relies on it for room and for refusing a null destination.
uint8_t reallocate_rec35_buffer(rec35_buffer* buf, int64_t requested, uint8_t* err)
{
    *err = 0;
    if (!buf) {
        *err = 17;
        return *err;
    }
    if (requested < 0 || requested <= static_cast<int64_t>(buf->capacity)) return *err;
    if (requested > static_cast<int64_t>(UINT32_MAX)) {
        *err = 17;
        return *err;
    }
    // Held apart from buf->data because a failed realloc leaves the old block allocated and still
    // owned by buf.
    void* grown = std::realloc(buf->data, static_cast<size_t>(requested));
    if (!grown) {
        *err = 17;
        return *err;
    }
    buf->data = static_cast<uint8_t*>(grown);
    buf->capacity = static_cast<uint32_t>(requested);
    return *err;
}

// Leaves *err untouched, so a code set before cleanup is still returned.
uint8_t free_rec35_buffer(rec35_buffer* buf, uint8_t* err)
{
    if (buf) {
        std::free(buf->data);
        buf->data = nullptr;
        buf->capacity = 0;
        buf->length = 0;
    }
    return *err;
}

uint8_t copy_rec35_buffer(rec35_buffer* dst, const rec35_buffer* src, uint8_t* err)
{
    if (!src) {
        *err = 17;
        return *err;
    }
    if (reallocate_rec35_buffer(dst, src->length, err)) return *err;
    // An empty source skips memcpy, as either data pointer may then be null.
    if (src->length) std::memcpy(dst->data, src->data, src->length);
    dst->length = src->length;
    return *err;
}
