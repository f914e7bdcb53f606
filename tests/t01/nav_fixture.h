// Test support of the navigation reader tests: record and expected-DAT
// builders, and a T01 state whose DAT slots are separate heap blocks of their
// exact sizes (so that a write past a DAT record is an address-sanitizer report).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/frame_build.h"
#include "t01/dat_records.h"
#include "t01/t01_expand.h"
#include "t01/t01_nav_readers.h"

namespace navtest {

using Bytes = std::vector<uint8_t>;

// A T01 record under construction: STX, length, type, fourth byte, payload.
struct Rec {
    Bytes b;
    Rec(uint8_t type, uint8_t fourth) : b{0x02, 0, type, fourth} {}
    explicit Rec(uint8_t type) : b{0x02, 0, type} {}  // payload from byte 3
    Rec& u1(uint8_t v) { b.push_back(v); return *this; }
    Rec& u2(uint16_t v) { g17test::put_be(b, v, 2); return *this; }
    Rec& u4(uint32_t v) { g17test::put_be(b, v, 4); return *this; }
    Rec& f4(float v) { uint32_t u; std::memcpy(&u, &v, 4); return u4(u); }
    Rec& f8(double v) { uint64_t u; std::memcpy(&u, &v, 8); g17test::put_be(b, u, 8); return *this; }
    Rec& bytes(const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
    Rec& fill(size_t n, uint8_t first) { for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(first + i)); return *this; }
    // The framed record; the long form keeps the length's high byte in byte 3.
    Bytes seal(bool long_length = false) const
    {
        Bytes body = b;
        size_t len = body.size() + 3;
        if (long_length && body.size() > 3) body[3] = static_cast<uint8_t>(len >> 8);
        Bytes out = g17test::seal_frame(body);
        return out;
    }
};

// An expected DAT record body: little-endian values at given offsets.
struct Dat {
    Bytes b;
    explicit Dat(size_t n) : b(n, 0) {}
    Dat& u1(size_t at, uint8_t v) { b.at(at) = v; return *this; }
    Dat& le(size_t at, uint64_t v, unsigned n) { for (unsigned i = 0; i < n; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i)); return *this; }
    Dat& u2(size_t at, uint16_t v) { return le(at, v, 2); }
    Dat& u4(size_t at, uint32_t v) { return le(at, v, 4); }
    Dat& f4(size_t at, float v) { uint32_t u; std::memcpy(&u, &v, 4); return le(at, u, 4); }
    Dat& f8(size_t at, double v) { uint64_t u; std::memcpy(&u, &v, 8); return le(at, u, 8); }
    Dat& bytes(size_t at, const Bytes& v) { for (size_t i = 0; i < v.size(); ++i) b.at(at + i) = v[i]; return *this; }
    Dat& fill(size_t at, size_t n, uint8_t first) { for (size_t i = 0; i < n; ++i) b.at(at + i) = static_cast<uint8_t>(first + i); return *this; }
};

inline Bytes seq(size_t n, uint8_t first) { Bytes v(n); for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i); return v; }

// Size of the in-memory DAT record of a DAT type.
size_t dat_size(int type);

// A zeroed T01 state with every DAT slot of these readers filled.
struct NavState {
    std::unique_ptr<t01_expand_t> st;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    NavState();
    uint8_t* body(int type) { return static_cast<uint8_t*>(st->datSlots[dat_slot_of(type)]); }
    const dat_header_t& header() const { return *static_cast<const dat_header_t*>(st->datSlots[SLOT_HEADER]); }
    Bytes body_copy(int type) { return Bytes(body(type), body(type) + dat_size(type)); }
};

// Runs the reader of the record's type on a buffer holding exactly `rec`.
int read_record(NavState& s, const Bytes& rec);

}  // namespace navtest
