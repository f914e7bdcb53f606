// Record sets of the end-to-end T0x fixtures: a T00 opening, a receiver
// identity, an event, and epochs of every measurement and position kind.
#pragma once

#include <vector>

#include "common/test_util.h"

namespace g17test {

// The record 30 of sub-type 0 that opens a T00 file (and tells it apart).
Bytes t00_opening_record();
// Record 30 of sub-type 1: receiver serial number and type, then the serial as text.
Bytes rec30_identity();
// Record 19 of event sub-type 9: count and a 4-byte time.
Bytes rec19_event();
// Plain records of every measurement and position kind (11, 17, 27, 29, 25,
// 40), in epochs, behind the opening record and an event.
std::vector<Bytes> plain_records(int epochs);

}  // namespace g17test
