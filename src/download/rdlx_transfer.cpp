// The field-transfer family: one bounded raw cursor over tv_rec_buf and one
// bounded destination cursor over a working record.
#include "download/rdlx_transfer.h"

#include <cmath>

#include "download/rdlx_core.h"

g17::ByteReader tv_global_psrc;
g17::ByteWriter tv_global_pdest;

namespace {

// No destination set yet: the raw cursor only reads.
bool no_dest;

g17::ByteWriter& dest() { return tv_global_pdest; }

double scaled(int64_t v, int k) { return v == 0 ? 0.0 : std::ldexp(static_cast<double>(v), k); }

}  // namespace

void transfer_begin(size_t from, void* dst, size_t size)
{
    size_t len = tv_rec_len;
    if (len > sizeof tv_rec_buf) len = sizeof tv_rec_buf;
    tv_global_psrc = g17::ByteReader(tv_rec_buf, len >= 3 ? len - 3 : 0);
    tv_global_psrc.seek(from);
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

void transfer_double(int n) { while (n-- > 0) dest().le64(tv_global_psrc.be64()); }
void transfer_long(int n) { while (n-- > 0) dest().le32(tv_global_psrc.be32()); }
void transfer_short(int n) { while (n-- > 0) dest().le16(tv_global_psrc.be16()); }
void transfer_byte(int n) { while (n-- > 0) dest().u8(tv_global_psrc.u8()); }

void transfer_long_noflip(int n)
{
    uint8_t b[4];
    while (n-- > 0) {
        tv_global_psrc.copy(b, 4);
        dest().bytes(b, 4);
    }
}
void transfer_short_noflip(int n)
{
    uint8_t b[2];
    while (n-- > 0) {
        tv_global_psrc.copy(b, 2);
        dest().bytes(b, 2);
    }
}

double transfer_read_scaled(unsigned n, int is_signed, int k)
{
    int64_t v = is_signed ? tv_global_psrc.bes(n) : static_cast<int64_t>(tv_global_psrc.be(n));
    return scaled(v, k);
}

void transfer_scaled_long(int is_signed, int k) { dest().ledouble(transfer_read_scaled(4, is_signed, k)); }
void transfer_scaled_short(int is_signed, int k) { dest().ledouble(transfer_read_scaled(2, is_signed, k)); }
void transfer_scaled_3byte(int is_signed, int k) { dest().ledouble(transfer_read_scaled(3, is_signed, k)); }
// A 48-bit signed value: a 32-bit high part and a 16-bit low part.
void transfer_scaled_6byte(int k) { dest().ledouble(transfer_read_scaled(6, 1, k)); }

void transfer_scaled_1byte(int is_signed, int k, int mode)
{
    if (mode == 0) {
        uint8_t b = tv_global_psrc.u8();
        dest().le16(is_signed ? static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(b))) : b);
        return;
    }
    dest().ledouble(transfer_read_scaled(1, is_signed, k));
}

void transfer_fields(const TransferField* f, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        switch (f[i].op) {
        case T_DBL: transfer_double(f[i].count); break;
        case T_LONG: transfer_long(f[i].count); break;
        case T_SHORT: transfer_short(f[i].count); break;
        case T_BYTE: transfer_byte(f[i].count); break;
        case T_ZERO: dest().zeros(f[i].count); break;
        case T_S4: transfer_scaled_long(1, f[i].k); break;
        case T_U4: transfer_scaled_long(0, f[i].k); break;
        case T_S3: transfer_scaled_3byte(1, f[i].k); break;
        case T_S2: transfer_scaled_short(1, f[i].k); break;
        case T_U2: transfer_scaled_short(0, f[i].k); break;
        case T_S6: transfer_scaled_6byte(f[i].k); break;
        case T_S1: transfer_scaled_1byte(1, f[i].k, 1); break;
        case T_U1: transfer_scaled_1byte(0, f[i].k, 1); break;
        }
    }
}
