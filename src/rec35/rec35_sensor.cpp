// Record 35 sensor-stream subtypes 11 (DMI raw data), 12 (ZUPT switch data),
// 129 (GNSS altitude for barometer calibration) and 130 (three-axis sensor
// board): key and delta records. The floats of 130 are not delta-coded.
#include <cstddef>

#include "rec35/rec35_subtypes.h"

namespace {
namespace dmi_raw {
using O = rec35_sub11_data_t;
using Q = rec35_sub11_data_quantized_t;
// Field tables describe four sensor records to the record-35 engine, and thin sizing functions sit
// on top of them. Each table entry pairs a member of the caller's struct with its quantized twin
// and gives its kind, prediction method and binary scale. A layout adds the entry count and both
// struct sizes, and the family macro makes a descriptor of the top layout, which the sizing
// functions pass to the engine. A struct change in the header therefore has to be matched here.
constexpr rec35_field data_fields[] = {
    REC35_LEAF(O, Q, gps_secs, REC35_REAL, 1, 21),
    REC35_LEAF(O, Q, abs_count, REC35_U32, 1, 0),
    REC35_LEAF(O, Q, up_down_count, REC35_S32, 1, 0),
};
// The entry count is written by hand, so it has to change together with data_fields. The two sizes
// belong to one item in its orig and its quantized form.
constexpr rec35_layout data = {data_fields, 3, 0, sizeof(O), sizeof(Q)};
using T = rec35_sub11;
using TQ = rec35_sub11_quantized;
// The week hardly ever changes, so method 0 (previous value) suits it, while the item table above
// uses method 1 (linear) for values that keep advancing. The struct's version member has no entry
// here.
constexpr rec35_field top_fields[] = {
    REC35_LEAF(T, TQ, gps_week, REC35_U32, 0, 0),
    REC35_ARR(T, TQ, data, data, 0),
};
}  // namespace dmi_raw

namespace zupt {
using T = rec35_sub12;
using TQ = rec35_sub12_quantized;
// Only the time of week is predicted linearly; week and switch word are compared with the previous
// record. No entry is an array, so sizing this subtype takes no count.
constexpr rec35_field top_fields[] = {
    REC35_LEAF(T, TQ, gps_week, REC35_U32, 0, 0),
    REC35_LEAF(T, TQ, gps_msecs, REC35_U32, 1, 0),
    REC35_LEAF(T, TQ, zupt_info, REC35_U32, 0, 0),
};
}  // namespace zupt

namespace altitude {
using O = rec35_sub129_gnss_altitude_t;
using Q = rec35_sub129_gnss_altitude_quantized_t;
// A scale of 8 multiplies by 2^8, a step of 1/256: an altitude of 100.5 becomes 25728. Anything
// finer is lost in the quantized form.
constexpr rec35_field alt_fields[] = {
    REC35_LEAF(O, Q, week_number, REC35_U32, 0, 0),
    REC35_LEAF(O, Q, msecs, REC35_U32, 1, 0),
    REC35_LEAF(O, Q, time_status, REC35_U32, 0, 0),
    REC35_LEAF(O, Q, fixType, REC35_U32, 0, 0),
    REC35_LEAF(O, Q, numFixSvs, REC35_U32, 0, 0),
    REC35_LEAF(O, Q, DopP, REC35_REAL, 0, 8),
    REC35_LEAF(O, Q, DopV, REC35_REAL, 0, 8),
    REC35_LEAF(O, Q, gnss_altitude, REC35_REAL, 0, 8),
    REC35_LEAF(O, Q, std_altitude, REC35_REAL, 0, 8),
    REC35_LEAF(O, Q, gnss_alt_vel, REC35_REAL, 0, 8),
    REC35_LEAF(O, Q, std_alt_vel, REC35_REAL, 0, 8),
};
constexpr rec35_layout alt = {alt_fields, 11, 0, sizeof(O), sizeof(Q)};
constexpr rec35_field top_fields[] = {REC35_ARR(rec35_sub129, rec35_sub129_quantized, gnss_alt, alt, 0)};
}  // namespace altitude

namespace board {
using O = rec35_sub130_MKI124_measurement_t;
using Q = rec35_sub130_MKI124_measurement_quantized_t;
// Unlike the altitude table, msecs uses the previous value here, not the linear method. The four
// REC35_F32 entries have scale 0 because the quantized struct also holds them as float.
constexpr rec35_field meas_fields[] = {
    REC35_LEAF(O, Q, week_number, REC35_U32, 0, 0),
    REC35_LEAF(O, Q, msecs, REC35_U32, 0, 0),
    REC35_LEAF(O, Q, scount, REC35_U32, 0, 0),
    REC35_LEAF(O, Q, time_status, REC35_U32, 0, 0),
    REC35_LEAF(O, Q, model, REC35_U32, 0, 0),
    REC35_LEAF(O, Q, meas_status, REC35_U32, 0, 0),
    REC35_LEAF(O, Q, axis_x, REC35_F32, 0, 0),
    REC35_LEAF(O, Q, axis_y, REC35_F32, 0, 0),
    REC35_LEAF(O, Q, axis_z, REC35_F32, 0, 0),
    REC35_LEAF(O, Q, temperature, REC35_F32, 0, 0),
};
constexpr rec35_layout meas = {meas_fields, 10, 0, sizeof(O), sizeof(Q)};
// The last argument is the index of the sizing count for this array; 0 matches the first and only
// count passed by the reallocate functions below.
constexpr rec35_field top_fields[] = {REC35_ARR(rec35_sub130, rec35_sub130_quantized, mki124_meas, meas, 0)};
}  // namespace board
}  // namespace

constexpr rec35_layout sub11_top = {dmi_raw::top_fields, 2, 0, sizeof(dmi_raw::T), sizeof(dmi_raw::TQ)};
// The macro receives only the number, so the layout has to keep the name sub11_top and stand above
// this line.
REC35_FAMILY_DEFINE(11)
constexpr rec35_layout sub12_top = {zupt::top_fields, 3, 0, sizeof(zupt::T), sizeof(zupt::TQ)};
REC35_FAMILY_DEFINE(12)
constexpr rec35_layout sub129_top = {altitude::top_fields, 1, 0, sizeof(rec35_sub129), sizeof(rec35_sub129_quantized)};
REC35_FAMILY_DEFINE(129)
constexpr rec35_layout sub130_top = {board::top_fields, 1, 0, sizeof(rec35_sub130), sizeof(rec35_sub130_quantized)};
REC35_FAMILY_DEFINE(130)

uint8_t reallocate_rec35_sub11(rec35_sub11** rec, int64_t data, uint8_t* err)
{
    *err = 0;
    // The same descriptor serves both forms; false selects the orig struct and true the quantized
    // one, so the flag has to agree with the type of rec.
    return rec35_reallocate_slot(&rec35_sub11_desc, rec, false, err, data);
}

uint8_t reallocate_rec35_sub11_quantized(rec35_sub11_quantized** rec, int64_t data, uint8_t* err)
{
    // *err is left as it came in, so the caller has to initialise it before the first call of a
    // chain.
    return rec35_reallocate_slot(&rec35_sub11_desc, rec, true, err, data);
}

uint8_t reallocate_rec35_sub12(rec35_sub12** rec, uint8_t* err)
{
    *err = 0;
    return rec35_reallocate_slot(&rec35_sub12_desc, rec, false, err);
}

uint8_t reallocate_rec35_sub12_quantized(rec35_sub12_quantized** rec, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub12_desc, rec, true, err);
}

uint8_t reallocate_rec35_sub129(rec35_sub129** rec, int64_t gnss_alt, uint8_t* err)
{
    *err = 0;
    return rec35_reallocate_slot(&rec35_sub129_desc, rec, false, err, gnss_alt);
}

uint8_t reallocate_rec35_sub129_quantized(rec35_sub129_quantized** rec, int64_t gnss_alt, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub129_desc, rec, true, err, gnss_alt);
}

uint8_t reallocate_rec35_sub130(rec35_sub130** rec, int64_t mki124_meas, uint8_t* err)
{
    *err = 0;
    return rec35_reallocate_slot(&rec35_sub130_desc, rec, false, err, mki124_meas);
}

uint8_t reallocate_rec35_sub130_quantized(rec35_sub130_quantized** rec, int64_t mki124_meas, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub130_desc, rec, true, err, mki124_meas);
}
