// Each described subtype's own constants: schema lengths, scales, prediction
// methods, output budgets and print lines.
#include <algorithm>

#include "rec35_test_util.h"
#include "rec35test/rec35_test_subtypes.h"

namespace {

// Gives the quantized record that the encoder holds for a subtype after its latest write, which is
// where the tests read the values actually sent. The subtype must have been written at least once,
// as the encoder's entry for it is dereferenced. The cast is unchecked, so Q has to be the
// quantized struct of that same subtype.
template <class Q>
Q* current(Rec35Stream& s, int64_t subtype)
{
    return static_cast<Q*>(s.enc.sub[rec35_slot_of(subtype)]->current);
}

TEST(Rec35Subtypes, NativeSchemasCarryTheirNamesAndVersion)
{
    // len counts the schema text plus its terminating zero byte, which is why the text below is
    // built from one byte less.
    struct Case {
        int64_t subtype;
        uint32_t len;
        const char* description;
        int version;
    } const cases[] = {
        {2, 9532, "Position & Attitude Record", 3},
        {3, 824, "IMU data Record", 1},
        {4, 838, "IMU temperature Record", 1},
        {5, 2715, "IMU calibration Record", 1},
        {6, 660, "IMU lever arm configuration", 1},
        {7, 2028, "app warnings/errors", 1},
        {8, 932, "Barometer Raw Measurements", 1},
        {9, 4336, "Measurement Record", 1},
        {10, 628, "DMI configuration", 1},
        {11, 804, "DMI raw data", 1},
        {12, 312, "ZUPT (zero velocity update) switch data", 1},
        {128, 481, "Vector Controls Configuration Record", 1},
        {129, 1401, "GNSS Altitude for Barometer Calibration", 1},
        {130, 1352, "Test record for sensor measurements of ST-MKI124 evaluation board", 1},
        {300, 267, "Test Record 300 - Just an array of week numbers.", 1},
        {301, 689, "Test Record 301 - Nested Array of a Structure", 1},
        {302, 383, "Test Record - Simple flat structure", 1},
        {303, 980, "Test Record - Complicated structure, multiple versions.", 1},
        {304, 304, "Test Record 304 - Test U8 and U8 array.", 1},
        {305, 248, "Test Record - One Dimensional Array", 1},
        {306, 270, "Test Record - One Dimensional Array Linear Delta Encoding", 1},
    };
    for (const Case& c : cases) {
        const rec35_desc* d = rec35_desc_of_slot(rec35_slot_of(c.subtype));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(*d->schema_len, c.len) << c.subtype;
        // Built with an explicit length, so a zero byte inside the schema would stay in the
        // string. With the two checks that follow, the stored length is exactly the text's length
        // plus one.
        const std::string text(reinterpret_cast<const char*>(d->schema_json), *d->schema_len - 1);
        EXPECT_EQ(d->schema_json[*d->schema_len - 1], 0);
        EXPECT_EQ(text.find('\0'), std::string::npos);
        // The trailing comma makes the match exact: version 1 would otherwise also be found in a
        // schema of version 10.
        EXPECT_NE(text.find("\"version\": " + std::to_string(c.version) + ","), std::string::npos);
        EXPECT_NE(text.find(c.description), std::string::npos);
        // The closing quote does the same for the name, so rec35_sub3 is not satisfied by
        // rec35_sub300.
        EXPECT_NE(text.find("\"name\": \"rec35_sub" + std::to_string(c.subtype) + "\""), std::string::npos);
        EXPECT_NE(text.find("com.corvane.t04.avro"), std::string::npos);
    }
}

// Every array and byte string of a description has an id of its own below
// REC35_MAX_ARRAYS: the sizes of two fields are never mixed up. The ids run
// 0, 1, 2... in schema order, depth first (nested records included): the
// sizing wrappers take their counts in that order.
void collect_ids(const rec35_layout* l, std::vector<int>& ids)
{
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        // The id is taken before descending, which puts an outer array ahead of the arrays inside
        // its elements.
        if (f.kind == REC35_BYTES || f.kind == REC35_ARRAY) ids.push_back(f.array_id);
        // A nested record adds no id itself but its fields continue the same sequence. A byte
        // string has an id but nothing to descend into.
        if (f.kind == REC35_ARRAY || f.kind == REC35_RECORD) collect_ids(f.items, ids);
    }
}

TEST(Rec35Subtypes, ArrayIdsAreDistinctAndInRange)
{
    for (int slot = 0; slot < REC35_DATA_SUBTYPES; ++slot) {
        const rec35_desc* d = rec35_desc_of_slot(slot);
        // A slot may have no description; such slots are skipped and do not count as failures.
        if (!d) continue;
        std::vector<int> ids;
        collect_ids(d->top, ids);
        for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], static_cast<int>(i)) << d->record_name;
        // Sorting brings equal ids next to each other, the only place adjacent_find looks, and
        // leaves the largest at the back so that one comparison bounds them all.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << d->record_name;
        if (!ids.empty()) {
            EXPECT_LT(ids.back(), REC35_MAX_ARRAYS) << d->record_name;
        }
    }
}

// msecs is linear-predicted, week_number takes the previous value; pressure
// and temperature are scaled by 2^14 and 2^7.
TEST(Rec35Sub8, SentValuesAndScales)
{
    Rec35Stream s;
    const uint32_t msecs[] = {1000, 2000, 3000};
    const uint32_t week[] = {2000, 2000, 2001};
    // The first record carries 1000 itself. The second is predicted as 1000, leaving 1000. The
    // third is predicted as 2 * 2000 - 1000 = 3000, leaving 0. The week differs from its previous
    // value only in the third record, by 2001 - 2000 = 1.
    const int64_t sent_msecs[] = {1000, 1000, 0};
    const int64_t sent_week[] = {2000, 0, 1};
    auto* r = s.begin_subtype<rec35_sub8>(8);
    auto* b = static_cast<rec35_sub8_barometer_t*>(grow_array(&r->baro_meas, 1, sizeof(rec35_sub8_barometer_t), 1));
    for (int n = 0; n < 3; ++n) {
        b->msecs = msecs[n];
        b->week_number = week[n];
        b->pressure = 1.5;
        b->temperature = 20.3;
        ASSERT_EQ(s.write(), 0);
        const auto* q = items<rec35_sub8_barometer_quantized_t>(current<rec35_sub8_quantized>(s, 8)->baro_meas);
        EXPECT_EQ(q->msecs, sent_msecs[n]);
        EXPECT_EQ(q->week_number, sent_week[n]);
        // 1.5 * 16384 = 24576 in the first record; the value does not change, so later records
        // send 0.
        EXPECT_EQ(q->pressure, n == 0 ? 24576 : 0);
        // 20.3 * 128 = 2598.4 is rounded to 2598, which decodes as 2598 / 128 = 20.296875, the
        // value expected after reading back.
        EXPECT_EQ(q->temperature, n == 0 ? 2598 : 0);
    }
    ASSERT_EQ(s.read_all(), 0);
    const auto* d = static_cast<rec35_sub8*>(s.drec.sub[rec35_slot_of(8)]);
    // The last record sent 0 for pressure and temperature, so these values come out right only if
    // the decoder carried its predictions through all three records.
    EXPECT_EQ(items<rec35_sub8_barometer_t>(d->baro_meas)->pressure, 1.5);
    EXPECT_EQ(items<rec35_sub8_barometer_t>(d->baro_meas)->temperature, 20.296875);
    EXPECT_EQ(d->version, 1);
}

// The output budget reserved before a record is written: a long takes at
// most 10 bytes, a double 8, a float 4, a byte 1, and an array or byte string
// 11 more for its counts; one that has no capacity still writes its count,
// one byte. Capacities count, not the elements in use.
TEST(Rec35Budget, OutputBudgetsOfTheDescribedSubtypes)
{
    // shape gives a zeroed record its capacities, and null leaves every array without any. For
    // subtype 8 with room for three elements, five values of 10 bytes each make 3 * 50 + 11 = 161.
    struct Case {
        int64_t subtype;
        void (*shape)(void* orig);
        uint64_t budget;
    } const cases[] = {
        {8, nullptr, 1},
        {8, [](void* r) { grow_array(&static_cast<rec35_sub8*>(r)->baro_meas, 3, sizeof(rec35_sub8_barometer_t), 0); },
         3 * 50 + 11},
        {3, nullptr, 30 + 1},
        {3, [](void* r) { grow_array(&static_cast<rec35_sub3*>(r)->data, 2, sizeof(rec35_sub3_data_t), 0); },
         30 + 11 + 2 * (10 + 1)},
        {3,
         [](void* r) {
             // One of the two elements is marked as in use, so that the capacity of its inner
             // array is taken into account when the quantized form is sized.
             auto* d = static_cast<rec35_sub3_data_t*>(grow_array(&static_cast<rec35_sub3*>(r)->data, 2,
                                                                    sizeof(rec35_sub3_data_t), 1));
             // Only the first element gets room for four values, yet the budget charges both for
             // it: 30 + 11 + 2 * (10 + 11 + 40) = 163.
             grow_array(&d[0].meas, 4, sizeof(int32_t), 4);
         },
         30 + 11 + 2 * (10 + 11 + 40)},
        {5, nullptr, 18 + 16},
        {6, nullptr, 10 + 5},
        {6,
         [](void* r) {
             auto* x = static_cast<rec35_sub6*>(r);
             // Capacity without elements in use is enough for arrays at the top level: each costs
             // 3 * 8 + 11 = 35 bytes, 185 with the 10 for the rest of the record.
             for (rec35_array* a : {&x->ref_to_IMU_lever_arm, &x->ref_to_pri_GNSS_lever_arm,
                                    &x->ref_to_IMU_alignment_angles, &x->vehicle_to_ref_alignment_angles,
                                    &x->pri_GNSS_lever_arm_std_dev})
                 grow_array(a, 3, sizeof(double), 0);
         },
         10 + 5 * (3 * 8 + 11)},
        {7, nullptr, 20 + 1},
        {7,
         [](void* r) {
             // Again one entry is in use so that its inner capacities count, and both entries are
             // charged alike: 150 + 41 + 15 + 1 = 207 each, 20 + 11 + 2 * 207 = 445 in all. The
             // final 1 is the count byte of an array left without capacity.
             auto* e = static_cast<rec35_sub7_err_entry_t*>(
                 grow_array(&static_cast<rec35_sub7*>(r)->log, 2, sizeof(rec35_sub7_err_entry_t), 1));
             grow_array(&e[0].callback_trace, 3, sizeof(uint32_t), 0);
             grow_array(&e[0].misc_data, 4, 1, 0);
         },
         20 + 11 + 2 * (150 + (3 * 10 + 11) + (4 + 11) + 1)},
        {10, nullptr, 54 + 2},
        {10, [](void* r) { grow_array(&static_cast<rec35_sub10*>(r)->ref_to_DMI_lever_arm, 3, sizeof(double), 3); },
         54 + (3 * 8 + 11) + 1},
        {11, nullptr, 10 + 1},
        {11, [](void* r) { grow_array(&static_cast<rec35_sub11*>(r)->data, 2, sizeof(rec35_sub11_data_t), 0); },
         10 + 30 * 2 + 11},
        {12, nullptr, 30},
        {128, nullptr, 46},
        {129, nullptr, 1},
        {129,
         [](void* r) {
             grow_array(&static_cast<rec35_sub129*>(r)->gnss_alt, 2, sizeof(rec35_sub129_gnss_altitude_t), 2);
         },
         110 * 2 + 11},
        {130, nullptr, 1},
        {130,
         [](void* r) {
             grow_array(&static_cast<rec35_sub130*>(r)->mki124_meas, 2, sizeof(rec35_sub130_MKI124_measurement_t), 0);
         },
         76 * 2 + 11},
        {300, nullptr, 1},
        {300, [](void* r) { grow_array(&static_cast<rec35_sub300*>(r)->week_number, 4, sizeof(uint32_t), 0); },
         4 * 10 + 11},
        {301, nullptr, 1},
        {301,
         [](void* r) {
             uint8_t err = 0;
             auto* x = static_cast<rec35_sub301*>(r);
             // x is a local copy of the pointer, so the sizes reach the caller's record only
             // because the existing record is resized where it stands. The counts run from the
             // outermost array inwards.
             reallocate_rec35_sub301(&x, 2, 3, 4, &err);
             x->meas.elements = 2;  // inner arrays are sized from the elements in use
             // The middle level needs elements in use too, or the innermost capacity of 4 would
             // not be seen. The sum is 11 + 2 * (11 + 3 * 51) = 339.
             for (int i = 0; i < 2; ++i) items<rec35_sub301_test_t>(x->meas)[i].week_number.elements = 3;
         },
         11 + 2 * (11 + 3 * (11 + 4 * 10))},
        {302, nullptr, 30},
        {303, nullptr, 20 + 3},
        {303,
         [](void* r) {
             uint8_t err = 0;
             auto* x = static_cast<rec35_sub303*>(r);
             reallocate_rec35_sub303(&x, 5, 6, 7, 8, 9, &err);
             // Both outer arrays have inner ones, so their elements are put in use. The array of
             // five floats has none and needs only its capacity. The total is 31 + 20 + 497 + 899
             // = 1447.
             x->zdim.elements = 6;
             x->meas.elements = 8;
         },
         (5 * 4 + 11) + 20 + (11 + 6 * (7 * 10 + 11)) + (11 + 8 * ((9 * 10 + 11) + 10))},
        {304, nullptr, 2},
        {304,
         [](void* r) {
             uint8_t err = 0;
             auto* x = static_cast<rec35_sub304*>(r);
             // The counts give 50 + 11 = 61 and 11 + 3 = 14 bytes, 75 together.
             reallocate_rec35_sub304(&x, 50, 3, 0, &err);
         },
         (50 + 11) + (11 + 3 * 1)},
        {305, nullptr, 1},
        {306, [](void* r) { grow_array(&static_cast<rec35_sub306*>(r)->msecs, 2, sizeof(uint32_t), 2); }, 2 * 10 + 11},
    };
    for (const Case& c : cases) {
        const int slot = rec35_slot_of(c.subtype);
        const rec35_desc* d = rec35_desc_of_slot(slot);
        // A new stream for each case keeps capacities from an earlier case out of the budget,
        // since sizing never shrinks an array.
        Rec35Stream s;
        s.erec.subtype = c.subtype;
        // The size comes from the description, so one loop can create any subtype's record; zeroed
        // memory stands for a record with empty arrays.
        s.erec.sub[slot] = std::calloc(1, d->top->orig_size);
        if (c.shape) c.shape(s.erec.sub[slot]);
        // The write must come before the budget is taken, because it creates and sizes the
        // quantized record that is measured.
        ASSERT_EQ(s.write(), 0) << c.subtype;
        EXPECT_EQ(rec35_budget(d, s.enc.sub[slot]->current), c.budget) << c.subtype;
        // The last output record is the data record, as the schema record precedes it. Its payload
        // may be smaller than the budget but must not exceed it.
        EXPECT_LE(s.out.back().payload.size(), c.budget) << c.subtype;
    }
}

TEST(Rec35Sub3, GpsSecondsAreLinearPredicted)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub3>(3);
    auto* d = static_cast<rec35_sub3_data_t*>(grow_array(&r->data, 1, sizeof(rec35_sub3_data_t), 1));
    // The scale is 2^21: 0.5 gives 1048576. The second value, 2097152, is predicted as 1048576 and
    // leaves the same again; from the third on the even steps are predicted exactly, so 0 is sent.
    const int64_t sent[] = {1048576, 1048576, 0, 0};
    for (int n = 0; n < 4; ++n) {
        d->gps_secs = 0.5 * (n + 1);
        ASSERT_EQ(s.write(), 0);
        EXPECT_EQ(items<rec35_sub3_data_quantized_t>(current<rec35_sub3_quantized>(s, 3)->data)->gps_secs, sent[n]);
    }
}

TEST(Rec35Sub4, PrintsOrigAndQuantizedForms)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub4>(4);
    r->gps_week = 2200;
    r->ID = 3;
    r->flags = 16;
    auto* d = static_cast<rec35_sub4_data_t*>(grow_array(&r->data, 1, sizeof(rec35_sub4_data_t), 1));
    d->gps_secs = 0.5;
    auto* t = static_cast<int32_t*>(grow_array(&d->temperature, 2, 4, 2));
    t[0] = -40;
    t[1] = 25;
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.read_all(), 0);
    uint8_t err = 0;
    testing::internal::CaptureStdout();
    // This prints the decoded record, so the text also shows that values and array sizes survived
    // the round trip.
    print_rec35_sub4(static_cast<rec35_sub4*>(s.drec.sub[rec35_slot_of(4)]), &err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "record 35 subtype 4 version 1\n"
              "ptr->gps_week = 2200, 0x898\n"
              "ptr->ID = 3, 0x3\n"
              "ptr->flags = 16, 0x10\n"
              "ptr->data[]: elements = 1 allocated = 1\n"
              "ptr->data.d[0].gps_secs = 5.000000e-01\n"
              "ptr->data.d[0].temperature[]: elements = 2 allocated = 2\n"
              "ptr->data.d[0].temperature.d[0] = -40\n"
              "ptr->data.d[0].temperature.d[1] = 25\n");
    testing::internal::CaptureStdout();
    // After a single write the quantized record is a key record and holds full values, not
    // differences: gps_secs appears as 0.5 * 2^21 = 1048576. Integers have no hexadecimal part in
    // this form.
    print_rec35_sub4_quantized(static_cast<rec35_sub4_quantized*>(s.enc.sub[rec35_slot_of(4)]->current), &err);
    const std::string q = testing::internal::GetCapturedStdout();
    EXPECT_EQ(q.substr(0, q.find("ptr->ID")), "record 35 subtype 4 quantized version 1\nptr->gps_week = 2200\n");
    EXPECT_NE(q.find("ptr->data.d[0].gps_secs = 1048576\n"), std::string::npos);
    EXPECT_NE(q.find("ptr->data.d[0].temperature.d[0] = -40\n"), std::string::npos);
    // A record of version 0 prints its version line alone.
    rec35_sub4 blank{};
    testing::internal::CaptureStdout();
    print_rec35_sub4(&blank, &err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "record 35 subtype 4 version 0\n");
    EXPECT_EQ(err, 0);
}

TEST(Rec35Sub8, PrintsElementPaths)
{
    rec35_sub8 r{};
    r.version = 1;
    // Room for two with one in use: the header line shows both numbers, but only d[0] is printed.
    auto* b = static_cast<rec35_sub8_barometer_t*>(grow_array(&r.baro_meas, 2, sizeof(rec35_sub8_barometer_t), 1));
    b->week_number = 2000;
    b->msecs = 255;
    b->pressure = 1.5;
    uint8_t err = 0;
    testing::internal::CaptureStdout();
    print_rec35_sub8(&r, &err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "record 35 subtype 8 version 1\n"
              "ptr->baro_meas[]: elements = 1 allocated = 2\n"
              "ptr->baro_meas.d[0].week_number = 2000, 0x7d0\n"
              "ptr->baro_meas.d[0].msecs = 255, 0xff\n"
              "ptr->baro_meas.d[0].time_status = 0, 0x0\n"
              "ptr->baro_meas.d[0].pressure = 1.500000e+00\n"
              "ptr->baro_meas.d[0].temperature = 0.000000e+00\n");
    // The record itself is on the stack, so just its array is released here.
    free_generic_array_function(&r.baro_meas, &err);
}

// Subtypes 3 and 4 in one stream keep their own schema records and
// predictors; a sync record makes the next record of both a key record.
TEST(Rec35Subtypes, SeparateStatesPerSubtype)
{
    Rec35Stream s;
    auto write = [&](int64_t subtype, int n) {
        s.erec.subtype = subtype;
        // The last argument lists the inner count of each outer element: two elements, holding two
        // values and one.
        rec35_family(subtype).fill(&s.erec.sub[rec35_slot_of(subtype)], n, {2, 1});
        return s.write();
    };
    ASSERT_EQ(write(3, 0), 0);
    ASSERT_EQ(write(4, 0), 0);
    ASSERT_EQ(write(3, 1), 0);
    ASSERT_EQ(write(4, 1), 0);
    std::vector<int64_t> keys;
    // Subtype and record kind are folded into one number: 30 is the schema record of subtype 3, 31
    // its key record and 32 a delta record. The expected order shows each schema sent once, before
    // the subtype's first data record, and that starting subtype 4 does not force a new key record
    // on subtype 3.
    for (const auto& rec : s.out) keys.push_back(rec.subtype * 10 + rec.subsubtype);
    EXPECT_EQ(keys, (std::vector<int64_t>{30, 31, 40, 41, 32, 42}));
    // Subtype 1 is the sync record. The two subtypes are then written in the opposite order, so
    // neither depends on being first after it.
    s.erec.subtype = 1;
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(write(4, 2), 0);
    ASSERT_EQ(write(3, 2), 0);
    // This also shows that the schemas are not repeated after a sync: a schema record for subtype
    // 3 would sit in this position with kind 0.
    EXPECT_EQ(s.out[s.out.size() - 2].subsubtype, 1);
    EXPECT_EQ(s.out.back().subsubtype, 1);
    ASSERT_EQ(s.read_all(), 0);
}

// Inner arrays are sized alike for every element, so a ragged record can ask
// for far more room than its payload carries; the decoder refuses that (17)
// instead of allocating it.
TEST(Rec35Sub3, DecoderRefusesAllocationOutOfProportion)
{
    Rec35Stream s;
    s.erec.subtype = 3;
    std::vector<int> shape(1500, 0);
    // Only the last of 1500 elements holds anything, but equal inner sizes would need 1500 * 1500
    // = 2250000 places for 1500 values.
    shape[1499] = 1500;
    rec35_family(3).fill(&s.erec.sub[rec35_slot_of(3)], 0, shape);
    ASSERT_EQ(s.write(), 0);
    // The schema record is read first; the data record that follows it is the one refused.
    ASSERT_EQ(s.read(s.out[0]), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.read(s.out[1]), 17);
    testing::internal::GetCapturedStderr();
    // A record of the same values in a modest shape decodes.
    std::vector<int> small(40, 1);
    // Here 40 * 40 = 1600 places serve 79 values, which is within the accepted proportion.
    small[3] = 40;
    rec35_family(3).fill(&s.erec.sub[rec35_slot_of(3)], 1, small);
    uint8_t err = 0;
    // The decoder took no values from the refused record, so a delta record built on it could not
    // be decoded; the encoder's prediction is reset before the next write.
    reset_rec35_delta_encoding(&s.enc, &err);
    ASSERT_EQ(s.write(), 0);
    EXPECT_EQ(s.read(s.out.back()), 0);
}

}  // namespace
