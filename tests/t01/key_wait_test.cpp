// Compact records after a loss: which records a codec family takes while it
// waits for its key record, and what it counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "t01/key_wait.h"

namespace {

using g17test::Bytes;

// A compact frame head of `type` and byte 3, `length` bytes long (the rest zero).
Bytes frame(uint8_t type, uint8_t b3 = 0, uint8_t length = 20)
{
    Bytes b(length, 0);
    b[0] = 0x02;
    b[1] = length;
    b[2] = type;
    b[3] = b3;
    return b;
}

// Type-41 records: week and time whole, every entry whole; the time whole
// with an entry against its last value; nothing whole.
const Bytes kR40Whole{0x02, 19, 41, 1, 0xA0, 0x08, 0x98, 0x00, 0x00, 0x10, 0x00, 0x81, 0x01, 0x02, 0x82, 0x03, 0x04, 0, 0};
const Bytes kR40TimeWhole{0x02, 13, 41, 1, 0x20, 0x00, 0x00, 0x10, 0x10, 0x01, 0x02, 0, 0};
const Bytes kR40Predicted{0x02, 9, 41, 1, 0x01, 0x01, 0xFF, 0, 0};

struct Step {
    Bytes rec;
    bool taken;
};

struct Row {
    const char* what;
    uint16_t lost;  // families that wait after the loss
    std::vector<Step> steps;
};

TEST(KeyWait, DeltaRecordsWaitForTheirFamilysKeyRecord)
{
    const Row rows[] = {
        {"record 17: deltas until the original form", KEY_ALL_FAMILIES,
         {{frame(68), false}, {frame(76), false}, {frame(77), true}, {frame(68), true}}},
        {"record 27: delta and mini forms until the full form", KEY_ALL_FAMILIES,
         {{frame(36), false}, {frame(39), false}, {frame(38), true}, {frame(37), true}}},
        {"records 11, 29 and first-generation 17, each its own key", KEY_ALL_FAMILIES,
         {{frame(54), false}, {frame(57), true}, {frame(56), true}, {frame(66), false},
          {frame(55), true}, {frame(54), true}, {frame(74), false}, {frame(67), true}}},
        {"record 25: full records taken, references wait for a restart", KEY_ALL_FAMILIES,
         {{frame(84, 0, 11), false}, {frame(84, 0, 40), true}, {frame(86, 1), true},
          {frame(86, 2, 12), false}, {frame(86, 0), true}, {frame(84, 0, 11), true}}},
        {"record 40: a wholly carried record, then one with its time whole", KEY_ALL_FAMILIES,
         {{kR40Predicted, false}, {kR40TimeWhole, false}, {kR40Whole, true},
          {kR40TimeWhole, true}, {kR40Predicted, true}}},
        {"record 40: a predicted time right after the key starts the wait again", KEY_ALL_FAMILIES,
         {{kR40Whole, true}, {kR40Predicted, false}, {kR40TimeWhole, false},
          {kR40Whole, true}, {kR40Whole, true}, {kR40Predicted, true}}},
        {"record 19: each event channel's deltas wait for two full events in a row", KEY_ALL_FAMILIES,
         {{frame(19, 12), false}, {frame(19, 10), true}, {frame(19, 12), false},
          {frame(19, 10), true}, {frame(19, 11), false}, {frame(19, 10), true},
          {frame(19, 12), true}, {frame(19, 9), true}, {frame(19, 9), true},
          {frame(19, 11), true}, {frame(19, 3), true}}},
        {"families that do not wait take every record", key_bit(KEY_R27) | key_bit(KEY_R29),
         {{frame(68), true}, {frame(54), true}, {frame(36), false}, {frame(56), false}}},
        {"records of no compact family pass", KEY_ALL_FAMILIES,
         {{frame(17), true}, {frame(35), true}, {Bytes{0x02, 4}, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        t01_key_wait_t w{};
        t01_key_wait_loss(&w, row.lost, 1234, nullptr);
        unsigned refused = 0;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const Step& s = row.steps[i];
            EXPECT_EQ(t01_key_wait_admit(&w, s.rec.data(), s.rec.size()), s.taken) << "step " << i;
            refused += s.taken ? 0 : 1;
        }
        EXPECT_EQ(w.skipped, refused);
    }
}

TEST(KeyWait, TheFirstLossIsWhereSkippingIsCountedFrom)
{
    t01_key_wait_t w{};
    t01_key_wait_count(&w);  // nothing was lost yet: a refusal of its own kind
    EXPECT_EQ(w.skipped, 0u);
    t01_key_wait_loss(&w, KEY_ALL_FAMILIES, 500, nullptr);
    t01_key_wait_loss(&w, KEY_ALL_FAMILIES, 9000, nullptr);
    EXPECT_EQ(w.lossAt, 500);
    t01_key_wait_count(&w);
    EXPECT_EQ(w.skipped, 1u);
    // A receiver restart puts the first-generation record-17 codec back in step.
    const Bytes delta = frame(66);
    t01_key_wait_restarted(&w, KEY_R17_GEN1);
    EXPECT_TRUE(t01_key_wait_admit(&w, delta.data(), delta.size()));
    const Bytes other = frame(68);
    EXPECT_FALSE(t01_key_wait_admit(&w, other.data(), other.size()));
}

}  // namespace
