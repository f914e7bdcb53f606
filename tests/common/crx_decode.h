// Independent Compact RINEX decoder for the tests: turns a Compact RINEX 1.0
// (over RINEX 2.x) or 3.0 (over RINEX 3.x/4.x) observation text back into the
// RINEX text, so that compact output can be compared with plain output.
//
// Decisions where writers may differ:
// - Trailing blanks of the rebuilt epoch and observation lines follow
//   CrxDecodeOptions; header lines and the header lines of event records are
//   copied unchanged.
// - The satellite list of a 1.0 epoch line is one line, however many
//   satellites; the RINEX 2 output puts 12 per line, continuation lines
//   starting at column 33.
// - An initialised epoch line ('&' in column 1 in 1.0, '>' in 3.0) starts
//   every arc anew: the clock and every value must be initialised, and the
//   flags of each satellite are differenced against blanks, as for a
//   satellite new in the list.
// - Epoch flags 2 to 5 are events: the line is followed by as many header
//   lines as its count says and by no clock line; the next epoch line must be
//   initialised. Observation type records among those lines replace the
//   types from then on. Flags 0, 1 and 6 carry satellite data.
// - The clock line holds the clock field without its decimal point: units of
//   1e-9 s in 1.0 (F12.9 at column 69 of RINEX 2), 1e-12 s in 3.0 (F15.12 at
//   column 42 of RINEX 3).
#pragma once

#include <string>

namespace g17test {

enum class CrxBlanks {
    kStrip,  // a rebuilt line ends with its last non-blank character
    kKeep,   // a rebuilt line runs to the end of its last fixed field
};

struct CrxDecodeOptions {
    // kKeep gives every observation its 16 columns (F14.3, LLI, signal
    // strength), RINEX 2 lines holding 5 observations and the last line the
    // rest.
    CrxBlanks obs_lines = CrxBlanks::kStrip;
    // kKeep runs the first epoch line to the end of the clock field, clock
    // or not (RINEX 2: 80 columns, RINEX 3: 56), and RINEX 2 continuation
    // lines to column 68; this holds for event lines too.
    CrxBlanks epoch_lines = CrxBlanks::kStrip;
    // A receiver clock between -1 s and 0, which the compact form carries as
    // a bare integer: "-0.123456789" as printf writes it, or " -.123456789"
    // without the leading zero (both read as the same number).
    enum class NegativeClock { kLeadingZero, kNoLeadingZero };
    NegativeClock negative_clock = NegativeClock::kLeadingZero;
};

// Decodes a whole Compact RINEX text into *rinex_text (lines ending in '\n').
// On malformed input returns false and puts in *error what is wrong and on
// which input line.
bool crx_decode(const std::string& crx_text, std::string* rinex_text, std::string* error,
                const CrxDecodeOptions& options = {});

}  // namespace g17test
