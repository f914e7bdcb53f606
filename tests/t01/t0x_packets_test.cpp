// T0x packet streams: limits, header acceptance, refused packets,
// resynchronisation, decoded record lengths, zlib, Huffman and packed bodies, and
// record 35 joining on the way out.
#include <algorithm>
#include <cstring>

#include "rec35/rec35_record.h"
#include "t01/t0x_fixture.h"

namespace g17test {
namespace {

std::vector<uint8_t> statuses_of(const std::vector<Got>& got)
{
    std::vector<uint8_t> s;
    for (const auto& g : got) s.push_back(g.status);
    return s;
}

TEST_F(T0xReader, PacketLimitIsInclusive)
{
    const std::vector<Bytes> at_limit = frames_totalling(T0X_PACKET_MAX - 10);
    const Bytes packet = data_packet(4, concat(at_limit));
    ASSERT_EQ(packet.size(), size_t{T0X_PACKET_MAX});
    const std::vector<Bytes> after = sample_frames(3, 9);
    EXPECT_EQ(records_of(read_file(st.s, concat({header_packet(), packet, data_packet(4, concat(after))}), false)),
              concat_vectors(at_limit, after));

    // One byte more: status 8, and the reader finds the packet behind it.
    Bytes over = data_packet(4, concat(frames_totalling(T0X_PACKET_MAX - 9)));
    ASSERT_EQ(over.size(), size_t{T0X_PACKET_MAX} + 1);
    ReaderState r;
    const std::vector<Got> got = read_file(r.s, concat({header_packet(), over, data_packet(1, concat(after))}), false);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].result, -1);
    EXPECT_EQ(got[0].status, T01_BZIP2_ERROR);
    const std::vector<Bytes> recs = records_of(got);
    ASSERT_GE(recs.size(), after.size());
    EXPECT_EQ(std::vector<Bytes>(recs.end() - 3, recs.end()), after);
}

// The first header packet tells whether the stream's format is one the reader
// knows: a newer one's data packets are refused, each consumed, until a
// header that passes. A later header that fails while the stream is read is
// damage: it costs itself, never the packets behind it.
TEST_F(T0xReader, HeaderVersionGatesDataPackets)
{
    const std::vector<Bytes> a = sample_frames(4, 1), b = sample_frames(5, 2);
    // A refused packet is consumed: a large one must not block what follows.
    const Bytes big = data_packet(4, concat(frames_totalling(400000)));
    const Bytes stream = concat({header_packet(9, 0), data_packet(1, concat(a)), big, header_packet(8, 0x80),
                                 data_packet(1, concat(b)), header_packet(8, 64), data_packet(4, concat(a))});
    const std::vector<Got> got = read_file(st.s, stream, false);
    std::vector<uint8_t> want(2, T01_NO_HEADER);
    want.insert(want.end(), b.size(), 0);
    want.push_back(T01_PACKET_ERROR);
    want.insert(want.end(), a.size(), 0);
    EXPECT_EQ(statuses_of(got), want);
    EXPECT_EQ(records_of(got), concat_vectors(b, a));
    EXPECT_EQ(st->headerPackets, 2u);
}

TEST_F(T0xReader, RefusedPacketsAreConsumed)
{
    const std::vector<Bytes> a = sample_frames(6, 3);
    Bytes scrambled = t02_stream(6, a, 6);
    scrambled.erase(scrambled.begin(), scrambled.begin() + 17);  // keep only the data packet
    struct Case { const char* name; Bytes bad; uint8_t status; };
    const Case cases[] = {
        {"scrambled, unscramble off", scrambled, T01_SCRAMBLED},
        {"kind above 6", raw_packet(7, 20, Bytes(20, 0x11)), T01_PACKET_ERROR},
        {"zlib packet shorter than its sync pattern", raw_packet(2, 3, Bytes(3, 0)), T01_PACKET_ERROR},
        {"header packet shorter than its version bytes", raw_packet(0, 5, Bytes(HeaderSyncPattern, HeaderSyncPattern + 5)),
         T01_PACKET_ERROR},
        {"zero length bzip2 packet", raw_packet(1, 0, {}), T01_BZIP2_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderState r;
        const std::vector<Got> got =
            read_file(r.s, concat({header_packet(), data_packet(4, concat(a)), c.bad, data_packet(2, concat(a)),
                                   data_packet(4, concat(a))}),
                      false);
        ASSERT_GT(got.size(), a.size());
        EXPECT_EQ(got[a.size()].result, -1);
        EXPECT_EQ(got[a.size()].status, c.status);
        EXPECT_EQ(records_of(got), concat_vectors(a, concat_vectors(a, a)));
    }
}

TEST_F(T0xReader, ResynchronisesAfterDamage)
{
    const std::vector<Bytes> a = sample_frames(5, 4), b = sample_frames(7, 5), c = sample_frames(3, 6);
    const Bytes pa = data_packet(1, concat(a)), pb = data_packet(1, concat(b)), pc = data_packet(5, concat(pack_all(c)));
    Bytes corrupt = pa;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    const Bytes truncated(pa.begin(), pa.begin() + static_cast<long>(pa.size() / 2));
    Bytes garbage(5000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    Bytes zlib_sum = data_packet(2, concat(a));  // its check value no longer matches
    zlib_sum.back() ^= 0x01;

    struct Case { const char* name; Bytes damage; uint8_t first_status; };
    const Case cases[] = {
        {"corrupt bzip2 packet", corrupt, T01_BZIP2_ERROR},
        {"zlib packet failing its check value", zlib_sum, T01_ZLIB_ERROR},
        {"truncated packet", truncated, T01_BZIP2_ERROR},
        {"garbage between packets", garbage, 0},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        ReaderState r;
        const Bytes stream = concat({header_packet(), pa, cs.damage, pb, pc});
        const std::vector<Got> got = read_file(r.s, stream, false);
        for (size_t chunk : {size_t{1}, size_t{13}, size_t{4097}}) {
            ReaderState rc;
            EXPECT_EQ(read_chunks(rc.s, stream, false, chunk), got) << "chunk " << chunk;
        }
        // a, then the damage reported (when it is seen as a packet), then b
        // with status 18 on its first record, then c as usual.
        std::vector<Got> recs;
        for (const auto& g : got)
            if (g.result > 0) recs.push_back(g);
        ASSERT_EQ(recs.size(), a.size() + b.size() + c.size());
        EXPECT_EQ(recs[a.size()].record, b[0]);
        EXPECT_EQ(recs[a.size()].status, T01_RESYNCED);
        for (size_t i = 0; i < recs.size(); ++i)
            if (i != a.size()) {
                EXPECT_EQ(recs[i].status, 0) << i;
            }
        EXPECT_EQ(recs.back().record, rebuilt_frame(c.back()));
        if (cs.first_status) {
            ASSERT_GT(got.size(), a.size());
            EXPECT_EQ(got[a.size()].result, -1);
            EXPECT_EQ(got[a.size()].status, cs.first_status);
        }
        EXPECT_EQ(r->resyncActive, 0);
    }
}

TEST_F(T0xReader, DecodedRecordLengthsAreChecked)
{
    const std::vector<Bytes> a = sample_frames(3, 7), b = sample_frames(4, 8);
    const Bytes tail = {0x02, 0x00, 0x11, 0x00, 0x00, 0x00};  // length 0: must not loop
    Bytes past_end = t01_frame(27, Bytes(30, 1));
    past_end[1] = 0xFF;  // claims more bytes than the packet holds
    past_end[3] = 0x0F;
    Bytes over_4096 = t01_frame(27, Bytes(30, 1));
    over_4096[3] = 0x20;
    for (const Bytes& bad : {tail, past_end, over_4096}) {
        for (uint8_t kind : {1, 2, 3, 4}) {
            SCOPED_TRACE(int(kind));
            ReaderState r;
            const Bytes stream = concat({header_packet(), data_packet(kind, concat({concat(a), bad, concat(a)})),
                                         data_packet(kind, concat(b))});
            const std::vector<Got> got = read_file(r.s, stream, false);
            std::vector<uint8_t> want(a.size(), 0);
            want.push_back(T01_LENGTH_ERROR);
            want.insert(want.end(), b.size(), 0);
            EXPECT_EQ(statuses_of(got), want);
            EXPECT_EQ(records_of(got), concat_vectors(a, b));
        }
    }
}

TEST_F(T0xReader, HuffmanPacketBodies)
{
    const std::vector<Bytes> a = sample_frames(4, 10);
    // First body: the records, then the start of an 11-bit codeword (234's,
    // its last byte cut off), which leaves the walker inside the tree.
    Bytes body = huffman_code(concat({concat(a), Bytes{234}}), false);
    body.pop_back();
    {
        const HuffNode* w = nullptr;
        HuffmanExpandByte(&w, 0, nullptr, 1);
        uint8_t out[4];
        for (uint8_t x : body) HuffmanExpandByte(&w, x, out, 0);
        ASSERT_NE(w, HuffmanRoot());
    }
    body.insert(body.begin(), HuffSyncPattern, HuffSyncPattern + 6);
    const Bytes dangling = raw_packet(3, static_cast<uint32_t>(body.size()), body);
    Bytes end_only(HuffSyncPattern, HuffSyncPattern + 6);
    const Bytes e = huffman_code({}, true);
    end_only.insert(end_only.end(), e.begin(), e.end());
    const Bytes empty = raw_packet(3, static_cast<uint32_t>(end_only.size()), end_only);
    // A body that expands beyond the decoded buffer: zeros at 3 bits each.
    Bytes flood(HuffSyncPattern, HuffSyncPattern + 6);
    for (int i = 0; i < 170000; ++i) flood.insert(flood.end(), {0x92, 0x49, 0x24});
    const Bytes big = raw_packet(3, static_cast<uint32_t>(flood.size()), flood);

    const std::vector<Got> got =
        read_file(st.s, concat({header_packet(), dangling, empty, big, data_packet(3, concat(a))}), false);
    std::vector<uint8_t> want(a.size(), 0);
    want.push_back(T01_LENGTH_ERROR);  // the zeros: a record of length 0
    want.insert(want.end(), a.size(), 0);
    EXPECT_EQ(statuses_of(got), want);
    EXPECT_EQ(records_of(got), concat_vectors(a, a));
}

TEST_F(T0xReader, PackedRecordsAreRebuilt)
{
    Bytes compact = {20, 36, 0};  // packed type 36, length 20: 23 bytes rebuilt, no ETX
    compact.resize(20, 0x5A);
    Bytes plain = {20, 29, 0};  // packed type 29, length 20: 24 bytes ending in ETX
    plain.resize(20, 0xA5);
    const std::vector<Got> got =
        read_file(st.s, concat({header_packet(), data_packet(5, concat({compact, plain}))}), false);
    ASSERT_EQ(got.size(), 2u);
    Bytes want36 = {0x02, 23, 36, 0};
    want36.insert(want36.end(), compact.begin() + 3, compact.end());
    want36.insert(want36.end(), {0, 0});
    Bytes want29 = {0x02, 24, 29, 0};
    want29.insert(want29.end(), plain.begin() + 3, plain.end());
    want29.insert(want29.end(), {0, 0, 0x03});
    EXPECT_EQ(got[0].record, want36);
    EXPECT_EQ(got[1].record, want29);
    EXPECT_EQ(st->packetMode, 5);
}

// A bzip2 packet whose length field runs past its stream has swallowed the
// head of the next packet: it is refused, and the search finds the next one.
TEST_F(T0xReader, ABzip2PacketMustBeExactlyItsStream)
{
    const std::vector<Bytes> a = sample_frames(4, 21), b = sample_frames(5, 22), c = sample_frames(3, 23);
    Bytes pa = data_packet(5, concat(pack_all(a)));
    const size_t length = (size_t{pa[1]} << 16 | pa[2] << 8 | pa[3]) + 20;
    pa[1] = static_cast<uint8_t>(length >> 16);
    pa[2] = static_cast<uint8_t>(length >> 8);
    pa[3] = static_cast<uint8_t>(length);
    const Bytes stream =
        concat({header_packet(), pa, data_packet(5, concat(pack_all(b))), data_packet(5, concat(pack_all(c)))});
    const std::vector<Got> got = read_file(st.s, stream, false);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].status, T01_BZIP2_ERROR);
    const std::vector<Bytes> recs = records_of(got);
    ASSERT_EQ(recs.size(), b.size() + c.size());
    EXPECT_EQ(recs.front(), rebuilt_frame(b.front()));
    EXPECT_EQ(recs.back(), rebuilt_frame(c.back()));
}

// Packet heads that cannot be right, and packets whose length swallowed the
// packets behind them: each is a loss at its first byte, the reader finds the
// next head that passes the head test, and the bytes it passed over are
// counted. A packet the input ends in is searched too: a head inside it means
// its length ran past the end; none, that the input was cut.
TEST_F(T0xReader, DamagedHeadsCostOnlyTheirOwnPacket)
{
    const std::vector<Bytes> a = sample_frames(5, 51), b = sample_frames(6, 52), c = sample_frames(4, 53);
    auto with_length = [](Bytes p, size_t length) {
        p[1] = static_cast<uint8_t>(length >> 16);
        p[2] = static_cast<uint8_t>(length >> 8);
        p[3] = static_cast<uint8_t>(length);
        return p;
    };
    auto body_length = [](const Bytes& p) { return size_t{p[1]} << 16 | size_t{p[2]} << 8 | p[3]; };
    auto packet = [](uint8_t kind, const std::vector<Bytes>& frames) {
        return data_packet(kind, concat(kind == 5 ? pack_all(frames) : frames));
    };
    auto rebuilt = [](uint8_t kind, const std::vector<Bytes>& frames) {
        if (kind != 5) return frames;
        std::vector<Bytes> r;
        for (const Bytes& f : frames) r.push_back(rebuilt_frame(f));
        return r;
    };
    Bytes junk16(16);
    for (size_t i = 0; i < junk16.size(); ++i) junk16[i] = static_cast<uint8_t>(i * 53 + 2);

    struct Case {
        const char* name;
        uint8_t kind;     // of the packets around the damage
        Bytes first;      // in place of the packet of a
        Bytes between;    // between it and the packet of b
        uint8_t status;   // of the first error
        bool aKept;       // a's records are delivered
        size_t skipped;   // bytes the search passed over
        bool endOnly;     // the stdio reader alone sees it (the end of input)
    };
    const Bytes pa5 = packet(5, a), pb5 = packet(5, b), pa2 = packet(2, a), pa3 = packet(3, a), pa4 = packet(4, a);
    Bytes zeroed5 = pa5, zeroed2 = pa2;
    zeroed5[0] = zeroed2[0] = 0;
    const Case cases[] = {
        {"kind byte of a packed packet zeroed", 5, zeroed5, {}, T01_PACKET_ERROR, false, pa5.size(), false},
        {"kind byte of a zlib packet zeroed", 2, zeroed2, {}, T01_PACKET_ERROR, false, pa2.size(), false},
        {"one junk byte between packed packets", 5, pa5, {0x02}, 0, true, 1, false},
        {"sixteen junk bytes between zlib packets", 2, pa2, junk16, 0, true, 16, false},
        {"zlib length swallowing the next packet", 2, with_length(pa2, body_length(pa2) + 40), {}, T01_ZLIB_ERROR,
         false, pa2.size(), false},
        {"Huffman length swallowing the next packet", 3, with_length(pa3, body_length(pa3) + 40), {},
         T01_PACKET_ERROR, false, pa3.size(), false},
        {"stored length swallowing the next packet", 4, with_length(pa4, body_length(pa4) + 40), {},
         T01_PACKET_ERROR, false, pa4.size(), false},
        {"packed length past the end of the input", 5, with_length(pa5, 400000), {}, T01_PACKET_ERROR, false,
         pa5.size(), true},
        {"stored length past the end of the input", 4, with_length(pa4, 400000), {}, T01_PACKET_ERROR, false,
         pa4.size(), true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const Bytes head = header_packet();
        const Bytes stream = concat({head, cs.first, cs.between, packet(cs.kind, b), packet(cs.kind, c)});
        ReaderState r;
        const std::vector<Got> got = read_file(r.s, stream, false);
        if (!cs.endOnly) {
            for (size_t chunk : {size_t{1}, size_t{13}, size_t{4097}}) {
                ReaderState rc;
                EXPECT_EQ(read_chunks(rc.s, stream, false, chunk), got) << "chunk " << chunk;
            }
        }
        std::vector<Bytes> want = cs.aKept ? rebuilt(cs.kind, a) : std::vector<Bytes>{};
        want = concat_vectors(want, concat_vectors(rebuilt(cs.kind, b), rebuilt(cs.kind, c)));
        EXPECT_EQ(records_of(got), want);
        const auto error = std::find_if(got.begin(), got.end(), [](const Got& g) { return g.result == -1; });
        ASSERT_NE(error, got.end());
        if (cs.status) {
            EXPECT_EQ(error->status, cs.status);
        }
        EXPECT_NE(error->status, 0);
        EXPECT_EQ(getT0xSkippedBytes(r.s), cs.skipped);
        long long lossAt = 0;
        getT0xSkippedDeltas(r.s, &lossAt);
        EXPECT_EQ(lossAt, static_cast<long long>(head.size() + (cs.aKept ? cs.first.size() : 0)));
        EXPECT_EQ(getT0xCutAtEnd(r.s), T0X_CUT_NONE);
    }

    // A packet cut short by the end of the input holds no head: a cut, and no
    // byte was skipped.
    const Bytes whole = concat({header_packet(), pa5, pb5});
    for (size_t cut : {size_t{3}, size_t{9}, pb5.size() / 2}) {
        SCOPED_TRACE("cut " + std::to_string(cut) + " bytes into the last packet");
        ReaderState r;
        const std::vector<Got> got =
            read_file(r.s, Bytes(whole.begin(), whole.end() - static_cast<long>(pb5.size() - cut)), false);
        EXPECT_EQ(records_of(got), rebuilt(5, a));
        EXPECT_EQ(got.size(), a.size());
        EXPECT_EQ(getT0xCutAtEnd(r.s), T0X_CUT_PACKET);
        EXPECT_EQ(getT0xSkippedBytes(r.s), 0u);
    }
    // Junk behind the last packet: passed over, no cut.
    Bytes junk = junk16;
    junk.resize(5000, 0x44);
    ReaderState r;
    EXPECT_EQ(records_of(read_file(r.s, concat({whole, junk}), false)), concat_vectors(rebuilt(5, a), rebuilt(5, b)));
    EXPECT_EQ(getT0xCutAtEnd(r.s), T0X_CUT_NONE);
    EXPECT_EQ(getT0xSkippedBytes(r.s), junk.size());
}

// The head test: every kind's own pattern, sizes at and beyond the limits,
// and the bytes it needs before it can decide.
TEST(T0xPacketHead, OneTestForEveryKind)
{
    const std::vector<Bytes> frames = sample_frames(3, 61);
    for (uint8_t kind = PACKET_BZIP2; kind <= PACKET_BZIP2_SCRAMBLED; ++kind) {
        SCOPED_TRACE(int(kind));
        const Bytes p = data_packet(kind, concat(kind >= 5 ? pack_all(frames) : frames));
        EXPECT_TRUE(t0x_packet_plausible(p.data()));
        EXPECT_EQ(t0x_packet_head_test(p.data(), 9), T0X_HEAD_UNDECIDED);
        const size_t tested = kind == 1 || kind >= 5 ? 8 : 10;  // "BZh" and the digit, or the sync pattern
        for (size_t i = 4; i < tested; ++i) {
            Bytes bad = p;
            bad[i] ^= 0x20;
            EXPECT_FALSE(t0x_packet_plausible(bad.data())) << "byte " << i;
        }
    }
    const Bytes h = header_packet();
    EXPECT_TRUE(t0x_packet_plausible(h.data()));
    EXPECT_TRUE(t0x_header_version_known(h.data()));
    EXPECT_FALSE(t0x_header_version_known(header_packet(8, 64).data()));
    EXPECT_TRUE(t0x_header_version_known(header_packet(8, 0x80).data()));

    struct Case { const char* name; Bytes head; uint32_t avail; uint8_t result; };
    Bytes body(20, 0);
    std::memcpy(body.data(), "BZh9", 4);
    const Case cases[] = {
        {"kind 7", raw_packet(7, 20, body), 4, T01_PACKET_ERROR},
        {"beyond the packet limit", raw_packet(5, T0X_PACKET_MAX - 3, body), 4, T01_BZIP2_ERROR},
        {"at the packet limit", raw_packet(5, T0X_PACKET_MAX - 4, body), 10, 0},
        {"bzip2 shorter than a stream", raw_packet(1, 13, body), 4, T01_BZIP2_ERROR},
        {"bzip2 of the shortest stream", raw_packet(1, 14, body), 10, 0},
        {"bzip2 digit 0", raw_packet(5, 20, concat({Bytes{'B', 'Z', 'h', '0'}, Bytes(16, 0)})), 10, T01_BZIP2_ERROR},
        {"header shorter than its versions", raw_packet(0, 11, Bytes(HeaderSyncPattern, HeaderSyncPattern + 6)), 4,
         T01_PACKET_ERROR},
        {"header longer than its length byte", raw_packet(0, 256, Bytes(HeaderSyncPattern, HeaderSyncPattern + 6)),
         4, T01_PACKET_ERROR},
        {"header at its length byte's end", raw_packet(0, 255, Bytes(HeaderSyncPattern, HeaderSyncPattern + 6)), 10,
         0},
        {"stored without its pattern", raw_packet(4, 5, Bytes(6, 0)), 4, T01_PACKET_ERROR},
        {"empty stored packet", raw_packet(4, 6, Bytes(NoCompSyncPattern, NoCompSyncPattern + 6)), 10, 0},
        {"head alone", raw_packet(2, 100, {}), 4, T0X_HEAD_UNDECIDED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = c.head;
        bytes.resize(16, 0);
        EXPECT_EQ(t0x_packet_head_test(bytes.data(), c.avail), c.result);
        EXPECT_EQ(t0x_packet_head_test(bytes.data(), 3), T0X_HEAD_UNDECIDED);
    }
}

// The first data packet of a damaged opening: found where it starts within
// the searched opening, lies whole in the bytes given and decodes into a
// record; a header packet is passed over, and record streams hold none.
TEST(T0xOpeningPacket, FirstDataPacketThatDecodes)
{
    HuffmanInit();
    const std::vector<Bytes> frames = sample_frames(8, 71);
    const Bytes coded = huffman_code(concat(frames), false);
    HuffmanClose();
    const Bytes scrambled = concat({header_packet(), data_packet(6, concat(pack_all(frames)))});
    Bytes zeroed = t02_stream(1, frames, 3);
    std::fill(zeroed.begin(), zeroed.begin() + 17, 0);
    const Bytes stream = t02_stream(2, frames, 3);
    Bytes broken = stream;  // its first packet's body damaged: the second one counts
    broken[17 + 12] ^= 0xFF;
    const size_t second = 17 + data_packet(2, concat({frames[0], frames[1], frames[2]})).size();
    Bytes badSync = stream;
    badSync[5] ^= 0x10;
    // Sixteen bytes that pass the head test, bzip2 kind, but hold no stream.
    const Bytes falseHead = {5, 0, 0, 12, 'B', 'Z', 'h', '9', 1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        Bytes bytes;
        long want;
    };
    const Case cases[] = {
        {"whole stream", stream, 17},
        {"junk byte in front", concat({Bytes{'X'}, stream}), 18},
        {"zeroed header packet", zeroed, 17},
        {"damaged sync byte in the header", badSync, 17},
        {"false head in front", concat({falseHead, stream}), static_cast<long>(falseHead.size()) + 17},
        {"scrambled packed records", scrambled, 17},
        {"first packet damaged", broken, static_cast<long>(second)},
        {"first packet cut short", Bytes(stream.begin(), stream.begin() + 30), -1},
        {"header packet alone", header_packet(), -1},
        {"Huffman-coded records", coded, -1},
        {"packet beyond the opening", concat({Bytes(T0X_OPENING_SEARCH - 16, 0x55), stream}), -1},
        {"packet at the opening's last byte", concat({Bytes(T0X_OPENING_SEARCH - 18, 0x55), stream}),
         static_cast<long>(T0X_OPENING_SEARCH) - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = c.bytes;
        EXPECT_EQ(t0x_find_opening_packet(c.bytes.data(), c.bytes.size()), c.want);
        EXPECT_EQ(c.bytes, before);  // a scrambled body is unscrambled in a copy
    }
}

// The stored form of kind-5 packets and its rebuilt frame, for plain, long,
// compact and record-35 types; lengths that cannot be right are refused.
// A packet shorter than its own head decodes to nothing, whatever its kind,
// instead of taking a body of a wrapped length.
TEST(T0xPacketDecode, APacketShorterThanItsHeadIsRefused)
{
    uint8_t packet[9] = {};
    uint8_t out[64];
    for (uint8_t kind = PACKET_BZIP2; kind <= PACKET_BZIP2_SCRAMBLED; ++kind) {
        const uint32_t head = kind == PACKET_BZIP2 || kind >= PACKET_BZIP2_PACKED ? 4 : 10;
        uint32_t length = 99;
        EXPECT_FALSE(t0x_packet_decode(kind, packet, head - 1, out, sizeof out, &length)) << int(kind);
        EXPECT_EQ(length, 0u) << int(kind);
    }
}

// A zlib body is taken only as one whole stream whose check value matches and
// whose output fits the room, with no byte behind it.
TEST(T0xZlibDecode, OnlyAWholeCheckedStreamThatFits)
{
    const Bytes content = concat(sample_frames(6, 41));
    const Bytes packet = data_packet(2, content);
    const Bytes body(packet.begin() + 10, packet.end());
    auto changed = [&](auto edit) {
        Bytes b = body;
        edit(b);
        return b;
    };
    // The same stream asking for a preset dictionary (FDICT set, FCHECK mended, DICTID added).
    Bytes with_dict = body;
    with_dict[1] = static_cast<uint8_t>((with_dict[1] | 0x20) & 0xE0);
    with_dict[1] = static_cast<uint8_t>(with_dict[1] + (31 - (with_dict[0] * 256 + with_dict[1]) % 31) % 31);
    with_dict.insert(with_dict.begin() + 2, {1, 2, 3, 4});

    struct Case { const char* name; Bytes body; uint32_t room; bool ok; };
    const uint32_t n = static_cast<uint32_t>(content.size());
    const Case cases[] = {
        {"whole stream", body, n + 100, true},
        {"room exactly the output", body, n, true},
        {"room one byte short", body, n - 1, false},
        {"bytes behind the stream", changed([](Bytes& b) { b.insert(b.end(), {0, 0x11, 0x22}); }), n, false},
        {"check value altered", changed([](Bytes& b) { b.back() ^= 0x40; }), n, false},
        {"cut inside the check value", changed([](Bytes& b) { b.pop_back(); }), n, false},
        {"cut inside the data", Bytes(body.begin(), body.begin() + static_cast<long>(body.size() / 2)), n, false},
        {"header check broken", changed([](Bytes& b) { b[1] ^= 0x01; }), n, false},
        {"preset dictionary asked for", with_dict, n, false},
        {"empty body", {}, n, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.room + 8, 0xEE);
        uint32_t length = 0;
        ASSERT_EQ(t0x_zlib_decode(c.body.data(), static_cast<uint32_t>(c.body.size()), out.data(), c.room, &length),
                  c.ok);
        EXPECT_TRUE(std::all_of(out.begin() + c.room, out.end(), [](uint8_t v) { return v == 0xEE; }));
        if (c.ok) {
            EXPECT_EQ(length, n);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + n), content);
        }
    }
}

TEST(T0xStoredRecords, StoredFormAndRebuiltFrame)
{
    std::vector<Bytes> frames = sample_frames(10, 31);
    frames.push_back(rec35_piece(1, 9, 2, Bytes(300, 7)));
    frames.push_back(t01_frame(57, Bytes(700, 3)));
    for (const Bytes& f : frames) {
        SCOPED_TRACE("type " + std::to_string(f[2]));
        Bytes stored(T01_RECORD_MAX);
        stored.resize(t0x_put_stored_record(stored.data(), f.data(), static_cast<uint32_t>(f.size())));
        EXPECT_EQ(stored, pack_frame(f));
        t0x_block_record_t rec{};
        ASSERT_TRUE(t0x_block_record(stored.data(), static_cast<uint32_t>(stored.size()), 1, &rec));
        EXPECT_EQ(rec.type, f[2]);
        EXPECT_EQ(rec.stored, stored.size());
        EXPECT_EQ(rec.framed, f.size());
        Bytes frame(rec.framed);
        t0x_block_record_frame(stored.data(), 1, &rec, frame.data());
        EXPECT_EQ(frame, rebuilt_frame(f));
        // A whole frame is taken as it stands.
        ASSERT_TRUE(t0x_block_record(f.data(), static_cast<uint32_t>(f.size()), 0, &rec));
        EXPECT_EQ(rec.stored, f.size());
        EXPECT_FALSE(t0x_block_record(stored.data(), static_cast<uint32_t>(stored.size() - 1), 1, &rec));
    }
    t0x_block_record_t rec{};
    const Bytes refused[] = {{0, 11, 1}, {1, 11, 1}, {5}, {3, 27}, {0xFF, 98, 0x0F, 0}};
    for (const Bytes& r : refused) EXPECT_FALSE(t0x_block_record(r.data(), static_cast<uint32_t>(r.size()), 1, &rec));
    const Bytes tooShort = {0x02, 4, 11, 0};
    Bytes out(8);
    EXPECT_EQ(t0x_put_stored_record(out.data(), tooShort.data(), 4), 0u);
}

class T0xRecord35 : public T0xReader {
protected:
    rec35_t rec{};
    void SetUp() override
    {
        T0xReader::SetUp();
        st->datSlots[SLOT_REC35] = &rec;
    }
};

TEST_F(T0xRecord35, PiecesAreJoinedOnPacketStreams)
{
    const Bytes d1(4000, 1), d2(150, 2), small(10, 3);
    const Bytes other = t01_frame(11, Bytes(20, 4));
    const Bytes content = concat({rec35_piece(1, 2, 1, d1), rec35_piece(3, 2, 1, d2), rec35_piece(0, 9, 2, small),
                                  rec35_piece(0, 3, 1, small), other});
    const std::vector<Got> got = read_file(st.s, concat({header_packet(), data_packet(1, content)}), false);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].result, 57);  // subtype 2 announced as record 29
    EXPECT_EQ(got[1].result, 38);  // subtype 9 announced as record 27
    EXPECT_EQ(got[2].result, 35);
    EXPECT_EQ(got[3].result, 11);
    EXPECT_EQ(got[3].record, other);
    for (const auto& g : got) EXPECT_EQ(g.status, 0);
    EXPECT_EQ(st->rec35State.transport.payload.length, small.size());
    EXPECT_EQ(rec.subtype, 3);

    ReaderState again;
    again->datSlots[SLOT_REC35] = &rec;
    again->convertSub2ToRec29 = 0;
    const std::vector<Got> plain = read_file(again.s, concat({header_packet(), data_packet(4, content)}), false);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain[0].result, 35);

    // The reader announces 57, but keeps 35 as the record's type.
    ReaderState first;
    first->datSlots[SLOT_REC35] = &rec;
    const Bytes stream = concat({header_packet(), data_packet(4, content)});
    size_t used = 0;
    uint8_t status = 0;
    EXPECT_EQ(getRecordFromBytes(first.s, stream.data(), stream.size(), &used, &status, 0), 57);
    EXPECT_EQ(first->lastRecordType, 35);
}

// A header packet behind data starts a new stream: a clean join is no loss,
// while a record 35 still being joined there is lost, said at the header, and
// the stream behind it begins with nothing waiting for a key.
TEST_F(T0xRecord35, HeaderPacketBehindDataStartsANewStream)
{
    const Bytes small(10, 3), other = t01_frame(11, Bytes(20, 4));
    const Bytes second = concat({header_packet(), data_packet(1, concat({rec35_piece(0, 3, 1, small), other}))});
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "record 35 cut at the join" : "clean join");
        ReaderState r;
        rec35_t joined{};
        r->datSlots[SLOT_REC35] = &joined;
        const Bytes piece = rec35_piece(1, 2, 1, Bytes(400, 1));  // a first piece: more are to follow
        const Bytes first = concat({header_packet(), data_packet(1, cut ? piece : other)});
        const std::vector<Got> got = read_file(r.s, concat({first, second}), false);
        std::vector<int> results;
        for (const Got& g : got) {
            results.push_back(g.result);
            EXPECT_EQ(g.status, 0);
        }
        const std::vector<int> want = cut ? std::vector<int>{35, 11} : std::vector<int>{11, 35, 11};
        EXPECT_EQ(results, want);
        EXPECT_EQ(joined.subtype, 3);
        long long lossAt = 0;
        getT0xSkippedDeltas(r.s, &lossAt);
        EXPECT_EQ(lossAt, cut ? static_cast<long long>(first.size()) : -1);
        EXPECT_EQ(r->keyWait.waiting, 0);
        EXPECT_EQ(r->headerPackets, 2u);
    }
}

TEST_F(T0xReader, PiecesWithoutARecord35AreRefused)
{
    const Bytes content = concat({rec35_piece(0, 3, 1, Bytes(10, 3)), t01_frame(11, Bytes(20, 4))});
    const std::vector<Got> got = read_file(st.s, concat({header_packet(), data_packet(4, content)}), false);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].result, -1);
    EXPECT_EQ(got[0].status, T01_REC35_ERROR);
    EXPECT_EQ(got[1].result, 11);
}

TEST_F(T0xReader, PiecesOnLegacyStreamsAreNotJoined)
{
    rec35_t rec{};
    st->datSlots[SLOT_REC35] = &rec;
    // A legacy stream checks the sum, so the piece carries a true one here.
    const Bytes piece = t01_frame(35, Bytes{3, 1, 9, 9, 9});
    const std::vector<Got> got = read_file(st.s, piece, false);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result, 35);
    EXPECT_EQ(got[0].record, piece);
    EXPECT_EQ(st->rec35State.transport.payload.length, 0u);
}

}  // namespace
}  // namespace g17test
