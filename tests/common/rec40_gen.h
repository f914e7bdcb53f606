// Seeded generator of plain T01 records 40: a steady run of one-second epochs
// in milliseconds that crosses the end of the week, a set of ascending ids
// whose values drift by small steps and jump now and then, ids joining the
// set; optionally ids leaving it, records with byte 3 other than 1 and lists
// out of order.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace g17test {

struct Rec40Gen {
    struct Options {
        unsigned drop_percent = 0;      // an id leaves the set
        unsigned odd_head_percent = 0;  // byte 3 other than 1
        unsigned unsorted_percent = 0;  // the list out of id order
    };
    Rec40Gen(uint32_t seed, Options options);
    explicit Rec40Gen(uint32_t seed) : Rec40Gen(seed, Options{}) {}
    std::vector<uint8_t> next();

    // One plain record 40 of the given content.
    static std::vector<uint8_t> make(uint8_t head, uint16_t week, uint32_t time,
                                     const std::vector<std::pair<uint8_t, uint16_t>>& entries);

    std::mt19937 rng;
    Options opt;
    uint16_t week = 1999;
    uint32_t time;                   // ms of the week
    std::map<uint8_t, uint16_t> ids;  // id -> value
};

}  // namespace g17test
