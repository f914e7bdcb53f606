#include "download/dat_layouts.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "download/dat_writer.h"
#include "t01/dat_access.h"
#include "download/rdlx_core.h"
#include "download/rdlx_transfer.h"

namespace {

// A run of bytes of an in-memory record copied to the file as it stands.
struct Span {
    uint16_t offset;
    uint16_t size;
};

struct SpanLayout {
    uint8_t sub;
    uint8_t count;
    Span span[8];
};

// Fixed layouts of record 33 by sub-type: the in-memory places of the file
// fields (the sub-type byte at 0 is written first).
constexpr SpanLayout kRec33[] = {
    {1, 1, {{1, 26}}},
    {2, 1, {{1, 29}}},
    {4, 2, {{1, 9}, {11, 51}}},
    {14, 1, {{1, 92}}},
    {15, 1, {{1, 105}}},
    {19, 1, {{1, 120}}},
    {20, 1, {{1, 28}}},
    // 22 and 23: the covariance is kept whole in memory; the file takes its upper triangle.
    {22, 7, {{1, 44}, {45, 8}, {53, 8}, {69, 8}, {77, 8}, {101, 8}}},
    {23, 8, {{1, 80}, {81, 8}, {89, 8}, {105, 8}, {113, 8}, {137, 8}, {145, 2}}},
    {27, 1, {{1, 101}}},
};

// Lengths of the fixed sub-types of records 28 and 32 (the file holds the
// first length − 4 bytes of the in-memory record).
int rec28_length(uint8_t sub)
{
    switch (sub) {
    case 1: return 102;
    case 2: return 139;
    case 3: return 218;
    case 4: return 188;
    case 5: case 6: case 7: case 9: case 11: return 181;
    case 8: return 68;
    case 10: return 100;
    case 12: return 101;
    default: return 0;
    }
}

int rec32_length(uint8_t sub)
{
    switch (sub) {
    case 2: return 71;
    case 3: return 88;
    case 4: return 91;
    case 5: return 103;
    case 6: return 80;
    default: return 0;
    }
}

uint16_t header_length() { return static_cast<uint16_t>(tv_header[1] | (tv_header[2] << 8)); }

void put_spans(const uint8_t* body, size_t body_size, const Span* s, size_t n)
{
    g17::ByteWriter& out = dat_out();
    for (size_t i = 0; i < n; ++i)
        if (s[i].offset + s[i].size <= body_size) out.bytes(body + s[i].offset, s[i].size);
}

void write_rec25()
{
    g17::ByteWriter& out = dat_out();
    uint8_t sub = tv_header[2];
    switch (sub) {
    case 0:
        dat_begin(25, 0);
        out.bytes(tv_waas_data0, 35);
        break;
    case 1: {
        size_t body;
        switch (tv_waas_data1[1]) {
        case 1: body = 200; break;
        case 2: body = 202; break;
        case 3: case 4: case 5: body = 201; break;
        case 6: body = 57; break;
        default: return;
        }
        dat_begin(25, 1);
        out.bytes(tv_waas_data1, 2 + body);
        break;
    }
    case 2:
        dat_begin(25, 2);
        out.bytes(tv_waas_data2, (tv_waas_data2[7] & 0x40) ? 41 : 36);
        break;
    default: return;
    }
    dat_emit();
}

// Record 26 after its 7-byte head: single bytes of the in-memory record (file
// bytes a, b, c in the sub-type's order), then where its data count and data are.
struct Rec26Tail {
    uint8_t pick[3];
    uint8_t picks;
    uint8_t count_at, data_at;
};
constexpr Rec26Tail rec26_tail(uint8_t sub)
{
    switch (sub) {
    case 1: return {{12, 0, 0}, 1, 13, 14};
    case 7: return {{12, 7, 8}, 3, 13, 14};
    case 12: return {{7, 8, 12}, 3, 13, 14};
    case 2: case 3: case 4: case 5: return {{7, 8, 0}, 2, 14, 15};
    default: return {{7, 8, 0}, 2, 12, 13};
    }
}

// Record 26: head (U4, U2, U1), then by sub-type the file bytes a, b (and c)
// and the data bytes whose count the in-memory record keeps beside them.
void write_rec26()
{
    const uint8_t* r = tv_rec26.body;
    g17::ByteWriter& out = dat_out();
    uint8_t sub = tv_header[2];
    dat_begin(26, sub);
    out.bytes(r, 7);
    if (sub == 0) {
        out.bytes(r + 7, 38);
        dat_emit();
        return;
    }
    const Rec26Tail t = rec26_tail(sub);
    for (uint8_t i = 0; i < t.picks; ++i) out.u8(r[t.pick[i]]);
    size_t count_at = t.count_at, data_at = t.data_at;
    size_t n = r[count_at];
    if (n > sizeof tv_rec26.body - data_at) n = sizeof tv_rec26.body - data_at;
    out.bytes(r + data_at, n);
    dat_emit();
}

// Inter-system clock block of records 27 and 29: two head bytes, the entry
// count (at most 8), then each entry's system byte and its 8-byte offset.
void write_isc_block(g17::ByteWriter& out, const uint8_t* isc)
{
    uint8_t m = isc[2] <= 8 ? isc[2] : 8;
    out.bytes(isc, 2);
    out.u8(m);
    for (int e = 0; e < m; ++e) {
        out.u8(isc[3 + e]);
        out.bytes(isc + 11 + 8 * e, 8);
    }
}

// Record 27: the optional parts present by their flags; satellite type and
// antenna number packed into one byte.
void write_rec27()
{
    const uint8_t* r = tv_rec27.body;
    g17::ByteWriter& out = dat_out();
    dat_begin(27, 0);
    out.bytes(r, 16);  // head length, week, time, clock, count
    uint8_t n = r[15] <= DAT_REC27_MAX_SV ? r[15] : DAT_REC27_MAX_SV;
    uint8_t flags = r[16];
    out.u8(flags);
    if (flags & 0x02) out.bytes(r + 17, 4);
    if (flags & 0x10) out.u8(r[21]);
    if (flags & 0x20) write_isc_block(out, r + 22);
    for (int s = 0; s < n; ++s) {
        const uint8_t* sv = r + DAT_REC27_HEAD + s * DAT_REC27_SV;
        uint8_t k = sv[5] <= DAT_REC27_MAX_MEAS ? sv[5] : DAT_REC27_MAX_MEAS;
        out.u8(sv[0]);
        out.u8(sv[1]);
        out.u8(static_cast<uint8_t>((sv[2] & 0x3F) | (sv[3] << 6)));
        out.u8(sv[4]);
        out.u8(k);
        out.bytes(sv + 6, 5);  // elevation, azimuth, flags
        if (sv[10] & 0x80) {
            out.u8(sv[11]);
            if (sv[11] & 0x01) out.bytes(sv + 12, 3);
        }
        for (int b = 0; b < k; ++b) {
            const uint8_t* mb = sv + DAT_REC27_SV_HEAD + b * DAT_REC27_MEAS;
            out.bytes(mb, 27);  // length .. flags 1
            if (mb[26] & 0x80) {
                out.u8(mb[27]);
                if (mb[27] & 0x80) out.u8(mb[28]);
            }
        }
    }
    dat_emit();
}

// Record 29: fixed part, then the groups its solution type and flags select.
void write_rec29()
{
    const uint8_t* r = tv_rec29.body;
    g17::ByteWriter& out = dat_out();
    dat_begin(29, 0);
    uint8_t s = r[8] <= DAT_REC29_MAX_SV ? r[8] : DAT_REC29_MAX_SV;
    uint8_t pflags = r[11];
    uint8_t kind = r[13];
    out.bytes(r, 108);
    if (kind >= 3 && kind <= 6) {
        uint8_t f2 = r[114];
        out.bytes(r + 108, 7);
        if (f2 & 0x01) out.bytes(r + 115, 2);
        if (f2 & 0x02) out.bytes(r + 117, 12);
        if (f2 & 0x04) out.bytes(r + 129, 4);
    }
    if (pflags & 0x02) {
        out.bytes(r + 133, 10);
        if (r[142] & 0x01) out.bytes(r + 143, 4);
    }
    if (pflags & 0x10) write_isc_block(out, r + 147);
    out.u8(r[222]);
    out.bytes(r + 223, 3u * s);
    dat_emit();
}

void write_rec33()
{
    const uint8_t* r = tv_rec33.body;
    g17::ByteWriter& out = dat_out();
    uint8_t sub = r[0];
    uint16_t len = header_length();
    dat_begin(33, 0);
    out.u8(sub);
    for (const SpanLayout& l : kRec33) {
        if (l.sub == sub) {
            put_spans(r, sizeof tv_rec33.body, l.span, l.count);
            dat_emit();
            return;
        }
    }
    switch (sub) {
    case 3: {
        // Triples from three parallel arrays of 82 bytes.
        size_t c = len > 5 ? (len - 5u) / 3u : 0u;
        if (c > 82) c = 82;
        for (size_t k = 0; k < c; ++k) {
            out.u8(r[2 + k]);
            out.u8(r[84 + k]);
            out.u8(r[166 + k]);
        }
        break;
    }
    case 16: {
        uint8_t x = r[2], c = r[3];
        out.bytes(r + 1, 3);
        if (x > 8) {
            size_t n = len > 8 ? len - 8u : 0u;
            if (n > sizeof tv_rec33.body - 4) n = sizeof tv_rec33.body - 4;
            out.bytes(r + 4, n);
        } else {
            out.bytes(r + 4, 8u * (c < 30 ? c : 30));
        }
        break;
    }
    case 17: {
        uint8_t c = r[9] <= 25 ? r[9] : 25;
        bool flag = r[8] & 0x80;
        out.bytes(r + 1, 9);
        for (int m = 0; m < c; ++m) {
            out.bytes(r + 10 + 20 * m, 2);
            out.bytes(r + 14 + 20 * m, 16);
        }
        if (flag) out.u8(r[510]);
        break;
    }
    case 18: {
        uint8_t c = r[7] <= 31 ? r[7] : 31;
        out.bytes(r + 1, 7);
        for (int k = 0; k < c; ++k) {
            out.bytes(r + 8 + 16 * k, 2);
            out.bytes(r + 12 + 16 * k, 12);
        }
        break;
    }
    case 21: {
        uint32_t v = static_cast<uint32_t>(r[1] | r[2] << 8 | r[3] << 16 | static_cast<uint32_t>(r[4]) << 24);
        uint8_t f = r[46];
        out.bytes(r + 1, 46);
        if (f & 0x01) {
            out.bytes(r + 47, 2);
            if (v > 1) out.bytes(r + 49, 16);
            out.bytes(r + 65, 48);
        }
        if (f & 0x02) {
            out.bytes(r + 113, 2);
            if (v < 2) {
                out.bytes(r + 131, 48);
            } else {
                out.bytes(r + 115, 4);
                out.bytes(r + 127, 4);
                out.bytes(r + 139, 4);
                out.bytes(r + 175, 4);
            }
        }
        if (f & 0x04) {
            out.bytes(r + 179, 3);
            if (v > 1) out.bytes(r + 182, 16);
            out.bytes(r + 198, 68);
        }
        break;
    }
    default:
        return;  // only the listed sub-types reach the DAT file
    }
    dat_emit();
}

void write_rec40()
{
    g17::ByteWriter& out = dat_out();
    const auto* r = reinterpret_cast<const uint8_t*>(&tv_rec40);
    uint8_t n = tv_rec40.n <= 20 ? tv_rec40.n : 20;
    dat_begin(40, 0);
    out.bytes(r, 6);
    out.u8(n);
    out.bytes(r + 7, 9u * n);
    dat_emit();
}

// Record 98: DAT 7 only when the flags have bit 7, then the data bytes.
void write_rec98()
{
    g17::ByteWriter& out = dat_out();
    const auto* r = reinterpret_cast<const uint8_t*>(&tv_rec98);
    uint16_t len = header_length();
    bool extra = tv_rec98.flags & 0x80;
    size_t head = extra ? 8 : 7;
    size_t n = len > 4 + head ? len - 4 - head : 0;
    if (n > sizeof tv_rec98.data) n = sizeof tv_rec98.data;
    dat_begin(98, 0);
    out.bytes(r, head);
    out.bytes(tv_rec98.data, n);
    dat_emit();
}

void write_rec99()
{
    uint16_t len = header_length();
    size_t n = len > 4 ? len - 4u : 0u;
    if (n > sizeof tv_rec99) n = sizeof tv_rec99;
    dat_begin(99, 0);
    dat_out().bytes(&tv_rec99, n);
    dat_emit();
}

void write_fixed_prefix(int type, const uint8_t* body, size_t body_size, int length)
{
    if (length <= 4 || static_cast<size_t>(length - 4) > body_size) return;
    dat_begin(static_cast<uint8_t>(type), 0);
    dat_out().bytes(body, static_cast<size_t>(length - 4));
    dat_emit();
}

// Element kinds of record 30 by position: sub-type 1 and sub-type 3.
constexpr uint8_t kRec30Sub1Kinds[6] = {1, 6, 0, 2, 0, 3};
constexpr uint8_t kRec30Sub3Kinds[3] = {4, 0, 5};

uint8_t rec30_kind(uint8_t sub, int element)
{
    if (sub == 1 && element < 6) return kRec30Sub1Kinds[element];
    if (sub == 3 && element < 3) return kRec30Sub3Kinds[element];
    return 0;
}

void put_le32_message(size_t offset, uint32_t v)
{
    for (uint8_t* m : {tv_message_cur, tv_message_lcl}) {
        g17::ByteWriter w(m + offset, 4);
        w.le32(v);
    }
}

// Serial-number fix-up of receivers of type 29 (firmware 1.00 to 1.03 with
// option 1, any firmware with option 2): the text serial gains bit 32.
void serial_fixup()
{
    if (!SerialFixupRx || tv_rx_type != 29 || !tv_asc_serial_rx_found) return;
    char* end = nullptr;
    unsigned long long v = std::strtoull(tv_asc_serial_rx, &end, 10);
    if (SerialFixupRx == 1 &&
        (v >= (1ull << 32) || v == 4294967295ull || tv_np_vers < 100 || tv_np_vers > 103))
        return;
    char text[24];
    int n = std::snprintf(text, sizeof text, "%010llu", v | (1ull << 32));
    // A fixed serial that does not fit the 11-character field is not applied.
    if (n < 0 || static_cast<size_t>(n) >= sizeof tv_asc_serial_rx) return;
    std::memset(tv_asc_serial_rx, 0, sizeof tv_asc_serial_rx);
    std::memcpy(tv_asc_serial_rx, text, static_cast<size_t>(n));
}

}  // namespace

void dat_take_raw_rec30()
{
    transfer_source_at(3);
    g17::ByteReader& raw = tv_global_psrc;
    uint8_t sub = raw.u8();
    std::memset(tv_rec30, 0, sizeof tv_rec30);
    g17::ByteWriter w(tv_rec30, sizeof tv_rec30);
    g17::dat_put_header(w, 30, 0, sub);
    if (sub == 0) {
        uint8_t b[8];
        raw.copy(b, 8);
        w.bytes(b, 8);
        tv_rec30[1] = 12;
        return;
    }
    uint8_t e = raw.u8();
    w.u8(e);
    for (int i = 0; i < e && raw.has(1); ++i) {
        uint8_t L = raw.u8();
        if (L > raw.remaining()) L = static_cast<uint8_t>(raw.remaining());
        g17::ByteReader el(raw.take(L), L);
        w.u8(L);
        uint8_t kind = rec30_kind(sub, i);
        switch (kind) {
        case 1:
            if (L < 6) break;
            {
                uint32_t serial = el.be32();
                uint16_t rx = el.be16();
                w.le32(serial);
                w.le16(rx);
                if (tv_bin_serial_rx_source <= 29) {
                    put_le32_message(MSG_RX_SERIAL, serial);
                    tv_bin_serial_rx_source = 30;
                }
                tv_rx_type = rx & 0xFF;
            }
            break;
        case 2:
            if (L < 6) break;
            tv_np_vers = static_cast<int16_t>(el.be16());
            w.le16(static_cast<uint16_t>(tv_np_vers));
            w.le16(el.be16());
            w.le16(el.be16());
            break;
        case 3:
            if (L < 6) break;
            {
                uint32_t serial = el.be32();
                w.le32(serial);
                put_le32_message(MSG_ANT_SERIAL, serial);
                w.bytes(el.take(2), 2);
            }
            break;
        case 4:
        case 5:
            if (L < 8) break;
            w.le32(el.be32());
            w.le32(el.be32());
            break;
        case 6:
            std::memset(tv_asc_serial_rx, 0, sizeof tv_asc_serial_rx);
            std::memcpy(tv_asc_serial_rx, el.data, L < 11 ? L : 11);
            tv_asc_serial_rx_found = L > 0;
            break;
        default:
            break;
        }
        // What the kind did not convert goes as it stands.
        size_t rest = el.remaining();
        w.bytes(el.take(rest), rest);
        if (kind == 2) serial_fixup();
    }
    tv_rec30[1] = w.ok() && w.pos <= 255 ? static_cast<uint8_t>(w.pos) : 0;
}

void write_rec30()
{
    uint8_t len = tv_rec30[1];
    if (len < 5) return;
    dat_begin(30, tv_rec30[2]);
    dat_out().bytes(tv_rec30 + 4, len - 4u);
    dat_emit();
}

void write_t01_layout(int type)
{
    switch (type) {
    case 25: write_rec25(); break;
    case 26: write_rec26(); break;
    case 27: write_rec27(); break;
    case 28: write_fixed_prefix(28, tv_rec28.body, sizeof tv_rec28.body, rec28_length(tv_rec28.body[0])); break;
    case 29: write_rec29(); break;
    case 32: write_fixed_prefix(32, tv_rec32.body, sizeof tv_rec32.body, rec32_length(tv_rec32.body[0])); break;
    case 33: write_rec33(); break;
    case 40: write_rec40(); break;
    case 98: write_rec98(); break;
    case 99: write_rec99(); break;
    default: break;
    }
}
