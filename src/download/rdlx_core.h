// Download core, internal view: the working records (tv_*), the record
// options and the writer state shared by the dispatcher, the DAT writer, the
// message records and the reports. One download runs at a time; all of this is
// reset by rdlx_InitDownload. Working records are little-endian byte images
// laid out like the DAT records they become.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "download/dat_format.h"
#include "download/rdlx.h"
#include "t01/dat_records.h"

constexpr int TV_REC_BUF_SIZE = 1024;
constexpr int TV_MESSAGE_SIZE = 1576;
constexpr int TV_MAX_EPOCH_SV = 72;  // satellite blocks of one record-17 or record-102 epoch
constexpr int TV_MAX_REC7 = 33;      // records 7 of one epoch
constexpr int TV_SV_SLOTS = 33;      // index = satellite 1 to 32

// Message record offsets (raw message records 4/22, 13/23, 5/24 land here).
// Single bytes at 32-39 and 112-117 are session settings; 40 and 118 start
// per-channel byte arrays.
enum tv_message_offset : size_t {
    MSG_REF_LAT = 0, MSG_REF_LON = 8, MSG_REF_HEIGHT = 16, MSG_ANT_HEIGHT = 24,  // R8; angles in semicircles
    MSG_TEST_MODE = 32, MSG_L2_TRACKED = 33, MSG_ANT_SERIAL_ENTERED = 34,
    MSG_REF_KIND = 35,         // I1: -2 reference station, other nonzero user specified, 0 not specified
    MSG_SCHEDULED = 36, MSG_MANUAL_SV = 37, MSG_ELEV_MASK = 38,
    MSG_MIN_SVS = 113,
    MSG_ANT_HEIGHT_UNIT = 114, // 0 inches, 1 feet, 2 metres, 3 centimetres
    MSG_POS_LOG = 115,         // 3 flags: position logging on, position data only, every cycle
    MSG_SESSION_FIELDS = 190,  // 4 × U2 minutes of the day (9999: did not happen):
    MSG_SCHED_START = 190, MSG_SCHED_STOP = 192, MSG_LOG_START = 194, MSG_LOG_STOP = 196,
    MSG_COUNTERS = 200,        // four arrays of 72 I4 at 200, 488, 776, 1064
    MSG_LOG_INTERVAL = 1352,   // U2 sync rate, 0.1 s
    MSG_ANT_SERIAL = 1356,     // I4, negative: antenna without serial
    MSG_RX_SERIAL = 1360,      // U4
    MSG_NP_VERSION = 1364, MSG_SP_VERSION = 1366,  // U2, hundredths
    MSG_PART2 = 1368,          // part 2 received: it carries the long station name
    MSG_TEXT_LEN = 1369, MSG_TEXT = 1370,          // long station name, up to 50 bytes
    MSG_MERGE_FLAG = 1470,     // U2, set by a part-1 record: the record holds a session
    MSG_BEST_FIXES = 1472,     // 12 R8, then counts at 1568 and 1572
    MSG_BEST3D = 1472,         // lat, lon, height, PDOP
    MSG_BEST2D = 1504,         // lat, lon, PDOP
    MSG_MEAN3D = 1528,         // lat, lon, height
    MSG_MEAN2D = 1552,         // lat, lon
    MSG_MEAN3D_COUNT = 1568, MSG_MEAN2D_COUNT = 1572,  // I4
};
constexpr size_t MSG_COUNTER_ARRAY_BYTES = 288;  // 72 I4 per array
constexpr int MSG_COUNTER_SLOTS = 72;
constexpr uint16_t MSG_NO_TIME = 9999;

// tv_epoch_info: R8 time (ms) @0, R8 clock offset @8, U1 count @16, U1 @17, U2 DAT length @18.
// tv_sv_ecef_header: the same shape for record 102.
// tv_gpspos: record 11 body (dat_rec11_t) with two fine corrections, R8 @144 and @152.
#pragma pack(push, 1)
struct tv_rec7_epoch_t {
    uint16_t count;          // records collected
    uint16_t length_total;   // their DAT lengths summed
    double time_ms;          // epoch time (record offset 52)
    double clock_m;          // clock term (record offset 12)
    uint8_t header[TV_MAX_REC7][4];
    uint8_t body[TV_MAX_REC7][120];
};
#pragma pack(pop)
static_assert(sizeof(tv_rec7_epoch_t) == 4112);

// Working records.
extern uint8_t tv_rec_buf[TV_REC_BUF_SIZE];
extern uint16_t tv_rec_len;  // bytes of the raw record held in tv_rec_buf
extern uint8_t tv_header[4];
extern uint8_t tv_message[TV_MESSAGE_SIZE], tv_message_cur[TV_MESSAGE_SIZE], tv_message_lcl[TV_MESSAGE_SIZE];
extern int32_t tv_sv_tracking[TV_SV_SLOTS][6], tv_sv_tracking_cur[TV_SV_SLOTS][6], tv_sv_tracking_lcl[6];
extern uint8_t tv_epoch_info[20];
extern dat_rec17_sv_t tv_observables[TV_MAX_EPOCH_SV];
extern uint8_t tv_gpspos[160];
extern uint8_t tv_sv_ecef_header[20];
extern uint8_t tv_sv_ecef[TV_MAX_EPOCH_SV][36];
extern uint8_t tv_rec7[120];
extern tv_rec7_epoch_t tv_rec7_epoch;
extern uint8_t tv_rec16[256], tv_rec19[256], tv_rec20[256], tv_rec30[256], tv_rec31[256];
extern uint8_t tv_waas_data0[36], tv_waas_data1[258], tv_waas_data2[44];
extern dat_rec5_t tv_rec5;
extern dat_rec26_t tv_rec26;
extern dat_rec27_t tv_rec27;
extern dat_rec28_t tv_rec28;
extern dat_rec29_t tv_rec29;
extern dat_rec32_t tv_rec32;
extern dat_rec33_t tv_rec33;
extern dat_rec40_t tv_rec40;
extern dat_rec98_t tv_rec98;
extern dat_rec99_t tv_rec99;
extern EphInfo* tv_ephem;
extern IonInfo* tv_ionutc;
extern uint32_t tv_sv_meas_found[TV_SV_SLOTS];
extern uint8_t ddsv_eph_loaded[TV_SV_SLOTS], ddsvs_this_epoch[TV_SV_SLOTS];
extern char tv_asc_serial_rx[12], tv_asc_serial_ant[12];
extern uint8_t tv_asc_serial_rx_found, tv_asc_serial_ant_found;
extern int16_t tv_rx_type, tv_np_vers, tv_sp_vers, tv_major_release, tv_minor_release, tv_sub_release;
extern uint8_t tv_bin_serial_rx_source;
extern uint32_t tv_flags[4];
extern uint8_t tv_tracking_found;
extern uint16_t tv_svs_found;  // satellites with at least one epoch

// Record options and counters.
extern uint32_t FilterNewRecords;
extern int16_t UseObsRec17, L2CodePreferenceRec17, SerialFixupRx, QuickSummaryRx;
extern uint32_t record_count;
extern int32_t clean_dec_rate;
extern uint8_t rec_any_dec_rate, rec_cur_dec_rate, new_r00_file;
extern char r16_sub3_name[51];
extern int16_t dd_gps_week_fallback;
extern AppFileInfo* tv_app_file;
extern uint8_t r17_slip_info[50];

t01_expand_t* rdlx_GetT01InitInfo();

// Filter bits of the DAT types the record filter can hold back.
uint32_t dat_filter_bit(int type);
inline bool dat_type_filtered(int type) { return (FilterNewRecords & dat_filter_bit(type)) != 0; }

// Notes the satellites of the epoch just written: first-seen count and
// per-satellite epoch counts; clears the notes.
void rdlx_count_epoch_satellites();
