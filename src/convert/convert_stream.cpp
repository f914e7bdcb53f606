// Conversion stream driver: the legacy Huffman-coded record stream and the
// packet stream, the pending buffer, the head search and the closing drain.
//
// Legacy stream: every chunk goes through the shared frame assembler (the
// handle's huffWindow); each whole record is converted. Damage it meets (bytes
// skipped up to the next record) raises status 18 from where the stretch
// began, a compact record that does not rebuild status 2, and either is a
// loss: the codecs wait for their key records.
//
// Packet stream: one explicit state in the handle, worked on by
// feed_packets, the pending buffer first, then the chunk; the mode is read
// off the state:
//   Records   (decodedLength) -> convert the next record of the block
//   Searching (state 3)       -> look for a header or kind-5 head that passes
//                                the head test in the pending bytes, adding
//                                input as it comes
//   Skipping  (skipLeft)      -> pass the bytes of a packet too large for the
//                                pending buffer
//   Gathering                 -> complete the head and judge it (the head
//                                test: 4 bytes, and 10 unless these condemn
//                                it), complete the packet, decode it
// Transitions: a head that fails the head test, or of another kind than 0 or
// 5 -> searching; a head found -> gathering, status 18; a header packet after
// the first whose stream format the reader does not know (while the first's
// it did) -> searching from its second byte; any other header packet -> a new
// stream (the codec states restart, convert_restart_stream), gathering; a
// bzip2 failure -> searching from the packet's second byte, status 8; a
// decoded kind-5 packet -> records pending; its last record -> gathering.
// Closing searches a packet the input ended in (from its first byte on, a
// head not yet whole included) from its second byte for the packets its
// length swallowed: none found, the input was cut.
//
// A status that rises during a call stops the driver at the next record
// boundary; the rest of the chunk joins the pending buffer (when it fits) and
// the next call resumes there. Closing drains what the handle holds.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "convert/convert_buffer.h"
#include "convert/convert_internal.h"
#include "convert/kml.h"
#include "convert/zip_archive.h"
#include "t01/huffman.h"
#include "t01/t0x_reader.h"

namespace {

constexpr uint32_t kHeadBytes = 4;
constexpr uint32_t kSearchTail = T0X_HEAD_TEST_BYTES;  // bytes kept between searches: the head test reads ten

// One call of the interface.
struct Call {
    ConvertBuffer* cb;
    void* user;
    t0x_output_fn output;
    uint8_t outputType;
    bool drain;           // closing: no later call can resume what stops
    int32_t entryStatus;  // the status when the call began
    bool stopped;         // the callback set a status
};

// The chunk being fed.
struct Input {
    const uint8_t* data;
    size_t n;
    size_t pos;
    size_t left() const { return n - pos; }
};

void emit(Call& c, const uint8_t* bytes, size_t n)
{
    if (!n || !c.output) return;
    const int32_t before = c.cb->status;
    c.output(c.user, bytes, static_cast<int32_t>(n), &c.cb->status);
    if (c.cb->status != before) c.stopped = true;
}

// Raises `status` for what begins at stream offset `at` (-1 unknown).
void raise_at(ConvertBuffer* cb, int32_t status, int64_t at)
{
    cb->status = status;
    cb->statusAt = at;
}

// Converts the record in cb->record and hands its output on. A status the
// record raises concerns its packet (in a legacy stream, the record).
void convert_record(Call& c)
{
    ConvertBuffer* cb = c.cb;
    const int32_t before = cb->status;
    ConvertOut out(cb->output, sizeof cb->output);
    processT01ConvertRecord(cb, &out, c.outputType);
    ++cb->recordCount;
    cb->outputLength = static_cast<uint32_t>(out.length());
    emit(c, cb->output, cb->outputLength);
    if (cb->status && !before) cb->statusAt = cb->packetAt;
}

// Records of a block are converted only while nobody has asked to stop.
bool blocked(const Call& c)
{
    return c.entryStatus != 0 || c.stopped || (!c.drain && c.cb->status != 0);
}

// ---- legacy stream

// A loss the frame assembler met: the codecs wait for key records, and the
// caller is told where the damaged stretch began.
void legacy_loss(ConvertBuffer* cb)
{
    t0x_framer_t& f = cb->huffWindow;
    raise_at(cb, T01_RESYNCED, f.lossAt);
    convert_note_loss(cb, f.lossAt);
    f.lossAt = -1;
}

bool pause(const Call& c, Input& in);
void drop_front(ConvertBuffer* cb, uint32_t n);

// Bytes a paused call kept in the pending buffer are assembled before the
// chunk; a status that rises stops the call at the record's end as in a
// packet stream.
void feed_legacy(Call& c, const uint8_t* data, size_t n)
{
    ConvertBuffer* cb = c.cb;
    if (cb->streamState == T0X_STREAM_START) {
        cb->legacyStream = 1;
        cb->streamState = T0X_STREAM_LEGACY;
        cb->decodedLength = 0;
        cb->rinex.expand.verify = 1;  // whole records keep the sums of the records they expand to
        HuffmanInit();
        std::memset(cb->huffWindow.window, 0, sizeof cb->huffWindow.window);
        t0x_framer_reset(&cb->huffWindow);
    }
    if (cb->streamState != T0X_STREAM_LEGACY) return;
    Input in{data, n, 0};
    uint32_t held = 0;  // kept bytes assembled
    bool paused = false;
    for (;;) {
        const bool kept = held < cb->pendingFill;
        const uint8_t* from = kept ? cb->pending + held : in.data + in.pos;
        const size_t avail = kept ? cb->pendingFill - held : in.left();
        size_t used = 0;
        uint8_t status = 0;
        const int r = t0x_framer_feed(&cb->huffWindow, from, avail, &used, &status, 1, &cb->record,
                                      &cb->recordExtent);
        if (kept)
            held += static_cast<uint32_t>(used);
        else
            in.pos += used;
        if (cb->huffWindow.lossAt >= 0) legacy_loss(cb);
        if (r > 0) {
            cb->packetAt = cb->huffWindow.recordAt;
            convert_record(c);
        }
        if (r == 0 && !kept) break;
        if (!paused && cb->status && !c.entryStatus && !c.drain) {
            paused = true;  // one try: a rest that does not fit is converted on
            if (held) drop_front(cb, held);
            held = 0;
            if (pause(c, in)) return;
        }
    }
    if (held) drop_front(cb, held);
}

// ---- pending buffer

size_t take(ConvertBuffer* cb, Input& in, size_t want)
{
    want = std::min({want, in.left(), static_cast<size_t>(cb->pendingCapacity - cb->pendingFill)});
    if (!want) return 0;
    std::memcpy(cb->pending + cb->pendingFill, in.data + in.pos, want);
    cb->pendingFill += static_cast<uint32_t>(want);
    in.pos += want;
    return want;
}

void drop_front(ConvertBuffer* cb, uint32_t n)
{
    n = std::min(n, cb->pendingFill);
    std::memmove(cb->pending, cb->pending + n, cb->pendingFill - n);
    cb->pendingFill -= n;
    cb->frontAt += n;
}

// The head search begins `behind` bytes into the pending buffer: 1 behind a
// head that passed the head test but proved wrong, so that the search does
// not find it again. The bytes it passes over count from the front.
void start_search(ConvertBuffer* cb, uint32_t behind)
{
    cb->streamState = T0X_STREAM_SEARCHING;
    cb->searchFrom = cb->skipFrom = cb->frontAt;
    drop_front(cb, behind);
}

// A status rose during this call: keep the rest of the chunk so that the next
// call resumes exactly here. False when there is no next call, the status was
// up already, or the rest does not fit.
bool pause(const Call& c, Input& in)
{
    ConvertBuffer* cb = c.cb;
    if (c.drain || c.entryStatus != 0 || cb->status == 0) return false;
    if (in.left() > cb->pendingCapacity - cb->pendingFill) return false;
    take(cb, in, in.left());
    return true;
}

// Head search over the pending bytes: a header-packet or kind-5 head that
// passes the head test moves to the front (status 18, packets in step);
// otherwise only the last ten bytes are kept, which a head may begin in.
bool search_head(ConvertBuffer* cb)
{
    for (uint32_t i = 0; i + kSearchTail < cb->pendingFill; ++i) {
        const uint8_t* p = cb->pending + i;
        if ((p[0] == PACKET_HEADER || p[0] == PACKET_BZIP2_PACKED) && t0x_packet_plausible(p)) {
            drop_front(cb, i);
            cb->skippedBytes += static_cast<uint64_t>(cb->frontAt - cb->skipFrom);
            raise_at(cb, T01_RESYNCED, cb->searchFrom);
            cb->streamState = T0X_STREAM_PACKETS;
            return true;
        }
    }
    const uint32_t keep = std::min({cb->pendingFill, kSearchTail, cb->pendingCapacity - 1});
    drop_front(cb, cb->pendingFill - keep);
    return false;
}

// Decodes the whole kind-5 packet at the front of the pending buffer into the
// handle's block. The block holds 530,134 bytes for level 1 ("BZh1"), 524,288
// for any other level.
void decode_packet(ConvertBuffer* cb, uint32_t total)
{
    if (!cb->block) cb->block = static_cast<uint8_t*>(std::malloc(T0X_PACKET_MAX));
    if (!cb->block) {  // no memory: the packet is skipped
        raise_at(cb, T01_BZIP2_ERROR, cb->frontAt);
        convert_note_loss(cb, cb->frontAt);
        drop_front(cb, total);
        return;
    }
    const uint8_t* body = cb->pending + kHeadBytes;
    const uint32_t bodyLength = total - kHeadBytes;
    const uint32_t room = (bodyLength > 3 && (body[3] & 0x0F) == 1) ? T0X_BLOCK_LEVEL1 : T0X_BLOCK_OTHER;
    uint32_t length = 0;
    if (!t0x_packet_decode(PACKET_BZIP2_PACKED, cb->pending, total, cb->block, room, &length)) {
        raise_at(cb, T01_BZIP2_ERROR, cb->frontAt);
        convert_note_loss(cb, cb->frontAt);
        start_search(cb, 1);  // a length that swallowed good packets must not hide them
        cb->searchFrom = cb->frontAt;  // the search's status follows the packet's own
        return;
    }
    cb->packetAt = cb->frontAt;
    drop_front(cb, total);
    cb->decodedLength = length;
    cb->decodedPos = 0;
}

// Converts the next stored record of the block; a length that does not fit
// the block drops the rest of it with status 3.
void convert_block_record(Call& c)
{
    ConvertBuffer* cb = c.cb;
    uint32_t stored = 0;
    if (t0x_block_take(cb->block, &cb->decodedLength, &cb->decodedPos, 1, &cb->record, &cb->recordExtent, &stored) <
        0) {
        raise_at(cb, T01_LENGTH_ERROR, cb->packetAt);
        convert_note_loss(cb, cb->packetAt);
        return;
    }
    convert_record(c);
}

// Modes of the packet stream, read off the handle's state.
enum class PacketMode { Records, Searching, Skipping, Gathering };

PacketMode packet_mode(const ConvertBuffer* cb)
{
    if (cb->decodedLength) return PacketMode::Records;
    if (cb->streamState == T0X_STREAM_SEARCHING) return PacketMode::Searching;
    if (cb->skipLeft) return PacketMode::Skipping;
    return PacketMode::Gathering;
}

// Takes input into the pending buffer until it holds `want` bytes; false
// when the input ran out first.
bool gather(ConvertBuffer* cb, Input& in, uint32_t want)
{
    if (cb->pendingFill < want) take(cb, in, want - cb->pendingFill);
    return cb->pendingFill >= want;
}

// Judges the head in front of the pending buffer (the head test decided, or
// undecided in a buffer too small for the bytes it reads, and so for any
// packet) and takes the packet: a header packet that passes its version test
// starts a new stream, a kind-5 packet is decoded.
void take_packet(ConvertBuffer* cb, Input& in, uint8_t outputType, bool* waiting)
{
    *waiting = false;
    uint8_t fault = t0x_packet_head_test(cb->pending, cb->pendingFill);
    if (fault == T0X_HEAD_UNDECIDED) fault = 0;
    const t0x_packet_head_t head = t0x_packet_head(cb->pending);
    const uint8_t kind = head.kind;
    const uint32_t total = head.total;
    if (fault || (kind != PACKET_HEADER && kind != PACKET_BZIP2_PACKED)) {
        if (!fault && !cb->unreadKind) cb->unreadKind = kind;
        convert_note_loss(cb, cb->frontAt);
        start_search(cb, 0);
        return;
    }
    if (cb->streamState == T0X_STREAM_START) cb->streamState = T0X_STREAM_PACKETS;
    if (total >= cb->pendingCapacity) {  // too large for the pending buffer: passed unread
        convert_note_loss(cb, cb->frontAt);
        const uint32_t held = std::min(cb->pendingFill, total);
        drop_front(cb, held);
        cb->skipLeft = total - held;
        return;
    }
    if (!gather(cb, in, total)) {
        *waiting = true;
        return;
    }
    if (kind == PACKET_BZIP2_PACKED) {
        // The first packet behind a damaged opening, where it starts within a
        // header packet's length: the damage took nothing but the header
        // packet, so its records predict from nothing lost and none waits.
        if (!cb->headerFormat && cb->frontAt <= T0X_HEADER_PACKET_BYTES) convert_restart_stream(cb);
        decode_packet(cb, total);
        return;
    }
    // The first header's stream format is taken as it stands; a later header
    // of a format the reader does not know, while the first's it did, is
    // damage, not a change of format.
    const bool known = t0x_header_version_known(cb->pending);
    if (cb->headerFormat == 1 && !known) {
        convert_note_loss(cb, cb->frontAt);
        start_search(cb, 1);
        return;
    }
    if (!cb->headerFormat) cb->headerFormat = known ? 1 : 2;
    // A record 35 still being joined when the header comes is lost there.
    const rec35_transport_state& joining = cb->rec35State.transport;
    if (joining.in_progress || joining.continuation_expected) {
        if (!cb->status) raise_at(cb, T01_CHECKSUM_ERROR, cb->frontAt);
        convert_note_loss(cb, cb->frontAt);
    }
    drop_front(cb, total);
    // A header begins a stream: what follows is coded from a fresh start, in
    // a file of its own or joined behind another. The re-packed stream gets
    // a header of its own there, so that its readers start afresh too.
    convert_restart_stream(cb);
    if (outputType == T0X_OUT_T01) cb->rinex.headerPending[HDR_FIRST] = 1;
}

void feed_packets(Call& c, const uint8_t* data, size_t n)
{
    ConvertBuffer* cb = c.cb;
    if (cb->streamState == T0X_STREAM_LEGACY) return;
    cb->legacyStream = 0;
    cb->rinex.expand.verify = 0;  // stored records carry no sums
    if (!cb->pending || cb->pendingCapacity < kHeadBytes) return;
    if (cb->pendingFill > cb->pendingCapacity) cb->pendingFill = 0;  // the caller shrank the buffer under it
    if (cb->streamState == T0X_STREAM_START && n < T0X_CHUNK_MIN && !c.drain) {
        raise_at(cb, T01_CHUNK_TOO_SHORT, cb->frontAt);
        return;
    }
    Input in{data, n, 0};
    for (;;) {
        switch (packet_mode(cb)) {
        case PacketMode::Records:  // converting the records of a decoded packet
            while (cb->decodedLength && !blocked(c)) convert_block_record(c);
            if (pause(c, in)) return;                 // resumes here, in the block when records remain
            if (cb->decodedLength) convert_note_loss(cb, cb->packetAt);
            cb->decodedLength = cb->decodedPos = 0;  // what remains is dropped unconverted
            break;
        case PacketMode::Searching:  // waiting for a header or kind-5 head
            if (search_head(cb)) {
                if (pause(c, in)) return;
                break;
            }
            if (!in.left()) return;
            take(cb, in, in.left());
            break;
        case PacketMode::Skipping: {  // passing the rest of a packet too large to hold
            const size_t k = std::min<size_t>(cb->skipLeft, in.left());
            in.pos += k;
            cb->frontAt += static_cast<int64_t>(k);
            cb->skipLeft -= static_cast<uint32_t>(k);
            if (cb->skipLeft) return;
            break;
        }
        case PacketMode::Gathering: {  // waiting for a whole packet
            if (!gather(cb, in, kHeadBytes)) return;
            if (t0x_packet_head_test(cb->pending, cb->pendingFill) == T0X_HEAD_UNDECIDED &&
                !gather(cb, in, std::min(T0X_HEAD_TEST_BYTES, cb->pendingCapacity)))
                return;
            bool waiting = false;
            take_packet(cb, in, c.outputType, &waiting);
            if (waiting) return;
            if (pause(c, in)) return;
            break;
        }
        }
    }
}

}  // namespace

void decompressT0x(ConvertBuffer* cb, const uint8_t* chunk, uint16_t length, void* user, t0x_output_fn output,
                   uint8_t inputKind, uint8_t outputType)
{
    if (!cb || (!chunk && length)) return;
    Call c{cb, user, output, outputType, false, cb->status, false};
    switch (inputKind) {
    case T0X_IN_LEGACY: feed_legacy(c, chunk, length); break;
    case T0X_IN_PACKETS:
    case T0X_IN_PACKETS5: feed_packets(c, chunk, length); break;
    default: break;
    }
}

void closeT0xConvert(ConvertBuffer* cb, uint8_t* scratch, uint32_t scratchSize, void* user, uint16_t entryCount,
                     ZipRecord* entries, ZipWriter* zw, uint8_t* documentEntry, uint8_t outputType,
                     t0x_output_fn output)
{
    if (!cb) return;
    Call c{cb, user, output, outputType, true, cb->status, false};
    if (cb->streamState == T0X_STREAM_LEGACY) {
        feed_legacy(c, nullptr, 0);
        if (cb->huffWindow.windowLen) cb->inputCut = T0X_CUT_RECORD;
    } else if (cb->streamState != T0X_STREAM_START || cb->pendingFill) {
        int64_t cutAt = -1;  // the packet in front when the input ended, searched from its second byte
        for (;;) {
            feed_packets(c, nullptr, 0);
            const bool searching = cb->streamState == T0X_STREAM_SEARCHING;
            // The search from the packet's second byte found no head, even
            // when the packet was too short to leave bytes to search.
            const bool noHeadBehind = searching && cutAt >= 0 && cb->skipFrom == cutAt;
            if (!noHeadBehind && !cb->pendingFill && !cb->skipLeft) break;
            if (cb->skipLeft || !cb->pending || noHeadBehind) {
                // No head behind the packet's first byte: the input ended inside it.
                cb->inputCut = T0X_CUT_PACKET;
                if (!cb->status) raise_at(cb, T01_LENGTH_ERROR, cutAt >= 0 ? cutAt : cb->frontAt);
                break;
            }
            if (searching) {  // the stream ended in damage: what the search holds is passed over too
                cb->skippedBytes += static_cast<uint64_t>(cb->frontAt + cb->pendingFill - cb->skipFrom);
                if (!cb->status) raise_at(cb, T01_LENGTH_ERROR, cb->frontAt);
                break;
            }
            // The packet in front cannot be whole: its length may have swallowed
            // the packets behind it, and their records follow a loss.
            cutAt = cb->frontAt;
            convert_note_loss(cb, cutAt);
            start_search(cb, 1);
        }
    }

    ConvertOut out(cb->output, sizeof cb->output);
    ConvertOut piece(scratch, scratch ? scratchSize : 0);
    auto hand_on = [&](ConvertOut& o) {
        if (o.overflow) {
            raise_at(cb, T01_REFUSED_RECORD, -1);
            o.rewind(0);
        }
        emit(c, o.begin(), o.length());
        o.rewind(0);
    };
    const ConvertPosState& pos = cb->pos;
    const ConvertKmlState& kml = cb->kml;
    pos_output_document_head(outputType, cb, &out);  // a position document no epoch opened
    switch (outputType) {
    case T0X_OUT_T01:
        if (cb->repackFill) compressT01(cb, &out);
        hand_on(out);
        break;
    case T0X_OUT_POS_XML:
        closeXMLFile(&out);
        hand_on(out);
        break;
    case T0X_OUT_KML:
        closeKMLFile(&out, pos.lastFixType, pos.lastSubKind, kml.itemCount, outputType,
                     kml.singleColour, kml.colour, kml.trackMode, 1);
        hand_on(out);
        break;
    case T0X_OUT_KMZ_TRACK:
    case T0X_OUT_KMZ_POINTS:
    case T0X_OUT_KMZ_ELLIPSE: {
        closeKMLFile(&out, pos.lastFixType, pos.lastSubKind, kml.itemCount, outputType,
                     kml.singleColour, kml.colour, kml.trackMode, 1);
        const uint16_t count = kml.singleColour ? 2 : 3;
        if (out.overflow || !entries || !zw || entryCount < count) {
            hand_on(out);  // no archive to put it in
            break;
        }
        cb->outputLength = static_cast<uint32_t>(out.length());
        closeZipEntry(cb, &piece, user, &entries[0], zw, documentEntry, output);  // hands its pieces on itself
        piece.rewind(0);
        uint16_t next = 1;  // an image entry that could not be written is left out of the directory
        if (!kml.singleColour && createKMZLogo(zw, &entries[next], &piece)) ++next;
        hand_on(piece);
        if (createKMZArrow(zw, &entries[next], &piece)) ++next;
        hand_on(piece);
        if (!closeArchive(next, entries, &piece)) raise_at(cb, T01_REFUSED_RECORD, -1);
        hand_on(piece);
        break;
    }
    case T0X_OUT_RINEX_ZIP:
    case T0X_OUT_RINEX_ALL_ZIP:
    case T0X_OUT_RINEX_SPLIT_ZIP:
    case T0X_OUT_RINEX_SPLIT_ZIP2:
        if (entries && entryCount && documentEntry && *documentEntry) {
            // the observation entry, now that nothing is left to drain into it
            if (!zw) {
                if (!cb->status) raise_at(cb, ZIP_REFUSED, -1);  // an open entry with no writer to close it
            } else {
                cb->outputLength = 0;
                closeZipEntry(cb, &piece, user, &entries[0], zw, documentEntry, output);
                piece.rewind(0);
            }
        }
        close_navigation_archive(cb, &piece, user, output, entryCount, entries, zw,
                                 documentEntry && *documentEntry);
        break;
    default:
        hand_on(out);  // the head of a diagnostic or binary position output
        break;
    }
}
