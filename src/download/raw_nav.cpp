// Navigation records of the raw stream: ephemerides (3, 21) into the handle's
// table, ION/UTC (15), positions (10, 11) and SBAS message blocks (25).
#include <cstring>

#include "download/dat_writer.h"
#include "t01/dat_access.h"
#include "download/rdlx_core.h"
#include "download/rdlx_transfer.h"

namespace {

// Raw payload bytes (after the 3-byte head) each layout needs.
constexpr size_t kRec3Payload = 1 + 25 * 8;
constexpr size_t kRec21Payload = 1 + 4 + 2 + 12 + 19 * 8 + 4 + 10;

// Record 21 status word into the slot's info bytes 320 to 331.
void rec21_status_info(EphInfo& e, uint32_t status)
{
    std::memset(e.info, 0, sizeof e.info);
    e.info[0] = 3;
    e.info[1] = static_cast<uint8_t>((status >> 11) & 0x0F);
    e.info[2] = static_cast<uint8_t>((status >> 15) & 0x01);
    e.info[3] = static_cast<uint8_t>((status >> 10) & 0x01);
    e.info[4] = static_cast<uint8_t>((status >> 4) & 0x3F);
    e.info[5] = static_cast<uint8_t>((status >> 16) & 0x07);
    std::memcpy(e.info + 8, &status, 4);  // host order, like the doubles
}

// Slots of the 19 doubles of record 21.
constexpr uint8_t kRec21Doubles[19] = {2, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24};

void ephemeris_from_rec3(EphInfo& e)
{
    g17::ByteReader& in = tv_global_psrc;
    for (int i = 0; i < 25; ++i) e.value[i] = in.bedouble();
    e.source[0] = e.source[1] = 0;
}

void ephemeris_from_rec21(EphInfo& e)
{
    g17::ByteReader& in = tv_global_psrc;
    e.value[0] = in.be16();
    e.value[3] = in.be16();
    in.u8();
    e.value[8] = in.u8();
    e.value[1] = in.be32();
    e.value[4] = in.be32();
    e.value[16] = in.be32();
    for (uint8_t slot : kRec21Doubles) e.value[slot] = in.bedouble();
    rec21_status_info(e, in.be32());
    e.source[0] = e.source[1] = 255;
}

}  // namespace

bool transfer_ephemeris(int type)
{
    transfer_begin(3, nullptr, 0);
    if (transfer_remaining() < (type == 3 ? kRec3Payload : kRec21Payload)) return false;
    uint8_t sv = tv_global_psrc.u8();
    // Only satellites 1 to 32 have a slot; the DAT record is written for any.
    if (sv < 1 || sv > 32 || !tv_ephem) return true;
    if (ddsv_eph_loaded[sv] && tv_sv_meas_found[sv] != 0) return true;
    EphInfo& e = tv_ephem[sv - 1];
    if (type == 3)
        ephemeris_from_rec3(e);
    else
        ephemeris_from_rec21(e);
    ddsv_eph_loaded[sv] = 1;
    return true;
}

namespace {

// Record 15: 11 doubles, 2 int16 and a uint32 as doubles, 8 bytes.
constexpr TransferField kRec15[] = {{T_DBL, 11, 0}, {T_S2, 1, 0}, {T_S2, 1, 0}, {T_U4, 1, 0}, {T_BYTE, 8, 0}};

}  // namespace

bool transfer_ionutc()
{
    uint8_t image[ION_INFO_SIZE] = {};
    transfer_begin(3, image, sizeof image);
    transfer_fields<kRec15>();
    if (!transfer_ok() || !tv_ionutc) return false;
    g17::ByteReader r(image, sizeof image);
    for (double& v : tv_ionutc->value) v = r.ledouble();
    r.copy(tv_ionutc->tail, sizeof tv_ionutc->tail);
    return true;
}

namespace {

// Records 10 and 11 up to the time of the fix; the clock term differs.
constexpr TransferField kPosHead[] = {{T_S4, 1, -31}, {T_S4, 1, -30}, {T_S4, 1, -12}};
constexpr TransferField kPosClock10[] = {{T_U4, 1, -13}};
constexpr TransferField kPosClock11[] = {{T_S4, 1, -9}};
constexpr TransferField kPosTail[] = {{T_S4, 1, -17}, {T_U2, 1, -3}, {T_S4, 1, -44}, {T_S4, 1, -32},
                                      {T_S4, 1, -21}, {T_LONG, 1, 0}, {T_BYTE, 1, 0}};

enum { POS_N = 77, POS_PAIRS = 78, POS_FINE_LAT = 144, POS_FINE_LON = 152, POS_MAX_SV = 32 };

double le_double_at(const uint8_t* p)
{
    g17::ByteReader r(p, 8);
    return r.ledouble();
}
void add_le_double(uint8_t* p, double v)
{
    double sum = le_double_at(p) + v;
    g17::ByteWriter w(p, 8);
    w.ledouble(sum);
}

}  // namespace

bool transfer_gpspos(int type)
{
    const size_t len = tv_rec_len;
    // n satellite pairs; the frame holds 2n + 46 bytes, 2 more with the fine bytes.
    const size_t n = type == 10 ? 4 : (len > 42 ? tv_rec_buf[42] : 0);
    if (n > POS_MAX_SV || len < 2 * n + 46) return false;
    // What the transfer did not write is cleared once it has succeeded.
    transfer_begin(3, tv_gpspos, POS_FINE_LAT);
    transfer_fields<kPosHead>();
    if (type == 10)
        transfer_fields<kPosClock10>();
    else
        transfer_fields<kPosClock11>();
    transfer_fields<kPosTail>();
    tv_global_psrc.u8();
    tv_global_pdest.u8(static_cast<uint8_t>(n));
    // The pairs in one move when both cursors hold them (the length test above
    // says the frame does), else byte by byte through the bounded cursors.
    const size_t pairs = 2 * n;
    const bool whole = tv_global_psrc.has(pairs) && tv_global_pdest.room() >= pairs;
    uint8_t* to = whole ? tv_global_pdest.reserve(pairs) : nullptr;
    if (to)
        std::memmove(to, tv_global_psrc.take(pairs), pairs);  // a library copy: an inline one is a slow string move
    else
        transfer_op(T_BYTE, static_cast<int>(pairs), 0, tv_global_pdest);
    if (!transfer_ok()) return false;
    const size_t written = tv_global_pdest.pos;
    std::memset(tv_gpspos + written, 0, sizeof tv_gpspos - written);
    if (len > 2 * n + 46) {
        // The two fine bytes (the frame holds at least the first): kept as
        // doubles at 144 and 152 and added to latitude and longitude.
        const uint8_t* f = tv_global_psrc.data + tv_global_psrc.pos;
        const size_t have = tv_global_psrc.remaining();
        if (have < 1) return false;
        const double fine_lat = scaled_at(f, 1, 1, -39);
        g17::dat_put_r8(tv_gpspos + POS_FINE_LAT, fine_lat);
        if (have < 2) return false;
        const double fine_lon = scaled_at(f + 1, 1, 1, -38);
        g17::dat_put_r8(tv_gpspos + POS_FINE_LON, fine_lon);
        tv_global_psrc.pos += 2;
        add_le_double(tv_gpspos, fine_lat);
        add_le_double(tv_gpspos + 8, fine_lon);
    }
    return true;
}

namespace {

constexpr TransferField kRec25Sub0[] = {{T_LONG, 1, 0}, {T_SHORT, 1, 0}, {T_BYTE, 29, 0}};
constexpr TransferField kRec25Sub2[] = {{T_LONG, 1, 0}, {T_SHORT, 1, 0}, {T_BYTE, 30, 0}};
constexpr TransferField kRec25Sub2Extra[] = {{T_BYTE, 1, 0}, {T_LONG, 1, 0}};

}  // namespace

bool transfer_rec25()
{
    const uint8_t sub = tv_rec_buf[3];
    tv_header[2] = sub;
    switch (sub) {
    case 0:
        std::memset(tv_waas_data0, 0, sizeof tv_waas_data0);
        transfer_begin(4, tv_waas_data0, sizeof tv_waas_data0);
        transfer_fields<kRec25Sub0>();
        break;
    case 1: {
        std::memset(tv_waas_data1, 0, sizeof tv_waas_data1);
        transfer_begin(4, tv_waas_data1, sizeof tv_waas_data1);
        transfer_byte(2);
        switch (tv_waas_data1[1]) {
        case 1: transfer_short(100); break;
        case 2: transfer_short(101); break;
        case 3: case 4: case 5: transfer_byte(201); break;
        case 6:
            transfer_long(14);
            transfer_byte(1);
            break;
        default: return false;  // no layout for this kind
        }
        break;
    }
    case 2:
        std::memset(tv_waas_data2, 0, sizeof tv_waas_data2);
        transfer_begin(4, tv_waas_data2, sizeof tv_waas_data2);
        transfer_fields<kRec25Sub2>();
        if (tv_waas_data2[7] & 0x40) transfer_fields<kRec25Sub2Extra>();
        break;
    default:
        return false;
    }
    return transfer_ok();
}
