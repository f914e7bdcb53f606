// RINEX navigation writer entry points: the header of one navigation file
// and one record per decoded ephemeris. The record dispatch decides which
// file a record belongs to and when its header is due.
#pragma once

#include <cstdint>

#include "convert/convert_out.h"
#include "convert/rinex_obs.h"
#include "t01/dat_records.h"

// Navigation header systems.
enum rinex_nav_system : uint8_t {
    NAV_SYS_GPS = 0, NAV_SYS_GLONASS = 2, NAV_SYS_GALILEO = 3, NAV_SYS_QZSS = 4, NAV_SYS_MIXED = 7,
};

// The header of one file; `time` in GPS seconds dates it; the kept
// ionosphere/UTC records are reached through state->nav.
void WriteRINEXEphHeader(ConvertOut* out, uint8_t system, uint32_t time, uint16_t versionCode,
                         const RinexObsState* state);
// GPS record (system 0) from record 21.
void WriteRINEXEphemeris_GPS(const dat_rec21_t* eph, ConvertOut* out, uint8_t system, uint16_t versionCode);
// QZSS record (system 4) from record 28 sub-type 5, laid out as a GPS record.
void WriteRINEXEphemeris_GPS(const dat_rec28_t* eph, ConvertOut* out, uint8_t system, uint16_t versionCode);
// 1 (nothing written) when the dates cannot be resolved, else 0.
int WriteRINEXEphemeris_GLONASS(const dat_rec28_t* eph, ConvertOut* out, uint16_t versionCode);
void WriteRINEXEphemeris_GAL(const dat_rec28_t* eph, ConvertOut* out);
void WriteRINEXEphemeris_BDS(const dat_rec28_t* eph, ConvertOut* out);
