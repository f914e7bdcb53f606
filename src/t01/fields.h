// Field codecs of T01 records: big-endian writers appending to a record
// buffer, bounded getters, byte order, varints and n-byte arithmetic.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "t01/bytes.h"
#include "t01/t01_types.h"

// T01 record frame: STX opens a record, ETX closes a plain one.
constexpr uint8_t T01_STX = 0x02;
constexpr uint8_t T01_ETX = 0x03;

// The 16-bit byte sum that closes every T01 record: the sum of the first
// `count` bytes, modulo 65,536.
void generate_U16_checksum(uint16_t* sum, const uint8_t* bytes, uint16_t count);

// memcpy and memset through the C library. A copy whose size the compiler can
// bound (a record of at most 4 KB, a DAT image) it expands inline into string
// instructions, which start slowly and crawl on unaligned bytes; the
// library's vector loops do record-sized work several times faster.
void t01_copy(void* to, const void* from, size_t n);
void t01_clear(void* to, size_t n);

// A byte range that getters read from. A getter that would read past `size`
// returns 0 and sets `truncated`.
struct t01_view {
    const uint8_t* data;
    size_t size;
    mutable bool truncated;
};
inline t01_view t01_make_view(const void* d, size_t n) {
    return t01_view{static_cast<const uint8_t*>(d), n, false};
}

// x * 2^p as one multiplication by the exact power of two: the same value as
// std::ldexp (both round the exact product once), without a library call.
inline double times_pow2(double x, int p)
{
    if (p < -1022 || p > 1023) return std::ldexp(x, p);  // 2^p itself is no normal double
    return x * std::bit_cast<double>(static_cast<uint64_t>(1023 + p) << 52);
}

// Scaled integer: x * 2^p rounded half away from zero; saturates at the ends
// of int64 (NaN gives INT64_MIN).
inline int64_t scaled_round(double x, int p)
{
    double s = times_pow2(x, p);
    s = s >= 0 ? s + 0.5 : s - 0.5;
    // Out-of-range values saturate instead of invoking undefined conversion.
    if (!(s > -9.2233720368547758e18)) return INT64_MIN;
    if (!(s < 9.2233720368547758e18)) return INT64_MAX;
    return static_cast<int64_t>(s);
}
// x * 2^p rounded half away from zero into *q, when that lies in [lo, hi]. A
// value that rounds outside (beyond what the field holds, or not a number)
// gives false, *q the end of its sign (NaN: 0). Within half a unit of an end
// a value rounds onto it and is held. One pair of compares and a branch that
// real data does not take: the record builders call it per field.
inline bool scaled_within(double x, int p, int64_t lo, int64_t hi, int64_t* q)
{
    const double s = times_pow2(x, p);
    if (s > static_cast<double>(lo) - 0.5 && s < static_cast<double>(hi) + 0.5) [[likely]] {
        int64_t t = static_cast<int64_t>(s);
        const double f = s - static_cast<double>(t);
        if (f >= 0.5)
            ++t;
        else if (f <= -0.5)
            --t;
        *q = t;
        return true;
    }
    *q = s != s ? 0 : s < 0 ? lo : hi;
    return false;
}
// x rounded half away from zero, or truncated toward zero, into [lo, hi];
// values beyond the range give its ends, NaN gives 0.
inline int64_t round_saturated(double x, int64_t lo, int64_t hi)
{
    int64_t q;
    scaled_within(x, 0, lo, hi, &q);
    return q;
}
int64_t trunc_saturated(double x, int64_t lo, int64_t hi);

// Writers: append at buf->count; a write that does not fit is dropped and
// latches buf->overflow.
// The low n bytes of v, big-endian (the writers below, inline for the
// record builders' inner loops).
inline void io_put_be(t01_record_buf_t* buf, uint64_t v, unsigned n)
{
    if (buf->count > T01_RECORD_MAX || n > T01_RECORD_MAX - unsigned{buf->count}) {
        buf->overflow = 1;
        return;
    }
    for (unsigned i = 0; i < n; ++i) buf->buf[buf->count + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    buf->count = static_cast<uint16_t>(buf->count + n);
}
inline void io_put_byte(t01_record_buf_t* buf, uint8_t value) { io_put_be(buf, value, 1); }
void io_put_n_bytes(t01_record_buf_t* buf, const void* bytes, uint16_t n);
inline void io_put_int(t01_record_buf_t* buf, uint16_t value) { io_put_be(buf, value, 2); }
inline void io_put_3bytes(t01_record_buf_t* buf, uint32_t value) { io_put_be(buf, value & 0xFFFFFF, 3); }
inline void io_put_long(t01_record_buf_t* buf, uint32_t value) { io_put_be(buf, value, 4); }
void io_put_flt(t01_record_buf_t* buf, float value);
void io_put_dbl(t01_record_buf_t* buf, double value);
// Scaled writers: x * 2^p rounded half away from zero in a field of n bytes.
// They saturate: a value beyond the field (or an infinity) is written as the
// field's end of its sign; NaN as 0. io_put_dbl_scaled knows whether the
// field is read signed and says whether the field held the value; the named
// widths take every value that fits n bytes as either reading.
// The range of a field of n bytes (1 to 8) read signed or unsigned.
inline int64_t field_low(int n, bool is_signed)
{
    return !is_signed ? 0 : n >= 8 ? INT64_MIN : -(int64_t{1} << (8 * n - 1));
}
inline int64_t field_high(int n, bool is_signed)
{
    return n >= 8 ? INT64_MAX : is_signed ? (int64_t{1} << (8 * n - 1)) - 1 : (int64_t{1} << (8 * n)) - 1;
}
// The field's bits (n of 1 to 8) in *bits; false when the field cannot hold
// x (the bits then hold it clamped). Inline: callers give constant widths
// and scales.
inline bool scaled_field_bits(double x, int p, int n, bool is_signed, uint64_t* bits)
{
    int64_t q;
    const bool held = scaled_within(x, p, field_low(n, is_signed), field_high(n, is_signed), &q);
    *bits = static_cast<uint64_t>(q);
    return held;
}
inline bool io_put_dbl_scaled(t01_record_buf_t* buf, double x, int p, int n, bool is_signed)
{
    if (n < 1 || n > 8) return false;
    uint64_t bits;
    const bool held = scaled_field_bits(x, p, n, is_signed, &bits);
    io_put_be(buf, bits, static_cast<unsigned>(n));
    return held;
}
void io_put_dbl_byte(t01_record_buf_t* buf, double x, int p);
void io_put_dbl_int(t01_record_buf_t* buf, double x, int p);
void io_put_dbl_3bytes(t01_record_buf_t* buf, double x, int p);
void io_put_dbl_long(t01_record_buf_t* buf, double x, int p);
void io_put_dbl_6bytes(t01_record_buf_t* buf, double x, int p);
int io_put_dbl_var_bytes(t01_record_buf_t* buf, double x, int p, int minimum);
int8_t io_put_dbl_long_with_remainder(t01_record_buf_t* buf, double x, int p);
void io_put_varint(t01_record_buf_t* buf, uint64_t value);
void io_put_zigzag(t01_record_buf_t* buf, int64_t value);
// Appends n bytes to a byte buffer with a 32-bit fill count and capacity.
// Returns 0, or -1 (nothing written) when they do not fit.
int io_memcpy_n_bytes(uint8_t* dst, uint32_t* fill, uint32_t capacity, const void* bytes, uint16_t n);

// Getters (big-endian). Out-of-range bytes read as 0 and set v.truncated.
// The in-range reads are inline: the record readers call them per field.
inline uint8_t getByte(const t01_view& v, size_t offset);
inline uint32_t getWord(const t01_view& v, size_t offset, int count);
void getString(void* dst, const t01_view& v, size_t offset, uint8_t count);
float getFloat(const t01_view& v, size_t offset);
double getDouble(const t01_view& v, size_t offset);
inline double getDBLScaleNBytes(const t01_view& v, size_t offset, int count, int p, int is_signed);

// Varints: unsigned base-128, lowest group first; zigzag for signed values.
// Decoders stop at 10 bytes or at the end of the range and return the bytes
// used (0 when the range ended before a last byte).
size_t io_read_varint(const uint8_t* bytes, size_t n, uint64_t* out);
size_t io_read_zigzag(const uint8_t* bytes, size_t n, int64_t* out);
// The same with a running position; return 0 on success, -1 on a short or
// overlong varint (position unchanged).
int avro_decode_varint(const uint8_t* bytes, size_t n, size_t* pos, uint64_t* out);
int avro_decode_zigzag(const uint8_t* bytes, size_t n, size_t* pos, int64_t* out);
// Encode at *pos into a buffer of `cap` bytes; -1 (nothing written) when it does not fit.
int avro_encode_varint(uint64_t value, uint8_t* buffer, uint16_t cap, uint16_t* pos);
int avro_encode_zigzag(int64_t value, uint8_t* buffer, uint16_t cap, uint16_t* pos);

// Byte order. The host order is tested at run time.
int isEnvLittleEndian();
void convert_endian(void* dst, const void* src, int n);
void BE_to_cpu_(void* dst, const void* src, int n);
void cpu_to_BE_(void* dst, const void* src, int n);
int16_t BE_to_cpu_S16(const void* src);
uint16_t BE_to_cpu_U16(const void* src);
int32_t BE_to_cpu_S32(const void* src);
uint32_t BE_to_cpu_U32(const void* src);
float BE_to_cpu_FLT(const void* src);
int64_t BE_to_cpu_S64(const void* src);
uint64_t BE_to_cpu_U64(const void* src);
double BE_to_cpu_DBL(const void* src);
void BE_to_cpu_WCHAR(void* dst, const void* src, int n);
void cpu_to_BE_S16(void* dst, int16_t v);
void cpu_to_BE_U16(void* dst, uint16_t v);
void cpu_to_BE_U24(void* dst, uint32_t v);
void cpu_to_BE_S32(void* dst, int32_t v);
void cpu_to_BE_U32(void* dst, uint32_t v);
void cpu_to_BE_FLT(void* dst, float v);
void cpu_to_BE_S64(void* dst, int64_t v);
void cpu_to_BE_U64(void* dst, uint64_t v);
void cpu_to_BE_DBL(void* dst, double v);
void cpu_to_BE_WCHAR(void* dst, const void* src, int n);
int16_t LE_to_cpu_S16(const void* src);
uint16_t LE_to_cpu_U16(const void* src);
int32_t LE_to_cpu_S32(const void* src);
uint32_t LE_to_cpu_U32(const void* src);
float LE_to_cpu_FLT(const void* src);
int64_t LE_to_cpu_S64(const void* src);
uint64_t LE_to_cpu_U64(const void* src);
double LE_to_cpu_DBL(const void* src);
void LE_to_cpu_WCHAR(void* dst, const void* src, int n);
void cpu_to_LE_S16(void* dst, int16_t v);
void cpu_to_LE_U16(void* dst, uint16_t v);
void cpu_to_LE_S32(void* dst, int32_t v);
void cpu_to_LE_U32(void* dst, uint32_t v);
void cpu_to_LE_FLT(void* dst, float v);
void cpu_to_LE_S64(void* dst, int64_t v);
void cpu_to_LE_U64(void* dst, uint64_t v);
void cpu_to_LE_DBL(void* dst, double v);
void cpu_to_LE_WCHAR(void* dst, const void* src, int n);
uint16_t swappedU16(uint16_t v);
uint32_t swappedU32(uint32_t v);
float swappedFloat(float v);
double swappedDouble(double v);
void swapAndStoreU16(void* dst, uint16_t v);
void swapAndStoreU32(void* dst, uint32_t v);
void swapAndStoreFloat(void* dst, float v);
uint8_t BE_to_cpu_bitwise(uint8_t v);
void endian_swap_write_16(void* dst, const void* src);
void endian_swap_write_24(void* dst, const void* src);
void endian_swap_write_32(void* dst, const void* src);
void endian_swap_write_64(void* dst, const void* src);

// Arithmetic on big-endian two's complement integers of n bytes. Add,
// subtract and predict are inline: the codecs call them per field, and with
// up to 8 bytes they are one 64-bit operation.
inline int n_byte_add(uint8_t* a, const uint8_t* b, int n);
inline int n_byte_subtract(uint8_t* a, const uint8_t* b, int n);
int n_byte_compare(const uint8_t* a, const uint8_t* b, int n);
int n_byte_magnitude(const uint8_t* a, int n, int is_signed);
void n_byte_right_shift(uint8_t* a, int s, int n);
inline void n_byte_predicts(const uint8_t* previous, const uint8_t* last, uint8_t* out, int n);

// Hooks the codecs call when a value does not fit; they do nothing.
void su_overflow_assert(const char* what);
void su_warning(const char* what);

// ---- inline getters

inline uint64_t t01_load_be(const uint8_t* p, int n);
inline void t01_store_be(uint8_t* p, uint64_t v, int n);

// Big-endian integers of a width N (1 to 8) fixed at compile time, loaded
// and stored as a few whole words rather than byte by byte; N == 0 takes the
// width n (0 to 8) at run time.
template <unsigned N>
inline uint64_t load_be_n(const uint8_t* p, unsigned n = N)
{
    static_assert(N <= 8);
    if constexpr (N == 0) {
        return t01_load_be(p, static_cast<int>(n));
    } else if constexpr (N == 1) {
        return p[0];
    } else if constexpr (N == 2 || N == 4 || N == 8) {
        using W = std::conditional_t<N == 2, uint16_t, std::conditional_t<N == 4, uint32_t, uint64_t>>;
        W v;
        std::memcpy(&v, p, N);
        return g17::byte_order(v, std::endian::big);
    } else if constexpr (N == 3) {
        return load_be_n<2>(p) << 8 | p[2];
    } else {
        return load_be_n<4>(p) << (8 * (N - 4)) | load_be_n<N - 4>(p + 4);
    }
}

template <unsigned N>
inline void store_be_n(uint8_t* p, uint64_t v, unsigned n = N)
{
    static_assert(N <= 8);
    if constexpr (N == 0) {
        t01_store_be(p, v, static_cast<int>(n));
    } else if constexpr (N == 1) {
        p[0] = static_cast<uint8_t>(v);
    } else if constexpr (N == 2 || N == 4 || N == 8) {
        using W = std::conditional_t<N == 2, uint16_t, std::conditional_t<N == 4, uint32_t, uint64_t>>;
        const W w = g17::byte_order(static_cast<W>(v), std::endian::big);
        std::memcpy(p, &w, N);
    } else if constexpr (N == 3) {
        store_be_n<2>(p, v >> 8);
        p[2] = static_cast<uint8_t>(v);
    } else {
        store_be_n<4>(p, v >> (8 * (N - 4)));
        store_be_n<N - 4>(p + 4, v);
    }
}

// Unsigned big-endian integer of n bytes (0 to 8), and the low n bytes of v
// stored big-endian. A width known where they are inlined goes by whole
// words.
inline uint64_t t01_load_be(const uint8_t* p, int n)
{
    if (__builtin_constant_p(n)) {
        switch (n) {
        case 2: return load_be_n<2>(p);
        case 3: return load_be_n<3>(p);
        case 4: return load_be_n<4>(p);
        case 6: return load_be_n<6>(p);
        default: break;
        }
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}
inline void t01_store_be(uint8_t* p, uint64_t v, int n)
{
    if (__builtin_constant_p(n)) {
        switch (n) {
        case 2: store_be_n<2>(p, v); return;
        case 3: store_be_n<3>(p, v); return;
        case 4: store_be_n<4>(p, v); return;
        case 6: store_be_n<6>(p, v); return;
        default: break;
        }
    }
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// The big-endian integer of count bytes (1 to 8) at `at`, times 2^p: with 5
// to 8 bytes a high part of the first four (signed or not) times 2^(8 ×
// (count − 4)) plus the unsigned rest, as the scaled-integer rule reads it.
inline double t01_scaled_be(const uint8_t* at, int count, int p, int is_signed)
{
    double value;
    if (count <= 4) {
        const uint64_t u = t01_load_be(at, count);
        if (is_signed && (at[0] & 0x80))
            value = static_cast<double>(static_cast<int64_t>(u | (~uint64_t{0} << (8 * count))));
        else
            value = static_cast<double>(u);
    } else {
        const uint32_t hi = static_cast<uint32_t>(t01_load_be(at, 4));
        const uint64_t lo = t01_load_be(at + 4, count - 4);
        const double high = is_signed ? static_cast<double>(static_cast<int32_t>(hi)) : static_cast<double>(hi);
        value = times_pow2(high, 8 * (count - 4)) + static_cast<double>(lo);
    }
    return times_pow2(value, p);
}

// Out-of-range reads: the missing bytes as zeros, the view's latch set.
uint8_t getByte_short(const t01_view& v);
uint32_t getWord_short(const t01_view& v, size_t offset, int count);
double getDBLScaleNBytes_short(const t01_view& v, size_t offset, int count, int p, int is_signed);

// The getters over a range held apart from its view, which then only takes
// the latch: a cursor that keeps the range in registers reads through these.
inline uint8_t t01_byte_at(const uint8_t* data, size_t size, const t01_view& v, size_t offset)
{
    return offset < size ? data[offset] : getByte_short(v);
}

inline uint32_t t01_word_at(const uint8_t* data, size_t size, const t01_view& v, size_t offset, int count)
{
    if (count < 1 || count > 4) return 0;
    if (offset <= size && static_cast<size_t>(count) <= size - offset)
        return static_cast<uint32_t>(t01_load_be(data + offset, count));
    return getWord_short(v, offset, count);
}

inline double t01_scaled_at(const uint8_t* data, size_t size, const t01_view& v, size_t offset, int count, int p,
                            int is_signed)
{
    if (count <= 0 || count > 8) return 0.0;
    if (offset <= size && static_cast<size_t>(count) <= size - offset)
        return t01_scaled_be(data + offset, count, p, is_signed);
    return getDBLScaleNBytes_short(v, offset, count, p, is_signed);
}

inline uint8_t getByte(const t01_view& v, size_t offset) { return t01_byte_at(v.data, v.size, v, offset); }

inline uint32_t getWord(const t01_view& v, size_t offset, int count)
{
    return t01_word_at(v.data, v.size, v, offset, count);
}

inline double getDBLScaleNBytes(const t01_view& v, size_t offset, int count, int p, int is_signed)
{
    return t01_scaled_at(v.data, v.size, v, offset, count, p, is_signed);
}

// ---- inline n-byte arithmetic

// The byte-by-byte forms, for more than 8 bytes and for operands that overlap
// in part (the bytes then change under the walk, as the loop defines).
int n_byte_add_bytes(uint8_t* a, const uint8_t* b, int n);
int n_byte_subtract_bytes(uint8_t* a, const uint8_t* b, int n);

// Operands that one 64-bit operation may take: 1 to 8 bytes, the same bytes
// or apart.
inline bool t01_word_operands(const uint8_t* a, const uint8_t* b, int n)
{
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return n > 0 && n <= 8 && (x == y || x + static_cast<unsigned>(n) <= y || y + static_cast<unsigned>(n) <= x);
}

inline int n_byte_add(uint8_t* a, const uint8_t* b, int n)
{
    if (!t01_word_operands(a, b, n)) return n_byte_add_bytes(a, b, n);
    const uint64_t x = t01_load_be(a, n), y = t01_load_be(b, n), sum = x + y;
    t01_store_be(a, sum, n);
    return n == 8 ? sum < x : static_cast<int>((sum >> (8 * n)) & 1);
}

inline int n_byte_subtract(uint8_t* a, const uint8_t* b, int n)
{
    if (!t01_word_operands(a, b, n)) return n_byte_subtract_bytes(a, b, n);
    const uint64_t x = t01_load_be(a, n), y = t01_load_be(b, n);
    t01_store_be(a, x - y, n);
    return x < y;
}

inline void n_byte_predicts(const uint8_t* previous, const uint8_t* last, uint8_t* out, int n)
{
    if (n <= 0) return;
    if (n > 8) {  // out = 2*last - previous through a temporary, as the operands may be out
        uint8_t tmp[64];
        uint8_t* t = n <= 64 ? tmp : out;
        std::memmove(t, last, static_cast<size_t>(n));
        n_byte_add(t, last, n);
        n_byte_subtract(t, previous, n);
        if (t != out) std::memcpy(out, t, static_cast<size_t>(n));
        return;
    }
    const uint64_t p = t01_load_be(previous, n), l = t01_load_be(last, n);
    t01_store_be(out, 2 * l - p, n);
}
