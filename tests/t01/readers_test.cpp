// Record readers: hand-built T01 records against the DAT records they give.
// Scales are powers of two, so every value is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "common/t01_state.h"
#include "t01/dat_access.h"
#include "t01/t01_readers.h"

using namespace g17test;
using Bytes = std::vector<uint8_t>;

namespace {

// Packed fields are read by value.
template <class T> T val(T v) { return v; }

Bytes seq(uint8_t from, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
    return b;
}

// Record 11 with two satellites; `fine` appends the two refinement bytes.
Bytes rec11(bool fine)
{
    RecordBuilder r(11);
    r.s(0x40000000, 4).s(-0x20000000, 4).s(8192, 4).s(512, 4).s(-131072, 4).u(16, 2);
    r.s(1 << 20, 4).s(1 << 16, 4).s(1 << 21, 4).u(123456, 4).u(0x45, 1).u(2, 1).bytes({5, 6, 7, 8});
    if (fine) r.u(0x02, 1).u(0xFF, 1);
    return r.seal();
}

Img rec11_image(bool fine)
{
    Img i(86);
    i.r8(0, fine ? 0.5 + std::ldexp(1, -38) : 0.5).r8(8, fine ? -0.5 - std::ldexp(1, -38) : -0.5);
    i.r8(16, 2.0).r8(24, 1.0).r8(32, -1.0).r8(40, 2.0).r8(48, std::ldexp(1, -24)).r8(56, std::ldexp(1, -16));
    i.r8(64, 1.0).u4(72, 123456).u1(76, 0x45).u1(77, 2).raw(78, {5, 6, 7, 8});
    return i;
}

Bytes rec12(uint8_t count, int pairs)
{
    RecordBuilder r(12);
    r.u(count, 1).u(9, 1).u(0x0102, 2).u(0x0304, 2).u(5, 1).u(6, 1).u(0x0708, 2).bytes({1, 2, 3, 4});
    r.u(2100, 2).u(7, 4).bytes(seq(10, 8)).u(11, 4).u(12, 4).bytes(seq(30, 16)).s(-(1 << 22), 4);
    for (int k = 0; k < pairs; ++k) r.s(1024 * (k + 1), 2).s(-2048, 2);
    return r.seal();
}

Img rec12_image(uint8_t count, int pairs)
{
    Img i(64 + 16 * pairs);
    i.u1(0, count).u1(1, 9).u2(2, 0x0102).u2(4, 0x0304).u1(6, 5).u1(7, 6).u2(8, 0x0708).raw(10, {1, 2, 3, 4});
    i.u2(14, 2100).r8(16, 7.0).raw(24, seq(10, 8)).u4(32, 11).u4(36, 12).raw(40, seq(30, 16)).r8(56, -1.0);
    for (int k = 0; k < pairs; ++k) i.r8(64 + 16 * k, 0.5 * (k + 1)).r8(72 + 16 * k, -std::ldexp(1, -10));
    return i;
}

Bytes rec25(uint8_t sub, uint8_t flags)
{
    RecordBuilder r(25);
    r.u(sub, 1).u(0x01020304, 4).u(0x0506, 2).u(7, 1);
    if (sub == 2) r.u(flags, 1);
    r.bytes(seq(1, 28));
    if (flags & 0x40) r.u(0x9A, 1).u(0x123456, 3);
    return r.seal();
}

Bytes rec40()
{
    return RecordBuilder(40).u(9, 1).u(2000, 2).u(1000, 4).u(7, 1).u(0xFFFE, 2).u(6, 1).u(0xFFFE, 2).u(3, 1).u(250, 2).seal();
}

// Record 29 fixed part (record bytes 4 to 71) for a solution type and flags.
RecordBuilder rec29_fixed(uint8_t solution, uint8_t flags, uint8_t list)
{
    RecordBuilder r(29);
    r.u(0, 1).u(15, 1).u(2100, 2).u(345678, 4);
    r.bytes({1, list, list, 4, flags, 6, solution}).u(8, 1).u(93, 1);
    r.s(int64_t{45} << 40, 6).s(int64_t{-90} << 39, 6).s(4096 * 100, 4);
    r.s(1 << 21, 4).s(-(1 << 21), 4).s(1 << 20, 4).s(1 << 25, 4).s(-(1 << 17), 4);
    r.u(48, 2).u(64, 2).u(16, 2).u(2048, 2).u(4096, 2).u(1024, 2).u(1 << 14, 2).u(4096, 2);
    return r;
}

Img rec29_fixed_image(uint8_t solution, uint8_t flags, uint8_t list)
{
    Img i(223 + 3 * list);
    i.u1(0, 15).u2(1, 2100).u4(3, 345678).raw(7, {1, list, list, 4, flags, 6, solution}).u1(14, 8).u1(15, 93);
    i.r8(16, 45.0).r8(24, -90.0).r8(32, 100.0).r8(40, 1.0).r8(48, -1.0).r8(56, 0.5);
    i.r4(64, 0.5f).r4(68, -1.0f).r4(72, 5.0f).r4(76, 3.0f).r4(80, 4.0f).r4(84, 1.0f);
    i.r4(88, 1.0f).r4(92, 2.0f).r4(96, 0.5f).r4(100, 1.0f).r4(104, 4.0f);
    return i;
}

Bytes rec29_plain()
{
    RecordBuilder r = rec29_fixed(2, 0, 2);
    return r.u(7, 1).bytes({3, 0, 2, 40, 2, 0}).seal(true);
}
Img rec29_plain_image()
{
    return rec29_fixed_image(2, 0, 2).u1(222, 7).raw(223, {3, 0, 2, 40, 2, 0});
}

struct Row {
    const char* name;
    int type;
    std::function<Bytes()> record;
    int length;
    Bytes header;
    std::function<Img()> image;
};

int read_by_type(T01State& t, int type, const t01_record_buf_t* r)
{
    switch (type) {
    case 5: return readRec5Buffer(r, t.s);
    case 11: return readRec11Buffer(r, t.s);
    case 12: return readRec12Buffer(r, t.s);
    case 25: return readRec25Buffer(r, t.s);
    case 29: return readRec29Buffer(r, t.s, 1);
    case 40: return readRec40Buffer(r, t.s);
    default: return -1;
    }
}

}  // namespace

TEST(Readers, RecordsGiveTheirDatImages)
{
    const Row rows[] = {
        {"rec11 without refinement", 11, [] { return rec11(false); }, 86, {0x74, 86, 0, 11}, [] { return rec11_image(false); }},
        {"rec11 with refinement", 11, [] { return rec11(true); }, 86, {0x74, 86, 0, 11}, [] { return rec11_image(true); }},
        {"rec12 count 0", 12, [] { return rec12(0, 0); }, 68, {0x74, 68, 0, 12}, [] { return rec12_image(0, 0); }},
        {"rec12 count 1", 12, [] { return rec12(1, 0); }, 68, {0x74, 68, 0, 12}, [] { return rec12_image(1, 0); }},
        {"rec12 count 3", 12, [] { return rec12(3, 2); }, 100, {0x74, 100, 0, 12}, [] { return rec12_image(3, 2); }},
        {"rec25 sub-type 0", 25, [] { return rec25(0, 0); }, 39, {0x74, 39, 0, 25},
         [] { return Img(35).u4(0, 0x01020304).u2(4, 0x0506).u1(6, 7).raw(7, seq(1, 28)); }},
        {"rec25 sub-type 2 with parity", 25, [] { return rec25(2, 0x41); }, 45, {0x74, 45, 2, 25},
         [] { return Img(41).u4(0, 0x01020304).u2(4, 0x0506).u1(6, 7).u1(7, 0x41).raw(8, seq(1, 28)).u1(36, 0x9A).u4(37, 0x123456); }},
        {"rec40 three kinds", 40, [] { return rec40(); }, 38, {0x74, 38, 9, 40},
         [] { return Img(34).u2(0, 2000).u4(2, 1000).u1(6, 3).u1(7, 7).r8(8, 65534.0).u1(16, 6).r8(17, -2.0).u1(25, 3).r8(26, 2.5); }},
        {"rec29 solution 2, no blocks", 29, [] { return rec29_plain(); }, 4 + 15 + 93 + 7, {0x74, 119, 0, 29},
         [] { return rec29_plain_image(); }},
        {"rec5 sub-type 0 with text", 5,
         [] {
             RecordBuilder r(5);
             r.u(0, 1).u(0x1234, 2).bytes({'A', 'B', 'C', 'D', 'E'}).u(1, 1).u(0x3FF0000000000000, 8);
             r.u(0, 8).u(0, 8).u(0xC000000000000000, 8).u(1, 1).u(2, 1).u(3, 1).bytes({'x', 'y', 'z'});
             return r.seal();
         },
         50, {0x74, 50, 0, 5},
         [] {
             return Img(46).u2(0, 0x1234).raw(2, {'A', 'B', 'C', 'D', 'E'}).u1(7, 1).r8(8, 1.0).r8(32, -2.0)
                 .u1(40, 1).u1(41, 2).u1(42, 3).raw(43, {'x', 'y', 'z'});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        T01State t;
        t01_record_buf_t r;
        Bytes frame = row.record();
        // Stale data from an earlier record must not survive.
        std::memset(t.s->datSlots[dat_slot_of(row.type)], 0xEE, 1000);
        ASSERT_EQ(read_by_type(t, row.type, to_record(&r, frame)), row.length);
        EXPECT_EQ(t.header_bytes(), row.header);
        Img want = row.image();
        Bytes got(t.bytes(row.type), t.bytes(row.type) + want.b.size());
        EXPECT_EQ(got, want.b);
    }
}

TEST(Readers, EmptySlotGivesNothing)
{
    T01State t;
    std::free(t.s->datSlots[SLOT_REC11]);
    t.s->datSlots[SLOT_REC11] = nullptr;
    t01_record_buf_t r;
    EXPECT_EQ(readRec11Buffer(to_record(&r, rec11(false)), t.s), 0);
    EXPECT_EQ(val(t.header().sync), 0);
}

// Record 29 with every optional block.
TEST(Readers, Record29OptionalBlocksShiftWhatFollows)
{
    RecordBuilder r = rec29_fixed(4, 0x12, 1);
    r.u(5, 1).u(3, 1).u(128, 2).u(1, 1);          // solution block: 109, 110 (×2^-6), 114
    r.u(9, 1).s(1 << 15, 4).s(-(1 << 16), 4);     // clock block, length 9: no extra byte
    r.u(0, 1).u(0x1A, 1).u(0x25, 1).s(1 << 14, 2);  // one entry: system 5, two bytes
    r.u(4, 1).bytes({3, 5, 2});  // one list entry: old BeiDou id 3
    t01_record_buf_t rb;
    T01State t;
    const int length = readRec29Buffer(to_record(&rb, r.seal(true)), t.s, 1);
    ASSERT_EQ(length, 4 + 15 + 93 + 7 + 10 + 12 + 4);
    const uint8_t* d = t.bytes(29);
    EXPECT_EQ(d[108], 7);
    EXPECT_EQ(d[109], 3);
    EXPECT_EQ(g17::dat_r4(d + 110), 2.0f);
    EXPECT_EQ(d[114], 1);
    EXPECT_EQ(d[133], 10);
    EXPECT_EQ(g17::dat_r4(d + 134), 0.5f);
    EXPECT_EQ(g17::dat_r4(d + 138), -1.0f);
    EXPECT_EQ(d[142], 0);
    EXPECT_EQ(d[147], 12);  // 3 + 9 × 1
    EXPECT_EQ(d[148], 0x0A);
    EXPECT_EQ(d[149], 1);
    EXPECT_EQ(d[150], 5);
    EXPECT_EQ(g17::dat_r8(d + 158), std::ldexp(1, -14));
    EXPECT_EQ(d[222], 4);
    EXPECT_EQ(d[223], 1);  // remapped to its ICD number
    EXPECT_EQ(d[224], 7);
    EXPECT_EQ(val(t.header().sub_or_length_hi), 0);
}

TEST(Readers, Record29RefusesCountsAndShortLists)
{
    T01State t;
    t01_record_buf_t r;
    // A list count above 88 keeps only the head.
    Bytes big = rec29_fixed(2, 0, 2).u(7, 1).bytes({3, 0, 2, 40, 2, 0}).seal(true);
    big[12] = 89;
    big[big.size() - 3] = 0, big[big.size() - 2] = 0;  // the sum is not checked here
    EXPECT_EQ(readRec29Buffer(to_record(&r, big), t.s, 1), 19);
    EXPECT_EQ(t.bytes(29)[15], 0);
    // A list longer than the record does not parse.
    Bytes shorter = rec29_fixed(2, 0, 5).u(16, 1).bytes({3, 0, 2, 40, 2, 0}).seal(true);
    EXPECT_EQ(readRec29Buffer(to_record(&r, shorter), t.s, 1), 0);
    // A record cut inside its fixed part does not parse.
    Bytes cut = RecordBuilder(29).u(0, 1).u(15, 1).u(2100, 2).u(1, 4).bytes({1, 0, 0, 0, 0, 0, 2}).seal(true);
    EXPECT_EQ(readRec29Buffer(to_record(&r, cut), t.s, 1), 0);
}

// A list of 85 or more satellites: its length byte (3 s + 1) wraps, the DAT
// length counts the whole list.
TEST(Readers, Record29LengthCountsLongLists)
{
    T01State t;
    t01_record_buf_t r;
    Bytes list;
    for (int k = 0; k < 88; ++k) list.insert(list.end(), {static_cast<uint8_t>(k + 1), 0, 2});
    const Bytes rec = rec29_fixed(2, 0, 88).u(265 & 0xFF, 1).bytes(list).seal(true);
    EXPECT_EQ(readRec29Buffer(to_record(&r, rec), t.s, 1), 4 + 15 + 93 + 1 + 3 * 88);
    EXPECT_EQ(t.header().length_lo | t.header().sub_or_length_hi << 8, 4 + 15 + 93 + 1 + 3 * 88);
    EXPECT_EQ(t.bytes(29)[222], 265 & 0xFF);
}

// Counts taken from a record are bounded by the record and the DAT record.
TEST(Readers, CountsAreBoundedByRecordAndRoom)
{
    T01State t;
    t01_record_buf_t r;
    {
        // Record 11 with 40 satellites keeps 32 of each list.
        RecordBuilder b(11);
        b.bytes(Bytes(39, 0)).u(40, 1).bytes(seq(1, 40)).bytes(seq(101, 40));
        ASSERT_EQ(readRec11Buffer(to_record(&r, b.seal()), t.s), 82 + 64);
        const auto* rec = t.rec<dat_rec11_t>(11);
        EXPECT_EQ(val(rec->nsv), 32);
        EXPECT_EQ(val(rec->pairs[31]), 32);
        EXPECT_EQ(val(rec->pairs[32]), 101);
        EXPECT_EQ(val(rec->pairs[63]), 132);
        // A count past the record's end does not parse.
        RecordBuilder s(11);
        s.bytes(Bytes(39, 0)).u(10, 1).bytes(seq(1, 12));
        EXPECT_EQ(readRec11Buffer(to_record(&r, s.seal()), t.s), 0);
    }
    {
        // Record 12: count 60 with 59 pairs present stores 47.
        ASSERT_EQ(readRec12Buffer(to_record(&r, rec12(60, 59)), t.s), 68 + 16 * 47);
        EXPECT_EQ(t.bytes(12)[0], 48);
        // Count 10 with 3 pairs present stores 3.
        ASSERT_EQ(readRec12Buffer(to_record(&r, rec12(10, 3)), t.s), 68 + 16 * 3);
        EXPECT_EQ(t.bytes(12)[0], 4);
    }
    {
        // Record 40 keeps 20 entries.
        RecordBuilder b(40);
        b.u(0, 1).u(1, 2).u(2, 4);
        for (int k = 0; k < 25; ++k) b.u(7, 1).u(k, 2);
        ASSERT_EQ(readRec40Buffer(to_record(&r, b.seal()), t.s), 11 + 9 * 20);
        EXPECT_EQ(val(t.rec<dat_rec40_t>(40)->n), 20);
    }
    {
        // Record 5 keeps at most 63 characters of its text, and no more than the record holds.
        RecordBuilder b(5);
        b.u(0, 1).bytes(Bytes(42, 0)).u(100, 1).bytes(Bytes(100, 'q'));
        ASSERT_EQ(readRec5Buffer(to_record(&r, b.seal()), t.s), 4 + 43 + 63);
        EXPECT_EQ(t.bytes(5)[42], 63);
        RecordBuilder c(5);
        c.u(0, 1).bytes(Bytes(42, 0)).u(100, 1).bytes(Bytes(10, 'q'));
        ASSERT_EQ(readRec5Buffer(to_record(&r, c.seal()), t.s), 4 + 43 + 10);
        // Sub-type 7 copies its entries up to the DAT record's size.
        RecordBuilder e(5);
        e.u(7, 1).u(1, 2).u(0, 8).u(200, 2).bytes(Bytes(200, 9));
        ASSERT_EQ(readRec5Buffer(to_record(&r, e.seal()), t.s), 4 + 106);
    }
}

TEST(Readers, Record25WithoutParityComputesIt)
{
    T01State t;
    t01_record_buf_t r;
    EXPECT_EQ(readRec25Buffer(to_record(&r, rec25(1, 0)), t.s), 0);
    ASSERT_EQ(readRec25Buffer(to_record(&r, rec25(2, 0x01)), t.s), 40);
    EXPECT_EQ(val(t.header().sub_or_length_hi), 2);
    // 0x01020304 mod 3 = 1: the second preamble.
    EXPECT_EQ(t.bytes(25)[36], 0x9A);
    EXPECT_NE(g17::dat_u4(t.bytes(25) + 37), 0u);
}

// ---- record 17

namespace {

struct Sv17 {
    uint8_t sv, flags1, flags2, elevation, azimuth, snr;
    uint32_t range;  // ×2^-7
    int64_t phase;   // ×2^-15
    int32_t doppler; // ×2^-6
    uint8_t snr2 = 0;
    int64_t phase2 = 0;
    int16_t diff = 0;
};

Bytes rec17(uint32_t time, int32_t clock, const std::vector<Sv17>& svs)
{
    RecordBuilder r(17);
    r.u(time, 4).s(clock, 3);
    for (const Sv17& s : svs) {
        r.u(s.sv, 1).u(s.flags1, 1).u(s.flags2, 1).u(s.elevation, 1).u(s.azimuth, 1).u(s.snr, 1);
        r.u(s.range, 4).s(s.phase, 6).s(s.doppler, 3).u(0xAA, 1);
        if (s.flags1 & 1) r.u(s.snr2, 1).s(s.phase2, 6).s(s.diff, 2);
    }
    return r.seal();
}

}  // namespace

TEST(Readers, Record17BlocksAndLengths)
{
    T01State t;
    t01_record_buf_t r;
    const std::vector<Sv17> svs = {
        {5, 0x10, 0xF3, 45, 90, 160, 128 * 1000, int64_t{3} << 15, -64 * 3},
        {130, 0x11, 0x02, 10, 20, 100, 128 * 500, int64_t{-7} << 15, 64 * 2, 80, int64_t{9} << 15, -256},
    };
    ASSERT_EQ(readRec17Buffer(to_record(&r, rec17(7000, 1 << 18, svs)), t.s, &t.s->rec17Work), 21 + 48 + 72);
    EXPECT_EQ(t.header_bytes(), (Bytes{0x74, 141, 0, 17}));
    const auto* rec = t.rec<dat_rec17_t>(17);
    EXPECT_EQ(val(rec->time_ms), 7000.0);
    EXPECT_EQ(val(rec->clock_offset), 0.5);
    ASSERT_EQ(rec->nsv, 2);
    const dat_rec17_sv_t& a = rec->sv[0];
    EXPECT_EQ(val(a.sv), 5);
    EXPECT_EQ(val(a.flags2), 0x03 | 0x80);  // low four bits; no previous epoch: no Doppler
    EXPECT_EQ(val(a.rx_bits), 3);
    EXPECT_EQ(val(a.elevation), 45);
    EXPECT_EQ(val(a.azimuth), 180);
    EXPECT_EQ(val(a.snr1), 40.0);
    EXPECT_EQ(val(a.range), 1000.0);
    EXPECT_EQ(val(a.phase), 3.0);
    EXPECT_EQ(val(a.doppler), -3.0);
    EXPECT_EQ(val(a.snr2), 0.0);
    const dat_rec17_sv_t& b = rec->sv[1];
    EXPECT_EQ(val(b.range), 1000.0);  // doubled for numbers 120 to 158
    EXPECT_EQ(val(b.snr2), 20.0);
    EXPECT_EQ(val(b.phase2), 9.0);
    EXPECT_EQ(val(b.range_diff), -1.0);

    // A trailing partial block is not read; more than 24 blocks are not stored.
    Bytes partial = rec17(7000, 0, {svs[0]});
    partial.insert(partial.end() - 3, {1, 2, 3});
    EXPECT_EQ(readRec17Buffer(to_record(&r, partial), t.s, nullptr), 21 + 48);
    std::vector<Sv17> many(30, svs[0]);
    EXPECT_EQ(readRec17Buffer(to_record(&r, rec17(7000, 0, many)), t.s, nullptr), 21 + 48 * 24);
}

TEST(Readers, Record17DopplerFromPhaseRate)
{
    T01State t;
    t01_record_buf_t r;
    auto epoch = [&](uint32_t time, int64_t phase, uint8_t flags1) {
        Sv17 s{5, flags1, 0, 45, 90, 160, 128 * 1000, phase << 15, 64 * 7};
        EXPECT_GT(readRec17Buffer(to_record(&r, rec17(time, 0, {s})), t.s, &t.s->rec17Work), 0);
        return t.rec<dat_rec17_t>(17)->sv[0];
    };
    dat_rec17_sv_t e = epoch(1000, 100, 0x10);
    EXPECT_EQ(val(e.doppler), 7.0);  // first epoch keeps the sent value
    EXPECT_TRUE(val(e.flags2 & 0x80));
    e = epoch(1500, 150, 0x10);  // 50 cycles in 0.5 s
    EXPECT_EQ(val(e.doppler), 100.0);
    EXPECT_FALSE(val(e.flags2 & 0x80));
    e = epoch(2000, 250, 0x12);  // a slip takes the prediction 2·100 - 7
    EXPECT_EQ(val(e.doppler), 193.0);
    EXPECT_TRUE(val(e.flags2 & 0x80));
    e = epoch(2000, 300, 0x10);  // no elapsed time: no rate
    EXPECT_EQ(val(e.doppler), 7.0);
    EXPECT_TRUE(val(e.flags2 & 0x80));
    e = epoch(3000, 400, 0x00);  // lock not continuous
    EXPECT_EQ(val(e.doppler), 7.0);
}

// ---- record 27

namespace {

struct Meas27 {
    uint8_t signal, tracking;
    uint16_t snr;
    int64_t range;  // raw: U4 for the first block, S2 for later ones
    int64_t phase;  // ×2^-15
    uint8_t slip, flags1;
    Bytes ext;      // flags 2, 3, ... when flags 1 bit 7
    int32_t doppler = 0;  // ×2^-8, sent when flags 1 bit 2
    int wide = -1;        // byte X when flags 2 bit 0
};
struct Sv27 {
    uint8_t sv, typeAnt, freq;
    int8_t elevation;
    uint8_t azimuth, flags;
    Bytes ext;
    std::vector<Meas27> meas;
};

Bytes rec27(uint32_t time, int32_t clock, uint8_t flags, const Bytes& headExtra, const std::vector<Sv27>& svs)
{
    RecordBuilder r(27);
    r.u(0, 1);  // length high byte, set on sealing
    r.u(0, 1).u(2100, 2).u(time, 4).s(clock, 3).u(svs.size(), 1).u(flags, 1).bytes(headExtra);
    for (const Sv27& s : svs) {
        r.u(0, 1).u(s.sv, 1).u(s.typeAnt, 1).u(s.freq, 1).u(s.meas.size(), 1).s(s.elevation, 1).u(s.azimuth, 1);
        r.u(s.flags, 1).bytes(s.ext);
        for (size_t m = 0; m < s.meas.size(); ++m) {
            const Meas27& b = s.meas[m];
            r.u(0, 1).u(b.signal, 1).u(b.tracking, 1).u(b.snr, 2).s(b.range, m == 0 ? 4 : 2).s(b.phase, 6);
            r.u(b.slip, 1).u(b.flags1, 1).bytes(b.ext);
            if (b.flags1 & 0x04) r.s(b.doppler, 3);
            if (b.wide >= 0) r.u(static_cast<uint8_t>(b.wide), 1);
        }
    }
    return r.seal(true);
}

int read27(T01State& t, const Bytes& frame, uint8_t mode = 1, uint8_t keepAll = 1)
{
    t01_record_buf_t r;
    return readRec27Buffer(to_record(&r, frame), t.s, &t.s->rec27Work, mode, 1, keepAll);
}

const uint8_t* sv27(T01State& t, int s) { return t.bytes(27) + DAT_REC27_HEAD + s * DAT_REC27_SV; }
const uint8_t* meas27(T01State& t, int s, int m) { return sv27(t, s) + DAT_REC27_SV_HEAD + m * DAT_REC27_MEAS; }

}  // namespace

TEST(Readers, Record27HeadSatellitesAndBlocks)
{
    T01State t;
    // Clock drift, extra byte and one inter-system entry; a GPS satellite with
    // its extension bytes and two blocks, the second widened by flags 2 bit 0.
    Bytes head = {0x00, 0x10, 0x00, 0x07, 0x00, 0x11, 0x13, 0x10};
    Sv27 gps{7, 0x40, 0, -5, 45, 0x80, {0x81, 1, 2, 3}, {}};
    gps.meas.push_back({0, 0, 455, 128 * 20000000LL, int64_t{100} << 15, 3, 0x84, {0x02}, 256 * 5});
    gps.meas.push_back({1, 2, 400, -256, int64_t{-1} << 15, 4, 0x80, {0x01}, 0, 0x01});
    Sv27 sbas{133, 0x01, 0, 30, 10, 0, {}, {{0, 0, 300, 64 * 1000, 0, 0, 0, {}}}};
    const int length = read27(t, rec27(5000, 1 << 19, 0x32, head, {gps, sbas}));
    const int head_len = 17 + 4 + 1, isc = 3 + 9;
    const int sv0 = 14 + 28 + 28, sv1 = 10 + 27;
    ASSERT_EQ(length, head_len + isc + 4 + sv0 + sv1);
    EXPECT_EQ(t.header_bytes(), (Bytes{0x74, static_cast<uint8_t>(length), 0, 27}));
    const uint8_t* d = t.bytes(27);
    EXPECT_EQ(d[0], head_len);
    EXPECT_EQ(g17::dat_u2(d + 1), 2100);
    EXPECT_EQ(g17::dat_r8(d + 3), 5000.0);
    EXPECT_EQ(g17::dat_r4(d + 11), 1.0f);
    EXPECT_EQ(d[15], 2);
    EXPECT_EQ(g17::dat_r4(d + 17), std::ldexp(1.0f, -10));  // 0x001000 × 2^-22
    EXPECT_EQ(d[21], 0x07);
    EXPECT_EQ(d[22], isc);
    EXPECT_EQ(d[24], 1);
    EXPECT_EQ(d[25], 3);
    EXPECT_EQ(g17::dat_r8(d + 33), std::ldexp(0x10, -28));

    const uint8_t* s = sv27(t, 0);
    EXPECT_EQ(s[0], 14);
    EXPECT_EQ(s[1], 7);
    EXPECT_EQ(s[2], 0);  // type
    EXPECT_EQ(s[3], 1);  // antenna
    EXPECT_EQ(s[5], 2);
    EXPECT_EQ(static_cast<int16_t>(g17::dat_u2(s + 6)), -5);
    EXPECT_EQ(g17::dat_u2(s + 8), 90);
    EXPECT_EQ(s[11], 0x01);  // bit 7 cleared
    EXPECT_EQ(s[12], 1);
    EXPECT_EQ(s[14], 3);
    const uint8_t* m0 = meas27(t, 0, 0);
    EXPECT_EQ(m0[0], 28);
    EXPECT_EQ(g17::dat_u2(m0 + 3), 455);
    EXPECT_EQ(g17::dat_r8(m0 + 5), 20000000.0 + 33554431.0);  // flags 2 bit 1
    EXPECT_EQ(g17::dat_r8(m0 + 13), 100.0);
    EXPECT_EQ(g17::dat_r4(m0 + 21), 5.0f);
    EXPECT_EQ(m0[25], 3);
    EXPECT_EQ(m0[27], 0x02);
    const uint8_t* m1 = meas27(t, 0, 1);
    // S3 of X = 1 and the two range bytes 0xFF00: 0x01FF00 × 2^-8, plus block 0.
    EXPECT_EQ(g17::dat_r8(m1 + 5), 0x01FF00 / 256.0 + 20000000.0 + 33554431.0);
    EXPECT_EQ(g17::dat_r4(m1 + 21), 0.0f);
    // SBAS uses the reduced scale.
    EXPECT_EQ(g17::dat_r8(meas27(t, 1, 0) + 5), 1000.0);
    EXPECT_EQ(sv27(t, 1)[2], 1);
}

TEST(Readers, Record27RefusesWhatDoesNotFit)
{
    T01State t;
    Sv27 one{7, 0, 0, 10, 10, 0, {}, {{0, 0, 400, 128 * 1000, 0, 0, 0, {}}}};
    // More than 6 blocks in a satellite, more than 88 satellites.
    Sv27 seven = one;
    seven.meas.assign(7, one.meas[0]);
    EXPECT_EQ(read27(t, rec27(1000, 0, 0, {}, {seven})), 0);
    EXPECT_EQ(read27(t, rec27(1000, 0, 0, {}, std::vector<Sv27>(89, one))), 0);
    // A record that ends inside a block: the running position passes its end.
    Bytes cut = rec27(1000, 0, 0, {}, {one});
    Bytes shorter(cut.begin(), cut.end() - 3 - 5);
    shorter[3] = 0;
    EXPECT_EQ(read27(t, seal_frame(shorter)), 0);
    // No satellites: no DAT record.
    EXPECT_EQ(read27(t, rec27(1000, 0, 0, {}, {})), 0);
    EXPECT_EQ(read27(t, rec27(1000, 0, 0, {}, {one})), 4 + 17 + 10 + 27);
}

// The reader clears and copies record-27 images over the part in use only: a
// record read after a longer one leaves the image of a fresh reader, and the
// images keep their blocks past the count zero.
TEST(Readers, Record27AfterALongerRecordLeavesNoTrace)
{
    // Satellites with every optional part, so that stale bytes would show.
    auto epoch = [](uint32_t time, size_t n, uint8_t salt) {
        std::vector<Sv27> svs;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t k = static_cast<uint8_t>(i + salt);
            Sv27 s{static_cast<uint8_t>(1 + i), 0, 0, 20, k, 0x80, {0x81, k, 2, 3}, {}};
            s.meas.push_back({0, 0, 400, 128 * (20000000LL + k), (int64_t{1000} + k) << 15, k, 0x84, {0x82, 0x05},
                              256 * 3});
            s.meas.push_back({1, 2, 380, 300, int64_t{k} << 15, k, 0x84, {0x01}, 256, k});
            svs.push_back(s);
        }
        return rec27(time, 1 << 19, 0x32, {0x00, 0x10, 0x00, 0x07, 0x00, 0x11, 0x13, 0x10}, svs);
    };
    const size_t image = DAT_REC27_HEAD + DAT_REC27_MAX_SV * DAT_REC27_SV;
    auto zero_past = [&](const uint8_t* d, size_t n) {
        return std::all_of(d + DAT_REC27_HEAD + n * DAT_REC27_SV, d + image, [](uint8_t b) { return b == 0; });
    };
    for (uint8_t mode : {1, 3}) {
        SCOPED_TRACE("Doppler mode " + std::to_string(mode));
        T01State t;
        uint32_t time = 1000;
        for (size_t n : {40u, 3u, 25u, 1u, 48u, 2u}) {
            SCOPED_TRACE(std::to_string(n) + " satellites");
            const Bytes frame = epoch(time += 1000, n, static_cast<uint8_t>(n));
            ASSERT_GT(read27(t, frame, mode), 0);
            const uint8_t* d = t.bytes(27);
            EXPECT_TRUE(zero_past(d, n));
            const auto* last = reinterpret_cast<const uint8_t*>(&t.s->rec27Work.last);
            EXPECT_TRUE(std::equal(d, d + image, last)) << "the last record is the image as read";
            if (mode == 1) {  // no history: the image of a fresh reader
                T01State fresh;
                ASSERT_GT(read27(fresh, frame, mode), 0);
                EXPECT_TRUE(std::equal(d, d + image, fresh.bytes(27)));
            }
        }
    }
}

// A record cut anywhere is refused, whether the cut falls in a field read
// through the checked path or in a block's fixed part, and it leaves nothing
// of the longer record read before it; the whole record then reads as on a
// fresh reader.
TEST(Readers, Record27CutAnywhereIsRefusedAndLeavesNoTrace)
{
    auto sat = [](uint8_t sv, uint8_t k) {
        Sv27 s{sv, 0, 0, 20, k, 0x80, {0x81, k, 2, 3}, {}};
        s.meas.push_back({0, 0, 400, 128 * (20000000LL + k), (int64_t{1000} + k) << 15, k, 0x84, {0x82, 0x05},
                          256 * 3});
        s.meas.push_back({1, 2, 380, 300, int64_t{k} << 15, k, 0x84, {0x01}, 256, k});
        s.meas.push_back({2, 1, 370, -300, int64_t{k} << 14, k, 0x00, {}});
        return s;
    };
    std::vector<Sv27> many;
    for (uint8_t i = 0; i < 30; ++i) many.push_back(sat(static_cast<uint8_t>(1 + i), i));
    const Bytes longer = rec27(1000, 1 << 19, 0x12, {0x00, 0x10, 0x00, 0x07}, many);
    const Bytes whole = rec27(2000, 1 << 19, 0x12, {0x00, 0x10, 0x00, 0x07}, {sat(3, 1), sat(9, 2)});
    const size_t image = DAT_REC27_HEAD + DAT_REC27_MAX_SV * DAT_REC27_SV;
    T01State fresh;
    ASSERT_GT(read27(fresh, whole), 0);
    for (size_t cut = 1; cut + 3 + 5 < whole.size(); ++cut) {
        SCOPED_TRACE("cut by " + std::to_string(cut));
        T01State t;
        ASSERT_GT(read27(t, longer), 0);
        Bytes shorter(whole.begin(), whole.end() - 3 - static_cast<std::ptrdiff_t>(cut));
        shorter[3] = 0;
        EXPECT_EQ(read27(t, seal_frame(shorter)), 0);
        const uint8_t* d = t.bytes(27);
        EXPECT_TRUE(std::all_of(d, d + image, [](uint8_t b) { return b == 0; }));
        ASSERT_GT(read27(t, whole), 0);
        EXPECT_TRUE(std::equal(d, d + image, fresh.bytes(27)));
    }
}

TEST(Readers, Record27SelectionAndCompassRemap)
{
    T01State t;
    Meas27 good{0, 0, 400, 128 * 1000, 0, 0, 0x80, {0x10}};  // flags 2 bits 2-4 = 4
    Meas27 bad{0, 0, 400, 128 * 1000, 0, 0, 0x80, {0x0C}};   // 3
    Sv27 a{3, 5, 0, 10, 10, 0, {}, {good}};                    // old BeiDou id 3
    Sv27 b{8, 0, 0, 10, 10, 0, {}, {bad}};
    Sv27 c{9, 0, 0, 10, 10, 0, {}, {good}};
    EXPECT_EQ(read27(t, rec27(1000, 0, 0, {}, {a, b, c}), 1, 0), 4 + 17 + 2 * (10 + 28));
    EXPECT_EQ(t.bytes(27)[15], 2);
    EXPECT_EQ(sv27(t, 0)[1], 1);
    EXPECT_EQ(sv27(t, 0)[2], 7);
    EXPECT_EQ(sv27(t, 1)[1], 9);
    EXPECT_EQ(read27(t, rec27(1000, 0, 0, {}, {a, b, c}), 1, 1), 4 + 17 + 3 * (10 + 28));
}

TEST(Readers, Record27DopplerModes)
{
    // Block 0 sends its Doppler (flags 1 bit 2), block 1 does not.
    auto epoch = [](uint32_t time, int32_t clock, int64_t phase, uint8_t slip) {
        Sv27 s{7, 0, 0, 10, 10, 0, {}, {}};
        s.meas.push_back({0, 0, 400, 128 * 1000, phase << 15, 0, 0x04, {}, 256 * 3});
        s.meas.push_back({1, 2, 400, 0, phase << 15, slip, 0x00, {}});
        return rec27(time, clock, 0, {}, {s});
    };
    auto doppler = [](T01State& t, int m) { return g17::dat_r4(meas27(t, 0, m) + 21); };
    auto has = [](T01State& t, int m) { return (meas27(t, 0, m)[26] & 0x04) != 0; };
    {
        T01State t;  // mode 3: a sent Doppler stays; a missing one comes from the phase rate
        read27(t, epoch(1000, 0, 100, 0), 3);
        EXPECT_EQ(doppler(t, 0), 3.0f);
        EXPECT_EQ(doppler(t, 1), 0.0f);
        EXPECT_FALSE(has(t, 1));
        read27(t, epoch(1500, 0, 150, 0), 3);
        EXPECT_EQ(doppler(t, 0), 3.0f);
        EXPECT_EQ(doppler(t, 1), 100.0f);
        EXPECT_TRUE(has(t, 1));
        read27(t, epoch(2000, 0, 250, 1), 3);  // slip: the prediction, 100 (the first rate had no predecessor)
        EXPECT_EQ(doppler(t, 1), 100.0f);
        EXPECT_TRUE(has(t, 1));
        read27(t, epoch(2000, 0, 260, 1), 3);  // no elapsed time: no usable previous epoch
        EXPECT_EQ(doppler(t, 1), 0.0f);
        EXPECT_FALSE(has(t, 1));
    }
    {
        T01State t;  // mode 2: every block from the phase rate
        read27(t, epoch(1000, 0, 100, 0), 2);
        EXPECT_EQ(doppler(t, 0), 0.0f);
        read27(t, epoch(2000, 0, 300, 0), 2);
        EXPECT_EQ(doppler(t, 0), 200.0f);
        EXPECT_EQ(doppler(t, 1), 200.0f);
    }
    {
        T01State t;  // mode 1: as sent
        read27(t, epoch(1000, 0, 100, 0), 1);
        read27(t, epoch(2000, 0, 300, 0), 1);
        EXPECT_EQ(doppler(t, 0), 3.0f);
        EXPECT_EQ(doppler(t, 1), 0.0f);
    }
    {
        T01State t;  // a clock jump of 1 ms takes one millisecond of L2 carrier out of the phase step
        read27(t, epoch(1000, 0, 0, 0), 3);
        const int64_t step = 999 - 1227600;  // 1,227.6 MHz × 1 ms
        read27(t, epoch(2000, 1 << 19, step, 0), 3);
        EXPECT_NEAR(doppler(t, 1), 1000.0f, 1e-3);
    }
}

// A record refused part way through its satellites leaves the Doppler
// history as it was: the records after it read as on a reader that never saw
// it. Block counts that shrink leave no blocks past the count.
TEST(Readers, Record27RefusedRecordKeepsTheDopplerHistory)
{
    // Satellite i has 1 + (i + n) % 3 blocks, none sending its Doppler; `slip`
    // bumps every slip counter, so that the blocks take the predictions.
    auto epoch = [](uint32_t time, size_t n, int64_t phase, uint8_t slip) {
        std::vector<Sv27> svs;
        for (size_t i = 0; i < n; ++i) {
            Sv27 s{static_cast<uint8_t>(1 + i), 0, 0, 10, 10, 0, {}, {}};
            const size_t blocks = 1 + (i + n) % 3;
            for (size_t m = 0; m < blocks; ++m) {
                const int64_t ph = (phase * static_cast<int64_t>(1 + i + m)) << 15;
                s.meas.push_back({static_cast<uint8_t>(m), 0, 400, m == 0 ? 128 * 1000 : 0, ph, slip, 0x00, {}});
            }
            svs.push_back(s);
        }
        return rec27(time, 0, 0, {}, svs);
    };
    const std::vector<Bytes> before = {epoch(1000, 6, 100, 0), epoch(2000, 5, 300, 0)};
    const Bytes longer = epoch(3000, 8, 700, 0);
    Bytes cut(longer.begin(), longer.end() - 3 - 20);  // ends in the last satellite
    cut[3] = 0;
    const std::vector<Bytes> after = {epoch(3000, 4, 600, 1), epoch(4000, 4, 900, 2), epoch(5000, 7, 1300, 2),
                                      epoch(6000, 2, 1400, 0)};
    const size_t image = DAT_REC27_HEAD + DAT_REC27_MAX_SV * DAT_REC27_SV;
    T01State t, plain;
    for (const Bytes& f : before) {
        ASSERT_GT(read27(t, f, 3), 0);
        ASSERT_GT(read27(plain, f, 3), 0);
    }
    EXPECT_EQ(read27(t, seal_frame(cut), 3), 0);
    int predicted = 0;
    for (size_t k = 0; k < after.size(); ++k) {
        SCOPED_TRACE("record " + std::to_string(k) + " after the refused one");
        ASSERT_EQ(read27(t, after[k], 3), read27(plain, after[k], 3));
        const uint8_t* d = t.bytes(27);
        EXPECT_TRUE(std::equal(d, d + image, plain.bytes(27)));
        for (int s = 0; s < d[g17::R27_NSV]; ++s) {
            const uint8_t* sv = sv27(t, s);
            const uint8_t* past = sv + DAT_REC27_SV_HEAD + sv[g17::R27S_NMEAS] * DAT_REC27_MEAS;
            EXPECT_TRUE(std::all_of(past, sv + DAT_REC27_SV, [](uint8_t b) { return b == 0; })) << "satellite " << s;
            predicted += k < 3 && (meas27(t, s, 0)[g17::R27M_FLAGS1] & 0x04);
        }
    }
    EXPECT_GT(predicted, 0) << "some slipped blocks take a prediction";
}

// ---- SBAS parity

namespace {

// Independent CRC-24Q: polynomial 0x1864CFB, bit by bit over a bit string.
uint32_t crc24q_bits(const std::vector<int>& bits)
{
    uint32_t crc = 0;
    for (int bit : bits) {
        crc ^= static_cast<uint32_t>(bit) << 23;
        crc = (crc & 0x800000) ? ((crc << 1) ^ 0x864CFB) : (crc << 1);
        crc &= 0xFFFFFF;
    }
    return crc;
}

void push_bits(std::vector<int>& bits, uint8_t byte, int n)
{
    for (int i = 0; i < n; ++i) bits.push_back((byte >> (7 - i)) & 1);
}

}  // namespace

TEST(Sbas, ParityIsCrc24q)
{
    std::vector<int> bits;
    uint32_t reg = 0;
    for (char ch : std::string("123456789")) {
        push_bits(bits, static_cast<uint8_t>(ch), 8);
        clock_sbas_crc(&reg, static_cast<uint8_t>(ch), 8);
    }
    for (int i = 0; i < 3; ++i) clock_sbas_crc(&reg, 0, 8);
    EXPECT_EQ(crc24q_bits(bits), 0xCDE703u);
    EXPECT_EQ(reg, 0xCDE703u);

    for (uint32_t time : {30u, 31u, 32u}) {
        dat_rec25_t rec{};
        g17::dat_put_u4(rec.body, time);
        for (int i = 8; i <= 35; ++i) rec.body[i] = static_cast<uint8_t>(i * 37 + time);
        rec25_compute_preamble_and_crc(&rec);
        const uint8_t preamble = time % 3 == 0 ? 0x53 : time % 3 == 1 ? 0x9A : 0xC6;
        EXPECT_EQ(val(rec.body[36]), preamble);
        std::vector<int> msg;
        push_bits(msg, preamble, 8);
        for (int i = 8; i <= 34; ++i) push_bits(msg, rec.body[i], 8);
        push_bits(msg, rec.body[35], 2);
        EXPECT_EQ(g17::dat_u4(rec.body + 37), crc24q_bits(msg));
    }
}
