// The sample T02 file that the repository ships (samples/sample.t02): a
// receiver's minute of compact records 27 (GPS, GLONASS, Galileo, BeiDou and
// QZSS, two or three signals each, usable phases within 100 cycles of their
// ranges, a Doppler on every signal), a compact record 29 position each epoch, the broadcast ephemerides
// of every system, and ahead of the first epoch the GPS ionosphere/UTC record
// marked valid, in kind-5 packets.
#pragma once

#include <cstdint>
#include <vector>

namespace g17test {

std::vector<uint8_t> sample_t02();

}  // namespace g17test
