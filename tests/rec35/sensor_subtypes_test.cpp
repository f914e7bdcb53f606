// The sensor-stream subtypes' own constants: scales, prediction methods, the
// values sent in key and delta records, and the print lines.
#include "rec35_test_util.h"

namespace {

// The record the encoder last wrote, in quantized form: whole values after a key record,
// differences from the prediction after a delta record. The cast is unchecked, so Q must be the
// quantized type of that subtype. The tests fetch the pointer again after a write instead of
// keeping the old one.
template <class Q>
Q* current(Rec35Stream& s, int64_t subtype)
{
    return static_cast<Q*>(s.enc.sub[rec35_slot_of(subtype)]->current);
}

// Key record of week 2000 with {1.0 s, 5, -1} and {2.0 s, 5, -1}.
TEST(Rec35Sub11, KeyRecordBytes)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub11>(11);
    r->gps_week = 2000;
    auto* d = static_cast<rec35_sub11_data_t*>(grow_array(&r->data, 2, sizeof(rec35_sub11_data_t), 2));
    d[0] = {1.0, 5, -1};
    d[1] = {2.0, 5, -1};
    ASSERT_EQ(s.write(), 0);
    // The schema goes out ahead of the first data record, so the key record is the second one,
    // with subsubtype 1.
    ASSERT_EQ(s.out.size(), 2u);
    EXPECT_EQ(s.out[1].subsubtype, 1);
    // Zigzag varints in field order. 0xa0 0x1f is 4000, so week 2000; 0x04 is a block of two
    // elements. 1.0 s is 2097152 units of 2^-21 s and takes the four bytes 0x80 0x80 0x80 0x02;
    // 0x0a is 5 and 0x01 is -1. The final 0x00 ends the array.
    EXPECT_EQ(s.out[1].payload, (std::vector<uint8_t>{0xa0, 0x1f, 0x04, 0x80, 0x80, 0x80, 0x02, 0x0a, 0x01, 0x80,
                                                      0x80, 0x80, 0x04, 0x0a, 0x01, 0x00}));
    ASSERT_EQ(s.read_all(), 0);
    EXPECT_EQ(printed(11, s.drec.sub[rec35_slot_of(11)]),
              "record 35 subtype 11 version 1\n"
              "ptr->gps_week = 2000, 0x7d0\n"
              "ptr->data[]: elements = 2 allocated = 2\n"
              "ptr->data.d[0].gps_secs = 1.000000e+00\n"
              "ptr->data.d[0].abs_count = 5, 0x5\n"
              "ptr->data.d[0].up_down_count = -1\n"
              "ptr->data.d[1].gps_secs = 2.000000e+00\n"
              "ptr->data.d[1].abs_count = 5, 0x5\n"
              "ptr->data.d[1].up_down_count = -1\n");
}

// The element fields of 11 are linear-predicted; its week takes the previous
// value. An empty data array is written within the budget.
TEST(Rec35Sub11, SentValuesOfLinearFields)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub11>(11);
    auto* d = static_cast<rec35_sub11_data_t*>(grow_array(&r->data, 1, sizeof(rec35_sub11_data_t), 1));
    // The seconds run 1.0, 1.5, 2.0. The key record sends 1.0 * 2^21, the first delta 0.5 * 2^21,
    // and the third value lies on the line through the first two, 2 * 1.5 - 1.0, so 0 is left. The
    // count runs -7, -10, -13 in the same way.
    const int64_t sent_secs[] = {2097152, 1048576, 0};
    const int64_t sent_count[] = {-7, -3, 0};
    for (int n = 0; n < 3; ++n) {
        r->gps_week = 2000;
        d->gps_secs = 1.0 + 0.5 * n;
        d->up_down_count = -7 - 3 * n;
        ASSERT_EQ(s.write(), 0);
        const auto* q = items<rec35_sub11_data_quantized_t>(current<rec35_sub11_quantized>(s, 11)->data);
        EXPECT_EQ(q->gps_secs, sent_secs[n]) << n;
        EXPECT_EQ(q->up_down_count, sent_count[n]) << n;
        EXPECT_EQ(current<rec35_sub11_quantized>(s, 11)->gps_week, n ? 0 : 2000);
    }
    // Only the number in use drops to 0; the block stays allocated and is still owned by the
    // record.
    r->data.elements = 0;
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.read_all(), 0);
    EXPECT_EQ(static_cast<rec35_sub11*>(s.drec.sub[rec35_slot_of(11)])->data.elements, 0);
}

// gps_msecs advancing by a constant step: the first delta carries the step,
// later ones 0; week and zupt_info carry 0 while they repeat.
TEST(Rec35Sub12, ConstantStepsSendZero)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub12>(12);
    // The values are 1000, 1200, 1400 and 1600. One earlier value predicts no change, so 200 is
    // sent; from then on two earlier values predict the next exactly.
    const int64_t sent_msecs[] = {1000, 200, 0, 0};
    for (int n = 0; n < 4; ++n) {
        *r = {0, 2100, 1000u + 200u * static_cast<uint32_t>(n), 3};
        ASSERT_EQ(s.write(), 0);
        const auto* q = current<rec35_sub12_quantized>(s, 12);
        EXPECT_EQ(q->gps_msecs, sent_msecs[n]) << n;
        EXPECT_EQ(q->gps_week, n ? 0 : 2100) << n;
        EXPECT_EQ(q->zupt_info, n ? 0 : 3) << n;
    }
    ASSERT_EQ(s.read_all(), 0);
    // The reader has to add the zeros up again: it prints 1600, the last value put in, not the 0
    // that was sent.
    EXPECT_EQ(printed(12, s.drec.sub[rec35_slot_of(12)]),
              "record 35 subtype 12 version 1\n"
              "ptr->gps_week = 2100, 0x834\n"
              "ptr->gps_msecs = 1600, 0x640\n"
              "ptr->zupt_info = 3, 0x3\n");
}

// Reals of 129 in units of 1/256; only msecs is linear. Delta records of 5,
// 2 and 5 elements: the regrown elements 2 to 4 carry their whole values.
TEST(Rec35Sub129, ScalesAndRegrownElements)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub129>(129);
    // Fills count elements for step n. The data pointer is taken anew on each call, because
    // growing the array can move its block.
    auto fill = [&](int64_t count, int n) {
        auto* e = static_cast<rec35_sub129_gnss_altitude_t*>(
            grow_array(&r->gnss_alt, count, sizeof(rec35_sub129_gnss_altitude_t), count));
        for (int64_t i = 0; i < count; ++i) {
            e[i].msecs = 1000u * static_cast<uint32_t>(n + 1);
            e[i].DopP = 1.5;
            e[i].std_altitude = 0.001;
            e[i].gnss_altitude = 100.0 + static_cast<double>(i);
        }
    };
    fill(5, 0);
    ASSERT_EQ(s.write(), 0);
    const auto* q = items<rec35_sub129_gnss_altitude_quantized_t>(current<rec35_sub129_quantized>(s, 129)->gnss_alt);
    // 1.5 * 256 is 384, while 0.001 * 256 is 0.256 and rounds to 0, so the small deviation reads
    // back as exactly 0.0 at the end.
    EXPECT_EQ(q[0].DopP, 384);
    EXPECT_EQ(q[0].std_altitude, 0);
    // The middle record drops elements 2 to 4, so the third has no previous value for them, while
    // elements 0 and 1 run through all the records.
    for (int64_t count : {5, 2, 5}) {
        fill(count, 1);
        ASSERT_EQ(s.write(), 0);
    }
    q = items<rec35_sub129_gnss_altitude_quantized_t>(current<rec35_sub129_quantized>(s, 129)->gnss_alt);
    // The last two values of this element were both 2000, so the line through them gives 2000
    // again.
    EXPECT_EQ(q[1].msecs, 0);  // 2000 predicted from 2000
    EXPECT_EQ(q[1].gnss_altitude, 0);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(q[i].msecs, 2000) << i;
        EXPECT_EQ(q[i].DopP, 384) << i;
        // Element 4, for example, sends 104 * 256 = 26624 although it held the same altitude two
        // records before.
        EXPECT_EQ(q[i].gnss_altitude, (100 + i) * 256) << i;
    }
    ASSERT_EQ(s.read_all(), 0);
    const auto* r129 = static_cast<rec35_sub129*>(s.drec.sub[rec35_slot_of(129)]);
    const auto* d = items<rec35_sub129_gnss_altitude_t>(r129->gnss_alt);
    EXPECT_EQ(d[4].DopP, 1.5);
    EXPECT_EQ(d[4].std_altitude, 0.0);
    EXPECT_EQ(d[4].gnss_altitude, 104.0);
}

// The floats of 130 are carried whole in delta records too; its longs are
// coded against the previous value.
TEST(Rec35Sub130, FloatsAreNotDeltaCoded)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub130>(130);
    auto* m = static_cast<rec35_sub130_MKI124_measurement_t*>(
        grow_array(&r->mki124_meas, 1, sizeof(rec35_sub130_MKI124_measurement_t), 1));
    // Fields not set here, such as meas_status, stay 0 from the zeroed record.
    m->msecs = 500;
    m->axis_x = 0.1f;
    m->temperature = -273.15f;
    ASSERT_EQ(s.write(), 0);
    m->msecs = 600;
    ASSERT_EQ(s.write(), 0);
    EXPECT_EQ(s.out.back().subsubtype, 2);
    auto* q = current<rec35_sub130_quantized>(s, 130);
    const auto* e = items<rec35_sub130_MKI124_measurement_quantized_t>(q->mki124_meas);
    EXPECT_EQ(e->msecs, 100);
    // Exact comparison works because the float is copied without scaling.
    EXPECT_EQ(e->axis_x, 0.1f);
    EXPECT_EQ(e->temperature, -273.15f);
    // Printing the quantized form shows what was sent, so msecs appears as the difference 600 -
    // 500 = 100.
    const std::string out = printed(130, q, true);
    EXPECT_NE(out.find("ptr->mki124_meas.d[0].msecs = 100\n"), std::string::npos);
    EXPECT_NE(out.find("ptr->mki124_meas.d[0].meas_status = 0\nptr->mki124_meas.d[0].axis_x = 1.000000e-01\n"),
              std::string::npos);
    EXPECT_NE(out.find("ptr->mki124_meas.d[0].temperature = -2.731500e+02\n"), std::string::npos);
}

}  // namespace
