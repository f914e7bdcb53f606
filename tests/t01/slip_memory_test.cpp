// Cycle-slip memory of the RINEX observation output: a slip seen in an epoch
// that is not written marks the next written one, once.
#include <gtest/gtest.h>

#include <cstring>

#include "t01/slip_memory.h"

namespace {

struct SlipMemory : ::testing::Test {
    t01_slip_memory_t m;
    void SetUp() override { std::memset(&m, 0xFF, sizeof m); }
    // One epoch of one satellite at position 0 with one signal; true when
    // the written epoch carries a slip.
    bool epoch(int16_t count, bool written, uint8_t slipBit = 0, uint8_t band = 0, uint8_t track = 0,
               bool newSat = false)
    {
        const int r = propSlip_helper(band, track, count, slipBit, newSat, 0, 0, 0, written, &m);
        m.previous = m.current;
        return r == 1;
    }
};

TEST_F(SlipMemory, ASlipBetweenWrittenEpochsMarksTheNextOne)
{
    EXPECT_TRUE(epoch(3, true));    // no earlier count: a new arc
    EXPECT_FALSE(epoch(3, true));
    EXPECT_FALSE(epoch(4, false));  // the count changes in an epoch not written
    EXPECT_TRUE(epoch(4, true));    // ... and shows in the next written one
    EXPECT_FALSE(epoch(4, true));
    EXPECT_TRUE(epoch(4, true, 1));  // the cycle-slip bit
    EXPECT_TRUE(epoch(4, true, 0, 1, 0));  // another band at the slot: another signal
    EXPECT_TRUE(epoch(4, true, 0, 1, 0, true));  // a new satellite
    EXPECT_FALSE(epoch(4, true, 0, 1, 0));
}

TEST_F(SlipMemory, SignalsAreMatchedByBandAndTrackingTypeInThePreviousEpoch)
{
    r27_signal_t l1{}, l2{};
    l1.head[1] = 0, l1.head[2] = 0, l1.slip = 10;
    l2.head[1] = 1, l2.head[2] = 3, l2.slip = 20;
    propSlip(&l1, 1, 5, 0, 5, 1, &m);
    propSlip(&l2, 1, 5, 1, 5, 1, &m);
    m.previous = m.current;
    // The satellite moved to position 7 and its signals swapped slots.
    EXPECT_EQ(propSlip(&l2, 0, 7, 0, 5, 1, &m), 0);
    EXPECT_EQ(propSlip(&l1, 0, 7, 1, 5, 1, &m), 0);
    l1.f1 = 0x08;  // flags bit 3
    EXPECT_EQ(propSlip(&l1, 0, 7, 1, 5, 1, &m), 1);
    EXPECT_EQ(propSlip_helper(0, 0, 1, 0, 0, 88, 0, 0, 1, &m), 0);  // positions outside the blocks
    EXPECT_EQ(propSlip_helper(0, 0, 1, 0, 0, 0, 6, 0, 1, &m), 0);
    EXPECT_EQ(propSlip_helper(0, 0, 1, 0, 0, 0, 0, -1, 1, &m), 1);  // no previous position: a new arc
}

}  // namespace
