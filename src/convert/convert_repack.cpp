// Re-packed T01 stream (output type 18): a header packet, then kind-5 packets
// of stored records (no STX, sum or ETX), each packet the bzip2 stream of at
// most 31,999 stored bytes. Compact records 27 are expanded and compressed
// again with the handle's own record-27 history; every other record travels
// in its stored form as it came, compact ones included, so that each codec's
// history stays whole.
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "convert/convert_internal.h"
#include "t01/t0x_reader.h"

namespace {

constexpr uint8_t kHeaderTag = 1;
constexpr int kBlockSize100k = 1;
constexpr int kWorkFactor = 30;

// Appends one framed record in stored form; the area leaves as a packet
// first when the record would take it past the limit. A record that cannot
// be stored (its length does not fit the stored form's length field) is left
// out with status 15; one whose packet failed to compress waits with it.
void append(ConvertBuffer* cb, ConvertOut* out, const uint8_t* frame, uint32_t framed)
{
    uint8_t* at = cb->repack + cb->repackFill;  // the area keeps room for one record past the limit
    const uint32_t stored = t0x_put_stored_record(at, frame, framed);
    if (!stored) {
        cb->status = T01_REFUSED_RECORD;
        return;
    }
    if (cb->repackFill + stored > T0X_REPACK_LIMIT) {
        if (!compressT01(cb, out)) return;
        std::memmove(cb->repack, at, stored);
    }
    cb->repackFill += stored;
}

// The rebuilt record 27 of the compact record in cb->record, compressed again
// into cb->record; 0 when nothing came out (a bad record, or an epoch
// dropped by the interval).
uint32_t recompress_rec27(ConvertBuffer* cb)
{
    r27_output_config_t plain{};  // the expanders hand back the plain record whatever the output mode
    plain.intervalMs = cb->rinex.expand.intervalMs;
    plain.verify = cb->rinex.expand.verify;
    uint32_t tow = 0;
    const uint16_t length = expand_rec27(cb, &plain, &tow);
    if (!length) return 0;
    uint16_t compact = 0;
    if (t01_compress_r27_core(cb->scratch.buf, length, cb->record.buf, sizeof cb->record.buf, &compact,
                              cb->r27Compress, &cb->r27LastFullMs, tow, 0, 0, 0, 0) != R27_OK)
        return 0;
    cb->record.count = compact;
    cb->recordExtent = std::max(cb->recordExtent, compact);
    return compact;
}

}  // namespace

void repack_record(ConvertBuffer* cb, ConvertOut* out)
{
    if (cb->rinex.headerPending[HDR_FIRST]) {
        if (cb->repackFill) compressT01(cb, out);  // the stream before a header packet goes ahead of it
        createZipT01Header(out, kHeaderTag);
        if (out->ok()) cb->rinex.headerPending[HDR_FIRST] = 0;
    }
    const uint8_t type = cb->record.buf[2];
    if (type >= 36 && type <= 39) {
        if (const uint32_t compact = recompress_rec27(cb)) append(cb, out, cb->record.buf, compact);
        return;
    }
    append(cb, out, cb->record.buf, cb->record.count);
}

uint32_t compressT01(ConvertBuffer* cb, ConvertOut* out)
{
    if (!cb->repackFill) return 0;
    const size_t room = out->ok() ? out->room() : 0;
    if (room <= T0X_PACKET_HEAD_BYTES) {
        cb->status = T01_BZIP2_ERROR;
        return 0;
    }
    uint8_t* packet = out->tail();
    unsigned int length = static_cast<unsigned int>(std::min<size_t>(room - T0X_PACKET_HEAD_BYTES, 0xFFFFFF));
    const int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packet + T0X_PACKET_HEAD_BYTES), &length,
                                            reinterpret_cast<char*>(cb->repack), cb->repackFill, kBlockSize100k, 0,
                                            kWorkFactor);
    if (rc != BZ_OK) {  // no packet; the stored records wait for the next try
        cb->status = T01_BZIP2_ERROR;
        return 0;
    }
    t0x_put_packet_head(packet, PACKET_BZIP2_PACKED, length);
    out->commit(T0X_PACKET_HEAD_BYTES + length);
    cb->repackFill = 0;
    return T0X_PACKET_HEAD_BYTES + length;
}

void createZipT01Header(ConvertOut* out, uint8_t tag)
{
    if (uint8_t* p = out->reserve(T0X_HEADER_PACKET_BYTES)) t0x_put_header_packet(p, tag);
}
