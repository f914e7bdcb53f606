// RINEX observation writer: its state inside the conversion handle and its
// entry points. Epochs reach it from the record-27 expanders (the hooks
// below, installed by initConvertBuffer) and from record 35 subtype 9; the
// record dispatch writes the header start in front of the first epoch.
#pragma once

#include <cstdint>

#include "convert/convert_out.h"
#include "t01/dat_records.h"
#include "t01/r27_state.h"
#include "t01/slip_memory.h"

struct rec35_sub9;

inline constexpr int RINEX_OBS_TYPES = 69;   // observation types of the largest table
inline constexpr int RINEX_SYSTEMS = 7;      // rows of the per-system type lists
inline constexpr int RINEX_TRACK_SATS = 52;  // satellite numbers the tracking memory covers

// Header-pending flags (RinexObsState::headerPending).
enum convert_header_flag : uint8_t {
    HDR_FIRST = 0,        // the chosen output's own header: T01 header packet (type 18),
                          // GPS navigation header, position document head
    HDR_NAV_GLONASS = 1,
    HDR_NAV_GALILEO = 2,
    HDR_NAV_QZSS = 3,
    HDR_NAV_MIXED = 4,    // written only when the caller sets it
    HDR_NO_READER = 5,
    HDR_OBS = 6,          // the RINEX observation header
    HDR_FLAGS = 7,
};

// Ionosphere/UTC records kept for the navigation header (null until seen).
struct ConvertNavCopies {
    dat_rec15_t* gps;      // last record 15
    dat_rec32_t* galileo;  // record 32 sub-type 4: the first, or the first whose byte 1 is 50 or less
    dat_rec32_t* qzss;     // last record 32 sub-type 5
};

struct RinexObsState {
    // First: the output mode (1 RINEX, 2 BINEX, 3 Compact RINEX; any other
    // value makes the expanders hand back the plain record 27), the
    // decimation interval in ms, the verify byte and the writer hooks, whose
    // user value is this state.
    r27_output_config_t expand;
    ConvertOut* out;  // output of the record being converted; set by the record dispatch
    uint8_t collectedTypes[RINEX_SYSTEMS][RINEX_OBS_TYPES];  // scan pass: 1 where a type was seen
    uint8_t scanPass;           // 1: epochs are only scanned for their observation types
    uint8_t useCollectedTypes;  // 1: every epoch starts from the collected types
    int32_t prevClockNs;        // BINEX: previous receiver clock offset in ns, INT32_MAX none
    uint8_t headerPending[HDR_FLAGS];
    uint16_t versionCode;       // 211, 212, 300 or 302
    uint32_t headerIntervalMs;  // "INTERVAL" line; 0 leaves it out
    uint8_t trackingMemory[RINEX_OBS_TYPES][RINEX_SYSTEMS][RINEX_TRACK_SATS];  // 255 none
    t01_slip_memory_t slip;
    uint8_t prevTypeCount;
    ConvertNavCopies nav;
};

// Initial values on a zeroed state (the caller's fields stay as they are).
void rinex_obs_state_init(RinexObsState* state);
// 1 when a RINEX output of `versionCode` admits the system (0 GPS, 1 SBAS,
// 2 GLONASS, 3 Galileo, 4 QZSS, 5 BeiDou): 0-3 always, QZSS with 212 and
// 302, BeiDou above 211.
int checkRINEXSatType(uint8_t system, uint16_t versionCode);

// ---- writer entry points
// Configures the observation-type table of the state's version code; the
// caller calls it after setting the version code. 1 on success.
int rinex_config_obs_fields(RinexObsState* state);
// Record-27 expander hooks (state = the RinexObsState); output through state->out.
void RINEXparseRT27(void* state, const uint8_t* compact, const uint8_t* plain, uint16_t plainLength);
int rinexAcceptsSatType(void* state, uint8_t recordSatType);
void getRINEXsubchanObs(void* state, const r27_sat_t* sat, int signalIndex, double firstRange, uint8_t* epochBuffer);
void buildRINEXEpoch(void* state, const uint8_t* plain, uint16_t plainLength, uint8_t* epochBuffer);
// One record 35 subtype 9 epoch; output through state->out.
void RINEXparseRec35sub9(const rec35_sub9* measurements, RinexObsState* state);
// The observation header start, from the beginning of `out`.
void writeObsRINEXHeader(ConvertOut* out, const RinexObsState* state, int16_t antennaType, double antennaHeight,
                         const char* antennaSerial, const char* observer, const char* agency, const char* markerName,
                         const char* markerNumber, uint32_t time);
