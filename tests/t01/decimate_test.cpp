// Decimation filter, type maps and record helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "t01/dat_access.h"
#include "t01/decimate.h"
#include "t01/type_maps.h"

namespace {

// Checks that thinning a stream of epochs to an interval loses no cycle slips, and that the small
// type and number maps return their tabulated values. An RClean carries the state from one call to
// the next, so the order of the epochs within a test matters; the fixture sets up a new one for
// each test. Helpers epoch27 and epoch17 rebuild a record from zero for every epoch, so a flag
// seen after a clean call that was not put in came from the filter. For type 17 the pending events
// are also held in a table owned by the caller.
struct Decimate : ::testing::Test {
    std::unique_ptr<RClean> rc = std::make_unique<RClean>();
    void SetUp() override { initRClean(rc.get()); }
};

TEST_F(Decimate, WindowKeepsEpochsNearMultiples)
{
    struct Case {
        // Times and intervals are in milliseconds. With interval 1000 a remainder below 5 or from
        // 995 up is kept, so the window is not symmetric: 10995 passes and 10005 does not. An
        // interval of zero or less keeps everything.
        double time;
        int32_t interval;
        uint8_t keep;
    } cases[] = {
        {10004, 1000, 1}, {10996, 1000, 1}, {10995, 1000, 1}, {10005, 1000, 0}, {10994, 1000, 0},
        {10000, 1000, 1}, {12345, 0, 1},    {12345, -5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        ProcessDecRate(rc.get(), c.time, c.interval);
        EXPECT_EQ(rc->keep, c.keep);
        EXPECT_EQ(rc->intervalMs, c.interval);
    }
    int kept = 0;
    for (int t = 0; t < 2000; t += 100) {
        dat_rec11_t rec{};
        rec.time_ms = static_cast<uint32_t>(t);
        kept += cleanRec11(rc.get(), &rec, 200);
    }
    // Of the 20 epochs from 0 to 1900, the multiples of 200 remain.
    EXPECT_EQ(kept, 10);
}

// Fills the record with one satellite carrying one measurement and returns it, so the call can
// stand inside the argument list of cleanRec27. Flags 1 starts at zero.
dat_rec27_t* epoch27(dat_rec27_t* r, double time, uint8_t slip, uint8_t type = 0, uint8_t sv = 5)
{
    std::memset(r, 0, sizeof *r);
    g17::dat_put_r8(r->body + g17::R27_TIME, time);
    r->body[g17::R27_NSV] = 1;
    uint8_t* s = g17::r27_sv(r, 0);
    s[g17::R27S_SV] = sv;
    s[g17::R27S_TYPE] = type;
    s[g17::R27S_NMEAS] = 1;
    g17::r27_meas(s, 0)[g17::R27M_SLIP] = slip;
    return r;
}
// Bit 0x08 of flags 1 is the slip mark in a type 27 measurement.
uint8_t slip_flag(const dat_rec27_t* r) { return g17::r27_meas(g17::r27_sv(r, 0), 0)[g17::R27M_FLAGS1] & 0x08; }

TEST_F(Decimate, Record27SlipInDroppedEpochIsCarried)
{
    auto r = std::make_unique<dat_rec27_t>();
    EXPECT_EQ(cleanRec27(rc.get(), epoch27(r.get(), 1000, 3), 1000), 1);
    EXPECT_EQ(slip_flag(r.get()), 0);
    // The count moves from 3 to 4 in an epoch that is dropped, so this record cannot deliver the
    // slip.
    EXPECT_EQ(cleanRec27(rc.get(), epoch27(r.get(), 1500, 4), 1000), 0);
    EXPECT_EQ(cleanRec27(rc.get(), epoch27(r.get(), 2000, 4), 1000), 1);
    // The count equals that of the dropped epoch before it, so comparing neighbouring epochs alone
    // would miss the slip; it has to be remembered until an epoch is kept.
    EXPECT_NE(slip_flag(r.get()), 0);
    EXPECT_EQ(cleanRec27(rc.get(), epoch27(r.get(), 3000, 4), 1000), 1);
    // Delivering the slip uses it up, and an unchanged count raises no new one.
    EXPECT_EQ(slip_flag(r.get()), 0);
    // Satellites outside the tables pass untouched (no slot, no overrun).
    for (auto [type, sv] : {std::pair<int, int>{0, 200}, {1, 100}, {1, 250}, {2, 31}, {3, 60}, {4, 5}}) {
        EXPECT_EQ(cleanRec27(rc.get(), epoch27(r.get(), 4000, 9, type, sv), 1000), 1);
        EXPECT_EQ(slip_flag(r.get()), 0);
    }
}

// The first count a slot sees is no slip, whatever its value, on a filter set
// up by initRClean or on zeroed memory with rclean_init_zeroed; a change
// after it is one.
TEST(DecimateFirstCount, FirstSlipCountOfASlotIsNoSlip)
{
    for (bool zeroed : {false, true}) {
        // The values include both ends of the byte, so no count may double as the mark for a slot
        // that has seen nothing.
        for (int first : {0, 1, 3, 254, 255}) {
            SCOPED_TRACE(testing::Message() << "zeroed " << zeroed << " first " << first);
            auto rc = std::make_unique<RClean>();
            if (zeroed) {
                // rclean_init_zeroed is given memory that is already zero, whereas initRClean must
                // cope with any previous content, here 0xA5.
                std::memset(rc.get(), 0, sizeof *rc);
                rclean_init_zeroed(rc.get());
            } else {
                std::memset(rc.get(), 0xA5, sizeof *rc);
                initRClean(rc.get());
            }
            auto r = std::make_unique<dat_rec27_t>();
            const auto c = static_cast<uint8_t>(first);
            EXPECT_EQ(cleanRec27(rc.get(), epoch27(r.get(), 1000, c), 1000), 1);
            EXPECT_EQ(slip_flag(r.get()), 0);
            EXPECT_EQ(cleanRec27(rc.get(), epoch27(r.get(), 2000, c), 1000), 1);
            EXPECT_EQ(slip_flag(r.get()), 0);
            // Flipping the lowest bit makes 0 go up to 1 and 255 go down to 254, so a change in
            // either direction counts as a slip.
            EXPECT_EQ(cleanRec27(rc.get(), epoch27(r.get(), 2500, static_cast<uint8_t>(c ^ 1)), 1000), 0);
            EXPECT_EQ(cleanRec27(rc.get(), epoch27(r.get(), 3000, static_cast<uint8_t>(c ^ 1)), 1000), 1);
            EXPECT_NE(slip_flag(r.get()), 0);
        }
    }
}

// Builds an epoch from pairs of satellite number and flags 1; nsv serves as the write index while
// it grows.
dat_rec17_t* epoch17(dat_rec17_t* r, double time, std::initializer_list<std::pair<uint8_t, uint8_t>> svs)
{
    std::memset(r, 0, sizeof *r);
    r->time_ms = time;
    for (auto [sv, f1] : svs) {
        r->sv[r->nsv].sv = sv;
        r->sv[r->nsv].flags1 = f1;
        ++r->nsv;
    }
    return r;
}

TEST_F(Decimate, Record17EventsOfDroppedEpochsReachTheNextKeptOne)
{
    auto r = std::make_unique<dat_rec17_t>();
    // The table must be the same one in successive calls, since it carries events from dropped
    // epochs to the next kept one.
    t01_rec17_flag_table_t table{};
    // Interval -1: kept, nothing touched.
    EXPECT_EQ(cleanRec17(rc.get(), epoch17(r.get(), 1234.5, {{5, 0x02}}), -1, &table), 1);
    EXPECT_EQ(table.count, 0);
    // A slip and a second-frequency event in a dropped epoch.
    EXPECT_EQ(cleanRec17(rc.get(), epoch17(r.get(), 500, {{5, 0x12}, {6, 0x15}, {7, 0x10}}), 1000, &table), 0);
    EXPECT_EQ(table.count, 2);
    EXPECT_EQ(table.pair[0][0], 5);
    EXPECT_EQ(table.pair[1][0], 6);
    EXPECT_EQ(cleanRec17(rc.get(), epoch17(r.get(), 1000, {{5, 0x10}, {6, 0x10}, {7, 0x10}, {40, 0x00}}), 1000, &table), 1);
    EXPECT_EQ(r->sv[0].flags1, 0x12);
    // Of the earlier 0x15 only 0x04 is carried over: 0x10 | 0x04 = 0x14. Bit 0x01 is not an event
    // and stays clear.
    EXPECT_EQ(r->sv[1].flags1, 0x14);
    EXPECT_EQ(r->sv[2].flags1, 0x10);
    EXPECT_EQ(r->sv[3].flags1, 0x00);  // beyond the counters: as it was
    uint16_t restored, carried, lost, slip, second;
    GetSVStatistics(rc.get(), 5, &restored, &carried, &lost, &slip, &second);
    EXPECT_EQ(carried, 1);
    EXPECT_EQ(slip, 1);
    // A number outside the counters still writes the outputs: slip held 1 from the call before and
    // must now read 0.
    GetSVStatistics(rc.get(), 99, &restored, &carried, &lost, &slip, &second);
    EXPECT_EQ(slip, 0);
    EXPECT_EQ(ResetSVStatistics(rc.get()), 36);
    GetSVStatistics(rc.get(), 5, &restored, &carried, &lost, &slip, &second);
    EXPECT_EQ(carried, 0);
    // More than 12 satellites with events: the table holds 12.
    std::unique_ptr<dat_rec17_t> many = std::make_unique<dat_rec17_t>();
    epoch17(many.get(), 1500, {});
    for (uint8_t sv = 1; sv <= 20; ++sv) {
        many->sv[many->nsv].sv = sv;
        // The increment belongs in this second statement, so that number and flags go into the
        // same entry.
        many->sv[many->nsv++].flags1 = 0x02;
    }
    EXPECT_EQ(cleanRec17(rc.get(), many.get(), 1000, &table), 0);
    EXPECT_EQ(table.count, 12);
}

TEST(TypeMaps, Tables)
{
    // In each table the index is the input and the element the expected output. The last entry
    // lies just past the known values.
    const uint8_t icd[] = {0, 30, 2, 1, 3, 6, 4, 7, 8, 9, 10, 5, 0};
    for (uint8_t id = 0; id < sizeof icd; ++id) EXPECT_EQ(map_old_compass_svid_to_ICD(id), icd[id]) << int(id);
    EXPECT_EQ(map_old_compass_svid_to_ICD(255), 0);
    const uint8_t core_to_rt[] = {0, 1, 2, 3, 4, 7, 9, 6, 8, 255};
    // The two directions are not full inverses: core types 0 to 8 survive the round trip, but RT
    // types 5 and 7 both become 5, which maps back to 7. Unknown input gives 255 one way and 0 the
    // other.
    const uint8_t rt_to_core[] = {0, 1, 2, 3, 4, 5, 7, 5, 8, 6, 0};
    for (uint8_t t = 0; t < sizeof core_to_rt; ++t) EXPECT_EQ(map_coreBuild_sat_type_to_RT_SatType(t), core_to_rt[t]);
    for (uint8_t t = 0; t < sizeof rt_to_core; ++t) EXPECT_EQ(map_RT_SatType_to_coreBuild_sat_type(t), rt_to_core[t]);
    const uint8_t clk[] = {0, 2, 3, 5, 8, 255};
    for (uint8_t t = 0; t < sizeof clk; ++t) EXPECT_EQ(map_pallock_ClockType_to_RT_ClkType(t), clk[t]);
    EXPECT_EQ(map_RT_ClkType_to_coreBuild_sat_type(5), 5);
    EXPECT_EQ(map_RT_ClkType_to_coreBuild_sat_type(6), 0);
    EXPECT_TRUE(test_for_supported_RT_SatType(9));
    EXPECT_FALSE(test_for_supported_RT_SatType(10));
    EXPECT_TRUE(isRecordObsType(36, 0, 0));
    EXPECT_TRUE(isRecordObsType(35, 9, 1));
    EXPECT_FALSE(isRecordObsType(35, 9, 0));
    EXPECT_FALSE(isRecordObsType(35, 2, 1));
    uint8_t packed, type, antenna;
    packSvTypeWithAntennaNumber(3, 1, &packed);
    // The type takes the low six bits and the antenna the top two: 3 + 1 * 64 = 67. Likewise 0xC5
    // splits into antenna 3 and type 5.
    EXPECT_EQ(packed, 67);
    unpackSvTypeWithAntennaNumber(0xC5, &type, &antenna);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(antenna, 3);
    EXPECT_TRUE(use_reduced_master_pseudorange_scale(1));
    EXPECT_TRUE(use_reduced_master_pseudorange_scale(4));
    EXPECT_FALSE(use_reduced_master_pseudorange_scale(0));
}

// Mixes its arguments so that the result reveals each part: the excess in the thousands, the
// difference of the other two below.
uint16_t rec37_hook(int excess, int a, int b) { return static_cast<uint16_t>(1000 * excess + a - b); }

TEST(TypeMaps, Rec37LengthHook)
{
    const uint8_t rec[4] = {0x02, 0x10, 37, 0x01};  // length 0x0110
    // Without a hook the result is simply the difference, 300 - 50.
    EXPECT_EQ(rec37_test_for_extra_checksum(rec, 300, 50), 250);
    setRec37ExtraChecksumCallbackFunction(rec37_hook);
    // 272 exceeds 250 by 22; both length bytes differ from 250 (0x00FA).
    EXPECT_EQ(rec37_test_for_extra_checksum(rec, 300, 50), 1000 * 24 + 250);
    // The stored length 272 does not exceed 350, so the hook leaves no trace in the result.
    EXPECT_EQ(rec37_test_for_extra_checksum(rec, 400, 50), 350);
    // The hook is global and would otherwise remain set for tests that run later in the same
    // process.
    setRec37ExtraChecksumCallbackFunction(nullptr);
}

}  // namespace
