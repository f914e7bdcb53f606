// The field-transfer family: one bounded raw cursor over tv_rec_buf and one
// bounded destination cursor over a working record.
#include "download/rdlx_transfer.h"

#include "download/rdlx_core.h"

g17::ByteReader tv_global_psrc;
g17::ByteWriter tv_global_pdest;

void transfer_dest_at(size_t at)
{
    if (at > tv_global_pdest.cap) {
        tv_global_pdest.overflow = true;
        return;
    }
    tv_global_pdest.pos = at;
}

size_t transfer_remaining() { return tv_global_psrc.remaining(); }

namespace {

// A field that does not fit as a whole, element by element: an element the
// source holds and the destination has room for is converted as usual; one the
// source does not hold reads as 0 and latches the source; one the destination
// has no room for latches the destination (its source bytes are still taken).
void op_by_element(TransferOp op, int count, int k, g17::ByteWriter& dst)
{
    using namespace transfer_detail;
    g17::ByteReader& in = tv_global_psrc;
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    // Counted kinds go one field at a time; zero bytes and scaled fields are one element.
    const bool counted = op == T_DBL || op == T_LONG || op == T_SHORT || op == T_BYTE || op == T_LONG_NOFLIP ||
                         op == T_SHORT_NOFLIP;
    const size_t elements = counted ? n : 1;
    const size_t per = counted ? 1 : n;
    const OpSize one = op_size(op, static_cast<int>(per));
    for (size_t e = 0; e < elements; ++e) {
        if (fits(in, dst, one)) {
            op_unchecked(op, per, k, in.data + in.pos, dst.data + dst.pos);
            in.pos += one.src;
            dst.pos += one.dst;
        } else {
            in.skip(one.src);
            dst.zeros(one.dst);
        }
    }
}

}  // namespace

void transfer_op(TransferOp op, int count, int k, g17::ByteWriter& dst)
{
    g17::ByteReader& in = tv_global_psrc;
    const transfer_detail::OpSize s = transfer_detail::op_size(op, count);
    if (!transfer_detail::fits(in, dst, s)) return op_by_element(op, count, k, dst);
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
