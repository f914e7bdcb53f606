// T01 record frame: length rules, byte sum, the kind-6 scramble, and the
// legacy frame assembler that cuts records out of a T00 or T01 byte stream.
//
// Frame: STX 0x02, length low byte, type, byte 3, payload, 16-bit byte sum of
// all preceding bytes, ETX 0x03. Compact types end with the sum of the record
// they expand to (not checked here) and most carry no ETX.
#include <cstring>
#include <initializer_list>

#include "t01/bytes.h"
#include "t01/t01_expand.h"
#include "t01/t0x_internal.h"
#include "t01/fields.h"
#include "t01/t0x_reader.h"

const uint8_t HeaderSyncPattern[6] = {0x01, 0xDF, 0x22, 0x9D, 0xBC, 0x4E};
const uint8_t gZipSyncPattern[6] = {0xC2, 0xEA, 0xB4, 0xD8, 0xBE, 0xF1};
const uint8_t HuffSyncPattern[6] = {0x77, 0x01, 0xEE, 0xA8, 0x9C, 0xCC};
const uint8_t NoCompSyncPattern[6] = {0xA1, 0x74, 0xF9, 0x60, 0x35, 0x99};
const uint8_t bZipSyncPattern[3] = {'B', 'Z', 'h'};

// Fixed mask of kind-6 bodies: byte i is XORed with mask[i mod 128].
const uint8_t munge_DataMask[128] = {
    0x88, 0xCA, 0x31, 0x75, 0x6D, 0x3A, 0xA5, 0x7D, 0xBD, 0x4A, 0x15, 0x15, 0xB1, 0xEA, 0x0E, 0x28,
    0x1D, 0xB8, 0x53, 0xE9, 0x89, 0xDD, 0xF5, 0x3E, 0x1F, 0xD8, 0xA8, 0xFA, 0xC7, 0x53, 0xB0, 0x1A,
    0x17, 0x8C, 0x4A, 0xE5, 0xF9, 0xE5, 0xC3, 0xF0, 0xDE, 0x66, 0xE2, 0x7D, 0x0F, 0xB0, 0x03, 0xC4,
    0xA5, 0x53, 0xE7, 0xC1, 0xB3, 0xE2, 0xE3, 0x74, 0x56, 0x85, 0xE7, 0xD6, 0x76, 0xD1, 0x12, 0xF1,
    0x51, 0x6B, 0x18, 0xA8, 0x2B, 0x4A, 0xCF, 0x70, 0x0A, 0xE3, 0xC7, 0xEA, 0x33, 0xF3, 0x18, 0x12,
    0x9A, 0x7E, 0x2B, 0x95, 0x29, 0x34, 0xB1, 0x86, 0x9E, 0xE3, 0xD7, 0xE2, 0x14, 0xAA, 0xC1, 0x29,
    0xAA, 0x46, 0xA3, 0x99, 0xDF, 0x99, 0x3D, 0xC0, 0x33, 0x88, 0x01, 0x75, 0xB7, 0x86, 0xF6, 0xDA,
    0x1A, 0xED, 0x99, 0x0F, 0xB1, 0x16, 0xC5, 0x5A, 0x29, 0x29, 0x37, 0xF5, 0x07, 0x8E, 0x54, 0x23,
};

void t0x_put_packet_head(uint8_t* out, uint8_t kind, uint32_t length)
{
    out[0] = kind;
    out[1] = static_cast<uint8_t>(length >> 16);
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
}

// Header packet: library version 8.63, two bytes, stream format 8.11, tag.
void t0x_put_header_packet(uint8_t* out, uint8_t tag, uint16_t middle)
{
    t0x_put_packet_head(out, PACKET_HEADER, T0X_HEADER_PACKET_BYTES - T0X_PACKET_HEAD_BYTES);
    std::memcpy(out + 4, HeaderSyncPattern, sizeof HeaderSyncPattern);
    const uint8_t tail[7] = {8, 63, static_cast<uint8_t>(middle >> 8), static_cast<uint8_t>(middle), 8, 11, tag};
    std::memcpy(out + 10, tail, sizeof tail);
}

uint32_t t0x_put_stored_record(uint8_t* out, const uint8_t* frame, uint32_t framed)
{
    if (framed < 4) return 0;
    const uint8_t type = frame[2];
    const uint32_t trailer = su_isCompressedT01Record(type) ? 2 : 3;
    if (framed < trailer + 3) return 0;
    const uint32_t stored = framed - 1 - trailer;  // at least the length byte and the type
    std::memcpy(out, frame + 1, stored);
    uint8_t b3 = stored > 2 ? out[2] : 0;
    su_adjustLengthBytes(type, stored, &out[0], &b3);
    if (stored > 2) out[2] = b3;
    return t01_frame_length(out[0], type, b3) == stored ? stored : 0;
}

namespace {

enum length_rule : uint8_t { LEN_BYTE1 = 0, LEN_HIGH_BYTE3, LEN_NIBBLE_BYTE3, LEN_PLUS_256 };

struct type_rules {
    uint8_t length[256];
    bool compact[256];
};

constexpr type_rules make_type_rules()
{
    type_rules t{};
    for (int ty : {27, 29, 34, 36, 37, 38, 39, 56, 57, 98, 99}) t.length[ty] = LEN_HIGH_BYTE3;
    t.length[35] = LEN_NIBBLE_BYTE3;
    for (int ty : {74, 75, 76, 77}) t.length[ty] = LEN_PLUS_256;
    for (int ty : {36, 37, 38, 39, 41, 54, 55, 56, 57, 66, 67, 68, 69, 74, 75, 76, 77, 84, 85, 86})
        t.compact[ty] = true;
    return t;
}
constexpr type_rules typeRules = make_type_rules();

}  // namespace

int su_isCompressedT01Record(uint8_t type) { return typeRules.compact[type] ? 1 : 0; }

void su_adjustRecordLength(uint8_t type, uint32_t* length, uint32_t byte3_shifted)
{
    switch (typeRules.length[type]) {
    case LEN_HIGH_BYTE3: *length += byte3_shifted & 0xFF00; break;
    case LEN_NIBBLE_BYTE3: *length += byte3_shifted & 0x0F00; break;
    case LEN_PLUS_256: *length += 256; break;
    default: break;
    }
}

void su_adjustLengthBytes(uint8_t type, uint32_t length, uint8_t* byte1, uint8_t* byte3)
{
    *byte1 = static_cast<uint8_t>(length & 0xFF);
    switch (typeRules.length[type]) {
    case LEN_HIGH_BYTE3: *byte3 = static_cast<uint8_t>(length >> 8); break;
    case LEN_NIBBLE_BYTE3: *byte3 = static_cast<uint8_t>((*byte3 & 0xF0) | ((length >> 8) & 0x0F)); break;
    default: break;
    }
}

uint32_t t01_frame_length(uint8_t byte1, uint8_t type, uint8_t byte3)
{
    uint32_t len = byte1;
    su_adjustRecordLength(type, &len, static_cast<uint32_t>(byte3) << 8);
    return len;
}

int t01_length_uses_byte3(uint8_t type)
{
    return typeRules.length[type] == LEN_HIGH_BYTE3 || typeRules.length[type] == LEN_NIBBLE_BYTE3;
}

bool t01_frame_sum_ok(const uint8_t* frame, uint32_t count)
{
    if (count < 3) return false;
    uint16_t sum = 0;
    generate_U16_checksum(&sum, frame, static_cast<uint16_t>(count - 3));
    g17::ByteReader stored(frame + count - 3, 2);
    return sum == stored.be16();
}

void dataMunge(uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) bytes[i] ^= munge_DataMask[i & 127];
}

void dataUnMunge(uint8_t* bytes, uint32_t count) { dataMunge(bytes, count); }

uint8_t* t01_record_begin(t01_record_buf_t* r, uint16_t* extent, uint16_t n)
{
    if (*extent > n) t01_clear(r->buf + n, *extent - n);
    *extent = n;
    r->count = n;
    r->overflow = 0;
    return r->buf;
}

// ---- legacy frame assembler
//
// The window holds the bytes of the record being assembled, STX first. Each
// step adds input to it, then examines it once:
//   fewer than 4 bytes        -> wait for input
//   length outside 1..4096    -> drop the first byte, status 3
//   fewer bytes than length   -> wait for input
//   plain type, bad sum/short -> drop the first byte, status 2
//   otherwise                 -> deliver the record, keep what follows it
// One examination per step keeps each result tied to input taken; before
// input is added the window is examined until there is room for one byte's
// expansion (at most 3 bytes), which bounds it by one record.
//
// Offsets are kept at deliveries only. With Huffman coding a byte's bits run
// on into the next symbol, so the record behind one delivered begins in the
// last byte taken; in a plain stream in the next one. Damage between two
// deliveries opens one loss there; the record delivered behind the damage is
// said to begin there too.

namespace {

// Damage met: the first since the last delivery opens a loss where the last
// record ended (or where the stream began).
void window_damage(t0x_framer_t* f)
{
    if (f->damaged) return;
    f->damaged = 1;
    f->lossAt = f->nextAt;
}

void window_drop(t0x_framer_t* f, uint16_t n)
{
    if (n >= f->windowLen) {
        f->windowLen = 0;
        return;
    }
    std::memmove(f->window, f->window + n, f->windowLen - n);
    f->windowLen = static_cast<uint16_t>(f->windowLen - n);
}

// Drops what precedes the first STX: damage.
void window_seek_stx(t0x_framer_t* f)
{
    if (!f->windowLen || f->window[0] == 0x02) return;
    window_damage(f);
    const void* stx = std::memchr(f->window, 0x02, f->windowLen);
    window_drop(f, stx ? static_cast<uint16_t>(static_cast<const uint8_t*>(stx) - f->window) : f->windowLen);
}

// A record delivered whose last byte came from the input byte before `here`.
int window_delivered(t0x_framer_t* f, int type, long long here, int huffman)
{
    f->recordAt = f->nextAt;
    f->nextAt = huffman ? here - 1 : here;
    f->damaged = 0;
    return type;
}

// Length of the record the window starts with; 0 until its head is there.
uint32_t window_record_length(const t0x_framer_t* f)
{
    g17::ByteReader head(f->window, f->windowLen);
    head.skip(1);
    const uint8_t b1 = head.u8(), type = head.u8(), b3 = head.u8();
    return head.ok() ? t01_frame_length(b1, type, b3) : 0;
}

// A whole record of length `len` (1 to T01_RECORD_MAX) at `rec`: false when
// it is a plain type whose sum does not match.
bool record_sum_ok(const uint8_t* rec, uint32_t len)
{
    return su_isCompressedT01Record(rec[2]) || t01_frame_sum_ok(rec, len);
}

int window_examine(t0x_framer_t* f, uint8_t* status, t01_record_buf_t* out, uint16_t* extent)
{
    window_seek_stx(f);
    if (f->windowLen < 4) return 0;
    const uint32_t len = window_record_length(f);
    if (len < 1 || len > T01_RECORD_MAX) {
        window_damage(f);
        window_drop(f, 1);
        *status = T01_LENGTH_ERROR;
        return -1;
    }
    if (f->windowLen < len) return 0;
    const uint8_t type = f->window[2];
    if (!record_sum_ok(f->window, len)) {
        window_damage(f);
        window_drop(f, 1);
        *status = T01_CHECKSUM_ERROR;
        return -1;
    }
    t01_copy(t01_record_begin(out, extent, static_cast<uint16_t>(len)), f->window, len);
    window_drop(f, static_cast<uint16_t>(len));
    return type;
}

// Adds input to the window: in Huffman mode one byte's expansion (or a run
// of bytes that leave a record of known length short), in plain mode as many
// bytes as the record needs. Returns the bytes taken; sets
// *end_symbol when a Huffman end symbol came where a record should begin.
size_t window_add(t0x_framer_t* f, const uint8_t* src, size_t avail, int huffman, bool* end_symbol)
{
    *end_symbol = false;
    if (huffman) {
        // Inside a record whose length is known, bytes that leave it short
        // change no examination's outcome (an end symbol there adds nothing):
        // decode them as a run, then step byte by byte up to its end.
        const uint32_t len = window_record_length(f);
        if (len > f->windowLen + 1u && len <= T01_RECORD_MAX && f->window[0] == 0x02) {
            size_t taken = 0;
            while (taken < avail) {
                size_t written = 0;
                int ended = 0;
                const size_t room = len - 1u - f->windowLen;
                taken += HuffmanExpandRun(&f->walker, src + taken, avail - taken, f->window + f->windowLen, room,
                                          &written, &ended);
                f->windowLen = static_cast<uint16_t>(f->windowLen + written);
                if (!ended) break;
            }
            if (taken) return taken;
        }
        uint8_t out[4];
        const int n = HuffmanExpandByte(&f->walker, src[0], out, 0);
        if (n == HUFF_EXPAND_END) {
            // Between records an end symbol is the stream's own; inside a
            // record's head it cuts the record.
            *end_symbol = f->windowLen <= 3;
            if (f->windowLen && *end_symbol) window_damage(f);
        } else if (n > 0) {
            std::memcpy(f->window + f->windowLen, out, static_cast<size_t>(n));
            f->windowLen = static_cast<uint16_t>(f->windowLen + n);
        }
        return 1;
    }
    if (f->windowLen == 0) {  // between records: skip to the next STX
        const void* stx = std::memchr(src, 0x02, avail);
        const size_t skipped = stx ? static_cast<size_t>(static_cast<const uint8_t*>(stx) - src) : avail;
        if (skipped) window_damage(f);
        if (!stx) return avail;
        f->window[0] = 0x02;
        f->windowLen = 1;
        return skipped + 1;
    }
    size_t want = 1;
    const uint32_t len = window_record_length(f);
    if (f->windowLen < 4)
        want = 4u - f->windowLen;
    else if (len > f->windowLen && len <= T01_RECORD_MAX)
        want = len - f->windowLen;
    if (want > avail) want = avail;
    std::memcpy(f->window + f->windowLen, src, want);
    f->windowLen = static_cast<uint16_t>(f->windowLen + want);
    return want;
}

int framer_step(t0x_framer_t* f, const uint8_t* data, size_t n, size_t* used, uint8_t* status, int huffman,
                t01_record_buf_t* out, uint16_t* extent)
{
    *used = 0;
    const long long base = f->taken;
    // Plain input between records: a whole, sound record in `data` goes out
    // without passing through the window, as the window would deliver it.
    if (!huffman && f->windowLen == 0 && n >= 4) {
        const auto* stx = static_cast<const uint8_t*>(std::memchr(data, 0x02, n));
        const size_t at = stx ? static_cast<size_t>(stx - data) : n;
        if (n - at >= 4) {
            const uint32_t len = t01_frame_length(stx[1], stx[2], stx[3]);
            // Type 0 goes the long way: the window takes it without a result.
            if (stx[2] != 0 && len >= 4 && len <= T01_RECORD_MAX && len <= n - at && record_sum_ok(stx, len)) {
                if (at) window_damage(f);
                *status = 0;
                t01_copy(t01_record_begin(out, extent, static_cast<uint16_t>(len)), stx, len);
                *used = at + len;
                f->recordAt = base + static_cast<long long>(at);
                f->nextAt = base + static_cast<long long>(*used);
                f->damaged = 0;
                return stx[2];
            }
        }
    }
    for (;;) {
        *status = 0;
        while (f->windowLen > T01_RECORD_MAX) {
            const int r = window_examine(f, status, out, extent);
            if (r > 0) return window_delivered(f, r, base + static_cast<long long>(*used), huffman);
            if (r) return r;
        }
        if (*used == n) return 0;
        bool end_symbol = false;
        *used += window_add(f, data + *used, n - *used, huffman, &end_symbol);
        if (end_symbol) {
            *status = T01_HUFFMAN_END;
            return -1;
        }
        const int r = window_examine(f, status, out, extent);
        if (r > 0) return window_delivered(f, r, base + static_cast<long long>(*used), huffman);
        if (r) return r;
    }
}

}  // namespace

void t0x_framer_reset(t0x_framer_t* f)
{
    f->windowLen = 0;
    HuffmanExpandByte(&f->walker, 0, nullptr, 1);
    f->taken = f->recordAt = f->nextAt = 0;
    f->lossAt = -1;
    f->damaged = 0;
}

int t0x_framer_feed(t0x_framer_t* f, const uint8_t* data, size_t n, size_t* used, uint8_t* status, int huffman,
                    t01_record_buf_t* out, uint16_t* extent)
{
    const int r = framer_step(f, data, n, used, status, huffman, out, extent);
    f->taken += static_cast<long long>(*used);
    return r;
}

namespace {

// Takes what one call of the assembler gave: a loss it met is noted first (it
// lies before the record, if any); a record delivered is a plain frame whose
// byte sum it checked (compact types carry the sum of their expansion), so the
// dispatcher need not sum it again.
int legacy_result(t01_expand_t* s, int r)
{
    if (s->framer.lossAt >= 0) {
        t0x_note_loss(s, s->framer.lossAt);
        s->framer.lossAt = -1;
    }
    s->rawSumChecked = r > 0 && !su_isCompressedT01Record(static_cast<uint8_t>(r));
    return r;
}

}  // namespace

int t0x_legacy_feed(t01_expand_t* s, const uint8_t* data, size_t n, size_t* used, uint8_t* status, int huffman)
{
    // Kept-back bytes (the detection bytes, bytes fed while results were
    // pending) are assembled before new input.
    if (s->legacyPos < s->packetLen) {
        size_t taken = 0;
        const int r = legacy_result(s, t0x_framer_feed(&s->framer, s->packetBuf + s->legacyPos,
                                                       s->packetLen - s->legacyPos, &taken, status, huffman,
                                                       &s->rawRecord, &s->rawExtent));
        s->legacyPos += static_cast<uint32_t>(taken);
        if (r) return r;
    }
    s->legacyPos = s->packetLen = 0;
    size_t taken = 0;
    const int r = t0x_framer_feed(&s->framer, data + *used, n - *used, &taken, status, huffman, &s->rawRecord,
                                  &s->rawExtent);
    *used += taken;
    return legacy_result(s, r);
}
