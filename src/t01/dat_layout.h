// DAT record layouts, one description per type, walked in either direction:
// gathering a record's file bytes from its in-memory DAT record (the DAT
// writer) or scattering a record's file bytes into one (the DAT reader of the
// encoder). Sharing the walk makes the reader the exact inverse of the writer.
//
// A layout names the places of the in-memory record (dat_records.h) that the
// file holds, in file order. Conditions and counts are read from the record
// itself: when scattering, the flag or count byte has been filled by the time
// the walk tests it. Every place is bounded by the record's size, every count
// by the room for its entries; scattering never reads past the body the
// header length gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "t01/bytes.h"
#include "t01/dat_records.h"

namespace g17 {

// DAT types whose header byte 2 is the length's high byte.
bool dat_has_16bit_length(int type);
// Whole record length that a header gives, header included.
uint16_t dat_header_length(const dat_header_t& h);

struct DatWalk {
    enum Direction : uint8_t { Gather, Scatter };
    Direction dir = Gather;
    uint8_t* rec = nullptr;   // the in-memory DAT record
    size_t rec_size = 0;
    ByteWriter* out = nullptr;  // gathering: the body is appended here (none: only measured)
    size_t produced = 0;        // gathering: bytes of the body so far
    ByteReader in;              // scattering: the body, the bytes after the header
    size_t length = 0;          // record length from the header, header included
    uint8_t sub = 0;            // header byte 2: the sub-type of the types that carry it there
    bool failed = false;

    bool reading() const { return dir == Scatter; }
    size_t body_length() const { return length > 4 ? length - 4 : 0; }
    // The byte at a place of the record (0 outside it).
    uint8_t at(size_t place) const { return place < rec_size ? rec[place] : 0; }
    // n bytes of the record from `place`: written out, or read in.
    void take(size_t place, size_t n);
    // A count byte at `place`: gathering writes it bounded by `max` and
    // returns that; scattering reads it and fails the walk above `max`.
    size_t count(size_t place, size_t max);
    // A count or length from elsewhere: bounded by `max` when gathering;
    // above `max` it fails a scatter.
    size_t bound(size_t n, size_t max);
    // A count the file does not carry: the body's remaining bytes when
    // scattering (stored at `place` unless it is SIZE_MAX; failing above
    // `max`), the byte at `place` bounded by `max` when gathering.
    size_t rest(size_t place, size_t max);
    // Satellite type (bits 0-5) and antenna number (bits 6-7) packed in one file byte.
    void packed_type(size_t type_place, size_t antenna_place);
    // Bytes the file holds beyond the places the layout knows: skipped when
    // scattering, written as zeros when gathering.
    void pad(size_t n);
    void fail() { failed = true; }
    bool ok() const { return !failed && (reading() ? in.ok() : !out || out->ok()); }

private:
    void emit(const uint8_t* bytes, size_t n);  // gathering: n bytes out (zeros for null)
};

// A walk that appends the body of `rec` to `out`; `header` gives the type,
// the sub-type and the length where the layout takes them from it.
DatWalk dat_gather(ByteWriter& out, const dat_header_t& header, void* rec, size_t rec_size);
// Whole length (header included) of the DAT record that gathering `rec`
// gives, 0 when its layout refuses it or it exceeds its type's length field.
uint16_t dat_record_length(const dat_header_t& header, void* rec, size_t rec_size);
// A walk that fills `rec` from the body behind `header` (body_size bytes, at
// least the header's length less 4).
DatWalk dat_scatter(const dat_header_t& header, const uint8_t* body, size_t body_size, void* rec, size_t rec_size);

// Walks the layout of DAT `type`. False when the type or its sub-type has no
// layout, a count or length exceeds the record's room, or (scattering) the
// body ends early. A scattered record is complete only on success.
bool dat_walk_record(DatWalk& w, uint8_t type);
// The inter-system clock block of records 27 and 29 (DAT_ISC_BLOCK places
// from `place`): two bytes, the count, then per system its byte and R8 offset.
void dat_walk_isc(DatWalk& w, size_t place);

// Clears N bytes of a DAT record in pieces of at most 64: the compiler
// stores those with a few vector stores, where a larger constant clear
// becomes a string store whose start costs more than the clearing.
template <size_t N> inline void clear_bytes(uint8_t* d)
{
    if constexpr (N > 64) {
        std::memset(d, 0, 64);
        clear_bytes<N - 64>(d + 64);
    } else {
        std::memset(d, 0, N);
    }
}

// ---- layout tables that the T01 readers share

// Record 28 and record 32: whole DAT length of a fixed sub-type, 0 for one
// without a layout (the file holds the record's first length − 4 bytes).
int dat_rec28_length(uint8_t sub);
int dat_rec32_length(uint8_t sub);

// Record 30, sub-types 1 to 3: sections at fixed places, each a length byte
// L and L bytes: the fields L reaches, laid out one after the other from the
// place after the length byte, then bytes no field names, kept as they stand
// after the fields. A section holds at most `room` bytes.
struct Rec30Field {
    uint8_t place;
    uint8_t width;       // 0: the section's text, all of its L bytes
    uint8_t min_length;  // least section length that carries the field
};
struct Rec30Section {
    uint8_t length_at;  // place of the section's length byte
    uint8_t room;       // places after it that the section may fill
    uint8_t count;
    Rec30Field f[8];
};
std::span<const Rec30Section> dat_rec30_sections(uint8_t sub);
// Bytes a field takes in a section of length L that reaches it.
inline size_t dat_rec30_field_width(const Rec30Field& f, size_t L) { return f.width ? f.width : L; }

// Record 33 of sub-type 22 or 23: fills the lower half of its covariance
// matrix from the upper half, which is all that records carry.
void dat_rec33_mirror_covariance(uint8_t* body, uint8_t sub);

}  // namespace g17
