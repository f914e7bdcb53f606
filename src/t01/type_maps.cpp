// Satellite- and clock-type maps and small record helpers.
#include "t01/type_maps.h"

namespace {

// Returned for a type without a counterpart. The opposite maps return 0 instead, so callers test
// for different values in each direction.
constexpr uint8_t kNone = 255;

rec37ExtraChecksumCallback rec37Hook = nullptr;

}  // namespace

uint8_t map_coreBuild_sat_type_to_RT_SatType(uint8_t type)
{
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: return type;
    case 5: return 7;
    case 6: return 9;
    case 7: return 6;
    case 8: return 8;
    default: return kNone;
    }
}

// Undoes the map above for its results from inputs 0 to 8; for example 6 becomes 9 there and 9
// becomes 6 here. Types 5 and 7 both give 5, and 0 comes from the default branch, just as an
// unknown type does.
uint8_t map_RT_SatType_to_coreBuild_sat_type(uint8_t type)
{
    switch (type) {
    case 1: case 2: case 3: case 4: case 5: return type;
    case 7: return 5;
    case 6: return 7;
    case 8: return 8;
    case 9: return 6;
    default: return 0;
    }
}

bool test_for_supported_RT_SatType(uint8_t type) { return type < 10; }

uint8_t map_pallock_ClockType_to_RT_ClkType(uint8_t type)
{
    switch (type) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 3;
    case 3: return 5;
    case 4: return 8;
    default: return kNone;
    }
}

uint8_t map_RT_ClkType_to_coreBuild_sat_type(uint8_t type) { return type >= 1 && type <= 5 ? type : 0; }

bool isRecordObsType(uint8_t type, uint64_t subtype, uint64_t subsubtype)
{
    if (type >= 36 && type <= 39) return true;
    return type == 35 && subtype == 9 && subsubtype != 0;
}

void setRec37ExtraChecksumCallbackFunction(rec37ExtraChecksumCallback callback) { rec37Hook = callback; }

uint16_t rec37_test_for_extra_checksum(const uint8_t* record, int a, int b)
{
    // The difference wraps modulo 65536.
    const uint16_t expected = static_cast<uint16_t>(a - b);
    const uint16_t carried = static_cast<uint16_t>(record[3] << 8 | record[1]);
    if (!rec37Hook || carried <= expected) return expected;
    const int excess = carried - expected;
    // Counts which of the two length bytes differ. With a = 260 and b = 5, expected is 255; a
    // carried 256 gives excess 1 and two differing bytes, so the hook receives 3.
    const int differing = (record[1] != (expected & 0xFF)) + (record[3] != (expected >> 8));
    return rec37Hook(excess + differing, a, b);
}
