// Bounded byte views, readers and writers: the one mechanism every parser and
// record builder uses to touch bytes. A read past the end yields 0 and latches
// `short_read`; a write that does not fit is dropped and latches `overflow`.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace g17 {

// A 2-, 4- or 8-byte integer in the given byte order to or from the host's, so
// that fixed-width fields move as one load or store instead of byte by byte.
template <typename T>
constexpr T byte_order(T v, std::endian order)
{
    if (order == std::endian::native) return v;
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
    else if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(v));
    else return static_cast<T>(__builtin_bswap64(v));
}

// Whether the n bytes at p are all zero (padding, not data).
inline bool only_zeros(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Big-endian reader over a fixed range. Reads advance `pos`; once a read would
// cross the end, it returns 0, `short_read` is set and `pos` stays where it was.
struct ByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool short_read = false;

    ByteReader() = default;
    ByteReader(const void* d, size_t n) : data(static_cast<const uint8_t*>(d)), size(n) {}

    size_t remaining() const { return pos <= size ? size - pos : 0; }
    bool has(size_t n) const { return n <= remaining(); }
    bool ok() const { return !short_read; }

    // Claims n bytes; null (and the latch set) when they are not there.
    const uint8_t* take(size_t n) {
        if (!has(n)) {
            short_read = true;
            return nullptr;
        }
        const uint8_t* p = data + pos;
        pos += n;
        return p;
    }
    void skip(size_t n) { take(n); }
    bool seek(size_t at) {
        if (at > size) {
            short_read = true;
            return false;
        }
        pos = at;
        return true;
    }

    uint8_t u8() {
        const uint8_t* p = take(1);
        return p ? p[0] : 0;
    }
    int8_t s8() { return static_cast<int8_t>(u8()); }
    // Unsigned big-endian integer of n bytes (0 to 8).
    uint64_t be(unsigned n) {
        const uint8_t* p = take(n);
        uint64_t v = 0;
        if (p)
            for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }
    // Signed big-endian integer of n bytes (1 to 8), sign-extended.
    int64_t bes(unsigned n) {
        uint64_t v = be(n);
        if (n > 0 && n < 8 && (v >> (8 * n - 1)) & 1) v |= ~uint64_t{0} << (8 * n);
        return static_cast<int64_t>(v);
    }
    // Fixed-width integer in the given byte order; 0 on a short read.
    template <typename T>
    T word(std::endian order) {
        const uint8_t* p = take(sizeof(T));
        if (!p) return 0;
        T v;
        std::memcpy(&v, p, sizeof v);
        return byte_order(v, order);
    }
    uint16_t be16() { return word<uint16_t>(std::endian::big); }
    uint32_t be24() { return static_cast<uint32_t>(be(3)); }
    uint32_t be32() { return word<uint32_t>(std::endian::big); }
    uint64_t be64() { return word<uint64_t>(std::endian::big); }
    float befloat() {
        uint32_t u = be32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double bedouble() {
        uint64_t u = be64();
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    uint64_t le(unsigned n) {
        const uint8_t* p = take(n);
        uint64_t v = 0;
        if (p)
            for (unsigned i = n; i-- > 0;) v = (v << 8) | p[i];
        return v;
    }
    uint16_t le16() { return word<uint16_t>(std::endian::little); }
    uint32_t le32() { return word<uint32_t>(std::endian::little); }
    uint64_t le64() { return word<uint64_t>(std::endian::little); }
    double ledouble() {
        uint64_t u = le64();
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    float lefloat() {
        uint32_t u = le32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // Copies n bytes; on a short read the destination is zero-filled.
    bool copy(void* dst, size_t n) {
        const uint8_t* p = take(n);
        if (p)
            std::memcpy(dst, p, n);
        else if (n)
            std::memset(dst, 0, n);
        return p != nullptr;
    }
};

// Writer into a fixed range. Writes append at `pos`; one that does not fit is
// dropped whole and latches `overflow`, so nothing is ever written past `cap`.
struct ByteWriter {
    uint8_t* data = nullptr;
    size_t cap = 0;
    size_t pos = 0;
    bool overflow = false;

    ByteWriter() = default;
    ByteWriter(void* d, size_t n) : data(static_cast<uint8_t*>(d)), cap(n) {}

    bool ok() const { return !overflow; }
    size_t room() const { return pos <= cap ? cap - pos : 0; }

    uint8_t* reserve(size_t n) {
        if (overflow || !data || n > room()) {
            overflow = true;
            return nullptr;
        }
        uint8_t* p = data + pos;
        pos += n;
        return p;
    }
    void bytes(const void* src, size_t n) {
        if (uint8_t* p = reserve(n)) std::memcpy(p, src, n);
    }
    void zeros(size_t n) {
        if (uint8_t* p = reserve(n)) std::memset(p, 0, n);
    }
    void u8(uint8_t v) {
        if (uint8_t* p = reserve(1)) p[0] = v;
    }
    // Low n bytes of v, big-endian.
    void be(uint64_t v, unsigned n) {
        if (uint8_t* p = reserve(n))
            for (unsigned i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    }
    // Fixed-width integer in the given byte order.
    template <typename T>
    void word(T v, std::endian order) {
        if (uint8_t* p = reserve(sizeof(T))) {
            const T w = byte_order(v, order);
            std::memcpy(p, &w, sizeof w);
        }
    }
    void be16(uint16_t v) { word(v, std::endian::big); }
    void be24(uint32_t v) { be(v, 3); }
    void be32(uint32_t v) { word(v, std::endian::big); }
    void be64(uint64_t v) { word(v, std::endian::big); }
    void befloat(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        be32(u);
    }
    void bedouble(double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        be64(u);
    }
    // Low n bytes of v, little-endian.
    void le(uint64_t v, unsigned n) {
        if (uint8_t* p = reserve(n))
            for (unsigned i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void le16(uint16_t v) { word(v, std::endian::little); }
    void le32(uint32_t v) { word(v, std::endian::little); }
    void le64(uint64_t v) { word(v, std::endian::little); }
    void lefloat(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        le32(u);
    }
    void ledouble(double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        le64(u);
    }
};

}  // namespace g17
