// Record sets of the T0x end-to-end tests: plain records of every
// measurement and position kind in epochs, and their compact twins.
#pragma once

#include <vector>

#include "common/t0x_build.h"

namespace g17test {

// The record 30 of sub-type 0 that opens a T00 file (and tells it apart).
Bytes t00_opening_record();
// Record 19 of event sub-type 9: count and a 4-byte time.
Bytes rec19_event();
// The opening record and an event, then per epoch records 11, 17 (when the
// generator gives one), 27, 29, 25 and 40 from the seeded generators.
std::vector<Bytes> plain_records(int epochs);
// Compressed twins of plain records, each kind through its codec (records
// 25 and 40 stay plain when their codec refuses them; other types as they are).
std::vector<Bytes> compact_records(const std::vector<Bytes>& plain);

}  // namespace g17test
