// Encoders of the position records 11 (compact types 54 and 55) and 29
// (compact types 56 and 57).
#include <cmath>
#include <cstddef>
#include <cstring>

#include "encode/dat_encoders.h"
#include "encode/enc_record.h"
#include "t01/fields.h"
#include "t01/r11_codec.h"
#include "t01/r29_codec.h"
#include "t01/record_fields.h"

using namespace g17;

namespace {

// Record 29 values that go to the top of their unsigned fields when they are
// not finite (the one under the root also when negative: its square root is
// not a number), where the field writer would take NaN to 0; the writer then
// clamps and notes them like any value beyond its field.
constexpr size_t kRec29ToTop[] = {R29_SIGMAS, R29_SIGMAS + 4, R29_SIGMAS + 8, R29_RMS};
constexpr size_t kRec29Root = R29_VARIANCE;

// A coordinate in its signed 4-byte field of 2^-p and the fine byte of
// 2^-(p + 8) that the record carries after its lists: rounded once at the
// fine scale, the field taking the nearest step below or at it and the byte
// the rest (-128 to 127), so that together they lie within half a fine step.
// Beyond what the pair holds, the value is written clamped and noted.
int8_t put_fine(dat_encode_t* s, t01_record_buf_t* w, double x, int p, const EncField& f)
{
    constexpr int64_t lo = int64_t{INT32_MIN} * 256 - 128, hi = int64_t{INT32_MAX} * 256 + 127;
    int64_t fine;
    if (!scaled_within(x, p + 8, lo, hi, &fine)) [[unlikely]]
        note_beyond(s, f);
    const int64_t q = (fine + 128) >> 8;  // floor
    io_put_long(w, static_cast<uint32_t>(q));
    return static_cast<int8_t>(fine - q * 256);
}

}  // namespace

// Record 11: latitude and longitude with a byte of finer remainder each
// (appended after the lists), the other fields by the reader's table. The
// coordinates refuse the record when their fields cannot hold them; the
// other terms are written clamped.
int processRec11(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const auto* d = enc_slot<dat_rec11_t>(s, 11);
    if (!d) return refuse(status);
    if (!within(d->nsv, DAT_REC11_MAX_SV, status)) return 0;
    t01_record_buf_t* w = &s->workRecord;
    begin_record(w, 11);
    const int8_t fineLat = put_fine(s, w, d->latitude, 31, at_offset(offsetof(dat_rec11_t, latitude), kRefuses));
    const int8_t fineLon = put_fine(s, w, d->longitude, 30, at_offset(offsetof(dat_rec11_t, longitude), kRefuses));
    const auto* dat = reinterpret_cast<const uint8_t*>(d);
    put_fields(s, w, 0, std::span(kRec11).subspan(2, 1), dat, sizeof *d, kRefuses);  // height
    put_fields(s, w, 0, std::span(kRec11).subspan(3), dat, sizeof *d);
    io_put_n_bytes(w, d->pairs, d->nsv);
    io_put_n_bytes(w, d->pairs + d->nsv, d->nsv);
    io_put_byte(w, static_cast<uint8_t>(fineLat));
    io_put_byte(w, static_cast<uint8_t>(fineLon));
    if (!finish_record(s, w, status)) return 0;
    t01_record_buf_t* r = &s->record;
    const bool key = key_due(s->lastKeyTime[KEY_REC11], d->time_ms);
    const int ok = key ? t01_compress_r11_orig(&s->r11State, w->buf, w->count, r->buf, T01_RECORD_MAX)
                       : t01_compress_r11(&s->r11State, w->buf, w->count, r->buf, T01_RECORD_MAX);
    if (!ok) return refuse(status);
    r->count = framed_length(r);
    if (key) s->lastKeyTime[KEY_REC11] = d->time_ms;
    return 1;
}

// Record 29: the blocks the reader walks, each opening with its length: the
// head, the fixed block, the solution block of solution types 3 to 6, the
// clock block (flags bit 1), the inter-system block (flags bit 4) and the
// satellite list. A key form (57) when the time goes back, 600 s have passed
// since the last one, or one is forced; else the compact form (56). The
// coordinates refuse the record when their fields cannot hold them; the
// other values (velocities, clock terms, sigmas) are written clamped.
int processRec29(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const auto* rec = enc_slot<dat_rec29_t>(s, 29);
    if (!rec) return refuse(status);
    dat_rec29_t tmp = *rec;
    uint8_t* d = tmp.body;
    const uint8_t nlist = d[R29_NLIST];
    if (!within(nlist, DAT_REC29_MAX_SV, status) || !within(d[R29_NUSED], DAT_REC29_MAX_SV, status)) return 0;
    for (size_t place : kRec29ToTop)
        if (!std::isfinite(dat_r4(d + place))) dat_put_r4(d + place, HUGE_VALF);
    if (!(dat_r4(d + kRec29Root) >= 0)) dat_put_r4(d + kRec29Root, HUGE_VALF);

    t01_record_buf_t* w = &s->workRecord;
    begin_record(w, 29);
    io_put_byte(w, 0);
    io_put_byte(w, 15);
    put_fields(s, w, 0, kRec29Head, d, sizeof tmp);
    io_put_byte(w, 53);
    put_fields(s, w, 0, std::span(kRec29Fixed).first(3), d, sizeof tmp, kRefuses);  // the coordinates
    put_fields(s, w, 0, std::span(kRec29Fixed).subspan(3), d, sizeof tmp);
    const uint8_t solution = d[R29_SOLUTION], flags = d[R29_FLAGS];
    if (solution >= 3 && solution <= 6) {
        io_put_byte(w, 5);
        io_put_byte(w, d[109]);
        put_scaled(w, dat_r4(d + R29_OPT_AGE), 6, 2, false, s, at_offset(R29_OPT_AGE));
        io_put_byte(w, d[114]);
    }
    if (flags & 0x02) {
        io_put_byte(w, 10);
        put_scaled(w, dat_r4(d + 134), 16, 4, true, s, at_offset(134));
        put_scaled(w, dat_r4(d + 138), 16, 4, true, s, at_offset(138));
        io_put_byte(w, d[142]);
    }
    if (flags & 0x10) processInterSystemClockOffsets_DAT_to_R00(s, d + R29_ISC, w);
    io_put_byte(w, static_cast<uint8_t>(3 * nlist + 1));
    io_put_n_bytes(w, d + R29_LIST, static_cast<uint16_t>(3 * nlist));
    if (!finish_record(s, w, status)) return 0;

    const uint32_t time = dat_u4(d + R29_TIME);
    const bool key = s->forceFullRec29 || key_due(s->lastKeyTime[KEY_REC29], time);
    uint8_t st = 0;
    const int ok = key ? t01_compress_r29_orig(&s->r29State, w->buf, w->count, &s->record, &st)
                       : t01_compress_r29(&s->r29State, w->buf, w->count, &s->record, &st);
    if (!ok) return refuse(status);
    if (key) {
        s->lastKeyTime[KEY_REC29] = time;
        s->forceFullRec29 = 0;
    }
    return 1;
}
