// Record 35 subtypes 10 (DMI configuration) and 128 (vector-controls
// configuration): configuration records written whole as key records; their
// doubles and floats travel unchanged.
#include <cstddef>

#include "rec35/rec35_subtypes.h"

namespace {
namespace dmi {
using T = rec35_sub10;
using TQ = rec35_sub10_quantized;
// Two configuration records are described to the engine by field tables, and their sizing
// functions pass the resulting descriptors on with the wanted counts. Every entry uses method 0
// and scale 0, so no value is rounded on its way through the quantized form. The DMI record has
// two growable arrays, while the vector-controls record has a fixed size.
constexpr rec35_field top_fields[] = {
    REC35_LEAF(T, TQ, type, REC35_U32, 0, 0),
    REC35_LEAF(T, TQ, is_delta_t_valid, REC35_U32, 0, 0),
    REC35_LEAF(T, TQ, delta_t, REC35_F64, 0, 0),
    REC35_LEAF(T, TQ, is_scale_factor_valid, REC35_U32, 0, 0),
    REC35_LEAF(T, TQ, scale_factor, REC35_F64, 0, 0),
    REC35_LEAF(T, TQ, scale_factor_std_dev, REC35_F64, 0, 0),
    REC35_ARR(T, TQ, ref_to_DMI_lever_arm, rec35_f64_items, 0),
    REC35_ARR(T, TQ, ref_to_DMI_lever_arm_std_dev, rec35_f64_items, 1),
};
}  // namespace dmi

namespace vector_controls {
using T = rec35_sub128;
using TQ = rec35_sub128_quantized;
// The kind has to follow the width of each member: the calibration values are 32-bit floats, but
// SlopeDeltaHeight is a 64-bit double.
constexpr rec35_field top_fields[] = {
    REC35_LEAF(T, TQ, HeadingCalibration, REC35_F32, 0, 0),
    REC35_LEAF(T, TQ, RequiredSolutionType, REC35_U32, 0, 0),
    REC35_LEAF(T, TQ, SlopeCalibration, REC35_F32, 0, 0),
    REC35_LEAF(T, TQ, SlopeDeltaHeight, REC35_F64, 0, 0),
    REC35_LEAF(T, TQ, SlopeOrientation, REC35_U32, 0, 0),
    REC35_LEAF(T, TQ, flags, REC35_U32, 0, 0),
};
}  // namespace vector_controls
}  // namespace

// The final 1 is given by both layouts in this file, whose records are written whole, and is left
// out by the delta-coded subtypes.
constexpr rec35_layout sub10_top = {dmi::top_fields, 8, 0, sizeof(dmi::T), sizeof(dmi::TQ), 1};
REC35_FAMILY_DEFINE(10)
constexpr rec35_layout sub128_top = {vector_controls::top_fields, 6, 0, sizeof(vector_controls::T),
                                     sizeof(vector_controls::TQ), 1};
REC35_FAMILY_DEFINE(128)

uint8_t reallocate_rec35_sub10(rec35_sub10** rec, int64_t ref_to_DMI_lever_arm,
                               int64_t ref_to_DMI_lever_arm_std_dev, uint8_t* err)
{
    *err = 0;
    // The counts go in the order of the indexes in the table: 0 for the lever arm, 1 for its
    // standard deviations. They are independent, so keeping both arrays equally long is up to the
    // caller.
    return rec35_reallocate_slot(&rec35_sub10_desc, rec, false, err, ref_to_DMI_lever_arm,
                                 ref_to_DMI_lever_arm_std_dev);
}

uint8_t reallocate_rec35_sub10_quantized(rec35_sub10_quantized** rec, int64_t ref_to_DMI_lever_arm,
                                         int64_t ref_to_DMI_lever_arm_std_dev, uint8_t* err)
{
    // Works on the quantized struct with the same count order; an error already in *err is kept,
    // not cleared.
    return rec35_reallocate_slot(&rec35_sub10_desc, rec, true, err, ref_to_DMI_lever_arm,
                                 ref_to_DMI_lever_arm_std_dev);
}

uint8_t reallocate_rec35_sub128(rec35_sub128** rec, uint8_t* err)
{
    *err = 0;
    // With no array in the layout there is no count to pass, so the call can only create a record
    // in an empty slot.
    return rec35_reallocate_slot(&rec35_sub128_desc, rec, false, err);
}

uint8_t reallocate_rec35_sub128_quantized(rec35_sub128_quantized** rec, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub128_desc, rec, true, err);
}
