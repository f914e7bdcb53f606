/*
 * Table-driven tests of the number formatting and space trimming behind the RINEX text, both of
 * which work in a buffer the caller owns.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "convert/rinex_text.h"

TEST(RinexText, IntegersAtTheirLimits)
{
    // INT64_MIN has no positive int64_t counterpart, so negating it before taking digits would
    // overflow.
    const struct {
        int64_t value;
        const char* text;
    } rows[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {1234567890, "1234567890"}, {INT32_MIN, "-2147483648"},
                {INT32_MAX, "2147483647"}, {INT64_MIN, "-9223372036854775808"}, {INT64_MAX, "9223372036854775807"}};
    // The longest text, INT64_MIN, takes 20 characters plus the terminator, so 24 bytes suffice.
    // Values that fit 32 bits must give the same text and returned length through both functions.
    for (const auto& r : rows) {
        char text[24];
        EXPECT_EQ(modp_itoaS64(r.value, text), static_cast<int>(std::string(r.text).size()));
        EXPECT_STREQ(text, r.text);
        if (r.value >= INT32_MIN && r.value <= INT32_MAX) {
            EXPECT_EQ(modp_itoaS32(static_cast<int32_t>(r.value), text), static_cast<int>(std::string(r.text).size()));
            EXPECT_STREQ(text, r.text);
        }
    }
}

TEST(RinexText, TrailingSpacesGoNewlinesStay)
{
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"G01  12.5   ", "G01  12.5"},
        {"G01  12.5  \n", "G01  12.5\n"},
        {"ab \n \n", "ab\n\n"},
        {"  ", " "},    // the first character is never examined
        {"x", "x"},
        {"", ""},
    };
    // The trimmed length comes back through n while s keeps its old size, so only the first n
    // characters count: "ab \n \n" goes from 6 to 4.
    for (const auto& r : rows) {
        std::string s = r.in;
        size_t n = s.size();
        removeTrailingSpace(s.data(), &n);
        EXPECT_EQ(s.substr(0, n), r.out) << '"' << r.in << '"';
    }
}
