// DAT record conversions: 29 to 11, 27 to 17 with the L2 preference, 17 to
// 27, and the antenna filter.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "t01/dat_access.h"
#include "t01/dat_convert.h"

using namespace g17;

namespace {

// Checks the conversions between DAT records by building an input record in memory, converting it
// and comparing the returned length, the header bytes and the fields with values worked out by
// hand. rec29 fills a type 29 body in one call, while Rec27 assembles a type 27 record satellite
// by satellite. The three converters also accept a null header, which several tests use. The step
// from 17 to 27 keeps slip counts in the global lastSlipCount, so its test clears that first. val
// returns a field by value, so the test macros bind their references to a copy and not to the
// record's own field.
template <class T> T val(T v) { return v; }

// ---- 29 to 11

struct Sat29 {
    // One list entry, stored as three consecutive bytes. In these tests status 2 and 3 mark a
    // satellite as used, 0 and 1 do not.
    uint8_t sv, type, status;
};

// The used count is a parameter of its own and is not derived from the list, so a caller has to
// keep the two consistent. The defaults leave the bytes that feed the position flags at zero.
std::unique_ptr<dat_rec29_t> rec29(uint8_t used, const std::vector<Sat29>& list, uint8_t b12 = 0, uint8_t solution = 0,
                                   uint8_t b14 = 0, uint8_t b7 = 0)
{
    auto r = std::make_unique<dat_rec29_t>();
    std::memset(r.get(), 0, sizeof *r);
    uint8_t* d = r->body;
    dat_put_u4(d + R29_TIME, 123000);
    d[R29_B7] = b7;
    d[R29_NLIST] = static_cast<uint8_t>(list.size());
    d[R29_NUSED] = used;
    d[R29_B12] = b12;
    d[R29_SOLUTION] = solution;
    d[R29_B14] = b14;
    // Angles go in as degrees and come out divided by 180, so 90.0 becomes 0.5 and -45.0 becomes
    // -0.25.
    dat_put_r8(d + R29_LAT, 90.0);
    dat_put_r8(d + R29_LON, -45.0);
    dat_put_r8(d + R29_HEIGHT, 12.5);
    dat_put_r8(d + R29_VEL, 1.0);
    dat_put_r8(d + R29_VEL + 8, 2.0);
    dat_put_r8(d + R29_VEL + 16, 3.0);
    dat_put_r4(d + R29_CLOCK, 2.0f);
    dat_put_r4(d + R29_DRIFT, 1.0f);
    dat_put_r4(d + R29_SIGMA_RSS, 5.0f);
    for (size_t k = 0; k < list.size(); ++k) {
        d[R29_LIST + 3 * k] = list[k].sv;
        d[R29_LIST + 3 * k + 1] = list[k].type;
        d[R29_LIST + 3 * k + 2] = list[k].status;
    }
    return r;
}

TEST(Convert29to11, FieldsAndUsedSatellites)
{
    auto r29 = rec29(6, {{3, 0, 2}, {5, 2, 2}, {7, 0, 0}, {9, 0, 3}, {11, 3, 2}, {12, 0, 1}});
    dat_rec11_t r11;
    // The filler shows up in any checked field or pair byte that the converter fails to write,
    // including those it must set to zero.
    std::memset(&r11, 0xEE, sizeof r11);
    dat_header_t h{};
    // 82 fixed bytes plus two for each of the six satellites in the used count, not for the four
    // entries actually marked used.
    ASSERT_EQ(datT01ConvertRec29toRec11(&h, r29.get(), &r11), 82 + 12);
    EXPECT_EQ(h.sync, 0x74);
    EXPECT_EQ(h.length_lo, 94);
    EXPECT_EQ(h.type, 11);
    EXPECT_EQ(val(r11.latitude), 0.5);
    EXPECT_EQ(val(r11.longitude), -0.25);
    EXPECT_EQ(val(r11.height), 12.5);
    EXPECT_EQ(val(r11.d52), 1.0);
    EXPECT_EQ(val(r11.d68), 3.0);
    EXPECT_EQ(val(r11.time_ms), 123000u);
    // The input clock of 2.0 is in milliseconds; 299792.458 is the distance in metres that light
    // travels in one.
    EXPECT_DOUBLE_EQ(val(r11.clock), 2.0 * 299792.458);
    // A drift of 1.0 is one part per million: the speed of light over 1e6 gives metres per second,
    // and dividing by the L1 wavelength gives about 1575.42 cycles per second.
    EXPECT_DOUBLE_EQ(val(r11.drift), 299792458.0 / 1e6 / 0.19029367279836487);
    EXPECT_EQ(val(r11.d44), 5.0);
    EXPECT_EQ(r11.nsv, 6);
    // Four entries are marked used: four places, the rest zeroed.
    const uint8_t want[12] = {0, 1, 2, 3, 0, 0, 3, 56, 9, 11, 0, 0};
    // The bytes are not interleaved: with nsv 6 the first six hold place indexes and the next six
    // hold satellite numbers. Satellite 5 of type 2 appears as 56, so that type is shifted by 51,
    // while satellite 11 of type 3 keeps its number.
    EXPECT_EQ(0, std::memcmp(r11.pairs, want, sizeof want));
    EXPECT_EQ(0, r11.pairs[12]);
}

TEST(Convert29to11, PositionFlags)
{
    // The flags byte combines contributions from all four inputs. The second row shows that b12 4
    // alone gives 0x03; in the row expecting 0xCB the remaining 0xC8 comes from solution 4 and b7
    // 1 together.
    struct Case {
        uint8_t b12, solution, b14, b7, flags;
    } cases[] = {
        {3, 0, 0, 0, 0x02}, {4, 0, 0, 0, 0x03}, {5, 5, 0, 0, 0x45}, {5, 3, 0, 0, 0x44}, {9, 1, 0, 0, 0x10},
        {0, 2, 0, 0, 0x50}, {0, 7, 0, 0, 0x30}, {0, 0, 3, 0, 0x20}, {4, 4, 0, 1, 0xCB}, {0, 6, 3, 0, 0x68},
        {0, 3, 0, 1, 0xC0},
    };
    for (const Case& c : cases) {
        auto r29 = rec29(0, {}, c.b12, c.solution, c.b14, c.b7);
        dat_rec11_t r11{};
        datT01ConvertRec29toRec11(nullptr, r29.get(), &r11);
        EXPECT_EQ(r11.flags, c.flags) << int(c.b12) << " " << int(c.solution);
    }
}

TEST(Convert29to11, AtMost32PlacesAndMissingRecords)
{
    std::vector<Sat29> list;
    // Forty entries, all with the used status, numbered from 1 so that a satellite number differs
    // from its zero-based place.
    for (uint8_t k = 0; k < 40; ++k) list.push_back({static_cast<uint8_t>(k + 1), 0, 2});
    auto r29 = rec29(40, list);
    dat_rec11_t r11{};
    EXPECT_EQ(datT01ConvertRec29toRec11(nullptr, r29.get(), &r11), 82 + 64);
    EXPECT_EQ(r11.nsv, 32);
    // With 32 places the satellite numbers fill bytes 32 to 63, so the last byte belongs to
    // satellite 32 and entries 33 to 40 are dropped.
    EXPECT_EQ(r11.pairs[63], 32);
    EXPECT_EQ(datT01ConvertRec29toRec11(nullptr, nullptr, &r11), 0);
    EXPECT_EQ(datT01ConvertRec29toRec11(nullptr, r29.get(), nullptr), 0);
}

// ---- 27 to 17

struct Meas {
    // Signal 0 is L1 and 1 is L2. Tracking tells the code kinds of one signal apart.
    uint8_t signal, tracking, flags1;
    double range;
};

// Builder for a type 27 record that starts with a time, a clock and no satellites. The record is
// on the heap and owned here; tests reach it through r.
struct Rec27 {
    std::unique_ptr<dat_rec27_t> r = std::make_unique<dat_rec27_t>();
    Rec27()
    {
        std::memset(r.get(), 0, sizeof *r);
        dat_put_r8(r->body + R27_TIME, 4000.0);
        dat_put_r4(r->body + R27_CLOCK, 0.25f);
    }
    // Appends one satellite behind those already added. A block takes 10 bytes plus 27 per
    // measurement, so the place of the next one depends on the blocks before it. Nothing checks
    // the capacity of the record.
    void add(uint8_t sv, uint8_t type, const std::vector<Meas>& meas, uint8_t antenna = 0, uint8_t svFlags = 0)
    {
        // The old count is the index of the new block, and the increment takes effect before
        // r27_sv runs.
        uint8_t* s = r27_sv(r.get(), r->body[R27_NSV]++);
        s[R27S_LEN] = 10;
        s[R27S_SV] = sv;
        s[R27S_TYPE] = type;
        s[R27S_ANT] = antenna;
        s[R27S_NMEAS] = static_cast<uint8_t>(meas.size());
        s[R27S_FLAGS] = svFlags;
        dat_put_u2(s + R27S_ELEV, 30);
        dat_put_u2(s + R27S_AZ, 200);
        for (size_t m = 0; m < meas.size(); ++m) {
            uint8_t* b = r27_meas(s, static_cast<int>(m));
            b[R27M_LEN] = 27;
            b[R27M_SIGNAL] = meas[m].signal;
            b[R27M_TRACK] = meas[m].tracking;
            b[R27M_FLAGS1] = meas[m].flags1;
            // Signal strength is stored in tenths, so 455 is expected back as 45.5.
            dat_put_u2(b + R27M_SNR, 455);
            dat_put_r8(b + R27M_RANGE, meas[m].range);
            dat_put_r8(b + R27M_PHASE, meas[m].range / 2);
            dat_put_r4(b + R27M_DOPPLER, 12.5f);
        }
    }
};

TEST(Convert27to17, L1BlockAndLengths)
{
    Rec27 in;
    in.add(3, 2, {{0, 0, 0, 1000}});                     // GLONASS: skipped
    in.add(4, 0, {{0, 1, 0x6C, 2000}}, 0, 0x04);         // L1 with Doppler, slip, bits 5 and 6
    in.add(5, 0, {{1, 2, 0, 3000}});                     // no L1: skipped
    in.add(6, 0, {{0, 0, 0, 4000}, {0, 0, 0, 4100}});    // two L1 blocks count once
    auto out = std::make_unique<dat_rec17_t>();
    dat_header_t h{};
    // The length covers the two satellites that have an L1 block, 48 bytes each: 21 + 96 = 117.
    // The skipped ones leave no gap, so satellite 6 follows satellite 4 directly in sv[].
    ASSERT_EQ(datT01ConvertRec27toRec17(&h, in.r.get(), out.get(), 2), 21 + 48 + 48);
    EXPECT_EQ(h.length_lo, 117);
    EXPECT_EQ(h.sub_or_length_hi, 0);
    EXPECT_EQ(h.type, 17);
    EXPECT_EQ(val(out->time_ms), 4000.0);
    EXPECT_EQ(val(out->clock_offset), 0.25);
    ASSERT_EQ(out->nsv, 2);
    const dat_rec17_sv_t a = out->sv[0];
    EXPECT_EQ(a.sv, 4);
    EXPECT_EQ(a.flags1, 0xC2 | 0x08 | 0x10);
    EXPECT_EQ(a.flags2, 0x08 | 0x01);
    EXPECT_EQ(a.rx_bits, 3);
    EXPECT_EQ(val(a.elevation), 30);
    EXPECT_EQ(val(a.snr1), 45.5);
    EXPECT_EQ(val(a.range), 2000.0);
    EXPECT_EQ(val(a.doppler), 12.5);
    const dat_rec17_sv_t b = out->sv[1];
    EXPECT_EQ(b.sv, 6);
    // The later of the two L1 blocks overwrites the earlier one, hence 4100 and not 4000.
    EXPECT_EQ(val(b.range), 4100.0);
    // The builder writes 12.5 into every block, but this one has flag 0x04 clear, so the Doppler
    // is reported as zero and flags 2 gets 0x80.
    EXPECT_EQ(val(b.doppler), 0.0);
    EXPECT_EQ(b.flags2, 0x80);

    // Only GLONASS: an epoch without satellites.
    Rec27 glo;
    glo.add(1, 2, {{0, 0, 0, 1}});
    // An epoch without usable satellites still yields its 21 leading bytes, unlike a missing
    // record in the 29 to 11 conversion, which returns 0.
    EXPECT_EQ(datT01ConvertRec27toRec17(nullptr, glo.r.get(), out.get(), 0), 21);
    EXPECT_EQ(out->nsv, 0);
    // At most 24 satellite blocks.
    Rec27 many;
    for (uint8_t sv = 1; sv <= 30; ++sv) many.add(sv, 0, {{0, 0, 0, 1}});
    EXPECT_EQ(datT01ConvertRec27toRec17(nullptr, many.r.get(), out.get(), 0), 21 + 24 * 48);
    EXPECT_EQ(out->nsv, 24);
}

TEST(Convert27to17, ReusedImageKeepsNothingOfTheLast)
{
    // A dual-frequency epoch of two satellites, then one satellite on L1 only,
    // into the same image: it must equal the second epoch converted afresh.
    auto out = std::make_unique<dat_rec17_t>();
    Rec27 dual;
    dual.add(9, 0, {{0, 0, 0, 1000}, {1, 2, 0, 1010}});
    dual.add(10, 0, {{0, 0, 0, 2000}});
    // An L2 block adds 24 bytes to a satellite, making 72. The return value counts these lengths,
    // although sv[] is indexed as a plain array.
    ASSERT_EQ(datT01ConvertRec27toRec17(nullptr, dual.r.get(), out.get(), 0), 21 + 72 + 48);
    Rec27 single;
    single.add(9, 0, {{0, 0, 0, 1000}});
    ASSERT_EQ(datT01ConvertRec27toRec17(nullptr, single.r.get(), out.get(), 0), 21 + 48);
    auto fresh = std::make_unique<dat_rec17_t>();
    ASSERT_EQ(datT01ConvertRec27toRec17(nullptr, single.r.get(), fresh.get(), 0), 21 + 48);
    // The whole image is compared, so bytes beyond the returned length must be cleared as well,
    // such as the second satellite of the previous epoch.
    EXPECT_EQ(std::memcmp(out.get(), fresh.get(), sizeof *out), 0);
}

TEST(Convert27to17, L2Preference)
{
    // tracking 2 = P; tracking 5 = another code. Which L2 block is taken (range difference).
    struct Case {
        // Preference 0 takes only P and 1 only another code; 2 takes P first and falls back to the
        // other, 3 the reverse; 4 takes no L2 at all.
        int preference;
        std::vector<Meas> blocks;
        // L2 range minus L1 range, such as 1010 - 1000 = 10. Zero doubles as the mark for no L2,
        // so no row may use equal ranges.
        double diff;  // 0: none
    } cases[] = {
        {0, {{0, 0, 0, 1000}, {1, 2, 0, 1010}, {1, 5, 0, 1020}}, 10},
        {0, {{0, 0, 0, 1000}, {1, 5, 0, 1020}}, 0},
        {1, {{0, 0, 0, 1000}, {1, 2, 0, 1010}, {1, 5, 0, 1020}}, 20},
        {1, {{0, 0, 0, 1000}, {1, 2, 0, 1010}}, 0},
        {2, {{0, 0, 0, 1000}, {1, 2, 0, 1010}, {1, 5, 0, 1020}}, 10},
        {2, {{0, 0, 0, 1000}, {1, 5, 0, 1020}}, 20},
        {3, {{0, 0, 0, 1000}, {1, 2, 0, 1010}, {1, 5, 0, 1020}}, 20},
        {3, {{0, 0, 0, 1000}, {1, 2, 0, 1010}}, 10},
        {4, {{0, 0, 0, 1000}, {1, 2, 0, 1010}}, 0},
        {2, {{1, 2, 0, 1010}, {0, 0, 0, 1000}}, 0},  // L2 before L1: not used
    };
    for (const Case& c : cases) {
        Rec27 in;
        in.add(9, 0, c.blocks);
        auto out = std::make_unique<dat_rec17_t>();
        const int length = datT01ConvertRec27toRec17(nullptr, in.r.get(), out.get(), c.preference);
        const dat_rec17_sv_t b = out->sv[0];
        SCOPED_TRACE(c.preference);
        EXPECT_EQ(length, c.diff ? 21 + 72 : 21 + 48);
        EXPECT_EQ(val(b.range_diff), c.diff);
        EXPECT_EQ(b.flags1 & 0x01, c.diff ? 1 : 0);
    }
    // The L2 code kind bits of flags 2 by tracking type, and flags 1 with a slip.
    struct Kind {
        uint8_t tracking, flags2;
    } kinds[] = {{2, 0x04}, {1, 0x02}, {9, 0x06}, {0, 0x00}, {3, 0x00}};
    for (const Kind& k : kinds) {
        Rec27 in;
        // Flag 0x04 on L1 keeps 0x80 out of flags 2, leaving just the L2 kind bits. Preference 3
        // accepts every tracking type here, as each case offers a single L2 block.
        in.add(9, 0, {{0, 0, 0x04, 1000}, {1, k.tracking, 0x08, 1001}});
        auto out = std::make_unique<dat_rec17_t>();
        datT01ConvertRec27toRec17(nullptr, in.r.get(), out.get(), 3);
        EXPECT_EQ(out->sv[0].flags2, k.flags2) << int(k.tracking);
        EXPECT_EQ(out->sv[0].flags1, 0xC0 | 0x25);
    }
}

// ---- 17 to 27 and the antenna filter

TEST(Convert17to27, BlocksAndSlipCounters)
{
    // The counters outlive a call and are kept per satellite, so the counts of 1 expected below
    // hold only from a cleared table.
    std::memset(lastSlipCount, 0, sizeof lastSlipCount);
    auto in = std::make_unique<dat_rec17_t>();
    std::memset(in.get(), 0, sizeof *in);
    in->time_ms = 6000;
    in->clock_offset = 0.5;
    in->nsv = 3;
    in->sv[0] = dat_rec17_sv_t{};
    in->sv[0].sv = 7;
    in->sv[0].flags1 = 0x17;  // L2, slips on both, lock
    in->sv[0].flags2 = 0x08;
    in->sv[0].snr1 = 45.7;
    in->sv[0].snr2 = 30.2;
    in->sv[0].range = 1000;
    in->sv[0].range_diff = 2.5;
    in->sv[0].doppler = 1575.42;
    in->sv[1].sv = 40;
    in->sv[1].flags2 = 0x80;
    in->sv[2].sv = 130;  // beyond the slip table
    in->sv[2].flags1 = 0x02;
    auto out = std::make_unique<dat_rec27_t>();
    dat_header_t h{};
    // 21 leading bytes, then 10 + 2 * 27 for the satellite with L2 and 10 + 27 for each of the
    // other two.
    ASSERT_EQ(datT01ConvertRec17toRec27(2100, &h, in.get(), out.get()), 21 + 64 + 37 + 37);
    EXPECT_EQ(h.type, 27);
    const uint8_t* d = out->body;
    EXPECT_EQ(d[R27_HEAD_LEN], 17);
    EXPECT_EQ(dat_u2(d + R27_WEEK), 2100);
    EXPECT_EQ(dat_r4(d + R27_CLOCK), 0.5f);
    EXPECT_EQ(d[R27_NSV], 3);
    const uint8_t* s = r27_sv(out.get(), 0);
    EXPECT_EQ(s[R27S_FLAGS], 6);
    EXPECT_EQ(s[R27S_NMEAS], 2);
    const uint8_t* l1 = r27_meas(s, 0);
    // The fraction is cut before scaling to tenths: 45.7 becomes 45 and then 450.
    EXPECT_EQ(dat_u2(l1 + R27M_SNR), 450);
    EXPECT_EQ(l1[R27M_FLAGS1], 0x07 | 0x08 | 0x20);
    EXPECT_EQ(l1[R27M_SLIP], 1);
    const uint8_t* l2 = r27_meas(s, 1);
    EXPECT_EQ(l2[R27M_SIGNAL], 1);
    EXPECT_EQ(l2[R27M_TRACK], 2);
    EXPECT_EQ(dat_u2(l2 + R27M_SNR), 300);
    // The range difference is added back to the L1 range: 1000 + 2.5.
    EXPECT_EQ(dat_r8(l2 + R27M_RANGE), 1002.5);
    // The L2 Doppler is the L1 value scaled by the frequency ratio 1227.6 / 1575.42.
    EXPECT_FLOAT_EQ(dat_r4(l2 + R27M_DOPPLER), 1227.6f);
    EXPECT_EQ(l2[R27M_SLIP], 1);
    EXPECT_EQ(r27_sv(out.get(), 1)[R27S_TYPE], 1);
    EXPECT_EQ(r27_meas(r27_sv(out.get(), 1), 0)[R27M_FLAGS1], 0x03);
    // Satellite 130 has no counter, yet its slip is still flagged with 0x08.
    EXPECT_EQ(r27_meas(r27_sv(out.get(), 2), 0)[R27M_FLAGS1], 0x0F);
    // The next epoch without a slip keeps the count.
    in->sv[0].flags1 = 0x11;
    datT01ConvertRec17toRec27(2100, nullptr, in.get(), out.get());
    EXPECT_EQ(r27_meas(r27_sv(out.get(), 0), 0)[R27M_SLIP], 1);
    EXPECT_EQ(r27_meas(r27_sv(out.get(), 0), 0)[R27M_FLAGS1], 0x27);
}

TEST(Rec27FilterAnt, KeepsSelectedAntennas)
{
    Rec27 in;
    // The builder leaves this byte zero; 17 is the value the 17 to 27 conversion writes.
    in.r->body[R27_HEAD_LEN] = 17;
    in.add(1, 0, {{0, 0, 0, 1}}, 0);
    in.add(2, 0, {{0, 0, 0, 1}, {1, 2, 0, 2}}, 1);
    in.add(3, 3, {{0, 0, 0, 1}}, 1);
    dat_header_t h{};
    // One antenna selected: its satellites, antenna number cleared.
    EXPECT_EQ(datT01Rec27FilterAnt(&h, in.r.get(), 0x02), 4 + 17 + (10 + 54) + (10 + 27));
    EXPECT_EQ(h.length_lo, 4 + 17 + 64 + 37);
    EXPECT_EQ(in.r->body[R27_NSV], 2);
    EXPECT_EQ(r27_sv(in.r.get(), 0)[R27S_SV], 2);
    EXPECT_EQ(r27_sv(in.r.get(), 0)[R27S_ANT], 0);
    // The space vacated by moving blocks forward is zeroed.
    EXPECT_EQ(r27_sv(in.r.get(), 2)[R27S_SV], 0);

    Rec27 two;
    two.r->body[R27_HEAD_LEN] = 17;
    two.add(1, 0, {{0, 0, 0, 1}}, 0);
    two.add(2, 0, {{0, 0, 0, 1}}, 1);
    two.add(3, 0, {{0, 0, 0, 1}}, 2);
    // With two antennas selected the numbers must stay, since they are what tells the satellites
    // apart; satellite 3 on antenna 2 is dropped.
    EXPECT_EQ(datT01Rec27FilterAnt(&h, two.r.get(), 0x03), 4 + 17 + 2 * 37);
    EXPECT_EQ(r27_sv(two.r.get(), 1)[R27S_ANT], 1);
}

}  // namespace
