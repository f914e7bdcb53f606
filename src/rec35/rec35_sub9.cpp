// Record 35 subtype 9, measurements: its description to the engine. Every
// field is delta-coded; the receive time, the clock offset and the four
// observables are predicted linearly, everything else by the previous value.
#include <cstddef>

#include "rec35/rec35_subtypes.h"

namespace {

// These values go straight into the method argument of the field entries, so their numbers are
// part of the description and not free to change.
constexpr uint8_t kPrev = 0, kLinear = 1;
// The enumerators index the counts passed to rec35_reallocate_slot, so their order must match the
// call: system 0, sv 1, meas 2. The order follows the fields, with clock.system ahead of sv and
// each array ahead of those nested in it.
enum : uint8_t { kSystem, kSv, kMeas };  // sizing counts, schema order

// O and Q are resolved where the macro is used, so each namespace below must define both before
// its field table. The macros are undefined again after the last table.
#define LEAF(f, kind, method, k) REC35_LEAF(O, Q, f, kind, method, k)
#define U32(f) LEAF(f, REC35_U32, kPrev, 0)

namespace epoch {
using O = rec35_sub9_epoch_t;
using Q = rec35_sub9_epoch_quantized_t;
constexpr rec35_field fields[] = {U32(weekNum), LEAF(receiveTime, REC35_U32, kLinear, 0), U32(epochFlags),
                                  U32(raimFault)};
constexpr rec35_layout layout = {fields, 4, 0, sizeof(O), sizeof(Q)};
}  // namespace epoch

namespace sys {
using O = rec35_sub9_system_t;
using Q = rec35_sub9_system_quantized_t;
constexpr rec35_field fields[] = {U32(rt_clktype), LEAF(systemClockOffset, REC35_REAL, kPrev, 28)};
constexpr rec35_layout layout = {fields, 2, 0, sizeof(O), sizeof(Q)};
}  // namespace sys

namespace clock {
using O = rec35_sub9_clock_t;
using Q = rec35_sub9_clock_quantized_t;
// The system array refers to sys::layout, so that namespace has to come first; in the same way
// meas must precede sv.
constexpr rec35_field fields[] = {
    U32(referenceSystem),
    LEAF(clkOffset, REC35_REAL, kLinear, 28),
    LEAF(clkDrift, REC35_REAL, kPrev, 17),
    REC35_ARR(O, Q, system, sys::layout, kSystem),
};
constexpr rec35_layout layout = {fields, 4, 0, sizeof(O), sizeof(Q)};
}  // namespace clock

namespace meas {
using O = rec35_sub9_meas_data_t;
using Q = rec35_sub9_meas_data_quantized_t;
constexpr rec35_field fields[] = {
    U32(blockType),
    U32(trackType),
    U32(slipCount),
    LEAF(trackingStatus, REC35_S32, kPrev, 0),
    U32(measFlags),
    U32(snr),
    U32(propagation_count),
    LEAF(range, REC35_REAL, kLinear, 10),
    LEAF(smoothed_range, REC35_REAL, kLinear, 10),
    LEAF(phase, REC35_REAL, kLinear, 15),
    LEAF(doppler, REC35_REAL, kLinear, 8),
};
constexpr rec35_layout layout = {fields, 11, 0, sizeof(O), sizeof(Q)};
}  // namespace meas

namespace sv {
using O = rec35_sub9_meas_t;
using Q = rec35_sub9_meas_quantized_t;
constexpr rec35_field fields[] = {
    U32(svId),
    U32(rt_sattype),
    U32(antennaNumber),
    LEAF(fdmaChannel, REC35_S32, kPrev, 0),
    U32(receiverChannel),
    U32(svFlags),
    U32(geomSlipCount),
    U32(ionoSlipCount),
    LEAF(azimuth, REC35_REAL, kPrev, 4),
    LEAF(elevation, REC35_REAL, kPrev, 4),
    REC35_ARR(O, Q, meas, meas::layout, kMeas),
};
constexpr rec35_layout layout = {fields, 11, 0, sizeof(O), sizeof(Q)};
}  // namespace sv

namespace top {
using O = rec35_sub9;
using Q = rec35_sub9_quantized;
// The epoch and the clock are embedded structs that exist once per record and need no sizing
// count, unlike the sv array.
constexpr rec35_field fields[] = {
    REC35_REC(O, Q, epoch, epoch::layout, 1),
    REC35_REC(O, Q, clock, clock::layout, 1),
    REC35_ARR(O, Q, sv, sv::layout, kSv),
};
}  // namespace top

#undef LEAF
#undef U32

}  // namespace

constexpr rec35_layout sub9_top = {top::fields, 3, 0, sizeof(rec35_sub9), sizeof(rec35_sub9_quantized)};
REC35_FAMILY_DEFINE(9)

uint8_t reallocate_rec35_sub9(rec35_sub9** rec, int64_t system, int64_t sv, int64_t meas, uint8_t* err)
{
    *err = 0;
    // The counts go in the order of the enum above. The count meas applies to each satellite, so
    // pass the largest number of signals any satellite needs, not the sum.
    return rec35_reallocate_slot(&rec35_sub9_desc, rec, false, err, system, sv, meas);
}

uint8_t reallocate_rec35_sub9_quantized(rec35_sub9_quantized** rec, int64_t system, int64_t sv, int64_t meas,
                                        uint8_t* err)
{
    // Here *err keeps the caller's value up to the call.
    return rec35_reallocate_slot(&rec35_sub9_desc, rec, true, err, system, sv, meas);
}
