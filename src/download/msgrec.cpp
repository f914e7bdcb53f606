/*
 * Builds the type 5 message records of a DAT file and derives station and session identifiers from
 * the message data. write_blank_msg reserves five fixed-length placeholders at the head; once the
 * session state has been merged into tv_message, rdlx_UpdateBinaryMessageRecords overwrites them
 * in place, so a record's length may not change between the two. Records are built in the one
 * shared buffer msg_buf, between begin_msg and end_msg, so one has to be finished before the next
 * is begun. Slip and per-satellite tracking records have no placeholder.
 */
#include "download/msgrec.h"

#include <algorithm>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "download/dat_writer.h"
#include "download/events.h"
#include "download/gpstime.h"
#include "download/rdlx_core.h"
#include "download/unpk.h"
#include "t01/bytes.h"
#include "t01/dat_access.h"

namespace {

enum MsgSub : uint8_t { MSG_STATION = 0, MSG_SESSION = 1, MSG_RECEIVER = 2, MSG_POSITION = 3, MSG_TRACKING = 5,
                        MSG_FLAGS = 6, MSG_SLIP = 7 };

// Placeholders in file order: (sub-type, length).
struct Placeholder {
    uint8_t sub;
    uint8_t length;
};
// The lengths sum to 361 bytes and place the records at offsets 0, 24, 122, 187 and 251. Order and
// lengths have to agree with the end_msg calls below, or the update overwrites neighbouring data.
constexpr Placeholder kPlaceholders[5] = {
    {MSG_FLAGS, 24}, {MSG_STATION, 98}, {MSG_SESSION, 65}, {MSG_RECEIVER, 64}, {MSG_POSITION, 110}};

// Record under construction: header and body.
uint8_t msg_buf[256];

g17::ByteWriter begin_msg(uint8_t sub)
{
    std::memset(msg_buf, 0, sizeof msg_buf);
    g17::ByteWriter w(msg_buf, sizeof msg_buf);
    g17::dat_put_header(w, 5, 0, sub);
    return w;
}

// Pads to the record's fixed length, sets it in the header and writes.
void end_msg(FILE* dat, g17::ByteWriter& w, uint8_t length)
{
    // A body shorter than the fixed length is filled with zeros; a longer one would be cut by the
    // write below, so length must cover all fields.
    if (w.pos < length) w.zeros(length - w.pos);
    msg_buf[1] = length;
    unpk_fwrite(msg_buf, 1, length, dat);
}

const uint8_t* M() { return tv_message; }
uint8_t mbyte(size_t off) { return tv_message[off]; }
uint16_t mu16(size_t off)
{
    g17::ByteReader r(tv_message + off, 2);
    return r.le16();
}
uint32_t mu32(size_t off)
{
    g17::ByteReader r(tv_message + off, 4);
    return r.le32();
}
double mdouble(size_t off)
{
    g17::ByteReader r(tv_message + off, 8);
    return r.ledouble();
}

// Bytes of the placeholders at the head of the DAT file.
constexpr size_t kHeadBytes = [] {
    size_t n = 0;
    for (const Placeholder& p : kPlaceholders) n += p.length;
    return n;
}();

// True when `head` holds at `at` the header of the given placeholder (or of
// the record written over it).
bool at_message(const uint8_t* head, size_t have, size_t at, const Placeholder& p)
{
    if (at + 4 > have) return false;
    const uint8_t* h = head + at;
    // The mask drops the 0x80 that write_blank_msg sets, so a blank placeholder and an already
    // written record both match and an update can be repeated.
    return h[0] == 0x74 && h[1] == p.length && (h[2] & 0x7F) == p.sub && h[3] == 5;
}

}  // namespace

void msgrec_reset() { std::memset(msg_buf, 0, sizeof msg_buf); }

void write_blank_msg(FILE* dat)
{
    for (const Placeholder& p : kPlaceholders) {
        g17::ByteWriter w = begin_msg(static_cast<uint8_t>(p.sub | 0x80));
        end_msg(dat, w, p.length);
    }
}

void write_msg_flags(FILE* dat)
{
    g17::ByteWriter w = begin_msg(MSG_FLAGS);
    w.le16(0);
    w.le16(4);
    for (uint32_t f : tv_flags) w.le32(f);
    end_msg(dat, w, 24);
}

void write_msg_sta(FILE* dat, const char* station)
{
    g17::ByteWriter w = begin_msg(MSG_STATION);
    w.le16(1);
    char id[5] = {};
    if (station) std::strncpy(id, station, 4);
    w.bytes(id, 5);
    w.u8(mbyte(35));
    w.ledouble(mdouble(MSG_REF_LAT) * 180.0);
    w.ledouble(mdouble(MSG_REF_LON) * 180.0);
    w.ledouble(mdouble(MSG_REF_HEIGHT));
    w.ledouble(mdouble(MSG_ANT_HEIGHT));
    w.u8(mbyte(114));
    w.u8(mbyte(MSG_PART2));
    uint8_t len = mbyte(MSG_TEXT_LEN);
    w.u8(len);
    // The stored length is one less than the characters copied: 9 copies ten and leaves the other
    // 41 bytes zero. The sum is wider than a byte, so 255 gives 256 and meets the cap instead of
    // wrapping to 0.
    size_t n = std::min<size_t>(len + 1u, 51);
    uint8_t text[51] = {};
    std::memcpy(text, M() + MSG_TEXT, std::min<size_t>(n, 50));  // the message keeps 50 text bytes
    w.bytes(text, 51);
    end_msg(dat, w, 98);
}

void write_msg_ses(FILE* dat, uint32_t session)
{
    g17::ByteWriter w = begin_msg(MSG_SESSION);
    w.le16(0);
    w.le32(session);
    w.u8(0);
    w.u8(mbyte(36));
    for (int i = 0; i < 4; ++i) w.le16(mu16(MSG_SESSION_FIELDS + 2 * i));
    w.le16(static_cast<uint16_t>(get_gps_week()));
    int y = 0, mo = 0, d = 0, h, mi;
    double s;
    // A failed conversion writes none of its outputs, and the record then carries a date of 0, 0,
    // 0. The year counts from 1900, so 2024 is written as 124.
    if (gps_to_greg(get_first_tag(), get_gps_week(), &y, &mo, &d, &h, &mi, &s) != 0) y = mo = d = 0;
    w.le16(static_cast<uint16_t>(y));
    w.le16(static_cast<uint16_t>(mo));
    w.le16(static_cast<uint16_t>(d));
    w.le16(mu16(MSG_LOG_INTERVAL));
    for (size_t off : {37, 38, 113, 115, 116, 117, 39, 112}) w.u8(mbyte(off));
    w.u8(mbyte(MSG_PART2));
    w.u8(mbyte(1420));
    w.bytes(M() + 1432, 2);
    w.u8(mbyte(1434));
    w.u8(0);
    w.ledouble(mdouble(1424));
    for (size_t off : {1436, 1440, 1444}) w.le32(mu32(off));
    w.u8(mbyte(1456));
    end_msg(dat, w, 65);
}

void write_msg_rx(FILE* dat)
{
    g17::ByteWriter w = begin_msg(MSG_RECEIVER);
    w.le16(0);
    uint16_t np = mu16(MSG_NP_VERSION), sp = mu16(MSG_SP_VERSION);
    w.le16(np ? np : static_cast<uint16_t>(tv_np_vers));
    w.le16(sp ? sp : static_cast<uint16_t>(tv_sp_vers));
    w.le16(static_cast<uint16_t>(tv_major_release));
    w.le16(static_cast<uint16_t>(tv_minor_release));
    w.le16(static_cast<uint16_t>(tv_sub_release));
    // Twelve bytes plus a terminator. A numeric serial takes ten characters, padded with blanks
    // for the antenna and zeros for the receiver: a receiver number 1234 gives 0000001234. The
    // last two bytes stay zero.
    char serial[13] = {};
    if (tv_asc_serial_ant_found)
        std::memcpy(serial, tv_asc_serial_ant, 10);
    else
        std::snprintf(serial, sizeof serial, "%10lu", static_cast<unsigned long>(mu32(MSG_ANT_SERIAL)));
    w.bytes(serial, 12);
    std::memset(serial, 0, sizeof serial);
    if (tv_asc_serial_rx_found)
        std::memcpy(serial, tv_asc_serial_rx, 10);
    else
        std::snprintf(serial, sizeof serial, "%010llu", static_cast<unsigned long long>(mu32(MSG_RX_SERIAL)));
    w.bytes(serial, 12);
    w.u8(static_cast<uint8_t>(tv_rx_type));
    for (size_t off : {size_t{32}, size_t{33}, size_t{34}, size_t{MSG_PART2}, size_t{1449}, size_t{1450}, size_t{1451}}) w.u8(mbyte(off));
    w.ledouble(mdouble(1460));
    w.le32(mu32(1452));
    w.le16(mu16(1468));
    w.u8(mbyte(1448));
    w.u8(mbyte(1457));
    end_msg(dat, w, 64);
}

void write_msg_pos(FILE* dat)
{
    // Best and mean fixes: the latitudes and longitudes are semicircles.
    constexpr bool kAngle[12] = {true, true, false, false, true, true, false, true, true, false, true, true};
    g17::ByteWriter w = begin_msg(MSG_POSITION);
    w.le16(0);
    // The twelve doubles run best 3D (latitude, longitude, height, PDOP), best 2D without height,
    // mean 3D, then mean 2D. kAngle has to follow this order, since scaling a height or PDOP by
    // 180 would corrupt it.
    for (int i = 0; i < 12; ++i) {
        double v = mdouble(MSG_BEST_FIXES + 8 * i);
        w.ledouble(kAngle[i] ? v * 180.0 : v);
    }
    w.le32(mu32(MSG_MEAN3D_COUNT));
    w.le32(mu32(MSG_MEAN2D_COUNT));
    end_msg(dat, w, 110);
}

void write_msg_slip(FILE* dat, uint16_t word, double time, const uint8_t* pairs, uint16_t n)
{
    if (n > 12) n = 12;
    g17::ByteWriter w = begin_msg(MSG_SLIP);
    w.le16(word);
    w.ledouble(time);
    w.le16(n);
    if (pairs) w.bytes(pairs, 2u * n);
    end_msg(dat, w, 40);
}

void rdlx_WriteBinarySVRecords(FILE* dat)
{
    if (!tv_tracking_found) return;
    for (int sv = 1; sv <= 32; ++sv) {
        // Folds in the current counters and clears them before the totals are read. A satellite
        // whose total L1 count is not positive gets no record, even with L2 counts.
        merge_tracking_info(sv);
        const int32_t* t = tv_sv_tracking[sv];
        if (t[1] <= 0) continue;
        g17::ByteWriter w = begin_msg(MSG_TRACKING);
        w.le16(0);
        w.u8(static_cast<uint8_t>(sv));
        w.u8(get_sv_flags(sv));
        for (int k : {1, 0, 3, 2, 4, 5}) w.le32(static_cast<uint32_t>(t[k]));
        end_msg(dat, w, 32);
    }
}

void rdlx_WriteBinaryChannelRecords() { merge_message_info(); }

int16_t rdlx_UpdateBinaryMessageRecords(FILE* dat, const char* station, const char* session)
{
    if (!dat) return 4;
    unpk_flush();
    // Events still queued after the last epoch go to the end of the file.
    if (std::fseek(dat, 0, SEEK_END) == 0) flush_event_markers(dat);
    std::fflush(dat);
    // A download that wrote nothing has no placeholders to update.
    if (std::ftell(dat) == 0) return 0;
    // The head is read once and the records written over it in order; a
    // header that is not its placeholder stops the update there.
    if (std::fseek(dat, 0, SEEK_SET) != 0) return 16;
    uint8_t head[kHeadBytes];
    const size_t have = std::fread(head, 1, sizeof head, dat);
    // The seek is required between the read above and the writes below on the same stream, and it
    // puts the first record back at offset 0.
    if (std::fseek(dat, 0, SEEK_SET) != 0) return 16;
    uint32_t session_number = session ? static_cast<uint32_t>(std::strtoul(session, nullptr, 10)) : 0;
    size_t at = 0;
    for (const Placeholder& p : kPlaceholders) {
        // The check uses the copy in memory, so the file position is left to advance by the writes
        // alone. Records written before a mismatch stay written.
        if (!at_message(head, have, at, p)) {
            std::fflush(dat);
            return 16;
        }
        switch (p.sub) {
        case MSG_FLAGS: write_msg_flags(dat); break;
        case MSG_STATION: write_msg_sta(dat, station); break;
        case MSG_SESSION: write_msg_ses(dat, session_number); break;
        case MSG_RECEIVER: write_msg_rx(dat); break;
        default: write_msg_pos(dat); break;
        }
        at += p.length;
    }
    std::fflush(dat);
    return 0;
}

int rdlx_VerifyStationId(char* station)
{
    if (!station || tv_rx_type < 29 || tv_rx_type > 59) return 0;
    // The text may fill its 50 bytes without a terminator. Its last four characters become the
    // identifier: "SITE0042" gives "0042", "AB" stays "AB". The caller's buffer needs five bytes.
    size_t len = strnlen(reinterpret_cast<const char*>(tv_message + MSG_TEXT), 50);
    if (len == 0) return 0;
    const char* text = reinterpret_cast<const char*>(tv_message + MSG_TEXT);
    size_t from = len < 4 ? 0 : len - 4;
    size_t n = len < 4 ? len : 4;
    std::memcpy(station, text + from, n);
    station[n] = 0;
    return 0;
}

int rdlx_VerifySessionId(char* session)
{
    if (!session || tv_rx_type < 29 || tv_rx_type > 59) return 0;
    int year = 0, yday = 0;
    double frac = 0;
    if (gps_to_yearday(get_first_tag(), get_gps_week(), &year, &yday, &frac) != 0) return 0;
    // The hour becomes one character, 0 to 9 and then A onwards: day 45 with a fraction of 0.5
    // gives hour 12 and "045C".
    int h = static_cast<int>(frac * 24.0);
    char letter = h >= 0 && h <= 9 ? static_cast<char>('0' + h) : h >= 10 && h <= 24 ? static_cast<char>('A' + h - 10) : '0';
    char text[16];
    std::snprintf(text, sizeof text, "%03d%c", yday % 1000, letter);
    std::memcpy(session, text, 5);
    return 0;
}

namespace {
// Reverses the byte order in place, so a second call restores the value. The widths are fixed:
// flip_long reverses 4 bytes even where long is 8.
void flip_bytes(void* p, int n)
{
    auto* b = static_cast<uint8_t*>(p);
    std::reverse(b, b + n);
}
}  // namespace
void flip_double(void* p) { flip_bytes(p, 8); }
void flip_long(void* p) { flip_bytes(p, 4); }
void flip_float(void* p) { flip_bytes(p, 4); }
void flip_short(void* p) { flip_bytes(p, 2); }
