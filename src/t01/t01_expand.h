// Per-stream state of the T01 library's reader and decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rec35/rec35_state.h"
#include "t01/dat_records.h"
#include "t01/decimate.h"
#include "t01/huffman.h"
#include "t01/key_wait.h"
#include "t01/r11_codec.h"
#include "t01/r17_common.h"
#include "t01/r17_gen2.h"
#include "t01/r25_codec.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"
#include "t01/r40_codec.h"
#include "t01/t01_types.h"
#include "t01/t0x_reader.h"

enum { T01_DAT_SLOTS = 36 };

// Slots of datSlots: one in-memory DAT record each (null slots are not filled).
// The encoder's state uses the same slots; records 0, 20, 101 and 102 only
// reach it (from the DAT reader).
enum t01_dat_slot {
    SLOT_HEADER = 0, SLOT_REC14_22_23_24 = 1, SLOT_REC78 = 2, SLOT_REC5 = 6, SLOT_REC11 = 12,
    SLOT_REC12 = 13, SLOT_REC15 = 14, SLOT_REC16 = 15, SLOT_REC17 = 16, SLOT_REC19 = 17, SLOT_REC20 = 18,
    SLOT_REC21 = 19, SLOT_REC25 = 20, SLOT_REC26 = 21, SLOT_REC27 = 22, SLOT_REC28 = 23,
    SLOT_REC29 = 24, SLOT_REC30 = 25, SLOT_REC31 = 26, SLOT_REC32 = 27, SLOT_REC33 = 28,
    SLOT_REC34 = 29, SLOT_REC35 = 30, SLOT_REC40 = 31, SLOT_REC98 = 32, SLOT_REC99 = 33,
    SLOT_REC101 = 34, SLOT_REC102 = 35,
    SLOT_REC0 = SLOT_REC78,  // record 0 shares record 7's layout and slot
};

// Slot of the in-memory DAT record of a DAT type (SLOT_HEADER when none).
constexpr int dat_slot_of(int type)
{
    switch (type) {
    case 0: return SLOT_REC0;
    case 14: case 22: case 23: case 24: return SLOT_REC14_22_23_24;
    case 5: return SLOT_REC5;
    case 11: return SLOT_REC11;
    case 12: return SLOT_REC12;
    case 15: return SLOT_REC15;
    case 16: return SLOT_REC16;
    case 17: return SLOT_REC17;
    case 19: return SLOT_REC19;
    case 20: return SLOT_REC20;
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
    case 101: return SLOT_REC101;
    case 102: return SLOT_REC102;
    default: return SLOT_HEADER;
    }
}

// Size of the structure that belongs in a slot (0 for an unused slot).
constexpr size_t dat_slot_record_size(int slot)
{
    switch (slot) {
    case SLOT_HEADER: return sizeof(dat_header_t);
    case SLOT_REC14_22_23_24: return sizeof(dat_rec14_22_23_24_t);
    case SLOT_REC78: return sizeof(dat_rec7_t);
    case SLOT_REC5: return sizeof(dat_rec5_t);
    case SLOT_REC11: return sizeof(dat_rec11_t);
    case SLOT_REC12: return sizeof(dat_rec12_t);
    case SLOT_REC15: return sizeof(dat_rec15_t);
    case SLOT_REC16: return sizeof(dat_rec16_t);
    case SLOT_REC17: return sizeof(dat_rec17_t);
    case SLOT_REC19: return sizeof(dat_rec19_t);
    case SLOT_REC20: return sizeof(dat_rec20_t);
    case SLOT_REC21: return sizeof(dat_rec21_t);
    case SLOT_REC25: return sizeof(dat_rec25_t);
    case SLOT_REC26: return sizeof(dat_rec26_t);
    case SLOT_REC27: return sizeof(dat_rec27_t);
    case SLOT_REC28: return sizeof(dat_rec28_t);
    case SLOT_REC29: return sizeof(dat_rec29_t);
    case SLOT_REC30: return sizeof(dat_rec30_t);
    case SLOT_REC31: return sizeof(dat_rec31_t);
    case SLOT_REC32: return sizeof(dat_rec32_t);
    case SLOT_REC33: return sizeof(dat_rec33_t);
    case SLOT_REC34: return sizeof(dat_rec34_t);
    case SLOT_REC35: return sizeof(rec35_t);
    case SLOT_REC40: return sizeof(dat_rec40_t);
    case SLOT_REC98: return sizeof(dat_rec98_t);
    case SLOT_REC99: return sizeof(dat_rec99_t);
    case SLOT_REC101: return sizeof(dat_rec101_t);
    case SLOT_REC102: return sizeof(dat_rec102_t);
    default: return 0;
    }
}

// Size of the DAT record an owner gives each slot of t01_expand_t (0: none):
// the T01 readers fill no record 14/22/23/24, 34, 20, 101 or 102.
constexpr size_t t01_dat_slot_size(int slot)
{
    switch (slot) {
    case SLOT_REC14_22_23_24: case SLOT_REC34: case SLOT_REC20: case SLOT_REC101: case SLOT_REC102: return 0;
    default: return dat_slot_record_size(slot);
    }
}

// Previous-epoch stores of the record-17 and record-27 readers: the last DAT
// record and the Dopplers predicted for the next epoch (record 17: an image
// of the same shape; record 27: by satellite and block index of the last
// record, in two tables taken in turn, the last epoch's at `turn`).
//
// After a loss in the stream the stores restart empty, and an unbroken stream
// would have derived some Dopplers from the epochs lost: while `settling`,
// the readers mark which Dopplers and predictions may differ from that
// stream's ("unsure"), and withhold an epoch with an unsure Doppler.
enum t01_settling : uint8_t {
    SETTLE_NONE = 0,   // every derived value is what an unbroken stream derives
    SETTLE_FIRST = 1,  // the next epoch is the first after a loss
    SETTLE_TRACK = 2,  // some prediction is still unsure
};
struct t01_rec17_work_t {
    dat_rec17_t last;
    dat_rec17_t predicted;
    uint8_t settling;
    bool dopplerUnsure[DAT_REC17_MAX_SV];     // of `last`'s satellites
    bool predictionUnsure[DAT_REC17_MAX_SV];  // of `predicted`'s
};
struct t01_rec27_predictions_t {
    float doppler[DAT_REC27_MAX_SV][DAT_REC27_MAX_MEAS];
    bool valid[DAT_REC27_MAX_SV][DAT_REC27_MAX_MEAS];
    bool unsure[DAT_REC27_MAX_SV][DAT_REC27_MAX_MEAS];         // the prediction, while settling
    bool dopplerUnsure[DAT_REC27_MAX_SV][DAT_REC27_MAX_MEAS];  // that epoch's Doppler, while settling
};
struct t01_rec27_work_t {
    dat_rec27_t last;
    t01_rec27_predictions_t predicted[2];
    uint8_t turn;
    uint8_t settling;
};
// A loss: the stores restart empty and settle (a null one is left alone).
void t01_restart_epoch_stores(t01_rec17_work_t* rec17, t01_rec27_work_t* rec27);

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
    // Record-35 stream: the joiner's transport (payload, joining state) and
    // the per-subtype decoding states. Its heap blocks survive
    // initT01ExpandState and are released by freeT01ExpandState.
    rec35_serialization_state rec35State;
    // Expander histories of the compact record types.
    t01_r17_state_t r17Gen1State;     // types 66, 67, 74, 75
    t01_r11_state_t r11State;         // types 54, 55
    t01_r17_state_t r17State;         // types 68, 69, 76, 77
    t01_r25_state_t r25State;         // types 84, 85, 86
    t01_r27_state_t r27State[2];      // types 36 to 39: last record, prediction
    t01_r29_state_t r29State;         // types 56, 57: last record and prediction
    t01_r40_state_t r40State;         // type 41
    float positionInterval;           // decimation of records 11 and 29, seconds
    float measurementInterval;        // decimation of records 17 and 27, seconds
    uint32_t positionKept;
    uint32_t measurementKept;
    // Record readers' work areas and the decimation state.
    t01_rec17_work_t rec17Work;
    t01_rec27_work_t rec27Work;
    RClean rclean;
    t01_rec17_flag_table_t rec17FlagTable;  // handed to cleanRec17
    t01_rec19_work_t rec19Work;             // record-19 event predictor, zero at stream start
    uint8_t dopplerControl;
    uint8_t skipFirstRec30Reset;
    uint8_t remap_compass_old_to_icd;
    uint8_t convertSub2ToRec29;
    uint8_t convertSub9ToRec27;
    uint8_t sub9ConvertOption;
    uint8_t rec27ReaderOption;

    // ---- T0x stream reader (t0x_reader.cpp, t0x_frame.cpp, t0x_packets.cpp).
    // Packet mode: bytes of the packet being gathered (or searched after
    // damage). Legacy mode: bytes kept back for the frame assembler (the ten
    // detection bytes, bytes fed while records were pending), from legacyPos on.
    uint8_t packetBuf[T0X_PACKET_MAX];
    uint32_t packetLen;                      // bytes in packetBuf
    uint8_t decodedBuf[T0X_PACKET_MAX];      // decoded content of the last data packet
    uint32_t decodedLen;                     // bytes in decodedBuf, 0 once all records are taken
    uint32_t decodedPos;                     // start of the next record in decodedBuf
    uint8_t packetMode;                      // last data packet: 1 stored, 2 Huffman, 3 zlib, 4 bzip2, 5 packed
    int32_t bzipBlockSize;                   // block-size digit of the last good bzip2 packet, 0 after a failure
    uint8_t detectPending;                   // the first ten bytes are still being gathered
    uint8_t legacyStream;                    // the input is a legacy record stream
    uint8_t packetsExpected;                 // the caller knows the input for a packet stream
    uint8_t openingDamaged;                  // packet stream without a header packet at its start, until a
                                             // header or data packet is found
    uint32_t legacyPos;                      // legacy: next kept-back byte of packetBuf to assemble
    uint8_t headerAccepted;                  // last header packet passed the version test
    uint32_t headerPackets;                  // header packets seen
    uint16_t unscramble;                     // bit 0: unscramble kind-6 bodies
    uint8_t resyncActive;                    // searching for the next valid packet
    uint32_t resyncScanPos;                  // next packetBuf position the search examines
    uint8_t resyncReport;                    // 1 damage seen; 2 the next record carries status 18
    uint8_t resyncCut;                       // the search covers the packet the stdio reader's input ended in
    unsigned long long skippedBytes;         // bytes the packet searches passed over
    uint8_t morePending;                     // records or kept-back bytes remain
    int16_t lastRecordType;                  // result of the last reader call (35 for a joined record 35)
    uint32_t recordOffset;                   // start of the last packet record, in all packets' content
    uint32_t streamOffset;                   // end of that record
    t0x_framer_t framer;                     // legacy frame assembler and Huffman decoder position
    uint16_t rawExtent;                      // bytes of rawRecord.buf that may be nonzero
    uint8_t rawSumChecked;                   // rawRecord is a plain frame whose byte sum the assembler checked
    uint16_t expandedExtent;                 // bytes of expandedRecord.buf that may be nonzero
    // stdio readers: bytes read ahead from the FILE
    uint8_t inputBuf[T0X_INPUT_CHUNK];
    uint32_t inputLen;                       // bytes in inputBuf
    uint32_t inputPos;                       // next byte of inputBuf to feed
    long long inputConsumed;                 // source bytes fed to the reader
    uint8_t inputAtEnd;                      // end of input reported
    // Losses: input offsets, and the compact codecs waiting for key records.
    long long packetStart;                   // input byte of packetBuf[0]
    long long blockStart;                    // input byte of the packet decodedBuf came from
    t01_key_wait_t keyWait;
};

// Empties the six compact codec histories that a stream state holds (the
// reader's t01_expand_t and the encoder's dat_encode_t alike).
template <class State> void t01_init_codec_states(State* state)
{
    t01_init_r11(&state->r11State);
    t01_init_r17(&state->r17State);
    t01_init_r25(&state->r25State);
    t01_init_r27(state->r27State);
    t01_init_r29(&state->r29State);
    t01_init_r40(&state->r40State);
}

// (Re)starts a stream on a zeroed or used state; keeps datSlots and the
// record-35 heap blocks (emptied and reset). The owner allocates the state
// zeroed.
void initT01ExpandState(t01_expand_t* state);
// The same for a state whose memory is still all zero, as its owner
// allocated it: nothing is cleared a second time.
void initZeroedT01ExpandState(t01_expand_t* state);
// Releases the heap memory the state holds (the record-35 stream's blocks).
void freeT01ExpandState(t01_expand_t* state);
// A new stream begins inside the input, as where two files were joined: every
// state that depends on the records before it returns to where a stream
// starts (the codec histories, the previous-epoch stores, the record-19 event
// predictor, the decimation state, the record-35 joiner and its subtype
// states, the key wait). Settings, the reader's position and its counts of
// losses stay. A record 35 being joined is lost there: noted as a loss at
// input byte `at`.
void t01_restart_stream_history(t01_expand_t* state, long long at);
// Restarts only the codec histories of records 11, 17 (second generation),
// 25, 27, 29 and 40.
void resetT01ExpandState(t01_expand_t* state);
t01_expand_t* set_t01_expand_remap_compass_old_to_icd(t01_expand_t* state, uint8_t value);

// Library lifecycle: the process-wide Huffman code. Both return 0.
int initT01Lib();
int freeT01Lib();
// Writes "8.63 " (NUL-terminated) into `text`, which holds at least 6 bytes.
void getT01LibVersion(char* text);
// Library major, minor, patch; stream format major, minor.
void getT01LibVersionNumerical(uint8_t* major, uint8_t* minor, uint8_t* patch, uint8_t* formatMajor,
                               uint8_t* formatMinor);
// The library version as major + minor / 100.
double getT01LibVersionNumber();
// Receiver type and serial number the T0x conversion outputs write in RINEX headers.
const char* factoryInstalledRecStringID();
const char* factoryInstalledSerialNumberName();
