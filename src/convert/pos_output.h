// Position outputs: the epoch filter and counters, position XML, binary
// position records and position-diagnostic text; the KML/KMZ texts they
// drive are kml.h's. Their state lives in the conversion handle.
#pragma once

#include <cstdint>

#include "convert/convert_out.h"

struct ConvertBuffer;

inline constexpr int POS_FIX_ROWS = 31;  // fix-type rows that are counted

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
    char documentName[32];             // KML document name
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
    uint32_t colour;              // RGB
    uint16_t placemarkInterval;   // with decimationMs 0: every n-th epoch in the window
    uint8_t timeNames;            // 1: placemarks named by their time of week
};

// Initial values on a zeroed state.
void pos_output_state_init(ConvertPosState* pos, ConvertKmlState* kml);

// ---- writer entry points
// One record of a position output type (7, 8, 10, 11, 12, 16, 17, 24): a
// record 29 (T01 types 56 and 57), a whole record 35 of subtype 2 (type 35,
// decoded in cb->rec35), or a record 33 for the spot records of types 7 and 12.
void processPosRecord(uint8_t outputType, ConvertBuffer* cb, int recordType, uint32_t framedLength,
                      const uint8_t* record, ConvertOut* out);
// The closing text of the position XML.
void closeXMLFile(ConvertOut* out);
