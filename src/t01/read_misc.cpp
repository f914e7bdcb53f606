// Readers of the T01 auxiliary records: 28 (ephemerides of other systems),
// 30 (receiver configuration), 31 (application-file item), 32, 33 and 34 (by
// sub-type), 90 (no DAT record), 98 and 99 (data blocks, 99 possibly zlib).
#include <algorithm>
#include <array>
#include <cstring>

#include <zlib.h>

#include "t01/dat_layout.h"
#include "t01/read_common.h"
#include "t01/record_fields.h"

using namespace g17;

namespace {

// ---- record 28 -----------------------------------------------------------


// Fills a record 28 in `dat` (left as it was on refusal); DAT length or 0/refused.
int fill_rec28(const Record& rec, uint8_t* dat, uint8_t remap)
{
    // The work copy starts from the slot's present contents, not from zeros, so a byte that no map
    // of this sub-type writes keeps what an earlier record left there.
    uint8_t tmp[sizeof(dat_rec28_t)];
    std::memcpy(tmp, dat, sizeof tmp);
    uint8_t s = rec.data[3];
    tmp[0] = s;
    bool ok;
    // Taken from the record's own sub-type, before a remapped 6 is relabelled 9 below.
    const int len = dat_rec28_length(s);
    switch (s) {
    case 1: ok = walk_whole(rec, tmp, sizeof tmp, kRec28Sub1); break;
    case 2: ok = walk_whole(rec, tmp, sizeof tmp, kRec28Sub2); break;
    case 3:
        ok = walk_whole(rec, tmp, sizeof tmp, kRec28Sub3);
        // The two longer forms need a second map for their tail, which runs only if the common
        // part was read. In the other lengths the tail is cleared by hand, since tmp began as a
        // copy of the earlier record.
        if (rec.length == 216)
            ok = ok && walk_whole(rec, tmp, sizeof tmp, kRec28Sub3L216);
        else if (rec.length == 220)
            ok = ok && walk_whole(rec, tmp, sizeof tmp, kRec28Sub3L220);
        else
            std::memset(tmp + 138, 0, sizeof tmp - 138);  // nothing of an earlier record stays
        break;
    case 4: ok = walk_whole(rec, tmp, sizeof tmp, kRec28Sub4); break;
    case 8: ok = walk_whole(rec, tmp, sizeof tmp, kRec28Sub8); break;
    case 10: ok = walk_whole(rec, tmp, sizeof tmp, kRec28Sub10); break;
    case 5: case 6: case 7: case 9: case 11:
        ok = walk_whole(rec, tmp, sizeof tmp, kRec28Sub5);
        // Remapping changes the satellite number and the stored sub-type together, so a reader of
        // the DAT record sees 9 and never the old number under 6.
        if (s == 6 && remap) {
            tmp[1] = map_old_compass_svid_to_ICD(tmp[1]);
            tmp[0] = 9;
        }
        break;
    default: return 0;
    }
    if (!ok) return T01_READ_REFUSED;
    std::memcpy(dat, tmp, sizeof tmp);
    return len;
}

// ---- record 30 -----------------------------------------------------------

// Sections 1 to N from record byte 5; each starts with its length byte and the
// next one starts right after its bytes. Returns the record offset after the
// last section read (the DAT length), or refused when a section or a field
// runs past the payload.
int read_sections(const Record& rec, uint8_t* dat, size_t dat_size, std::span<const Rec30Section> table)
{
    const t01_view v = rec.view();
    FieldCursor c{v, 4};
    uint8_t n = c.u1();
    if (!c.ok()) return T01_READ_REFUSED;
    dat[0] = n;
    // The count byte is stored as read, but only sections the table describes are walked. With a
    // larger count the returned offset ends after the last described section.
    size_t count = std::min<size_t>(n, table.size());
    for (size_t i = 0; i < count; ++i) {
        const Rec30Section& sec = table[i];
        uint8_t length = c.u1();
        if (!c.ok() || !c.has(length)) return T01_READ_REFUSED;
        // Fixed before the fields are read, because each field moves the cursor. Going by the
        // length byte also steps over section bytes that the table has no field for.
        size_t next = c.pos + length;
        dat[sec.length_at] = length;
        for (unsigned k = 0; k < sec.count; ++k) {
            const Rec30Field& f = sec.f[k];
            // A short section is valid: its fields are tried in table order, and the first one
            // needing more bytes ends it. The rest stay zero from the caller's cleared image.
            if (length < f.min_length) break;
            // Width 0 marks a text field, which takes the whole section up to the DAT limit; the
            // other widths select a U4, a U2 or a single byte.
            const FieldMap field =
                f.width == 0
                    ? dat_field(f.place, 0, F_BYTES, static_cast<uint8_t>(std::min<size_t>(length, DAT_REC30_TEXT_MAX)))
                    : dat_field(f.place, 0, f.width == 4 ? F_U4 : f.width == 2 ? F_U2 : F_BYTES);
            if (!c.field(dat, dat_size, field)) return T01_READ_REFUSED;
        }
        c.pos = next;
    }
    // Example: a count of 1 and a section length of 10 give 5 + 1 + 10 = 16.
    return static_cast<int>(c.pos);
}

// ---- record 32 -----------------------------------------------------------


// ---- record 33 -----------------------------------------------------------


// Capacities of the counted sub-types in the 514-byte DAT record.
constexpr size_t kRec33Sub13Max = 31;  // 16-byte entries from 4
constexpr size_t kRec33Sub16Max = 30;  // doubles from 4
// 25 entries end at 10 + 25 · 20 = 510, exactly where the trailing bytes begin; a higher cap would
// let entries run into them.
constexpr size_t kRec33Sub17Max = 25;  // 20-byte entries from 10, trailing bytes at 510
constexpr size_t kRec33Sub18Max = 31;  // 16-byte entries from 8

// Entries a count admits: at most `cap`, and only those whole in the payload.
size_t clamp_count(size_t n, size_t cap, size_t payload_end, size_t first, size_t size)
{
    // The comparison keeps the unsigned subtraction from wrapping when the payload ends before the
    // first entry. Example: payload end 60, first entry at 7 and size 16 give 53 / 16 = 3, so a
    // count of 5 becomes 3.
    size_t fit = payload_end > first ? (payload_end - first) / size : 0;
    return std::min({n, cap, fit});
}

uint32_t le32_at(const uint8_t* p) { return g17::ByteReader(p, 4).le32(); }

// Sub-type 21: a head and three optional blocks chosen by the flags at DAT 46;
// the version v at DAT 1 selects their forms. The DAT length is that of the
// DAT file's form of the record.
int rec33_sub21(const Record& rec, uint8_t* d, size_t size)
{
    if (!walk_whole(rec, d, size, kRec33Sub21Head)) return T01_READ_REFUSED;
    // Version and flags are taken from the DAT image, so the head must have been walked first; the
    // image is little-endian.
    uint32_t v = le32_at(d + 1);
    uint8_t flags = d[46];
    bool ok = true;
    // Copies one run of fields through a one-entry map. After the first failure ok stays false and
    // later calls do nothing, so the result is tested once at the end.
    auto at = [&](size_t dat, size_t from, FieldOp op, uint8_t n = 1) {
        const FieldMap f = dat_field(static_cast<uint16_t>(dat), static_cast<uint16_t>(from), op, n);
        ok = ok && walk_whole(rec, d, size, {&f, 1});
    };
    // A block of `head` bytes (the last holds its flags), then four floats
    // (v > 1) or one when flag 0x80 asks for it (v == 1), then 3 and 9
    // floats; returns where the 3 floats begin in the record.
    auto block = [&](size_t dat, size_t from, uint16_t head) {
        // DAT places are fixed while the record is packed: the DAT block always reserves 16 bytes
        // for the optional floats. Example with v = 2, dat 47, from 50 and head 2: four floats go
        // from 52 to 49, three from 68 to 65 and nine from 80 to 77, ending at 113, where the next
        // block starts.
        at(dat, from, F_BYTES, head);
        size_t q = from + head;
        if (v != 1) {
            at(dat + head, q, F_FLT, 4);
            // The flag is read back from the image, so the head bytes have to be copied before
            // this test.
            q += 16;
        } else if (d[dat + head - 1] & 0x80) {
            at(dat + head, q, F_FLT);
            q += 4;
        }
        at(dat + head + 16, q, F_FLT, 3);
        at(dat + head + 28, q + 12, F_FLT, 9);
        return q;
    };
    // Record offset of the next optional block. It moves only past blocks that are present, so the
    // flag tests must stay in record order.
    size_t p = 50;
    size_t len = 4 + 1 + 46;
    if (flags & 0x01) {
        // block returns the start of its 3 floats; the 48 bytes added are those 3 and the 9 after
        // them.
        p = block(47, p, 2) + 48;
        len += 2 + (v > 1 ? 16 : 0) + 48;
    }
    if (flags & 0x02) {
        if (v == 1) {
            p = block(113, p, 2) + 48;
        } else {
            // In this form the block is 18 record bytes, 2 head bytes and four single floats,
            // which are spread over separate DAT places instead of lying side by side.
            at(113, p, F_BYTES, 2);
            at(115, p + 2, F_FLT);
            at(127, p + 6, F_FLT);
            at(139, p + 10, F_FLT);
            at(175, p + 14, F_FLT);
            p += 18;
        }
        len += 2 + (v < 2 ? 48 : 16);
    }
    if (flags & 0x04) {
        // The five extra floats follow the 48 bytes of the 3 and 9 floats, and land at 179 + 3 +
        // 64 = 246, right after the DAT block. Example: v = 2 with all three flags gives 51 + 66 +
        // 18 + 87 = 222.
        const size_t q = block(179, p, 3);
        at(246, q + 48, F_FLT, 5);
        len += 3 + (v > 1 ? 16 : 0) + 68;
    }
    return ok ? static_cast<int>(len) : T01_READ_REFUSED;
}

// Fills a cleared record 33; DAT length or refused.
int fill_rec33(const Record& rec, uint8_t* d, size_t size, uint8_t remap)
{
    const uint8_t s = rec.data[3];
    const size_t L = rec.length;
    const size_t P = rec.payload_end();
    d[0] = s;
    // For sub-types with one map and a known length: the length is returned only if every field
    // was there.
    auto layout = [&](std::span<const FieldMap> f, size_t len) {
        return walk_whole(rec, d, size, f) ? static_cast<int>(len) : T01_READ_REFUSED;
    };
    switch (s) {
    case 1: {
        if (!walk_whole(rec, d, size, kRec33Sub1)) return T01_READ_REFUSED;
        const t01_view v = rec.view();
        // Each optional float shifts what follows in the record, but not in the image. The closing
        // U2 is therefore at record byte 20, 24 or 28 and always goes to DAT 25, and the length is
        // 31 in each case.
        FieldCursor c{v, 20};
        bool ok = true;
        if (d[3] & 0x04) ok = ok && c.field(d, size, dat_field(17, 0, F_FLT));
        if (d[3] & 0x08) ok = ok && c.field(d, size, dat_field(21, 0, F_FLT));
        ok = ok && c.field(d, size, dat_field(25, 0, F_U2));
        return ok ? 31 : T01_READ_REFUSED;
    }
    case 2: return layout(kRec33Sub2, 34);
    case 3: {
        // There is no count byte: the number of triples follows from the payload. Each triple is
        // split over three parallel arrays at DAT 2, 84 and 166, so triple 1, at record bytes 7 to
        // 9, goes to DAT 3, 85 and 167.
        size_t n = std::min(P > 4 ? (P - 4) / 3 : 0, static_cast<size_t>(DAT_REC33_SUB3_MAX));
        d[1] = static_cast<uint8_t>(n);
        for (size_t k = 0; k < n; ++k) {
            uint8_t first = rec.data[4 + 3 * k];
            d[2 + k] = remap && first == 5 ? 7 : first;
            d[84 + k] = rec.data[5 + 3 * k];
            d[166 + k] = rec.data[6 + 3 * k];
        }
        return static_cast<int>(5 + 3 * n);
    }
    case 4: return layout(kRec33Sub4, 65);
    case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: {
        // As many whole doubles as the payload holds.
        size_t k = P > 4 ? (P - 4) / 8 : 0;
        // The stored count is derived from the payload, so the map built from it cannot run past
        // the end.
        d[1] = static_cast<uint8_t>(k);
        const FieldMap f = dat_field(2, 4, F_DBL, static_cast<uint8_t>(k));
        walk_whole(rec, d, size, {&f, 1});
        return static_cast<int>(L - 2);
    }
    case 13: {
        if (!walk_whole(rec, d, size, std::array<FieldMap, 1>{{dat_field(2, 5, F_U2)}})) return T01_READ_REFUSED;
        size_t n = clamp_count(rec.data[4], kRec33Sub13Max, P, 7, 16);
        d[1] = static_cast<uint8_t>(n);
        for (size_t m = 0; m < n; ++m) {
            // Entries are 16 bytes in both forms, a U4 and six U2, so one offset serves the record
            // and the image.
            const auto at = static_cast<uint16_t>(16 * m);
            const FieldMap entry[] = {dat_field(4 + at, 7 + at, F_U4), dat_field(8 + at, 11 + at, F_U2, 6)};
            walk_whole(rec, d, size, entry);
        }
        return static_cast<int>(8 + 16 * n);
    }
    case 14: return layout(kRec33Sub14, 97);
    case 15: return layout(kRec33Sub15, 110);
    case 16: {
        // The three head bytes are read directly, without a cursor's bounds check, so the payload
        // must reach past byte 6.
        if (P < 7) return T01_READ_REFUSED;
        d[1] = rec.data[4];
        uint8_t m = d[2] = rec.data[5];
        d[3] = rec.data[6];
        // Three cases by m: up to 8 the doubles are decoded and the length follows the clamped
        // count; from 9 to 17 they are decoded but the length follows the record; above 17 nothing
        // is decoded and the count stays as read.
        if (m <= 17) {
            size_t n = clamp_count(d[3], kRec33Sub16Max, P, 7, 8);
            d[3] = static_cast<uint8_t>(n);
            const FieldMap f = dat_field(4, 7, F_DBL, static_cast<uint8_t>(n));
            walk_whole(rec, d, size, {&f, 1});
            if (m <= 8) return static_cast<int>(8 + 8 * n);
        }
        return static_cast<int>(L - 2);  // the DAT file then takes the bytes as they stand
    }
    case 17: {
        if (!walk_whole(rec, d, size, kRec33Head) || P < 13) return T01_READ_REFUSED;
        size_t n = clamp_count(rec.data[12], kRec33Sub17Max, P, 13, 18);
        d[9] = static_cast<uint8_t>(n);
        const t01_view v = rec.view();
        FieldCursor c{v, 13};
        for (size_t m = 0; m < n; ++m) {
            // An entry is 18 bytes in the record but 20 in the image, where the floats start 4
            // bytes in. The cursor keeps the packed record position while m gives the DAT place.
            c.field(d, size, dat_field(10 + 20 * m, 0, F_U2));
            c.field(d, size, dat_field(14 + 20 * m, 0, F_FLT, 4));
        }
        bool flag = d[8] & 0x80;
        if (flag) {
            // The cursor now stands after the last stored entry, so the trailing bytes are what
            // remains from there, at most the 4 that fit between 510 and 514.
            size_t extra = std::min<size_t>(c.remaining(), 4);
            c.field(d, size, dat_field(510, 0, F_BYTES, static_cast<uint8_t>(extra)));
        }
        return static_cast<int>(14 + 18 * n + (flag ? 1 : 0));
    }
    case 18: {
        if (!walk_whole(rec, d, size, std::array<FieldMap, 2>{{dat_field(1, 4, F_U2), dat_field(3, 6, F_U4)}}) || P < 11)
            return T01_READ_REFUSED;
        // Packed entries of 2 + 12 bytes widen to 16 in the image: entry 1 is read from record
        // byte 25 and stored with its U2 at 24 and its floats at 28.
        size_t n = clamp_count(rec.data[10], kRec33Sub18Max, P, 11, 14);
        d[7] = static_cast<uint8_t>(n);
        const t01_view v = rec.view();
        FieldCursor c{v, 11};
        for (size_t k = 0; k < n; ++k) {
            c.field(d, size, dat_field(8 + 16 * k, 0, F_U2));
            c.field(d, size, dat_field(12 + 16 * k, 0, F_FLT, 3));
        }
        return static_cast<int>(12 + 14 * n);
    }
    case 19:
        if (!walk_whole(rec, d, size, kRec33Sub19)) return T01_READ_REFUSED;
        // A payload that stops before byte 124 is still accepted: its tail fields stay zero, and
        // the length is the same.
        if (P >= 124 && !walk_whole(rec, d, size, kRec33Sub19Tail)) return T01_READ_REFUSED;
        return 125;
    case 20: return layout(kRec33Sub20, 33);
    case 21: return rec33_sub21(rec, d, size);
    case 22: {
        // The mirror step works on the fields just read, so it comes after the layout. It also
        // runs after a refusal, where it touches only the caller's temporary image, which is then
        // dropped.
        int len = layout(kRec33Sub22, 89);
        dat_rec33_mirror_covariance(d, 22);
        return len;
    }
    case 23: {
        int len = layout(kRec33Sub23, 127);
        dat_rec33_mirror_covariance(d, 23);
        return len;
    }
    case 25: return layout(kRec33Sub25, L - 2);
    case 26: return layout(kRec33Sub26, L - 2);
    case 27: return layout(kRec33Sub27, 106);
    default:
        // Raw form: the payload after the sub-type as it stands, the sub-type at 249.
        std::memcpy(d + 1, rec.data + 4, P - 4);  // at most 248 bytes: the length is one byte
        // Sub-type 0 marks the raw form. The real one goes to 249, the first byte after the
        // longest payload (1 + 248), so the data cannot overwrite it.
        d[0] = 0;
        d[249] = s;
        return static_cast<int>(L - 2);
    }
}

// ---- records 98 and 99 --------------------------------------------------

constexpr size_t kRec98Data = 511;   // data bytes of the DAT file's record 98
constexpr size_t kRec99Data = 4095;  // data bytes of the DAT file's record 99

}  // namespace

// Fills a caller's structure without a DAT header. Success returns the record's byte 1, not the
// DAT length that readRec28Buffer returns; 0 and a refusal pass through unchanged.
int readRec28BufferContent(const t01_record_buf_t* record, dat_rec28_t* out, uint8_t remap_compass_old_to_icd)
{
    Record rec;
    if (!out) return 0;
    if (!open_record(record, RecordLength::Head, &rec)) return T01_READ_REFUSED;
    int len = fill_rec28(rec, out->body, remap_compass_old_to_icd);
    return len > 0 ? rec.data[1] : len;
}

int readRec28Buffer(const t01_record_buf_t* record, t01_expand_t* state, uint8_t remap_compass_old_to_icd)
{
    auto* dat = dat_slot<dat_rec28_t>(state, dat_slot_of(28));
    if (!dat) return 0;
    Record rec;
    if (!open_record(record, RecordLength::Head, &rec)) return T01_READ_REFUSED;
    int len = fill_rec28(rec, dat->body, remap_compass_old_to_icd);
    // The header is written only for a stored record; a skipped or refused one leaves the slot's
    // content as it was.
    if (len > 0) set_dat_header(state, 28, static_cast<unsigned>(len), 0);
    return len;
}

int readRec30Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    auto* dat = dat_slot<dat_rec30_t>(state, dat_slot_of(30));
    if (!dat) return 0;
    Record rec;
    if (!open_record(record, RecordLength::Head, &rec)) return T01_READ_REFUSED;
    uint8_t s = rec.data[3];
    // Decoding into a zeroed temporary makes absent sections read as zero and keeps the slot
    // intact until the whole record has been accepted.
    dat_rec30_t tmp{};
    int len;
    switch (s) {
    case 0:
        std::memcpy(tmp.body, rec.data + 4, rec.payload_end() - 4);
        len = static_cast<uint8_t>(rec.length - 3);
        break;
    case 1: case 2: case 3: len = read_sections(rec, tmp.body, sizeof tmp.body, dat_rec30_sections(s)); break;
    default: return 0;
    }
    if (len <= 0) return len;
    *dat = tmp;
    set_dat_header(state, 30, static_cast<unsigned>(len), s);
    return len;
}

int readRec31BufferContent(const t01_record_buf_t* record, dat_rec31_t* out)
{
    Record rec;
    if (!out) return 0;
    if (!open_record(record, RecordLength::Head, &rec)) return T01_READ_REFUSED;
    dat_rec31_t tmp{};
    auto* d = reinterpret_cast<uint8_t*>(&tmp);
    constexpr FieldMap kHead[] = {dat_field(0, 3, F_U2), dat_field(2, 5, F_BYTES)};
    // The payload check covers byte 6, the data count, which is read directly on the next line.
    if (!walk_whole(rec, d, sizeof tmp, kHead) || rec.payload_end() < 7) return T01_READ_REFUSED;
    // With entries of one byte this bounds the data by the buffer and the payload: a count of 40
    // with a payload ending at 27 stores 20 bytes and returns 28.
    size_t n = clamp_count(rec.data[6], sizeof tmp.data, rec.payload_end(), 7, 1);
    tmp.length = static_cast<uint8_t>(n);
    std::memcpy(tmp.data, rec.data + 7, n);
    *out = tmp;
    return static_cast<int>(n + 8);
}

int readRec31Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    return read_to_slot<dat_rec31_t>(state, 31, [&](dat_rec31_t* out) {
        return readRec31BufferContent(record, out);
    });
}

int readRec32BufferContent(const t01_record_buf_t* record, dat_rec32_t* out)
{
    Record rec;
    if (!out) return 0;
    if (!open_record(record, RecordLength::Head, &rec)) return T01_READ_REFUSED;
    uint8_t s = rec.data[3];
    // Starts from the caller's contents, so bytes outside the sub-type's map survive from before,
    // unlike the zeroed start for records 31 and 33.
    dat_rec32_t tmp = *out;
    tmp.body[0] = s;
    bool ok;
    const int len = dat_rec32_length(s);
    switch (s) {
    case 2: {
        // The DAT file's form: U2, U4 and 60 bytes; what the record lacks of them is zero.
        uint8_t padded[10 + 60 + 3] = {};
        // At most 70 bytes are copied, the 10 before the byte run and its 60. A payload ending at
        // 50 leaves the last 20 zero, and the walk then succeeds on the padded copy.
        std::memcpy(padded, rec.data, std::min(rec.payload_end(), sizeof padded - 3));
        ok = walk_whole(Record{padded, sizeof padded}, tmp.body, sizeof tmp.body, kRec32Sub2);
        break;
    }
    case 3: ok = walk_whole(rec, tmp.body, sizeof tmp.body, kRec32Sub3); break;
    case 4: ok = walk_whole(rec, tmp.body, sizeof tmp.body, kRec32Sub4); break;
    case 5: ok = walk_whole(rec, tmp.body, sizeof tmp.body, kRec32Sub5); break;
    case 6: ok = walk_whole(rec, tmp.body, sizeof tmp.body, kRec32Sub6); break;
    default: return 0;
    }
    if (!ok) return T01_READ_REFUSED;
    *out = tmp;
    return len;
}

int readRec32Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    return read_to_slot<dat_rec32_t>(state, 32, [&](dat_rec32_t* out) {
        return readRec32BufferContent(record, out);
    });
}

int readRec33BufferContent(const t01_record_buf_t* record, dat_rec33_t* out, uint8_t remap_compass_old_to_icd)
{
    Record rec;
    if (!out) return 0;
    if (!open_record(record, RecordLength::Head, &rec)) return T01_READ_REFUSED;
    // fill_rec33 writes only the fields and entries that are present and relies on zeros
    // elsewhere, so this must be a cleared image and not a copy of out.
    dat_rec33_t tmp{};
    int len = fill_rec33(rec, tmp.body, sizeof tmp.body, remap_compass_old_to_icd);
    if (len > 0) *out = tmp;
    return len;
}

int readRec33Buffer(const t01_record_buf_t* record, t01_expand_t* state, uint8_t remap_compass_old_to_icd)
{
    return read_to_slot<dat_rec33_t>(state, 33, [&](dat_rec33_t* out) {
        return readRec33BufferContent(record, out, remap_compass_old_to_icd);
    });
}

// Record 34: entries of 12 (sub-type 1) or 25 bytes (sub-type 2) after a U2
// and a count; other sub-types as they stand. The 16-bit DAT length follows
// the entries stored.
int readRec34Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    auto* dat = dat_slot<dat_rec34_t>(state, dat_slot_of(34));
    if (!dat) return 0;
    Record rec;
    // With the 16-bit length the sub-type is at byte 4, one later than in the records with a
    // one-byte length, hence the minimum of 5.
    if (!open_record(record, RecordLength::Head16, &rec) || rec.payload_end() < 5) return T01_READ_REFUSED;
    const size_t P = rec.payload_end();
    uint8_t s = rec.data[4];
    uint8_t* d = dat->body;
    size_t len;
    if (s == 1 || s == 2) {
        // This reader fills the slot in place, so each refusal has to come before the memset
        // below.
        if (P < 8) return T01_READ_REFUSED;
        const size_t entry = s == 1 ? 12 : 25;
        const size_t cap = s == 1 ? 104 : 50;
        size_t n = clamp_count(rec.data[7], cap, P, 8, entry);
        std::memset(dat, 0, sizeof *dat);
        d[0] = s;
        const t01_view v = rec.view();
        FieldCursor c{v, 5};
        c.field(d, sizeof dat->body, dat_field(1, 0, F_U2));
        d[3] = static_cast<uint8_t>(n);
        // Steps over the count byte at 7, which was already read and may have been lowered by the
        // clamp.
        c.pos = 8;
        for (size_t i = 0; i < n; ++i) {
            // Entries have the same size on both sides: 8 + 4 = 12 bytes, or 8 + 16 + 1 = 25.
            // Entry i moves from record byte 8 + entry · i to DAT 4 + entry · i.
            c.field(d, sizeof dat->body, dat_field(4 + entry * i, 0, F_DBL));
            c.field(d, sizeof dat->body, dat_field(12 + entry * i, 0, F_FLT, s == 1 ? 1 : 4));
            if (s == 2) c.field(d, sizeof dat->body, dat_field(28 + entry * i, 0, F_BYTES));
        }
        len = 8 + entry * n;
    } else {
        // One body byte is kept for the sub-type; data beyond the room is cut, and the length
        // counts only what was stored.
        size_t n = std::min(P - 5, sizeof dat->body - 1);
        std::memset(dat, 0, sizeof *dat);
        d[0] = s;
        std::memcpy(d + 1, rec.data + 5, n);
        len = 5 + n;
    }
    // The third header byte carries the length's high part: 104 entries of 12 bytes give 8 + 1248
    // = 1256, so it is 4.
    set_dat_header(state, 34, static_cast<unsigned>(len), static_cast<uint8_t>(len >> 8));
    return static_cast<int>(len);
}

// Decodes nothing and writes no slot: the result is just the record's byte 1, or 0 for a null
// record.
int readRec90Buffer(const t01_record_buf_t* record) { return record ? record->buf[1] : 0; }

// Record 98: flags, U2, U4 time, a byte present when the flags have bit 7,
// then the data to the end of the payload (at most 511 bytes are kept).
int readRec98Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    auto* dat = dat_slot<dat_rec98_t>(state, dat_slot_of(98));
    if (!dat) return 0;
    Record rec;
    if (!open_record(record, RecordLength::Head16, &rec)) return T01_READ_REFUSED;
    dat_rec98_t tmp{};
    auto* d = reinterpret_cast<uint8_t*>(&tmp);
    if (!walk_whole(rec, d, sizeof tmp, kDataHead)) return T01_READ_REFUSED;
    bool extra = tmp.flags & 0x80;
    size_t start = extra ? 12 : 11;
    // Needed before the subtraction below, which is unsigned and would wrap; it also covers the
    // read of the extra byte at 11.
    if (rec.payload_end() < start) return T01_READ_REFUSED;
    if (extra) tmp.extra = rec.data[11];
    size_t n = std::min(rec.payload_end() - start, kRec98Data);
    std::memcpy(tmp.data, rec.data + start, n);
    // Example: flags 0x80 and a payload ending at 20 give start 12, 8 data bytes and a length of 4
    // + 8 + 8 = 20.
    size_t len = 4 + (extra ? 8 : 7) + n;
    *dat = tmp;
    set_dat_header(state, 98, static_cast<unsigned>(len), static_cast<uint8_t>(len >> 8));
    return static_cast<int>(len);
}

// Record 99: compression byte, U2, U4 time, then the body: inflated with zlib
// when the compression byte is 1, else as it stands (at most 4,095 bytes).
int readRec99Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    auto* dat = dat_slot<dat_rec99_t>(state, dat_slot_of(99));
    if (!dat) return 0;
    Record rec;
    if (!open_record(record, RecordLength::Head16, &rec) || rec.payload_end() < 11) return T01_READ_REFUSED;
    uint8_t head[7] = {};
    if (!walk_whole(rec, head, sizeof head, kDataHead)) return T01_READ_REFUSED;
    const uint8_t* body = rec.data + 11;
    size_t body_len = rec.payload_end() - 11;
    // The body is expanded here first, so a failed inflation leaves the slot untouched.
    std::array<uint8_t, kRec99Data> data;
    size_t n;
    if (head[0] == 1) {
        // Capacity on entry, inflated size on return. A body that inflates to more than this makes
        // uncompress fail, so the record is refused, whereas an uncompressed body that is too long
        // is cut.
        uLongf out_len = kRec99Data;
        if (uncompress(data.data(), &out_len, body, static_cast<uLong>(body_len)) != Z_OK) return T01_READ_REFUSED;
        n = out_len;
    } else {
        n = std::min(body_len, kRec99Data);
        std::memcpy(data.data(), body, n);
    }
    std::memset(dat, 0, sizeof *dat);
    // The seven head bytes go to the start of the slot as one run, in the order the map gave them:
    // byte, U2, U4.
    std::memcpy(dat, head, sizeof head);
    std::memcpy(dat->data, data.data(), n);
    size_t len = 11 + n;
    set_dat_header(state, 99, static_cast<unsigned>(len), static_cast<uint8_t>(len >> 8));
    return static_cast<int>(len);
}
