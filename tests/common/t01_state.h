// Test helpers for the T01 record readers: a t01_expand_t with its DAT
// records allocated, record frames in a t01_record_buf_t, and a builder of
// little-endian DAT images to compare against.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/frame_build.h"
#include "t01/bytes.h"
#include "t01/t01_expand.h"

namespace g17test {

// A zeroed, initialised t01_expand_t whose DAT slots of the measurement,
// position and auxiliary types are allocated.
struct T01State {
    t01_expand_t* s;
    T01State()
    {
        s = static_cast<t01_expand_t*>(std::calloc(1, sizeof(t01_expand_t)));
        initT01ExpandState(s);
        for (int type : {5, 11, 12, 17, 25, 27, 29, 40}) s->datSlots[dat_slot_of(type)] = std::calloc(1, 20000);
        s->datSlots[SLOT_HEADER] = std::calloc(1, sizeof(dat_header_t));
    }
    ~T01State()
    {
        for (void* p : s->datSlots) std::free(p);
        std::free(s);
    }
    T01State(const T01State&) = delete;
    T01State& operator=(const T01State&) = delete;
    template <class T> T* rec(int type) { return static_cast<T*>(s->datSlots[dat_slot_of(type)]); }
    const uint8_t* bytes(int type) { return static_cast<const uint8_t*>(s->datSlots[dat_slot_of(type)]); }
    const dat_header_t& header() { return *static_cast<const dat_header_t*>(s->datSlots[SLOT_HEADER]); }
    std::vector<uint8_t> header_bytes()
    {
        const auto* h = static_cast<const uint8_t*>(s->datSlots[SLOT_HEADER]);
        return {h, h + 4};
    }
};

// Builder of a T01 record: STX, length, type, then fields big-endian.
struct RecordBuilder {
    std::vector<uint8_t> b;
    explicit RecordBuilder(uint8_t type) : b{0x02, 0, type} {}
    RecordBuilder& u(uint64_t v, unsigned n)
    {
        put_be(b, v, n);
        return *this;
    }
    RecordBuilder& s(int64_t v, unsigned n) { return u(static_cast<uint64_t>(v), n); }
    RecordBuilder& bytes(const std::vector<uint8_t>& v)
    {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    // Sealed frame; `long_length` puts the length's high byte into byte 3.
    std::vector<uint8_t> seal(bool long_length = false) const
    {
        std::vector<uint8_t> f = b;
        if (long_length) f[3] = static_cast<uint8_t>((f.size() + 3) >> 8);
        return seal_frame(f);
    }
};

inline t01_record_buf_t* to_record(t01_record_buf_t* r, const std::vector<uint8_t>& frame)
{
    std::memset(r, 0, sizeof *r);
    std::memcpy(r->buf, frame.data(), frame.size() < sizeof r->buf ? frame.size() : sizeof r->buf);
    r->count = static_cast<uint16_t>(frame.size());
    return r;
}

// Little-endian image of an expected DAT record body.
struct Img {
    std::vector<uint8_t> b;
    explicit Img(size_t n) : b(n) {}
    Img& u1(size_t o, uint8_t v)
    {
        b.at(o) = v;
        return *this;
    }
    Img& u2(size_t o, uint16_t v) { return put(o, v, 2); }
    Img& u4(size_t o, uint32_t v) { return put(o, v, 4); }
    Img& r8(size_t o, double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        return put(o, u, 8);
    }
    Img& r4(size_t o, float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return put(o, u, 4);
    }
    Img& raw(size_t o, const std::vector<uint8_t>& v)
    {
        for (size_t i = 0; i < v.size(); ++i) b.at(o + i) = v[i];
        return *this;
    }
    Img& put(size_t o, uint64_t v, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i) b.at(o + i) = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
};

}  // namespace g17test
