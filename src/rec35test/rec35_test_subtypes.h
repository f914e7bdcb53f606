// Orig and quantized records of the record-35 test subtypes 300 to 306 and
// their named families. They exercise the record-35 engine on shapes of their
// own: a flat array coded against the previous value (300), an array of
// records holding an array of arrays with linear prediction (301), a flat
// record with one coded field (302), a record of every kind of field written
// whole (303), byte strings and an array of them (304), and a flat array
// written whole (305) or with linear prediction (306).
//
// Nested levels are grown as a whole: the sizing wrappers grow every element
// of a level, up to the level's allocation, to the one count asked for that
// level, so the first element of a level is as large as any.
#pragma once

#include <cstdint>

#include "rec35/rec35_subtypes.h"

// Subtype 300: week numbers, each coded against the previous value.
struct rec35_sub300 {
    int64_t version;          // stream schema version
    rec35_array week_number;  // uint32_t items
};
struct rec35_sub300_quantized {
    int64_t version;
    rec35_array week_number;  // int64_t items, zero-extended
};

// Subtype 301: meas[] of test_t, each an array of rows of week numbers; every
// innermost value is coded with linear prediction. The element is the same
// in both forms: only the innermost item width differs.
struct rec35_sub301_test_t {
    rec35_array week_number;  // rows: rec35_array of uint32_t (orig) or int64_t (quantized)
};
struct rec35_sub301 {
    int64_t version;
    rec35_array meas;  // rec35_sub301_test_t items
};
struct rec35_sub301_quantized {
    int64_t version;
    rec35_array meas;  // rec35_sub301_test_t items
};

// Subtype 302: a flat record; only week_number is coded (linear prediction),
// the double and the floats travel as they are.
struct rec35_sub302 {
    int64_t version;
    uint32_t week_number;
    double msecs_of_week;
    float x;
    float y;
    float z;
};
struct rec35_sub302_quantized {
    int64_t version;
    int64_t week_number;
    double msecs_of_week;
    float x;
    float y;
    float z;
};

// Subtype 303: every record whole (key records only); height scaled by 2^12.
struct rec35_sub303_meas_t {
    int32_t x;
    rec35_array y;  // int32_t items
};
struct rec35_sub303 {
    int64_t version;
    int32_t real;
    rec35_array imag;  // float items
    rec35_array zdim;  // rows: rec35_array of int32_t
    rec35_array meas;  // rec35_sub303_meas_t items
    double height;
};
struct rec35_sub303_meas_quantized_t {
    int64_t x;
    rec35_array y;  // int64_t items, sign-extended
};
struct rec35_sub303_quantized {
    int64_t version;
    int64_t real;
    rec35_array imag;  // float items
    rec35_array zdim;  // rows: rec35_array of int64_t
    rec35_array meas;  // rec35_sub303_meas_quantized_t items
    int64_t height;
};

// Subtype 304: a byte string and an array of byte strings (rows), written
// whole; the same layout in both forms.
struct rec35_sub304 {
    int64_t version;
    U8_array byte_array;
    rec35_array byte_matrix;  // U8_array rows
};
struct rec35_sub304_quantized {
    int64_t version;
    U8_array byte_array;
    rec35_array byte_matrix;  // U8_array rows
};

// Subtypes 305 (written whole) and 306 (every element coded with linear
// prediction): one array of 32-bit values.
struct rec35_sub305 {
    int64_t version;
    rec35_array msecs;  // uint32_t items
};
struct rec35_sub305_quantized {
    int64_t version;
    rec35_array msecs;  // int64_t items, zero-extended
};
struct rec35_sub306 {
    int64_t version;
    rec35_array msecs;  // uint32_t items
};
struct rec35_sub306_quantized {
    int64_t version;
    rec35_array msecs;  // int64_t items, zero-extended
};

REC35_FAMILY_DECLARE(300)
REC35_FAMILY_DECLARE(301)
REC35_FAMILY_DECLARE(302)
REC35_FAMILY_DECLARE(303)
REC35_FAMILY_DECLARE(304)
REC35_FAMILY_DECLARE(305)
REC35_FAMILY_DECLARE(306)

// Sizing of the records the caller fills: creates the record when the slot is
// empty (17 when memory runs out) and grows each level to its count, every
// allocated element of a level alike; nothing shrinks, `elements` is left
// alone, a negative count is refused with 17. The orig forms clear *err
// first; the quantized forms do nothing while it is set.
uint8_t reallocate_rec35_sub300(rec35_sub300** rec, int64_t week_number, uint8_t* err);
uint8_t reallocate_rec35_sub300_quantized(rec35_sub300_quantized** rec, int64_t week_number, uint8_t* err);
uint8_t reallocate_rec35_sub301(rec35_sub301** rec, int64_t meas, int64_t week_number, int64_t row, uint8_t* err);
uint8_t reallocate_rec35_sub301_quantized(rec35_sub301_quantized** rec, int64_t meas, int64_t week_number,
                                          int64_t row, uint8_t* err);
uint8_t reallocate_rec35_sub302(rec35_sub302** rec, uint8_t* err);
uint8_t reallocate_rec35_sub302_quantized(rec35_sub302_quantized** rec, uint8_t* err);
uint8_t reallocate_rec35_sub303(rec35_sub303** rec, int64_t imag, int64_t zdim, int64_t zdim_row, int64_t meas,
                                int64_t y, uint8_t* err);
uint8_t reallocate_rec35_sub303_quantized(rec35_sub303_quantized** rec, int64_t imag, int64_t zdim,
                                          int64_t zdim_row, int64_t meas, int64_t y, uint8_t* err);
uint8_t reallocate_rec35_sub304(rec35_sub304** rec, int64_t byte_array, int64_t byte_matrix, int64_t row,
                                uint8_t* err);
uint8_t reallocate_rec35_sub304_quantized(rec35_sub304_quantized** rec, int64_t byte_array, int64_t byte_matrix,
                                          int64_t row, uint8_t* err);
uint8_t reallocate_rec35_sub305(rec35_sub305** rec, int64_t msecs, uint8_t* err);
uint8_t reallocate_rec35_sub305_quantized(rec35_sub305_quantized** rec, int64_t msecs, uint8_t* err);
uint8_t reallocate_rec35_sub306(rec35_sub306** rec, int64_t msecs, uint8_t* err);
uint8_t reallocate_rec35_sub306_quantized(rec35_sub306_quantized** rec, int64_t msecs, uint8_t* err);

// Raw test blocks of the subtypes 0 (REC35_SUB0_BLOCK_SIZE bytes) and
// 12345678 (REC35_SUB12345678_BLOCK_SIZE bytes), hung off a rec35_t: makes the
// block, cleared, when the slot is empty and leaves one that is there alone;
// 17 when memory runs out (the slot stays empty). *err is not cleared first.
uint8_t reallocate_rec35_sub0_test(uint8_t** block, uint8_t* err);
uint8_t reallocate_rec35_sub12345678_test(uint8_t** block, uint8_t* err);
