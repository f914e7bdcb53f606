// Builders of R00 files for tests: the ident block, the receiver header, the
// 32 ephemeris blocks, the ionosphere/UTC block and framed raw records with
// their byte sums.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/frame_build.h"
#include "common/test_util.h"

namespace g17test {

struct R00Header {
    int16_t rxType = 30;
    int16_t npVersion = 540;
    int16_t spVersion = 312;
};

// One 333-byte ephemeris block: 40 doubles (big-endian) and 13 bytes.
struct R00EphBlock {
    std::array<double, 40> d{};
    std::array<uint8_t, 13> tail{};
};

// The 117-byte ionosphere/UTC block: 14 doubles (big-endian) and 5 bytes.
struct R00IonBlock {
    std::array<double, 14> d{};
    std::array<uint8_t, 5> tail{};
};

// A raw record frame: STX, length low byte, type, payload, 16-bit sum, ETX.
// The length gains 256 for types 74, 75 and 117; other types must fit 255.
Bytes r00_record(uint8_t type, const Bytes& payload);

// A whole R00 file; empty blocks are written as zeros.
Bytes r00_file(const R00Header& header, const std::vector<R00EphBlock>& eph, const R00IonBlock& ion,
               const std::vector<Bytes>& records);

// Offset of the first raw record in an R00 file.
constexpr size_t R00_RECORDS_OFFSET = 22 + 17 + 32 * 333 + 117;

// Ephemeris and ion/UTC blocks with distinct, recognisable values.
std::vector<R00EphBlock> sample_eph_blocks();
R00IonBlock sample_ion_block();
// The file shipped as samples/sample.r00.
Bytes sample_r00();

void put_be_double(Bytes& out, double v);

}  // namespace g17test
