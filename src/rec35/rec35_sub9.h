// Record 35 subtype 9, "Measurement Record": one measurement epoch (time and
// flags, the receiver clock with one offset per clock system) and per tracked
// satellite its identity, channel, flags and direction with one block per
// tracked signal (range, smoothed range, carrier phase, Doppler).
//
// Size a record with reallocate_rec35_sub9 before filling it: it grows the
// meas[] of every allocated satellite alike, so no satellite's meas[] holds
// more elements than the others can. A record whose satellites were grown
// apart is still encoded and copied safely: every level is checked against
// its own capacity (20) and sized by the largest capacity in use.
#pragma once

#include <cstdint>

#include "rec35/rec35_engine.h"

struct rec35_sub9_epoch_t {
    uint32_t weekNum;
    uint32_t receiveTime;  // time of week, milliseconds
    uint32_t epochFlags;
    uint32_t raimFault;
};
struct rec35_sub9_system_t {
    uint32_t rt_clktype;
    double systemClockOffset;
};
struct rec35_sub9_clock_t {
    uint32_t referenceSystem;
    double clkOffset;
    double clkDrift;
    rec35_array system;  // rec35_sub9_system_t items
};
// One tracked signal of a satellite.
struct rec35_sub9_meas_data_t {
    uint32_t blockType;
    uint32_t trackType;
    uint32_t slipCount;
    int32_t trackingStatus;
    uint32_t measFlags;  // bit 12: valid; bit 10: the satellite's first signal
    uint32_t snr;
    uint32_t propagation_count;
    double range;
    double smoothed_range;
    double phase;
    double doppler;
};
// One tracked satellite.
struct rec35_sub9_meas_t {
    uint32_t svId;
    uint32_t rt_sattype;
    uint32_t antennaNumber;
    int32_t fdmaChannel;
    uint32_t receiverChannel;
    uint32_t svFlags;
    uint32_t geomSlipCount;
    uint32_t ionoSlipCount;
    double azimuth;    // degrees
    double elevation;  // degrees
    rec35_array meas;  // rec35_sub9_meas_data_t items
};
struct rec35_sub9 {
    int64_t version;
    rec35_sub9_epoch_t epoch;
    rec35_sub9_clock_t clock;
    rec35_array sv;  // rec35_sub9_meas_t items
};

struct rec35_sub9_epoch_quantized_t {
    int64_t weekNum, receiveTime, epochFlags, raimFault;
};
struct rec35_sub9_system_quantized_t {
    int64_t rt_clktype, systemClockOffset;
};
struct rec35_sub9_clock_quantized_t {
    int64_t referenceSystem, clkOffset, clkDrift;
    rec35_array system;
};
struct rec35_sub9_meas_data_quantized_t {
    int64_t blockType, trackType, slipCount, trackingStatus, measFlags, snr, propagation_count, range,
        smoothed_range, phase, doppler;
};
struct rec35_sub9_meas_quantized_t {
    int64_t svId, rt_sattype, antennaNumber, fdmaChannel, receiverChannel, svFlags, geomSlipCount, ionoSlipCount,
        azimuth, elevation;
    rec35_array meas;
};
struct rec35_sub9_quantized {
    int64_t version;
    rec35_sub9_epoch_quantized_t epoch;
    rec35_sub9_clock_quantized_t clock;
    rec35_array sv;
};

REC35_FAMILY_DECLARE(9)

// Sizing: creates the record when the slot is empty (17 when memory runs
// out) and grows clock.system, sv and the meas of every allocated satellite
// to at least the counts; arrays never shrink, `elements` is left alone, a
// negative count is refused with 17. The orig form clears *err first.
uint8_t reallocate_rec35_sub9(rec35_sub9** rec, int64_t system, int64_t sv, int64_t meas, uint8_t* err);
uint8_t reallocate_rec35_sub9_quantized(rec35_sub9_quantized** rec, int64_t system, int64_t sv, int64_t meas,
                                        uint8_t* err);
