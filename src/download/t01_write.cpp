// Decoded T01 records to the DAT file: the in-memory DAT record of each type
// is copied into the download core's working record and written through the
// same DAT writer as the R00 path, with its epoch checks, event markers,
// filters and counters.
#include <cstddef>
#include <cstring>

#include "download/dat_writer.h"
#include "download/msgrec.h"
#include "download/rdlx_core.h"
#include "download/t01_write.h"
#include "t01/dat_access.h"
#include "t01/fields.h"

namespace {

constexpr int kOkvMaxSv = 12;          // satellites of a record 17 for the older readers
constexpr uint8_t kOkvDroppedSv = 32;  // never kept for them

int sv_block_length(const dat_rec17_sv_t& b) { return (b.flags1 & 0x01) ? 72 : 48; }
int rec17_sv_count(const dat_rec17_t& r) { return r.nsv <= DAT_REC17_MAX_SV ? r.nsv : DAT_REC17_MAX_SV; }

int rec17_length(const dat_rec17_t& r)
{
    int length = 21;
    for (int i = 0; i < rec17_sv_count(r); ++i) length += sv_block_length(r.sv[i]);
    return length;
}

// Removes the block at index `drop` (-1: none) in place, the blocks after it
// moving up and the vacated ones cleared. With `mark`, the dropped satellite
// is noted in the slip table, and a kept satellite noted there returns with a
// slip. Returns the index, in the new record, of the kept satellite of lowest
// elevation (the first on a tie).
int remove17(dat_rec17_t* rec, int drop, bool mark, uint8_t* slip)
{
    const int n = rec17_sv_count(*rec);
    if (mark && drop >= 0 && rec->sv[drop].sv < R17_SLIP_INFO_SIZE) slip[rec->sv[drop].sv] = 1;
    int kept = 0, lowest = -1, lowestElevation = 1000;
    for (int i = 0; i < n; ++i) {
        if (i == drop) continue;
        dat_rec17_sv_t& b = rec->sv[kept];
        if (kept != i) b = rec->sv[i];
        if (mark && b.sv < R17_SLIP_INFO_SIZE && slip[b.sv]) {
            b.flags1 |= (b.flags1 & 0x01) ? 0x06 : 0x02;
            slip[b.sv] = 0;
        }
        const int elevation = static_cast<int16_t>(b.elevation);
        if (elevation < lowestElevation) {
            lowestElevation = elevation;
            lowest = kept;
        }
        ++kept;
    }
    if (kept < n) std::memset(&rec->sv[kept], 0, static_cast<size_t>(n - kept) * sizeof(dat_rec17_sv_t));
    rec->nsv = static_cast<uint8_t>(kept);
    return lowest;
}

void write17(dat_header_t* header, dat_rec17_t* rec)
{
    const bool has32 = [&] {
        for (int i = 0; i < rec17_sv_count(*rec); ++i)
            if (rec->sv[i].sv == kOkvDroppedSv) return true;
        return false;
    }();
    if (!rdlx_GetExtendedRec17Usage() && (rec->nsv > kOkvMaxSv || has32))
        make_rec17_okv_compatible(header, rec, r17_slip_info);
    const int n = rec17_sv_count(*rec);
    std::memset(tv_epoch_info, 0, sizeof tv_epoch_info);
    std::memcpy(tv_epoch_info, &rec->time_ms, 8);
    std::memcpy(tv_epoch_info + 8, &rec->clock_offset, 8);
    tv_epoch_info[16] = static_cast<uint8_t>(n);
    const uint16_t length = static_cast<uint16_t>(rec17_length(*rec));
    std::memcpy(tv_epoch_info + 18, &length, 2);
    t01_copy(tv_observables, rec->sv, static_cast<size_t>(n) * sizeof(dat_rec17_sv_t));
}

// Record 25 by sub-type into the SBAS working records; false for a sub-type
// without one.
bool take25(const dat_rec25_t* rec, uint8_t sub)
{
    switch (sub) {
    case 0:
        std::memcpy(tv_waas_data0, rec->body, sizeof tv_waas_data0);
        return true;
    case 1:
        std::memset(tv_waas_data1, 0, sizeof tv_waas_data1);
        std::memcpy(tv_waas_data1, rec->body, sizeof rec->body);
        return true;
    case 2:
        std::memcpy(tv_waas_data2, rec->body, sizeof tv_waas_data2);
        return true;
    default:
        return false;
    }
}

template <class T> void take(T& working, const void* record) { t01_copy(&working, record, sizeof working); }

}  // namespace

void make_rec17_okv_compatible(dat_header_t* header, dat_rec17_t* rec, uint8_t* slip)
{
    int drop = -1;
    for (int i = 0; i < rec17_sv_count(*rec) && drop < 0; ++i)
        if (rec->sv[i].sv == kOkvDroppedSv) drop = i;
    int lowest = remove17(rec, drop, false, slip);
    while (rec->nsv > kOkvMaxSv) lowest = remove17(rec, lowest, true, slip);
    const int length = rec17_length(*rec);
    if (header) {
        header->length_lo = static_cast<uint8_t>(length);
        header->sub_or_length_hi = static_cast<uint8_t>(length >> 8);
    }
}

int16_t rdlx_ProcessNextT01Record(FILE* dat, int16_t type, dat_header_t* header, void* record)
{
    if (!dat) return 0;
    dat_writer_set_stream(dat);
    if (record_count == 0) {
        write_blank_msg(dat);
        ionutc_write_placeholder(dat);
    }
    ++record_count;

    int16_t rc = 0;
    if (record && header) {
        std::memcpy(tv_header, header, sizeof tv_header);
        bool write = true;
        switch (type) {
        case 5:
            take(tv_rec5, record);
            write = false;  // kept for the reports, never written
            break;
        case 11: {
            const auto* r = static_cast<const dat_rec11_t*>(record);
            const size_t n = r->nsv <= 32 ? r->nsv : 32;
            t01_clear(tv_gpspos, sizeof tv_gpspos);
            t01_copy(tv_gpspos, r, offsetof(dat_rec11_t, pairs) + 2 * n);
            tv_gpspos[77] = static_cast<uint8_t>(n);
            break;
        }
        case 17: write17(header, static_cast<dat_rec17_t*>(record)); break;
        case 25: write = take25(static_cast<const dat_rec25_t*>(record), header->sub_or_length_hi); break;
        case 26: take(tv_rec26, record); break;
        case 27: g17::r27_copy(&tv_rec27, static_cast<const dat_rec27_t*>(record)); break;
        case 28:
            take(tv_rec28, record);
            write = tv_rec28.body[0] >= 1 && tv_rec28.body[0] <= 12;
            break;
        case 29: take(tv_rec29, record); break;
        case 32:
            take(tv_rec32, record);
            write = tv_rec32.body[0] >= 2 && tv_rec32.body[0] <= 6;
            break;
        case 33: take(tv_rec33, record); break;
        case 40: take(tv_rec40, record); break;
        case 98: take(tv_rec98, record); break;
        case 99: take(tv_rec99, record); break;
        default: write = false; break;
        }
        if (write) rc = download_record_disk(type);
    }
    if (ferror_unlocked(dat)) rc = 15;  // a flag test, no call per record
    rdlx_count_epoch_satellites();
    return rc;
}
