// Folding of the current message and tracking state into the accumulated
// state that the message records and the reports print. Counters add with
// wrap-around: they come from the input and must not overflow a signed sum.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "download/msgfields.h"
#include "download/msgrec.h"
#include "download/rdlx_core.h"

namespace {

int32_t wrap_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void take_current(size_t off, size_t n)
{
    if (off <= TV_MESSAGE_SIZE && n <= TV_MESSAGE_SIZE - off) std::memcpy(tv_message + off, tv_message_cur + off, n);
}

bool all_zero(const uint8_t* p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// A best fix is replaced by the current one when the current one exists
// (PDOP above 0) and the accumulated one is missing or has the larger PDOP.
void merge_best_fix(size_t off, size_t pdop_off, size_t n)
{
    double acc = msg_double(tv_message, pdop_off), cur = msg_double(tv_message_cur, pdop_off);
    if (cur > 0 && (acc == 0 || acc > cur)) take_current(off, n);
}

// A mean fix is replaced by the current one when it averages more epochs.
void merge_mean_fix(size_t off, size_t n, size_t count_off)
{
    if (msg_i32(tv_message_cur, count_off) > msg_i32(tv_message, count_off)) {
        take_current(off, n);
        take_current(count_off, 4);
    }
}

void merge_sessions()
{
    // Channel counters: arrays 1 and 3 are totals (added), 2 and 4 are runs
    // (the longer kept).
    for (int a = 0; a < 4; ++a) {
        for (int i = 0; i < MSG_COUNTER_SLOTS; ++i) {
            size_t off = MSG_COUNTERS + a * MSG_COUNTER_ARRAY_BYTES + 4 * i;
            int32_t acc = msg_i32(tv_message, off), cur = msg_i32(tv_message_cur, off);
            int32_t v = a % 2 == 0 ? wrap_add(acc, cur) : std::max(acc, cur);
            msg_put_u32(tv_message, off, static_cast<uint32_t>(v));
        }
    }
    // Starts stay those of the first session that had one; stops follow the
    // latest session that had one.
    for (size_t off : {MSG_SCHED_START, MSG_LOG_START})
        if (msg_u16(tv_message, off) == MSG_NO_TIME) take_current(off, 2);
    for (size_t off : {MSG_SCHED_STOP, MSG_LOG_STOP})
        if (msg_u16(tv_message_cur, off) != MSG_NO_TIME) take_current(off, 2);
    // Station description of the latest session.
    take_current(MSG_REF_LAT, 32);  // reference position, its height, antenna height
    take_current(MSG_ANT_HEIGHT_UNIT, 1);
    take_current(MSG_ANT_SERIAL, 4);
    take_current(MSG_RX_SERIAL, 4);
    take_current(MSG_PART2, 1);
    // Firmware versions of the latest session that reported them.
    for (size_t off : {MSG_NP_VERSION, MSG_SP_VERSION})
        if (msg_u16(tv_message_cur, off) != 0) take_current(off, 2);
    // The five further fields: reference kind, test mode, antenna serial
    // entry, long station name length and text.
    take_current(MSG_REF_KIND, 1);
    take_current(MSG_TEST_MODE, 1);
    take_current(MSG_ANT_SERIAL_ENTERED, 1);
    take_current(MSG_TEXT_LEN, 1);
    take_current(MSG_TEXT, 50);
    merge_best_fix(MSG_BEST3D, MSG_BEST3D + 24, 32);
    merge_best_fix(MSG_BEST2D, MSG_BEST2D + 16, 24);
    merge_mean_fix(MSG_MEAN3D, 24, MSG_MEAN3D_COUNT);
    merge_mean_fix(MSG_MEAN2D, 16, MSG_MEAN2D_COUNT);
}

// The first session is taken whole, with its merge flag: from then on a later
// session is added to it, even when it started logging at 00:00 (start time
// 0). Records merged before it held no session (a receiver identity, a part 2
// or best fixes that came ahead of the first part-1 record); their long
// station name and best fixes stay unless the session brings its own.
void take_first_session()
{
    std::array<uint8_t, TV_MESSAGE_SIZE> ahead;
    std::memcpy(ahead.data(), tv_message, ahead.size());
    std::memcpy(tv_message, tv_message_cur, sizeof tv_message);
    auto keep_ahead = [&](size_t off, size_t n) { std::memcpy(tv_message + off, ahead.data() + off, n); };
    if (tv_message_cur[MSG_PART2] == 0 && ahead[MSG_PART2] != 0) keep_ahead(MSG_PART2, MSG_MERGE_FLAG - MSG_PART2);
    if (all_zero(tv_message_cur + MSG_BEST_FIXES, TV_MESSAGE_SIZE - MSG_BEST_FIXES))
        keep_ahead(MSG_BEST_FIXES, TV_MESSAGE_SIZE - MSG_BEST_FIXES);
}

}  // namespace

void merge_message_info()
{
    // An empty current record holds no session; folded in, it would clear the
    // accumulated station description and stop times.
    if (all_zero(tv_message_cur, sizeof tv_message_cur)) return;
    if (msg_u16(tv_message, MSG_LOG_START) == 0 && msg_u16(tv_message, MSG_MERGE_FLAG) == 0)
        take_first_session();
    else
        merge_sessions();
    std::memset(tv_message_cur, 0, sizeof tv_message_cur);
}

// Counters: 0 continuous L1, 1 total L1, 2 continuous L2, 3 total L2, 4 first seen, 5 added count.
void merge_tracking_info(int sv)
{
    if (sv < 1 || sv > 32) return;
    int32_t* acc = tv_sv_tracking[sv];
    int32_t* cur = tv_sv_tracking_cur[sv];
    if (cur[1] != 0 || cur[3] != 0) {
        acc[1] = wrap_add(acc[1], cur[1]);
        acc[3] = wrap_add(acc[3], cur[3]);
        acc[5] = wrap_add(acc[5], cur[5]);
        acc[0] = std::max(acc[0], cur[0]);
        acc[2] = std::max(acc[2], cur[2]);
        if (acc[4] == 0) acc[4] = cur[4];
    }
    std::memset(cur, 0, sizeof tv_sv_tracking_cur[sv]);
}
