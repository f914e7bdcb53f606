// Receiver message records of the raw stream: part 1 (4/22), part 2 (13/23),
// best fixes (5/24) and tracking statistics (14). Each record is parsed into
// a scratch copy and committed only when every field was inside the record.
#include <cstring>

#include "download/msgfields.h"
#include "download/msgrec.h"
#include "download/rdlx_core.h"
#include "download/rdlx_transfer.h"

namespace {

constexpr int kMaxChannel = 71;         // counter arrays hold channels 0 to 71
constexpr size_t kCounterArray = 288;   // 72 × 4 bytes
constexpr size_t kPart1Bytes = 1472;    // what a part-1 record replaces in the current state
constexpr size_t kMaxTextBytes = 50;    // text field at 1370 up to 1420
constexpr uint16_t kNoTime = 9999;

uint8_t scratch[TV_MESSAGE_SIZE];

uint16_t le16_at(const uint8_t* m, size_t off)
{
    g17::ByteReader r(m + off, 2);
    return r.le16();
}
uint32_t le32_at(const uint8_t* m, size_t off)
{
    g17::ByteReader r(m + off, 4);
    return r.le32();
}
void put_le32_at(uint8_t* m, size_t off, uint32_t v)
{
    g17::ByteWriter w(m + off, 4);
    w.le32(v);
}

// Channel counters, 16-bit (wide false) or 32-bit in the raw record, 32-bit out.
void transfer_counters(int n, bool wide)
{
    while (n-- > 0) tv_global_pdest.le32(wide ? tv_global_psrc.be32() : tv_global_psrc.be16());
}

}  // namespace

bool transfer_message(int type)
{
    const bool wide = type == 22;
    const int n = tv_rec_buf[3];
    if (n > kMaxChannel) return false;
    std::memcpy(scratch, tv_message_lcl, sizeof scratch);
    transfer_begin(4, scratch, sizeof scratch);
    transfer_double(4);  // reference latitude, longitude (semicircles), height, antenna height
    transfer_byte(n + 9);
    transfer_dest_at(112);
    transfer_byte(n + 7);
    transfer_dest_at(MSG_SESSION_FIELDS);
    transfer_short(4);
    for (int a = 0; a < 4; ++a) {
        transfer_dest_at(MSG_COUNTERS + a * kCounterArray);
        transfer_counters(n + 1, wide);
    }
    transfer_dest_at(MSG_LOG_INTERVAL);
    transfer_short(1);
    transfer_dest_at(MSG_ANT_SERIAL);
    transfer_long(2);
    transfer_dest_at(MSG_NP_VERSION);
    transfer_short(2);
    if (!transfer_ok()) return false;

    // A binary receiver serial from a record 30 outranks the message record's.
    if (tv_bin_serial_rx_source == 30)
        put_le32_at(scratch, MSG_RX_SERIAL, le32_at(tv_message_lcl, MSG_RX_SERIAL));
    else
        tv_bin_serial_rx_source = 22;
    scratch[MSG_PART2] = 0;
    // Marks the session, which a start time of 0 (00:00) cannot: the merge
    // then tells it from a record that only holds data sent ahead of it.
    msg_put_u16(scratch, MSG_MERGE_FLAG, 1);
    std::memcpy(tv_message_lcl, scratch, sizeof tv_message_lcl);

    if (le16_at(tv_message_lcl, MSG_SESSION_FIELDS + 4) != le16_at(tv_message_cur, MSG_SESSION_FIELDS + 4))
        merge_message_info();
    std::memcpy(tv_message_cur, tv_message_lcl, kPart1Bytes);

    // The receiver's logging interval decimates unless a record 16 set the
    // interval for this file.
    if (rec_any_dec_rate && !rec_cur_dec_rate &&
        (new_r00_file || le16_at(tv_message_lcl, MSG_SESSION_FIELDS + 6) == kNoTime))
        clean_dec_rate = le16_at(tv_message_lcl, MSG_LOG_INTERVAL) * 100;
    new_r00_file = 0;
    return true;
}

bool transfer_message_part2(int type)
{
    const bool wide = type == 23;
    const int first = tv_rec_buf[4], last = tv_rec_buf[5];
    if (first > last || last > kMaxChannel) return false;
    const int channels = last - first + 1;
    std::memcpy(scratch, tv_message_cur, sizeof scratch);
    transfer_begin(6, scratch, sizeof scratch);
    transfer_dest_at(40 + first);
    transfer_byte(channels);
    transfer_dest_at(118 + first);
    transfer_byte(channels);
    for (int a = 0; a < 4; ++a) {
        transfer_dest_at(MSG_COUNTERS + a * kCounterArray + 4 * first);
        transfer_counters(channels, wide);
    }
    const uint8_t text_len = tv_global_psrc.u8();
    if (text_len + 1u > kMaxTextBytes) return false;
    transfer_dest_at(MSG_TEXT_LEN);
    tv_global_pdest.u8(text_len);
    transfer_byte(text_len + 1);
    transfer_dest_at(1420);
    transfer_byte(1);
    transfer_dest_at(1424);
    transfer_scaled_long(1, 0);
    transfer_dest_at(1432);
    transfer_byte(3);
    transfer_dest_at(1436);
    transfer_long(3);
    transfer_byte(4);      // 1448
    transfer_long(1);      // 1452
    transfer_byte(2);      // 1456
    transfer_dest_at(1460);
    transfer_scaled_short(1, -4);
    transfer_short(1);     // 1468
    if (!transfer_ok()) return false;
    scratch[MSG_PART2] = 1;
    std::memcpy(tv_message_cur, scratch, sizeof tv_message_cur);
    return true;
}

bool transfer_best_fixes(int type)
{
    std::memcpy(scratch, tv_message_cur, sizeof scratch);
    transfer_begin(3, scratch, sizeof scratch);
    transfer_dest_at(MSG_BEST_FIXES);
    transfer_double(12);
    transfer_counters(2, type == 24);
    if (!transfer_ok()) return false;
    std::memcpy(tv_message_cur, scratch, sizeof tv_message_cur);
    return true;
}

bool transfer_tracking()
{
    const int channel = tv_rec_buf[4];
    if (channel > 32) return false;
    int32_t counters[6];
    transfer_begin(5, nullptr, 0);
    for (int32_t& c : counters) c = static_cast<int32_t>(tv_global_psrc.be32());
    if (!transfer_ok()) return false;
    std::memcpy(tv_sv_tracking_lcl, counters, sizeof counters);
    // A new first-seen counter starts a new track: the previous one is folded in.
    if (tv_sv_tracking_lcl[4] != tv_sv_tracking_cur[channel][4]) merge_tracking_info(channel);
    std::memcpy(tv_sv_tracking_cur[channel], tv_sv_tracking_lcl, sizeof tv_sv_tracking_lcl);
    tv_tracking_found = 1;
    return true;
}
