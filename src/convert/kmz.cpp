// KMZ entries: the end of the document entry, and the legend and arrow
// image entries.
#include <cstdio>

#include "convert/kml.h"
#include "convert/kmz_images.h"

namespace {

void hand_on(ConvertBuffer* cb, void* user, t0x_output_fn output, const uint8_t* bytes, uint32_t n)
{
    if (n && output) output(user, bytes, static_cast<int32_t>(n), &cb->status);
}

// A whole entry of `data` into `out`: local header (GPS second 0), deflated
// data, descriptor. Returns its length; on failure `out` keeps nothing of it
// and its overflow latch is set.
uint32_t whole_entry(ZipWriter* zw, ZipRecord* entry, const char* name, const uint8_t* data, uint32_t size,
                     ConvertOut* out)
{
    std::snprintf(entry->name, sizeof entry->name, "%s", name);
    const size_t mark = out->length();
    uint32_t offset = 0;
    int r = initZipRecord(zw, entry, out, &offset, 0);
    for (uint32_t left = size; left && r == Z_OK;) {
        const uint32_t before = left;
        r = zipData(zw, entry, data + (size - left), &left);
        out->bytes(zw->buffer, zw->ready);
        if (left == before && !zw->ready) break;
    }
    while (r == Z_OK) {
        r = flushZip(zw);
        out->bytes(zw->buffer, zw->ready);
    }
    if (r != Z_STREAM_END || !closeZipRecord(zw, entry, out)) out->overflow = true;
    return static_cast<uint32_t>(out->whole_since(mark));
}

}  // namespace

void closeZipEntry(ConvertBuffer* cb, ConvertOut* scratch, void* user, ZipRecord* entry, ZipWriter* zw,
                   uint8_t* documentEntry, t0x_output_fn output)
{
    hand_on(cb, user, output, cb->output, cb->outputLength);  // deflated by the caller into the open entry
    if (documentEntry) *documentEntry = 0;
    int r = Z_OK;
    while (r == Z_OK) {
        r = flushZip(zw);
        hand_on(cb, user, output, zw->buffer, zw->ready);
    }
    if (r != Z_STREAM_END) {
        cb->status = ZIP_DEFLATE_FAILED;
        deflateEnd(&zw->stream);
        return;
    }
    const size_t mark = scratch->length();
    if (!closeZipRecord(zw, entry, scratch)) {
        cb->status = ZIP_REFUSED;
        return;
    }
    hand_on(cb, user, output, scratch->begin() + mark, static_cast<uint32_t>(scratch->length() - mark));
}

uint32_t createKMZLogo(ZipWriter* zw, ZipRecord* entry, ConvertOut* out)
{
    return whole_entry(zw, entry, "legend.png", CorvaneKalmanLegend, CorvaneKalmanLegendSize, out);
}

uint32_t createKMZArrow(ZipWriter* zw, ZipRecord* entry, ConvertOut* out)
{
    return whole_entry(zw, entry, "Arrow.png", Arrow, ArrowSize, out);
}
