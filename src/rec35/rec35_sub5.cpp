// Record 35 subtype 5, IMU calibration: a configuration record written whole
// as a key record. Byte strings and doubles travel unchanged; the two
// calibration tables hold three arrays of doubles per element, each sized
// for the longest of its kind.
#include <cstddef>

#include "rec35/rec35_subtypes.h"

namespace {
using T = rec35_sub5;
using TQ = rec35_sub5_quantized;
using G = rec35_sub5_gyro_cal;
using A = rec35_sub5_accel_cal;

// The last argument of each array entry is the index of its sizing count. Counts run in schema
// order, a table before the arrays inside it: gyro_cal itself takes 12, so its three arrays take
// 13, 14 and 15. The same struct G stands for both the orig and the quantized side, since doubles
// are not converted.
constexpr rec35_field gyro_cal_fields[] = {
    REC35_ARR(G, G, temperature, rec35_f64_items, 13),
    REC35_ARR(G, G, bias, rec35_f64_items, 14),
    REC35_ARR(G, G, avg_sf, rec35_f64_items, 15),
};
// These indexes continue after 16, the count of accel_cal itself. Adding an array to either table
// shifts every later index, here and in top_fields, along with the argument order of both
// reallocate functions.
constexpr rec35_field accel_cal_fields[] = {
    REC35_ARR(A, A, temperature, rec35_f64_items, 17),
    REC35_ARR(A, A, bias, rec35_f64_items, 18),
    REC35_ARR(A, A, avg_sf, rec35_f64_items, 19),
};
// The 3 is the number of entries in gyro_cal_fields and must change with it. Both sizes are equal
// because one struct serves both forms.
constexpr rec35_layout gyro_cal = {gyro_cal_fields, 3, 0, sizeof(G), sizeof(G)};
constexpr rec35_layout accel_cal = {accel_cal_fields, 3, 0, sizeof(A), sizeof(A)};

// Indexes 0 to 21 must follow the order of the count parameters of the reallocate functions below.
// For example, gyro_scale has index 6 and is the seventh count passed. The jump from 12 to 16
// between the two tables leaves room for the arrays nested in gyro_cal, and gyro_misalignment
// resumes at 20 for the same reason. IMU_ID and delta_t are single values and use no count.
constexpr rec35_field top_fields[] = {
    REC35_LEAF(T, TQ, IMU_ID, REC35_U32, 0, 0),
    REC35_BYTES_FIELD(T, TQ, serial_number, 0),
    REC35_ARR(T, TQ, gyro_meas_index, rec35_s32_items, 1),
    REC35_ARR(T, TQ, accel_meas_index, rec35_s32_items, 2),
    REC35_ARR(T, TQ, gyro_temperature_index, rec35_s32_items, 3),
    REC35_ARR(T, TQ, accel_temperature_index, rec35_s32_items, 4),
    REC35_BYTES_FIELD(T, TQ, calibration_comment, 5),
    REC35_LEAF(T, TQ, delta_t, REC35_F64, 0, 0),
    REC35_ARR(T, TQ, gyro_scale, rec35_f64_items, 6),
    REC35_ARR(T, TQ, accel_scale, rec35_f64_items, 7),
    REC35_ARR(T, TQ, gyro_temperature_scale, rec35_f64_items, 8),
    REC35_ARR(T, TQ, gyro_temperature_bias, rec35_f64_items, 9),
    REC35_ARR(T, TQ, accel_temperature_scale, rec35_f64_items, 10),
    REC35_ARR(T, TQ, accel_temperature_bias, rec35_f64_items, 11),
    REC35_ARR(T, TQ, gyro_cal, gyro_cal, 12),
    REC35_ARR(T, TQ, accel_cal, accel_cal, 16),
    REC35_ARR(T, TQ, gyro_misalignment, rec35_f64_items, 20),
    REC35_ARR(T, TQ, accel_misalignment, rec35_f64_items, 21),
};
}  // namespace

// The 18 must equal the number of entries in top_fields; nested table fields are not included in
// it. The closing 1 is given for the records written whole as key records, while the delta-coded
// subtypes leave that member at its default.
constexpr rec35_layout sub5_top = {top_fields, 18, 0, sizeof(T), sizeof(TQ), 1};
REC35_FAMILY_DEFINE(5)

uint8_t reallocate_rec35_sub5(rec35_sub5** rec, int64_t serial_number, int64_t gyro_meas_index,
                              int64_t accel_meas_index, int64_t gyro_temperature_index,
                              int64_t accel_temperature_index, int64_t calibration_comment, int64_t gyro_scale,
                              int64_t accel_scale, int64_t gyro_temperature_scale, int64_t gyro_temperature_bias,
                              int64_t accel_temperature_scale, int64_t accel_temperature_bias, int64_t gyro_cal,
                              int64_t gyro_cal_temperature, int64_t gyro_cal_bias, int64_t gyro_cal_avg_sf,
                              int64_t accel_cal, int64_t accel_cal_temperature, int64_t accel_cal_bias,
                              int64_t accel_cal_avg_sf, int64_t gyro_misalignment, int64_t accel_misalignment,
                              uint8_t* err)
{
    *err = 0;
    // The 22 counts are passed by position and share one type, so two swapped arguments would
    // still compile and size the wrong arrays. Keep them in index order: serial_number is 0 and
    // accel_misalignment is 21. The false selects the orig form of the record.
    return rec35_reallocate_slot(&rec35_sub5_desc, rec, false, err, serial_number, gyro_meas_index,
                                 accel_meas_index, gyro_temperature_index, accel_temperature_index,
                                 calibration_comment, gyro_scale, accel_scale, gyro_temperature_scale,
                                 gyro_temperature_bias, accel_temperature_scale, accel_temperature_bias, gyro_cal,
                                 gyro_cal_temperature, gyro_cal_bias, gyro_cal_avg_sf, accel_cal,
                                 accel_cal_temperature, accel_cal_bias, accel_cal_avg_sf, gyro_misalignment,
                                 accel_misalignment);
}

// Unlike the orig form, this one does not clear *err before the call, so a caller that wants a
// fresh status must set it to 0 first.
uint8_t reallocate_rec35_sub5_quantized(rec35_sub5_quantized** rec, int64_t serial_number, int64_t gyro_meas_index,
                                        int64_t accel_meas_index, int64_t gyro_temperature_index,
                                        int64_t accel_temperature_index, int64_t calibration_comment,
                                        int64_t gyro_scale, int64_t accel_scale, int64_t gyro_temperature_scale,
                                        int64_t gyro_temperature_bias, int64_t accel_temperature_scale,
                                        int64_t accel_temperature_bias, int64_t gyro_cal,
                                        int64_t gyro_cal_temperature, int64_t gyro_cal_bias,
                                        int64_t gyro_cal_avg_sf, int64_t accel_cal, int64_t accel_cal_temperature,
                                        int64_t accel_cal_bias, int64_t accel_cal_avg_sf,
                                        int64_t gyro_misalignment, int64_t accel_misalignment, uint8_t* err)
{
    // The same descriptor serves both forms; true selects the quantized one. The counts must stay
    // in the same order as in the orig call.
    return rec35_reallocate_slot(&rec35_sub5_desc, rec, true, err, serial_number, gyro_meas_index,
                                 accel_meas_index, gyro_temperature_index, accel_temperature_index,
                                 calibration_comment, gyro_scale, accel_scale, gyro_temperature_scale,
                                 gyro_temperature_bias, accel_temperature_scale, accel_temperature_bias, gyro_cal,
                                 gyro_cal_temperature, gyro_cal_bias, gyro_cal_avg_sf, accel_cal,
                                 accel_cal_temperature, accel_cal_bias, accel_cal_avg_sf, gyro_misalignment,
                                 accel_misalignment);
}
