// The sample T02 file that the repository ships (samples/sample.t02): a
// receiver's minute of compact records 27 (GPS, GLONASS, Galileo, BeiDou and
// QZSS, two or three signals each), a compact record 29 position each epoch, and the
// broadcast ephemerides of every system with the GPS ionosphere/UTC record,
// in kind-5 packets.
#pragma once

#include <cstdint>
#include <vector>

namespace g17test {

std::vector<uint8_t> sample_t02();

}  // namespace g17test
