// Encoders of the position records 11 (compact types 54 and 55) and 29
// (compact types 56 and 57).
#include <cmath>
#include <cstring>

#include "encode/dat_encoders.h"
#include "encode/enc_record.h"
#include "t01/fields.h"
#include "t01/r11_codec.h"
#include "t01/r29_codec.h"
#include "t01/record_fields.h"

using namespace g17;

namespace {

// Record 29 values the record holds in unsigned 16-bit fields with a fixed
// scale: each is clamped to what its field holds (a non-finite one to the
// top), the last one as the square root of the DAT value.
struct Clamp29 {
    size_t place;
    double high;
};
constexpr Clamp29 kRec29Clamps[] = {{88, 31.99951171875}, {92, 31.99951171875}, {96, 31.99951171875},
                                    {100, 3.99993896484375}};
constexpr size_t kRec29Root = 104;

}  // namespace

// Record 11: latitude and longitude with a byte of finer remainder each
// (appended after the lists), the other fields by the reader's table.
int processRec11(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const auto* d = enc_slot<dat_rec11_t>(s, 11);
    if (!d) return refuse(status);
    if (!within(d->nsv, DAT_REC11_MAX_SV, status)) return 0;
    t01_record_buf_t* w = &s->workRecord;
    begin_record(w, 11);
    const int8_t fineLat = io_put_dbl_long_with_remainder(w, d->latitude, 31);
    const int8_t fineLon = io_put_dbl_long_with_remainder(w, d->longitude, 30);
    put_fields(w, 0, std::span(kRec11).subspan(2), reinterpret_cast<const uint8_t*>(d), sizeof *d);
    io_put_n_bytes(w, d->pairs, d->nsv);
    io_put_n_bytes(w, d->pairs + d->nsv, d->nsv);
    io_put_byte(w, static_cast<uint8_t>(fineLat));
    io_put_byte(w, static_cast<uint8_t>(fineLon));
    if (!finish_record(w, status)) return 0;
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
// since the last one, or one is forced; else the compact form (56).
int processRec29(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const auto* rec = enc_slot<dat_rec29_t>(s, 29);
    if (!rec) return refuse(status);
    dat_rec29_t tmp = *rec;
    uint8_t* d = tmp.body;
    const uint8_t nlist = d[R29_NLIST];
    if (!within(nlist, DAT_REC29_MAX_SV, status) || !within(d[R29_NUSED], DAT_REC29_MAX_SV, status)) return 0;
    for (const Clamp29& c : kRec29Clamps)
        dat_put_r4(d + c.place, static_cast<float>(truncateToValue(dat_r4(d + c.place), 0, c.high)));
    const double root = truncateToValue(std::sqrt(static_cast<double>(dat_r4(d + kRec29Root))), 0, 31.99951171875);
    dat_put_r4(d + kRec29Root, static_cast<float>(root * root));

    t01_record_buf_t* w = &s->workRecord;
    begin_record(w, 29);
    io_put_byte(w, 0);
    io_put_byte(w, 15);
    put_fields(w, 0, kRec29Head, d, sizeof tmp);
    io_put_byte(w, 53);
    put_fields(w, 0, kRec29Fixed, d, sizeof tmp);
    const uint8_t solution = d[R29_SOLUTION], flags = d[R29_FLAGS];
    if (solution >= 3 && solution <= 6) {
        io_put_byte(w, 5);
        io_put_byte(w, d[109]);
        io_put_dbl_scaled(w, dat_r4(d + 110), 6, 2, false);
        io_put_byte(w, d[114]);
    }
    if (flags & 0x02) {
        io_put_byte(w, 10);
        io_put_dbl_scaled(w, dat_r4(d + 134), 16, 4, true);
        io_put_dbl_scaled(w, dat_r4(d + 138), 16, 4, true);
        io_put_byte(w, d[142]);
    }
    if (flags & 0x10) processInterSystemClockOffsets_DAT_to_R00(d + R29_ISC, w);
    io_put_byte(w, static_cast<uint8_t>(3 * nlist + 1));
    io_put_n_bytes(w, d + R29_LIST, static_cast<uint16_t>(3 * nlist));
    if (!finish_record(w, status)) return 0;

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
