// Receiver message records (4/22, 13/23, 5/24), tracking statistics (14),
// the decimation interval and the serial-number fix-up bound.
#include <gtest/gtest.h>

#include "common/r00_build.h"
#include "dat_fixture.h"

using namespace g17test;

namespace {

// Receiver messages are merged into one shared image, tv_message_cur, and the tests read its
// fields back by byte offset after each put. A change of session first folds that image into
// tv_message, and tracking statistics follow the same pattern with a current and an accumulated
// table. Results thus depend on which records came before, including which one supplied the serial
// number or the decimation interval.
struct RawMsgTest : DatCoreTest {
    static uint32_t u32(const uint8_t* m, size_t off)
    {
        g17::ByteReader r(m + off, 4);
        return r.le32();
    }
    static uint16_t u16(const uint8_t* m, size_t off)
    {
        g17::ByteReader r(m + off, 2);
        return r.le16();
    }
    // The same record with its last `n` payload bytes cut off.
    static Bytes cut(const Bytes& frame, size_t n)
    {
        // The three header and three trailer bytes are stripped and r00_record frames the rest
        // anew, so a shortened record still arrives as a well-formed frame. With n = 0 this simply
        // reframes a record whose payload was edited by hand. n must not exceed the payload size.
        Bytes payload(frame.begin() + 3, frame.end() - 3 - static_cast<long>(n));
        return r00_record(frame[2], payload);
    }
    std::vector<uint8_t> cur() const { return {tv_message_cur, tv_message_cur + TV_MESSAGE_SIZE}; }
};

TEST_F(RawMsgTest, MessagePart1FieldsInBothCounterWidths)
{
    for (uint8_t type : {4, 22}) {
        SCOPED_TRACE(int(type));
        // Starting afresh for each type keeps the second pass from succeeding on fields left by
        // the first.
        rdlx_InitDownload();
        RawMessage m;
        // 70000 needs more than 16 bits, so it shows that type 22 carries the wide counter; type 4
        // gets a value that fits the narrow one.
        m.counter = type == 22 ? 70000 : 700;
        ASSERT_EQ(put(raw_message_record(type, 3, m)), 0);
        const uint8_t* c = tv_message_cur;
        EXPECT_EQ(le_double(c), 0.25);
        EXPECT_EQ(le_double(c + 24), 1.5);
        EXPECT_EQ(c[32], 0);
        EXPECT_EQ(c[32 + 11], 11);    // n + 9 bytes
        EXPECT_EQ(c[112], 0x80);
        EXPECT_EQ(c[112 + 9], 0x89);  // n + 7 bytes
        for (int i = 0; i < 4; ++i) EXPECT_EQ(u16(c, 190 + 2 * i), m.session[i]);
        // The four counter arrays lie 288 bytes apart, room for 72 channels of 4 bytes. Channels 0
        // to 3 are filled, and the zero at channel 4 shows that the copy stops there.
        for (size_t base : {200, 488, 776, 1064}) {
            for (int ch = 0; ch <= 3; ++ch) EXPECT_EQ(u32(c, base + 4 * ch), m.counter);
            EXPECT_EQ(u32(c, base + 16), 0u);
        }
        EXPECT_EQ(u16(c, 1352), 10);
        EXPECT_EQ(u32(c, 1356), 1234u);
        EXPECT_EQ(u32(c, 1360), 5678u);
        EXPECT_EQ(u16(c, 1364), 540);
        EXPECT_EQ(u16(c, 1366), 312);
        EXPECT_EQ(c[1368], 0);
        EXPECT_EQ(tv_bin_serial_rx_source, 22);
    }
}

TEST_F(RawMsgTest, MessageRecordsThatDoNotFitAreIgnored)
{
    RawMessage m;
    ASSERT_EQ(put(raw_message_record(4, 17, m)), 0);  // the most channels a frame can carry
    EXPECT_EQ(u32(tv_message_cur, 1064 + 4 * 17), 7u);
    const std::vector<uint8_t> before = cur();
    // The accepted record left counters of 7, so a rejected record that was taken after all would
    // show up as a 9.
    m.counter = 9;
    Bytes lying = raw_message_record(4, 3, m);
    // The arrays hold channels 0 to 71, which makes 72 the first index past their end.
    lying[3] = 72;  // a channel count beyond the arrays
    Bytes wide_channel = raw_message2_record(23, 0, 3, "X");
    wide_channel[5] = 72;
    const Bytes rejected[] = {
        cut(lying, 0),
        cut(raw_message_record(22, 3, m), 2),      // firmware versions missing
        raw_message2_record(13, 5, 4, "X"),        // first channel after the last
        cut(wide_channel, 0),                      // channel 72
        raw_message2_record(13, 0, 3, std::string(50, 'A')),  // text past its field
        cut(raw_message2_record(13, 0, 3, "X"), 1),
        cut(raw_best_fix_record(24, 1.0, 2, 3), 1),
    };
    for (const Bytes& f : rejected) EXPECT_EQ(put(f), 0);
    EXPECT_EQ(cur(), before);
}

TEST_F(RawMsgTest, NewSessionMergesTheCurrentStateFirst)
{
    RawMessage a, b;
    a.session[2] = 300;
    b.session[2] = 500;
    ASSERT_EQ(put(raw_message_record(4, 2, a)), 0);
    EXPECT_EQ(u16(tv_message_cur, 194), 300);
    // session[2] differs from the record before, and that alone makes this a new session.
    ASSERT_EQ(put(raw_message_record(4, 2, b)), 0);
    EXPECT_EQ(u16(tv_message, 194), 300);  // the first session, merged for the reports
    EXPECT_EQ(u16(tv_message_cur, 194), 500);
}

TEST_F(RawMsgTest, ReceiverSerialFromRecord30OutranksTheMessageRecord)
{
    // The serial is big-endian here: 0x0001869F is 99999. The later message record brings 5678 for
    // the same field, which must not replace it.
    ASSERT_EQ(put(raw30_record(1, {{0, 1, 0x86, 0x9F, 0, 29}})), 0);  // serial 99999, receiver type 29
    EXPECT_EQ(tv_bin_serial_rx_source, 30);
    RawMessage m;
    ASSERT_EQ(put(raw_message_record(22, 2, m)), 0);
    EXPECT_EQ(u32(tv_message_cur, 1360), 99999u);
    EXPECT_EQ(u32(tv_message_cur, 1356), 1234u);
}

TEST_F(RawMsgTest, MessagePart2AndBestFixes)
{
    for (uint8_t type : {13, 23}) {
        SCOPED_TRACE(int(type));
        ASSERT_EQ(put(raw_message2_record(type, 2, 4, "BASE ONE")), 0);
        const uint8_t* c = tv_message_cur;
        // Part 2 covers channels 2 to 4. Channel entries start 8 bytes into the array at 32 and 6
        // bytes into the one at 112, so channel 2 lands on 42 and 120.
        EXPECT_EQ(c[42], 0x40);
        EXPECT_EQ(c[44], 0x42);
        EXPECT_EQ(c[120], 0x43);
        EXPECT_EQ(c[122], 0x45);
        EXPECT_EQ(u32(c, 200 + 8), 1002u);
        EXPECT_EQ(u32(c, 1064 + 16), 4004u);
        EXPECT_EQ(c[1368], 1);
        EXPECT_EQ(c[1369], 8);
        EXPECT_STREQ(reinterpret_cast<const char*>(c + 1370), "BASE ONE");
        EXPECT_EQ(c[1420], 9);
        EXPECT_EQ(le_double(c + 1424), -42.0);
        EXPECT_EQ(c[1434], 3);
        EXPECT_EQ(u32(c, 1444), 30u);
        EXPECT_EQ(c[1451], 7);
        EXPECT_EQ(u32(c, 1452), 40u);
        EXPECT_EQ(c[1457], 9);
        EXPECT_EQ(le_double(c + 1460), -2.0);
        EXPECT_EQ(u16(c, 1468), 515);
    }
    // The text field runs from 1370 to 1419, so 49 characters and the terminating zero fill it
    // exactly; the test above has 50 refused.
    ASSERT_EQ(put(raw_message2_record(13, 0, 0, std::string(49, 'N'))), 0);  // the longest text
    EXPECT_EQ(tv_message_cur[1369], 49);

    for (uint8_t type : {5, 24}) {
        ASSERT_EQ(put(raw_best_fix_record(type, type * 10.0, 70000, 3)), 0);
        EXPECT_EQ(le_double(tv_message_cur + 1472), type * 10.0);
        EXPECT_EQ(le_double(tv_message_cur + 1560), type * 10.0 + 11);
        // Type 5 keeps the low 16 bits of the number: 70000 becomes 4464.
        EXPECT_EQ(u32(tv_message_cur, 1568), type == 24 ? 70000u : 70000u & 0xFFFF);
        EXPECT_EQ(u32(tv_message_cur, 1572), 3u);
    }
}

TEST_F(RawMsgTest, TrackingStatisticsPerChannel)
{
    ASSERT_EQ(put(raw14_record(3, {1, 2, 3, 4, 5, 6})), 0);
    EXPECT_EQ(tv_sv_tracking_cur[3][1], 2);
    EXPECT_EQ(tv_tracking_found, 1);
    ASSERT_EQ(put(raw14_record(3, {1, 8, 3, 4, 5, 6})), 0);  // same track: replaced
    EXPECT_EQ(tv_sv_tracking_cur[3][1], 8);
    EXPECT_EQ(tv_sv_tracking[3][1], 0);
    ASSERT_EQ(put(raw14_record(3, {1, 1, 1, 1, 9, 1})), 0);  // new track: the old one is folded in
    // The sum is 8 and not 10, because the first value, 2, was replaced within its track and so
    // never counted.
    EXPECT_EQ(tv_sv_tracking[3][1], 8);
    EXPECT_EQ(tv_sv_tracking_cur[3][4], 9);
    ASSERT_EQ(put(raw14_record(33, {7, 7, 7, 7, 7, 7})), 0);  // no such channel
    ASSERT_EQ(put(cut(raw14_record(4, {7, 7, 7, 7, 7, 7}), 1)), 0);
    for (int ch = 4; ch < TV_SV_SLOTS; ++ch) EXPECT_EQ(tv_sv_tracking_cur[ch][0], 0) << ch;
}

TEST_F(RawMsgTest, DecimationIntervalFromRecord16AndTheLoggingInterval)
{
    RawMessage m;
    m.interval = 10;  // 1 s
    ASSERT_EQ(put(raw_message_record(4, 1, m)), 0);
    EXPECT_EQ(clean_dec_rate, -1);  // no decimation setting seen
    ASSERT_EQ(put(raw16_record(6, "5")), 0);
    EXPECT_EQ(clean_dec_rate, 5000);
    ASSERT_EQ(put(raw_message_record(4, 1, m)), 0);
    EXPECT_EQ(clean_dec_rate, 5000);  // set by record 16 for this file
    // A new stream lifts the hold of record 16's interval but remembers that decimation was asked
    // for, so the next message record supplies its own interval, 10 tenths of a second or 1000 ms.
    rdlx_BeginNewDownloadStream();
    ASSERT_EQ(put(raw_message_record(4, 1, m)), 0);
    EXPECT_EQ(clean_dec_rate, 1000);  // first message record of the new file
    m.interval = 20;
    ASSERT_EQ(put(raw_message_record(4, 1, m)), 0);
    EXPECT_EQ(clean_dec_rate, 1000);
    // The changed interval of 20 was ignored within the same session; a new session makes the core
    // read it.
    m.session[3] = 9999;
    ASSERT_EQ(put(raw_message_record(4, 1, m)), 0);
    EXPECT_EQ(clean_dec_rate, 2000);
}

TEST_F(RawMsgTest, SerialFixupIsSkippedWhenTheResultDoesNotFitItsField)
{
    rdlx_SetSerialFixupRx(2);
    struct Row {
        const char* serial;
        const char* expect;
    };
    // The fix-up adds 2^32: 1234567 + 4294967296 = 4296201863. For the second serial the sum
    // 102294967296 would need 12 digits, so the text stays as received.
    const Row rows[] = {{"1234567", "4296201863"}, {"98000000000", "98000000000"}};
    for (const Row& row : rows) {
        std::string s = row.serial;
        ASSERT_EQ(put(raw30_record(1, {{0, 0, 0, 1, 0, 29}, Bytes(s.begin(), s.end()), {}, {0, 200, 0, 0, 0, 0}})), 0);
        EXPECT_STREQ(tv_asc_serial_rx, row.expect);
    }
    rdlx_SetSerialFixupRx(0);
}

}  // namespace
