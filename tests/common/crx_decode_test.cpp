/*
 * Feeds hand-written compact texts to crx_decode and compares the result with RINEX text written
 * out by hand, so that no encoder takes part in the check. Small helpers pad header lines, strip
 * trailing blanks and build the headers shared by several tests. Tests of good input go through
 * decode_ok and compare whole texts or searched fragments. Tests of bad input call crx_decode
 * directly and look at its return value, its message and its output string. The tests share
 * nothing but constants, so they can run in any order.
 */
#include "common/crx_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using g17test::crx_decode;
using g17test::CrxBlanks;
using g17test::CrxDecodeOptions;

// A header line: content in columns 1-60, the label after.
std::string hdr(const std::string& content, const std::string& label)
{
    // The label has to start in column 61, so content may have at most 60 characters; a longer one
    // would wrap the unsigned subtraction and make the string constructor throw.
    return content + std::string(60 - content.size(), ' ') + label + "\n";
}

// In a differenced epoch line a blank means "same character as before", so n blanks here skip n
// columns and put the next character over column n + 1.
std::string sp(size_t n) { return std::string(n, ' '); }

// Derives the kStrip expectation from a full-width text, so that one hand-written table serves
// both settings. The text must end with '\n': without it end would be npos, end + 1 would wrap to
// 0 and the loop would start over.
std::string strip_lines(const std::string& text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        // On a line of blanks find_last_not_of returns npos, and npos + 1 is 0, so the whole line
        // is erased and an empty line stays. That is the form expected for a satellite whose
        // values are missing.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
        start = end + 1;
    }
    return out;
}

// Two lines, as is kCrx3; the input line numbers expected in the error messages below count them.
const std::string kCrx1 =
    hdr("1.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") + hdr("test", "CRINEX PROG / DATE");
const std::string kCrx3 =
    hdr("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") + hdr("test", "CRINEX PROG / DATE");

// RINEX 2 header with one observation type: 5 lines with the two above.
const std::string kRinex2OneType = hdr("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
                                   hdr("     1    L1", "# / TYPES OF OBSERV") + hdr("", "END OF HEADER");

// Uses EXPECT rather than ASSERT because ASSERT cannot return from a function that yields a value.
// After a failed decode the caller still compares whatever came back, so the decoder's message is
// followed by a second failure.
std::string decode_ok(const std::string& crx, const CrxDecodeOptions& options = {})
{
    std::string rinex, error;
    EXPECT_TRUE(crx_decode(crx, &rinex, &error, options)) << error;
    return rinex;
}

// Ten types, the tenth on a continuation line, so that every satellite takes
// two RINEX 2 lines. Across four epochs: arcs of order 3 and 2 reaching full
// order, a flag turned blank by '&', a value missing and back, a satellite
// new, one dropping out and reappearing with other flags than it had, a
// clock missing and back, and epoch lines growing and shrinking.
TEST(CrxDecode, Rinex2ArcsFlagsAndEpochLines)
{
    // Nine types fit on the first record and C5 goes on the second. In the output the first five
    // types share one line and D2 to C5 the other.
    const std::string header =
        hdr("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
        hdr("    10    C1    L1    L2    P2    D1    D2    S1    S2    C2", "# / TYPES OF OBSERV") +
        hdr("          C5", "# / TYPES OF OBSERV") + hdr("", "END OF HEADER");
    // C1 of G01 shows a rising order: 23619095450, then +100000; 550 is a second difference,
    // making the step 100550; 10 is a third difference, making the second 560 and the step 101110,
    // which gives 23619397.110. G12 leaves in the third epoch with a 4 behind S1 and returns in
    // the fourth with new arcs. Its flags then start from blanks, so the 4 must be gone after
    // 49.750. In the third epoch line, & at column 17 turns 30 seconds back into 0 and &&& removes
    // G12.
    const std::string crx = kCrx1 + header +
                            "&24  1  1  0  0  0.0000000  0  2G01G12\n"
                            "2&-123456\n"
                            "3&23619095450 3&124118283128     2&45250   3&-500   17               5\n"
                            "3&20000000000 3&105100000000     2&50000       8\n"
                            "                3\n"
                            "-10\n"
                            "100000 525500     250   750   &                &\n"
                            "300000      0   3&1000    &         4\n"
                            "              1 &              1   &&&\n"
                            "\n"
                            "550 500     -250\n"
                            "                3              3   G05G12\n"
                            "2&-123500\n"
                            "10 0     100   3&-250   1                6\n"
                            "3&21000000000 3&110355000000     2&40000       6\n"
                            "3&20000600000 3&105101576000     2&49750   3&1000    8\n";
    // Full width: five 16-column observations a line, the clock at column 69.
    const std::string full_width =
        header +
        " 24  1  1  0  0  0.0000000  0  2G01G12                              -0.000123456\n"
        "  23619095.450   124118283.12817                                                \n"
        "                        45.250                                          -0.500 5\n"
        "  20000000.000   105100000.000 8                                                \n"
        "                        50.000                                                  \n"
        " 24  1  1  0  0 30.0000000  0  2G01G12                              -0.000123466\n"
        "  23619195.450   124118808.628 7                                                \n"
        "                        45.500                                           0.250  \n"
        "  20000300.000                                                                  \n"
        "                        50.000 4                                         1.000  \n"
        " 24  1  1  0  1  0.0000000  0  1G01                                             \n"
        "  23619296.000   124119334.628 7                                                \n"
        "                        45.500                                                  \n"
        " 24  1  1  0  1 30.0000000  0  3G01G05G12                           -0.000123500\n"
        "  23619397.110   124119861.12817                                                \n"
        "                        45.600                                          -0.250 6\n"
        "  21000000.000   110355000.000 6                                                \n"
        "                        40.000                                                  \n"
        "  20000600.000   105101576.000 8                                                \n"
        "                        49.750                                           1.000  \n";

    // The third epoch has an empty clock line, yet its epoch line must still reach column 80, and
    // lines ending in missing values must still reach 80 columns too.
    EXPECT_EQ(decode_ok(crx, {CrxBlanks::kKeep, CrxBlanks::kKeep}), full_width);
    EXPECT_EQ(decode_ok(crx), strip_lines(full_width));
    // The options are independent: stripped observation lines, full epoch lines.
    const std::string mixed = decode_ok(crx, {CrxBlanks::kStrip, CrxBlanks::kKeep});
    // The epoch text is 35 characters long, so 45 blanks fill it to 80, while the observation line
    // below ends at its flag 7. This epoch is chosen because it has no clock, which makes the
    // padding visible.
    EXPECT_NE(mixed.find("\n 24  1  1  0  1  0.0000000  0  1G01" + sp(45) + "\n  23619296.000   124119334.628 7\n"),
              std::string::npos)
        << mixed;
}

// G with 14 types (a continuation line), R with 2 until an event record
// gives it 3; the initialised epoch line after the event starts all arcs
// and flags anew; the last epoch line is shorter than the one before.
TEST(CrxDecode, Rinex3EventsAndInitialisation)
{
    // The 14 types of G need a continuation record whose system letter is blank. The fields of G07
    // are counted over both records, which puts L1L in the 14th place.
    const std::string header =
        hdr("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
        hdr("G   14 C1C L1C D1C S1C C2W L2W D2W S2W C5Q L5Q D5Q S5Q C1L", "SYS / # / OBS TYPES") +
        hdr("       L1L", "SYS / # / OBS TYPES") + hdr("R    2 C1C L1C", "SYS / # / OBS TYPES") +
        hdr("", "END OF HEADER");
    // Kept apart because the same text goes into the input and into the expected output. The
    // second record gives R a third type, so the R21 lines after the event carry three values.
    const std::string event_lines =
        hdr("receiver restarted", "COMMENT") + hdr("R    3 C1C L1C S1C", "SYS / # / OBS TYPES");
    // Clock values are in 1e-12 s: -12345 and then -55 give -12400, printed as -0.000000012400.
    // After the event the flag 7 of G07 is not carried over, since flags start from blanks again.
    // The last epoch line writes R21 over G07 and removes the old second entry, so R21 moves to
    // first place. Its differences must still continue its own arcs, found by satellite and not by
    // place in the list: 39000 - 500 gives 38.500.
    const std::string crx = kCrx3 + header +
                            "> 2024 03 05 10 20 30.0000000  0  2      G07R21\n"
                            "2&-12345\n"
                            "3&22000000125 3&115610000250  3&44000          3&-750    7                       5\n"
                            "3&19500000000 3&104200000000   1\n"
                            "                 1 &\n"
                            "-55\n"
                            "1000 5255            1250                            &\n"
                            "-2000 -10688   &\n"
                            "> 2024 03 05 10 21 15.0000000  4  2\n" +
                            event_lines +
                            "> 2024 03 05 10 21 30.0000000  0  2      G07R21\n"
                            "\n"
                            "3&22000003000 3&115610015000  3&43500             1\n"
                            "3&19499996000 3&104199978624 3&39000\n"
                            "                   45             1      R21&&&\n"
                            "\n"
                            "-2000 -10688 -500\n";
    // Observations of 16 columns; G07 has 14 of them, S1C the 4th, L1L the 14th.
    const std::string rinex = header +
                              "> 2024 03 05 10 20 30.0000000  0  2      -0.000000012345\n"
                              "G07  22000000.125   115610000.250 7" + sp(16) + "        44.000  " + sp(16 * 9) +
                              "        -0.750 5\n"
                              "R21  19500000.000   104200000.0001\n"
                              "> 2024 03 05 10 21  0.0000000  0  2      -0.000000012400\n"
                              "G07  22000001.125   115610005.505 7" + sp(16 * 11) + "         0.500\n"
                              "R21  19499998.000   104199989.312\n"
                              "> 2024 03 05 10 21 15.0000000  4  2\n" +
                              event_lines +
                              "> 2024 03 05 10 21 30.0000000  0  2\n"
                              "G07  22000003.000   115610015.0001 " + sp(16) + "        43.500\n"
                              "R21  19499996.000   104199978.624          39.000\n"
                              "> 2024 03 05 10 21 45.0000000  0  1\n"
                              "R21  19499994.000   104199967.936          38.500\n";
    EXPECT_EQ(decode_ok(crx), rinex);

    // With kKeep, the 35 characters of an event line and of a line without clock are both filled
    // to column 56. The R21 line ends with two flag columns after its third value, so its width
    // follows the types set by the event.
    const std::string full = decode_ok(crx, {CrxBlanks::kKeep, CrxBlanks::kKeep});
    EXPECT_NE(full.find("\n> 2024 03 05 10 21 15.0000000  4  2" + sp(21) + "\n"), std::string::npos) << full;
    EXPECT_NE(full.find("\n> 2024 03 05 10 21 45.0000000  0  1" + sp(21) + "\nR21  19499994.000   "
                        "104199967.936          38.500  \n"),
              std::string::npos)
        << full;

    // A negative clock above -1 s without its leading zero, as some writers print it.
    CrxDecodeOptions noZero;
    noZero.negative_clock = CrxDecodeOptions::NegativeClock::kNoLeadingZero;
    std::string expected = rinex;
    // Replaces "-0." by " -.", three characters by three, so the clock keeps its width and the
    // rest of the line its columns. Both clocks of the text lie between -1 s and 0.
    for (const char* clock : {"-0.000000012345", "-0.000000012400"})
        expected.replace(expected.find(clock), 3, " -.");
    EXPECT_EQ(decode_ok(crx, noZero), expected);
}

// One value over successive epochs, fields against the values they give.
TEST(CrxDecode, DifferencesOfEveryOrder)
{
    struct Case {
        const char* what;
        // One entry per epoch, written as the whole data line; an empty entry is a missing value.
        std::vector<std::string> fields;
        std::vector<std::string> values;  // F14.3 text, blanks before trimmed
    };
    // In the first case 5 is a first difference (1005), 2 a second one (step 7, 1012), and each
    // later 1 a third one (steps 10 and 14, 1022 and 1036). An arc thus uses one order more per
    // epoch until it reaches the order before '&'. A new initialisation restarts this even when
    // the old arc is unfinished. The field limits are the largest and smallest values that fill
    // the 14 columns of F14.3.
    const Case cases[] = {
        {"order 3 up to full order", {"3&1000", "5", "2", "1", "1"}, {"1.000", "1.005", "1.012", "1.022", "1.036"}},
        {"sign through zero", {"2&-1500", "1000", "0", "-3000"}, {"-1.500", "-0.500", "0.500", "-1.500"}},
        {"order 1", {"1&250", "-500", "-1"}, {"0.250", "-0.250", "-0.251"}},
        {"new arc within an arc", {"3&5000", "100", "4&7", "1", "1"}, {"5.000", "5.100", "0.007", "0.008", "0.010"}},
        {"missing value ends the arc", {"3&5000", "", "2&-1", "-1"}, {"5.000", "", "-0.001", "-0.002"}},
        {"field limits",
         {"3&9999999999999", "-1", "5&-999999999999"},
         {"9999999999.999", "9999999999.998", "-999999999.999"}},
    };
    for (const Case& c : cases) {
        std::string crx = kCrx1 + kRinex2OneType;
        std::string rinex = kRinex2OneType;
        for (size_t k = 0; k < c.fields.size(); ++k) {
            // The epoch number is used as the seconds digit, so a case can have at most ten
            // epochs.
            const char second = static_cast<char>('0' + k);
            // The first epoch line is initialised; later ones change just column 18, the units of
            // the seconds, and leave the satellite list as it was.
            crx += k == 0 ? "&24  1  1  0  0  0.0000000  0  1G01\n" : sp(17) + second + "\n";
            // The leading line break is the empty clock line. It has to be present even without a
            // clock, or the data line would be read as one.
            crx += "\n" + c.fields[k] + "\n";
            rinex += std::string(" 24  1  1  0  0  ") + second + ".0000000  0  1G01\n";
            const std::string& v = c.values[k];
            // Right-justifies the value in 14 columns, so v must not be longer than that. A
            // missing value gives an empty line because the default options strip trailing blanks.
            rinex += (v.empty() ? "" : sp(14 - v.size()) + v) + "\n";
        }
        EXPECT_EQ(decode_ok(crx), rinex) << c.what;
    }
}

// RINEX 2 epoch lines hold 12 satellites; the rest go on continuation lines
// from column 33, the clock staying on the first line.
TEST(CrxDecode, SatelliteListBeyondTwelve)
{
    const std::string header = hdr("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
                               hdr("     1    C1", "# / TYPES OF OBSERV") + hdr("", "END OF HEADER");
    auto sat = [](int i) { return std::string(i < 10 ? "G0" : "G") + std::to_string(i); };
    auto two = [](int i) { return std::string(i < 10 ? "0" : "") + std::to_string(i); };
    std::string list12;
    for (int i = 1; i <= 12; ++i) list12 += sat(i);

    std::string crx = kCrx1 + header + "&24  1  1  0  0  0.0000000  0 13" + list12 + "G13\n" + "2&123456789\n";
    for (int i = 1; i <= 13; ++i) crx += "3&210" + two(i) + "000000\n";
    // The 3 in column 17 makes 30 seconds and the 4 in column 32 turns the count 13 into 14. The
    // list starts at column 33 and 13 satellites take 39 columns, so G14 lands in column 72, right
    // after G13. The second line break is the empty clock line.
    crx += sp(16) + "3" + sp(14) + "4" + sp(39) + "G14\n\n";
    // The 13 known satellites continue their arcs, so 1000 adds 1.000 to each. G14 is new in the
    // list and must be initialised, although the epoch line itself is a differenced one.
    for (int i = 1; i <= 13; ++i) crx += "1000\n";
    crx += "3&21014000000\n";

    struct Line {
        std::string text;
        // 0 stands for no padding and is used for the observation lines, which stay stripped in
        // both comparisons.
        size_t full_width;  // with full-width epoch lines
    };
    // With 12 satellites the list ends at column 68 and the 12 columns of the clock fill the line
    // to 80. The continuation line has no clock, so its full width is 68.
    std::vector<Line> lines = {
        {" 24  1  1  0  0  0.0000000  0 13" + list12 + " 0.123456789", 80},
        {sp(32) + "G13", 68},
    };
    for (int i = 1; i <= 13; ++i) lines.push_back({"  210" + two(i) + "000.000", 0});
    lines.push_back({" 24  1  1  0  0 30.0000000  0 14" + list12, 80});
    lines.push_back({sp(32) + "G13G14", 68});
    for (int i = 1; i <= 13; ++i) lines.push_back({"  210" + two(i) + "001.000", 0});
    lines.push_back({"  21014000.000", 0});

    std::string stripped = header, full = header;
    for (const Line& l : lines) {
        stripped += l.text + "\n";
        // The comparison before the subtraction keeps it from wrapping for lines whose width is
        // given as 0.
        full += l.text + sp(l.full_width > l.text.size() ? l.full_width - l.text.size() : 0) + "\n";
    }
    EXPECT_EQ(decode_ok(crx), stripped);
    EXPECT_EQ(decode_ok(crx, {CrxBlanks::kStrip, CrxBlanks::kKeep}), full);
}

// Each case must be refused with a message containing the given fragment. Where the fragment names
// an input line, it also checks that the decoder counts header, clock and event lines correctly.
TEST(CrxDecode, MalformedInputRefused)
{
    const std::string v2 = kCrx1 + kRinex2OneType;  // epochs from line 6
    const std::string e1 = "&24  1  1  0  0  0.0000000  0  1G01\n";
    const std::string v3 = kCrx3 + hdr("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
                           hdr("G    2 C1C L1C", "SYS / # / OBS TYPES") + hdr("", "END OF HEADER");
    struct Case {
        const char* what;
        std::string crx;
        std::string message;  // part of the error
    };
    const Case cases[] = {
        {"plain RINEX", kRinex2OneType, "line 1: not Compact RINEX"},
        {"unknown version", hdr("2.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE"),
         "unsupported Compact RINEX version '2.0'"},
        {"version of the other kind", kCrx1 + hdr("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE"),
         "line 3: RINEX version '3.04' does not go with Compact RINEX 1.0"},
        {"header without end", kCrx1 + hdr("     2.11           OBSERVATION DATA    G", "RINEX VERSION / TYPE"),
         "no END OF HEADER"},
        {"first epoch differenced", v2 + " 24  1  1  0  0  0.0000000  0  1G01\n\n3&1\n",
         "line 6: the first epoch line is not initialised"},
        {"epoch flag out of range", v2 + "&24  1  1  0  0  0.0000000  7  1G01\n\n3&1\n", "bad epoch flag '7'"},
        {"fewer satellites than the count", v2 + "&24  1  1  0  0  0.0000000  0  2G01\n", "fewer satellites than its count 2"},
        {"more satellites than the count", v2 + "&24  1  1  0  0  0.0000000  0  1G01G02\n",
         "more satellites than its count 1"},
        {"epoch cut short", v2 + "&24  1  1  0  0  0.0000000  0  2G01G02\n\n3&1\n",
         "input ends early: no data line for satellite G02"},
        {"new satellite differenced",
         v2 + e1 + "\n3&1\n" + sp(17) + "1" + sp(13) + "2   G02\n\n1\n5\n",
         "line 12: satellite G02, value 1: difference '5' without an initialised arc"},
        {"initialised epoch restarts the arcs", v2 + e1 + "\n3&1\n" + "&24  1  1  0  0  1.0000000  0  1G01\n\n5\n",
         "line 11: satellite G01, value 1: difference '5' without an initialised arc"},
        {"clock differenced after a missing clock",
         v2 + e1 + "2&5\n3&1\n" + sp(17) + "1\n\n1\n" + sp(17) + "2\n5\n1\n",
         "line 13: clock: difference '5' without an initialised arc"},
        {"value differenced after a missing value",
         v3 + "> 2024 03 05 10 20 30.0000000  0  1      G01\n\n3&1 3&2\n" + sp(20) + "1\n\n 5\n" + sp(20) +
             "2\n\n5 5\n",
         "line 14: satellite G01, value 1: difference '5' without an initialised arc"},
        {"bad number", v2 + e1 + "\n3&12x4\n", "bad numeric field '3&12x4'"},
        {"two-digit arc order", v2 + e1 + "\n12&5\n", "bad arc order in '12&5'"},
        {"value beyond 64 bits", v2 + e1 + "\n3&9999999999999\n" + sp(17) + "1\n\n9223372036854775807\n", "overflows 64 bits"},
        {"value beyond F14.3", v2 + e1 + "\n3&99999999999999\n", "too wide for F14.3"},
        {"more flags than values", v2 + e1 + "\n3&1000 123\n", "flags longer than 2 characters"},
        {"flag not a digit", v2 + e1 + "\n3&1000  x\n", "flag other than a digit"},
        {"event lines missing", v2 + "&24  1  1  0  0  0.0000000  4  2\n" + hdr("x", "COMMENT"),
         "event record announces 2 header lines, 1 follow"},
        {"differenced epoch after an event",
         v2 + e1 + "\n3&1\n" + "&24  1  1  0  0  1.0000000  4  1\n" + hdr("x", "COMMENT") + sp(17) + "2  0\n\n1\n",
         "line 11: the epoch line after an event record is not initialised"},
        {"system without types", v3 + "> 2024 03 05 10 20 30.0000000  0  1      E01\n\n3&1\n",
         "no observation types for satellite E01"},
        {"reserved columns used", v3 + "> 2024 03 05 10 20 30.0000000  0  1   x  G01\n\n3&1\n",
         "reserved columns"},
    };
    for (const Case& c : cases) {
        // The preset text shows that a refused input leaves the output string as it was, even when
        // complete epochs came before the error.
        std::string rinex = "untouched", error;
        EXPECT_FALSE(crx_decode(c.crx, &rinex, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(rinex, "untouched") << c.what;
    }
}

// Cut or damaged input is decoded or refused with a message, never read out
// of bounds (the sanitizers watch).
TEST(CrxDecode, DamagedInputNeverCrashes)
{
    // Holds a clock, flags, a differenced epoch, an event with its header line and a new start
    // after it, so that cuts and changed characters fall on different kinds of line.
    const std::string crx = kCrx1 + kRinex2OneType + "&24  1  1  0  0  0.0000000  0  2G01G02\n" + "2&-123456\n" +
                            "3&23619095450 17\n" + "3&-500\n" + sp(17) + "1\n" + "-10\n" + "100  &\n" + "1\n" +
                            "&24  1  1  0  0  2.0000000  4  1\n" + hdr("x", "COMMENT") +
                            "&24  1  1  0  0  3.0000000  0  1G02\n" + "\n" + "2&9\n";
    size_t refused = 0;
    // A damaged text may still be valid, for instance when a digit becomes another digit, so
    // success is accepted without looking at the result. A refusal must come with a message.
    auto check = [&](const std::string& text) {
        std::string rinex, error;
        if (!crx_decode(text, &rinex, &error)) {
            ++refused;
            EXPECT_FALSE(error.empty());
        }
    };
    // Tries the proper prefixes from the empty text up to the one lacking just the last line
    // break.
    for (size_t n = 0; n < crx.size(); ++n) check(crx.substr(0, n));
    for (size_t i = 0; i < crx.size(); ++i)
        for (char c : {'&', ' ', '9', '-', '>', '\n'}) {
            // Starts from the intact text each time, so exactly one position is overwritten. The
            // characters tried are those that can start an arc, blank a column, change a number or
            // split a line.
            std::string damaged = crx;
            damaged[i] = c;
            check(damaged);
        }
    // Guards against a test that proves nothing: some of the damaged texts must have been refused,
    // and the intact text must decode through to its last epoch, where 2&9 gives 0.009.
    EXPECT_GT(refused, 0u);
    EXPECT_NE(decode_ok(crx).find("\n 24  1  1  0  0  3.0000000  0  1G02\n         0.009\n"), std::string::npos);
}

}  // namespace
