// DAT layouts: the walk in both directions and the records whose file form
// is a fixed image, a counted list or the body as it stands. Records 27 and
// 29 are in dat_layout_epoch.cpp, records 26, 28, 30, 32 and 33 in
// dat_layout_aux.cpp.
#include "t01/dat_layout.h"

#include <cstring>

#include "t01/dat_layout_internal.h"
#include "t01/t01_readers.h"
#include "t01/type_maps.h"

namespace g17 {

bool dat_has_16bit_length(int type)
{
    switch (type) {
    case 12: case 17: case 27: case 29: case 34: case 98: case 99: case 102: return true;
    default: return false;
    }
}

uint16_t dat_header_length(const dat_header_t& h)
{
    const unsigned high = dat_has_16bit_length(h.type) ? h.sub_or_length_hi : 0u;
    return static_cast<uint16_t>(h.length_lo | high << 8);
}

void DatWalk::emit(const uint8_t* bytes, size_t n)
{
    produced += n;
    if (!out) return;
    if (bytes)
        out->bytes(bytes, n);
    else
        out->zeros(n);
    failed = failed || !out->ok();
}

namespace {

// n bytes from `src` (null: the body ran short) to `dst`. The places are
// mostly 1 to 8 bytes: those are copied by fixed-size moves, not a library call.
bool scatter_bytes(uint8_t* dst, const uint8_t* src, size_t n)
{
    if (!src) return false;
    if (n >= 4 && n <= 8) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n >= 2 && n < 4) {
        std::memcpy(dst, src, 2);
        std::memcpy(dst + n - 2, src + n - 2, 2);
    } else if (n == 1) {
        *dst = *src;
    } else if (n) {
        std::memcpy(dst, src, n);
    }
    return true;
}

}  // namespace

void DatWalk::take(size_t place, size_t n)
{
    if (failed) return;
    if (place > rec_size || n > rec_size - place)
        failed = true;
    else if (reading())
        failed = !scatter_bytes(rec + place, in.take(n), n);
    else
        emit(rec + place, n);
}

size_t DatWalk::count(size_t place, size_t max)
{
    if (reading()) {
        take(place, 1);
        return bound(at(place), max);
    }
    if (failed || place >= rec_size) {
        failed = true;
        return 0;
    }
    const auto n = static_cast<uint8_t>(bound(rec[place], max));
    emit(&n, 1);
    return failed ? 0 : n;
}

size_t DatWalk::bound(size_t n, size_t max)
{
    if (n <= max) return n;
    if (reading()) {
        failed = true;
        return 0;
    }
    return max;
}

size_t DatWalk::rest(size_t place, size_t max)
{
    if (!reading()) return bound(at(place), max);
    const size_t n = bound(in.remaining(), max);
    if (failed) return 0;
    if (place != SIZE_MAX) {
        if (place >= rec_size || n > 0xFF) {
            failed = true;
            return 0;
        }
        rec[place] = static_cast<uint8_t>(n);
    }
    return n;
}

void DatWalk::packed_type(size_t type_place, size_t antenna_place)
{
    if (failed) return;
    if (type_place >= rec_size || antenna_place >= rec_size) {
        failed = true;
    } else if (reading()) {
        const uint8_t packed = in.u8();
        failed = !in.ok();
        if (!failed) unpackSvTypeWithAntennaNumber(packed, &rec[type_place], &rec[antenna_place]);
    } else {
        uint8_t packed = 0;
        packSvTypeWithAntennaNumber(rec[type_place], rec[antenna_place], &packed);
        emit(&packed, 1);
    }
}

void DatWalk::pad(size_t n)
{
    if (failed || n == 0) return;
    if (reading())
        failed = !in.take(n);
    else
        emit(nullptr, n);
}

DatWalk dat_gather(ByteWriter& out, const dat_header_t& header, void* rec, size_t rec_size)
{
    DatWalk w;
    w.dir = DatWalk::Gather;
    w.rec = static_cast<uint8_t*>(rec);
    w.rec_size = rec ? rec_size : 0;
    w.out = &out;
    w.length = dat_header_length(header);
    w.sub = header.sub_or_length_hi;
    return w;
}

uint16_t dat_record_length(const dat_header_t& header, void* rec, size_t rec_size)
{
    DatWalk w;
    w.rec = static_cast<uint8_t*>(rec);
    w.rec_size = rec ? rec_size : 0;
    w.length = dat_header_length(header);
    w.sub = header.sub_or_length_hi;
    if (!dat_walk_record(w, header.type)) return 0;
    const size_t limit = dat_has_16bit_length(header.type) ? 0xFFFF : 0xFF;
    return w.produced + 4 <= limit ? static_cast<uint16_t>(w.produced + 4) : 0;
}

DatWalk dat_scatter(const dat_header_t& header, const uint8_t* body, size_t body_size, void* rec, size_t rec_size)
{
    DatWalk w;
    w.dir = DatWalk::Scatter;
    w.rec = static_cast<uint8_t*>(rec);
    w.rec_size = rec ? rec_size : 0;
    w.length = dat_header_length(header);
    w.sub = header.sub_or_length_hi;
    w.in = ByteReader(body, w.body_length() < body_size ? w.body_length() : body_size);
    w.failed = body_size < w.body_length();
    return w;
}

namespace {

// Record 5, message records: the body by sub-type as it stands; the station
// text (its length at 42, the text from 43) and the slip list must lie
// within the record and its room.
void walk5(DatWalk& w)
{
    if (w.sub > 7) return w.fail();
    as_it_stands(w);
    if (w.sub == 0) {
        if (w.body_length() < 43) return w.fail();
        w.bound(w.at(42), DAT_REC5_TEXT_MAX);
        w.bound(43 + size_t{w.at(42)}, w.body_length());
    }
    if (w.sub == 7 && w.body_length() >= 12) {
        const size_t pairs = w.at(10) | size_t{w.at(11)} << 8;
        w.bound(12 + 2 * pairs, w.body_length());
    }
}

// Record 12: 64 bytes, then a 16-byte entry for each entry after the first.
void walk12(DatWalk& w)
{
    w.take(0, 64);
    const size_t n = w.at(0);
    w.take(64, 16 * w.bound(n > 1 ? n - 1 : 0, DAT_REC12_MAX_PAIRS));
}

// Record 17: the epoch head, then 48-byte satellite blocks, 72 when bit 0 of
// their flags 1 says a second-frequency part follows.
void walk17(DatWalk& w)
{
    w.take(0, offsetof(dat_rec17_t, nsv));
    const size_t n = w.count(offsetof(dat_rec17_t, nsv), DAT_REC17_MAX_SV);
    for (size_t i = 0; i < n; ++i) {
        const size_t b = offsetof(dat_rec17_t, sv) + i * sizeof(dat_rec17_sv_t);
        w.take(b, 48);
        if (w.at(b + offsetof(dat_rec17_sv_t, flags1)) & 0x01) w.take(b + 48, 24);
    }
}

// Record 20: the time, then four U2 and a U4 (sub-type 0) or a text with its
// NUL (sub-type 1).
void walk20(DatWalk& w)
{
    w.take(0, 8);
    if (w.sub == 0) return w.take(8, 12);
    if (w.sub != 1 || w.body_length() < 8) return w.fail();
    w.take(8, w.bound(w.body_length() - 8, DAT_REC20_TEXT_MAX));
}

// Record 25, SBAS messages. Sub-type 1 carries a block whose size its kind
// gives; sub-type 2 the parity bytes only when flag 0x40 says so, else the
// reader computes preamble and parity as the T01 reader does.
void walk25(DatWalk& w)
{
    switch (w.sub) {
    case 0: return w.take(0, 35);
    case 1: {
        w.take(0, 2);
        size_t body;
        switch (w.at(1)) {
        case 1: body = 200; break;
        case 2: body = 202; break;
        case 3: case 4: case 5: body = 201; break;
        case 6: body = 57; break;
        default: return w.fail();
        }
        return w.take(2, body);
    }
    case 2:
        w.take(0, 36);
        if (w.at(7) & 0x40)
            w.take(36, 5);
        else if (w.reading() && !w.failed)
            rec25_compute_preamble_and_crc(reinterpret_cast<dat_rec25_t*>(w.rec));
        return;
    default:
        if (!w.reading()) w.fail();  // no layout: not written; the reader skips the body
        return;
    }
}

// A counted list after a fixed head: the places from `from` up to the count
// at `head`, then `entry` bytes per counted entry.
void counted(DatWalk& w, size_t head, size_t max, size_t entry, size_t from = 0)
{
    w.take(from, head - from);
    w.take(head + 1, entry * w.count(head, max));
}

// Record 34: sub-type 1 or 2 with a U2 and counted entries; other sub-types
// as they stand.
void walk34(DatWalk& w)
{
    w.take(0, 1);
    switch (w.at(0)) {
    case 1: return counted(w, 3, DAT_REC34_MAX_SUB1, 12, 1);
    case 2: return counted(w, 3, DAT_REC34_MAX_SUB2, 25, 1);
    default: return as_it_stands(w, 1);
    }
}

// Record 98: flags, U2, U4 time, the extra byte when flag bit 7 is set, the data.
void walk98(DatWalk& w)
{
    w.take(0, 7);
    const size_t head = (w.at(0) & 0x80) ? 8 : 7;
    if (head == 8) w.take(7, 1);
    if (w.body_length() < head) return w.fail();
    w.take(offsetof(dat_rec98_t, data), w.body_length() - head);
}

}  // namespace

bool dat_walk_record(DatWalk& w, uint8_t type)
{
    if (!w.rec) return false;
    switch (type) {
    case 0: w.take(0, sizeof(dat_rec0_t)); break;
    case 5: walk5(w); break;
    case 11: counted(w, offsetof(dat_rec11_t, nsv), DAT_REC11_MAX_SV, 2); break;
    case 12: walk12(w); break;
    case 14: case 16: case 22: case 23: case 24: as_it_stands(w); break;
    case 15: w.take(0, sizeof(dat_rec15_t)); break;
    case 17: walk17(w); break;
    case 19:
        if (w.sub >= 9) w.fail();
        as_it_stands(w);
        break;
    case 20: walk20(w); break;
    case 21: w.take(0, sizeof(dat_rec21_t)); break;
    case 25: walk25(w); break;
    case 26: dat_walk26(w); break;
    case 27: dat_walk27(w); break;
    case 28: dat_walk28(w); break;
    case 29: dat_walk29(w); break;
    case 30: dat_walk30(w); break;
    case 31: counted(w, offsetof(dat_rec31_t, length), sizeof(dat_rec31_t::data), 1); break;
    case 32: dat_walk32(w); break;
    case 33: dat_walk33(w); break;
    case 34: walk34(w); break;
    case 40: counted(w, offsetof(dat_rec40_t, n), DAT_REC40_MAX_ITEMS, sizeof(dat_rec40_item_t)); break;
    case 98: walk98(w); break;
    case 99: as_it_stands(w); break;
    case 101: w.take(0, sizeof(dat_rec101_t)); break;
    case 102: counted(w, offsetof(dat_rec102_t, nsv), DAT_REC102_MAX_SV, sizeof(dat_rec102_sv_t)); break;
    default: w.fail(); break;
    }
    return w.ok();
}

}  // namespace g17
