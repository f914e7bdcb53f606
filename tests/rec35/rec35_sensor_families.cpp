// Test families of the sensor-stream subtypes 11, 12, 129 and 130. Scaled
// reals are exact in their scale; the floats of 130 are not dyadic, so that
// only a bit-exact passage keeps them.
#include "rec35_test_util.h"

namespace {

// Grows the record's one array to the shape's length.
template <class R, class E>
E* elements_of(void** slot, rec35_array R::*array, const std::vector<int>& shape)
{
    // A slot that already holds a record keeps it, so repeated fills work on the same record and
    // its storage. A new record starts zeroed.
    if (!*slot) *slot = std::calloc(1, sizeof(R));
    const int64_t count = static_cast<int64_t>(shape.size());
    return static_cast<E*>(grow_array(&(static_cast<R*>(*slot)->*array), count, sizeof(E), count));
}

// Changes the count alone and leaves the storage as it is: with room for 3 elements the record
// claims 4. Nothing may walk the array by its count afterwards, same11 and its like included,
// since the last index lies past the storage.
template <class R>
void overfill_array(void* rec, rec35_array R::*array)
{
    rec35_array& a = static_cast<R*>(rec)->*array;
    a.elements = a.allocated + 1;
}

// The values are computed from n and shape alone, so a second call with the same arguments gives a
// second record to compare against.
void fill11(void** slot, int n, const std::vector<int>& shape)
{
    auto* d = elements_of<rec35_sub11, rec35_sub11_data_t>(slot, &rec35_sub11::data, shape);
    // The week moves on after four records: n = 0 to 3 give 2000, n = 4 gives 2001.
    static_cast<rec35_sub11*>(*slot)->gps_week = 2000u + static_cast<uint32_t>(n / 4);
    for (size_t i = 0; i < shape.size(); ++i) {
        // Halves and 1024ths are binary fractions, so the sum is exact in a double.
        d[i].gps_secs = 345600.0 + n * 0.5 + static_cast<double>(i) / 1024;
        // Starts 256 below 2^32 and wraps in unsigned arithmetic: n = 80 with a shape entry of 16
        // adds 256 and gives 0.
        d[i].abs_count = 0xFFFFFF00u + static_cast<uint32_t>(n * 3 + shape[i]);
        // Takes both signs: n = 1, i = 2 and a shape entry of 3 give -2 - 7 + 3 = -6.
        d[i].up_down_count = -static_cast<int32_t>(i) - n * 7 + shape[i];
    }
}

::testing::AssertionResult same11(const void* g, const void* w)
{
    const auto* a = static_cast<const rec35_sub11*>(g);
    const auto* b = static_cast<const rec35_sub11*>(w);
    // Only the first record may be null, which is reported as a failure. The second is
    // dereferenced without a check and must exist.
    if (!a) return ::testing::AssertionFailure() << "no record";
    REC35_EXPECT_SAME(*a, *b, gps_week, "");
    // The loop runs to the first record's count but indexes both arrays, so the counts have to
    // agree before it starts.
    if (a->data.elements != b->data.elements) return ::testing::AssertionFailure() << "data elements";
    for (int64_t i = 0; i < a->data.elements; ++i) {
        const auto& x = items<rec35_sub11_data_t>(a->data)[i];
        const auto& y = items<rec35_sub11_data_t>(b->data)[i];
        REC35_EXPECT_SAME(x, y, gps_secs, i);
        REC35_EXPECT_SAME(x, y, abs_count, i);
        REC35_EXPECT_SAME(x, y, up_down_count, i);
    }
    return ::testing::AssertionSuccess();
}

// This record has no array. Of the shape only the parity of its length is used.
void fill12(void** slot, int n, const std::vector<int>& shape)
{
    if (!*slot) *slot = std::calloc(1, sizeof(rec35_sub12));
    auto* r = static_cast<rec35_sub12*>(*slot);
    r->gps_week = 2100u + static_cast<uint32_t>(n / 3);
    // Steps of 250 from 65536 below 2^32: n = 262 is the last value before the wrap, n = 263 gives
    // 214.
    r->gps_msecs = 0xFFFF0000u + 250u * static_cast<uint32_t>(n);
    r->zupt_info = static_cast<uint32_t>(shape.size() % 2);
}

::testing::AssertionResult same12(const void* g, const void* w)
{
    const auto* a = static_cast<const rec35_sub12*>(g);
    const auto* b = static_cast<const rec35_sub12*>(w);
    if (!a) return ::testing::AssertionFailure() << "no record";
    REC35_EXPECT_SAME(*a, *b, gps_week, "");
    REC35_EXPECT_SAME(*a, *b, gps_msecs, "");
    REC35_EXPECT_SAME(*a, *b, zupt_info, "");
    return ::testing::AssertionSuccess();
}

using Alt = rec35_sub129_gnss_altitude_t;
// fill129 and same129 both walk these tables, so a field listed here is filled and compared alike.
// The loops in fill129 have the literal bounds 5 and 6, which must change together with the
// tables.
constexpr uint32_t Alt::*alt_ints[] = {&Alt::week_number, &Alt::msecs, &Alt::time_status, &Alt::fixType,
                                       &Alt::numFixSvs};
constexpr double Alt::*alt_reals[] = {&Alt::DopP,         &Alt::DopV,         &Alt::gnss_altitude,
                                      &Alt::std_altitude, &Alt::gnss_alt_vel, &Alt::std_alt_vel};

void fill129(void** slot, int n, const std::vector<int>& shape)
{
    auto* e = elements_of<rec35_sub129, Alt>(slot, &rec35_sub129::gnss_alt, shape);
    for (size_t i = 0; i < shape.size(); ++i) {
        // The terms with k == 0 and k == 1 lift just the first two fields: n = 3 and a shape entry
        // of 2 give 2002, 3003, 4, 5, 6 in table order.
        for (int k = 0; k < 5; ++k)
            e[i].*alt_ints[k] = static_cast<uint32_t>(2000 * (k == 0) + 1000 * n * (k == 1) + k + shape[i]);
        // n steps by 6, the number of reals, so no two fields of element 0 share a value, even
        // across records. The first is -20/256, and zero is reached at n = 3, k = 2.
        for (int k = 0; k < 6; ++k) e[i].*alt_reals[k] = (n * 6 + k - 20) / 256.0 + static_cast<double>(i) * 1000.5;
    }
}

::testing::AssertionResult same129(const void* g, const void* w)
{
    const auto* a = static_cast<const rec35_sub129*>(g);
    const auto* b = static_cast<const rec35_sub129*>(w);
    if (!a) return ::testing::AssertionFailure() << "no record";
    if (a->gnss_alt.elements != b->gnss_alt.elements) return ::testing::AssertionFailure() << "gnss_alt elements";
    for (int64_t i = 0; i < a->gnss_alt.elements; ++i) {
        const Alt& x = items<Alt>(a->gnss_alt)[i];
        const Alt& y = items<Alt>(b->gnss_alt)[i];
        for (auto m : alt_ints)
            if (x.*m != y.*m) return ::testing::AssertionFailure() << "gnss_alt " << i << " integer differs";
        // Compares bits rather than values, so 0.0 and -0.0 count as different and a NaN equals
        // its own copy.
        for (auto m : alt_reals)
            if (std::memcmp(&(x.*m), &(y.*m), sizeof(double)) != 0)
                return ::testing::AssertionFailure() << "gnss_alt " << i << " real differs";
    }
    return ::testing::AssertionSuccess();
}

using Meas = rec35_sub130_MKI124_measurement_t;
// The bounds 6 and 4 in fill130 are the lengths of these two tables and must follow them.
constexpr uint32_t Meas::*meas_ints[] = {&Meas::week_number, &Meas::msecs, &Meas::scount,
                                         &Meas::time_status, &Meas::model, &Meas::meas_status};
constexpr float Meas::*meas_floats[] = {&Meas::axis_x, &Meas::axis_y, &Meas::axis_z, &Meas::temperature};

void fill130(void** slot, int n, const std::vector<int>& shape)
{
    auto* e = elements_of<rec35_sub130, Meas>(slot, &rec35_sub130::mki124_meas, shape);
    for (size_t i = 0; i < shape.size(); ++i) {
        // Counts down from 2^32 - 1: n = 2, k = 5 and a shape entry of 3 give 0xFFFFFFF2. For k =
        // 0 the value depends on the shape entry alone.
        for (int k = 0; k < 6; ++k) e[i].*meas_ints[k] = 0xFFFFFFFFu - static_cast<uint32_t>(n * k + shape[i]);
        // The floats turn negative where n is below k, as with n = 0, k = 3, about -0.3 in element
        // 0.
        for (int k = 0; k < 4; ++k)
            e[i].*meas_floats[k] = 0.1f * static_cast<float>(n - k) + static_cast<float>(i) / 3.0f;
    }
}

::testing::AssertionResult same130(const void* g, const void* w)
{
    const auto* a = static_cast<const rec35_sub130*>(g);
    const auto* b = static_cast<const rec35_sub130*>(w);
    if (!a) return ::testing::AssertionFailure() << "no record";
    if (a->mki124_meas.elements != b->mki124_meas.elements) return ::testing::AssertionFailure() << "elements";
    // Both arrays are indexed here, which the count check above makes possible.
    for (int64_t i = 0; i < a->mki124_meas.elements; ++i) {
        const Meas& x = items<Meas>(a->mki124_meas)[i];
        const Meas& y = items<Meas>(b->mki124_meas)[i];
        for (auto m : meas_ints)
            if (x.*m != y.*m) return ::testing::AssertionFailure() << "mki124_meas " << i << " integer differs";
        for (auto m : meas_floats)
            if (std::memcmp(&(x.*m), &(y.*m), sizeof(float)) != 0)
                return ::testing::AssertionFailure() << "mki124_meas " << i << " float differs";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// The entries are positional, so their order must match the members of Rec35Family. Subtype 12 has
// no array to overfill and leaves that callback null. The setters of 11 and 129 write into element
// 0, so they need a record filled from a shape with at least one entry.
std::vector<Rec35Family> rec35_sensor_families()
{
    return {
        {"sub11", 11, fill11, same11, release_record<rec35_sub11, free_rec35_sub11>,
         [](void* rec, int) { overfill_array(rec, &rec35_sub11::data); },
         [](void* rec, double v) { items<rec35_sub11_data_t>(static_cast<rec35_sub11*>(rec)->data)[0].gps_secs = v; },
         false, rec35_sizing<reallocate_rec35_sub11, reallocate_rec35_sub11_quantized>()},
        {"sub12", 12, fill12, same12, release_record<rec35_sub12, free_rec35_sub12>, nullptr, nullptr, false,
         rec35_sizing<reallocate_rec35_sub12, reallocate_rec35_sub12_quantized>()},
        {"sub129", 129, fill129, same129, release_record<rec35_sub129, free_rec35_sub129>,
         [](void* rec, int) { overfill_array(rec, &rec35_sub129::gnss_alt); },
         [](void* rec, double v) {
             items<rec35_sub129_gnss_altitude_t>(static_cast<rec35_sub129*>(rec)->gnss_alt)[0].DopP = v;
         },
         false, rec35_sizing<reallocate_rec35_sub129, reallocate_rec35_sub129_quantized>()},
        {"sub130", 130, fill130, same130, release_record<rec35_sub130, free_rec35_sub130>,
         [](void* rec, int) { overfill_array(rec, &rec35_sub130::mki124_meas); }, nullptr, false,
         rec35_sizing<reallocate_rec35_sub130, reallocate_rec35_sub130_quantized>()},
    };
}
