// Damaged raw records fed straight to the download core: every record ends
// with one of the core's result codes and the DAT file stays well formed.
#include <gtest/gtest.h>

#include <random>

#include "common/r00_build.h"
#include "dat_fixture.h"

using namespace g17test;

namespace {

struct RawFuzzTest : DatCoreTest {
    AppFileInfo app{};
    void SetUp() override
    {
        DatCoreTest::SetUp();
        rdlx_InitAppFile(&app);
    }
    void TearDown() override
    {
        std::free(app.data);
        rdlx_InitAppFile(nullptr);
        DatCoreTest::TearDown();
    }
};

bool is_core_code(int16_t rc)
{
    return rc == 0 || rc == 13 || rc == 14 || rc == 15 || rc == 19 || rc == 30;
}

TEST_F(RawFuzzTest, CountedPartsMustLieInsideTheRecord)
{
    // Record 30 whose last element claims more bytes than the record holds.
    Bytes r30 = raw30_record(1, {{0, 0, 0, 1, 0, 29}, {'1', '2'}});
    r30[3 + 2 + 7] = 40;
    Bytes payload(r30.begin() + 3, r30.end() - 3);
    EXPECT_EQ(put(r00_record(30, payload)), 0);
    EXPECT_EQ(tv_rx_type, 0);  // nothing of it was taken
    // Record 31 whose page announces more data than it carries.
    Bytes r31 = raw31_record(100, true, {1, 2, 3});
    r31[6] = 50;
    payload.assign(r31.begin() + 3, r31.end() - 3);
    EXPECT_EQ(put(r00_record(31, payload)), 0);
    EXPECT_EQ(app.state, 0);
    EXPECT_EQ(put(raw31_record(4, false, {9, 8, 7, 6})), 0);
    EXPECT_EQ(app.state, 1);
    ASSERT_NE(app.data, nullptr);
    EXPECT_EQ(app.data[3], 6);
}

TEST_F(RawFuzzTest, RandomAndMutatedRecordsOfEveryType)
{
    std::mt19937 rng(4711);
    const std::vector<Bytes> sample = sample_records();
    for (int i = 0; i < 20000; ++i) {
        Bytes frame;
        if (i % 2) {
            // A sample record with flipped bits, or cut short with its length byte kept.
            frame = sample[rng() % sample.size()];
            for (int k = 0; k < 3; ++k) frame[3 + rng() % (frame.size() - 3)] ^= static_cast<uint8_t>(1u << (rng() % 8));
            if (i % 3 == 0) frame.resize(3 + rng() % (frame.size() - 3));
        } else {
            static const uint8_t types[] = {3, 4, 5, 7, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21,
                                            22, 23, 24, 25, 30, 31, 101, 102, 117};
            uint8_t type = i % 4 ? types[rng() % sizeof types] : static_cast<uint8_t>(rng());
            frame.resize(6 + rng() % 250);
            for (uint8_t& b : frame) b = static_cast<uint8_t>(rng());
            frame[0] = 0x02;
            frame[1] = static_cast<uint8_t>(frame.size());
            frame[2] = type;
        }
        const int16_t rc = put(frame);
        ASSERT_TRUE(is_core_code(rc)) << "record " << i << " type " << int(frame[2]) << " gave " << rc;
    }
    rdlx_FlushOpenEpochs();
    DatWalk w = walk_dat(contents());
    EXPECT_TRUE(w.ok) << w.error;
    EXPECT_GT(w.records.size(), 6u);
}

}  // namespace
