/*
 * Drives the event markers from storage to the data file. Epoch times with their clock offsets and
 * type-19 working records go into shared state; process_event_marker then writes each event that
 * the epochs enclose, its time reduced by the interpolated offset. Later events wait for the
 * functions that empty the held-back list and the queue. The tests read the file back through
 * walk_dat and check order, layout and time, and the last one takes the same path through the
 * raw-record writer.
 */
#include "download/events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dat_fixture.h"
#include "download/dat_writer.h"

using namespace g17test;

namespace {

// Type-19 working record of an event (little-endian fields).
std::vector<uint8_t> event_rec(uint8_t kind, uint16_t number, uint32_t time, int16_t ticks)
{
    std::vector<uint8_t> r(256, 0);
    g17::ByteWriter w(r.data(), r.size());
    // Byte 1, the length, is 12 for the common layout: 4 header bytes, 2 for the number, 4 for the
    // time and 2 for the ticks.
    w.u8(0x74);
    w.u8(12);
    w.u8(kind);
    w.u8(19);
    // Kind 1 carries no number, so its time sits at offset 4 and its ticks at 8, against 6 and 10
    // for the other kinds.
    if (kind == 1) {
        w.le32(time);
        w.le16(static_cast<uint16_t>(ticks));
    } else {
        w.le16(number);
        w.le32(time);
        w.le16(static_cast<uint16_t>(ticks));
    }
    return r;
}

struct EventTest : DatCoreTest {
    void SetUp() override
    {
        DatCoreTest::SetUp();
        // The marker state lives outside the fixture, so it is reset here or one test's epochs
        // would affect the next.
        init_event_marker();
    }
    std::vector<DatRecord> written()
    {
        // Parses the whole file on each call, so the counts the tests compare are cumulative.
        DatWalk w = walk_dat(contents());
        EXPECT_TRUE(w.ok) << w.error;
        return w.records;
    }
};

TEST_F(EventTest, InterpolatesTheClockOffsetBetweenTwoEpochs)
{
    store_event_epoch_time(1000.0, 0.1);
    ASSERT_EQ(store_event_marker(event_rec(0, 7, 1500, 0).data()), 0);
    process_event_marker(dat);  // one epoch only: stays queued
    EXPECT_EQ(event_queue_length(), 1);
    EXPECT_TRUE(written().empty());
    store_event_epoch_time(2000.0, 0.3);
    process_event_marker(dat);
    EXPECT_EQ(event_queue_length(), 0);
    std::vector<DatRecord> recs = written();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, 19);
    EXPECT_EQ(recs[0].sub, 0);
    // The 4-byte time becomes an 8-byte double: 4 header bytes + 2 for the number + 8 = 14.
    EXPECT_EQ(recs[0].length, 14u);
    EXPECT_EQ(recs[0].bytes[4], 7);
    // 1500 lies halfway between the epochs, so the offset is (0.1 + 0.3) / 2 = 0.2.
    EXPECT_NEAR(le_double(recs[0].bytes.data() + 6), 1500.0 - 0.2, 1e-9);
}

TEST(EventCorrection, ClockJumpAndEqualEpochs)
{
    // Offsets 0.9 and -0.2 are taken as 0.9 and 0.8; the event at the newer epoch gets 0.8.
    EXPECT_NEAR(correct_event_marker(0, 1000, 0.9, -0.2, 1000, 0, 0, 0), 1000 - 0.8, 1e-9);
    // Halfway, the offset is (0.9 + 0.8) / 2 = 0.85; interpolating the raw values 0.9 and -0.2
    // would give 0.35.
    EXPECT_NEAR(correct_event_marker(0, 1000, 0.9, -0.2, 500, 0, 0, 0), 500 - 0.85, 1e-9);
    // Ticks of the 16.368 MHz clock: 16368 ticks are 1 ms.
    EXPECT_NEAR(correct_event_marker(0, 1000, 0, 0, 500, 16368, 0, 0), 499.0, 1e-9);
    // Two epochs of one time: the newer offset, no division by zero.
    double t = correct_event_marker(1000, 1000, 0.1, 0.4, 1000, 0, 0, 0);
    EXPECT_TRUE(std::isfinite(t));
    EXPECT_NEAR(t, 1000 - 0.4, 1e-9);
}

TEST_F(EventTest, LaterEventsAreHeldBackAndFlushedAtTheEnd)
{
    store_event_epoch_time(1000.0, 0.0);
    store_event_epoch_time(2000.0, 0.0);
    store_event_marker(event_rec(2, 1, 1500, 0).data());
    store_event_marker(event_rec(2, 2, 2500, 0).data());
    process_event_marker(dat);
    EXPECT_EQ(written().size(), 1u);
    // 2500 is past the newest epoch, 2000, so no pair of epochs encloses it yet.
    EXPECT_EQ(event_held_back_length(), 1);
    process_out_of_seq_events(dat);
    std::vector<DatRecord> recs = written();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_DOUBLE_EQ(le_double(recs[1].bytes.data() + 6), 2500.0);
    // Queued after the last epoch: written at the end, not dropped.
    store_event_marker(event_rec(4, 3, 3000, 0).data());
    flush_event_markers(dat);
    recs = written();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[2].sub, 4);
    EXPECT_EQ(event_queue_length(), 0);
}

TEST_F(EventTest, TimeAdjustmentAndTextRecords)
{
    store_event_epoch_time(1000.0, 0.0);
    store_event_epoch_time(2000.0, 0.0);
    store_event_marker(event_rec(1, 0, 1200, 5).data());
    std::vector<uint8_t> text(256, 0);
    std::string long_text(300, 'n');
    text[0] = 0x74;
    text[1] = 255;
    text[2] = 3;
    text[3] = 19;
    text[4] = 9;
    // The 250 characters fill bytes 6 to 255 and leave no terminating zero in the buffer, so the
    // text has to be bounded by its size.
    std::memcpy(text.data() + 6, long_text.data(), 250);
    store_event_marker(text.data());
    store_event_marker(event_rec(9, 0, 0, 0).data());  // kinds above 4 carry nothing
    process_event_marker(dat);
    std::vector<DatRecord> recs = written();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].sub, 1);
    // Ticks are not folded into a kind 1 time: 1200.0 stays whole and the 5 follows the double at
    // byte 12.
    EXPECT_DOUBLE_EQ(le_double(recs[0].bytes.data() + 4), 1200.0);
    EXPECT_EQ(recs[0].bytes[12], 5);
    EXPECT_EQ(recs[1].sub, 3);
    EXPECT_EQ(recs[1].length, 255u);  // text cut so the length fits its byte
    EXPECT_EQ(recs[1].bytes[4], 9);
    EXPECT_EQ(recs[1].bytes.back(), 0);
}

// Through the writer: an event between two epochs lands before the second.
TEST_F(EventTest, WriterPlacesEventsBetweenEpochs)
{
    std::vector<uint8_t> f = raw_frame(200, {});
    rdlx_ProcessNextRecord(dat, f.data(), f.size());
    auto epoch = [](double t) {
        std::memset(tv_epoch_info, 0, sizeof tv_epoch_info);
        put_le_double(tv_epoch_info, t);
        tv_epoch_info[16] = 0;
    };
    epoch(1000.0);
    download_record_disk(17);
    // Raw record 19 kind 0: number 1, time 1500, ticks 0.
    f = raw_frame(19, {0, 0, 1, 0, 0, 0x05, 0xDC, 0, 0});
    rdlx_ProcessNextRecord(dat, f.data(), f.size());
    epoch(2000.0);
    // This epoch closes the interval around 1500, so the waiting event is written ahead of the
    // epoch's own record.
    download_record_disk(17);
    DatWalk w = walk_dat(contents());
    ASSERT_TRUE(w.ok) << w.error;
    // Six records precede the first epoch, which puts epoch, event and epoch at indexes 6, 7 and
    // 8.
    ASSERT_EQ(w.records.size(), 9u);
    EXPECT_EQ(w.records[6].type, 17);
    EXPECT_EQ(w.records[7].type, 19);
    EXPECT_EQ(w.records[8].type, 17);
    EXPECT_DOUBLE_EQ(le_double(w.records[7].bytes.data() + 6), 1500.0);
}

}  // namespace
