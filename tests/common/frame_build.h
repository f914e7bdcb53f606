// Builds complete T01 record frames for tests: sets the length byte, appends
// the 16-bit byte sum and ETX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace g17test {

// `body` holds STX, a length placeholder, the type and the payload; returns
// the frame with its length, byte sum and ETX.
std::vector<uint8_t> seal_frame(std::vector<uint8_t> body);

// The 16-bit byte sum of the first n bytes.
uint16_t frame_sum(const uint8_t* p, size_t n);

// Writes the byte sum of the bytes before the last `trailer` bytes of `rec`
// into the first two of them, big-endian (trailer 3: a plain record's sum and
// ETX; 2: the sum that closes a compact record).
void put_frame_sum(std::vector<uint8_t>& rec, size_t trailer = 3);

// A record with a 16-bit length (low byte at 1, high byte at 3) that ends with
// its sum and ETX: sets the length from its size, then the sum.
void seal_long_frame(std::vector<uint8_t>& rec);

// Appends v as n big-endian bytes.
void put_be(std::vector<uint8_t>& b, uint64_t v, unsigned n);

}  // namespace g17test
