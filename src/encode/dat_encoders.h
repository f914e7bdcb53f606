// T01 record encoders: one per DAT record type, each turning the in-memory
// DAT record of its slot (DAT header in slot 0) into one T01 record. The
// record is built in the state's `record` buffer; the compact types are
// built whole in `workRecord` and coded by their codec into `record`. The
// dispatcher (processDATInfo) calls them and stores what they build; they
// deliver nothing themselves.
//
// Every encoder returns 1 when a finished record stands in `record`, else 0
// with *status saying why: 15 for a record that cannot be built (a count or
// length beyond its structure or the T01 record, a missing structure, a
// one-byte length that would wrap), 1 for record 25 of an unknown sub-type.
// The records follow the layouts the T01 record readers take.
#pragma once

#include <cstdint>

#include "encode/dat_encode.h"

int processRec5(dat_encode_t* state, uint8_t* status);
int processRec11(dat_encode_t* state, uint8_t* status);
int processRec12(dat_encode_t* state, uint8_t* status);
int processRec_14_22_23_24(dat_encode_t* state, uint8_t* status);
int processRec15(dat_encode_t* state, uint8_t* status);
int processRec16(dat_encode_t* state, uint8_t* status);
int processRec17(dat_encode_t* state, uint8_t* status);
int processRec19(dat_encode_t* state, uint8_t* status);
int processRec20(dat_encode_t* state, uint8_t* status);
int processRec21(dat_encode_t* state, uint8_t* status);
int processRec25(dat_encode_t* state, uint8_t* status);
int processRec26(dat_encode_t* state, uint8_t* status);
int processRec27(dat_encode_t* state, uint8_t* status);
int processRec28(dat_encode_t* state, uint8_t* status);
int processRec29(dat_encode_t* state, uint8_t* status);
int processRec32(dat_encode_t* state, uint8_t* status);
int processRec34(dat_encode_t* state, uint8_t* status);
int processRec40(dat_encode_t* state, uint8_t* status);
int processRec99(dat_encode_t* state, uint8_t* status);

// Record 35 from the rec35_t in its slot: keys sanitised, a sync record
// opening a new packet, the subtype's schema record stored (once per stream)
// ahead of it, then the payload serialised into the record-35 state, which
// the dispatcher cuts into type-35 records. Returns 1 when a payload was
// serialised; *delivered adds the bytes the schema record's store delivered.
// The record-35 layer's error comes back as the status.
int processRec35(dat_encode_t* state, uint32_t* delivered, uint8_t* status);

// A position handed over in the other form: the subtype-2 record of `rec`
// converted (its master position) into the state's record 29 and encoded as
// a record 29; or `rec29` converted into the state's rec35_t as subtype 2,
// subsubtype 1, and encoded as a record 35. Both go through processDATStruct
// and return its result; a failed conversion stores nothing and leaves the
// record-35 error in *status.
int store_rec29_from_rec35_sub2(dat_encode_t* state, const rec35_t* rec, uint8_t* status);
int store_rec35_sub2_from_rec29(dat_encode_t* state, const dat_rec29_t* rec29, uint8_t* status);

// The records the dispatcher builds itself: 30, 31, 33 and 98. A record 33 of
// sub-type 3 also makes the next packet start with it and the next records
// 27 and 29 key records.
int buildRec30(dat_encode_t* state, uint8_t* status);
int buildRec31(dat_encode_t* state, uint8_t* status);
int buildRec33(dat_encode_t* state, uint8_t* status);
int buildRec98(dat_encode_t* state, uint8_t* status);

// Ephemeris payload shared by records 21 (form 0, from the record-21
// structure) and 28 (form 1, the almanac form of the record-28 structure),
// appended to `buffer`. False when the structure is missing.
enum { REC21_EPHEMERIS = 0, REC28_ALMANAC = 1 };
bool processRec21_data(dat_encode_t* state, int form, t01_record_buf_t* buffer);
// Record 28 sub-type 10: the almanac in GPS form (its eleven doubles in the
// order the record carries them).
bool processRec28_GpsFormatAlm(dat_encode_t* state, t01_record_buf_t* buffer);
// x clamped to [low, high]; high when x is not finite.
double truncateToValue(double x, double low, double high);
// Appends the inter-system clock-offset block of records 27 and 29 (the DAT
// block: length, reference, count, system codes from +3, R8 offsets from +11):
// its length byte, the count (at most 7, all a reader takes) with the
// reference, then per system a code byte with the value's width and the
// offset in units of 2^-28 ms in the fewest bytes that keep its sign, at most
// 7 (a count or an offset beyond them is written clamped and noted in
// s->beyond). False when an offset took 8 bytes, more than the code's width
// bits say.
bool processInterSystemClockOffsets_DAT_to_R00(dat_encode_t* s, const uint8_t* block, t01_record_buf_t* buffer);
