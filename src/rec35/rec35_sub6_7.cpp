// Record 35 subtypes 6 (IMU lever arm configuration) and 7 (application
// warnings and errors): configuration records written whole as key records.
#include <cstddef>

#include "rec35/rec35_subtypes.h"

namespace {
namespace lever {
using T = rec35_sub6;
using TQ = rec35_sub6_quantized;
// Each of the five arrays has its own count, 0 to 4, in the order in which the reallocate
// functions pass them. IMU_ID is a single value and takes none.
constexpr rec35_field top_fields[] = {
    REC35_LEAF(T, TQ, IMU_ID, REC35_U32, 0, 0),
    REC35_ARR(T, TQ, ref_to_IMU_lever_arm, rec35_f64_items, 0),
    REC35_ARR(T, TQ, ref_to_pri_GNSS_lever_arm, rec35_f64_items, 1),
    REC35_ARR(T, TQ, ref_to_IMU_alignment_angles, rec35_f64_items, 2),
    REC35_ARR(T, TQ, vehicle_to_ref_alignment_angles, rec35_f64_items, 3),
    REC35_ARR(T, TQ, pri_GNSS_lever_arm_std_dev, rec35_f64_items, 4),
};
}  // namespace lever

namespace applog {
using E = rec35_sub7_err_entry_t;
using EQ = rec35_sub7_err_entry_quantized_t;
// Count 0 belongs to the log array that holds these entries, so the variable parts of an entry
// start at 1: callback_trace 1, misc_data 2 and misc_trace 3. The leaf between misc_data and
// misc_trace uses no count and does not disturb the numbering.
constexpr rec35_field entry_fields[] = {
    REC35_LEAF(E, EQ, error, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, validPC, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, PC, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, dataAddress, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, errorType, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, fwVersion, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, fwYear, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, fwMonth, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, fwDay, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, taskId, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, msecs, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, weeks, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, uptime, REC35_U32, 0, 0),
    REC35_LEAF(E, EQ, stack_pointer, REC35_U32, 0, 0),
    REC35_ARR(E, EQ, callback_trace, rec35_u32_items, 1),
    REC35_BYTES_FIELD(E, EQ, misc_data, 2),
    REC35_LEAF(E, EQ, is_misc_little_endian, REC35_U32, 0, 0),
    REC35_ARR(E, EQ, misc_trace, rec35_u32_items, 3),
};
// The 18 covers 14 leading leaves, two traces, the byte string and the endianness leaf; it must
// follow any change to entry_fields.
constexpr rec35_layout entry = {entry_fields, 18, 0, sizeof(E), sizeof(EQ)};
using T = rec35_sub7;
using TQ = rec35_sub7_quantized;
// n_errlog travels as an ordinary number. Nothing in this table links it to the size of log, which
// is governed by count 0.
constexpr rec35_field top_fields[] = {
    REC35_LEAF(T, TQ, n_errlog, REC35_U32, 0, 0),
    REC35_LEAF(T, TQ, is_current_err, REC35_U32, 0, 0),
    REC35_ARR(T, TQ, log, entry, 0),
};
}  // namespace applog
}  // namespace

// Both namespaces define T, TQ and top_fields, so the qualifiers decide which record a layout
// describes. Here 6 is IMU_ID plus five arrays.
constexpr rec35_layout sub6_top = {lever::top_fields, 6, 0, sizeof(lever::T), sizeof(lever::TQ), 1};
REC35_FAMILY_DEFINE(6)
constexpr rec35_layout sub7_top = {applog::top_fields, 3, 0, sizeof(applog::T), sizeof(applog::TQ), 1};
REC35_FAMILY_DEFINE(7)

uint8_t reallocate_rec35_sub6(rec35_sub6** rec, int64_t ref_to_IMU_lever_arm, int64_t ref_to_pri_GNSS_lever_arm,
                              int64_t ref_to_IMU_alignment_angles, int64_t vehicle_to_ref_alignment_angles,
                              int64_t pri_GNSS_lever_arm_std_dev, uint8_t* err)
{
    *err = 0;
    // The counts must arrive in index order 0 to 4, as they all have the same type and a swap
    // would go unnoticed by the compiler.
    return rec35_reallocate_slot(&rec35_sub6_desc, rec, false, err, ref_to_IMU_lever_arm, ref_to_pri_GNSS_lever_arm,
                                 ref_to_IMU_alignment_angles, vehicle_to_ref_alignment_angles,
                                 pri_GNSS_lever_arm_std_dev);
}

// *err is handed on as the caller left it; the orig form above sets it to 0 first.
uint8_t reallocate_rec35_sub6_quantized(rec35_sub6_quantized** rec, int64_t ref_to_IMU_lever_arm,
                                        int64_t ref_to_pri_GNSS_lever_arm, int64_t ref_to_IMU_alignment_angles,
                                        int64_t vehicle_to_ref_alignment_angles,
                                        int64_t pri_GNSS_lever_arm_std_dev, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub6_desc, rec, true, err, ref_to_IMU_lever_arm, ref_to_pri_GNSS_lever_arm,
                                 ref_to_IMU_alignment_angles, vehicle_to_ref_alignment_angles,
                                 pri_GNSS_lever_arm_std_dev);
}

// log is the number of entries, whereas the other three counts size arrays inside an entry: log 4
// with callback_trace 8 asks for four entries with room for eight trace items each.
uint8_t reallocate_rec35_sub7(rec35_sub7** rec, int64_t log, int64_t callback_trace, int64_t misc_data,
                              int64_t misc_trace, uint8_t* err)
{
    *err = 0;
    return rec35_reallocate_slot(&rec35_sub7_desc, rec, false, err, log, callback_trace, misc_data, misc_trace);
}

// Takes the same counts in the same order for the quantized form, but leaves clearing *err to the
// caller.
uint8_t reallocate_rec35_sub7_quantized(rec35_sub7_quantized** rec, int64_t log, int64_t callback_trace,
                                        int64_t misc_data, int64_t misc_trace, uint8_t* err)
{
    return rec35_reallocate_slot(&rec35_sub7_desc, rec, true, err, log, callback_trace, misc_data, misc_trace);
}
