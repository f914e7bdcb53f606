// Position streams for the position, KML and KMZ output tests: records 29 as
// the compact types a T01 stream carries them in, records 35 of subtype 2,
// spot records (33, sub-type 4) and the ionosphere/UTC record 15.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/t0x_build.h"
#include "convert/convert_buffer.h"
#include "convert/convert_fixture.h"

namespace g17test {

// One position epoch.
struct FixSpec {
    uint16_t week = 2200;
    uint32_t towMs = 100000;
    uint8_t kind = 5;  // position kind: 5 three-dimensional
    uint8_t fixType = 4, subKind = 0;
    double lat = 45.5, lon = -7.25, hgt = 120.5;  // degrees, metres
    double vel[3] = {1.0, 2.0, 0.5};            // north, east, up, m/s
    double hdop = 0.875, vdop = 1.25;
    double sig[3] = {0.02, 0.03, 0.05};         // north, east, up, m
    double sigEN = 0.01;                        // cross term (record 35 only)
    double age = 1.5;                           // correction age, s (fix types 3 to 6)
    // Satellite entries: number, system type, flags (bit 1 used).
    std::vector<std::array<uint8_t, 3>> sats = {{5, 0, 2}, {12, 0, 2}, {3, 2, 2}, {40, 3, 2}, {7, 0, 0}, {33, 1, 2}};
};

// Epochs one second apart from `first`, with the fix types given in turn.
std::vector<FixSpec> fix_run(size_t n, const std::vector<uint8_t>& fixTypes = {4}, FixSpec first = {});

// The plain T01 record 29 of an epoch.
Bytes rec29_frame(const FixSpec& f);
// The epochs as a stream carries them: record 29 through its codec (type 57
// for the first, 56 after).
std::vector<Bytes> compact_positions(const std::vector<FixSpec>& fixes);
// The epochs as records 35 of subtype 2 (the schema record first), one
// master position each with the covariance its FixSpec gives; the pieces carry
// their byte sums.
std::vector<Bytes> sub2_pieces(const std::vector<FixSpec>& fixes);
// Record 33 of sub-type 4: seconds, a 5-byte name, C/N0.
Bytes spot_frame(uint32_t seconds, const std::string& name, float cno);
// Record 15: eleven doubles from `first`, the two UTC offsets, the validity
// count (above 0: UTC parameters the receiver validated), eight bytes (byte 1
// the event week, byte 2 the event day).
Bytes rec15(int16_t offsetBefore, int16_t offsetAfter, uint8_t week, uint8_t day, double first = 1.0,
            uint32_t validity = 7);
// A legacy (Huffman-coded) stream of the frames.
Bytes legacy_stream(const std::vector<Bytes>& frames);

// Everything the output callback receives when the frames are converted as a
// legacy stream into `outputType` and the conversion is closed (no zip
// entries), after `setup` has set the handle's fields. HuffmanInit must have run.
using ConvertSetup = std::function<void(ConvertBuffer*)>;
Bytes convert_positions(uint8_t outputType, const std::vector<Bytes>& frames, const ConvertSetup& setup = {});

}  // namespace g17test
