/*
 * Checks the message records at the head of the data file. A raw record 200 lays down
 * placeholders, the tests fill the global message buffers, and rdlx_UpdateBinaryMessageRecords
 * then rewrites the head without changing the file's size. Further tests cover the station and
 * session identifiers taken from the message text and the first epoch, and the merging of tracking
 * counters. The buffers are global, so what a test sets stays until it is reset.
 */
#include "download/msgrec.h"

#include <gtest/gtest.h>

#include "dat_fixture.h"
#include "download/dat_writer.h"

using namespace g17test;

namespace {

struct MsgRecTest : DatCoreTest {
    void start_file()
    {
        std::vector<uint8_t> f = raw_frame(200, {});
        ASSERT_EQ(rdlx_ProcessNextRecord(dat, f.data(), f.size()), 0);
    }
    void set_text(const char* text)
    {
        size_t n = std::strlen(text);
        tv_message[MSG_TEXT_LEN] = static_cast<uint8_t>(n);
        // Clears the 50-byte field first, so that AB after ROOFTOP leaves no old letters behind.
        // The text must not be longer than the field.
        std::memset(tv_message + MSG_TEXT, 0, 50);
        std::memcpy(tv_message + MSG_TEXT, text, n);
    }
    void first_epoch(double time_ms)
    {
        std::memset(tv_epoch_info, 0, sizeof tv_epoch_info);
        // The epoch holds only a time in milliseconds; the week number comes from the fallback
        // week.
        put_le_double(tv_epoch_info, time_ms);
        download_record_disk(17);
    }
};

TEST_F(MsgRecTest, UpdateRewritesThePlaceholdersInPlace)
{
    start_file();
    first_epoch(86400000.0 + 3600000.0);
    tv_flags[0] = 0x00808000;
    g17::ByteWriter w(tv_message_cur + MSG_REF_LAT, 8);
    w.ledouble(0.25);  // semicircles
    tv_message_cur[MSG_SESSION_FIELDS + 4] = 1;
    rdlx_WriteBinaryChannelRecords();
    rdlx_InitGPSWeekFallback(1000);
    size_t before = contents().size();
    ASSERT_EQ(rdlx_UpdateBinaryMessageRecords(dat, "ABCD", "45"), 0);
    std::vector<uint8_t> all = contents();
    EXPECT_EQ(all.size(), before);
    DatWalk walk = walk_dat(all);
    ASSERT_TRUE(walk.ok) << walk.error;
    // The head begins with sub 6, followed by subs 0 to 3.
    const uint8_t subs[5] = {6, 0, 1, 2, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(walk.records[i].sub, subs[i]);
    const auto& flags = walk.records[0].bytes;
    EXPECT_EQ(flags[6], 4);
    // The word 0x00808000 is stored low byte first from byte 8, which puts 0x80 into bytes 9 and
    // 10.
    EXPECT_EQ(flags[9], 0x80);
    EXPECT_EQ(flags[10], 0x80);
    const auto& sta = walk.records[1].bytes;
    EXPECT_EQ(sta[4], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sta.data() + 6)), "ABCD");
    // 0.25 semicircle * 180 = 45 degrees.
    EXPECT_DOUBLE_EQ(le_double(sta.data() + 12), 45.0);
    const auto& ses = walk.records[2].bytes;
    EXPECT_EQ(ses[6], 45);
    EXPECT_EQ(ses[20] | ses[21] << 8, 1000);
    // First epoch: week 1000 (from 7 March 1999), day 1, 01:00.
    EXPECT_EQ(ses[22] | ses[23] << 8, 99);
    EXPECT_EQ(ses[24] | ses[25] << 8, 3);
    EXPECT_EQ(ses[26] | ses[27] << 8, 8);
    EXPECT_EQ(walk.records[5].type, 15);
    EXPECT_EQ(walk.records[6].type, 17);
}

TEST_F(MsgRecTest, UpdateRefusesAMisplacedHead)
{
    // A whole type-19 record of 4 + 10 = 14 bytes, but with sub 0 where the head has sub 6.
    std::vector<uint8_t> junk{0x74, 14, 0, 19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::fwrite(junk.data(), 1, junk.size(), dat);
    EXPECT_EQ(rdlx_UpdateBinaryMessageRecords(dat, "ABCD", "1"), 16);
    // The refusal comes before any write, so the file is unchanged.
    EXPECT_EQ(contents(), junk);
    EXPECT_EQ(rdlx_UpdateBinaryMessageRecords(nullptr, "ABCD", "1"), 4);
}

TEST_F(MsgRecTest, EmptyFileNeedsNoUpdate)
{
    EXPECT_EQ(rdlx_UpdateBinaryMessageRecords(dat, "ABCD", "1"), 0);
    EXPECT_TRUE(contents().empty());
}

TEST_F(MsgRecTest, ReceiverRecordPrintsBinarySerials)
{
    start_file();
    g17::ByteWriter w(tv_message + MSG_ANT_SERIAL, 8);
    // The two halves print differently: the first padded with spaces to ten places, the second
    // with zeros.
    w.le32(456);
    w.le32(123);
    ASSERT_EQ(rdlx_UpdateBinaryMessageRecords(dat, "A", "1"), 0);
    DatWalk walk = walk_dat(contents());
    ASSERT_TRUE(walk.ok);
    const auto& rx = walk.records[3].bytes;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rx.data() + 16), 10), "       456");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rx.data() + 28), 10), "0000000123");
}

TEST_F(MsgRecTest, StationAndSessionIdentifiers)
{
    struct Row {
        int16_t rx;
        const char* text;
        const char* expect;
    };
    // Type 30 takes the last four characters of the text, or all of a shorter one. Type 12 and an
    // empty text leave the identifier as it was.
    const Row rows[] = {{30, "ROOFTOP", "FTOP"}, {30, "AB", "AB"}, {12, "ROOFTOP", "KEEP"}, {30, "", "KEEP"}};
    for (const Row& r : rows) {
        tv_rx_type = r.rx;
        set_text(r.text);
        char id[12] = "KEEP";
        EXPECT_EQ(rdlx_VerifyStationId(id), 0);
        EXPECT_STREQ(id, r.expect) << r.text;
    }
    tv_rx_type = 30;
    rdlx_InitGPSWeekFallback(0);
    // Day 45 of 1980 at 13:30: GPS day 39 from 6 January.
    start_file();
    first_epoch((39 * 86400.0 + 13.5 * 3600.0) * 1000.0);
    char ses[12] = "X";
    EXPECT_EQ(rdlx_VerifySessionId(ses), 0);
    // Three digits for the day of the year and one character for the hour, where 13 becomes D and
    // 4 stays 4.
    EXPECT_STREQ(ses, "045D");
    // Starts a new download, so that the next epoch is again a first one.
    rdlx_InitDownload();
    start_file();
    first_epoch((1 * 86400.0 + 4 * 3600.0 + 600.0) * 1000.0);  // 7 January 04:10
    EXPECT_EQ(rdlx_VerifySessionId(ses), 0);
    EXPECT_STREQ(ses, "0074");
    tv_rx_type = 60;
    char keep[12] = "SESS";
    rdlx_VerifySessionId(keep);
    EXPECT_STREQ(keep, "SESS");
}

TEST(MsgMerge, TrackingCountersMerge)
{
    rdlx_InitDownload();
    int32_t* acc = tv_sv_tracking[4];
    int32_t* cur = tv_sv_tracking_cur[4];
    acc[0] = 10, acc[1] = 100, acc[4] = 0;
    cur[0] = 20, cur[1] = 50, cur[2] = 5, cur[3] = 7, cur[4] = 3, cur[5] = 1;
    merge_tracking_info(4);
    // The slots merge by different rules: slot 0 ends at 20, not at the sum 30, while slot 1 adds
    // 100 + 50. The current counter is zeroed afterwards, so a second merge cannot add the 50
    // again.
    EXPECT_EQ(acc[0], 20);
    EXPECT_EQ(acc[1], 150);
    EXPECT_EQ(acc[2], 5);
    EXPECT_EQ(acc[3], 7);
    EXPECT_EQ(acc[4], 3);
    EXPECT_EQ(acc[5], 1);
    EXPECT_EQ(cur[1], 0);
}

}  // namespace
