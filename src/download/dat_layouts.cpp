/*
 * Turns working records into DAT records by two routes. Types decoded from T01 go through
 * write_layout, where the shared layout walk produces the bytes. Record 30 is first converted from
 * the raw record into tv_rec30 by dat_take_raw_rec30, which also updates the shared serial,
 * version and receiver-type state, and write_rec30 then emits that image, so it has to run second.
 * Both routes fill the single record under construction between dat_begin and dat_emit.
 */
#include "download/dat_layouts.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "download/dat_writer.h"
#include "t01/dat_access.h"
#include "t01/dat_layout.h"
#include "download/rdlx_core.h"
#include "download/rdlx_transfer.h"

namespace {

// Record 33 sub-types that reach the DAT file.
bool rec33_written(uint8_t sub) { return (sub >= 1 && sub <= 4) || (sub >= 14 && sub <= 23) || sub == 27; }

// Writes the DAT record of `type` from its working record through the shared
// layout, with the sub-type and length that tv_header holds where the layout
// takes them from the header; nothing when the layout refuses the record.
void write_layout(uint8_t type, void* rec, size_t size)
{
    // A local copy, so replacing the type leaves tv_header itself unchanged.
    dat_header_t h;
    std::memcpy(&h, tv_header, sizeof h);
    h.type = type;
    dat_begin(type, type == 25 || type == 26 ? tv_header[2] : 0);
    g17::DatWalk w = g17::dat_gather(dat_out(), h, rec, size);
    // A refused record may be partly built; without dat_emit it is not committed, and the next
    // dat_begin starts over.
    if (g17::dat_walk_record(w, type)) dat_emit();
}

// Element kinds of record 30 by position: sub-type 1 and sub-type 3.
constexpr uint8_t kRec30Sub1Kinds[6] = {1, 6, 0, 2, 0, 3};
constexpr uint8_t kRec30Sub3Kinds[3] = {4, 0, 5};

// Kind 0 means no conversion: elements of other sub-types, or past the table's end, are copied as
// they stand.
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
    // Option 1 also leaves alone a serial that already needs more than 32 bits or equals the
    // largest 32-bit value.
    if (SerialFixupRx == 1 &&
        (v >= (1ull << 32) || v == 4294967295ull || tv_np_vers < 100 || tv_np_vers > 103))
        return;
    char text[24];
    // Serial 1234567 becomes 4296201863. With OR instead of addition, a serial that already has
    // bit 32 keeps its value.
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
        // Four header bytes plus the eight copied.
        tv_rec30[1] = 12;
        return;
    }
    uint8_t e = raw.u8();
    w.u8(e);
    for (int i = 0; i < e && raw.has(1); ++i) {
        uint8_t L = raw.u8();
        if (L > raw.remaining()) L = static_cast<uint8_t>(raw.remaining());
        // The element gets its own reader, so raw has already moved on by L bytes however few of
        // them the conversion below uses.
        g17::ByteReader el(raw.take(L), L);
        w.u8(L);
        uint8_t kind = rec30_kind(sub, i);
        switch (kind) {
        case 1:
            // An element too short for its kind leaves the switch unread and is copied unchanged
            // below.
            if (L < 6) break;
            {
                uint32_t serial = el.be32();
                uint16_t rx = el.be16();
                w.le32(serial);
                w.le16(rx);
                // Once a record 30 has supplied the serial, later ones do not replace it in the
                // messages; the DAT record still carries each serial as received.
                if (tv_bin_serial_rx_source <= 29) {
                    put_le32_message(MSG_RX_SERIAL, serial);
                    tv_bin_serial_rx_source = 30;
                }
                // Only the low byte becomes the receiver type, while the record keeps all 16 bits.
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
            // Reads el.data without advancing el, so the whole text is still copied into the
            // record below.
            std::memcpy(tv_asc_serial_rx, el.data, L < 11 ? L : 11);
            tv_asc_serial_rx_found = L > 0;
            break;
        default:
            break;
        }
        // What the kind did not convert goes as it stands.
        size_t rest = el.remaining();
        // A kind 1 element of 8 bytes, for example, has 6 converted and its last 2 copied here.
        w.bytes(el.take(rest), rest);
        // In sub-type 1 the receiver type (element 0) and text serial (element 1) come before the
        // version (element 3), so the fix-up waits for the version. The serial text already copied
        // into tv_rec30 stays unfixed.
        if (kind == 2) serial_fixup();
    }
    // Length 0 marks an image that overflowed or exceeds a one-byte length; write_rec30 then drops
    // it.
    tv_rec30[1] = w.ok() && w.pos <= 255 ? static_cast<uint8_t>(w.pos) : 0;
}

void write_rec30()
{
    uint8_t len = tv_rec30[1];
    if (len < 5) return;
    dat_begin(30, tv_rec30[2]);
    // dat_begin has written a fresh header, so the image's own four header bytes are skipped;
    // dat_emit fills in the length.
    dat_out().bytes(tv_rec30 + 4, len - 4u);
    dat_emit();
}

void write_t01_layout(int type)
{
    const auto t = static_cast<uint8_t>(type);
    switch (type) {
    case 25:
        // Each sub-type of record 25 has its own working buffer, so tv_header must still belong to
        // this record.
        switch (tv_header[2]) {
        case 0: write_layout(t, tv_waas_data0, sizeof tv_waas_data0); break;
        case 1: write_layout(t, tv_waas_data1, sizeof tv_waas_data1); break;
        case 2: write_layout(t, tv_waas_data2, sizeof tv_waas_data2); break;
        default: break;
        }
        break;
    case 26: write_layout(t, &tv_rec26, sizeof tv_rec26); break;
    case 27: write_layout(t, &tv_rec27, sizeof tv_rec27); break;
    case 28: write_layout(t, &tv_rec28, sizeof tv_rec28); break;
    case 29: write_layout(t, &tv_rec29, sizeof tv_rec29); break;
    case 32: write_layout(t, &tv_rec32, sizeof tv_rec32); break;
    case 33:
        // The first body byte is the sub-type; 5 to 13, for instance, write nothing.
        if (rec33_written(tv_rec33.body[0])) write_layout(t, &tv_rec33, sizeof tv_rec33);
        break;
    case 40: write_layout(t, &tv_rec40, sizeof tv_rec40); break;
    case 98: write_layout(t, &tv_rec98, sizeof tv_rec98); break;
    case 99: write_layout(t, &tv_rec99, sizeof tv_rec99); break;
    default: break;
    }
}
