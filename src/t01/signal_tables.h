// Carrier wavelengths and frequencies of the record-27 signal types, shared by
// the record-27 codec (range rebuilt from phase) and the record-27 reader
// (phase-rate Doppler).
#pragma once

#include <cstdint>

// Speed of light used by every wavelength of the tables, m/s.
inline constexpr double kSpeedOfLight = 299792458.0;

// System type of the FDMA system, whose carrier depends on the satellite's
// signed frequency-channel number.
inline constexpr uint8_t kFdmaSystemType = 2;

// Wavelength in metres of a signal type of a system; 0 for an unknown type.
// `channel` is the satellite's signed frequency-channel byte (FDMA system only).
double computeSignalWavelength(uint8_t system, uint8_t signalType, int8_t channel);
// Carrier frequency in Hz of the same; 0 for an unknown type.
double computeSignalFrequency(uint8_t system, uint8_t signalType, int8_t channel);

// One row of the fixed table: the signal type, its carrier in Hz and the
// wavelength the stored records were made with.
struct r27_signal_row {
    uint8_t signalType;
    double frequencyHz;
    double wavelength;
};
// The fixed rows (every system but the FDMA one), for callers that list them.
const r27_signal_row* r27_fixed_signal_rows(int* count);
