// Building T01 records for the record encoders: the frame, the readers'
// field tables walked from the in-memory DAT record back into a record, and
// the refusal (status 15) of whatever would not fit the record or the DAT
// structure it is read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "encode/dat_encode.h"
#include "t01/fields.h"
#include "t01/read_common.h"

namespace g17 {

constexpr uint8_t T01_REFUSED = 15;  // status of a record the encoder refuses

// The in-memory DAT record of DAT type `type` in the encoder's slots (null
// when the caller gave none).
template <class T> T* enc_slot(dat_encode_t* s, int type) { return static_cast<T*>(s->datSlots[dat_slot_of(type)]); }
inline const dat_header_t* enc_header(const dat_encode_t* s)
{
    return static_cast<const dat_header_t*>(s->datSlots[SLOT_HEADER]);
}

// A field as the writers note it when its T01 field cannot hold the value:
// by name (a field of a repeated block), or by its offset in the DAT record,
// header included (a field at a fixed place: name null). `refuses`: a field
// the record exists for refuses it (see note_beyond).
struct EncField {
    const char* name;
    uint16_t offset;
    bool refuses;
};
constexpr EncField named(const char* name, bool refuses = false) { return {name, 0, refuses}; }
constexpr EncField at_offset(size_t bodyOffset, bool refuses = false)
{
    return {nullptr, static_cast<uint16_t>(bodyOffset + sizeof(dat_header_t)), refuses};
}
// The observables and the epoch time of a measurement epoch (records 17 and
// 27) and the coordinates of a position (records 11 and 29) refuse their
// record: clamped, they would be a false measurement or position that a
// reader takes as true. Every other field is written clamped: the record
// stays true in what it is for (a strength at its field's top, a sigma, a
// velocity term, an auxiliary reading).
constexpr bool kRefuses = true;

// Notes a field whose value its T01 field cannot hold (the writer has
// written it clamped): once per field and record in s->beyond, which a
// refusing field marks refused. Out of line: real data does not come here.
void note_beyond(dat_encode_t* s, const EncField& f);

// Starts a record: STX, a length placeholder, the type; byte 3 and the
// payload follow from the caller (count 3). Nothing else of the buffer is
// cleared: writes past `count` extend it, filling any gap with zeros.
void begin_record(t01_record_buf_t* r, uint8_t type);
// Closes a record: its length into byte 1 (and byte 3 by the type's rule),
// the 16-bit byte sum and ETX. False with status 15 when a write did not fit,
// a field refused the record (s->beyond) or the length cannot be framed for
// the type (a one-byte length beyond 255).
bool finish_record(const dat_encode_t* s, t01_record_buf_t* r, uint8_t* status);

// Writes the fields of a reader's table from the DAT record `dat` (`size`
// bytes) at record offset base + f.rec: integers in their record width,
// scaled fields x * 2^-k, IEEE values as they stand; fields the reader only
// sets in memory (F_SET) are skipped. A scaled value or an integer that its
// record field cannot hold is written clamped and noted by its DAT offset
// (refusing the record when `refuses`). False when a DAT place lies outside
// `size` (nothing is read there); a record write that does not fit latches
// the buffer's overflow.
bool put_fields(dat_encode_t* s, t01_record_buf_t* r, size_t base, std::span<const FieldMap> table,
                const uint8_t* dat, size_t size, bool refuses = false);
// Refuses the record being built: status 15; 0 (nothing built).
inline int refuse(uint8_t* status)
{
    *status = T01_REFUSED;
    return 0;
}
// A count (or length) from the caller's record that must not exceed `max`:
// false with status 15 when it does.
inline bool within(size_t n, size_t max, uint8_t* status)
{
    if (n <= max) return true;
    *status = T01_REFUSED;
    return false;
}

// Key-record rule of the compact types that keep a key time: a key (full)
// form when the time goes back or lies more than 599,999 ms after the last
// key record (whose time starts at UINT32_MAX, so a run opens with one).
inline bool key_due(uint32_t lastKey, uint32_t time) { return time < lastKey || time - lastKey > 599999; }

// Big-endian low n bytes (1 to 8) of v at o; the place after them.
inline uint8_t* store_be(uint8_t* o, uint64_t v, unsigned n)
{
    if (n >= 1 && n <= 8) t01_store_be(o, v, static_cast<int>(n));
    return o + n;
}
// x * 2^p rounded half away from zero in a field of n bytes (1 to 8) read
// signed or unsigned, stored big-endian at o (nothing for another width);
// the place after it. A value the field cannot hold is stored clamped and
// noted as `f`.
inline uint8_t* store_scaled(uint8_t* o, double x, int p, unsigned n, bool is_signed, dat_encode_t* s,
                             const EncField& f)
{
    if (n < 1 || n > 8) return o;
    uint64_t bits;
    if (!scaled_field_bits(x, p, static_cast<int>(n), is_signed, &bits)) [[unlikely]]
        note_beyond(s, f);
    return store_be(o, bits, n);
}
// The same appended to a record.
inline void put_scaled(t01_record_buf_t* r, double x, int p, int n, bool is_signed, dat_encode_t* s,
                       const EncField& f)
{
    if (!io_put_dbl_scaled(r, x, p, n, is_signed)) [[unlikely]]
        note_beyond(s, f);
}
// An integer that a record field holds in [lo, hi]: v, or the end it lies
// beyond, noted as `f`.
inline int64_t held_integer(int64_t v, int64_t lo, int64_t hi, dat_encode_t* s, const EncField& f)
{
    if (v >= lo && v <= hi) [[likely]]
        return v;
    note_beyond(s, f);
    return v < lo ? lo : hi;
}

// A block of at most N bytes built in place and appended whole: begin_block
// gives the record's own bytes at its count when all N fit (the block is then
// written where it stays, never copied), else `spare`; end_block counts the
// n bytes written, copying them from `spare` through one bounded write that
// latches an overflow.
template <size_t N> inline uint8_t* begin_block(t01_record_buf_t* r, uint8_t (&spare)[N])
{
    return r->count <= T01_RECORD_MAX - N ? r->buf + r->count : spare;
}
template <size_t N> inline void end_block(t01_record_buf_t* r, const uint8_t (&spare)[N], const uint8_t* block, size_t n)
{
    if (block == spare)
        io_put_n_bytes(r, spare, static_cast<uint16_t>(n));
    else
        r->count = static_cast<uint16_t>(r->count + n);
}

// The length a codec's output record carries in its head.
uint16_t framed_length(const t01_record_buf_t* r);

// Whole milliseconds of a time held as a double, rounded half up, within
// 0 .. UINT32_MAX (NaN gives 0).
uint32_t time_ms_of(double ms);

}  // namespace g17
