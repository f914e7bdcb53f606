// Pieces of the RINEX observation writer shared by its files; not an
// interface. The writer works in three steps: the sources (record 27,
// record 35 subtype 9) hand over satellites and signals (rinex_take_signal);
// the epoch's time decides whether it is written, runs the slip memory and
// fills the observation slots (rinex_epoch_end); the text is written plain or
// in Compact RINEX (rinex_write_epoch).
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/rinex_obs.h"

inline bool rinex_v3(const RinexObsState* st) { return st->versionCode >= 300; }
// Letter of a system (0 GPS ... 5 BeiDou), "X" for any other.
char rinex_system_letter(uint8_t system);

// ---- epoch assembly (rinex_obs.cpp)
// Starts an empty epoch.
void rinex_epoch_begin(RinexObsState* st);
// One signal of the satellite `sat` (RINEX number and system). Signals of one
// satellite come together; `source` tells the satellites of a record apart.
void rinex_take_signal(RinexObsState* st, const void* source, RinexSat sat, const RinexSignal& signal);
// Ends the epoch: decimation, slip memory, observation slots, then the text
// (or, in a scan pass, the collected types). Starts the next epoch.
void rinex_epoch_end(RinexObsState* st, uint32_t week, uint32_t towMs, double clockMs);
// Stores one signal of the satellite at `satPos` into the epoch's slots:
// primary rows into the satellite's slots, alternative rows into side slots.
struct RinexSideSlot {
    uint8_t type;
    uint8_t filled;
    RinexObsSlot slot;
};
inline constexpr int RINEX_SIDE_SLOTS = 18;
void getRINEXsubchanObs_helper(RinexObsState* st, int satPos, const RinexSignal& signal, uint8_t slip,
                               RinexSideSlot* side, int* sideCount);

// ---- text (rinex_obs_text.cpp)
// Type lines (with an event line once the header is out), the end of the
// header while it is pending, the epoch line and the observation lines.
void rinex_write_epoch(RinexObsState* st);
// The epoch line's fields up to the satellite count: lead character, year,
// month, day, hour, minute, seconds, epoch flag and count (32 characters in
// version 2, 35 in version 3). Returns the characters written.
size_t rinex_epoch_fields(char* p, char lead, const RinexEpoch& e, bool v3, int flag, int count);
// The epoch line of a RINEX file (plain mode) for the satellites `sats`.
void buildRINEXHeader(RinexObsState* st, const uint8_t* sats, int count);
// A value of thousandths as F14.3 (14 characters).
void rinex_f14_3(char* p, int64_t milli);
// The receiver clock in nanoseconds, rounded half away from zero; false when
// it does not fit F12.9 (RINEX 3: F15.12 with three zeros added).
bool rinex_clock_ns(double clockMs, int64_t* ns);
// The clock as F12.9 (12 characters) with "-0." written " -.".
void rinex_clock_text(char* p, int64_t ns);
// Satellite name: letter and number, the number zero-padded in version 3
// ("G01") and blank-padded in version 2 ("G 1"). 3 characters.
void rinex_sat_name(char* p, const RinexSat& s, bool v3);

// A line built in place and appended without its trailing blanks and with a
// newline; `text` has room for the longest line of the writer.
struct RinexLine {
    char buf[2 + 2 * RINEX_OBS_TYPES * 16];  // buf[0] stays before the line
    char* text = buf + 1;
    size_t n = 0;
    char* at() { return text + n; }
    void put(char c) { text[n++] = c; }
    void put(const char* s, size_t len);
    void blanks(size_t len);
    // Appends the line to `out` and empties it.
    void flush(ConvertOut* out);
};

// ---- Compact RINEX (rinex_obs_crx.cpp)
// Forgets every arc, the last epoch line and satellite list, and the clock.
void rinex_crx_reset(RinexObsWriter* w);
// Epoch line, clock line and observation lines of the satellites `sats`.
void rinex_crx_epoch(RinexObsState* st, const uint8_t* sats, int count);
