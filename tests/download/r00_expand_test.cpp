#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/rec17_gen.h"
#include "download/r00_expand.h"
#include "t01/r17_gen1.h"

namespace {

using g17test::Bytes;
using g17test::Rec17Epoch;
using g17test::Rec17Sv;

constexpr size_t kRawBuffer = 1024;  // the dispatcher's raw-record buffer

// The receiver's side: a compressor of the R00 variant.
struct Receiver {
    std::unique_ptr<t01_r17_state_t> st = std::make_unique<t01_r17_state_t>();
    r17_gen1_params params{R00_EXPAND_MAX_SVS, R00_EXPAND_STATUS_BASE, 1, 1, 1};
    explicit Receiver(bool flags_compressed) { r17_state_init(st.get()); params.flags_compressed = flags_compressed; }

    Bytes compressed(const Bytes& plain)
    {
        Bytes out(600);
        uint8_t status = 0;
        if (!r17_gen1_compress(st.get(), params, plain.data(), plain.size(), out.data(), out.size(), &status))
            return {};
        out.resize(out[1] + (out[2] == 74 ? 256u : 0u));
        return out;
    }
    Bytes original(const Bytes& plain)
    {
        Bytes b = plain;
        if (!compress_r17_force_original(st.get(), b.data(), b.size())) return {};
        return b;
    }
};

// Runs the dispatcher's expansion on a raw record as it stands in the buffer.
struct Expanded {
    int16_t result;
    uint8_t status;
    Bytes buffer;
};
Expanded run(const Bytes& raw)
{
    Expanded e{0, 0, Bytes(kRawBuffer, 0)};
    std::copy(raw.begin(), raw.end(), e.buffer.begin());
    e.buffer[0] = 0x74;  // as the dispatcher holds it
    e.result = rdlx_ExpandCompressedRecord(e.buffer.data(), e.buffer.size(), &e.status);
    return e;
}
Bytes head_of(const Expanded& e, size_t n) { return Bytes(e.buffer.begin(), e.buffer.begin() + n); }

class R00Expand : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCompressedFlagsBytesStatus_r00(0);
        SetExpandInit_r00(0);
    }
};

Rec17Sv sv(uint8_t id, uint8_t cf1)
{
    Rec17Sv s;
    s.id = id;
    s.cflags1 = cf1;
    s.el = 20;
    s.az = 90;
    s.snr = 40;
    s.l1_range = 100000u * id;
    s.l1_phase = 300000u * id;
    s.doppler = 100;
    return s;
}

// Long sequences come back byte for byte through the in-place expansion,
// with the switch on (flags modes 1 and 3) and off (two whole cflags bytes,
// whatever the header's flags mode says).
TEST_F(R00Expand, ReproducesSequencesInPlace)
{
    for (int flags_compressed = 0; flags_compressed <= 1; ++flags_compressed) {
        SCOPED_TRACE(flags_compressed);
        SetCompressedFlagsBytesStatus_r00(static_cast<uint8_t>(flags_compressed));
        SetExpandInit_r00(0);
        g17test::Rec17GenOptions o;
        o.seed = 21 + flags_compressed;
        o.max_svs = R00_EXPAND_MAX_SVS;
        const std::vector<Bytes> seq = g17test::generate_rec17_sequence(o, 1200);
        Receiver rx(flags_compressed);
        size_t header_modes[4] = {};
        for (size_t k = 0; k < seq.size(); ++k) {
            Bytes raw = k % 300 == 0 ? rx.original(seq[k]) : rx.compressed(seq[k]);
            ASSERT_FALSE(raw.empty()) << "epoch " << k;
            if (!flags_compressed && raw[2] != 67 && raw[2] != 75) {
                ASSERT_EQ(raw[3] & 3, 0);
                raw[3] = static_cast<uint8_t>((raw[3] & ~3) | (k % 4));  // ignored while off
            }
            if (raw[2] == 66 || raw[2] == 74) ++header_modes[raw[3] & 3];
            const Expanded e = run(raw);
            ASSERT_EQ(e.result, 0) << "epoch " << k << " status " << int(e.status);
            ASSERT_EQ(e.status, 0);
            ASSERT_EQ(head_of(e, seq[k].size()), seq[k]) << "epoch " << k;
        }
        for (size_t m : {0, 1, 3}) EXPECT_GT(header_modes[m], 50u) << m;
    }
}

TEST_F(R00Expand, FailuresAndTheirResults)
{
    SetCompressedFlagsBytesStatus_r00(1);
    Rec17Epoch ep;
    ep.time = 1000;
    ep.svs = {sv(1, 0xD8), sv(2, 0xD8)};
    const Bytes first = g17test::build_rec17(ep);
    Receiver rx(true);
    const Bytes orig = rx.original(first);
    ep.time = 2000;
    const Bytes plain = g17test::build_rec17(ep);
    const Bytes good = rx.compressed(plain);
    ASSERT_FALSE(good.empty());

    // 25 satellites in the carried list.
    const Bytes many = g17test::rec17_list_only(25);

    Bytes bad_sum = good;
    bad_sum[bad_sum.size() - 2] ^= 0x10;
    Bytes no_etx = good;
    no_etx.back() = 0;
    Bytes l1_only = good;
    l1_only[2] = 65;

    struct Case {
        const char* what;
        Bytes raw;
        int16_t result;
        uint8_t status;
    };
    const Case cases[] = {
        {"25 satellites", many, 30, 107},
        {"byte sum", bad_sum, 13, 104},
        {"no ETX", no_etx, 30, 105},
        {"L1-only compressed", l1_only, 30, 102},
    };
    for (const Case& c : cases) {
        SetExpandInit_r00(0);
        ASSERT_EQ(run(orig).result, 0);
        const Expanded e = run(c.raw);
        EXPECT_EQ(e.result, c.result) << c.what;
        EXPECT_EQ(e.status, c.status) << c.what;
        // The buffer holds the compressed record again (byte 0 back at STX).
        EXPECT_EQ(head_of(e, c.raw.size()), c.raw) << c.what;
        // Nothing moved: the good record still expands.
        const Expanded again = run(good);
        EXPECT_EQ(again.result, 0) << c.what;
        EXPECT_EQ(head_of(again, plain.size()), plain) << c.what;
    }
}

// The original form is checked in the order STX, type, sum, ETX, and the ETX
// also when the sum is right.
TEST_F(R00Expand, OriginalFormChecks)
{
    Rec17Epoch ep;
    ep.svs = {sv(5, 0xD8)};
    Receiver rx(false);
    const Bytes orig = rx.original(g17test::build_rec17(ep));
    const size_t last = orig.size() - 1;
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, uint8_t>> changes;
        uint8_t status;
    };
    const Case cases[] = {
        {"good", {}, 0},
        {"no ETX", {{last, 0}}, 105},
        {"sum and no ETX", {{last, 0}, {last - 1, 0}}, 104},
        {"length beyond the record", {{1, 200}}, 103},
    };
    for (const Case& c : cases) {
        Bytes raw = orig;
        for (auto [at, v] : c.changes) raw[at] = v;
        Bytes buf = raw;
        uint8_t status = 0xFF;
        const int ok = expand_r17_l2_original_r00(buf.data(), buf.size(), buf.data(), buf.size(), &status);
        EXPECT_EQ(ok, c.status == 0) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        if (ok) {
            EXPECT_EQ(buf[2], 17);
        } else {
            EXPECT_EQ(buf, raw) << c.what;
        }
    }
}

// Only the first compact record after a restart resets a state, and an
// L1-only record resets only its own.
TEST_F(R00Expand, FirstRecordAfterARestartChoosesTheReset)
{
    SetCompressedFlagsBytesStatus_r00(1);
    Rec17Epoch ep;
    ep.time = 1000;
    ep.svs = {sv(7, 0xD8), sv(9, 0xDA)};
    Receiver rx(true);
    const Bytes orig = rx.original(g17test::build_rec17(ep));
    ep.time = 2000;
    const Bytes plain = g17test::build_rec17(ep);
    const Bytes next = rx.compressed(plain);
    Bytes l1 = orig;
    l1[2] = 64;

    ASSERT_EQ(run(orig).result, 0);
    EXPECT_EQ(GetExpandInit_r00(), 1);

    // Restart, then an L1-only record: dropped, and the L2 state stays.
    SetExpandInit_r00(0);
    EXPECT_EQ(run(l1).result, 30);
    EXPECT_EQ(GetExpandInit_r00(), 1);
    const Expanded e = run(next);
    ASSERT_EQ(e.result, 0);
    EXPECT_EQ(head_of(e, plain.size()), plain);

    // Restart, then the compressed record itself: decoded against a reset state.
    ASSERT_EQ(run(orig).result, 0);
    SetExpandInit_r00(0);
    EXPECT_NE(run(next).result, 0);
}

TEST_F(R00Expand, StateCopiesOutAndBack)
{
    SetCompressedFlagsBytesStatus_r00(1);
    Rec17Epoch ep;
    ep.time = 1000;
    ep.svs = {sv(3, 0xD8)};
    Receiver rx(true);
    ASSERT_EQ(run(rx.original(g17test::build_rec17(ep))).result, 0);
    ep.time = 2000;
    const Bytes plain = g17test::build_rec17(ep);
    const Bytes next = rx.compressed(plain);

    std::vector<uint8_t> saved(R00_EXPAND_STATE_SIZE);
    EXPECT_EQ(expand_r17_l2_state_get_r00(saved.data(), saved.size() - 1), 0);
    ASSERT_EQ(expand_r17_l2_state_get_r00(saved.data(), saved.size()), 1);
    ASSERT_EQ(run(next).result, 0);
    // Decoding the same record again needs the state from before it.
    EXPECT_NE(run(next).result, 0);
    ASSERT_EQ(expand_r17_l2_state_put_r00(saved.data(), saved.size()), 1);
    const Expanded e = run(next);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(head_of(e, plain.size()), plain);
}

}  // namespace
