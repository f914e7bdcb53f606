// Cycle-slip memory of the RINEX observation output: per satellite position
// and signal slot, the slip counter of the last epoch and a pending mark, so
// that a slip seen in an epoch that is not written marks the next written one.
//
// Protocol, per epoch: the writer fills current.sat[pos] (number, system,
// antenna) for the satellites it enters, calls propSlip (or propSlip_helper)
// once per signal, and at the end of the epoch copies `current` into
// `previous`. Both blocks start as 0xFF bytes (counters -1: none).
#pragma once

#include <cstdint>

#include "t01/r27_state.h"

inline constexpr int SLIP_MAX_SATS = 88;
inline constexpr int SLIP_MAX_SIGNALS = 6;

#pragma pack(push, 1)
struct t01_slip_signal_t {
    int16_t count;  // slip counter of the signal, -1 none
    uint8_t mark;   // 1: a slip waits for the next written epoch
    uint8_t band;
    uint8_t track;  // tracking type
};
struct t01_slip_sat_t {
    uint8_t number, system, antenna;
    t01_slip_signal_t sig[SLIP_MAX_SIGNALS];
};
struct t01_slip_block_t {
    t01_slip_sat_t sat[SLIP_MAX_SATS];
};
#pragma pack(pop)
static_assert(sizeof(t01_slip_block_t) == 2904);

struct t01_slip_memory_t {
    t01_slip_block_t current;
    t01_slip_block_t previous;
};

// Notes one signal of the current epoch at (satPos, signalIndex). A slip is
// marked when the satellite is new, the slip bit is set, or the counter
// differs from the previous epoch's for the same band and tracking type at
// prevPos (no such signal counts as a differing counter); a mark of that
// previous signal carries over. Returns 1 and clears the mark when a mark is
// pending and `written` is 1, else 0. Positions outside the blocks return 0.
int propSlip_helper(uint8_t band, uint8_t trackType, int16_t slipCount, uint8_t slipBit, uint8_t newSat, int satPos,
                    int signalIndex, int prevPos, uint8_t written, t01_slip_memory_t* state);
// The same for one record-27 signal block: its band, tracking type, slip
// counter and cycle-slip flag (flags bit 3).
int propSlip(const r27_signal_t* signal, uint8_t newSat, int satPos, int signalIndex, int prevPos, uint8_t written,
             t01_slip_memory_t* state);
