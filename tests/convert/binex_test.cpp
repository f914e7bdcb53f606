// BINEX writer: the record frame (length forms, checksums, refusal), the
// ephemeris messages and the 0x7F-05 epochs from record 27 and subtype 9.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/compact_build.h"
#include "common/t0x_build.h"
#include "convert/binex.h"
#include "convert/binex_reader.h"
#include "convert/convert_fixture.h"
#include "convert/nav_records.h"
#include "rec35/rec35_sub9.h"
#include "t01/huffman.h"
#include "t01/nav_fixture.h"

namespace {

using namespace g17test;

// ---- frame

TEST(BinexFrame, CrcAndUbnxi)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(formBINEXCRC(abc, 3), 0x9DD6);
    EXPECT_EQ(formBINEXCRC(abc + 2, 1, formBINEXCRC(abc, 2)), 0x9DD6);  // continues a running CRC
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(formBINEXCRC(data.data(), data.size()), bitwise_crc16(data.data(), data.size()));
    EXPECT_EQ(formBINEXCRC32(data.data(), data.size()), bitwise_crc32(data.data(), data.size()));

    struct Row {
        uint32_t value;
        Bytes bytes;
    };
    const Row rows[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {2097151, {0xFF, 0xFF, 0x7F}},
        {2097152, {0x80, 0xC0, 0x80, 0x00}},  // bits 28-22, 21-15, 14-8, then 8 bits whole
        {0x1FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Row& r : rows) {
        uint8_t buf[8];
        ConvertOut out(buf, sizeof buf);
        putBinexUBNXI(&out, r.value);
        EXPECT_EQ(Bytes(buf, buf + out.length()), r.bytes) << r.value;
        EXPECT_EQ(binexUBNXISize(r.value), r.bytes.size());
    }
}

// A record of a message of n bytes: its length form and checksum kind, read
// back by an independent reader.
TEST(BinexFrame, LengthFormAndChecksumByMessageSize)
{
    struct Row {
        size_t message, lengthBytes, checksumBytes;
    };
    const Row rows[] = {
        {1, 1, 1},      {125, 1, 1},       // XOR while ID, length and message hold 127 bytes
        {126, 1, 2},    {127, 1, 2},       // a 1-byte length, CRC-16 (127 in its canonical form)
        {128, 2, 2},    {4092, 2, 2},      // up to 4,095 checked bytes
        {4093, 2, 4},   {16383, 2, 4},     // CRC-32 from 4,096
        {16384, 3, 4},  {1048571, 3, 4},   // 1,048,575 checked bytes at most
    };
    std::vector<uint8_t> buf(1100000);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        ConvertOut out(buf.data(), buf.size());
        out.text("xx");  // a record behind other output
        const size_t start = startBinexRecord(&out, 0x7F);
        for (size_t i = 0; i < r.message; ++i) out.u8(static_cast<uint8_t>(i * 13 + 1));
        const size_t size = finishBinexRecord(&out, start);
        ASSERT_EQ(size, 2 + r.lengthBytes + r.message + r.checksumBytes);
        ASSERT_EQ(out.length(), 2 + size);
        std::vector<BinexRecord> recs;
        std::string error;
        ASSERT_TRUE(read_binex(Bytes(buf.begin() + 2, buf.begin() + static_cast<long>(out.length())), &recs, &error))
            << error;
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].lengthBytes, r.lengthBytes);
        EXPECT_EQ(recs[0].checksumBytes, r.checksumBytes);
        ASSERT_EQ(recs[0].message.size(), r.message);
        EXPECT_EQ(recs[0].message.back(), static_cast<uint8_t>((r.message - 1) * 13 + 1));
    }
    // A message that no checksum of the writer covers is refused and removed.
    ConvertOut out(buf.data(), buf.size());
    out.text("xx");
    const size_t start = startBinexRecord(&out, 0x7F);
    out.zeros(1048572);
    EXPECT_EQ(finishBinexRecord(&out, start), 0u);
    EXPECT_EQ(out.length(), 2u);
    EXPECT_TRUE(out.ok());
    // A record that does not fit its buffer overflows the output.
    uint8_t small[130];
    ConvertOut tight(small, sizeof small);
    const size_t s2 = startBinexRecord(&tight, 0x7F);
    tight.zeros(126);
    EXPECT_EQ(finishBinexRecord(&tight, s2), 0u);
    EXPECT_TRUE(tight.overflow);
}

// ---- ephemerides

struct MessageReader {
    const Bytes& m;
    size_t p = 0;
    uint32_t u(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | m.at(p++);
        return v;
    }
    float f4()
    {
        const uint32_t v = u(4);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    double f8()
    {
        const uint64_t hi = u(4);
        const uint64_t v = hi << 32 | u(4);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
};

dat_rec21_t decoded21(const Bytes& f)
{
    dat_rec21_t r;
    EXPECT_TRUE(decode(f, &r));
    return r;
}
dat_rec28_t decoded28(const Bytes& f)
{
    dat_rec28_t r;
    EXPECT_TRUE(decode(f, &r));
    return r;
}

BinexRecord only_record(const Bytes& bytes)
{
    std::vector<BinexRecord> recs;
    std::string error;
    EXPECT_TRUE(read_binex(bytes, &recs, &error)) << error;
    EXPECT_EQ(recs.size(), 1u);
    return recs.empty() ? BinexRecord{} : recs[0];
}

template <class Rec> Bytes message_of(size_t (*writer)(const Rec*, ConvertOut*), const Rec& rec)
{
    uint8_t buf[512];
    ConvertOut out(buf, sizeof buf);
    const size_t n = writer(&rec, &out);
    EXPECT_EQ(n, out.length());
    const BinexRecord r = only_record(Bytes(buf, buf + out.length()));
    EXPECT_EQ(r.id, 0x01);
    return r.message;
}

constexpr double kPi = 3.141592653589793;

// 0x01-01: the shared body with TGD, IODC, IODE, URA in decimetres and health,
// then the L2 byte and the fit interval of the full IODC.
TEST(BinexEphemeris, GpsMessageFields)
{
    GpsEphValues v = sample_gps();  // IODC 496, fit flag set, URA index 2
    v.tTx = 604000;                 // transmitted in the week before its clock reference time
    v.toc = v.toe = 1800;
    const dat_rec21_t rec = decoded21(rec21(v));
    const dat_rec21_t before = rec;
    const Bytes m = message_of(formatBinexGpsEphemeris, rec);
    EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
    MessageReader r{m};
    EXPECT_EQ(r.u(1), 0x01u);
    EXPECT_EQ(r.u(1), v.sv - 1u);
    EXPECT_EQ(r.u(2), v.week + 1u);  // the clock reference time's week
    EXPECT_EQ(static_cast<int32_t>(r.u(4)), 604000 - 604800);
    EXPECT_EQ(r.u(4), 1800u);
    EXPECT_FLOAT_EQ(r.f4(), static_cast<float>(v.tgd));
    EXPECT_EQ(r.u(4), 496u);
    EXPECT_FLOAT_EQ(r.f4(), static_cast<float>(v.af2));
    EXPECT_FLOAT_EQ(r.f4(), static_cast<float>(v.af1));
    EXPECT_FLOAT_EQ(r.f4(), static_cast<float>(v.af0));
    EXPECT_EQ(r.u(4), v.iode);
    EXPECT_FLOAT_EQ(r.f4(), static_cast<float>(v.orbit.deltaN));  // semicircles per second
    EXPECT_DOUBLE_EQ(r.f8(), v.orbit.m0 * kPi);                      // radians
    EXPECT_DOUBLE_EQ(r.f8(), v.orbit.e);
    EXPECT_DOUBLE_EQ(r.f8(), v.orbit.sqrtA);
    for (double c : {v.orbit.cic * kPi, v.orbit.crc, v.orbit.cis * kPi, v.orbit.crs, v.orbit.cuc * kPi,
                     v.orbit.cus * kPi})
        EXPECT_FLOAT_EQ(r.f4(), static_cast<float>(c));
    EXPECT_DOUBLE_EQ(r.f8(), v.orbit.omega0 * kPi);
    EXPECT_DOUBLE_EQ(r.f8(), v.orbit.omega * kPi);
    EXPECT_DOUBLE_EQ(r.f8(), v.orbit.i0 * kPi);
    EXPECT_FLOAT_EQ(r.f4(), static_cast<float>(v.orbit.omegaDot));
    EXPECT_FLOAT_EQ(r.f4(), static_cast<float>(v.orbit.idot));
    EXPECT_FLOAT_EQ(r.f4(), 40.0f);  // URA index 2 in decimetres
    EXPECT_EQ(r.u(2), 0u);           // health
    EXPECT_EQ(r.u(1), 2u);          // codes on L2 x 2 + L2 P flag
    EXPECT_EQ(r.u(1), 14u);         // IODC 496 with the fit flag: 14 hours
    EXPECT_EQ(r.p, m.size());

    // The week moves back when the transmission time lies half a week before.
    v.tTx = 100;
    v.toc = v.toe = 604000;
    MessageReader back{message_of(formatBinexGpsEphemeris, decoded21(rec21(v)))};
    back.p = 2;
    EXPECT_EQ(back.u(2), v.week - 1u);
    EXPECT_EQ(back.u(4), 100u + 604800u);
}

TEST(BinexEphemeris, QzssAndBeiDouMessages)
{
    const GpsEphValues q = sample_qzss();  // codes on L2 1, fit flag clear
    MessageReader rq{message_of(formatBinexQzssEphemeris, decoded28(rec28_gps_layout(5, q)))};
    EXPECT_EQ(rq.u(1), 0x06u);
    EXPECT_EQ(rq.u(1), 193u);  // not reduced
    rq.p = rq.m.size() - 2;
    EXPECT_EQ(rq.u(2), 1u << 9);

    GpsEphValues b = sample_beidou();  // AODC 12, AODE 7, SatH1, URA 1, TGD1 5.2 ns, TGD2 -3.1 ns
    b.toc = b.toe = 10;                // BeiDou time -4 s: signed, in the same week (no borrow)
    b.tTx = 5;
    const Bytes m = message_of(formatBinexCompassEphemeris, decoded28(rec28_gps_layout(11, b)));
    MessageReader r{m};
    EXPECT_EQ(r.u(1), 0x05u);
    EXPECT_EQ(r.u(1), 11u);
    EXPECT_EQ(r.u(2), b.week - 1356u);
    EXPECT_EQ(static_cast<int32_t>(r.u(4)), 5 - 14);
    EXPECT_EQ(static_cast<int32_t>(r.u(4)), 10 - 14);
    EXPECT_EQ(static_cast<int32_t>(r.u(4)), 10 - 14);  // toe
    r.p = m.size() - 6;
    EXPECT_EQ(r.u(2), 1u | 12u << 1 | 7u << 6 | 0x0800u);
    EXPECT_EQ(r.u(4), 1u | 52u << 4 | (static_cast<uint32_t>(-31) & 0x3FF) << 14 | 3u << 24);
}

TEST(BinexEphemeris, GalileoAndGlonassMessages)
{
    for (uint8_t source : {0, 1, 2}) {
        GalileoEphValues v = sample_galileo();  // E5a/E1 delay tagged 2, E5b/E1 tagged 1
        v.source = source;
        v.health = 0x1FF;
        const Bytes m = message_of(formatBinexGalileoEphemeris, decoded28(rec28_galileo(v)));
        MessageReader r{m};
        EXPECT_EQ(r.u(1), 0x04u);
        EXPECT_EQ(r.u(1), v.sv - 1u);
        EXPECT_EQ(r.u(2), v.week);
        EXPECT_EQ(r.u(4), v.tTx);
        EXPECT_EQ(r.u(4), v.toc);
        EXPECT_FLOAT_EQ(r.f4(), static_cast<float>(v.delay[0]));
        EXPECT_FLOAT_EQ(r.f4(), static_cast<float>(v.delay[1]));
        EXPECT_EQ(r.u(4), v.iodNav);
        r.p = m.size() - 8;
        EXPECT_FLOAT_EQ(r.f4(), -(v.sisa + 1.0f));
        EXPECT_EQ(r.u(2), 0x1FFu);
        const uint32_t low = source == 0 ? 1 : source == 2 ? 2 : 4;
        EXPECT_EQ(r.u(2), (source == 2 ? 1u : 2u) << 8 | low);
    }
    struct Row {
        uint8_t health, coded;
    };
    for (const Row& row : {Row{0, 6}, Row{1, 1}, Row{3, 7}, Row{5, 4}, Row{7, 5}, Row{2, 6}}) {
        GlonassEphValues g = sample_glonass();
        g.health = row.health;
        const Bytes m = message_of(formatBinexGlonassEphemeris, decoded28(rec28_glonass(g)));
        MessageReader r{m};
        EXPECT_EQ(r.u(1), 0x02u);
        EXPECT_EQ(r.u(1), g.slot - 1u);
        EXPECT_EQ(r.u(2), g.day);
        EXPECT_EQ(r.u(4), g.tb * 900u);
        EXPECT_DOUBLE_EQ(r.f8(), -g.tauN);
        EXPECT_DOUBLE_EQ(r.f8(), g.gammaN);
        EXPECT_EQ(r.u(4), g.tk);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_DOUBLE_EQ(r.f8(), g.pos[axis]);  // km, as the message carries them
            EXPECT_DOUBLE_EQ(r.f8(), g.vel[axis]);
            EXPECT_DOUBLE_EQ(r.f8(), g.acc[axis]);
        }
        EXPECT_EQ(r.u(1), row.coded);
        EXPECT_EQ(static_cast<int8_t>(r.u(1)), g.channel);
        EXPECT_EQ(r.u(1), g.age);
        EXPECT_EQ(r.u(1), g.leap);
        EXPECT_DOUBLE_EQ(r.f8(), g.tauGps);
        EXPECT_DOUBLE_EQ(r.f8(), g.deltaTauN);
        EXPECT_EQ(r.p, m.size());
    }
}

// ---- epochs

// A GPS satellite with L1 C/A and L2C whose phases lie `term` metres from
// their ranges.
R27Satellite gps_sat(uint8_t id, double range, double term = 1.25)
{
    constexpr double kL1 = 0.19029367279836487, kL2 = 0.24421021342456825;
    R27Satellite s;
    s.id = id;
    s.sysType = 0;
    R27Signal l1{0, 0, 453, range, (range + term) / kL1};
    l1.doppler = true;
    l1.dopplerHz = -1234.5;
    l1.slipCount = 7;
    R27Signal l2{1, 3, 454, range + 2.5, (range + 2.5 - term) / kL2};
    s.sig = {l1, l2};
    return s;
}

// A writer state on the heap (it is large), initialised as the handle does.
std::unique_ptr<RinexObsState> writer_state(ConvertOut* out)
{
    auto st = std::make_unique<RinexObsState>();
    rinex_obs_state_init(st.get());
    st->out = out;
    return st;
}

struct EpochRun {
    std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 16);
    ConvertOut out{buf.data(), buf.size()};
    std::unique_ptr<RinexObsState> owned = writer_state(&out);
    RinexObsState& state = *owned;
    // Runs the record-27 hook on a plain record; the records written.
    std::vector<BinexRecord> rt27(const R27Epoch& e)
    {
        const Bytes plain = plain_rec27(e);
        const size_t before = out.length();
        BINEXparseRT27(&state, nullptr, plain.data(), static_cast<uint16_t>(plain.size()));
        std::vector<BinexRecord> recs;
        std::string error;
        EXPECT_TRUE(read_binex(Bytes(buf.begin() + static_cast<long>(before), buf.begin() + static_cast<long>(out.length())),
                               &recs, &error))
            << error;
        return recs;
    }
};

TEST(BinexEpoch, FieldsOfARecord27Epoch)
{
    EpochRun run;
    R27Epoch e{2200, 93600250};
    e.clock = 1 << 19;  // 1 ms
    R27Satellite glo;
    glo.id = 7;
    glo.sysType = 2;
    glo.channel = -7;
    const double w1 = 299792458.0 / (1602e6 + 562500.0 * -7);
    glo.sig = {{0, 0, 400, 20100200.5, 20100200.5 / w1 - 0.5}};
    e.sats = {gps_sat(5, 21000123.456), glo};
    e.sats[0].sig[1].phaseValid = false;
    const std::vector<BinexRecord> recs = run.rt27(e);
    ASSERT_EQ(recs.size(), 1u);
    BxEpoch ep;
    ASSERT_TRUE(read_epoch(recs[0].message, &ep));
    EXPECT_EQ(ep.minutes, 2200u * 10080 + 93600250 / 60000);
    EXPECT_EQ(ep.ms, 93600250 % 60000);
    EXPECT_EQ(ep.countByte, 0x80 | 1);
    EXPECT_EQ(ep.clockNs, 1000000);
    EXPECT_EQ(ep.clockJump, 0);  // no previous epoch
    ASSERT_EQ(ep.sats.size(), 2u);

    const BxSatellite& g = ep.sats[0];
    EXPECT_EQ(g.prn, 5);
    EXPECT_EQ(g.systemByte, 2 << 4 | 0);
    ASSERT_EQ(g.sig.size(), 2u);
    EXPECT_EQ(g.sig[0].codeByte, 0xC0 | 1);          // master, L1 C/A
    EXPECT_EQ(g.sig[0].flags, 0x08 | 0x04);          // Doppler follows
    EXPECT_EQ(g.sig[0].cn0, 453);
    const int64_t mm0 = std::llround(std::ldexp(std::round(std::ldexp(21000123.456, 7)), -7) * 1000);
    EXPECT_EQ(g.sig[0].rangeMm, mm0);
    EXPECT_NEAR(g.sig[0].phaseTerm / 50000.0, 1.25 + (21000123.456 - mm0 / 1000.0), 0.001);
    EXPECT_EQ(g.sig[0].doppler256, -1234 * 256 - 128);
    EXPECT_EQ(g.sig[0].slipCount, 7);
    EXPECT_EQ(g.sig[1].codeByte, 0x80 | 13);         // L2C (M)
    EXPECT_EQ(g.sig[1].flags, 0x08 | 0x04 | 0x40);   // the first signal's Doppler in L2 cycles
    EXPECT_EQ(g.sig[1].cn0, 454);
    EXPECT_NEAR(static_cast<double>(g.sig[1].rangeMm - g.sig[0].rangeMm), 2500.0, 8.0);
    EXPECT_FALSE(g.sig[1].phaseValid);
    EXPECT_EQ(run.state.binexLeftOut.phases, 0u);  // the receiver's own not-valid phase is no loss
    EXPECT_EQ(g.sig[1].doppler256,
              std::lround(-1234.5 * 0.19029367279836487 / 0.24421021342456825 * 256.0));

    const BxSatellite& r = ep.sats[1];
    EXPECT_EQ(r.systemByte, 1 << 4 | 1);
    EXPECT_EQ(r.sig[0].flags, 0x08 | 0x80);
    ASSERT_EQ(r.sig[0].extraFlags.size(), 1u);  // the GLONASS byte alone, bit 7 clear
    EXPECT_EQ(r.sig[0].extraFlags[0], (-7 * 4 + 2) & 0x7F);
    EXPECT_NEAR(r.sig[0].phaseTerm / 50000.0, -0.5 * w1, 0.004);

    // The next epoch's clock rose by 1 ms: bits 01; fell by 1.5 ms: 11.
    e.towMs += 1000;
    e.clock = 2 << 19;
    BxEpoch next;
    ASSERT_TRUE(read_epoch(run.rt27(e).at(0).message, &next));
    EXPECT_EQ(next.clockJump, 1);
    e.clock = 1 << 18;
    ASSERT_TRUE(read_epoch(run.rt27(e).at(0).message, &next));
    EXPECT_EQ(next.clockJump, 3);
}

// The phase term's scale and limits (a valid phase beyond them is written
// with the field's not-valid marker and counted), the 22-bit clock clamp,
// the satellite flags in the optional flag byte.
TEST(BinexEpoch, PhaseScalesClockClampAndFlagBytes)
{
    struct Row {
        double term;        // metres
        bool valid, coarse;
    };
    for (const Row& row : {Row{41.9, true, false}, Row{-41.95, true, true}, Row{209.0, true, true},
                           Row{210.0, false, false}}) {
        EpochRun run;
        R27Epoch e{2200, 0};
        e.clock = INT32_C(0x7FFFFF);  // 16 ms: clamped
        e.sats = {gps_sat(5, 21000000.0, row.term)};
        e.sats[0].sig[1].track = 2;                    // L2 code 17: no mark
        e.sats[0].flags = 0x04 | 0x08 | 0x02 | 0x10;  // L2 flag, extra flag, mark flag, bit 7 of the system byte
        e.flags |= 0x40;
        BxEpoch ep;
        ASSERT_TRUE(read_epoch(run.rt27(e).at(0).message, &ep));
        EXPECT_EQ(ep.clockNs, 2097151);
        const BxSignal& s = ep.sats[0].sig[0];
        EXPECT_EQ(s.phaseValid, row.valid) << row.term;
        EXPECT_EQ((s.flags & 0x20) != 0, row.coarse) << row.term;
        if (row.valid) {
            EXPECT_NEAR(s.phaseTerm / (row.coarse ? 10000.0 : 50000.0), row.term, 0.005);
        } else {
            EXPECT_EQ(s.phaseTerm, -(1 << 21));  // the marker: the most negative 22-bit value
        }
        EXPECT_EQ(run.state.binexLeftOut.phases, row.valid ? 0u : 1u) << row.term;
        EXPECT_EQ(run.state.w.status, 0);  // a limit of the format, not a loss of data
        EXPECT_EQ(ep.sats[0].systemByte & 0x80, 0x80);
        EXPECT_EQ(s.flags & 0x80, 0x80);
        EXPECT_EQ(s.extraFlags, Bytes{0x45 + 0x08 + 0x10});  // marked L1 C/A code
        EXPECT_EQ(ep.sats[0].sig[1].extraFlags, Bytes{0x45 + 0x08});
    }
}

// At most 64 satellites: the rest is dropped and reported, the count never
// runs into the neighbouring bits. An epoch whose satellites are all left
// out writes nothing; satellites of another antenna or of a satellite type
// without a BINEX system are counted as what the format has no form for.
TEST(BinexEpoch, SatelliteLimitAndEmptyEpochs)
{
    EpochRun run;
    R27Epoch e{2200, 0};
    for (int i = 0; i < 70; ++i) e.sats.push_back(gps_sat(static_cast<uint8_t>(i + 1), 20000000.0 + i));
    BxEpoch ep;
    const std::vector<BinexRecord> recs = run.rt27(e);
    ASSERT_EQ(recs.size(), 1u);
    ASSERT_TRUE(read_epoch(recs[0].message, &ep));
    EXPECT_EQ(ep.countByte, 0x80 | 63);
    EXPECT_EQ(ep.sats.size(), 64u);
    EXPECT_EQ(run.state.w.status, T01_REFUSED_RECORD);
    EXPECT_EQ(run.state.binexLeftOut.otherAntennas + run.state.binexLeftOut.otherSystems, 0u);

    EpochRun none;
    R27Epoch other{2200, 0};
    other.sats = {gps_sat(1, 2.0e7), gps_sat(2, 2.0e7)};
    other.sats[0].antenna = 1;
    other.sats[1].sysType = 6;  // system 7: not carried
    EXPECT_TRUE(none.rt27(other).empty());
    EXPECT_EQ(none.out.length(), 0u);
    EXPECT_EQ(none.state.prevClockNs, INT32_MAX);
    EXPECT_EQ(none.state.w.status, 0);
    EXPECT_EQ(none.state.binexLeftOut.otherAntennas, 1u);
    EXPECT_EQ(none.state.binexLeftOut.otherSystems, 1u);
    // A scan pass writes nothing and counts nothing.
    EpochRun scan;
    scan.state.scanPass = 1;
    scan.rt27(other);
    EXPECT_EQ(scan.state.binexLeftOut.otherAntennas + scan.state.binexLeftOut.otherSystems, 0u);
}

// Subtype 9: eight signals are cut to seven with a status; flags from
// svFlags and measFlags.
TEST(BinexEpoch, Subtype9Epoch)
{
    rec35_sub9* rec = nullptr;
    uint8_t err = 0;
    ASSERT_EQ(reallocate_rec35_sub9(&rec, 1, 1, 8, &err), 0);
    std::unique_ptr<rec35_sub9, void (*)(rec35_sub9*)> owner(rec, [](rec35_sub9* r) {
        uint8_t e = 0;
        free_rec35_sub9(&r, &e);
    });
    rec->epoch.weekNum = 2200;
    rec->epoch.receiveTime = 120000;
    rec->clock.clkOffset = -0.25;
    rec->clock.referenceSystem = 0;
    rec->clock.system.elements = 1;
    rec35_items<rec35_sub9_system_t>(rec->clock.system)[0] = {2, 1.5e-3};
    rec->sv.elements = 1;
    rec35_sub9_meas_t& sv = rec35_items<rec35_sub9_meas_t>(rec->sv)[0];
    sv.svId = 12;
    sv.rt_sattype = 3;  // Galileo
    sv.svFlags = 0x02;
    sv.meas.elements = 8;
    for (int j = 0; j < 8; ++j) {
        rec35_sub9_meas_data_t& m = rec35_items<rec35_sub9_meas_data_t>(sv.meas)[j];
        m.blockType = j == 0 ? 0 : 2;
        m.trackType = j == 0 ? 21 : 11;
        m.snr = 480;
        m.range = 23000000.0 + j;
        const double w = j == 0 ? 0.19029367279836487 : 0.25482804879085386;
        m.phase = -(m.range + 3.0) / w;  // the record's sign
        m.doppler = 500.0;
        m.measFlags = 0x1011 | (j == 0 ? 0x202 : 0);
        m.slipCount = static_cast<uint32_t>(j);
    }
    uint8_t buf[2048];
    ConvertOut out(buf, sizeof buf);
    const std::unique_ptr<RinexObsState> owned = writer_state(&out);
    RinexObsState& state = *owned;
    BINEXparseRec35sub9(rec, &state);
    EXPECT_EQ(state.w.status, T01_REFUSED_RECORD);
    std::vector<BinexRecord> recs;
    std::string error;
    ASSERT_TRUE(read_binex(Bytes(buf, buf + out.length()), &recs, &error)) << error;
    ASSERT_EQ(recs.size(), 1u);
    BxEpoch ep;
    ASSERT_TRUE(read_epoch(recs[0].message, &ep));
    EXPECT_EQ(ep.countByte, 0x80 | 0x40);
    EXPECT_EQ(ep.clockNs, -250000);
    EXPECT_EQ(ep.offsetHead, 1 << 4 | 0);
    ASSERT_EQ(ep.offsets.size(), 1u);
    EXPECT_EQ(ep.offsets[0], (std::pair<int32_t, uint8_t>{1500, 1}));
    ASSERT_EQ(ep.sats.size(), 1u);
    EXPECT_EQ(ep.sats[0].systemByte, 0x80 | 7 << 4 | 3);
    ASSERT_EQ(ep.sats[0].sig.size(), 7u);
    EXPECT_EQ(ep.sats[0].sig[0].codeByte, 0xC0 | 0x20 | 3);  // slip, E1 code 3
    EXPECT_NEAR(ep.sats[0].sig[0].phaseTerm / 50000.0, 3.0, 0.001);
    EXPECT_EQ(ep.sats[0].sig[6].rangeMm - ep.sats[0].sig[0].rangeMm, 6000);
    EXPECT_EQ(ep.sats[0].sig[6].slipCount, 6);

    // A number that the satellite's system cannot have (beyond a byte, 0, an
    // SBAS number below 120) leaves the satellite out, with the status.
    for (uint32_t id : {12u + 256u, 0u, 20u}) {
        SCOPED_TRACE(id);
        sv.svId = id;
        sv.rt_sattype = id == 20 ? 1 : 3;
        out.rewind(0);
        state.w.status = 0;
        BINEXparseRec35sub9(rec, &state);
        EXPECT_EQ(state.w.status, T01_REFUSED_RECORD);
        EXPECT_EQ(out.length(), 0u);
    }
    // Another antenna, or a satellite type without a BINEX system: counted as
    // what the format has no form for, not as a loss.
    EXPECT_EQ(state.binexLeftOut.otherAntennas + state.binexLeftOut.otherSystems, 0u);
    for (const auto& [antenna, type] : {std::pair{1, 3}, std::pair{0, 8}}) {
        sv.svId = 12;
        sv.antennaNumber = antenna;
        sv.rt_sattype = type;
        out.rewind(0);
        state.w.status = 0;
        BINEXparseRec35sub9(rec, &state);
        EXPECT_EQ(state.w.status, 0);
        EXPECT_EQ(out.length(), 0u);
    }
    EXPECT_EQ(state.binexLeftOut.otherAntennas, 1u);
    EXPECT_EQ(state.binexLeftOut.otherSystems, 1u);
}

// Output type 15 through the conversion: epochs of compact records 27 and
// ephemerides, one stream of valid records.
TEST(BinexEpoch, OutputType15Stream)
{
    HuffmanInit();
    std::vector<Bytes> plain;
    for (int i = 0; i < 3; ++i) {
        R27Epoch e{2200, static_cast<uint32_t>(93600000 + 1000 * i)};
        e.sats = {gps_sat(5, 21000000.0 + 700.0 * i), gps_sat(9, 23000000.0 - 500.0 * i)};
        plain.push_back(plain_rec27(e));
    }
    std::vector<Bytes> frames = compact_records(plain);
    frames.push_back(rec21(sample_gps()));
    frames.push_back(rec28_glonass(sample_glonass()));
    for (uint8_t type : {T0X_OUT_BINEX, T0X_OUT_RINEX_OBS_ALT}) {
        Converter c(type, kRoomyPending, 2);
        c.feed(huffman_code(concat(frames), false), 4096, T0X_IN_LEGACY);
        c.close();
        EXPECT_TRUE(c.statuses.empty());
        std::vector<BinexRecord> recs;
        std::string error;
        ASSERT_TRUE(read_binex(c.output(), &recs, &error)) << error;
        ASSERT_EQ(recs.size(), type == T0X_OUT_BINEX ? 5u : 3u);
        EXPECT_EQ(recs[0].id, 0x7F);
        if (type == T0X_OUT_BINEX) {
            EXPECT_EQ(recs[3].message[0], 0x01);
            EXPECT_EQ(recs[4].message[0], 0x02);
        }
    }
}

}  // namespace

namespace {

// A metadata text field: ubnxi field ID, ubnxi length, the text without its
// NUL; a field that does not fit latches the overflow, nothing past the end.
TEST(BinexFieldString, FieldIdLengthAndText)
{
    struct Row {
        uint32_t id;
        std::string text;
        std::vector<uint8_t> head;
    };
    const Row rows[] = {
        {0x0F, "ABC", {0x0F, 0x03}},
        {0x00, "", {0x00, 0x00}},
        {200, std::string(200, 'x'), {0x81, 0x48, 0x81, 0x48}},
        {16384, "site", {0x81, 0x80, 0x00, 0x04}},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> buf(512, 0xEE);
        ConvertOut out(buf.data(), buf.size());
        putBinexFieldString(&out, r.id, r.text.c_str());
        std::vector<uint8_t> want = r.head;
        want.insert(want.end(), r.text.begin(), r.text.end());
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + static_cast<long>(out.length())), want) << r.id;
        EXPECT_EQ(buf[out.length()], 0xEE) << r.id;  // no NUL
    }

    uint8_t buf[8];
    ConvertOut out(buf, sizeof buf);
    putBinexFieldString(&out, 1, nullptr);
    EXPECT_EQ(out.length(), 2u);
    EXPECT_EQ(buf[1], 0x00);
    putBinexFieldString(&out, 0x20000000, "a");  // beyond the ubnxi range
    EXPECT_EQ(out.length(), 2u);
    putBinexFieldString(&out, 2, "too long");  // does not fit: nothing past the end
    EXPECT_TRUE(out.overflow);
    EXPECT_LE(out.length(), sizeof buf);
}

}  // namespace
