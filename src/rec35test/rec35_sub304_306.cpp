// Record 35 test subtypes 304 to 306 as engine descriptions.
#include <cstddef>

#include "rec35test/rec35_test_subtypes.h"

namespace {

namespace s304 {
// A row of byte_matrix: a byte string, every row sized alike by count 2.
constexpr rec35_field row[] = {{nullptr, REC35_BYTES, 0, 0, 1, 0, 0, nullptr, 2}};
// U8_array appears as both sizes because a row is the same struct in either form. The index text
// names the second index of the matrix.
constexpr rec35_layout rows = {row, 1, 1, sizeof(U8_array), sizeof(U8_array), 0, "idx_0_2"};
using T = rec35_sub304;
using TQ = rec35_sub304_quantized;
// Ids 0, 1 and 2 stand for the bytes of byte_array, the rows of byte_matrix and the bytes of one
// row, in the order the reallocate wrappers take them. Counts 100, 3, 8 thus give 100 bytes and 3
// rows of 8.
constexpr rec35_field top_fields[] = {
    REC35_BYTES_FIELD(T, TQ, byte_array, 0),
    REC35_ARR(T, TQ, byte_matrix, rows, 1),
};
}  // namespace s304

constexpr rec35_field s305_fields[] = {REC35_ARR(rec35_sub305, rec35_sub305_quantized, msecs, rec35_u32_items, 0)};
// The field matches that of subtype 305 but uses the linear item layout, and sub306_top leaves out
// the trailing 1 that marks 305 as written whole.
constexpr rec35_field s306_fields[] = {
    REC35_ARR(rec35_sub306, rec35_sub306_quantized, msecs, rec35_u32_linear_items, 0)};

}  // namespace

// 304 and 305 are written whole: every record a key record, nothing coded.
constexpr rec35_layout sub304_top = {s304::top_fields, 2, 0, sizeof(rec35_sub304), sizeof(rec35_sub304_quantized), 1};
REC35_FAMILY_DEFINE(304)
constexpr rec35_layout sub305_top = {s305_fields, 1, 0, sizeof(rec35_sub305), sizeof(rec35_sub305_quantized), 1};
REC35_FAMILY_DEFINE(305)
constexpr rec35_layout sub306_top = {s306_fields, 1, 0, sizeof(rec35_sub306), sizeof(rec35_sub306_quantized)};
REC35_FAMILY_DEFINE(306)

uint8_t reallocate_rec35_sub304(rec35_sub304** rec, int64_t byte_array, int64_t byte_matrix, int64_t row,
                                uint8_t* err)
{
    *err = 0;
    return rec35_reallocate_slot(&rec35_sub304_desc, rec, false, err, byte_array, byte_matrix, row);
}

// *err is passed on uncleared, so quantized sizing can follow other steps without hiding their
// error; the orig wrapper above starts from 0.
uint8_t reallocate_rec35_sub304_quantized(rec35_sub304_quantized** rec, int64_t byte_array, int64_t byte_matrix,
                                          int64_t row, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub304_desc, rec, true, err, byte_array, byte_matrix, row);
}

uint8_t reallocate_rec35_sub305(rec35_sub305** rec, int64_t msecs, uint8_t* err)
{
    *err = 0;
    // The false picks the orig form of the record; the quantized wrapper passes true with the same
    // description and count.
    return rec35_reallocate_slot(&rec35_sub305_desc, rec, false, err, msecs);
}

uint8_t reallocate_rec35_sub305_quantized(rec35_sub305_quantized** rec, int64_t msecs, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub305_desc, rec, true, err, msecs);
}

uint8_t reallocate_rec35_sub306(rec35_sub306** rec, int64_t msecs, uint8_t* err)
{
    *err = 0;
    return rec35_reallocate_slot(&rec35_sub306_desc, rec, false, err, msecs);
}

uint8_t reallocate_rec35_sub306_quantized(rec35_sub306_quantized** rec, int64_t msecs, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub306_desc, rec, true, err, msecs);
}
