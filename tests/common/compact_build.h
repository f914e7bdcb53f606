// Compressed twins of plain T01 records, each kind through its codec: records
// 11, 17 (first generation), 25, 27, 29 and 40; other records stay as they are.
#pragma once

#include <cstdint>
#include <vector>

namespace g17test {

std::vector<std::vector<uint8_t>> compact_records(const std::vector<std::vector<uint8_t>>& plain);

}  // namespace g17test
