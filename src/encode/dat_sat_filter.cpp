// Satellite-system exclusion of record 27 and the reader of the
// inter-system clock block of records 27 and 29.
#include <cstring>

#include "encode/dat_reader.h"
#include "t01/dat_access.h"
#include "t01/dat_layout.h"
#include "t01/type_maps.h"

namespace {

// Bit k of the mask drops the satellite system whose core number is k.
bool excluded(uint8_t mask, uint8_t core) { return core < 8 && ((mask >> core) & 1); }

// Keeps the clock offsets of the systems not excluded, closed up; clears
// the block and its flag when none remains.
void filter_clock_offsets(uint8_t* d, uint8_t mask)
{
    if (!(d[g17::R27_FLAGS] & 0x20)) return;
    uint8_t* isc = d + g17::R27_ISC;
    const int m = isc[2] <= DAT_ISC_MAX ? isc[2] : DAT_ISC_MAX;
    int kept = 0;
    for (int e = 0; e < m; ++e) {
        if (excluded(mask, map_RT_ClkType_to_coreBuild_sat_type(isc[3 + e]))) continue;
        isc[3 + kept] = isc[3 + e];
        std::memmove(isc + 11 + 8 * kept, isc + 11 + 8 * e, 8);
        ++kept;
    }
    std::memset(isc + 3 + kept, 0, static_cast<size_t>(DAT_ISC_MAX - kept));
    std::memset(isc + 11 + 8 * kept, 0, static_cast<size_t>(8 * (DAT_ISC_MAX - kept)));
    isc[0] = static_cast<uint8_t>(3 + 9 * kept);  // the block's length
    isc[2] = static_cast<uint8_t>(kept);
    if (kept == 0) {
        std::memset(isc, 0, DAT_ISC_BLOCK);
        d[g17::R27_FLAGS] &= static_cast<uint8_t>(~0x20);
    }
}

}  // namespace

int datRec27RemoveSatSystem(dat_header_t* header, dat_rec27_t* rec, uint8_t mask)
{
    if (!rec) return 0;
    uint8_t* d = rec->body;
    filter_clock_offsets(d, mask);
    const int n = g17::r27_nsv(rec);
    int kept = 0;
    for (int s = 0; s < n; ++s) {
        const uint8_t* sv = g17::r27_sv(rec, s);
        if (excluded(mask, map_RT_SatType_to_coreBuild_sat_type(sv[g17::R27S_TYPE]))) continue;
        if (kept != s) std::memmove(g17::r27_sv(rec, kept), sv, DAT_REC27_SV);
        ++kept;
    }
    if (kept < n) std::memset(g17::r27_sv(rec, kept), 0, static_cast<size_t>(n - kept) * DAT_REC27_SV);
    d[g17::R27_NSV] = static_cast<uint8_t>(kept);
    dat_header_t h{0x74, 0, 0, 27};
    const uint16_t length = g17::dat_record_length(h, rec, sizeof *rec);
    if (header) g17::dat_set_header(header, 27, length, length >> 8);
    return length;
}

int datRead_InterSystemClockOffsets(const uint8_t** cursor, const uint8_t* end, uint8_t* block)
{
    if (!cursor || !*cursor || !end || !block || end < *cursor) return -1;
    g17::DatWalk w;
    w.dir = g17::DatWalk::Scatter;
    w.rec = block;
    w.rec_size = DAT_ISC_BLOCK;
    w.in = g17::ByteReader(*cursor, static_cast<size_t>(end - *cursor));
    g17::dat_walk_isc(w, 0);
    if (!w.ok()) return -1;
    *cursor += w.in.pos;
    return 0;
}
