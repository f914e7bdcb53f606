// Compact RINEX output: arcs of differences, the epoch line and the flags as
// text differences, and every event starting the arcs anew; decoded by the
// independent decoder it gives the plain output byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "convert/rinex_obs_fixture.h"

namespace {

using namespace g17test;

TestEpoch two_sats(uint32_t second, int k, bool slip)
{
    TestSignal g05{0, 0, 2.0e7 + 0.5 + 100 * k, -1.0e8 - 500 * k, 450};
    if (slip) g05.flags |= kCycleSlip;
    return {345600000 + 1000 * second,
            {{0, 5, {g05}}, {0, 7, {{0, 0, 2.2e7 + 200 * k, -1.2e8 - 700 * k, 400}}}},
            0.001};
}

// The lines after the header, by epoch.
std::vector<std::string> body_lines(const std::string& text)
{
    return lines_of(text.substr(text.find("END OF HEADER\n") + 14));
}

TEST(RinexCrx, ArcsFlagsAndEpochLines)
{
    TestEpoch a = two_sats(0, 0, false), b = two_sats(1, 1, true), c = two_sats(2, 2, false),
              d = two_sats(3, 3, false), e = d, f = two_sats(4, 4, false);
    d.sats.pop_back();  // G07 sets: a shorter epoch line
    e.sats.pop_back();  // the same epoch again: an empty epoch line
    f.sats.pop_back();
    f.sats[0].signals.push_back({1, 3, 2.0e7 + 7, -0.8e8, 380});  // a new type: an event record

    ObsWriter w(302, 3);
    const std::vector<std::string> lines = body_lines(w.file({a, b, c, d, e, f}));
    const std::vector<std::string> expected = {
        "> 2022  3 10  0  0  0.0000000  0  2      G05G07",  // written whole
        "3&1000000",                                         // 1,000 ns in picoseconds
        "3&20000000500 3&100000000000 3&45000  7 7&&",
        "3&22000000000 3&120000000000 3&40000  6 6&&",
        std::string(20, ' ') + "1",  // the second changed
        "0",                         // the clock did not move
        "100000 3&100000500000 0   1 &&",  // the slip restarts the phase arc; flags against the last ones
        "200000 700000 0     &&",
        std::string(20, ' ') + "2",
        "0",
        "0 500000 0   &",  // the loss-of-lock flag goes back to blank: "&"
        "0 0 0",
        std::string(20, ' ') + "3" + std::string(13, ' ') + "1" + std::string(9, ' ') + "&&&",  // shorter
        "0",
        "0 0 0",
        "",  // identical epoch line
        "0",
        "-100000 -500000 0",  // third differences of a value that stopped
        "> 2022  3 10  0  0  4.0000000  4  1",  // event: the new type lines
        "G    6 C1C L1C S1C C2S L2S S2S                              SYS / # / OBS TYPES",
        "> 2022  3 10  0  0  4.0000000  0  1      G05",  // every arc starts again
        "3&1000000",
        "3&20000400500 3&100002000000 3&45000 3&20000007000 3&80000000000 3&38000  7 7&& 6 6&&",
    };
    EXPECT_EQ(lines, expected);
    expect_compact_round_trip(302, {a, b, c, d, e, f});
    expect_compact_round_trip(211, {a, b, c, d, e, f});
}

// A value that is missing ends its arc; the next one starts a new arc. A
// satellite that comes back is new again; a clock that does not fit F12.9
// leaves an empty clock line and starts the clock arc anew.
TEST(RinexCrx, ArcsEndAndRestart)
{
    std::vector<TestEpoch> epochs;
    for (int k = 0; k < 8; ++k) {
        TestEpoch e = two_sats(static_cast<uint32_t>(k), k, false);
        if (k == 2 || k == 3) e.sats[0].signals[0].flags = REC35_MEAS_VALID;  // phase not valid
        if (k == 4) e.sats.erase(e.sats.begin());                              // G05 not seen
        e.clockMs = k == 6 ? 1.0e6 : 0.001 * k;                                // 1,000 s: no clock
        epochs.push_back(e);
    }
    for (uint16_t version : {211, 212, 300, 302}) {
        SCOPED_TRACE(version);
        const std::string plain = expect_compact_round_trip(version, epochs);
        EXPECT_NE(plain.find(version < 300 ? "  0  2G 5G 7\n" : "  0  2\n"), std::string::npos) << plain;
    }
    ObsWriter w(302, 3);
    const std::vector<std::string> lines = body_lines(w.file(epochs));
    ASSERT_EQ(lines.size(), 31u);  // four lines an epoch, three while G05 is not seen
    EXPECT_EQ(lines[24], "");      // no clock at 1,000 s
    EXPECT_EQ(lines[28].substr(0, 2), "3&");
}

}  // namespace
