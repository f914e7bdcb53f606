// Position outputs: the epoch filter and counters, position XML, binary
// position records and position-diagnostic text; the KML/KMZ texts they
// drive are kml.h's. Their state lives in the conversion handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/convert_out.h"

struct ConvertBuffer;
struct ConvertLeapSecond;

inline constexpr int POS_FIX_ROWS = 31;     // fix-type rows that are counted
inline constexpr double POS_RAD_PER_DEG = 0.017453292519943295;
inline constexpr uint8_t POS_NO_ROW = 255;  // a fix type without a row

struct ConvertPosState {
    uint8_t lastFixType, lastSubKind;  // of the last accepted epoch; 255 none
    uint8_t epochSeen;                 // 1 after the first accepted or written epoch
    uint8_t only3d;                    // non-zero: only epochs of position kind 5 pass
    double sigmaLimit;                 // m; the horizontal sigma must be below it
    float pdopLimit;                   // PDOP must be below it
    uint32_t firstEpochMs, lastEpochMs;  // time of week of the first and last accepted epoch
    uint8_t fixTypeFilter;             // 255 any, else only this fix type passes
    uint32_t accepted[POS_FIX_ROWS];   // per fix-type row: epochs that passed the filter
    uint32_t rejected[POS_FIX_ROWS];   // and those that failed it
    uint32_t epochsInWindow;
    uint8_t satelliteLists;            // 1: the comma-separated text adds satellite lines
    uint16_t windowStartWeek, windowEndWeek;
    uint32_t windowStartSecond, windowEndSecond;
    char documentName[32];             // KML document name (NUL-terminated, or all 32 bytes used)
    uint32_t fileWeek, fileTimeMs;     // the XML file time; set by the caller
};

struct ConvertKmlState {
    uint32_t itemCount;           // points of the open track segment, or placemarks written
    uint8_t visiblePlacemarks;
    uint8_t timeStamps;
    uint32_t decimationMs;        // non-zero: placemarks only at multiples of it
    uint32_t segmentGapMs;        // non-zero: a longer gap starts a new track segment
    uint8_t headingArrows;
    double speedThreshold;        // m/s
    uint8_t trackMode;            // 1: type 10 writes a time-stamped track
    uint8_t singleColour;
    uint32_t colour;              // RGB (low 24 bits)
    uint16_t placemarkInterval;   // with decimationMs 0: every n-th epoch in the window (0 acts as 1)
    uint8_t timeNames;            // 1: placemarks named by their time of week
};

// Initial values on a zeroed state.
void pos_output_state_init(ConvertPosState* pos, ConvertKmlState* kml);

// One position epoch as the writers take it: a DAT record 29 read out, or the
// values of a binary or XML epoch record.
struct PosEpoch {
    uint16_t week;
    uint32_t towMs;
    uint8_t entries;    // satellite entries in the list
    uint8_t used;       // satellites used
    uint8_t kind;       // position kind: 0 old, 1-2 clock only, 3-4 two-dimensional, 5 three-dimensional
    uint8_t fixType, subKind;
    double lat, lon, hgt;        // degrees, degrees, metres
    double velN, velE, velU;     // m/s
    float pdop, hdop, vdop;
    float sigN, sigE, sigU;      // m
    float age;                   // correction age, s
    const uint8_t* list;         // `entries` satellite entries: number, system type, flags (bit 1 used)
};

// Used satellites per system, in the order of the epoch record: GPS,
// GLONASS, SBAS, Galileo, BeiDou, QZSS, IRNSS.
inline constexpr int POS_SYSTEMS = 7;
void count_used_satellites(const PosEpoch& e, uint8_t counts[POS_SYSTEMS]);
// System number (0 GPS, 1 SBAS, 2 GLONASS, 3 Galileo, 4 QZSS, 5 BeiDou,
// 6 IRNSS, higher: other) of a used satellite entry, -1 for one not used.
int used_satellite_system(const uint8_t entry[3]);
// Speed in km/h and heading in degrees (-180 to 180) of the velocity.
double pos_speed_kmh(const PosEpoch& e);
double pos_heading_deg(const PosEpoch& e);

// Calendar time of an epoch in UTC: by the handle's leap-second state, or
// before record 15 gave one by the table of leap seconds at the epoch's
// date; utcOffset is the GPS-UTC offset used.
struct PosTime {
    int16_t year;
    uint8_t month, day, hour, minute;  // month 1-12
    double seconds;
    int8_t utcOffset;
};
PosTime pos_epoch_time(ConvertBuffer* cb, uint16_t week, uint32_t towMs);

// ---- fix types
// Names of the fix-type rows; row 31 is "Unknown".
extern const char* const posString[32];
// Row of a fix type and sub-kind, POS_NO_ROW for none.
uint8_t get_position_enum(uint8_t fixType, uint8_t subKind);
// Copies the row's name (cut to size - 1 bytes) with its NUL and returns 1;
// a row above 30 gives "Unknown" and 0.
int get_position_enum_string(uint8_t row, char* text, size_t size);

// GPS week and time of week to a calendar time: UTC (offset from the
// leap-second state, whose event week is unwrapped in place) when `utc` is
// set, GPS time with offset 0 otherwise. Month 1-12; seconds with fraction.
void getUTCorGPStime(uint16_t week, uint32_t towMs, ConvertLeapSecond* leap, uint8_t utc, int8_t* utcOffset,
                     int16_t* year, uint8_t* month, uint8_t* day, uint8_t* hour, uint8_t* minute, double* seconds);

// ---- record writers: mode 0 the XML element, 1 the binary record, any
// other mode nothing. Each returns the bytes it appended.
enum pos_output_mode : uint8_t { POS_XML = 0, POS_BINARY = 1 };
size_t su_pos_output_index(uint32_t index, uint8_t mode, ConvertOut* out);
size_t su_pos_output_file_info(uint16_t week, uint32_t towMs, uint8_t mode, ConvertOut* out);
// Reference position as given (latitude, longitude, height).
size_t su_pos_output_reference(double lat, double lon, double hgt, uint8_t mode, ConvertOut* out);
size_t su_pos_output_error_ellipse(double semiMajor, double semiMinor, double orientation, uint8_t mode,
                                   ConvertOut* out);
size_t su_heading_output_epoch(uint32_t towMs, double heading, uint8_t type, uint8_t mode, ConvertOut* out);
// The name is 6 bytes (the XML element shows the first 5, escaped).
size_t su_output_spot_epoch(uint32_t towMs, const char name[6], float cno, uint8_t mode, ConvertOut* out);
// Latitude and longitude in radians here; `age` -1 when none. The age
// descriptor is 6 bytes: the binary record carries them all, the XML element
// its text without control bytes.
struct PosEpochRecord {
    uint32_t towMs;
    double lat, lon, hgt;
    uint8_t fixType, subKind;
    uint8_t counts[POS_SYSTEMS];
    float pdop, sigE, sigN, sigU;
    double age;
    char ageDesc[6];
};
size_t su_pos_output_epoch(const PosEpochRecord& e, uint8_t mode, ConvertOut* out);

// ---- diagnostics
// One diagnostic line of output type 16 (comma separated, plus the satellite
// lines when asked) or 17 (space separated).
void outputPosDiagFormat(uint8_t outputType, ConvertBuffer* cb, ConvertOut* out, const PosEpoch& e);
// The header line of type 16.
void outputPosDiagHeader(ConvertOut* out);

// ---- entry points
// One record of a position output type (7, 8, 10, 11, 12, 16, 17, 24): a
// record 29 (T01 types 56 and 57), a whole record 35 of subtype 2 (type 35,
// decoded in cb->rec35), or a record 33 for the spot records of types 7 and
// 12. A record whose output is dropped (it did not fit) leaves the position
// and KML state as it was.
void processPosRecord(uint8_t outputType, ConvertBuffer* cb, int recordType, uint32_t framedLength,
                      const uint8_t* record, ConvertOut* out);
// The document head of a position output type while it is pending (header
// flag 0, then cleared): the XML head with the file time and reference, their
// binary records, the CSV header line, or the KML head. The close writes it
// too, so that a document no epoch opened is still whole.
void pos_output_document_head(uint8_t outputType, ConvertBuffer* cb, ConvertOut* out);
// The closing text of the position XML.
void closeXMLFile(ConvertOut* out);
