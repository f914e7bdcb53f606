// Record 35 subtype 2, "Position & Attitude Record": one epoch of position
// output (time, receiver clock, any number of position solutions with their
// covariance, velocity, dilutions of precision, satellites and attitude, the
// geoid separation, inertial data). Schema version 3 is native; version 1
// streams lack geoid and insData, version 2 streams lack insData, and records
// decoded from them hold 0 and empty there (`version` says which).
//
// The orig record is what a caller fills and what decoding gives: integers
// unsigned 32-bit, reals doubles in the producer's units (latitudes and
// longitudes in degrees), arrays rec35_array. Size it with
// reallocate_rec35_sub2 before filling: the arrays inside a position record
// (velcov, svs, att) are grown alike in every position record.
#pragma once

#include <cstdint>

#include "rec35/rec35_engine.h"

struct rec35_sub2_header_t {
    uint32_t week;
    uint32_t time;  // time of week, milliseconds
};
struct rec35_sub2_system_t {
    uint32_t rt_clktype;       // clock system
    double systemClockOffset;  // offset of that system's clock
};
struct rec35_sub2_clock_t {
    uint32_t referenceSystem;
    double clkOffset;
    double clkDrift;
    rec35_array system;  // rec35_sub2_system_t items
};
struct rec35_sub2_ENU_covariance_t {
    double sigmaN, sigmaE, sigmaU;
    double sigmaEN, sigmaEU, sigmaNU;  // signed square roots of the cross terms
};
struct rec35_sub2_sv_t {
    uint32_t svId;
    uint32_t rt_sattype;
    uint32_t flags;
};
struct rec35_sub2_attitude_t {
    uint32_t flags;
    double attitudeRange, yaw, pitch, roll;
    double sigmaRange, sigmaYaw, sigmaPitch, sigmaRoll;
    double sigmaYawPitch, sigmaYawRoll, sigmaPitchRoll;
};
// One position solution. flags bit 0 marks the master position.
struct rec35_sub2_position_t {
    uint32_t valid;  // bit 1: velocities valid
    uint32_t flags;
    uint32_t fixType;
    uint32_t fixMode;
    uint32_t fixInfo;
    uint32_t antennaNumber;
    uint32_t raimInfo;
    double latRef, lonRef, hgtRef;  // reference point, degrees and metres
    double latPos, lonPos, hgtPos;  // position, degrees and metres
    rec35_sub2_ENU_covariance_t poscov;
    double latVel, lonVel, hgtVel;
    rec35_array velcov;  // rec35_sub2_ENU_covariance_t items
    double hdop, vdop, tdop, rms, unitStandardDeviation, corrAge;
    uint32_t numSVsUsed;
    rec35_array svs;  // rec35_sub2_sv_t items
    rec35_array att;  // rec35_sub2_attitude_t items
};
struct rec35_sub2_geoid_t {
    double GeoidSeparation;
    uint32_t GeoidSource;
};
struct rec35_sub2_ins_data_t {
    double velX, velY, velZ;
    double roll, pitch, heading;
    double velCovXX, velCovXY, velCovXZ, velCovYY, velCovYZ, velCovZZ;
    double stdDevRoll, stdDevPitch, stdDevHeading;
    uint32_t alignStatus;
    uint32_t metaIsValid;
    uint32_t gnssPosSource;
};
struct rec35_sub2 {
    int64_t version;  // schema version of the stream
    rec35_sub2_header_t hdr;
    rec35_sub2_clock_t clk;
    rec35_array pos;  // rec35_sub2_position_t items
    rec35_sub2_geoid_t geoid;   // version 2 on
    rec35_array insData;        // rec35_sub2_ins_data_t items, version 3 on
};

// Quantized twin: every value a 64-bit integer in the same order.
struct rec35_sub2_header_quantized_t {
    int64_t week, time;
};
struct rec35_sub2_system_quantized_t {
    int64_t rt_clktype, systemClockOffset;
};
struct rec35_sub2_clock_quantized_t {
    int64_t referenceSystem, clkOffset, clkDrift;
    rec35_array system;
};
struct rec35_sub2_ENU_covariance_quantized_t {
    int64_t sigmaN, sigmaE, sigmaU, sigmaEN, sigmaEU, sigmaNU;
};
struct rec35_sub2_sv_quantized_t {
    int64_t svId, rt_sattype, flags;
};
struct rec35_sub2_attitude_quantized_t {
    int64_t flags, attitudeRange, yaw, pitch, roll, sigmaRange, sigmaYaw, sigmaPitch, sigmaRoll, sigmaYawPitch,
        sigmaYawRoll, sigmaPitchRoll;
};
struct rec35_sub2_position_quantized_t {
    int64_t valid, flags, fixType, fixMode, fixInfo, antennaNumber, raimInfo;
    int64_t latRef, lonRef, hgtRef, latPos, lonPos, hgtPos;
    rec35_sub2_ENU_covariance_quantized_t poscov;
    int64_t latVel, lonVel, hgtVel;
    rec35_array velcov;
    int64_t hdop, vdop, tdop, rms, unitStandardDeviation, corrAge;
    int64_t numSVsUsed;
    rec35_array svs;
    rec35_array att;
};
struct rec35_sub2_geoid_quantized_t {
    int64_t GeoidSeparation, GeoidSource;
};
struct rec35_sub2_ins_data_quantized_t {
    int64_t velX, velY, velZ, roll, pitch, heading, velCovXX, velCovXY, velCovXZ, velCovYY, velCovYZ, velCovZZ,
        stdDevRoll, stdDevPitch, stdDevHeading, alignStatus, metaIsValid, gnssPosSource;
};
struct rec35_sub2_quantized {
    int64_t version;
    rec35_sub2_header_quantized_t hdr;
    rec35_sub2_clock_quantized_t clk;
    rec35_array pos;
    rec35_sub2_geoid_quantized_t geoid;
    rec35_array insData;
};

REC35_FAMILY_DECLARE(2)

// Sizing: creates the record when the slot is empty (17 when memory runs
// out) and grows clk.system, pos, the velcov, svs and att of every allocated
// position record, and insData to at least the counts; arrays never shrink,
// `elements` is left alone, a negative count is refused with 17. The orig
// form clears *err first.
uint8_t reallocate_rec35_sub2(rec35_sub2** rec, int64_t system, int64_t pos, int64_t velcov, int64_t svs,
                              int64_t att, int64_t insData, uint8_t* err);
uint8_t reallocate_rec35_sub2_quantized(rec35_sub2_quantized** rec, int64_t system, int64_t pos, int64_t velcov,
                                        int64_t svs, int64_t att, int64_t insData, uint8_t* err);
