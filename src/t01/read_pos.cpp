// Readers of the position records 11 and 29 and of the inter-system clock
// block that records 27 and 29 share.
#include <cmath>
#include <cstring>

#include "t01/fields.h"
#include "t01/r29_codec.h"
#include "t01/read_common.h"
#include "t01/record_fields.h"
#include "t01/t01_readers.h"
#include "t01/type_maps.h"

using namespace g17;

namespace {

// Decodes position records from raw bytes into DAT images, scaling stored integers by powers of
// two into doubles and floats. Full reads of record 29, plain or expanded from its compact form
// into a scratch record, go through read_rec29, which walks the fixed tables and then moves one
// cursor over the optional blocks and the satellite list. Record 11 has its own path, and the
// partial reader picks values at set offsets. The callback pointer is shared state: the clock
// narrowing test reports through it and does nothing while it is null.
t01AmbiguousTruncationCallback reportAmbiguousTruncationCallbackFunction = nullptr;


// Fills a record 29 image; returns its DAT length, or 0 when the record
// does not parse. `checks` runs the clock values' narrowing test.
int read_rec29(const t01_record_buf_t* record, dat_rec29_t* rec, bool remap, bool checks = true)
{
    t01_clear(rec, sizeof *rec);
    uint8_t* d = rec->body;
    const t01_view v = record_fields(record);
    d[R29_HEAD_LEN] = 15;
    walk_table<kRec29Head>(v, d, sizeof rec->body);
    if (v.truncated) return 0;
    const uint8_t nlist = d[R29_NLIST];
    // A count above the limit ends the read with the head alone, 4 header bytes plus 15, before
    // nlist can size a copy.
    if (nlist > DAT_REC29_MAX_SV || d[R29_NUSED] > DAT_REC29_MAX_SV) return 4 + 15;

    d[R29_BLOCK_LEN] = 93;
    walk_table<kRec29Fixed>(v, d, sizeof rec->body);
    if (v.truncated) return 0;
    const float s0 = dat_r4(d + 76), s1 = dat_r4(d + 80);
    dat_put_r4(d + R29_SIGMA_RSS, std::sqrt(s1 * s1 + s0 * s0));
    if (checks) {
        testDoubleToFloatTruncation(getDBLScaleNBytes(v, 48, 4, -26, 1), v.data + 48, -26, 1);
        testDoubleToFloatTruncation(getDBLScaleNBytes(v, 52, 4, -17, 1), v.data + 52, -17, 2);
    }

    FieldCursor c{v, kRec29FixedEnd};
    const uint8_t solution = d[R29_SOLUTION];
    const uint8_t flags = d[R29_FLAGS];
    // The optional blocks come in a fixed order, so each must move the cursor exactly past itself
    // or the list is misread. The DAT length byte counts itself: 6 data bytes here give 7.
    if (solution >= 3 && solution <= 6) {
        c.skip(1);
        d[109] = c.u1();
        dat_put_r4(d + 110, static_cast<float>(c.scaled(2, -6, false)));
        d[114] = c.u1();
        d[R29_OPT_LEN] = 7;
    }
    if (flags & 0x02) {
        const uint8_t L = c.u1();
        for (int id = 3; id <= 4; ++id) {
            // The start is kept because the read moves the cursor, while the narrowing test needs
            // the four raw bytes.
            const size_t at = c.pos;
            const double value = c.scaled(4, -16, true);
            dat_put_r4(d + (id == 3 ? 134 : 138), static_cast<float>(value));
            if (c.ok() && checks) testDoubleToFloatTruncation(value, v.data + at, -16, id);
        }
        // A length of 9 covers the length byte and two 4-byte values, so no further byte is read.
        d[142] = L != 9 ? c.u1() : 0;
        d[R29_CLK_LEN] = 10;
    }
    if (flags & 0x10) {
        if (!readInterSystemClockOffsets_R00_to_DAT(v.data, v.size, &c.pos, d + R29_ISC)) return 0;
    }
    c.skip(1);
    // The copy below uses a raw pointer, so the room for all 3-byte entries has to be proved
    // first.
    if (!c.has(3u * nlist)) return 0;
    // The list is there whole: copied as it is, then remapped.
    t01_copy(d + R29_LIST, c.data + c.pos, 3u * nlist);
    c.skip(3u * nlist);
    if (remap) {
        for (int k = 0; k < nlist; ++k) {
            uint8_t* e = d + R29_LIST + 3 * k;
            if (e[1] == 5) {
                e[0] = map_old_compass_svid_to_ICD(e[0]);
                e[1] = 7;
            }
        }
    }
    d[R29_LIST_LEN] = static_cast<uint8_t>(3 * nlist + 1);
    if (!c.ok()) return 0;
    return r29_dat_length(rec);
}

}  // namespace

// Reads the block at *pos and moves *pos past what it consumed, even when it returns false. With
// the maximum of 7 entries it writes up to block + 66, so the caller must provide 67 bytes.
bool readInterSystemClockOffsets_R00_to_DAT(const uint8_t* data, size_t size, size_t* pos, uint8_t* block)
{
    const t01_view v = t01_make_view(data, size);
    FieldCursor c{v, *pos};
    c.skip(1);
    const uint8_t b = c.u1();
    // For b = 0x21, n is 2 and block[1] is 1; block[0] becomes 3 + 18 = 21, and the values land at
    // 11 and 19.
    const int n = (b >> 4) & 0x07;
    block[1] = b & 0x0F;
    block[2] = static_cast<uint8_t>(n);
    block[0] = static_cast<uint8_t>(3 + 9 * n);
    for (int e = 0; e < n; ++e) {
        const uint8_t code = c.u1();
        const int width = (code >> 4) & 0x07;
        block[3 + e] = code & 0x0F;
        // The width, 0 to 7 bytes, comes from the entry's own code byte; width 0 consumes nothing
        // and stores 0.0.
        dat_put_r8(block + 11 + 8 * e, width ? c.scaled(width, -28, true) : 0.0);
    }
    *pos = c.pos;
    return c.ok();
}

int readRec11Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    auto* rec = cleared_slot<dat_rec11_t>(state, SLOT_REC11);
    if (!rec) return 0;
    auto* d = reinterpret_cast<uint8_t*>(rec);
    const t01_view v = record_fields(record);
    walk_table<kRec11>(v, d, sizeof *rec);
    const size_t n = d[77];
    // Offsets in the record use the full n, the image uses kept. With n = 40 the lists start at 43
    // and 83 and the fine bytes at 123, yet 32 of each are stored and the DAT length is 146.
    if (v.truncated || 43 + 2 * n > v.size) return 0;
    // Two satellite lists of n bytes; at most 32 places of each are kept.
    const size_t kept = n < kRec11MaxSv ? n : kRec11MaxSv;
    rec->nsv = static_cast<uint8_t>(kept);
    getString(rec->pairs, v, 43, static_cast<uint8_t>(kept));
    getString(rec->pairs + kept, v, 43 + n, static_cast<uint8_t>(kept));
    // Fine latitude and longitude bytes follow the lists when the record has them.
    if (45 + 2 * n <= v.size) {
        // These are signed corrections added to the coarse values, so the table walk must come
        // first.
        rec->latitude += getDBLScaleNBytes(v, 43 + 2 * n, 1, -39, 1);
        rec->longitude += getDBLScaleNBytes(v, 44 + 2 * n, 1, -38, 1);
    }
    const int length = static_cast<int>(82 + 2 * kept);
    set_dat_header(state, 11, length, 0);
    return length;
}

int readRec29Buffer(const t01_record_buf_t* record, t01_expand_t* state, uint8_t remapCompass)
{
    auto* rec = dat_slot<dat_rec29_t>(state, SLOT_REC29);
    if (!rec || !dat_header(state)) return 0;
    const int length = read_rec29(record, rec, remapCompass != 0);
    // The header is written only after a successful read; its third byte carries the length above
    // 255, so 300 gives 1.
    if (length) set_dat_header(state, 29, length, length >> 8);
    return length;
}

int readRec29BufferContent(const t01_record_buf_t* record, dat_rec29_t* rec)
{
    // No header is set and no satellite is remapped, but the narrowing test still runs.
    return rec ? read_rec29(record, rec, false) : 0;
}

int t01_expand_r29_record(t01_r29_state_t* state, const uint8_t* compact, size_t compactRoom, dat_rec29_t* rec,
                          t01_record_buf_t* scratch, uint8_t* status)
{
    uint16_t length = 0;
    if (t01_expand_r29(state, compact, compactRoom, scratch->buf, sizeof scratch->buf, &length, status)) return *status;
    scratch->count = length;
    // The narrowing test is off here, so expansion never calls the callback.
    if (!read_rec29(scratch, rec, false, false)) {
        *status = R29_TRUNCATED;
        return *status;
    }
    // The inter-system clock block stays empty in this form.
    std::memset(rec->body + R29_ISC, 0, R29_LIST_LEN - R29_ISC);
    return *status;
}

int readRec29BufferPartial(const t01_record_buf_t* record, t01_r29_partial_t* out)
{
    const t01_view v = record_fields(record);
    t01_r29_partial_t p{};
    p.latitude = getDBLScaleNBytes(v, 20, 6, -40, 1);
    p.longitude = getDBLScaleNBytes(v, 26, 6, -39, 1);
    p.height = getDBLScaleNBytes(v, 32, 4, -12, 1);
    for (int i = 0; i < 3; ++i) p.velocity[i] = getDBLScaleNBytes(v, 36 + 4 * i, 4, -21, 1);
    p.sigma[0] = static_cast<float>(getDBLScaleNBytes(v, 56, 2, -4, 0));
    p.sigma[1] = static_cast<float>(getDBLScaleNBytes(v, 58, 2, -4, 0));
    p.sigmaRss = std::sqrt(p.sigma[0] * p.sigma[0] + p.sigma[1] * p.sigma[1]);
    p.f62 = static_cast<float>(getDBLScaleNBytes(v, 62, 2, -11, 0));
    p.f64 = static_cast<float>(getDBLScaleNBytes(v, 64, 2, -11, 0));
    p.f66 = static_cast<float>(getDBLScaleNBytes(v, 66, 2, -11, 0));
    const double f70 = getDBLScaleNBytes(v, 70, 2, -11, 0);
    p.f70Squared = static_cast<float>(f70 * f70);
    p.timeMs = getWord(v, 7, 4);
    p.week = static_cast<uint16_t>(getWord(v, 5, 2));
    p.solutionType = getByte(v, 17);
    p.b18 = getByte(v, 18);
    p.b16 = getByte(v, 16);
    p.satsUsed = getByte(v, 13);
    p.listCount = getByte(v, 12);
    // Checked once after all reads; on truncation the caller's struct is left untouched.
    if (v.truncated) return 0;
    *out = p;
    return 1;
}

void setAmbiguousTruncationCallbackFunction(t01AmbiguousTruncationCallback callback)
{
    reportAmbiguousTruncationCallbackFunction = callback;
}

void testDoubleToFloatTruncation(double value, const uint8_t* stored, int k, int fieldId)
{
    // Encodes the narrowed value back to four bytes and reports how many differ from those stored.
    // With k = -16, stored 16777217 narrows to 16777216, as a float holds 24 significant bits, so
    // one byte differs. Values that fit a float exactly are not reported.
    if (!reportAmbiguousTruncationCallbackFunction) return;
    const float narrowed = static_cast<float>(value);
    if (static_cast<double>(narrowed) == value) return;
    t01_record_buf_t buf{};
    io_put_dbl_long(&buf, narrowed, -k);
    int differing = 0;
    for (int i = 0; i < 4; ++i) differing += buf.buf[i] != stored[i];
    reportAmbiguousTruncationCallbackFunction(value, differing, fieldId);
}
