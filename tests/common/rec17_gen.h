// Plain record 17 builder and a seeded generator of epoch sequences: satellites
// rising and setting, list reordering, range and phase dynamics with cycle
// slips, Doppler, elevation/azimuth/SNR walks (SNR 0 included), L2 on and off
// and a mix of cflags bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "common/test_util.h"
#include "t01/r17_common.h"

namespace g17test {

struct Rec17Sv {
    uint8_t id = 0;
    uint8_t cflags1 = 0;  // bit 0: the L2 part follows
    uint8_t cflags2 = 0;
    uint8_t el = 0, az = 0, snr = 0;
    uint32_t l1_range = 0;
    uint64_t l1_phase = 0;  // low 48 bits used
    uint32_t doppler = 0;   // low 24 bits used
    uint8_t reserved = 0;   // block byte +19
    uint8_t l2_snr = 0;
    uint64_t l2_phase = 0;  // low 48 bits used
    uint16_t l2_range = 0;
};

struct Rec17Epoch {
    uint32_t time = 0;
    uint32_t clock = 0;  // low 24 bits used
    std::vector<Rec17Sv> svs;
};

// Length of the plain record: 13 plus 20 or 29 per satellite.
size_t rec17_length(const Rec17Epoch& e);
// The plain record (type 17, or 117 from 256 bytes) with its byte sum and ETX.
Bytes build_rec17(const Rec17Epoch& e);

struct Rec17GenOptions {
    uint32_t seed = 1;
    unsigned max_svs = 12;          // satellites in one record at most
    unsigned max_length = 511;      // satellites are left out beyond this length
    bool l2 = true;                 // satellites may carry L2
    bool mode3_flags_only = false;  // only cflags that flags mode 3 rebuilds
    unsigned reorder_percent = 10;  // chance per epoch that the list order changes
    unsigned slip_percent = 3;      // chance per satellite and epoch of a phase slip
    bool reserved_bytes = false;    // block byte +19 takes random values (else 0)
};

// Produces one epoch after another from a fixed seed.
class Rec17Generator {
public:
    explicit Rec17Generator(const Rec17GenOptions& options);
    Rec17Epoch next();

private:
    struct Track {
        bool up = false;
        Rec17Sv sv;
        int32_t range_rate = 0;
        int64_t phase_rate = 0;
        int64_t l2_phase_rate = 0;
    };
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(rng_() % n) : 0; }
    bool chance(unsigned percent) { return below(100) < percent; }
    void rise(Track& t, uint8_t id);
    void step(Track& t);
    void pick_flags(Track& t);

    Rec17GenOptions opt_;
    std::mt19937 rng_;
    uint32_t time_ = 0;
    uint32_t clock_ = 0;
    std::vector<Track> tracks_;    // index id - 1
    std::vector<uint8_t> order_;   // ids of the satellites up, in list order
};

// A codec state on the heap (the states are large), reset on construction;
// bytes() is its image, for checking that a call left it alone.
struct R17State {
    std::unique_ptr<t01_r17_state_t> s = std::make_unique<t01_r17_state_t>();
    R17State() { r17_state_init(s.get()); }
    t01_r17_state_t* operator->() { return s.get(); }
    t01_r17_state_t* get() { return s.get(); }
    Bytes bytes() const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(s.get());
        return Bytes(p, p + sizeof *s);
    }
};

// A first-generation compressed record (type 66) carrying a list of `count`
// satellites (ids 1 to count) whose fields all come from the state: flags
// mode 1, eas 0, L1 range difference 0; carried sum 0 and ETX.
Bytes rec17_list_only(unsigned count);

// A whole sequence of plain records.
std::vector<Bytes> generate_rec17_sequence(const Rec17GenOptions& options, size_t epochs);

}  // namespace g17test
