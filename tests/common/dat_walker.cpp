/*
 * Splits DAT data into records by following the header lengths, and stops at the first header that
 * does not fit. Records found before the fault stay in the result beside the error text.
 */
#include "common/dat_walker.h"

#include "common/test_util.h"

namespace g17test {

bool dat_type_has_16bit_length(uint8_t type)
{
    switch (type) {
    case 12: case 17: case 27: case 29: case 98: case 99: case 102: return true;
    default: return false;
    }
}

DatWalk walk_dat(const std::vector<uint8_t>& data)
{
    DatWalk w;
    size_t pos = 0;
    while (pos < data.size()) {
        if (data.size() - pos < 4) {
            w.ok = false;
            w.error = "truncated header at " + std::to_string(pos);
            return w;
        }
        if (data[pos] != 0x74) {
            w.ok = false;
            w.error = "no 0x74 at " + std::to_string(pos);
            return w;
        }
        uint8_t type = data[pos + 3];
        bool wide = dat_type_has_16bit_length(type);
        // For the wide types header byte 2 is the high length byte: 0x74, 0x2C, 0x01, 27 means 300
        // bytes.
        size_t len = data[pos + 1] | (wide ? data[pos + 2] << 8 : 0);
        // The lower bound also keeps the loop moving, since a zero length would never advance pos.
        if (len < 4 || len > data.size() - pos) {
            w.ok = false;
            w.error = "bad length " + std::to_string(len) + " of type " + std::to_string(type) + " at " +
                      std::to_string(pos);
            return w;
        }
        DatRecord r{pos, type, wide ? uint8_t{0} : data[pos + 2], len,
                    std::vector<uint8_t>(data.begin() + static_cast<long>(pos),
                                         data.begin() + static_cast<long>(pos + len))};
        w.records.push_back(std::move(r));
        pos += len;
    }
    return w;
}

DatWalk walk_dat_file(const std::string& path) { return walk_dat(read_file(path)); }

}  // namespace g17test
