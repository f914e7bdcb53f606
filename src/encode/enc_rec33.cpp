// Record 33, which the dispatcher builds itself: the sub-type's fields as the
// reader takes them, from the reader's tables; counted lists and the three
// optional blocks of sub-type 21 written out here.
#include <cstring>

#include "encode/dat_dispatch.h"
#include "encode/dat_encoders.h"
#include "encode/enc_record.h"
#include "t01/dat_access.h"
#include "t01/fields.h"
#include "t01/record_fields.h"

using namespace g17;

namespace {

constexpr size_t kSize = sizeof(dat_rec33_t);
// Capacities of the counted sub-types in the DAT record.
constexpr size_t kSub5To12Max = 64, kSub13Max = 31, kSub16Max = 30, kSub17Max = 25, kSub18Max = 31;

// A field at DAT place `dat` written at the record's end.
void put_next(dat_encode_t* s, t01_record_buf_t* r, const uint8_t* d, size_t dat, FieldOp op, size_t n = 1)
{
    const FieldMap f = dat_field(static_cast<uint16_t>(dat), r->count, op, static_cast<uint8_t>(n));
    put_fields(s, r, 0, {&f, 1}, d, kSize);
}

// Sub-type 21: a head, then three optional blocks chosen by the flags at DAT
// 46, whose forms the version v (U4 at DAT 1) selects.
void sub21(dat_encode_t* s, t01_record_buf_t* r, const uint8_t* d)
{
    put_fields(s, r, 0, kRec33Sub21Head, d, kSize);
    const uint32_t v = dat_u4(d + 1);
    const uint8_t flags = d[46];
    // A block of `head` bytes (the last its flag byte), then four floats
    // (v other than 1) or one when the flag byte's bit 7 asks for it (v 1),
    // then 3 and 9 floats.
    auto block = [&](size_t dat, size_t head) {
        put_next(s, r, d, dat, F_BYTES, head);
        if (v != 1)
            put_next(s, r, d, dat + head, F_FLT, 4);
        else if (d[dat + head - 1] & 0x80)
            put_next(s, r, d, dat + head, F_FLT);
        put_next(s, r, d, dat + head + 16, F_FLT, 3);
        put_next(s, r, d, dat + head + 28, F_FLT, 9);
    };
    if (flags & 0x01) block(47, 2);
    if (flags & 0x02) {
        if (v == 1) {
            block(113, 2);
        } else {
            put_next(s, r, d, 113, F_BYTES, 2);
            for (size_t place : {115, 127, 139, 175}) put_next(s, r, d, place, F_FLT);
        }
    }
    if (flags & 0x04) {
        block(179, 3);
        put_next(s, r, d, 246, F_FLT, 5);
    }
}

// The payload of sub-type `sub`; false (status 15) for a refused record.
bool put_sub(dat_encode_t* s, t01_record_buf_t* r, const uint8_t* d, uint8_t sub, uint8_t* status)
{
    auto table = [&](std::span<const FieldMap> t) { return put_fields(s, r, 0, t, d, kSize); };
    switch (sub) {
    case 1:
        table(kRec33Sub1);
        if (d[3] & 0x04) put_next(s, r, d, 17, F_FLT);
        if (d[3] & 0x08) put_next(s, r, d, 21, F_FLT);
        put_next(s, r, d, 25, F_U2);
        return true;
    case 2: return table(kRec33Sub2);
    case 3:
        if (!within(d[1], DAT_REC33_SUB3_MAX, status)) return false;
        for (size_t k = 0; k < d[1]; ++k) {
            io_put_byte(r, d[2 + k]);
            io_put_byte(r, d[2 + DAT_REC33_SUB3_MAX + k]);
            io_put_byte(r, d[2 + 2 * DAT_REC33_SUB3_MAX + k]);
        }
        return true;
    case 4: return table(kRec33Sub4);
    case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
        if (!within(d[1], kSub5To12Max, status)) return false;
        put_next(s, r, d, 2, F_DBL, d[1]);
        return true;
    case 13:
        if (!within(d[1], kSub13Max, status)) return false;
        io_put_byte(r, d[1]);
        put_next(s, r, d, 2, F_U2);
        for (size_t m = 0; m < d[1]; ++m) {
            put_next(s, r, d, 4 + 16 * m, F_U4);
            put_next(s, r, d, 8 + 16 * m, F_U2, 6);
        }
        return true;
    case 14: return table(kRec33Sub14);
    case 15: return table(kRec33Sub15);
    case 16:
        if (!within(d[2], 8, status) || !within(d[3], kSub16Max, status)) return false;
        io_put_n_bytes(r, d + 1, 3);
        put_next(s, r, d, 4, F_DBL, d[3]);
        return true;
    case 17:
        if (!within(d[9], kSub17Max, status)) return false;
        table(kRec33Head);
        io_put_byte(r, d[9]);
        for (size_t m = 0; m < d[9]; ++m) {
            put_next(s, r, d, 10 + 20 * m, F_U2);
            put_next(s, r, d, 14 + 20 * m, F_FLT, 4);
        }
        if (d[8] & 0x80) io_put_n_bytes(r, d + 510, 4);
        return true;
    case 18:
        if (!within(d[7], kSub18Max, status)) return false;
        put_fields(s, r, 0, std::span(kRec33Sub26).first(2), d, kSize);  // U2, U4
        io_put_byte(r, d[7]);
        for (size_t k = 0; k < d[7]; ++k) {
            put_next(s, r, d, 8 + 16 * k, F_U2);
            put_next(s, r, d, 12 + 16 * k, F_FLT, 3);
        }
        return true;
    case 19: return table(kRec33Sub19) && table(kRec33Sub19Tail);
    case 20: return table(kRec33Sub20);
    case 21: sub21(s, r, d); return true;
    case 22: return table(kRec33Sub22);
    case 23: return table(kRec33Sub23);
    case 25: return table(kRec33Sub25);
    case 26: return table(kRec33Sub26);
    case 27: return table(kRec33Sub27);
    default:  // no T01 form: refused by buildRec33 before
        *status = T01_REFUSED;
        return false;
    }
}

}  // namespace

// Record 33: sub-types 1 to 23 and 25 to 27; sub-type 16 with no more than
// 8 in its second byte. A record of sub-type 3 opens a new packet and makes
// the next records 27 and 29 key records.
int buildRec33(dat_encode_t* s, uint8_t* status)
{
    *status = 0;
    const auto* d = enc_slot<uint8_t>(s, 33);
    if (!d || !datSubtypeHasT01Form(33, d[0])) return refuse(status);
    t01_record_buf_t* w = &s->workRecord;
    begin_record(w, 33);
    io_put_byte(w, d[0]);
    if (!put_sub(s, w, d, d[0], status) || !finish_record(s, w, status)) return 0;
    std::memcpy(&s->record, w, sizeof s->record);
    if (d[0] == 3) {
        s->flushNow = 1;
        s->forceFullRec27 = 1;
        s->forceFullRec29 = 1;
    }
    return 1;
}
