// The field-transfer family: one bounded raw cursor over tv_rec_buf and one
// bounded destination cursor over a working record.
#include "download/rdlx_transfer.h"

#include "download/rdlx_core.h"

#include <cstring>

g17::ByteReader tv_global_psrc;
g17::ByteWriter tv_global_pdest;

namespace {

// No destination set yet: the raw cursor only reads.
bool no_dest;

}  // namespace

void transfer_source_at(size_t from)
{
    size_t len = tv_rec_len;
    if (len > sizeof tv_rec_buf) len = sizeof tv_rec_buf;
    tv_global_psrc = g17::ByteReader(tv_rec_buf, len >= 3 ? len - 3 : 0);
    tv_global_psrc.seek(from);
}

void transfer_begin(size_t from, void* dst, size_t size)
{
    transfer_source_at(from);
    transfer_set_dest(dst, size);
}

void transfer_set_dest(void* dst, size_t size)
{
    no_dest = dst == nullptr;
    tv_global_pdest = no_dest ? g17::ByteWriter() : g17::ByteWriter(dst, size);
}

void transfer_dest_at(size_t at)
{
    if (at > tv_global_pdest.cap) {
        tv_global_pdest.overflow = true;
        return;
    }
    tv_global_pdest.pos = at;
}

bool transfer_ok() { return tv_global_psrc.ok() && (no_dest || tv_global_pdest.ok()); }
size_t transfer_remaining() { return tv_global_psrc.remaining(); }

namespace {

// The field read field by field through the bounded cursors: what does not
// fit reads as 0 and latches the cursor that ran out.
void op_checked(TransferOp op, int count, int k, g17::ByteWriter& dst)
{
    g17::ByteReader& in = tv_global_psrc;
    // Fields whose byte order is reversed: n bytes in, the same n bytes out.
    auto flip = [&](unsigned bytes) {
        for (int i = 0; i < count; ++i) dst.le(in.be(bytes), bytes);
    };
    auto keep = [&](unsigned bytes) {
        uint8_t b[4];
        for (int i = 0; i < count; ++i) {
            in.copy(b, bytes);
            dst.bytes(b, bytes);
        }
    };
    switch (op) {
    case T_DBL: flip(8); break;
    case T_LONG: flip(4); break;
    case T_SHORT: flip(2); break;
    case T_BYTE: flip(1); break;
    case T_ZERO: dst.zeros(static_cast<size_t>(count > 0 ? count : 0)); break;
    case T_LONG_NOFLIP: keep(4); break;
    case T_SHORT_NOFLIP: keep(2); break;
    case T_S4: dst.ledouble(read_scaled(in, 4, 1, k)); break;
    case T_U4: dst.ledouble(read_scaled(in, 4, 0, k)); break;
    case T_S3: dst.ledouble(read_scaled(in, 3, 1, k)); break;
    case T_U3: dst.ledouble(read_scaled(in, 3, 0, k)); break;
    case T_S2: dst.ledouble(read_scaled(in, 2, 1, k)); break;
    case T_U2: dst.ledouble(read_scaled(in, 2, 0, k)); break;
    // A 48-bit signed value: a 32-bit high part and a 16-bit low part.
    case T_S6: dst.ledouble(read_scaled(in, 6, 1, k)); break;
    case T_S1: dst.ledouble(read_scaled(in, 1, 1, k)); break;
    case T_U1: dst.ledouble(read_scaled(in, 1, 0, k)); break;
    case T_S1_WORD: dst.le16(static_cast<uint16_t>(static_cast<int16_t>(in.s8()))); break;
    case T_U1_WORD: dst.le16(in.u8()); break;
    }
}

}  // namespace

void transfer_op(TransferOp op, int count, int k, g17::ByteWriter& dst)
{
    g17::ByteReader& in = tv_global_psrc;
    const transfer_detail::OpSize s = transfer_detail::op_size(op, count);
    if (!transfer_detail::fits(in, dst, s)) return op_checked(op, count, k, dst);
    transfer_detail::op_unchecked(op, count > 0 ? static_cast<size_t>(count) : 0, k, in.data + in.pos, dst.data + dst.pos);
    in.pos += s.src;
    dst.pos += s.dst;
}

void transfer_fields_checked(const TransferField* f, size_t n, g17::ByteWriter& dst)
{
    for (size_t i = 0; i < n; ++i) transfer_op(f[i].op, f[i].count, f[i].k, dst);
}

// --- the transfer family: thin entry points into the destination cursor ------

void transfer_double(int n) { transfer_op(T_DBL, n, 0, tv_global_pdest); }
void transfer_long(int n) { transfer_op(T_LONG, n, 0, tv_global_pdest); }
void transfer_short(int n) { transfer_op(T_SHORT, n, 0, tv_global_pdest); }
void transfer_byte(int n) { transfer_op(T_BYTE, n, 0, tv_global_pdest); }
void transfer_long_noflip(int n) { transfer_op(T_LONG_NOFLIP, n, 0, tv_global_pdest); }
void transfer_short_noflip(int n) { transfer_op(T_SHORT_NOFLIP, n, 0, tv_global_pdest); }

double transfer_read_scaled(unsigned n, int is_signed, int k) { return read_scaled(tv_global_psrc, n, is_signed, k); }

void transfer_scaled_long(int is_signed, int k) { transfer_op(is_signed ? T_S4 : T_U4, 1, k, tv_global_pdest); }
void transfer_scaled_short(int is_signed, int k) { transfer_op(is_signed ? T_S2 : T_U2, 1, k, tv_global_pdest); }
void transfer_scaled_3byte(int is_signed, int k) { transfer_op(is_signed ? T_S3 : T_U3, 1, k, tv_global_pdest); }
void transfer_scaled_6byte(int k) { transfer_op(T_S6, 1, k, tv_global_pdest); }
void transfer_scaled_1byte(int is_signed, int k, int mode)
{
    TransferOp op = mode == 0 ? (is_signed ? T_S1_WORD : T_U1_WORD) : (is_signed ? T_S1 : T_U1);
    transfer_op(op, 1, k, tv_global_pdest);
}
