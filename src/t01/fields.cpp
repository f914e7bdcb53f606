// Field codecs of T01 records.
#include "t01/fields.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using g17::ByteWriter;

// Truncates toward zero, so 255.9 with hi 255 gives 255 and -3.9 with lo -10 gives -3. Both range
// tests are written negated, so the cast at the end is reached only by a value strictly between
// the ends.
int64_t trunc_saturated(double x, int64_t lo, int64_t hi)
{
    // Must come first: NaN fails each comparison, so the next test would turn it into lo instead
    // of 0.
    if (std::isnan(x)) return 0;
    if (!(x > static_cast<double>(lo))) return lo;
    // INT64_MAX becomes 2^63 as a double, one more than int64 holds. The strict compare sends 2^63
    // itself to hi, which keeps the cast below defined.
    if (!(x < static_cast<double>(hi))) return hi;
    return static_cast<int64_t>(x);
}

namespace {

void put_be(t01_record_buf_t* buf, uint64_t v, unsigned n) { io_put_be(buf, v, n); }

}  // namespace

// All or nothing: bytes that do not fit leave buffer and count as they were. A later, shorter
// write may still fit after a dropped one, so once overflow is set the contents have a gap and the
// record is not usable.
void io_put_n_bytes(t01_record_buf_t* buf, const void* bytes, uint16_t n)
{
    if (n > T01_RECORD_MAX - buf->count) {
        buf->overflow = 1;
        return;
    }
    // Skipping the empty copy lets a caller pass a null pointer with n of 0, which memcpy does not
    // allow.
    if (n) std::memcpy(buf->buf + buf->count, bytes, n);
    buf->count = static_cast<uint16_t>(buf->count + n);
}

void io_put_flt(t01_record_buf_t* buf, float value)
{
    uint32_t u;
    // Copies the bit pattern instead of converting the number; put_be then writes it by shifts,
    // whatever the host order. 1.0f has the bits 0x3F800000 and appends 3F 80 00 00.
    std::memcpy(&u, &value, 4);
    put_be(buf, u, 4);
}

void io_put_dbl(t01_record_buf_t* buf, double value)
{
    uint64_t u;
    std::memcpy(&u, &value, 8);
    put_be(buf, u, 8);
}

namespace {

// x * 2^p saturated to the range of an n-byte field: signed, unsigned, or
// (either) everything that n bytes hold under one reading or the other.
enum class Reading { Signed, Unsigned, Either };
// With Either and n = 1 the range is -128 to 255: 200 and -56 both give the byte C8, so the reader
// must know which reading applies. 300 is written as FF and -200 as 80.
void put_saturated(t01_record_buf_t* buf, double x, int p, int n, Reading r)
{
    const int bits = 8 * n;
    // The 64-bit case is taken apart because negating 1 << 63 would overflow int64.
    const int64_t lo = r == Reading::Unsigned ? 0 : bits >= 64 ? INT64_MIN : -(int64_t{1} << (bits - 1));
    // Shifting by 64 is undefined, so an 8-byte field stops at INT64_MAX under each reading,
    // Unsigned included.
    const int64_t hi = bits >= 64 ? INT64_MAX
                       : r == Reading::Signed ? (int64_t{1} << (bits - 1)) - 1
                                              : (int64_t{1} << bits) - 1;
    // A negative result keeps its two's complement bits in the cast, and put_be then takes the low
    // n bytes of them.
    put_be(buf, static_cast<uint64_t>(round_saturated(times_pow2(x, p), lo, hi)), static_cast<unsigned>(n));
}

}  // namespace

// This and the next four writers give no sign that a value was clamped; io_put_dbl_scaled does. In
// two bytes, -1 and 65535 both become FF FF.
void io_put_dbl_byte(t01_record_buf_t* buf, double x, int p) { put_saturated(buf, x, p, 1, Reading::Either); }
void io_put_dbl_int(t01_record_buf_t* buf, double x, int p) { put_saturated(buf, x, p, 2, Reading::Either); }
void io_put_dbl_3bytes(t01_record_buf_t* buf, double x, int p) { put_saturated(buf, x, p, 3, Reading::Either); }
void io_put_dbl_long(t01_record_buf_t* buf, double x, int p) { put_saturated(buf, x, p, 4, Reading::Either); }
void io_put_dbl_6bytes(t01_record_buf_t* buf, double x, int p) { put_saturated(buf, x, p, 6, Reading::Either); }

// Writes the shortest big-endian two's complement form that has at least `minimum` bytes. 128
// needs 00 80, since 80 alone would read as -128, while -128 is the single byte 80.
int io_put_dbl_var_bytes(t01_record_buf_t* buf, double x, int p, int minimum)
{
    uint8_t b[8];
    uint64_t v = static_cast<uint64_t>(round_saturated(times_pow2(x, p), INT64_MIN, INT64_MAX));
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (7 - i)));
    // Index of the first byte kept. It stops at 7, so even 0 with a minimum of 0 writes one byte.
    int first = 0;
    // Drop leading bytes that only repeat the sign of the byte after them.
    while (8 - first > minimum && first < 7 &&
           ((b[first] == 0x00 && !(b[first + 1] & 0x80)) || (b[first] == 0xFF && (b[first + 1] & 0x80))))
        ++first;
    io_put_n_bytes(buf, b + first, static_cast<uint16_t>(8 - first));
    // The length of the encoding, returned even when the append was dropped; buf->overflow tells
    // the two apart.
    return 8 - first;
}

// Writes the rounded value in four bytes and returns what rounding left over, in units of 1/256:
// the scaled value is about q + result / 256. For 10.25 with p = 0, q is 10 and the result 64.
int8_t io_put_dbl_long_with_remainder(t01_record_buf_t* buf, double x, int p)
{
    const int64_t q = round_saturated(times_pow2(x, p), INT32_MIN, UINT32_MAX);
    put_be(buf, static_cast<uint64_t>(q), 4);
    // scaled_round clamps only at the ends of int64, so it differs from q exactly when q was
    // clamped to the four-byte range.
    if (!std::isfinite(x) || q != scaled_round(x, p)) return 0;  // saturated: no remainder
    double rem = (times_pow2(x, p) - static_cast<double>(q)) * 256.0;
    rem = rem >= 0 ? rem + 0.5 : rem - 0.5;
    // A half rounds away from zero and leaves a remainder of half a unit: -10.5 gives q = -11 and
    // 128.5 here, cut to 127, while 10.5 gives q = 11 and -128.5, cut to -128. Unclamped, 128
    // would not fit int8_t.
    if (rem > 127) rem = 127;
    if (rem < -128) rem = -128;
    return static_cast<int8_t>(rem);
}

void io_put_varint(t01_record_buf_t* buf, uint64_t value)
{
    // Ten groups of 7 bits cover 64 bits, so the encoder cannot run out of room and its result
    // needs no test. Going through b makes the append whole or not at all.
    uint8_t b[10];
    uint16_t n = 0;
    avro_encode_varint(value, b, sizeof b, &n);
    io_put_n_bytes(buf, b, n);
}

void io_put_zigzag(t01_record_buf_t* buf, int64_t value)
{
    // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small magnitudes stay short. value >> 63 is all
    // ones for a negative value and zero otherwise; the left shift is done unsigned to avoid
    // signed overflow.
    io_put_varint(buf, (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
}

int io_memcpy_n_bytes(uint8_t* dst, uint32_t* fill, uint32_t capacity, const void* bytes, uint16_t n)
{
    // The first test keeps capacity - *fill from wrapping to a huge number.
    if (*fill > capacity || n > capacity - *fill) return -1;
    if (n) std::memcpy(dst + *fill, bytes, n);
    *fill += n;
    return 0;
}

// ---- record sum

// Opaque to the optimiser: inlined, the sizes would be bounded again.
__attribute__((noipa)) void t01_copy(void* to, const void* from, size_t n) { std::memcpy(to, from, n); }
__attribute__((noipa)) void t01_clear(void* to, size_t n) { std::memset(to, 0, n); }

// The SSE2 steps and the plain loop share the index i and give the same sum. 300 bytes go as four
// steps of 64, one of 32, one of 8 and 4 single bytes; if all are 0xFF, the total 76,500 is stored
// as 10,964.
void generate_U16_checksum(uint16_t* sum, const uint8_t* bytes, uint16_t count)
{
    // At most 65535 bytes of 255: the whole sum fits 32 bits and is cut to 16
    // at the end.
    uint32_t s = 0;
    unsigned i = 0;
#if defined(__SSE2__)
    // 64 bytes a step, then 32: each sum of absolute differences with zero
    // adds eight bytes into a 64-bit lane.
    const __m128i zero = _mm_setzero_si128();
    // The unaligned load lets `bytes` start at any address.
    auto sad = [&](unsigned at) {
        return _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)), zero);
    };
    // Two accumulators keep the halves of a step independent; they are merged before the tail.
    __m128i acc = zero, acc2 = zero;
    for (; i + 64 <= count; i += 64) {
        acc = _mm_add_epi64(acc, _mm_add_epi64(sad(i), sad(i + 16)));
        acc2 = _mm_add_epi64(acc2, _mm_add_epi64(sad(i + 32), sad(i + 48)));
    }
    acc = _mm_add_epi64(acc, acc2);
    // Fewer than 64 bytes are left here, so each smaller step is needed at most once.
    if (i + 32 <= count) {
        acc = _mm_add_epi64(acc, _mm_add_epi64(sad(i), sad(i + 16)));
        i += 32;
    }
    // The tail by 16 and 8 bytes, so that at most 7 are added one by one.
    if (i + 16 <= count) {
        acc = _mm_add_epi64(acc, sad(i));
        i += 16;
    }
    if (i + 8 <= count) {
        // Loads exactly 8 bytes and zeroes the upper half, so nothing past count is read and the
        // upper lane gains 0.
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i)), zero));
        i += 8;
    }
    // The total is at most 65,535 * 255 = 16,711,425, so the low 32 bits of each lane lose
    // nothing.
    s = static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) +
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(acc, acc)));
#endif
    for (; i < count; ++i) s += bytes[i];
    *sum = static_cast<uint16_t>(s);
}

// ---- getters

uint8_t getByte_short(const t01_view& v)
{
    // The latch is mutable, so it can be set through a const view. No getter here clears it, so
    // one test after a run of reads covers them all.
    v.truncated = true;
    return 0;
}

namespace {
// Reads n bytes at offset into out (zeros and the latch when out of range).
bool view_bytes(const t01_view& v, size_t offset, size_t n, uint8_t* out)
{
    // Testing offset first keeps size - offset from wrapping. A range that is only partly inside
    // counts as outside: 4 bytes at offset 8 of 10 give four zeros, not two real bytes.
    if (offset > v.size || n > v.size - offset) {
        v.truncated = true;
        std::memset(out, 0, n);
        return false;
    }
    std::memcpy(out, v.data + offset, n);
    return true;
}
}  // namespace

uint32_t getWord_short(const t01_view& v, size_t offset, int count)
{
    // Room for 4 bytes: count must be 1 to 4, which t01_word_at checks before it comes here.
    uint8_t b[4];
    view_bytes(v, offset, static_cast<size_t>(count), b);
    return static_cast<uint32_t>(t01_load_be(b, count));
}

// Copies exactly count bytes and adds no terminator; dst must have room for all of them, as they
// are zeroed when out of range.
void getString(void* dst, const t01_view& v, size_t offset, uint8_t count)
{
    view_bytes(v, offset, count, static_cast<uint8_t*>(dst));
}

float getFloat(const t01_view& v, size_t offset)
{
    uint8_t b[4];
    // The result can be ignored: four zero bytes decode as 0.0f.
    view_bytes(v, offset, 4, b);
    return BE_to_cpu_FLT(b);
}

double getDouble(const t01_view& v, size_t offset)
{
    uint8_t b[8];
    view_bytes(v, offset, 8, b);
    return BE_to_cpu_DBL(b);
}

double getDBLScaleNBytes_short(const t01_view& v, size_t offset, int count, int p, int is_signed)
{
    // Count must be 1 to 8, as t01_scaled_at ensures before calling.
    uint8_t b[8];
    view_bytes(v, offset, static_cast<size_t>(count), b);
    return t01_scaled_be(b, count, p, is_signed);
}

// ---- varints

size_t io_read_varint(const uint8_t* bytes, size_t n, uint64_t* out)
{
    // Groups arrive lowest first: AC 02 gives 0x2C + (2 << 7) = 300 with 2 bytes used.
    uint64_t v = 0;
    for (size_t i = 0; i < n && i < 10; ++i) {
        // The tenth byte is shifted by 63, so only its lowest bit survives.
        v |= static_cast<uint64_t>(bytes[i] & 0x7F) << (7 * i);
        if (!(bytes[i] & 0x80)) {
            *out = v;
            return i + 1;
        }
    }
    *out = 0;
    // Zero cannot be mistaken for success, which uses at least one byte.
    return 0;
}

size_t io_read_zigzag(const uint8_t* bytes, size_t n, int64_t* out)
{
    // Stays 0 if the read fails, so *out is then 0 as well. Below, ~(u & 1) + 1 is 0 for even u
    // and all ones for odd u: u = 3 gives 1 ^ all ones = -2.
    uint64_t u = 0;
    size_t used = io_read_varint(bytes, n, &u);
    *out = static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
    return used;
}

int avro_decode_varint(const uint8_t* bytes, size_t n, size_t* pos, uint64_t* out)
{
    // Without this test n - *pos would wrap and the read would leave the range. *out is untouched
    // here, whereas a short varint sets it to 0.
    if (*pos > n) return -1;
    size_t used = io_read_varint(bytes + *pos, n - *pos, out);
    if (!used) return -1;
    *pos += used;
    return 0;
}

int avro_decode_zigzag(const uint8_t* bytes, size_t n, size_t* pos, int64_t* out)
{
    uint64_t u = 0;
    // On failure *out keeps its old value, unlike io_read_zigzag, which stores 0.
    if (avro_decode_varint(bytes, n, pos, &u)) return -1;
    *out = static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
    return 0;
}

int avro_encode_varint(uint64_t value, uint8_t* buffer, uint16_t cap, uint16_t* pos)
{
    // Encoded here first, so that the whole length is known before the buffer is touched.
    uint8_t tmp[10];
    int n = 0;
    // The body runs at least once, so 0 is encoded as the single byte 00. 300 gives AC, then 02.
    do {
        uint8_t b = value & 0x7F;
        value >>= 7;
        tmp[n++] = static_cast<uint8_t>(b | (value ? 0x80 : 0));
    } while (value);
    if (*pos > cap || n > cap - *pos) return -1;
    std::memcpy(buffer + *pos, tmp, static_cast<size_t>(n));
    *pos = static_cast<uint16_t>(*pos + n);
    return 0;
}

int avro_encode_zigzag(int64_t value, uint8_t* buffer, uint16_t cap, uint16_t* pos)
{
    return avro_encode_varint((static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63), buffer, cap, pos);
}

// ---- byte order

int isEnvLittleEndian()
{
    // A little-endian host stores the low byte, 1, at the lowest address.
    const uint16_t probe = 1;
    uint8_t b;
    std::memcpy(&b, &probe, 1);
    return b == 1;
}

// Reverses widths 2, 3, 4 and 8 only; another positive width, such as 6, is copied in its original
// order. The temporary allows dst and src to be the same.
void convert_endian(void* dst, const void* src, int n)
{
    uint8_t tmp[8];
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (n == 2 || n == 3 || n == 4 || n == 8) {
        for (int i = 0; i < n; ++i) tmp[i] = s[n - 1 - i];
        std::memcpy(dst, tmp, static_cast<size_t>(n));
    } else if (n > 0) {
        std::memmove(dst, src, static_cast<size_t>(n));
    }
}

// The host is little-endian when the probe says so; big-endian fields are
// then reversed and little-endian ones copied.
void BE_to_cpu_(void* dst, const void* src, int n)
{
    if (isEnvLittleEndian())
        convert_endian(dst, src, n);
    else if (n > 0)
        std::memmove(dst, src, static_cast<size_t>(n));
}
// Reversing twice restores the order, so one function serves both directions.
void cpu_to_BE_(void* dst, const void* src, int n) { BE_to_cpu_(dst, src, n); }

namespace {
// Used with types of 2, 4 and 8 bytes, which convert_endian can reverse. Going by bytes, src needs
// no alignment.
template <typename T>
T be_load(const void* src)
{
    T v;
    BE_to_cpu_(&v, src, sizeof(T));
    return v;
}
template <typename T>
void be_store(void* dst, T v)
{
    cpu_to_BE_(dst, &v, sizeof(T));
}
// Mirror of BE_to_cpu_: here it is the big-endian host that reverses. Loads and stores share it.
void le_copy(void* dst, const void* src, int n)
{
    if (!isEnvLittleEndian())
        convert_endian(dst, src, n);
    else if (n > 0)
        std::memmove(dst, src, static_cast<size_t>(n));
}
template <typename T>
T le_load(const void* src)
{
    T v;
    le_copy(&v, src, sizeof(T));
    return v;
}
template <typename T>
void le_store(void* dst, T v)
{
    le_copy(dst, &v, sizeof(T));
}
}  // namespace

int16_t BE_to_cpu_S16(const void* s) { return be_load<int16_t>(s); }
uint16_t BE_to_cpu_U16(const void* s) { return be_load<uint16_t>(s); }
int32_t BE_to_cpu_S32(const void* s) { return be_load<int32_t>(s); }
uint32_t BE_to_cpu_U32(const void* s) { return be_load<uint32_t>(s); }
float BE_to_cpu_FLT(const void* s) { return be_load<float>(s); }
int64_t BE_to_cpu_S64(const void* s) { return be_load<int64_t>(s); }
uint64_t BE_to_cpu_U64(const void* s) { return be_load<uint64_t>(s); }
double BE_to_cpu_DBL(const void* s) { return be_load<double>(s); }
void BE_to_cpu_WCHAR(void* dst, const void* src, int n)
{
    // Converts whole 4-byte units; with n = 10 the last 2 bytes of dst are not written.
    for (int i = 0; i + 4 <= n; i += 4)
        BE_to_cpu_(static_cast<uint8_t*>(dst) + i, static_cast<const uint8_t*>(src) + i, 4);
}
void cpu_to_BE_S16(void* d, int16_t v) { be_store(d, v); }
void cpu_to_BE_U16(void* d, uint16_t v) { be_store(d, v); }
// Shifts make this independent of host order. The top byte of v is dropped: 0x01020304 stores 02
// 03 04.
void cpu_to_BE_U24(void* d, uint32_t v)
{
    uint8_t* p = static_cast<uint8_t*>(d);
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
void cpu_to_BE_S32(void* d, int32_t v) { be_store(d, v); }
void cpu_to_BE_U32(void* d, uint32_t v) { be_store(d, v); }
void cpu_to_BE_FLT(void* d, float v) { be_store(d, v); }
void cpu_to_BE_S64(void* d, int64_t v) { be_store(d, v); }
void cpu_to_BE_U64(void* d, uint64_t v) { be_store(d, v); }
void cpu_to_BE_DBL(void* d, double v) { be_store(d, v); }
void cpu_to_BE_WCHAR(void* dst, const void* src, int n) { BE_to_cpu_WCHAR(dst, src, n); }

int16_t LE_to_cpu_S16(const void* s) { return le_load<int16_t>(s); }
uint16_t LE_to_cpu_U16(const void* s) { return le_load<uint16_t>(s); }
int32_t LE_to_cpu_S32(const void* s) { return le_load<int32_t>(s); }
uint32_t LE_to_cpu_U32(const void* s) { return le_load<uint32_t>(s); }
float LE_to_cpu_FLT(const void* s) { return le_load<float>(s); }
int64_t LE_to_cpu_S64(const void* s) { return le_load<int64_t>(s); }
uint64_t LE_to_cpu_U64(const void* s) { return le_load<uint64_t>(s); }
double LE_to_cpu_DBL(const void* s) { return le_load<double>(s); }
void LE_to_cpu_WCHAR(void* dst, const void* src, int n)
{
    for (int i = 0; i + 4 <= n; i += 4)
        le_copy(static_cast<uint8_t*>(dst) + i, static_cast<const uint8_t*>(src) + i, 4);
}
void cpu_to_LE_S16(void* d, int16_t v) { le_store(d, v); }
void cpu_to_LE_U16(void* d, uint16_t v) { le_store(d, v); }
void cpu_to_LE_S32(void* d, int32_t v) { le_store(d, v); }
void cpu_to_LE_U32(void* d, uint32_t v) { le_store(d, v); }
void cpu_to_LE_FLT(void* d, float v) { le_store(d, v); }
void cpu_to_LE_S64(void* d, int64_t v) { le_store(d, v); }
void cpu_to_LE_U64(void* d, uint64_t v) { le_store(d, v); }
void cpu_to_LE_DBL(void* d, double v) { le_store(d, v); }
void cpu_to_LE_WCHAR(void* dst, const void* src, int n) { LE_to_cpu_WCHAR(dst, src, n); }

// This and the swap functions below reverse on each host, without asking isEnvLittleEndian: 0x1234
// becomes 0x3412.
uint16_t swappedU16(uint16_t v)
{
    uint16_t r;
    convert_endian(&r, &v, 2);
    return r;
}
uint32_t swappedU32(uint32_t v)
{
    uint32_t r;
    convert_endian(&r, &v, 4);
    return r;
}
// Either v or the result is a foreign-order bit pattern held in a float, not a number to calculate
// with.
float swappedFloat(float v)
{
    float r;
    convert_endian(&r, &v, 4);
    return r;
}
double swappedDouble(double v)
{
    double r;
    convert_endian(&r, &v, 8);
    return r;
}
void swapAndStoreU16(void* dst, uint16_t v) { convert_endian(dst, &v, 2); }
void swapAndStoreU32(void* dst, uint32_t v) { convert_endian(dst, &v, 4); }
void swapAndStoreFloat(void* dst, float v) { convert_endian(dst, &v, 4); }

// Reverses the bits within one byte, not bytes: 0x01 becomes 0x80 and 0x16 becomes 0x68.
uint8_t BE_to_cpu_bitwise(uint8_t v)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1u << i)) r = static_cast<uint8_t>(r | (0x80u >> i));
    return r;
}

void endian_swap_write_16(void* dst, const void* src) { convert_endian(dst, src, 2); }
void endian_swap_write_24(void* dst, const void* src) { convert_endian(dst, src, 3); }
void endian_swap_write_32(void* dst, const void* src) { convert_endian(dst, src, 4); }
void endian_swap_write_64(void* dst, const void* src) { convert_endian(dst, src, 8); }

// ---- n-byte arithmetic

int n_byte_add_bytes(uint8_t* a, const uint8_t* b, int n)
{
    // Works from the last, least significant byte; the carry is 0 or 1. FF FF + 00 01 leaves 00 00
    // and returns 1.
    unsigned carry = 0;
    for (int i = n - 1; i >= 0; --i) {
        unsigned s = a[i] + b[i] + carry;
        a[i] = static_cast<uint8_t>(s);
        carry = s >> 8;
    }
    return static_cast<int>(carry);
}

int n_byte_subtract_bytes(uint8_t* a, const uint8_t* b, int n)
{
    int borrow = 0;
    for (int i = n - 1; i >= 0; --i) {
        int d = a[i] - b[i] - borrow;
        borrow = d < 0;
        // The cast wraps a negative d modulo 256: 01 00 - 00 01 gives FF with a borrow, then 00,
        // and returns 0.
        a[i] = static_cast<uint8_t>(d);
    }
    return borrow;
}

// Bytes compare as unsigned, so FF ranks above 01. Only the sign of the result matters.
int n_byte_compare(const uint8_t* a, const uint8_t* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] - b[i];
    return 0;
}

// Counts the bytes left after leading zeros, plus one when a signed reading would need a zero byte
// in front: 00 80 gives 1 unsigned and 2 with is_signed of 1. All zeros give 0.
int n_byte_magnitude(const uint8_t* a, int n, int is_signed)
{
    for (int i = 0; i < n; ++i)
        if (a[i]) return n - i + ((is_signed == 1 && (a[i] & 0x80)) ? 1 : 0);
    return 0;
}

void n_byte_right_shift(uint8_t* a, int s, int n)
{
    if (s <= 0 || n <= 0) return;
    // The carry holds a single byte, so one call shifts by at most 8 bits; a larger s acts as 8.
    if (s > 8) s = 8;
    unsigned carry = (a[0] & 0x80) ? 0xFFu : 0u;  // sign bits entering the first byte
    for (int i = 0; i < n; ++i) {
        // Saved before a[i] is overwritten, as its low bits enter the next byte. 81 00 shifted by
        // 4 becomes F8 10.
        unsigned cur = a[i];
        a[i] = static_cast<uint8_t>(((carry << 8 | cur) >> s) & 0xFF);
        carry = cur;
    }
}

// Both hooks return normally, so a caller carries on and must handle the value itself.
void su_overflow_assert(const char*) {}
void su_warning(const char*) {}
