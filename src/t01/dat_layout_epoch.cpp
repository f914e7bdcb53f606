// DAT layouts of the epoch records 27 (multi-system measurements) and 29
// (position), whose file form leaves out what their flags and counts do not
// ask for, and of the inter-system clock block they share.
#include <cstring>

#include "t01/dat_access.h"
#include "t01/dat_layout_internal.h"
#include "t01/type_maps.h"

namespace g17 {

// Two bytes, the count m, then per system its byte and its R8 offset.
void dat_walk_isc(DatWalk& w, size_t place)
{
    w.take(place, 2);
    const size_t m = w.count(place + 2, DAT_ISC_MAX);
    for (size_t e = 0; e < m; ++e) {
        w.take(place + 3 + e, 1);
        w.take(place + 11 + 8 * e, 8);
    }
}

namespace {

// Scatters satellite block `sv` of a record 27 from the body in one pass:
// every byte it needs is checked against the body as it goes, and the
// block's places lie inside the record (the caller checked the room of all
// its satellites). Every byte of the block is written (it is cleared, then
// given the places the body fills), so the caller need not clear it. False,
// with nothing consumed, when the body runs short or the measurement count
// is over its bound: the field-by-field walk then clears the block, repeats
// the satellite and fails where it would have.
bool scatter_sv27(DatWalk& w, size_t sv)
{
    const uint8_t* p = w.in.data + w.in.pos;
    const size_t left = w.in.remaining();
    uint8_t* d = w.rec + sv;
    constexpr size_t kHead = 10;  // length, id, packed type, frequency, count, elevation, azimuth, flags
    if (left < kHead) return false;
    const size_t k = p[4];
    if (k > DAT_REC27_MAX_MEAS) return false;
    clear_bytes<DAT_REC27_SV>(d);
    d[R27S_LEN] = p[0];
    d[R27S_SV] = p[1];
    unpackSvTypeWithAntennaNumber(p[2], &d[R27S_TYPE], &d[R27S_ANT]);
    d[R27S_FREQ] = p[3];
    d[R27S_NMEAS] = p[4];
    std::memcpy(d + R27S_ELEV, p + 5, 5);
    // The flags are tested in the body, not read back from the bytes just stored.
    size_t at = kHead;
    if (p[9] & 0x80) {
        if (at >= left) return false;
        d[R27S_FLAGS2] = p[at];
        if (p[at++] & 0x01) {
            if (left - at < 3) return false;
            std::memcpy(d + R27S_EXT, p + at, 3);
            at += 3;
        }
    }
    constexpr size_t kMeas = R27M_FLAGS2;  // length .. flags 1
    for (size_t b = 0; b < k; ++b) {
        if (left - at < kMeas) return false;
        uint8_t* mb = d + DAT_REC27_SV_HEAD + b * DAT_REC27_MEAS;
        const uint8_t* q = p + at;
        std::memcpy(mb, q, kMeas);
        at += kMeas;
        if (q[R27M_FLAGS1] & 0x80) {
            if (at >= left) return false;
            mb[R27M_FLAGS2] = p[at];
            if (p[at++] & 0x80) {
                if (at >= left) return false;
                mb[R27M_FLAGS3] = p[at++];
            }
        }
    }
    w.in.pos += at;
    return true;
}

}  // namespace

// Record 27: the epoch head with its optional parts, then per satellite its
// head (type and antenna packed into one byte; the extension byte when flag
// bit 7 is set, three more when the extension's bit 0 is) and its
// measurement blocks (flags 2 when bit 7 of flags 1 is set, flags 3 when bit
// 7 of flags 2 is).
void dat_walk27(DatWalk& w)
{
    w.take(0, R27_NSV);
    const size_t n = w.count(R27_NSV, DAT_REC27_MAX_SV);
    w.take(R27_FLAGS, 1);
    const uint8_t flags = w.at(R27_FLAGS);
    if (flags & 0x02) w.take(R27_DRIFT, 4);
    if (flags & 0x10) w.take(R27_EXTRA, 1);
    if (flags & 0x20) dat_walk_isc(w, R27_ISC);
    // Scattering into a record with room for every counted satellite: each
    // block is read whole where the body holds it.
    const bool whole = w.reading() && w.rec_size >= DAT_REC27_HEAD + n * DAT_REC27_SV;
    for (size_t s = 0; s < n && !w.failed; ++s) {
        const size_t sv = DAT_REC27_HEAD + s * DAT_REC27_SV;
        if (whole && scatter_sv27(w, sv)) continue;
        // The walk below fills only the places the body holds: the block is
        // cleared first (a reader, or the scatter above, may have left bytes there).
        if (w.reading() && sv + DAT_REC27_SV <= w.rec_size) clear_bytes<DAT_REC27_SV>(w.rec + sv);
        w.take(sv + R27S_LEN, 2);
        w.packed_type(sv + R27S_TYPE, sv + R27S_ANT);
        w.take(sv + R27S_FREQ, 1);
        const size_t k = w.count(sv + R27S_NMEAS, DAT_REC27_MAX_MEAS);
        w.take(sv + R27S_ELEV, 5);  // elevation, azimuth, flags
        if (w.at(sv + R27S_FLAGS) & 0x80) {
            w.take(sv + R27S_FLAGS2, 1);
            if (w.at(sv + R27S_FLAGS2) & 0x01) w.take(sv + R27S_EXT, 3);
        }
        for (size_t b = 0; b < k; ++b) {
            const size_t mb = sv + DAT_REC27_SV_HEAD + b * DAT_REC27_MEAS;
            w.take(mb, R27M_FLAGS2);  // length .. flags 1
            if (w.at(mb + R27M_FLAGS1) & 0x80) {
                w.take(mb + R27M_FLAGS2, 1);
                if (w.at(mb + R27M_FLAGS2) & 0x80) w.take(mb + R27M_FLAGS3, 1);
            }
        }
    }
}

// Record 29: the fixed part, then the groups its fix kind (3 to 6) and its
// position flags (bits 1 and 4) select, then the satellite list.
void dat_walk29(DatWalk& w)
{
    w.take(0, R29_NLIST);
    const size_t s = w.count(R29_NLIST, DAT_REC29_MAX_SV);
    w.take(R29_NLIST + 1, R29_OPT_LEN - R29_NLIST - 1);
    const uint8_t kind = w.at(R29_SOLUTION);
    const uint8_t pflags = w.at(R29_FLAGS);
    if (kind >= 3 && kind <= 6) {
        w.take(R29_OPT_LEN, 7);
        const uint8_t f2 = w.at(R29_OPT_LEN + 6);
        if (f2 & 0x01) w.take(115, 2);
        if (f2 & 0x02) w.take(117, 12);
        if (f2 & 0x04) w.take(129, 4);
    }
    if (pflags & 0x02) {
        w.take(R29_CLK_LEN, 10);
        if (w.at(R29_CLK_LEN + 9) & 0x01) w.take(R29_CLK_LEN + 10, 4);
    }
    if (pflags & 0x10) dat_walk_isc(w, R29_ISC);
    w.take(R29_LIST_LEN, 1);
    w.take(R29_LIST, 3 * s);
}

}  // namespace g17
