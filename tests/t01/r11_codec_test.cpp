/*
 * Sends record 11 frames through the compressor and the expander and checks that they come back
 * unchanged. Both ends predict a record from earlier ones, so the fixture keeps an encoder and a
 * decoder state, and tests compare the two after a record has passed. Type 54 carries differences
 * to the prediction and relies on equal states. Type 55 carries the whole record; it serves where
 * 54 cannot express a change and gives both ends a common start. The refusal tests check that a
 * failed expansion leaves the decoder as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/frame_build.h"
#include "common/rec11_gen.h"
#include "t01/r11_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;
using g17test::seal_frame;

// Encoder and decoder states side by side, as the two ends of a stream.
struct R11Link : ::testing::Test {
    t01_r11_state_t enc{};
    t01_r11_state_t dec{};
    // Tests also call this themselves to start a new stream, so it must bring both states back to
    // the same beginning.
    void SetUp() override
    {
        t01_init_r11(&enc);
        t01_init_r11(&dec);
    }

    Bytes compress(const Bytes& rec)
    {
        Bytes out(300);
        EXPECT_EQ(t01_compress_r11(&enc, rec.data(), rec.size(), out.data(), out.size()), 1);
        // Byte 1 of a compact frame is its length. Cutting the buffer there lets the tests rely on
        // size() and back().
        out.resize(out[1]);
        return out;
    }
    Bytes compress_orig(const Bytes& rec)
    {
        Bytes out(300);
        EXPECT_EQ(t01_compress_r11_orig(&enc, rec.data(), rec.size(), out.data(), out.size()), 1);
        out.resize(out[1]);
        return out;
    }
    // Expands by type; returns the rebuilt frame, empty on failure.
    Bytes expand(const Bytes& compact, uint8_t* status, int check = 1)
    {
        Bytes out(4096);
        // A type other than 54 goes to the type 55 expander. On failure the caller gets an empty
        // frame, which cannot equal a record.
        auto fn = compact[2] == 54 ? t01_expand_r11 : t01_expand_r11_orig;
        if (!fn(&dec, compact.data(), compact.size(), out.data(), out.size(), status, check)) return {};
        out.resize(out[1]);
        return out;
    }
    bool states_equal() const { return std::memcmp(&enc, &dec, sizeof enc) == 0; }
};

// A record 11 with the ten fixed fields given and n satellites 0..n-1.
Bytes rec11(const std::vector<uint32_t>& fields, unsigned n = 4, bool fine = false, uint8_t list2_base = 40)
{
    // The widths add up to 38, so 0x21 is at byte 41, n at 42 and the first list at 43. Tests that
    // edit frames depend on these offsets.
    static constexpr unsigned kWidth[10] = {4, 4, 4, 4, 4, 2, 4, 4, 4, 4};
    Bytes b = {0x02, 0, 11};
    for (int i = 0; i < 10; ++i) g17test::put_be(b, i < static_cast<int>(fields.size()) ? fields[i] : 0, kWidth[i]);
    b.push_back(0x21);
    b.push_back(static_cast<uint8_t>(n));
    for (unsigned i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i));
    for (unsigned i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(list2_base + i));
    if (fine) {
        b.push_back(0x7F);
        b.push_back(0x80);
    }
    return seal_frame(b);
}

TEST_F(R11Link, GeneratedRunsRoundTripExactlyWithEqualStates)
{
    for (uint32_t seed : {1u, 2u, 3u, 77u}) {
        SetUp();
        g17test::Rec11Gen gen(seed);
        size_t delta = 0, orig = 0;
        for (int i = 0; i < 3000; ++i) {
            Bytes rec = gen.next();
            Bytes compact = compress(rec);
            (compact[2] == 54 ? delta : orig)++;
            // Preset to a value other than 0, so that the expander has to write the success status
            // itself.
            uint8_t status = 0xEE;
            Bytes back = expand(compact, &status);
            ASSERT_EQ(status, 0) << "seed " << seed << " record " << i;
            ASSERT_EQ(back, rec) << "seed " << seed << " record " << i;
            ASSERT_TRUE(states_equal()) << "seed " << seed << " record " << i;
        }
        EXPECT_GT(delta, 2000u);  // the fallback stays the exception
        EXPECT_GT(orig, 50u);
    }
}

TEST_F(R11Link, RepeatOfATypeFiftyFiveRecordIsElevenBytes)
{
    Bytes rec = rec11({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    compress_orig(rec);
    Bytes c = compress(rec);
    // Behind the 3-byte head come five map bytes with two field codes each, the flags and the
    // original frame's checksum: 3 + 5 + 1 + 2 = 11. The closing byte of the frame is not sent.
    Bytes want = {0x02, 11, 54, 0, 0, 0, 0, 0, 0x00, rec[rec.size() - 3], rec[rec.size() - 2]};
    EXPECT_EQ(c, want);
}

TEST_F(R11Link, SteadyLatitudeCostsNoDataFromTheThirdRecord)
{
    std::vector<size_t> sizes;
    for (uint32_t k = 0; k < 5; ++k) {
        Bytes rec = rec11({0x10000000 + 1000 * k, 5, 6});
        Bytes c = k == 0 ? compress_orig(rec) : compress(rec);
        sizes.push_back(c.size());
        uint8_t status;
        ASSERT_EQ(expand(c, &status), rec);
    }
    // The second record still costs data, as no step is known yet: 1000 needs two bytes. From then
    // on the last step is added to the last value, and the prediction is exact.
    EXPECT_GT(sizes[1], 11u);
    EXPECT_EQ(sizes[2], 11u);
    EXPECT_EQ(sizes[3], 11u);
    EXPECT_EQ(sizes[4], 11u);
}

TEST_F(R11Link, FieldCodesFollowTheDifferenceToThePrediction)
{
    struct Case {
        int64_t delta;  // value minus prediction of the latitude
        Bytes map_and_data;
    };
    // The high nibble is the latitude's code: the number of magnitude bytes, plus 4 for a negative
    // difference, so -200 gives 5 and 0xC8. Code 8 sends the value itself, 0x10000000 + 0x01000000
    // = 0x11000000. The data follows its own map byte directly, before the other four.
    const Case cases[] = {
        {-200, {0x50, 0xC8}},
        {200, {0x10, 0xC8}},
        {0x1234, {0x20, 0x12, 0x34}},
        {-0x123456, {0x70, 0x12, 0x34, 0x56}},
        {0x01000000, {0x80, 0x11, 0x00, 0x00, 0x00}},  // the full field
    };
    for (const Case& c : cases) {
        SetUp();
        uint8_t status;
        ASSERT_FALSE(expand(compress_orig(rec11({0x10000000})), &status).empty());
        Bytes rec = rec11({static_cast<uint32_t>(0x10000000 + c.delta)});
        Bytes compact = compress(rec);
        EXPECT_EQ(Bytes(compact.begin() + 3, compact.begin() + 3 + c.map_and_data.size()), c.map_and_data)
            << c.delta;
        EXPECT_EQ(expand(compact, &status), rec) << c.delta;
        EXPECT_TRUE(states_equal());
    }
}

TEST_F(R11Link, CountAndSlotChangesTravelAsFlaggedBytesAndSlotIndexes)
{
    compress_orig(rec11({}, 10));
    uint8_t status;
    expand(compress_orig(rec11({}, 10)), &status);
    // The count rises, falls and repeats. The second list starts at 40 + n, so a new n changes its
    // slots as well, while the second 11 changes nothing.
    for (unsigned n : {13u, 10u, 7u, 11u, 11u, 20u}) {
        Bytes rec = rec11({}, n, n % 2, static_cast<uint8_t>(40 + n));
        Bytes c = compress(rec);
        ASSERT_EQ(c[2], 54);
        // The flags are at byte 8 because the ten fields stay zero here: data bytes would lie
        // between the map bytes and push them back.
        const uint8_t flags = c[8];
        EXPECT_EQ((flags & 0x01) != 0, n % 2 != 0);
        if (flags & 0x40) {
            EXPECT_EQ(c[9], n);  // n follows when it changed
        }
        // Pairs name slot indexes in ascending order.
        const unsigned pairs = (flags >> 1) & 0x1F;
        // The optional bytes for flags 0x80 and 0x40 come before the pairs. A pair is a slot index
        // and its value, hence the step of 2 below.
        const size_t at = 9 + ((flags & 0x80) ? 1 : 0) + ((flags & 0x40) ? 1 : 0);
        for (unsigned k = 0; k + 1 < pairs; ++k) EXPECT_LT(c[at + 2 * k], c[at + 2 * k + 2]);
        EXPECT_EQ(expand(c, &status), rec) << "n " << n;
        EXPECT_TRUE(states_equal());
    }
}

TEST_F(R11Link, TypeFiftyFiveCarriesWhatTypeFiftyFourCannot)
{
    Bytes base = rec11({}, 40);
    compress_orig(base);
    uint8_t status;
    expand(compress_orig(base), &status);

    // 31 changed slots still fit the flags byte; 32 do not.
    for (unsigned changed : {31u, 32u}) {
        Bytes rec = rec11({}, 40, false, 40);
        // 43 + 40 skips the first list. XOR with 0xFF changes a byte whatever it holds, so exactly
        // this many slots differ from the base.
        for (unsigned i = 0; i < changed; ++i) rec[43 + 40 + i] ^= 0xFF;
        rec = seal_frame(Bytes(rec.begin(), rec.end() - 3));
        Bytes c = compress(rec);
        EXPECT_EQ(c[2], changed <= 31 ? 54 : 55) << changed;
        EXPECT_EQ(expand(c, &status), rec);
        EXPECT_TRUE(states_equal());
        // Takes both ends back to the base, or the next round would count its changes against the
        // record just sent.
        compress_orig(base);
        expand(compress_orig(base), &status);
    }
    // A first list of satellite numbers is not 0..n-1.
    Bytes prn = rec11({}, 40);
    prn[43 + 5] = 99;
    prn = seal_frame(Bytes(prn.begin(), prn.end() - 3));
    Bytes c = compress(prn);
    EXPECT_EQ(c[2], 55);
    EXPECT_EQ(expand(c, &status), prn);
    EXPECT_TRUE(states_equal());
}

TEST_F(R11Link, CompressorRefusesMalformedFramesAndSmallOutput)
{
    Bytes good = rec11({1, 2});
    Bytes out(300);
    Bytes bad_type = good;
    bad_type[2] = 12;
    Bytes bad_count = good;
    bad_count[42] = 89;
    Bytes cut(good.begin(), good.end() - 1);
    for (const Bytes& rec : {bad_type, bad_count, cut})
        EXPECT_EQ(t01_compress_r11(&enc, rec.data(), rec.size(), out.data(), out.size()), 0);
    const t01_r11_state_t before = enc;
    // An encoder that moved on without delivering a frame would lose step with the decoder, so its
    // state must stay as it was.
    EXPECT_EQ(t01_compress_r11(&enc, good.data(), good.size(), out.data(), 20), 0);
    EXPECT_EQ(std::memcmp(&before, &enc, sizeof enc), 0);
    EXPECT_EQ(t01_compress_r11_orig(&enc, good.data(), good.size(), out.data(), 20), 0);
}

// Expander failures: status, and the state left as it was.
TEST_F(R11Link, ExpanderRefusesBadRecordsAndKeepsItsState)
{
    uint8_t base_status;
    ASSERT_FALSE(expand(compress_orig(rec11({7, 8, 9}, 6)), &base_status).empty());
    Bytes good = compress(rec11({7, 9, 9}, 7, true, 50));
    ASSERT_EQ(good[2], 54);

    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char* what;
        Bytes rec;
        uint8_t status;
        int check;
    };
    std::vector<Case> cases = {
        {"map nibble 9", with(3, 0x90), 6, 1},
        {"carried sum wrong", with(good.size() - 1, good.back() ^ 1), 4, 1},
    };
    {
        // n above 88 sent as the new count.
        Bytes b = {0x02, 0, 54, 0, 0, 0, 0, 0, 0x40, 89, 0, 0};
        // The flags byte 0x40 announces a new n, and 0x02 in the next case one pair. Both frames
        // have a matching length, so the failure is due to the value 89 or 88 alone.
        b[1] = static_cast<uint8_t>(b.size());
        cases.push_back({"n 89", b, 7, 1});
        // A pair naming slot 88.
        Bytes p = {0x02, 0, 54, 0, 0, 0, 0, 0, 0x02, 88, 1, 0, 0};
        p[1] = static_cast<uint8_t>(p.size());
        cases.push_back({"slot 88", p, 7, 1});
    }
    // Every record cut short, and every length byte that ends it early.
    for (size_t n = 3; n < good.size(); ++n) {
        // Two ways to be short: here the buffer ends before the length says so, and in the next
        // case the length ends before the data does.
        cases.push_back({"cut", Bytes(good.begin(), good.begin() + n), 8, 1});
        cases.push_back({"short length byte", with(1, static_cast<uint8_t>(n)), 8, 1});
    }
    cases.push_back({"long length byte", with(1, static_cast<uint8_t>(good.size() + 1)), 8, 1});

    for (const Case& c : cases) {
        const t01_r11_state_t before = dec;
        uint8_t status = 0;
        Bytes out(4096);
        EXPECT_EQ(t01_expand_r11(&dec, c.rec.data(), c.rec.size(), out.data(), out.size(), &status, c.check), 0)
            << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(std::memcmp(&before, &dec, sizeof dec), 0) << c.what;
    }
    uint8_t status = 0;
    Bytes small(30);
    // The rebuilt frame takes 43 + 14 + 2 + 3 = 62 bytes, so 30 are too few.
    EXPECT_EQ(t01_expand_r11(&dec, good.data(), good.size(), small.data(), small.size(), &status, 1), 0);
    EXPECT_EQ(status, 8);
}

TEST_F(R11Link, WithoutTheCheckTheComputedSumReplacesTheCarriedOne)
{
    Bytes rec = rec11({1, 2, 3});
    Bytes c = compress(rec);
    c[c.size() - 1] ^= 0x55;
    uint8_t status = 0xEE;
    EXPECT_EQ(expand(c, &status, 0), rec);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(states_equal());
}

TEST_F(R11Link, TypeFiftyFiveChecks)
{
    Bytes rec = rec11({1}, 5, true);
    Bytes c = compress_orig(rec);
    uint8_t status;
    EXPECT_EQ(expand(c, &status), rec);
    EXPECT_TRUE(states_equal());

    auto try_expand = [&](Bytes b, size_t in_size, size_t out_size) {
        const t01_r11_state_t before = dec;
        Bytes out(out_size);
        uint8_t st = 0;
        EXPECT_EQ(t01_expand_r11_orig(&dec, b.data(), in_size, out.data(), out.size(), &st, 1), 0);
        EXPECT_EQ(std::memcmp(&before, &dec, sizeof dec), 0);
        return st;
    };
    Bytes short_rec = c;
    // 45 + 2 * n is the shortest type 55 frame: 43 bytes before the lists and 2 for the checksum
    // after them. For n = 5 that is 55, and 54 is refused.
    short_rec[1] = static_cast<uint8_t>(45 + 2 * 5 - 1);  // lists cut by the length byte
    EXPECT_EQ(try_expand(short_rec, short_rec.size(), 4096), 8);
    EXPECT_EQ(try_expand(c, c.size() - 1, 4096), 8);  // length beyond the buffer
    EXPECT_EQ(try_expand(c, c.size(), c.size()), 8);  // no room for the ETX
    // Changes a byte and moves the carried sum along, so that only that check fails.
    auto change = [&](size_t at, uint8_t v, bool fix_sum) {
        Bytes b = c;
        unsigned sum = b[b.size() - 2] << 8 | b[b.size() - 1];
        // Must run before the byte is overwritten. A negative difference wraps in unsigned
        // arithmetic, but the low 16 bits stay right; 0x02 changed to 0x05 adds 3.
        if (fix_sum) sum += v - b[at];
        b[at] = v;
        b[b.size() - 2] = static_cast<uint8_t>(sum >> 8);
        b[b.size() - 1] = static_cast<uint8_t>(sum);
        return b;
    };
    EXPECT_EQ(try_expand(change(0, 0x05, true), c.size(), 4096), 1);
    EXPECT_EQ(try_expand(change(0, 0x05, false), c.size(), 4096), 4);  // the sum check runs last and wins
    EXPECT_EQ(try_expand(change(42, 89, true), c.size(), 4096), 7);
    EXPECT_EQ(try_expand(change(3, 0x44, false), c.size(), 4096), 4);
}

}  // namespace
