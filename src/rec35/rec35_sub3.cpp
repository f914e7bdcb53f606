// Record 35 subtype 3, IMU data: per epoch gps_secs and the measurement values.
#include <cstddef>

#include "rec35/rec35_subtypes.h"

namespace {
// A measurement value is a bare integer, not a struct member, so its one field is written out by
// hand at offset zero.
constexpr rec35_field value_fields[] = {{nullptr, REC35_S32, 0, 0, 1, 0, 0, nullptr, 0}};
// The sizes are those of the plain integers: 4 bytes per value in the record, 8 in its quantized
// form.
constexpr rec35_layout values = {value_fields, 1, 1, sizeof(int32_t), sizeof(int64_t)};
using O = rec35_sub3_data_t;
using Q = rec35_sub3_data_quantized_t;
// Count 1 sizes meas because count 0 belongs to the enclosing data array.
constexpr rec35_field data_fields[] = {
    REC35_LEAF(O, Q, gps_secs, REC35_REAL, 1, 21),
    REC35_ARR(O, Q, meas, values, 1),
};
constexpr rec35_layout data = {data_fields, 2, 0, sizeof(O), sizeof(Q)};
using T = rec35_sub3;
using TQ = rec35_sub3_quantized;
constexpr rec35_field top_fields[] = {
    REC35_LEAF(T, TQ, gps_week, REC35_U32, 0, 0),
    REC35_LEAF(T, TQ, ID, REC35_U32, 0, 0),
    REC35_LEAF(T, TQ, flags, REC35_U32, 0, 0),
    REC35_ARR(T, TQ, data, data, 0),
};
}  // namespace

constexpr rec35_layout sub3_top = {top_fields, 4, 0, sizeof(T), sizeof(TQ)};
REC35_FAMILY_DEFINE(3)
