// Maps between the satellite- and clock-type numberings, and small helpers
// on T01 records shared by the readers, the codecs and the outputs.
#pragma once

#include <array>
#include <cstdint>

// Record numbering of satellite types: 0 GPS, 1 SBAS, 2 GLONASS, 3 Galileo,
// 4 QZSS, 5 BeiDou (old ids), further codes up to 9.
uint8_t map_coreBuild_sat_type_to_RT_SatType(uint8_t type);
uint8_t map_RT_SatType_to_coreBuild_sat_type(uint8_t type);
bool test_for_supported_RT_SatType(uint8_t type);
uint8_t map_pallock_ClockType_to_RT_ClkType(uint8_t type);
uint8_t map_RT_ClkType_to_coreBuild_sat_type(uint8_t type);
// Old BeiDou satellite id to its ICD number; 0 for an id without one.
inline uint8_t map_old_compass_svid_to_ICD(uint8_t svid)
{
    // Index = old id 1 to 11.
    constexpr std::array<uint8_t, 12> kCompassToIcd{0, 30, 2, 1, 3, 6, 4, 7, 8, 9, 10, 5};
    return svid < kCompassToIcd.size() ? kCompassToIcd[svid] : 0;
}

// True for the observation records: types 36 to 39, and type 35 of subtype 9
// with a nonzero subsubtype.
bool isRecordObsType(uint8_t type, uint64_t subtype, uint64_t subsubtype);

// Satellite type in bits 0-5, antenna number in bits 6-7.
inline void packSvTypeWithAntennaNumber(uint8_t type, uint8_t antenna, uint8_t* out)
{
    *out = static_cast<uint8_t>((type & 0x3F) | ((antenna & 0x03) << 6));
}
inline void unpackSvTypeWithAntennaNumber(uint8_t packed, uint8_t* type, uint8_t* antenna)
{
    *type = packed & 0x3F;
    *antenna = static_cast<uint8_t>(packed >> 6);
}

// SBAS and QZSS carry their first pseudorange with one fraction bit less.
inline bool use_reduced_master_pseudorange_scale(uint8_t satType) { return satType == 1 || satType == 4; }

// Record-37 length check hook: (excess plus differing length bytes, a, b) -> length.
typedef uint16_t (*rec37ExtraChecksumCallback)(int excess, int a, int b);
void setRec37ExtraChecksumCallbackFunction(rec37ExtraChecksumCallback callback);
// a - b as 16 bits, or the hook's answer when the record's own 16-bit length
// (bytes 3 high, 1 low) exceeds a - b and a hook is installed. `record` must
// hold at least 4 bytes.
uint16_t rec37_test_for_extra_checksum(const uint8_t* record, int a, int b);
