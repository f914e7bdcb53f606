/*
 * Rebuilds fixed-layout images of DAT records 27 and 29 from their packed file form, works out the
 * file length of such an image, and compares an image with its twin that went through record 35.
 * The file omits optional parts, so the readers take bytes in order through one ByteReader and let
 * flag and count bytes already copied into the image decide what comes next. The length functions
 * repeat those decisions on a finished image, so a change to the layout must be made in both. The
 * comparisons stop at the first difference and name it.
 */
#include "common/dat_carried.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "t01/bytes.h"
#include "t01/dat_access.h"

namespace g17test {

using namespace g17;

namespace {

// Clamps the stored count to ISC_MAX, so loops and memcmp calls that use it stay within the
// block's entries. The count byte itself is left as it is.
int isc_count(const uint8_t* isc) { return std::min<int>(isc[ISC_COUNT], ISC_MAX); }

// Reads an inter-system clock block of the file into its in-memory form.
bool read_isc(ByteReader& in, uint8_t* isc)
{
    if (!in.has(3)) return false;
    isc[ISC_LEN] = in.u8();
    isc[ISC_REF] = in.u8();
    isc[ISC_COUNT] = in.u8();
    for (int e = 0; e < isc_count(isc); ++e) {
        if (!in.has(9)) return false;
        // The file interleaves one system byte with its eight offset bytes, nine per entry. The
        // image keeps the system bytes together and the offsets together, so entry e goes to two
        // separate places.
        isc[ISC_SYSTEM + e] = in.u8();
        std::memcpy(isc + ISC_OFFSET + 8 * e, in.take(8), 8);
    }
    return true;
}

// Copies the next n bytes into the image, or returns false and leaves the image alone when the
// reader has no pointer to give. Callers chain it with && behind a flag test, so an absent field
// consumes nothing.
bool copy(ByteReader& in, uint8_t* to, size_t n)
{
    const uint8_t* p = in.take(n);
    if (p) std::memcpy(to, p, n);
    return p != nullptr;
}

::testing::AssertionResult differs(const std::string& what) { return ::testing::AssertionFailure() << what << " differs"; }

// The tolerance is relative to the larger magnitude: near 1.0 it allows 2e-7, a little more than
// one float step. The <= lets two zeros match, and a NaN on either side fails.
bool float_near(float a, float b) { return std::fabs(a - b) <= 2e-7f * std::max(std::fabs(a), std::fabs(b)); }

}  // namespace

bool dat_rec27_from_file(const std::vector<uint8_t>& record, dat_rec27_t* out)
{
    // Fields the file leaves out must read as zero in the image, because the code below writes
    // only the parts that are present.
    std::memset(out, 0, sizeof *out);
    ByteReader in(record.data(), record.size());
    uint8_t* d = out->body;
    // The four header bytes are skipped and not stored, so offsets in the image count from the
    // first byte after the header.
    if (!in.take(4) || !copy(in, d, 17)) return false;
    const uint8_t flags = d[R27_FLAGS];
    if ((flags & 0x02) && !copy(in, d + R27_DRIFT, 4)) return false;
    if ((flags & 0x10) && !copy(in, d + R27_EXTRA, 1)) return false;
    if ((flags & 0x20) && !read_isc(in, d + R27_ISC)) return false;
    // Checked before the loop, since the count comes from the file and indexes the satellite
    // entries of a fixed-size image.
    if (d[R27_NSV] > DAT_REC27_MAX_SV) return false;
    for (int s = 0; s < d[R27_NSV]; ++s) {
        uint8_t* sv = r27_sv(out, s);
        if (!copy(in, sv, 2) || !in.has(1)) return false;
        const uint8_t packed = in.u8();
        // One file byte becomes two image bytes: the low six bits and the top two. For example
        // 0x45 gives type 5 and antenna 1.
        sv[R27S_TYPE] = packed & 0x3F;
        sv[R27S_ANT] = packed >> 6;
        if (!copy(in, sv + R27S_FREQ, 7)) return false;
        if ((sv[R27S_FLAGS] & 0x80) && !copy(in, sv + R27S_FLAGS2, 1)) return false;
        // The second flag byte counts only if the line above has read it, so the 0x80 test is
        // repeated here. The order of the two lines matters.
        if ((sv[R27S_FLAGS] & 0x80) && (sv[R27S_FLAGS2] & 0x01) && !copy(in, sv + R27S_EXT, 3)) return false;
        if (sv[R27S_NMEAS] > DAT_REC27_MAX_MEAS) return false;
        for (int m = 0; m < sv[R27S_NMEAS]; ++m) {
            uint8_t* mb = r27_meas(sv, m);
            if (!copy(in, mb, 27)) return false;
            if ((mb[R27M_FLAGS1] & 0x80) && !copy(in, mb + R27M_FLAGS2, 1)) return false;
            if ((mb[R27M_FLAGS1] & 0x80) && (mb[R27M_FLAGS2] & 0x80) && !copy(in, mb + R27M_FLAGS3, 1)) return false;
        }
    }
    // Bytes left over mean that the flags and counts do not describe the record, so that fails
    // just as a short record does.
    return in.remaining() == 0;
}

bool dat_rec29_from_file(const std::vector<uint8_t>& record, dat_rec29_t* out)
{
    std::memset(out, 0, sizeof *out);
    ByteReader in(record.data(), record.size());
    uint8_t* d = out->body;
    if (!in.take(4) || !copy(in, d, 108)) return false;
    const uint8_t kind = d[R29_SOLUTION], flags = d[R29_FLAGS];
    if (kind >= 3 && kind <= 6) {
        if (!copy(in, d + R29_OPT_LEN, 7)) return false;
        const uint8_t f2 = d[R29_OPT_F2];
        // The three optional parts have fixed places in the image but are packed in the file. With
        // f2 equal to 4, the four bytes right after the seven-byte block go to 129, and 115 to 128
        // stay zero.
        if ((f2 & 1) && !copy(in, d + 115, 2)) return false;
        if ((f2 & 2) && !copy(in, d + 117, 12)) return false;
        if ((f2 & 4) && !copy(in, d + 129, 4)) return false;
    }
    if (flags & 0x02) {
        if (!copy(in, d + R29_CLK_LEN, 10)) return false;
        if ((d[142] & 1) && !copy(in, d + 143, 4)) return false;
    }
    if ((flags & 0x10) && !read_isc(in, d + R29_ISC)) return false;
    // The number of entries comes from the fixed part read earlier. The byte read here precedes
    // the list, whose entries take three bytes each.
    if (d[R29_NLIST] > DAT_REC29_MAX_SV || !copy(in, d + R29_LIST_LEN, 1)) return false;
    return copy(in, d + R29_LIST, 3u * d[R29_NLIST]) && in.remaining() == 0;
}

// Adds up the same optional parts that dat_rec27_from_file reads, so an image it accepted gives
// back the size of its record. With flags 0x30, one clock system, and one satellite holding one
// block without extra flag bytes, the sum is 4 + 17 + 1 + 12 + 10 + 27 = 71.
int dat_file_length27(const dat_rec27_t& rec)
{
    const uint8_t* d = rec.body;
    const uint8_t flags = d[R27_FLAGS];
    int n = 4 + 17 + ((flags & 0x02) ? 4 : 0) + ((flags & 0x10) ? 1 : 0);
    if (flags & 0x20) n += 3 + 9 * isc_count(d + R27_ISC);
    for (int s = 0; s < d[R27_NSV]; ++s) {
        const uint8_t* sv = r27_sv(&rec, s);
        n += 10 + ((sv[R27S_FLAGS] & 0x80) ? 1 + ((sv[R27S_FLAGS2] & 1) ? 3 : 0) : 0);
        for (int m = 0; m < sv[R27S_NMEAS]; ++m) {
            const uint8_t* mb = r27_meas(sv, m);
            n += 27 + ((mb[R27M_FLAGS1] & 0x80) ? 1 + ((mb[R27M_FLAGS2] & 0x80) ? 1 : 0) : 0);
        }
    }
    return n;
}

// The record 29 counterpart. Solution 3 with f2 zero, flags 0x10, two clock systems and five list
// entries give 112 + 7 + 21 + 1 + 15 = 156.
int dat_file_length29(const dat_rec29_t& rec)
{
    const uint8_t* r = rec.body;
    int n = 4 + 108;
    const uint8_t kind = r[R29_SOLUTION], flags = r[R29_FLAGS], f2 = r[R29_OPT_F2];
    if (kind >= 3 && kind <= 6) n += 7 + ((f2 & 1) ? 2 : 0) + ((f2 & 2) ? 12 : 0) + ((f2 & 4) ? 4 : 0);
    if (flags & 0x02) n += 10 + ((r[142] & 1) ? 4 : 0);
    if (flags & 0x10) n += 3 + 9 * isc_count(r + R29_ISC);
    return n + 1 + 3 * r[R29_NLIST];
}

::testing::AssertionResult same_carried_fields29(const dat_rec29_t& source, const dat_rec29_t& via)
{
    const uint8_t* a = source.body;
    const uint8_t* b = via.body;
    if (dat_u2(b + R29_WEEK) != dat_u2(a + R29_WEEK) || dat_u4(b + R29_TIME) != dat_u4(a + R29_TIME))
        return differs("time");
    if (b[R29_B7] != (a[R29_B7] ? 1 : 0)) return differs("first byte");
    for (size_t at : {R29_NLIST, R29_NUSED, R29_B10, R29_B12, R29_SOLUTION, R29_B14})
        if (b[at] != a[at]) return differs("byte " + std::to_string(at));
    // The twin has 0x14 set whatever the source had, and only bit 0x20 is taken over: source flags
    // 0x32 must come back as 0x34.
    if (b[R29_FLAGS] != (0x14 | (a[R29_FLAGS] & 0x20))) return differs("position flags");
    for (int i = 0; i < 6; ++i)
        if (dat_r8(b + R29_LAT + 8 * i) != dat_r8(a + R29_LAT + 8 * i)) return differs("double " + std::to_string(i));
    for (int i = 0; i < 11; ++i) {
        const float x = dat_r4(a + R29_CLOCK + 4 * i), y = dat_r4(b + R29_CLOCK + 4 * i);
        // The root sum of the dilutions and the squared deviation are computed again.
        const bool recomputed = i == 2 || i == 10;
        if (recomputed ? !float_near(x, y) : x != y) return differs("float " + std::to_string(i));
    }
    const uint8_t kind = a[R29_SOLUTION];
    if (kind >= 3 && kind <= 6 &&
        (b[R29_OPT_FLAGS] != (a[R29_OPT_FLAGS] & 3) || dat_r4(b + R29_OPT_AGE) != dat_r4(a + R29_OPT_AGE) ||
         b[R29_OPT_F2] != 0))
        return differs("correction block");
    // The count means something only when flag 0x10 is set. Without it the twin must hold no clock
    // systems at all.
    const int m = (a[R29_FLAGS] & 0x10) ? isc_count(a + R29_ISC) : 0;
    if (isc_count(b + R29_ISC) != m) return differs("clock-system count");
    if (m && (b[R29_ISC + ISC_REF] != a[R29_ISC + ISC_REF] ||
              std::memcmp(b + R29_ISC + ISC_SYSTEM, a + R29_ISC + ISC_SYSTEM, static_cast<size_t>(m)) != 0 ||
              std::memcmp(b + R29_ISC + ISC_OFFSET, a + R29_ISC + ISC_OFFSET, 8u * static_cast<size_t>(m)) != 0))
        return differs("clock systems");
    // The source's count serves for both lists, because the counts were found equal above.
    if (std::memcmp(b + R29_LIST, a + R29_LIST, 3u * a[R29_NLIST]) != 0) return differs("satellite list");
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_carried_fields27(const dat_rec27_t& source, const dat_rec27_t& via)
{
    const uint8_t* a = source.body;
    const uint8_t* b = via.body;
    if (dat_u2(b + R27_WEEK) != dat_u2(a + R27_WEEK) || dat_r8(b + R27_TIME) != dat_r8(a + R27_TIME) ||
        dat_r4(b + R27_CLOCK) != dat_r4(a + R27_CLOCK))
        return differs("epoch");
    // Bits 0x30 must be set in the twin and only 0x40 follows the source, so 0x62 becomes 0x70.
    if (b[R27_FLAGS] != (0x30 | (a[R27_FLAGS] & 0x40)) || b[R27_EXTRA] != a[R27_EXTRA]) return differs("epoch flags");
    const int m = (a[R27_FLAGS] & 0x20) ? isc_count(a + R27_ISC) : 0;
    if (isc_count(b + R27_ISC) != m ||
        (m && (b[R27_ISC + ISC_REF] != a[R27_ISC + ISC_REF] ||
               std::memcmp(b + R27_ISC + ISC_SYSTEM, a + R27_ISC + ISC_SYSTEM, static_cast<size_t>(m)) != 0 ||
               std::memcmp(b + R27_ISC + ISC_OFFSET, a + R27_ISC + ISC_OFFSET, 8u * static_cast<size_t>(m)) != 0)))
        return differs("clock systems");
    if (r27_nsv(&via) != r27_nsv(&source)) return differs("satellite count");
    for (int s = 0; s < r27_nsv(&source); ++s) {
        const std::string at = "satellite " + std::to_string(s);
        const uint8_t* x = r27_sv(&source, s);
        const uint8_t* y = r27_sv(&via, s);
        // The block count is among these bytes, so the loop over blocks below can use the source's
        // count for both images.
        for (size_t i : {R27S_SV, R27S_TYPE, R27S_ANT, R27S_FREQ, R27S_NMEAS})
            if (y[i] != x[i]) return differs(at + " byte " + std::to_string(i));
        if (dat_u2(y + R27S_ELEV) != dat_u2(x + R27S_ELEV) || dat_u2(y + R27S_AZ) != dat_u2(x + R27S_AZ))
            return differs(at + " direction");
        if (y[R27S_FLAGS] != (x[R27S_FLAGS] & 0x3E)) return differs(at + " flags");
        for (int j = 0; j < r27_nmeas(x); ++j) {
            const std::string bt = at + " block " + std::to_string(j);
            const uint8_t* p = r27_meas(x, j);
            const uint8_t* q = r27_meas(y, j);
            for (size_t i : {R27M_SIGNAL, R27M_TRACK, R27M_SLIP})
                if (q[i] != p[i]) return differs(bt + " byte " + std::to_string(i));
            if (dat_u2(q + R27M_SNR) != dat_u2(p + R27M_SNR) || dat_r8(q + R27M_RANGE) != dat_r8(p + R27M_RANGE) ||
                dat_r8(q + R27M_PHASE) != dat_r8(p + R27M_PHASE))
                return differs(bt + " observables");
            // Doppler steps of 2^-8 Hz in record 35.
            if (std::fabs(dat_r4(q + R27M_DOPPLER) - dat_r4(p + R27M_DOPPLER)) > 1.0f / 512)
                return differs(bt + " Doppler");
            // Bits 0x80 and 0x10 are left out of the comparison. Source flags 0x89 must give 0x0F
            // in the first block, where 0x04 is expected too, and 0x0B in later ones.
            if ((q[R27M_FLAGS1] & 0x6F) != ((p[R27M_FLAGS1] & 0x68) | 0x03 | (j == 0 ? 0x04 : 0)))
                return differs(bt + " flags");
            // The third flag byte exists only when both 0x80 bits before it are set. Otherwise it
            // counts as zero, and just bit 0x04 is compared.
            const uint8_t pe2 = (p[R27M_FLAGS1] & 0x80) && (p[R27M_FLAGS2] & 0x80) ? p[R27M_FLAGS3] : 0;
            const uint8_t qe2 = (q[R27M_FLAGS1] & 0x80) && (q[R27M_FLAGS2] & 0x80) ? q[R27M_FLAGS3] : 0;
            if ((qe2 & 0x04) != (pe2 & 0x04)) return differs(bt + " flags 2");
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace g17test
