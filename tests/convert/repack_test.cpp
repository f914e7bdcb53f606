// Re-packed T01 output (type 18) and the legacy input: the header packet,
// kind-5 packets cut at 31,999 stored bytes, every record carried, and round
// trips through gavrel17 and through this interface.
#include <bzlib.h>
#include <gtest/gtest.h>

#include "common/t0x_build.h"
#include "common/compact_build.h"
#include "common/t0x_samples.h"
#include "common/test_util.h"
#include "convert/convert_fixture.h"
#include "convert/rinex_obs_fixture.h"
#include "t01/huffman.h"
#include "t01/t0x_reader.h"

namespace {

using namespace g17test;

class ConvertRepack : public ::testing::Test {
protected:
    static void SetUpTestSuite() { HuffmanInit(); }
};

struct Packet {
    uint8_t kind;
    Bytes body;
};

std::vector<Packet> packets_of(const Bytes& stream)
{
    std::vector<Packet> out;
    size_t pos = 0;
    while (pos + 4 <= stream.size()) {
        const size_t n = static_cast<size_t>(stream[pos + 1]) << 16 | stream[pos + 2] << 8 | stream[pos + 3];
        EXPECT_LE(pos + 4 + n, stream.size());
        out.push_back({stream[pos], Bytes(stream.begin() + static_cast<long>(pos + 4),
                                          stream.begin() + static_cast<long>(std::min(pos + 4 + n, stream.size())))});
        pos += 4 + n;
    }
    EXPECT_EQ(pos, stream.size());
    return out;
}

Bytes bunzip(const Bytes& body)
{
    Bytes out(T0X_PACKET_MAX);
    Bytes in = body;
    unsigned int n = static_cast<unsigned int>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &n, reinterpret_cast<char*>(in.data()),
                                         static_cast<unsigned int>(in.size()), 0, 0),
              BZ_OK);
    out.resize(n);
    return out;
}

Bytes convert(const Bytes& stream, uint8_t kind, uint8_t outputType, uint8_t mode = 0, uint32_t intervalMs = 0)
{
    Converter c(outputType, kRoomyPending, mode);
    c->rinex.expand.intervalMs = intervalMs;
    c.feed(stream, 4096, kind);
    c.close();
    EXPECT_TRUE(c.statuses.empty());
    return c.output();
}

TEST_F(ConvertRepack, AHeaderPacketThenPacketsOfAtMost31999StoredBytes)
{
    std::vector<Bytes> frames = sample_frames_no27(120, 4);
    const Bytes legacy = huffman_code(concat(frames), false);
    Converter c(T0X_OUT_T01);
    c.feed(legacy, 4096, T0X_IN_LEGACY);
    const size_t beforeClose = c.pieces.size();
    c.close();
    ASSERT_GT(c.pieces.size(), beforeClose);  // the last packet comes with the close

    uint8_t header[T0X_HEADER_PACKET_BYTES];
    t0x_put_header_packet(header, 1);
    ASSERT_GE(c.pieces.at(0).size(), sizeof header);
    EXPECT_EQ(Bytes(c.pieces[0].begin(), c.pieces[0].begin() + sizeof header), Bytes(header, header + sizeof header));
    EXPECT_EQ(header[16], 1);

    const std::vector<Packet> packets = packets_of(c.output());
    ASSERT_GE(packets.size(), 4u);
    EXPECT_EQ(packets[0].kind, 0);
    std::vector<Bytes> contents;
    for (size_t i = 1; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].kind, 5);
        contents.push_back(bunzip(packets[i].body));
        EXPECT_LE(contents.back().size(), T0X_REPACK_LIMIT);
    }
    // Each packet leaves when the next record would take it past the limit.
    Bytes stored;
    for (const Bytes& f : frames) {
        const Bytes p = pack_frame(f);
        stored.insert(stored.end(), p.begin(), p.end());
    }
    EXPECT_EQ(concat(contents), stored);
    for (size_t i = 0; i + 1 < contents.size(); ++i) {
        const Bytes& next = contents[i + 1];
        const uint32_t nextLength = t01_frame_length(next[0], next[1], next[2]);
        EXPECT_GT(contents[i].size() + nextLength, T0X_REPACK_LIMIT) << "packet " << i;
    }
}

Bytes stored_form(const Bytes& frame)
{
    Bytes stored(T01_RECORD_MAX);
    stored.resize(t0x_put_stored_record(stored.data(), frame.data(), static_cast<uint32_t>(frame.size())));
    EXPECT_FALSE(stored.empty());
    return stored;
}

// The records of gavrel17's own test set, compact forms included, re-packed
// from a legacy stream: gavrel17 makes the same DAT file of both; this
// interface gives the same plain records 27 of both; and every record other
// than record 27 travels in its stored form as it came. (The first generation
// of record 17 goes in a set of its own: beside record 27 it gives epochs
// that conflict, and the DAT file then depends on which sums were kept.)
TEST_F(ConvertRepack, RoundTripsGiveTheSameRecords)
{
    const std::vector<Bytes> all = compact_records(plain_t0x_records(30));
    std::vector<Bytes> gen1, others;
    for (const Bytes& f : all) (t0x_compact_with_etx(f[2]) ? gen1 : others).push_back(f);
    gen1.insert(gen1.begin(), all[0]);  // the opening record
    for (const std::vector<Bytes>* set : {&others, &gen1}) {
        SCOPED_TRACE(set == &gen1 ? "first-generation record 17" : "the other records");
        const Bytes legacy = huffman_code(concat(*set), false);
        const Bytes repacked = convert(legacy, T0X_IN_LEGACY, T0X_OUT_T01);

        TempDir one, two;  // the same file name in both: the DAT file notes it
        ASSERT_TRUE(write_file(one.file("src.t0x"), legacy));
        ASSERT_TRUE(write_file(two.file("src.t0x"), repacked));
        const RunResult a = run_gavrel17({"-d", one.file("src.t0x")});
        const RunResult b = run_gavrel17({"-d", two.file("src.t0x")});
        EXPECT_EQ(a.status, 0) << a.output;
        EXPECT_EQ(b.status, 0) << b.output;
        const Bytes datA = read_file(one.file("src.dat")), datB = read_file(two.file("src.dat"));
        EXPECT_GT(datA.size(), 1000u);
        EXPECT_EQ(datA, datB);

        std::vector<Bytes> kept;
        for (const Bytes& f : *set)
            if (f[2] < 36 || f[2] > 39) kept.push_back(stored_form(f));
        std::vector<Bytes> back;
        for (const Bytes& r : stream_records(repacked))
            if (r[2] < 36 || r[2] > 39) back.push_back(stored_form(r));
        EXPECT_EQ(back, kept);
    }
    const Bytes legacy = huffman_code(concat(others), false);
    const Bytes plainA = convert(legacy, T0X_IN_LEGACY, T0X_OUT_RINEX_OBS_ALT);
    const Bytes plainB = convert(convert(legacy, T0X_IN_LEGACY, T0X_OUT_T01), T0X_IN_PACKETS5, T0X_OUT_RINEX_OBS_ALT);
    EXPECT_GT(plainA.size(), 1000u);
    EXPECT_EQ(plainA, plainB);
}

// Output mode 0 hands back the plain record 27 that the expanders rebuild,
// thinned by the interval; nothing is put in front of it.
TEST_F(ConvertRepack, ModeZeroHandsBackPlainRecords27)
{
    const std::vector<Bytes> plain = plain_t0x_records(12);
    const std::vector<Bytes> compact = compact_records(plain);
    std::vector<Bytes> plain27, even27;
    for (const Bytes& r : plain) {
        if (r[2] != 27) continue;
        plain27.push_back(r);
        const uint32_t tow = static_cast<uint32_t>(r[7]) << 24 | r[8] << 16 | r[9] << 8 | r[10];
        if (tow % 2000 == 0) even27.push_back(r);
    }
    ASSERT_FALSE(even27.empty());
    ASSERT_LT(even27.size(), plain27.size());
    const Bytes legacy = huffman_code(concat(compact), false);
    EXPECT_EQ(convert(legacy, T0X_IN_LEGACY, T0X_OUT_RINEX_OBS_ALT), concat(plain27));
    EXPECT_EQ(convert(legacy, T0X_IN_LEGACY, T0X_OUT_RINEX_OBS_ALT2, 0, 2000), concat(even27));
    // The same records in kind-5 packets, which keep no sums.
    std::vector<Bytes> packable;
    for (const Bytes& f : compact)
        if (!t0x_compact_with_etx(f[2])) packable.push_back(f);
    EXPECT_EQ(convert(t02_stream(5, packable, 9), T0X_IN_PACKETS5, T0X_OUT_RINEX_OBS_ALT), concat(plain27));
}

TEST_F(ConvertRepack, AFlushNeverWritesPastItsRoom)
{
    Converter c(T0X_OUT_T01);
    const std::vector<Bytes> frames = sample_frames_no27(10, 8);
    Bytes scratch(T0X_PACKET_MAX);
    for (const Bytes& f : frames) {
        ConvertOut out(scratch.data(), scratch.size());
        c.convert_frame(f, &out);
    }
    const uint32_t fill = c->repackFill;
    ASSERT_GT(fill, 1000u);
    for (size_t room : {0u, 3u, 4u, 5u, 40u}) {
        SCOPED_TRACE("room " + std::to_string(room));
        Bytes tight(room + 8, 0xEE);
        ConvertOut out(tight.data(), room);
        c->status = 0;
        EXPECT_EQ(compressT01(c.cb, &out), 0u);
        EXPECT_EQ(c->status, T01_BZIP2_ERROR);
        EXPECT_EQ(c->repackFill, fill);  // the stored records wait
        EXPECT_EQ(out.length(), 0u);
        EXPECT_EQ(Bytes(tight.begin() + static_cast<long>(room), tight.end()), Bytes(8, 0xEE));
    }
    c->status = 0;
    ConvertOut out(scratch.data(), scratch.size());
    const uint32_t n = compressT01(c.cb, &out);
    EXPECT_EQ(n, out.length());
    EXPECT_EQ(c->repackFill, 0u);
    EXPECT_EQ(bunzip(packets_of(Bytes(scratch.begin(), scratch.begin() + n)).at(0).body).size(), fill);
}

// A first-generation record 17 of 257 bytes would be stored in 254, which
// its length rule (byte 1 plus 256) cannot say: it is left out, reported.
TEST_F(ConvertRepack, ARecordTheStoredFormCannotCarryIsReported)
{
    const std::vector<Bytes> frames = sample_frames_no27(6, 12);
    const Bytes odd = t01_frame(74, Bytes(251, 0x11));
    ASSERT_EQ(odd.size(), 257u);
    std::vector<Bytes> stream = frames;
    stream.insert(stream.begin() + 3, odd);
    Converter c(T0X_OUT_T01);
    c.feed(huffman_code(concat(stream), false), 4096, T0X_IN_LEGACY);
    c.close();
    EXPECT_EQ(c.statuses, std::vector<int32_t>{T01_REFUSED_RECORD});
    EXPECT_EQ(stream_records(c.output()), rebuilt_frames(frames));
}

TEST_F(ConvertRepack, LegacyStreamsConvertWhateverTheChunksAndDamage)
{
    const std::vector<Bytes> frames = sample_frames_no27(40, 6);
    Bytes plain = concat(frames);
    // A record with a bad sum and some noise behind it are skipped: one
    // damaged stretch, told with status 18 from the stream's first byte.
    Bytes bad = frames[3];
    bad[bad.size() - 2] ^= 1;
    Bytes damaged = bad;
    damaged.insert(damaged.end(), {0x55, 0x02, 0x99});
    damaged.insert(damaged.end(), plain.begin(), plain.end());
    const Bytes reference = convert(huffman_code(plain, false), T0X_IN_LEGACY, T0X_OUT_T01);
    EXPECT_EQ(stream_records(reference), rebuilt_frames(frames));
    for (size_t chunk : {1u, 7u, 20u, 4096u}) {
        Converter c(T0X_OUT_T01);
        c.feed(huffman_code(damaged, true), chunk, T0X_IN_LEGACY);
        c.close();
        EXPECT_EQ(c.statuses, std::vector<int32_t>{T01_RESYNCED}) << "chunks of " << chunk;
        EXPECT_EQ(c->statusAt, 0) << "chunks of " << chunk;
        EXPECT_EQ(c.output(), reference) << "chunks of " << chunk;
    }
}

// Behind a loss the re-packed stream starts anew: the records before it
// leave in a packet of their own, a header packet follows, and the first
// record behind it is a full record 27, coded against nothing before the
// loss. Read back through this interface, it gives the plain records 27 the
// damaged stream gives. An undamaged stream has one header packet.
TEST_F(ConvertRepack, BehindALossTheStreamStartsAnew)
{
    std::vector<Bytes> frames{t00_opening_record()};
    for (Bytes& f : every_compact_type(21, true))
        if (f[2] >= 36 && f[2] <= 39) frames.push_back(std::move(f));
    const Bytes stream = huffman_code(concat(frames), true);
    auto run = [](const Bytes& in, uint8_t kind, uint8_t outputType, std::vector<int32_t>* statuses) {
        Converter c(outputType, kRoomyPending, 0);
        c.feed(in, 4096, kind);
        c.close();
        *statuses = c.statuses;
        return c.output();
    };
    auto headers = [](const std::vector<Packet>& packets) {
        std::vector<size_t> at;
        for (size_t i = 0; i < packets.size(); ++i)
            if (packets[i].kind == 0) at.push_back(i);
        return at;
    };
    std::vector<int32_t> statuses;
    EXPECT_EQ(headers(packets_of(run(stream, T0X_IN_LEGACY, T0X_OUT_T01, &statuses))), std::vector<size_t>{0});
    EXPECT_TRUE(statuses.empty());

    Bytes bad = stream;
    bad[bad.size() / 2] ^= 0x5A;
    const Bytes repacked = run(bad, T0X_IN_LEGACY, T0X_OUT_T01, &statuses);
    ASSERT_FALSE(statuses.empty());
    const std::vector<Packet> packets = packets_of(repacked);
    const std::vector<size_t> at = headers(packets);
    ASSERT_EQ(at.size(), 2u);
    ASSERT_LT(at[1] + 1, packets.size());
    EXPECT_GT(at[1], 1u);  // records before the loss
    const Bytes behind = bunzip(packets[at[1] + 1].body);
    ASSERT_GT(behind.size(), 2u);
    EXPECT_EQ(behind[1], 38) << "the first record behind the loss";

    const Bytes want = run(bad, T0X_IN_LEGACY, T0X_OUT_RINEX_OBS_ALT, &statuses);
    std::vector<int32_t> none;
    const Bytes got = run(repacked, T0X_IN_PACKETS5, T0X_OUT_RINEX_OBS_ALT, &none);
    EXPECT_TRUE(none.empty());
    EXPECT_GT(want.size(), 1000u);
    EXPECT_EQ(got, want);
}

// Records 35 of subtype 9 (a key record, then delta records) with one data
// packet damaged: the delta records behind it wait for a key that never
// comes, and the re-pack copies none of their pieces. Read back, the
// re-packed stream gives the RINEX epochs of the damaged stream, before the
// damage and none after it.
TEST_F(ConvertRepack, Record35PiecesOfARecordTheOtherOutputsDropAreNotCopied)
{
    std::vector<TestEpoch> epochs;
    for (int k = 0; k < 30; ++k)
        epochs.push_back({345600000u + 1000u * static_cast<uint32_t>(k),
                          {{0, 5, {{0, 0, 2.0e7 + 100 * k, -1.0e8 - 500 * k, 450}}},
                           {2, 7, {{0, 0, 2.2e7 + 200 * k, -1.2e8 - 700 * k, 400}}}},
                          0.5});
    const Bytes clean = sub9_stream(epochs);
    ASSERT_FALSE(clean.empty());
    std::vector<size_t> packets;
    for (size_t at = header_packet().size(); at < clean.size(); at += t0x_packet_head(clean.data() + at).total)
        packets.push_back(at);
    ASSERT_GE(packets.size(), 4u);
    Bytes bad = clean;
    bad[packets[1] + 20] ^= 0x55;  // its bzip2 body no longer decodes
    auto run = [](const Bytes& in, uint8_t outputType, std::vector<int32_t>* statuses) {
        Converter c(outputType, kRoomyPending, 1);
        c->rinex.versionCode = 302;
        rinex_config_obs_fields(&c->rinex);
        c->headerTime = 1300000000;
        c.feed(in, 4096, T0X_IN_PACKETS5);
        c.close();
        *statuses = c.statuses;
        return c.output();
    };
    std::vector<int32_t> statuses;
    const std::string all = text_of(run(clean, T0X_OUT_RINEX_OBS_ALT, &statuses));
    const std::string want = text_of(run(bad, T0X_OUT_RINEX_OBS_ALT, &statuses));
    ASSERT_FALSE(statuses.empty());
    const Bytes repacked = run(bad, T0X_OUT_T01, &statuses);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses[0], T01_BZIP2_ERROR);
    const std::string got = text_of(run(repacked, T0X_OUT_RINEX_OBS_ALT, &statuses));
    EXPECT_TRUE(statuses.empty());
    EXPECT_GT(want.size(), 500u);
    EXPECT_LT(want.size(), all.size());
    EXPECT_EQ(got, want);
}

}  // namespace
