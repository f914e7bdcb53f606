// DAT records that the T01 navigation readers fill, through the DAT writer:
// the writer's bytes match the reader's DAT length.
#include <gtest/gtest.h>

#include <memory>

#include "common/frame_build.h"
#include "dat_fixture.h"
#include "download/dat_writer.h"
#include "t01/t01_nav_readers.h"

using namespace g17test;

namespace {

// Fixture whose expand state points its DAT slots at the fixture's own header, rec19 and rec26, so
// a reader fills members that the test can then hand to the writer.
struct T01NavWriteTest : DatCoreTest {
    std::unique_ptr<t01_expand_t> st = std::make_unique<t01_expand_t>();
    dat_header_t header{};
    dat_rec19_t rec19{};
    dat_rec26_t rec26{};
    void SetUp() override
    {
        DatCoreTest::SetUp();
        // The clearing comes first and the slots are set last, since a memset any later would wipe
        // the pointers.
        std::memset(st.get(), 0, sizeof *st);
        initT01ExpandState(st.get());
        st->datSlots[SLOT_HEADER] = &header;
        st->datSlots[SLOT_REC19] = &rec19;
        st->datSlots[SLOT_REC26] = &rec26;
        ASSERT_EQ(feed(200, {1, 2, 3}), 0);  // opens the file: message and ION records
    }
    static t01_record_buf_t buffer(const std::vector<uint8_t>& rec)
    {
        t01_record_buf_t b{};
        std::memcpy(b.buf, rec.data(), rec.size());
        b.count = static_cast<uint16_t>(rec.size());
        return b;
    }
};

TEST_F(T01NavWriteTest, CompactEventRecordsReachTheFileAsSubType7)
{
    std::vector<uint8_t> full{0x02, 0, 19, 10};
    put_be(full, 0x0102, 2);
    put_be(full, 0x447A0000, 4);  // 1000.0f
    t01_record_buf_t b = buffer(seal_frame(full));
    // The value is a double at offset 7 of the DAT record, and 7 + 8 gives the length 15.
    ASSERT_EQ(readRec19Buffer(&b, st.get(), &st->rec19Work), 15);
    ASSERT_EQ(download_t01_rec19(&header, &rec19), 0);
    // As a signed byte 0xFE is -2. The expected 2 * 1000 - 2 = 1998 needs the 1000 of the first
    // record, so both reads must share st and rec19Work and keep this order.
    t01_record_buf_t d = buffer(seal_frame({0x02, 0, 19, 12, 0xFE}));
    ASSERT_EQ(readRec19Buffer(&d, st.get(), &st->rec19Work), 15);
    ASSERT_EQ(download_t01_rec19(&header, &rec19), 0);
    std::vector<DatRecord> recs = body_records();
    ASSERT_EQ(recs.size(), 2u);
    for (const DatRecord& r : recs) {
        EXPECT_EQ(r.type, 19);
        EXPECT_EQ(r.sub, 7);
        EXPECT_EQ(r.length, 15u);
        EXPECT_EQ(r.bytes[4], 1);  // channel 1
    }
    EXPECT_EQ(recs[0].bytes[5], 0x02);
    EXPECT_EQ(le_double(recs[0].bytes.data() + 7), 1000.0);
    EXPECT_EQ(le_double(recs[1].bytes.data() + 7), 2 * 1000.0 - 2);
}

TEST_F(T01NavWriteTest, Record26SubType0LeavesAsSubType6WithItsData)
{
    std::vector<uint8_t> rec{0x02, 0, 26, 0};
    put_be(rec, 0x01020304, 4);
    put_be(rec, 0x0506, 2);
    rec.push_back(9);
    for (int i = 0; i < 38; ++i) rec.push_back(static_cast<uint8_t>(0x40 + i));
    t01_record_buf_t b = buffer(seal_frame(rec));
    int len = readRec26Buffer(&b, st.get(), 1);
    // 51 is 4 header bytes, 4 + 2 + 1 + 38 bytes of data, and the two bytes the DAT form has at
    // offsets 11 and 12.
    ASSERT_EQ(len, 51);
    // download_record_disk gets just the type number, so the decoded record and its 4 header bytes
    // go into the writer's globals first.
    tv_rec26 = rec26;
    std::memcpy(tv_header, &header, 4);
    ASSERT_EQ(download_record_disk(26), 0);
    std::vector<DatRecord> recs = body_records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].length, static_cast<size_t>(len));
    EXPECT_EQ(recs[0].sub, 6);
    EXPECT_EQ(recs[0].bytes[10], 9);
    EXPECT_EQ(recs[0].bytes[11], 0);  // the two bytes of DAT sub-type 6, zero for T01 sub-type 0
    EXPECT_EQ(recs[0].bytes[12], 0);
    for (int i = 0; i < 38; ++i) EXPECT_EQ(recs[0].bytes[13 + i], 0x40 + i) << i;
}

}  // namespace
