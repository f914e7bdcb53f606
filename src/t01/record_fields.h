// Field tables of the T01 records whose payloads are fixed field lists, by
// type and sub-type: the record readers walk them from a record into its
// in-memory DAT record (walk_fields), the encoder walks them back
// (put_fields, encode/enc_record.h). Record offsets count from the STX.
#pragma once

#include <cstddef>
#include <cstdint>

#include "t01/read_common.h"

namespace g17 {

// Record 5: a field at record offset n lands at DAT offset n - 4.
constexpr FieldMap f5(uint16_t rec, FieldOp op, uint8_t width, uint8_t count = 1)
{
    return FieldMap{rec, static_cast<uint16_t>(rec - 4), op, width, count, 0, false};
}
struct Rec5Layout {
    uint8_t sub;
    uint8_t count;
    FieldMap field[12];
};
inline constexpr Rec5Layout kRec5[] = {
    {0, 7, {f5(4, F_U2, 2), f5(6, F_BYTES, 5), f5(11, F_U1, 1), f5(12, F_DBL, 8, 4), f5(44, F_U1, 1),
            f5(45, F_U1, 1), f5(46, F_U1, 1)}},
    {1, 10, {f5(4, F_U2, 2), f5(6, F_BYTES, 5), f5(11, F_U1, 1), f5(12, F_U2, 2, 9), f5(30, F_BYTES, 10),
             f5(40, F_BYTES, 4), f5(44, F_DBL, 8), f5(52, F_U4, 4, 3), f5(64, F_U1, 1)}},
    {2, 10, {f5(4, F_U2, 2), f5(6, F_U2, 2, 5), f5(16, F_BYTES, 12), f5(28, F_BYTES, 12), f5(40, F_BYTES, 8),
             f5(48, F_DBL, 8), f5(56, F_U4, 4), f5(60, F_U2, 2), f5(62, F_U1, 1), f5(63, F_U1, 1)}},
    {3, 3, {f5(4, F_U2, 2), f5(6, F_DBL, 8, 12), f5(102, F_U4, 4, 2)}},
    {4, 3, {f5(4, F_U2, 2), f5(6, F_BYTES, 4), f5(10, F_U4, 4, 4)}},
    {5, 4, {f5(4, F_U2, 2), f5(6, F_U1, 1), f5(7, F_U1, 1), f5(8, F_U4, 4, 6)}},
    {6, 3, {f5(4, F_U2, 2), f5(6, F_U2, 2), f5(8, F_U4, 4, 4)}},
    {7, 3, {f5(4, F_U2, 2), f5(6, F_DBL, 8), f5(14, F_U2, 2)}},
};
inline constexpr FieldMap kRec5Common[] = {f5(4, F_U2, 2)};

// Record 12: fixed part, then pairs of S2 from record offset 59.
inline constexpr FieldMap kRec12[] = {
    {3, 0, F_U1, 1, 1, 0, false},   {4, 1, F_U1, 1, 1, 0, false},   {5, 2, F_U2, 2, 2, 0, false},
    {9, 6, F_U1, 1, 2, 0, false},   {11, 8, F_U2, 2, 1, 0, false},  {13, 10, F_BYTES, 4, 1, 0, false},
    {17, 14, F_U2, 2, 1, 0, false}, {19, 16, F_R8, 4, 1, 0, false}, {23, 24, F_BYTES, 8, 1, 0, false},
    {31, 32, F_U4, 4, 2, 0, false}, {39, 40, F_BYTES, 16, 1, 0, false}, {55, 56, F_R8, 4, 1, -22, true},
};

// Record 25 by sub-type.
inline constexpr FieldMap kRec25Sub0[] = {
    {4, 0, F_U4, 4, 1, 0, false}, {8, 4, F_U2, 2, 1, 0, false}, {10, 6, F_U1, 1, 1, 0, false},
    {11, 7, F_BYTES, 28, 1, 0, false},
};
inline constexpr FieldMap kRec25Sub2[] = {
    {4, 0, F_U4, 4, 1, 0, false},  {8, 4, F_U2, 2, 1, 0, false},       {10, 6, F_U1, 1, 1, 0, false},
    {11, 7, F_U1, 1, 1, 0, false}, {12, 8, F_BYTES, 28, 1, 0, false},
};
inline constexpr FieldMap kRec25Parity[] = {{40, 36, F_U1, 1, 1, 0, false}, {41, 37, F_U4, 3, 1, 0, false}};

inline constexpr FieldMap kRec40Head[] = {{4, 0, F_U2, 2, 1, 0, false}, {6, 2, F_U4, 4, 1, 0, false}};

// Record 11: record offset, DAT offset, scale.
inline constexpr FieldMap kRec11[] = {
    {3, 0, F_R8, 4, 1, -31, true},   // latitude, semicircles
    {7, 8, F_R8, 4, 1, -30, true},   // longitude, semicircles
    {11, 16, F_R8, 4, 1, -12, true}, // height
    {15, 24, F_R8, 4, 1, -9, true},
    {19, 32, F_R8, 4, 1, -17, true},
    {23, 40, F_R8, 2, 1, -3, false},
    {25, 48, F_R8, 4, 1, -44, true},
    {29, 56, F_R8, 4, 1, -32, true},
    {33, 64, F_R8, 4, 1, -21, true},
    {37, 72, F_U4, 4, 1, 0, false},  // time of week, ms
    {41, 76, F_U1, 1, 1, 0, false},
    {42, 77, F_U1, 1, 1, 0, false},  // n
};
inline constexpr int kRec11MaxSv = 32;

// Record 29 head (DAT 1 to 14) and fixed block (DAT 16 to 107).
inline constexpr FieldMap kRec29Head[] = {
    {5, 1, F_U2, 2, 1, 0, false},
    {7, 3, F_U4, 4, 1, 0, false},
    {11, 7, F_BYTES, 7, 1, 0, false},
    {18, 14, F_U1, 1, 1, 0, false},
};
inline constexpr FieldMap kRec29Fixed[] = {
    {20, 16, F_R8, 6, 1, -40, true},  // latitude, degrees
    {26, 24, F_R8, 6, 1, -39, true},  // longitude, degrees
    {32, 32, F_R8, 4, 1, -12, true},  // height
    {36, 40, F_R8, 4, 3, -21, true},  // velocity
    {48, 64, F_R4, 4, 1, -26, true},  // clock offset, ms
    {52, 68, F_R4, 4, 1, -17, true},  // clock drift, ppm
    {56, 76, F_R4, 2, 3, -4, false},  // sigmas
    {62, 88, F_R4, 2, 3, -11, false},
    {68, 100, F_R4, 2, 1, -14, false},
    {70, 104, F_R4_SQUARED, 2, 1, -11, false},
};
inline constexpr size_t kRec29FixedEnd = 72;

// Record 15: eleven doubles, two S2 and a U4 widened to doubles, eight chars.
inline constexpr FieldMap kRec15[] = {
    dat_field(0, 3, F_DBL, 11), dat_widened(88, 91, F_R8, 2, true), dat_widened(96, 93, F_R8, 2, true), dat_widened(104, 95, F_R8, 4), dat_field(112, 99, F_BYTES, 8),
};

// Record 21: satellite, 0, two U2, two bytes, three U4, 19 doubles, status, ten chars.
inline constexpr FieldMap kRec21[] = {
    dat_field(0, 3, F_BYTES), dat_field(1, 0, F_SET), dat_field(2, 4, F_U2, 2), dat_field(6, 8, F_BYTES, 2), dat_field(8, 10, F_U4, 3),
    dat_field(20, 22, F_DBL, 19), dat_field(172, 174, F_U4), dat_field(176, 178, F_BYTES, 10),
};

// Record 26: the head every known sub-type begins with.
inline constexpr FieldMap kRec26Head[] = {dat_field(0, 4, F_U4), dat_field(4, 8, F_U2), dat_field(6, 10, F_BYTES)};

// Record 26 by sub-type: the fields after the head. The DAT record keeps the
// data count at 12 (sub-types 0, 6, 8 to 11), 13 (1, 7, 12) or 14 (2 to 5)
// beside the data, which the DAT writer does not write itself.
inline constexpr FieldMap kRec26Sub0[] = {dat_field(7, 0, F_SET, 5), dat_field(12, 38, F_SET), dat_field(13, 11, F_BYTES, 38)};
inline constexpr FieldMap kRec26Sub1[] = {dat_field(12, 11, F_BYTES), dat_field(7, 0, F_SET, 5), dat_field(13, 11, F_SET), dat_field(14, 12, F_BYTES, 11)};
inline constexpr FieldMap kRec26Sub6[] = {dat_field(7, 11, F_BYTES), dat_widened(8, 12, F_U4, 1), dat_field(12, 38, F_SET), dat_field(13, 13, F_BYTES, 38)};
inline constexpr FieldMap kRec26Sub7[] = {dat_field(12, 11, F_BYTES), dat_field(7, 12, F_BYTES), dat_widened(8, 13, F_U4, 1), dat_field(13, 11, F_SET),
                                dat_field(14, 14, F_BYTES, 11)};
inline constexpr FieldMap kRec26Sub12[] = {dat_field(7, 11, F_BYTES), dat_widened(8, 12, F_U4, 1), dat_field(12, 13, F_BYTES), dat_field(13, 125, F_SET),
                                 dat_field(14, 14, F_BYTES, 125)};

// Record 19 by sub-type (2, 4, 5 and 6 share one layout; 3 and 8 end with a
// text that runs to the end of the payload).
inline constexpr FieldMap kRec19Sub1[] = {dat_widened(0, 4, F_R8, 4), dat_field(8, 8, F_U2)};
inline constexpr FieldMap kRec19Sub2[] = {dat_field(0, 4, F_U2), dat_widened(2, 6, F_R8, 4)};
inline constexpr FieldMap kRec19Sub3[] = {dat_field(0, 4, F_U2)};
inline constexpr FieldMap kRec19Sub7[] = {dat_field(0, 4, F_BYTES), dat_field(1, 5, F_U2), dat_field(3, 7, F_DBL)};
inline constexpr FieldMap kRec19Sub8[] = {dat_field(0, 4, F_BYTES), dat_field(1, 5, F_U2)};

// Common head of sub-types 1, 2, 3 and 8 (DAT 0 holds the sub-type).
#define REC28_HEAD dat_field(1, 4, F_BYTES), dat_field(2, 5, F_U2), dat_field(4, 7, F_U4)
inline constexpr FieldMap kRec28Sub1[] = {
    REC28_HEAD, dat_field(8, 11, F_BYTES), dat_field(9, 12, F_BYTES),
    // three axes of three doubles each, stored by term
    dat_field(10, 13, F_DBL), dat_field(34, 21, F_DBL), dat_field(58, 29, F_DBL), dat_field(18, 37, F_DBL), dat_field(42, 45, F_DBL), dat_field(66, 53, F_DBL),
    dat_field(26, 61, F_DBL), dat_field(50, 69, F_DBL), dat_field(74, 77, F_DBL), dat_field(82, 85, F_DBL), dat_field(90, 93, F_DBL),
};
inline constexpr FieldMap kRec28Sub2[] = {
    REC28_HEAD, dat_field(8, 11, F_U2), dat_field(10, 13, F_BYTES, 3), dat_field(13, 16, F_U4), dat_field(17, 20, F_BYTES, 6), dat_field(23, 26, F_DBL, 14),
};
inline constexpr FieldMap kRec28Sub3[] = {
    REC28_HEAD, dat_field(8, 11, F_U2), dat_field(10, 13, F_U4), dat_field(14, 17, F_DBL, 15), dat_field(134, 137, F_BYTES), dat_field(135, 138, F_U2),
    dat_field(137, 140, F_BYTES),
};
// Sub-type 3 continues by record length: 216 and 220 carry different middles.
inline constexpr FieldMap kRec28Sub3L216[] = {
    dat_field(138, 0xFF, F_SET, 2), dat_field(140, 141, F_U4), dat_field(144, 145, F_DBL), dat_field(152, 153, F_DBL), dat_field(160, 161, F_DBL),
    dat_field(168, 169, F_DBL), dat_field(176, 0xFF, F_SET, 2), dat_field(178, 177, F_U4), dat_field(182, 181, F_DBL, 4),
};
inline constexpr FieldMap kRec28Sub3L220[] = {
    dat_field(138, 141, F_U2), dat_field(140, 143, F_U4), dat_field(144, 147, F_DBL, 4), dat_field(176, 179, F_U2), dat_field(178, 181, F_U4), dat_field(182, 185, F_DBL, 4),
};
inline constexpr FieldMap kRec28Sub4[] = {
    dat_field(1, 4, F_BYTES, 2), dat_field(3, 6, F_U2), dat_field(5, 8, F_U4), dat_field(9, 12, F_U2), dat_field(11, 14, F_U4), dat_field(15, 18, F_DBL, 15),
    dat_field(135, 138, F_BYTES), dat_field(136, 139, F_U2), dat_field(138, 141, F_U4), dat_field(142, 145, F_DBL, 4), dat_field(174, 177, F_BYTES),
    dat_field(175, 178, F_DBL), dat_field(183, 186, F_BYTES),
};
inline constexpr FieldMap kRec28Sub8[] = {
    REC28_HEAD, dat_field(8, 11, F_U4), dat_field(12, 15, F_BYTES, 2), dat_field(14, 17, F_DBL, 3), dat_field(38, 41, F_BYTES), dat_field(39, 42, F_U4),
    dat_field(43, 46, F_BYTES), dat_field(44, 47, F_U2, 4), dat_field(52, 55, F_U4, 3),
};
inline constexpr FieldMap kRec28Sub10[] = {
    dat_field(1, 4, F_BYTES, 5), dat_field(6, 9, F_U2),
    dat_field(8, 11, F_DBL), dat_field(16, 19, F_DBL), dat_field(40, 27, F_DBL), dat_field(32, 35, F_DBL), dat_field(56, 43, F_DBL), dat_field(72, 51, F_DBL),
    dat_field(48, 59, F_DBL), dat_field(64, 67, F_DBL), dat_field(24, 75, F_DBL), dat_field(80, 83, F_DBL), dat_field(88, 91, F_DBL),
};
inline constexpr FieldMap kRec28Sub5[] = {
    dat_field(1, 4, F_BYTES, 2), dat_field(3, 6, F_U2), dat_field(5, 8, F_U2), dat_field(7, 10, F_BYTES, 2), dat_field(9, 12, F_U4, 3), dat_field(21, 24, F_DBL, 19),
    dat_field(173, 176, F_U4), dat_field(177, 0, F_SET, 10),
};
#undef REC28_HEAD

// Record 32 by sub-type.
inline constexpr FieldMap kRec32Sub2[] = {dat_field(1, 4, F_U2), dat_field(3, 6, F_U4), dat_field(7, 10, F_BYTES, 60)};
inline constexpr FieldMap kRec32Sub3[] = {
    dat_field(1, 4, F_U2), dat_field(3, 6, F_U4), dat_field(7, 10, F_DBL, 3), dat_field(31, 34, F_BYTES), dat_field(32, 35, F_DBL, 2), dat_field(48, 51, F_U2),
    dat_field(50, 53, F_U4), dat_field(54, 57, F_U2, 4), dat_field(62, 65, F_DBL, 2), dat_field(78, 81, F_U4), dat_field(82, 85, F_U2),
};
// Sub-type 4 (Galileo ionosphere/UTC): ai0-ai2 from 10, A0 and A1 at 35 and
// 43, then leap seconds, tot, reference week, leap-second week, day and
// future leap seconds from 51 in the Galileo message's order, and the
// GPS-to-Galileo terms from 65.
inline constexpr FieldMap kRec32Sub4[] = {
    dat_field(1, 4, F_BYTES, 3), dat_field(4, 7, F_U2), dat_field(6, 9, F_U4), dat_field(10, 13, F_DBL, 3), dat_field(34, 37, F_BYTES), dat_field(35, 38, F_DBL, 2),
    dat_field(51, 54, F_U2), dat_field(53, 56, F_U4), dat_field(57, 60, F_U2, 4), dat_field(65, 68, F_DBL, 2), dat_field(81, 84, F_U4), dat_field(85, 88, F_U2),
};
inline constexpr FieldMap kRec32Sub5[] = {dat_field(1, 4, F_DBL, 11), dat_field(89, 92, F_U2, 5)};
inline constexpr FieldMap kRec32Sub6[] = {
    dat_field(1, 4, F_BYTES, 2), dat_field(3, 6, F_U2), dat_field(5, 8, F_U2), dat_field(7, 10, F_FLT), dat_field(11, 14, F_BYTES), dat_field(12, 15, F_DBL, 8),
};

// Record 33 by sub-type.
#define REC33_HEAD dat_field(1, 4, F_U2), dat_field(3, 6, F_U4), dat_field(7, 10, F_BYTES), dat_field(8, 11, F_BYTES)
inline constexpr FieldMap kRec33Sub1[] = {dat_field(1, 4, F_BYTES, 6), dat_field(7, 10, F_U2), dat_field(9, 12, F_DBL)};
inline constexpr FieldMap kRec33Sub2[] = {dat_field(1, 4, F_DBL, 3), dat_field(25, 28, F_BYTES), dat_field(26, 29, F_U2), dat_field(28, 31, F_U2)};
inline constexpr FieldMap kRec33Sub4[] = {
    dat_field(1, 4, F_U4), dat_field(5, 8, F_BYTES, 5), dat_field(11, 13, F_FLT), dat_field(15, 17, F_U2), dat_field(17, 19, F_FLT, 3), dat_field(29, 31, F_U4, 6),
    dat_field(53, 55, F_BYTES), dat_field(54, 56, F_DBL),
};
inline constexpr FieldMap kRec33Sub14[] = {
    dat_field(1, 4, F_DBL, 4), dat_field(33, 36, F_FLT, 12), dat_field(81, 84, F_BYTES, 2), dat_field(83, 86, F_FLT, 2), dat_field(91, 94, F_BYTES, 2),
};
inline constexpr FieldMap kRec33Sub15[] = {
    dat_field(1, 4, F_DBL, 2), dat_field(17, 20, F_FLT), dat_field(21, 24, F_DBL), dat_field(29, 32, F_FLT), dat_field(33, 36, F_DBL, 6), dat_field(81, 84, F_FLT, 6),
    dat_field(105, 108, F_BYTES),
};
inline constexpr FieldMap kRec33Sub19[] = {REC33_HEAD, dat_field(9, 12, F_BYTES, 2), dat_field(11, 14, F_DBL, 3), dat_field(35, 38, F_FLT, 15)};
inline constexpr FieldMap kRec33Sub19Tail[] = {dat_field(95, 98, F_BYTES, 2), dat_field(97, 100, F_DBL, 3)};
inline constexpr FieldMap kRec33Sub20[] = {REC33_HEAD, dat_field(9, 12, F_FLT, 5)};
inline constexpr FieldMap kRec33Sub21Head[] = {
    dat_field(1, 4, F_U4), dat_field(5, 8, F_U2), dat_field(7, 10, F_U4), dat_field(11, 14, F_DBL, 3), dat_field(35, 38, F_FLT), dat_field(39, 42, F_U2, 3),
    dat_field(45, 48, F_BYTES, 2),
};
inline constexpr FieldMap kRec33Sub22[] = {REC33_HEAD, dat_field(9, 12, F_FLT), dat_field(13, 16, F_DBL, 6), dat_field(69, 64, F_DBL), dat_field(77, 72, F_DBL),
                                 dat_field(101, 80, F_DBL)};
inline constexpr FieldMap kRec33Sub23[] = {
    dat_field(1, 4, F_U2), dat_field(3, 6, F_U4), dat_field(7, 10, F_U2), dat_field(9, 12, F_FLT, 10), dat_field(49, 52, F_DBL, 6), dat_field(105, 100, F_DBL),
    dat_field(113, 108, F_DBL), dat_field(137, 116, F_DBL), dat_field(145, 124, F_BYTES, 2),
};
inline constexpr FieldMap kRec33Sub25[] = {REC33_HEAD, dat_field(9, 12, F_FLT, 16), dat_field(73, 76, F_FLT), dat_field(77, 80, F_U2, 2),
                                 dat_field(81, 84, F_BYTES, 3), dat_field(84, 87, F_U2)};
inline constexpr FieldMap kRec33Sub26[] = {dat_field(1, 4, F_U2), dat_field(3, 6, F_U4), dat_field(7, 10, F_U2, 30), dat_field(67, 70, F_BYTES, 2)};
inline constexpr FieldMap kRec33Sub27[] = {
    REC33_HEAD, dat_field(9, 12, F_U2), dat_field(11, 14, F_DBL, 3), dat_field(35, 38, F_BYTES, 3), dat_field(38, 41, F_U4), dat_field(42, 45, F_U2),
    dat_field(44, 47, F_U4), dat_field(48, 51, F_DBL, 3), dat_field(72, 75, F_U2), dat_field(74, 77, F_U4), dat_field(78, 81, F_DBL, 3),
};
inline constexpr FieldMap kRec33Head[] = {REC33_HEAD};
#undef REC33_HEAD

// Records 98 and 99: flags or compression byte, U2, U4 time.
inline constexpr FieldMap kDataHead[] = {dat_field(0, 4, F_BYTES), dat_field(1, 5, F_U2), dat_field(3, 7, F_U4)};

}  // namespace g17
