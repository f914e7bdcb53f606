// Folding of the current message and tracking state into the accumulated
// state that the message records and the reports print.
#include <algorithm>
#include <cstring>

#include "download/msgrec.h"
#include "download/rdlx_core.h"
#include "t01/bytes.h"

namespace {

enum { COUNTERS_PER_ARRAY = 72, NO_TIME = 9999 };

int32_t get_i32(const uint8_t* m, size_t off)
{
    g17::ByteReader r(m + off, 4);
    return static_cast<int32_t>(r.le32());
}
void put_i32(uint8_t* m, size_t off, int32_t v)
{
    g17::ByteWriter w(m + off, 4);
    w.le32(static_cast<uint32_t>(v));
}
uint16_t get_u16(const uint8_t* m, size_t off)
{
    g17::ByteReader r(m + off, 2);
    return r.le16();
}
double get_double(const uint8_t* m, size_t off)
{
    g17::ByteReader r(m + off, 8);
    return r.ledouble();
}
void copy_field(size_t off, size_t n) { std::memcpy(tv_message + off, tv_message_cur + off, n); }

// Session fields: scheduled start, scheduled stop, logging start, logging stop.
constexpr size_t kSchedStart = MSG_SESSION_FIELDS, kSchedStop = MSG_SESSION_FIELDS + 2,
                 kLogStart = MSG_SESSION_FIELDS + 4, kLogStop = MSG_SESSION_FIELDS + 6;
// Best fixes: 3D (lat, lon, height, PDOP), 2D (lat, lon, PDOP), mean 3D, mean 2D.
constexpr size_t kBest3D = MSG_BEST_FIXES, kBest2D = MSG_BEST_FIXES + 32, kMean3D = MSG_BEST_FIXES + 56,
                 kMean2D = MSG_BEST_FIXES + 80;

}  // namespace

void merge_message_info()
{
    if (get_u16(tv_message, kLogStart) == 0) {
        std::memcpy(tv_message, tv_message_cur, sizeof tv_message);
    } else {
        for (int a = 0; a < 4; ++a) {
            for (int i = 0; i < COUNTERS_PER_ARRAY; ++i) {
                size_t off = MSG_COUNTERS + a * 288 + 4 * i;
                int32_t acc = get_i32(tv_message, off), cur = get_i32(tv_message_cur, off);
                put_i32(tv_message, off, a % 2 == 0 ? acc + cur : std::max(acc, cur));
            }
        }
        if (get_u16(tv_message, kSchedStart) == NO_TIME) copy_field(kSchedStart, 2);
        if (get_u16(tv_message, kLogStart) == NO_TIME) copy_field(kLogStart, 2);
        if (get_u16(tv_message_cur, kSchedStop) != NO_TIME) copy_field(kSchedStop, 2);
        if (get_u16(tv_message_cur, kLogStop) != NO_TIME) copy_field(kLogStop, 2);
        copy_field(MSG_REF_LAT, 32);          // reference position and heights
        copy_field(32, 8);                    // settings bytes (antenna-height unit among them)
        copy_field(MSG_ANT_SERIAL, 8);        // antenna and receiver serials
        copy_field(MSG_PART2, 52);            // long station name flag, length and text
        double acc_pdop = get_double(tv_message, kBest3D + 24), cur_pdop = get_double(tv_message_cur, kBest3D + 24);
        if (acc_pdop == 0 || acc_pdop > cur_pdop) copy_field(kBest3D, 32);
        acc_pdop = get_double(tv_message, kBest2D + 16);
        cur_pdop = get_double(tv_message_cur, kBest2D + 16);
        if (acc_pdop == 0 || acc_pdop > cur_pdop) copy_field(kBest2D, 24);
        if (get_i32(tv_message_cur, MSG_MEAN3D_COUNT) > get_i32(tv_message, MSG_MEAN3D_COUNT)) {
            copy_field(kMean3D, 24);
            copy_field(MSG_MEAN3D_COUNT, 4);
        }
        if (get_i32(tv_message_cur, MSG_MEAN2D_COUNT) > get_i32(tv_message, MSG_MEAN2D_COUNT)) {
            copy_field(kMean2D, 16);
            copy_field(MSG_MEAN2D_COUNT, 4);
        }
    }
    std::memset(tv_message_cur, 0, sizeof tv_message_cur);
}

// Counters: 0 continuous L1, 1 total L1, 2 continuous L2, 3 total L2, 4 first seen, 5 added count.
void merge_tracking_info(int sv)
{
    if (sv < 1 || sv > 32) return;
    int32_t* acc = tv_sv_tracking[sv];
    int32_t* cur = tv_sv_tracking_cur[sv];
    if (cur[1] != 0 || cur[3] != 0) {
        acc[1] += cur[1];
        acc[3] += cur[3];
        acc[5] += cur[5];
        acc[0] = std::max(acc[0], cur[0]);
        acc[2] = std::max(acc[2], cur[2]);
        if (acc[4] == 0) acc[4] = cur[4];
    }
    std::memset(cur, 0, sizeof tv_sv_tracking_cur[sv]);
}
