// Seeded generator of plain record-27 epoch sequences: several systems, up to
// 88 satellites and 6 signals each, ranges and phases that move together,
// cycle slips, rising and setting satellites, clock jumps, time going back
// and long gaps. Every record it returns is a checked plain record 27 of at
// most 4,096 bytes.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace g17test {

struct Rec27GenOptions {
    uint32_t intervalMs = 1000;  // usual step between epochs
    uint32_t firstMs = 345600000;  // time of week of the first epoch (week 2200)
    int maxSats = 40;            // satellites in view at most (up to 88)
    int maxSignals = 4;          // signals per satellite at most (up to 6)
    bool extensions = true;      // F2/F3 bytes, Doppler, satellite extension bytes
    bool clockBlock = true;      // inter-system clock-offset block on some epochs
    bool events = true;          // gaps of 600 s, time going back, clock jumps
    // A receiver's view instead of random signals: GPS, GLONASS, Galileo,
    // BeiDou (ICD numbers) and QZSS satellites with distinct numbers, each
    // with dual- or triple-frequency signals of a fixed plan, phases valid;
    // with events, slips also set the cycle-slip flag, GPS L2 changes its
    // tracking type now and then, and satellites rise and set.
    bool receiver = false;
    bool tripleFrequency = false;  // receiver view: three signals on every satellite
    // Receiver view: each phase starts within 100 cycles of its range, as a
    // receiver sets it at lock, instead of up to a million cycles away, and
    // is marked usable (flag bits 0 and 5) as well as valid (bit 5).
    bool lockedPhases = false;
    // Receiver view: every signal records its Doppler (flags-1 bit 2), not
    // only some; each is the satellite's range rate over the wavelength, in
    // whole steps of the field (2^-8 Hz), so a 4-byte float holds it exactly.
    bool everyDoppler = false;
};

class Rec27Gen {
public:
    Rec27Gen(uint64_t seed, const Rec27GenOptions& options);
    // The next epoch's plain record; *timeMs receives its time of week.
    std::vector<uint8_t> next(uint32_t* timeMs);

private:
    struct Signal {
        uint8_t type, tracking;
        uint16_t cn0;
        double offset;      // metres from the first signal's range
        int64_t ambiguity;  // whole cycles
        uint8_t slip, f1, f2, f3;
        bool wideOffset;
    };
    struct Sat {
        uint8_t id, sys, antenna;
        int8_t channel;
        int8_t elevation;
        uint8_t azimuth, flags, ext;
        uint8_t ext3[3];
        double range, rate;  // metres, metres per second
        std::vector<Signal> sig;
    };
    Sat make_sat();
    Sat make_receiver_sat();
    Signal make_signal(const Sat& sat, size_t index);
    void step_events();
    std::vector<uint8_t> build();

    std::mt19937_64 rng_;
    Rec27GenOptions opt_;
    std::vector<Sat> sats_;
    uint16_t week_ = 2200;
    uint32_t tow_ = 0;  // time of week of the epoch to build, ms
    int32_t clock_ = 0;  // ms * 2^19
    int32_t drift_ = 0;
    uint8_t extra_ = 0;
    bool useDrift_ = true;
    bool useExtra_ = false;
    int64_t clockValues_[5] = {};
    int clockEntries_ = 0;
};

}  // namespace g17test
