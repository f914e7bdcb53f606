// Test families of the configuration subtypes 5, 6, 7, 10 and 128. Doubles
// and floats are not dyadic, so that only a bit-exact passage keeps them.
#include <array>

#include "rec35_test_util.h"

namespace {

// Grows `a` to `count` items of T and fills them with value(j).
template <class T, class F>
void fill_items(rec35_array& a, int64_t count, F value)
{
    // The pointer to write through is the one grow_array hands back. Slots 0 to count - 1 are all
    // overwritten, so scalars left from an earlier fill of the same record do not survive in that
    // range.
    T* v = static_cast<T*>(grow_array(&a, count, sizeof(T), count));
    for (int64_t j = 0; j < count; ++j) v[j] = value(j);
}

// The length comes from size(), not from a terminator, so a zero byte inside the string is copied
// like the rest. An empty string skips the memcpy, since a.d need not point to storage then.
void fill_bytes(U8_array& a, const std::string& bytes)
{
    grow_array(&a, static_cast<int64_t>(bytes.size()), 1, static_cast<int64_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(a.d, bytes.data(), bytes.size());
}

// Wraps around the shape so that a record with more arrays than shape entries still gets a length
// for each. With {2, 3}, i = 0, 1, 2 give 2, 3, 2. The empty shape returns 0 before the modulo
// could divide by zero.
int64_t count_at(const std::vector<int>& shape, size_t i) { return shape.empty() ? 0 : shape[i % shape.size()]; }

// Subtype 5: gyro_cal has one element per shape entry with that many
// temperatures (the other inner arrays offset by one and two), accel_cal the
// shape reversed.
void fill5(void** slot, int n, const std::vector<int>& shape)
{
    // Only the first call allocates, and calloc makes the arrays start out zeroed. Later calls
    // refill the same record with another shape, so arrays both grow and shrink in place between
    // fills.
    if (!*slot) *slot = std::calloc(1, sizeof(rec35_sub5));
    auto* r = static_cast<rec35_sub5*>(*slot);
    // Stays above INT32_MAX for small n, so a passage through a signed 32-bit value would show. It
    // wraps to 0 at n = 16.
    r->IMU_ID = 0xFFFFFFF0u + static_cast<uint32_t>(n);
    fill_bytes(r->serial_number, "SN-" + std::to_string(1000 + n));
    // Odd n gives six bytes with a zero in the middle; the explicit length 6 keeps what follows
    // it. Even n gives eleven plain characters, so refilling a record alternates the length.
    fill_bytes(r->calibration_comment, n % 2 ? std::string("cal\0\xff\x7f", 6) : std::string("factory cal"));
    rec35_array* index[] = {&r->gyro_meas_index, &r->accel_meas_index, &r->gyro_temperature_index,
                            &r->accel_temperature_index};
    for (size_t k = 0; k < 4; ++k)
        fill_items<int32_t>(*index[k], count_at(shape, k), [&](int64_t j) {
            // The first two elements are the negative edge cases, the rest small numbers that
            // depend on array, position and record: k = 2, j = 3, n = 1 gives 24.
            return j == 0 ? -1 : j == 1 ? INT32_MIN : static_cast<int32_t>(k * 10 + static_cast<size_t>(j) + n);
        });
    r->delta_t = 0.01 * (n + 1);
    rec35_array* reals[] = {&r->gyro_scale,           &r->accel_scale,           &r->gyro_temperature_scale,
                            &r->gyro_temperature_bias, &r->accel_temperature_scale, &r->accel_temperature_bias,
                            &r->gyro_misalignment,    &r->accel_misalignment};
    // Lengths start one shape entry later than for the index arrays: {2, 3} gives 3, 2, 3 and so
    // on. For a given n and j the eight arrays hold different values, so two swapped arrays differ
    // wherever both have an element.
    for (size_t k = 0; k < 8; ++k)
        fill_items<double>(*reals[k], count_at(shape, k + 1), [&](int64_t j) { return (n + 1.0) / (3.0 + j + k); });
    const int64_t outer = static_cast<int64_t>(shape.size());
    // g and a point into the outer arrays, so both arrays take their final length here, before the
    // loop fills inner arrays through these pointers.
    auto* g = static_cast<rec35_sub5_gyro_cal*>(grow_array(&r->gyro_cal, outer, sizeof(rec35_sub5_gyro_cal), outer));
    auto* a = static_cast<rec35_sub5_accel_cal*>(
        grow_array(&r->accel_cal, outer, sizeof(rec35_sub5_accel_cal), outer));
    for (int64_t i = 0; i < outer; ++i) {
        const int m = shape[static_cast<size_t>(i)];
        // Mirrors the index: for {3, 0, 4}, entry 0 has m = 3 and back = 4, entry 2 has m = 4 and
        // back = 3. The two calibration lists therefore differ in their inner lengths unless the
        // shape is symmetric.
        const int back = shape[static_cast<size_t>(outer - 1 - i)];
        auto value = [&](int64_t j) { return 20.0 / 7.0 * static_cast<double>(n + j) - static_cast<double>(i); };
        fill_items<double>(g[i].temperature, m, value);
        fill_items<double>(g[i].bias, m + 1, value);
        // The modulo mixes empty arrays with filled neighbours: m = 2 gives 0 elements here while
        // temperature has 2 and bias 3, and m = 0 gives 2 while temperature is empty.
        fill_items<double>(g[i].avg_sf, (m + 2) % 4, value);
        fill_items<double>(a[i].temperature, back, value);
        fill_items<double>(a[i].bias, back % 3, value);
        fill_items<double>(a[i].avg_sf, back + 2, value);
    }
}

// Serves both calibration types, which share the member names temperature, bias and avg_sf. C must
// be the real element type of the two arrays, because it sets how their storage is read.
template <class C>
::testing::AssertionResult same_cal(const rec35_array& x, const rec35_array& y, const char* name)
{
    // Must come before the loop, which indexes y by the count of x.
    if (x.elements != y.elements) return ::testing::AssertionFailure() << name << " elements";
    for (int64_t i = 0; i < x.elements; ++i) {
        const C& p = items<C>(x)[i];
        const C& q = items<C>(y)[i];
        for (auto m : {&C::temperature, &C::bias, &C::avg_sf})
            if (auto r = same_items<double>(p.*m, q.*m, name); !r) return r << " at " << i;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same5(const void* g, const void* w)
{
    const auto* a = static_cast<const rec35_sub5*>(g);
    const auto* b = static_cast<const rec35_sub5*>(w);
    // A null first record is reported as a failure instead of being dereferenced. The second
    // record gets no such check, so the caller must pass a filled one.
    if (!a) return ::testing::AssertionFailure() << "no record";
    REC35_EXPECT_SAME(*a, *b, IMU_ID, "");
    REC35_EXPECT_SAME(*a, *b, delta_t, "");
    // The byte strings are U8_array members and the others rec35_array, and a braced list of
    // member pointers needs one common type. The rec35_array members are split again below by
    // element type, int32_t or double.
    for (auto m : {&rec35_sub5::serial_number, &rec35_sub5::calibration_comment})
        if (auto r = same_items<uint8_t>(a->*m, b->*m, "bytes"); !r) return r;
    for (auto m : {&rec35_sub5::gyro_meas_index, &rec35_sub5::accel_meas_index, &rec35_sub5::gyro_temperature_index,
                   &rec35_sub5::accel_temperature_index})
        if (auto r = same_items<int32_t>(a->*m, b->*m, "index"); !r) return r;
    for (auto m : {&rec35_sub5::gyro_scale, &rec35_sub5::accel_scale, &rec35_sub5::gyro_temperature_scale,
                   &rec35_sub5::gyro_temperature_bias, &rec35_sub5::accel_temperature_scale,
                   &rec35_sub5::accel_temperature_bias, &rec35_sub5::gyro_misalignment,
                   &rec35_sub5::accel_misalignment})
        if (auto r = same_items<double>(a->*m, b->*m, "reals"); !r) return r;
    if (auto r = same_cal<rec35_sub5_gyro_cal>(a->gyro_cal, b->gyro_cal, "gyro_cal"); !r) return r;
    return same_cal<rec35_sub5_accel_cal>(a->accel_cal, b->accel_cal, "accel_cal");
}

// Raises only the count, to one more than the storage holds: allocated 3 makes elements 4. No
// element is written. The index outer is not checked, so it must be below the number of gyro_cal
// entries.
void overfill5(void* rec, int outer)
{
    rec35_array& t = items<rec35_sub5_gyro_cal>(static_cast<rec35_sub5*>(rec)->gyro_cal)[outer].temperature;
    t.elements = t.allocated + 1;
}

// Subtype 6: the five arrays take their lengths from the shape.
std::array<rec35_array*, 5> arrays6(rec35_sub6* r)
{
    // The order here is the index k that fill6, same6 and overfill6 share. The pointers lead into
    // *r, so they outlive the returned array but not the record.
    return {&r->ref_to_IMU_lever_arm, &r->ref_to_pri_GNSS_lever_arm, &r->ref_to_IMU_alignment_angles,
            &r->vehicle_to_ref_alignment_angles, &r->pri_GNSS_lever_arm_std_dev};
}

void fill6(void** slot, int n, const std::vector<int>& shape)
{
    if (!*slot) *slot = std::calloc(1, sizeof(rec35_sub6));
    auto* r = static_cast<rec35_sub6*>(*slot);
    // All ones for n = 0, counting down from there, which keeps the top bit set.
    r->IMU_ID = 0xFFFFFFFFu - static_cast<uint32_t>(n);
    // k is added to the value as a whole unit, which tells the five arrays apart: n = 0, k = 1, j
    // = 2 gives -0.1 + 0.002 + 1 = 0.902.
    for (size_t k = 0; k < 5; ++k)
        fill_items<double>(*arrays6(r)[k], count_at(shape, k),
                           [&](int64_t j) { return -0.1 * (n + 1) + 1e-3 * static_cast<double>(j) + k; });
}

::testing::AssertionResult same6(const void* g, const void* w)
{
    // arrays6 takes a non-const record, hence the casts. Nothing is written through these
    // pointers.
    auto* a = const_cast<rec35_sub6*>(static_cast<const rec35_sub6*>(g));
    auto* b = const_cast<rec35_sub6*>(static_cast<const rec35_sub6*>(w));
    if (!a) return ::testing::AssertionFailure() << "no record";
    REC35_EXPECT_SAME(*a, *b, IMU_ID, "");
    for (size_t k = 0; k < 5; ++k)
        if (auto r = same_items<double>(*arrays6(a)[k], *arrays6(b)[k], "lever arm"); !r) return r << " " << k;
    return ::testing::AssertionSuccess();
}

// There is no outer array here, so outer picks one of the five arrays, wrapping around: 7 selects
// index 2, the alignment angles from reference to IMU.
void overfill6(void* rec, int outer)
{
    rec35_array* a = arrays6(static_cast<rec35_sub6*>(rec))[static_cast<size_t>(outer) % 5];
    a->elements = a->allocated + 1;
}

using Entry = rec35_sub7_err_entry_t;
// fill7 writes and same7 compares the scalars through this one table, so a field listed here is
// covered by both. Its length, 15, is also written out as the factor of n in fill7, and the two
// must change together.
constexpr uint32_t Entry::*entry_ints[] = {
    &Entry::error,   &Entry::validPC, &Entry::PC,     &Entry::dataAddress, &Entry::errorType,
    &Entry::fwVersion, &Entry::fwYear, &Entry::fwMonth, &Entry::fwDay,      &Entry::taskId,
    &Entry::msecs,   &Entry::weeks,   &Entry::uptime, &Entry::stack_pointer, &Entry::is_misc_little_endian};

// Subtype 7: one log entry per shape entry, its inner arrays grown one entry
// at a time, so that a later entry may hold more than entry 0 has room for.
void fill7(void** slot, int n, const std::vector<int>& shape)
{
    if (!*slot) *slot = std::calloc(1, sizeof(rec35_sub7));
    auto* r = static_cast<rec35_sub7*>(*slot);
    // Kept equal to the number of log entries, but stored and compared as a scalar of its own.
    r->n_errlog = static_cast<uint32_t>(shape.size());
    r->is_current_err = 0xFFFFFFFFu - static_cast<uint32_t>(n % 2);
    const int64_t outer = static_cast<int64_t>(shape.size());
    auto* e = static_cast<rec35_sub7_err_entry_t*>(grow_array(&r->log, outer, sizeof(rec35_sub7_err_entry_t), outer));
    for (int64_t i = 0; i < outer; ++i) {
        const int m = shape[static_cast<size_t>(i)];
        // Record n continues the numbering where record n - 1 stopped, so a stale value from the
        // previous fill is noticed. For n = 1, k = 2, i = 1 the offset is 977 * 17 + 1 = 16610.
        // The entry index stays distinguishable while it is below 977.
        for (size_t k = 0; k < std::size(entry_ints); ++k)
            e[i].*entry_ints[k] = 0x80000000u + 977u * static_cast<uint32_t>(n * 15 + static_cast<int>(k)) +
                                  static_cast<uint32_t>(i);
        fill_items<uint32_t>(e[i].callback_trace, m,
                             [&](int64_t j) { return 0xFFFFFF00u + static_cast<uint32_t>(j + n); });
        // The length follows neither m nor the order of the shape: m = 2, 3, 4 give 4, 1, 3
        // elements.
        fill_items<uint32_t>(e[i].misc_trace, (m * 2) % 5,
                             [&](int64_t j) { return static_cast<uint32_t>(j * 4096 + i); });
        // One byte longer than callback_trace, so never empty even for m = 0. The letter is only a
        // placeholder that the loop overwrites; the first byte is zero when n and i are 0, which
        // rules out treating the data as a C string.
        std::string misc(static_cast<size_t>(m + 1), 'a');
        for (size_t j = 0; j < misc.size(); ++j)
            misc[j] = static_cast<char>((n * 31 + static_cast<int>(j) * 7 + static_cast<int>(i)) & 0xFF);
        fill_bytes(e[i].misc_data, misc);
    }
}

::testing::AssertionResult same7(const void* g, const void* w)
{
    const auto* a = static_cast<const rec35_sub7*>(g);
    const auto* b = static_cast<const rec35_sub7*>(w);
    if (!a) return ::testing::AssertionFailure() << "no record";
    REC35_EXPECT_SAME(*a, *b, n_errlog, "");
    REC35_EXPECT_SAME(*a, *b, is_current_err, "");
    // Guards the loop below, which walks both logs by the count of the first. Comparing n_errlog
    // does not replace it, as that is only a stored number.
    if (a->log.elements != b->log.elements) return ::testing::AssertionFailure() << "log elements";
    for (int64_t i = 0; i < a->log.elements; ++i) {
        const auto& x = items<rec35_sub7_err_entry_t>(a->log)[i];
        const auto& y = items<rec35_sub7_err_entry_t>(b->log)[i];
        // The message names the entry but not which of the scalars differs.
        for (auto m : entry_ints)
            if (x.*m != y.*m) return ::testing::AssertionFailure() << "a scalar of entry " << i;
        if (auto r = same_items<uint32_t>(x.callback_trace, y.callback_trace, "callback_trace"); !r) return r << i;
        if (auto r = same_items<uint8_t>(x.misc_data, y.misc_data, "misc_data"); !r) return r << i;
        if (auto r = same_items<uint32_t>(x.misc_trace, y.misc_trace, "misc_trace"); !r) return r << i;
    }
    return ::testing::AssertionSuccess();
}

// Damages only the callback_trace count of entry outer, which must exist; the other entries keep
// valid counts.
void overfill7(void* rec, int outer)
{
    rec35_array& t = items<rec35_sub7_err_entry_t>(static_cast<rec35_sub7*>(rec)->log)[outer].callback_trace;
    t.elements = t.allocated + 1;
}

void fill10(void** slot, int n, const std::vector<int>& shape)
{
    if (!*slot) *slot = std::calloc(1, sizeof(rec35_sub10));
    auto* r = static_cast<rec35_sub10*>(*slot);
    r->type = n % 2 ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
    r->is_delta_t_valid = 1;
    r->delta_t = 0.1 * (n + 1);
    // Alternates between 0 and 1 while the scale factor is set either way. same10 compares the
    // factor regardless of the flag, so a value marked as not valid must still come through.
    r->is_scale_factor_valid = static_cast<uint32_t>(n % 2);
    r->scale_factor = 1.0 / 3.0 + n;
    r->scale_factor_std_dev = -1e-9 * (n + 1);
    // The two arrays take shape entries 0 and 1, so {2, 3} gives lengths 2 and 3, while {1} wraps
    // and gives both one element.
    fill_items<double>(r->ref_to_DMI_lever_arm, count_at(shape, 0), [&](int64_t j) { return 0.7 * j - n; });
    fill_items<double>(r->ref_to_DMI_lever_arm_std_dev, count_at(shape, 1), [&](int64_t j) { return 0.01 * (j + n); });
}

::testing::AssertionResult same10(const void* g, const void* w)
{
    const auto* a = static_cast<const rec35_sub10*>(g);
    const auto* b = static_cast<const rec35_sub10*>(w);
    if (!a) return ::testing::AssertionFailure() << "no record";
    REC35_EXPECT_SAME(*a, *b, type, "");
    REC35_EXPECT_SAME(*a, *b, is_delta_t_valid, "");
    REC35_EXPECT_SAME(*a, *b, delta_t, "");
    REC35_EXPECT_SAME(*a, *b, is_scale_factor_valid, "");
    REC35_EXPECT_SAME(*a, *b, scale_factor, "");
    REC35_EXPECT_SAME(*a, *b, scale_factor_std_dev, "");
    if (auto r = same_items<double>(a->ref_to_DMI_lever_arm, b->ref_to_DMI_lever_arm, "lever arm"); !r) return r;
    return same_items<double>(a->ref_to_DMI_lever_arm_std_dev, b->ref_to_DMI_lever_arm_std_dev, "std dev");
}

// The shape is ignored because this record is filled with scalars only; successive records differ
// through n alone.
void fill128(void** slot, int n, const std::vector<int>&)
{
    if (!*slot) *slot = std::calloc(1, sizeof(rec35_sub128));
    auto* r = static_cast<rec35_sub128*>(*slot);
    // Computed in float throughout, so the stored value is already a float. SlopeDeltaHeight below
    // is computed in double and would lose bits if it passed through a float.
    r->HeadingCalibration = 0.1f * static_cast<float>(n + 1);
    r->RequiredSolutionType = 0xFFFFFFFFu - static_cast<uint32_t>(n);
    r->SlopeCalibration = -1.0f / 3.0f;
    r->SlopeDeltaHeight = 2.0 / 3.0 + n;
    r->SlopeOrientation = static_cast<uint32_t>(n);
    r->flags = 0x80000001u;
}

::testing::AssertionResult same128(const void* g, const void* w)
{
    const auto* a = static_cast<const rec35_sub128*>(g);
    const auto* b = static_cast<const rec35_sub128*>(w);
    if (!a) return ::testing::AssertionFailure() << "no record";
    REC35_EXPECT_SAME(*a, *b, HeadingCalibration, "");
    REC35_EXPECT_SAME(*a, *b, RequiredSolutionType, "");
    REC35_EXPECT_SAME(*a, *b, SlopeCalibration, "");
    REC35_EXPECT_SAME(*a, *b, SlopeDeltaHeight, "");
    REC35_EXPECT_SAME(*a, *b, SlopeOrientation, "");
    REC35_EXPECT_SAME(*a, *b, flags, "");
    return ::testing::AssertionSuccess();
}

}  // namespace

// Each row ties together the functions for one record type. They work on untyped pointers, so the
// compiler cannot catch a row that mixes subtypes. Rec35PythonFamily takes its case names from the
// name field, so names must be unique and hold only letters, digits or underscores. The sub128 row
// has no overfill function, having no array whose count could be raised.
std::vector<Rec35Family> rec35_config_families()
{
    return {
        {"sub5", 5, fill5, same5, release_record<rec35_sub5, free_rec35_sub5>, overfill5, nullptr, true,
         rec35_sizing<reallocate_rec35_sub5, reallocate_rec35_sub5_quantized>()},
        {"sub6", 6, fill6, same6, release_record<rec35_sub6, free_rec35_sub6>, overfill6, nullptr, true,
         rec35_sizing<reallocate_rec35_sub6, reallocate_rec35_sub6_quantized>()},
        {"sub7", 7, fill7, same7, release_record<rec35_sub7, free_rec35_sub7>, overfill7, nullptr, true,
         rec35_sizing<reallocate_rec35_sub7, reallocate_rec35_sub7_quantized>()},
        {"sub10", 10, fill10, same10, release_record<rec35_sub10, free_rec35_sub10>,
         [](void* rec, int outer) {
             // Switches arrays every two steps of outer: 0 and 1 hit the lever arm, 2 and 3 its
             // standard deviation, 4 and 5 the lever arm again.
             rec35_array& a = outer / 2 % 2 ? static_cast<rec35_sub10*>(rec)->ref_to_DMI_lever_arm_std_dev
                                        : static_cast<rec35_sub10*>(rec)->ref_to_DMI_lever_arm;
             a.elements = a.allocated + 1;
         },
         nullptr, true, rec35_sizing<reallocate_rec35_sub10, reallocate_rec35_sub10_quantized>()},
        {"sub128", 128, fill128, same128, release_record<rec35_sub128, free_rec35_sub128>, nullptr, nullptr, true,
         rec35_sizing<reallocate_rec35_sub128, reallocate_rec35_sub128_quantized>()},
    };
}
