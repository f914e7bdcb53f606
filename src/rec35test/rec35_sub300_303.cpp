// Record 35 test subtypes 300 to 303 as engine descriptions.
#include <cstddef>

#include "rec35test/rec35_test_subtypes.h"

namespace {

// The element of an array of arrays: itself an array of `items`, sized by
// count `id`; its layout names the element's index.
constexpr rec35_field row_of(const rec35_layout& items, uint8_t id)
{
    // The name is null and both offsets are 0 because the element is the array itself, with no
    // enclosing struct to take an offset from.
    return {nullptr, REC35_ARRAY, 0, 0, 1, 0, 0, &items, id};
}

namespace s300 {
constexpr rec35_field top_fields[] = {REC35_ARR(rec35_sub300, rec35_sub300_quantized, week_number, rec35_u32_items, 0)};
}  // namespace s300

namespace s301 {
// The count ids of subtype 301 are 0 for meas, 1 for week_number and 2 for the values of one row.
// The reallocate wrappers below pass their counts in this same order, so ids and arguments have to
// change together.
constexpr rec35_field row[] = {row_of(rec35_u32_linear_items, 2)};
constexpr rec35_layout rows = {row, 1, 1, sizeof(rec35_array), sizeof(rec35_array), 0, "idx_1_2"};
using T = rec35_sub301_test_t;
constexpr rec35_field test_fields[] = {REC35_ARR(T, T, week_number, rows, 1)};
// One struct serves the orig and the quantized form, so T stands for both and the offsets agree;
// the forms differ in the items that the innermost arrays hold.
constexpr rec35_layout test = {test_fields, 1, 0, sizeof(T), sizeof(T)};
constexpr rec35_field top_fields[] = {REC35_ARR(rec35_sub301, rec35_sub301_quantized, meas, test, 0)};
}  // namespace s301

namespace s302 {
using T = rec35_sub302;
using TQ = rec35_sub302_quantized;
// Subtype 302 has no arrays, so its wrappers pass no counts. week_number is the one leaf with
// method 1, the rest take method 0.
constexpr rec35_field top_fields[] = {
    REC35_LEAF(T, TQ, week_number, REC35_U32, 1, 0),
    REC35_LEAF(T, TQ, msecs_of_week, REC35_F64, 0, 0),
    REC35_LEAF(T, TQ, x, REC35_F32, 0, 0),
    REC35_LEAF(T, TQ, y, REC35_F32, 0, 0),
    REC35_LEAF(T, TQ, z, REC35_F32, 0, 0),
};
}  // namespace s302

namespace s303 {
// Ids follow the argument order of reallocate_rec35_sub303: imag 0, zdim 1, zdim row 2, meas 3, y
// 4. Counts of 5, 6, 7, 8, 9 therefore give 5 imag values, 6 zdim rows of 7 and 8 meas elements
// with 9 y values each.
constexpr rec35_field zdim_row[] = {row_of(rec35_s32_items, 2)};
constexpr rec35_layout zdim_rows = {zdim_row, 1, 1, sizeof(rec35_array), sizeof(rec35_array), 0, "idx_0_2"};
using M = rec35_sub303_meas_t;
using MQ = rec35_sub303_meas_quantized_t;
constexpr rec35_field meas_fields[] = {
    REC35_LEAF(M, MQ, x, REC35_S32, 0, 0),
    REC35_ARR(M, MQ, y, rec35_s32_items, 4),
};
constexpr rec35_layout meas = {meas_fields, 2, 0, sizeof(M), sizeof(MQ)};
using T = rec35_sub303;
using TQ = rec35_sub303_quantized;
constexpr rec35_field top_fields[] = {
    REC35_LEAF(T, TQ, real, REC35_S32, 0, 0),
    REC35_ARR(T, TQ, imag, rec35_f32_items, 0),
    REC35_ARR(T, TQ, zdim, zdim_rows, 1),
    REC35_ARR(T, TQ, meas, meas, 3),
    REC35_LEAF(T, TQ, height, REC35_REAL, 0, 12),
};
}  // namespace s303

}  // namespace

// The number after the field table is the table's length, written by hand: a field added to
// top_fields has to raise it here as well.
constexpr rec35_layout sub300_top = {s300::top_fields, 1, 0, sizeof(rec35_sub300), sizeof(rec35_sub300_quantized)};
REC35_FAMILY_DEFINE(300)
constexpr rec35_layout sub301_top = {s301::top_fields, 1, 0, sizeof(rec35_sub301), sizeof(rec35_sub301_quantized)};
REC35_FAMILY_DEFINE(301)
constexpr rec35_layout sub302_top = {s302::top_fields, 5, 0, sizeof(rec35_sub302), sizeof(rec35_sub302_quantized)};
REC35_FAMILY_DEFINE(302)
// Written whole: every record a key record, nothing coded.
constexpr rec35_layout sub303_top = {s303::top_fields, 5, 0, sizeof(rec35_sub303), sizeof(rec35_sub303_quantized), 1};
REC35_FAMILY_DEFINE(303)

uint8_t reallocate_rec35_sub300(rec35_sub300** rec, int64_t week_number, uint8_t* err)
{
    *err = 0;
    return rec35_reallocate_slot(&rec35_sub300_desc, rec, false, err, week_number);
}

// Unlike the orig form, this one leaves *err as it finds it, so an error from an earlier step
// reaches the engine call and is not lost.
uint8_t reallocate_rec35_sub300_quantized(rec35_sub300_quantized** rec, int64_t week_number, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub300_desc, rec, true, err, week_number);
}

uint8_t reallocate_rec35_sub301(rec35_sub301** rec, int64_t meas, int64_t week_number, int64_t row, uint8_t* err)
{
    *err = 0;
    // All rows share one size: counts 1, 3, 4 give one meas element with 3 rows of 4 values.
    return rec35_reallocate_slot(&rec35_sub301_desc, rec, false, err, meas, week_number, row);
}

uint8_t reallocate_rec35_sub301_quantized(rec35_sub301_quantized** rec, int64_t meas, int64_t week_number,
                                          int64_t row, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub301_desc, rec, true, err, meas, week_number, row);
}

uint8_t reallocate_rec35_sub302(rec35_sub302** rec, uint8_t* err)
{
    *err = 0;
    return rec35_reallocate_slot(&rec35_sub302_desc, rec, false, err);
}

uint8_t reallocate_rec35_sub302_quantized(rec35_sub302_quantized** rec, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub302_desc, rec, true, err);
}

uint8_t reallocate_rec35_sub303(rec35_sub303** rec, int64_t imag, int64_t zdim, int64_t zdim_row, int64_t meas,
                                int64_t y, uint8_t* err)
{
    *err = 0;
    return rec35_reallocate_slot(&rec35_sub303_desc, rec, false, err, imag, zdim, zdim_row, meas, y);
}

uint8_t reallocate_rec35_sub303_quantized(rec35_sub303_quantized** rec, int64_t imag, int64_t zdim,
                                          int64_t zdim_row, int64_t meas, int64_t y, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub303_desc, rec, true, err, imag, zdim, zdim_row, meas, y);
}
