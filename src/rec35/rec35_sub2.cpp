// Record 35 subtype 2, position and attitude: its description to the engine.
// Every field is delta-coded; the time and the reference and position
// coordinates are predicted linearly, everything else by the previous value.
#include <cstddef>

#include "rec35/rec35_subtypes.h"

namespace {

// The position record is described bottom-up: small layouts for header, clock, covariance,
// satellite, attitude and inertial data are nested into the position layout and then into the top
// one. Each leaf names its kind, its prediction and the power of two that scales it. The family
// macro turns the top layout into the descriptor used by both sizing functions, whose counts are
// matched to the arrays by index.
constexpr uint8_t kPrev = 0, kLinear = 1;
// These values index the counts passed to rec35_reallocate_slot at the end of the file, so the
// enum and both argument lists have to stay in the same order: system is 0 and insData is 5.
enum : uint8_t { kSystem, kPos, kVelcov, kSvs, kAtt, kInsData };  // sizing counts, schema order

// The shorthands pick up O and Q from the namespace they are used in, so each namespace has to
// alias its own orig and quantized struct first.
#define LEAF(f, kind, method, k) REC35_LEAF(O, Q, f, kind, method, k)
#define REAL(f, k) LEAF(f, REC35_REAL, kPrev, k)
#define U32(f) LEAF(f, REC35_U32, kPrev, 0)

namespace hdr {
using O = rec35_sub2_header_t;
using Q = rec35_sub2_header_quantized_t;
// Time of week advances steadily from epoch to epoch, which suits linear prediction; the week
// nearly always equals the previous one.
constexpr rec35_field fields[] = {U32(week), LEAF(time, REC35_U32, kLinear, 0)};
constexpr rec35_layout layout = {fields, 2, 0, sizeof(O), sizeof(Q)};
}  // namespace hdr

namespace sys {
using O = rec35_sub2_system_t;
using Q = rec35_sub2_system_quantized_t;
constexpr rec35_field fields[] = {U32(rt_clktype), REAL(systemClockOffset, 28)};
constexpr rec35_layout layout = {fields, 2, 0, sizeof(O), sizeof(Q)};
}  // namespace sys

namespace clk {
using O = rec35_sub2_clock_t;
using Q = rec35_sub2_clock_quantized_t;
// The offset drifts by a nearly constant amount per epoch and so is predicted linearly, whereas
// the drift itself is compared with its previous value.
constexpr rec35_field fields[] = {
    U32(referenceSystem),
    LEAF(clkOffset, REC35_REAL, kLinear, 28),
    REAL(clkDrift, 17),
    REC35_ARR(O, Q, system, sys::layout, kSystem),
};
constexpr rec35_layout layout = {fields, 4, 0, sizeof(O), sizeof(Q)};
}  // namespace clk

namespace cov {
using O = rec35_sub2_ENU_covariance_t;
using Q = rec35_sub2_ENU_covariance_quantized_t;
// The cross terms are stored as signed square roots, so they have the same unit as the sigmas and
// can share their scale of 2^17. This layout serves both poscov and the velcov items.
constexpr rec35_field fields[] = {REAL(sigmaN, 17),  REAL(sigmaE, 17),  REAL(sigmaU, 17),
                                  REAL(sigmaEN, 17), REAL(sigmaEU, 17), REAL(sigmaNU, 17)};
constexpr rec35_layout layout = {fields, 6, 0, sizeof(O), sizeof(Q)};
}  // namespace cov

namespace sv {
using O = rec35_sub2_sv_t;
using Q = rec35_sub2_sv_quantized_t;
constexpr rec35_field fields[] = {U32(svId), U32(rt_sattype), U32(flags)};
constexpr rec35_layout layout = {fields, 3, 0, sizeof(O), sizeof(Q)};
}  // namespace sv

namespace att {
using O = rec35_sub2_attitude_t;
using Q = rec35_sub2_attitude_quantized_t;
constexpr rec35_field fields[] = {
    U32(flags),         REAL(attitudeRange, 11), REAL(yaw, 17),          REAL(pitch, 17),
    REAL(roll, 17),     REAL(sigmaRange, 17),    REAL(sigmaYaw, 20),     REAL(sigmaPitch, 20),
    REAL(sigmaRoll, 20), REAL(sigmaYawPitch, 20), REAL(sigmaYawRoll, 20), REAL(sigmaPitchRoll, 20),
};
constexpr rec35_layout layout = {fields, 12, 0, sizeof(O), sizeof(Q)};
}  // namespace att

namespace pos {
using O = rec35_sub2_position_t;
using Q = rec35_sub2_position_quantized_t;
// Latitude and longitude are in degrees. Longitude spans twice the range and gets one bit less, so
// 90 * 2^40 and 180 * 2^39 give the same largest magnitude. Heights have steps of 1/4096 m, about
// 0.24 mm, and the dilutions of precision steps of 1/16, so an hdop of 1.5 becomes 24.
constexpr rec35_field fields[] = {
    U32(valid),
    U32(flags),
    U32(fixType),
    U32(fixMode),
    U32(fixInfo),
    U32(antennaNumber),
    U32(raimInfo),
    LEAF(latRef, REC35_REAL, kLinear, 40),
    LEAF(lonRef, REC35_REAL, kLinear, 39),
    LEAF(hgtRef, REC35_REAL, kLinear, 12),
    LEAF(latPos, REC35_REAL, kLinear, 40),
    LEAF(lonPos, REC35_REAL, kLinear, 39),
    LEAF(hgtPos, REC35_REAL, kLinear, 12),
    REC35_REC(O, Q, poscov, cov::layout, 1),
    REAL(latVel, 21),
    REAL(lonVel, 21),
    REAL(hgtVel, 21),
    REC35_ARR(O, Q, velcov, cov::layout, kVelcov),
    REAL(hdop, 4),
    REAL(vdop, 4),
    REAL(tdop, 4),
    REAL(rms, 14),
    REAL(unitStandardDeviation, 11),
    REAL(corrAge, 10),
    U32(numSVsUsed),
    REC35_ARR(O, Q, svs, sv::layout, kSvs),
    REC35_ARR(O, Q, att, att::layout, kAtt),
};
// 27 counts poscov and each of the three arrays as one entry, not their inner fields.
constexpr rec35_layout layout = {fields, 27, 0, sizeof(O), sizeof(Q)};
}  // namespace pos

namespace geoid {
using O = rec35_sub2_geoid_t;
using Q = rec35_sub2_geoid_quantized_t;
constexpr rec35_field fields[] = {REAL(GeoidSeparation, 5), U32(GeoidSource)};
constexpr rec35_layout layout = {fields, 2, 0, sizeof(O), sizeof(Q)};
}  // namespace geoid

namespace ins {
using O = rec35_sub2_ins_data_t;
using Q = rec35_sub2_ins_data_quantized_t;
constexpr rec35_field fields[] = {
    REAL(velX, 21),          REAL(velY, 21),          REAL(velZ, 21),           REAL(roll, 13),
    REAL(pitch, 13),         REAL(heading, 13),       REAL(velCovXX, 17),       REAL(velCovXY, 17),
    REAL(velCovXZ, 17),      REAL(velCovYY, 17),      REAL(velCovYZ, 17),       REAL(velCovZZ, 17),
    REAL(stdDevRoll, 17),    REAL(stdDevPitch, 17),   REAL(stdDevHeading, 17),  U32(alignStatus),
    U32(metaIsValid),        U32(gnssPosSource),
};
constexpr rec35_layout layout = {fields, 18, 0, sizeof(O), sizeof(Q)};
}  // namespace ins

namespace top {
using O = rec35_sub2;
using Q = rec35_sub2_quantized;
// For records and REC35_ARR_SINCE the last number is the first schema version that has the member;
// for a plain REC35_ARR it is the count index. A version 2 stream thus has geoid (2) but not
// insData (3).
constexpr rec35_field fields[] = {
    REC35_REC(O, Q, hdr, hdr::layout, 1),
    REC35_REC(O, Q, clk, clk::layout, 1),
    REC35_ARR(O, Q, pos, pos::layout, kPos),
    REC35_REC(O, Q, geoid, geoid::layout, 2),
    REC35_ARR_SINCE(O, Q, insData, ins::layout, kInsData, 3),
};
}  // namespace top

#undef LEAF
#undef REAL
#undef U32

}  // namespace

constexpr rec35_layout sub2_top = {top::fields, 5, 0, sizeof(rec35_sub2), sizeof(rec35_sub2_quantized)};
REC35_FAMILY_DEFINE(2)

uint8_t reallocate_rec35_sub2(rec35_sub2** rec, int64_t system, int64_t pos, int64_t velcov, int64_t svs,
                              int64_t att, int64_t insData, uint8_t* err)
{
    *err = 0;
    // The counts follow the enum order, not the nesting: velcov, svs and att belong to the
    // position records but are passed beside pos.
    return rec35_reallocate_slot(&rec35_sub2_desc, rec, false, err, system, pos, velcov, svs, att, insData);
}

uint8_t reallocate_rec35_sub2_quantized(rec35_sub2_quantized** rec, int64_t system, int64_t pos, int64_t velcov,
                                        int64_t svs, int64_t att, int64_t insData, uint8_t* err)
{
    // The count order has to be the same as in the orig form, since both go through one
    // descriptor.
    return rec35_reallocate_slot(&rec35_sub2_desc, rec, true, err, system, pos, velcov, svs, att, insData);
}
