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
inline constexpr int RINEX_MAX_SATS = 88;    // satellites of one epoch
inline constexpr int RINEX_TYPE_ROWS = 100;  // room for the rows of an observation-type table
inline constexpr int RINEX_SAT_SIGNALS = 16; // signals of one satellite taken into an epoch
inline constexpr int RINEX_CRX_ORDER = 3;    // Compact RINEX difference order
// Compact RINEX epoch line: 41 columns and 3 per satellite in version 3.
inline constexpr int RINEX_CRX_EPOCH_LINE = 41 + 3 * RINEX_MAX_SATS + 1;

// Header-pending flags (RinexObsState::headerPending).
enum convert_header_flag : uint8_t {
    HDR_FIRST = 0,        // the chosen output's own header: T01 header packet (type 18),
                          // GPS navigation header, position document head
    HDR_NAV_GLONASS = 1,
    HDR_NAV_GALILEO = 2,
    HDR_NAV_QZSS = 3,
    HDR_NAV_MIXED = 4,    // the mixed header: due before the first record of types 20-22
    HDR_NO_READER = 5,
    HDR_OBS = 6,          // the RINEX observation header
    HDR_NAV_BEIDOU = 7,
    HDR_FLAGS = 8,
};

// Ionosphere/UTC records kept for the navigation header (null until seen).
struct ConvertNavCopies {
    dat_rec15_t* gps;      // last record 15
    dat_rec32_t* galileo;  // record 32 sub-type 4: the first, or the first whose byte 1 is 50 or less
    dat_rec32_t* qzss;     // last record 32 sub-type 5
};

// One row of an observation-type table: the receiver signal (tracking type
// and band) that feeds an observation type.
enum rinex_type_flag : uint8_t {
    RINEX_PHASE = 0x01,
    RINEX_CODE = 0x02,
    RINEX_STRENGTH = 0x04,
    RINEX_ALTERNATIVE = 0x80,  // fills the type only when no primary source did
};
struct RinexTypeEntry {
    uint8_t type;   // observation type index, 0-68
    uint8_t flags;  // rinex_type_flag
    uint8_t track;  // record-27 tracking type (subtype 9: trackType)
    uint8_t band;   // record-27 band (subtype 9: blockType)
};

struct RinexSat {
    uint8_t number;  // RINEX satellite number
    uint8_t system;  // 0 GPS, 1 SBAS, 2 GLONASS, 3 Galileo, 4 QZSS, 5 BeiDou
    uint8_t antenna;
};

// One signal as a source gives it, kept until the epoch's time decides
// whether it is written.
struct RinexSignal {
    double range;  // metres
    double phase;  // cycles, as the receiver counts them (written negated)
    uint16_t cn0;  // 0.1 dB-Hz
    uint8_t band, track;
    uint8_t phaseValid;
    uint8_t slipBit;    // the receiver's cycle-slip flag
    uint8_t slipCount;  // the receiver's slip counter
};

// Satellite-epochs left out of the observations, each satellite counted
// once an epoch. A satellite of another antenna than the first is not
// counted: the file is the first antenna's.
struct RinexLeftOut {
    uint64_t noForm[RINEX_SYSTEMS];  // its system has no form in the version; by system (row 6: any other)
    uint64_t noRoom;                 // beyond the RINEX_MAX_SATS satellites of an epoch
    uint64_t noNumber;               // a number the satellite field cannot hold
};

// What BINEX epochs leave out that the format has no form for.
struct BinexLeftOut {
    uint64_t phases;         // carrier phases farther from their range than the phase field reaches
                             // (written as not valid)
    uint64_t otherSystems;   // satellite-epochs of satellite types without a BINEX system (6 and 8)
    uint64_t otherAntennas;  // satellite-epochs of antennas other than 0
};

// One observation of an epoch.
struct RinexObsSlot {
    int64_t milli;     // value in thousandths (metres, cycles; C/N0: 0.1 dB-Hz x 100)
    uint8_t ssi;       // strength digit 1-9
    uint8_t track;     // tracking type of the signal that filled it
    uint8_t lli;       // loss-of-lock bits
    uint8_t strength;  // 1: a signal-strength type (no flags written)
};

// The epoch being assembled: its satellites and their signals, then, once
// it is to be written, the observations by satellite and type.
struct RinexEpoch {
    uint8_t satCount;
    double clockMs;  // receiver clock offset
    uint32_t towMs;
    uint32_t week;
    RinexSat sats[RINEX_MAX_SATS];
    uint8_t signalCount[RINEX_MAX_SATS];
    RinexSignal signals[RINEX_MAX_SATS][RINEX_SAT_SIGNALS];
    uint8_t typesPresent[RINEX_SYSTEMS][RINEX_OBS_TYPES];
    uint8_t present[RINEX_MAX_SATS][RINEX_OBS_TYPES];
    RinexObsSlot obs[RINEX_MAX_SATS][RINEX_OBS_TYPES];
    RinexLeftOut leftOut;  // satellites of this epoch not entered
};

// Compact RINEX arc of one value: its difference terms (orders 0-3) and order.
struct RinexCrxArc {
    int64_t term[RINEX_CRX_ORDER + 1];
    int8_t order;  // -1: the next value starts a new arc
};

// What the writer keeps between epochs beside the fields the conversion
// reads.
struct RinexObsWriter {
    uint8_t typeCount;   // types of the configured table (highest index + 1)
    uint8_t entryCount;  // rows of the configured table
    RinexTypeEntry entries[RINEX_TYPE_ROWS];
    const char* typeCodes[RINEX_OBS_TYPES];  // two spaces above the type count
    // Type lists of the last type lines, per system (version 2: row 0).
    uint8_t typeLists[RINEX_SYSTEMS][RINEX_OBS_TYPES];
    uint8_t typeListCount[RINEX_SYSTEMS];

    RinexEpoch epoch;
    const void* gatherSat;  // source satellite of the last signal taken (record-27 delta road)
    int8_t gatherPos;       // its place in the epoch, -1 not entered
    uint8_t status;         // status of the last epoch (0 ok), for the record dispatch
    t01_r27_state_t parsed; // record 27 as RINEXparseRT27 reads it

    // Compact RINEX: satellites of the last written epoch, arcs and flags by
    // satellite position (two generations, `generation` the current one),
    // the last epoch line and the clock arc.
    RinexSat prevSats[RINEX_MAX_SATS];
    uint8_t prevSatCount;
    uint8_t generation;
    RinexCrxArc arcs[2][RINEX_MAX_SATS][RINEX_OBS_TYPES];
    char flags[2][RINEX_MAX_SATS][2 * RINEX_OBS_TYPES];
    char prevEpochLine[RINEX_CRX_EPOCH_LINE];
    uint16_t prevEpochLength;
    RinexCrxArc clock;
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
    RinexObsWriter w;
    // Satellite-epochs left out of the epochs that decimation keeps (none in
    // a scan pass, which writes nothing); the caller may read them.
    RinexLeftOut leftOut;
    BinexLeftOut binexLeftOut;  // the same for the BINEX epochs
};

// Initial values on a zeroed state (the caller's fields stay as they are).
void rinex_obs_state_init(RinexObsState* state);
// 1 when a RINEX output of `versionCode` admits the system (0 GPS, 1 SBAS,
// 2 GLONASS, 3 Galileo, 4 QZSS, 5 BeiDou): 0-3 always, QZSS with 212 and
// 302, BeiDou above 211.
int checkRINEXSatType(uint8_t system, uint16_t versionCode);

// ---- writer entry points
// Configures the observation-type table of the state's version code and
// clears the Compact RINEX memories; the caller calls it after setting the
// version code. 1 on success.
int rinex_config_obs_fields(RinexObsState* state);
// 1 when the output type may be written with the RINEX version code.
int checkRINEXConfig(uint8_t outputType, uint16_t versionCode);
// Version 2 signal-strength digit (1-9) of a C/N0 in 0.1 dB-Hz.
uint8_t MapSignalStrength(uint16_t cn0, uint8_t trackType);
// Record-27 expander hooks (state = the RinexObsState); output through
// state->out. The writer keeps the epoch in its state: the delta expander's
// epoch buffer is not used. RINEXparseRT27 writes one plain record 27;
// rinexAcceptsSatType tells which satellites of a record enter the epoch
// (counting one left out for its system or number), getRINEXsubchanObs
// takes one signal of such a satellite and buildRINEXEpoch writes the epoch
// of the signals taken, with the time and clock of the plain record. A plain
// record that cannot be read leaves w.status set.
void RINEXparseRT27(void* state, const uint8_t* compact, const uint8_t* plain, uint16_t plainLength);
int rinexAcceptsSatType(void* state, const r27_sat_t* sat);
void getRINEXsubchanObs(void* state, const r27_sat_t* sat, int signalIndex, double firstRange);
void buildRINEXEpoch(void* state, const uint8_t* plain, uint16_t plainLength);
// One record 35 subtype 9 epoch; output through state->out.
void RINEXparseRec35sub9(const rec35_sub9* measurements, RinexObsState* state);
// The observation header start, from the beginning of `out`.
void writeObsRINEXHeader(ConvertOut* out, const RinexObsState* state, int16_t antennaType, double antennaHeight,
                         const char* antennaSerial, const char* observer, const char* agency, const char* markerName,
                         const char* markerNumber, uint32_t time);
