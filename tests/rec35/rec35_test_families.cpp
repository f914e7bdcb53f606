// Test families of the record-35 test subtypes 300 to 306. Inner arrays are
// grown one element at a time, so that a later element may hold more than
// element 0 has room for; values at and above 2^31 and negative ones pass
// through every unsigned and signed field.
#include <cmath>

#include "rec35test/rec35_test_subtypes.h"
#include "rec35_test_util.h"

namespace {

// Grows the array first and then asks value for each index in rising order, converting the result
// to T. With a count of 0 nothing is written.
template <class T, class F>
void fill_items(rec35_array& a, int64_t count, F value)
{
    T* v = static_cast<T*>(grow_array(&a, count, sizeof(T), count));
    for (int64_t j = 0; j < count; ++j) v[j] = value(j);
}

// Returns the slot's record, made zeroed on the first call and kept on later ones.
template <class R>
R* record(void** slot)
{
    if (!*slot) *slot = std::calloc(1, sizeof(R));
    return static_cast<R*>(*slot);
}

// The index wraps around the shape, so a caller may ask beyond its end: with {2, 5}, index 2 gives
// 2 again. The test for an empty shape keeps the modulo from dividing by zero.
int64_t count_at(const std::vector<int>& shape, size_t i) { return shape.empty() ? 0 : shape[i % shape.size()]; }
int64_t outer_of(const std::vector<int>& shape) { return static_cast<int64_t>(shape.size()); }

// Makes an array claim one element more than it has room for.
void overclaim(rec35_array& a) { a.elements = a.allocated + 1; }

void fill300(void** slot, int n, const std::vector<int>& shape)
{
    auto* r = record<rec35_sub300>(slot);
    fill_items<uint32_t>(r->week_number, outer_of(shape), [&](int64_t i) {
        // Odd entries start at 2^31 and even ones at 2000: n = 1 with shape[1] = 3 gives
        // 0x8000000A.
        return (i % 2 ? 0x80000000u : 2000u) + 7u * static_cast<uint32_t>(n) + static_cast<uint32_t>(shape[i]);
    });
}

// 301: element i has shape[i] rows; row k of it holds (i + k + n) % 4 values.
void fill301(void** slot, int n, const std::vector<int>& shape)
{
    auto* r = record<rec35_sub301>(slot);
    const int64_t outer = outer_of(shape);
    // Three levels are grown from the outside in, because the header of each inner array lies in
    // the storage of the level above it.
    auto* m = static_cast<rec35_sub301_test_t*>(grow_array(&r->meas, outer, sizeof(rec35_sub301_test_t), outer));
    for (int64_t i = 0; i < outer; ++i) {
        const int64_t rows = shape[static_cast<size_t>(i)];
        auto* row = static_cast<rec35_array*>(grow_array(&m[i].week_number, rows, sizeof(rec35_array), rows));
        for (int64_t k = 0; k < rows; ++k)
            fill_items<uint32_t>(row[k], (i + k + n) % 4, [&](int64_t j) {
                // Starts 16 below 2^32, so small sums already wrap: for n = 0, i = 0, row 2 holds
                // the two values 4 and 5.
                return 0xFFFFFFF0u + static_cast<uint32_t>(j + 100 * i + 10 * k) + 1000u * static_cast<uint32_t>(n);
            });
    }
}

// Overclaims the last row of one element. That element needs at least one row, since the index is
// the row count minus 1; its shape entry must therefore not be 0.
void overfill301(void* rec, int outer)
{
    auto& rows = rec35_items<rec35_sub301_test_t>(static_cast<rec35_sub301*>(rec)->meas)[outer].week_number;
    overclaim(rec35_items<rec35_array>(rows)[rows.elements - 1]);
}

void fill302(void** slot, int n, const std::vector<int>& shape)
{
    auto* r = record<rec35_sub302>(slot);
    // Wraps once 3n plus the shape's length reaches 256: n = 85 with one entry gives 0.
    r->week_number = 0xFFFFFF00u + 3u * static_cast<uint32_t>(n) + static_cast<uint32_t>(shape.size());
    r->msecs_of_week = 123456.789 + n;
    r->x = 3.14159f * static_cast<float>(n + 1);
    // y is the same in every record, while x and z change with n.
    r->y = -2.71828f;
    r->z = 1.61803f / static_cast<float>(n + 1);
}

// 303: imag, zdim rows and meas follow the shape; every integer may be negative.
void fill303(void** slot, int n, const std::vector<int>& shape)
{
    auto* r = record<rec35_sub303>(slot);
    const int64_t outer = outer_of(shape);
    // For n from 0 up this integer is negative, beginning at -5.
    r->real = -5 - n;
    fill_items<float>(r->imag, outer, [&](int64_t i) { return 1.1f * static_cast<float>(i + n); });
    auto* rows = static_cast<rec35_array*>(grow_array(&r->zdim, outer, sizeof(rec35_array), outer));
    // Row values start at the lowest int32: k = 1, j = 2, n = 3 give INT32_MIN + 105. The
    // additions go upward, so they stay in range.
    for (int64_t k = 0; k < outer; ++k)
        fill_items<int32_t>(rows[k], shape[static_cast<size_t>(k)],
                            [&](int64_t j) { return INT32_MIN + static_cast<int32_t>(100 * k + j + n); });
    // One element more than the shape has entries, so even an empty shape yields one element,
    // whose y is then empty through count_at.
    auto* m = static_cast<rec35_sub303_meas_t*>(grow_array(&r->meas, outer + 1, sizeof(rec35_sub303_meas_t), outer + 1));
    for (int64_t i = 0; i <= outer; ++i) {
        m[i].x = static_cast<int32_t>(101 * i) - n;
        // The counts are taken from the shape backwards and element 0 wraps to shape[0]: {1, 2, 4}
        // gives inner lengths 1, 4, 2, 1, so element 1 outgrows element 0.
        fill_items<int32_t>(m[i].y, count_at(shape, static_cast<size_t>(outer - i)),
                            [&](int64_t j) { return -1000 * static_cast<int32_t>(i) + static_cast<int32_t>(j) + n; });
    }
    // A whole multiple of 2^-12, about 77.3 at n = 0, so the double holds it exactly.
    r->height = std::ldexp(316621.0 - 9 * n, -12);
}

// outer picks the zdim row and must be below the number of shape entries, because the row header
// itself is read and written.
void overfill303(void* rec, int outer)
{
    overclaim(rec35_items<rec35_array>(static_cast<rec35_sub303*>(rec)->zdim)[outer]);
}

// 304: a byte string of 0 to 4 bytes more than the shape has entries, rows of
// shape[i] bytes (0 included).
void fill304(void** slot, int n, const std::vector<int>& shape)
{
    auto* r = record<rec35_sub304>(slot);
    const int64_t outer = outer_of(shape);
    // The cast keeps the low 8 bits: j = 7, n = 0 gives 259, stored as 3.
    fill_items<uint8_t>(r->byte_array, outer + n % 5, [&](int64_t j) { return static_cast<uint8_t>(j * 37 + n); });
    auto* rows = static_cast<U8_array*>(grow_array(&r->byte_matrix, outer, sizeof(U8_array), outer));
    // Each row counts in its own step, so swapped rows show up: at n = 0 row 1 holds 2, 4, 6 and
    // row 2 holds 3, 6, 9.
    for (int64_t k = 0; k < outer; ++k)
        fill_items<uint8_t>(rows[k], shape[static_cast<size_t>(k)],
                            [&](int64_t j) { return static_cast<uint8_t>((k + 1) * (j + 1) + n); });
}

// As with zdim in 303, outer must name an existing row.
void overfill304(void* rec, int outer)
{
    overclaim(rec35_items<U8_array>(static_cast<rec35_sub304*>(rec)->byte_matrix)[outer]);
}

// Serves 305 and 306, which both have an msecs array.
template <class R>
void fill_msecs(void** slot, int n, const std::vector<int>& shape)
{
    auto* r = record<R>(slot);
    fill_items<uint32_t>(r->msecs, outer_of(shape), [&](int64_t i) {
        // Only index 1 gets the top bit: n = 2 with shape {3, 5} gives 2003 and 2^31 + 2005. A
        // shape of one entry has no such value.
        return 1000u * static_cast<uint32_t>(n) + (i == 1 ? 0x80000000u : 0u) + static_cast<uint32_t>(shape[i]);
    });
}

// The unused int gives this the same signature as the overfills that pick an outer element.
template <class R>
void overfill_msecs(void* rec, int)
{
    overclaim(static_cast<R*>(rec)->msecs);
}

}  // namespace

// These subtypes are compared through their descriptors instead of by hand-written functions. 302
// has no array and so no overfill. 303 alone supplies a setter for a real, which writes height and
// needs no array element.
std::vector<Rec35Family> rec35_test_families()
{
    return {
        {"sub300", 300, fill300, same_by_desc<&rec35_sub300_desc>, release_record<rec35_sub300, free_rec35_sub300>,
         [](void* rec, int) { overclaim(static_cast<rec35_sub300*>(rec)->week_number); }, nullptr, false,
         rec35_sizing<reallocate_rec35_sub300, reallocate_rec35_sub300_quantized>()},
        {"sub301", 301, fill301, same_by_desc<&rec35_sub301_desc>, release_record<rec35_sub301, free_rec35_sub301>,
         overfill301, nullptr, false, rec35_sizing<reallocate_rec35_sub301, reallocate_rec35_sub301_quantized>()},
        {"sub302", 302, fill302, same_by_desc<&rec35_sub302_desc>, release_record<rec35_sub302, free_rec35_sub302>,
         nullptr, nullptr, false, rec35_sizing<reallocate_rec35_sub302, reallocate_rec35_sub302_quantized>()},
        {"sub303", 303, fill303, same_by_desc<&rec35_sub303_desc>, release_record<rec35_sub303, free_rec35_sub303>,
         overfill303, [](void* rec, double v) { static_cast<rec35_sub303*>(rec)->height = v; }, true,
         rec35_sizing<reallocate_rec35_sub303, reallocate_rec35_sub303_quantized>()},
        {"sub304", 304, fill304, same_by_desc<&rec35_sub304_desc>, release_record<rec35_sub304, free_rec35_sub304>,
         overfill304, nullptr, true, rec35_sizing<reallocate_rec35_sub304, reallocate_rec35_sub304_quantized>()},
        {"sub305", 305, fill_msecs<rec35_sub305>, same_by_desc<&rec35_sub305_desc>,
         release_record<rec35_sub305, free_rec35_sub305>, overfill_msecs<rec35_sub305>, nullptr, true,
         rec35_sizing<reallocate_rec35_sub305, reallocate_rec35_sub305_quantized>()},
        {"sub306", 306, fill_msecs<rec35_sub306>, same_by_desc<&rec35_sub306_desc>,
         release_record<rec35_sub306, free_rec35_sub306>, overfill_msecs<rec35_sub306>, nullptr, false,
         rec35_sizing<reallocate_rec35_sub306, reallocate_rec35_sub306_quantized>()},
    };
}
