// Orig and quantized records of the configuration subtypes of record 35: IMU
// calibration (5), IMU lever arm (6), application warnings and errors (7),
// DMI configuration (10) and vector-controls configuration (128). None is
// scaled or delta-coded: every data record is a key record. The quantized
// form only widens the 32-bit integers to int64; doubles, floats and byte
// strings are the same in both forms.
#pragma once

#include <cstdint>

#include "rec35/rec35_engine.h"

// Subtype 5, IMU calibration. One calibration element (gyro_cal and accel_cal
// alike), the same in both forms.
struct rec35_sub5_gyro_cal {
    rec35_array temperature;  // double items
    rec35_array bias;         // double items
    rec35_array avg_sf;       // double items
};
struct rec35_sub5_accel_cal {
    rec35_array temperature;
    rec35_array bias;
    rec35_array avg_sf;
};
struct rec35_sub5 {
    int64_t version;  // stream schema version
    uint32_t IMU_ID;
    U8_array serial_number;
    rec35_array gyro_meas_index;          // int32_t items
    rec35_array accel_meas_index;         // int32_t items
    rec35_array gyro_temperature_index;   // int32_t items
    rec35_array accel_temperature_index;  // int32_t items
    U8_array calibration_comment;
    double delta_t;
    rec35_array gyro_scale;  // double items, and so the five below
    rec35_array accel_scale;
    rec35_array gyro_temperature_scale;
    rec35_array gyro_temperature_bias;
    rec35_array accel_temperature_scale;
    rec35_array accel_temperature_bias;
    rec35_array gyro_cal;   // rec35_sub5_gyro_cal items
    rec35_array accel_cal;  // rec35_sub5_accel_cal items
    rec35_array gyro_misalignment;   // double items
    rec35_array accel_misalignment;  // double items
};
struct rec35_sub5_quantized {
    int64_t version;
    int64_t IMU_ID;
    U8_array serial_number;
    rec35_array gyro_meas_index;  // int64_t items, and so the three below
    rec35_array accel_meas_index;
    rec35_array gyro_temperature_index;
    rec35_array accel_temperature_index;
    U8_array calibration_comment;
    double delta_t;
    rec35_array gyro_scale;
    rec35_array accel_scale;
    rec35_array gyro_temperature_scale;
    rec35_array gyro_temperature_bias;
    rec35_array accel_temperature_scale;
    rec35_array accel_temperature_bias;
    rec35_array gyro_cal;
    rec35_array accel_cal;
    rec35_array gyro_misalignment;
    rec35_array accel_misalignment;
};

// Subtype 6, IMU lever arm configuration: five arrays of doubles.
struct rec35_sub6 {
    int64_t version;
    uint32_t IMU_ID;
    rec35_array ref_to_IMU_lever_arm;  // double items, and so the four below
    rec35_array ref_to_pri_GNSS_lever_arm;
    rec35_array ref_to_IMU_alignment_angles;
    rec35_array vehicle_to_ref_alignment_angles;
    rec35_array pri_GNSS_lever_arm_std_dev;
};
struct rec35_sub6_quantized {
    int64_t version;
    int64_t IMU_ID;
    rec35_array ref_to_IMU_lever_arm;
    rec35_array ref_to_pri_GNSS_lever_arm;
    rec35_array ref_to_IMU_alignment_angles;
    rec35_array vehicle_to_ref_alignment_angles;
    rec35_array pri_GNSS_lever_arm_std_dev;
};

// Subtype 7, application warnings and errors: a log of error entries.
struct rec35_sub7_err_entry_t {
    uint32_t error;
    uint32_t validPC;
    uint32_t PC;
    uint32_t dataAddress;
    uint32_t errorType;
    uint32_t fwVersion;
    uint32_t fwYear;
    uint32_t fwMonth;
    uint32_t fwDay;
    uint32_t taskId;
    uint32_t msecs;
    uint32_t weeks;
    uint32_t uptime;
    uint32_t stack_pointer;
    rec35_array callback_trace;  // uint32_t items
    U8_array misc_data;
    uint32_t is_misc_little_endian;
    rec35_array misc_trace;  // uint32_t items
};
struct rec35_sub7 {
    int64_t version;
    uint32_t n_errlog;
    uint32_t is_current_err;
    rec35_array log;  // rec35_sub7_err_entry_t items
};
struct rec35_sub7_err_entry_quantized_t {
    int64_t error;
    int64_t validPC;
    int64_t PC;
    int64_t dataAddress;
    int64_t errorType;
    int64_t fwVersion;
    int64_t fwYear;
    int64_t fwMonth;
    int64_t fwDay;
    int64_t taskId;
    int64_t msecs;
    int64_t weeks;
    int64_t uptime;
    int64_t stack_pointer;
    rec35_array callback_trace;  // int64_t items
    U8_array misc_data;
    int64_t is_misc_little_endian;
    rec35_array misc_trace;  // int64_t items
};
struct rec35_sub7_quantized {
    int64_t version;
    int64_t n_errlog;
    int64_t is_current_err;
    rec35_array log;  // rec35_sub7_err_entry_quantized_t items
};

// Subtype 10, DMI configuration.
struct rec35_sub10 {
    int64_t version;
    uint32_t type;
    uint32_t is_delta_t_valid;
    double delta_t;
    uint32_t is_scale_factor_valid;
    double scale_factor;
    double scale_factor_std_dev;
    rec35_array ref_to_DMI_lever_arm;          // double items
    rec35_array ref_to_DMI_lever_arm_std_dev;  // double items
};
struct rec35_sub10_quantized {
    int64_t version;
    int64_t type;
    int64_t is_delta_t_valid;
    double delta_t;
    int64_t is_scale_factor_valid;
    double scale_factor;
    double scale_factor_std_dev;
    rec35_array ref_to_DMI_lever_arm;
    rec35_array ref_to_DMI_lever_arm_std_dev;
};

// Subtype 128, vector-controls configuration: six scalars.
struct rec35_sub128 {
    int64_t version;
    float HeadingCalibration;
    uint32_t RequiredSolutionType;
    float SlopeCalibration;
    double SlopeDeltaHeight;
    uint32_t SlopeOrientation;
    uint32_t flags;
};
struct rec35_sub128_quantized {
    int64_t version;
    float HeadingCalibration;
    int64_t RequiredSolutionType;
    float SlopeCalibration;
    double SlopeDeltaHeight;
    int64_t SlopeOrientation;
    int64_t flags;
};

REC35_FAMILY_DECLARE(5)
REC35_FAMILY_DECLARE(6)
REC35_FAMILY_DECLARE(7)
REC35_FAMILY_DECLARE(10)
REC35_FAMILY_DECLARE(128)

// Sizing of the records the caller fills, one count per array and byte
// string in schema order: creates the record when the slot is empty (17 when
// memory runs out) and grows each to its count; the inner arrays of every
// allocated calibration element (5) and log entry (7) all take the one count
// given for them. Arrays never shrink, `elements` is left alone, a negative
// count is refused with 17. The orig forms clear *err first; the quantized
// forms do nothing while it is set. Subtype 128 has no array: its sizing only
// creates the record.
uint8_t reallocate_rec35_sub5(rec35_sub5** rec, int64_t serial_number, int64_t gyro_meas_index,
                              int64_t accel_meas_index, int64_t gyro_temperature_index,
                              int64_t accel_temperature_index, int64_t calibration_comment, int64_t gyro_scale,
                              int64_t accel_scale, int64_t gyro_temperature_scale, int64_t gyro_temperature_bias,
                              int64_t accel_temperature_scale, int64_t accel_temperature_bias, int64_t gyro_cal,
                              int64_t gyro_cal_temperature, int64_t gyro_cal_bias, int64_t gyro_cal_avg_sf,
                              int64_t accel_cal, int64_t accel_cal_temperature, int64_t accel_cal_bias,
                              int64_t accel_cal_avg_sf, int64_t gyro_misalignment, int64_t accel_misalignment,
                              uint8_t* err);
uint8_t reallocate_rec35_sub5_quantized(rec35_sub5_quantized** rec, int64_t serial_number, int64_t gyro_meas_index,
                                        int64_t accel_meas_index, int64_t gyro_temperature_index,
                                        int64_t accel_temperature_index, int64_t calibration_comment,
                                        int64_t gyro_scale, int64_t accel_scale, int64_t gyro_temperature_scale,
                                        int64_t gyro_temperature_bias, int64_t accel_temperature_scale,
                                        int64_t accel_temperature_bias, int64_t gyro_cal,
                                        int64_t gyro_cal_temperature, int64_t gyro_cal_bias,
                                        int64_t gyro_cal_avg_sf, int64_t accel_cal, int64_t accel_cal_temperature,
                                        int64_t accel_cal_bias, int64_t accel_cal_avg_sf,
                                        int64_t gyro_misalignment, int64_t accel_misalignment, uint8_t* err);
uint8_t reallocate_rec35_sub6(rec35_sub6** rec, int64_t ref_to_IMU_lever_arm, int64_t ref_to_pri_GNSS_lever_arm,
                              int64_t ref_to_IMU_alignment_angles, int64_t vehicle_to_ref_alignment_angles,
                              int64_t pri_GNSS_lever_arm_std_dev, uint8_t* err);
uint8_t reallocate_rec35_sub6_quantized(rec35_sub6_quantized** rec, int64_t ref_to_IMU_lever_arm,
                                        int64_t ref_to_pri_GNSS_lever_arm, int64_t ref_to_IMU_alignment_angles,
                                        int64_t vehicle_to_ref_alignment_angles,
                                        int64_t pri_GNSS_lever_arm_std_dev, uint8_t* err);
uint8_t reallocate_rec35_sub7(rec35_sub7** rec, int64_t log, int64_t callback_trace, int64_t misc_data,
                              int64_t misc_trace, uint8_t* err);
uint8_t reallocate_rec35_sub7_quantized(rec35_sub7_quantized** rec, int64_t log, int64_t callback_trace,
                                        int64_t misc_data, int64_t misc_trace, uint8_t* err);
uint8_t reallocate_rec35_sub10(rec35_sub10** rec, int64_t ref_to_DMI_lever_arm,
                               int64_t ref_to_DMI_lever_arm_std_dev, uint8_t* err);
uint8_t reallocate_rec35_sub10_quantized(rec35_sub10_quantized** rec, int64_t ref_to_DMI_lever_arm,
                                         int64_t ref_to_DMI_lever_arm_std_dev, uint8_t* err);
uint8_t reallocate_rec35_sub128(rec35_sub128** rec, uint8_t* err);
uint8_t reallocate_rec35_sub128_quantized(rec35_sub128_quantized** rec, uint8_t* err);
