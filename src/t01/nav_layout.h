// Shared machinery of the navigation and auxiliary record readers: the frame
// view of a complete T01 record, the DAT header, and one walker over constexpr
// field tables (DAT offset <- record offset, with the conversion in between).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "t01/bytes.h"
#include "t01/dat_records.h"
#include "t01/t01_expand.h"
#include "t01/t01_nav_readers.h"
#include "t01/type_maps.h"

namespace g17nav {

// The record a reader decodes: its whole length and a bounded view of its
// payload, which ends before the 16-bit sum and the ETX.
struct Record {
    const uint8_t* data = nullptr;
    size_t length = 0;  // whole record, STX to ETX
    g17::ByteReader payload() const { return g17::ByteReader(data, length - 3); }
    size_t payload_end() const { return length - 3; }
    uint8_t byte(size_t at) const { return at < length - 3 ? data[at] : 0; }
};

// Takes the record's length from its head (byte 1, plus 256 × byte 3 for the
// 16-bit-length types) and checks that it covers the four head bytes, the sum
// and the ETX and lies within the bytes the buffer holds.
bool open_record(const t01_record_buf_t* buf, bool long_length, Record* out);

// Conversions of the field walker. Record numbers are big-endian, DAT numbers
// little-endian; the plain kinds reverse the byte order of each value.
enum FieldOp : uint8_t {
    F_COPY,   // n bytes as they stand
    F_U2,     // n 16-bit values
    F_U4,     // n 32-bit values
    F_R4,     // n floats
    F_R8,     // n doubles
    F_U1_U4,  // a byte widened to a U4
    F_U4_R8,  // a U4 turned into a double
    F_S2_R8,  // an S2 turned into a double
    F_R4_R8,  // a float turned into a double
    F_SET,    // n DAT bytes set to the value held in `rec`
};

struct Field {
    uint16_t dat;  // DAT offset
    uint16_t rec;  // record offset (F_SET: the value)
    FieldOp op;
    uint16_t n = 1;
};

// Applies a field table. False when a field lies beyond the record's payload
// (the DAT record is then partly filled and must not be reported).
bool apply_layout(const Record& rec, uint8_t* dat, size_t dat_size, std::span<const Field> fields);

// One conversion at a time, for the readers whose positions run with the data.
// `at` advances past the field read; false on a short read.
bool read_field(g17::ByteReader& rd, uint8_t* dat, size_t dat_size, size_t dat_at, FieldOp op, uint16_t n = 1);

// Fills the DAT header kept in slot 0 (when there is one).
void set_dat_header(t01_expand_t* state, uint8_t type, unsigned length, uint8_t third);

// The in-memory DAT record of a DAT type, null when the owner gave none.
template <class T> T* dat_slot(t01_expand_t* state, int type)
{
    return state ? static_cast<T*>(state->datSlots[dat_slot_of(type)]) : nullptr;
}

}  // namespace g17nav
