// Readers of the T01 navigation records: 14, 22, 23, 24 (as they stand),
// 15 (ionosphere and UTC), 16 (receiver text), 21 (GPS ephemeris in integer
// form) and 26 (navigation message data).
#include <cstring>

#include "t01/read_common.h"
#include "t01/record_fields.h"

using namespace g17;

namespace {


// Payload bytes from `from` (3 or 4) to its end as they stand, at most 249:
// the length is one byte. From 3 the header takes the record's own type;
// from 4 it takes `type` and, as its third byte, the sub-type.
template <class T> int read_as_it_stands(const t01_record_buf_t* record, t01_expand_t* state, int type, size_t from)
{
    auto* dat = dat_slot<T>(state, dat_slot_of(type));
    if (!dat) return 0;
    Record rec;
    if (!open_record(record, RecordLength::Head, &rec)) return T01_READ_REFUSED;
    std::memset(dat, 0, sizeof *dat);
    size_t n = rec.payload_end() - from;
    std::memcpy(dat->body, rec.data + from, n);
    unsigned len = static_cast<unsigned>(n + 4);
    if (from == 3)
        set_dat_header(state, rec.data[2], len, 0);
    else
        set_dat_header(state, static_cast<uint8_t>(type), len, rec.data[3]);
    return static_cast<int>(len);
}

// A record of one fixed table: `out` is filled only when the whole table reads.
template <class T> int read_fixed(const t01_record_buf_t* record, T* out, std::span<const FieldMap> table, int len)
{
    Record rec;
    if (!out) return 0;
    if (!open_record(record, RecordLength::Head, &rec)) return T01_READ_REFUSED;
    T tmp{};
    if (!walk_whole(rec, reinterpret_cast<uint8_t*>(&tmp), sizeof tmp, table)) return T01_READ_REFUSED;
    *out = tmp;
    return len;
}

}  // namespace

// Records 14, 22, 23, 24: record bytes 3 to L - 4 as they stand.
int readRec_14_22_23_24_Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    return read_as_it_stands<dat_rec14_22_23_24_t>(record, state, 14, 3);
}

int readRec15BufferContent(const t01_record_buf_t* record, dat_rec15_t* out)
{
    return read_fixed(record, out, kRec15, 124);
}

int readRec15Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    return read_to_slot<dat_rec15_t>(state, 15, [&](dat_rec15_t* out) {
        return readRec15BufferContent(record, out);
    });
}

// Record 16: record bytes 4 to L - 4 as they stand; the sub-type rides in the header.
int readRec16Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    return read_as_it_stands<dat_rec16_t>(record, state, 16, 4);
}

int readRec21BufferContent(const t01_record_buf_t* record, dat_rec21_t* out)
{
    return read_fixed(record, out, kRec21, 190);
}

int readRec21Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    return read_to_slot<dat_rec21_t>(state, 21, [&](dat_rec21_t* out) {
        return readRec21BufferContent(record, out);
    });
}

// Record 26. Sub-types 0 and 1 leave as DAT sub-types 6 and 7, whose file
// layouts (head, two or three bytes, the data) their DAT lengths count.
int readRec26Buffer(const t01_record_buf_t* record, t01_expand_t* state, uint8_t remap_compass_old_to_icd)
{
    auto* dat = dat_slot<dat_rec26_t>(state, dat_slot_of(26));
    if (!dat) return 0;
    Record rec;
    if (!open_record(record, RecordLength::Head, &rec)) return T01_READ_REFUSED;
    uint8_t s = rec.data[3];
    uint8_t third = s;
    unsigned len;
    uint8_t tmp[sizeof dat->body];
    std::memcpy(tmp, dat->body, sizeof tmp);
    bool ok = walk_whole(rec, tmp, sizeof tmp, kRec26Head);
    switch (s) {
    case 0:
        third = 6;
        len = 51;
        ok = ok && walk_whole(rec, tmp, sizeof tmp, kRec26Sub0);
        break;
    case 1:
        third = 7;
        len = 25;
        ok = ok && walk_whole(rec, tmp, sizeof tmp, kRec26Sub1);
        break;
    case 2: case 3: case 4: case 5: {
        static constexpr uint8_t kCount[4] = {31, 30, 31, 15};
        uint8_t n = kCount[s - 2];
        const t01_view v = rec.view();
        FieldCursor c{v, 11};
        ok = ok && c.field(tmp, sizeof tmp, dat_field(7, 0, F_BYTES));
        uint8_t b = c.u1();
        ok = ok && c.ok();
        g17::ByteWriter w(tmp + 8, sizeof tmp - 8);
        w.le32(b);
        w.u8(b & 0x0F);
        w.u8(static_cast<uint8_t>(s - 2));
        w.u8(n);
        std::memset(tmp + 15, 0, 46 - 15);  // data, then zeros up to DAT 45
        ok = ok && c.field(tmp, sizeof tmp, dat_field(15, 0, F_BYTES, n));
        len = n + 13u;
        break;
    }
    case 6: case 8: case 9: case 10: case 11:
        len = 51;
        ok = ok && walk_whole(rec, tmp, sizeof tmp, kRec26Sub6);
        if (s == 8 && remap_compass_old_to_icd) {
            tmp[6] = map_old_compass_svid_to_ICD(tmp[6]);
            third = 11;
        }
        break;
    case 7:
        len = 25;
        ok = ok && walk_whole(rec, tmp, sizeof tmp, kRec26Sub7);
        break;
    case 12:
        len = 139;
        ok = ok && walk_whole(rec, tmp, sizeof tmp, kRec26Sub12);
        break;
    default:
        return 0;
    }
    if (!ok) return T01_READ_REFUSED;
    std::memcpy(dat->body, tmp, sizeof tmp);
    set_dat_header(state, 26, len, third);
    return static_cast<int>(len);
}
