// Measurement epochs of raw records 17/117 and 102, and the records 7 of one
// epoch: parts are gathered into the working records until the epoch is
// complete, then the DAT writer writes it.
#include <cstddef>
#include <cstring>

#include "download/dat_writer.h"
#include "t01/dat_access.h"
#include "download/rdlx_core.h"
#include "download/rdlx_transfer.h"

namespace {

// An epoch is open while its last part carried the more-parts bit.
bool r17_open;
bool r102_open;

constexpr uint32_t kMoreParts = 0x80000000u;  // top bit of the time field

using g17::dat_put_u2;
using g17::dat_r8;
using g17::dat_u2;

// Epoch head (record 17 or 102): time, clock offset, count, DAT length.
void start_epoch(uint8_t* head, double time_ms, double clock, uint16_t dat_len)
{
    transfer_detail::put_double(head, time_ms);
    transfer_detail::put_double(head + 8, clock);
    head[16] = head[17] = 0;
    head[18] = static_cast<uint8_t>(dat_len);
    head[19] = static_cast<uint8_t>(dat_len >> 8);
}

// Reads the 7-byte head of a measurement part; false when it is not there.
bool read_part_head(bool* more, double* time_ms, double* clock)
{
    transfer_begin(3, nullptr, 0);
    const uint8_t* h = tv_global_psrc.take(7);
    if (!h) return false;
    const auto word = static_cast<uint32_t>(be_bits(h, 4));
    *clock = scaled_at(h + 4, 3, 1, -19);
    *more = word & kMoreParts;
    *time_ms = static_cast<double>(word & ~kMoreParts);
    return true;
}

// Bytes of one record-17 satellite block, from its flags-1 byte.
size_t rec17_block_size(uint8_t flags1, R17Origin origin)
{
    if (!(flags1 & 0x01)) return 20;
    if (origin == R17_FROM_EXPANDER) return 29;
    return (flags1 & 0x20) ? 29 : 27;
}

// Receiver bits of every satellite block: from the firmware and receiver type.
uint8_t rec17_rx_bits()
{
    uint8_t bits = 0;
    if (tv_np_vers > 549 || tv_rx_type > 3) bits |= 0x01;
    if (tv_rx_type > 4) bits |= 0x02;
    return bits;
}

static_assert(offsetof(dat_rec17_sv_t, snr2) == 48 && offsetof(dat_rec17_sv_t, spare) == 72,
              "a short block is written as its first 48 bytes, a long one as its first 72");

// One satellite block of `size` bytes at p (the caller has checked they are
// there) into `b`, the DAT block layout.
void decode_rec17_block(dat_rec17_sv_t& __restrict b, const uint8_t* __restrict p, size_t size, uint8_t rx_bits)
{
    // Every byte the writer copies is set: 48 of a short block (its
    // second-frequency part is not written), 72 of a long one. The spare
    // bytes are never written out.
    b.sv = p[0];
    b.flags1 = p[1];
    b.flags2 = p[2];
    b.rx_bits = rx_bits;
    b.elevation = p[3];                                         // degrees
    b.azimuth = static_cast<uint16_t>(p[4] * 2);                // degrees
    b.snr1 = scaled_at(p + 5, 1, 0, -2);                        // signal to noise
    const double range = scaled_at(p + 6, 4, 0, -7);
    b.range = p[0] >= 120 && p[0] <= 138 ? 2 * range : range;
    b.phase = scaled_at(p + 10, 6, 1, -15);                     // carrier phase
    b.doppler = scaled_at(p + 16, 3, 1, -6);
    b.d40 = scaled_at(p + 19, 1, 1, -7);
    if (size == 20) return;                                     // no second-frequency part
    const bool fine = p[1] & 0x20;
    b.snr2 = scaled_at(p + 20, 1, 0, fine ? -2 : -5);           // second signal to noise
    b.phase2 = scaled_at(p + 21, 6, 1, -15);                    // second carrier phase
    b.range_diff = fine ? scaled_at(p + 27, 2, 1, -8) : 0.0;    // range difference
    // An expanded block's last two bytes are unused without the fine form.
}

}  // namespace

void rdlx_reset_epochs()
{
    r17_open = r102_open = false;
    std::memset(tv_epoch_info, 0, sizeof tv_epoch_info);
    std::memset(tv_sv_ecef_header, 0, sizeof tv_sv_ecef_header);
    std::memset(&tv_rec7_epoch, 0, sizeof tv_rec7_epoch);
}

int16_t transfer_gps_observables(R17Origin origin, bool* complete)
{
    *complete = false;
    bool more;
    double t, clock;
    if (!read_part_head(&more, &t, &clock)) return 0;
    int16_t rc = 0;
    if (r17_open && t > dat_r8(tv_epoch_info)) {
        // A later epoch began before the open one was closed: write that first.
        rc = download_record_disk(17);
        rdlx_count_epoch_satellites();
        r17_open = false;
    }
    if (!r17_open) start_epoch(tv_epoch_info, t, clock, 21);
    uint8_t count = tv_epoch_info[16];
    uint16_t dat_len = dat_u2(tv_epoch_info + 18);
    // A block is read only when it fits whole before the sum; blocks beyond
    // the epoch's capacity are dropped. The cursor is walked in locals (the
    // block stores could otherwise alias it) and written back once.
    g17::ByteReader& in = tv_global_psrc;
    const uint8_t rx_bits = rec17_rx_bits();
    const uint8_t* p = in.data + in.pos;
    size_t left = in.remaining();
    while (left >= 20) {
        const size_t size = rec17_block_size(p[1], origin);
        if (left < size) break;
        if (count < TV_MAX_EPOCH_SV) {
            decode_rec17_block(tv_observables[count], p, size, rx_bits);
            ++count;
            dat_len = static_cast<uint16_t>(dat_len + (size == 20 ? 48 : 72));
        }
        p += size;
        left -= size;
    }
    in.pos = static_cast<size_t>(p - in.data);
    tv_epoch_info[16] = count;
    dat_put_u2(tv_epoch_info + 18, dat_len);
    r17_open = more;
    *complete = !more;
    return rc;
}

int16_t transfer_sv_ecef_info(bool* complete)
{
    *complete = false;
    bool more;
    double t, clock;
    if (!read_part_head(&more, &t, &clock)) return 0;
    if (!r102_open) start_epoch(tv_sv_ecef_header, t, clock, 21);
    uint8_t count = tv_sv_ecef_header[16];
    uint16_t dat_len = dat_u2(tv_sv_ecef_header + 18);
    while (transfer_remaining() >= 34) {
        if (count >= TV_MAX_EPOCH_SV) {
            tv_global_psrc.skip(34);
            continue;
        }
        std::memset(tv_sv_ecef[count], 0, sizeof tv_sv_ecef[count]);
        transfer_set_dest(tv_sv_ecef[count], sizeof tv_sv_ecef[count]);
        transfer_byte(2);
        transfer_double(4);
        ++count;
        dat_len = static_cast<uint16_t>(dat_len + 34);
    }
    tv_sv_ecef_header[16] = count;
    dat_put_u2(tv_sv_ecef_header + 18, dat_len);
    r102_open = more;
    *complete = !more;
    return 0;
}

namespace {

// Record 7 from byte 4: the 51-byte form, then what the 61- and 73-byte forms add.
constexpr TransferField kRec7Base[] = {
    {T_SHORT, 2, 0}, {T_ZERO, 4, 0}, {T_S4, 1, -9}, {T_U4, 1, -7},  {T_U4, 1, 0}, {T_U2, 1, -18},
    {T_DBL, 1, 0},   {T_U4, 1, 0},   {T_U4, 1, -13}, {T_U4, 1, -10}, {T_BYTE, 6, 0},
};
constexpr TransferField kRec7Mid[] = {{T_U2, 1, -18}, {T_U4, 1, -10}, {T_U4, 1, 0}};
constexpr TransferField kRec7Long[] = {{T_U4, 1, 0}, {T_DBL, 1, 0}};

// Body offsets (DAT offset − 4) of the fields the collection reads.
enum { R7_CLOCK = 8, R7_THIRD = 24, R7_TIME = 48, R7_FLAGS = 72 };

}  // namespace

bool transfer_rec7()
{
    uint8_t raw_len = tv_rec_buf[1];
    uint8_t dat_len;
    switch (raw_len) {
    case 51: dat_len = 82; break;
    case 61: dat_len = 106; break;
    case 73: dat_len = 122; break;
    default: return false;  // no layout for this length
    }
    // The record is transferred straight into the collection's next entry
    // (into tv_rec7 when the collection is full); what the transfer did not
    // write is cleared once it has succeeded.
    tv_rec7_epoch_t& e = tv_rec7_epoch;
    const bool keep = e.count < TV_MAX_REC7;
    uint8_t* body = keep ? e.body[e.count] : tv_rec7;
    static_assert(sizeof e.body[0] == sizeof tv_rec7);
    transfer_begin(4, body, sizeof tv_rec7);
    transfer_fields<kRec7Base>();
    if (raw_len >= 61) transfer_fields<kRec7Mid>();
    if (raw_len == 73) transfer_fields<kRec7Long>();
    if (!transfer_ok()) return false;
    const size_t written = tv_global_pdest.pos;
    std::memset(body + written, 0, sizeof tv_rec7 - written);

    const bool first = e.count == 0;
    if (first || (dat_r8(body + R7_THIRD) != 0 && (body[R7_FLAGS] & 0x08))) {
        e.time_ms = dat_r8(body + R7_TIME);
        e.clock_m = dat_r8(body + R7_CLOCK);
    }
    if (keep) {
        g17::dat_put_header(e.header[e.count], 7, dat_len, tv_rec_buf[3]);
        ++e.count;
        e.length_total = static_cast<uint16_t>(e.length_total + dat_len);
    }
    return true;
}

int16_t rdlx_FlushOpenEpochs()
{
    int16_t rc = 0;
    auto keep = [&rc](int16_t r) {
        if (r && !rc) rc = r;
        rdlx_count_epoch_satellites();
    };
    if (r17_open) {
        r17_open = false;
        keep(download_record_disk(17));
    }
    if (r102_open) {
        r102_open = false;
        keep(download_record_disk(102));
    }
    if (tv_rec7_epoch.count > 0) keep(download_record_disk(7));
    return rc;
}
