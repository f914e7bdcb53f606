// Record 35 subtype 9 (measurements): values sent in key and delta records,
// the output budget, sizing by (system, satellite, signal) counts, satellites
// whose signal arrays were grown apart, and the printed form. Also the sizing
// wrappers of the other described subtypes.
#include <algorithm>
#include <cmath>

#include "rec35_test_util.h"

namespace {

constexpr int kSlot9 = 7;

rec35_sub9_quantized* current9(Rec35Stream& s) { return static_cast<rec35_sub9_quantized*>(s.enc.sub[kSlot9]->current); }

rec35_sub9_meas_t& sv_of(rec35_sub9* r, int i) { return rec35_items<rec35_sub9_meas_t>(r->sv)[i]; }
rec35_sub9_meas_data_t& meas_of(rec35_sub9* r, int i, int j) { return rec35_items<rec35_sub9_meas_data_t>(sv_of(r, i).meas)[j]; }

TEST(Rec35Sub9, ValuesSentInKeyAndDeltaRecords)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub9>(9);
    uint8_t err = 0;
    ASSERT_EQ(reallocate_rec35_sub9(&r, 0, 2, 3, &err), 0);
    r->sv.elements = 1;
    sv_of(r, 0).meas.elements = 2;
    const uint32_t times[] = {1000, 2000, 3000};
    for (int n = 0; n < 3; ++n) {
        r->epoch.weekNum = 2000;
        r->epoch.receiveTime = times[n];
        sv_of(r, 0).azimuth = 123.4;
        sv_of(r, 0).fdmaChannel = -7;
        meas_of(r, 0, 0).trackingStatus = -1;
        meas_of(r, 0, 0).doppler = -1000.5 + n;
        meas_of(r, 0, 1).phase = 1.0e6 + std::ldexp(3.0, -15) * n;
        if (n == 2) {  // a second satellite and a third signal, new to the predictors
            r->sv.elements = 2;
            sv_of(r, 0).meas.elements = 3;
            sv_of(r, 1).meas.elements = 1;
            meas_of(r, 0, 2).range = 2.1e7;
            meas_of(r, 1, 0).range = 2.2e7;
        }
        ASSERT_EQ(s.write(), 0);
        const auto* q = current9(s);
        const auto* qsv = rec35_items<rec35_sub9_meas_quantized_t>(q->sv);
        const auto* qm = rec35_items<rec35_sub9_meas_data_quantized_t>(qsv[0].meas);
        EXPECT_EQ(q->epoch.receiveTime, n == 0 ? 1000 : (n == 1 ? 1000 : 0)) << n;
        EXPECT_EQ(q->epoch.weekNum, n == 0 ? 2000 : 0) << n;
        EXPECT_EQ(qsv[0].azimuth, n == 0 ? 1974 : 0) << n;
        EXPECT_EQ(qsv[0].fdmaChannel, n == 0 ? -7 : 0) << n;
        EXPECT_EQ(qm[0].trackingStatus, n == 0 ? -1 : 0) << n;
        EXPECT_EQ(qm[0].doppler, n == 0 ? -256128 : (n == 1 ? 256 : 0)) << n;  // steps of 2^-8, linear
        EXPECT_EQ(qm[1].phase, n == 0 ? (int64_t{1000000} << 15) : (n == 1 ? 3 : 0)) << n;
        if (n == 2) {
            EXPECT_EQ(qm[2].range, std::llround(std::ldexp(2.1e7, 10)));
            const auto* q1 = rec35_items<rec35_sub9_meas_data_quantized_t>(qsv[1].meas);
            EXPECT_EQ(q1[0].range, std::llround(std::ldexp(2.2e7, 10)));
        }
    }
    ASSERT_EQ(s.read_all(), 0);
    auto* d = static_cast<rec35_sub9*>(s.drec.sub[kSlot9]);
    EXPECT_EQ(sv_of(d, 0).azimuth, 123.375);
    EXPECT_EQ(sv_of(d, 0).fdmaChannel, -7);
    EXPECT_EQ(meas_of(d, 0, 0).trackingStatus, -1);
    EXPECT_EQ(meas_of(d, 0, 0).doppler, -998.5);
    EXPECT_EQ(meas_of(d, 0, 2).range, 2.1e7);
    EXPECT_EQ(meas_of(d, 1, 0).range, 2.2e7);
}

TEST(Rec35Sub9, OutputBudgetOfTwoSystemsTwelveSatellitesFourSignals)
{
    rec35_sub9_quantized* q = nullptr;
    uint8_t err = 0;
    ASSERT_EQ(reallocate_rec35_sub9_quantized(&q, 0, 0, 0, &err), 0);
    // An empty array still writes its count byte: clock.system and sv here,
    // then clock.system and the meas of each of the twelve satellites.
    EXPECT_EQ(rec35_budget(&rec35_sub9_desc, q), 70u + 2);
    ASSERT_EQ(reallocate_rec35_sub9_quantized(&q, 0, 12, 0, &err), 0);
    EXPECT_EQ(rec35_budget(&rec35_sub9_desc, q), 70u + 1 + 12 * (100 + 1) + 11);
    ASSERT_EQ(reallocate_rec35_sub9_quantized(&q, 2, 12, 4, &err), 0);
    EXPECT_EQ(rec35_budget(&rec35_sub9_desc, q), 6744u);
    free_rec35_sub9_quantized(&q, &err);
}

// Sizing wrappers of every described subtype: each array at its count, inner
// arrays alike in every allocated element, nothing shrinks, the orig forms
// clear the error byte, the quantized forms keep one that is set.
TEST(Rec35Sizing, CallerFacingSizingOfEveryDescribedSubtype)
{
    uint8_t err = 19;
    rec35_sub9* r9 = nullptr;
    ASSERT_EQ(reallocate_rec35_sub9(&r9, 3, 4, 5, &err), 0);
    EXPECT_EQ(r9->clock.system.allocated, 3);
    ASSERT_EQ(r9->sv.allocated, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sv_of(r9, i).meas.allocated, 5);
    ASSERT_EQ(reallocate_rec35_sub9(&r9, 1, 6, 2, &err), 0);
    EXPECT_EQ(r9->clock.system.allocated, 3);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sv_of(r9, i).meas.allocated, i < 4 ? 5 : 2);
    EXPECT_EQ(r9->sv.elements, 0);
    free_rec35_sub9(&r9, &err);

    err = 19;
    rec35_sub3* r3 = nullptr;
    ASSERT_EQ(reallocate_rec35_sub3(&r3, 2, 4, &err), 0);
    ASSERT_EQ(r3->data.allocated, 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(rec35_items<rec35_sub3_data_t>(r3->data)[i].meas.allocated, 4);
    free_rec35_sub3(&r3, &err);
    rec35_sub4* r4 = nullptr;
    ASSERT_EQ(reallocate_rec35_sub4(&r4, 1, 3, &err), 0);
    EXPECT_EQ(rec35_items<rec35_sub4_data_t>(r4->data)[0].temperature.allocated, 3);
    free_rec35_sub4(&r4, &err);
    rec35_sub8* r8 = nullptr;
    ASSERT_EQ(reallocate_rec35_sub8(&r8, 7, &err), 0);
    EXPECT_EQ(r8->baro_meas.allocated, 7);
    free_rec35_sub8(&r8, &err);

    rec35_sub3_quantized* q3 = nullptr;
    ASSERT_EQ(reallocate_rec35_sub3_quantized(&q3, 2, 2, &err), 0);
    EXPECT_EQ(rec35_items<rec35_sub3_data_quantized_t>(q3->data)[1].meas.allocated, 2);
    free_rec35_sub3_quantized(&q3, &err);
    err = 19;
    rec35_sub8_quantized* q8 = nullptr;
    rec35_sub9_quantized* q9 = nullptr;
    EXPECT_EQ(reallocate_rec35_sub8_quantized(&q8, 1, &err), 19);
    EXPECT_EQ(reallocate_rec35_sub9_quantized(&q9, 1, 1, 1, &err), 19);
    EXPECT_EQ(q8, nullptr);
    EXPECT_EQ(q9, nullptr);
}

// A caller that grew its satellites' signal arrays apart (a later satellite
// holding more signals than the first can): every level is checked against
// its own capacity and sized by the largest, so encoding, decoding and deep
// copy carry every signal and write nothing out of bounds.
TEST(Rec35Sub9, SatellitesGrownApartAreSizedByTheLargest)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub9>(9);
    uint8_t err = 0;
    ASSERT_EQ(reallocate_rec35_sub9(&r, 0, 3, 1, &err), 0);
    r->sv.elements = 3;
    ASSERT_EQ(reallocate_generic_array_function(&sv_of(r, 1).meas, 6, sizeof(rec35_sub9_meas_data_t), &err), 0);
    const int counts[] = {1, 6, 0};
    for (int i = 0; i < 3; ++i) {
        sv_of(r, i).svId = static_cast<uint32_t>(i + 1);
        sv_of(r, i).meas.elements = counts[i];
        for (int j = 0; j < counts[i]; ++j) meas_of(r, i, j).range = 2.0e7 + 1000 * i + j;
    }
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.read_all(), 0);
    EXPECT_TRUE(rec35_family(9).same(s.drec.sub[kSlot9], r));
    const auto* q = current9(s);
    EXPECT_EQ(rec35_items<rec35_sub9_meas_quantized_t>(q->sv)[0].meas.allocated, 6);

    rec35_sub9* copy = nullptr;
    ASSERT_EQ(deep_copy_rec35_sub9(r, &copy, &err), 0);
    EXPECT_TRUE(rec35_family(9).same(copy, r));
    EXPECT_EQ(sv_of(copy, 0).meas.allocated, 6);
    free_rec35_sub9(&copy, &err);

    // A count above its own capacity is refused at any satellite.
    sv_of(r, 0).meas.elements = 2;
    EXPECT_EQ(s.write(), 20);
    EXPECT_EQ(deep_copy_rec35_sub9(r, &copy, &err), 20);
}

TEST(Rec35Sub9, PrintsEveryLevel)
{
    rec35_sub9* r = nullptr;
    uint8_t err = 0;
    ASSERT_EQ(reallocate_rec35_sub9(&r, 1, 1, 1, &err), 0);
    r->version = 1;
    r->epoch.weekNum = 2000;
    r->clock.system.elements = 1;
    r->sv.elements = 1;
    sv_of(r, 0).fdmaChannel = -7;
    sv_of(r, 0).meas.elements = 1;
    meas_of(r, 0, 0).trackingStatus = -1;
    meas_of(r, 0, 0).doppler = 2.5;
    testing::internal::CaptureStdout();
    print_rec35_sub9(r, &err);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, out.find("ptr->epoch.receiveTime")),
              "record 35 subtype 9 version 1\nptr->epoch.weekNum = 2000, 0x7d0\n");
    for (const char* line :
         {"ptr->clock.clkOffset = 0.000000e+00\n", "ptr->clock.system[]: elements = 1 allocated = 1\n",
          "ptr->clock.system.d[0].systemClockOffset = 0.000000e+00\n", "ptr->sv[]: elements = 1 allocated = 1\n",
          "ptr->sv.d[0].fdmaChannel = -7\n", "ptr->sv.d[0].meas[]: elements = 1 allocated = 1\n",
          "ptr->sv.d[0].meas.d[0].trackingStatus = -1\n", "ptr->sv.d[0].meas.d[0].doppler = 2.500000e+00\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 7 + 3 + 1 + 10 + 1 + 11);
    free_rec35_sub9(&r, &err);
}

}  // namespace
