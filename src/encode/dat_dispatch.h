// DAT-to-T01 record dispatcher: the encoder's per-record entry points.
//
// processDATInfo encodes the record that the DAT header in slot 0 names:
// it drops what the filters exclude (record 26 by satellite system and the
// compatibility option, record 25 sub-types other than 0 under the
// compatibility option), thins records 11, 17, 27 and 29 while the
// measurement interval is positive, reduces records 27 and 29 for older
// readers under the compatibility option, has the record's encoder build it
// (dat_encoders.h) and stores it: in mode 0 Huffman-coded into one delivery,
// in the packet modes into the chunk (a record 35 cut into its pieces). Only
// stored records count (record count, position and measurement counts); a
// record that was built but not stored puts its codec history back in step
// with the reader's, so that the next one of its type is a key record.
//
// Each returns the bytes delivered while the record was stored (0 when
// nothing was written, and often 0 in the packet modes, where records gather
// in the chunk); *status: 16 no output function, 15 a refused record, 1 a
// record 25 of an unknown sub-type, 8, 10 or 13 a packet-writer failure, the
// record-35 layer's error for a record 35.
//
// A value that its T01 field cannot hold (beyond the field's range, or not a
// number) is never changed unsaid: the field writers note the field in
// state->beyond, cleared at every entry. A measurement epoch's time or
// observable, or a position's coordinate, refuses the record (status 15,
// state->beyond.refused set); any other field is written clamped to its
// field's end (NaN as 0) and the record stored with status 0, its notes
// telling the caller which fields it holds clamped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encode/dat_encode.h"

// Parses one DAT record image of `size` bytes into the slots (datReadBuffer)
// and encodes it; 0 when it does not parse, with status 15 for a record of a
// type and sub-type that has a T01 form (damaged, not left out). A record 29
// whose flags lack bit 0x04 sets the record-29 flag seen.
int processDATRecord(dat_encode_t* state, const uint8_t* bytes, size_t size, uint8_t* status);
// Encodes the records the caller filled in the slots. Records 16 and 20 of
// sub-type 1 first get their length byte from their text (a text too long
// for it is refused); a header length beyond the structure of its type is
// refused. The next record read into the slots clears the whole structure
// of its type.
int processDATStruct(dat_encode_t* state, uint8_t* status);
int processDATInfo(dat_encode_t* state, uint8_t* status);

// Answer of datMissingT01Form for a record that has a T01 form.
constexpr int DAT_HAS_T01_FORM = -2;
// Whether sub-type `sub` of DAT type `type` has a T01 form: not for record
// 19 other than 5, 7 and 8, record 25 other than 0 and 2, record 26 of 13
// and above, record 33 of 0, 24 and 28 and above; every sub-type of the
// other types has. The encoders of those four types leave the others out by
// it (status 15 for records 19 and 33, status 1 for 25, record 26 dropped).
bool datSubtypeHasT01Form(uint8_t type, uint8_t sub);
// For a DAT record image of `size` bytes: DAT_HAS_T01_FORM when the encoder
// has a T01 form for it; -1 when its type has none (a type the dispatcher
// does not encode); else the sub-type (header byte 2, or the first body byte
// of types 28, 32 and 33) that has none. What it names is a limit of the
// T01 format, which a caller can tell from damaged input by it.
int datMissingT01Form(const uint8_t* bytes, size_t size);

// Whether a DAT record image of `size` bytes is a record 15 that holds no
// ION/UTC parameters: the placeholder the DAT writer puts at the start of a
// file and fills only from a valid block, which is all zero or fails the
// block's validity test (the value at record offset 108 above 0). Encoded,
// it would hand a reader parameters of 0 as the receiver's; a caller leaves
// it out. False for other records and for one too short to hold the value.
bool datRec15HoldsNoParameters(const uint8_t* bytes, size_t size);

// What the T01 form of a stored record leaves out although the DAT record
// holds it (datUncarried), bits by record type:
enum dat_uncarried : uint8_t {
    DAT_UNCARRIED_DOPPLER = 0x01,    // record 17: a Doppler other than 0 (the form's Doppler is written 0)
    DAT_UNCARRIED_RX_BITS = 0x02,    // record 17: receiver bits other than the 3 a reader gives back
    DAT_UNCARRIED_BLOCK40 = 0x04,    // record 17: the value at block offset 40 other than 0
    DAT_UNCARRIED_FLAGS2 = 0x08,     // record 17: flags-2 bits 4 to 6 (the form keeps bits 0 to 3)
    DAT_UNCARRIED_EXTENSION = 0x10,  // record 27 in mode 0: signal extension bytes beyond a range's form bits
};
// The dat_uncarried bits of the DAT record of `type` in its slot, as the
// encoder's mode writes it; 0 for the other types. Asked after the record
// was stored: a record thinned or refused loses nothing to the format.
uint8_t datUncarried(const dat_encode_t* state, uint8_t type);

// DAT length of a record 16 by its sub-type's rule, from the texts of the
// structure (bounded by it); -1 when it does not fit the one-byte length.
int rec16_length(const dat_rec16_t* rec, uint8_t sub);
// DAT length of a record 20 of sub-type 1: its text after the time plus 12;
// -1 when the text is longer than 243 bytes.
int rec20_length(const dat_rec20_t* rec);
