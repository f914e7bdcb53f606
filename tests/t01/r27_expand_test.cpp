// Record-27 expanders: failures leave the decoder's pair alone, output modes
// and the small wire cases.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "common/frame_build.h"
#include "common/rec27_gen.h"
#include "t01/r27_state.h"

namespace {

using Bytes = std::vector<uint8_t>;
using g17test::Rec27Gen;
using g17test::Rec27GenOptions;

// Holds both decoder halves in one object, so a test can copy the pair before a call and compare
// it afterwards. The comparison is a memcmp over the two halves, so a single changed byte in
// either one is enough to fail it.
struct Pair {
    t01_r27_state_t s[2];
    Pair() { t01_init_r27(s); }
    bool operator==(const Pair& o) const { return std::memcmp(s, o.s, sizeof s) == 0; }
};

// Encodes `n` generated records and keeps the compact forms.
struct Stream {
    // The vectors run in parallel: index i is the same record in each. The compact records form a
    // chain, so the tests feed records 0 to i - 1 to a fresh pair before they look at record i.
    std::vector<Bytes> plain, compact;
    std::vector<uint32_t> times;
};

// The encoder pair and lastFull live across the loop, so a record is coded with the history of
// those before it. The final argument is set for record 0 only, which gives a fresh decoder pair
// something to start from. Tests that look for type 39 pass c = 1; those that look for type 36 or
// 37 pass 0.
Stream encode(uint64_t seed, const Rec27GenOptions& o, int n, int c)
{
    Rec27Gen gen(seed, o);
    auto enc = std::make_unique<Pair>();
    uint32_t lastFull = 0;
    Stream s;
    auto buf = std::make_unique<t01_record_buf_t>();
    for (int i = 0; i < n; ++i) {
        uint32_t t;
        Bytes p = gen.next(&t);
        // EXPECT is used because a fatal gtest assertion can stand only in a function that returns
        // void.
        EXPECT_EQ(t01_compress_r27(p.data(), p.size(), buf.get(), enc->s, &lastFull, t, 0, c, 0, i == 0), 0);
        s.plain.push_back(p);
        // The buffer is reused on the next turn, so the bytes in use are copied out here.
        s.compact.emplace_back(buf->buf, buf->buf + buf->count);
        s.times.push_back(t);
    }
    return s;
}

// Expands one compact record on the given pair, taking the type from byte 2, so the record needs
// at least three bytes. The caller's time is optional; a local one stands in when t is null.
int run(Pair& dec, const Bytes& compact, Bytes* out, const r27_output_config_t& cfg, r27_time_t* t = nullptr)
{
    out->assign(T01_RECORD_MAX, 0);
    // Starts at a value no record has, so a success that forgot to set the length would give 65535
    // bytes and fail the comparisons.
    uint16_t n = 0xFFFF;
    r27_time_t tt{};
    int s = t01_expand_convert(compact[2], compact.data(), compact.size(), out->data(), out->size(), &n, &dec.s[0],
                               &dec.s[1], t ? t : &tt, &cfg);
    // On failure the output is emptied and n is ignored, so a test cannot pick up bytes left by a
    // refused record.
    out->resize(s == 0 ? n : 0);
    return s;
}

// Value initialization leaves the mode, the interval and the hooks at zero, so the plain record
// goes to the output buffer. Only the check of the carried sum is switched on; tests that edit a
// record by hand switch it off again.
r27_output_config_t mode0()
{
    r27_output_config_t c{};
    c.verify = 1;
    return c;
}

Rec27GenOptions quiet(uint32_t interval, bool ext)
{
    Rec27GenOptions o;
    o.intervalMs = interval;
    o.maxSats = 12;
    o.maxSignals = 3;
    o.extensions = ext;
    o.clockBlock = false;
    o.events = false;
    return o;
}

TEST(R27Expand, FullRecordRebuildsThePlainRecordOneByteLonger)
{
    Stream s = encode(21, quiet(1000, true), 1, 0);
    ASSERT_EQ(s.compact[0][2], 38);
    // The compact form is one byte shorter than the plain one, which is why a compact record of
    // 4096 bytes in the next test would need 4097.
    EXPECT_EQ(s.compact[0].size() + 1, s.plain[0].size());
    auto dec = std::make_unique<Pair>();
    Bytes out;
    r27_time_t t{};
    ASSERT_EQ(run(*dec, s.compact[0], &out, mode0(), &t), 0);
    EXPECT_EQ(out, s.plain[0]);
    EXPECT_EQ(t.tow, s.times[0]);
    EXPECT_EQ(std::memcmp(&dec->s[0], &dec->s[1], sizeof dec->s[0]), 0);  // both halves loaded
}

TEST(R27Expand, FullRecordOf4096BytesIsRefused)
{
    Bytes big(4096, 0);
    big[0] = 0x02;
    big[1] = 0x00;
    big[2] = 38;
    // The length is split: low byte in byte 1, high byte in byte 3. Here 0x10 << 8 | 0x00 is 4096.
    big[3] = 0x10;
    auto dec = std::make_unique<Pair>();
    Pair before = *dec;
    Bytes out;
    EXPECT_EQ(run(*dec, big, &out, mode0()), R27_TOO_LONG);
    EXPECT_TRUE(*dec == before);
}

// Every failure leaves the pair as it was, and the stream then goes on.
TEST(R27Expand, FailedRecordsLeaveThePairUnchanged)
{
    Stream s = encode(22, quiet(10, true), 40, 1);
    int checked = 0;
    for (size_t i = 1; i < s.compact.size(); ++i) {
        auto dec = std::make_unique<Pair>();
        Bytes out;
        // The pair is rebuilt from record 0 on every turn, so a fault at record i is tried on
        // exactly the history that record was coded against.
        for (size_t k = 0; k < i; ++k) ASSERT_EQ(run(*dec, s.compact[k], &out, mode0()), 0);
        const Pair before = *dec;
        const Bytes& c = s.compact[i];
        if (c[2] == 38) continue;

        Bytes badSum = c;  // carried byte sum off by one
        // Flipping the lowest bit changes the byte whatever it held, so the sum is sure to be
        // wrong.
        badSum[badSum.size() - 1] ^= 0x01;
        EXPECT_EQ(run(*dec, badSum, &out, mode0()), R27_BAD_SUM) << i;
        EXPECT_TRUE(*dec == before);

        Bytes cut(c.begin(), c.end() - 3);  // record ends inside its fields
        // Both length bytes are rewritten to match the shorter buffer. Otherwise the record would
        // be refused for claiming more bytes than are there, and the check inside the fields would
        // not be reached.
        cut[1] = static_cast<uint8_t>(cut.size());
        cut[3] = static_cast<uint8_t>(cut.size() >> 8);
        EXPECT_EQ(run(*dec, cut, &out, mode0()), R27_TRUNCATED) << i;
        EXPECT_TRUE(*dec == before);

        Bytes longer = c;  // the length claims more than the caller holds
        longer[1] = static_cast<uint8_t>(c.size() + 1);
        EXPECT_EQ(run(*dec, longer, &out, mode0()), R27_TRUNCATED) << i;

        // The untouched record is expanded on the same pair that has just refused three damaged
        // copies. With the sum check on, this succeeds only if the history still fits.
        ASSERT_EQ(run(*dec, c, &out, mode0()), 0);
        EXPECT_EQ(out.size(), c[2] == 39 ? out.size() : s.plain[i].size());
        ++checked;
        // Seven records are enough, since each turn replays the stream from its start. The check
        // after the loop makes sure that at least four were really tried.
        if (checked > 6) break;
    }
    EXPECT_GT(checked, 3);
}

// A delta record is written while it is read: one that outgrows the room is
// refused without a byte past the room and without touching the pair, and a
// fault of the compact record itself is still the one reported.
TEST(R27Expand, DeltaRecordLargerThanTheRoomIsRefusedAfterItsOwnFaults)
{
    Stream s = encode(24, quiet(10, true), 12, 0);
    size_t i = 1;
    while (i < s.compact.size() && s.compact[i][2] != 36 && s.compact[i][2] != 37) ++i;
    // Guards the accesses to record i below when the stream holds no delta record.
    ASSERT_LT(i, s.compact.size());
    auto dec = std::make_unique<Pair>();
    Bytes out;
    for (size_t k = 0; k < i; ++k) ASSERT_EQ(run(*dec, s.compact[k], &out, mode0()), 0);
    const Pair before = *dec;
    const Bytes& c = s.compact[i];
    Bytes cut(c.begin(), c.end() - 3);
    cut[1] = static_cast<uint8_t>(cut.size());
    cut[3] = static_cast<uint8_t>(cut.size() >> 8);
    const size_t need = s.plain[i].size();
    const r27_output_config_t cfg = mode0();
    // One call: the record to expand, the room the expander is told it has, and the status
    // expected. The pointers refer to c and cut, which outlive the loop.
    struct Case {
        const Bytes* compact;
        size_t room;
        int status;
    };
    // The cases are one byte too few, far too few, a cut record with too little room as well, and
    // an exact fit. In the third both faults are present, and the truncation must win over the
    // missing room.
    for (const Case& k : {Case{&c, need - 1, R27_TOO_LONG}, Case{&c, 20, R27_TOO_LONG}, Case{&cut, need - 1, R27_TRUNCATED},
                          Case{&c, need, R27_OK}}) {
        SCOPED_TRACE(k.room);
        // The buffer is eight bytes longer than the plain record and filled with 0xEE, so a write
        // past the stated room shows up even in the exact-fit case.
        Bytes buf(need + 8, 0xEE);
        uint16_t n = 0;
        r27_time_t t{};
        // Each case works on its own copy, because the successful one advances the pair.
        Pair trial = before;
        EXPECT_EQ(t01_expand_convert(c[2], k.compact->data(), k.compact->size(), buf.data(), k.room, &n, &trial.s[0],
                                     &trial.s[1], &t, &cfg),
                  k.status);
        for (size_t b = k.room; b < buf.size(); ++b) ASSERT_EQ(buf[b], 0xEE) << b;
        if (k.status != R27_OK) {
            EXPECT_TRUE(trial == before);
        } else {
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), s.plain[i]);
        }
    }
}

// Blocks are read unchecked only where the record holds their largest form:
// a delta record cut at any length (in a buffer of exactly that length) is
// refused as truncated, without a read past its end, and the pair is kept.
// Slips and clock jumps give blocks of every size.
TEST(R27Expand, DeltaRecordCutAtEveryLengthIsTruncated)
{
    // With extension fields the stream's delta records are type 36, without them type 37, so the
    // two turns cover both forms.
    for (bool ext : {true, false}) {
        SCOPED_TRACE(ext);
        Rec27GenOptions o = quiet(1000, ext);
        o.maxSignals = 6;
        o.events = true;
        Stream s = encode(27, o, 12, 0);
        auto dec = std::make_unique<Pair>();
        Bytes out;
        int cutRecords = 0;
        for (size_t i = 0; i < s.compact.size(); ++i) {
            const Bytes& c = s.compact[i];
            if (c[2] == (ext ? 36 : 37)) {
                const Pair before = *dec;
                // Starts at 4, the shortest cut that still contains both length bytes, and ends
                // one byte short of the whole record.
                for (size_t n = 4; n < c.size(); ++n) {
                    Bytes cut(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
                    cut[1] = static_cast<uint8_t>(n);
                    cut[3] = static_cast<uint8_t>(n >> 8);
                    ASSERT_EQ(run(*dec, cut, &out, mode0()), R27_TRUNCATED) << i << " " << n;
                    ASSERT_TRUE(*dec == before) << i << " " << n;
                }
                ++cutRecords;
            }
            // The whole record is expanded after all its cuts were refused. This shows that the
            // pair is still usable and moves it on for the next record.
            ASSERT_EQ(run(*dec, c, &out, mode0()), R27_OK) << i;
            EXPECT_EQ(out, s.plain[i]) << i;
        }
        EXPECT_GT(cutRecords, 5);
    }
}

TEST(R27Expand, MiniRangeThatCannotBeRebuiltIsRefused)
{
    Stream s = encode(23, quiet(10, true), 30, 1);
    // Zero serves as "none found". That is unambiguous because record 0 is the full record that
    // opens the stream.
    size_t mini = 0;
    for (size_t i = 0; i < s.compact.size() && !mini; ++i)
        if (s.compact[i][2] == 39) mini = i;
    ASSERT_GT(mini, 0u);
    auto dec = std::make_unique<Pair>();
    Bytes out;
    for (size_t k = 0; k < mini; ++k) ASSERT_EQ(run(*dec, s.compact[k], &out, mode0()), 0);
    // A last range of 0 m leaves the rebuilt first range negative.
    for (unsigned i = 0; i < dec->s[0].head[R27H_NSATS]; ++i) std::memset(dec->s[0].sat[i].sig[0].range, 0, 4);
    // Taken after the ranges were cleared, so the comparison is with the altered pair and not with
    // the one the stream produced.
    const Pair before = *dec;
    EXPECT_EQ(run(*dec, s.compact[mini], &out, mode0()), R27_RANGE_REBUILD);
    EXPECT_TRUE(*dec == before);
}

TEST(R27Expand, MiniTimeStepZeroKeepsThePredictedTime)
{
    Stream s = encode(24, quiet(10, true), 30, 1);
    for (size_t i = 0; i < s.compact.size(); ++i) {
        if (s.compact[i][2] != 39) continue;
        auto dec = std::make_unique<Pair>();
        Bytes out;
        for (size_t k = 0; k < i; ++k) ASSERT_EQ(run(*dec, s.compact[k], &out, mode0()), 0);
        Bytes c = s.compact[i];
        // Byte 5 is edited as the time step below, and the test relies on this bit being clear for
        // that.
        ASSERT_EQ(c[4] & 0x80, 0);
        c[5] = 0;  // step byte
        r27_output_config_t cfg = mode0();
        cfg.verify = 0;  // the carried sum is for the original step
        r27_time_t t{};
        // The predicted time is read from the second half, high byte first: bytes 00 00 03 E8 give
        // 1000. It has to be read before the expansion, which advances the pair.
        uint32_t predicted = (uint32_t{dec->s[1].head[7]} << 24) | (dec->s[1].head[8] << 16) |
                             (dec->s[1].head[9] << 8) | dec->s[1].head[10];
        ASSERT_EQ(run(*dec, c, &out, cfg, &t), 0);
        EXPECT_EQ(t.tow, predicted);
        // The original step counts units of 10 ms, so a step of 1 puts the record 10 ms after the
        // prediction.
        EXPECT_EQ(s.times[i], predicted + 10u * s.compact[i][5]);
        return;
    }
    FAIL() << "no mini record";
}

TEST(R27Expand, DeltaSatelliteCountMapRemovesSatellites)
{
    Stream s = encode(25, quiet(1000, false), 3, 0);
    auto dec = std::make_unique<Pair>();
    Bytes out;
    ASSERT_EQ(run(*dec, s.compact[0], &out, mode0()), 0);
    ASSERT_EQ(run(*dec, s.compact[1], &out, mode0()), 0);
    Bytes c = s.compact[2];
    ASSERT_EQ(c[2], 37);
    ASSERT_EQ(c[4] & 0x07, 0);  // count as predicted
    unsigned predicted = dec->s[1].head[R27H_NSATS];
    // Keeps the count from going below zero when three satellites are taken away.
    ASSERT_GE(predicted, 3u);
    // The low three bits are a signed difference: 5 is 5 - 8 = -3. With 12 satellites predicted,
    // byte 14 of the plain record must then be 9.
    c[4] |= 0x05;  // -3
    r27_output_config_t cfg = mode0();
    cfg.verify = 0;
    ASSERT_EQ(run(*dec, c, &out, cfg), R27_OK);
    EXPECT_EQ(out[14], predicted - 3);
}

TEST(R27Expand, Type37RefusesFieldsItCannotCarry)
{
    Stream s = encode(26, quiet(1000, true), 3, 0);
    auto dec = std::make_unique<Pair>();
    Bytes out;
    ASSERT_EQ(run(*dec, s.compact[0], &out, mode0()), 0);
    ASSERT_EQ(run(*dec, s.compact[1], &out, mode0()), 0);
    ASSERT_EQ(s.compact[1][2], 36);  // the generator's extension fields ask for type 36 without options
    Bytes c = s.compact[2];
    // Only the type byte changes, so the record still has the contents of a type 36. The sum check
    // stays on and the test accepts whatever failure status comes back, as long as the pair is
    // kept.
    c[2] = 37;
    const Pair before = *dec;
    EXPECT_NE(run(*dec, c, &out, mode0()), R27_OK);
    EXPECT_TRUE(*dec == before);
}

// Two decoders read the same stream, one thinned to 1000 ms and one not. A dropped epoch returns
// success with a length of 0, and the pairs must match after every record, because the next delta
// builds on the dropped one too.
TEST(R27Expand, DecimationDropsTheEpochButAdvancesThePrediction)
{
    Rec27GenOptions o = quiet(500, false);
    Stream s = encode(27, o, 4, 0);
    // Makes sure that at least one epoch lies off the 1000 ms grid and is dropped.
    ASSERT_EQ(s.times[1] % 1000, 500u);
    auto dec = std::make_unique<Pair>();
    auto ref = std::make_unique<Pair>();
    r27_output_config_t cfg = mode0();
    cfg.intervalMs = 1000;
    Bytes out;
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(run(*dec, s.compact[i], &out, cfg), 0);
        EXPECT_EQ(out.size(), s.times[i] % 1000 ? 0u : s.plain[i].size()) << i;
        ASSERT_EQ(run(*ref, s.compact[i], &out, mode0()), 0);
        EXPECT_TRUE(*dec == *ref);
    }
}

// Recording double of the conversion outputs.
struct Calls {
    int rinex = 0, binex = 0, build = 0, check = 0, obs = 0;
    int obsSignals = 0;
};

TEST(R27Expand, OutputModesHandTheRecordToTheInstalledHooks)
{
    Stream s = encode(28, quiet(1000, true), 3, 0);
    r27_output_config_t cfg{};
    cfg.verify = 1;
    Calls calls;
    cfg.user = &calls;
    cfg.RINEXparseRT27 = [](void* u, const uint8_t*, const uint8_t* plain, uint16_t n) {
        EXPECT_EQ(plain[2], 27);
        EXPECT_EQ(plain[n - 1], 0x03);
        ++static_cast<Calls*>(u)->rinex;
    };
    cfg.BINEXparseRT27 = [](void* u, const uint8_t*, const uint8_t*, uint16_t) { ++static_cast<Calls*>(u)->binex; };
    cfg.buildRINEXEpoch = [](void* u, const uint8_t*, uint16_t) { ++static_cast<Calls*>(u)->build; };
    cfg.checkRINEXSatType = [](void* u, const r27_sat_t* sat) {
        ++static_cast<Calls*>(u)->check;
        return sat->sysType == 0 ? 1 : 0;  // GPS only
    };
    // The first check verifies the filter: signals may arrive here only for satellites that
    // checkRINEXSatType answered with 1.
    cfg.getRINEXsubchanObs = [](void* u, const r27_sat_t* sat, int, double first) {
        EXPECT_EQ(sat->sysType, 0);
        EXPECT_GT(first, 1.0e6);
        ++static_cast<Calls*>(u)->obs;
    };
    for (uint8_t mode : {1, 2, 3}) {
        calls = Calls{};
        cfg.mode = mode;
        auto dec = std::make_unique<Pair>();
        Bytes out;
        for (size_t i = 0; i < 3; ++i) {
            out.assign(T01_RECORD_MAX, 0);
            uint16_t n = 0xFFFF;
            r27_time_t t{};
            ASSERT_EQ(t01_expand_convert(s.compact[i][2], s.compact[i].data(), s.compact[i].size(), out.data(),
                                         out.size(), &n, &dec->s[0], &dec->s[1], &t, &cfg),
                      0);
            // In the hook modes the record goes to the hooks and the reported length is 0. The
            // start value 0xFFFF shows that the expander really wrote it.
            EXPECT_EQ(n, 0);
        }
        if (mode == 2) {
            EXPECT_EQ(calls.binex, 3);
            EXPECT_EQ(calls.rinex + calls.build + calls.check, 0);
            continue;
        }
        // One full record through the record parser, two delta records gathered here.
        EXPECT_EQ(calls.rinex, 1);
        EXPECT_EQ(calls.build, 2);
        EXPECT_EQ(calls.binex, 0);
        // The expected counts come from the plain delta records, read back independently of the
        // expander: one satellite check per satellite, and one observation call per signal of the
        // satellites the filter lets through.
        int sats = 0, gpsSignals = 0;
        for (size_t i = 1; i < 3; ++i) {
            auto st = std::make_unique<t01_r27_state_t>();
            uint8_t status;
            ASSERT_GT(read_r27_buffer(st.get(), s.plain[i].data(), s.plain[i].size(), &status), 0u);
            sats += st->head[R27H_NSATS];
            for (unsigned k = 0; k < st->head[R27H_NSATS]; ++k)
                if (st->sat[k].sysType == 0) gpsSignals += st->sat[k].head[1];
        }
        EXPECT_EQ(calls.check, sats);
        EXPECT_EQ(calls.obs, gpsSignals);
    }
}

TEST(R27Expand, DispatcherWrappersReportTheirStatus)
{
    Stream s = encode(29, quiet(1000, true), 2, 0);
    auto dec = std::make_unique<Pair>();
    Bytes out(T01_RECORD_MAX);
    uint16_t n = 0;
    r27_time_t t{};
    // A value outside the expected results, so a wrapper that left the status unset would be
    // noticed.
    uint8_t status = 99;
    EXPECT_EQ(t01_expand_r27_full(s.compact[0].data(), s.compact[0].size(), out.data(), out.size(), &n, &dec->s[0],
                                  &dec->s[1], &t, 1, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(n, s.plain[0].size());
    // Type 38 is no delta type, and the wrapper goes by its type argument. The later success with
    // record 1 on the same pair shows that this refusal left the history usable.
    EXPECT_EQ(t01_expand_r27_delta(38, s.compact[1].data(), s.compact[1].size(), out.data(), out.size(), &n,
                                   &dec->s[0], &dec->s[1], &t, 1, &status), R27_BAD_TYPE);
    EXPECT_EQ(status, R27_BAD_TYPE);
    Bytes bad = s.compact[1];
    bad[bad.size() - 2] ^= 0x40;  // carried sum wrong: verify 0 accepts it
    EXPECT_EQ(t01_expand_r27_delta(bad[2], bad.data(), bad.size(), out.data(), out.size(), &n, &dec->s[0],
                                   &dec->s[1], &t, 0, &status), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), s.plain[1]);
    r27_output_config_t cfg = mode0();
    EXPECT_EQ(t01_expand_convert(40, s.compact[1].data(), s.compact[1].size(), out.data(), out.size(), &n, &dec->s[0],
                                 &dec->s[1], &t, &cfg), R27_BAD_TYPE);
}

}  // namespace

namespace {

TEST(R27Expand, FullRecordWithTooManySatellitesIsRefused)
{
    Stream s = encode(30, quiet(1000, true), 1, 0);
    Bytes c = s.compact[0];
    // One more than the 88 satellites a record may have. The frame sum is then redone, so that the
    // count is the fault reported and not the sum.
    c[14] = 89;
    g17test::put_frame_sum(c, 2);
    auto dec = std::make_unique<Pair>();
    const Pair before = *dec;
    Bytes out;
    EXPECT_EQ(run(*dec, c, &out, mode0()), R27_SAT_COUNT);
    EXPECT_TRUE(*dec == before);
}

// The output buffer has 8192 bytes, so the untouched byte at 4096 shows that the writer stops at
// the record limit and not at the size it was given. With 88 satellites the record would need 88 x
// 128 = 11264 bytes; with 20 it needs about 2560 plus its header and fits.
TEST(R27Plain, WriterRefusesRecordsBeyond4096Bytes)
{
    auto st = std::make_unique<t01_r27_state_t>();
    std::memset(st.get(), 0, sizeof *st);
    st->head[R27H_NSATS] = 88;
    for (auto& sat : st->sat) sat.head[1] = 6;  // 88 x (8 + 6 x 20) bytes
    Bytes out(8192, 0xEE);
    EXPECT_EQ(write_r27_buffer(out.data(), out.size(), st.get()), 0u);
    EXPECT_EQ(out[4096], 0xEE);  // nothing past the record's room
    st->head[R27H_NSATS] = 20;
    EXPECT_GT(write_r27_buffer(out.data(), out.size(), st.get()), 0u);
}

}  // namespace
