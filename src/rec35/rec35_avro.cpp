// Avro value functions shared by every record-35 subtype.
#include "rec35/rec35_avro.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jansson.h>

#include "rec35/rec35_transport.h"
#include "t01/bytes.h"
#include "t01/library_note.h"

// Moves record-35 data between flat rec35_array buffers and Avro values, and scales, casts or
// delta-codes the numbers on the way. On the read side a cached reader checks the payload against
// its schema, decodes it and, for another schema version, copies the result by field name into the
// native value. On the write side the prepare call must come first, then the caller fills the
// native value, then the serialize call writes it. Many functions return at once when *err is
// already set, so calls can be chained and the first failure kept.
uint8_t reallocate_generic_array_function(rec35_array* a, int64_t count, int64_t item_size, uint8_t* err)
{
    if (*err) return *err;
    if (!a) return *err = 17;
    // The array never shrinks, and a request that already fits keeps both the block and its
    // contents. A negative count ends here too, as long as allocated is not negative.
    if (a->allocated >= count) return *err;
    // The division tests the product before it is formed, so count * item_size cannot overflow a
    // signed 64-bit value. The last test matters where size_t is narrower than 64 bits.
    if (item_size <= 0 || count > INT64_MAX / item_size || static_cast<uint64_t>(count * item_size) > SIZE_MAX) {
        return *err = 17;
    }
    void* grown = std::realloc(a->d, static_cast<size_t>(count * item_size));
    if (!grown) {
        // A failed realloc leaves the old block alive, so it has to be freed here. d and allocated
        // are then cleared together, so that no later call takes the freed block for usable room.
        std::free(a->d);
        a->d = nullptr;
        a->allocated = 0;
        return *err = 17;
    }
    // Only the new tail is zeroed and the old items stay. Growing from 4 to 10 items of 8 bytes
    // clears 48 bytes from offset 32. The offset is right only if item_size is the same at each
    // call for one array, because allocated counts items and not bytes.
    std::memset(static_cast<uint8_t*>(grown) + a->allocated * item_size, 0,
                static_cast<size_t>((count - a->allocated) * item_size));
    a->d = grown;
    a->allocated = count;
    return *err;
}

// Frees the block whether or not an error is already set, and leaves that error as it was. The
// array becomes an empty one that can be grown again, and a second call only frees a null pointer.
uint8_t free_generic_array_function(rec35_array* a, uint8_t* err)
{
    if (!a) return *err = 17;
    std::free(a->d);
    *a = rec35_array{};
    return *err;
}

int64_t compute_serialized_array_size(int64_t count, int64_t bytes_per_item)
{
    // A negative count or item budget counts as none; a product beyond the
    // 64-bit range saturates, so that no budget wraps to a small one.
    if (count <= 0 || bytes_per_item <= 0) return 11;
    // Dividing first shows whether count * bytes_per_item + 11 would pass INT64_MAX without
    // computing it. In the normal case 4 items of 10 bytes give 51.
    if (count > (INT64_MAX - 11) / bytes_per_item) return INT64_MAX;
    return count * bytes_per_item + 11;
}

// Turns x into the integer nearest to x * 2^k. With k = 3, 1.3 becomes 10.4 and then 10; with k =
// 0, -2.5 becomes -3. It does not look at an earlier error before working, so *out is written in
// either case.
uint8_t quantize_scaledDBL(double x, int64_t* out, int64_t k, uint8_t* err)
{
    // ldexp scales exactly; std::round rounds half away from zero without a
    // second rounding, so the largest double below 0.5 stays 0.
    const double s = std::ldexp(x, static_cast<int>(k));
    // NaN and infinity are caught together with values that are too large, because casting any of
    // them to int64_t would be undefined.
    if (!std::isfinite(s) || std::fabs(s) >= REC35_QUANT_LIMIT) {
        *out = 0;
        // An error set earlier is kept, so the caller still sees the first cause.
        if (!*err) *err = 19;
        return *err;
    }
    *out = static_cast<int64_t>(std::round(s));
    return *err;
}

// Reverses the scaling by dividing by 2^k: 10 with k = 3 gives 1.25. The part lost to rounding
// does not come back, so 1.3 returns as 1.25, at most half a step of 2^-k away. Integers beyond
// 2^53 can also lose low bits in the conversion to double.
uint8_t unquantize_scaledDBL(int64_t q, double* out, int64_t k, uint8_t* err)
{
    *out = std::ldexp(static_cast<double>(q), -static_cast<int>(k));
    return *err;
}

namespace {

// Items src hands to dst, or false with the error set: 20 for an
// inconsistent src, 17 for a dst too small to hold them.
bool transfer_count(const rec35_array* src, const rec35_array* dst, int64_t* n, uint8_t* err)
{
    if (*err) return false;
    if (!src || !dst) return (*err = 17), false;
    // An empty array may have a null d; only one that claims items needs a block. The source is
    // judged before the destination, so a damaged source gives 20 even if dst is also too small.
    if (src->elements < 0 || src->elements > src->allocated || (src->elements > 0 && !src->d))
        return (*err = 20), false;
    if (dst->allocated < src->elements || (src->elements > 0 && !dst->d)) return (*err = 17), false;
    *n = src->elements;
    return true;
}

// Converts every item of src into dst with `conv`, which sets *err to stop.
template <class S, class D, class Conv>
uint8_t convert_array(const rec35_array* src, rec35_array* dst, uint8_t* err, Conv conv)
{
    // dst has to be grown beforehand, since nothing here allocates. Its capacity is compared with
    // the item count of src, not with the allocated size of src.
    int64_t n = 0;
    if (!transfer_count(src, dst, &n, err)) return *err;
    const S* from = static_cast<const S*>(src->d);
    D* to = static_cast<D*>(dst->d);
    // The comma expression runs conv and then tests *err, so conversion stops at the first bad
    // item. dst->elements is set after the loop, so a stopped conversion keeps its old count
    // although some items have been overwritten.
    for (int64_t i = 0; i < n; ++i)
        if (conv(from[i], &to[i]), *err) return *err;
    dst->elements = n;
    return *err;
}

}  // namespace

// Uses one k for the whole array. The first item that is not finite or reaches the limit ends the
// loop with 19.
uint8_t quantize_scaledDBL_array(const rec35_array* src, rec35_array* dst, int64_t k, uint8_t* err)
{
    return convert_array<double, int64_t>(src, dst, err,
                                          [&](double x, int64_t* q) { quantize_scaledDBL(x, q, k, err); });
}

uint8_t unquantize_scaledDBL_array(const rec35_array* src, rec35_array* dst, int64_t k, uint8_t* err)
{
    return convert_array<int64_t, double>(src, dst, err,
                                          [&](int64_t q, double* x) { unquantize_scaledDBL(q, x, k, err); });
}

// Widens without a sign: the bit pattern 0xFFFFFFFF becomes 4294967295. The signed variant below
// turns the same bits into -1, so the choice has to follow the type of the stored items.
uint8_t cast_u32_array_to_s64_array(const rec35_array* src, rec35_array* dst, uint8_t* err)
{
    return convert_array<uint32_t, int64_t>(src, dst, err, [](uint32_t v, int64_t* o) { *o = v; });
}

uint8_t cast_s32_array_to_s64_array(const rec35_array* src, rec35_array* dst, uint8_t* err)
{
    return convert_array<int32_t, int64_t>(src, dst, err, [](int32_t v, int64_t* o) { *o = v; });
}

// Goes through convert_array rather than memcpy, so it gets the same count and capacity checks as
// the casts. Like them it does not grow dst.
uint8_t copy_flt_array(const rec35_array* src, rec35_array* dst, uint8_t* err)
{
    return convert_array<float, float>(src, dst, err, [](float v, float* o) { *o = v; });
}

uint8_t copy_dbl_array(const rec35_array* src, rec35_array* dst, uint8_t* err)
{
    return convert_array<double, double>(src, dst, err, [](double v, double* o) { *o = v; });
}

// Keeps the low 32 bits and reports no range error: -1 becomes 4294967295, and 4294967301 becomes
// 5. This undoes cast_u32_array_to_s64_array for each value that came from it.
uint8_t cast_s64_array_to_u32_array(const rec35_array* src, rec35_array* dst, uint8_t* err)
{
    return convert_array<int64_t, uint32_t>(src, dst, err,
                                            [](int64_t v, uint32_t* o) { *o = static_cast<uint32_t>(v); });
}

// Keeps the low 32 bits and reads them as signed, so 4294967295 becomes -1. Values that fit in 32
// signed bits pass unchanged.
uint8_t cast_s64_array_to_s32_array(const rec35_array* src, rec35_array* dst, uint8_t* err)
{
    return convert_array<int64_t, int32_t>(src, dst, err, [](int64_t v, int32_t* o) {
        *o = static_cast<int32_t>(static_cast<uint32_t>(v));
    });
}

// Sets the prediction for the next element from the true value v. Method 0 predicts v again;
// method 1 continues the straight line through the last two values. For 10 (key), 13, 17 with
// method 1, the prediction is 10 after the key, then 2 * 13 - 10 = 16, so 17 is stored as 1.
void update_prediction(int64_t v, int64_t* prediction, int64_t* previous, int is_key, int method)
{
    // The arithmetic is done unsigned because it may wrap, which is undefined for signed integers.
    // Encoder and decoder wrap alike, so the original value still comes back.
    const uint64_t uv = static_cast<uint64_t>(v);
    if (is_key) *prediction = v;
    if (method == 0) {
        if (is_key) *previous = 0;
        else *prediction = v;
    } else if (method == 1) {
        // The prediction has to be computed before previous is overwritten with v on the next
        // line. After a key both hold v, so the slope starts at zero.
        if (!is_key) *prediction = static_cast<int64_t>(2 * uv - static_cast<uint64_t>(*previous));
        *previous = v;
    } else {
        // An unknown method sets no error. A key still sets the prediction, and later elements
        // leave both states as they are.
        library_note("Unknown prediction method (%d) for delta encoding\n", method);
    }
}

// Replaces the value by its distance from the prediction; a key element stays absolute, so
// decoding can start there. The caller owns prediction and previous and has to pass the same pair
// for each element of a series, in order.
void delta_encode_and_predict_element(int64_t* value, int64_t* prediction, int64_t* previous, int is_key,
                                      int method)
{
    // The true value is saved first because *value is about to become the delta, and the
    // prediction must follow what the decoder will rebuild.
    const int64_t v = *value;
    if (!is_key) *value = static_cast<int64_t>(static_cast<uint64_t>(v) - static_cast<uint64_t>(*prediction));
    update_prediction(v, prediction, previous, is_key, method);
}

// Mirror of the encoder: method 1 turns 10 (key), 3, 1 back into 10, 13, 17. It needs the same key
// flags, method and element order as the encoding.
void delta_decode_and_predict_element(int64_t* value, int64_t* prediction, int64_t* previous, int is_key,
                                      int method)
{
    if (!is_key)
        *value = static_cast<int64_t>(static_cast<uint64_t>(*value) + static_cast<uint64_t>(*prediction));
    // Runs after the delta has been added, so the state is updated with the rebuilt value, exactly
    // as the encoder did with the original.
    update_prediction(*value, prediction, previous, is_key, method);
}

// Copies into room the caller has already allocated and refuses with 17 if it is too small. On
// refusal the old contents and count stay.
uint8_t set_U8_array(U8_array* a, const uint8_t* bytes, int64_t length, uint8_t* err)
{
    if (*err) return *err;
    if (!a || length < 0 || a->allocated < length) return *err = 17;
    // With length 0 bytes or d may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (length) std::memcpy(a->d, bytes, static_cast<size_t>(length));
    a->elements = length;
    return *err;
}

uint8_t set_avro_value_from_U8_array(avro_value_t* value, const U8_array* a, uint8_t* err)
{
    if (*err) return *err;
    // A missing array or a negative count leaves the Avro value untouched and is no error.
    if (!a || a->elements < 0) return *err;
    if (a->elements > a->allocated) return *err = 20;
    static uint8_t empty = 0;
    // An empty array may have a null d, so a static byte supplies a non-null address for the
    // zero-length set.
    void* src = a->elements ? a->d : &empty;
    if (!value->iface->set_bytes || avro_value_set_bytes(value, src, static_cast<size_t>(a->elements))) *err = 19;
    return *err;
}

// Avro hands out a pointer into the value's own buffer, so the bytes are copied into a and are not
// to be freed here. a has to be large enough beforehand; its length can be asked for with
// get_avro_bytes_length.
uint8_t get_U8_array_from_avro_value(avro_value_t* value, U8_array* a, uint8_t* err)
{
    if (*err) return *err;
    const void* bytes = nullptr;
    size_t size = 0;
    if (!value->iface->get_bytes || avro_value_get_bytes(value, &bytes, &size)) return *err = 19;
    return set_U8_array(a, static_cast<const uint8_t*>(bytes), static_cast<int64_t>(size), err);
}

uint8_t get_avro_bytes_length(avro_value_t* value, const char* name, uint32_t* size, uint8_t* err)
{
    if (*err) return *err;
    const void* bytes = nullptr;
    size_t n = 0;
    // A length that does not fit 32 bits is an error rather than being cut, and *size is written
    // only on success.
    if (!value->iface->get_bytes || avro_value_get_bytes(value, &bytes, &n) || n > UINT32_MAX) {
        library_note("Could not get bytes %s length: %s\n", name, avro_strerror());
        return *err = 19;
    }
    *size = static_cast<uint32_t>(n);
    return *err;
}

void print_generic_array_header(const char* name, int64_t elements, int64_t allocated)
{
    std::printf("%s[]: elements = %lld allocated = %lld\n", name, static_cast<long long>(elements),
                static_cast<long long>(allocated));
}

uint8_t print_U8_array(const U8_array* a, const char* name, uint8_t* err)
{
    if (!a) return *err;
    print_generic_array_header(name, a->elements, a->allocated);
    // The smaller of the two counts limits the loops, so an array whose count exceeds its
    // allocation is not read past its end.
    const int64_t n = a->elements < a->allocated ? a->elements : a->allocated;
    const uint8_t* b = static_cast<const uint8_t*>(a->d);
    bool printable = true;
    // One unprintable byte, a newline included, switches the whole array to hex. An empty array
    // stays printable and shows as a string of length 0.
    for (int64_t i = 0; i < n; ++i) printable = printable && std::isprint(b[i]);
    if (printable) {
        std::printf("Show as string len %d:\n ", static_cast<int>(n));
        for (int64_t i = 0; i < n; ++i) std::putchar(b[i]);
    } else {
        std::printf("Show as hex len %d:\n ", static_cast<int>(n));
        for (int64_t i = 0; i < n; ++i) {
            std::printf("%2.2x ", b[i]);
            // Breaks the row after the bytes at index 7, 15 and so on, which gives eight per row.
            if (i % 8 == 7) std::printf("\n ");
        }
    }
    std::printf("\n");
    return *err;
}

// Fetches a child by position and, if a name is given, checks that the schema has that name there.
// This catches a caller whose index order no longer matches the schema. The child refers to
// storage inside the parent, so it is valid only while the parent lives and must not be released
// by itself.
uint8_t get_value_by_index_wrapper(avro_value_t* value, avro_value_t* child, int64_t index, const char* name,
                                   uint8_t* err)
{
    if (*err) return *err;
    const char* got = nullptr;
    if (!value->iface->get_by_index || avro_value_get_by_index(value, static_cast<size_t>(index), child, &got)) {
        library_note("Cannot get field index %lld name %s:\n %s\n", static_cast<long long>(index),
                     name ? name : "", avro_strerror());
        return *err = 19;
    }
    // got stays null if the value class reports no name, which counts as a mismatch when a name
    // was asked for.
    if (name && (!got || std::strcmp(got, name) != 0)) {
        library_note("Desired name = %s. Obtained name = %s. Fail. \n", name, got ? got : "(none)");
        return *err = 19;
    }
    return *err;
}

uint8_t get_record_element_by_index(avro_value_t* record, avro_value_t* child, int64_t index, const char* name,
                                    uint8_t* err)
{
    return get_value_by_index_wrapper(record, child, index, name, err);
}

// Array items have no field name to compare, so the null name switches that check off.
uint8_t get_array_element_by_index(avro_value_t* array, avro_value_t* child, int64_t index, uint8_t* err)
{
    return get_value_by_index_wrapper(array, child, index, nullptr, err);
}

uint8_t get_avro_array_length(avro_value_t* array, const char* name, int64_t* size, uint8_t* err)
{
    if (*err) return *err;
    size_t n = 0;
    if (!array->iface->get_size || avro_value_get_size(array, &n) || n > static_cast<size_t>(INT64_MAX)) {
        library_note("Could not get array %s size: %s\n", name, avro_strerror());
        return *err = 19;
    }
    *size = static_cast<int64_t>(n);
    return *err;
}

// Makes a new item at the end of the array and returns a handle to it in element; the caller then
// sets its contents through that handle.
uint8_t append_array_element(avro_value_t* array, avro_value_t* element, const char* name, uint8_t* err)
{
    if (*err) return *err;
    if (!array->iface->append || avro_value_append(array, element, nullptr)) {
        library_note("Append element %s failed: %s\n", name, avro_strerror());
        return *err = 19;
    }
    return *err;
}

namespace {

// Typed access to a generic value's leaf: one of long, double or float.
bool avro_get(avro_value_t* v, int64_t* out) { return v->iface->get_long && !avro_value_get_long(v, out); }
bool avro_get(avro_value_t* v, double* out) { return v->iface->get_double && !avro_value_get_double(v, out); }
bool avro_get(avro_value_t* v, float* out) { return v->iface->get_float && !avro_value_get_float(v, out); }
// The overload is chosen by the C++ type of the item, so the templates below need no type switch.
// A value class without the matching accessor yields false instead of a conversion.
bool avro_set(avro_value_t* v, int64_t x) { return v->iface->set_long && !avro_value_set_long(v, x); }
bool avro_set(avro_value_t* v, double x) { return v->iface->set_double && !avro_value_set_double(v, x); }
bool avro_set(avro_value_t* v, float x) { return v->iface->set_float && !avro_value_set_float(v, x); }

// Appends each item and then sets it through the new element's handle. Items already in the Avro
// array are kept, so it has to be reset first if only src should be in it. After an error the
// items appended so far remain.
template <class T>
uint8_t array_to_avro(const rec35_array* src, avro_value_t* array, const char* name, uint8_t* err)
{
    if (*err) return *err;
    if (!src || !array) return *err = 17;
    // An empty source adds nothing and is no error, even if its d is null.
    if (src->elements <= 0) return *err;
    if (src->elements > src->allocated || !src->d) return *err = 20;
    const T* items = static_cast<const T*>(src->d);
    for (int64_t i = 0; i < src->elements; ++i) {
        avro_value_t el;
        if (!array->iface->append || avro_value_append(array, &el, nullptr)) {
            library_note("Append element to %s failed: %s\n", name, avro_strerror());
            return *err = 19;
        }
        if (!avro_set(&el, items[i])) {
            library_note("Cannot set %s[%lld]. Error = %s.\n", name, static_cast<long long>(i), avro_strerror());
            return *err = 19;
        }
    }
    return *err;
}

template <class T>
uint8_t avro_to_array(rec35_array* dst, avro_value_t* array, const char* name, uint8_t* err)
{
    if (*err) return *err;
    if (!dst || !array) return *err = 17;
    int64_t n = 0;
    if (get_avro_array_length(array, name, &n, err)) return *err;
    // The caller grows dst first; an array it has not grown enough is refused.
    if (n > dst->allocated || (n > 0 && !dst->d)) return *err = 17;
    // The count is set before the items are read, so after an error it says nothing about how many
    // were filled. Callers have to check err before using dst.
    dst->elements = n;
    T* items = static_cast<T*>(dst->d);
    for (int64_t i = 0; i < n; ++i) {
        avro_value_t el;
        const char* unused = nullptr;
        if (!array->iface->get_by_index || avro_value_get_by_index(array, static_cast<size_t>(i), &el, &unused) ||
            !avro_get(&el, &items[i])) {
            library_note("Cannot get %s[%lld]. Error = %s.\n", name, static_cast<long long>(i), avro_strerror());
            return *err = 19;
        }
    }
    return *err;
}

// Finds the field by index, with the name as a cross-check, and reads it into out with the
// accessor for T. The field's Avro type has to match T; a float field is not widened for a double.
template <class T>
uint8_t field_by_index_to(avro_value_t* record, int64_t index, const char* name, T* out, uint8_t* err)
{
    if (*err) return *err;
    if (!record || !out) return *err = 17;
    avro_value_t field;
    if (get_record_element_by_index(record, &field, index, name, err)) return *err;
    if (!avro_get(&field, out)) {
        library_note("Cannot get field index %lld name %s:\n %s\n", static_cast<long long>(index), name ? name : "",
                     avro_strerror());
        *err = 19;
    }
    return *err;
}

template <class T>
uint8_t field_by_index_from(avro_value_t* record, int64_t index, const char* name, T value, uint8_t* err)
{
    if (*err) return *err;
    if (!record) return *err = 17;
    avro_value_t field;
    if (get_record_element_by_index(record, &field, index, name, err)) return *err;
    if (!avro_set(&field, value)) {
        library_note("Cannot set field index %lld name %s:\n %s\n", static_cast<long long>(index), name ? name : "",
                     avro_strerror());
        *err = 19;
    }
    return *err;
}

}  // namespace

// The item type is spelled out because rec35_array holds an untyped block and T cannot be deduced
// from it. The caller has to pick the variant that matches what is stored, since nothing here can
// detect a mix-up of int64_t and double.
uint8_t quantized_dat_to_avro_array_s64(const rec35_array* src, avro_value_t* array, const char* name, uint8_t* err)
{
    return array_to_avro<int64_t>(src, array, name, err);
}

uint8_t quantized_dat_to_avro_array_dbl(const rec35_array* src, avro_value_t* array, const char* name, uint8_t* err)
{
    return array_to_avro<double>(src, array, name, err);
}

uint8_t quantized_dat_to_avro_array_flt(const rec35_array* src, avro_value_t* array, const char* name, uint8_t* err)
{
    return array_to_avro<float>(src, array, name, err);
}

// dst has to be grown to the Avro array's length beforehand, or the call ends with 17. Old items
// are overwritten from index 0, not appended to.
uint8_t avro_to_quantized_dat_array_s64(rec35_array* dst, avro_value_t* array, const char* name, uint8_t* err)
{
    return avro_to_array<int64_t>(dst, array, name, err);
}

uint8_t avro_to_quantized_dat_array_dbl(rec35_array* dst, avro_value_t* array, const char* name, uint8_t* err)
{
    return avro_to_array<double>(dst, array, name, err);
}

uint8_t avro_to_quantized_dat_array_flt(rec35_array* dst, avro_value_t* array, const char* name, uint8_t* err)
{
    return avro_to_array<float>(dst, array, name, err);
}

// Here T follows from the type of out, which in turn selects the Avro accessor.
uint8_t avro_long_to_quantized_dat_s64_by_index(avro_value_t* record, int64_t index, const char* name, int64_t* out,
                                                uint8_t* err)
{
    return field_by_index_to(record, index, name, out, err);
}

uint8_t avro_double_to_quantized_dat_dbl_by_index(avro_value_t* record, int64_t index, const char* name,
                                                  double* out, uint8_t* err)
{
    return field_by_index_to(record, index, name, out, err);
}

uint8_t avro_float_to_quantized_dat_flt_by_index(avro_value_t* record, int64_t index, const char* name, float* out,
                                                 uint8_t* err)
{
    return field_by_index_to(record, index, name, out, err);
}

uint8_t quantized_dat_s64_to_avro_long_by_index(avro_value_t* record, int64_t index, const char* name, int64_t value,
                                                uint8_t* err)
{
    return field_by_index_from(record, index, name, value, err);
}

uint8_t quantized_dat_dbl_to_avro_double_by_index(avro_value_t* record, int64_t index, const char* name,
                                                  double value, uint8_t* err)
{
    return field_by_index_from(record, index, name, value, err);
}

uint8_t quantized_dat_flt_to_avro_float_by_index(avro_value_t* record, int64_t index, const char* name, float value,
                                                 uint8_t* err)
{
    return field_by_index_from(record, index, name, value, err);
}

// Copies between values of two different schemas by walking both together. Records are matched by
// field name, so fields may be reordered, added or dropped. With dst fields a, b and src fields b,
// c, only b is copied: a keeps what it had and c is ignored. dst should be reset before the call,
// as it is not cleared here.
uint8_t copy_avro_value_by_name(avro_value_t* dst, avro_value_t* src, uint8_t* err)
{
    if (*err) return *err;
    const avro_type_t dt = avro_value_get_type(dst);
    const avro_type_t st = avro_value_get_type(src);
    int rc = 0;
    switch (dt) {
    case AVRO_RECORD: {
        if (st != AVRO_RECORD) return *err = 19;
        size_t n = 0;
        if (avro_value_get_size(dst, &n)) return *err = 19;
        for (size_t i = 0; i < n && !*err; ++i) {
            avro_value_t dchild, schild;
            const char* name = nullptr;
            if (avro_value_get_by_index(dst, i, &dchild, &name) || !name) return *err = 19;
            // A field that src lacks is no error. A field present in both but of kinds that do not
            // convert sets 19 in the recursive call, which ends the loops on the way out.
            if (avro_value_get_by_name(src, name, &schild, nullptr) == 0)
                copy_avro_value_by_name(&dchild, &schild, err);
        }
        return *err;
    }
    case AVRO_ARRAY: {
        if (st != AVRO_ARRAY) return *err = 19;
        size_t n = 0;
        if (avro_value_get_size(src, &n)) return *err = 19;
        for (size_t i = 0; i < n && !*err; ++i) {
            avro_value_t dchild, schild;
            // Each source item gets a newly appended item in dst, so leftovers from an earlier
            // record would stay in front if dst had not been reset.
            if (avro_value_get_by_index(src, i, &schild, nullptr) || avro_value_append(dst, &dchild, nullptr))
                return *err = 19;
            copy_avro_value_by_name(&dchild, &schild, err);
        }
        return *err;
    }
    case AVRO_INT32:
    case AVRO_INT64: {
        // Both integer widths pass through an int64_t, so four combinations need one path. A
        // source of another kind sets rc and leads to 19.
        int64_t v = 0;
        if (st == AVRO_INT64) rc = avro_value_get_long(src, &v);
        else if (st == AVRO_INT32) {
            int32_t v32 = 0;
            rc = avro_value_get_int(src, &v32);
            v = v32;
        } else rc = 1;
        if (!rc) rc = dt == AVRO_INT64 ? avro_value_set_long(dst, v) : avro_value_set_int(dst, static_cast<int32_t>(v));
        break;
    }
    case AVRO_DOUBLE:
    case AVRO_FLOAT: {
        double v = 0;
        if (st == AVRO_DOUBLE) rc = avro_value_get_double(src, &v);
        else if (st == AVRO_FLOAT) {
            float f = 0;
            rc = avro_value_get_float(src, &f);
            v = f;
        } else rc = 1;
        if (!rc) rc = dt == AVRO_DOUBLE ? avro_value_set_double(dst, v) : avro_value_set_float(dst, static_cast<float>(v));
        break;
    }
    default:
        // Same kind of leaf (bytes, string, boolean, ...): a plain copy.
        rc = st == dt ? avro_value_copy_fast(dst, src) : 1;
        break;
    }
    if (rc) *err = 19;
    return *err;
}

// Finds the version by a text search instead of a JSON parse. In {"version":3,"x":0} the colon is
// at 10 and the comma at 12, so the one character between them is read as 3. A comma has to follow
// the number, so a version that is the last member is refused.
uint8_t get_avro_schema_version(const rec35_buffer* text, int64_t* version, uint8_t* err)
{
    if (*err) return *err;
    if (!text || !text->data || text->length <= 8) return *err = 19;
    const char* s = reinterpret_cast<const char*>(text->data);
    const uint32_t len = text->length;
    static constexpr char key[] = "\"version\"";
    constexpr uint32_t klen = sizeof key - 1;
    // end is the index of the last byte of the candidate key, so the comparison never reads beyond
    // len. The first match decides: if its value is bad, no later one is tried.
    for (uint32_t end = klen - 1; end < len; ++end) {
        if (std::memcmp(s + end + 1 - klen, key, klen) != 0) continue;
        uint32_t colon = end + 1;
        while (colon < len && s[colon] != ':') ++colon;
        uint32_t comma = colon + 1;
        while (comma < len && s[comma] != ',') ++comma;
        if (colon >= len || comma >= len) return *err = 19;
        if (comma - colon < 2) return *err = 19;  // nothing between ':' and ','
        // Parse a bounded copy so that strtol cannot run past the comma.
        char num[32];
        const uint32_t n = comma - colon - 1;
        if (n >= sizeof num) {
            library_note("get_avro_schema_version() read past the version field.");
            return *err = 19;
        }
        std::memcpy(num, s + colon + 1, n);
        num[n] = 0;
        char* stop = nullptr;
        errno = 0;
        const long v = std::strtol(num, &stop, 10);
        while (stop && std::isspace(static_cast<unsigned char>(*stop))) ++stop;
        // Blanks around the number are accepted. An empty number, leftover characters such as a
        // quote, or an overflow reported through errno are refused.
        if (stop == num || (stop && *stop) || errno) {
            library_note("get_avro_schema_version() read past the version field.");
            return *err = 19;
        }
        if (v < 1 || v > 65535) {
            library_note("get_avro_schema_version() read an invalid version: %ld.\n", v);
            return *err = 19;
        }
        *version = v;
        return *err;
    }
    return *err = 19;
}

// Collects the full names of the named types (record, error, enum, fixed)
// that a schema defines; false at the second definition of a name, or when
// the nesting passes 64 levels.
static bool schema_names_unique(const json_t* node, const std::string& space, std::vector<std::string>& names,
                                int depth)
{
    // Each JSON level counts, so one nested record uses up several: its fields array, the field
    // object and the type object. The limit keeps the recursion from exhausting the stack.
    if (depth > 64) return false;
    if (json_is_array(node)) {
        for (size_t i = 0; i < json_array_size(node); ++i)
            if (!schema_names_unique(json_array_get(node, i), space, names, depth + 1)) return false;
        return true;
    }
    // A type used by its name is a plain JSON string and ends here, so using a type many times is
    // not taken for a second definition.
    if (!json_is_object(node)) return true;
    std::string inner = space;
    // jansson returns null for a missing member and for one that is not a string. An object whose
    // type is itself an object or array therefore defines no name here, but its members are still
    // visited below.
    const char* type = json_string_value(json_object_get(node, "type"));
    const char* name = json_string_value(json_object_get(node, "name"));
    if (type && name &&
        (!std::strcmp(type, "record") || !std::strcmp(type, "error") || !std::strcmp(type, "enum") ||
         !std::strcmp(type, "fixed"))) {
        const char* ns = json_string_value(json_object_get(node, "namespace"));
        if (ns) inner = ns;
        // A dotted name is already full and overrides the namespace; otherwise the enclosing
        // namespace is put in front. A record R in namespace a gives a.R, and an enum E nested in
        // it without its own namespace gives a.E.
        std::string full = std::strchr(name, '.') ? std::string(name) : inner + "." + name;
        // Nested types inherit the namespace part of a dotted name, so x.y.R passes x.y down. It
        // has to be taken before full is moved into the list.
        if (std::strchr(name, '.')) inner = full.substr(0, full.rfind('.'));
        for (const std::string& n : names)
            if (n == full) return false;
        names.push_back(std::move(full));
    }
    const char* key;
    json_t* value;
    json_object_foreach(const_cast<json_t*>(node), key, value)
        if (!schema_names_unique(value, inner, names, depth + 1)) return false;
    return true;
}

// Returns 0 on success and nonzero on failure, as the Avro parser does. On success the caller
// holds the schema and has to release it.
int rec35_schema_from_text(const uint8_t* text, uint32_t length, avro_schema_t* schema)
{
    if (!text) return 1;
    // The text may carry a terminating zero or padding within its length; parsing stops at the
    // first zero byte.
    const size_t n = strnlen(reinterpret_cast<const char*>(text), length);
    // avro's parser leaks what it has built when a named type is defined
    // twice (as a damaged stream schema may do): such a text is refused first.
    json_error_t error;
    json_t* root = json_loadb(reinterpret_cast<const char*>(text), n, JSON_DECODE_ANY, &error);
    if (!root) return 1;
    std::vector<std::string> names;
    const bool unique = schema_names_unique(root, "", names, 0);
    json_decref(root);
    if (!unique) return 1;
    return avro_schema_from_json_length(reinterpret_cast<const char*>(text), n, schema);
}

// Makes the cache on first use and leaves an existing one alone. calloc gives null parts and a
// made flag of 0, which the read and release functions use to tell what has been built.
uint8_t allocate_cached_reader(rec35_cached_reader** slot, uint8_t* err)
{
    if (!slot) return *err = 17;
    if (*slot) return *err;
    *slot = static_cast<rec35_cached_reader*>(std::calloc(1, sizeof(rec35_cached_reader)));
    if (!*slot) *err = 17;
    return *err;
}

uint8_t allocate_cached_writer(rec35_cached_writer** slot, uint8_t* err)
{
    if (!slot) return *err = 17;
    if (*slot) return *err;
    *slot = static_cast<rec35_cached_writer*>(std::calloc(1, sizeof(rec35_cached_writer)));
    if (!*slot) *err = 17;
    return *err;
}

// Releases every Avro object a reader holds and zeroes it.
static void release_reader_parts(rec35_cached_reader* r)
{
    // Each part is tested by itself because building can stop between any two of them.
    if (r->stream_value.self) avro_value_decref(&r->stream_value);
    if (r->stream_class) avro_value_iface_decref(r->stream_class);
    if (r->stream_schema) avro_schema_decref(r->stream_schema);
    // The cleanup gets its own error variable, so the caller's error is neither needed nor
    // changed.
    uint8_t none = 0;
    destroy_rec35_subXX_reader_matched(&r->native_schema, &r->reader, &r->native_class, &r->native_value, &none);
    *r = rec35_cached_reader{};
}

// Drops only what belongs to the stream's schema and keeps the writer and native value for reuse.
// It does not touch to_write, so callers have to make sure that it does not go on pointing at
// stream_value.
static void release_writer_stream_part(rec35_cached_writer* w)
{
    if (w->stream_value.self) avro_value_decref(&w->stream_value);
    if (w->stream_class) avro_value_iface_decref(w->stream_class);
    if (w->stream_schema) avro_schema_decref(w->stream_schema);
    w->stream_value = avro_value_t{};
    w->stream_class = nullptr;
    w->stream_schema = nullptr;
    w->resolving = 0;
    w->version = 0;
}

// Any argument may be null or already released. Each handle is cleared after its release, so
// calling again does nothing. An error already set does not stop the cleanup.
uint8_t destroy_rec35_subXX_reader_matched(avro_schema_t* native_schema, avro_reader_t* reader,
                                           avro_value_iface_t** value_class, avro_value_t* value, uint8_t* err)
{
    if (value && value->self) {
        avro_value_reset(value);
        avro_value_decref(value);
        *value = avro_value_t{};
    }
    if (value_class && *value_class) {
        avro_value_iface_decref(*value_class);
        *value_class = nullptr;
    }
    if (reader && *reader) {
        avro_reader_free(*reader);
        *reader = nullptr;
    }
    if (native_schema && *native_schema) {
        avro_schema_decref(*native_schema);
        *native_schema = nullptr;
    }
    return *err;
}

// Puts the writer back to native output. to_write pointed into the released stream part, so it has
// to be moved back to the native value.
uint8_t free_resolved_reader_in_cached_writer(rec35_cached_writer* w, uint8_t* err)
{
    if (w && w->resolving) {
        release_writer_stream_part(w);
        w->to_write = &w->native_value;
    }
    return *err;
}

// Frees the parts before the block that holds them, then clears the caller's slot so that the next
// read makes a new reader.
uint8_t free_rec35_subXX_cached_reader(rec35_cached_reader** slot, uint8_t* err)
{
    if (!slot || !*slot) return *err;
    release_reader_parts(*slot);
    std::free(*slot);
    *slot = nullptr;
    return *err;
}

uint8_t free_rec35_subXX_cached_writer(rec35_cached_writer** slot, uint8_t* err)
{
    if (!slot || !*slot) return *err;
    rec35_cached_writer* w = *slot;
    release_writer_stream_part(w);
    // Preparing a writer can fail after any step, so each native part is released only if it
    // exists.
    if (w->native_value.self) avro_value_decref(&w->native_value);
    if (w->native_class) avro_value_iface_decref(w->native_class);
    if (w->native_schema) avro_schema_decref(w->native_schema);
    if (w->writer) avro_writer_free(w->writer);
    std::free(w);
    *slot = nullptr;
    return *err;
}

// Builds a generic class and value of a schema.
static bool make_value(avro_schema_t schema, avro_value_iface_t** cls, avro_value_t* value)
{
    *cls = avro_generic_class_from_schema(schema);
    // If the value cannot be made, the class stays in *cls for the caller to release.
    if (!*cls) return false;
    return avro_generic_value_new(*cls, value) == 0;
}

// Gives Avro a non-null address when a payload has no data block.
static const char kEmpty[1] = {0};

// Walks one binary-encoded datum of `schema` over the payload without
// decoding it, and fails where a length, count or union index does not fit
// the bytes left. avro's reader allocates a string or bytes value of the
// carried length before reading it (a negative or huge length from damaged
// input would ask for an impossible block and an early end leaks it), and an
// array takes its carried count on trust, so the payload is checked first.
// Nesting and the steps taken are bounded, as the stream's own schema may be
// recursive.
struct avro_check {
    g17::ByteReader in;
    // Shared by the whole walk, unlike depth, so wide data is bounded as well as deep data.
    uint32_t steps = 0;
};

// Reads Avro's variable-length integer: seven bits per byte, lowest first, with the top bit set if
// more follow. The result is then zigzag-decoded. Bytes AC 02 give 44 + 256 = 300, which is 150;
// an odd raw value such as 3 gives -2.
static bool avro_check_long(avro_check& c, int64_t* value)
{
    uint64_t u = 0;
    // Shifts from 0 to 63 allow ten bytes, enough for 64 bits. A tenth byte that still asks for
    // more makes the value invalid.
    for (int shift = 0; shift < 70; shift += 7) {
        if (!c.in.has(1)) return false;
        const uint8_t b = c.in.u8();
        u |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            *value = static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
            return true;
        }
    }
    return false;
}

// A string or bytes value: its length, then that many bytes.
static bool avro_check_bytes(avro_check& c)
{
    int64_t n = 0;
    // The sign is tested before the cast, since a negative length would turn into a huge size_t.
    return avro_check_long(c, &n) && n >= 0 && c.in.take(static_cast<size_t>(n)) != nullptr;
}

// Walks schema and bytes together, moving the cursor past each value and returning false at the
// first one that does not fit. It mirrors the encoding, so a new schema kind needs a case here or
// its payloads are refused.
static bool avro_check_datum(avro_check& c, avro_schema_t schema, int depth)
{
    // Depth stops a recursive schema from nesting without end. The step count of 4194304 covers
    // items such as nulls, which use no bytes and so are not limited by the payload size.
    if (!schema || depth > 64 || ++c.steps > (1u << 22)) return false;
    int64_t n = 0;
    switch (avro_typeof(schema)) {
    case AVRO_NULL: return true;
    case AVRO_BOOLEAN: return c.in.take(1) != nullptr;
    case AVRO_INT32:
    case AVRO_INT64: return avro_check_long(c, &n);
    case AVRO_FLOAT: return c.in.take(4) != nullptr;
    case AVRO_DOUBLE: return c.in.take(8) != nullptr;
    case AVRO_STRING:
    case AVRO_BYTES: return avro_check_bytes(c);
    case AVRO_FIXED: return c.in.take(static_cast<size_t>(avro_schema_fixed_size(schema))) != nullptr;
    case AVRO_ENUM:
        return avro_check_long(c, &n) && n >= 0 && n < avro_schema_enum_number_of_symbols(schema);
    case AVRO_UNION:
        // The index is checked against the number of branches before it is used to fetch one, and
        // the chosen branch is then checked like any other datum.
        return avro_check_long(c, &n) && n >= 0 && static_cast<uint64_t>(n) < avro_schema_union_size(schema) &&
               avro_check_datum(c, avro_schema_union_branch(schema, static_cast<int>(n)), depth + 1);
    case AVRO_RECORD:
        for (size_t i = 0; i < avro_schema_record_size(schema); ++i)
            if (!avro_check_datum(c, avro_schema_record_field_get_by_index(schema, static_cast<int>(i)), depth + 1))
                return false;
        return true;
    case AVRO_ARRAY:
    case AVRO_MAP:
        // Blocks of items until a zero count; a negative count is followed by
        // the block's byte size. Every block claims no more items than bytes left.
        while (true) {
            if (!avro_check_long(c, &n)) return false;
            if (n == 0) return true;
            if (n < 0) {
                int64_t block_bytes = 0;
                // The block's byte size is read only to move the cursor past it. INT64_MIN is
                // refused because it has no positive counterpart for the negation below.
                if (n == INT64_MIN || !avro_check_long(c, &block_bytes)) return false;
                n = -n;
            }
            // Stops a huge count before the loop starts. The longs 1 and 2 are encoded as 04 02 04
            // 00: count 2 with three bytes left, the two items, then the closing zero count.
            if (static_cast<uint64_t>(n) > c.in.remaining()) return false;
            for (int64_t i = 0; i < n; ++i) {
                // A map entry is a string key followed by its value, while an array block holds
                // bare items.
                if (avro_typeof(schema) == AVRO_MAP && !avro_check_bytes(c)) return false;
                const avro_schema_t item = avro_typeof(schema) == AVRO_MAP ? avro_schema_map_values(schema)
                                                                           : avro_schema_array_items(schema);
                if (!avro_check_datum(c, item, depth + 1)) return false;
            }
        }
    // A link refers back to a named type defined further out, which is how a schema recurses.
    // Following it consumes no bytes but does add to the depth.
    case AVRO_LINK: return avro_check_datum(c, avro_schema_link_target(schema), depth + 1);
    default: return false;
    }
}

// Tells whether one whole datum can be read from the payload. Bytes left after it are not an
// error, and a payload without data counts as empty.
static bool avro_payload_fits(avro_schema_t schema, const rec35_buffer* payload)
{
    avro_check c;
    c.in = g17::ByteReader(payload->data, payload->data ? payload->length : 0);
    return avro_check_datum(c, schema, 0);
}

// Decodes one payload into the reader's native value, whichever version it was written in.
// Schemas, values and the Avro reader are built at the first call and reused while the stream
// version stays the same. With equal versions the stream schema is not looked at.
uint8_t rec35_cached_reader_read(rec35_cached_reader** slot, const uint8_t* native_json, uint32_t native_len,
                                 const rec35_buffer* stream_schema, int64_t native_version,
                                 int64_t stream_version, const rec35_buffer* payload, uint8_t* err)
{
    if (*err) return *err;
    if (allocate_cached_reader(slot, err)) return *err;
    rec35_cached_reader* r = *slot;
    // A new stream with another schema version gets a reader of its own.
    if (r->made && r->version != stream_version) release_reader_parts(r);
    const char* data = payload->data ? reinterpret_cast<const char*>(payload->data) : kEmpty;
    // The chain stops at the first step that fails, and made is set only at its end. A half-built
    // reader is thus released as a whole, and the next call starts afresh.
    if (!r->made) {
        if (rec35_schema_from_text(native_json, native_len, &r->native_schema)) {
            library_note("Unable to parse schema\n");
        } else if (!make_value(r->native_schema, &r->native_class, &r->native_value)) {
            library_note("Could not create reader class\n");
        } else if (stream_version != native_version &&
                   rec35_schema_from_text(stream_schema->data, stream_schema->length, &r->stream_schema)) {
            library_note("Unable to parse writer schema\n");
        } else if (stream_version != native_version &&
                   !make_value(r->stream_schema, &r->stream_class, &r->stream_value)) {
            library_note("Could not create resolved record.\n");
        } else if (!(r->reader = avro_reader_memory(data, payload->length))) {
            library_note("Error creating avro reader\n");
        } else {
            r->resolving = stream_version != native_version;
            // target points into the reader object itself, so that object must not be copied or
            // moved while in use.
            r->target = r->resolving ? &r->stream_value : &r->native_value;
            r->version = stream_version;
            r->made = 1;
        }
        if (!r->made) {
            release_reader_parts(r);
            return *err = 19;
        }
    }
    // The check uses the schema the payload was written in, which differs from the native one when
    // resolving. It runs for each payload, before Avro allocates anything from the lengths it
    // carries.
    if (!avro_payload_fits(r->resolving ? r->stream_schema : r->native_schema, payload)) {
        library_note("Error reading resolved record. Error = payload does not fit its schema\n");
        return *err = 19;
    }
    // The cached reader still points at the previous payload and has to be redirected on each
    // call.
    avro_reader_memory_set_source(r->reader, data, payload->length);
    if (avro_value_read(r->reader, r->target)) {
        library_note("Error reading resolved record. Error = %s\n", avro_strerror());
        return *err = 19;
    }
    if (r->resolving) {
        // The copy appends to arrays and skips fields the stream lacks, so without this reset data
        // from the previous record would remain.
        avro_value_reset(&r->native_value);
        copy_avro_value_by_name(&r->native_value, &r->stream_value, err);
    }
    return *err;
}

// Makes the writer ready for one record and directs its output at payload. The caller then fills
// native_value, even when another schema version is to be written, and calls
// serialize_rec35_subXX_to_varbuf.
uint8_t rec35_cached_writer_prepare(rec35_cached_writer** slot, const uint8_t* native_json, uint32_t native_len,
                                    const rec35_buffer* stream_schema, int64_t native_version,
                                    int64_t stream_version, rec35_buffer* payload, uint8_t* err)
{
    if (*err) return *err;
    if (allocate_cached_writer(slot, err)) return *err;
    rec35_cached_writer* w = *slot;
    char* data = payload->data ? reinterpret_cast<char*>(payload->data) : const_cast<char*>(kEmpty);
    // Without a buffer the room is 0, so a write that needs space fails instead of running into
    // the one-byte placeholder.
    const int64_t room = payload->data ? payload->capacity : 0;
    if (w->value_made) {
        avro_writer_memory_set_dest(w->writer, data, room);
        // Clears the previous record, whose array items would otherwise stay in front of the new
        // ones.
        avro_value_reset(&w->native_value);
    } else {
        if (rec35_schema_from_text(native_json, native_len, &w->native_schema)) {
            library_note("Unable to parse schema %s\n", avro_strerror());
            library_note("Schema = \n%.*s\n", static_cast<int>(native_len), reinterpret_cast<const char*>(native_json));
            return *err = 19;
        }
        if (!(w->writer = avro_writer_memory(data, room))) {
            library_note("Error creating avro writer.\n");
            return *err = 19;
        }
        w->writer_made = 1;
        if (!make_value(w->native_schema, &w->native_class, &w->native_value)) {
            library_note("Error creating record class. %s\n", avro_strerror());
            return *err = 19;
        }
        w->value_made = 1;
    }
    // Set before any stream part is released below, so to_write does not point at a released value
    // if this call fails later.
    w->to_write = &w->native_value;
    if (stream_version == native_version) return *err;
    // Writing in an accepted older (or other) stream schema.
    if (w->resolving && w->version != stream_version) release_writer_stream_part(w);
    if (!w->resolving) {
        if (rec35_schema_from_text(stream_schema->data, stream_schema->length, &w->stream_schema)) {
            library_note("Unable to parse schema %s\n", avro_strerror());
            library_note("Schema = \n%.*s\n", static_cast<int>(stream_schema->length),
                         reinterpret_cast<const char*>(stream_schema->data ? stream_schema->data : (const uint8_t*)""));
            // Only the stream part is undone. The native value and writer stay usable, and a later
            // call can try the stream schema again.
            release_writer_stream_part(w);
            return *err = 19;
        }
        if (!make_value(w->stream_schema, &w->stream_class, &w->stream_value)) {
            library_note("Failed avro_resolved_reader_new_value");
            release_writer_stream_part(w);
            return *err = 19;
        }
        w->resolving = 1;
        w->version = stream_version;
    }
    // The native value is still the one to fill; its fields are copied into the stream value when
    // the record is serialized.
    w->to_write = &w->stream_value;
    return *err;
}

// Writes the prepared record and stores its size in payload. Each call needs its own prepare,
// because that is what sets the writer back to the start of the buffer.
uint8_t serialize_rec35_subXX_to_varbuf(rec35_cached_writer* w, rec35_buffer* payload, const char* name,
                                        uint8_t* err)
{
    if (*err) return *err;
    if (w->resolving) {
        // The copy appends array items, so the stream value is emptied first or it would keep
        // those of the last record.
        avro_value_reset(&w->stream_value);
        copy_avro_value_by_name(&w->stream_value, &w->native_value, err);
    }
    // *err is tested first, so nothing is written after a failed copy.
    if (*err || avro_value_write(w->writer, w->to_write)) {
        library_note("Unable to write record %s into memory\n", name);
        *err = 19;
    }
    // The length is the writer's position and is stored after a failure too, so it has a meaning
    // only when err is 0.
    payload->length = static_cast<uint32_t>(avro_writer_tell(w->writer));
    return *err;
}
