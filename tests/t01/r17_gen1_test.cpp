#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/frame_build.h"
#include "common/rec17_gen.h"
#include "t01/r17_gen1.h"

namespace {

using g17test::Bytes;
using g17test::Rec17Epoch;
using g17test::Rec17Sv;

using State = g17test::R17State;

Bytes compress(State& st, const Bytes& plain)
{
    Bytes out(600);
    if (!compress_r17(st.get(), plain.data(), plain.size(), out.data(), out.size())) return {};
    out.resize(out[1] + (out[2] == 74 ? 256u : 0u));
    return out;
}

// Expands into a separate 4 KiB buffer; empty on failure with the status kept.
Bytes expand(State& st, const Bytes& in, uint8_t* status, int verify = 1)
{
    Bytes out(4096);
    if (!expand_r17(st.get(), in.data(), in.size(), out.data(), out.size(), status, verify)) return {};
    out.resize(out[1] + (out[2] == 117 ? 256u : 0u));
    return out;
}

// Loads both sides with the plain record `first`: the compressor's state by
// compress_r17_force_original, the expander's by expand_r17_original of the
// original form that call made.
::testing::AssertionResult start_both(State& cst, State& est, const Bytes& first)
{
    Bytes rec = first;
    if (compress_r17_force_original(cst.get(), rec.data(), rec.size()) != 1)
        return ::testing::AssertionFailure() << "compress_r17_force_original refused the record";
    uint8_t status = 0;
    Bytes out(1024);
    if (expand_r17_original(est.get(), rec.data(), rec.size(), out.data(), out.size(), &status, 1) != 1)
        return ::testing::AssertionFailure() << "expand_r17_original: status " << int(status);
    return ::testing::AssertionSuccess();
}

// Appends the plain record's byte sum and ETX to a hand-built compressed record
// and sets its length byte.
Bytes finish(Bytes body, const Bytes& plain)
{
    body.push_back(plain[plain.size() - 3]);
    body.push_back(plain[plain.size() - 2]);
    body.push_back(0x03);
    body[1] = static_cast<uint8_t>(body.size() & 0xFF);
    return body;
}

// ---------------------------------------------------------------- goldens

TEST(R17Gen1, NoSatellitesRebuildsThirteenBytes)
{
    Rec17Epoch e;
    e.time = 0x01020304;
    e.clock = 0x0A0B0C;
    const Bytes plain = g17test::build_rec17(e);
    ASSERT_EQ(plain.size(), 13u);
    // Header: time and clock whole (maps 3), flags unchanged (mode 1).
    const Bytes wire = finish({0x02, 0, 66, 0x79, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C}, plain);

    State st;
    uint8_t status = 9;
    EXPECT_EQ(expand(st, wire, &status), plain);
    EXPECT_EQ(status, 0);

    State cst;
    EXPECT_EQ(compress(cst, plain), wire);
}

// One satellite from a fresh state, each field in a different encoding.
TEST(R17Gen1, DifferenceEncodingsGolden)
{
    Rec17Epoch e;
    e.time = 0x80;      // 2-byte difference: the top bit needs a sign byte
    e.clock = 0x05;     // 1 byte
    Rec17Sv s;
    s.id = 7;
    s.cflags1 = 0xFB;   // 0xD8 | 0x21 | 0x02: L2, flags mode 3 rebuilds it
    s.cflags2 = 4;
    s.el = 1;           // step +1
    s.az = 200;         // whole
    s.snr = 5;          // step +5
    s.l1_range = 0;     // unchanged: one byte of 0
    s.l1_phase = 0xFFFFFFFFFFFF;  // whole (as unsigned far from the prediction)
    s.doppler = 1;
    s.l2_snr = 0;       // unchanged
    s.l2_phase = 0x100;
    s.l2_range = 5;
    e.svs = {s};
    const Bytes plain = g17test::build_rec17(e);

    const Bytes wire = finish({0x02, 0, 66,
                               0xCB,                  // list, time map 2, clock map 1, flags mode 3
                               0x00, 0x80, 0x05,      // time, clock
                               0x01, 0x07,            // the list
                               0x65, 200,             // eas: el +1, az whole, snr +5; az
                               0xBD,                  // L1 map: cflags bit 1, range 1, phase 7, Doppler 1
                               0x00,                  // range
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // phase
                               0x01,                  // Doppler
                               0xC0,                  // flags code
                               0x05,                  // L2 map: snr equal, phase 2, range term 1
                               0x01, 0x00, 0x05},
                              plain);
    State cst;
    EXPECT_EQ(compress(cst, plain), wire);
    State est;
    uint8_t status = 9;
    EXPECT_EQ(expand(est, wire, &status), plain);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::memcmp(&cst->last, &est->last, sizeof(r17_l1)), 0);

    // The same record again: everything is predicted, the list and flags are
    // unchanged (flags mode 1), the range is one zero byte.
    e.time = 0x100;  // prediction 2*0x80 - 0
    e.clock = 0x0A;
    const Bytes again = g17test::build_rec17(e);
    const Bytes wire2 = compress(cst, again);
    ASSERT_FALSE(wire2.empty());
    EXPECT_EQ(wire2[3], 0x01);
    EXPECT_EQ(expand(est, wire2, &status), again);
}

TEST(R17Gen1, LongRecordsUseTypes117And74)
{
    g17test::Rec17GenOptions o;
    o.seed = 5;
    o.max_svs = 17;
    o.mode3_flags_only = true;
    g17test::Rec17Generator gen(o);
    Rec17Epoch e;
    do e = gen.next();
    while (g17test::rec17_length(e) < 300);
    const Bytes plain = g17test::build_rec17(e);
    ASSERT_EQ(plain[2], 117);

    State cst, est;
    const Bytes wire = compress(cst, plain);
    ASSERT_FALSE(wire.empty());
    EXPECT_GE(wire.size(), 256u);
    EXPECT_EQ(wire[2], 74);
    EXPECT_EQ(wire[1], (wire.size() - 256) & 0xFF);
    uint8_t status = 9;
    EXPECT_EQ(expand(est, wire, &status), plain);
    EXPECT_EQ(status, 0);
}

// ---------------------------------------------------------------- round trips

struct Trip {
    uint32_t seed;
    unsigned max_svs;
    bool l2;
    bool mode3_only;
    unsigned original_every;  // 0: only the first record in original form
};

class R17Gen1RoundTrip : public ::testing::TestWithParam<Trip> {};

// Every record of a long sequence comes back byte for byte, through original
// and compressed forms, with expansion in place every other record; the two
// ends' last records agree after each.
TEST_P(R17Gen1RoundTrip, ReproducesEveryRecord)
{
    const Trip t = GetParam();
    g17test::Rec17GenOptions o;
    o.seed = t.seed;
    o.max_svs = t.max_svs;
    o.l2 = t.l2;
    o.mode3_flags_only = t.mode3_only;
    const std::vector<Bytes> seq = g17test::generate_rec17_sequence(o, 1500);

    State cst, est;
    size_t lists = 0, modes[4] = {}, big = 0;
    for (size_t k = 0; k < seq.size(); ++k) {
        const Bytes& plain = seq[k];
        Bytes buf(1024);
        uint8_t status = 9;
        int ok;
        if (k == 0 || (t.original_every && k % t.original_every == 0)) {
            Bytes orig = plain;
            ASSERT_EQ(compress_r17_force_original(cst.get(), orig.data(), orig.size()), 1);
            EXPECT_EQ(orig[2], plain[2] == 117 ? 75 : 67);
            std::copy(orig.begin(), orig.end(), buf.begin());
            ok = expand_r17_original(est.get(), buf.data(), orig.size(), buf.data(), buf.size(), &status, 1);
        } else {
            const Bytes wire = compress(cst, plain);
            ASSERT_FALSE(wire.empty()) << "epoch " << k << " status " << int(compress_r17_error());
            lists += (wire[3] & 0x80) != 0;
            ++modes[wire[3] & 3];
            if (k % 2) {
                std::copy(wire.begin(), wire.end(), buf.begin());
                ok = expand_r17(est.get(), buf.data(), buf.size(), buf.data(), buf.size(), &status, 1);
            } else {
                ok = expand_r17(est.get(), wire.data(), wire.size(), buf.data(), buf.size(), &status, 1);
            }
        }
        big += plain[2] == 117;
        ASSERT_EQ(ok, 1) << "epoch " << k << " status " << int(status);
        buf.resize(plain.size());
        ASSERT_EQ(buf, plain) << "epoch " << k;
        ASSERT_EQ(std::memcmp(&cst->last, &est->last, sizeof(r17_l1)), 0) << "epoch " << k;
    }
    // The sequence exercised what it is for.
    EXPECT_GT(lists, 20u);
    EXPECT_GT(modes[1], 20u);
    EXPECT_GT(modes[3], 20u);
    if (!t.mode3_only) {
        EXPECT_GT(modes[0], 20u);
    }
    if (t.max_svs >= 12 && t.l2) {
        EXPECT_GT(big, 0u);
    }
    EXPECT_EQ(modes[2], 0u);
}

INSTANTIATE_TEST_SUITE_P(Sequences, R17Gen1RoundTrip,
                         ::testing::Values(Trip{1, 12, true, false, 0}, Trip{2, 17, true, false, 200},
                                           Trip{3, 24, false, false, 0}, Trip{4, 6, true, true, 50},
                                           Trip{5, 88, true, false, 0}));

// ---------------------------------------------------------------- faults and edges

Rec17Sv plain_sv(uint8_t id, uint8_t cf1, uint8_t cf2, uint8_t snr)
{
    Rec17Sv s;
    s.id = id;
    s.cflags1 = cf1;
    s.cflags2 = cf2;
    s.el = 30;
    s.az = 40;
    s.snr = snr;
    s.l1_range = 1000u * id;
    s.l1_phase = 5000u * id;
    s.doppler = 7;
    if (cf1 & 1) {
        s.l2_snr = 33;
        s.l2_phase = 4000u * id;
        s.l2_range = 12;
    }
    return s;
}

// Flags mode 3 is used only where the expander rebuilds both bytes exactly.
TEST(R17Gen1, FlagsMode3OnlyWhenItRebuildsTheBytes)
{
    struct Case {
        uint8_t cf1, cf2;
        unsigned mode;
    };
    const Case cases[] = {
        {0xFB, 4, 3}, {0xFD, 4, 3}, {0x21, 4, 3}, {0x25, 4, 3}, {0xDA, 0, 3}, {0x00, 0, 3},
        {0x02, 0, 0},  // bit 1 without 0xD8: the code would clear it
        {0xDC, 0, 0},  // 0x04 without 0x21
        {0xD8, 4, 0},  // second byte 4 without 0x21
        {0xD9, 0, 0},  // L2 bit without 0x20
        {0x7B, 4, 0},  // part of 0xD8
    };
    for (const Case& c : cases) {
        Rec17Epoch e;
        e.time = 1000;
        e.svs = {plain_sv(3, 0xD8, 0, 40)};
        State cst, est;
        ASSERT_TRUE(start_both(cst, est, g17test::build_rec17(e)));
        uint8_t status;

        e.time = 2000;
        e.svs = {plain_sv(3, c.cf1, c.cf2, 40)};
        const Bytes plain = g17test::build_rec17(e);
        const Bytes wire = compress(cst, plain);
        ASSERT_FALSE(wire.empty());
        EXPECT_EQ(wire[3] & 3, c.mode) << std::hex << int(c.cf1) << "/" << int(c.cf2);
        EXPECT_EQ(expand(est, wire, &status), plain) << std::hex << int(c.cf1) << "/" << int(c.cf2);
    }
}

// A satellite with snr 0 drops out of the list a record without one implies,
// so the compressor sends the list again.
TEST(R17Gen1, SnrZeroForcesAListAndDropsOutOfTheImpliedOne)
{
    Rec17Epoch e;
    e.time = 1000;
    e.svs = {plain_sv(1, 0xD8, 0, 40), plain_sv(2, 0xD8, 0, 0), plain_sv(3, 0xD8, 0, 40)};
    State cst, est;
    Bytes first = g17test::build_rec17(e);
    ASSERT_EQ(compress_r17_force_original(cst.get(), first.data(), first.size()), 1);
    uint8_t status;
    Bytes out(600);
    ASSERT_EQ(expand_r17_original(est.get(), first.data(), first.size(), out.data(), out.size(), &status, 1), 1);

    // The same satellites again: the list goes on the wire.
    e.time = 2000;
    e.svs[1].snr = 12;
    const Bytes plain = g17test::build_rec17(e);
    const Bytes wire = compress(cst, plain);
    ASSERT_FALSE(wire.empty());
    EXPECT_TRUE(wire[3] & 0x80);
    EXPECT_EQ(expand(est, wire, &status), plain);

    // A record without a list after one holding snr 0: two satellites, ids 1
    // and 3, decoded against slots 0 and 1. Every field is taken from the
    // state (flags mode 1, range difference 0), verify off.
    State st;
    ASSERT_EQ(expand_r17_original(st.get(), first.data(), first.size(), out.data(), out.size(), &status, 1), 1);
    const Bytes nolist = {0x02, 13, 66, 0x01, 0x00, 0x20, 0x00, 0x00, 0x20, 0x00, 0, 0, 0x03};
    const Bytes rebuilt = expand(st, nolist, &status, 0);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(rebuilt.size(), 13u + 2 * 20);
    EXPECT_EQ(rebuilt[10], 1);
    EXPECT_EQ(rebuilt[30], 3);
    EXPECT_EQ(rebuilt[30 + 5], 0);  // slot 1's snr: satellite 2's history
    EXPECT_EQ(g17test::frame_sum(rebuilt.data(), rebuilt.size() - 3), (rebuilt[rebuilt.size() - 3] << 8) | rebuilt[rebuilt.size() - 2]);
}

TEST(R17Gen1, UnverifiedExpansionWritesItsOwnSum)
{
    Rec17Epoch e;
    e.time = 77;
    e.svs = {plain_sv(9, 0xFB, 4, 20)};
    const Bytes plain = g17test::build_rec17(e);
    State cst;
    Bytes wire = compress(cst, plain);
    wire[wire.size() - 3] ^= 0x55;
    wire.back() = 0x7E;

    State a, b;
    uint8_t status = 0;
    EXPECT_TRUE(expand(a, wire, &status, 1).empty());
    EXPECT_EQ(status, R17_BAD_ETX);
    wire.back() = 0x03;
    EXPECT_TRUE(expand(a, wire, &status, 1).empty());
    EXPECT_EQ(status, R17_BAD_CHECKSUM);
    wire.back() = 0x7E;
    EXPECT_EQ(expand(b, wire, &status, 0), plain);
    EXPECT_EQ(status, 0);
}

// A failed record changes neither the shared buffer nor the state, also when
// it carried a new satellite list.
TEST(R17Gen1, FailedInPlaceExpansionRestoresBufferAndState)
{
    g17test::Rec17GenOptions o;
    o.seed = 11;
    o.reorder_percent = 60;
    const std::vector<Bytes> seq = g17test::generate_rec17_sequence(o, 40);
    State cst, est;
    uint8_t status;
    ASSERT_TRUE(start_both(cst, est, seq[0]));
    size_t failed_lists = 0;
    for (size_t k = 1; k < seq.size(); ++k) {
        const Bytes wire = compress(cst, seq[k]);
        ASSERT_FALSE(wire.empty());
        // A corrupted copy first: refused, nothing changed.
        Bytes buf(1024);
        std::copy(wire.begin(), wire.end(), buf.begin());
        buf[wire.size() - 2] ^= 0x01;
        const Bytes before_buf = buf;
        const Bytes before_state = est.bytes();
        EXPECT_EQ(expand_r17(est.get(), buf.data(), buf.size(), buf.data(), buf.size(), &status, 1), 0);
        EXPECT_EQ(status, R17_BAD_CHECKSUM);
        EXPECT_EQ(buf, before_buf);
        EXPECT_EQ(est.bytes(), before_state);
        failed_lists += (wire[3] & 0x80) != 0;
        // Then the record itself still decodes.
        EXPECT_EQ(expand(est, wire, &status), seq[k]) << "epoch " << k;
    }
    EXPECT_GT(failed_lists, 3u);
}

TEST(R17Gen1, ExpansionStatuses)
{
    Rec17Epoch e;
    e.time = 1;
    e.svs = {plain_sv(4, 0xD8, 0, 30)};
    const Bytes plain = g17test::build_rec17(e);
    State cst;
    const Bytes good = compress(cst, plain);
    ASSERT_FALSE(good.empty());

    // 25 satellites that rebuild to 513 bytes, all taken from the (zero) state.
    const Bytes many = g17test::rec17_list_only(25);

    Bytes over88 = {0x02, 0, 66, 0x81, 89};
    over88.resize(over88.size() + 89 + 3, 1);
    over88[1] = static_cast<uint8_t>(over88.size());
    over88.back() = 0x03;

    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        Bytes in;
        int verify;
        size_t out_room;
        uint8_t status;
    };
    const Case cases[] = {
        {"not STX", with([](Bytes& b) { b[0] = 0x04; }), 1, 4096, R17_BAD_STX},
        {"wrong type", with([](Bytes& b) { b[2] = 68; }), 1, 4096, R17_BAD_TYPE},
        {"no ETX", with([](Bytes& b) { b.back() = 0; }), 1, 4096, R17_BAD_ETX},
        {"extra byte", with([](Bytes& b) { b.insert(b.end() - 3, 0); b[1] += 1; }), 1, 4096, R17_BAD_LENGTH},
        {"one byte short", with([](Bytes& b) { b.erase(b.end() - 4); b[1] -= 1; }), 1, 4096, R17_BAD_LENGTH},
        {"length beyond input, verify", with([](Bytes& b) { b[1] += 10; }), 1, 4096, R17_BAD_ETX},
        {"length beyond input", with([](Bytes& b) { b[1] += 10; }), 0, 4096, R17_BAD_LENGTH},
        {"length below a record", with([](Bytes& b) { b[1] = 2; }), 0, 4096, R17_BAD_LENGTH},
        {"output room", good, 1, plain.size() - 1, R17_TOO_MANY_SVS},
        {"more than 88 satellites", over88, 0, 4096, R17_TOO_MANY_SVS},
        {"rebuilt beyond 511 bytes", many, 1, 4096, R17_TOO_MANY_SVS},
    };
    for (const Case& c : cases) {
        State st;
        Bytes out(c.out_room);
        uint8_t status = 0;
        EXPECT_EQ(expand_r17(st.get(), c.in.data(), c.in.size(), out.data(), out.size(), &status, c.verify), 0)
            << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(expand_r17_error(), c.status) << c.what;
    }
}

TEST(R17Gen1, OriginalForm)
{
    Rec17Epoch e;
    e.time = 5;
    e.svs = {plain_sv(4, 0xD8, 0, 30)};
    const Bytes plain = g17test::build_rec17(e);
    Bytes orig = plain;
    orig[2] = 67;

    struct Case {
        const char* what;
        int index;  // byte to change, -1 none
        uint8_t value;
        int verify;
        uint8_t status;
    };
    const int last = static_cast<int>(plain.size()) - 1;
    const Case cases[] = {
        {"good", -1, 0, 1, 0},
        {"type", 2, 66, 1, R17_BAD_TYPE},
        {"not STX", 0, 9, 1, R17_BAD_STX},
        {"sum", last - 1, 0, 1, R17_BAD_CHECKSUM},
        {"sum unverified", last - 1, 0, 0, 0},
        {"ETX with a good sum", last, 0, 1, 0},  // the dispatcher checks the ETX
    };
    for (const Case& c : cases) {
        Bytes in = orig;
        if (c.index >= 0) in[c.index] = c.value;
        const Bytes before = in;
        Bytes out(600, 0xEE);
        State st;
        uint8_t status = 0xFF;
        const int ok = expand_r17_original(st.get(), in.data(), in.size(), out.data(), out.size(), &status, c.verify);
        EXPECT_EQ(ok, c.status == 0) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(in, before) << c.what;
        if (ok) {
            out.resize(plain.size());
            Bytes want = in;
            want[2] = 17;
            want[last - 2] = plain[last - 2];
            want[last - 1] = plain[last - 1];
            EXPECT_EQ(out, want) << c.what;
            EXPECT_EQ(std::memcmp(&st->last, &st->prediction, sizeof(r17_l1)), 0);
            EXPECT_EQ(st->last.count, 1);
        }
    }
    // A bad sum and a missing ETX report the ETX when verifying.
    Bytes bad = orig;
    bad[last - 1] ^= 1;
    bad[last] = 0;
    State st;
    Bytes out(600);
    uint8_t status = 0;
    EXPECT_EQ(expand_r17_original(st.get(), bad.data(), bad.size(), out.data(), out.size(), &status, 1), 0);
    EXPECT_EQ(status, R17_BAD_ETX);
    EXPECT_EQ(st.bytes(), State().bytes());

    // A record without STX whose length byte is 0 (a fuzz finding): judged on
    // its own head, never on bytes before or beyond it.
    for (uint8_t type : {uint8_t{67}, uint8_t{75}}) {
        for (const Bytes& in : {Bytes{0x00, 0x00, type}, Bytes{0x02 ^ 0xFF, 0x00, type, 0x02, 0x03}}) {
            State fresh;
            status = 0;
            EXPECT_EQ(expand_r17_original(fresh.get(), in.data(), in.size(), out.data(), out.size(), &status, 1), 0);
            EXPECT_EQ(status, R17_BAD_STX);
            EXPECT_EQ(fresh.bytes(), State().bytes());
        }
    }
}

TEST(R17Gen1, ValidityCheck)
{
    Rec17Epoch e;
    e.svs = {plain_sv(4, 0xD8, 0, 30)};
    const Bytes plain = g17test::build_rec17(e);
    struct Case {
        int index;
        uint8_t value;
        size_t room_cut;
        uint8_t status;
    };
    const Case cases[] = {
        {-1, 0, 0, 0},  {0, 1, 0, 1}, {2, 18, 0, 2}, {1, 12, 0, 3},
        {-1, 0, 1, 3},  // record longer than its room
        {10, 5, 0, 4},
    };
    for (const Case& c : cases) {
        Bytes b = plain;
        if (c.index >= 0) b[c.index] = c.value;
        EXPECT_EQ(check_r17_validity(b.data(), b.size() - c.room_cut, 1), c.status) << c.index;
    }
    Bytes b = plain;
    b[10] = 5;
    b[b.size() - 3] = b[b.size() - 2] = 0;
    EXPECT_EQ(check_r17_validity(b.data(), b.size(), 0), 0);
    EXPECT_EQ(check_r17_validity(b.data(), b.size(), 1), 0);
}

// A record the compressor cannot express (over 511 bytes compressed), or one
// whose blocks do not fill it, is refused and leaves the state alone.
TEST(R17Gen1, CompressorRefusalsLeaveTheState)
{
    Rec17Epoch e;
    e.time = 0x40000000;
    e.clock = 0x800000;
    for (uint8_t id = 1; id <= 17; ++id) {
        Rec17Sv s = plain_sv(id, 0x03, 0, 200);  // flags that need mode 0
        s.el = 100;
        s.az = 100;
        s.l1_range = 0x40000000;
        s.l1_phase = 0x400000000000;
        s.doppler = 0x400000;
        s.l2_snr = 100;
        s.l2_phase = 0x400000000000;
        s.l2_range = 0x4000;
        e.svs.push_back(s);
    }
    const Bytes plain = g17test::build_rec17(e);
    ASSERT_EQ(plain.size(), 506u);
    State st;
    const Bytes before = st.bytes();
    Bytes out(1024);
    EXPECT_EQ(compress_r17(st.get(), plain.data(), plain.size(), out.data(), out.size()), 0);
    EXPECT_EQ(compress_r17_error(), R17_TOO_MANY_SVS);
    EXPECT_EQ(st.bytes(), before);

    // The original form still carries it.
    Bytes orig = plain;
    EXPECT_EQ(compress_r17_force_original(st.get(), orig.data(), orig.size()), 1);
    EXPECT_EQ(orig[2], 75);

    // Two stray bytes before the trailer: no exact rebuild is possible.
    Rec17Epoch small;
    small.svs = {plain_sv(2, 0xD8, 0, 30)};
    Bytes odd = g17test::build_rec17(small);
    odd.insert(odd.end() - 3, {0, 0});
    odd[1] = static_cast<uint8_t>(odd.size());
    odd[odd.size() - 3] = odd[odd.size() - 2] = 0;
    ASSERT_EQ(check_r17_validity(odd.data(), odd.size(), 0), 0);
    State st2;
    EXPECT_EQ(compress_r17(st2.get(), odd.data(), odd.size(), out.data(), out.size()), 0);
    EXPECT_EQ(compress_r17_error(), R17_BAD_LENGTH);
    EXPECT_EQ(compress_r17(st2.get(), plain.data(), plain.size(), out.data(), 40), 0);
    EXPECT_EQ(compress_r17_error(), R17_TOO_MANY_SVS);
    Bytes bad = plain;
    bad[0] = 0;
    EXPECT_EQ(compress_r17(st2.get(), bad.data(), bad.size(), out.data(), out.size()), 0);
    EXPECT_EQ(compress_r17_error(), R17_BAD_STX);
    EXPECT_EQ(st2.bytes(), State().bytes());
}

// A satellite new to the list starts from a zero slot: its first fields are
// differences against zero.
TEST(R17Gen1, NewSatelliteStartsFromZero)
{
    Rec17Epoch e;
    e.time = 10;
    e.svs = {plain_sv(1, 0xD8, 0, 40)};
    State cst, est;
    ASSERT_TRUE(start_both(cst, est, g17test::build_rec17(e)));
    uint8_t status;

    e.time = 20;
    Rec17Sv fresh = plain_sv(2, 0xD8, 0, 1);
    fresh.el = 1;
    fresh.az = 0;
    fresh.l1_range = 3;
    fresh.l1_phase = 0;
    fresh.doppler = 0;
    e.svs.push_back(fresh);
    const Bytes plain = g17test::build_rec17(e);
    const Bytes wire = compress(cst, plain);
    ASSERT_FALSE(wire.empty());
    // The new satellite's part: eas (el +1, az equal, snr +1), L1 map (range
    // one byte, phase and Doppler equal to zero predictions), the range, and
    // the flags code of 0xD8 (flags mode 3, as the list changed).
    EXPECT_EQ(wire[3] & 3, 3);
    EXPECT_EQ(Bytes(wire.end() - 3 - 4, wire.end() - 3), (Bytes{0x41, 0x20, 0x03, 0x80}));
    EXPECT_EQ(expand(est, wire, &status), plain);
}

}  // namespace
