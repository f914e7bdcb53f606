/*
 * Checks the codecs for records 25 and 40 with one fixture each, holding an encoder state and a
 * decoder state. Compressing moves the encoder state and expanding moves the decoder state, so
 * after each record that was sent both must be equal byte for byte. Record 25 replaces a block
 * seen before by a reference to a ring and a slot; record 40 sends only what differs from the last
 * list of values and from the predicted time. A record the compressor declines yields an empty
 * result and changes neither state. The refusal tests pass damaged records and check that the
 * state is left untouched.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "common/frame_build.h"
#include "common/rec25_gen.h"
#include "common/rec40_gen.h"
#include "t01/r25_codec.h"
#include "t01/r40_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;
using g17test::Rec25Gen;
using g17test::Rec40Gen;

// ---- record 25

struct R25Link : ::testing::Test {
    // The states are large: keep them off the stack.
    std::unique_ptr<t01_r25_state_t> enc = std::make_unique<t01_r25_state_t>();
    std::unique_ptr<t01_r25_state_t> dec = std::make_unique<t01_r25_state_t>();
    void SetUp() override
    {
        // Zeroing the whole struct before the init call gives both states the same bytes
        // everywhere, which the memcmp in states_equal() relies on. The generated runs also call
        // SetUp() again to start each seed afresh.
        std::memset(enc.get(), 0, sizeof *enc);
        std::memset(dec.get(), 0, sizeof *dec);
        t01_init_r25(enc.get());
        t01_init_r25(dec.get());
    }
    // Compact record, or empty when the record is not compressed.
    Bytes compress(const Bytes& rec)
    {
        Bytes out(300);
        if (!t01_compress_r25(enc.get(), rec.data(), rec.size(), out.data(), out.size())) return {};
        // Byte 1 is the whole length of the compact record, so the buffer is cut to it. The same
        // holds for the expanded record below.
        out.resize(out[1]);
        return out;
    }
    Bytes expand(const Bytes& compact)
    {
        Bytes out(4096);
        if (!t01_expand_r25(dec.get(), compact.data(), compact.size(), out.data(), out.size())) return {};
        out.resize(out[1]);
        return out;
    }
    bool states_equal() const { return std::memcmp(enc.get(), dec.get(), sizeof *enc) == 0; }
};

// The message type sits in the upper six bits of the first byte and decides which ring stores the
// block. The tag shifts all the other bytes, so two tags of one type give two different blocks for
// the same ring.
std::array<uint8_t, 32> block_of(uint8_t message_type, uint8_t tag)
{
    std::array<uint8_t, 32> b{};
    b[0] = static_cast<uint8_t>(message_type << 2);
    for (size_t i = 1; i < b.size(); ++i) b[i] = static_cast<uint8_t>(tag + i);
    return b;
}

Bytes rec25(uint32_t time, uint16_t week, const std::array<uint8_t, 32>& block, uint8_t subtype = 0,
            uint8_t extra = 0)
{
    // Only sub-type 2 with bit 0x40 in its extra byte carries a 32-byte block; the rest carry the
    // first 28 bytes of it.
    size_t len = subtype == 2 && (extra & 0x40) ? 32 : 28;
    return Rec25Gen::make(subtype, time, week, 0x11, extra, block.data(), len);
}

TEST_F(R25Link, GeneratedRunsRoundTripExactlyWithEqualStates)
{
    struct Run {
        uint32_t seed, start_time;
        unsigned jump_percent;
    };
    size_t refs_across_week = 0;
    // Four of the six runs start shortly before the week ends at second 604,800 and have no time
    // jumps, so that references can fall across the rollover.
    for (const Run& run : {Run{1, 0, 3}, Run{2, 604000, 0}, Run{3, 603000, 0}, Run{4, 300000, 3},
                           Run{5, 604500, 0}, Run{6, 604790, 0}}) {
        SetUp();
        Rec25Gen gen(run.seed, run.start_time, 2000, run.jump_percent);
        size_t refs = 0, full = 0, plain = 0;
        uint16_t last_week = gen.week;
        for (int i = 0; i < 4000; ++i) {
            Bytes rec = gen.next();
            Bytes compact = compress(rec);
            if (compact.empty()) {  // goes out as a plain record 25; the decoder keeps its state
                ++plain;
                // The block starts at byte 11 for sub-type 0 and at byte 12 otherwise, after the
                // extra byte. A first byte of 252 or more means message type 63, the one kind of
                // generated record that may stay plain.
                EXPECT_GE(rec[rec[3] == 0 ? 11 : 12], 252) << i;
            } else {
                // References are 11 bytes long, or 12 with the extra byte; a record with its block
                // is at least 41. The length is enough to tell them apart, since type 84 is used
                // for both.
                const bool ref = compact[1] <= 12;
                refs += ref;
                full += !ref;
                refs_across_week += ref && gen.week != last_week;
                ASSERT_EQ(expand(compact), rec) << "seed " << run.seed << " record " << i;
            }
            last_week = gen.week;
            ASSERT_TRUE(states_equal()) << "seed " << run.seed << " record " << i;
        }
        EXPECT_GT(refs, 1500u);
        EXPECT_GT(full, 300u);
        EXPECT_GT(plain, 100u);
    }
    EXPECT_GE(refs_across_week, 1u);
}

TEST_F(R25Link, FirstRecordsAndReferencesUseTheirTypes)
{
    const auto b = block_of(9, 1);
    struct Step {
        Bytes rec;
        Bytes head;  // STX, length, type, sub-type of the compact record
    };
    // Type 85 opens a stream, 84 continues it, and 86 is used for sub-type 2, where byte 3 says
    // whether a block (1) or a reference (2) follows. The time increment has two bytes: 65,535
    // still makes a reference, and 65,536 in the last step forces the full block although it is
    // stored.
    const Step steps[] = {
        {rec25(100, 2000, b), {0x02, 41, 85, 0}},
        {rec25(101, 2000, b), {0x02, 11, 84, 0}},
        {rec25(102, 2000, block_of(9, 2)), {0x02, 41, 84, 0}},
        {rec25(103, 2000, b, 2, 0x00), {0x02, 12, 86, 2}},            // a 28-byte block of sub-type 2
        {rec25(104, 2000, b, 2, 0x40), {0x02, 46, 86, 1}},            // the same bytes, 32 long: new
        {rec25(104 + 65535, 2000, b, 2, 0x40), {0x02, 12, 86, 2}},    // the longest increment
        {rec25(104 + 2 * 65535 + 1, 2000, b), {0x02, 41, 84, 0}},     // beyond reach
    };
    for (const Step& s : steps) {
        Bytes c = compress(s.rec);
        ASSERT_GE(c.size(), 4u);
        EXPECT_EQ(Bytes(c.begin(), c.begin() + 4), s.head);
        EXPECT_EQ(expand(c), s.rec);
        EXPECT_TRUE(states_equal());
    }
    // A new stream on the encoder: type 86 sub-type 0 restarts the decoder too.
    t01_init_r25(enc.get());
    // The encoder has been reset but the decoder has not. Equal states afterwards show that the
    // restart record clears the decoder's older blocks by itself.
    Bytes c = compress(rec25(200, 2001, b, 2, 0x40));
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 4), (Bytes{0x02, 46, 86, 0}));
    EXPECT_FALSE(expand(c).empty());
    EXPECT_TRUE(states_equal());
}

TEST_F(R25Link, ReferencesCarryTheWeekRollover)
{
    const auto b = block_of(2, 7);
    Bytes first = rec25(604790, 2000, b);
    ASSERT_EQ(expand(compress(first)), first);

    Bytes next_week = rec25(5, 2001, b);
    Bytes c = compress(next_week);
    ASSERT_EQ(c.size(), 11u);
    // The increment is in bytes 6 and 7, high byte first.
    EXPECT_EQ(c[6] << 8 | c[7], 15);  // 604,790 + 15 wraps to second 5
    EXPECT_EQ(expand(c), next_week);
    EXPECT_TRUE(states_equal());

    // The same time a whole week later cannot be a reference.
    Bytes week_later = rec25(5, 2002, b);
    c = compress(week_later);
    EXPECT_EQ(c.size(), 41u);
    EXPECT_EQ(expand(c), week_later);
    EXPECT_TRUE(states_equal());
}

TEST_F(R25Link, ARingKeepsTheNineteenNewestBlocks)
{
    // Twenty blocks with tags 0, 10, ... 190 go into the ring of message type 5, one more than it
    // can keep reachable.
    for (uint8_t k = 0; k < 20; ++k) {
        Bytes rec = rec25(10 + k, 2000, block_of(5, static_cast<uint8_t>(10 * k)));
        ASSERT_EQ(expand(compress(rec)), rec);
    }
    // The first block is no longer reachable; storing it again drops the second.
    struct Step {
        uint8_t tag;
        size_t compact_len;
    };
    uint32_t time = 100;
    // Tag 0 has dropped out and is sent in full (41 bytes), which pushes out tag 10. Tags 190 and
    // 20 are still there as 11-byte references. Tag 10 then has to go in full again.
    for (const Step& s : {Step{0, 41}, Step{190, 11}, Step{20, 11}, Step{10, 41}}) {
        Bytes rec = rec25(++time, 2000, block_of(5, s.tag));
        Bytes c = compress(rec);
        EXPECT_EQ(c.size(), s.compact_len) << int{s.tag};
        EXPECT_EQ(expand(c), rec);
        EXPECT_TRUE(states_equal());
    }
}

TEST_F(R25Link, CompressorLeavesSomeRecordsPlain)
{
    std::array<uint8_t, 32> type63 = block_of(63, 3);
    type63[0] = 0xFC;
    Bytes bad_type = rec25(1, 2000, block_of(1, 1));
    bad_type[2] = 26;
    Bytes sub1 = rec25(1, 2000, block_of(1, 1));
    sub1[3] = 1;
    Bytes cut = rec25(1, 2000, block_of(1, 1));
    cut.pop_back();
    // Message type 63, a wrong record type, sub-type 1 and a record without its last byte are all
    // declined.
    for (const Bytes& rec : {rec25(1, 2000, type63), bad_type, sub1, cut}) {
        EXPECT_TRUE(compress(rec).empty());
        EXPECT_TRUE(states_equal());
        // A declined record must not use up the mark for the first record, because the next good
        // one still has to open the stream with a restart type.
        EXPECT_EQ(enc->first, 1);
    }
    // One byte short of the 41 this record needs. The encoder must not store the block in this
    // case, as the decoder never gets to see it.
    Bytes out(40);
    Bytes good = rec25(1, 2000, block_of(1, 1));
    EXPECT_EQ(t01_compress_r25(enc.get(), good.data(), good.size(), out.data(), out.size()), 0);
    EXPECT_TRUE(states_equal());
}

TEST_F(R25Link, ExpanderRefusesBadReferencesAndRecords)
{
    const auto b = block_of(4, 9);
    ASSERT_FALSE(expand(compress(rec25(100, 2000, b))).empty());  // ring 4, slot 0 holds 28 bytes
    // Slots 0 and 1 of ring 4 are now in use on both sides, so slot 2 is the first free one for
    // the cases below.
    ASSERT_FALSE(expand(compress(rec25(101, 2000, block_of(4, 50)))).empty());

    auto ref = [](uint8_t type, uint8_t sub, uint8_t ring, uint8_t slot, int extra = -1) {
        // The layout is STX, length, type, sub-type, ring, slot, a two-byte increment of 1 and the
        // byte 0x11, then the optional extra byte and the sum. The sum stays 0; the good reference
        // further down expands with it.
        Bytes r = {0x02, 0, type, sub, ring, slot, 0, 1, 0x11};
        if (extra >= 0) r.push_back(static_cast<uint8_t>(extra));
        r.push_back(0);
        r.push_back(0);
        r[1] = static_cast<uint8_t>(r.size());
        return r;
    };
    // The decoder does not get this record, so the encoder is ahead from here on. That does no
    // harm, as the rest of the test looks only at the decoder.
    Bytes full = compress(rec25(102, 2000, block_of(7, 3)));
    ASSERT_EQ(full[2], 84);
    Bytes full_short = full;
    full_short[1] = 40;  // the block would run into the sum
    // The rebuilt record is one byte longer than the compact one. A compact length of 255 would
    // need 256, which does not fit the one-byte length of record 25.
    Bytes full_255(255, 0x00);
    std::copy(full.begin(), full.end() - 2, full_255.begin());
    full_255[1] = 255;  // would rebuild to 256 bytes
    Bytes full_sub2 = compress(rec25(103, 2000, block_of(8, 3), 2, 0x40));
    ASSERT_EQ(full_sub2[2], 86);
    Bytes sub2_cut = full_sub2;
    // Twelve head bytes, the 32-byte block and two sum bytes make 46; one less no longer holds the
    // block.
    sub2_cut[1] = static_cast<uint8_t>(12 + 32 + 1);
    Bytes typed = ref(84, 0, 4, 0);

    struct Case {
        const char* what;
        Bytes rec;
        size_t in_size;  // 0: the whole record
    };
    const Case cases[] = {
        {"ring 64", ref(84, 0, 64, 0), 0},
        {"slot 20", ref(84, 0, 4, 20), 0},
        {"slot not in use", ref(84, 0, 4, 2), 0},
        {"empty ring", ref(84, 0, 5, 0), 0},
        {"32 bytes asked of a 28-byte slot", ref(86, 2, 4, 0, 0x40), 0},
        {"type 86 sub-type 2 of another length", ref(86, 2, 4, 0), 0},
        {"type 85 sub-type 1", [&] { Bytes r = full; r[2] = 85; r[3] = 1; return r; }(), 0},
        {"type 86 sub-type 3", [&] { Bytes r = full_sub2; r[3] = 3; return r; }(), 0},
        {"type 84 sub-type 1", [&] { Bytes r = typed; r[3] = 1; return r; }(), 0},
        {"type 83", [&] { Bytes r = typed; r[2] = 83; return r; }(), 0},
        {"block beyond the record", full_short, 0},
        {"sub-type 2 block beyond the record", sub2_cut, 0},
        {"length 255", full_255, 0},
        {"record beyond the buffer", full, full.size() - 1},
        {"reference beyond the buffer", typed, typed.size() - 1},
    };
    for (const Case& c : cases) {
        // The copy is kept on the heap because of the size of the state. It is compared whole, so
        // even a partly stored block or a moved slot position would show.
        auto before = std::make_unique<t01_r25_state_t>(*dec);
        Bytes out(4096);
        size_t n = c.in_size ? c.in_size : c.rec.size();
        EXPECT_EQ(t01_expand_r25(dec.get(), c.rec.data(), n, out.data(), out.size()), 0) << c.what;
        EXPECT_EQ(std::memcmp(before.get(), dec.get(), sizeof *dec), 0) << c.what;
    }
    // The good reference still works, and needs room for its output.
    Bytes out(41);
    EXPECT_EQ(t01_expand_r25(dec.get(), typed.data(), typed.size(), out.data(), out.size()), 0);
    out.resize(42);
    EXPECT_EQ(t01_expand_r25(dec.get(), typed.data(), typed.size(), out.data(), out.size()), 1);
    EXPECT_EQ(Bytes(out.begin() + 11, out.begin() + 39), Bytes(b.begin(), b.begin() + 28));

    // A restart forgets every stored block, though the slots still hold their bytes.
    Bytes restart = full;
    // Changing type 84 to 85 turns the ordinary full record into a restart. The reference to ring
    // 4 that was good a moment ago must then fail.
    restart[2] = 85;
    ASSERT_EQ(t01_expand_r25(dec.get(), restart.data(), restart.size(), out.data(), out.size()), 1);
    EXPECT_EQ(t01_expand_r25(dec.get(), typed.data(), typed.size(), out.data(), out.size()), 0);
}

// ---- record 40

struct R40Link : ::testing::Test {
    t01_r40_state_t enc{};
    t01_r40_state_t dec{};
    void SetUp() override
    {
        t01_init_r40(&enc);
        t01_init_r40(&dec);
    }
    Bytes compress(const Bytes& rec)
    {
        Bytes out(300);
        if (!t01_compress_r40(&enc, rec.data(), rec.size(), out.data(), out.size())) return {};
        out.resize(out[1]);
        return out;
    }
    Bytes expand(const Bytes& compact)
    {
        Bytes out(4096);
        if (!t01_expand_r40(&dec, compact.data(), compact.size(), out.data(), out.size())) return {};
        out.resize(out[1]);
        return out;
    }
    // The states are compared with all their bytes, so encoder and decoder have to agree on stored
    // ids, values and time history, not just on the last output.
    bool states_equal() const { return std::memcmp(&enc, &dec, sizeof enc) == 0; }
};

TEST_F(R40Link, GeneratedRunsRoundTripExactlyWithEqualStates)
{
    struct Run {
        uint32_t seed;
        Rec40Gen::Options opt;
        bool all_compressed;
        size_t min_compressed;  // a dropped id keeps every later record plain
    };
    const Run runs[] = {
        {1, {}, true, 3000},
        {2, {}, true, 3000},
        {3, {0, 3, 3}, false, 2500},
        {4, {1, 0, 0}, false, 20},
    };
    for (const Run& run : runs) {
        SetUp();
        Rec40Gen gen(run.seed, run.opt);
        size_t compressed = 0, plain = 0, short_time = 0;
        for (int i = 0; i < 3000; ++i) {
            Bytes rec = gen.next();
            Bytes c = compress(rec);
            if (c.empty()) {
                ++plain;
            } else {
                ++compressed;
                // Bit 0x20 of the control byte marks a time sent in full. Counting the records
                // without it shows that the time prediction holds for more than half of them.
                short_time += !(c[4] & 0x20);
                ASSERT_EQ(expand(c), rec) << "seed " << run.seed << " record " << i;
            }
            ASSERT_TRUE(states_equal()) << "seed " << run.seed << " record " << i;
        }
        EXPECT_GE(compressed, run.min_compressed);
        EXPECT_GT(short_time, compressed / 2);
        if (run.all_compressed)
            EXPECT_EQ(plain, 0u);
        else
            EXPECT_GT(plain, 0u);
    }
}

TEST_F(R40Link, SteadyRepeatIsSevenBytes)
{
    const std::vector<std::pair<uint8_t, uint16_t>> entries = {{3, 100}, {9, 0xFFFF}, {120, 7}};
    Bytes c;
    // The first records teach the state the list, the values and the time step. By the fourth,
    // everything is predicted and only head, control byte and sum remain.
    for (uint32_t k = 0; k < 4; ++k) {
        Bytes rec = Rec40Gen::make(1, 2100, 50000 + 1000 * k, entries);
        c = compress(rec);
        ASSERT_EQ(expand(c), rec);
        EXPECT_TRUE(states_equal());
    }
    // The two sum bytes are compared with themselves, so only the other five are fixed here; the
    // sum is covered by the round trip.
    EXPECT_EQ(c, (Bytes{0x02, 7, 41, 1, 0x00, c[5], c[6]}));
}

TEST_F(R40Link, ControlAndEntryCodes)
{
    auto rec = [](uint16_t week, uint32_t time, uint16_t value) {
        return Rec40Gen::make(1, week, time, {{5, value}, {6, 1000}});
    };
    struct Step {
        Bytes rec;
        Bytes compact_body;  // control byte and entries, without the head and the sum
    };
    // Control bit 0x80 puts the week in full, 0x40 means the next week, 0x20 puts the time in
    // full, and the low five bits hold a small offset from the predicted time. After 2000 and 3000
    // the prediction is 4000, so 4031 is sent as 0x1F. After 3000 and 4031 it is 5062, so 4032
    // needs its four bytes. An entry is the id and a one-byte step, or the id with bit 0x80 and
    // two value bytes. The entry with id 6 never changes after the first record and takes no
    // bytes.
    const Step steps[] = {
        {rec(2000, 1000, 500), {0xA0, 0x07, 0xD0, 0x00, 0x00, 0x03, 0xE8, 0x85, 0x01, 0xF4, 0x86, 0x03, 0xE8}},
        {rec(2000, 2000, 504), {0x00, 0x05, 0x04}},                           // +4 as one byte
        {rec(2000, 3000, 509), {0x00, 0x85, 0x01, 0xFD}},                     // +5 goes in full
        {rec(2000, 4031, 504), {0x1F, 0x05, 0xFB}},                           // -5 as one byte
        {rec(2001, 4032, 504), {0x60, 0x00, 0x00, 0x0F, 0xC0}},               // next week, time far off
        {rec(2005, 4033, 504), {0x80, 0x07, 0xD5}},                           // a week further, time predicted
    };
    for (const Step& s : steps) {
        Bytes c = compress(s.rec);
        ASSERT_GE(c.size(), 7u);
        EXPECT_EQ(Bytes(c.begin() + 4, c.end() - 2), s.compact_body);
        // The compact record carries the sum of the plain record, which sits just before that
        // record's end byte.
        EXPECT_EQ(Bytes(c.end() - 2, c.end()), Bytes(s.rec.end() - 3, s.rec.end() - 1));
        EXPECT_EQ(expand(c), s.rec);
        EXPECT_TRUE(states_equal());
    }
}

TEST_F(R40Link, CompressorLeavesRecordsPlainThatTypeFortyOneCannotRebuild)
{
    // This record makes ids 2 and 4 known to the encoder. The cases are then judged against that
    // list, and the declined ones must not alter it.
    ASSERT_FALSE(compress(Rec40Gen::make(1, 1, 1, {{2, 1}, {4, 1}})).empty());
    const Bytes cases[] = {
        Rec40Gen::make(0, 1, 2, {{2, 1}, {4, 1}}),          // byte 3 other than 1
        Rec40Gen::make(1, 1, 2, {{4, 1}, {2, 1}}),          // out of order
        Rec40Gen::make(1, 1, 2, {{2, 1}}),                  // id 4 left the list
        Rec40Gen::make(1, 1, 2, {{0, 1}, {2, 1}, {4, 1}}),  // id 0
        Rec40Gen::make(1, 1, 2, {{2, 1}, {4, 1}, {4, 2}}),  // id twice
        [] { Bytes r = Rec40Gen::make(1, 1, 2, {{2, 1}, {4, 1}}); r[1] = static_cast<uint8_t>(r.size() + 1); return r; }(),
    };
    const t01_r40_state_t before = enc;
    for (const Bytes& rec : cases) {
        EXPECT_TRUE(compress(rec).empty());
        EXPECT_EQ(std::memcmp(&before, &enc, sizeof enc), 0);
    }
    // A list may gain ids, even between known ones; it only may not lose any.
    Bytes growing = Rec40Gen::make(1, 1, 2, {{1, 1}, {2, 1}, {3, 3}, {4, 1}});
    EXPECT_FALSE(compress(growing).empty());
}

TEST_F(R40Link, ExpanderRefusesShortRecordsAndOverlongResults)
{
    // 82 new ids at once would rebuild to 10 + 3 * 82 + 3 = 259 bytes.
    Bytes big = {0x02, 0, 41, 1, 0x00};
    for (uint8_t id = 1; id <= 82; ++id) {
        big.push_back(static_cast<uint8_t>(0x80 | id));
        big.push_back(0);
        big.push_back(id);
    }
    big.push_back(0);
    big.push_back(0);
    big[1] = static_cast<uint8_t>(big.size());
    // The same entries cut to 80 ids rebuild to 10 + 3 * 80 + 3 = 253 bytes, just inside the
    // limit.
    Bytes fits(big.begin(), big.begin() + 5 + 3 * 80);
    fits.push_back(0);
    fits.push_back(0);
    fits[1] = static_cast<uint8_t>(fits.size());

    // Only week and time are sent here, yet the answer depends on the ids the decoder already
    // holds, so the 13 bytes expand to a much longer record.
    const Bytes steady = {0x02, 13, 41, 1, 0xA0, 0x07, 0xD0, 0, 0, 0, 5, 0, 0};

    Bytes entry_cut = {0x02, 0, 41, 1, 0x00, 0x85, 0x01, 0, 0};  // full value cut by the sum
    entry_cut[1] = static_cast<uint8_t>(entry_cut.size());
    Bytes delta_cut = {0x02, 0, 41, 1, 0x00, 0x05, 0, 0};
    delta_cut[1] = static_cast<uint8_t>(delta_cut.size());
    // Control 0x20 asks for four time bytes, but only two are left before the sum.
    Bytes time_cut = {0x02, 0, 41, 1, 0x20, 0, 0, 0, 0};
    time_cut[1] = static_cast<uint8_t>(time_cut.size());

    struct Case {
        const char* what;
        Bytes rec;
        size_t in_size;
    };
    const Case cases[] = {
        {"more than 255 bytes rebuilt", big, big.size()},
        {"entry value cut", entry_cut, entry_cut.size()},
        {"entry step cut", delta_cut, delta_cut.size()},
        {"time cut", time_cut, time_cut.size()},
        {"record beyond the buffer", fits, fits.size() - 1},
        {"length below the head", [] { Bytes r = {0x02, 6, 41, 1, 0, 0}; return r; }(), 6},
    };
    for (const Case& c : cases) {
        const t01_r40_state_t before = dec;
        Bytes out(4096);
        EXPECT_EQ(t01_expand_r40(&dec, c.rec.data(), c.in_size, out.data(), out.size()), 0) << c.what;
        EXPECT_EQ(std::memcmp(&before, &dec, sizeof dec), 0) << c.what;
    }
    // The full list is accepted after all the refusals, which also gives the decoder 80 ids for
    // the last check: the steady record now needs far more than 20 bytes.
    Bytes out = expand(fits);
    EXPECT_EQ(out.size(), 10u + 3 * 80 + 3);
    Bytes small(20);
    EXPECT_EQ(t01_expand_r40(&dec, steady.data(), steady.size(), small.data(), small.size()), 0);
}

}  // namespace
