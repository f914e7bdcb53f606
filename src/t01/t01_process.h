// T01 record dispatcher: expands, checks and decodes one framed T01 record
// into the in-memory DAT record of its type.
#pragma once

#include <cstdint>

struct t01_expand_t;

// Decodes the record the stream reader just delivered (its type is the
// state's lastRecordType; `type` is not read). Returns the length of the DAT
// record filled (0 when none was filled or the record was refused) and
// writes the DAT type (-1 when none) and a t01_stream_status: 7 for a failed
// expansion, 5 for a missing ETX, 2 for a bad sum, a too short frame or a
// record its reader refuses, 17 for a record 35 that does not decode.
int processT01Record(t01_expand_t* state, uint8_t type, int16_t* datType, uint8_t* status);

// Library entry points, one per record family; each is processT01Record
// without its DAT type, the result narrowed to 16 bits.
int16_t datT01ConvertRec11(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec12(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec15(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec16(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec17(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec19(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec21(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec25(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec26(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec27(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec28(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec29(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec30(t01_expand_t* state, uint8_t type, uint8_t* status);
int16_t datT01ConvertRec40(t01_expand_t* state, uint8_t type, uint8_t* status);

// Expansion steps: rawRecord -> expandedRecord with the type's codec state,
// the count set from the rebuilt head. `verify` is 0 for records of packed
// packets (their carried sum is not kept). A failure leaves a nonzero status.
void processType36(t01_expand_t* state, uint8_t verify, uint8_t* status);
void processType37(t01_expand_t* state, uint8_t verify, uint8_t* status);
void processType38(t01_expand_t* state, uint8_t verify, uint8_t* status);
void processType39(t01_expand_t* state, uint8_t verify, uint8_t* status);
void processType41(t01_expand_t* state, uint8_t* status);
void processType54(t01_expand_t* state, uint8_t verify, uint8_t* status);
void processType55(t01_expand_t* state, uint8_t verify, uint8_t* status);
void processType56(t01_expand_t* state, uint8_t* status);
void processType57(t01_expand_t* state, uint8_t* status);
void processType66_74(t01_expand_t* state, uint8_t verify, uint8_t* status);
void processType67_75(t01_expand_t* state, uint8_t verify, uint8_t* status);
void processType68_76(t01_expand_t* state, uint8_t verify, uint8_t* status);
void processType69_77(t01_expand_t* state, uint8_t verify, uint8_t* status);
void processType84_85_86(t01_expand_t* state, uint8_t* status);
// Plain types: rawRecord and its count copied into expandedRecord.
void processTypeXX(t01_expand_t* state);

// Reader of a joined record 35: decodes it into the record-35 structure of
// the state's slot. Returns the payload length with *datType 35, 0 with
// *datType 0 for a dropped schema record, 0 with *datType -1 and status 17
// when it does not decode or the state has no structure. A key or delta
// record of subtype 2 or 9 whose conversion is on becomes DAT record 29 or 27
// in its slot instead: the DAT length with *datType 29 or 27, or 0 with
// *datType -1 when there is nothing to convert (a schema record, no master
// position).
int readRec35Buffer(t01_expand_t* state, int16_t* datType, uint8_t* status);
