// Download core: state, record options, accessors and the raw record dispatch.
#include "download/rdlx_core.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "download/dat_writer.h"
#include "download/events.h"
#include "download/msgrec.h"
#include "download/r00_expand.h"
#include "download/rdlx_transfer.h"
#include "download/reports.h"
#include "download/unpk.h"
#include "t01/bytes.h"

// Turns raw receiver frames, one at a time, into DAT output, and holds the working records and
// options that the steps of that conversion share. A run starts with rdlx_InitDownload. The
// setters supply options, versions and the caller's ephemeris, ION/UTC and application-file
// blocks, and rdlx_ProcessNextRecord then copies each frame into tv_rec_buf and picks a handler by
// its type byte. Many handlers first unpack the buffer through a transfer function and then call
// download_record_disk, which is told only the type. All of this state is global, so two downloads
// cannot be interleaved.
uint8_t tv_rec_buf[TV_REC_BUF_SIZE];
uint16_t tv_rec_len;
uint8_t tv_header[4];
uint8_t tv_message[TV_MESSAGE_SIZE], tv_message_cur[TV_MESSAGE_SIZE], tv_message_lcl[TV_MESSAGE_SIZE];
int32_t tv_sv_tracking[TV_SV_SLOTS][6], tv_sv_tracking_cur[TV_SV_SLOTS][6], tv_sv_tracking_lcl[6];
uint8_t tv_epoch_info[20];
dat_rec17_sv_t tv_observables[TV_MAX_EPOCH_SV];
uint8_t tv_gpspos[160];
uint8_t tv_sv_ecef_header[20];
uint8_t tv_sv_ecef[TV_MAX_EPOCH_SV][36];
uint8_t tv_rec7[120];
tv_rec7_epoch_t tv_rec7_epoch;
uint8_t tv_rec16[256], tv_rec19[256], tv_rec20[256], tv_rec30[256], tv_rec31[256];
uint8_t tv_waas_data0[36], tv_waas_data1[258], tv_waas_data2[44];
dat_rec5_t tv_rec5;
dat_rec26_t tv_rec26;
dat_rec27_t tv_rec27;
dat_rec28_t tv_rec28;
dat_rec29_t tv_rec29;
dat_rec32_t tv_rec32;
dat_rec33_t tv_rec33;
dat_rec40_t tv_rec40;
dat_rec98_t tv_rec98;
dat_rec99_t tv_rec99;
// This and tv_ionutc point into blocks owned by the caller of the two init functions. Nothing is
// copied, so the blocks must outlive the run.
EphInfo* tv_ephem;
IonInfo* tv_ionutc;
uint32_t tv_sv_meas_found[TV_SV_SLOTS];
// ddsvs_this_epoch is a list of satellite numbers filled from the front and ended by the first 0,
// not a table indexed by satellite.
uint8_t ddsv_eph_loaded[TV_SV_SLOTS], ddsvs_this_epoch[TV_SV_SLOTS];
char tv_asc_serial_rx[12], tv_asc_serial_ant[12];
uint8_t tv_asc_serial_rx_found, tv_asc_serial_ant_found;
int16_t tv_rx_type, tv_np_vers, tv_sp_vers, tv_major_release, tv_minor_release, tv_sub_release;
uint8_t tv_bin_serial_rx_source;
uint32_t tv_flags[4];
uint8_t tv_tracking_found;
uint16_t tv_svs_found;

// Mask of dat_filter_bit values. The setters in this unit only add bits or set all twelve; neither
// clears one.
uint32_t FilterNewRecords;
int16_t UseObsRec17 = 1, L2CodePreferenceRec17, SerialFixupRx, QuickSummaryRx;
static int16_t UseExtendedRec17;  // records 17 keep satellite 32 and more than 12 satellites
uint32_t record_count;
int32_t clean_dec_rate = -1;
uint8_t rec_any_dec_rate, rec_cur_dec_rate, new_r00_file;
char r16_sub3_name[51];
int16_t dd_gps_week_fallback;
AppFileInfo* tv_app_file;
uint8_t r17_slip_info[50];

namespace {
int16_t FileHasRec27;
uint32_t T01RecCount;
int16_t T01RecType;
t01_expand_t* T01InitInfo;
char QuickSummaryRxStr[256];
}  // namespace

// Gives each of these twelve record types its own bit, so types combine by OR: 25 and 30 together
// are 0x003. Types outside the set yield 0 and so match no mask.
uint32_t dat_filter_bit(int type)
{
    switch (type) {
    case 25: return 0x001;
    case 30: return 0x002;
    case 31: return 0x004;
    case 32: return 0x008;
    case 40: return 0x010;
    case 26: return 0x020;
    case 27: return 0x040;
    case 28: return 0x080;
    case 29: return 0x100;
    case 98: return 0x200;
    case 99: return 0x400;
    case 33: return 0x800;
    default: return 0;
    }
}

// Clears what belongs to one run. Options, receiver type, versions and the pointers to the
// caller's blocks are left as they were set. Zeroing record_count also makes the next record write
// the placeholders at the head of the DAT file.
void rdlx_InitDownload()
{
    record_count = 0;
    tv_svs_found = 0;
    std::memset(ddsvs_this_epoch, 0, sizeof ddsvs_this_epoch);
    std::memset(ddsv_eph_loaded, 0, sizeof ddsv_eph_loaded);
    std::memset(tv_sv_meas_found, 0, sizeof tv_sv_meas_found);
    std::memset(tv_message, 0, sizeof tv_message);
    std::memset(tv_message_cur, 0, sizeof tv_message_cur);
    std::memset(tv_message_lcl, 0, sizeof tv_message_lcl);
    std::memset(tv_sv_tracking, 0, sizeof tv_sv_tracking);
    std::memset(tv_sv_tracking_cur, 0, sizeof tv_sv_tracking_cur);
    std::memset(tv_sv_tracking_lcl, 0, sizeof tv_sv_tracking_lcl);
    std::memset(tv_rec16, 0, sizeof tv_rec16);
    rdlx_reset_epochs();
    tv_tracking_found = 0;
    init_event_marker();
    dat_writer_reset();
    report_positions_reset();
    msgrec_reset();
    clean_dec_rate = -1;
    rec_any_dec_rate = rec_cur_dec_rate = 0;
    new_r00_file = 0;
    SetExpandInit_r00(0);
    SetCompressedFlagsBytesStatus_r00(0);
    unpk_reset_write_error();
    tv_bin_serial_rx_source = 0;
    std::memset(tv_asc_serial_rx, 0, sizeof tv_asc_serial_rx);
    std::memset(tv_asc_serial_ant, 0, sizeof tv_asc_serial_ant);
    tv_asc_serial_rx_found = tv_asc_serial_ant_found = 0;
    std::memset(r16_sub3_name, 0, sizeof r16_sub3_name);
    FileHasRec27 = 0;
    std::memset(r17_slip_info, 0, sizeof r17_slip_info);
    std::memset(tv_flags, 0, sizeof tv_flags);
}

// Resets far less than rdlx_InitDownload: record_count and the satellite tallies run on, so a
// further source adds to the same DAT file without a second set of head placeholders. The expander
// restarts, so that the new source does not build on state from the last one.
void rdlx_BeginNewDownloadStream()
{
    new_r00_file = 1;
    rec_cur_dec_rate = 0;
    SetExpandInit_r00(0);
}
void SetNewR00File() { rdlx_BeginNewDownloadStream(); }

void rdlx_SetFilteredRecords(uint32_t bits) { FilterNewRecords |= bits; }
void rdlx_SetSerialFixupRx(int16_t value) { SerialFixupRx = value; }
void rdlx_SetRec17Usage(int16_t usage)
{
    UseObsRec17 = usage;
    // 0xFFF is every bit that dat_filter_bit can return. The initial value of UseObsRec17 is also
    // 1, but only this call fills the mask.
    if (usage == 1) FilterNewRecords = 0xFFF;
}
int16_t rdlx_GetRec17Usage() { return UseObsRec17; }
void rdlx_SetL2CodePreference(int16_t pref)
{
    // A value outside 0 to 3 is ignored and the earlier preference stays.
    if (pref >= 0 && pref <= 3) L2CodePreferenceRec17 = pref;
}
int16_t rdlx_GetL2CodePreference() { return L2CodePreferenceRec17; }
void rdlx_SetExtendedRec17Usage(int16_t value) { UseExtendedRec17 = value; }
int16_t rdlx_GetExtendedRec17Usage() { return UseExtendedRec17; }
void rdlx_SetQuickSummary(int16_t value)
{
    QuickSummaryRx = value;
    std::memset(QuickSummaryRxStr, 0, sizeof QuickSummaryRxStr);
}
// Needs the option switched on and a receiver serial found. Firmware is held in hundredths, so 485
// prints as fw:4.85. The text sits in a static buffer that the next call, or rdlx_SetQuickSummary,
// overwrites.
const char* rdlx_GetQuickSummary()
{
    if (!QuickSummaryRx || !tv_asc_serial_rx_found) return nullptr;
    std::snprintf(QuickSummaryRxStr, sizeof QuickSummaryRxStr, "sn:%s;fw:%0.2f;rx:%d\n", tv_asc_serial_rx,
                  tv_np_vers / 100.0, tv_rx_type);
    return QuickSummaryRxStr;
}
void rdlx_SetT01InitInfo(t01_expand_t* state) { T01InitInfo = state; }
t01_expand_t* rdlx_GetT01InitInfo() { return T01InitInfo; }
void rdlx_SetT01RecordType(int16_t type) { T01RecType = type; }
int16_t rdlx_GetT01RecordType() { return T01RecType; }
void rdlx_SetT01RecordCount(uint32_t count) { T01RecCount = count; }
uint32_t rdlx_GetT01RecordCount() { return T01RecCount; }
void rdlx_SetFileHasRec27(int16_t value) { FileHasRec27 = value; }
int16_t rdlx_GetFileHasRec27() { return FileHasRec27; }
int16_t rdlx_GetWriteError() { return unpk_write_error(); }
const char* rdlx_GetRec16Sub3StationName() { return r16_sub3_name; }
// The bytes are viewed as an array of EphInfo, which must hold EPH_SLOTS entries because
// rdlx_GetLatestAlmanacTime walks them all.
void rdlx_InitEphemeris(uint8_t* eph_table) { tv_ephem = reinterpret_cast<EphInfo*>(eph_table); }
void rdlx_InitIonUTC(uint8_t* ion_info) { tv_ionutc = reinterpret_cast<IonInfo*>(ion_info); }
void rdlx_InitFirmwareVersion(int16_t np_version, int16_t sp_version)
{
    tv_np_vers = np_version;
    tv_sp_vers = sp_version;
}
void rdlx_InitDownloadVersion(int16_t major, int16_t minor, int16_t sub)
{
    tv_major_release = major;
    tv_minor_release = minor;
    tv_sub_release = sub;
}
void rdlx_InitAppFile(AppFileInfo* info) { tv_app_file = info; }
void rdlx_InitReceiverType(int16_t type) { tv_rx_type = type; }
void rdlx_InitGPSWeekFallback(int16_t week) { dd_gps_week_fallback = week; }

// Finds the latest pair by week first, then by time within that week: (2200, 500), (2201, 10),
// (2201, 300) gives 2201 and 300. Without a table, or with no week above 0, both results are 0.
void rdlx_GetLatestAlmanacTime(double* week, double* time)
{
    double w = 0, t = 0;
    for (int i = 0; tv_ephem && i < EPH_SLOTS; ++i) {
        double sw = tv_ephem[i].value[25], st = tv_ephem[i].value[26];
        if (sw > w) {
            w = sw;
            t = st;
        } else if (sw == w && sw > 0 && st > t) {
            t = st;
        }
    }
    *week = w;
    *time = t;
}

// Returns -1 for a null or empty name, the failure code of stat when the file cannot be examined,
// and the result of the removal when it is empty. A file with content is kept and gives 0.
int rdlx_Remove0LengthFiles(const char* name)
{
    if (!name || !*name) return -1;
    struct stat st;
    int rc = stat(name, &st);
    if (rc != 0) return rc;
    if (st.st_size == 0) return std::remove(name);
    return 0;
}

// Multipath setting from the configuration byte (byte 47 of the record).
void rdlx_UpdateMultiPathFlags(const uint8_t* rec)
{
    if (!rec) return;
    uint8_t cfg = rec[47];
    // Only bits 16 to 23 are replaced. Bit 23 is set whatever the configuration says, which tells
    // a setting with neither option from one never read. With both configuration bits set the
    // field becomes 0x840000, with neither 0x800000.
    uint32_t f = (tv_flags[0] & ~0x00FF0000u) | (1u << 23);
    bool b4 = cfg & 0x10, b5 = cfg & 0x20;
    if (b4 && b5)
        f |= 1u << 18;
    else if (b4)
        f |= 1u << 16;
    else if (b5)
        f |= 1u << 17;
    tv_flags[0] = f;
}

// Works like rdlx_UpdateMultiPathFlags on bits 8 to 15, leaving the others alone: the field
// becomes 0x8100 when the top bit of byte 47 is set, else 0x8000. The record must have at least 48
// bytes.
void rdlx_UpdateTrackingFlags(const uint8_t* rec)
{
    if (!rec) return;
    uint32_t f = (tv_flags[0] & ~0x0000FF00u) | (1u << 15);
    if (rec[47] & 0x80) f |= 1u << 8;
    tv_flags[0] = f;
}

// Tallies the noted satellites and empties the list for the next record. For 5, 12, 40 the counts
// of 5 and 12 go up, while 40 is cleared without being counted. tv_svs_found rises only the first
// time a satellite is seen in the run.
void rdlx_count_epoch_satellites()
{
    if (ddsvs_this_epoch[0] == 0) return;  // noted from the front: nothing noted
    for (uint8_t& sv : ddsvs_this_epoch) {
        if (sv == 0) break;
        if (sv >= 1 && sv <= 32) {
            if (tv_sv_meas_found[sv] == 0) ++tv_svs_found;
            ++tv_sv_meas_found[sv];
        }
        sv = 0;
    }
    // The slots past the first free one were never noted: all are 0 again.
}

namespace {

// Leading bytes of tv_rec_buf that may be non-zero (at least tv_rec_len): a
// record copied in clears only what the one before left past its end.
size_t rec_buf_dirty = sizeof tv_rec_buf;

// Expands a compressed measurement record (66, 67, 74, 75) in place in
// tv_rec_buf into a raw record 17 or 117; returns 0 or the result code of a
// failed expansion (13 for a byte-sum failure, 30 otherwise).
int16_t expand_compressed_measurements()
{
    // The expander is given a frame that starts with 0x02; the 0x74 used elsewhere in the buffer
    // is put back below, after a failure too.
    tv_rec_buf[0] = 0x02;
    uint8_t status = 0;
    rec_buf_dirty = sizeof tv_rec_buf;  // the expander may write anywhere in the buffer
    int16_t rc = rdlx_ExpandCompressedRecord(tv_rec_buf, sizeof tv_rec_buf, &status);
    // The expanded record has its own type and length, so the length is read again from the
    // buffer: type 117 with length byte 44 means 300 bytes. After a failure the compressed length
    // stays.
    if (rc == 0) tv_rec_len = rdlx_GetRawRxRecordLength(tv_rec_buf);
    tv_rec_buf[0] = 0x74;
    return rc;
}

// Measurement parts 17/117: the epoch is written once a part completes it.
int16_t take_measurements(R17Origin origin)
{
    // An epoch may span several parts, and until one completes it nothing is written here. A write
    // error replaces the transfer's code; a successful write leaves that code standing.
    bool complete = false;
    int16_t rc = transfer_gps_observables(origin, &complete);
    if (complete) {
        int16_t w = download_record_disk(17);
        if (w) rc = w;
    }
    return rc;
}

// Records 30 and 31 carry their own lengths: a record 30 element chain must
// end inside the record, and a record 31 page must hold the data it announces.
bool counted_parts_fit(uint8_t type)
{
    // The last three bytes of the frame are kept out of reach, so they never count as data. A
    // frame shorter than three bytes gives an empty reader, and the check fails.
    g17::ByteReader r(tv_rec_buf, tv_rec_len >= 3 ? tv_rec_len - 3u : 0u);
    r.seek(3);
    if (type == 31) {
        r.skip(3);
        // This is byte 6, with the data from byte 7 on. In a 20-byte frame the reader ends at 17,
        // so a count of 10 just fits and 11 is refused.
        const uint8_t d = r.u8();
        return r.ok() && r.has(d);
    }
    r.skip(1);  // sub-type (not 0: sub-type 0 is never written)
    const uint8_t e = r.u8();
    // Each element is a length byte followed by that many bytes, so an element of length 0 still
    // takes one byte. The loop stops at the first read past the end.
    for (int i = 0; i < e && r.ok(); ++i) r.skip(r.u8());
    return r.ok();
}

// Ephemerides: the DAT record is written whenever the record holds its layout.
void take_ephemeris(uint8_t type)
{
    if (transfer_ephemeris(type)) download_record_disk(type);
}

}  // namespace

// Returns 0 for a null argument or a frame too short to hold the type byte at offset 2, and also
// for types it does not handle. A nonzero code does not undo what the record has already changed.
int16_t rdlx_ProcessNextRecord(FILE* dat, const uint8_t* record, size_t size)
{
    if (!dat || !record || size < 3) return 0;
    // Must come before the dispatch, since download_record_disk takes no stream of its own.
    dat_writer_set_stream(dat);
    size_t len = rdlx_GetRawRxRecordLength(record);
    if (len > size) len = size;
    if (len > sizeof tv_rec_buf) len = sizeof tv_rec_buf;
    // Zeroes what the previous record left past the new end, so that a read beyond a short record
    // finds zeros. After 200 bytes, a 50-byte record clears bytes 50 to 199.
    const size_t dirty = std::min(std::max<size_t>(rec_buf_dirty, tv_rec_len), sizeof tv_rec_buf);
    if (dirty > len) std::memset(tv_rec_buf + len, 0, dirty - len);
    // memmove: a library copy; an inline memcpy of this variable length is a
    // slow string move for the short records.
    std::memmove(tv_rec_buf, record, len);
    rec_buf_dirty = len;
    // A frame shorter than its length says is read as that short frame.
    tv_rec_len = static_cast<uint16_t>(len);
    tv_rec_buf[0] = 0x74;

    // Done before the first record is handled, so that the placeholders come ahead of its output.
    // A later record 15 fills in the ION/UTC one.
    if (record_count == 0) {
        write_blank_msg(dat);
        ionutc_write_placeholder(dat);
    }
    ++record_count;

    int16_t rc = 0;
    uint8_t type = record[2];
    switch (type) {
    case 3: case 21:
        take_ephemeris(type);
        break;
    case 4: case 22:
        transfer_message(type);
        break;
    case 5: case 24:
        transfer_best_fixes(type);
        break;
    case 7:
        // The transfer runs for every record 7, but only one with 0 in byte 3 leads to a write.
        if (transfer_rec7() && tv_rec_buf[3] == 0) rc = download_record_disk(7);
        break;
    case 10: case 11:
        if (transfer_gpspos(type)) rc = download_record_disk(type);
        break;
    case 12: case 16: case 19: case 20: case 101:
        rc = download_record_disk(type);
        break;
    case 31:
        if (counted_parts_fit(31)) rc = download_record_disk(31);
        break;
    case 13: case 23:
        transfer_message_part2(type);
        break;
    case 14:
        transfer_tracking();
        break;
    case 15:
        // A block that was taken over still leaves the DAT file's ION/UTC record alone unless this
        // value is positive.
        if (transfer_ionutc() && tv_ionutc->value[13] > 0) ionutc_record_update(dat);
        break;
    case 17: case 117:
        rc = take_measurements(R17_FROM_RECEIVER);
        break;
    case 18:
        rc = 14;  // a logging-start record inside the data
        break;
    case 25:
        if (transfer_rec25()) rc = download_record_disk(25);
        break;
    case 30:
        if (tv_rec_buf[3] != 0) {
            if (counted_parts_fit(30)) rc = download_record_disk(30);
        } else {
            // Restarts the compressed-measurement expander.
            SetExpandInit_r00(0);
            SetCompressedFlagsBytesStatus_r00(0);
        }
        break;
    case 64: case 65:
        rc = 30;  // first-frequency compressed measurements: no expansion defined
        break;
    case 66: case 67: case 74: case 75: {
        rc = expand_compressed_measurements();
        // Only after a successful expansion does the buffer hold a record 17 or 117, which then
        // takes the same path as a received one.
        if (rc == 0) rc = take_measurements(R17_FROM_EXPANDER);
        break;
    }
    case 102: {
        bool complete = false;
        transfer_sv_ecef_info(&complete);
        if (complete) rc = download_record_disk(102);
        break;
    }
    default:
        break;  // other raw types carry nothing for the DAT file
    }
    // Replaces any code set above, 14 and 30 included. The stream's error flag stays set until it
    // is cleared, so later records report 15 as well.
    if (ferror_unlocked(dat)) rc = 15;  // a flag test, no call per record
    rdlx_count_epoch_satellites();
    return rc;
}
