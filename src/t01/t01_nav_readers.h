// Readers of the T01 navigation and auxiliary records (types 14 to 16, 19,
// 21 to 24, 26, 28, 30 to 34, 90, 98, 99). Each buffer reader takes one
// complete T01 record and the stream state, fills the in-memory DAT record of
// its type (its slot in datSlots) and the DAT header in slot 0, and returns
// the DAT length, header included:
//   > 0  a DAT record was filled;
//   0    no DAT record (no slot for the type, or a sub-type without one);
//   T01_READ_REFUSED  the record is too short for its layout or inconsistent
//        (a length outside the buffer, a body that does not inflate); the
//        dispatcher refuses it like a record with a bad frame;
//   T01_READ_WITHHELD  (records 17 and 27) the epoch was read, but a Doppler
//        derived from the epochs before it may differ from what the whole
//        stream gives, after a loss: the dispatcher skips it.
// The content readers fill a caller's DAT record and leave every header alone.
#pragma once

#include <cstdint>

#include "t01/dat_records.h"
#include "t01/t01_expand.h"
#include "t01/t01_types.h"

enum { T01_READ_REFUSED = -1, T01_READ_WITHHELD = -2 };

int readRec_14_22_23_24_Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec15Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec16Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec19Buffer(const t01_record_buf_t* record, t01_expand_t* state, t01_rec19_work_t* rec19Work);
int readRec21Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec26Buffer(const t01_record_buf_t* record, t01_expand_t* state, uint8_t remap_compass_old_to_icd);
int readRec28Buffer(const t01_record_buf_t* record, t01_expand_t* state, uint8_t remap_compass_old_to_icd);
int readRec30Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec31Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec32Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec33Buffer(const t01_record_buf_t* record, t01_expand_t* state, uint8_t remap_compass_old_to_icd);
int readRec34Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec98Buffer(const t01_record_buf_t* record, t01_expand_t* state);
int readRec99Buffer(const t01_record_buf_t* record, t01_expand_t* state);
// Record 90 carries no DAT record: returns the record's byte 1.
int readRec90Buffer(const t01_record_buf_t* record);

// Content readers: the DAT length the record gives (0, or T01_READ_REFUSED as
// above); readRec28BufferContent returns the record's byte 1 in place of a
// DAT length when it filled the record.
int readRec15BufferContent(const t01_record_buf_t* record, dat_rec15_t* out);
int readRec21BufferContent(const t01_record_buf_t* record, dat_rec21_t* out);
int readRec28BufferContent(const t01_record_buf_t* record, dat_rec28_t* out, uint8_t remap_compass_old_to_icd);
int readRec31BufferContent(const t01_record_buf_t* record, dat_rec31_t* out);
int readRec32BufferContent(const t01_record_buf_t* record, dat_rec32_t* out);
int readRec33BufferContent(const t01_record_buf_t* record, dat_rec33_t* out, uint8_t remap_compass_old_to_icd);

