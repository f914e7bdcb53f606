// Per-stream state of the T01 library's reader and decoder.
#pragma once

#include <cstdint>

#include "t01/huffman.h"
#include "t01/t01_types.h"

enum { T01_DAT_SLOTS = 36 };

// Slots of datSlots: one in-memory DAT record each (null slots are not filled).
enum t01_dat_slot {
    SLOT_HEADER = 0, SLOT_REC14_22_23_24 = 1, SLOT_REC78 = 2, SLOT_REC5 = 6, SLOT_REC11 = 12,
    SLOT_REC12 = 13, SLOT_REC15 = 14, SLOT_REC16 = 15, SLOT_REC17 = 16, SLOT_REC19 = 17,
    SLOT_REC21 = 19, SLOT_REC25 = 20, SLOT_REC26 = 21, SLOT_REC27 = 22, SLOT_REC28 = 23,
    SLOT_REC29 = 24, SLOT_REC30 = 25, SLOT_REC31 = 26, SLOT_REC32 = 27, SLOT_REC33 = 28,
    SLOT_REC34 = 29, SLOT_REC35 = 30, SLOT_REC40 = 31, SLOT_REC98 = 32, SLOT_REC99 = 33,
};

// Slot of the in-memory DAT record of a DAT type (SLOT_HEADER when none).
constexpr int dat_slot_of(int type)
{
    switch (type) {
    case 14: case 22: case 23: case 24: return SLOT_REC14_22_23_24;
    case 5: return SLOT_REC5;
    case 11: return SLOT_REC11;
    case 12: return SLOT_REC12;
    case 15: return SLOT_REC15;
    case 16: return SLOT_REC16;
    case 17: return SLOT_REC17;
    case 19: return SLOT_REC19;
    case 21: return SLOT_REC21;
    case 25: return SLOT_REC25;
    case 26: return SLOT_REC26;
    case 27: return SLOT_REC27;
    case 28: return SLOT_REC28;
    case 29: return SLOT_REC29;
    case 30: return SLOT_REC30;
    case 31: return SLOT_REC31;
    case 32: return SLOT_REC32;
    case 33: return SLOT_REC33;
    case 34: return SLOT_REC34;
    case 35: return SLOT_REC35;
    case 40: return SLOT_REC40;
    case 98: return SLOT_REC98;
    case 99: return SLOT_REC99;
    default: return SLOT_HEADER;
    }
}

// Record-19 event predictor: per event channel, the first 11 DAT bytes of the
// channel's last record (DAT 0, U2 at 1, R8 time at 3) and the time predicted
// for its next record. Channel 0 carries DAT 0 = 1, channel 1 DAT 0 = 2.
struct t01_rec19_channel_t {
    uint8_t last[11];
    double predicted;  // 2 * last time - time before it, milliseconds
};
struct t01_rec19_work_t {
    t01_rec19_channel_t channel[2];
};

struct t01_expand_t {
    void* datSlots[T01_DAT_SLOTS];
    t01_record_buf_t expandedRecord;  // the record the readers decode
    t01_record_buf_t rawRecord;       // the record as the stream reader delivered it
    const HuffNode* huffWalker;       // Huffman decoder position
    uint8_t huffOut[4];               // bytes one input byte decoded to
    uint8_t huffOutCount;
    float positionInterval;           // decimation of records 11 and 29, seconds
    float measurementInterval;        // decimation of records 17 and 27, seconds
    uint32_t positionKept;
    uint32_t measurementKept;
    uint8_t dopplerControl;
    uint8_t skipFirstRec30Reset;
    uint8_t remap_compass_old_to_icd;
    uint8_t convertSub2ToRec29;
    uint8_t convertSub9ToRec27;
    uint8_t sub9ConvertOption;
    uint8_t rec27ReaderOption;
    // Work areas of the navigation and auxiliary readers.
    t01_rec19_work_t rec19Work;  // record-19 event predictor, zero at stream start
};

void initT01ExpandState(t01_expand_t* state);
void resetT01ExpandState(t01_expand_t* state);
void freeT01ExpandState(t01_expand_t* state);
int initT01Lib();
void freeT01Lib();
const char* getT01LibVersion();
double getT01LibVersionNumber();
