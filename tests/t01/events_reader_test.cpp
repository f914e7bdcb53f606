// Record 19: the plain sub-types, and the event predictor of the compact
// event forms 9 to 12 that leave as DAT sub-type 7.
#include <gtest/gtest.h>

#include "nav_fixture.h"

namespace {

using namespace navtest;

struct Event {
    uint8_t channel;  // DAT 0
    uint16_t word;    // DAT 1
    double time;      // DAT 3
};

// The body is packed, with the word at odd offset 1 and the double at offset 3, so both are copied
// out with memcpy; a cast pointer would read them unaligned.
Event event_of(NavState& s)
{
    const uint8_t* b = s.body(19);
    Event e{b[0], 0, 0};
    std::memcpy(&e.word, b + 1, 2);
    std::memcpy(&e.time, b + 3, 8);
    return e;
}

Bytes full(uint8_t sub, uint16_t word, float time) { return Rec(19, sub).u2(word).f4(time).seal(); }
// The step is a signed byte on the wire: the cast keeps its bits, so -5 travels as 0xFB.
Bytes delta(uint8_t sub, int8_t step) { return Rec(19, sub).u1(static_cast<uint8_t>(step)).seal(); }

// Reading a record also moves the prediction held in s, so the order of these calls within a test
// matters. The length 15 is a 4-byte header plus 1 + 2 + 8 body bytes.
void expect_event(NavState& s, const Bytes& rec, uint8_t channel, double time)
{
    ASSERT_EQ(read_record(s, rec), 15);
    EXPECT_EQ(s.header().sub_or_length_hi, 7);
    EXPECT_EQ(s.header().type, 19);
    Event e = event_of(s);
    EXPECT_EQ(e.channel, channel);
    EXPECT_EQ(e.time, time);
}

TEST(Rec19Events, DeltaFollowsTheLinearPredictionOfItsChannel)
{
    NavState s;
    expect_event(s, full(10, 7, 1000.0f), 1, 1000.0);
    EXPECT_EQ(event_of(s).word, 7);
    expect_event(s, full(10, 8, 1300.0f), 1, 1300.0);
    // 2 * 1300 - 1000 + (-5)
    expect_event(s, delta(12, -5), 1, 1595.0);
    // the delta record itself is the channel's last: 2 * 1595 - 1300 + 3
    expect_event(s, delta(12, 3), 1, 1893.0);
}

TEST(Rec19Events, ChannelsAreIndependent)
{
    NavState s;
    expect_event(s, full(10, 1, 500.0f), 1, 500.0);
    expect_event(s, full(9, 2, 20000.0f), 2, 20000.0);
    // The first full record of a channel predicts twice its own time.
    expect_event(s, delta(11, 1), 2, 40001.0);
    // Channel 1 has seen only its 500, and the two channel 2 records in between leave it alone: 2
    // * 500 - 0 + 0 = 1000.
    expect_event(s, delta(12, 0), 1, 1000.0);
    expect_event(s, delta(11, 0), 2, 2 * 40001.0 - 20000.0);
}

// With both remembered times at zero the prediction is 2 * 0 - 0, so the step alone becomes the
// time, even a negative one.
TEST(Rec19Events, DeltaWithoutFullRecordStartsFromZero)
{
    NavState s;
    expect_event(s, delta(11, -2), 2, -2.0);
}

TEST(Rec19Events, StreamStartClearsThePrediction)
{
    NavState s;
    expect_event(s, full(10, 1, 800.0f), 1, 800.0);
    // Without this reset the delta would give 2 * 800 - 0 + 4 = 1604 instead of 4.
    initT01ExpandState(s.st.get());
    expect_event(s, delta(12, 4), 1, 4.0);
}

TEST(Rec19Events, RefusedRecordDoesNotMoveThePrediction)
{
    NavState s;
    expect_event(s, full(10, 1, 100.0f), 1, 100.0);
    EXPECT_EQ(read_record(s, Rec(19, 10).u2(1).seal()), T01_READ_REFUSED);  // no time
    // 2 * 100 - 0 = 200: the last accepted time is still 100 and the one before it still zero.
    expect_event(s, delta(12, 0), 1, 200.0);
}

// The plain sub-types: DAT length, header sub-type and body.
TEST(Rec19Plain, SubTypesGiveTheirDatRecords)
{
    // A len of 0 stands for a sub-type that yields no DAT record; its header is then not checked,
    // but its body must still equal an untouched Dat(259).
    struct Case {
        const char* name;
        Bytes rec;
        int len;
        uint8_t third;
        Dat body;
    };
    Bytes text = seq(9, 'a');
    Case cases[] = {
        {"sub1", Rec(19, 1).u4(123456).u2(0x0102).seal(), 14, 1, Dat(259).f8(0, 123456.0).u2(8, 0x0102)},
        {"sub5", Rec(19, 5).u2(2100).u4(345600).seal(), 14, 5, Dat(259).u2(0, 2100).f8(2, 345600.0)},
        {"sub3 text", Rec(19, 3).u2(9).bytes(text).seal(), 4 + 2 + 9, 3, Dat(259).u2(0, 9).bytes(2, text)},
        {"sub7", Rec(19, 7).u1(3).u2(0x0405).f8(77.5).seal(), 15, 7, Dat(259).u1(0, 3).u2(1, 0x0405).f8(3, 77.5)},
        // the text and its NUL
        {"sub8 text", Rec(19, 8).u1(3).u2(0x0405).bytes(text).seal(), 4 + 3 + 9 + 1, 8,
         Dat(259).u1(0, 3).u2(1, 0x0405).bytes(3, text)},
        {"sub0 none", Rec(19, 0).u4(1).seal(), 0, 0, Dat(259)},
        {"sub13 none", Rec(19, 13).u4(1).seal(), 0, 0, Dat(259)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state per case keeps one case's body from showing up in the next comparison.
        NavState s;
        EXPECT_EQ(read_record(s, c.rec), c.len);
        EXPECT_EQ(s.body_copy(19), c.body.b);
        if (c.len > 0) {
            EXPECT_EQ(s.header().length_lo, c.len);
            EXPECT_EQ(s.header().sub_or_length_hi, c.third);
        }
    }
}

}  // namespace
