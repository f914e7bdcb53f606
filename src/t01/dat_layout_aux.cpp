// DAT layouts of the navigation and auxiliary records 26, 28, 30, 32 and 33,
// whose in-memory records keep each sub-type's fields at fixed places.
#include <cstring>
#include <initializer_list>

#include "t01/dat_access.h"
#include "t01/dat_layout_internal.h"

namespace g17 {

namespace {

// ---- record 26

// After its 7-byte head: single bytes of the in-memory record (the file's
// bytes a, b and c in the sub-type's order), then where the data count and
// the data lie. The file does not carry the count: it follows from the length.
struct Rec26Tail {
    uint8_t pick[3];
    uint8_t picks;
    uint8_t count_at, data_at;
};
constexpr Rec26Tail rec26_tail(uint8_t sub)
{
    switch (sub) {
    case 1: return {{12, 0, 0}, 1, 13, 14};
    case 7: return {{12, 7, 8}, 3, 13, 14};
    case 12: return {{7, 8, 12}, 3, 13, 14};
    case 2: case 3: case 4: case 5: return {{7, 8, 0}, 2, 14, 15};
    default: return {{7, 8, 0}, 2, 12, 13};
    }
}

// ---- record 33

// A run of places of the in-memory record that the file holds as they stand.
struct Span {
    uint16_t place;
    uint16_t size;
};
struct SpanLayout {
    uint8_t sub;
    uint8_t count;
    Span span[8];
};

// Fixed layouts by sub-type, after the sub-type byte at place 0. Sub-types 22
// and 23 keep a whole covariance matrix; the file holds its upper triangle.
constexpr SpanLayout kRec33[] = {
    {1, 1, {{1, 26}}},
    {2, 1, {{1, 29}}},
    {4, 2, {{1, 9}, {11, 51}}},
    {14, 1, {{1, 92}}},
    {15, 1, {{1, 105}}},
    {19, 1, {{1, 120}}},
    {20, 1, {{1, 28}}},
    {22, 7, {{1, 44}, {45, 8}, {53, 8}, {69, 8}, {77, 8}, {101, 8}}},
    {23, 8, {{1, 80}, {81, 8}, {89, 8}, {105, 8}, {113, 8}, {137, 8}, {145, 2}}},
    {25, 1, {{1, 85}}},
    {26, 1, {{1, 68}}},
    {27, 1, {{1, 101}}},
};

// Capacities of the counted sub-types in the 514-byte record.
constexpr size_t kSub5To12Max = 64;  // doubles from 2
constexpr size_t kSub13Max = 31;     // 16-byte entries from 4
constexpr size_t kSub16Max = 30;     // doubles from 4
constexpr size_t kSub17Max = 25;     // 20-byte entries from 10, the trailing byte at 510
constexpr size_t kSub18Max = 31;     // 16-byte entries from 8

// Entries of sub-types 17 and 18: c times, every `stride` places from
// `first`, a U2 and, four places on, `floats` bytes.
void entries(DatWalk& w, size_t c, size_t first, size_t stride, size_t floats)
{
    for (size_t m = 0; m < c; ++m) {
        w.take(first + stride * m, 2);
        w.take(first + stride * m + 4, floats);
    }
}

// Sub-type 21: a head, then three optional blocks by the flags at 46, whose
// forms the version v at 1 selects.
void walk33_sub21(DatWalk& w)
{
    w.take(1, 46);
    const uint32_t v = w.at(1) | w.at(2) << 8 | w.at(3) << 16 | static_cast<uint32_t>(w.at(4)) << 24;
    const uint8_t f = w.at(46);
    if (f & 0x01) {
        w.take(47, 2);
        if (v > 1) w.take(49, 16);
        w.take(65, 48);
    }
    if (f & 0x02) {
        w.take(113, 2);
        if (v < 2) {
            w.take(131, 48);
        } else {
            for (size_t place : {115, 127, 139, 175}) w.take(place, 4);
        }
    }
    if (f & 0x04) {
        w.take(179, 3);
        if (v > 1) w.take(182, 16);
        w.take(198, 68);
    }
}

}  // namespace

// Record 26: head (U4, U2, U1), then by sub-type 38 bytes (0) or the bytes
// a, b (and c) and the data. The reader skips the sub-types 13 and above.
void dat_walk26(DatWalk& w)
{
    w.take(0, 7);
    if (w.sub == 0) return w.take(7, 38);
    if (w.reading() && w.sub >= 13) return;
    const Rec26Tail t = rec26_tail(w.sub);
    for (uint8_t i = 0; i < t.picks; ++i) w.take(t.pick[i], 1);
    w.take(t.data_at, w.rest(t.count_at, w.rec_size - t.data_at));
}

int dat_rec28_length(uint8_t sub)
{
    switch (sub) {
    case 1: return 102;
    case 2: return 139;
    case 3: return 218;
    case 4: return 188;
    case 5: case 6: case 7: case 9: case 11: return 181;
    case 8: return 68;
    case 10: return 100;
    case 12: return 101;
    default: return 0;
    }
}

int dat_rec32_length(uint8_t sub)
{
    switch (sub) {
    case 2: return 71;
    case 3: return 88;
    case 4: return 91;
    case 5: return 103;
    case 6: return 80;
    default: return 0;
    }
}

// Record 28: the sub-type (place 0) and the first length − 5 places of its
// layout. An older sub-type-3 record of 214 bytes lacks the U2 fields at
// places 138 and 176, which then read as 0xFFFF. The reader skips the
// sub-types without a layout.
void dat_walk28(DatWalk& w)
{
    w.take(0, 1);
    const size_t len = static_cast<size_t>(dat_rec28_length(w.at(0)));
    if (len == 0) {
        if (!w.reading()) w.fail();
        return;
    }
    if (w.reading() && w.at(0) == 3 && w.length == 214) {
        w.take(1, 137);
        w.take(140, 36);
        w.take(178, 36);
        if (!w.failed) {
            dat_put_u2(w.rec + 138, 0xFFFF);
            dat_put_u2(w.rec + 176, 0xFFFF);
        }
        return;
    }
    if (w.reading() && w.length != len) return w.fail();
    w.take(1, len - 5);
}

// Record 30 sections (sub-types 1 to 3): 20 places each, a text its 32.
constexpr Rec30Section kRec30Sub1[] = {
    {1, 20, 2, {{2, 4, 1}, {6, 2, 5}}},
    {22, DAT_REC30_TEXT_MAX, 1, {{23, 0, 1}}},
    {55, DAT_REC30_TEXT_MAX, 1, {{56, 0, 1}}},
    {88, 20, 3, {{89, 2, 1}, {91, 2, 3}, {93, 2, 5}}},
    {109, 20, 1, {{110, 1, 1}}},
    {130, 20, 3, {{131, 4, 1}, {135, 1, 5}, {136, 1, 5}}},
    {151, 20, 4, {{152, 1, 1}, {153, 1, 2}, {154, 1, 3}, {155, 1, 4}}},
    {172, 20, 2, {{173, 1, 1}, {174, 1, 2}}},
    {193, 20, 1, {{194, 1, 1}}},
};
constexpr Rec30Section kRec30Sub2[] = {
    {1, 20, 3, {{2, 1, 1}, {3, 1, 2}, {4, 1, 3}}},
    {22, 20, 3, {{23, 1, 1}, {24, 1, 2}, {25, 1, 3}}},
    {43, 20, 3, {{44, 1, 1}, {45, 1, 2}, {46, 1, 3}}},
    {64, 20, 8, {{65, 1, 1}, {66, 1, 2}, {67, 1, 3}, {68, 1, 4}, {69, 1, 5}, {70, 1, 6}, {71, 1, 7}, {72, 1, 8}}},
    {85, 20, 3, {{86, 1, 1}, {87, 1, 2}, {88, 1, 3}}},
};
constexpr Rec30Section kRec30Sub3[] = {
    {1, 20, 2, {{2, 4, 1}, {6, 4, 5}}},
    {22, 20, 3, {{23, 1, 1}, {24, 1, 2}, {25, 1, 3}}},
    {43, 20, 2, {{44, 4, 1}, {48, 4, 5}}},
};
// Each section's fields follow one another from the place after its length
// byte, within its room, and the rooms do not overlap.
template <size_t N> constexpr bool sections_laid_out(const Rec30Section (&t)[N])
{
    size_t end = 0;
    for (const Rec30Section& sec : t) {
        if (sec.length_at < end) return false;
        size_t at = sec.length_at + 1u;
        for (unsigned k = 0; k < sec.count; ++k) {
            if (sec.f[k].place != at) return false;
            at += sec.f[k].width ? sec.f[k].width : sec.room;
        }
        end = sec.length_at + 1u + sec.room;
        if (at > end) return false;
    }
    return end <= sizeof(dat_rec30_t);
}
static_assert(sections_laid_out(kRec30Sub1) && sections_laid_out(kRec30Sub2) && sections_laid_out(kRec30Sub3));

std::span<const Rec30Section> dat_rec30_sections(uint8_t sub)
{
    switch (sub) {
    case 1: return kRec30Sub1;
    case 2: return kRec30Sub2;
    case 3: return kRec30Sub3;
    default: return {};
    }
}

// Record 30: sub-type 0 as 8 bytes; sub-types 1 to 3 as the section count and
// the sections, each its length byte L and L bytes: the fields that L
// reaches, then the rest of its bytes as they stand. A section longer than
// its room, or shorter than a field it reaches, fails the walk.
void dat_walk30(DatWalk& w)
{
    if (w.sub == 0) return w.take(0, 8);
    const std::span<const Rec30Section> table = dat_rec30_sections(w.sub);
    if (table.empty()) return w.fail();
    const size_t e = w.count(0, table.size());
    for (size_t i = 0; i < e && !w.failed; ++i) {
        const Rec30Section& sec = table[i];
        w.take(sec.length_at, 1);
        const size_t L = w.at(sec.length_at);
        if (L > sec.room) return w.fail();
        size_t used = 0;
        for (unsigned k = 0; k < sec.count && L >= sec.f[k].min_length; ++k) {
            const size_t width = dat_rec30_field_width(sec.f[k], L);
            if (used + width > L) return w.fail();
            w.take(sec.f[k].place, width);
            used += width;
        }
        w.take(sec.length_at + 1 + used, L - used);
    }
}

// Record 32: the sub-type (place 0) and the first length − 5 places of its
// layout; the reader takes a U2 after a sub-type without one.
void dat_walk32(DatWalk& w)
{
    w.take(0, 1);
    const size_t len = static_cast<size_t>(dat_rec32_length(w.at(0)));
    if (len == 0) {
        if (!w.reading()) return w.fail();
        return w.take(1, 2);
    }
    if (w.reading() && w.length != len) return w.fail();
    w.take(1, len - 5);
}

void dat_rec33_mirror_covariance(uint8_t* d, uint8_t sub)
{
    if (sub == 22) {
        std::memcpy(d + 61, d + 45, 8);
        std::memcpy(d + 85, d + 53, 8);
        std::memcpy(d + 93, d + 77, 8);
    } else if (sub == 23) {
        std::memcpy(d + 97, d + 81, 8);
        std::memcpy(d + 121, d + 89, 8);
        std::memcpy(d + 129, d + 113, 8);
    }
}

// Record 33: the sub-type (place 0), then its fields. The reader fills what
// exists only in memory: the counts of sub-types 3 and 5 to 12 (from the
// length) and the lower half of the covariances of 22 and 23.
void dat_walk33(DatWalk& w)
{
    w.take(0, 1);
    const uint8_t sub = w.at(0);
    for (const SpanLayout& l : kRec33) {
        if (l.sub != sub) continue;
        for (uint8_t i = 0; i < l.count; ++i) w.take(l.span[i].place, l.span[i].size);
        if (w.reading() && !w.failed) dat_rec33_mirror_covariance(w.rec, sub);
        return;
    }
    const size_t fields = w.body_length() > 1 ? w.body_length() - 1 : 0;
    switch (sub) {
    case 3: {
        // Triples from three parallel lists of DAT_REC33_SUB3_MAX bytes.
        const size_t c = w.bound(fields / 3, DAT_REC33_SUB3_MAX);
        if (w.reading() && !w.failed) w.rec[1] = static_cast<uint8_t>(c);
        for (size_t k = 0; k < c; ++k) {
            w.take(2 + k, 1);
            w.take(2 + DAT_REC33_SUB3_MAX + k, 1);
            w.take(2 + 2 * DAT_REC33_SUB3_MAX + k, 1);
        }
        return;
    }
    case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: {
        const size_t k = w.bound(w.reading() ? fields / 8 : w.at(1), kSub5To12Max);
        if (w.reading() && !w.failed) w.rec[1] = static_cast<uint8_t>(k);
        return w.take(2, 8 * k);
    }
    case 13: {
        const size_t n = w.count(1, kSub13Max);
        w.take(2, 2);
        return w.take(4, 16 * n);
    }
    case 16:
        // x above 8: the rest as it stands; else c doubles.
        w.take(1, 3);
        if (w.at(2) > 8) return w.take(4, fields > 3 ? fields - 3 : 0);
        return w.take(4, 8 * w.bound(w.at(3), kSub16Max));
    case 17:
        w.take(1, 9);
        entries(w, w.bound(w.at(9), kSub17Max), 10, 20, 16);
        if (w.at(8) & 0x80) w.take(510, 1);
        return;
    case 18:
        w.take(1, 7);
        return entries(w, w.bound(w.at(7), kSub18Max), 8, 16, 12);
    case 21: return walk33_sub21(w);
    default: return w.fail();  // 0, 24 and 28 to 255 have no layout
    }
}

}  // namespace g17
