// Seeded generator of plain T01 records 25: SBAS blocks drawn again and again
// from a pool per message type (wider than a ring, so old blocks age out),
// sub-types 0 and 2 with 28- and 32-byte blocks, times that step by seconds,
// jump beyond a reference's reach now and then and cross the end of the week,
// message type 63 (never compressed) and now and then a stray byte before
// the sum.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace g17test {

struct Rec25Gen {
    // `start_time` in seconds of the week; start near 604,800 to cross a week.
    // `jump_percent`: how often the time jumps beyond a reference's reach.
    Rec25Gen(uint32_t seed, uint32_t start_time = 0, uint16_t start_week = 2000, unsigned jump_percent = 3);
    std::vector<uint8_t> next();

    // One plain record 25 of the given content.
    static std::vector<uint8_t> make(uint8_t subtype, uint32_t time, uint16_t week, uint8_t byte10,
                                     uint8_t extra, const uint8_t* block, size_t block_len);

    std::mt19937 rng;
    uint32_t time;
    uint16_t week;
    unsigned jump_percent;
    std::vector<std::array<uint8_t, 32>> pool;  // candidate blocks
};

}  // namespace g17test
