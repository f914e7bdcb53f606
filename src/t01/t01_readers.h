// Readers of the measurement and position T01 records: each turns one
// complete, checked T01 record (STX .. sum, ETX; its length is the buffer's
// count) into the in-memory DAT record of its type held in a slot of
// t01_expand_t and fills the DAT header slot. They return the DAT length,
// header included, or 0 when nothing was filled: the slot is empty, or the
// record does not parse (a count or length in it points past its end or past
// the DAT record's room).
#pragma once

#include <cstddef>
#include <cstdint>

#include "t01/dat_records.h"
#include "t01/t01_expand.h"
#include "t01/t01_types.h"

int readRec5Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec11Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec12Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec25Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec40Buffer(const t01_record_buf_t* record, t01_expand_t* state);
// Fills a caller's record 12 (no header); the same length as readRec12Buffer.
int readRec12BufferContent(const t01_record_buf_t* record, dat_rec12_t* rec);

// Record 17; `work` keeps the previous epoch for the phase-rate Doppler.
int readRec17Buffer(const t01_record_buf_t* record, t01_expand_t* state, t01_rec17_work_t* work);

// Record 27. dopplerControl: 1 keep the Dopplers as sent, 2 derive every
// Doppler from the phase rate, 3 derive only the missing ones; any other
// value ends the process (exit status 2). keepAll 0 drops satellites whose
// first block is flagged unusable.
int readRec27Buffer(const t01_record_buf_t* record, t01_expand_t* state, t01_rec27_work_t* work,
                    uint8_t dopplerControl, uint8_t remapCompass, uint8_t keepAll);
// Record 27 from its payload (record byte 4 on, without sum and ETX).
int readRec27Struct(const uint8_t* payload, size_t size, t01_expand_t* state, t01_rec27_work_t* work,
                    uint8_t dopplerControl, uint8_t remapCompass, uint8_t keepAll);
int readRec27Stream(const uint8_t* payload, size_t size, t01_expand_t* state, t01_rec27_work_t* work,
                    uint8_t dopplerControl, uint8_t remapCompass);

// Record 29, with old BeiDou ids renumbered when remapCompass is set.
int readRec29Buffer(const t01_record_buf_t* record, t01_expand_t* state, uint8_t remapCompass);
// Fills a caller's record 29 without header or renumbering; returns its DAT length.
int readRec29BufferContent(const t01_record_buf_t* record, dat_rec29_t* rec);

// Position summary from the fixed part of a record 29.
struct t01_r29_partial_t {
    double latitude, longitude, height;  // degrees, degrees, metres
    double velocity[3];
    float sigma[2];
    float sigmaRss;  // root sum of squares of the two sigmas
    float f62, f64, f66;
    float f70Squared;
    uint32_t timeMs;
    uint16_t week;
    uint8_t solutionType;  // record byte 17
    uint8_t b18, b16, satsUsed, listCount;  // record bytes 18, 16, 13, 12
};
// Returns 1, or 0 when the record is too short for its fixed part.
int readRec29BufferPartial(const t01_record_buf_t* record, t01_r29_partial_t* out);

// Inter-system clock-offset block at *pos of `data` into a DAT block (75
// bytes: length, flags, count n, n system numbers, n R8 offsets at 8 on);
// advances *pos. Returns false (block and *pos as far as read) when the
// block runs past `size`.
bool readInterSystemClockOffsets_R00_to_DAT(const uint8_t* data, size_t size, size_t* pos, uint8_t* block);

// Optional check hook of the record-29 reader: called when a clock value does
// not survive narrowing to a float (value, differing stored bytes, field id).
typedef int (*t01AmbiguousTruncationCallback)(double value, int differingBytes, int fieldId);
void setAmbiguousTruncationCallbackFunction(t01AmbiguousTruncationCallback callback);
void testDoubleToFloatTruncation(double value, const uint8_t* stored, int k, int fieldId);

// SBAS completion of a DAT record 25 of sub-type 2: preamble at DAT 36 and
// the CRC-24Q parity at DAT 37.
void rec25_compute_preamble_and_crc(dat_rec25_t* rec);
// Feeds the `bits` most significant bits of `byte` into a CRC-24Q register.
void clock_sbas_crc(uint32_t* reg, uint8_t byte, int bits);
