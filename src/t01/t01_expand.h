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
};

void initT01ExpandState(t01_expand_t* state);
void resetT01ExpandState(t01_expand_t* state);
int initT01Lib();
void freeT01Lib();
const char* getT01LibVersion();
double getT01LibVersionNumber();
