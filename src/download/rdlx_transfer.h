// Field transfer of raw receiver records into the working records: the raw
// cursor reads big-endian fields of tv_rec_buf (ending before the sum and
// ETX), the destination cursor writes them little-endian into a working
// record. Both are bounded: a field that is not there reads as 0 and latches
// the cursor's error, a field that does not fit is dropped and latches too,
// so a transfer checks `transfer_ok()` before it commits what it read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "download/rdlx_core.h"
#include "t01/bytes.h"
#include "t01/fields.h"

extern g17::ByteReader tv_global_psrc;
extern g17::ByteWriter tv_global_pdest;

// Points the raw cursor at byte `from` of tv_rec_buf, destination unmoved.
inline void transfer_source_at(size_t from)
{
    size_t len = tv_rec_len;
    if (len > sizeof tv_rec_buf) len = sizeof tv_rec_buf;
    tv_global_psrc = g17::ByteReader(tv_rec_buf, len >= 3 ? len - 3 : 0);
    tv_global_psrc.seek(from);
}
// Points the destination cursor at `dest` (size bytes), raw cursor unmoved;
// with a null dest there is none (the raw cursor only reads).
inline void transfer_set_dest(void* dest, size_t size)
{
    tv_global_pdest = dest ? g17::ByteWriter(dest, size) : g17::ByteWriter();
}
// Points the raw cursor at byte `from` of tv_rec_buf and the destination at
// `dest` (size bytes); with a null dest the raw cursor only reads.
inline void transfer_begin(size_t from, void* dest, size_t size)
{
    transfer_source_at(from);
    transfer_set_dest(dest, size);
}
// Moves the destination cursor to byte `at` of its record.
void transfer_dest_at(size_t at);
// Neither cursor has latched an error (without a destination, the raw one).
inline bool transfer_ok()
{
    return tv_global_psrc.ok() && (!tv_global_pdest.data || tv_global_pdest.ok());
}
// Raw bytes left before the sum and ETX.
size_t transfer_remaining();

// n fields of 8, 4, 2 or 1 bytes, byte order reversed.
void transfer_double(int n);
void transfer_long(int n);
void transfer_short(int n);
void transfer_byte(int n);
// n fields of 4 or 2 bytes, byte order kept.
void transfer_long_noflip(int n);
void transfer_short_noflip(int n);
// One scaled integer written as the double n·2^k (0 stays 0.0).
void transfer_scaled_long(int is_signed, int k);
void transfer_scaled_short(int is_signed, int k);
void transfer_scaled_3byte(int is_signed, int k);
void transfer_scaled_6byte(int k);
// Mode 0 writes the byte as a 16-bit integer instead of a double.
void transfer_scaled_1byte(int is_signed, int k, int mode);
// Reads one scaled integer of n bytes without writing it.
double transfer_read_scaled(unsigned n, int is_signed, int k);
// The big-endian integer of n bytes (1 to 8) at p, unsigned. With a constant
// n it compiles to one or two loads and byte swaps.
[[gnu::always_inline]] inline uint64_t be_bits(const uint8_t* p, unsigned n)
{
    uint16_t h;
    uint32_t w;
    uint64_t d;
    switch (n) {
    case 1: return p[0];
    case 2: std::memcpy(&h, p, 2); return __builtin_bswap16(h);
    case 3: std::memcpy(&h, p, 2); return uint64_t{__builtin_bswap16(h)} << 8 | p[2];
    case 4: std::memcpy(&w, p, 4); return __builtin_bswap32(w);
    case 6:
        std::memcpy(&w, p, 4);
        std::memcpy(&h, p + 4, 2);
        return uint64_t{__builtin_bswap32(w)} << 16 | __builtin_bswap16(h);
    case 8: std::memcpy(&d, p, 8); return __builtin_bswap64(d);
    default: {
        uint64_t u = 0;
        for (unsigned i = 0; i < n; ++i) u = (u << 8) | p[i];
        return u;
    }
    }
}
// A big-endian integer of n bytes (1 to 8) at p as n·2^k; 0 stays 0.0.
[[gnu::always_inline]] inline double scaled_at(const uint8_t* p, unsigned n, int is_signed, int k)
{
    const uint64_t u = be_bits(p, n);
    int64_t v = static_cast<int64_t>(u);
    if (is_signed && n > 0 && n < 8) {
        const unsigned shift = 64 - 8 * n;  // the sign bit moved to the top and back
        v = static_cast<int64_t>(u << shift) >> shift;
    }
    return times_pow2(static_cast<double>(v), k);
}
// The same read from `in` (0.0 when the bytes are not there).
inline double read_scaled(g17::ByteReader& in, unsigned n, int is_signed, int k)
{
    const uint8_t* p = in.take(n);
    return p ? scaled_at(p, n, is_signed, k) : 0.0;
}

// Field kinds of the raw records, and field lists of fixed raw layouts.
enum TransferOp : uint8_t {
    T_DBL, T_LONG, T_SHORT, T_BYTE, T_ZERO,  // count fields / zero bytes
    T_S4, T_U4, T_S3, T_S2, T_U2, T_S6, T_S1, T_U1,  // one scaled field as a double, exponent k
    T_LONG_NOFLIP, T_SHORT_NOFLIP,  // count fields, byte order kept
    T_S1_WORD, T_U1_WORD,           // one byte as a 16-bit integer
    T_U3,                           // one scaled field as a double, exponent k
};
struct TransferField {
    TransferOp op;
    uint8_t count;
    int8_t k;
};
// One field kind from the raw cursor into `dst`: `count` fields (one for the
// scaled kinds). Every member of the transfer family and of the DAT writer's
// raw field writers comes down to this.
void transfer_op(TransferOp op, int count, int k, g17::ByteWriter& dst);
// A field list field by field through the bounded cursors.
void transfer_fields_checked(const TransferField* f, size_t n, g17::ByteWriter& dst);

namespace transfer_detail {

// Raw and destination bytes of one field kind; `count` fields for the counted
// kinds, one field for the scaled ones.
struct OpSize {
    size_t src, dst;
};
[[gnu::always_inline]] constexpr OpSize op_size(TransferOp op, int count)
{
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    switch (op) {
    case T_DBL: return {8 * n, 8 * n};
    case T_LONG: case T_LONG_NOFLIP: return {4 * n, 4 * n};
    case T_SHORT: case T_SHORT_NOFLIP: return {2 * n, 2 * n};
    case T_BYTE: return {n, n};
    case T_ZERO: return {0, n};
    case T_S4: case T_U4: return {4, 8};
    case T_S3: case T_U3: return {3, 8};
    case T_S2: case T_U2: return {2, 8};
    case T_S6: return {6, 8};
    case T_S1: case T_U1: return {1, 8};
    case T_S1_WORD: case T_U1_WORD: return {1, 2};
    }
    return {0, 0};
}

// The block fits both cursors: every read and write of it would succeed.
inline bool fits(const g17::ByteReader& in, const g17::ByteWriter& dst, OpSize s)
{
    return in.has(s.src) && dst.data && !dst.overflow && s.dst <= dst.room();
}

// n fields of `W` bytes from p to q, byte order reversed.
template <unsigned W> [[gnu::always_inline]] inline void flip_unchecked(const uint8_t* p, uint8_t* q, size_t n)
{
    for (size_t i = 0; i < n; ++i, p += W, q += W)
        for (unsigned j = 0; j < W; ++j) q[j] = p[W - 1 - j];
}

// A double at q, little-endian: one store on a little-endian host.
[[gnu::always_inline]] inline void put_double(uint8_t* q, double d)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(q, &d, 8);
    } else {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        for (unsigned i = 0; i < 8; ++i) q[i] = static_cast<uint8_t>(u >> (8 * i));
    }
}

// One field kind from p to q, both of which the caller has checked hold the
// field's op_size bytes.
[[gnu::always_inline]] inline void op_unchecked(TransferOp op, size_t n, int k, const uint8_t* p, uint8_t* q)
{
    switch (op) {
    case T_DBL: flip_unchecked<8>(p, q, n); break;
    case T_LONG: flip_unchecked<4>(p, q, n); break;
    case T_SHORT: flip_unchecked<2>(p, q, n); break;
    case T_BYTE: std::memcpy(q, p, n); break;
    case T_ZERO: std::memset(q, 0, n); break;
    case T_LONG_NOFLIP: std::memcpy(q, p, 4 * n); break;
    case T_SHORT_NOFLIP: std::memcpy(q, p, 2 * n); break;
    case T_S4: put_double(q, scaled_at(p, 4, 1, k)); break;
    case T_U4: put_double(q, scaled_at(p, 4, 0, k)); break;
    case T_S3: put_double(q, scaled_at(p, 3, 1, k)); break;
    case T_U3: put_double(q, scaled_at(p, 3, 0, k)); break;
    case T_S2: put_double(q, scaled_at(p, 2, 1, k)); break;
    case T_U2: put_double(q, scaled_at(p, 2, 0, k)); break;
    case T_S6: put_double(q, scaled_at(p, 6, 1, k)); break;
    case T_S1: put_double(q, scaled_at(p, 1, 1, k)); break;
    case T_U1: put_double(q, scaled_at(p, 1, 0, k)); break;
    case T_S1_WORD: {
        const auto w = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(p[0])));
        q[0] = static_cast<uint8_t>(w);
        q[1] = static_cast<uint8_t>(w >> 8);
        break;
    }
    case T_U1_WORD:
        q[0] = p[0];
        q[1] = 0;
        break;
    }
}

}  // namespace transfer_detail

// Walks a constant field list L from the raw cursor into `dst`. The bounds
// of the whole list are checked once, then each field is read straight from
// the record: the list being a template argument, every field compiles to the
// moves of its own kind and width. A list that does not fit goes field by
// field through the bounded cursors.
template <const auto& L> inline void transfer_fields(g17::ByteWriter& dst)
{
    using namespace transfer_detail;
    constexpr size_t N = std::size(L);
    constexpr OpSize total = [] {
        OpSize t{0, 0};
        for (const TransferField& f : L) {
            const OpSize s = op_size(f.op, f.count);
            t.src += s.src;
            t.dst += s.dst;
        }
        return t;
    }();
    g17::ByteReader& in = tv_global_psrc;
    if (!fits(in, dst, total)) return transfer_fields_checked(L, N, dst);
    const uint8_t* p = in.data + in.pos;
    uint8_t* q = dst.data + dst.pos;
    [&]<size_t... I>(std::index_sequence<I...>) {
        (([&] {
             constexpr OpSize s = op_size(L[I].op, L[I].count);
             op_unchecked(L[I].op, L[I].count, L[I].k, p, q);
             p += s.src;
             q += s.dst;
         }()),
         ...);
    }(std::make_index_sequence<N>{});
    in.pos += total.src;
    dst.pos += total.dst;
}
// The same into the destination cursor.
template <const auto& L> void transfer_fields() { transfer_fields<L>(tv_global_pdest); }

// --- transfer functions of the raw record families --------------------------

// Origin of a record 17/117: as the receiver sent it, or rebuilt by the
// compressed-measurement expander (whose second-frequency block is always 9 bytes).
enum R17Origin { R17_FROM_RECEIVER = 0, R17_FROM_EXPANDER = 1 };

// Measurement parts (17/117, 102): add the part's satellite blocks to the
// epoch being assembled; *complete when the part closed the epoch. A record
// 17 part later than the open epoch writes that epoch first: the result is
// that write's (0 or 19), else 0. A part without its 7-byte head is ignored.
int16_t transfer_gps_observables(R17Origin origin, bool* complete);
int16_t transfer_sv_ecef_info(bool* complete);
void rdlx_reset_epochs();

// Transfers of one raw record each; false when the record does not fit its
// layout (it is then ignored).
bool transfer_rec7();  // adds the record to the epoch's collection
bool transfer_gpspos(int type);
bool transfer_ionutc();
bool transfer_rec25();
bool transfer_ephemeris(int type);
bool transfer_message(int type);
bool transfer_message_part2(int type);
bool transfer_best_fixes(int type);
bool transfer_tracking();
