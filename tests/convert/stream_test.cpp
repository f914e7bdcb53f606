// Conversion stream driver on packet streams: chunk borders, the 20-byte
// minimum, the head search and its status, the pending buffer's bounds,
// damaged packets and stored records, and the closing drain. The re-packed
// output (type 18) shows which records were converted.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>

#include "common/compact_build.h"
#include "common/rec27_gen.h"
#include "common/t01_state.h"
#include "common/t0x_build.h"
#include "convert/convert_fixture.h"
#include "convert/pos_fixture.h"
#include "t01/huffman.h"
#include "t01/t01_process.h"
#include "t01/t0x_reader.h"

namespace {

using namespace g17test;

// A packet stream of varied plain and compact records, several packets.
struct Sample {
    std::vector<Bytes> frames;
    std::vector<std::vector<Bytes>> packets;  // frames per packet
    Bytes stream;                             // header packet, then the packets
    std::vector<size_t> packetAt;             // offset of each data packet in stream
};

Sample make_sample(int count = 40, size_t perPacket = 6, uint32_t seed = 11)
{
    Sample s;
    s.frames = sample_frames_no27(count, seed);
    s.stream = header_packet();
    for (size_t i = 0; i < s.frames.size(); i += perPacket) {
        std::vector<Bytes> group(s.frames.begin() + static_cast<long>(i),
                                 s.frames.begin() + static_cast<long>(std::min(i + perPacket, s.frames.size())));
        Bytes content;
        for (const Bytes& f : group) {
            const Bytes p = pack_frame(f);
            content.insert(content.end(), p.begin(), p.end());
        }
        s.packetAt.push_back(s.stream.size());
        const Bytes packet = data_packet(5, content, 1);  // level 1: a small bzip2 work area
        s.stream.insert(s.stream.end(), packet.begin(), packet.end());
        s.packets.push_back(group);
    }
    return s;
}

// The frames of every packet but the damaged ones, as the reader rebuilds them.
std::vector<Bytes> expected_without(const Sample& s, std::initializer_list<size_t> damaged)
{
    std::vector<Bytes> out;
    for (size_t k = 0; k < s.packets.size(); ++k) {
        if (std::find(damaged.begin(), damaged.end(), k) != damaged.end()) continue;
        for (const Bytes& f : s.packets[k]) out.push_back(rebuilt_frame(f));
    }
    return out;
}

Bytes convert_all(const Bytes& stream, const std::vector<size_t>& chunks, std::vector<int32_t>* statuses = nullptr,
                  uint32_t pendingCapacity = kRoomyPending)
{
    Converter c(T0X_OUT_T01, pendingCapacity);
    c.feed(stream, chunks);
    c.close();
    if (statuses) *statuses = c.statuses;
    return c.output();
}

TEST(ConvertStream, AnyChunkBordersGiveTheSameOutput)
{
    const Sample s = make_sample();
    std::vector<int32_t> statuses;
    const Bytes whole = convert_all(s.stream, {65535}, &statuses);
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(stream_records(whole), rebuilt_frames(s.frames));

    // Every size near the 20-byte minimum and the 4-byte head, a sample of
    // larger ones, then random borders (the first chunk of at least 20 bytes).
    // The packets are small: a pending buffer of 16 KiB holds any of them.
    constexpr uint32_t kPending = 16384;
    std::vector<size_t> sizes;
    for (size_t n = 20; n <= 36; ++n) sizes.push_back(n);
    for (size_t n = 37; n <= 4000; n += 211) sizes.push_back(n);
    for (size_t n : sizes) {
        EXPECT_EQ(convert_all(s.stream, {n}, &statuses, kPending), whole) << "chunks of " << n;
        EXPECT_TRUE(statuses.empty()) << "chunks of " << n;
    }
    std::mt19937 rng(5);
    for (int round = 0; round < 10; ++round) {
        std::vector<size_t> chunks{20 + rng() % 200};
        for (int i = 0; i < 400; ++i) chunks.push_back(1 + rng() % (rng() % 2 ? 16 : 3000));
        EXPECT_EQ(convert_all(s.stream, chunks, nullptr, kPending), whole) << "round " << round;
    }
}

TEST(ConvertStream, ChunksBelowTwentyBytesWaitForTheFirstHead)
{
    const Sample s = make_sample(12);
    Converter c(T0X_OUT_T01);
    const Bytes first(s.stream.begin(), s.stream.begin() + 19);
    for (int i = 0; i < 5; ++i) c.feed(Bytes(first.begin() + i, first.begin() + i + 1), 1);
    c.feed(first, 19);
    EXPECT_EQ(c.statuses, std::vector<int32_t>(6, T01_CHUNK_TOO_SHORT));
    EXPECT_EQ(c->pendingFill, 0u);
    EXPECT_TRUE(c.output().empty());

    // Once a head is seen, short chunks are taken: a short last chunk too.
    Converter d(T0X_OUT_T01);
    const size_t cut = s.stream.size() - 5;
    d.feed(Bytes(s.stream.begin(), s.stream.begin() + static_cast<long>(cut)), 100);
    d.feed(Bytes(s.stream.begin() + static_cast<long>(cut), s.stream.end()), 5);
    d.close();
    EXPECT_TRUE(d.statuses.empty());
    EXPECT_EQ(stream_records(d.output()), rebuilt_frames(s.frames));
}

TEST(ConvertStream, GarbageBeforeTheStreamIsSearchedAndReported)
{
    const Sample s = make_sample();
    Bytes garbage(1500);
    std::mt19937 rng(9);
    for (uint8_t& b : garbage) b = static_cast<uint8_t>(0x40 | (rng() & 0x3F));  // no packet kind, no head
    Bytes stream = garbage;
    stream.insert(stream.end(), s.stream.begin(), s.stream.end());

    for (size_t chunk : {20u, 700u, 4096u, 65535u}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        // A caller that never clears the status: 18, and nothing converted.
        Converter keep(T0X_OUT_T01);
        keep.feed(stream, chunk, T0X_IN_PACKETS5, false);
        keep.close(false);
        ASSERT_FALSE(keep.statuses.empty());
        EXPECT_EQ(keep.statuses[0], T01_RESYNCED);
        EXPECT_TRUE(keep.output().empty());
        // One that clears it goes on and loses nothing.
        Converter go(T0X_OUT_T01);
        go.feed(stream, chunk);
        go.close();
        EXPECT_EQ(go.statuses, std::vector<int32_t>{T01_RESYNCED});
        EXPECT_EQ(stream_records(go.output()), rebuilt_frames(s.frames));
    }
}

// One packet damaged in several ways: only its records are lost, whatever the
// chunk size, and the damage is reported.
TEST(ConvertStream, DamagedPacketsLoseOnlyTheirOwnRecords)
{
    const Sample s = make_sample(60);
    const size_t k = 3;  // the damaged packet
    const size_t at = s.packetAt[k];
    const size_t end = s.packetAt[k + 1];
    struct Damage {
        const char* name;
        Bytes stream;
    };
    std::vector<Damage> cases;
    {
        Bytes b = s.stream;
        b[at] = 0x07;  // an unknown kind
        cases.push_back({"kind byte", b});
    }
    {
        Bytes b = s.stream;
        for (size_t i = at + 40; i < at + 60 && i < end; ++i) b[i] ^= 0x5A;  // a broken bzip2 body
        cases.push_back({"bzip2 body", b});
    }
    {
        Bytes b = s.stream;
        b.erase(b.begin() + static_cast<long>(end - 30), b.begin() + static_cast<long>(end));  // truncated
        cases.push_back({"truncated", b});
    }
    {
        Bytes b = s.stream;
        b[at + 1] = 0x01;  // a length 64 KiB too long, within the pending buffer
        cases.push_back({"length too long", b});
    }
    {
        Bytes b = s.stream;
        b[at + 1] = b[at + 2] = b[at + 3] = 0xFF;  // longer than any packet
        cases.push_back({"length beyond the limit", b});
    }
    for (const Damage& d : cases) {
        for (size_t chunk : {20u, 333u, 4096u, 65535u}) {
            SCOPED_TRACE(std::string(d.name) + ", chunks of " + std::to_string(chunk));
            std::vector<int32_t> statuses;
            const Bytes out = convert_all(d.stream, {chunk}, &statuses);
            EXPECT_EQ(stream_records(out), expected_without(s, {k}));
            EXPECT_FALSE(statuses.empty());
        }
    }
}

// Packet heads that cannot be right, between whole packets: a kind byte
// zeroed (a header packet without its sync pattern), a later header of a
// format the reader does not know, junk, and a length that runs past the end
// of the input. Each costs only the packet it stands for, is a loss at its
// first byte, and the bytes the search passed over are counted; the input is
// not taken for cut.
TEST(ConvertStream, DamagedHeadsCostOnlyTheirOwnPacket)
{
    const Sample s = make_sample(60);
    const size_t k = 3, at = s.packetAt[k], size = s.packetAt[k + 1] - at;
    auto inserted = [&](const Bytes& what) {
        Bytes b = s.stream;
        b.insert(b.begin() + static_cast<long>(at), what.begin(), what.end());
        return b;
    };
    Bytes zeroed = s.stream, pastTheEnd = s.stream;
    zeroed[at] = 0;
    pastTheEnd[at + 1] = 0x07;  // 458,752 bytes more: within the packet limit, beyond the file
    Bytes swallowing = {5, 0x00, 0x10, 0x00, 'B', 'Z', 'h', '1'};
    swallowing.resize(16, 0x31);
    Bytes run;  // twenty heads passing the test whose lengths run past the end of the input
    for (int i = 0; i < 20; ++i) {
        Bytes head = swallowing;
        head[1] = 0x07;
        run.insert(run.end(), head.begin(), head.end());
    }
    struct Case {
        const char* name;
        Bytes stream;
        bool lost;  // packet k's records are lost
        size_t skipped;
    };
    const Case cases[] = {
        {"kind byte zeroed", zeroed, true, size},
        {"a later header of an unknown format", inserted(header_packet(8, 64)), false, 17},
        {"one junk byte", inserted({2}), false, 1},
        {"sixteen junk bytes passing for a head", inserted(swallowing), false, 16},
        {"a run of twenty such heads", inserted(run), false, run.size()},
        {"length past the end of the input", pastTheEnd, true, size},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {20u, 333u, 65535u}) {
            SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
            Converter conv(T0X_OUT_T01);
            conv.feed(c.stream, chunk);
            conv.close();
            EXPECT_EQ(stream_records(conv.output()), c.lost ? expected_without(s, {k}) : expected_without(s, {}));
            EXPECT_FALSE(conv.statuses.empty());
            EXPECT_EQ(conv->skippedBytes, c.skipped);
            EXPECT_EQ(conv->keyWait.lossAt, static_cast<int64_t>(at));
            EXPECT_EQ(conv->inputCut, T0X_CUT_NONE);
        }
    }
    // Junk behind the last packet: passed over, no cut.
    Converter conv(T0X_OUT_T01);
    conv.feed(concat({s.stream, Bytes(5000, 0x44)}), 333);
    conv.close();
    EXPECT_EQ(stream_records(conv.output()), expected_without(s, {}));
    EXPECT_EQ(conv->skippedBytes, 5000u);
    EXPECT_EQ(conv->inputCut, T0X_CUT_NONE);
}

TEST(ConvertStream, DamageInTheLastChunkIsDrainedByClose)
{
    const Sample s = make_sample(30);
    Bytes stream = s.stream;
    for (size_t i = s.packetAt[1] + 30; i < s.packetAt[1] + 50; ++i) stream[i] ^= 0xA5;
    // Garbage between two later packets: found by the search in the same call.
    stream.insert(stream.begin() + static_cast<long>(s.packetAt[3]), 300, 0x77);
    Converter c(T0X_OUT_T01);
    c.feed(stream, 65535);  // the whole stream is the last chunk
    c.close();
    EXPECT_EQ(stream_records(c.output()), expected_without(s, {1}));
    EXPECT_EQ(c.statuses, (std::vector<int32_t>{T01_BZIP2_ERROR, T01_RESYNCED}));
}

TEST(ConvertStream, AStreamEndingInsideAPacketIsReportedAtClose)
{
    const Sample s = make_sample(30);
    const Bytes cut(s.stream.begin(), s.stream.end() - 10);
    Converter c(T0X_OUT_T01);
    c.feed(cut, 1000);
    EXPECT_TRUE(c.statuses.empty());
    c.close();
    EXPECT_EQ(c.statuses, std::vector<int32_t>{T01_LENGTH_ERROR});
    EXPECT_EQ(stream_records(c.output()), expected_without(s, {s.packets.size() - 1}));
}

// Cuts from the first stray byte on: one, two and a hundred bytes into the
// last packet, and one byte behind it. Each is reported at close where the
// stray bytes begin; the packets before convert whole.
TEST(ConvertStream, AnInputEndingInsideAPacketIsACutFromItsFirstStrayByte)
{
    const Sample s = make_sample(30);
    const size_t last = s.packetAt.back();
    ASSERT_GT(s.stream.size() - last, 100u);
    auto head = [&](size_t n) { return Bytes(s.stream.begin(), s.stream.begin() + static_cast<long>(n)); };
    const struct {
        const char* what;
        Bytes stream;
        size_t strayAt;
        std::vector<Bytes> records;
    } cases[] = {
        {"one byte into the last packet", head(last + 1), last, expected_without(s, {s.packets.size() - 1})},
        {"two bytes into it", head(last + 2), last, expected_without(s, {s.packets.size() - 1})},
        {"a hundred bytes into it", head(last + 100), last, expected_without(s, {s.packets.size() - 1})},
        {"one byte behind it", concat({s.stream, Bytes{0x44}}), s.stream.size(), expected_without(s, {})},
    };
    for (const auto& k : cases) {
        for (size_t chunk : {size_t{20}, size_t{4096}}) {
            SCOPED_TRACE(std::string(k.what) + ", chunks of " + std::to_string(chunk));
            Converter c(T0X_OUT_T01);
            c.feed(k.stream, chunk);
            EXPECT_TRUE(c.statuses.empty());
            c.close(false);
            EXPECT_EQ(c.statuses, std::vector<int32_t>{T01_LENGTH_ERROR});
            EXPECT_EQ(c->statusAt, static_cast<int64_t>(k.strayAt));
            EXPECT_EQ(c->inputCut, T0X_CUT_PACKET);
            EXPECT_EQ(c->skippedBytes, 0u);
            EXPECT_EQ(stream_records(c.output()), k.records);
        }
    }
}

// Twenty seconds of a receiver's compact records 27 and 29, coded from a
// fresh start as a file of its own holds them: its first record 29 is a
// delta record against the codec's empty history.
Bytes receiver_file(uint32_t seed, uint32_t firstMs, double height)
{
    Rec27GenOptions o;
    o.receiver = true;
    o.events = false;
    o.maxSats = 12;
    o.firstMs = firstMs;
    Rec27Gen gen(seed, o);
    FixSpec fix;
    fix.towMs = firstMs;
    fix.hgt = height;
    std::vector<Bytes> plain;
    for (const FixSpec& f : fix_run(20, {4, 5}, fix)) {
        uint32_t ms = 0;
        plain.push_back(gen.next(&ms));
        plain.push_back(rec29_frame(f));
    }
    return t02_stream(5, compact_records(plain), 8);
}

// RINEX 3 observation text without its event records (the type lines a
// change of signals in mid-file brings, which a file of its own declares in
// its header).
Bytes without_rinex_events(const Bytes& text)
{
    std::string out;
    const std::string in = text_of(text);
    int skip = 0;
    for (size_t at = 0; at < in.size();) {
        const size_t end = std::min(in.find('\n', at), in.size() - 1) + 1;
        const std::string line = in.substr(at, end - at);
        at = end;
        if (skip > 0) {
            --skip;
            continue;
        }
        if (line.size() > 35 && line[0] == '>' && line[31] >= '2' && line[31] <= '5') {
            skip = std::stoi(line.substr(32, 3));
            continue;
        }
        out += line;
    }
    return Bytes(out.begin(), out.end());
}

// Files joined as `cat` joins them: at the second file's header packet every
// prediction, previous-epoch store and key wait starts afresh, so that each
// output holds the first file's output and then the second's as that file
// gives it alone (without what belongs to a file's header: the RINEX header
// and the type lines of a mid-file event, the CSV header line). Behind a damaged end of the first file, the second
// is converted whole.
TEST(ConvertStream, AHeaderPacketStartsANewStream)
{
    const Bytes a = receiver_file(2200, 93600000, 120.5), b = receiver_file(3300, 180000000, 310.25);
    const struct {
        uint8_t type, mode;
        const char* headerEnd;  // the text up to and including it belongs to the file's header
    } types[] = {
        {T0X_OUT_POSDIAG_CSV, 0, "\n"},
        {T0X_OUT_POSDIAG_TEXT, 0, nullptr},
        {T0X_OUT_RINEX_OBS_ALT, 1, "END OF HEADER\n"},
        {T0X_OUT_BINEX, 2, nullptr},
        {T0X_OUT_T01, 0, nullptr},
    };
    for (const auto& t : types) {
        auto convert = [&](const Bytes& stream, std::vector<int32_t>* statuses = nullptr) {
            Converter c(t.type, kRoomyPending, t.mode);
            c.feed(stream, 4096);
            c.close();
            if (statuses) *statuses = c.statuses;
            return c.output();
        };
        auto body = [&](const Bytes& out) {  // the output without the file's header
            if (!t.headerEnd) return out;
            const size_t at = text_of(out).find(t.headerEnd);
            EXPECT_NE(at, std::string::npos);
            if (at == std::string::npos) return out;
            return Bytes(out.begin() + static_cast<long>(at + std::strlen(t.headerEnd)), out.end());
        };
        for (const auto& [first, second, what] : {std::tuple{&a, &b, "two files"}, std::tuple{&b, &a, "the other way"},
                                                   std::tuple{&a, &a, "one file twice"}}) {
            SCOPED_TRACE(std::string(what) + ", output type " + std::to_string(t.type));
            std::vector<int32_t> statuses;
            const Bytes alone1 = convert(*first), alone2 = convert(*second);
            ASSERT_FALSE(body(alone2).empty());
            Bytes joined = convert(concat({*first, *second}), &statuses);
            if (t.type == T0X_OUT_RINEX_OBS_ALT) joined = without_rinex_events(joined);
            EXPECT_EQ(joined, concat({alone1, body(alone2)}));
            EXPECT_TRUE(statuses.empty());
        }
        // The first file's last packet damaged: its delta records wait, the
        // second file's do not.
        Bytes damaged = a;
        size_t lastPacket = 0;
        for (size_t at = 0; at < a.size(); at += t0x_packet_head(a.data() + at).total) lastPacket = at;
        damaged[lastPacket + 20] ^= 0x55;
        std::vector<int32_t> statuses;
        const Bytes joined = convert(concat({damaged, b}), &statuses);
        EXPECT_FALSE(statuses.empty());
        const Bytes tail = body(convert(b));
        ASSERT_GE(joined.size(), tail.size());
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), joined.end() - static_cast<long>(tail.size())))
            << "output type " << int(t.type);
    }
}

// A record 35 still being joined when a header packet comes is lost there:
// a status at the header's byte and a loss; a clean join raises nothing.
TEST(ConvertStream, ARecord35CutAtAJoinIsALoss)
{
    const Bytes other = t01_frame(11, Bytes(20, 4));
    const Bytes whole = pack_frame(rec35_piece(0, 3, 1, Bytes(10, 3)));
    const Bytes second = concat({header_packet(), data_packet(5, concat({whole, pack_frame(other)}))});
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "record 35 cut at the join" : "clean join");
        const Bytes piece = rec35_piece(1, 2, 1, Bytes(400, 1));  // a first piece: more are to follow
        const Bytes first = concat({header_packet(), data_packet(5, pack_frame(cut ? piece : other))});
        Converter c(T0X_OUT_T01);
        c.feed(concat({first, second}), 4096);
        c.close();
        EXPECT_EQ(c.statuses, cut ? std::vector<int32_t>{T01_CHECKSUM_ERROR} : std::vector<int32_t>{});
        EXPECT_EQ(c->losses, cut ? 1u : 0u);
    }
}

// Stored records whose length does not fit the block: the rest of the block
// is dropped with status 3, the next packet converts.
TEST(ConvertStream, BadStoredRecordLengthsDropTheRestOfTheirPacket)
{
    const std::vector<Bytes> frames = sample_frames_no27(8, 3);
    const Bytes good = pack_frame(frames[0]);
    struct Bad {
        const char* name;
        Bytes record;
        bool more;  // a good record follows, lost with the rest of the block
    };
    const Bad bads[] = {
        {"length 0", {0, 11, 1, 2, 3}, true},
        {"length 1", {1, 11, 1, 2, 3}, true},
        {"past the block", {200, 11, 1, 2, 3}, true},
        {"long type past the block", {0xFF, 98, 0x0F, 1, 2}, true},
        {"head cut by the block", {5}, false},
        {"long head cut by the block", {9, 98}, false},
    };
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.name);
        Bytes content = good;
        content.insert(content.end(), bad.record.begin(), bad.record.end());
        if (bad.more) content.insert(content.end(), good.begin(), good.end());
        Bytes stream = header_packet();
        for (const Bytes& p : {data_packet(5, content, 1), data_packet(5, pack_frame(frames[1]), 1)})
            stream.insert(stream.end(), p.begin(), p.end());
        Converter c(T0X_OUT_T01);
        c.feed(stream, 4096);
        c.close();
        EXPECT_EQ(c.statuses, std::vector<int32_t>{T01_LENGTH_ERROR});
        EXPECT_EQ(stream_records(c.output()), rebuilt_frames({frames[0], frames[1]}));
    }
}

TEST(ConvertStream, KindFivePacketsDecodeIntoBlocksByTheirLevelDigit)
{
    // 131 stored records of 4,003 bytes: 524,393 bytes, more than 524,288.
    std::vector<Bytes> frames;
    Bytes content;
    for (int i = 0; i < 131; ++i) {
        Bytes payload(4000, static_cast<uint8_t>(i));
        frames.push_back(t01_frame(98, payload));
        const Bytes p = pack_frame(frames.back());
        content.insert(content.end(), p.begin(), p.end());
    }
    ASSERT_GT(content.size(), T0X_BLOCK_OTHER);
    ASSERT_LE(content.size(), T0X_BLOCK_LEVEL1);
    for (int level : {1, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        Bytes stream = header_packet();
        const Bytes p = data_packet(5, content, level);
        ASSERT_EQ(p[7], '0' + level);
        stream.insert(stream.end(), p.begin(), p.end());
        Converter c(T0X_OUT_T01);
        c.feed(stream, 65535);
        c.close();
        if (level == 1) {
            EXPECT_TRUE(c.statuses.empty());
            EXPECT_EQ(stream_records(c.output()), rebuilt_frames(frames));
        } else {
            ASSERT_FALSE(c.statuses.empty());
            EXPECT_EQ(c.statuses[0], T01_BZIP2_ERROR);
            EXPECT_TRUE(stream_records(c.output()).empty());
        }
    }
}

// Small pending buffers: packets at least as large as the buffer are passed
// unread without a status, the rest convert; nothing is written past the
// buffer (the fixture's buffer has exactly the capacity); below 4 bytes
// nothing is gathered at all.
TEST(ConvertStream, ThePendingBufferBoundsWhatIsGathered)
{
    const Sample s = make_sample(40);
    Bytes damaged = s.stream;
    damaged[s.packetAt[2]] = 0x09;
    damaged.insert(damaged.begin() + static_cast<long>(s.packetAt[4]), 100, 0x33);
    for (uint32_t capacity : {0u, 3u, 4u, 10u, 11u, 64u, 700u, 3000u}) {
        std::vector<Bytes> expected;  // the packets smaller than the buffer
        for (size_t k = 0; k < s.packets.size() && capacity >= 4; ++k) {
            const size_t end = k + 1 < s.packetAt.size() ? s.packetAt[k + 1] : s.stream.size();
            if (end - s.packetAt[k] >= capacity) continue;
            for (const Bytes& f : s.packets[k]) expected.push_back(rebuilt_frame(f));
        }
        for (size_t chunk : {20u, 1000u, 65535u}) {
            SCOPED_TRACE("capacity " + std::to_string(capacity) + ", chunks of " + std::to_string(chunk));
            Converter c(T0X_OUT_T01, capacity);
            c.feed(s.stream, chunk);
            c.close();
            EXPECT_EQ(stream_records(c.output()), expected);
            EXPECT_TRUE(c.statuses.empty());
            Converter d(T0X_OUT_T01, capacity);
            d.feed(damaged, chunk);
            d.close();
            EXPECT_LE(d->pendingFill, capacity);
        }
    }
}

TEST(ConvertStream, AStatusFromTheCallbackStopsUntilCleared)
{
    const Sample s = make_sample(40);
    const Bytes whole = convert_all(s.stream, {65535});
    for (size_t chunk : {500u, 65535u}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        Converter c(T0X_OUT_T01);
        c.stopWith = 99;
        c.feed(s.stream, chunk);
        c.close();
        EXPECT_EQ(c.statuses.at(0), 99);
        EXPECT_EQ(c.output(), whole);
    }
    // Not cleared: what follows the stop is dropped, without harm.
    Converter c(T0X_OUT_T01);
    c.stopWith = 99;
    c.feed(s.stream, 4096, T0X_IN_PACKETS5, false);
    c.close(false);
    EXPECT_LT(c.output().size(), whole.size());
}

TEST(ConvertStream, OneKindOfInputPerHandle)
{
    HuffmanInit();
    const Sample s = make_sample(12);
    Converter c(T0X_OUT_T01);
    c.feed(s.stream, 4096);
    const size_t pieces = c.pieces.size();
    c.feed(huffman_code(concat(s.frames), false), 4096, T0X_IN_LEGACY);  // ignored: a packet handle
    c.feed(s.stream, 4096, 7);                                           // an unknown kind is ignored
    EXPECT_EQ(c.pieces.size(), pieces);
    EXPECT_EQ(c->streamState, T0X_STREAM_PACKETS);
}

// What a caller reads after closing: the records converted, an input that
// ended inside a record or packet, and the first packet kind in step that the
// interface does not read.
TEST(ConvertStream, WhatTheCallerReadsAfterClosing)
{
    HuffmanInit();
    const std::vector<Bytes> frames = sample_frames_no27(12, 4);
    const Bytes packets = t02_stream(5, frames, 4), legacy = huffman_code(concat(frames), false);
    const Bytes content = concat(frames);
    auto records_of = [](const Bytes& stream, uint8_t kind) {
        Converter c(T0X_OUT_T01);
        c.feed(stream, 4096, kind);
        c.close();
        return c->recordCount;
    };
    const uint32_t all = records_of(packets, T0X_IN_PACKETS5);
    struct Case {
        const char* what;
        Bytes stream;
        uint8_t kind;
        uint32_t fewest, most;  // records converted
        uint8_t cut;
        uint8_t unread;
    };
    const Case cases[] = {
        {"whole packets", packets, T0X_IN_PACKETS5, all, all, T0X_CUT_NONE, 0},
        {"whole legacy stream", legacy, T0X_IN_LEGACY, all, all, T0X_CUT_NONE, 0},
        {"cut in the last packet", Bytes(packets.begin(), packets.end() - 5), T0X_IN_PACKETS5, 1, all - 1,
         T0X_CUT_PACKET, 0},
        {"cut in a packet head", concat({packets, Bytes{5, 0}}), T0X_IN_PACKETS5, all, all, T0X_CUT_PACKET, 0},
        {"cut in the last record", Bytes(legacy.begin(), legacy.end() - 3), T0X_IN_LEGACY, all - 1, all - 1,
         T0X_CUT_RECORD, 0},
        {"kind-2 packet", concat({header_packet(), data_packet(2, content)}), T0X_IN_PACKETS5, 0, 0, T0X_CUT_NONE, 2},
        {"kind-4 packet before kind 5",
         concat({header_packet(), data_packet(4, content), data_packet(5, content)}), T0X_IN_PACKETS5, 1, all,
         T0X_CUT_NONE, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Converter c(T0X_OUT_T01);
        c.feed(k.stream, 4096, k.kind);
        c.close();
        EXPECT_GE(c->recordCount, k.fewest);
        EXPECT_LE(c->recordCount, k.most);
        EXPECT_EQ(c->inputCut, k.cut);
        EXPECT_EQ(c->unreadKind, k.unread);
        if (!k.unread) {
            EXPECT_EQ(c->skippedBytes, 0u);  // a cut is no damage
        }
    }
}

// The program's stream reader and the conversion interface read a kind-5
// stream through the same packet and record reader, and rebuild its records
// 27 (every compact form, their sums not stored) into the same plain
// records, every epoch.
TEST(ConvertStream, PackedRecords27ReadAsTheProgramReadsThem)
{
    constexpr int kEpochs = 90;
    const Bytes stream = t02_stream(5, every_compact_type(kEpochs), 20);

    std::vector<Bytes> program;
    T01State st;
    size_t at = 0;
    for (;;) {
        size_t used = 0;
        uint8_t status = 0;
        const size_t n = stream.size() - at;
        const int r = getRecordFromBytes(st.s, stream.data() + at, n, &used, &status, 0);
        at += used;
        if (r == 0 && n == 0) break;
        ASSERT_NE(r, -1) << "status " << int(status);
        if (r == 0) continue;
        int16_t datType = -1;
        processT01Record(st.s, 0, &datType, &status);
        ASSERT_EQ(status, 0) << "T01 type " << r;
        const t01_record_buf_t& e = st.s->expandedRecord;
        if (datType == 27) program.emplace_back(e.buf, e.buf + e.count);
    }
    ASSERT_EQ(program.size(), static_cast<size_t>(kEpochs));

    Converter c(T0X_OUT_RINEX_OBS_ALT);  // mode 0: each epoch's plain record 27
    c.feed(stream, 4000);
    c.close();
    EXPECT_TRUE(c.statuses.empty());
    EXPECT_EQ(c.pieces, program);
}

}  // namespace
