// Seeded generator of plain T01 records 11: a position run with a steady
// velocity and noise, satellite counts that grow and shrink, second-list
// changes, fine bytes switching on and off, and now and then records that
// type 54 cannot carry (a first list of satellite numbers, more than 31
// changed slots, a stray byte before the sum).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace g17test {

struct Rec11Gen {
    explicit Rec11Gen(uint32_t seed);
    std::vector<uint8_t> next();

    std::mt19937 rng;
    int64_t value[10];     // the ten fixed fields
    int64_t velocity[10];
    uint8_t flags = 0;     // byte 41
    unsigned n = 8;
    uint8_t list2[88] = {};
    bool fine = false;
};

}  // namespace g17test
