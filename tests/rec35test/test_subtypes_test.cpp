// The test subtypes' own values: what each carries and how (scales,
// prediction methods, key-only records), the shapes decoded from ragged
// nested arrays, their print texts and the family operations that size
// predictor copies. The properties every family shares run in
// tests/rec35/family_test.cpp over their rows.
#include <functional>

#include "rec35/rec35_test_util.h"
#include "rec35test/rec35_test_subtypes.h"

namespace {

template <class Q>
Q* current(Rec35Stream& s, int64_t subtype)
{
    return static_cast<Q*>(s.enc.sub[rec35_slot_of(subtype)]->current);
}

template <class R>
R* decoded(Rec35Stream& s, int64_t subtype)
{
    return static_cast<R*>(s.drec.sub[rec35_slot_of(subtype)]);
}

template <class T>
T* fill(rec35_array& a, std::initializer_list<T> values)
{
    auto* v = static_cast<T*>(grow_array(&a, static_cast<int64_t>(values.size()), sizeof(T),
                                         static_cast<int64_t>(values.size())));
    std::copy(values.begin(), values.end(), v);
    return v;
}

std::string captured(const std::function<void()>& print)
{
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
}

// 77.3 is carried as round(77.3 * 4096) and decodes to 316621 / 4096; a
// record is always a key record and a delta-marked one decodes whole.
TEST(Rec35Sub303, HeightIsScaledBy4096AndEveryRecordIsWhole)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub303>(303);
    r->real = -7;
    r->height = 77.3;
    ASSERT_EQ(s.write(), 0);
    r->real = -8;
    ASSERT_EQ(s.write(), 0);
    EXPECT_EQ(current<rec35_sub303_quantized>(s, 303)->height, 316621);
    EXPECT_EQ(current<rec35_sub303_quantized>(s, 303)->real, -8);  // not coded against the -7 before it
    ASSERT_EQ(s.out.size(), 3u);
    EXPECT_EQ(s.out[1].subsubtype, 1);
    EXPECT_EQ(s.out[2].subsubtype, 1);
    ASSERT_EQ(s.read(s.out[0]), 0);
    Rec35Record delta = s.out[2];
    delta.subsubtype = 2;
    ASSERT_EQ(s.read(delta), 0);
    EXPECT_EQ(decoded<rec35_sub303>(s, 303)->height, 77.300048828125);
    EXPECT_EQ(decoded<rec35_sub303>(s, 303)->real, -8);
}

// Linear prediction over four records of one element: sent as 1000 (key),
// 1000, 0, 0, restored as written.
TEST(Rec35Sub306, LinearDeltaOfOneElement)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub306>(306);
    const int64_t sent[] = {1000, 1000, 0, 0};
    for (int n = 0; n < 4; ++n) {
        fill<uint32_t>(r->msecs, {1000u * static_cast<uint32_t>(n + 1)});
        ASSERT_EQ(s.write(), 0);
        EXPECT_EQ(s.out.back().subsubtype, n == 0 ? 1 : 2);
        EXPECT_EQ(rec35_items<int64_t>(current<rec35_sub306_quantized>(s, 306)->msecs)[0], sent[n]) << n;
        if (n == 0) {
            ASSERT_EQ(s.read(s.out[0]), 0);
        }
        ASSERT_EQ(s.read(s.out.back()), 0);
        EXPECT_EQ(rec35_items<uint32_t>(decoded<rec35_sub306>(s, 306)->msecs)[0], 1000u * (n + 1));
    }
}

// 5 elements, then 2, then 5 again: elements 2 to 4 of the third record are
// coded against zeroed predictors; elements 0 and 1 against theirs.
TEST(Rec35Sub306, ElementsBackAfterAShorterRecordPredictFromZero)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub306>(306);
    fill<uint32_t>(r->msecs, {10, 20, 30, 40, 50});
    ASSERT_EQ(s.write(), 0);
    fill<uint32_t>(r->msecs, {11, 21});
    ASSERT_EQ(s.write(), 0);
    fill<uint32_t>(r->msecs, {12, 22, 32, 42, 52});
    ASSERT_EQ(s.write(), 0);
    const int64_t* q = rec35_items<int64_t>(current<rec35_sub306_quantized>(s, 306)->msecs);
    // Element 0: key 10, then 11 predicted 10, now predicted 2*11 - 10 = 12.
    EXPECT_EQ(std::vector<int64_t>(q, q + 5), (std::vector<int64_t>{0, 0, 32, 42, 52}));
    ASSERT_EQ(s.read_all(), 0);
    const auto* d = decoded<rec35_sub306>(s, 306);
    EXPECT_TRUE(same_items<uint32_t>(d->msecs, r->msecs, "msecs"));
}

// Only week_number is coded (linear); the double and the floats travel whole.
TEST(Rec35Sub302, OnlyWeekNumberIsDeltaCoded)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub302>(302);
    const int64_t sent[] = {100, 100, 0};
    for (int n = 0; n < 3; ++n) {
        *r = {0, 100u * static_cast<uint32_t>(n + 1), 123456.789, 3.14159f, 2.71828f, 1.61803f};
        ASSERT_EQ(s.write(), 0);
        const auto* q = current<rec35_sub302_quantized>(s, 302);
        EXPECT_EQ(q->week_number, sent[n]);
        EXPECT_EQ(q->msecs_of_week, 123456.789);
        EXPECT_EQ(q->z, 1.61803f);
    }
    ASSERT_EQ(s.read_all(), 0);
    const auto* d = decoded<rec35_sub302>(s, 302);
    EXPECT_EQ(d->week_number, 300u);
    EXPECT_EQ(d->msecs_of_week, 123456.789);
    EXPECT_EQ(d->x, 3.14159f);
    EXPECT_EQ(d->version, 1);
}

// 300 codes every element against its previous value (method 0).
TEST(Rec35Sub300, WeekNumbersAreCodedAgainstThePreviousValue)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub300>(300);
    fill<uint32_t>(r->week_number, {2000, 0xFFFFFFFFu});
    ASSERT_EQ(s.write(), 0);
    fill<uint32_t>(r->week_number, {2001, 0xFFFFFFFFu, 7});
    ASSERT_EQ(s.write(), 0);
    const int64_t* q = rec35_items<int64_t>(current<rec35_sub300_quantized>(s, 300)->week_number);
    EXPECT_EQ(std::vector<int64_t>(q, q + 3), (std::vector<int64_t>{1, 0, 7}));
    ASSERT_EQ(s.read_all(), 0);
    EXPECT_TRUE(same_items<uint32_t>(decoded<rec35_sub300>(s, 300)->week_number, r->week_number, "week_number"));
}

// Rows of different lengths: the decoder gives every row the room of the
// longest, in its quantized and its orig record; each row keeps its count.
// The innermost values are coded with linear prediction, and a row that
// gains values codes the new positions against zero.
TEST(Rec35Sub301, RaggedRowsAndLinearPrediction)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub301>(301);
    auto* m = static_cast<rec35_sub301_test_t*>(grow_array(&r->meas, 1, sizeof(rec35_sub301_test_t), 1));
    auto* rows = static_cast<rec35_array*>(grow_array(&m->week_number, 3, sizeof(rec35_array), 3));
    fill<uint32_t>(rows[0], {10});
    fill<uint32_t>(rows[1], {1, 2, 3});
    fill<uint32_t>(rows[2], {4, 5});
    ASSERT_EQ(s.write(), 0);
    rec35_items<uint32_t>(rows[0])[0] = 13;
    ASSERT_EQ(s.write(), 0);
    rec35_items<uint32_t>(rows[0])[0] = 17;
    fill<uint32_t>(rows[2], {4, 5, 6});
    ASSERT_EQ(s.write(), 0);
    auto* q = rec35_items<rec35_sub301_test_t>(current<rec35_sub301_quantized>(s, 301)->meas);
    const auto* qrows = rec35_items<rec35_array>(q->week_number);
    EXPECT_EQ(rec35_items<int64_t>(qrows[0])[0], 1);  // 17 - (2*13 - 10)
    EXPECT_EQ(rec35_items<int64_t>(qrows[2])[2], 6);  // a new position: against 0
    EXPECT_EQ(rec35_items<int64_t>(qrows[2])[1], 0);  // 5 - 5

    ASSERT_EQ(s.read(s.out[0]), 0);
    ASSERT_EQ(s.read(s.out[1]), 0);
    const auto* dq = static_cast<rec35_sub301_quantized*>(s.dec.sub[rec35_slot_of(301)]->current);
    const auto* dqrows = rec35_items<rec35_array>(rec35_items<rec35_sub301_test_t>(dq->meas)->week_number);
    const auto* drows =
        rec35_items<rec35_array>(rec35_items<rec35_sub301_test_t>(decoded<rec35_sub301>(s, 301)->meas)->week_number);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(dqrows[k].allocated, 3) << k;
        EXPECT_EQ(drows[k].allocated, 3) << k;
    }
    EXPECT_EQ(drows[0].elements, 1);
    EXPECT_EQ(drows[2].elements, 2);
    ASSERT_EQ(s.read_all(2), 0);
    EXPECT_TRUE(same_by_desc<&rec35_sub301_desc>(decoded<rec35_sub301>(s, 301), r));
}

// An empty 304 record writes a zero-length byte string and an empty array
// (two bytes) and decodes to counts 0; rows of different lengths each keep
// their count within the room of the longest.
TEST(Rec35Sub304, EmptyAndRaggedByteRows)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub304>(304);
    ASSERT_EQ(s.write(), 0);
    EXPECT_EQ(s.out.back().payload, (std::vector<uint8_t>{0, 0}));
    ASSERT_EQ(s.read_all(), 0);
    EXPECT_EQ(decoded<rec35_sub304>(s, 304)->byte_array.elements, 0);
    EXPECT_EQ(decoded<rec35_sub304>(s, 304)->byte_matrix.elements, 0);

    fill<uint8_t>(r->byte_array, {'o', 'k'});
    auto* rows = static_cast<U8_array*>(grow_array(&r->byte_matrix, 3, sizeof(U8_array), 3));
    fill<uint8_t>(rows[0], {1});
    fill<uint8_t>(rows[2], {2, 0, 255, 4});
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.read_all(2), 0);
    const auto* d = decoded<rec35_sub304>(s, 304);
    const auto* drows = rec35_items<U8_array>(d->byte_matrix);
    ASSERT_EQ(d->byte_matrix.elements, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(drows[k].allocated, 4) << k;
    EXPECT_TRUE(same_by_desc<&rec35_sub304_desc>(d, r));
}

TEST(Rec35TestSubtypes, PrintTexts)
{
    Rec35Stream s;
    auto* r300 = s.begin_subtype<rec35_sub300>(300);
    fill<uint32_t>(r300->week_number, {3000000000u});
    auto* r301 = s.begin_subtype<rec35_sub301>(301);
    auto* m = static_cast<rec35_sub301_test_t*>(grow_array(&r301->meas, 1, sizeof(rec35_sub301_test_t), 1));
    auto* rows = static_cast<rec35_array*>(grow_array(&m->week_number, 2, sizeof(rec35_array), 2));
    fill<uint32_t>(rows[1], {6, 255});
    auto* r303 = s.begin_subtype<rec35_sub303>(303);
    r303->real = -3;
    fill<float>(r303->imag, {1.5f});
    fill<int32_t>(*static_cast<rec35_array*>(grow_array(&r303->zdim, 1, sizeof(rec35_array), 1)), {-2});
    auto* m303 = static_cast<rec35_sub303_meas_t*>(grow_array(&r303->meas, 1, sizeof(rec35_sub303_meas_t), 1));
    m303->x = 101;
    fill<int32_t>(m303->y, {-5});
    r303->height = 0.25;
    auto* r304 = s.begin_subtype<rec35_sub304>(304);
    fill<uint8_t>(r304->byte_array, {'a', 'b', 'c'});
    auto* brows = static_cast<U8_array*>(grow_array(&r304->byte_matrix, 2, sizeof(U8_array), 2));
    fill<uint8_t>(brows[0], {'x'});
    fill<uint8_t>(brows[1], {0, 1, 2, 3, 4, 5, 6, 7, 8});
    auto* r305 = s.begin_subtype<rec35_sub305>(305);
    fill<uint32_t>(r305->msecs, {4294967295u});
    for (int64_t subtype : {300, 301, 303, 304, 305}) {
        s.erec.subtype = subtype;
        ASSERT_EQ(s.write(), 0) << subtype;
    }
    uint8_t err = 0;
    EXPECT_EQ(captured([&] { print_rec35_sub300(r300, &err); }),
              "record 35 subtype 300 version 1\n"
              "ptr->week_number[]: elements = 1 allocated = 1\n"
              "ptr->week_number.d[0] = 3000000000, 0xb2d05e00\n");
    EXPECT_EQ(captured([&] { print_rec35_sub300_quantized(current<rec35_sub300_quantized>(s, 300), &err); }),
              "record 35 subtype 300 quantized version 1\n"
              "ptr->week_number[]: elements = 1 allocated = 1\n"
              "ptr->week_number.d[0] = 3000000000\n");
    EXPECT_EQ(captured([&] { print_rec35_sub301(r301, &err); }),
              "record 35 subtype 301 version 1\n"
              "ptr->meas[]: elements = 1 allocated = 1\n"
              "ptr->meas.d[0].week_number[]: elements = 2 allocated = 2\n"
              "ptr->meas.d[0].week_number.d[0][]: elements = 0 allocated = 0\n"
              "ptr->meas.d[0].week_number.d[1][]: elements = 2 allocated = 2\n"
              "ptr->meas.d[0].week_number.d[1].d[0] = 6, 0x6\n"
              "ptr->meas.d[0].week_number.d[1].d[1] = 255, 0xff\n");
    // Both forms print the same lines but for the height.
    const std::string lines303 = "ptr->real = -3\n"
                                 "ptr->imag[]: elements = 1 allocated = 1\n"
                                 "ptr->imag.d[0] = 1.500000e+00\n"
                                 "ptr->zdim[]: elements = 1 allocated = 1\n"
                                 "ptr->zdim.d[0][]: elements = 1 allocated = 1\n"
                                 "ptr->zdim.d[0].d[0] = -2\n"
                                 "ptr->meas[]: elements = 1 allocated = 1\n"
                                 "ptr->meas.d[0].x = 101\n"
                                 "ptr->meas.d[0].y[]: elements = 1 allocated = 1\n"
                                 "ptr->meas.d[0].y.d[0] = -5\n";
    EXPECT_EQ(captured([&] { print_rec35_sub303(r303, &err); }),
              "record 35 subtype 303 version 1\n" + lines303 + "ptr->height = 2.500000e-01\n");
    EXPECT_EQ(captured([&] { print_rec35_sub303_quantized(current<rec35_sub303_quantized>(s, 303), &err); }),
              "record 35 subtype 303 quantized version 1\n" + lines303 + "ptr->height = 1024\n");
    // Every row prints under the one literal label.
    EXPECT_EQ(captured([&] { print_rec35_sub304(r304, &err); }),
              "record 35 subtype 304 version 1\n"
              "ptr->byte_array[]: elements = 3 allocated = 3\n"
              "Show as string len 3:\n abc\n"
              "ptr->byte_matrix[]: elements = 2 allocated = 2\n"
              "ptr->byte_matrix.d[idx_0_2][]: elements = 1 allocated = 1\n"
              "Show as string len 1:\n x\n"
              "ptr->byte_matrix.d[idx_0_2][]: elements = 9 allocated = 9\n"
              "Show as hex len 9:\n 00 01 02 03 04 05 06 07 \n 08 \n");
    rec35_sub302 r302{1, 7, 123456.789, 3.14159f, -2.5f, 0};
    EXPECT_EQ(captured([&] { print_rec35_sub302(&r302, &err); }),
              "record 35 subtype 302 version 1\n"
              "ptr->week_number = 7, 0x7\n"
              "ptr->msecs_of_week = 1.234568e+05\n"
              "ptr->x = 3.141590e+00\n"
              "ptr->y = -2.500000e+00\n"
              "ptr->z = 0.000000e+00\n");
    EXPECT_EQ(captured([&] { print_rec35_sub305(r305, &err); }),
              "record 35 subtype 305 version 1\n"
              "ptr->msecs[]: elements = 1 allocated = 1\n"
              "ptr->msecs.d[0] = 4294967295, 0xffffffff\n");
    EXPECT_EQ(err, 0);
    // A record of version 0 prints its version line only; a null one its line and 17.
    rec35_sub306 empty{};
    fill<uint32_t>(empty.msecs, {1});
    EXPECT_EQ(captured([&] { print_rec35_sub306(&empty, &err); }), "record 35 subtype 306 version 0\n");
    std::free(empty.msecs.d);
    EXPECT_EQ(captured([&] { print_rec35_sub302_quantized(nullptr, &err); }),
              "record 35 subtype 302 quantized - NULL pointer\n");
    EXPECT_EQ(err, 17);
}

// The dispatchers reach a test subtype by its number: print, deep copy and
// release of a rec35_t.
TEST(Rec35TestSubtypes, DispatchersReachThemByNumber)
{
    Rec35Stream s;
    fill<uint32_t>(s.begin_subtype<rec35_sub306>(306)->msecs, {5, 6});
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.read_all(), 0);
    uint8_t err = 0;
    EXPECT_EQ(captured([&] { print_rec35(&s.drec, &err); }),
              "record 35 subtype 306 version 1\n"
              "ptr->msecs[]: elements = 2 allocated = 2\n"
              "ptr->msecs.d[0] = 5, 0x5\n"
              "ptr->msecs.d[1] = 6, 0x6\n");
    rec35_t copy{};
    ASSERT_EQ(deep_copy_rec35(&s.drec, &copy, &err), 0);
    EXPECT_TRUE(same_by_desc<&rec35_sub306_desc>(copy.sub[rec35_slot_of(306)], s.drec.sub[rec35_slot_of(306)]));
    free_rec35(&copy, &err);
    EXPECT_EQ(copy.sub[rec35_slot_of(306)], nullptr);
}

// Sizing a quantized record, or both predictor copies, from a quantized
// model: every level takes the model's room (inner rows the longest in use);
// a model claiming more than its room is refused with 20 and nothing grows.
TEST(Rec35TestSubtypes, PredictorCopiesSizedFromAQuantizedModel)
{
    uint8_t err = 0;
    rec35_sub304_quantized* model = nullptr;
    ASSERT_EQ(reallocate_rec35_sub304_quantized(&model, 6, 3, 2, &err), 0);
    model->byte_matrix.elements = 2;
    auto* rows = rec35_items<U8_array>(model->byte_matrix);
    grow_array(&rows[1], 5, 1, 5);  // a later row longer than row 0
    rec35_sub304_quantized* copy = nullptr;
    ASSERT_EQ(reallocate_rec35_sub304_quantized_from_quantized(&copy, model, &err), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->byte_array.allocated, 6);
    EXPECT_EQ(copy->byte_matrix.allocated, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rec35_items<U8_array>(copy->byte_matrix)[k].allocated, 5) << k;

    rows[1].elements = 6;
    rec35_sub304_quantized* other = nullptr;
    EXPECT_EQ(reallocate_rec35_sub304_quantized_from_quantized(&other, model, &err), 20);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(reallocate_rec35_sub304_quantized_from_quantized(&other, model, &err), 20);  // an error stands
    free_rec35_sub304_quantized(&copy, &err);
    free_rec35_sub304_quantized(&model, &err);

    err = 0;
    rec35_sub_state* st = nullptr;
    ASSERT_EQ(allocate_rec35_sub306_state(&st, &err), 0);
    rec35_sub306_quantized* q = nullptr;
    ASSERT_EQ(reallocate_rec35_sub306_quantized(&q, 4, &err), 0);
    EXPECT_EQ(reallocate_rec35_sub306_delta_encode_state(st, q, &err), 0);
    EXPECT_EQ(static_cast<rec35_sub306_quantized*>(st->previous)->msecs.allocated, 4);
    EXPECT_EQ(static_cast<rec35_sub306_quantized*>(st->prediction)->msecs.allocated, 4);
    // Shaping the copies like a record of 3 values.
    q->msecs.elements = 3;
    EXPECT_EQ(clear_tails_rec35_sub306_delta_encode_state(st, q, &err), 0);
    EXPECT_EQ(static_cast<rec35_sub306_quantized*>(st->prediction)->msecs.elements, 3);
    free_rec35_sub306_quantized(&q, &err);
    free_rec35_sub306_state(&st, &err);
    EXPECT_EQ(st, nullptr);
}

}  // namespace
