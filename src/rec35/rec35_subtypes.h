// Orig and quantized records of the described record-35 subtypes, and their
// named families. Orig records carry the caller's units; quantized records
// hold every value as a 64-bit integer, reals scaled by a power of two.
#pragma once

#include <cstdint>

#include "rec35/rec35_engine.h"

// Subtype 3, IMU data: gps_secs scaled by 2^21, meas[] of signed 32-bit values.
struct rec35_sub3_data_t {
    double gps_secs;   // seconds of week
    rec35_array meas;  // int32_t items
};
struct rec35_sub3 {
    int64_t version;  // stream schema version
    uint32_t gps_week;
    uint32_t ID;
    uint32_t flags;
    rec35_array data;  // rec35_sub3_data_t items
};
struct rec35_sub3_data_quantized_t {
    int64_t gps_secs;
    rec35_array meas;  // int64_t items
};
struct rec35_sub3_quantized {
    int64_t version;
    int64_t gps_week;
    int64_t ID;
    int64_t flags;
    rec35_array data;  // rec35_sub3_data_quantized_t items
};

// Subtype 4, IMU temperature: the twin of subtype 3 with temperature[].
struct rec35_sub4_data_t {
    double gps_secs;
    rec35_array temperature;  // int32_t items
};
struct rec35_sub4 {
    int64_t version;
    uint32_t gps_week;
    uint32_t ID;
    uint32_t flags;
    rec35_array data;  // rec35_sub4_data_t items
};
struct rec35_sub4_data_quantized_t {
    int64_t gps_secs;
    rec35_array temperature;  // int64_t items
};
struct rec35_sub4_quantized {
    int64_t version;
    int64_t gps_week;
    int64_t ID;
    int64_t flags;
    rec35_array data;
};

// Subtype 8, barometer raw measurements: pressure scaled by 2^14,
// temperature by 2^7.
struct rec35_sub8_barometer_t {
    uint32_t week_number;
    uint32_t msecs;
    uint32_t time_status;
    double pressure;
    double temperature;
};
struct rec35_sub8 {
    int64_t version;
    rec35_array baro_meas;  // rec35_sub8_barometer_t items
};
struct rec35_sub8_barometer_quantized_t {
    int64_t week_number;
    int64_t msecs;
    int64_t time_status;
    int64_t pressure;
    int64_t temperature;
};
struct rec35_sub8_quantized {
    int64_t version;
    rec35_array baro_meas;  // rec35_sub8_barometer_quantized_t items
};

REC35_FAMILY_DECLARE(3)
REC35_FAMILY_DECLARE(4)
REC35_FAMILY_DECLARE(8)

// Sizing of the records the caller fills: creates the record when the slot is
// empty (17 when memory runs out) and grows each array to its count, the
// inner arrays of every allocated element alike; arrays never shrink,
// `elements` is left alone, a negative count is refused with 17. The orig
// forms clear *err first; the quantized forms do nothing while it is set.
uint8_t reallocate_rec35_sub3(rec35_sub3** rec, int64_t data, int64_t meas, uint8_t* err);
uint8_t reallocate_rec35_sub3_quantized(rec35_sub3_quantized** rec, int64_t data, int64_t meas, uint8_t* err);
uint8_t reallocate_rec35_sub4(rec35_sub4** rec, int64_t data, int64_t temperature, uint8_t* err);
uint8_t reallocate_rec35_sub4_quantized(rec35_sub4_quantized** rec, int64_t data, int64_t temperature,
                                        uint8_t* err);
uint8_t reallocate_rec35_sub8(rec35_sub8** rec, int64_t baro_meas, uint8_t* err);
uint8_t reallocate_rec35_sub8_quantized(rec35_sub8_quantized** rec, int64_t baro_meas, uint8_t* err);

// Field of a record in both forms.
#define REC35_LEAF(O, Q, f, kind, method, k) \
    rec35_field{#f, kind, method, k, 1, offsetof(O, f), offsetof(Q, f), nullptr, 0}
#define REC35_ARR(O, Q, f, items, id) \
    rec35_field{#f, REC35_ARRAY, 0, 0, 1, offsetof(O, f), offsetof(Q, f), &items, id}
// A nested record field (laid out by `items`), and an array field that a
// later schema version brought (printed only for records of that version on).
#define REC35_REC(O, Q, f, items, since) \
    rec35_field{#f, REC35_RECORD, 0, 0, since, offsetof(O, f), offsetof(Q, f), &items, 0}
#define REC35_ARR_SINCE(O, Q, f, items, id, since) \
    rec35_field{#f, REC35_ARRAY, 0, 0, since, offsetof(O, f), offsetof(Q, f), &items, id}

#define REC35_BYTES_FIELD(O, Q, f, id) \
    rec35_field{#f, REC35_BYTES, 0, 0, 1, offsetof(O, f), offsetof(Q, f), nullptr, id}

#include "rec35/rec35_sub2.h"
#include "rec35/rec35_sub9.h"
#include "rec35/rec35_config_subtypes.h"
#include "rec35/rec35_sensor_subtypes.h"
