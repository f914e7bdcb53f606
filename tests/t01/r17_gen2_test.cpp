/*
 * Runs record 17 epochs through a compressing state and a separate expanding state and compares
 * the bytes that come back. A plain record built from an epoch goes through compress() to a wire
 * record and through expand() back, with the type byte choosing the expander. Types 69 and 77 are
 * the original form and return every byte; the other types are the compact form, which drops
 * Doppler and reserved bytes. The compact form is coded against a prediction from earlier records,
 * so both states must take the same records in the same order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/frame_build.h"
#include "common/rec17_gen.h"
#include "t01/r17_gen2.h"

namespace {

using g17test::Bytes;
using g17test::Rec17Epoch;
using g17test::Rec17Sv;

using State = g17test::R17State;

// Byte 1 holds only the low eight bits of the length; types 76 and 77 stand for 256 more. A
// 284-byte record is type 77 with 28 in byte 1.
size_t wire_length(const Bytes& b) { return b[1] + ((b[2] == 76 || b[2] == 77) ? 256u : 0u); }

Bytes compress(State& st, const Bytes& plain)
{
    Bytes out(600);
    if (!t01_compress_r17(st.get(), plain.data(), plain.size(), out.data(), out.size())) return {};
    out.resize(wire_length(out));
    return out;
}

// Expands either form; empty on failure.
Bytes expand(State& st, const Bytes& in, uint8_t* status, int verify = 1)
{
    Bytes out(1024);
    // The type is read before any check, so the input must have at least three bytes.
    const bool orig = in[2] == 69 || in[2] == 77;
    const int ok = orig ? t01_expand_r17_orig(st.get(), in.data(), in.size(), out.data(), out.size(), status, verify)
                        : t01_expand_r17(st.get(), in.data(), in.size(), out.data(), out.size(), status, verify);
    if (!ok) return {};
    out.resize(out[1] + (out[2] == 117 ? 256u : 0u));
    return out;
}

// The record as the expander rebuilds it: no Doppler, reserved bytes 0.
Bytes rebuilt(Rec17Epoch e)
{
    for (Rec17Sv& s : e.svs) {
        s.doppler = 0;
        s.reserved = 0;
    }
    return g17test::build_rec17(e);
}

// With cflags1 at 0xD8 the satellite has no L2 data; tests that want L2 set 0xF9 and cflags2
// afterwards.
Rec17Sv sv(uint8_t id, uint32_t range, uint64_t phase)
{
    Rec17Sv s;
    s.id = id;
    s.cflags1 = 0xD8;
    s.el = 10;
    s.az = 20;
    s.snr = 30;
    s.l1_range = range;
    s.l1_phase = phase;
    return s;
}

// Smoothed prediction: after an original record the range and phase are
// predicted as themselves; then range + 3/4 of the step, phase + step + 3/4 of
// the second difference.
TEST(R17Gen2, SmoothedPredictionGolden)
{
    State cst, est;
    Rec17Epoch e;
    e.time = 1000;
    e.svs = {sv(5, 1000, 0)};
    const Bytes r0 = g17test::build_rec17(e);
    Bytes orig(600);
    ASSERT_EQ(t01_compress_r17_orig(cst.get(), r0.data(), r0.size(), orig.data(), orig.size()), 1);
    orig.resize(wire_length(orig));
    // The original form leaves out the closing 0x03, which the expander puts back.
    EXPECT_EQ(orig.size(), r0.size() - 1);
    EXPECT_EQ(orig[2], 69);
    uint8_t status = 9;
    EXPECT_EQ(expand(est, orig, &status), r0);

    struct Step {
        uint32_t range;
        uint64_t phase;
        Bytes sv_part;  // eas, L1 map, range bytes, phase bytes
    };
    // Differences are stored as sign and magnitude. In the last step the range is predicted as
    // 1100 + 3/4 of 100 = 1175, so 1200 leaves 25 (0x19). The phase is predicted as 1000 + 1000 +
    // 3/4 of 1000 = 2750, so 2000 leaves -750: 0x02EE with the top bit set, 0x82 0xEE. Map 0x12
    // means one range byte and two phase bytes.
    const Step steps[] = {
        {1000, 0, {0x00, 0x00}},                          // equal to the prediction: no bytes
        {1100, 1000, {0x00, 0x12, 0x64, 0x03, 0xE8}},     // +100, +1000 against themselves
        {1200, 2000, {0x00, 0x12, 0x19, 0x82, 0xEE}},     // prediction 1175 and 2750
    };
    // Both new states learn the original record through the expander, so the compressing side
    // starts from the same history as the expanding one.
    State c2, e2;
    for (State* s : {&c2, &e2}) {
        Bytes out(600);
        ASSERT_EQ(t01_expand_r17_orig(s->get(), orig.data(), orig.size(), out.data(), out.size(), &status, 1), 1);
    }
    for (const Step& st : steps) {
        e.time += 1000;
        e.svs = {sv(5, st.range, st.phase)};
        const Bytes plain = g17test::build_rec17(e);
        const Bytes wire = compress(c2, plain);
        ASSERT_FALSE(wire.empty());
        EXPECT_EQ(wire[2], 68);
        // Bits 3 to 6 may hold anything here; the check only fixes bit 0 as set and bits 1, 2 and
        // 7 as clear.
        EXPECT_EQ(wire[3], 0x01 | (wire[3] & 0x78));  // no list, flags unchanged
        EXPECT_EQ(Bytes(wire.end() - 2 - st.sv_part.size(), wire.end() - 2), st.sv_part) << st.range;
        EXPECT_EQ(expand(e2, wire, &status), plain);
    }
}

// Long sequences come back as rebuilt (no Doppler, reserved 0) and verify,
// with original records between and in-place expansion.
TEST(R17Gen2, RoundTripsVerify)
{
    for (uint32_t seed : {31u, 32u, 33u}) {
        g17test::Rec17GenOptions o;
        o.seed = seed;
        o.max_svs = seed == 33 ? 88 : 14;
        o.reserved_bytes = true;
        g17test::Rec17Generator gen(o);
        State cst, est;
        size_t lists = 0, origs = 0;
        for (int k = 0; k < 1200; ++k) {
            const Rec17Epoch ep = gen.next();
            const Bytes plain = g17test::build_rec17(ep);
            Bytes wire(600);
            // Epochs 0, 250, 500, 750 and 1000 go out as original records, which gives the lower
            // bound of five checked after the loop.
            const bool key = k % 250 == 0;
            const int ok = key ? t01_compress_r17_orig(cst.get(), plain.data(), plain.size(), wire.data(), wire.size())
                               : t01_compress_r17(cst.get(), plain.data(), plain.size(), wire.data(), wire.size());
            ASSERT_EQ(ok, 1) << k;
            wire.resize(wire_length(wire));
            origs += wire[2] == 69 || wire[2] == 77;
            lists += wire[2] == 68 && (wire[3] & 0x80);
            uint8_t status = 9;
            Bytes got;
            if (k % 2 && !key) {
                // Input and output share this buffer. It is larger than the wire record because
                // the rebuilt record needs more room than the one it overwrites.
                Bytes buf(1024);
                std::copy(wire.begin(), wire.end(), buf.begin());
                ASSERT_EQ(t01_expand_r17(est.get(), buf.data(), buf.size(), buf.data(), buf.size(), &status, 1), 1)
                    << "epoch " << k << " status " << int(status);
                got.assign(buf.begin(), buf.begin() + plain.size());
            } else {
                got = expand(est, wire, &status);
            }
            ASSERT_EQ(status, 0) << "epoch " << k;
            ASSERT_EQ(got, key ? plain : rebuilt(ep)) << "epoch " << k;
            ASSERT_EQ(std::memcmp(&cst->last, &est->last, sizeof(r17_l1)), 0) << "epoch " << k;
        }
        EXPECT_GT(lists, 20u);
        EXPECT_GE(origs, 5u);
        // The reset clears what a whole run left behind.
        t01_init_r17(est.get());
        EXPECT_EQ(est.bytes(), State().bytes());
    }
}

// The type follows the wire length, not the plain one: 256 plain bytes make 255 on the wire and
// stay type 69, while 285 make 284, sent as type 77 with 28 in byte 1.
TEST(R17Gen2, OriginalFormLengths)
{
    // 256 bytes: 2 satellites without L2 and 7 with.
    Rec17Epoch e;
    for (uint8_t id = 1; id <= 9; ++id) {
        Rec17Sv s = sv(id, 100u * id, 7u * id);
        if (id > 2) {
            s.cflags1 = 0xF9;
            s.cflags2 = 4;
        }
        e.svs.push_back(s);
    }
    struct Case {
        size_t length;
        uint8_t type;
        uint8_t byte1;
    };
    const Case cases[] = {{256, 69, 255}, {285, 77, 28}};
    for (const Case& c : cases) {
        // The second case extends the epoch of the first by a satellite with L2, 29 bytes more, so
        // the order of the cases matters.
        if (c.length == 285) {
            Rec17Sv s = sv(10, 5, 5);
            s.cflags1 = 0xF9;
            s.cflags2 = 4;
            e.svs.push_back(s);
        }
        const Bytes plain = g17test::build_rec17(e);
        ASSERT_EQ(plain.size(), c.length);
        State st, est;
        Bytes out(600);
        ASSERT_EQ(t01_compress_r17_orig(st.get(), plain.data(), plain.size(), out.data(), out.size()), 1);
        EXPECT_EQ(out[2], c.type);
        EXPECT_EQ(out[1], c.byte1);
        out.resize(c.length - 1);
        uint8_t status = 9;
        EXPECT_EQ(expand(est, out, &status), plain) << c.length;
    }
}

// A refused record must set its status, give no output and leave the state byte for byte as it
// was; otherwise one damaged record would spoil the predictions for the good ones after it.
TEST(R17Gen2, Statuses)
{
    Rec17Epoch e;
    e.time = 3;
    e.svs = {sv(2, 50, 60)};
    const Bytes plain = g17test::build_rec17(e);
    State cst;
    const Bytes good = compress(cst, plain);
    ASSERT_EQ(good[2], 68);

    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // A hand-built record from a zero state: one satellite whose L1 map is
    // the given byte (range bits 6-4, phase bits 3-0).
    auto one_sv = [](uint8_t l1_map) {
        Bytes b = {0x02, 0, 68, 0x81, 0x01, 0x04, 0x00, l1_map};
        // These zeros supply the bytes that a map of 0x50 or 0x08 asks for, so the record is
        // refused for the map value and not for want of data.
        b.resize(b.size() + 12, 0);
        b.insert(b.end(), {0xD8, 0x00, 0, 0});
        b[1] = static_cast<uint8_t>(b.size());
        return b;
    };
    struct Case {
        const char* what;
        Bytes in;
        uint8_t status;
    };
    const Case cases[] = {
        {"wrong type", with([](Bytes& b) { b[2] = 66; }), R17_BAD_TYPE},
        {"not STX", with([](Bytes& b) { b[0] = 0; }), R17_BAD_STX},
        {"consumed + 2 differs", with([](Bytes& b) { b.insert(b.end() - 2, 0); b[1] += 1; }), R17_BAD_LENGTH},
        {"sum", with([](Bytes& b) { b.back() ^= 1; }), R17_BAD_CHECKSUM},
        {"L1 range map 5", one_sv(0x50), R17_BAD_L1_MAP},
        {"L1 phase map 8", one_sv(0x08), R17_BAD_L1_MAP},
    };
    for (const Case& c : cases) {
        State st;
        const Bytes before = st.bytes();
        uint8_t status = 0;
        EXPECT_TRUE(expand(st, c.in, &status).empty()) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(st.bytes(), before) << c.what;
    }
    Bytes orig(600);
    State ost;
    ASSERT_EQ(t01_compress_r17_orig(ost.get(), plain.data(), plain.size(), orig.data(), orig.size()), 1);
    orig.resize(plain.size() - 1);
    orig[5] ^= 1;
    uint8_t status = 0;
    State st;
    EXPECT_TRUE(expand(st, orig, &status).empty());
    EXPECT_EQ(status, R17_BAD_CHECKSUM);
    // With verify off the same damaged bytes do expand, and the record still gets its closing
    // 0x03.
    const Bytes fixed = expand(st, orig, &status, 0);
    ASSERT_FALSE(fixed.empty());
    EXPECT_EQ(fixed.back(), 0x03);
}

// A record the compact form cannot rebuild exactly goes out whole.
TEST(R17Gen2, UnrebuildableRecordFallsBackToTheOriginalForm)
{
    Rec17Epoch e;
    e.svs = {sv(2, 50, 60)};
    Bytes odd = g17test::build_rec17(e);
    // The two extra bytes sit before the sum and the end byte. Length and sum are then renewed, so
    // the record is well formed but carries bytes the compact form has no place for.
    odd.insert(odd.end() - 3, {0, 0});
    odd[1] = static_cast<uint8_t>(odd.size());
    g17test::put_frame_sum(odd);

    State cst, est;
    const Bytes wire = compress(cst, odd);
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(wire[2], 69);
    uint8_t status = 9;
    EXPECT_EQ(expand(est, wire, &status), odd);

    Bytes bad = odd;
    bad[0] = 0x05;
    Bytes out(600);
    EXPECT_EQ(t01_compress_r17(cst.get(), bad.data(), bad.size(), out.data(), out.size()), 0);
    EXPECT_EQ(t01_compress_r17_error(), R17_BAD_STX);
    // An output of only 10 bytes is also reported as R17_TOO_MANY_SVS, here for a record with a
    // single satellite.
    EXPECT_EQ(t01_compress_r17(cst.get(), odd.data(), odd.size(), out.data(), 10), 0);
    EXPECT_EQ(t01_compress_r17_error(), R17_TOO_MANY_SVS);
}

}  // namespace
