// Sample T0x record streams shared by the end-to-end tests.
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
// The opening record, an event, then plain records of every measurement and
// position kind (11, 17, 27, 29, 25, 40), in epochs.
std::vector<Bytes> plain_t0x_records(int epochs);
// The same without records 27, which repeat the epochs of records 17: a
// stream that converts without a skipped error.
std::vector<Bytes> clean_t0x_records(int epochs);

}  // namespace g17test
