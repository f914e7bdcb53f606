// Seeded generator of plain record-29 (position) sequences: a moving
// receiver, satellite lists that grow and shrink (by small steps and large
// ones), solution types that come and go, clock blocks of length 9, 10 and
// 12 (with the extension), inter-system clock offsets, and time jumps.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace g17test {

struct Rec29GenOptions {
    uint32_t intervalMs = 1000;
    int maxSats = 30;          // list entries at most (up to 88)
    bool clockExtension = true;  // some clock blocks carry the 2-byte extension
    bool shortClock = true;      // some clock blocks have length 9 (no byte 103)
    bool events = true;
};

class Rec29Gen {
public:
    Rec29Gen(uint64_t seed, const Rec29GenOptions& options);
    std::vector<uint8_t> next();

private:
    void step();
    std::mt19937_64 rng_;
    Rec29GenOptions opt_;
    uint16_t week_ = 2100;
    uint32_t tow_ = 604700000;
    int64_t lat_ = 0, lon_ = 0;  // scaled
    int32_t height_ = 0, vel_[3] = {}, clock_ = 0, drift_ = 0;
    uint16_t small_[8] = {};
    uint8_t b11_ = 0, b14_ = 0, flags_ = 0x02, b16_ = 0, sol_ = 4, b18_ = 0;
    uint8_t solBytes_[4] = {};
    uint8_t clockKind_ = 10;  // 9, 10 or 12
    uint8_t b103_ = 0;
    int64_t isc_[4] = {};
    int iscEntries_ = 2;
    std::vector<uint8_t> list_;  // 3 bytes per satellite
    int used_ = 0;
};

}  // namespace g17test
