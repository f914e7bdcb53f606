// Re-packed T01 stream (output type 18): a header packet, then kind-5 packets
// of stored records (no STX, sum or ETX), each packet the bzip2 stream of at
// most 31,999 stored bytes. Compact records 27 are expanded and compressed
// again with the handle's own record-27 history; every other record travels
// in its stored form as it came, compact ones included, so that each codec's
// history stays whole.
//
// The stream carries only what the other outputs would take. Each record
// comes here after the key wait, as it comes to them; a compact record is
// rebuilt by its expander first (in a legacy stream its carried sum tested)
// and one that does not rebuild is a loss, not copied. After a loss the
// re-packed stream starts anew: the records before it leave in a packet of
// their own, a header packet follows, and the record-27 compressor starts
// from nothing, so that no record behind the loss is coded against one
// before it. Every family then resumes at its key record.
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "convert/convert_internal.h"
#include "rec35/rec35_transport.h"
#include "t01/r11_codec.h"
#include "t01/r17_gen1.h"
#include "t01/r17_gen2.h"
#include "t01/r25_codec.h"
#include "t01/r29_codec.h"
#include "t01/r40_codec.h"
#include "t01/t0x_reader.h"

namespace {

constexpr uint8_t kHeaderTag = 1;
constexpr int kBlockSize100k = 1;
constexpr int kWorkFactor = 30;
constexpr uint8_t kEtx = 0x03;

// Writes one framed record in stored form behind the re-pack area's fill
// (the area keeps room for one record past the limit). A record the stored
// form cannot carry (its length does not fit the stored form's length field)
// is left out with status 15, a loss for its family; 0 then.
uint32_t store(ConvertBuffer* cb, const uint8_t* frame, uint32_t framed)
{
    const uint32_t stored = t0x_put_stored_record(cb->repack + cb->repackFill, frame, framed);
    if (!stored) {
        cb->status = T01_REFUSED_RECORD;
        convert_note_loss(cb, cb->packetAt);
    }
    return stored;
}

// Adds the record store() wrote to the area; the area leaves as a packet
// first when the record would take it past the limit. A record whose packet
// failed to compress waits with it.
void place(ConvertBuffer* cb, ConvertOut* out, uint32_t stored)
{
    if (cb->repackFill + stored > T0X_REPACK_LIMIT) {
        const uint8_t* at = cb->repack + cb->repackFill;
        if (!compressT01(cb, out)) return;
        std::memmove(cb->repack, at, stored);
    }
    cb->repackFill += stored;
    cb->repackWritten = 1;
}

// Frame length of a record an expander rebuilt, from its head as the download
// reader takes it: record 29 with byte 3 as the high byte, record 117 (a
// record 17 of more than 255 bytes) past 256, the others byte 1.
uint32_t rebuilt_length(const uint8_t* b)
{
    switch (b[2]) {
    case 29: return b[1] + 256u * b[3];
    case 117: return b[1] + 256u;
    default: return b[1];
    }
}

// Rebuilds the compact record in cb->record (other than record 27) with its
// expander into cb->scratch and checks the frame as the download reader
// does: its length, its ETX and, in a legacy stream, the sum it carries.
// False, the loss noted, when it does not rebuild whole; a plain record is
// taken as it is (the legacy stream's frame assembler tested its sum).
bool rebuilds_whole(ConvertBuffer* cb)
{
    const t01_record_buf_t& rec = cb->record;
    uint8_t* out = cb->scratch.buf;
    const size_t room = sizeof cb->scratch.buf;
    const int verify = cb->legacyStream;
    uint8_t status = 0;
    uint16_t length = 0;
    bool ok = false;
    switch (rec.buf[2]) {
    case 41: ok = t01_expand_r40(&cb->r40, rec.buf, sizeof rec.buf, out, room); break;
    case 54: ok = t01_expand_r11(&cb->r11, rec.buf, sizeof rec.buf, out, room, &status, verify); break;
    case 55: ok = t01_expand_r11_orig(&cb->r11, rec.buf, sizeof rec.buf, out, room, &status, verify); break;
    case 56: ok = t01_expand_r29(&cb->r29, rec.buf, sizeof rec.buf, out, room, &length, &status) == 0; break;
    case 57: ok = t01_expand_r29_orig(&cb->r29, rec.buf, sizeof rec.buf, out, room, &length, &status) == 0; break;
    case 66: case 74: ok = expand_r17(&cb->r17Gen1, rec.buf, sizeof rec.buf, out, room, &status, verify); break;
    case 67: case 75:
        ok = expand_r17_original(&cb->r17Gen1, rec.buf, sizeof rec.buf, out, room, &status, verify);
        break;
    case 68: case 76: ok = t01_expand_r17(&cb->r17, rec.buf, sizeof rec.buf, out, room, &status, verify); break;
    case 69: case 77: ok = t01_expand_r17_orig(&cb->r17, rec.buf, sizeof rec.buf, out, room, &status, verify); break;
    case 84: case 85: case 86: ok = t01_expand_r25(&cb->r25, rec.buf, sizeof rec.buf, out, room); break;
    default: return true;
    }
    if (ok) {
        const uint32_t n = rebuilt_length(out);
        ok = n >= 6 && n <= room && out[n - 1] == kEtx && (!verify || t01_frame_sum_ok(out, n));
    }
    if (!ok) convert_record_refused(cb);
    return ok;
}

// A record 30 of sub-type 0 marks a restart of the receiver's first-generation
// record-17 compressor; the first one of the stream is its start.
void take_rec30(ConvertBuffer* cb)
{
    if (cb->record.buf[3] != 0) return;
    if (!cb->rec30Seen) {
        cb->rec30Seen = 1;
        return;
    }
    expand_r17_init(&cb->r17Gen1);
    t01_key_wait_restarted(&cb->keyWait, KEY_R17_GEN1);
}

// Pieces of record 35 wait in stored form until the record they carry
// decodes: one the other outputs drop (a piece refused, a delta record
// waiting for its key, a record that does not decode) is not copied, lest a
// reader of the re-packed stream decode it against a history that lacks the
// records lost before it. A whole record in one piece goes straight out.
void repack_piece(ConvertBuffer* cb, ConvertOut* out, int rec35)
{
    const uint8_t kind = (cb->record.buf[3] >> 4) & 3;
    if (kind == REC35_KIND_WHOLE || kind == REC35_KIND_FIRST) cb->rec35HeldFill = 0;  // a record starts
    if (rec35 < 0) {
        cb->rec35HeldFill = 0;
        return;
    }
    const uint32_t stored = store(cb, cb->record.buf, cb->record.count);
    if (!stored) {
        cb->rec35HeldFill = 0;
        return;
    }
    if (rec35 == 35 && !cb->rec35HeldFill) {
        place(cb, out, stored);
        return;
    }
    const uint32_t need = cb->rec35HeldFill + 2 + stored;
    if (need > cb->rec35HeldRoom) {
        const uint32_t room = std::max(need, 2 * cb->rec35HeldRoom);
        auto* grown = static_cast<uint8_t*>(std::realloc(cb->rec35Held, room));
        if (!grown) {  // no memory: the record is lost
            cb->rec35HeldFill = 0;
            cb->status = T01_REFUSED_RECORD;
            convert_note_loss(cb, cb->packetAt);
            return;
        }
        cb->rec35Held = grown;
        cb->rec35HeldRoom = room;
    }
    uint8_t* at = cb->rec35Held + cb->rec35HeldFill;
    at[0] = static_cast<uint8_t>(stored >> 8);
    at[1] = static_cast<uint8_t>(stored);
    std::memcpy(at + 2, cb->repack + cb->repackFill, stored);
    cb->rec35HeldFill = need;
    if (rec35 != 35) return;
    for (uint32_t pos = 0; pos < cb->rec35HeldFill;) {
        const uint32_t n = static_cast<uint32_t>(cb->rec35Held[pos] << 8 | cb->rec35Held[pos + 1]);
        std::memcpy(cb->repack + cb->repackFill, cb->rec35Held + pos + 2, n);
        place(cb, out, n);
        pos += 2 + n;
    }
    cb->rec35HeldFill = 0;
}

// After a loss the stream starts anew (see the top of this file). Nothing
// written since the last header packet: only the compressor restarts.
void start_after_loss(ConvertBuffer* cb, ConvertOut* out)
{
    if (cb->repackLosses == cb->losses) return;
    cb->repackLosses = cb->losses;
    t01_init_r27(cb->r27Compress);
    cb->r27LastFullMs = 0;
    if (!cb->repackWritten) return;
    if (cb->repackFill && !compressT01(cb, out)) return;  // the records wait: no header in front of them
    createZipT01Header(out, kHeaderTag);
    if (out->ok()) cb->repackWritten = 0;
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

void repack_restart(ConvertBuffer* cb)
{
    t01_init_r11(&cb->r11);
    expand_r17_init(&cb->r17Gen1);
    t01_init_r17(&cb->r17);
    t01_init_r25(&cb->r25);
    t01_init_r40(&cb->r40);
    cb->rec30Seen = 0;
    cb->rec35HeldFill = 0;
}

void repack_init(ConvertBuffer* cb)
{
    t01_init_r27(cb->r27Compress);
    cb->r27LastFullMs = 0;
    repack_restart(cb);
    cb->losses = cb->repackLosses = 0;
    cb->repackWritten = 0;
}

void repack_record(ConvertBuffer* cb, ConvertOut* out, int rec35)
{
    if (cb->rinex.headerPending[HDR_FIRST]) {
        if (cb->repackFill) compressT01(cb, out);  // the stream before a header packet goes ahead of it
        createZipT01Header(out, kHeaderTag);
        if (out->ok()) cb->rinex.headerPending[HDR_FIRST] = 0;
    }
    start_after_loss(cb, out);
    const uint8_t type = cb->record.buf[2];
    if (type == 35) {
        repack_piece(cb, out, rec35);
        return;
    }
    cb->rec35HeldFill = 0;  // another record inside a record 35 ends it
    if (type >= 36 && type <= 39) {
        if (const uint32_t compact = recompress_rec27(cb))
            if (const uint32_t stored = store(cb, cb->record.buf, compact)) place(cb, out, stored);
        return;
    }
    const uint32_t stored = store(cb, cb->record.buf, cb->record.count);
    if (!stored || !rebuilds_whole(cb)) return;
    if (type == 30) take_rec30(cb);
    place(cb, out, stored);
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
