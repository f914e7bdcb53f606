// DAT record reader: DAT records, from a stdio stream or as byte images, into
// the in-memory DAT records that the encoder state's slots point at (slot 0
// the header). It walks the layouts the DAT writer gathers through
// (t01/dat_layout.h), so every record the writer makes reads back into
// structures that give the same bytes again.
//
// Every count and length is checked against the record and the room of its
// structure before use, and nothing is read past the header's length or the
// bytes given; a record that fails is not taken (its structure is then
// undefined and must not be encoded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "encode/dat_encode.h"

// Buffer of datReadNextRecord: more than the longest record (16-bit length).
constexpr size_t DAT_READ_BUFFER = 81000;

// Reads the next record's bytes from `stream` into `buffer` (size bytes) and
// its type into *type. Bytes that cannot start a record (not 0x74, or a head
// whose length is below 4 or beyond the buffer) are skipped with status 22,
// and the record after them is read. Returns the record length, or -1 at the
// end of the stream (a record the end cuts short is dropped, status 22).
int32_t datReadNextRecordIntoBuffer(uint8_t* buffer, size_t size, int16_t* type, FILE* stream, uint8_t* status);

// Reads the next record into a buffer of its own and parses it. Returns the
// record length when its structures were filled, 0 for a record read but not
// taken (no reader for its type, no structure in its slot, or refused by its
// layout), -1 at the end of the stream.
int32_t datReadNextRecord(dat_encode_t* state, FILE* stream, uint8_t mask, uint8_t* status);

// Parses one record image of `size` bytes: the header into slot 0, the body
// into the slot of its type; record 27 then loses the satellite systems of
// `mask` (datRec27RemoveSatSystem). Returns the image's length from its
// header, or 0 when the header slot is missing, the image is shorter than
// its header says, the type has no reader or the reader refused it.
int32_t datReadBuffer(dat_encode_t* state, const uint8_t* bytes, size_t size, uint8_t mask);

// Copies the 4 header bytes into slot 0; 0, or -1 when slot 0 is null.
int datReadRecHeader(dat_encode_t* state, const uint8_t* bytes);

// One reader per type over a whole record image (header included) of `size`
// bytes: 0 when the record's structure was filled, -1 when its slot is null
// or the record is refused. datReadRecXX reads types 14, 22, 23 and 24.
int datReadRec0(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec5(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec11(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec12(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRecXX(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec15(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec16(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec17(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec19(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec20(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec21(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec25(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec26(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec27(dat_encode_t* state, const uint8_t* bytes, size_t size, uint8_t mask);
int datReadRec28(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec29(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec30(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec31(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec32(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec33(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec34(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec40(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec98(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec99(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec101(dat_encode_t* state, const uint8_t* bytes, size_t size);
int datReadRec102(dat_encode_t* state, const uint8_t* bytes, size_t size);

// Drops from a record 27 the satellites and clock offsets of the satellite
// systems whose bit k of `mask` is set (k the core system number of its
// satellite or clock type), closing up what is kept; the clock-offset flag
// is cleared when no offset remains. Rewrites the header's 16-bit length (a
// null header is left alone) and returns the record's new length.
int datRec27RemoveSatSystem(dat_header_t* header, dat_rec27_t* rec, uint8_t mask);

// Reads an inter-system clock block from *cursor (not past `end`) into
// `block` (DAT_ISC_BLOCK bytes) and advances the cursor; 0, or -1 when the
// block runs past `end` or counts more than DAT_ISC_MAX systems.
int datRead_InterSystemClockOffsets(const uint8_t** cursor, const uint8_t* end, uint8_t* block);
