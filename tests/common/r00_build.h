// Builders of R00 files for tests: the ident block, the receiver header, the
// 32 ephemeris blocks, the ionosphere/UTC block and framed raw records with
// their byte sums.
#pragma once

#include <array>
#include <cstdint>
#include <string>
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
// The raw records of the shipped sample: station text, receiver identity,
// week, message records, ephemerides, ION/UTC, three measurement epochs with
// records 7 and positions, an event marker, tracking and best fixes.
std::vector<Bytes> sample_records();
// The file shipped as samples/sample.r00.
Bytes sample_r00();

void put_be_double(Bytes& out, double v);

// --- raw record builders (whole frames with their sums) ---------------------

// One satellite block of a raw record 17: 20 bytes, 27 or 29 more with the
// second-frequency part (flags1 bit 0; bit 5 the fine form with the range difference).
struct RawSat {
    uint8_t sv = 1, flags1 = 0, flags2 = 0, elevation = 30, azimuth_half = 60, snr = 180;
    uint32_t range = 0;    // ·2^-7 m
    int64_t phase = 0;     // 48-bit, ·2^-15 cycles
    int32_t doppler = 0;   // 24-bit, ·2^-6 Hz
    int8_t d40 = 0;        // ·2^-7
    uint8_t snr2 = 0;
    int64_t phase2 = 0;
    int16_t range_diff = 0;  // ·2^-8 m, fine form only
};
// A measurement part: 17, or 117 when it does not fit a one-byte length.
// `expanded` lays every second-frequency block out in 29 bytes, as the
// compressed-record expander rebuilds it.
Bytes raw17_record(uint32_t time_ms, int32_t clock, const std::vector<RawSat>& sats, bool more = false,
                   bool expanded = false);
// Record 102 part: n satellites with recognisable doubles.
Bytes raw102_record(uint32_t time_ms, const std::vector<uint8_t>& svs, bool more = false);
// Record 7 of the 51-, 61- or 73-byte form.
Bytes raw7_record(uint8_t sub, uint8_t form, uint32_t time_ms, int32_t clock, uint8_t sv, uint32_t third = 0,
                  uint8_t flags = 0);
// Positions 10 and 11: n = pairs.size() / 2 (type 10 always has 4 pairs).
Bytes raw_pos_record(uint8_t type, int32_t lat, int32_t lon, uint32_t time_ms, const Bytes& pairs, bool fine = false,
                     int8_t fine_lat = 0, int8_t fine_lon = 0);
Bytes raw3_record(uint8_t sv, double first);  // doubles first, first + 1, ...
Bytes raw21_record(uint8_t sv, uint32_t status);
Bytes raw15_record(double first, uint32_t reference_time);
// Message part 1 (4 with 16-bit, 22 with 32-bit counters).
struct RawMessage {
    double lat = 0.25, lon = -0.5, height = 100.5, antenna = 1.5;
    uint16_t session[4] = {100, 200, 300, 400};
    uint32_t counter = 7;  // every counter
    uint16_t interval = 10;
    uint32_t antenna_serial = 1234, receiver_serial = 5678;
    uint16_t np = 540, sp = 312;
};
Bytes raw_message_record(uint8_t type, uint8_t n, const RawMessage& m);
Bytes raw_message2_record(uint8_t type, uint8_t first, uint8_t last, const std::string& text);
Bytes raw_best_fix_record(uint8_t type, double first, uint32_t count3d, uint32_t count2d);
// The same with the 12 values given: best 3D latitude, longitude (semicircles),
// height, PDOP; best 2D latitude, longitude, PDOP; mean 3D latitude,
// longitude, height; mean 2D latitude, longitude.
Bytes raw_best_fix_record(uint8_t type, const std::array<double, 12>& values, uint32_t count3d, uint32_t count2d);
Bytes raw14_record(uint8_t channel, const std::array<uint32_t, 6>& counters);
Bytes raw16_record(uint8_t sub, const std::string& text);
// Event marker (sub-types 0, 2, 4): week, time of week (ms), a counter.
Bytes raw19_event(uint8_t sub, uint16_t week, uint32_t time_ms, uint16_t count);
Bytes raw12_record(uint8_t rx_type, uint16_t week, uint8_t n);
Bytes raw30_record(uint8_t sub, const std::vector<Bytes>& elements);
Bytes raw31_record(uint16_t total, bool more, const Bytes& data);

}  // namespace g17test
