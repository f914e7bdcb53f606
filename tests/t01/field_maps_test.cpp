// Byte maps, bit maps and step codes of the compact record codecs.
#include <gtest/gtest.h>

#include <vector>

#include "t01/field_maps.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each case is coded and decoded through two pairs of entry points, which take their arguments in
// different orders but must agree on map, bytes and result.
TEST(FieldMaps, ByteMapsCodeShortestSignMagnitudeDifferences)
{
    // Fields are big-endian. The map is the number of difference bytes that follow, held between
    // minimum and maximum, or the code in whole when the field itself follows. For 0x1234 against
    // 0x1235 the difference is -1, sent as the single sign-magnitude byte 0x81 with map 1.
    struct Case {
        Bytes value, pred;
        unsigned minimum, maximum, whole;
        unsigned map;
        Bytes wire;
    };
    const Case cases[] = {
        // equal: nothing with minimum 0, one zero byte with minimum 1
        {{0, 0, 0, 9}, {0, 0, 0, 9}, 0, 2, 3, 0, {}},
        {{0, 0, 0, 9}, {0, 0, 0, 9}, 1, 3, 0, 1, {0x00}},
        // a top bit in the difference needs a byte for the sign
        {{0, 0, 0, 0x80}, {0, 0, 0, 0}, 1, 3, 0, 2, {0x00, 0x80}},
        {{0, 0, 0, 0}, {0, 0, 0, 0x80}, 1, 3, 0, 2, {0x80, 0x80}},
        {{0, 0, 0, 0x7F}, {0, 0, 0, 0}, 1, 3, 0, 1, {0x7F}},
        {{0, 0, 0x12, 0x34}, {0, 0, 0x12, 0x35}, 0, 2, 3, 1, {0x81}},
        // minimum raises the byte count
        {{0, 5}, {0, 3}, 1, 1, 0, 1, {0x02}},
        // beyond the maximum the value goes whole
        {{0x01, 0x00, 0x00}, {0, 0, 0}, 0, 2, 3, 3, {0x01, 0x00, 0x00}},
        {{0x12, 0x34}, {0, 0}, 1, 1, 0, 0, {0x12, 0x34}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0}, 0, 5, 7, 7, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0}, 0, 5, 7, 2, {0x01, 0x00}},
        {{0, 0, 0, 5}, {0, 0, 0, 5}, 0, 3, 4, 0, {}},                     // equal: nothing follows
        {{0, 0, 0, 5}, {0, 0, 0, 5}, 1, 3, 0, 1, {0x00}},                 // no equal code: 1-byte 0
        {{0, 0, 0, 0x85}, {0, 0, 0, 5}, 0, 3, 4, 2, {0x00, 0x80}},        // top bit needs a sign byte
        {{0, 0, 0, 5}, {0, 0, 0, 0x85}, 0, 3, 4, 2, {0x80, 0x80}},        // negative
        // the sign comes from comparing the fields as unsigned numbers, so -1
        // against +1 is a distance of 0xFFFFFFFE, not -2: it goes whole
        {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 1}, 0, 3, 4, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {{0x12, 0x34, 0x56, 0x78}, {0, 0, 0, 0}, 0, 3, 4, 4, {0x12, 0x34, 0x56, 0x78}},  // whole
        {{0x00, 0x01, 0x00}, {0x00, 0x00, 0x00}, 0, 2, 3, 2, {0x01, 0x00}},
    };
    for (const Case& c : cases) {
        const unsigned n = static_cast<unsigned>(c.value.size());
        // Sixteen bytes leave room for the longest case, which is 6; the vector is then cut to
        // what was written so that its size is compared too.
        Bytes wire(16);
        g17::ByteWriter w(wire.data(), wire.size());
        const unsigned map = compress_map_bytes(w, c.minimum, c.maximum, c.whole, c.value.data(), c.pred.data(), n);
        wire.resize(w.pos);
        EXPECT_EQ(map, c.map);
        EXPECT_EQ(wire, c.wire);

        // The record-17 entry points code the same.
        Bytes wire17(16);
        g17::ByteWriter w17(wire17.data(), wire17.size());
        EXPECT_EQ(compress_maps(w17, c.value.data(), c.pred.data(), n, c.minimum, c.maximum, c.whole), c.map);
        wire17.resize(w17.pos);
        EXPECT_EQ(wire17, c.wire);

        // And back.
        g17::ByteReader r(wire.data(), wire.size());
        uint8_t out[8] = {};
        // The decoder needs the same whole code as the coder, since the map value alone does not
        // tell a difference from a complete field.
        ASSERT_EQ(expand_map_bytes(r, map, c.whole, out, c.pred.data(), n), MAP_OK);
        EXPECT_EQ(Bytes(out, out + n), c.value);
        // Reading must end exactly where writing did, or the next field of a record would be taken
        // from the wrong place.
        EXPECT_EQ(r.pos, wire.size());
        g17::ByteReader r17(wire.data(), wire.size());
        uint8_t out17[8] = {};
        ASSERT_TRUE(expand_maps(r17, map, c.whole, c.pred.data(), out17, n));
        EXPECT_EQ(Bytes(out17, out17 + n), c.value);
        EXPECT_EQ(r17.pos, wire.size());
    }
}

// Each width's fixed loads, stores and coder against the width taken at run
// time: every byte lands in its place, and the coder's map and bytes agree.
template <unsigned N>
void check_fixed_width()
{
    SCOPED_TRACE(N);
    const uint8_t a[8] = {0x81, 0x02, 0xF3, 0x04, 0x95, 0x06, 0xA7, 0x08};
    EXPECT_EQ(load_be_n<N>(a), t01_load_be(a, N));
    // One byte more than the widest field, so that a store running over its end shows up even at N
    // = 8.
    uint8_t stored[9] = {}, expected[9] = {};
    store_be_n<N>(stored, 0x1122334455667788u);
    t01_store_be(expected, 0x1122334455667788u, N);
    EXPECT_EQ(Bytes(stored, stored + 9), Bytes(expected, expected + 9));  // nothing past the field

    // The loads take the first N bytes, so the width decides what each predictor tests. Up to N =
    // 6, b and c equal a; at N = 7, c is 0x80 away, which needs a sign byte; at N = 8, b is 0x80
    // away with the opposite sign. Against z the difference is the whole of a, whose top bit is
    // set, and the field goes whole.
    const uint8_t b[8] = {0x81, 0x02, 0xF3, 0x04, 0x95, 0x06, 0xA7, 0x88};
    const uint8_t c[8] = {0x81, 0x02, 0xF3, 0x04, 0x95, 0x06, 0x27, 0x08};
    const uint8_t z[8] = {};
    for (const uint8_t* pred : {a, b, c, z}) {
        for (unsigned minimum : {0u, 1u}) {
            uint8_t fixed[16], runtime[16];
            g17::ByteWriter wf(fixed, sizeof fixed), wr(runtime, sizeof runtime);
            // N - 1 would be 0 for a one-byte field, so its maximum is held at 1. Taking N + 1 for
            // whole keeps that code apart from every difference length.
            const unsigned maximum = N > 1 ? N - 1 : 1, whole = N + 1;
            const unsigned mf = compress_map_bytes_n<N>(wf, minimum, maximum, whole, a, pred);
            // Width 0 as the template argument selects the form that takes its width from the last
            // argument.
            const unsigned mr = compress_map_bytes_n<0>(wr, minimum, maximum, whole, a, pred, N);
            EXPECT_EQ(mf, mr);
            EXPECT_EQ(Bytes(fixed, fixed + wf.pos), Bytes(runtime, runtime + wr.pos));
        }
    }
}

// The width is a template argument, so each one has to be spelled out; a loop variable could not
// supply it.
TEST(FieldMaps, FixedWidthsAgreeWithTheRunTimeWidth)
{
    check_fixed_width<1>();
    check_fixed_width<2>();
    check_fixed_width<3>();
    check_fixed_width<4>();
    check_fixed_width<5>();
    check_fixed_width<6>();
    check_fixed_width<7>();
    check_fixed_width<8>();
}

TEST(FieldMaps, ExpansionWrapsAndRefusesWhatItCannotRead)
{
    const uint8_t pred[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t plus_two[] = {0x02};
    g17::ByteReader r(plus_two, 1);
    uint8_t out[4];
    // 0xFFFFFFFF + 2 is 0x100000001; the carry out of the 4-byte field is dropped and 1 remains.
    ASSERT_TRUE(expand_maps(r, 1, 0, pred, out, 4));
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 0, 0, 1}));

    const uint8_t three[] = {0, 0, 1};
    g17::ByteReader wide(three, 3);
    // All three bytes are there to be read, so the refusal comes from the 2-byte field and not
    // from the end of the input.
    EXPECT_FALSE(expand_maps(wide, 3, 0, pred, out, 2));  // map wider than the field
    g17::ByteReader shortr(three, 1);
    // Map 2 asks for two bytes where the reader has one; the failure is also left in the reader's
    // ok flag.
    EXPECT_FALSE(expand_maps(shortr, 2, 3, pred, out, 4));
    EXPECT_FALSE(shortr.ok());
}

// The flag is the sign of the step, and flag 1 with step 0, a "minus zero", announces a whole
// byte. With max_step 7, 3 after 10 is step -7 and fits, while 2 after 10 is -8 and goes whole.
// The coder does not use wraparound: 0 after 255 goes whole, although it is one step up modulo
// 256.
TEST(FieldMaps, StepCodes)
{
    struct Case {
        uint8_t value, last;
        int max_step;
        eas_code code;
    };
    const Case cases[] = {
        {10, 10, 1, {0, 0, 0}}, {11, 10, 1, {0, 1, 0}}, {9, 10, 1, {1, 1, 0}},  {12, 10, 1, {1, 0, 1}},
        {3, 10, 7, {1, 7, 0}},  {2, 10, 7, {1, 0, 1}},  {0, 255, 1, {1, 0, 1}}, {255, 0, 7, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        const eas_code got = compress_eas_maps(c.value, c.last, c.max_step);
        EXPECT_EQ(got.flag, c.code.flag) << int(c.value) << " vs " << int(c.last);
        EXPECT_EQ(got.step, c.code.step);
        EXPECT_EQ(got.whole, c.code.whole);
        // The byte is on offer in every case, so the position afterwards shows whether the decoder
        // took it only for the whole code.
        const uint8_t whole_byte[] = {c.value};
        g17::ByteReader r(whole_byte, 1);
        EXPECT_EQ(expand_eas_maps(r, got.flag, got.step, c.last), c.value);
        EXPECT_EQ(r.pos, got.whole ? 1u : 0u);
    }
    g17::ByteReader none(nullptr, 0);
    EXPECT_EQ(expand_eas_maps(none, 0, 1, 255), 0);  // wraps
    // 1 - 3 is -2, which is 254 modulo 256. The empty reader shows that a step needs no input.
    EXPECT_EQ(expand_eas_maps(none, 1, 3, 1), 254);
}

// Three bits give eight codes: seven for the differences -3 to 3, and code 4 for a field that
// follows whole.
TEST(FieldMaps, BitMapsCarrySmallDifferencesAndFallBackWhole)
{
    for (int d = -5; d <= 5; ++d) {
        uint8_t pred[2] = {0x01, 0x00};
        // The predictor is 0x0100, so a negative d borrows from the high byte: d = -1 gives
        // 0x00FF. A coder that compared only the low bytes would fail here.
        uint8_t value[2] = {static_cast<uint8_t>((0x100 + d) >> 8), static_cast<uint8_t>(0x100 + d)};
        uint8_t buf[4];
        g17::ByteWriter w(buf, sizeof buf);
        unsigned map = compress_map_bits(w, -3, 3, 3, value, pred, 2);
        if (d >= -3 && d <= 3) {
            EXPECT_EQ(w.pos, 0u) << d;
        } else {
            EXPECT_EQ(map, 4u) << d;
        }
        // The reader is bounded by what was written, so for a small difference it is empty and the
        // decoder has to work from the map alone.
        g17::ByteReader r(buf, w.pos);
        uint8_t back[2] = {};
        ASSERT_EQ(expand_map_bits(r, map, 3, back, pred, 2), MAP_OK);
        EXPECT_EQ(Bytes(back, back + 2), Bytes(value, value + 2)) << d;
    }
}

TEST(FieldMaps, MapsWiderThanTheFieldOrPastTheRecordFail)
{
    uint8_t f[8] = {}, p[8] = {};
    const uint8_t two[2] = {1, 2};
    g17::ByteReader r(two, 2);
    // Only two bytes are left as well, yet the answer is MAP_BAD: a map that cannot suit the field
    // is reported ahead of a short record.
    EXPECT_EQ(expand_map_bytes(r, 5, 4, f, p, 4), MAP_BAD);   // 5 bytes for a 4-byte field
    // Map 0 would need no input at all, so it is the width by itself that is refused.
    EXPECT_EQ(expand_map_bytes(r, 0, 9, f, p, 9), MAP_BAD);   // field wider than 8 bytes
    EXPECT_EQ(expand_map_bytes(r, 3, 4, f, p, 4), MAP_SHORT); // only 2 bytes left
    EXPECT_EQ(expand_map_bytes(r, 4, 4, f, p, 4), MAP_SHORT);
    // Failed calls consume nothing, which is also why the four calls above can share one reader.
    EXPECT_EQ(r.pos, 0u);
}

}  // namespace
