// Record encoders against the decoding side: values off the T01 grid come
// back within half a unit of their field's scale; values beyond a field
// saturate; the forms follow what the readers take where the encoder's own
// description reads otherwise (record-17 satellites 120 to 158 and the L2
// signal to noise, the clock block's count of systems, the record-29
// solution block, record 34's sub-type byte, record 99 that does not
// compress, record 12's doubles).
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "encode/dat_encoders.h"
#include "encode/dat_reader.h"
#include "encode/enc_record.h"
#include "encode/encode_fixture.h"
#include "t01/dat_access.h"
#include "t01/r27_state.h"

namespace g17test {
namespace {

using namespace g17;

class Encoders : public EncoderTest {};

// The one decoded record of DAT type `type`.
const Decoded& only(const std::vector<Decoded>& all, int16_t type)
{
    static const Decoded none{-1, 0, {}, {}, {}};
    const Decoded* found = &none;
    int n = 0;
    for (const Decoded& d : all)
        if (d.type == type) {
            found = &d;
            ++n;
        }
    EXPECT_EQ(n, 1) << "records of DAT type " << type;
    return *found;
}

TEST_F(Encoders, PositionRecordsComeBackWithinHalfAUnit)
{
    EncodeState e;
    e.alloc_slots();
    auto* r11 = e.rec<dat_rec11_t>(11);
    r11->latitude = 0.123456789012345;
    r11->longitude = -0.8765432109876;
    r11->height = 123.456789;
    r11->d44 = 9.99;
    r11->time_ms = 345600000;
    r11->nsv = 2;
    const uint8_t pairs[] = {0, 1, 17, 23};
    std::memcpy(r11->pairs, pairs, sizeof pairs);
    ASSERT_EQ(put(e, 11, 86), 0);

    uint8_t* d = e.rec<dat_rec29_t>(29)->body;
    dat_put_u2(d + R29_WEEK, 2200);
    dat_put_u4(d + R29_TIME, 345600000);
    d[R29_NLIST] = 3;
    d[R29_FLAGS] = 0x02;
    d[R29_SOLUTION] = 4;
    dat_put_r8(d + R29_LAT, 45.123456789012);
    dat_put_r8(d + R29_LAT + 16, 1234.56789);  // height
    dat_put_r4(d + 76, 1.2345f);               // a sigma
    dat_put_r4(d + 88, 40.0f);                 // above its field: the field's top
    dat_put_r4(d + 92, -1.0f);                 // below: 0
    dat_put_r4(d + 96, std::nanf(""));         // not finite: the top
    dat_put_r4(d + 104, 5000.0f);              // its square root above the field: the top, squared
    d[109] = 7;
    dat_put_r4(d + 110, 12.3f);
    d[114] = 0x07;  // the block's further fields, which no reader takes
    dat_put_r4(d + 134, 0.25f);
    dat_put_r4(d + 138, -0.5f);
    d[142] = 4;
    const uint8_t sats[] = {3, 0, 2, 14, 1, 2, 22, 3, 0};
    std::memcpy(d + R29_LIST, sats, sizeof sats);
    ASSERT_EQ(put(e, 29, 0), 0);

    const auto all = finish_and_decode(e);
    const dat_rec11_t* g11 = only(all, 11).as<dat_rec11_t>();
    ASSERT_NE(g11, nullptr);
    EXPECT_NEAR(g11->latitude, r11->latitude, std::ldexp(1.0, -40));
    EXPECT_NEAR(g11->longitude, r11->longitude, std::ldexp(1.0, -39));
    EXPECT_NEAR(g11->height, r11->height, std::ldexp(1.0, -13));
    EXPECT_NEAR(g11->d44, r11->d44, 0.0625);
    EXPECT_EQ(Bytes(g11->pairs, g11->pairs + 4), Bytes(pairs, pairs + 4));

    const dat_rec29_t* g29 = only(all, 29).as<dat_rec29_t>();
    ASSERT_NE(g29, nullptr);
    const uint8_t* g = g29->body;
    EXPECT_NEAR(dat_r8(g + R29_LAT), 45.123456789012, std::ldexp(1.0, -41));
    EXPECT_NEAR(dat_r8(g + R29_LAT + 16), 1234.56789, std::ldexp(1.0, -13));
    EXPECT_NEAR(dat_r4(g + 76), 1.2345f, 1.0 / 32 + 1e-6);
    EXPECT_FLOAT_EQ(dat_r4(g + 88), 65535.0f / 2048);
    EXPECT_FLOAT_EQ(dat_r4(g + 92), 0.0f);
    EXPECT_FLOAT_EQ(dat_r4(g + 96), 65535.0f / 2048);
    EXPECT_FLOAT_EQ(dat_r4(g + 104), (65535.0f / 2048) * (65535.0f / 2048));
    EXPECT_EQ(g[109], 7);
    EXPECT_NEAR(dat_r4(g + 110), 12.3f, 1.0 / 128);
    EXPECT_EQ(g[114], 0x07);
    // The blocks after the solution block are where the reader looks for them.
    EXPECT_FLOAT_EQ(dat_r4(g + 134), 0.25f);
    EXPECT_FLOAT_EQ(dat_r4(g + 138), -0.5f);
    EXPECT_EQ(g[142], 4);
    EXPECT_EQ(Bytes(g + R29_LIST, g + R29_LIST + 9), Bytes(sats, sats + 9));
}

TEST_F(Encoders, Record17FollowsTheReadersScales)
{
    EncodeState e;
    e.alloc_slots();
    auto* r = e.rec<dat_rec17_t>(17);
    r->time_ms = 2000.0;
    r->clock_offset = 0.1234567;
    r->nsv = 2;
    dat_rec17_sv_t& a = r->sv[0];
    a.sv = 5;
    a.flags1 = 0x01;  // L2 part, without flag 0x20: the reader still takes 2^-2 and the range term
    a.elevation = 45;
    a.azimuth = 271;
    a.snr1 = 45.3;
    a.range = 21000000.123;
    a.phase = 110000000.3;
    a.snr2 = 38.1;
    a.phase2 = 85000000.7;
    a.range_diff = 3.14159;
    dat_rec17_sv_t& b = r->sv[1];
    b.sv = 130;  // satellites 120 to 158 carry half their range
    b.snr1 = 40.0;
    b.range = 37000000.77;
    b.phase = -12345.678;
    ASSERT_EQ(put(e, 17, 21 + 72 + 48), 0);

    const auto all = finish_and_decode(e);
    const dat_rec17_t* p = only(all, 17).as<dat_rec17_t>();
    ASSERT_NE(p, nullptr);
    const dat_rec17_t& g = *p;
    EXPECT_EQ(g.time_ms, 2000.0);
    EXPECT_NEAR(g.clock_offset, r->clock_offset, std::ldexp(1.0, -20));
    EXPECT_EQ(int{g.sv[0].elevation}, 45);
    EXPECT_EQ(int{g.sv[0].azimuth}, 270);
    EXPECT_NEAR(g.sv[0].snr1, 45.3, 0.125);
    EXPECT_NEAR(g.sv[0].range, a.range, std::ldexp(1.0, -8));
    EXPECT_NEAR(g.sv[0].phase, a.phase, std::ldexp(1.0, -16));
    EXPECT_NEAR(g.sv[0].snr2, 38.1, 0.125);
    EXPECT_NEAR(g.sv[0].phase2, a.phase2, std::ldexp(1.0, -16));
    EXPECT_NEAR(g.sv[0].range_diff, 3.14159, std::ldexp(1.0, -9));
    EXPECT_NEAR(g.sv[1].range, b.range, std::ldexp(1.0, -7));
    EXPECT_NEAR(g.sv[1].phase, b.phase, std::ldexp(1.0, -16));
}

// Places of a record 27 being filled.
uint8_t* add_sat(dat_rec27_t* rec, uint8_t type, uint8_t sv, uint8_t signals)
{
    uint8_t* s = r27_sv(rec, rec->body[R27_NSV]++);
    s[R27S_SV] = sv;
    s[R27S_TYPE] = type;
    s[R27S_NMEAS] = signals;
    dat_put_u2(s + R27S_ELEV, static_cast<uint16_t>(-3));
    dat_put_u2(s + R27S_AZ, 300);
    return s;
}
uint8_t* add_signal(uint8_t* sv, int m, double range, double phase, float doppler)
{
    uint8_t* b = r27_meas(sv, m);
    b[R27M_SIGNAL] = static_cast<uint8_t>(m + 1);
    b[R27M_TRACK] = 3;
    dat_put_u2(b + R27M_SNR, 455);
    dat_put_r8(b + R27M_RANGE, range);
    dat_put_r8(b + R27M_PHASE, phase);
    dat_put_r4(b + R27M_DOPPLER, doppler);
    b[R27M_FLAGS1] = 0x21 | (doppler != 0 ? 0x04 : 0);
    return b;
}

TEST_F(Encoders, Record27ComesBackWithinHalfAUnit)
{
    EncodeState e(ENCODE_BZIP2_PACKED);
    e.alloc_slots();
    e.s->rec27OptionB = 1;  // Doppler carried
    auto* rec = e.rec<dat_rec27_t>(27);
    uint8_t* d = rec->body;
    dat_put_u2(d + R27_WEEK, 2200);
    dat_put_r8(d + R27_TIME, 345600000.0);
    dat_put_r4(d + R27_CLOCK, 0.1234567f);
    d[R27_FLAGS] = 0x22;  // clock term and the inter-system block
    dat_put_r4(d + R27_DRIFT, 0.000123f);
    uint8_t* isc = d + R27_ISC;
    isc[1] = 1;
    isc[2] = 8;  // the block's count bits hold 7: the eighth system is left out
    for (int k = 0; k < 8; ++k) {
        isc[3 + k] = static_cast<uint8_t>(k + 1);
        dat_put_r8(isc + 11 + 8 * k, (k - 3) * 0.001 + 1e-9);
    }
    uint8_t* gps = add_sat(rec, 0, 5, 3);
    add_signal(gps, 0, 22000000.1234567, 115000000.123, -1234.56789f);
    add_signal(gps, 1, 22000000.1234567 + 3.33333, 90000000.5, 0);
    add_signal(gps, 2, 22000000.1234567 - 150.777, 87000000.25, 0);  // beyond 100 m: 24 bits
    add_signal(add_sat(rec, 8, 3, 1), 0, 3000000.12345, 1000.0, 0);  // 2^-10 m
    add_signal(add_sat(rec, 3, 9, 1), 0, 34000000.5, 2000.0, 0);     // beyond 33,554,431 m: reduced
    ASSERT_EQ(put(e, 27, 0), 0);

    const auto all = finish_and_decode(e);
    const dat_rec27_t* g = only(all, 27).as<dat_rec27_t>();
    ASSERT_NE(g, nullptr);
    const uint8_t* gd = g->body;
    EXPECT_EQ(dat_u2(gd + R27_WEEK), 2200);
    EXPECT_EQ(dat_r8(gd + R27_TIME), 345600000.0);
    EXPECT_NEAR(dat_r4(gd + R27_CLOCK), 0.1234567f, std::ldexp(1.0, -20) + 1e-8);
    EXPECT_NEAR(dat_r4(gd + R27_DRIFT), 0.000123f, std::ldexp(1.0, -23) + 1e-9);
    ASSERT_EQ(gd[R27_ISC + 2], 7);
    EXPECT_EQ(gd[R27_ISC + 1], 1);
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(gd[R27_ISC + 3 + k], k + 1);
        EXPECT_NEAR(dat_r8(gd + R27_ISC + 11 + 8 * k), (k - 3) * 0.001 + 1e-9, std::ldexp(1.0, -29));
    }
    ASSERT_EQ(r27_nsv(g), 3);
    const uint8_t* s0 = r27_sv(g, 0);
    EXPECT_EQ(static_cast<int16_t>(dat_u2(s0 + R27S_ELEV)), -3);
    EXPECT_EQ(dat_u2(s0 + R27S_AZ), 300);
    const double want[3] = {22000000.1234567, 22000000.1234567 + 3.33333, 22000000.1234567 - 150.777};
    for (int m = 0; m < 3; ++m) {
        const uint8_t* b = r27_meas(s0, m);
        EXPECT_NEAR(dat_r8(b + R27M_RANGE), want[m], m == 0 ? std::ldexp(1.0, -8) : std::ldexp(1.0, -9)) << m;
    }
    EXPECT_NEAR(dat_r4(r27_meas(s0, 0) + R27M_DOPPLER), -1234.56789f, std::ldexp(1.0, -9) + 1e-4);
    EXPECT_NEAR(dat_r8(r27_meas(r27_sv(g, 1), 0) + R27M_RANGE), 3000000.12345, std::ldexp(1.0, -11));
    const uint8_t* far = r27_meas(r27_sv(g, 2), 0);
    EXPECT_NEAR(dat_r8(far + R27M_RANGE), 34000000.5, std::ldexp(1.0, -8));
    EXPECT_EQ(far[R27M_FLAGS2] & 0x02, 0x02);
}

// The encoder hands its plain record 27 to the compressor as built, without
// the byte-sum and rewrite checks: that record must be the one its parse
// writes back, and every compact form the same as the checked compressor
// gives from the same history. The epochs carry what the plain form makes
// optional (drift, extra byte, clock block, satellite extension bytes, F2 and
// F3, Doppler, 24-bit offsets, a reduced first range); one has a clock offset
// of 2^27 ms, whose 8 bytes the code's width bits cannot say: its record is
// not the parse's form, so the checked path must take it whole.
TEST_F(Encoders, Record27TakenAsBuiltCompressesAsChecked)
{
    for (const uint8_t mode : {ENCODE_LEGACY_HUFFMAN, ENCODE_STORED}) {
        EncodeState e(mode);
        e.alloc_slots();
        e.s->rec27OptionB = 1;
        auto pair = std::make_unique<t01_r27_state_t[]>(2);
        t01_init_r27(pair.get());
        uint32_t lastFull = UINT32_MAX;
        for (int n = 0; n < 8; ++n) {
            SCOPED_TRACE(testing::Message() << "mode " << int{mode} << ", epoch " << n);
            auto* rec = e.rec<dat_rec27_t>(27);
            std::memset(rec, 0, sizeof *rec);
            uint8_t* d = rec->body;
            dat_put_u2(d + R27_WEEK, 2200);
            dat_put_r8(d + R27_TIME, 345600000.0 + 1000 * n);
            dat_put_r4(d + R27_CLOCK, 0.01f * n);
            d[R27_FLAGS] = static_cast<uint8_t>(0x02 | (n % 2 ? 0x10 : 0) | (n >= 2 ? 0x20 : 0));
            dat_put_r4(d + R27_DRIFT, 0.0001f);
            d[R27_EXTRA] = 7;
            uint8_t* isc = d + R27_ISC;
            isc[2] = 3;
            for (int k = 0; k < 3; ++k) {
                isc[3 + k] = static_cast<uint8_t>(k + 1);
                dat_put_r8(isc + 11 + 8 * k, k == 2 && n == 5 ? std::ldexp(1.0, 27) : -0.002 * k + 1e-6 * n);
            }
            uint8_t* gps = add_sat(rec, 0, 5, 3);
            gps[R27S_FLAGS] = 0x80;
            gps[R27S_FLAGS2] = 0x01;
            gps[R27S_EXT] = 9;
            add_signal(gps, 0, 22000000.5 + n, 115000000.0 + n, -1234.5f);
            uint8_t* f3 = add_signal(gps, 1, 22000003.25 + n, 90000000.5, 0);
            f3[R27M_FLAGS1] |= 0x80;
            f3[R27M_FLAGS2] = 0x80;
            f3[R27M_FLAGS3] = 0x05;
            add_signal(gps, 2, 22000000.5 + n - (n < 4 ? 150.5 : 20.0), 87000000.25, 0);
            add_signal(add_sat(rec, 3, 9, 1), 0, 34000000.5 + n, 2000.0, 0);
            ASSERT_EQ(put(e, 27), 0);

            const t01_record_buf_t& plain = e.s->workRecord;
            auto parsed = std::make_unique<t01_r27_state_t>();
            uint8_t status = 0;
            ASSERT_EQ(read_r27_buffer(parsed.get(), plain.buf, plain.count, &status), plain.count);
            std::vector<uint8_t> again(T01_RECORD_MAX);
            const size_t written = write_r27_buffer(again.data(), again.size(), parsed.get());
            const bool canonical = written == plain.count && std::memcmp(again.data(), plain.buf, written) == 0;
            EXPECT_EQ(canonical, n != 5);

            auto checked = std::make_unique<t01_record_buf_t>();
            ASSERT_EQ(t01_compress_r27(plain.buf, plain.count, checked.get(), pair.get(), &lastFull,
                                       static_cast<uint32_t>(345600000 + 1000 * n), 1, 0, 0, 0),
                      0);
            EXPECT_EQ(Bytes(e.s->record.buf, e.s->record.buf + e.s->record.count),
                      Bytes(checked->buf, checked->buf + checked->count));
            EXPECT_EQ(e.s->record.buf[2], n == 0 || n == 5 ? 38 : 36);
        }
    }
}

// The parsed form the encoder builds beside each record 27 is what a parse
// of the record gives, byte for byte, as satellites and signals come and go
// (a slot keeps nothing of a larger epoch), after a refused epoch that
// stopped halfway, and with mode 0's reduced flags.
TEST_F(Encoders, Record27ParsedFormIsTheParseOfTheRecord)
{
    struct Epoch {
        std::vector<uint8_t> signals;  // per satellite
        bool refused;                  // the second satellite's first range cannot be carried
    };
    const Epoch epochs[] = {{{3, 1, 2}, false}, {{1}, false},  {{6, 2, 1, 4}, false}, {{2, 5, 3}, true},
                            {{}, false},        {{1, 3}, false}, {{2, 2, 2, 2, 2}, false}};
    for (const uint8_t mode : {ENCODE_LEGACY_HUFFMAN, ENCODE_BZIP2_PACKED}) {
        EncodeState e(mode);
        e.alloc_slots();
        e.s->rec27OptionB = 1;
        for (size_t n = 0; n < std::size(epochs); ++n) {
            SCOPED_TRACE(testing::Message() << "mode " << int{mode} << ", epoch " << n);
            auto* rec = e.rec<dat_rec27_t>(27);
            std::memset(rec, 0, sizeof *rec);
            uint8_t* d = rec->body;
            dat_put_u2(d + R27_WEEK, 2200);
            dat_put_r8(d + R27_TIME, 345600000.0 + 1000 * static_cast<double>(n));
            dat_put_r4(d + R27_CLOCK, 0.02f);
            d[R27_FLAGS] = n % 2 ? 0x22 : 0x10;  // drift and clock offsets, or the extra byte
            dat_put_r4(d + R27_DRIFT, 0.0003f);
            d[R27_EXTRA] = 4;
            d[R27_ISC + 2] = 2;
            d[R27_ISC + 3] = 1;
            d[R27_ISC + 4] = 2;
            dat_put_r8(d + R27_ISC + 11, 0.0015);
            dat_put_r8(d + R27_ISC + 19, -0.25);
            const Epoch& epoch = epochs[n];
            for (size_t k = 0; k < epoch.signals.size(); ++k) {
                const uint8_t count = epoch.signals[k];
                uint8_t* sv = add_sat(rec, static_cast<uint8_t>(k % 3), static_cast<uint8_t>(3 + k), count);
                if (k == 1) {
                    sv[R27S_FLAGS] = 0x80;
                    sv[R27S_FLAGS2] = static_cast<uint8_t>(n % 2 ? 0x01 : 0x02);
                    sv[R27S_EXT] = 0x31;
                }
                const double first = epoch.refused && k == 1 ? 1e12 : 2.2e7 + 1000.0 * k + static_cast<double>(n);
                for (int m = 0; m < count; ++m) {
                    uint8_t* b = add_signal(sv, m, first + (m ? 0.75 + 60.0 * m : 0.0), 1.1e8 + m, m == 0 ? -987.25f : 0);
                    if (m == 1) {
                        b[R27M_FLAGS1] |= 0x80;
                        b[R27M_FLAGS2] = 0x80;
                        b[R27M_FLAGS3] = 0x85;
                    }
                }
            }
            const uint8_t status = put(e, 27);
            if (epoch.refused) {
                EXPECT_EQ(status, g17::T01_REFUSED);
                continue;
            }
            ASSERT_EQ(status, 0);
            const t01_record_buf_t& plain = e.s->workRecord;
            auto parsed = std::make_unique<t01_r27_state_t>();
            uint8_t st = 0;
            ASSERT_EQ(read_r27_buffer(parsed.get(), plain.buf, plain.count, &st), plain.count);
            EXPECT_EQ(std::memcmp(&e.s->r27Work, parsed.get(), sizeof *parsed), 0);
        }
    }
}

// Without the caller's options the delta form is type 37, which carries no
// extension bytes: epochs that have them (here the offset beyond 100 m that
// takes 24 bits) go as type 36, and every epoch reads back with its flags.
TEST_F(Encoders, DeltaRecords27KeepTheirExtensionBytes)
{
    EncodeState e(ENCODE_STORED);
    e.alloc_slots();
    std::vector<uint8_t> types;
    for (int n = 0; n < 4; ++n) {
        auto* rec = e.rec<dat_rec27_t>(27);
        std::memset(rec, 0, sizeof *rec);
        dat_put_r8(rec->body + R27_TIME, 345600000.0 + 1000 * n);
        uint8_t* sv = add_sat(rec, 0, 5, 2);
        add_signal(sv, 0, 22000000.0 + n, 115000000.0 + 5 * n, 0);
        add_signal(sv, 1, 22000000.0 + n + (n < 2 ? 3.5 : 150.25), 90000000.0 + 4 * n, 0);
        ASSERT_EQ(put(e, 27), 0);
        types.push_back(e.s->record.buf[2]);
    }
    EXPECT_EQ(types, (std::vector<uint8_t>{38, 37, 36, 36}));
    const auto all = finish_and_decode(e);
    ASSERT_EQ(all.size(), 4u);
    for (int n = 0; n < 4; ++n) {
        const uint8_t* b = r27_meas(r27_sv(all[n].as<dat_rec27_t>(), 0), 1);
        EXPECT_EQ(b[R27M_FLAGS2] & 0x01, n < 2 ? 0 : 1) << n;
        EXPECT_EQ(dat_r8(b + R27M_RANGE), 22000000.0 + n + (n < 2 ? 3.5 : 150.25)) << n;
    }
}

TEST_F(Encoders, AuxiliaryRecordsFollowTheReaders)
{
    EncodeState e(ENCODE_ZLIB);
    e.alloc_slots();
    // Record 12: the pairs' scales, the two doubles as IEEE doubles.
    auto* r12 = e.rec<dat_rec12_t>(12);
    r12->n = 3;
    r12->d16 = 1234.4;
    r12->d40[0] = 1.5;
    r12->d40[1] = -2.25;
    r12->d56 = 1.2345678;
    dat_put_r8(r12->entries, 3.14159);
    dat_put_r8(r12->entries + 8, 0.001234);
    ASSERT_EQ(put(e, 12, 52 + 16 * 3), 0);
    // Record 15: the S2 and U4 values whole.
    auto* r15 = e.rec<dat_rec15_t>(15);
    r15->values[0] = 1e-8;
    r15->values[11] = 7.3;
    r15->values[13] = 4000000.6;
    ASSERT_EQ(put(e, 15, 124), 0);
    // Record 34 (16-bit length): its sub-type where the reader takes it.
    uint8_t* r34 = e.rec<dat_rec34_t>(34)->body;
    r34[0] = 1;
    dat_put_u2(r34 + 1, 77);
    r34[3] = 2;
    dat_put_r8(r34 + 4, 1.5);
    dat_put_r4(r34 + 12, 2.5f);
    dat_put_r8(r34 + 16, -1.0);
    dat_put_r4(r34 + 24, 0.5f);
    ASSERT_EQ(put(e, 34, 8 + 24), 0);
    // Record 40: ids 6, 7 and 8 whole (7 and 8 unsigned, saturating), others in hundredths.
    auto* r40 = e.rec<dat_rec40_t>(40);
    r40->gps_week = 2200;
    r40->time_ms = 1000;
    r40->n = 4;
    r40->item[0] = {5, 1.234};
    r40->item[1] = {6, -5};
    r40->item[2] = {7, 65535};
    r40->item[3] = {8, 70000};
    ASSERT_EQ(put(e, 40, 11 + 36, 1), 0);
    // Record 99 of kind 1 whose data do not compress into the record: kind 0.
    auto* r99 = e.rec<dat_rec99_t>(99);
    r99->compression = 1;
    uint32_t x = 12345;
    for (int i = 0; i < 4080; ++i) r99->data[i] = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    ASSERT_EQ(put(e, 99, 11 + 4080), 0);

    const auto all = finish_and_decode(e);
    const auto* g12 = only(all, 12).as<dat_rec12_t>();
    const auto* g15 = only(all, 15).as<dat_rec15_t>();
    const auto* g34 = only(all, 34).as<dat_rec34_t>();
    const auto* g40 = only(all, 40).as<dat_rec40_t>();
    const auto* g99 = only(all, 99).as<dat_rec99_t>();
    ASSERT_TRUE(g12 && g15 && g34 && g40 && g99);
    EXPECT_EQ(g12->n, 3);
    EXPECT_EQ(double{g12->d16}, 1234.0);
    // IEEE doubles, as receivers write them and the raw-record path reads
    // them; the T01 reader keeps their bytes as they stand.
    const Bytes ieee = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0xC0, 0x02, 0, 0, 0, 0, 0, 0};
    const auto* d40 = reinterpret_cast<const uint8_t*>(g12->d40);
    EXPECT_EQ(Bytes(d40, d40 + 16), ieee);
    EXPECT_NEAR(double{g12->d56}, 1.2345678, std::ldexp(1.0, -23));
    EXPECT_NEAR(dat_r8(g12->entries), 3.14159, std::ldexp(1.0, -12));
    EXPECT_NEAR(dat_r8(g12->entries + 8), 0.001234, std::ldexp(1.0, -22));
    EXPECT_EQ(double{g15->values[0]}, 1e-8);
    EXPECT_EQ(double{g15->values[11]}, 7.0);
    EXPECT_EQ(double{g15->values[13]}, 4000001.0);
    EXPECT_EQ(Bytes(g34->body, g34->body + 28), Bytes(r34, r34 + 28));
    ASSERT_EQ(g40->n, 4);
    EXPECT_NEAR(double{g40->item[0].value}, 1.234, 0.005);
    EXPECT_EQ(double{g40->item[1].value}, -5);
    EXPECT_EQ(double{g40->item[2].value}, 65535);
    EXPECT_EQ(double{g40->item[3].value}, 65535);
    EXPECT_EQ(g99->compression, 0);
    EXPECT_EQ(Bytes(g99->data, g99->data + 4080), Bytes(r99->data, r99->data + 4080));
}

// Record 20's text is every byte the DAT length gives but its last NUL, which
// the raw-record reader adds back: a NUL inside the text, and what follows
// it, travel too.
TEST_F(Encoders, Record20CarriesItsTextWhole)
{
    const Bytes image = {0x74, 4 + 8 + 6, 1, 20, 0, 0, 0, 0, 0, 0x40, 0x8F, 0x40, 'a', 'b', 0, 'c', 'd', 0};
    EncodeState e;
    e.alloc_slots();
    uint8_t status = 0xEE;
    processDATRecord(e.s, image.data(), image.size(), &status);
    EXPECT_EQ(status, 0);
    const auto all = finish_and_decode(e);
    ASSERT_EQ(all.size(), 1u);
    const Bytes& raw = all[0].raw;
    ASSERT_EQ(raw.size(), 4u + 4 + 5 + 3);
    EXPECT_EQ(Bytes(raw.begin() + 3, raw.end() - 3), (Bytes{1, 0, 0, 0x03, 0xE8, 'a', 'b', 0, 'c', 'd'}));
}

}  // namespace
}  // namespace g17test
