// Independent DAT file walker for tests: checks that every record starts with
// 0x74, that its header length (16-bit for the long types) covers at least
// the header, and that the records chain exactly to the end of the data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace g17test {

struct DatRecord {
    size_t offset;   // of the header in the file
    uint8_t type;
    uint8_t sub;     // header byte 2 (0 for the 16-bit-length types)
    size_t length;   // whole record, header included
    std::vector<uint8_t> bytes;  // the whole record
};

struct DatWalk {
    bool ok = true;
    std::string error;  // what stopped the walk
    std::vector<DatRecord> records;
};

bool dat_type_has_16bit_length(uint8_t type);
DatWalk walk_dat(const std::vector<uint8_t>& data);
DatWalk walk_dat_file(const std::string& path);

}  // namespace g17test
