// BINEX writer entry points: measurement epochs (record 0x7F-05) from the
// record-27 expanders and from record 35 subtype 9, and broadcast ephemerides
// (record 0x01) for output type 15.
#pragma once

#include <cstdint>

#include "convert/convert_out.h"
#include "convert/rinex_obs.h"
#include "t01/dat_records.h"

// Record-27 expander hook (state = the RinexObsState); output through state->out.
void BINEXparseRT27(void* state, const uint8_t* compact, const uint8_t* plain, uint16_t plainLength);
// One record 35 subtype 9 epoch; output through state->out.
void BINEXparseRec35sub9(const rec35_sub9* measurements, RinexObsState* state);

// Ephemerides from the decoded records: record 21 (GPS) and record 28 of
// sub-type 2 (GLONASS), 4 (Galileo), 5 (QZSS) and 11 (BeiDou). The writer
// takes the fields into its own ephemeris form: integers to floating point,
// angles and rates from semicircles to radians (x 3.141592653589793), the
// flag word split into its bit fields (GPS, QZSS: bit 0, bits 1-2, 4-9, 10,
// 11-14; BeiDou: bit 4 and bits 11-14, the group delay the signed 10-bit
// value in bits 16-25 x 1.0e-10 when bit 0 is set; Galileo: bit 0, bits
// 1-2, 3, 4-5, 6, 7-8 of the 16-bit word and a last field 1 when byte 2 is
// not 2), the GLONASS reference time as byte 10 x 900 s.
void formatBinexGpsEphemeris(const dat_rec21_t* eph, ConvertOut* out);
void formatBinexGlonassEphemeris(const dat_rec28_t* eph, ConvertOut* out);
void formatBinexGalileoEphemeris(const dat_rec28_t* eph, ConvertOut* out);
void formatBinexQzssEphemeris(const dat_rec28_t* eph, ConvertOut* out);
void formatBinexCompassEphemeris(const dat_rec28_t* eph, ConvertOut* out);
