// Orig and quantized records of the sensor-stream subtypes of record 35: DMI
// raw data (11), ZUPT switch data (12), GNSS altitude for barometer
// calibration (129) and the three-axis sensor test board (130). Key and delta
// records; the quantized form holds every long as int64, reals scaled by a
// power of two; the floats of 130 stay floats and are not delta-coded.
#pragma once

#include <cstdint>

#include "rec35/rec35_engine.h"

// Subtype 11, DMI raw data: gps_secs scaled by 2^21.
struct rec35_sub11_data_t {
    double gps_secs;  // seconds of week
    uint32_t abs_count;
    int32_t up_down_count;
};
struct rec35_sub11 {
    int64_t version;  // stream schema version
    uint32_t gps_week;
    rec35_array data;  // rec35_sub11_data_t items
};
struct rec35_sub11_data_quantized_t {
    int64_t gps_secs;
    int64_t abs_count;
    int64_t up_down_count;
};
struct rec35_sub11_quantized {
    int64_t version;
    int64_t gps_week;
    rec35_array data;  // rec35_sub11_data_quantized_t items
};

// Subtype 12, ZUPT (zero velocity update) switch data.
struct rec35_sub12 {
    int64_t version;
    uint32_t gps_week;
    uint32_t gps_msecs;
    uint32_t zupt_info;
};
struct rec35_sub12_quantized {
    int64_t version;
    int64_t gps_week;
    int64_t gps_msecs;
    int64_t zupt_info;
};

// Subtype 129, GNSS altitude for barometer calibration: the six reals scaled
// by 2^8.
struct rec35_sub129_gnss_altitude_t {
    uint32_t week_number;
    uint32_t msecs;
    uint32_t time_status;
    uint32_t fixType;
    uint32_t numFixSvs;
    double DopP;
    double DopV;
    double gnss_altitude;
    double std_altitude;
    double gnss_alt_vel;
    double std_alt_vel;
};
struct rec35_sub129 {
    int64_t version;
    rec35_array gnss_alt;  // rec35_sub129_gnss_altitude_t items
};
struct rec35_sub129_gnss_altitude_quantized_t {
    int64_t week_number;
    int64_t msecs;
    int64_t time_status;
    int64_t fixType;
    int64_t numFixSvs;
    int64_t DopP;
    int64_t DopV;
    int64_t gnss_altitude;
    int64_t std_altitude;
    int64_t gnss_alt_vel;
    int64_t std_alt_vel;
};
struct rec35_sub129_quantized {
    int64_t version;
    rec35_array gnss_alt;  // rec35_sub129_gnss_altitude_quantized_t items
};

// Subtype 130, sensor samples of the three-axis evaluation board.
struct rec35_sub130_MKI124_measurement_t {
    uint32_t week_number;
    uint32_t msecs;
    uint32_t scount;
    uint32_t time_status;
    uint32_t model;
    uint32_t meas_status;
    float axis_x;
    float axis_y;
    float axis_z;
    float temperature;
};
struct rec35_sub130 {
    int64_t version;
    rec35_array mki124_meas;  // rec35_sub130_MKI124_measurement_t items
};
struct rec35_sub130_MKI124_measurement_quantized_t {
    int64_t week_number;
    int64_t msecs;
    int64_t scount;
    int64_t time_status;
    int64_t model;
    int64_t meas_status;
    float axis_x;
    float axis_y;
    float axis_z;
    float temperature;
};
struct rec35_sub130_quantized {
    int64_t version;
    rec35_array mki124_meas;  // rec35_sub130_MKI124_measurement_quantized_t items
};

REC35_FAMILY_DECLARE(11)
REC35_FAMILY_DECLARE(12)
REC35_FAMILY_DECLARE(129)
REC35_FAMILY_DECLARE(130)

// Sizing of the records the caller fills, one count per array: creates the
// record when the slot is empty (17 when memory runs out) and grows the array
// to its count; it never shrinks, `elements` is left alone, a negative count
// is refused with 17. The orig forms clear *err first; the quantized forms do
// nothing while it is set. Subtype 12 has no array: its sizing only creates
// the record.
uint8_t reallocate_rec35_sub11(rec35_sub11** rec, int64_t data, uint8_t* err);
uint8_t reallocate_rec35_sub11_quantized(rec35_sub11_quantized** rec, int64_t data, uint8_t* err);
uint8_t reallocate_rec35_sub12(rec35_sub12** rec, uint8_t* err);
uint8_t reallocate_rec35_sub12_quantized(rec35_sub12_quantized** rec, uint8_t* err);
uint8_t reallocate_rec35_sub129(rec35_sub129** rec, int64_t gnss_alt, uint8_t* err);
uint8_t reallocate_rec35_sub129_quantized(rec35_sub129_quantized** rec, int64_t gnss_alt, uint8_t* err);
uint8_t reallocate_rec35_sub130(rec35_sub130** rec, int64_t mki124_meas, uint8_t* err);
uint8_t reallocate_rec35_sub130_quantized(rec35_sub130_quantized** rec, int64_t mki124_meas, uint8_t* err);
