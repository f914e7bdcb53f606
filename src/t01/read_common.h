// The one field layer of the T01 record readers: opening a record, the field
// tables and their walker, a cursor for fields whose places run with the data,
// and the DAT slots and header the readers fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <utility>

#include "t01/dat_access.h"
#include "t01/dat_records.h"
#include "t01/fields.h"
#include "t01/t01_expand.h"
#include "t01/t01_nav_readers.h"
#include "t01/t01_types.h"
#include "t01/type_maps.h"

namespace g17 {

// Where a record's length comes from: the buffer's count (bounded by the
// buffer), or the record's head (byte 1, plus 256 × byte 3 for Head16),
// checked to cover head, sum and ETX and to lie within the buffer's count.
enum class RecordLength : uint8_t { Count, Head, Head16 };

// A record: its whole length and its payload, which ends before the 16-bit
// sum and the ETX.
struct Record {
    const uint8_t* data = nullptr;
    size_t length = 0;  // whole record, STX to ETX
    size_t payload_end() const { return length >= 3 ? length - 3 : 0; }
    t01_view view() const { return t01_make_view(data, payload_end()); }
};

// False when the record is refused (no buffer, or a head length that does
// not fit); a Count record always opens.
bool open_record(const t01_record_buf_t* buf, RecordLength from, Record* out);

// The payload of a record whose length is the buffer's count.
inline t01_view record_fields(const t01_record_buf_t* r)
{
    Record rec;
    open_record(r, RecordLength::Count, &rec);
    return rec.view();
}

// One field of a table: `count` values of `width` record bytes from record
// offset `rec`, stored from DAT offset `dat`. Record numbers are big-endian,
// DAT numbers little-endian.
enum FieldOp : uint8_t {
    F_U1, F_U2, F_U4,  // unsigned integer of `width` bytes stored in 1, 2, 4 bytes
    F_R8, F_R4,        // integer ×2^k (`is_signed` or not) stored as a double or a float
    F_R4_SQUARED,      // scaled integer, its square stored as a float
    F_DBL,             // IEEE double
    F_FLT,             // IEEE float
    F_FLT_DBL,         // IEEE float widened to a double
    F_BYTES,           // `width` bytes copied as they are
    F_SET,             // `count` DAT bytes set to the value held in `rec`
};
struct FieldMap {
    uint16_t rec;
    uint16_t dat;
    FieldOp op;
    uint8_t width;
    uint8_t count;
    int8_t k;
    bool is_signed;
};

// Table notation by DAT place: `n` values of the op's own width (F_BYTES: n
// bytes; F_SET: n bytes set to `rec`).
constexpr FieldMap dat_field(uint16_t dat, uint16_t rec, FieldOp op, uint8_t n = 1)
{
    switch (op) {
    case F_BYTES: return FieldMap{rec, dat, op, n, 1, 0, false};
    case F_SET: return FieldMap{rec, dat, op, 0, n, 0, false};
    case F_U2: return FieldMap{rec, dat, op, 2, n, 0, false};
    case F_DBL: return FieldMap{rec, dat, op, 8, n, 0, false};
    default: return FieldMap{rec, dat, op, 4, n, 0, false};
    }
}
// One integer of `width` record bytes widened: to a U4 (F_U4) or a double (F_R8).
constexpr FieldMap dat_widened(uint16_t dat, uint16_t rec, FieldOp op, uint8_t width, bool is_signed = false)
{
    return FieldMap{rec, dat, op, width, 1, 0, is_signed};
}

// What the walker does with a field past the view or the DAT room.
enum class Damage : uint8_t {
    Fill,    // read what is missing as zeros (latching the view's `truncated`),
             // skip values past the DAT room, go on
    Refuse,  // stop at that field: the record is refused
};
constexpr size_t kWalkRefused = SIZE_MAX;

// Walks a field table from `base` (added to every record offset); returns the
// end of the furthest DAT field written, or kWalkRefused (Damage::Refuse).
size_t walk_fields(const t01_view& v, size_t base, std::span<const FieldMap> f, uint8_t* dat, size_t cap,
                   Damage damage = Damage::Fill);
// DAT bytes of one value of a field.
constexpr size_t stored_size(const FieldMap& f)
{
    switch (f.op) {
    case F_U1: case F_SET: return 1;
    case F_U2: return 2;
    case F_U4: case F_R4: case F_R4_SQUARED: case F_FLT: return 4;
    case F_R8: case F_DBL: case F_FLT_DBL: return 8;
    case F_BYTES: return f.width;
    }
    return 0;
}

namespace detail {
// Record and DAT extents of a table: the furthest record byte read and DAT
// byte written.
template <const auto& Table> constexpr size_t table_rec_end()
{
    size_t end = 0;
    for (const FieldMap& f : Table)
        if (f.op != F_SET && f.rec + size_t{f.width} * f.count > end) end = f.rec + size_t{f.width} * f.count;
    return end;
}
template <const auto& Table> constexpr size_t table_dat_end()
{
    size_t end = 0;
    for (const FieldMap& f : Table)
        if (f.count > 0 && f.dat + stored_size(f) * f.count > end) end = f.dat + stored_size(f) * f.count;
    return end;
}
// Operations stored without a check here; the others go through the walker.
template <const auto& Table> constexpr bool table_direct()
{
    for (const FieldMap& f : Table) {
        const bool word = f.op == F_U1 || f.op == F_U2 || f.op == F_U4 || f.op == F_FLT;
        const bool scaled = f.op == F_R8 || f.op == F_R4 || f.op == F_R4_SQUARED;
        if ((word && (f.width < 1 || f.width > 4)) || (scaled && (f.width < 1 || f.width > 8))) return false;
        if (!word && !scaled && f.op != F_BYTES && f.op != F_SET) return false;
    }
    return true;
}
template <FieldMap F> inline void store_field(const uint8_t* rec, uint8_t* dat)
{
    constexpr size_t size = stored_size(F);
    for (size_t j = 0; j < F.count; ++j) {
        const uint8_t* at = rec + F.rec + j * F.width;
        uint8_t* p = dat + F.dat + j * size;
        if constexpr (F.op == F_U1) p[0] = static_cast<uint8_t>(t01_load_be(at, F.width));
        else if constexpr (F.op == F_U2) dat_put_u2(p, static_cast<uint16_t>(t01_load_be(at, F.width)));
        else if constexpr (F.op == F_U4 || F.op == F_FLT) dat_put_u4(p, static_cast<uint32_t>(t01_load_be(at, F.width)));
        else if constexpr (F.op == F_R8) dat_put_r8(p, t01_scaled_be(at, F.width, F.k, F.is_signed));
        else if constexpr (F.op == F_R4) dat_put_r4(p, static_cast<float>(t01_scaled_be(at, F.width, F.k, F.is_signed)));
        else if constexpr (F.op == F_R4_SQUARED) {
            const double d = t01_scaled_be(at, F.width, F.k, F.is_signed);
            dat_put_r4(p, static_cast<float>(d * d));
        } else if constexpr (F.op == F_BYTES) std::memcpy(p, at, F.width);
        else if constexpr (F.op == F_SET) p[0] = static_cast<uint8_t>(F.rec);
    }
}
template <const auto& Table, size_t... I> inline void store_table(const uint8_t* rec, uint8_t* dat, std::index_sequence<I...>)
{
    (store_field<Table[I]>(rec, dat), ...);
}
}  // namespace detail

// walk_fields over a table known when compiling, from record offset 0: each
// field's operation is resolved then, and a record that holds the whole
// table, into a DAT room that does, is stored without a check per field.
template <const auto& Table>
size_t walk_table(const t01_view& v, uint8_t* dat, size_t cap, Damage damage = Damage::Fill)
{
    constexpr size_t recEnd = detail::table_rec_end<Table>(), datEnd = detail::table_dat_end<Table>();
    if constexpr (detail::table_direct<Table>()) {
        if (v.size >= recEnd && cap >= datEnd) {
            detail::store_table<Table>(v.data, dat, std::make_index_sequence<std::size(Table)>{});
            return datEnd;
        }
    }
    return walk_fields(v, 0, Table, dat, cap, damage);
}

// A whole table over a record's payload under Damage::Refuse; false when refused.
inline bool walk_whole(const Record& rec, uint8_t* dat, size_t cap, std::span<const FieldMap> f)
{
    return walk_fields(rec.view(), 0, f, dat, cap, Damage::Refuse) != kWalkRefused;
}

// Sequential reads through the field getters; out-of-range reads give 0 and
// latch the view's `truncated`.
struct FieldCursor {
    const t01_view& v;
    size_t pos;
    // The view's range, held here: the readers' stores into DAT records (byte
    // stores, which may alias anything) then leave the cursor in registers.
    const uint8_t* const data = v.data;
    const size_t size = v.size;
    uint8_t u1() { return t01_byte_at(data, size, v, pos++); }
    int8_t s1() { return static_cast<int8_t>(u1()); }
    uint32_t word(int n)
    {
        uint32_t w = t01_word_at(data, size, v, pos, n);
        pos += static_cast<size_t>(n);
        return w;
    }
    double scaled(int n, int k, bool is_signed)
    {
        double d = t01_scaled_at(data, size, v, pos, n, k, is_signed ? 1 : 0);
        pos += static_cast<size_t>(n);
        return d;
    }
    // Signed 3- and 6-byte integers times 2^k.
    double scaled3(int k) { return scaled(3, k, true); }
    double scaled6(int k) { return scaled(6, k, true); }
    void skip(size_t n) { pos += n; }
    bool has(size_t n) const { return pos <= size && n <= size - pos; }
    size_t remaining() const { return pos <= size ? size - pos : 0; }
    bool ok() const { return !v.truncated; }
    // One table field whose record offset counts from the cursor, which then
    // moves past it; false when refused.
    bool field(uint8_t* dat, size_t cap, const FieldMap& f, Damage damage = Damage::Refuse)
    {
        if (walk_fields(v, pos, {&f, 1}, dat, cap, damage) == kWalkRefused) return false;
        pos += f.rec + size_t{f.width} * f.count;
        return true;
    }
};

// The part of a record-17 image in use: its head and the blocks of its
// satellites. Every writer of an image keeps the blocks past its count zero,
// so clearing or copying this part clears or copies the whole image.
inline size_t rec17_used(const dat_rec17_t* r)
{
    const size_t n = r->nsv <= DAT_REC17_MAX_SV ? r->nsv : DAT_REC17_MAX_SV;
    return offsetof(dat_rec17_t, sv) + n * sizeof(dat_rec17_sv_t);
}
inline void rec17_clear(dat_rec17_t* r) { std::memset(r, 0, rec17_used(r)); }
inline void rec17_copy(dat_rec17_t* to, const dat_rec17_t* from)
{
    const size_t had = rec17_used(to), n = rec17_used(from);
    std::memcpy(to, from, n);
    if (had > n) std::memset(reinterpret_cast<uint8_t*>(to) + n, 0, had - n);
}

// The in-memory DAT record of a slot, null when the owner gave none.
template <class T> T* dat_slot(t01_expand_t* s, int slot)
{
    return s ? static_cast<T*>(s->datSlots[slot]) : nullptr;
}
inline dat_header_t* dat_header(t01_expand_t* s) { return dat_slot<dat_header_t>(s, SLOT_HEADER); }

// The cleared DAT record of a slot, null unless both it and the DAT header
// are there.
template <class T> T* cleared_slot(t01_expand_t* s, int slot)
{
    T* rec = dat_slot<T>(s, slot);
    if (!rec || !dat_header(s)) return nullptr;
    std::memset(rec, 0, sizeof *rec);
    return rec;
}

// Fills the DAT header kept in slot 0 (when there is one).
inline void set_dat_header(t01_expand_t* s, uint8_t type, unsigned length, uint8_t third)
{
    if (dat_header_t* h = dat_header(s)) dat_set_header(h, type, static_cast<int>(length), third);
}

// Runs `content` (a reader that fills a DAT record and gives its DAT length,
// 0 or refused) on the slot of DAT `type`; fills the header when it gives one.
template <class T, class Content> int read_to_slot(t01_expand_t* s, uint8_t type, Content content)
{
    const int len = content(dat_slot<T>(s, dat_slot_of(type)));
    if (len > 0) set_dat_header(s, type, static_cast<unsigned>(len), 0);
    return len;
}

}  // namespace g17
