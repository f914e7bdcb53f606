/*
 * Checks the primitives that record codecs are built from: writers that append big-endian fields
 * to a bounded buffer, varints, bounded reads from a view, byte-order conversions, arithmetic on
 * n-byte big-endian numbers, and the 16-bit byte sum. Most tests write into a zeroed record buffer
 * and compare exactly the bytes counted so far, so both value and length are checked. Failure is
 * part of the contract throughout: values out of range saturate, writes that do not fit leave the
 * buffer as it was and set a latch, and reads past the end give zero and mark the view. Where a
 * routine has a fast form, a plain byte-by-byte loop serves as the reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "t01/fields.h"

namespace {

// Takes only the first count bytes, so a writer that stores data without advancing count is
// caught.
std::vector<uint8_t> bytes_of(const t01_record_buf_t& b) { return {b.buf, b.buf + b.count}; }
using Bytes = std::vector<uint8_t>;

// The value is multiplied by 2^p and then rounded: 0.25 with p = 2 is 1, and 1.0 with p = 8 is
// 256, or 0x0100. The ties -1.5 and 2.5 go to -2 and 3; rounding to even would give 2 for the
// latter.
TEST(FieldWriters, ScaledIntegersRoundHalfAwayFromZero)
{
    struct Case { double x; int p; Bytes want; };
    const Case cases[] = {
        {-1.5, 0, {0xFF, 0xFE}}, {2.5, 0, {0x00, 0x03}}, {0.25, 2, {0x00, 0x01}},
        {-0.49, 0, {0x00, 0x00}}, {1.0, 8, {0x01, 0x00}},
    };
    for (const Case& c : cases) {
        t01_record_buf_t b{};
        io_put_dbl_int(&b, c.x, c.p);
        EXPECT_EQ(bytes_of(b), c.want) << c.x << " p=" << c.p;
    }
}

// The writers append to one buffer, so a wrong width in any of them shifts all that follows. The
// 6-byte -1 is sign-extended through its top bytes, and 1.0 with p = 4 is 16, or 0x10.
TEST(FieldWriters, FixedWidthsAreBigEndian)
{
    t01_record_buf_t b{};
    io_put_byte(&b, 0x12);
    io_put_int(&b, 0x3456);
    io_put_3bytes(&b, 0xABCDEF);
    io_put_long(&b, 0x01020304);
    io_put_dbl_6bytes(&b, -1, 0);
    io_put_dbl_3bytes(&b, 1.0, 4);
    EXPECT_EQ(bytes_of(b), (Bytes{0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF, 1, 2, 3, 4,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x10}));
    t01_record_buf_t d{};
    // Floating-point fields are the IEEE 754 bit patterns, most significant byte first.
    io_put_dbl(&d, 1.0);
    io_put_flt(&d, -2.0f);
    EXPECT_EQ(bytes_of(d), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0}));
}

// The shortest form must still show the sign: 128 needs a leading zero byte because 0x80 alone
// reads as -128, while -128 itself fits in one. The minimum pads short values, so 5 with a minimum
// of 3 takes three bytes. The returned length is what a caller would need to describe the field.
TEST(FieldWriters, VarBytesKeepOnlySignificantBytes)
{
    struct Case { double x; int minimum; Bytes want; };
    const Case cases[] = {
        {127, 1, {0x7F}}, {128, 1, {0x00, 0x80}}, {-129, 1, {0xFF, 0x7F}},
        {-128, 1, {0x80}}, {0, 1, {0x00}}, {5, 3, {0x00, 0x00, 0x05}},
    };
    for (const Case& c : cases) {
        t01_record_buf_t b{};
        int n = io_put_dbl_var_bytes(&b, c.x, 0, c.minimum);
        EXPECT_EQ(n, static_cast<int>(c.want.size()));
        EXPECT_EQ(bytes_of(b), c.want) << c.x;
    }
}

// The remainder is taken from the rounded integer, so it can be negative: 10.75 is stored as 11
// with -0.25 left over, returned as -64, while 10.25 is stored as 10 with 64.
TEST(FieldWriters, RemainderIsQuarterStepsOfTheLastUnit)
{
    t01_record_buf_t b{};
    EXPECT_EQ(io_put_dbl_long_with_remainder(&b, 10.25, 0), 64);
    EXPECT_EQ(io_put_dbl_long_with_remainder(&b, 10.75, 0), -64);
    EXPECT_EQ(bytes_of(b), (Bytes{0, 0, 0, 10, 0, 0, 0, 11}));
}

// Out-of-range values stop at the nearer end of the field instead of wrapping, and not-a-number
// becomes zero. The clamp has to come before the conversion to an integer, since converting a
// double such as 1e300 to a 64-bit integer is undefined in C++.
TEST(FieldWriters, ScaledWritersSaturateBeyondTheirField)
{
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Case { double x; int n; bool is_signed; Bytes want; };
    const Case cases[] = {
        {1e9, 2, true, {0x7F, 0xFF}},        {-1e9, 2, true, {0x80, 0x00}},
        {1e9, 2, false, {0xFF, 0xFF}},       {-3.0, 2, false, {0x00, 0x00}},
        {inf, 4, false, {0xFF, 0xFF, 0xFF, 0xFF}}, {-inf, 3, true, {0x80, 0x00, 0x00}},
        {nan, 2, true, {0x00, 0x00}},        {nan, 1, false, {0x00}},
        {1e300, 8, true, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {65535.0, 2, false, {0xFF, 0xFF}},   {-32768.0, 2, true, {0x80, 0x00}},  // ends themselves kept
    };
    for (const Case& c : cases) {
        t01_record_buf_t b{};
        io_put_dbl_scaled(&b, c.x, 0, c.n, c.is_signed);
        EXPECT_EQ(bytes_of(b), c.want) << c.x << " in " << c.n << (c.is_signed ? " signed" : " unsigned");
    }
    // The named widths keep what either reading of the field holds.
    t01_record_buf_t b{};
    // The accepted range joins the signed and unsigned ones, -32768 to 65535. That is why 1e6
    // stops at 0xFFFF and not at 0x7FFF, while -1e6 stops at 0x8000.
    io_put_dbl_int(&b, 65535.0, 0);
    io_put_dbl_int(&b, -32768.0, 0);
    io_put_dbl_int(&b, 1e6, 0);
    io_put_dbl_int(&b, -1e6, 0);
    io_put_dbl_byte(&b, nan, 0);
    EXPECT_EQ(bytes_of(b), (Bytes{0xFF, 0xFF, 0x80, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0x00}));
    t01_record_buf_t r{};
    // A saturated value has no meaningful remainder, so zero is returned along with the clamped
    // field.
    EXPECT_EQ(io_put_dbl_long_with_remainder(&r, inf, 0), 0);
    EXPECT_EQ(io_put_dbl_var_bytes(&r, nan, 0, 1), 1);
    EXPECT_EQ(bytes_of(r), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
}

// The writer says whether its field holds the value: a value within half a
// unit of an end rounds onto it and is held; half a unit beyond, further,
// or not a number, it is written clamped and not held.
TEST(FieldWriters, ScaledWriterSaysWhetherItsFieldHoldsTheValue)
{
    const double nan = std::nan("");
    struct Case { double x; int p, n; bool is_signed; bool held; Bytes want; };
    // The limits apply after scaling and rounding. For the U1 of 2^-2, 63.87 * 4 = 255.48 rounds
    // to 255 and is held, while 63.875 * 4 = 255.5 rounds to 256 and is not. At the low end -0.49
    // rounds to 0 and is held, but -0.5 rounds away from zero to -1. Scaling by ldexp changes only
    // the exponent, so the inputs built with it land on the intended side of the half.
    const Case cases[] = {
        // S2 of 2^0
        {32767.49, 0, 2, true, true, {0x7F, 0xFF}},   {32767.5, 0, 2, true, false, {0x7F, 0xFF}},
        {-32768.49, 0, 2, true, true, {0x80, 0x00}},  {-32768.5, 0, 2, true, false, {0x80, 0x00}},
        {1e6, 0, 2, true, false, {0x7F, 0xFF}},       {nan, 0, 2, true, false, {0x00, 0x00}},
        // U1 of 2^-2 (a signal-to-noise ratio)
        {63.87, 2, 1, false, true, {0xFF}},           {63.875, 2, 1, false, false, {0xFF}},
        {-0.1225, 2, 1, false, true, {0x00}},         {-0.125, 2, 1, false, false, {0x00}},
        // S4 of 2^-44 (record 11 at offset 52)
        {std::ldexp(2147483647.49, -44), 44, 4, true, true, {0x7F, 0xFF, 0xFF, 0xFF}},
        {std::ldexp(2147483647.5, -44), 44, 4, true, false, {0x7F, 0xFF, 0xFF, 0xFF}},
        {1.0, 44, 4, true, false, {0x7F, 0xFF, 0xFF, 0xFF}},
        {-1.0, 44, 4, true, false, {0x80, 0x00, 0x00, 0x00}},
        // U4 of 2^0 (a time in milliseconds)
        {4294967295.49, 0, 4, false, true, {0xFF, 0xFF, 0xFF, 0xFF}},
        {4294967295.5, 0, 4, false, false, {0xFF, 0xFF, 0xFF, 0xFF}},
        {HUGE_VAL, 0, 4, false, false, {0xFF, 0xFF, 0xFF, 0xFF}},
        {-HUGE_VAL, 0, 4, false, false, {0x00, 0x00, 0x00, 0x00}},
        // S6 of 2^-15 (a carrier phase)
        {std::ldexp(140737488355327.49, -15), 15, 6, true, true, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {std::ldexp(140737488355327.5, -15), 15, 6, true, false, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {nan, 15, 6, true, false, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        t01_record_buf_t b{};
        EXPECT_EQ(io_put_dbl_scaled(&b, c.x, c.p, c.n, c.is_signed), c.held) << c.x << " p=" << c.p << " n=" << c.n;
        // The bytes are compared for refused values too: the field is written at its full width
        // either way, so later fields keep their places.
        EXPECT_EQ(bytes_of(b), c.want) << c.x << " p=" << c.p << " n=" << c.n;
    }
}

TEST(FieldWriters, WriteThatDoesNotFitLatchesAndWritesNothing)
{
    t01_record_buf_t b{};
    // Leaves room for two bytes, so the 4-byte write below could only be stored in part.
    b.count = T01_RECORD_MAX - 2;
    io_put_long(&b, 0xFFFFFFFF);
    EXPECT_EQ(b.count, T01_RECORD_MAX - 2);
    EXPECT_TRUE(b.overflow);
    // The buffer started zeroed, so a partial write of the 0xFF bytes would show here.
    EXPECT_EQ(b.buf[T01_RECORD_MAX - 2], 0);
    io_put_int(&b, 0x0102);  // still fits exactly, but the latch stays set
    EXPECT_EQ(b.count, T01_RECORD_MAX);
    EXPECT_TRUE(b.overflow);
    // With the buffer exactly full, even a single byte must leave count where it is.
    io_put_byte(&b, 1);
    EXPECT_EQ(b.count, T01_RECORD_MAX);

    uint8_t small[4];
    uint32_t fill = 3;
    const uint8_t two[2] = {1, 2};
    // Three bytes used plus two is one more than the four available; the call reports -1 and the
    // fill position stays.
    EXPECT_EQ(io_memcpy_n_bytes(small, &fill, sizeof small, two, 2), -1);
    EXPECT_EQ(fill, 3u);
}

TEST(Varints, KnownEncodingsAndRoundTrips)
{
    t01_record_buf_t b{};
    // A varint carries seven bits per byte, lowest group first, with the top bit set while more
    // follow. 300 is 2 * 128 + 44, so it becomes 0x2C | 0x80 = 0xAC and then 0x02.
    io_put_varint(&b, 300);
    EXPECT_EQ(bytes_of(b), (Bytes{0xAC, 0x02}));
    t01_record_buf_t z{};
    // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so that small negative numbers stay short.
    io_put_zigzag(&z, -1);
    io_put_zigzag(&z, 1);
    EXPECT_EQ(bytes_of(z), (Bytes{0x01, 0x02}));

    // 63 and -64 map to 126 and 127, the last that fit one byte; 64 maps to 128 and needs two.
    // INT64_MIN maps to the largest 64-bit value and takes the full ten bytes.
    const int64_t values[] = {0, 1, -1, 63, -64, 64, 1LL << 40, -(1LL << 40), INT64_MAX, INT64_MIN};
    for (int64_t v : values) {
        t01_record_buf_t r{};
        io_put_zigzag(&r, v);
        int64_t out = 0;
        // The two decoders report differently: this one returns the number of bytes used, the avro
        // one returns 0 and advances pos. Both must read the same encoding.
        EXPECT_EQ(io_read_zigzag(r.buf, r.count, &out), r.count);
        EXPECT_EQ(out, v);
        size_t pos = 0;
        int64_t out2 = 0;
        EXPECT_EQ(avro_decode_zigzag(r.buf, r.count, &pos, &out2), 0);
        EXPECT_EQ(out2, v);
        EXPECT_EQ(pos, r.count);
    }
}

TEST(Varints, DecodingStopsAtTheEndOrAfterTenBytes)
{
    const uint8_t unterminated[3] = {0x80, 0x80, 0x80};
    uint64_t v = 7;
    // Zero bytes used is the failure result, since a valid varint takes at least one byte.
    EXPECT_EQ(io_read_varint(unterminated, sizeof unterminated, &v), 0u);
    // Ten groups of seven bits already cover 64 bits. The terminator sits in the eleventh byte, so
    // a decoder without the ten-byte limit would accept this input.
    uint8_t eleven[11];
    memset(eleven, 0xFF, sizeof eleven);
    eleven[10] = 0x01;
    EXPECT_EQ(io_read_varint(eleven, sizeof eleven, &v), 0u);
    // Starting at 1 and not 0 shows that a failed decode leaves the position alone and does not
    // reset it.
    size_t pos = 1;
    EXPECT_EQ(avro_decode_varint(unterminated, sizeof unterminated, &pos, &v), -1);
    EXPECT_EQ(pos, 1u);

    uint8_t room[2];
    uint16_t at = 0;
    // 2^20 has 21 significant bits and so needs three bytes, one more than there is room for; the
    // position must not move.
    EXPECT_EQ(avro_encode_varint(1u << 20, room, sizeof room, &at), -1);
    EXPECT_EQ(at, 0);
}

TEST(FieldGetters, ScaledReadsAndBounds)
{
    const uint8_t fffe[] = {0xFF, 0xFE};
    t01_view v = t01_make_view(fffe, sizeof fffe);
    // The arguments after the view are offset, byte count, power of two and signedness: 0xFFFE
    // read as signed is -2, and -2 * 2^-1 = -1. Read as unsigned, the same bytes give 65534, or
    // 32767 when halved.
    EXPECT_EQ(getDBLScaleNBytes(v, 0, 2, -1, 1), -1.0);
    EXPECT_EQ(getDBLScaleNBytes(v, 0, 2, 0, 0), 65534.0);
    EXPECT_EQ(getDBLScaleNBytes(v, 0, 2, -1, 0), 32767.0);
    // A width of zero reads as 0 and does not count as running past the end.
    EXPECT_EQ(getDBLScaleNBytes(v, 0, 0, 0, 1), 0.0);
    EXPECT_FALSE(v.truncated);

    const uint8_t six[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01};
    t01_view s = t01_make_view(six, sizeof six);
    // The odd widths need their own sign extension: 0xFFFFFFFF0001 is 65535 short of 2^48, hence
    // -65535. The unsigned reading has 48 bits, which a double holds exactly.
    EXPECT_EQ(getDBLScaleNBytes(s, 0, 6, 0, 1), -65535.0);
    EXPECT_EQ(getDBLScaleNBytes(s, 0, 6, 0, 0), 4294967295.0 * 65536 + 1);

    EXPECT_EQ(getWord(s, 4, 2), 1u);
    EXPECT_EQ(getWord(s, 5, 2), 0u);  // one byte short
    EXPECT_TRUE(s.truncated);
    // The mark on s is already set, so each further out-of-range read gets a new view to show that
    // it sets the mark itself.
    t01_view w = t01_make_view(six, sizeof six);
    EXPECT_EQ(getByte(w, 6), 0);
    EXPECT_TRUE(w.truncated);
    t01_view d = t01_make_view(six, sizeof six);
    EXPECT_EQ(getDouble(d, 0), 0.0);
    EXPECT_TRUE(d.truncated);
}

TEST(ByteOrder, ConversionsAndSwaps)
{
    const uint8_t be[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(BE_to_cpu_DBL(be), 1.0);
    const uint8_t s16[2] = {0xFF, 0xFE};
    EXPECT_EQ(BE_to_cpu_S16(s16), -2);
    EXPECT_EQ(LE_to_cpu_U16(s16), 0xFEFF);
    uint8_t out[4];
    cpu_to_BE_U24(out, 0x123456);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x12, 0x34, 0x56}));
    cpu_to_LE_U32(out, 0x01020304);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(swappedU16(0x1234), 0x3412);
    EXPECT_EQ(swappedU32(0x12345678u), 0x78563412u);
    // This one reverses the bits within a byte, not the order of bytes: 0x0C, binary 00001100,
    // becomes 00110000, or 0x30.
    EXPECT_EQ(BE_to_cpu_bitwise(0x01), 0x80);
    EXPECT_EQ(BE_to_cpu_bitwise(0x0C), 0x30);
    uint8_t five_in[5] = {1, 2, 3, 4, 5}, five_out[5];
    convert_endian(five_out, five_in, 5);  // other counts copy unchanged
    EXPECT_EQ(Bytes(five_out, five_out + 5), Bytes(five_in, five_in + 5));
    // Ties this test to a little-endian host.
    EXPECT_TRUE(isEnvLittleEndian());
}

// Numbers are big-endian, the first operand is overwritten, and the result is the carry or borrow
// out of the top byte as 0 or 1. The steps build on each other: a is 0x0100 after the addition,
// and the comparison further down relies on that.
TEST(NByteArithmetic, AddSubtractCompareShiftPredict)
{
    uint8_t a[2] = {0x00, 0xFF};
    const uint8_t one[2] = {0x00, 0x01};
    EXPECT_EQ(n_byte_add(a, one, 2), 0);
    EXPECT_EQ(Bytes(a, a + 2), (Bytes{0x01, 0x00}));
    uint8_t m[2] = {0xFF, 0xFF};
    EXPECT_EQ(n_byte_add(m, one, 2), 1);
    uint8_t z[2] = {0, 0};
    EXPECT_EQ(n_byte_subtract(z, one, 2), 1);
    EXPECT_EQ(Bytes(z, z + 2), (Bytes{0xFF, 0xFF}));
    EXPECT_LT(n_byte_compare(one, a, 2), 0);
    EXPECT_EQ(n_byte_compare(one, one, 2), 0);

    const uint8_t mag1[3] = {0, 0, 0x80};
    // The last argument asks for room for a sign: 0x80 then takes two bytes, and one without it.
    // Zero has magnitude 0 either way it is stored.
    EXPECT_EQ(n_byte_magnitude(mag1, 3, 1), 2);
    EXPECT_EQ(n_byte_magnitude(mag1, 3, 0), 1);
    const uint8_t zero3[3] = {0, 0, 0};
    EXPECT_EQ(n_byte_magnitude(zero3, 3, 1), 0);

    uint8_t s1[2] = {0x80, 0x01};
    // The shift copies the sign bit in from the left and drops the bits that fall off: 0x8001
    // becomes 0xC000 after one place and 0xFF80 after eight.
    n_byte_right_shift(s1, 1, 2);
    EXPECT_EQ(Bytes(s1, s1 + 2), (Bytes{0xC0, 0x00}));
    uint8_t s8[2] = {0x80, 0x01};
    n_byte_right_shift(s8, 8, 2);
    EXPECT_EQ(Bytes(s8, s8 + 2), (Bytes{0xFF, 0x80}));

    const uint8_t prev[2] = {0x00, 0x05}, last[2] = {0x00, 0x07};
    uint8_t pred[2];
    // Linear prediction from the last two values: 2 * 7 - 5 = 9.
    n_byte_predicts(prev, last, pred, 2);
    EXPECT_EQ(Bytes(pred, pred + 2), (Bytes{0x00, 0x09}));
}

// Add, subtract and predict take up to 8 bytes as one 64-bit operation; over
// random operands of every width, the same bytes and carries as the byte
// walk with its carry from the last byte forward, operands that overlap in
// part included.
TEST(NByteArithmetic, WordFormsAgreeWithTheByteWalk)
{
    // The reference walk. With sign -1 the carry is a borrow of -1, and it is returned as 1 to
    // match the routines under test. It stores each byte before reading the next, so when b lies
    // one byte above a, it reads bytes it has just changed; a single 64-bit load would see the old
    // ones.
    auto walk_add = [](uint8_t* a, const uint8_t* b, int n, int sign) {
        int carry = 0;
        for (int i = n - 1; i >= 0; --i) {
            const int v = a[i] + sign * b[i] + carry;
            a[i] = static_cast<uint8_t>(v);
            carry = v < 0 ? -1 : v >> 8;
        }
        return carry < 0 ? 1 : carry;
    };
    // The fixed seed makes each run use the same operands, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 3000; ++trial) {
        // Widths run from 1 to 10, which takes in two widths too large for one 64-bit word.
        const int n = 1 + trial % 10;
        // Every third trial shifts b by -2 to 1 bytes against a, 0 being the same place. The cast
        // comes before the subtraction because rng() is unsigned and would wrap below zero. A
        // shift of 16 keeps even 10-byte operands apart and inside the 40-byte buffer.
        const int shift = trial % 3 == 0 ? static_cast<int>(rng() % 4) - 2 : 16;  // overlap, or apart
        uint8_t buf[40], ref[40];
        // About a quarter of the bytes are 0x00 or 0xFF, which lets carries and borrows run across
        // several bytes far more often than uniform bytes would.
        for (uint8_t& b : buf) b = static_cast<uint8_t>(rng() % 4 == 0 ? (rng() % 2) * 0xFF : rng());
        const int at = 12, bt = at + shift;
        const int sign = trial % 2 ? 1 : -1;
        std::memcpy(ref, buf, sizeof buf);
        const int want = walk_add(ref + at, ref + bt, n, sign);
        const int got = sign > 0 ? n_byte_add(buf + at, buf + bt, n) : n_byte_subtract(buf + at, buf + bt, n);
        ASSERT_EQ(got, want) << "n " << n << " shift " << shift;
        // The whole buffer is compared, so bytes changed on either side of the operand are found
        // too.
        ASSERT_EQ(Bytes(buf, buf + 40), Bytes(ref, ref + 40)) << "n " << n << " shift " << shift;

        uint8_t prev[10], last[10], out[10], t[10];
        for (int i = 0; i < n; ++i) prev[i] = static_cast<uint8_t>(rng()), last[i] = static_cast<uint8_t>(rng());
        std::memcpy(t, last, static_cast<size_t>(n));
        // Doubles t by adding last to its own copy, then takes prev away; carries out of the top
        // byte are dropped, so the prediction is modulo 256^n.
        walk_add(t, last, n, 1);
        walk_add(t, prev, n, -1);
        n_byte_predicts(prev, last, out, n);
        ASSERT_EQ(Bytes(out, out + n), Bytes(t, t + n)) << "predict n " << n;
    }
}

TEST(RecordSum, SixteenBitByteSumOfTheFirstCountBytes)
{
    const uint8_t frame[] = {0x02, 0x05, 0x11, 0xFF, 0xEE, 0x99};
    // Starts with a leftover value: the sum must be set afresh, not added to, and a count of zero
    // must give 0.
    uint16_t sum = 0xABCD;
    generate_U16_checksum(&sum, frame, 5);
    EXPECT_EQ(sum, 0x02 + 0x05 + 0x11 + 0xFF + 0xEE);  // the sixth byte is left out
    generate_U16_checksum(&sum, frame, 0);
    EXPECT_EQ(sum, 0);

    // The sum wraps at 65,536: 300 bytes of 0xFF sum to 76,500.
    const std::vector<uint8_t> ones(300, 0xFF);
    generate_U16_checksum(&sum, ones.data(), static_cast<uint16_t>(ones.size()));
    EXPECT_EQ(sum, 76500 - 65536);

    // The longest count of 0xFF: 65,535 × 255 wraps to 65,281.
    const std::vector<uint8_t> longest(65535, 0xFF);
    // 65,535 is the largest count a 16-bit argument can pass. The true sum is 16,711,425, which is
    // 255 * 65,536 - 255.
    generate_U16_checksum(&sum, longest.data(), 65535);
    EXPECT_EQ(sum, 65281);
}

TEST(RecordSum, CountsAroundTheWideStepsFromAnyPlace)
{
    std::vector<uint8_t> bytes(70000);
    // The i >> 8 term keeps the pattern from repeating every 256 bytes, so blocks skipped or read
    // twice are more likely to change the sum.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
    // The starts 1 and 7 make wide loads unaligned, and the counts sit just below, at and just
    // above multiples of 8 to reach the leftover bytes. The farthest read ends at 7 + 65,535 =
    // 65,542, inside the 70,000 bytes.
    for (size_t start : {0u, 1u, 7u})
        for (unsigned n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 24u, 25u, 31u, 32u, 33u, 39u, 40u, 47u, 48u, 55u, 56u,
                           63u, 64u, 65u, 95u, 96u, 111u, 127u, 128u, 129u, 1000u, 65535u}) {
            // The reference adds in a wider type, where 65,535 * 255 cannot overflow, and is cut
            // to 16 bits only for the comparison.
            unsigned want = 0;
            for (unsigned i = 0; i < n; ++i) want += bytes[start + i];
            uint16_t sum = 0;
            generate_U16_checksum(&sum, bytes.data() + start, static_cast<uint16_t>(n));
            EXPECT_EQ(sum, want & 0xFFFF) << "start " << start << ", " << n << " bytes";
        }
}

}  // namespace
