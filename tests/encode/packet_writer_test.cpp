// Encoder packet writer: header packet and packet heads byte for byte, every
// mode read back by the T0x stream reader, the chunk cut, restarts, the
// legacy stream's end symbols, packed lengths, refused records, failures and
// the output function.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/encode_state.h"
#include "t01/t0x_fixture.h"

namespace g17test {
namespace {

// HuffmanInit and HuffmanClose bracket each test, because several tests encode or decode Huffman
// data and one reads codeArray directly.
class PacketWriter : public ::testing::Test {
protected:
    void SetUp() override { HuffmanInit(); }
    void TearDown() override { HuffmanClose(); }
};

// The records a packet stream reads back as.
std::vector<Bytes> read_back(const Bytes& stream, bool unscramble = false)
{
    // The reader is told up front whether to unscramble. The last argument of read_file is false
    // for a packet stream; the legacy test passes true for its stream without packets.
    ReaderState r;
    r->unscramble = unscramble ? 1 : 0;
    return records_of(read_file(r.s, stream, false));
}

// An ASSERT in here leaves only this helper, not the calling test, so after a refused frame the
// test goes on with fewer records stored. The status starts at 0 for each frame, so a failure
// names the frame that caused it.
void store_all(EncodeState& e, const std::vector<Bytes>& frames)
{
    for (const Bytes& f : frames) {
        uint8_t status = 0;
        e.store(f, &status);
        ASSERT_EQ(status, 0) << "frame of type " << int(f[2]);
    }
}

TEST_F(PacketWriter, HeaderPacketAndPacketHeadsAreExact)
{
    struct Row { uint8_t mode, scramble, kind; const uint8_t* sync; };
    // A null sync means that the body has no pattern in front; the bzip2 signature is checked
    // there instead.
    const Row rows[] = {
        {ENCODE_STORED, 0, PACKET_STORED, NoCompSyncPattern},
        {ENCODE_HUFFMAN, 0, PACKET_HUFFMAN, HuffSyncPattern},
        {ENCODE_ZLIB, 0, PACKET_ZLIB, gZipSyncPattern},
        {ENCODE_BZIP2, 0, PACKET_BZIP2, nullptr},
        {ENCODE_BZIP2, 1, PACKET_BZIP2, nullptr},  // scrambling is for mode 5 only
        {ENCODE_BZIP2_PACKED, 0, PACKET_BZIP2_PACKED, nullptr},
        {ENCODE_BZIP2_PACKED, 1, PACKET_BZIP2_SCRAMBLED, nullptr},
    };
    // One kind byte, a three-byte length with the high byte first (0x00000D = 13), then the 13
    // body bytes: 17 in all. The last one is the headerTag set below, so a different tag changes
    // only that byte.
    const Bytes header = {0x00, 0x00, 0x00, 0x0D, 0x01, 0xDF, 0x22, 0x9D, 0xBC, 0x4E, 8, 63, 0, 0, 8, 11, 0x5A};
    for (const Row& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode) + " scramble " + std::to_string(row.scramble));
        for (bool empty : {true, false}) {
            EncodeState e(row.mode);
            e.s->scramble = row.scramble;
            e.s->headerTag = 0x5A;
            if (!empty) store_all(e, sample_frames(5, 3));
            // Starts at a value other than 0, so that the check below proves finalizeDATProcessing
            // writes the status on success too.
            uint8_t status = 9;
            const int n = finalizeDATProcessing(e.s, &status);
            EXPECT_EQ(status, 0);
            ASSERT_EQ(e.deliveries.size(), 1u);  // a run without records still delivers one packet
            // A copy, since the body may be unscrambled in place below; the stream read back at
            // the end of the loop must still hold the bytes as delivered.
            Bytes d = e.deliveries[0];
            EXPECT_EQ(n, static_cast<int>(d.size()));
            // 17 bytes of header packet, 4 of packet head and 6 of sync pattern must be there
            // before the fixed offsets below are read.
            ASSERT_GE(d.size(), 17u + 4u + 6u);
            EXPECT_EQ(Bytes(d.begin(), d.begin() + 17), header);
            EXPECT_EQ(d[17], row.kind);
            // The length in the packet head counts the body alone: the delivery less 17 bytes of
            // header packet and the 4 of the head itself, hence 21.
            EXPECT_EQ(size_t{d[18]} << 16 | size_t{d[19]} << 8 | d[20], d.size() - 21);
            uint8_t* body = d.data() + 21;
            if (row.sync) {
                EXPECT_EQ(Bytes(body, body + 6), Bytes(row.sync, row.sync + 6));
            } else {
                if (row.kind == PACKET_BZIP2_SCRAMBLED) dataUnMunge(body, static_cast<uint32_t>(d.size() - 21));
                // The digit after "BZh" is bzip2's block size in units of 100 kB, so this also
                // checks that the smallest block was used.
                EXPECT_EQ(std::string(body, body + 4), "BZh1");
            }
            std::vector<Bytes> want;
            if (!empty)
                for (const Bytes& f : sample_frames(5, 3))
                    want.push_back(row.mode == ENCODE_BZIP2_PACKED ? rebuilt_frame(f) : f);
            // Unscrambling is switched on for all rows, so this also shows that the reader leaves
            // packets of the unscrambled kinds as they are.
            EXPECT_EQ(read_back(e.stream(), true), want);
        }
    }
}

TEST_F(PacketWriter, EveryModeReadsBackAsTheRecordsStored)
{
    struct Row { uint8_t mode, level, scramble; };
    const Row rows[] = {
        {ENCODE_STORED, 0, 0}, {ENCODE_STORED, 2, 0}, {ENCODE_HUFFMAN, 2, 0}, {ENCODE_ZLIB, 0, 0},
        {ENCODE_ZLIB, 1, 0},   {ENCODE_BZIP2, 0, 1},  {ENCODE_BZIP2, 2, 0},   {ENCODE_BZIP2_PACKED, 0, 0},
        {ENCODE_BZIP2_PACKED, 1, 1},
    };
    const std::vector<Bytes> frames = sample_frames(60, 11);  // about 70 KB: several 32-KiB chunks
    for (const Row& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode) + " level " + std::to_string(row.level));
        EncodeState e(row.mode, row.level);
        e.s->scramble = row.scramble;
        store_all(e, frames);
        uint8_t status = 0;
        finalizeDATProcessing(e.s, &status);
        EXPECT_EQ(status, 0);
        // Packed mode drops frame bytes that the reader has to make up again, so its records are
        // compared with the rebuilt frame and not with the one stored.
        std::vector<Bytes> want = frames;
        if (row.mode == ENCODE_BZIP2_PACKED)
            for (Bytes& f : want) f = rebuilt_frame(f);
        EXPECT_EQ(read_back(e.stream(), true), want);
        const std::vector<uint8_t> kinds = packet_kinds(e.stream());
        // More than two packets means more than the header and one data packet. About 70 KB passes
        // a 32-KiB chunk at level 0, and in Huffman mode at level 2 as well, but fits one chunk of
        // the larger sizes that levels 1 and 2 give the other modes.
        EXPECT_EQ(kinds.size() > 2, row.level == 0 || row.mode == ENCODE_HUFFMAN) << "packets of a 32-KiB chunk";
        EXPECT_EQ(kinds[0], PACKET_HEADER);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), PACKET_HEADER), 1);
    }
}

// Every packet body is exactly what one call of its compressor gives on the
// packet's content: the zlib stream reset for each packet and the bzip2
// working memory kept between packets leave nothing behind in later ones.
TEST_F(PacketWriter, EveryPacketIsItsContentCompressedInOneCall)
{
    // The block is the bzip2 block size that the level selects, needed to repeat the compression
    // below; the zlib row does not use it.
    struct Row { uint8_t mode, level; int block; };
    const Row rows[] = {{ENCODE_ZLIB, 0, 0}, {ENCODE_BZIP2, 0, 1}, {ENCODE_BZIP2_PACKED, 1, 3}};
    const std::vector<Bytes> frames = sample_frames(900, 5);  // over 512 KiB: 3 chunks of 256 KiB
    for (const Row& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode) + " level " + std::to_string(row.level));
        EncodeState e(row.mode, row.level);
        store_all(e, frames);
        uint8_t status = 0;
        finalizeDATProcessing(e.s, &status);
        ASSERT_EQ(status, 0);
        const Bytes stream = e.stream();
        int packets = 0;
        // Walks the stream packet by packet: kind, three length bytes, body. The length is checked
        // against what remains before the body is copied, so a wrong length ends the test instead
        // of reading past the stream.
        for (size_t p = 0; p + 4 <= stream.size();) {
            const size_t length = size_t{stream[p + 1]} << 16 | size_t{stream[p + 2]} << 8 | stream[p + 3];
            ASSERT_LE(p + 4 + length, stream.size());
            const uint8_t kind = stream[p];
            Bytes body(stream.begin() + static_cast<std::ptrdiff_t>(p + 4),
                       stream.begin() + static_cast<std::ptrdiff_t>(p + 4 + length));
            p += 4 + length;
            if (kind == PACKET_HEADER) continue;
            ++packets;
            Bytes content(DAT_ENCODE_CHUNK), again(T0X_PACKET_MAX);
            if (row.mode == ENCODE_ZLIB) {
                ASSERT_EQ(kind, PACKET_ZLIB);
                // Both sizes go in as the room available and come out as the bytes produced; n
                // then tells compress2 how much of the content buffer is filled.
                uLongf n = content.size(), m = again.size();
                // The zlib stream starts after the 6 bytes of sync pattern, which are not
                // compressed.
                ASSERT_EQ(uncompress(content.data(), &n, body.data() + 6, body.size() - 6), Z_OK);
                ASSERT_EQ(compress2(again.data(), &m, content.data(), n, Z_DEFAULT_COMPRESSION), Z_OK);
                again.resize(m);
                EXPECT_EQ(Bytes(body.begin() + 6, body.end()), again) << "packet " << packets;
            } else {
                // A bzip2 body has no sync pattern, so it is decompressed and compared from its
                // first byte.
                unsigned n = static_cast<unsigned>(content.size()), m = static_cast<unsigned>(again.size());
                ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(content.data()), &n,
                                                     reinterpret_cast<char*>(body.data()),
                                                     static_cast<unsigned>(body.size()), 0, 0),
                          BZ_OK);
                // The block size has to be the encoder's own, as it is written into the bzip2
                // header and would alone make the bytes differ.
                ASSERT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(again.data()), &m,
                                                   reinterpret_cast<char*>(content.data()), n, row.block, 0, 30),
                          BZ_OK);
                again.resize(m);
                EXPECT_EQ(body, again) << "packet " << packets;
            }
        }
        // Content over 512 KiB cannot fit two chunks of 256 KiB. With a single packet, nothing
        // left behind by an earlier one could show.
        EXPECT_GE(packets, 3);
    }
}

TEST_F(PacketWriter, ChunkAndBlockSizeFollowModeAndLevel)
{
    struct Row { uint8_t mode, level; uint32_t chunk, block; };
    // Levels 0, 1 and 2 give chunks of 32, 256 and 512 KiB with blocks 1, 3 and 9. Huffman mode
    // keeps the smallest pair whatever the level, and a level out of range, here 7, gets the sizes
    // of level 0.
    const Row rows[] = {
        {ENCODE_HUFFMAN, 0, 32768, 1}, {ENCODE_HUFFMAN, 2, 32768, 1}, {ENCODE_STORED, 1, 262144, 3},
        {ENCODE_BZIP2, 2, 524288, 9},  {ENCODE_ZLIB, 0, 32768, 1},    {ENCODE_BZIP2_PACKED, 7, 32768, 1},
    };
    for (const Row& row : rows) {
        EncodeState e(row.mode, row.level);
        set_t0x_compression_parameters(e.s);
        EXPECT_EQ(e.s->chunkSize, row.chunk) << int(row.mode) << "/" << int(row.level);
        EXPECT_EQ(e.s->bzipBlockSize, row.block) << int(row.mode) << "/" << int(row.level);
    }
}

TEST_F(PacketWriter, ChunkIsCutWhenTheNextRecordWouldPassItsSize)
{
    EncodeState e(ENCODE_STORED, 0);
    const std::vector<Bytes> full = frames_totalling(32768);
    store_all(e, full);
    EXPECT_TRUE(e.deliveries.empty()) << "a chunk filled exactly to its size stays";
    EXPECT_EQ(e.s->chunkFill, 32768u);
    const Bytes next = t01_frame(40, {1, 2, 3});
    store_all(e, {next});
    ASSERT_EQ(e.deliveries.size(), 1u);
    const Bytes& d = e.deliveries[0];
    // Stored mode leaves the content as it is, so after the header packet (17), the packet head
    // (4) and the sync pattern (6) come the gathered frames unchanged.
    EXPECT_EQ(Bytes(d.begin() + 17 + 4 + 6, d.end()), concat(full));
    // The record that caused the cut is not in the packet sent; it opens the next chunk.
    EXPECT_EQ(e.s->chunkFill, next.size());
}

TEST_F(PacketWriter, RestartPutsAHeaderPacketBeforeThePacketAfterTheCut)
{
    EncodeState e(ENCODE_ZLIB);
    const std::vector<Bytes> f = sample_frames(3, 5);
    store_all(e, {f[0]});
    // The flush acts before the record is stored: f[0] leaves in a packet and f[1] begins a new
    // chunk.
    e.s->flushNow = 1;  // as the dispatcher does for a sync record
    store_all(e, {f[1]});
    // The request does not touch the packet it closes, which holds f[1] and gets no header. The
    // header goes before the next one, holding f[2], and the request is then cleared so that it is
    // not repeated.
    e.s->restartRequest = 1;
    e.s->flushNow = 1;  // the dispatcher's answer to the request
    store_all(e, {f[2]});
    finalizeDATProcessing(e.s, nullptr);
    ASSERT_EQ(e.deliveries.size(), 3u);
    const std::vector<uint8_t> per[3] = {packet_kinds(e.deliveries[0]), packet_kinds(e.deliveries[1]),
                                         packet_kinds(e.deliveries[2])};
    EXPECT_EQ(per[0], (std::vector<uint8_t>{PACKET_HEADER, PACKET_ZLIB}));
    EXPECT_EQ(per[1], (std::vector<uint8_t>{PACKET_ZLIB})) << "the packet closed by the restart";
    EXPECT_EQ(per[2], (std::vector<uint8_t>{PACKET_HEADER, PACKET_ZLIB}));
    EXPECT_EQ(e.s->restartRequest, 0);
    EXPECT_EQ(read_back(e.stream()), f);
}

TEST_F(PacketWriter, LegacyStreamHasEndSymbolsAtItsStartAfterEvery600thRecordAndAtItsEnd)
{
    EncodeState e(ENCODE_LEGACY_HUFFMAN);
    std::vector<Bytes> frames;
    // 1201 is one past the second multiple of 600, which keeps the end symbol after record 1200
    // apart from the closing one. The two counter bytes make each frame different, so a lost or
    // swapped record is noticed.
    for (int i = 0; i < 1201; ++i) frames.push_back(t01_frame(40, {uint8_t(i), uint8_t(i >> 8), 7, 7, 7}));
    for (const Bytes& f : frames) {
        // The store function is called directly here, so the test must keep the count on which the
        // end symbol after every 600th record depends.
        e.s->recordCount++;  // the dispatcher counts the record first
        e.set_record(f);
        uint8_t status = 0;
        EXPECT_GT(store_huffman_t01buf(e.s, &status), 0);
        ASSERT_EQ(status, 0);
    }
    finalizeDATProcessing(e.s, nullptr);
    // Three of the four end symbols therefore travel in the delivery of a record; only the closing
    // one has its own.
    EXPECT_EQ(e.deliveries.size(), frames.size() + 1) << "one delivery per record, one at the end";
    ReaderState r;
    const std::vector<Got> got = read_file(r.s, e.stream(), true);
    std::vector<size_t> ends;  // records read before each end symbol
    size_t records = 0;
    for (const Got& g : got) {
        // The reader reports an end symbol as result -1 with this status, and the count of records
        // so far gives its place. Another result without a record is a failure.
        if (g.result == -1 && g.status == T01_HUFFMAN_END) ends.push_back(records);
        else if (g.result > 0) EXPECT_EQ(g.record, frames[records++]);
        else ADD_FAILURE() << g;
    }
    EXPECT_EQ(records, frames.size());
    EXPECT_EQ(ends, (std::vector<size_t>{0, 600, 1200, 1201}));
}

TEST_F(PacketWriter, PackedRecordsLoseTheirFrameBytes)
{
    EncodeState e(ENCODE_BZIP2_PACKED);
    const Bytes plain = t01_frame(40, Bytes(20, 1)), compact = t01_frame(54, Bytes(20, 2)),
                long27 = t01_frame(27, Bytes(400, 3));
    store_all(e, {plain});
    // Types 40 and 27 lose four bytes in packing and type 54 three, so the chunk fill counts
    // packed sizes, not frame sizes.
    EXPECT_EQ(e.s->chunkFill, plain.size() - 4);
    store_all(e, {compact, long27});
    EXPECT_EQ(e.s->chunkFill, plain.size() - 4 + compact.size() - 3 + long27.size() - 4);
    // Packed records lie back to back with nothing between them; a reader can find the next one
    // only through the length it works out for each.
    EXPECT_EQ(Bytes(e.s->chunk, e.s->chunk + e.s->chunkFill), concat({pack_frame(plain), pack_frame(compact), pack_frame(long27)}));
}

TEST_F(PacketWriter, PackedFormsThatWouldMisframeLeaveWholeInAPacketOfTheirOwn)
{
    // Types 74 to 77 count 256 in their length rule: packed, 256 to 258 bytes cannot be told.
    EncodeState e(ENCODE_BZIP2_PACKED);
    // With scrambling on, packed packets have a kind of their own, and the records sent whole show
    // up as plain PACKET_BZIP2.
    e.s->scramble = 1;
    const Bytes a = t01_frame(40, Bytes(9, 4)), b = t01_frame(11, Bytes(30, 5));
    std::vector<Bytes> r76;
    // These are whole frame lengths; the frame adds 5 bytes to the body. 259 is the first length
    // past the range that cannot be told and is packed again.
    for (size_t len : {256, 257, 258, 259}) r76.push_back(t01_frame(76, Bytes(len - 5, static_cast<uint8_t>(len))));
    // Each whole record closes the packed chunk before it and gets its own packet. Packing then
    // resumes: b and the 259-byte record share the last packet.
    store_all(e, {a, r76[0], r76[1], r76[2], b, r76[3]});
    finalizeDATProcessing(e.s, nullptr);
    EXPECT_EQ(packet_kinds(e.stream()),
              (std::vector<uint8_t>{PACKET_HEADER, PACKET_BZIP2_SCRAMBLED, PACKET_BZIP2, PACKET_BZIP2, PACKET_BZIP2,
                                    PACKET_BZIP2_SCRAMBLED}));
    EXPECT_EQ(read_back(e.stream(), true),
              (std::vector<Bytes>{rebuilt_frame(a), r76[0], r76[1], r76[2], rebuilt_frame(b), rebuilt_frame(r76[3])}));
}

TEST_F(PacketWriter, RecordsWhoseHeadDoesNotFrameThemAreRefused)
{
    Bytes good = t01_frame(40, Bytes(10, 6));
    Bytes wrong_length = good;
    wrong_length[1] = static_cast<uint8_t>(good.size() + 1);
    Bytes no_stx = good;
    no_stx[0] = 0x05;
    // In order: no bytes at all, a stub whose length byte agrees with its 3 bytes but which is too
    // short for a frame, a length one too high, and a wrong first byte.
    const Bytes cases[] = {{}, {0x02, 3, 40}, wrong_length, no_stx};
    for (uint8_t mode : {ENCODE_LEGACY_HUFFMAN, ENCODE_STORED, ENCODE_BZIP2_PACKED}) {
        for (const Bytes& bad : cases) {
            EncodeState e(mode);
            uint8_t status = 0;
            e.set_record(bad);
            const int n = mode == ENCODE_LEGACY_HUFFMAN ? store_huffman_t01buf(e.s, &status) : store_zipped_t01buf(e.s, &status);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(status, T01_LENGTH_ERROR) << int(mode) << ", " << bad.size() << " bytes";
            EXPECT_EQ(e.s->chunkFill, 0u);
            EXPECT_TRUE(e.deliveries.empty());
        }
    }
}

TEST_F(PacketWriter, PacketFailuresKeepTheChunkAndReachTheCaller)
{
    {
        SCOPED_TRACE("the legacy stream sends no packets");
        EncodeState e(ENCODE_LEGACY_HUFFMAN);
        uint8_t status = 0;
        EXPECT_EQ(e.store(t01_frame(40, {1}), &status), 0);
        EXPECT_EQ(status, T01_UNKNOWN_MODE);
        EXPECT_EQ(e.s->chunkFill, 0u);
    }
    {
        SCOPED_TRACE("unknown mode");
        EncodeState e(9);
        // The mode is not looked at while the chunk fills. It matters only when a packet must be
        // built, which the next record forces.
        store_all(e, frames_totalling(32768));
        uint8_t status = 0;
        EXPECT_EQ(e.store(t01_frame(40, {1}), &status), 0);
        EXPECT_EQ(status, T01_UNKNOWN_MODE);
        EXPECT_EQ(e.s->chunkFill, 32768u) << "the record is not stored, the chunk kept";
        status = 0;
        // Finalizing tries the same kept chunk again and fails the same way, returning 0 bytes.
        EXPECT_EQ(finalizeDATProcessing(e.s, &status), 0);
        EXPECT_EQ(status, T01_UNKNOWN_MODE);
        EXPECT_TRUE(e.deliveries.empty());
    }
    {
        SCOPED_TRACE("Huffman packet of a chunk gathered for a larger mode");
        // 500 KB of the byte with the longest codeword do not fit one packet.
        uint16_t longest = 0;
        // The counter is wider than a byte because an 8-bit one would wrap from 255 to 0 and the
        // loop would not end.
        for (uint16_t c = 0; c < 256; ++c)
            if (codeArray[c].bits > codeArray[longest].bits) longest = c;
        // The premise of the case: at 9 bits or more, the 125 x 3993 = 499,125 body bytes grow to
        // over 561,000 bytes when coded.
        ASSERT_GE(codeArray[longest].bits, 9);
        // Level 2 gives a chunk of 524,288 bytes, so all 125 frames of 4000 bytes, 500,000 in
        // total, are gathered without a cut.
        EncodeState e(ENCODE_STORED, 2);
        std::vector<Bytes> frames(125, t01_frame(98, Bytes(3993, static_cast<uint8_t>(longest))));
        store_all(e, frames);
        // The chunk is already far beyond the 32-KiB size of Huffman mode, so the next record
        // forces it out as one Huffman packet.
        e.s->compressionMode = ENCODE_HUFFMAN;
        uint8_t status = 0;
        EXPECT_EQ(e.store(t01_frame(40, {1}), &status), 0);
        EXPECT_EQ(status, T01_LENGTH_ERROR);
        EXPECT_EQ(e.s->chunkFill, 125u * 4000u);
        EXPECT_TRUE(e.deliveries.empty());
    }
}

TEST_F(PacketWriter, OutputFunctionAndWriteErrors)
{
    const std::vector<Bytes> frames = sample_frames(4, 8);
    EncodeState captured(ENCODE_ZLIB);
    store_all(captured, frames);
    finalizeDATProcessing(captured.s, nullptr);

    // The default function writes the same bytes to the stdio stream.
    EncodeState e(ENCODE_ZLIB);
    FILE* f = std::tmpfile();
    e.s->outputFunction = process_compressed_buffer_using_fwrite_callback;
    e.s->outputArgument = f;
    store_all(e, frames);
    finalizeDATProcessing(e.s, nullptr);
    EXPECT_EQ(e.s->outputError, 0);
    // The file began empty, so the position after the last write is the number of bytes written.
    // The rewind is also what C requires between writing and reading one stream.
    Bytes written(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    ASSERT_EQ(std::fread(written.data(), 1, written.size(), f), written.size());
    std::fclose(f);
    EXPECT_EQ(written, captured.stream());

    // A stream that takes nothing: the failed write is latched.
    FILE* ro = std::fopen("/dev/null", "r");
    ASSERT_NE(ro, nullptr);
    EncodeState bad(ENCODE_STORED);
    bad.s->outputFunction = process_compressed_buffer_using_fwrite_callback;
    bad.s->outputArgument = ro;
    // No record is needed to provoke the write, since a run without records still delivers a
    // packet.
    finalizeDATProcessing(bad.s, nullptr);
    std::fclose(ro);
    EXPECT_EQ(bad.s->outputError, 1);

    // Null stream: the bytes are dropped without an error; no function: nothing is called.
    EncodeState dropped(ENCODE_STORED);
    dropped.s->outputFunction = process_compressed_buffer_using_fwrite_callback;
    dropped.s->outputArgument = nullptr;
    // The return value counts the bytes produced, not those that reached a stream.
    EXPECT_GT(finalizeDATProcessing(dropped.s, nullptr), 0);
    EXPECT_EQ(dropped.s->outputError, 0);
    for (uint8_t mode : {ENCODE_LEGACY_HUFFMAN, ENCODE_STORED}) {
        EncodeState none(mode);
        none.s->outputFunction = nullptr;
        uint8_t status = 0;
        none.set_record(frames[0]);
        // The choice relies on ENCODE_LEGACY_HUFFMAN being 0: the legacy mode goes to the Huffman
        // store function, the other to the packet one.
        EXPECT_EQ(mode ? store_zipped_t01buf(none.s, &status) : store_huffman_t01buf(none.s, &status), 0);
        EXPECT_EQ(status, T01_NO_OUTPUT) << "nothing is stored without an output function";
        EXPECT_EQ(none.s->chunkFill, 0u);
        EXPECT_GT(finalizeDATProcessing(none.s, nullptr), 0);
        EXPECT_TRUE(none.deliveries.empty());
        // Finalizing still reports a length without an output function, but leaves no bytes
        // waiting in the output buffer.
        EXPECT_EQ(none.s->outputLength, 0u);
    }
}

}  // namespace
}  // namespace g17test
