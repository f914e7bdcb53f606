// The navigation and auxiliary readers against hand-built records: one table
// of (T01 record -> expected DAT record), then the refusals, the state a
// reader must not leave behind, and a truncation/oversize sweep of the table.
#include <gtest/gtest.h>

#include <functional>
#include <zlib.h>

#include "nav_fixture.h"

namespace {

using namespace navtest;

// The record is kept unsealed, so that tests can cut, pad or alter it before seal() closes the
// frame. The body is the complete DAT block of the type, not just the part a record fills.
struct Row {
    std::string name;
    Rec rec;
    int len;          // expected DAT length (0: none)
    uint8_t third;    // expected third header byte
    Dat body;         // expected DAT record
    bool remap = false;
};

bool long_type(uint8_t t) { return t == 34 || t == 98 || t == 99; }

// Quarters and halves are exact in binary, so values pass through without rounding and the bodies
// can be compared byte for byte. d(3) is 3.25 and f(3) is 3.5, so a double and a float of the same
// index differ too.
double d(int i) { return 0.25 + i; }
float f(int i) { return 0.5f + static_cast<float>(i); }

// Record helpers: runs of doubles and floats with distinct values from `first`.
void rd(Rec& r, int n, int first) { for (int i = 0; i < n; ++i) r.f8(d(first + i)); }
void rf(Rec& r, int n, int first) { for (int i = 0; i < n; ++i) r.f4(f(first + i)); }
void xd(Dat& x, size_t at, int n, int first) { for (int i = 0; i < n; ++i) x.f8(at + 8 * i, d(first + i)); }
void xf(Dat& x, size_t at, int n, int first) { for (int i = 0; i < n; ++i) x.f4(at + 4 * i, f(first + i)); }

// Record 33's common head: U2, U4, two bytes.
void head33(Rec& r) { r.u2(0x0102).u4(0x03040506).u1(0x07).u1(0x08); }
// Starts at byte 1, as the rows that use it have the sub-type in body byte 0.
void xhead33(Dat& x) { x.u2(1, 0x0102).u4(3, 0x03040506).u1(7, 0x07).u1(8, 0x08); }

std::vector<Row> table()
{
    std::vector<Row> rows;
    // The lambda appends to a copy of the base record, which already has its type and fourth byte.
    // The length is stated by hand, since it need not equal the size of the block.
    auto add = [&](std::string name, int len, uint8_t third, size_t type, std::function<void(Rec&, Dat&)> fn,
                   Rec base, bool remap = false) {
        Dat x(dat_size(static_cast<int>(type)));
        fn(base, x);
        rows.push_back(Row{std::move(name), base, len, third, x, remap});
    };

    // The four types share the DAT block of type 14. Their fourth record byte, 7 here, lands in
    // body byte 0 and not in the header, so the length is 4 header bytes + 1 + 10 = 15.
    for (uint8_t t : {14, 22, 23, 24})
        add("rec" + std::to_string(t), 15, 0, t, [](Rec& r, Dat& x) { r.fill(10, 0x10); x.u1(0, 7).fill(1, 10, 0x10); },
            Rec(t, 7));

    add("rec15", 124, 0, 15, [](Rec& r, Dat& x) {
        rd(r, 11, 0); r.u2(0xFFFE).u2(7).u4(100000).fill(8, 0x41);
        // The two U2 and the U4 widen to doubles, and the first U2 is signed: 0xFFFE becomes -2.0
        // and not 65534.0.
        xd(x, 0, 11, 0); x.f8(88, -2.0).f8(96, 7.0).f8(104, 100000.0).fill(112, 8, 0x41);
    }, Rec(15));
    add("rec16", 24, 5, 16, [](Rec& r, Dat& x) { r.fill(20, 1); x.fill(0, 20, 1); }, Rec(16, 5));

    add("rec21", 190, 0, 21, [](Rec& r, Dat& x) {
        r.u1(12).u2(0x1234).u2(0x5678).u1(0xAA).u1(0xBB).u4(1).u4(2).u4(3); rd(r, 19, 10); r.u4(0xDEADBEEF).fill(10, 0x30);
        // Body byte 1 is a gap, as the first U2 starts at 2. The 185 record bytes therefore take
        // 186 in the body, and the header brings the length to 190.
        x.u1(0, 12).u2(2, 0x1234).u2(4, 0x5678).u1(6, 0xAA).u1(7, 0xBB).u4(8, 1).u4(12, 2).u4(16, 3);
        xd(x, 20, 19, 10); x.u4(172, 0xDEADBEEF).fill(176, 10, 0x30);
    }, Rec(21));

    // Record 26: head U4, U2, U1 at 4, then by sub-type.
    auto h26 = [](Rec& r, Dat& x, uint8_t sv) { r.u4(0x01020304).u2(0x0506).u1(sv); x.u4(0, 0x01020304).u2(4, 0x0506).u1(6, sv); };
    // In the record 26 rows with a DAT record the length is the record's data plus 4, with 2 more
    // for sub-types 0 and 1: 7 + 38 + 6 = 51 here. Those two also get another number in the
    // header, 0 becoming 6 and 1 becoming 7.
    add("rec26 sub0", 51, 6, 26, [&](Rec& r, Dat& x) { h26(r, x, 9); r.fill(38, 0x40); x.u1(12, 38).fill(13, 38, 0x40); }, Rec(26, 0));
    add("rec26 sub1", 25, 7, 26, [&](Rec& r, Dat& x) { h26(r, x, 9); r.u1(0x77).fill(11, 0x50); x.u1(12, 0x77).u1(13, 11).fill(14, 11, 0x50); }, Rec(26, 1));
    add("rec26 sub3", 43, 3, 26, [&](Rec& r, Dat& x) {
        h26(r, x, 4); r.u1(0x99).u1(0xA5).fill(30, 0x60);
        // 0xA5 is stored twice: whole, widened to a U4 at byte 8, and as its low bits 0x05 at byte
        // 12. The record has no count for the 30 bytes, so the reader has to work it out from the
        // length.
        x.u1(7, 0x99).u4(8, 0xA5).u1(12, 0x05).u1(13, 1).u1(14, 30).fill(15, 30, 0x60);
    }, Rec(26, 3));
    add("rec26 sub7", 25, 7, 26, [&](Rec& r, Dat& x) {
        h26(r, x, 4); r.u1(0xC1).u1(0xA1).u1(0xB1).fill(11, 0x20);
        x.u1(12, 0xC1).u1(7, 0xA1).u4(8, 0xB1).u1(13, 11).fill(14, 11, 0x20);
    }, Rec(26, 7));
    add("rec26 sub8 remapped", 51, 11, 26, [&](Rec& r, Dat& x) {
        // This write must follow h26, which has already put the unmapped 3 into byte 6. With the
        // remap on, the header also shows 11, where the same input with it off gives 8.
        h26(r, x, 3); x.u1(6, 1);  // old id 3 is ICD 1
        r.u1(0x11).u1(0x22).fill(38, 0x70); x.u1(7, 0x11).u4(8, 0x22).u1(12, 38).fill(13, 38, 0x70);
    }, Rec(26, 8), true);
    add("rec26 sub8 kept", 51, 8, 26, [&](Rec& r, Dat& x) {
        h26(r, x, 3); r.u1(0x11).u1(0x22).fill(38, 0x70); x.u1(7, 0x11).u4(8, 0x22).u1(12, 38).fill(13, 38, 0x70);
    }, Rec(26, 8));
    add("rec26 sub12", 139, 12, 26, [&](Rec& r, Dat& x) {
        h26(r, x, 4); r.u1(0xA).u1(0xB).u1(0xC).fill(125, 1); x.u1(7, 0xA).u4(8, 0xB).u1(12, 0xC).u1(13, 125).fill(14, 125, 1);
    }, Rec(26, 12));
    // A sub-type without a DAT layout is not a refusal: the reader returns 0, leaves the block as
    // it was and writes no header.
    add("rec26 sub13", 0, 0, 26, [&](Rec& r, Dat&) { r.fill(40, 1); }, Rec(26, 13));

    // Record 28.
    auto h28 = [](Rec& r, Dat& x, uint8_t s) { r.u1(5).u2(0x0102).u4(0x03040506); x.u1(0, s).u1(1, 5).u2(2, 0x0102).u4(4, 0x03040506); };
    add("rec28 sub1", 102, 0, 28, [&](Rec& r, Dat& x) {
        h28(r, x, 1); r.u1(7).u1(8); rd(r, 11, 0); x.u1(8, 7).u1(9, 8);
        // The nine doubles come transposed: value 1 goes to 10 + 24 = 34 and value 3 to 10 + 8 =
        // 18, so the body in order reads 0, 3, 6, 1, 4 and so on.
        for (int j = 0; j < 9; ++j) x.f8(10 + 24 * (j % 3) + 8 * (j / 3), d(j));
        x.f8(82, d(9)).f8(90, d(10));
    }, Rec(28, 1));
    add("rec28 sub2", 139, 0, 28, [&](Rec& r, Dat& x) {
        h28(r, x, 2); r.u2(0x0A0B).u1(1).u1(2).u1(3).u4(0x0C0D0E0F).fill(6, 0x30); rd(r, 14, 0);
        x.u2(8, 0x0A0B).u1(10, 1).u1(11, 2).u1(12, 3).u4(13, 0x0C0D0E0F).fill(17, 6, 0x30); xd(x, 23, 14, 0);
    }, Rec(28, 2));
    auto base28s3 = [&](Rec& r, Dat& x) {
        h28(r, x, 3); r.u2(3).u4(4); rd(r, 15, 0); r.u1(6).u2(7).u1(8);
        x.u2(8, 3).u4(10, 4); xd(x, 14, 15, 0); x.u1(134, 6).u2(135, 7).u1(137, 8);
    };
    // 4 head bytes, 137 common ones, 72 more and 3 at the end make the 216 of the name. This form
    // has no U2 before its two U4 fields, and 0xFFFF marks them as absent.
    add("rec28 sub3 L216", 218, 0, 28, [&](Rec& r, Dat& x) {
        base28s3(r, x); r.u4(9); rd(r, 4, 20); r.u4(10); rd(r, 4, 30);
        x.u2(138, 0xFFFF).u4(140, 9); xd(x, 144, 4, 20); x.u2(176, 0xFFFF).u4(178, 10); xd(x, 182, 4, 30);
    }, Rec(28, 3));
    // Four bytes longer, the frame carries both U2 values, which take the places of the 0xFFFF
    // marks. The DAT layout stays the same.
    add("rec28 sub3 L220", 218, 0, 28, [&](Rec& r, Dat& x) {
        base28s3(r, x); r.u2(11).u4(12); rd(r, 4, 20); r.u2(13).u4(14); rd(r, 4, 30);
        x.u2(138, 11).u4(140, 12); xd(x, 144, 4, 20); x.u2(176, 13).u4(178, 14); xd(x, 182, 4, 30);
    }, Rec(28, 3));
    // The six extra bytes make a frame of 150, neither 216 nor 220, so they are not read. The
    // length is still 218, and the fields from byte 138 on stay unset, without the 0xFFFF marks.
    add("rec28 sub3 other length", 218, 0, 28, [&](Rec& r, Dat& x) { base28s3(r, x); r.fill(6, 0x55); }, Rec(28, 3));
    add("rec28 sub4", 188, 0, 28, [&](Rec& r, Dat& x) {
        r.u1(1).u1(2).u2(3).u4(4).u2(5).u4(6); rd(r, 15, 0); r.u1(7).u2(8).u4(9); rd(r, 4, 20); r.u1(10); r.f8(d(30)).u1(11);
        x.u1(0, 4).u1(1, 1).u1(2, 2).u2(3, 3).u4(5, 4).u2(9, 5).u4(11, 6); xd(x, 15, 15, 0);
        x.u1(135, 7).u2(136, 8).u4(138, 9); xd(x, 142, 4, 20); x.u1(174, 10).f8(175, d(30)).u1(183, 11);
    }, Rec(28, 4));
    // The first byte's incoming and outgoing values are separate, so that one layout serves with
    // and without remapping. Body byte 0 is left to the caller, because the two rows differ:
    // sub-type 5 stays 5, but 6 becomes 9.
    auto s5 = [&](Rec& r, Dat& x, uint8_t sv, uint8_t sv_out) {
        r.u1(sv).u1(2).u2(3).u2(4).u1(5).u1(6).u4(7).u4(8).u4(9); rd(r, 19, 0); r.u4(10);
        x.u1(1, sv_out).u1(2, 2).u2(3, 3).u2(5, 4).u1(7, 5).u1(8, 6).u4(9, 7).u4(13, 8).u4(17, 9); xd(x, 21, 19, 0); x.u4(173, 10);
    };
    add("rec28 sub5", 181, 0, 28, [&](Rec& r, Dat& x) { s5(r, x, 4, 4); x.u1(0, 5); }, Rec(28, 5));
    add("rec28 sub6 remapped", 181, 0, 28, [&](Rec& r, Dat& x) { s5(r, x, 4, 3); x.u1(0, 9); }, Rec(28, 6), true);
    add("rec28 sub8", 68, 0, 28, [&](Rec& r, Dat& x) {
        h28(r, x, 8); r.u4(0x11).u1(1).u1(2); rd(r, 3, 0); r.u1(3).u4(0x22).u1(4).u2(5).u2(6).u2(7).u2(8).u4(9).u4(10).u4(11);
        x.u4(8, 0x11).u1(12, 1).u1(13, 2); xd(x, 14, 3, 0); x.u1(38, 3).u4(39, 0x22).u1(43, 4);
        for (int i = 0; i < 4; ++i) x.u2(44 + 2 * i, static_cast<uint16_t>(5 + i));
        x.u4(52, 9).u4(56, 10).u4(60, 11);
    }, Rec(28, 8));
    add("rec28 sub10", 100, 0, 28, [&](Rec& r, Dat& x) {
        r.fill(5, 1).u2(0x0203); rd(r, 11, 0);
        x.u1(0, 10).fill(1, 5, 1).u2(6, 0x0203);
        // Entry k is the body offset of the record's double k: k = 2 goes to 40 and k = 3 to 32.
        // The offsets 8 to 88 in steps of 8 are each used once, so the run is reordered without a
        // gap.
        const int at[11] = {8, 16, 40, 32, 56, 72, 48, 64, 24, 80, 88};
        for (int k = 0; k < 11; ++k) x.f8(at[k], d(k));
    }, Rec(28, 10));
    add("rec28 sub12", 0, 0, 28, [&](Rec& r, Dat&) { r.fill(100, 1); }, Rec(28, 12));

    // Record 30.
    add("rec30 sub0", 12, 0, 30, [](Rec& r, Dat& x) { r.fill(8, 1); x.fill(0, 8, 1); }, Rec(30, 0));
    add("rec30 sub1", 58, 1, 30, [](Rec& r, Dat& x) {
        // section 1 longer than its fields, section 2 a text longer than 32 bytes
        r.u1(3).u1(8).u4(0x01020304).u2(0x0506).u1(0xEE).u1(0xEE).u1(40).fill(40, 0x41).u1(2).u1('o').u1('k');
        // Byte 22 keeps the full count 40 although 32 bytes are stored, so it must not be taken as
        // the stored size. The next section starts at the fixed place 23 + 32 = 55. The length 58
        // is the record's 54 data bytes plus 4.
        x.u1(0, 3).u1(1, 8).u4(2, 0x01020304).u2(6, 0x0506).u1(22, 40).fill(23, 32, 0x41).u1(55, 2).u1(56, 'o').u1(57, 'k');
    }, Rec(30, 1));
    add("rec30 sub2", 8, 2, 30, [](Rec& r, Dat& x) { r.u1(1).u1(2).u1(0xA).u1(0xB); x.u1(0, 1).u1(1, 2).u1(2, 0xA).u1(3, 0xB); }, Rec(30, 2));
    add("rec30 sub3", 18, 3, 30, [](Rec& r, Dat& x) {
        r.u1(2).u1(8).u4(1).u4(2).u1(3).u1(7).u1(8).u1(9);
        x.u1(0, 2).u1(1, 8).u4(2, 1).u4(6, 2).u1(22, 3).u1(23, 7).u1(24, 8).u1(25, 9);
    }, Rec(30, 3));
    // A record with no sections is still valid and gets a header, with the length 1 + 4 = 5.
    add("rec30 sub1 N=0", 5, 1, 30, [](Rec& r, Dat&) { r.u1(0); }, Rec(30, 1));
    add("rec30 sub4", 0, 0, 30, [](Rec& r, Dat&) { r.fill(8, 1); }, Rec(30, 4));

    add("rec31", 13, 0, 31, [](Rec& r, Dat& x) {
        r.u1(0x34).u1(1).u1(5).bytes({'h', 'e', 'l', 'l', 'o'});
        // The U2 is put together from two places: the record's fourth byte is its high byte, 0x12,
        // and the first data byte its low one, 0x34.
        x.u2(0, 0x1234).u1(2, 1).u1(3, 5).bytes(4, {'h', 'e', 'l', 'l', 'o'});
    }, Rec(31, 0x12));
    add("rec31 count beyond record", 10, 0, 31, [](Rec& r, Dat& x) {
        r.u1(0x34).u1(0).u1(200).bytes({'a', 'b'});
        // The count is cut from 200 to the 2 bytes the record holds, and the length follows the
        // cut count: 4 + 4 + 2 = 10.
        x.u2(0, 0x1234).u1(3, 2).bytes(4, {'a', 'b'});
    }, Rec(31, 0x12));

    // Record 32.
    add("rec32 sub2", 71, 0, 32, [](Rec& r, Dat& x) {
        r.u2(0x0102).u4(0x03040506).fill(60, 0x10); x.u1(0, 2).u2(1, 0x0102).u4(3, 0x03040506).fill(7, 60, 0x10);
    }, Rec(32, 2));
    add("rec32 sub3", 88, 0, 32, [](Rec& r, Dat& x) {
        r.u2(1).u4(2); rd(r, 3, 0); r.u1(3); rd(r, 2, 3); r.u2(4).u4(5).u2(6).u2(7).u2(8).u2(9); rd(r, 2, 5); r.u4(10).u2(11);
        x.u1(0, 3).u2(1, 1).u4(3, 2); xd(x, 7, 3, 0); x.u1(31, 3); xd(x, 32, 2, 3); x.u2(48, 4).u4(50, 5);
        for (int i = 0; i < 4; ++i) x.u2(54 + 2 * i, static_cast<uint16_t>(6 + i));
        xd(x, 62, 2, 5); x.u4(78, 10).u2(82, 11);
    }, Rec(32, 3));
    add("rec32 sub4", 91, 0, 32, [](Rec& r, Dat& x) {
        r.u1(1).u1(2).u1(3).u2(4).u4(5); rd(r, 3, 0); r.u1(6); rd(r, 2, 3); r.u2(7).u4(8).u2(9).u2(10).u2(11).u2(12); rd(r, 2, 5); r.u4(13).u2(14);
        // Three bytes in front push the layout of sub-type 3 back by 3: its first doubles move
        // from 7 to 10 and its last U2 from 82 to 85.
        x.u1(0, 4).u1(1, 1).u1(2, 2).u1(3, 3).u2(4, 4).u4(6, 5); xd(x, 10, 3, 0); x.u1(34, 6); xd(x, 35, 2, 3); x.u2(51, 7).u4(53, 8);
        for (int i = 0; i < 4; ++i) x.u2(57 + 2 * i, static_cast<uint16_t>(9 + i));
        xd(x, 65, 2, 5); x.u4(81, 13).u2(85, 14);
    }, Rec(32, 4));
    add("rec32 sub5", 103, 0, 32, [](Rec& r, Dat& x) {
        rd(r, 11, 0); for (int i = 0; i < 5; ++i) r.u2(static_cast<uint16_t>(i + 1));
        x.u1(0, 5); xd(x, 1, 11, 0); for (int i = 0; i < 5; ++i) x.u2(89 + 2 * i, static_cast<uint16_t>(i + 1));
    }, Rec(32, 5));
    add("rec32 sub6", 80, 0, 32, [](Rec& r, Dat& x) {
        r.u1(1).u1(2).u2(3).u2(4).f4(2.5f).u1(5); rd(r, 8, 0);
        x.u1(0, 6).u1(1, 1).u1(2, 2).u2(3, 3).u2(5, 4).f4(7, 2.5f).u1(11, 5); xd(x, 12, 8, 0);
    }, Rec(32, 6));
    add("rec32 sub7", 0, 0, 32, [](Rec& r, Dat&) { r.fill(80, 1); }, Rec(32, 7));

    // Record 33, every sub-type.
    add("rec33 sub1 two floats", 31, 0, 33, [](Rec& r, Dat& x) {
        r.bytes({0xA1, 0xA2, 0x0C, 0xA4, 0xA5, 0xA6}).u2(0x0708).f8(3.5).f4(1.25f).f4(2.25f).u2(0x0909);
        x.u1(0, 1).bytes(1, {0xA1, 0xA2, 0x0C, 0xA4, 0xA5, 0xA6}).u2(7, 0x0708).f8(9, 3.5).f4(17, 1.25f).f4(21, 2.25f).u2(25, 0x0909);
    }, Rec(33, 1));
    add("rec33 sub1 second float only", 31, 0, 33, [](Rec& r, Dat& x) {
        r.bytes({0xA1, 0xA2, 0x08, 0xA4, 0xA5, 0xA6}).u2(0x0708).f8(3.5).f4(2.25f).u2(0x0909);
        // The record's third byte tells which floats are present: 0x0C means both, 0x08 just the
        // second. That one still goes to byte 21 and the length stays 31, while bytes 17 to 20
        // keep their cleared value.
        x.u1(0, 1).bytes(1, {0xA1, 0xA2, 0x08, 0xA4, 0xA5, 0xA6}).u2(7, 0x0708).f8(9, 3.5).f4(21, 2.25f).u2(25, 0x0909);
    }, Rec(33, 1));
    add("rec33 sub2", 34, 0, 33, [](Rec& r, Dat& x) {
        rd(r, 3, 0); r.u1(1).u2(2).u2(3); x.u1(0, 2); xd(x, 1, 3, 0); x.u1(25, 1).u2(26, 2).u2(28, 3);
    }, Rec(33, 2));
    add("rec33 sub3 remapped", 17, 0, 33, [](Rec& r, Dat& x) {
        r.bytes({5, 1, 2, 6, 3, 4, 5, 7, 8, 9, 9, 9, 0xEE});  // four triples and a stray byte
        // The triples become three columns, 82 bytes apart. 13 data bytes hold four of them, and
        // the byte left over is dropped. The remap applies to the first column, where 5 becomes 7
        // while 6 and 9 stay.
        x.u1(0, 3).u1(1, 4).bytes(2, {7, 6, 7, 9}).bytes(84, {1, 3, 7, 9}).bytes(166, {2, 4, 8, 9});
    }, Rec(33, 3), true);
    add("rec33 sub4", 65, 0, 33, [](Rec& r, Dat& x) {
        r.u4(1).fill(5, 0x30).f4(1.5f).u2(2); rf(r, 3, 0); for (int i = 0; i < 6; ++i) r.u4(static_cast<uint32_t>(10 + i)); r.u1(3).f8(4.5);
        x.u1(0, 4).u4(1, 1).fill(5, 5, 0x30).f4(11, 1.5f).u2(15, 2); xf(x, 17, 3, 0);
        for (int i = 0; i < 6; ++i) x.u4(29 + 4 * i, static_cast<uint32_t>(10 + i));
        x.u1(53, 3).f8(54, 4.5);
    }, Rec(33, 4));
    // The count at byte 1 comes from the record's size: 29 bytes hold 29 / 8 = 3 doubles. The
    // other 5 bytes are not stored, yet they stay in the length, 1 + 29 + 4 = 34.
    add("rec33 sub7 doubles", 34, 0, 33, [](Rec& r, Dat& x) { rd(r, 3, 0); r.fill(5, 1); x.u1(0, 7).u1(1, 3); xd(x, 2, 3, 0); }, Rec(33, 7));
    // The record gets the count passed in, but the body expects 2, the number of 16-byte groups it
    // really holds. A count of 200 must therefore give the same result as a correct one.
    auto s13 = [](Rec& r, Dat& x, uint8_t count) {
        r.u1(count).u2(0x0102); x.u1(0, 13).u1(1, 2).u2(2, 0x0102);
        for (int m = 0; m < 2; ++m) {
            r.u4(static_cast<uint32_t>(0x100 + m)); x.u4(4 + 16 * m, static_cast<uint32_t>(0x100 + m));
            for (int j = 0; j < 6; ++j) {
                r.u2(static_cast<uint16_t>(10 * m + j)); x.u2(8 + 16 * m + 2 * j, static_cast<uint16_t>(10 * m + j));
            }
        }
    };
    add("rec33 sub13", 40, 0, 33, [&](Rec& r, Dat& x) { s13(r, x, 2); }, Rec(33, 13));
    add("rec33 sub13 count beyond record", 40, 0, 33, [&](Rec& r, Dat& x) { s13(r, x, 200); }, Rec(33, 13));
    add("rec33 sub14", 97, 0, 33, [](Rec& r, Dat& x) {
        rd(r, 4, 0); rf(r, 12, 0); r.u1(1).u1(2); rf(r, 2, 20); r.u1(3).u1(4);
        x.u1(0, 14); xd(x, 1, 4, 0); xf(x, 33, 12, 0); x.u1(81, 1).u1(82, 2); xf(x, 83, 2, 20); x.u1(91, 3).u1(92, 4);
    }, Rec(33, 14));
    add("rec33 sub15", 110, 0, 33, [](Rec& r, Dat& x) {
        rd(r, 2, 0); r.f4(f(0)).f8(d(2)).f4(f(1)); rd(r, 6, 3); rf(r, 6, 2); r.u1(9);
        x.u1(0, 15); xd(x, 1, 2, 0); x.f4(17, f(0)).f8(21, d(2)).f4(29, f(1)); xd(x, 33, 6, 3); xf(x, 81, 6, 2); x.u1(105, 9);
    }, Rec(33, 15));
    add("rec33 sub16 doubles", 32, 0, 33, [](Rec& r, Dat& x) { r.u1(1).u1(5).u1(3); rd(r, 3, 0); x.u1(0, 16).u1(1, 1).u1(2, 5).u1(3, 3); xd(x, 4, 3, 0); }, Rec(33, 16));
    // With 20 in the second byte the three doubles are not stored, though the leading bytes are,
    // and the length stays 32 as in the row above.
    add("rec33 sub16 m above 17", 32, 0, 33, [](Rec& r, Dat& x) { r.u1(1).u1(20).u1(3); rd(r, 3, 0); x.u1(0, 16).u1(1, 1).u1(2, 20).u1(3, 3); }, Rec(33, 16));
    auto s17 = [](Rec& r, Dat& x, uint8_t flags, uint8_t count) {
        // head33 must come first: b.back() is then its last byte, 0x08, and the flags replace it.
        // After another append this would hit the wrong byte.
        head33(r); r.b.back() = flags; r.u1(count); xhead33(x); x.u1(0, 17).u1(8, flags).u1(9, 2);
        for (int m = 0; m < 2; ++m) {
            r.u2(static_cast<uint16_t>(m + 1)); rf(r, 4, 4 * m);
            x.u2(10 + 20 * m, static_cast<uint16_t>(m + 1)); xf(x, 14 + 20 * m, 4, 4 * m);
        }
    };
    // The 4 trailing bytes go to a fixed place, 510 = 10 + 20 * 25, behind room for 25 groups, and
    // not right after the two groups present.
    add("rec33 sub17 trailing bytes", 51, 0, 33, [&](Rec& r, Dat& x) { s17(r, x, 0x80, 2); r.fill(4, 0xF0); x.fill(510, 4, 0xF0); }, Rec(33, 17));
    add("rec33 sub17 count beyond record", 50, 0, 33, [&](Rec& r, Dat& x) { s17(r, x, 0x00, 40); }, Rec(33, 17));
    add("rec33 sub18", 40, 0, 33, [](Rec& r, Dat& x) {
        r.u2(1).u4(2).u1(2); x.u1(0, 18).u2(1, 1).u4(3, 2).u1(7, 2);
        // Two bytes stay free after the U2, so a group of 14 record bytes takes 16 in the body.
        // The length counts the packed data, 1 + 35 + 4 = 40.
        for (int k = 0; k < 2; ++k) { r.u2(static_cast<uint16_t>(k + 5)); rf(r, 3, 3 * k); x.u2(8 + 16 * k, static_cast<uint16_t>(k + 5)); xf(x, 12 + 16 * k, 3, 3 * k); }
    }, Rec(33, 18));
    auto s19 = [](Rec& r, Dat& x) {
        head33(r); r.u1(1).u1(2); rd(r, 3, 0); rf(r, 15, 0);
        xhead33(x); x.u1(0, 19).u1(9, 1).u1(10, 2); xd(x, 11, 3, 0); xf(x, 35, 15, 0);
    };
    add("rec33 sub19 long", 125, 0, 33, [&](Rec& r, Dat& x) { s19(r, x); r.u1(3).u1(4); rd(r, 3, 10); x.u1(95, 3).u1(96, 4); xd(x, 97, 3, 10); }, Rec(33, 19));
    // The tail is optional: without its 26 bytes the record is still accepted with the length of
    // the long form, and body bytes 95 to 120 stay cleared.
    add("rec33 sub19 short", 125, 0, 33, [&](Rec& r, Dat& x) { s19(r, x); }, Rec(33, 19));
    add("rec33 sub20", 33, 0, 33, [](Rec& r, Dat& x) { head33(r); rf(r, 5, 0); x.u1(0, 20); xhead33(x); xf(x, 9, 5, 0); }, Rec(33, 20));
    // The caller picks v and the flags because they differ between the rows: flags 7 goes with
    // three blocks, while 5, with bit 1 clear, drops the middle one.
    auto h21 = [](Rec& r, Dat& x, uint32_t v, uint8_t flags) {
        r.u4(v).u2(2).u4(3); rd(r, 3, 0); r.f4(f(0)).u2(4).u2(5).u2(6).u1(7).u1(flags);
        x.u1(0, 21).u4(1, v).u2(5, 2).u4(7, 3); xd(x, 11, 3, 0); x.f4(35, f(0)).u2(39, 4).u2(41, 5).u2(43, 6).u1(45, 7).u1(46, flags);
    };
    add("rec33 sub21 v2 all blocks", 222, 0, 33, [&](Rec& r, Dat& x) {
        h21(r, x, 2, 7);
        r.u1(0xA).u1(0); rf(r, 4, 10); rf(r, 3, 14); rf(r, 9, 17);
        x.u1(47, 0xA); xf(x, 49, 4, 10); xf(x, 65, 3, 14); xf(x, 77, 9, 17);
        r.u1(0xB).u1(0); rf(r, 4, 30);
        // The middle block spreads its four floats over an area of 16 that starts at 115, to
        // positions 0, 3, 6 and 15: f(31) goes to 115 + 4 * 3 = 127.
        x.u1(113, 0xB).f4(115, f(30)).f4(127, f(31)).f4(139, f(32)).f4(175, f(33));
        r.u1(0xC).u1(0xD).u1(0); rf(r, 4, 40); rf(r, 3, 44); rf(r, 9, 47); rf(r, 5, 56);
        x.u1(179, 0xC).u1(180, 0xD); xf(x, 182, 4, 40); xf(x, 198, 3, 44); xf(x, 210, 9, 47); xf(x, 246, 5, 56);
    }, Rec(33, 21));
    add("rec33 sub21 v1 marked blocks", 172, 0, 33, [&](Rec& r, Dat& x) {
        h21(r, x, 1, 5);
        r.u1(0xA).u1(0x80); rf(r, 1, 10); rf(r, 3, 14); rf(r, 9, 17);
        // With 0x80 in front of its floats, a block has one float instead of four in its first
        // run. The later runs keep their offsets, 65 and 77, so the three places left over stay
        // unset.
        x.u1(47, 0xA).u1(48, 0x80); xf(x, 49, 1, 10); xf(x, 65, 3, 14); xf(x, 77, 9, 17);
        r.u1(0xC).u1(0xD).u1(0x80); rf(r, 1, 40); rf(r, 3, 44); rf(r, 9, 47); rf(r, 5, 56);
        x.u1(179, 0xC).u1(180, 0xD).u1(181, 0x80); xf(x, 182, 1, 40); xf(x, 198, 3, 44); xf(x, 210, 9, 47); xf(x, 246, 5, 56);
    }, Rec(33, 21));
    add("rec33 sub22", 89, 0, 33, [](Rec& r, Dat& x) {
        head33(r); r.f4(f(0)); rd(r, 6, 0); rd(r, 3, 6);
        x.u1(0, 22); xhead33(x); x.f4(9, f(0)); xd(x, 13, 6, 0); x.f8(69, d(6)).f8(77, d(7)).f8(101, d(8));
        // The record has six values of a symmetric 3x3 matrix whose rows start at 37, 61 and 85.
        // Those below the diagonal are copies: d(4) from 45 to 61, d(5) from 53 to 85, d(7) from
        // 77 to 93. The length 89 does not count them.
        x.f8(61, d(4)).f8(85, d(5)).f8(93, d(7));
    }, Rec(33, 22));
    add("rec33 sub23", 127, 0, 33, [](Rec& r, Dat& x) {
        r.u2(1).u4(2).u2(3); rf(r, 10, 0); rd(r, 6, 0); rd(r, 3, 6); r.u1(4).u1(5);
        x.u1(0, 23).u2(1, 1).u4(3, 2).u2(7, 3); xf(x, 9, 10, 0); xd(x, 49, 6, 0); x.f8(105, d(6)).f8(113, d(7)).f8(137, d(8));
        x.f8(97, d(4)).f8(121, d(5)).f8(129, d(7)).u1(145, 4).u1(146, 5);
    }, Rec(33, 23));
    add("rec33 sub25", 90, 0, 33, [](Rec& r, Dat& x) {
        head33(r); rf(r, 17, 0); r.u2(1).u2(2).u1(3).u1(4).u1(5).u2(6);
        x.u1(0, 25); xhead33(x); xf(x, 9, 17, 0); x.u2(77, 1).u2(79, 2).u1(81, 3).u1(82, 4).u1(83, 5).u2(84, 6);
    }, Rec(33, 25));
    add("rec33 sub26", 73, 0, 33, [](Rec& r, Dat& x) {
        r.u2(1).u4(2); x.u1(0, 26).u2(1, 1).u4(3, 2);
        for (int i = 0; i < 30; ++i) { r.u2(static_cast<uint16_t>(100 + i)); x.u2(7 + 2 * i, static_cast<uint16_t>(100 + i)); }
        r.u1(3).u1(4); x.u1(67, 3).u1(68, 4);
    }, Rec(33, 26));
    add("rec33 sub27", 106, 0, 33, [](Rec& r, Dat& x) {
        head33(r); r.u2(1); rd(r, 3, 0); r.u1(2).u1(3).u1(4).u4(5).u2(6).u4(7); rd(r, 3, 3); r.u2(8).u4(9); rd(r, 3, 6);
        x.u1(0, 27); xhead33(x); x.u2(9, 1); xd(x, 11, 3, 0); x.u1(35, 2).u1(36, 3).u1(37, 4).u4(38, 5).u2(42, 6).u4(44, 7);
        xd(x, 48, 3, 3); x.u2(72, 8).u4(74, 9); xd(x, 78, 3, 6);
    }, Rec(33, 27));
    // A sub-type without a layout is kept raw here, unlike in records 26, 28, 30 and 32, where it
    // gives no DAT record. Its number goes to byte 249, not to byte 0.
    add("rec33 sub40 raw", 15, 0, 33, [](Rec& r, Dat& x) { r.fill(10, 1); x.fill(1, 10, 1).u1(249, 40); }, Rec(33, 40));

    // Record 34 (16-bit length; the sub-type at byte 4).
    add("rec34 sub1", 32, 0, 34, [](Rec& r, Dat& x) {
        r.u1(1).u2(0x0102).u1(2); x.u1(0, 1).u2(1, 0x0102).u1(3, 2);
        for (int i = 0; i < 2; ++i) { r.f8(d(i)).f4(f(i)); x.f8(4 + 12 * i, d(i)).f4(12 + 12 * i, f(i)); }
    }, Rec(34, 0));
    add("rec34 sub1 count beyond record", 32, 0, 34, [](Rec& r, Dat& x) {
        r.u1(1).u2(0x0102).u1(200); x.u1(0, 1).u2(1, 0x0102).u1(3, 2);
        for (int i = 0; i < 2; ++i) { r.f8(d(i)).f4(f(i)); x.f8(4 + 12 * i, d(i)).f4(12 + 12 * i, f(i)); }
    }, Rec(34, 0));
    add("rec34 sub1 above capacity", 8 + 12 * 104, (8 + 12 * 104) >> 8, 34, [](Rec& r, Dat& x) {
        r.u1(1).u2(0x0102).u1(110); x.u1(0, 1).u2(1, 0x0102).u1(3, 104);
        // The block has room for 104 elements, so the last 6 of 110 are dropped and the count says
        // 104. The length, 4 + 4 + 12 * 104 = 1256, is 0x04E8, hence 4 as the third header byte.
        for (int i = 0; i < 110; ++i) { r.f8(d(i)).f4(f(i)); if (i < 104) x.f8(4 + 12 * i, d(i)).f4(12 + 12 * i, f(i)); }
    }, Rec(34, 0));
    add("rec34 sub2", 33, 0, 34, [](Rec& r, Dat& x) {
        r.u1(2).u2(0x0102).u1(1).f8(d(0)); rf(r, 4, 0); r.u1(0x5A);
        x.u1(0, 2).u2(1, 0x0102).u1(3, 1).f8(4, d(0)); xf(x, 12, 4, 0); x.u1(28, 0x5A);
    }, Rec(34, 0));
    add("rec34 sub7 as it stands", 25, 0, 34, [](Rec& r, Dat& x) { r.u1(7).fill(20, 1); x.u1(0, 7).fill(1, 20, 1); }, Rec(34, 0));

    // Records 98 and 99 (16-bit length).
    add("rec98 flags bit7 clear", 31, 0, 98, [](Rec& r, Dat& x) {
        // With bit 7 clear the record lacks the byte that would go to 7, but the data still starts
        // at body byte 8. The length counts what is present, 4 + 7 + 20 = 31, one less than with
        // the bit set.
        r.u1(0x01).u2(2).u4(3).fill(20, 0x40); x.u1(0, 1).u2(1, 2).u4(3, 3).fill(8, 20, 0x40);
    }, Rec(98, 0));
    add("rec98 flags bit7 set", 32, 0, 98, [](Rec& r, Dat& x) {
        r.u1(0x81).u2(2).u4(3).u1(0x55).fill(20, 0x40); x.u1(0, 0x81).u2(1, 2).u4(3, 3).u1(7, 0x55).fill(8, 20, 0x40);
    }, Rec(98, 0));
    add("rec98 data above capacity", 4 + 8 + 511, (4 + 8 + 511) >> 8, 98, [](Rec& r, Dat& x) {
        r.u1(0x81).u2(2).u4(3).u1(0x55).fill(600, 0); x.u1(0, 0x81).u2(1, 2).u4(3, 3).u1(7, 0x55).fill(8, 511, 0);
    }, Rec(98, 0));
    add("rec99 stored body", 41, 0, 99, [](Rec& r, Dat& x) {
        r.u1(0).u2(2).u4(3).fill(30, 1); x.u1(0, 0).u2(1, 2).u4(3, 3).fill(7, 30, 1);
    }, Rec(99, 0));
    add("rec99 zlib body", 11 + 3000, (11 + 3000) >> 8, 99, [](Rec& r, Dat& x) {
        Bytes plain(3000);
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>((i * 7) % 251);
        Bytes packed(compressBound(plain.size()));
        // compress() takes n as the room in the buffer and writes the used size back, so it must
        // be set before the call and the buffer cut afterwards.
        uLongf n = packed.size();
        compress(packed.data(), &n, plain.data(), plain.size());
        packed.resize(n);
        r.u1(1).u2(2).u4(3).bytes(packed);
        x.u1(0, 1).u2(1, 2).u4(3, 3).bytes(7, plain);
    }, Rec(99, 0));
    return rows;
}



TEST(NavReaders, TableOfRecordsGivesTheirDatRecords)
{
    for (const Row& row : table()) {
        SCOPED_TRACE(row.name);
        // A new state for each row, so that a row cannot pass on what an earlier one left in the
        // block or the header.
        NavState s;
        s.st->remap_compass_old_to_icd = row.remap;
        uint8_t type = row.rec.b[2];
        Bytes rec = row.rec.seal(long_type(type));
        int len = read_record(s, rec);
        EXPECT_EQ(len, row.len);
        if (len != row.len) continue;
        // Types 22 to 24 are looked up in the block of 14, but the header must still show the type
        // of the record itself.
        int dat_type = type == 14 || type == 22 || type == 23 || type == 24 ? 14 : type;
        EXPECT_EQ(s.body_copy(dat_type), row.body.b);
        if (len > 0) {
            EXPECT_EQ(s.header().sync, 0x74);
            EXPECT_EQ(s.header().length_lo, static_cast<uint8_t>(len));
            EXPECT_EQ(s.header().sub_or_length_hi, row.third);
            EXPECT_EQ(s.header().type, type);
        } else {
            EXPECT_EQ(s.header().sync, 0) << "no header for a record without DAT record";
        }
    }
}

// A short or inconsistent frame, a body that does not inflate: refused, and
// neither the DAT record nor the header changes.
TEST(NavReaders, RefusedRecordsLeaveNothingBehind)
{
    // Equal bytes pack very small, so 5000 of them fit into a record although they inflate past
    // the limit.
    auto zlib_of = [](size_t n) {
        Bytes plain(n, 0x33), packed(compressBound(n));
        uLongf m = packed.size();
        compress(packed.data(), &m, plain.data(), plain.size());
        packed.resize(m);
        return packed;
    };
    Bytes garbage = seq(40, 0x10);
    Bytes big = zlib_of(5000);
    // The cases fail at different depths. Cutting 4 bytes off a zlib stream takes away its
    // checksum, so the error shows only at the end of inflating. Record 21 has 184 of its 185 data
    // bytes. Record 16 claims 40 bytes over a buffer of 17, and the second section of record 30
    // claims 30 bytes and brings 4.
    struct Case {
        const char* name;
        Bytes rec;
    } cases[] = {
        {"rec99 body that does not inflate", Rec(99, 0).u1(1).u2(2).u4(3).bytes(garbage).seal(true)},
        {"rec99 body that inflates beyond 4095 bytes", Rec(99, 0).u1(1).u2(2).u4(3).bytes(big).seal(true)},
        {"rec99 truncated zlib body", [&] { Bytes z = zlib_of(100); z.resize(z.size() - 4); return Rec(99, 0).u1(1).u2(2).u4(3).bytes(z).seal(true); }()},
        {"rec98 without its head", Rec(98, 0).u1(0x80).u2(2).u4(3).seal(true)},
        {"rec21 one byte short", [] { Rec r(21); r.fill(184, 1); return r.seal(); }()},
        {"rec16 length beyond the buffer", [] { Bytes b = Rec(16, 1).fill(10, 1).seal(); b[1] = 40; return b; }()},
        {"rec30 section beyond the record", Rec(30, 1).u1(2).u1(6).u4(1).u2(2).u1(30).fill(4, 0x41).seal()},
        {"rec33 sub23 short", Rec(33, 23).fill(60, 1).seal()},
        {"rec19 sub3 without its U2", Rec(19, 3).u1(1).seal()},
        {"rec14 frame shorter than its head", Bytes{0x02, 5, 14, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavState s;
        int type = c.rec[2] == 14 ? 14 : c.rec[2];
        Bytes before = s.body_copy(type);
        EXPECT_EQ(read_record(s, c.rec), T01_READ_REFUSED);
        EXPECT_EQ(s.body_copy(type), before);
        EXPECT_EQ(s.header().sync, 0);
    }
}

// Record 28 sub-type 3 of a length with no middle part after one with it:
// nothing of the earlier record stays in the fields not read.
TEST(NavReaders, Rec28Sub3OfOtherLengthClearsWhatItDoesNotRead)
{
    std::vector<Row> rows = table();
    auto find = [&](const std::string& n) -> const Row& {
        for (const Row& r : rows)
            if (r.name == n) return r;
        throw std::runtime_error(n);
    };
    NavState s;
    ASSERT_EQ(read_record(s, find("rec28 sub3 L220").rec.seal()), 218);
    const Row& other = find("rec28 sub3 other length");
    // The same state again: the fields of the longer record are still in the block when this one
    // is read. The expected body comes from the table, where the block was new.
    ASSERT_EQ(read_record(s, other.rec.seal()), 218);
    EXPECT_EQ(s.body_copy(28), other.body.b);
}

// Record 33 is cleared before each record: nothing of a longer sub-type stays.
TEST(NavReaders, Rec33IsClearedBetweenSubTypes)
{
    NavState s;
    Rec big(33, 27);
    big.fill(101, 0x80);
    ASSERT_EQ(read_record(s, big.seal()), 106);
    Rec small(33, 20);
    head33(small);
    rf(small, 5, 0);
    ASSERT_EQ(read_record(s, small.seal()), 33);
    Bytes body = s.body_copy(33);
    // Sub-type 20 ends at 9 + 5 * 4 = 29, so from there to the end of the block the bytes must be
    // 0.
    for (size_t i = 29; i < body.size(); ++i) ASSERT_EQ(body[i], 0) << "byte " << i;
}

TEST(NavReaders, MissingSlotFillsNothing)
{
    NavState s;
    for (int t : {14, 15, 16, 19, 21, 26, 28, 30, 31, 32, 33, 34, 98, 99}) s.st->datSlots[dat_slot_of(t)] = nullptr;
    for (const Row& row : table()) {
        SCOPED_TRACE(row.name);
        // 0 and not a refusal: a well-formed record whose slot is missing is skipped, also where
        // its row expects a length.
        EXPECT_EQ(read_record(s, row.rec.seal(long_type(row.rec.b[2]))), 0);
    }
    EXPECT_EQ(s.header().sync, 0);
}

TEST(NavReaders, Rec90GivesItsLengthByte)
{
    t01_record_buf_t buf{};
    Bytes rec = Rec(90, 1).fill(5, 1).seal();
    std::memcpy(buf.buf, rec.data(), rec.size());
    buf.count = static_cast<uint16_t>(rec.size());
    EXPECT_EQ(readRec90Buffer(&buf), static_cast<int>(rec.size()));
}

// Every prefix of every table record, resealed, and every record padded to
// the longest frame its type allows: no sanitizer report, and every DAT
// record reported fits its block and matches its header.
TEST(NavReaders, TruncatedAndOversizedRecordsStayInBounds)
{
    for (const Row& row : table()) {
        SCOPED_TRACE(row.name);
        uint8_t type = row.rec.b[2];
        bool lng = long_type(type);
        int dat_type = type == 14 || type == 22 || type == 23 || type == 24 ? 14 : type;
        // A failed ASSERT leaves this lambda and not the test, so the sweep goes on with the next
        // record.
        auto check = [&](NavState& s, int len) {
            ASSERT_GE(len, T01_READ_REFUSED);
            if (len <= 0) return;
            ASSERT_LE(static_cast<size_t>(len), 4 + dat_size(dat_type) + 4);
            EXPECT_EQ(s.header().length_lo, static_cast<uint8_t>(len));
            if (lng) {
                EXPECT_EQ(s.header().sub_or_length_hi, static_cast<uint8_t>(len >> 8));
            }
        };
        // One state serves the whole sweep of a row, so readers also run over blocks that earlier
        // records have filled.
        NavState s;
        for (size_t k = 4; k < row.rec.b.size(); ++k) {
            Rec cut = row.rec;
            cut.b.resize(k);
            check(s, read_record(s, cut.seal(lng)));
            // the same prefix with the original length byte: claims more than it holds
            Bytes raw = row.rec.seal(lng);
            // k stays below the record's size, so k + 3 bytes are fewer than the sealed frame. The
            // length then claims more than the buffer holds, and the reader must refuse.
            raw.resize(k + 3);
            EXPECT_EQ(read_record(s, raw), T01_READ_REFUSED);
        }
        Rec pad = row.rec;
        size_t max = lng ? T01_RECORD_MAX : 255;
        while (pad.b.size() + 3 < max) pad.u1(static_cast<uint8_t>(pad.b.size() * 37));
        check(s, read_record(s, pad.seal(lng)));
        // A count byte or flags turned to 0xFF in every position.
        for (size_t k = 3; k < row.rec.b.size(); ++k) {
            Rec hot = row.rec;
            // The loop starts at byte 3 to spare the type in byte 2, on which dat_type and the
            // kind of length depend.
            hot.b[k] = 0xFF;
            check(s, read_record(s, hot.seal(lng)));
        }
    }
}

}  // namespace
