/*
 * Completes record frames by filling in length bytes and a big-endian byte sum, which must come
 * last because it covers the length.
 */
#include "common/frame_build.h"

namespace g17test {

uint16_t frame_sum(const uint8_t* p, size_t n)
{
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return static_cast<uint16_t>(s);
}

void put_frame_sum(std::vector<uint8_t>& rec, size_t trailer)
{
    const size_t n = rec.size() - trailer;
    const uint16_t s = frame_sum(rec.data(), n);
    rec[n] = static_cast<uint8_t>(s >> 8);
    rec[n + 1] = static_cast<uint8_t>(s);
}

void seal_long_frame(std::vector<uint8_t>& rec)
{
    rec[1] = static_cast<uint8_t>(rec.size());
    rec[3] = static_cast<uint8_t>(rec.size() >> 8);
    put_frame_sum(rec);
}

void put_be(std::vector<uint8_t>& b, uint64_t v, unsigned n)
{
    for (unsigned i = n; i-- > 0;) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> seal_frame(std::vector<uint8_t> body)
{
    // Counts the two sum bytes and ETX that are appended below, so a five-byte body gets length 8.
    body[1] = static_cast<uint8_t>(body.size() + 3);
    put_be(body, frame_sum(body.data(), body.size()), 2);
    body.push_back(0x03);
    return body;
}

}  // namespace g17test
