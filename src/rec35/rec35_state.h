// Record-35 stream state and the subtype dispatcher: valid keys, the writer
// flow's steps, the reader's decode step, and the operations over every
// subtype (reset, release, copy, upgrade test, print).
#pragma once

#include <cstdint>

#include "rec35/rec35_engine.h"
#include "rec35/rec35_record.h"
#include "rec35/rec35_transport.h"

// State of one record-35 stream, encoding or decoding. Its owner zeroes it,
// starts each stream with reset_rec35_serialization_state and ends it with
// free_rec35_state.
struct rec35_serialization_state {
    rec35_transport_state transport;        // payload buffer first, then the joining state
    rec35_sub_state* sub[REC35_DATA_SUBTYPES];  // per-subtype states, slot order; null until first use
    uint8_t drop_schema_records;            // 1 after a reset: schema records reach the reader as type 0
};

int is_t04_sync_record(int64_t subtype);
int is_t04_schema(int64_t subtype, int64_t subsubtype);
uint8_t sanitize_t04_subsubtype(uint8_t t04_mode, int64_t subtype, int64_t* subsubtype, uint8_t* err);

uint8_t reset_rec35_serialization_state(rec35_serialization_state* s);
uint8_t reset_rec35_delta_encoding(rec35_serialization_state* s, uint8_t* err);
uint8_t free_rec35_state(rec35_serialization_state* s, uint8_t* err);
uint8_t free_rec35(rec35_t* rec, uint8_t* err);
uint8_t deep_copy_rec35(const rec35_t* src, rec35_t* dst, uint8_t* err);
int need_t01lib_upgrade(const rec35_serialization_state* s);

// Writer flow steps.
uint8_t allocate_and_write_external_schema(const rec35_t* rec, rec35_serialization_state* s, uint8_t t04_mode,
                                           rec35_sub_state** out, uint8_t* err);
uint8_t allocate_and_write_schema(int64_t subtype, rec35_serialization_state* s, rec35_sub_state** out,
                                  uint8_t* err);
uint8_t quantize_and_serialize_rec35(rec35_t* rec, rec35_serialization_state* s, uint8_t* err);

// Reader: decodes the joined payload by the record's subtype. *type is 35
// with *length the payload length, 0 for a dropped schema record, -1 on error.
uint8_t readRec35BufferContent(rec35_serialization_state* s, rec35_t* rec, int16_t* type, int32_t* length,
                               uint8_t* err);
void readRec35Sub0BufferContent(const rec35_buffer* payload, rec35_t* rec);
void readRec35Sub12345678BufferContent(const rec35_buffer* payload, rec35_t* rec);

uint8_t print_rec35(const rec35_t* rec, uint8_t* err);
