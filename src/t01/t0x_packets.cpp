// Packetised T0x streams (T02): zip packet decoding, resynchronisation after
// damage, and taking records out of a decoded packet.
//
// Packet: kind byte, 24-bit big-endian L (bytes after the four head bytes),
// then for kinds 0, 2, 3, 4 a six-byte sync pattern and the body, for kinds
// 1, 5, 6 the body alone. At most T0X_PACKET_MAX bytes with its head.
//
// A head is believed only when it passes the head test (t0x_packet_head_test:
// kind, size, and the sync pattern or bzip2 stream start behind it); a header
// packet after the first must also carry a stream format the reader knows.
// Any other head is damage: a loss, and a search for the next head that
// passes the same test, byte by byte from the damaged head's second byte.
//
// Modes of the packet reader, one per call of t0x_packet_feed's loop:
//   records pending  (decodedLen > 0)  -> take the next record, join record 35
//   searching        (resyncActive)    -> examine new positions for a packet
//   gathering                          -> add bytes until the head can be
//                                         judged, then until the packet is
//                                         complete, then decode it
// Transitions: a decoded data packet -> records pending; a failed packet
// (head test, header test, body that does not decode or is longer than what
// it holds) -> searching; a candidate found while searching -> decoded at
// once if complete, else gathering; the last record taken -> gathering. At
// the end of the stdio reader's input a packet still being gathered is
// searched from its second byte too (resyncCut): a head found there means its
// length swallowed the packets behind it, none means the input was cut.
#include <bzlib.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "rec35/rec35_transport.h"
#include "t01/bytes.h"
#include "t01/t01_expand.h"
#include "t01/t0x_internal.h"
#include "t01/t0x_reader.h"

namespace {

constexpr uint32_t kHeadBytes = 4;
constexpr uint32_t kSyncBytes = 6;
constexpr uint32_t kHeaderPacketMin = 16;  // the header test reads bytes 14 and 15
constexpr uint32_t kBzip2StreamMin = 14;   // "BZh", its digit, the end-of-stream mark and the stream's check value
constexpr uint32_t kSearchKeep = T01_RECORD_MAX;

bool matches(const uint8_t* at, const uint8_t* pattern, size_t n) { return std::memcmp(at, pattern, n) == 0; }

// The least size, head included, of a packet of the kind.
uint32_t least_total(uint8_t kind)
{
    if (kind == PACKET_HEADER) return kHeaderPacketMin;
    if (kind == PACKET_ZLIB || kind == PACKET_HUFFMAN || kind == PACKET_STORED) return kHeadBytes + kSyncBytes;
    return kHeadBytes + kBzip2StreamMin;
}

// "BZh" and a block-size digit.
bool bzip2_start(const uint8_t* b) { return matches(b, bZipSyncPattern, 3) && b[3] >= '1' && b[3] <= '9'; }
// Starts the search for the next packet head behind byte 0 of packetBuf.
void start_search(t01_expand_t* s)
{
    s->resyncActive = 1;
    s->resyncScanPos = 1;
    s->resyncReport = 1;
}

// Damage: report it and start searching for the next packet behind byte 0.
int packet_failed(t01_expand_t* s)
{
    t0x_note_loss(s, s->packetStart);
    s->decodedLen = s->decodedPos = 0;
    if (!s->resyncActive) start_search(s);
    return -1;
}

// Drops n bytes of packetBuf that a search passed over.
void skip_bytes(t01_expand_t* s, uint32_t n)
{
    s->skippedBytes += n;
    discardBytes(s, n);
}

// Huffman body: the walker starts at the root, and the body ends with the
// byte that holds the end symbol (or with its last byte). Bytes behind that
// byte are refused: a writer ends every body there, so the packet's length
// swallowed what follows it. Output beyond the decoded buffer's room is
// dropped (the record cut there fails its length check).
bool huffman_body(const uint8_t* body, uint32_t n, uint8_t* out, uint32_t room, uint32_t* length)
{
    const HuffNode* walker = nullptr;
    HuffmanExpandByte(&walker, 0, nullptr, 1);
    uint32_t len = 0, i = 0;
    while (i < n && len < room) {
        size_t written = 0;
        int ended = 0;
        i += static_cast<uint32_t>(HuffmanExpandRun(&walker, body + i, n - i, out + len, room - len, &written, &ended));
        len += static_cast<uint32_t>(written);
        if (ended) {
            *length = len;
            return i == n;
        }
        if (i >= n) break;
        // The next byte decodes past the room: keep what fits.
        uint8_t bytes[4];
        const int k = HuffmanExpandByte(&walker, body[i++], bytes, 0);
        if (k <= 0 || k == HUFF_EXPAND_END) continue;
        const uint32_t take = static_cast<uint32_t>(k) < room - len ? static_cast<uint32_t>(k) : room - len;
        std::memcpy(out + len, bytes, take);
        len += take;
    }
    *length = len;
    return true;
}

// Stored body: whole frames. A walk over their heads that stops short of the
// body's end at a head that passes the head test means the packet's length
// swallowed the packet behind it; a walk that stops anywhere else is damage
// inside the body, left to the record reader (the records before it are
// taken).
bool stored_body_whole(const uint8_t* body, uint32_t n)
{
    uint32_t at = 0;
    t0x_block_record_t rec{};
    while (at < n && t0x_block_record(body + at, n - at, 0, &rec)) at += rec.stored;
    return at == n || n - at < T0X_HEAD_TEST_BYTES || !t0x_packet_plausible(body + at);
}

// Takes the record at decodedPos into rawRecord. A length that does not fit
// the bytes left, the frame limits or its own length field ends the packet.
int take_record(t01_expand_t* s, uint8_t* status)
{
    uint32_t stored = 0;
    s->rawSumChecked = 0;
    const int type = t0x_block_take(s->decodedBuf, &s->decodedLen, &s->decodedPos, s->packetMode == 5,
                                    &s->rawRecord, &s->rawExtent, &stored);
    if (type < 0) {
        *status = T01_LENGTH_ERROR;
        t0x_note_loss(s, s->blockStart);
        return -1;
    }
    s->recordOffset = s->streamOffset;
    s->streamOffset += stored;
    if (s->resyncReport == 2) {
        *status = T01_RESYNCED;
        s->resyncReport = 0;
    }
    return type;
}

// Passes a result through the record-35 joiner; a whole record 35 of subtype
// 2 or 9 is announced as 57 or 38 while its conversion is on.
int join(t01_expand_t* s, int type, uint8_t* status)
{
    rec35_t* rec = static_cast<rec35_t*>(s->datSlots[SLOT_REC35]);
    const int16_t r = extract_record_35_zip_ByByte(s->rawRecord.buf, &s->rawRecord.count, rec,
                                                   &s->rec35State.transport, static_cast<int16_t>(type), status);
    s->lastRecordType = r;
    if (r == 35 && rec) {
        if (rec->subtype == 2 && s->convertSub2ToRec29) return 57;
        if (rec->subtype == 9 && s->convertSub9ToRec27) return 38;
    }
    return r;
}

// Bytes the gathering mode still needs before the head packet can be
// judged, then before it is complete; 0 once it is, or once its head failed.
uint32_t bytes_needed(const t01_expand_t* s)
{
    const uint8_t fault = t0x_packet_head_test(s->packetBuf, s->packetLen);
    if (fault == T0X_HEAD_UNDECIDED)
        return (s->packetLen < kHeadBytes ? kHeadBytes : T0X_HEAD_TEST_BYTES) - s->packetLen;
    if (fault) return 0;
    const t0x_packet_head_t h = t0x_packet_head(s->packetBuf);
    return h.total > s->packetLen ? h.total - s->packetLen : 0;
}

size_t append(t01_expand_t* s, const uint8_t* src, size_t avail, size_t want)
{
    const size_t room = T0X_PACKET_MAX - s->packetLen;
    if (want > room) want = room;
    if (want > avail) want = avail;
    std::memcpy(s->packetBuf + s->packetLen, src, want);
    s->packetLen += static_cast<uint32_t>(want);
    return want;
}

}  // namespace

bool t0x_bzip2_decode(const uint8_t* body, uint32_t n, uint8_t* out, uint32_t room, uint32_t* length)
{
    bz_stream st{};
    if (BZ2_bzDecompressInit(&st, 0, 0) != BZ_OK) return false;
    st.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(body));
    st.avail_in = n;
    st.next_out = reinterpret_cast<char*>(out);
    st.avail_out = room;
    const int rc = BZ2_bzDecompress(&st);
    const bool whole = rc == BZ_STREAM_END && st.avail_in == 0;
    *length = room - st.avail_out;
    BZ2_bzDecompressEnd(&st);
    return whole;
}

bool t0x_zlib_decode(const uint8_t* body, uint32_t n, uint8_t* out, uint32_t room, uint32_t* length)
{
    uLongf dest = room;
    uLong used = n;
    const bool whole = uncompress2(out, &dest, body, &used) == Z_OK && used == n;
    *length = whole ? static_cast<uint32_t>(dest) : 0;
    return whole;
}

uint8_t t0x_packet_head_test(const uint8_t* p, uint32_t avail)
{
    if (avail < kHeadBytes) return T0X_HEAD_UNDECIDED;
    const t0x_packet_head_t h = t0x_packet_head(p);
    if (h.total > T0X_PACKET_MAX) return T01_BZIP2_ERROR;
    if (h.kind > PACKET_BZIP2_SCRAMBLED) return T01_PACKET_ERROR;
    const bool bzip2 = h.kind == PACKET_BZIP2 || h.kind >= PACKET_BZIP2_PACKED;
    if (h.total < least_total(h.kind)) return bzip2 ? T01_BZIP2_ERROR : T01_PACKET_ERROR;
    // A header packet's length lies in its fourth byte, as stream detection reads it.
    if (h.kind == PACKET_HEADER && h.total > kHeadBytes + 0xFF) return T01_PACKET_ERROR;
    if (avail < T0X_HEAD_TEST_BYTES) return T0X_HEAD_UNDECIDED;
    const uint8_t* at = p + kHeadBytes;
    switch (h.kind) {
    case PACKET_HEADER: return matches(at, HeaderSyncPattern, kSyncBytes) ? 0 : T01_PACKET_ERROR;
    case PACKET_ZLIB: return matches(at, gZipSyncPattern, kSyncBytes) ? 0 : T01_PACKET_ERROR;
    case PACKET_HUFFMAN: return matches(at, HuffSyncPattern, kSyncBytes) ? 0 : T01_PACKET_ERROR;
    case PACKET_STORED: return matches(at, NoCompSyncPattern, kSyncBytes) ? 0 : T01_PACKET_ERROR;
    case PACKET_BZIP2_SCRAMBLED: {
        uint8_t start[4];
        for (size_t i = 0; i < sizeof start; ++i) start[i] = at[i] ^ munge_DataMask[i];
        return bzip2_start(start) ? 0 : T01_BZIP2_ERROR;
    }
    default: return bzip2_start(at) ? 0 : T01_BZIP2_ERROR;
    }
}

bool t0x_packet_plausible(const uint8_t* p) { return t0x_packet_head_test(p, T0X_HEAD_TEST_BYTES) == 0; }

bool t0x_header_version_known(const uint8_t* packet)
{
    g17::ByteReader r(packet, kHeaderPacketMin);
    r.seek(14);
    const int8_t major = r.s8();
    const int8_t minor = r.s8();
    return r.ok() && major <= 8 && minor <= 63;
}

// Whole frames are taken as they stand; packed records (kinds 5, 6) are
// rebuilt with STX, two zero sum bytes and, except for compact types, ETX.
bool t0x_block_record(const uint8_t* d, uint32_t left, int packed, t0x_block_record_t* out)
{
    g17::ByteReader r(d, left);
    r.skip(packed ? 0 : 1);  // where the length byte lies
    const uint8_t b1 = r.u8();
    const uint8_t type = r.u8();
    if (!r.ok()) return false;
    // The head must lie inside the record: byte 3 only where the length uses it.
    uint8_t b3 = 0;
    if (t01_length_uses_byte3(type)) b3 = r.u8();
    const uint32_t len = t01_frame_length(b1, type, b3);
    const uint32_t framed = packed ? len + (su_isCompressedT01Record(type) ? 3 : 4) : len;
    if (!r.ok() || len < r.pos || len > left || framed > T01_RECORD_MAX) return false;
    if (packed) {  // the rebuilt length must be expressible in the type's length field
        uint8_t nb1 = 0, nb3 = b3;
        su_adjustLengthBytes(type, framed, &nb1, &nb3);
        if (t01_frame_length(nb1, type, nb3) != framed) return false;
    }
    *out = t0x_block_record_t{type, len, framed};
    return true;
}

void t0x_block_record_frame(const uint8_t* d, int packed, const t0x_block_record_t* rec, uint8_t* out)
{
    if (!packed) {
        std::memcpy(out, d, rec->framed);
        return;
    }
    g17::ByteWriter w(out, rec->framed);
    w.u8(0x02);
    w.bytes(d, rec->stored);
    w.zeros(2);  // the sum of a rebuilt record is not kept
    if (!su_isCompressedT01Record(rec->type)) w.u8(0x03);
    su_adjustLengthBytes(rec->type, rec->framed, &out[1], &out[3]);
}

int t0x_block_take(const uint8_t* block, uint32_t* length, uint32_t* pos, int packed, t01_record_buf_t* out,
                   uint16_t* extent, uint32_t* stored)
{
    const uint8_t* d = block + *pos;
    t0x_block_record_t rec{};
    if (!t0x_block_record(d, *length - *pos, packed, &rec)) {
        *length = *pos = 0;
        return -1;
    }
    t0x_block_record_frame(d, packed, &rec, t01_record_begin(out, extent, static_cast<uint16_t>(rec.framed)));
    *stored = rec.stored;
    *pos += rec.stored;
    if (*pos >= *length) *length = *pos = 0;
    return rec.type;
}

t0x_packet_head_t t0x_packet_head(const uint8_t* p)
{
    g17::ByteReader r(p, kHeadBytes);
    t0x_packet_head_t h;
    h.kind = r.u8();
    h.total = r.be24() + kHeadBytes;
    return h;
}

bool t0x_packet_decode(uint8_t kind, uint8_t* packet, uint32_t total, uint8_t* out, uint32_t room,
                       uint32_t* length)
{
    const bool bzip2 = kind == PACKET_BZIP2 || kind == PACKET_BZIP2_PACKED || kind == PACKET_BZIP2_SCRAMBLED;
    const uint32_t offset = bzip2 ? kHeadBytes : kHeadBytes + kSyncBytes;  // the sync pattern is skipped, not compared
    *length = 0;
    if (total < offset) return false;  // a head without its body
    uint8_t* body = packet + offset;
    const uint32_t n = total - offset;
    switch (kind) {
    case PACKET_BZIP2_SCRAMBLED:
        dataUnMunge(body, n);
        return t0x_bzip2_decode(body, n, out, room, length);
    case PACKET_BZIP2:
    case PACKET_BZIP2_PACKED: return t0x_bzip2_decode(body, n, out, room, length);
    case PACKET_ZLIB: return t0x_zlib_decode(body, n, out, room, length);
    case PACKET_HUFFMAN: return huffman_body(body, n, out, room, length);
    case PACKET_STORED: {
        if (!stored_body_whole(body, n)) return false;
        const uint32_t k = n < room ? n : room;
        std::memcpy(out, body, k);
        *length = k;
        return true;
    }
    default: return false;
    }
}

void discardBytes(t01_expand_t* s, long n)
{
    if (n <= 0) return;
    if (static_cast<unsigned long>(n) >= s->packetLen) {
        s->packetStart += s->packetLen;
        s->packetLen = 0;
        return;
    }
    s->packetStart += n;
    std::memmove(s->packetBuf, s->packetBuf + n, s->packetLen - static_cast<uint32_t>(n));
    s->packetLen -= static_cast<uint32_t>(n);
}

int attempt_to_decompress_zip_packet(t01_expand_t* s, uint8_t* status)
{
    const uint8_t fault = t0x_packet_head_test(s->packetBuf, s->packetLen);
    if (fault == T0X_HEAD_UNDECIDED) return 0;
    if (fault) {
        *status = fault;
        return packet_failed(s);
    }
    const t0x_packet_head_t h = t0x_packet_head(s->packetBuf);
    if (s->packetLen < h.total) return 0;

    if (h.kind == PACKET_HEADER) {
        // The first header tells whether the stream's format is one the
        // reader knows (a newer one's data packets are refused, each
        // consumed); a later header that fails while the stream is read is
        // damage, not a change of format.
        const bool known = t0x_header_version_known(s->packetBuf);
        if (s->headerPackets && s->headerAccepted && !known) {
            *status = T01_PACKET_ERROR;
            return packet_failed(s);
        }
        s->headerAccepted = known;
        // A header behind data or damage starts a new stream, as where files
        // were joined: nothing read before it predicts what follows.
        if (s->headerPackets || s->keyWait.lossSeen) t01_restart_stream_history(s, s->packetStart);
        s->openingDamaged = 0;
        s->headerPackets++;
        discardBytes(s, h.total);
        return 1;
    }
    static constexpr uint8_t kModes[7] = {0, 4, 3, 2, 1, 5, 5};
    const uint8_t mode = kModes[h.kind];
    if (h.kind == PACKET_BZIP2_SCRAMBLED && !(s->unscramble & 1)) {
        s->decodedLen = s->decodedPos = 0;
        *status = T01_SCRAMBLED;
        t0x_note_loss(s, s->packetStart);
        discardBytes(s, h.total);
        return -1;
    }
    if (!s->headerAccepted) {
        s->decodedLen = s->decodedPos = 0;
        *status = T01_NO_HEADER;
        t0x_note_loss(s, s->packetStart);
        discardBytes(s, h.total);
        return -1;
    }

    uint32_t out = 0;
    if (!t0x_packet_decode(h.kind, s->packetBuf, h.total, s->decodedBuf, T0X_PACKET_MAX, &out)) {
        if (mode == 3) {
            *status = T01_ZLIB_ERROR;
        } else if (mode == 4 || mode == 5) {
            s->bzipBlockSize = 0;
            *status = T01_BZIP2_ERROR;
        } else {
            *status = T01_PACKET_ERROR;  // a stored or Huffman body longer than what it holds
        }
        return packet_failed(s);
    }
    if (mode == 4 || mode == 5) s->bzipBlockSize = s->packetBuf[kHeadBytes + 3] - '0';  // "BZh" and its digit
    s->packetMode = mode;
    s->decodedLen = out;
    s->decodedPos = 0;
    s->blockStart = s->packetStart;
    if (s->resyncReport) s->resyncReport = (mode == 4 || mode == 5) ? 2 : 0;
    // The first packet behind a damaged opening: where it starts within a
    // header packet's length, the damage took nothing but the header packet,
    // so its records predict from nothing lost and none waits for a key.
    if (s->openingDamaged && s->packetStart <= T0X_HEADER_PACKET_BYTES) t01_restart_stream_history(s, s->packetStart);
    s->openingDamaged = 0;
    discardBytes(s, h.total);
    return 1;
}

int recoverPacket_ByByte(t01_expand_t* s, uint8_t* status)
{
    if (!s->resyncActive) start_search(s);
    uint32_t p = s->resyncScanPos;
    // The input has ended (resyncCut): the packet it ended in swallowed the
    // first head behind it that holds a whole packet. Heads whose lengths
    // run past the end are passed over in the same scan, so a run of them
    // costs one pass and one loss; when no whole packet follows, the last
    // such head is the packet the input was cut in.
    uint32_t lastCut = 0;
    auto swallowed = [&](uint32_t at) {  // t0x_packet_feed reports it
        s->resyncCut = 0;
        t0x_note_loss(s, s->packetStart);
        skip_bytes(s, at);
        s->resyncScanPos = 0;
        return 0;
    };
    while (p + T0X_HEAD_TEST_BYTES <= s->packetLen) {
        if (!t0x_packet_plausible(s->packetBuf + p)) {
            ++p;
            continue;
        }
        if (s->resyncCut) {
            if (t0x_packet_head(s->packetBuf + p).total <= s->packetLen - p) return swallowed(p);
            lastCut = p++;
            continue;
        }
        const uint8_t kind = s->packetBuf[p];
        skip_bytes(s, p);
        p = 0;
        const uint32_t before = s->packetLen;
        const int r = attempt_to_decompress_zip_packet(s, status);
        if (r == 0) {  // found but incomplete: gather it normally
            s->resyncActive = 0;
            return 0;
        }
        if (r == 1 && kind != PACKET_HEADER) {
            s->resyncActive = 0;
            return 1;
        }
        if (s->packetLen == before) ++p;  // refused where it stands: go on behind its first byte
    }
    if (lastCut) return swallowed(lastCut);
    s->resyncScanPos = p;
    if (p > kSearchKeep && !s->resyncCut) {  // a cut packet's bytes stay whole until the search ends
        skip_bytes(s, p);
        s->resyncScanPos = 0;
    }
    return 0;
}

void t0x_packet_search_opening(t01_expand_t* s)
{
    t0x_note_loss(s, s->packetStart);
    start_search(s);
    s->resyncScanPos = 0;
    s->openingDamaged = 1;
}

long t0x_find_opening_packet(const uint8_t* data, size_t n)
{
    std::vector<uint8_t> packet, out;
    const size_t last = n < T0X_OPENING_SEARCH ? n : T0X_OPENING_SEARCH;
    for (size_t at = 0; at < last && n - at >= T0X_HEAD_TEST_BYTES; ++at) {
        if (!t0x_packet_plausible(data + at)) continue;
        const t0x_packet_head_t h = t0x_packet_head(data + at);
        if (h.kind == PACKET_HEADER || h.total > n - at) continue;
        if (out.empty()) out.resize(T0X_PACKET_MAX);
        packet.assign(data + at, data + at + h.total);  // a kind-6 body is unscrambled in place
        uint32_t length = 0;
        t0x_block_record_t record{};
        if (t0x_packet_decode(h.kind, packet.data(), h.total, out.data(), T0X_PACKET_MAX, &length) && length &&
            t0x_block_record(out.data(), length, h.kind >= PACKET_BZIP2_PACKED, &record))
            return static_cast<long>(at);
    }
    return -1;
}

bool t0x_packet_search_cut(t01_expand_t* s)
{
    if (s->detectPending || s->legacyStream || s->resyncActive || s->decodedLen || !s->packetLen) return false;
    start_search(s);
    s->resyncCut = 1;
    return true;
}

void t0x_note_loss(t01_expand_t* s, long long at)
{
    t01_key_wait_loss(&s->keyWait, KEY_ALL_FAMILIES, at, &s->rec35State.transport);
    // The record readers' previous-epoch stores restart too, so that no
    // Doppler is derived across the gap.
    t01_restart_epoch_stores(&s->rec17Work, &s->rec27Work);
}

bool t0x_packet_work_pending(const t01_expand_t* s)
{
    if (s->decodedLen) return true;
    if (s->resyncActive) return s->resyncScanPos + T0X_HEAD_TEST_BYTES <= s->packetLen;
    const uint8_t fault = t0x_packet_head_test(s->packetBuf, s->packetLen);
    if (fault == T0X_HEAD_UNDECIDED) return false;
    return fault || t0x_packet_head(s->packetBuf).total <= s->packetLen;
}

uint32_t t0x_packet_bytes_wanted(const t01_expand_t* s)
{
    if (s->detectPending || s->legacyStream || s->decodedLen || s->resyncActive) return 0;
    return bytes_needed(s);
}

int t0x_packet_feed(t01_expand_t* s, const uint8_t* data, size_t n, size_t* used, uint8_t* status)
{
    for (;;) {
        *status = 0;
        int r;
        if (s->decodedLen) {
            r = take_record(s, status);
        } else if (s->resyncActive) {
            const bool cut = s->resyncCut;
            if (recoverPacket_ByByte(s, status)) continue;
            *status = 0;
            if (cut && !s->resyncCut) {  // not a cut: the length of the packet in front ran past the input's end
                *status = T01_PACKET_ERROR;
                return -1;
            }
            if (!s->resyncActive) continue;
            if (*used == n) return 0;
            *used += append(s, data + *used, n - *used, n - *used);
            continue;
        } else {
            r = attempt_to_decompress_zip_packet(s, status);
            if (r == 1) continue;
            if (r == 0) {
                if (*used == n) return 0;
                *used += append(s, data + *used, n - *used, bytes_needed(s));
                continue;
            }
        }
        r = join(s, r, status);
        if (r) return r;
    }
}
