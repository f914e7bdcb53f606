#include "common/r00_build.h"

#include <cstring>
#include <stdexcept>

namespace g17test {

void put_be_double(Bytes& out, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    put_be(out, u, 8);
}

Bytes r00_record(uint8_t type, const Bytes& payload)
{
    const size_t len = payload.size() + 6;
    const bool long_type = type == 74 || type == 75 || type == 117;
    if (long_type ? (len < 256 || len > 511) : len > 255) throw std::length_error("raw record length");
    Bytes r{0x02, static_cast<uint8_t>(len & 0xFF), type};
    r.insert(r.end(), payload.begin(), payload.end());
    put_be(r, frame_sum(r.data(), r.size()), 2);
    r.push_back(0x03);
    return r;
}

Bytes r00_file(const R00Header& header, const std::vector<R00EphBlock>& eph, const R00IonBlock& ion,
               const std::vector<Bytes>& records)
{
    Bytes f(22, 0);
    const char magic[] = "KVD RAW DATA IMAGE";
    std::memcpy(f.data() + 2, magic, sizeof magic);
    for (int16_t v : {header.rxType, header.npVersion, header.spVersion}) {
        f.push_back(static_cast<uint8_t>(v & 0xFF));
        f.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    f.resize(22 + 17, 0);
    for (size_t sv = 0; sv < 32; ++sv) {
        R00EphBlock b = sv < eph.size() ? eph[sv] : R00EphBlock{};
        for (double d : b.d) put_be_double(f, d);
        f.insert(f.end(), b.tail.begin(), b.tail.end());
    }
    for (double d : ion.d) put_be_double(f, d);
    f.insert(f.end(), ion.tail.begin(), ion.tail.end());
    for (const Bytes& r : records) f.insert(f.end(), r.begin(), r.end());
    return f;
}

std::vector<R00EphBlock> sample_eph_blocks()
{
    std::vector<R00EphBlock> blocks(32);
    for (int sv = 1; sv <= 32; ++sv) {
        R00EphBlock& b = blocks[sv - 1];
        if (sv % 3 == 0) continue;  // some satellites without ephemeris
        for (int i = 0; i < 40; ++i) b.d[i] = sv * 1000.0 + i + 0.25;
        b.d[25] = 2345;         // almanac week
        b.d[26] = 61440.0 * sv; // almanac time
        for (int i = 0; i < 13; ++i) b.tail[i] = static_cast<uint8_t>(sv + i);
    }
    return blocks;
}

R00IonBlock sample_ion_block()
{
    R00IonBlock ion;
    for (int i = 0; i < 14; ++i) ion.d[i] = 1.0e-8 * (i + 1);
    ion.d[11] = 2345;    // a week
    ion.d[12] = 18;      // leap seconds
    ion.d[13] = 405504;  // reference time: valid when above 0
    ion.tail = {1, 2, 3, 4, 5};
    return ion;
}

Bytes sample_r00()
{
    R00Header h;
    return r00_file(h, sample_eph_blocks(), sample_ion_block(), {});
}

}  // namespace g17test
