// Packet writer of the encoder: the chunk of finished records, zip packets of
// every kind behind the header packet, the legacy Huffman stream and the
// delivery through the caller's output function.
//
// Output area of a packet delivery:
//   [header packet, 17 bytes, when one is pending] kind, 24-bit length L,
//   [sync pattern, 6 bytes, kinds 2 to 4] body
// L counts what follows the four head bytes, sync pattern included. The body
// is given the room the reader grants a whole packet less its head and sync
// pattern, so no packet written here is refused by the reader.
#include <bzlib.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "encode/dat_encode.h"

namespace {

constexpr uint32_t kSyncBytes = 6;
constexpr int kBzipVerbosity = 0, kBzipWorkFactor = 30;
constexpr uint32_t kHuffmanPiece = 4096;  // chunk bytes coded per call (at most 2 output bytes each)

static_assert(DAT_ENCODE_CHUNK <= T0X_PACKET_MAX - T0X_PACKET_HEAD_BYTES - kSyncBytes,
              "a stored chunk fits a packet");

uint32_t body_room(bool sync) { return T0X_PACKET_MAX - T0X_PACKET_HEAD_BYTES - (sync ? kSyncBytes : 0); }

// A record is stored only when it can leave: an output function is
// installed (else status 16) and its head frames exactly its count (else 3).
bool storable(const dat_encode_t* s, uint8_t* status)
{
    const t01_record_buf_t& r = s->record;
    if (!s->outputFunction) {
        *status = T01_NO_OUTPUT;
        return false;
    }
    if (r.count < 4 || r.count > T01_RECORD_MAX || r.buf[0] != 0x02 ||
        t01_frame_length(r.buf[1], r.buf[2], r.buf[3]) != r.count) {
        *status = T01_LENGTH_ERROR;
        return false;
    }
    return true;
}

// Length of a record's packed form (without STX, sum and, unless compact,
// ETX), or 0 when the reader could not frame that form: shorter than its
// head, or a length its type's length rule cannot express.
uint32_t packed_length(const t01_record_buf_t& r)
{
    const uint8_t type = r.buf[2];
    const uint32_t cut = su_isCompressedT01Record(type) ? 3 : 4;
    if (r.count < cut) return 0;
    const uint32_t p = r.count - cut;
    if (p < (t01_length_uses_byte3(type) ? 3u : 2u)) return 0;
    uint8_t b1 = 0, b3 = r.buf[3];
    su_adjustLengthBytes(type, p, &b1, &b3);
    return t01_frame_length(b1, type, b3) == p ? p : 0;
}

// Huffman-codes n bytes at out + *len, adding the bytes written to *len;
// false when the room cannot hold the worst case (codewords are at most 16
// bits, and up to 7 bits may be pending).
bool huffman_code(HuffAccumulator* acc, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t room, uint32_t* len)
{
    for (uint32_t at = 0; at < n; at += kHuffmanPiece) {
        const uint32_t piece = n - at < kHuffmanPiece ? n - at : kHuffmanPiece;
        if (room - *len < 2 * piece + 1) return false;
        *len += HuffmanCompressRecord(acc, in + at, out + *len, static_cast<uint16_t>(piece));
    }
    return true;
}

// End symbol, then the pending bits padded to a byte.
uint32_t huffman_end(HuffAccumulator* acc, uint8_t* out)
{
    const int n = HuffmanCompressByte(acc, HUFF_END_SYMBOL, out, 0);
    return static_cast<uint32_t>(n + HuffmanCompressByte(acc, 0, out + n, 1));
}

// zlib at its default level of `n` bytes into `room` bytes at `out`, as one
// compress2 call gives, through the state's stream: made on first use, reset
// after. False when it cannot be made or the output does not fit.
bool zlib_compress(dat_encode_t* s, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t room, uint32_t* length)
{
    auto* z = static_cast<z_stream*>(s->zlibStream);
    if (z) {
        if (deflateReset(z) != Z_OK) return false;
    } else {
        z = static_cast<z_stream*>(std::calloc(1, sizeof(z_stream)));
        if (!z) return false;
        if (deflateInit(z, Z_DEFAULT_COMPRESSION) != Z_OK) {
            std::free(z);
            return false;
        }
        s->zlibStream = z;
    }
    z->next_in = const_cast<Bytef*>(in);
    z->avail_in = n;
    z->next_out = out;
    z->avail_out = room;
    if (deflate(z, Z_FINISH) != Z_STREAM_END) return false;
    *length = static_cast<uint32_t>(z->total_out);
    return true;
}

// Working memory of the bzip2 streams: libbz2 has no reset, so each packet
// makes and ends a stream of its own, but the blocks it takes (its state and
// three arrays, the same sizes for every packet of a level) are kept here
// between packets instead of going back to the system; the compressor writes
// every byte of them before reading it. Released by freeDATEncodeState.
struct BzipMemory {
    struct Block {
        void* p;
        size_t size;
        bool used;
    };
    static constexpr int kBlocks = 8;
    Block block[kBlocks];
};

void* bzip_alloc(void* opaque, int items, int size)
{
    auto* m = static_cast<BzipMemory*>(opaque);
    if (items < 0 || size < 0) return nullptr;
    const size_t n = static_cast<size_t>(items) * static_cast<size_t>(size);
    BzipMemory::Block* spare = nullptr;  // an unused slot, empty or of another size
    for (BzipMemory::Block& b : m->block) {
        if (b.used) continue;
        if (b.p && b.size == n) {
            b.used = true;
            return b.p;
        }
        if (!spare || (spare->p && !b.p)) spare = &b;
    }
    if (!spare) return std::malloc(n);  // more blocks than a stream takes: not kept
    std::free(spare->p);
    spare->p = std::malloc(n);
    spare->size = spare->p ? n : 0;
    spare->used = spare->p != nullptr;
    return spare->p;
}

void bzip_free(void* opaque, void* p)
{
    auto* m = static_cast<BzipMemory*>(opaque);
    for (BzipMemory::Block& b : m->block)
        if (b.p == p) {
            b.used = false;
            return;
        }
    std::free(p);
}

// bzip2 of `n` bytes into `room` bytes at `out` with the level's block size,
// as one BZ2_bzBuffToBuffCompress call gives, its memory kept in the state.
// A bzip2 status: BZ_OK, or the failure (BZ_OUTBUFF_FULL when it does not fit).
int bzip_compress(dat_encode_t* s, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* length)
{
    auto* m = static_cast<BzipMemory*>(s->bzipMemory);
    if (!m) {
        m = static_cast<BzipMemory*>(std::calloc(1, sizeof(BzipMemory)));
        if (!m) return BZ_MEM_ERROR;
        s->bzipMemory = m;
    }
    bz_stream z{};
    z.bzalloc = bzip_alloc;
    z.bzfree = bzip_free;
    z.opaque = m;
    int st = BZ2_bzCompressInit(&z, static_cast<int>(s->bzipBlockSize), kBzipVerbosity, kBzipWorkFactor);
    if (st != BZ_OK) return st;
    z.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    z.avail_in = n;
    z.next_out = reinterpret_cast<char*>(out);
    z.avail_out = *length;
    st = BZ2_bzCompress(&z, BZ_FINISH);
    if (st == BZ_STREAM_END) {
        *length -= z.avail_out;
        st = BZ_OK;
    } else if (st == BZ_FINISH_OK) {
        st = BZ_OUTBUFF_FULL;
    }
    BZ2_bzCompressEnd(&z);
    return st;
}

// One packet of the chunk in the form of `mode`; see zipBuffer.
int zip_packet(dat_encode_t* s, uint8_t mode, uint8_t* status)
{
    const uint32_t start = s->headerPending ? T0X_HEADER_PACKET_BYTES : 0;
    uint8_t* packet = s->output + start;
    uint8_t* body = packet + T0X_PACKET_HEAD_BYTES;
    uint32_t length = 0;  // what follows the packet head
    uint8_t kind;
    auto fail = [&](uint8_t code) {
        s->outputLength = 0;
        *status = code;
        return 0;
    };
    switch (mode) {
    case ENCODE_BZIP2:
    case ENCODE_BZIP2_PACKED: {
        uint32_t dest = body_room(false);
        if (bzip_compress(s, s->chunk, s->chunkFill, body, &dest) != BZ_OK) return fail(T01_BZIP2_ERROR);
        length = dest;
        kind = PACKET_BZIP2;
        if (mode == ENCODE_BZIP2_PACKED) {
            kind = (s->scramble & 1) ? PACKET_BZIP2_SCRAMBLED : PACKET_BZIP2_PACKED;
            if (kind == PACKET_BZIP2_SCRAMBLED) dataMunge(body, length);
        }
        break;
    }
    case ENCODE_ZLIB: {
        std::memcpy(body, gZipSyncPattern, kSyncBytes);
        uint32_t dest = 0;
        if (!zlib_compress(s, s->chunk, s->chunkFill, body + kSyncBytes, body_room(true), &dest))
            return fail(T01_ZLIB_ERROR);
        length = kSyncBytes + dest;
        kind = PACKET_ZLIB;
        break;
    }
    case ENCODE_HUFFMAN: {
        std::memcpy(body, HuffSyncPattern, kSyncBytes);
        uint32_t n = 0;
        uint8_t* coded = body + kSyncBytes;
        HuffAccumulator acc = s->huffman;
        if (!huffman_code(&acc, s->chunk, s->chunkFill, coded, body_room(true) - 3, &n))
            return fail(T01_LENGTH_ERROR);
        s->huffman = acc;
        n += huffman_end(&s->huffman, coded + n);
        length = kSyncBytes + n;
        kind = PACKET_HUFFMAN;
        break;
    }
    case ENCODE_STORED:
        std::memcpy(body, NoCompSyncPattern, kSyncBytes);
        std::memcpy(body + kSyncBytes, s->chunk, s->chunkFill);
        length = kSyncBytes + s->chunkFill;
        kind = PACKET_STORED;
        break;
    default: return fail(T01_UNKNOWN_MODE);
    }
    s->chunkFill = 0;
    t0x_put_packet_head(packet, kind, length);
    if (s->headerPending) {
        t0x_put_header_packet(s->output, s->headerTag, 0);
        s->headerPending = 0;
    }
    if (s->restartRequest) {
        s->headerPending = 1;
        s->restartRequest = 0;
    }
    s->outputLength = start + T0X_PACKET_HEAD_BYTES + length;
    const int delivered = static_cast<int>(s->outputLength);
    process_compressed_buffer_callback_wrapper(s);
    return delivered;
}

}  // namespace

void set_t0x_compression_parameters(dat_encode_t* s)
{
    const uint8_t level = s->compressionMode == ENCODE_HUFFMAN ? 0 : s->level;
    switch (level) {
    case 1:
        s->chunkSize = 262144;
        s->bzipBlockSize = 3;
        break;
    case 2:
        s->chunkSize = 524288;
        s->bzipBlockSize = 9;
        break;
    default:
        s->chunkSize = 32768;
        s->bzipBlockSize = 1;
        break;
    }
}

int zipBuffer(dat_encode_t* s, uint8_t* status) { return zip_packet(s, s->compressionMode, status); }

int store_zipped_t01buf(dat_encode_t* s, uint8_t* status)
{
    set_t0x_compression_parameters(s);
    const t01_record_buf_t& r = s->record;
    if (!storable(s, status)) return 0;
    if (s->compressionMode == ENCODE_LEGACY_HUFFMAN) {  // mode 0 never sends the chunk
        *status = T01_UNKNOWN_MODE;
        return 0;
    }
    const bool packed = s->compressionMode == ENCODE_BZIP2_PACKED;
    const uint32_t packedLength = packed ? packed_length(r) : 0;
    const bool alone = packed && packedLength == 0;
    int delivered = 0;
    if (s->chunkFill + r.count > s->chunkSize || s->flushNow || (alone && s->chunkFill)) {
        uint8_t st = 0;
        delivered = zipBuffer(s, &st);
        if (st) {
            *status = st;
            return delivered;
        }
        s->flushNow = 0;
    }
    uint8_t* dst = s->chunk + s->chunkFill;
    if (alone) {
        // Its packed form would misframe: the record leaves whole, alone.
        std::memcpy(dst, r.buf, r.count);
        s->chunkFill = r.count;
        uint8_t st = 0;
        const int n = zip_packet(s, ENCODE_BZIP2, &st);
        if (st) {
            s->chunkFill = 0;
            *status = st;
            return delivered;
        }
        return delivered + n;
    }
    if (packed) {
        std::memcpy(dst, r.buf + 1, packedLength);
        const bool uses_b3 = t01_length_uses_byte3(r.buf[2]);  // then packedLength >= 3
        uint8_t b3 = uses_b3 ? dst[2] : 0;
        su_adjustLengthBytes(r.buf[2], packedLength, &dst[0], &b3);
        if (uses_b3) dst[2] = b3;
        s->chunkFill += packedLength;
    } else {
        std::memcpy(dst, r.buf, r.count);
        s->chunkFill += r.count;
    }
    return delivered;
}

void release_zlib_stream(dat_encode_t* s)
{
    if (auto* z = static_cast<z_stream*>(s->zlibStream)) {
        deflateEnd(z);
        std::free(z);
    }
    s->zlibStream = nullptr;
}

void release_bzip_memory(dat_encode_t* s)
{
    if (auto* m = static_cast<BzipMemory*>(s->bzipMemory)) {
        for (BzipMemory::Block& b : m->block) std::free(b.p);
        std::free(m);
    }
    s->bzipMemory = nullptr;
}

void flush_huffman_compression(dat_encode_t* s) { s->outputLength += huffman_end(&s->huffman, s->output + s->outputLength); }

int store_huffman_t01buf(dat_encode_t* s, uint8_t* status)
{
    const t01_record_buf_t& r = s->record;
    if (!storable(s, status)) return 0;
    s->outputLength = 0;
    if (s->headerPending) {
        s->headerPending = 0;
        flush_huffman_compression(s);
    }
    huffman_code(&s->huffman, r.buf, r.count, s->output, sizeof s->output, &s->outputLength);
    if (s->recordCount % DAT_ENCODE_LEGACY_FLUSH == 0) flush_huffman_compression(s);
    const int delivered = static_cast<int>(s->outputLength);
    process_compressed_buffer_callback_wrapper(s);
    return delivered;
}

void process_compressed_buffer_callback_wrapper(dat_encode_t* s)
{
    if (s->outputLength && s->outputFunction &&
        s->outputFunction(s->output, s->outputLength, s->outputArgument) != 0)
        s->outputError = 1;
    s->outputLength = 0;
}

int process_compressed_buffer_using_fwrite_callback(const uint8_t* bytes, uint32_t length, void* argument)
{
    if (!argument) return 0;
    return std::fwrite(bytes, 1, length, static_cast<FILE*>(argument)) == length ? 0 : 1;
}

int finalizeDATProcessing(dat_encode_t* s, uint8_t* status)
{
    uint8_t st = 0;
    int delivered;
    if (s->compressionMode == ENCODE_LEGACY_HUFFMAN) {
        s->outputLength = 0;
        flush_huffman_compression(s);
        delivered = static_cast<int>(s->outputLength);
        process_compressed_buffer_callback_wrapper(s);
    } else {
        set_t0x_compression_parameters(s);
        delivered = zipBuffer(s, &st);
    }
    if (status) *status = st;
    return delivered;
}
