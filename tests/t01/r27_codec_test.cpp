/*
 * Tests the record 27 codec from its signal tables and plain reader up to whole compressed
 * sequences. A plain record is parsed into a state, and the compressor codes it against the last
 * state and a prediction, choosing between the full form (type 38), the mini form (39) and the
 * forms 36 and 37. The Link structure holds the state pair of each side, and the helpers push a
 * record through both so the pairs can be compared byte for byte. Records must be expanded in the
 * order they were compressed, because each one moves the prediction for the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "common/rec27_gen.h"
#include "t01/r27_state.h"
#include "t01/signal_tables.h"

namespace {

using Bytes = std::vector<uint8_t>;
using g17test::Rec27Gen;
using g17test::Rec27GenOptions;

// An encoder and a decoder pair that see the same records.
struct Link {
    // Each side has a pair of states. Index 0 is the state of the last record, the one
    // encoder_copy() writes out; the expander is handed both separately.
    t01_r27_state_t enc[2];
    t01_r27_state_t dec[2];
    // The caller keeps the time of the last full record, and the compressor reads and updates it
    // to decide when the next one is due. The decoder needs no such value, so in_step() leaves it
    // out.
    uint32_t lastFull = 0;
    Link()
    {
        t01_init_r27(enc);
        t01_init_r27(dec);
    }
    bool in_step() const { return std::memcmp(enc, dec, sizeof enc) == 0; }
};

Bytes compress(Link& k, const Bytes& plain, uint32_t t, int b, int c, int e, int force, int* status = nullptr)
{
    auto out = std::make_unique<t01_record_buf_t>();
    int s = t01_compress_r27(plain.data(), plain.size(), out.get(), k.enc, &k.lastFull, t, b, c, e, force);
    if (status) *status = s;
    // The result is copied by its count, so a call that produced nothing gives an empty vector.
    // The status is handed back separately for tests that care.
    return Bytes(out->buf, out->buf + out->count);
}

int expand(Link& k, const Bytes& compact, Bytes* plain, const r27_output_config_t* cfg = nullptr)
{
    r27_output_config_t plainCfg{};
    // Verification is on unless a test passes its own configuration, so a sum that does not match
    // shows up as a bad status.
    plainCfg.verify = 1;
    plain->assign(T01_RECORD_MAX, 0);
    uint16_t n = 0;
    r27_time_t t{};
    // The type byte is passed separately from the record, so the compact record must have at least
    // three bytes.
    int s = t01_expand_convert(compact[2], compact.data(), compact.size(), plain->data(), plain->size(), &n, &k.dec[0],
                               &k.dec[1], &t, cfg ? cfg : &plainCfg);
    // The buffer starts at the largest record size and shrinks to the length reported. That length
    // starts at 0, so a call that never sets it leaves an empty record.
    plain->resize(n);
    return s;
}

// The plain record the encoder's last state stands for (the mini form's rebuilt copy).
Bytes encoder_copy(const Link& k)
{
    Bytes b(T01_RECORD_MAX);
    // The writer runs first, into the full-size buffer, and its return value then becomes the new
    // size.
    b.resize(write_r27_buffer(b.data(), b.size(), &k.enc[0]));
    return b;
}

// ---------------------------------------------------------------- tables

TEST(R27SignalTables, WavelengthTimesFrequencyIsTheSpeedOfLight)
{
    int n = 0;
    const r27_signal_row* rows = r27_fixed_signal_rows(&n);
    ASSERT_EQ(n, 10);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(rows[i].wavelength * rows[i].frequencyHz, kSpeedOfLight, 1e-6) << "type " << int(rows[i].signalType);
        // Exact equality is meant here: the functions must hand out the table's own numbers and
        // not recompute them. System types 0 and 3 both lead to the fixed rows.
        EXPECT_EQ(computeSignalWavelength(0, rows[i].signalType, 0), rows[i].wavelength);
        EXPECT_EQ(computeSignalFrequency(3, rows[i].signalType, 0), rows[i].frequencyHz);
    }
    // In the FDMA system each channel from -7 to 6 has its own carrier, so the table cannot hold
    // these values and they are computed from the channel number.
    for (int k = -7; k <= 6; ++k)
        for (uint8_t type : {0, 1, 9}) {
            double l = computeSignalWavelength(kFdmaSystemType, type, static_cast<int8_t>(k));
            double f = computeSignalFrequency(kFdmaSystemType, type, static_cast<int8_t>(k));
            EXPECT_NEAR(l * f, kSpeedOfLight, 1e-6);
        }
    // Channel -7 gives 1598.0625 MHz; a channel number taken as unsigned would land far above the
    // band.
    EXPECT_DOUBLE_EQ(computeSignalFrequency(kFdmaSystemType, 0, -7), 1602.0e6 - 7 * 0.5625e6);
    EXPECT_DOUBLE_EQ(computeSignalFrequency(kFdmaSystemType, 1, 3), 1246.0e6 + 3 * 0.4375e6);
    EXPECT_EQ(computeSignalWavelength(0, 9, 0), 0.0);   // no fixed row for type 9
    EXPECT_EQ(computeSignalWavelength(0, 11, 0), 0.0);
}

// ---------------------------------------------------------------- plain records

TEST(R27Plain, WriterReproducesGeneratedRecords)
{
    Rec27GenOptions o;
    o.maxSats = 88;
    o.maxSignals = 6;
    Rec27Gen gen(7, o);
    auto st = std::make_unique<t01_r27_state_t>();
    for (int i = 0; i < 200; ++i) {
        uint32_t t;
        Bytes rec = gen.next(&t);
        // The start value 99 shows that the reader really sets the status on success too.
        uint8_t status = 99;
        ASSERT_EQ(read_r27_buffer(st.get(), rec.data(), rec.size(), &status), rec.size());
        EXPECT_EQ(status, R27_OK);
        Bytes back(T01_RECORD_MAX);
        back.resize(write_r27_buffer(back.data(), back.size(), st.get()));
        ASSERT_EQ(back, rec) << "record " << i;
    }
}

// The compressor's parser, which clears only what the last record set,
// leaves the same state as a parse into a zeroed one, through satellite
// counts that grow and shrink and a record it refuses.
TEST(R27Plain, RereadLeavesWhatAFreshParseLeaves)
{
    Rec27GenOptions o;
    o.maxSats = 88;
    o.maxSignals = 6;
    Rec27Gen gen(21, o);
    auto kept = std::make_unique<t01_r27_state_t>();
    auto fresh = std::make_unique<t01_r27_state_t>();
    int counts = 0;
    uint8_t lastCount = 0;
    for (int i = 0; i < 300; ++i) {
        uint32_t t;
        Bytes rec = gen.next(&t);
        // Byte 14 is the satellite count and 88 the largest accepted. Later records must parse
        // properly after the refusal, so the refused record has to be cleaned up as well.
        if (i % 50 == 49) rec[14] = 89;  // too many satellites: refused
        uint8_t a = 99, b = 99;
        const size_t n = reread_r27_buffer(kept.get(), rec.data(), rec.size(), &a);
        // The fresh state is filled with junk first. A byte that the reader fails to set would
        // keep 0x5A and differ from the state that was reused.
        std::memset(fresh.get(), 0x5A, sizeof *fresh);
        ASSERT_EQ(read_r27_buffer(fresh.get(), rec.data(), rec.size(), &b), n) << "record " << i;
        EXPECT_EQ(a, b);
        ASSERT_EQ(std::memcmp(kept.get(), fresh.get(), sizeof *fresh), 0) << "record " << i;
        // Shrinking counts are what this test is about, since only then are there satellites left
        // over to clear. The check after the loop makes sure the generator supplied enough of
        // them.
        counts += kept->head[R27H_NSATS] < lastCount;
        lastCount = kept->head[R27H_NSATS];
    }
    EXPECT_GT(counts, 10) << "the sequence has records with fewer satellites than the one before";
}

TEST(R27Plain, ReaderChecksCountsAndLength)
{
    Rec27GenOptions o;
    o.maxSats = 3;
    Rec27Gen gen(3, o);
    uint32_t t;
    Bytes rec = gen.next(&t);
    auto st = std::make_unique<t01_r27_state_t>();
    uint8_t status = 0;

    Bytes bad = rec;
    bad[14] = 89;
    EXPECT_EQ(read_r27_buffer(st.get(), bad.data(), bad.size(), &status), 0u);
    EXPECT_EQ(status, R27_SAT_COUNT);

    // First satellite's signal count (the satellite head follows the epoch head).
    ASSERT_EQ(read_r27_buffer(st.get(), rec.data(), rec.size(), &status), rec.size());
    // Byte 4 is the length of the epoch head counted from there. If bit 0x20 of byte 15 is set, a
    // clock block follows, and its first byte is its own length. The first satellite comes after
    // both.
    size_t satAt = 4 + rec[4] + ((rec[15] & 0x20) ? rec[4 + rec[4]] : 0);
    ASSERT_EQ(rec[satAt + 1], st->sat[0].id);
    bad = rec;
    // The signal count of a satellite can be 6 at most, so 7 must be refused before any signal is
    // read.
    bad[satAt + 4] = 7;
    EXPECT_EQ(read_r27_buffer(st.get(), bad.data(), bad.size(), &status), 0u);
    EXPECT_EQ(status, R27_SIG_COUNT);

    bad = rec;
    // The length is split: the low byte is at 1 and the high byte at 3, with the type between
    // them.
    bad[1] = static_cast<uint8_t>(rec.size() + 1);  // claims more than there is
    bad[3] = static_cast<uint8_t>((rec.size() + 1) >> 8);
    EXPECT_EQ(read_r27_buffer(st.get(), bad.data(), bad.size(), &status), 0u);
    EXPECT_EQ(status, R27_TRUNCATED);

    bad = rec;  // one satellite more than the record holds
    bad[14] = static_cast<uint8_t>(rec[14] + 1);
    EXPECT_EQ(read_r27_buffer(st.get(), bad.data(), bad.size(), &status), 0u);
    EXPECT_EQ(status, R27_TRUNCATED);
}

// Flag bytes beyond F3 are skipped within the signal's length and the fields
// after them still read; a record whose length field ends it early, at any
// byte, is refused.
TEST(R27Plain, FurtherFlagBytesAndEveryCutLength)
{
    auto st = std::make_unique<t01_r27_state_t>();
    st->head[R27H_NSATS] = 1;
    r27_sat_t& sat = st->sat[0];
    sat.size = 8;
    sat.id = 5;
    sat.head[1] = 2;
    for (int j = 0; j < 2; ++j) {
        r27_signal_t& g = sat.sig[j];
        g.head[0] = static_cast<uint8_t>(j ? 23 : 22);
        g.head[1] = static_cast<uint8_t>(j);
        g.range[0] = 0x01;
        g.range[1] = 0x12;
        g.range[2] = 0x34;
        g.range[3] = 0x56;
        g.phase[5] = 0x77;
        g.f1 = 0x84;  // F2 and Doppler
        g.f2 = static_cast<uint8_t>(j ? 0x81 : 0x80);  // F3; the second: the range offset's high byte
        g.f3 = static_cast<uint8_t>(3 + j);
        g.doppler[2] = 0x99;
    }
    Bytes plain(T01_RECORD_MAX);
    plain.resize(write_r27_buffer(plain.data(), plain.size(), st.get()));
    ASSERT_EQ(plain.size(), 16u + 8 + 22 + 21 + 3);
    // The comparison is made against a parse of the plain record, not against the state filled by
    // hand, so both sides have gone through the same reader.
    auto want = std::make_unique<t01_r27_state_t>();
    uint8_t status = 0;
    ASSERT_EQ(read_r27_buffer(want.get(), plain.data(), plain.size(), &status), plain.size());

    // The second signal's F3 announces one more flag byte.
    const size_t f3 = 16 + 8 + 22 + 5 + 2 + 6 + 2 + 1;
    ASSERT_EQ(plain.at(f3), 4);
    Bytes chained = plain;
    // Setting bit 7 turns 0x04 into 0x84, which announces the extra flag byte inserted right after
    // it. Length bytes 1 and 3 are renewed so that the record is not refused for its size.
    chained[f3] = 0x84;
    chained.insert(chained.begin() + static_cast<std::ptrdiff_t>(f3) + 1, 0x7E);
    chained[1] = static_cast<uint8_t>(chained.size());
    chained[3] = static_cast<uint8_t>(chained.size() >> 8);
    auto got = std::make_unique<t01_r27_state_t>();
    ASSERT_EQ(read_r27_buffer(got.get(), chained.data(), chained.size(), &status), chained.size());
    EXPECT_EQ(std::memcmp(&got->sat[0], &want->sat[0], sizeof got->sat[0]), 0);
    EXPECT_EQ(got->sat[0].sig[1].range[1], 0x12);
    EXPECT_EQ(got->sat[0].sig[1].doppler[2], 0x99);

    Rec27GenOptions o;
    o.maxSats = 4;
    o.maxSignals = 3;
    Rec27Gen gen(5, o);
    uint32_t t;
    for (const Bytes& rec : {plain, chained, gen.next(&t), gen.next(&t)}) {
        ASSERT_EQ(read_r27_buffer(got.get(), rec.data(), rec.size(), &status), rec.size());
        // The shortest cut keeps the 16-byte head and the 3-byte tail. Each cut gets a matching
        // length field and the original last three bytes, so what is wrong is the missing middle,
        // and the reader has to notice it wherever it runs out.
        for (size_t total = 19; total < rec.size(); ++total) {
            Bytes cut(rec.begin(), rec.begin() + static_cast<std::ptrdiff_t>(total));
            cut[1] = static_cast<uint8_t>(total);
            cut[3] = static_cast<uint8_t>(total >> 8);
            std::memcpy(cut.data() + total - 3, rec.data() + rec.size() - 3, 3);
            EXPECT_EQ(read_r27_buffer(got.get(), cut.data(), cut.size(), &status), 0u) << total << " of " << rec.size();
            EXPECT_EQ(status, R27_TRUNCATED);
        }
    }
}

// The prediction rule over a pair that held more satellites: the pair keeps
// no trace of the longer record, and every predicted field is 2·new − last
// modulo its width, computed here on plain integers.
// The width bits of each code byte are the value's shortest two's-complement
// width; the other code bits stay as they were.
TEST(R27ClockBlock, WidthBitsAreTheShortestSignedWidth)
{
    struct Case {
        int64_t value;
        unsigned width;
    };
    // The pairs sit on both sides of each limit. 127 fits one byte, but 128 as a single byte would
    // read back as -128 and needs two; -128 fits one and -129 does not.
    const Case cases[] = {
        {0, 1}, {1, 1}, {127, 1}, {128, 2}, {-1, 1}, {-128, 1}, {-129, 2},
        {32767, 2}, {32768, 3}, {-32768, 2}, {-32769, 3}, {(int64_t{1} << 47) - 1, 6},
        {int64_t{1} << 47, 7}, {-(int64_t{1} << 47), 6}, {(int64_t{1} << 55) - 1, 7}, {-(int64_t{1} << 55), 7},
    };
    for (const Case& c : cases) {
        r27_clock_block_t b{};
        // The upper four bits of B are the number of entries, seven here, so the eighth code byte
        // must stay as it is.
        b.B = 7 << 4;
        for (unsigned e = 0; e < 7; ++e) {
            b.code[e] = static_cast<uint8_t>(0xF0 | e);  // stale width bits, bit 3 clear, low bits kept
            // Values are stored in seven bytes, highest byte first, whatever width is chosen for
            // writing.
            for (unsigned i = 0; i < 7; ++i) b.value[e][i] = static_cast<uint8_t>(c.value >> (8 * (6 - i)));
        }
        b.code[7] = 0x35;  // past the count: untouched
        r27_clock_block_set_widths(&b);
        for (unsigned e = 0; e < 7; ++e)
            EXPECT_EQ(b.code[e], (0x80 | (c.width << 4) | e) & 0xFF) << "value " << c.value << " entry " << e;
        EXPECT_EQ(b.code[7], 0x35);
    }
}

// A block is written with each value at its code's width, whatever the room
// around it; one that does not fit latches the overflow.
TEST(R27ClockBlock, WriterTakesEachValueAtItsWidthOrOverflows)
{
    r27_clock_block_t b{};
    b.A = 16;
    b.B = 3 << 4;
    const int64_t values[] = {-5, 0x123456, -(int64_t{1} << 50)};
    for (unsigned e = 0; e < 3; ++e) {
        b.code[e] = static_cast<uint8_t>(e);
        for (unsigned i = 0; i < 7; ++i) b.value[e][i] = static_cast<uint8_t>(values[e] >> (8 * (6 - i)));
    }
    r27_clock_block_set_widths(&b);
    // The first byte is the block's length of 16 and the second the entry count. -5 takes one
    // byte, so its code is 0x10 and the value 0xFB. 0x123456 takes three after code 0x31. -(2^50)
    // is beyond six bytes and takes all seven after code 0x72.
    const Bytes want = {16, 0x30, 0x10, 0xFB, 0x31, 0x12, 0x34, 0x56, 0x72, 0xFC, 0, 0, 0, 0, 0, 0};
    // Plenty of room, an exact fit and one byte too few. With plenty of room, the byte after the
    // block shows whether the writer left anything behind its end.
    for (size_t room : {size_t{64}, want.size(), want.size() - 1}) {
        // The block is written one byte into the buffer, so the first 0xEE guards against a write
        // before the start.
        Bytes buf(room + 1, 0xEE);
        g17::ByteWriter w(buf.data() + 1, room);
        r27_write_clock_block(w, &b);
        if (room < want.size()) {
            EXPECT_FALSE(w.ok()) << "room " << room;
            continue;
        }
        ASSERT_TRUE(w.ok()) << "room " << room;
        EXPECT_EQ(w.pos, want.size()) << "room " << room;
        EXPECT_EQ(Bytes(buf.begin() + 1, buf.begin() + 1 + static_cast<long>(w.pos)), want) << "room " << room;
        EXPECT_EQ(buf[0], 0xEE);
        if (room > want.size()) {
            EXPECT_EQ(buf[1 + want.size()], 0xEE) << "room " << room;
        }
    }
}

TEST(R27Predict, PairAfterALongerRecordIsTheRuleExactly)
{
    auto parse = [](int maxSats, uint64_t seed) {
        Rec27GenOptions o;
        o.maxSats = maxSats;
        o.maxSignals = 6;
        Rec27Gen gen(seed, o);
        uint32_t t;
        Bytes rec = gen.next(&t);
        auto st = std::make_unique<t01_r27_state_t>();
        uint8_t status = 0;
        EXPECT_EQ(read_r27_buffer(st.get(), rec.data(), rec.size(), &status), rec.size());
        return st;
    };
    const auto big = parse(40, 5), small = parse(4, 6);
    ASSERT_GT(big->head[R27H_NSATS], small->head[R27H_NSATS]);
    // Both states start as copies of the longer record. Whatever the call does not clear stays as
    // satellites beyond the new count and fails the comparison of whole states.
    auto last = std::make_unique<t01_r27_state_t>(*big), pred = std::make_unique<t01_r27_state_t>(*big);
    t01_predict_r27(small.get(), last.get(), pred.get());
    EXPECT_EQ(std::memcmp(last.get(), small.get(), sizeof *last), 0);

    // The expected prediction: the new record with 2·new − last in its fields.
    auto want = std::make_unique<t01_r27_state_t>(*small);
    // Fields are big-endian integers of w bytes, and keeping the low w bytes gives the wraparound.
    // With w = 3, last 5 and new 2, the result is -1, stored as FF FF FF.
    auto predict = [](const uint8_t* l, const uint8_t* n, uint8_t* out, int w) {
        uint64_t a = 0, b = 0;
        for (int i = 0; i < w; ++i) a = a << 8 | l[i], b = b << 8 | n[i];
        const uint64_t v = 2 * b - a;
        for (int i = 0; i < w; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (w - 1 - i)));
    };
    predict(big->head + R27H_TIME, small->head + R27H_TIME, want->head + R27H_TIME, 4);
    predict(big->head + R27H_CLOCK, small->head + R27H_CLOCK, want->head + R27H_CLOCK, 3);
    for (int i = 0; i < small->head[R27H_NSATS]; ++i) {
        for (int j = 0; j < small->sat[i].head[1]; ++j) {
            // Signals are paired by their position in the record, not by satellite id, so the two
            // records here are extrapolated even where the ids differ.
            const r27_signal_t &l = big->sat[i].sig[j], &n = small->sat[i].sig[j];
            r27_signal_t& w = want->sat[i].sig[j];
            predict(l.range, n.range, w.range, 4);
            predict(l.phase, n.phase, w.phase, 6);
            predict(l.doppler, n.doppler, w.doppler, 3);
        }
    }
    EXPECT_EQ(std::memcmp(pred.get(), want.get(), sizeof *pred), 0);
}

// ---------------------------------------------------------------- round trips

struct RoundTripCase {
    const char* name;
    uint64_t seed;
    Rec27GenOptions gen;
    // These are passed on to the compressor as its options b, c and e; they take part in the
    // choice between the compact forms.
    int b, c, e;
    int records;
};

class R27RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(R27RoundTrip, ExpandOfCompressKeepsEncoderAndDecoderInStep)
{
    const RoundTripCase& rc = GetParam();
    Rec27Gen gen(rc.seed, rc.gen);
    // The pair of states lives through the whole sequence, so an error in one record would show in
    // the ones after it.
    auto k = std::make_unique<Link>();
    std::map<int, int> forms;
    for (int i = 0; i < rc.records; ++i) {
        uint32_t t;
        Bytes plain = gen.next(&t);
        int status = -1;
        Bytes compact = compress(*k, plain, t, rc.b, rc.c, rc.e, 0, &status);
        ASSERT_EQ(status, R27_OK) << "record " << i;
        ASSERT_GE(compact.size(), 4u);
        ++forms[compact[2]];
        Bytes back;
        ASSERT_EQ(expand(*k, compact, &back), R27_OK) << "record " << i << " type " << int(compact[2]);
        // The mini form does not promise the plain record back, so the result is compared with the
        // record the encoder's own state stands for. This has to happen before the next compress()
        // call replaces that state.
        if (compact[2] == 39) {
            ASSERT_EQ(back, encoder_copy(*k)) << "record " << i;
        } else {
            ASSERT_EQ(back, plain) << "record " << i << " type " << int(compact[2]);
        }
        ASSERT_TRUE(k->in_step()) << "record " << i;
    }
    // Counting the forms guards the test itself: a sequence that never reached the form it was
    // written for would prove nothing. Without extensions and options the ordinary records use
    // type 37 and never 36.
    EXPECT_GT(forms[38], 0);
    if (rc.c) {
        EXPECT_GT(forms[39], 0);
    }
    if (rc.b || rc.c || rc.e || rc.gen.extensions) {
        EXPECT_GT(forms[36], 0);
    }
    if (!rc.gen.extensions && !rc.b && !rc.c && !rc.e) {
        EXPECT_GT(forms[37], 0);
        EXPECT_EQ(forms[36], 0);
    }
}

Rec27GenOptions opts(uint32_t interval, int sats, int sigs, bool ext, bool clk = true, bool events = true)
{
    Rec27GenOptions o;
    o.intervalMs = interval;
    o.maxSats = sats;
    o.maxSignals = sigs;
    o.extensions = ext;
    o.clockBlock = clk;
    o.events = events;
    return o;
}

// The cases that set option c use intervals of 50, 10 and 20 ms, because the mini form is possible
// only at times that are not multiples of 100 ms.
INSTANTIATE_TEST_SUITE_P(
    Sequences, R27RoundTrip,
    ::testing::Values(RoundTripCase{"plain37", 1, opts(1000, 30, 3, false), 0, 0, 0, 600},
                      RoundTripCase{"extensions36", 2, opts(1000, 40, 4, true), 0, 0, 0, 600},
                      RoundTripCase{"optionB", 3, opts(1000, 20, 6, true), 1, 0, 0, 400},
                      RoundTripCase{"mini50ms", 4, opts(50, 30, 3, true), 0, 1, 0, 800},
                      RoundTripCase{"mini10msQuiet", 5, opts(10, 25, 4, true, true, false), 0, 1, 0, 600},
                      RoundTripCase{"manySatellites", 6, opts(1000, 88, 2, true), 0, 0, 1, 300},
                      RoundTripCase{"sixSignals", 8, opts(20, 20, 6, true), 0, 1, 1, 500}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- choice of form

TEST(R27Compress, FullFormAtTheTenMinuteBoundaryTimeBackAndForce)
{
    Rec27Gen gen(11, opts(1000, 10, 2, true, false, false));
    auto k = std::make_unique<Link>();
    uint32_t t;
    Bytes first = gen.next(&t);
    // The caller's time is given by hand and not taken from the generator, so the distance to the
    // last full record is known exactly.
    EXPECT_EQ(compress(*k, first, 100000, 0, 0, 0, 1)[2], 38);
    EXPECT_EQ(k->lastFull, 100000u);
    Bytes rec = gen.next(&t);
    struct Case { uint32_t time; int force; uint8_t type; };
    const Case cases[] = {
        {100000 + 599999, 0, 36},  // just inside ten minutes
        {100000 + 599999, 2, 36},  // only force 1 forces
        {100000 + 600000, 0, 38},  // ten minutes
        {99999, 0, 38},            // before the last full record
        {100001, 1, 38},           // forced
    };
    for (const Case& c : cases) {
        // Each case works on its own copy of the link, so they all start from the same last full
        // record at 100,000 and do not affect one another.
        auto kk = std::make_unique<Link>(*k);
        Bytes compact = compress(*kk, rec, c.time, 0, 0, 0, c.force);
        EXPECT_EQ(compact[2], c.type) << c.time << " force " << c.force;
        // The time moves only when a full record goes out. If other forms moved it too, the ten
        // minutes would never run out.
        EXPECT_EQ(kk->lastFull, c.type == 38 ? c.time : 100000u);
    }
}

TEST(R27Compress, MiniOnlyWithOptionCAndTimesOffTheTenthSecond)
{
    Rec27Gen gen(12, opts(10, 8, 2, true, false, false));
    auto k = std::make_unique<Link>();
    uint32_t t0, t1, t2;
    Bytes r0 = gen.next(&t0), r1 = gen.next(&t1), r2 = gen.next(&t2);
    ASSERT_EQ(t1 - t0, 10u);
    // Two records give the encoder its history; the third is then tried on copies of that state,
    // so the three checks differ only in the time and in option c.
    compress(*k, r0, t0, 0, 1, 0, 0);
    compress(*k, r1, t1, 0, 1, 0, 0);
    // The same record under a caller time on a multiple of 100 is never mini.
    auto kk = std::make_unique<Link>(*k);
    // Integer division rounds the time down to a multiple of 100; adding 10 takes it off again.
    // The record bytes are the same in both calls, so the caller's time alone makes the
    // difference.
    EXPECT_NE(compress(*kk, r2, (t2 / 100) * 100, 0, 1, 0, 0)[2], 39);
    kk = std::make_unique<Link>(*k);
    EXPECT_EQ(compress(*kk, r2, (t2 / 100) * 100 + 10, 0, 1, 0, 0)[2], 39);
    kk = std::make_unique<Link>(*k);
    EXPECT_NE(compress(*kk, r2, (t2 / 100) * 100 + 10, 0, 0, 0, 0)[2], 39);  // c clear
}

}  // namespace
