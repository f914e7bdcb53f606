#include "download/dat_writer.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "download/events.h"
#include "download/r00_expand.h"
#include "download/rdlx_core.h"
#include "download/rdlx_transfer.h"
#include "download/unpk.h"
#include "download/dat_layouts.h"
#include "t01/dat_access.h"
#include "t01/dat_layout.h"

namespace {

constexpr int kHalfWeekMs = 302400000;

// Room of the record under construction: the longest record 27. The record
// is built in place among the gathered output bytes (or, with no stream, in
// out_spare, where it is dropped).
constexpr size_t kMaxRecord = 4 + sizeof(dat_rec27_t);
uint8_t out_spare[kMaxRecord];
g17::ByteWriter out;
// The raw cursor over tv_rec_buf, shared with the transfer family.
g17::ByteReader& raw = tv_global_psrc;

struct WriterState {
    FILE* dat = nullptr;
    bool epoch_written = false;
    double first_ms = 0, last_ms = 0;
    uint16_t last_rec19_week = 0;
    int16_t gps_week = 0;
    bool gps_week_set = false;
    int16_t data_week = 0;       // the week of the first record 27 or 29 that carries one
    bool data_week_set = false;
    uint8_t sv_flags[TV_SV_SLOTS] = {};
    long saved_ionutc_pos = -1;
};
WriterState W;

// The types whose length takes a second byte, as a table: one look-up per
// record written.
const std::array<bool, 256> kLength16 = [] {
    std::array<bool, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = g17::dat_has_16bit_length(i);
    return t;
}();

uint16_t raw_length() { return tv_rec_len; }

// Record 3: satellite, 0, 25 doubles.
constexpr TransferField kRaw3[] = {{T_BYTE, 1, 0}, {T_ZERO, 1, 0}, {T_DBL, 25, 0}};
// Record 21: ephemeris in integer form.
constexpr TransferField kRaw21[] = {{T_BYTE, 1, 0}, {T_ZERO, 1, 0}, {T_SHORT, 2, 0}, {T_BYTE, 2, 0}, {T_LONG, 3, 0},
                                    {T_DBL, 19, 0}, {T_LONG, 1, 0}, {T_BYTE, 10, 0}};
// Record 12, fixed part; the further entries follow as pairs of int16.
constexpr TransferField kRaw12[] = {{T_BYTE, 2, 0}, {T_SHORT, 2, 0}, {T_BYTE, 2, 0}, {T_SHORT, 1, 0},
                                    {T_BYTE, 4, 0}, {T_SHORT, 1, 0}, {T_U4, 1, 0},    {T_BYTE, 8, 0},
                                    {T_LONG, 2, 0}, {T_DBL, 2, 0},   {T_U4, 1, -22}};
constexpr TransferField kRaw12Entry[] = {{T_S2, 1, -11}, {T_S2, 1, -21}};
constexpr TransferField kRaw20Sub0[] = {{T_U4, 1, 0}, {T_SHORT, 4, 0}, {T_LONG, 1, 0}};
constexpr TransferField kRaw19Sub5[] = {{T_SHORT, 1, 0}, {T_U4, 1, 0}};
constexpr TransferField kRaw19Sub6[] = {{T_SHORT, 1, 0}, {T_DBL, 1, 0}};
constexpr TransferField kRaw19Sub7[] = {{T_BYTE, 1, 0}, {T_SHORT, 1, 0}, {T_DBL, 1, 0}};
constexpr TransferField kRaw101[] = {{T_U4, 1, 0}, {T_DBL, 4, 0}, {T_BYTE, 2, 0}};

// Copies the rest of the raw payload (text) and a NUL, at most `max` bytes of text.
void raw_text_nul(size_t max)
{
    size_t n = raw.remaining() < max ? raw.remaining() : max;
    out.bytes(raw.take(n), n);
    out.u8(0);
}

// Sequence test of measurement epochs: a step back of more than `tolerance`
// ms but less than half a week, or a jump forward of more than half a week.
bool out_of_sequence(double t, double p, double tolerance)
{
    if (p > t) return p - t < kHalfWeekMs && p - t > tolerance;
    if (t > p) return t - p > kHalfWeekMs;
    return false;
}

int16_t note_epoch(double t, double tolerance)
{
    int16_t rc = 0;
    if (!W.epoch_written) {
        W.first_ms = t;
        W.epoch_written = true;
    } else if (out_of_sequence(t, W.last_ms, tolerance)) {
        rc = 19;
    }
    W.last_ms = t;
    process_out_of_seq_events(W.dat);
    return rc;
}

// The epoch's satellites are noted from the front of ddsvs_this_epoch: the
// first free slot takes the next one (a satellite 0 leaves it free).
size_t first_free_satellite_slot()
{
    size_t slot = 0;
    while (slot < TV_SV_SLOTS && ddsvs_this_epoch[slot] != 0) ++slot;
    return slot;
}

// Record 17 from tv_epoch_info and tv_observables.
int16_t write_rec17()
{
    double t = g17::dat_r8(tv_epoch_info);
    double clock = g17::dat_r8(tv_epoch_info + 8);
    if (W.epoch_written && t == W.last_ms) return 0;  // same epoch again: dropped
    store_event_epoch_time(t, clock);
    process_event_marker(W.dat);
    uint8_t n = tv_epoch_info[16] < TV_MAX_EPOCH_SV ? tv_epoch_info[16] : TV_MAX_EPOCH_SV;
    dat_begin(17, 0);
    out.bytes(tv_epoch_info, 16);
    out.u8(n);
    // One room check for the longest form of every block, then each is
    // copied at one of its two fixed sizes and the bytes copied are taken.
    // Without that room the blocks are measured first and the record
    // overflows as a whole.
    const size_t most = size_t{n} * 72;
    const bool room = out.ok() && out.data && most <= out.room();
    uint8_t* const start = room ? out.data + out.pos : nullptr;
    uint8_t* q = start;
    if (!room) {
        size_t body = 0;
        for (int i = 0; i < n; ++i) body += (tv_observables[i].flags1 & 1) ? 72 : 48;
        q = out.reserve(body);
    }
    size_t slot = first_free_satellite_slot();
    for (int i = 0; i < n; ++i) {
        const auto* b = reinterpret_cast<const uint8_t*>(&tv_observables[i]);
        if (q) {
            if (b[1] & 1) {
                std::memcpy(q, b, 72);
                q += 72;
            } else {
                std::memcpy(q, b, 48);
                q += 48;
            }
        }
        if (b[0] >= 1 && b[0] <= 32) W.sv_flags[b[0]] |= b[1];
        if (slot < TV_SV_SLOTS && b[0] != 0) ddsvs_this_epoch[slot++] = b[0];
    }
    if (start) out.reserve(static_cast<size_t>(q - start));
    dat_emit();
    return note_epoch(t, 15000);
}

// Records 7 of one epoch, collected in tv_rec7_epoch.
int16_t write_rec7_epoch()
{
    tv_rec7_epoch_t& e = tv_rec7_epoch;
    store_event_epoch_time(e.time_ms, e.clock_m * 3.33564095e-6);
    process_event_marker(W.dat);
    int count = e.count < TV_MAX_REC7 ? e.count : TV_MAX_REC7;
    for (int i = 0; i < count; ++i) {
        dat_begin(7, e.header[i][2]);
        size_t body = e.header[i][1] >= 4 ? e.header[i][1] - 4u : 0u;
        if (body > sizeof e.body[i]) body = sizeof e.body[i];
        if (uint8_t* q = out.reserve(body)) std::memmove(q, e.body[i], body);  // a library copy, see write_gpspos
        dat_emit();
    }
    int16_t rc = note_epoch(e.time_ms, 0);
    // Entries past the count are written whole before they are read: the
    // written ones are left as they are.
    e.time_ms = e.clock_m = 0;
    e.count = 0;
    e.length_total = 0;
    return rc;
}

// Records 10 and 11 from tv_gpspos (fine corrections already applied).
void write_gpspos(int type)
{
    uint8_t n = type == 10 ? 4 : tv_gpspos[77];
    if (n > 32) n = 32;
    dat_begin(static_cast<uint8_t>(type), 0);
    out.bytes(tv_gpspos, 77);
    out.u8(n);
    // memmove: a library copy; an inline memcpy of this variable length is a
    // slow string move.
    if (uint8_t* q = out.reserve(2u * n)) std::memmove(q, tv_gpspos + 78, 2u * n);
    dat_emit();
}

// Record 102 from tv_sv_ecef_header and tv_sv_ecef.
void write_rec102()
{
    uint8_t n = tv_sv_ecef_header[16] < TV_MAX_EPOCH_SV ? tv_sv_ecef_header[16] : TV_MAX_EPOCH_SV;
    dat_begin(102, 0);
    out.bytes(tv_sv_ecef_header, 16);
    out.u8(n);
    for (int i = 0; i < n; ++i) out.bytes(tv_sv_ecef[i], 34);
    dat_emit();
}

void write_rec12()
{
    transfer_source_at(3);
    uint8_t n = tv_rec_buf[3];
    uint8_t rx = tv_rec_buf[9];
    uint16_t week = static_cast<uint16_t>(tv_rec_buf[17] << 8 | tv_rec_buf[18]);
    tv_rx_type = rx;
    if (!W.gps_week_set) {
        W.gps_week = static_cast<int16_t>(week);
        W.gps_week_set = true;
    }
    dat_begin(12, 0);
    transfer_fields<kRaw12>(out);
    // Further entries: as many as the count asks and the raw record holds.
    int entries = n > 1 ? n - 1 : 0;
    if (static_cast<size_t>(entries) > raw.remaining() / 4) entries = static_cast<int>(raw.remaining() / 4);
    for (int i = 0; i < entries; ++i) transfer_fields<kRaw12Entry>(out);
    if (n > 1 && out.cap > 4) out.data[4] = static_cast<uint8_t>(entries + 1);
    dat_emit();
}

// Record 16: the payload after the sub-type, with the sub-types the core reads.
void write_rec16()
{
    uint16_t len = raw_length();
    uint8_t sub = tv_rec_buf[3];
    size_t m = len > 7 ? len - 7u : 0u;
    const uint8_t* data = tv_rec_buf + 4;
    std::memset(tv_rec16, 0, sizeof tv_rec16);
    g17::dat_put_header(tv_rec16, 16, static_cast<uint8_t>(m + 4), sub);
    std::memcpy(tv_rec16 + 4, data, m < 252 ? m : 252);
    if (sub == 124 && m > 0 && data[0] == '1') {
        SetCompressedFlagsBytesStatus_r00(1);
        return;
    }
    if (sub == 6) {
        char text[16] = {};
        std::memcpy(text, data, m < 15 ? m : 15);
        clean_dec_rate = std::atoi(text) * 1000;
        rec_cur_dec_rate = 1;
        rec_any_dec_rate = 1;
        return;
    }
    if (sub == 3) {
        size_t i = 0;
        for (; i < m && i < 50 && data[i] != ' ' && data[i] != 0 && data[i] <= 127; ++i) r16_sub3_name[i] = static_cast<char>(data[i]);
        r16_sub3_name[i] = 0;
    }
    if (sub == 27 && m > 8) {
        size_t n = 0;
        while (n < 8 && 8 + n < m && data[8 + n] != 0) ++n;
        std::memset(tv_asc_serial_ant, ' ', 10);
        std::memcpy(tv_asc_serial_ant + 10 - n, data + 8, n);
        tv_asc_serial_ant[10] = 0;
        tv_asc_serial_ant_found = 1;
    }
    dat_begin(16, sub);
    out.bytes(data, m);
    dat_emit();
}

// Record 19: sub-types 5 to 8 are written here, the event kinds are queued.
void write_rec19()
{
    uint16_t len = raw_length();
    uint8_t sub = tv_rec_buf[3];
    transfer_source_at(4);
    switch (sub) {
    case 5: {
        uint16_t week = static_cast<uint16_t>(tv_rec_buf[4] << 8 | tv_rec_buf[5]);
        if (week <= W.last_rec19_week) return;
        W.last_rec19_week = week;
        dat_begin(19, 5);
        transfer_fields<kRaw19Sub5>(out);
        break;
    }
    case 6:
        dat_begin(19, 0);
        transfer_fields<kRaw19Sub6>(out);
        break;
    case 7:
        dat_begin(19, 7);
        transfer_fields<kRaw19Sub7>(out);
        break;
    case 8:
        dat_begin(19, 8);
        down_byte_disk(1);
        down_int_disk(1);
        raw_text_nul(255 - 4 - 3 - 1);
        break;
    default: {
        // Event kinds: the working record in DAT order, handed to the queue.
        std::memset(tv_rec19, 0, sizeof tv_rec19);
        g17::dat_put_header(tv_rec19, 19, static_cast<uint8_t>(len >= 3 ? len - 3 : 0), sub);
        g17::ByteWriter w(tv_rec19 + 4, sizeof tv_rec19 - 4);
        if (sub == 1) {
            w.le32(raw.be32());
            w.le16(raw.be16());
        } else {
            w.le16(raw.be16());
            if (sub == 3) {
                size_t n = raw.remaining();
                w.bytes(raw.take(n), n);
            } else {
                w.le32(raw.be32());
                w.le16(raw.be16());
            }
        }
        store_event_marker(tv_rec19);
        return;
    }
    }
    dat_emit();
}

}  // namespace

// Record 19 decoded from a T01 record: the compact event forms (T01 sub-types
// 9 to 12) leave the T01 reader as DAT sub-type 7, which the raw path writes
// as it stands; they are written the same way here.
int16_t download_t01_rec19(const dat_header_t* header, const dat_rec19_t* rec)
{
    if (!W.dat || !header || !rec || header->sub_or_length_hi != 7 || header->length_lo != 15) return 0;
    dat_begin(19, 7);
    out.bytes(rec->body, 11);
    dat_emit();
    return 0;
}

namespace {

void write_rec20()
{
    uint8_t sub = tv_rec_buf[3];
    transfer_source_at(4);
    if (sub == 0) {
        dat_begin(20, 0);
        transfer_fields<kRaw20Sub0>(out);
    } else if (sub == 1) {
        dat_begin(20, 1);
        down_scaled_long_disk(0, 0);
        raw_text_nul(255 - 12 - 1);  // the one-byte length must hold the record
    } else {
        return;  // no layout for other sub-types
    }
    dat_emit();
}

void write_rec101()
{
    transfer_source_at(3);
    dat_begin(101, 0);
    transfer_fields<kRaw101>(out);
    dat_emit();
}

// Record 31: one application-file page; also gathered into the APP file.
void take_rec31()
{
    transfer_source_at(3);
    uint16_t total = raw.be16();
    uint8_t more = raw.u8();
    uint8_t d = raw.u8();
    if (d > raw.remaining()) d = static_cast<uint8_t>(raw.remaining());
    const uint8_t* data = raw.take(d);
    std::memset(tv_rec31, 0, sizeof tv_rec31);
    g17::ByteWriter w(tv_rec31, sizeof tv_rec31);
    w.le16(total);
    w.u8(more);
    w.u8(d);
    w.bytes(data, d);
    AppFileInfo* app = tv_app_file;
    if (!app) return;
    if (!app->cursor) {
        std::free(app->data);
        app->data = static_cast<uint8_t*>(std::calloc(total ? total : 1, 1));
        app->cursor = app->data;
        app->total = total;
        app->state = app->data ? 1 : 2;
    }
    if (app->data && app->cursor) {
        size_t used = static_cast<size_t>(app->cursor - app->data);
        if (used + d <= app->total) {
            std::memcpy(app->cursor, data, d);
            app->cursor += d;
        } else {
            app->state = 2;
        }
    }
    if (!more) app->cursor = nullptr;
}

void write_rec31()
{
    dat_begin(31, 0);
    out.bytes(tv_rec31, 4u + tv_rec31[3]);
    dat_emit();
}

}  // namespace

// --- raw field writers ---------------------------------------------------

void down_DOUBLE_disk(int n) { transfer_op(T_DBL, n, 0, out); }
void down_long_disk(int n) { transfer_op(T_LONG, n, 0, out); }
void down_int_disk(int n) { transfer_op(T_SHORT, n, 0, out); }
void down_byte_disk(int n) { transfer_op(T_BYTE, n, 0, out); }
void down_scaled_long_disk(int is_signed, int k) { transfer_op(is_signed ? T_S4 : T_U4, 1, k, out); }
void down_scaled_int_disk(int is_signed, int k) { transfer_op(is_signed ? T_S2 : T_U2, 1, k, out); }
void putc_disk(uint8_t byte) { out.u8(byte); }

double unpack_scaled_long(const uint8_t* p, int is_signed, int k)
{
    g17::ByteReader r(p, 4);
    return read_scaled(r, 4, is_signed, k);
}
double unpack_scaled_short(const uint8_t* p, int is_signed, int k)
{
    g17::ByteReader r(p, 2);
    return read_scaled(r, 2, is_signed, k);
}
double unpack_scaled_6byte(const uint8_t* p, int k)
{
    g17::ByteReader r(p, 6);
    return read_scaled(r, 6, 1, k);
}

// --- record assembly -----------------------------------------------------

g17::ByteWriter& dat_out() { return out; }

void dat_begin(uint8_t type, uint8_t sub)
{
    uint8_t* room = unpk_reserve(W.dat, kMaxRecord);
    out = g17::ByteWriter(room ? room : out_spare, kMaxRecord);
    g17::dat_put_header(out, type, 0, sub);
}

void dat_emit()
{
    size_t len = out.pos;
    uint8_t* rec = out.data;
    if (!out.ok() || len < 4 || rec == out_spare) return;
    if (kLength16[rec[3]]) {
        if (len > 0xFFFF) return;
        rec[2] = static_cast<uint8_t>(len >> 8);
    } else if (len > 255) {
        return;  // would not fit a one-byte length; never written half-described
    }
    rec[1] = static_cast<uint8_t>(len);
    unpk_commit(W.dat, rec, len);
}

// --- ION/UTC record 15 ---------------------------------------------------

int16_t ionutc_write_to_disk(FILE* dat)
{
    uint8_t image[ION_INFO_SIZE] = {};
    if (tv_ionutc) ion_info_to_le(*tv_ionutc, image);
    if (unpk_fwrite(image, 1, 112 + 3, dat) != 115) return 15;
    return 0;
}

long ionutc_to_disk_datafile(FILE* dat)
{
    unpk_flush();
    long pos = dat ? std::ftell(dat) : -1;
    uint8_t image[ION_INFO_SIZE] = {};
    if (tv_ionutc) ion_info_to_le(*tv_ionutc, image);
    uint8_t head[4];
    g17::dat_put_header(head, 15, 124, 0);
    unpk_fwrite(head, 1, 4, dat);
    unpk_fwrite(image, 1, sizeof image, dat);
    return pos;
}

void ionutc_update_disk_datafile(FILE* dat, long offset)
{
    if (!dat) return;
    unpk_flush();
    long here = std::ftell(dat);
    if (std::fseek(dat, offset, SEEK_SET) == 0) ionutc_to_disk_datafile(dat);
    std::fseek(dat, here, SEEK_SET);
}

void ionutc_write_placeholder(FILE* dat) { W.saved_ionutc_pos = ionutc_to_disk_datafile(dat); }

void ionutc_record_update(FILE* dat)
{
    if (W.saved_ionutc_pos >= 0) {
        ionutc_update_disk_datafile(dat, W.saved_ionutc_pos);
        W.saved_ionutc_pos = -1;
    } else {
        ionutc_to_disk_datafile(dat);
    }
}

long ionutc_saved_position() { return W.saved_ionutc_pos; }

// --- state and accessors -------------------------------------------------

void dat_writer_reset() { W = WriterState{}; }
void dat_writer_set_stream(FILE* dat) { W.dat = dat; }
FILE* dat_writer_stream() { return W.dat; }

uint8_t get_sv_flags(int sv) { return sv >= 1 && sv <= 32 ? W.sv_flags[sv] : 0; }
int16_t get_gps_week() { return W.gps_week_set ? W.gps_week : dd_gps_week_fallback; }
int16_t get_last_gps_week()
{
    return static_cast<int16_t>(get_gps_week() + (W.first_ms - W.last_ms > kHalfWeekMs ? 1 : 0));
}
void note_data_week(uint16_t week)
{
    if (W.data_week_set || week == 0) return;
    W.data_week = static_cast<int16_t>(week);
    W.data_week_set = true;
}
int16_t get_report_week()
{
    if (W.gps_week_set) return W.gps_week;
    return W.data_week_set ? W.data_week : dd_gps_week_fallback;
}
int16_t get_last_report_week()
{
    return static_cast<int16_t>(get_report_week() + (W.first_ms - W.last_ms > kHalfWeekMs ? 1 : 0));
}
double get_first_tag() { return W.first_ms / 1000.0; }
double get_last_tag() { return W.last_ms / 1000.0; }

// --- dispatch by DAT type ------------------------------------------------

int16_t download_record_disk(int type)
{
    if (!W.dat) return 0;
    switch (type) {
    case 3:
        transfer_source_at(3);
        dat_begin(3, 0);
        transfer_fields<kRaw3>(out);
        dat_emit();
        return 0;
    case 21:
        transfer_source_at(3);
        dat_begin(21, 0);
        transfer_fields<kRaw21>(out);
        dat_emit();
        return 0;
    case 7: return write_rec7_epoch();
    case 10:
    case 11: write_gpspos(type); return 0;
    case 12: write_rec12(); return 0;
    case 15: ionutc_to_disk_datafile(W.dat); return 0;
    case 16: write_rec16(); return 0;
    case 17: return write_rec17();
    case 19: write_rec19(); return 0;
    case 20: write_rec20(); return 0;
    case 30:
        dat_take_raw_rec30();
        if (!dat_type_filtered(30)) write_rec30();
        return 0;
    case 31:
        take_rec31();
        if (!dat_type_filtered(31)) write_rec31();
        return 0;
    case 101: write_rec101(); return 0;
    case 102: write_rec102(); return 0;
    default:
        if (dat_type_filtered(type)) return 0;
        write_t01_layout(type);
        return 0;
    }
}
