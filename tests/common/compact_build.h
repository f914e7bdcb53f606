// Compressed twins of plain T01 records, each kind through its codec: records
// 11, 17 (first generation), 25, 27, 29 and 40; other records stay as they are.
#pragma once

#include <cstdint>
#include <vector>

namespace g17test {

std::vector<std::vector<uint8_t>> compact_records(const std::vector<std::vector<uint8_t>>& plain);

// Compact records of every compact type (36 to 39, 41, 54 to 57, 66 to 69, 74
// to 77, 84 to 86), `epochs` rounds of each codec's records, each codec fed
// from its own generator and switched among its forms: a stream whose
// decoding depends on every expander. Records 11, 17 and 29 take their key
// form every seventh round; record 27 its full form in the first round, and
// with `fullEvery27` in those rounds too.
std::vector<std::vector<uint8_t>> every_compact_type(int epochs, bool fullEvery27 = false);

}  // namespace g17test
