// Record 35 subtype 8, barometer raw measurements.
#include <cstddef>

#include "rec35/rec35_subtypes.h"

namespace {
using O = rec35_sub8_barometer_t;
using Q = rec35_sub8_barometer_quantized_t;
// The argument after the kind is the prediction method: msecs uses 1, the linear method, because a
// steady sampling time advances by equal steps. The other fields use 0, the previous value.
constexpr rec35_field baro_fields[] = {
    REC35_LEAF(O, Q, week_number, REC35_U32, 0, 0),
    REC35_LEAF(O, Q, msecs, REC35_U32, 1, 0),
    REC35_LEAF(O, Q, time_status, REC35_U32, 0, 0),
    REC35_LEAF(O, Q, pressure, REC35_REAL, 0, 14),
    REC35_LEAF(O, Q, temperature, REC35_REAL, 0, 7),
};
constexpr rec35_layout baro = {baro_fields, 5, 0, sizeof(O), sizeof(Q)};
// The record has a single array, so the reallocate functions take one count, index 0.
constexpr rec35_field top_fields[] = {REC35_ARR(rec35_sub8, rec35_sub8_quantized, baro_meas, baro, 0)};
}  // namespace

constexpr rec35_layout sub8_top = {top_fields, 1, 0, sizeof(rec35_sub8), sizeof(rec35_sub8_quantized)};
REC35_FAMILY_DEFINE(8)

uint8_t reallocate_rec35_sub8(rec35_sub8** rec, int64_t baro_meas, uint8_t* err)
{
    *err = 0;
    return rec35_reallocate_slot(&rec35_sub8_desc, rec, false, err, baro_meas);
}

// *err is not cleared here, in contrast to the orig form.
uint8_t reallocate_rec35_sub8_quantized(rec35_sub8_quantized** rec, int64_t baro_meas, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub8_desc, rec, true, err, baro_meas);
}
