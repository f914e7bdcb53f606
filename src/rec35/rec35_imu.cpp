// Record 35 subtypes 3 (IMU data) and 4 (IMU temperature): one layout, per
// epoch gps_secs and an array of signed 32-bit values (measurements or
// temperatures).
#include <cstddef>

#include "rec35/rec35_subtypes.h"

// The layout of subtype N, whose value array is the member `vals`.
#define REC35_IMU_FAMILY(N, vals)                                                                 \
    namespace {                                                                                   \
    namespace imu##N {                                                                            \
    using O = rec35_sub##N##_data_t;                                                              \
    using Q = rec35_sub##N##_data_quantized_t;                                                    \
    constexpr rec35_field data_fields[] = {                                                       \
        REC35_LEAF(O, Q, gps_secs, REC35_REAL, 1, 21),                                            \
        REC35_ARR(O, Q, vals, rec35_s32_items, 1),                                                \
    };                                                                                            \
    constexpr rec35_layout data = {data_fields, 2, 0, sizeof(O), sizeof(Q)};                      \
    using T = rec35_sub##N;                                                                       \
    using TQ = rec35_sub##N##_quantized;                                                          \
    constexpr rec35_field top_fields[] = {                                                        \
        REC35_LEAF(T, TQ, gps_week, REC35_U32, 0, 0),                                             \
        REC35_LEAF(T, TQ, ID, REC35_U32, 0, 0),                                                   \
        REC35_LEAF(T, TQ, flags, REC35_U32, 0, 0),                                                \
        REC35_ARR(T, TQ, data, data, 0),                                                          \
    };                                                                                            \
    }                                                                                             \
    }                                                                                             \
    constexpr rec35_layout sub##N##_top = {imu##N::top_fields, 4, 0, sizeof(imu##N::T),           \
                                           sizeof(imu##N::TQ)};                                   \
    REC35_FAMILY_DEFINE(N)                                                                        \
    uint8_t reallocate_rec35_sub##N(rec35_sub##N** r, int64_t data, int64_t vals, uint8_t* e)     \
    {                                                                                             \
        *e = 0;                                                                                   \
        return rec35_reallocate_slot(&rec35_sub##N##_desc, r, false, e, data, vals);              \
    }                                                                                             \
    uint8_t reallocate_rec35_sub##N##_quantized(rec35_sub##N##_quantized** r, int64_t data,       \
                                                int64_t vals, uint8_t* e)                         \
    {                                                                                             \
        return rec35_reallocate_slot(&rec35_sub##N##_desc, r, true, e, data, vals);               \
    }

// Each use expands to a complete subtype: field tables in their own namespace (imu3, imu4), so
// that the short aliases and table names do not collide, then the top-level layout and the two
// reallocators, which pass the requested data and value counts to rec35_reallocate_slot. The
// second argument must be the exact name of the value array in both the plain and the quantized
// data struct, since it is pasted in as a member and also names the reallocators' last parameter.
// Inside the macro, the data layout has to precede top_fields, which refers to it, and the literal
// counts 2 and 4 must follow any change to the field lists.
REC35_IMU_FAMILY(3, meas)
REC35_IMU_FAMILY(4, temperature)
