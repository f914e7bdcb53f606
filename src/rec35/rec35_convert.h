// Conversions between record 35 and the DAT measurement and position
// records: subtype 9 to record 27 and subtype 2 (its master position) to
// record 29, the reverse conversions that build record 35 from records 27
// and 29, and geometry on a subtype-2 position.
//
// The conversions fill the in-memory DAT records of t01/dat_records.h (places
// in t01/dat_access.h) and set every length byte from the parts written, so
// that r27_dat_length and r29_dat_length give the DAT length of the result.
// Counts are bounded by the DAT records' room: at most 88 satellites, 6
// measurement blocks per satellite and 8 clock systems are converted, in both
// directions. Integer fields narrower than their source take its low bits;
// reals rounded into 16-bit or 32-bit fields saturate (NaN gives 0).
#pragma once

#include <cstdint>

#include "rec35/rec35_sub2.h"
#include "rec35/rec35_sub9.h"
#include "t01/dat_records.h"
#include "t01/geodesy.h"

// Bits of rec35_sub9_meas_data_t.measFlags that the conversions read.
constexpr uint32_t REC35_MEAS_FIRST = 1u << 10;  // the satellite's first signal (clear: a "base" measurement)
constexpr uint32_t REC35_MEAS_VALID = 1u << 12;

// ---- subtype 9 and record 27

// 1 when a measurement is converted: measFlags bit 12, or, with the
// extended-flags byte set, bit 10.
int is_subchan_valid(const rec35_sub9_meas_data_t* meas, uint8_t extended);
// Fills record 27 from a subtype-9 record: satellites whose first signal is
// valid, each with its valid signals. `extended` is the option byte
// (sub9ConvertOption) that also carries tracking status and the extra flag
// bits. Clears *err; 17 for a null argument.
uint8_t convert_rec35_sub9_to_rec27(const rec35_sub9* rec, dat_rec27_t* rec27, uint8_t extended, uint8_t* err);
// Tracking status of a measurement block of record 27 for the reverse
// conversion: -1, or for a first block with extension flags the status its
// code names (10, 13, 22, 16, 20).
int32_t detect_tracking_status(const uint8_t* meas_block, int is_first);
// Builds (or grows and refills) the subtype-9 record at *rec from record 27.
// Errors of reallocate_rec35_sub9 (17).
uint8_t convert_rec27_to_rec35_sub9(const dat_rec27_t* rec27, rec35_sub9** rec, uint8_t* err);

// ---- subtype 2 and record 29

// The master position: the first pos[] element whose flags have bit 0. Clears
// *err; 15 (and null, index -1) when there is none. Either out may be null.
uint8_t from_rec35_sub2_get_master_position(const rec35_sub2* rec, const rec35_sub2_position_t** master,
                                            int64_t* index, uint8_t* err);
// Fills record 29 from the master position. Clears *err; 15 when there is
// none (record 29 untouched).
uint8_t convert_rec35_sub2_to_rec29(const rec35_sub2* rec, dat_rec29_t* rec29, uint8_t* err);
// Builds (or grows and refills) the subtype-2 record at *rec from record 29:
// one position solution, the record's satellites and clock systems. Errors of
// reallocate_rec35_sub2 (17), after a line on standard error.
uint8_t convert_rec29_to_rec35_sub2(const dat_rec29_t* rec29, rec35_sub2** rec, uint8_t* err);

// ---- geometry on a position solution (latitudes and longitudes in degrees)

// East-north-up covariance (order east, north, up): the squared sigmas on
// the diagonal, the signed squares of the cross terms off it.
void from_rec35_sub2_covariance_calc_covENU(const rec35_sub2_ENU_covariance_t* cov, double out[9]);
void from_rec35_sub2_covariance_calc_horz_error_ellipse(const rec35_sub2_ENU_covariance_t* cov, double* semi_major,
                                                        double* semi_minor, double* orientation);
// Covariance rotated into earth-centred axes at the position; the cache keeps
// the rotation between calls at nearby positions (a zeroed cache holds none).
void from_rec35_sub2_calc_covXYZ_efficiently(const rec35_sub2_position_t* pos, const rec35_sub2_ENU_covariance_t* cov,
                                             double out[9], st_jacobian_cache* cache);
void from_rec35_sub2_calc_covXYZ(const rec35_sub2_position_t* pos, const rec35_sub2_ENU_covariance_t* cov,
                                 double out[9]);
// Earth-centred coordinates of the reference point and of the position.
void from_rec35_sub2_position_calc_refXYZ(const rec35_sub2_position_t* pos, double xyz[3]);
void from_rec35_sub2_position_calc_posXYZ(const rec35_sub2_position_t* pos, double xyz[3]);
// East-north-up vector from the reference point to the position, in the axes
// of the position.
void from_rec35_sub2_calc_ENU_vector_efficiently(const rec35_sub2_position_t* pos, double enu[3],
                                                 st_jacobian_cache* cache);
void from_rec35_sub2_calc_ENU_vector(const rec35_sub2_position_t* pos, double enu[3]);
// sqrt(hdop^2 + vdop^2).
void from_rec35_sub2_position_calc_pdop(const rec35_sub2_position_t* pos, double* pdop);
