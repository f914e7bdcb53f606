/*
 * Sends plain type 29 records through the compressor and the expander and compares the records,
 * the compact bytes and the histories on both sides. The compact form is type 56, coded against
 * earlier records, or type 57, which gives the record back unchanged and starts each stream.
 * Encoder and decoder must therefore see the same records in the same order, and most checks
 * compare their states byte by byte. Hand-built records cover the choice between difference and
 * raw value, damaged sections and the clock block lengths. The last test expands type 56 directly
 * into a DAT record and compares it with what the reader makes of the plain one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "common/frame_build.h"
#include "common/rec29_gen.h"
#include "t01/dat_access.h"
#include "t01/r29_codec.h"
#include "t01/t01_readers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using g17test::Rec29Gen;
using g17test::Rec29GenOptions;

// The two ends of one connection, each with its own history. They are compared over their full
// size, so a difference shows at the record that caused it and not only when a later record
// decodes wrongly.
struct Link {
    t01_r29_state_t enc, dec;
    Link()
    {
        t01_init_r29(&enc);
        t01_init_r29(&dec);
    }
    bool in_step() const { return std::memcmp(&enc, &dec, sizeof enc) == 0; }
};

// With orig set the record is forced into type 57. Without it the compressor chooses, and may
// still return type 57 when type 56 cannot carry the record, so callers look at byte 2. Success is
// a return value of 1 here, while the expanders return their status.
Bytes compress(t01_r29_state_t& st, const Bytes& rec, bool orig = false)
{
    auto out = std::make_unique<t01_record_buf_t>();
    uint8_t status = 99;
    int ok = orig ? t01_compress_r29_orig(&st, rec.data(), rec.size(), out.get(), &status)
                  : t01_compress_r29(&st, rec.data(), rec.size(), out.get(), &status);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(status, R29_OK);
    return Bytes(out->buf, out->buf + out->count);
}

// Picks the expander from byte 2: 57 goes to the unchanged form, everything else to the type 56
// one. The return value and the status output must agree. The output is cut to the reported
// length, which starts at 0.
int expand(t01_r29_state_t& st, const Bytes& compact, Bytes* out)
{
    out->assign(T01_RECORD_MAX, 0);
    uint16_t n = 0;
    uint8_t status = 99;
    int s = compact[2] == 57 ? t01_expand_r29_orig(&st, compact.data(), compact.size(), out->data(), out->size(), &n, &status)
                             : t01_expand_r29(&st, compact.data(), compact.size(), out->data(), out->size(), &n, &status);
    EXPECT_EQ(s, status);
    out->resize(n);
    return s;
}

// The sum sits high byte first in the two bytes before the closing one; byte_sum leaves these last
// three bytes out.
uint16_t stored_sum(const Bytes& r) { return static_cast<uint16_t>(r[r.size() - 3] << 8 | r[r.size() - 2]); }
uint16_t byte_sum(const Bytes& r) { return g17test::frame_sum(r.data(), r.size() - 3); }

// The clock block of a plain record 29 (offset of its length byte), 0 when absent.
size_t clock_at(const Bytes& r)
{
    // Walks the blocks by their length bytes, which count themselves. With a first block of 15
    // bytes the fixed block starts at 4 + 15 = 19; its 53 bytes lead to 72. A further block lies
    // in between when byte 17 is 3 to 6. An offset of 0 can stand for "absent", since a real one
    // lies beyond the 4-byte head.
    if (!(r[15] & 0x02)) return 0;
    size_t p = 4 + r[4];
    p += r[p];  // fixed block
    if (r[17] >= 3 && r[17] <= 6) p += r[p];
    return p;
}

// A type-56 round trip gives back the record, except that a clock block of
// length 9 comes back with length 10 and byte 103 equal to 0.
Bytes expected_back(const Bytes& rec)
{
    size_t c = clock_at(rec);
    if (!c || rec[c] != 9) return rec;
    Bytes e = rec;
    e[c] = 10;
    // The nine bytes of the block are c to c + 8, so the zero goes in at c + 9 as its tenth. The
    // record is now one byte longer, and its length and sum have to be redone.
    e.insert(e.begin() + static_cast<long>(c + 9), 0x00);
    g17test::seal_long_frame(e);
    return e;
}

// One generated sequence; the name becomes the suffix of the test's name.
struct SeqCase {
    const char* name;
    uint64_t seed;
    Rec29GenOptions gen;
    int records;
};
class R29RoundTrip : public ::testing::TestWithParam<SeqCase> {};

TEST_P(R29RoundTrip, ExpandOfCompressKeepsEncoderAndDecoderInStep)
{
    const SeqCase& sc = GetParam();
    Rec29Gen gen(sc.seed, sc.gen);
    auto k = std::make_unique<Link>();
    std::map<int, int> types;
    int shortClocks = 0;
    for (int i = 0; i < sc.records; ++i) {
        Bytes rec = gen.next();
        // The first record goes out as type 57, which gives both empty histories the same start.
        Bytes compact = compress(k->enc, rec, i == 0);
        ++types[compact[2]];
        Bytes back;
        ASSERT_EQ(expand(k->dec, compact, &back), R29_OK) << "record " << i;
        if (compact[2] == 57) {
            ASSERT_EQ(back, rec) << "record " << i;
        } else {
            ASSERT_EQ(back, expected_back(rec)) << "record " << i;
            // Adds one when the expected record is longer than the original, which happens just
            // for clock blocks of length 9.
            shortClocks += expected_back(rec).size() != rec.size();
        }
        ASSERT_EQ(stored_sum(back), byte_sum(back)) << "record " << i;  // passes the dispatcher's sum check
        ASSERT_TRUE(k->in_step()) << "record " << i;
    }
    // Guards against a run that passes trivially: if the compressor fell back to type 57 for most
    // records, the round trips would hold without testing type 56.
    EXPECT_GT(types[56], sc.records / 2);
    EXPECT_GT(types[57], 0);
    if (sc.gen.shortClock) {
        EXPECT_GT(shortClocks, 0);
    }
}

Rec29GenOptions o29(uint32_t interval, int sats, bool ext, bool shortClock, bool events = true)
{
    Rec29GenOptions o;
    o.intervalMs = interval;
    o.maxSats = sats;
    o.clockExtension = ext;
    o.shortClock = shortClock;
    o.events = events;
    return o;
}

// The second sequence allows lists up to 88 entries, the largest type 56 can carry. The names are
// used in test names, so they hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Sequences, R29RoundTrip,
                         ::testing::Values(SeqCase{"typical", 1, o29(1000, 30, true, true), 1500},
                                           SeqCase{"fullList", 2, o29(200, 88, true, true), 800},
                                           SeqCase{"noExtension", 3, o29(1000, 12, false, true), 800},
                                           SeqCase{"tenHertz", 4, o29(100, 20, true, false), 800}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record equal to its prediction (the same record three times) compresses to
// the sections' bare bones.
TEST(R29Compress, RecordEqualToItsPredictionIsMinimal)
{
    Rec29Gen gen(9, o29(1000, 5, false, false, false));
    Bytes rec = gen.next();
    // No optional blocks: solution type 0, flags 0.
    rec[15] = 0;
    rec[17] = 0;
    size_t listAt = 4 + 15 + 53;
    Bytes plain(rec.begin(), rec.begin() + static_cast<long>(listAt));
    // Appends the tail of the record: the list's length byte, three bytes per entry, two sum bytes
    // and the closing byte, hence 3 x count + 4. Optional blocks between offset 72 and the list
    // are dropped this way.
    plain.insert(plain.end(), rec.end() - static_cast<long>(rec[12]) * 3 - 4, rec.end());
    plain[1] = static_cast<uint8_t>(plain.size());
    g17test::put_frame_sum(plain);

    auto st = std::make_unique<t01_r29_state_t>();
    t01_init_r29(st.get());
    // The first call loads the history with a type 57, the second gives it a repeat, and by the
    // third the prediction equals the record.
    compress(*st, plain, true);
    compress(*st, plain);
    Bytes c = compress(*st, plain);
    // The 18 bytes are the 4-byte head, section 1 with its length and an empty map, section 2 with
    // its length and eight empty maps, an entry section of only its length byte, and the two sum
    // bytes of the plain record.
    Bytes want = {0x02, 18, 56, 0, 2, 0x00, 9, 0, 0, 0, 0, 0, 0, 0, 0, 1, plain[plain.size() - 3], plain[plain.size() - 2]};
    EXPECT_EQ(c, want);
}

TEST(R29Compress, CountsAndSmallFieldsChooseDifferenceOrRaw)
{
    Rec29Gen gen(10, o29(1000, 40, false, false, false));
    Bytes base = gen.next();
    base[15] = 0;
    base[17] = 0;
    struct Case { int listDelta; int small56Delta; uint8_t kCountBits; bool raw56; };
    // The count difference travels in three bits: 3 stays 3 and -3 becomes 8 - 3 = 5. The pattern
    // 4 marks a raw count, so both 4 and -4 are sent raw. For the field at 56, differences of 1,
    // -1 and 255 are coded, while 256 and -256 are sent raw.
    const Case cases[] = {{3, 1, 3, false}, {-3, -1, 5, false}, {4, 255, 4, false}, {-4, 256, 4, true}, {0, -256, 0, true}};
    for (const Case& cs : cases) {
        auto st = std::make_unique<t01_r29_state_t>();
        t01_init_r29(st.get());
        Bytes r0 = base;
        Bytes c0 = compress(*st, r0, true);
        Bytes r1 = r0;  // only the list count and the field at 56 move
        r1[12] = static_cast<uint8_t>(r0[12] + cs.listDelta);
        // 4 + 15 + 37 is offset 56, a 16-bit value with the high byte first. The addition wraps at
        // 16 bits.
        uint16_t v = static_cast<uint16_t>(r0[4 + 15 + 37] << 8 | r0[4 + 15 + 38]);
        v = static_cast<uint16_t>(v + cs.small56Delta);
        r1[4 + 15 + 37] = static_cast<uint8_t>(v >> 8);
        r1[4 + 15 + 38] = static_cast<uint8_t>(v);
        // Rebuild the list to the new count.
        size_t listAt = 4 + 15 + 53;
        Bytes rec(r1.begin(), r1.begin() + static_cast<long>(listAt));
        // The length byte counts itself, so 43 entries give 3 x 43 + 1 = 130.
        rec.push_back(static_cast<uint8_t>(3 * r1[12] + 1));
        for (int i = 0; i < r1[12]; ++i) rec.insert(rec.end(), {static_cast<uint8_t>(i + 1), 0, 2});
        rec.insert(rec.end(), {0, 0, 3});
        g17test::seal_long_frame(rec);
        auto dec = std::make_unique<t01_r29_state_t>();
        t01_init_r29(dec.get());
        Bytes tmp;
        // The decoder needs the same type 57 as the encoder, or the differences in c would be
        // added to an empty history.
        ASSERT_EQ(expand(*dec, c0, &tmp), R29_OK);
        Bytes c = compress(*st, rec);
        ASSERT_EQ(c[2], 56);
        uint8_t K = c[5];
        // The count code sits in bits 4 to 6 of the byte after section 1's length.
        EXPECT_EQ((K >> 4) & 7, cs.kCountBits) << cs.listDelta;
        // Section 2 opens after section 1; map byte 5 holds the field at 56 in its high nibble.
        size_t s2 = 4 + c[4];
        size_t p = s2 + 1;
        p += 4;  // the first four maps carry nothing (unchanged since the type-57 record)
        EXPECT_EQ((c[p] >> 7) & 1, cs.raw56 ? 1 : 0) << cs.small56Delta;
        Bytes back;
        // Decoding confirms that the chosen code can also be read back, not only that the bits
        // look as expected.
        ASSERT_EQ(expand(*dec, c, &back), R29_OK);
        EXPECT_EQ(back, rec);
    }
}

}  // namespace

namespace {

// A plain record 29 with `sats` list entries, optional clock block bytes
// (length byte first) and no other optional block.
Bytes make_r29(int sats, const Bytes& clock = {})
{
    // The first block is 15 bytes long, from byte 4 to byte 18, so the 53 of the fixed block lands
    // at byte 19 and its other 52 bytes follow from the loop below. The flag in byte 15 is set
    // only when clock bytes are given.
    Bytes r = {0x02, 0, 29, 0, 15, 0x08, 0x34, 0x12, 0x34, 0x56, 0x78, 0, static_cast<uint8_t>(sats),
               static_cast<uint8_t>(sats), 0, static_cast<uint8_t>(clock.empty() ? 0 : 0x02), 0, 0, 0, 53};
    for (int i = 0; i < 52; ++i) r.push_back(static_cast<uint8_t>(i * 7 + 1));
    r.insert(r.end(), clock.begin(), clock.end());
    // Only the low eight bits are kept: 89 entries give 268, stored as 12. The true count is in
    // byte 12.
    r.push_back(static_cast<uint8_t>(3 * sats + 1));
    for (int i = 0; i < sats; ++i) r.insert(r.end(), {static_cast<uint8_t>(i + 1), 0, 2});
    r.insert(r.end(), {0, 0, 3});
    g17test::seal_long_frame(r);
    return r;
}

TEST(R29Expand, MalformedSectionsFailAndLeaveBothHalves)
{
    Bytes rec = make_r29(5);
    auto st = std::make_unique<t01_r29_state_t>();
    t01_init_r29(st.get());
    Bytes tmp;
    ASSERT_EQ(expand(*st, compress(*st, rec, true), &tmp), R29_OK);  // encoder and decoder share st here
    // Without any coded differences the record is rebuilt equal to rec, so the compact form has to
    // carry the sum of rec.
    const uint8_t hi = rec[rec.size() - 3], lo = rec[rec.size() - 2];
    // head | section 1: len 2, K | section 2: len 9, eight maps | section 6 | sum
    auto make = [&](Bytes s1, Bytes s2, Bytes s6) {
        Bytes c = {0x02, 0, 56, 0};
        c.insert(c.end(), s1.begin(), s1.end());
        c.insert(c.end(), s2.begin(), s2.end());
        c.insert(c.end(), s6.begin(), s6.end());
        c.insert(c.end(), {hi, lo});
        c[1] = static_cast<uint8_t>(c.size());
        return c;
    };
    // The smallest valid sections, with no differences. Each case below replaces one of them, so
    // the failure can be put down to that section.
    const Bytes s1 = {2, 0x00}, s2 = {9, 0, 0, 0, 0, 0, 0, 0, 0}, s6 = {1};
    Bytes ok = make(s1, s2, s6);
    Bytes six(25, 0);  // six entries for five satellites: longer than 4 * 5 + 1
    six[0] = 25;
    struct Case { const char* what; Bytes compact; int status; };
    const Case cases[] = {
        {"entry index beyond the list", make(s1, s2, {5, 5, 9, 9, 9}), R29_SATELLITES},
        {"satellite section too long", make(s1, s2, six), R29_SATELLITES},
        {"raw list count above 88", make({3, 0x40, 89}, s2, {1}), R29_SATELLITES},
        {"entry cut short", make(s1, s2, {4, 1, 9, 9}), R29_SECTION},
        {"section 2 map asks for bytes past its end", make(s1, {9, 0x80, 0, 0, 0, 0, 0, 0, 0}, s6), R29_SECTION},
        {"section 1 longer than the record", make({40, 0x00}, s2, s6), R29_SECTION},
        {"no room for the sum", Bytes(ok.begin(), ok.end() - 2), R29_SECTION},
    };
    for (const Case& c : cases) {
        Bytes compact = c.compact;
        // Sets the length to the actual size again. The last case needs this: it is cut from a
        // finished record whose length byte still counts the two sum bytes.
        compact[1] = static_cast<uint8_t>(compact.size());
        // All cases share one state, so a refused record that left a trace would also disturb the
        // cases after it.
        const t01_r29_state_t before = *st;
        Bytes out;
        EXPECT_EQ(expand(*st, compact, &out), c.status) << c.what;
        EXPECT_EQ(std::memcmp(&before, st.get(), sizeof before), 0) << c.what;
    }
    // The same over-read with readable bytes past the record, as in a
    // caller's record buffer: still refused.
    Bytes padded = make(s1, {9, 0x80, 0, 0, 0, 0, 0, 0, 0}, s6);
    // The length byte still gives the size without the padding. The expander must take its limit
    // from there and not from the larger size it is passed.
    padded.resize(padded.size() + 96, 0x11);
    {
        const t01_r29_state_t before = *st;
        Bytes out;
        EXPECT_EQ(expand(*st, padded, &out), R29_SECTION);
        EXPECT_EQ(std::memcmp(&before, st.get(), sizeof before), 0);
    }
    Bytes out;
    Bytes okPadded = ok;
    // The counterpart: a valid record with the same padding is accepted, so the refusal above came
    // from the section and not from the extra bytes.
    okPadded.resize(ok.size() + 96, 0x11);
    ASSERT_EQ(expand(*st, okPadded, &out), R29_OK);
    EXPECT_EQ(out, rec);
}

TEST(R29Compress, ClockBlocksTravelAsTheCompactFormCanCarryThem)
{
    const Bytes len9 = {9, 1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes len10 = {10, 1, 2, 3, 4, 5, 6, 7, 8, 0x21};
    // A block longer than 10 bytes does not fit type 56, so the compressor is expected to switch
    // to type 57 by itself and the block comes back whole.
    const Bytes ext = {12, 1, 2, 3, 4, 5, 6, 7, 8, 0x21 | 0x01, 0xAB, 0xCD};
    struct Case { Bytes clock; uint8_t type; };
    for (const Case& c : {Case{len9, 56}, Case{len10, 56}, Case{ext, 57}}) {
        auto k = std::make_unique<Link>();
        Bytes rec = make_r29(4, c.clock);
        Bytes back;
        // Both sides first get a type 57 with a 10-byte clock block, so the record under test
        // could be coded as a difference.
        ASSERT_EQ(expand(k->dec, compress(k->enc, make_r29(4, len10), true), &back), R29_OK);
        Bytes compact = compress(k->enc, rec);
        EXPECT_EQ(compact[2], c.type);
        ASSERT_EQ(expand(k->dec, compact, &back), R29_OK);
        EXPECT_EQ(back, c.type == 57 ? rec : expected_back(rec));
        EXPECT_EQ(stored_sum(back), byte_sum(back));
        EXPECT_TRUE(k->in_step());
        size_t at = clock_at(back);
        if (c.clock[0] == 9) {
            EXPECT_EQ(back[at], 10);
            EXPECT_EQ(back[at + 9], 0);  // byte 103 of a length-9 block comes back as 0
        }
    }
}

TEST(R29Compress, InvalidRecordsAreRefused)
{
    auto st = std::make_unique<t01_r29_state_t>();
    t01_init_r29(st.get());
    const t01_r29_state_t before = *st;
    auto out = std::make_unique<t01_record_buf_t>();
    uint8_t status = 0;
    Bytes rec = make_r29(3);
    Bytes notEtx = rec;
    notEtx.back() = 0;
    Bytes wrongType = rec;
    wrongType[2] = 27;
    EXPECT_EQ(t01_compress_r29(st.get(), notEtx.data(), notEtx.size(), out.get(), &status), 0);
    EXPECT_EQ(status, R29_TRUNCATED);
    EXPECT_EQ(t01_compress_r29(st.get(), wrongType.data(), wrongType.size(), out.get(), &status), 0);
    EXPECT_EQ(status, R29_BAD_TYPE);
    EXPECT_EQ(t01_compress_r29(st.get(), rec.data(), rec.size() - 1, out.get(), &status), 0);
    // Covers the three refusals above together: none of them may have advanced the history.
    EXPECT_EQ(std::memcmp(&before, st.get(), sizeof before), 0);
    // A list of more than 88 entries has no image: it travels as type 57.
    Bytes big = make_r29(89);
    // This is the ordinary call and it still returns 1; only the type byte tells that the record
    // was sent unchanged.
    EXPECT_EQ(t01_compress_r29(st.get(), big.data(), big.size(), out.get(), &status), 1);
    EXPECT_EQ(out->buf[2], 57);
}

}  // namespace

namespace {

// A type 56 expanded straight into the DAT record: the reader's fields of
// the rebuilt record, the inter-system clock block left empty; the history
// advances as with the plain expansion.
TEST(R29Expand, IntoADatRecord)
{
    Rec29Gen gen(7, Rec29GenOptions{});
    auto k = std::make_unique<Link>();
    // A second decoder that takes every record through the plain expansion. It supplies the record
    // to compare with and the history k->dec must match.
    t01_r29_state_t plainDec;
    t01_init_r29(&plainDec);
    auto scratch = std::make_unique<t01_record_buf_t>();
    int checked = 0;
    for (int i = 0; i < 200; ++i) {
        const Bytes compact = compress(k->enc, gen.next(), i == 0);
        Bytes plain;
        ASSERT_EQ(expand(plainDec, compact, &plain), R29_OK);
        // A type 57 is expanded the plain way on k->dec too. Skipping it would leave that history
        // one record behind.
        if (compact[2] != 56) {
            Bytes again;
            ASSERT_EQ(expand(k->dec, compact, &again), R29_OK);
            continue;
        }
        // Both are zeroed first, because the comparison covers the whole struct, including bytes
        // that neither side fills.
        dat_rec29_t got{}, want{};
        uint8_t status = 99;
        ASSERT_EQ(t01_expand_r29_record(&k->dec, compact.data(), compact.size(), &got, scratch.get(), &status), R29_OK);
        EXPECT_EQ(status, R29_OK);
        t01_record_buf_t rec{};
        std::memcpy(rec.buf, plain.data(), plain.size());
        rec.count = static_cast<uint16_t>(plain.size());
        ASSERT_GT(readRec29BufferContent(&rec, &want), 0);
        // Counted before the block is cleared on the next line, so that the final check can tell
        // whether such records occurred at all.
        checked += want.body[g17::R29_ISC] != 0;
        // The direct expansion leaves this block empty, so it is blanked in the expected record,
        // from its start up to the list length.
        std::memset(want.body + g17::R29_ISC, 0, g17::R29_LIST_LEN - g17::R29_ISC);
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "record " << i;
        ASSERT_EQ(std::memcmp(&k->dec, &plainDec, sizeof plainDec), 0) << "record " << i;
    }
    EXPECT_GT(checked, 0);  // records with an inter-system block were among them

    uint8_t status = 0;
    dat_rec29_t dat{};
    // The length byte agrees with the eight bytes present, so the record has to be refused for its
    // sections and not for its length.
    const Bytes cut = {0x02, 8, 56, 0, 1, 2, 3, 4};
    EXPECT_NE(t01_expand_r29_record(&k->dec, cut.data(), cut.size(), &dat, scratch.get(), &status), R29_OK);
}

}  // namespace
