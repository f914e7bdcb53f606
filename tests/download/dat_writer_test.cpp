/*
 * Drives the download core and compares the DAT bytes it writes with layouts worked out by hand.
 * Records take one of two ways in: feed() wraps a payload in a raw frame for the core to decode,
 * while download_record_disk() writes from the tv_ globals that a test has filled. A third group
 * builds records directly, in the order set stream, begin, fill, emit. Output is gathered before
 * it reaches the stream, so it is read back through contents(), which flushes first. Filters,
 * fixups and the stream in use are global, and tests that change them put them back.
 */
#include <gtest/gtest.h>

#include "dat_fixture.h"
#include "download/dat_writer.h"
#include "download/r00_expand.h"
#include "download/unpk.h"

using namespace g17test;

namespace {

struct DatWriterTest : DatCoreTest {
    // Fills the working epoch: satellites `svs`, second-frequency part where `dual`.
    void set_epoch(double time_ms, const std::vector<uint8_t>& svs, const std::vector<bool>& dual)
    {
        std::memset(tv_epoch_info, 0, sizeof tv_epoch_info);
        put_le_double(tv_epoch_info, time_ms);
        put_le_double(tv_epoch_info + 8, 0.25);
        tv_epoch_info[16] = static_cast<uint8_t>(svs.size());
        std::memset(tv_observables, 0, sizeof tv_observables);
        for (size_t i = 0; i < svs.size(); ++i) {
            tv_observables[i].sv = svs[i];
            // Bit 0 marks the second-frequency part and 0x40 is set for all, so get_sv_flags gives
            // 0x41 or 0x40 for a satellite seen.
            tv_observables[i].flags1 = static_cast<uint8_t>((dual[i] ? 1 : 0) | 0x40);
            // The range grows by 1 with the index, so a test can tell which satellite a written
            // block came from.
            tv_observables[i].range = 2.0e7 + static_cast<double>(i);
        }
    }
    void start_file() { ASSERT_EQ(feed(200, {1, 2, 3}), 0); }
};

TEST_F(DatWriterTest, FirstRecordWritesPlaceholdersAndIonRecord)
{
    start_file();  // a type nothing handles still opens the file
    DatWalk w = walk_dat(contents());
    ASSERT_TRUE(w.ok) << w.error;
    ASSERT_EQ(w.records.size(), 6u);
    const uint8_t subs[5] = {0x86, 0x80, 0x81, 0x82, 0x83};
    // The five lengths add up to 361, which is where record 15 has to start.
    const size_t lens[5] = {24, 98, 65, 64, 110};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w.records[i].type, 5);
        EXPECT_EQ(w.records[i].sub, subs[i]);
        EXPECT_EQ(w.records[i].length, lens[i]);
    }
    EXPECT_EQ(w.records[5].offset, 361u);
    EXPECT_EQ(w.records[5].type, 15);
    EXPECT_EQ(w.records[5].length, 124u);
    EXPECT_EQ(ionutc_saved_position(), 361);
    // A second record does not repeat the head.
    start_file();
    EXPECT_EQ(contents().size(), 485u);
}

TEST_F(DatWriterTest, Record17LengthsFollowTheSatelliteBlocks)
{
    start_file();
    struct Row {
        std::vector<uint8_t> svs;
        std::vector<bool> dual;
        size_t length;
    };
    // 21 bytes of head, 48 for a satellite and 24 more for its second-frequency part: 21 + 3 * 48
    // + 24 = 189 and 21 + 5 * 72 = 381.
    const Row rows[] = {
        {{}, {}, 21},
        {{3, 7, 12}, {false, true, false}, 189},
        {{1, 2, 3, 4, 5}, {true, true, true, true, true}, 381},
    };
    // The epochs move forward by a second each, as one with an unchanged time would be dropped and
    // not written.
    double t = 1000.0;
    for (const Row& r : rows) {
        set_epoch(t, r.svs, r.dual);
        t += 1000.0;
        ASSERT_EQ(download_record_disk(17), 0);
    }
    std::vector<DatRecord> recs = body_records();
    ASSERT_EQ(recs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recs[i].type, 17);
        EXPECT_EQ(recs[i].length, rows[i].length);
    }
    // The length stands little-endian in bytes 1 and 2: 189 leaves the high byte 0, 381 is 0x017D.
    EXPECT_EQ(recs[1].bytes[2], 0);
    EXPECT_EQ(recs[2].bytes[1], 0x7D);
    EXPECT_EQ(recs[2].bytes[2], 0x01);
    // Second block of the 3-satellite epoch starts at 21 + 48 and is dual.
    EXPECT_EQ(recs[1].bytes[21 + 48], 7);
    EXPECT_DOUBLE_EQ(le_double(recs[1].bytes.data() + 21 + 48 + 16), 2.0e7 + 1);
    EXPECT_EQ(get_sv_flags(7), 0x41);
    EXPECT_EQ(get_sv_flags(3), 0x41);  // ORed over the epochs
    EXPECT_EQ(get_sv_flags(12), 0x40);
    EXPECT_EQ(get_sv_flags(33), 0);
}

// Each time is compared with the epoch before it, and only an unchanged one is left out. 19
// reports too large a step, here 20 s back or 1 ms over half a week (302400000 ms) forward, though
// the record is still written: five calls, four records.
TEST_F(DatWriterTest, EpochSequenceTest)
{
    start_file();
    set_epoch(100000.0, {5}, {false});
    ASSERT_EQ(download_record_disk(17), 0);
    set_epoch(100000.0, {5}, {false});
    EXPECT_EQ(download_record_disk(17), 0);  // same time: dropped
    EXPECT_EQ(body_records().size(), 1u);
    set_epoch(90000.0, {5}, {false});
    EXPECT_EQ(download_record_disk(17), 0);  // 10 s back: tolerated
    set_epoch(70000.0, {5}, {false});
    EXPECT_EQ(download_record_disk(17), 19);  // 20 s back
    set_epoch(70000.0 + 302400001.0, {5}, {false});
    EXPECT_EQ(download_record_disk(17), 19);  // more than half a week forward
    EXPECT_EQ(body_records().size(), 4u);     // out-of-sequence epochs are written
    EXPECT_DOUBLE_EQ(get_first_tag(), 100.0);
    EXPECT_DOUBLE_EQ(get_last_tag(), (70000.0 + 302400001.0) / 1000.0);
}

TEST_F(DatWriterTest, RawRecord12LengthAndWeek)
{
    // Holds only until a record brings a week: the first one sets 1500, and the later 1600 and
    // 1700 do not replace it.
    rdlx_InitGPSWeekFallback(1111);
    EXPECT_EQ(get_gps_week(), 1111);
    auto rec12 = [](uint8_t n, uint16_t week, int extra) {
        std::vector<uint8_t> p(56 + 4 * extra, 0);
        p[0] = n;
        p[6] = 29;  // receiver type
        p[14] = static_cast<uint8_t>(week >> 8);
        p[15] = static_cast<uint8_t>(week);
        // Low byte of a big-endian int16 in each 4-byte extra part; it leaves as the double 8 /
        // 2048.
        for (int i = 0; i < extra; ++i) p[56 + 4 * i + 1] = 8;  // int16 8·2^-11
        return p;
    };
    ASSERT_EQ(feed(12, rec12(1, 1500, 0)), 0);
    ASSERT_EQ(feed(12, rec12(0, 1600, 0)), 0);
    ASSERT_EQ(feed(12, rec12(3, 1700, 2)), 0);
    // Two extra parts behind the first make three, so the count 9 becomes 3 and the length is
    // again 68 + 2 * 16 = 100.
    ASSERT_EQ(feed(12, rec12(9, 1700, 2)), 0);  // count beyond the record: cut to what it holds
    std::vector<DatRecord> recs = body_records();
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].length, 68u);
    EXPECT_EQ(recs[1].length, 68u);
    EXPECT_EQ(recs[2].length, 100u);
    EXPECT_DOUBLE_EQ(le_double(recs[2].bytes.data() + 68), 8.0 / 2048.0);
    EXPECT_EQ(recs[3].length, 100u);
    EXPECT_EQ(recs[3].bytes[4], 3);
    EXPECT_EQ(get_gps_week(), 1500);
    EXPECT_EQ(tv_rx_type, 29);
}

TEST_F(DatWriterTest, Record16SubTypes)
{
    std::vector<uint8_t> dec{6, '5'};
    ASSERT_EQ(feed(16, dec), 0);
    EXPECT_EQ(clean_dec_rate, 5000);
    std::vector<uint8_t> sta{3, 'R', 'O', 'O', 'F', ' ', 'X'};
    ASSERT_EQ(feed(16, sta), 0);
    EXPECT_STREQ(rdlx_GetRec16Sub3StationName(), "ROOF");
    std::vector<uint8_t> ant{27, 0, 0, 0, 0, 0, 0, 0, 0, '4', '5', '6', 0};
    ASSERT_EQ(feed(16, ant), 0);
    EXPECT_STREQ(tv_asc_serial_ant, "       456");
    std::vector<uint8_t> cmp{124, '1'};
    ASSERT_EQ(feed(16, cmp), 0);
    EXPECT_EQ(GetCompressedFlagsBytesStatus_r00(), 1);
    std::vector<DatRecord> recs = body_records();
    ASSERT_EQ(recs.size(), 2u);  // sub-types 6 and 124 "1" are not written
    EXPECT_EQ(recs[0].sub, 3);
    EXPECT_EQ(recs[0].length, 4u + 6u);
    EXPECT_EQ(recs[1].sub, 27);
}

TEST_F(DatWriterTest, Records19And20And101)
{
    // Week 0x0640 is 1600, and the 32-bit 0x3E8 is 1000, which leaves as the double 1000.0.
    std::vector<uint8_t> week5{5, 0x06, 0x40, 0, 0, 0x03, 0xE8};
    ASSERT_EQ(feed(19, week5), 0);
    ASSERT_EQ(feed(19, week5), 0);  // same week: not written again
    std::vector<uint8_t> sub6{6, 0, 1, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(feed(19, sub6), 0);
    std::vector<uint8_t> sub8{8, 9, 0, 2, 'h', 'i'};
    ASSERT_EQ(feed(19, sub8), 0);
    // 249 bytes of payload and 6 of framing make 255, the most that the one-byte frame length can
    // state. The record written has to end in a NUL and still stay within 255.
    std::vector<uint8_t> text(249, 'x');
    text[0] = 1;  // record 20 sub-type 1, the longest raw record
    ASSERT_EQ(feed(20, text), 0);
    // 38 bytes become 46: 4 for the header, and the 32-bit number at the start grows to an 8-byte
    // double.
    std::vector<uint8_t> r101(38, 0);
    r101[3] = 10;
    ASSERT_EQ(feed(101, r101), 0);
    std::vector<DatRecord> recs = body_records();
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[0].sub, 5);
    EXPECT_EQ(recs[0].length, 14u);
    EXPECT_DOUBLE_EQ(le_double(recs[0].bytes.data() + 6), 1000.0);
    EXPECT_EQ(recs[1].sub, 0);  // sub-type 6 leaves as 0
    EXPECT_DOUBLE_EQ(le_double(recs[1].bytes.data() + 6), 1.0);
    EXPECT_EQ(recs[2].sub, 8);
    EXPECT_EQ(recs[2].length, 10u);
    EXPECT_EQ(recs[2].bytes.back(), 0);
    EXPECT_EQ(recs[3].type, 20);
    EXPECT_LE(recs[3].length, 255u);
    EXPECT_EQ(recs[3].bytes.back(), 0);
    EXPECT_EQ(recs[4].type, 101);
    EXPECT_EQ(recs[4].length, 46u);
    EXPECT_DOUBLE_EQ(le_double(recs[4].bytes.data() + 4), 10.0);
}

TEST_F(DatWriterTest, Record31FeedsTheApplicationFileEvenWhenFiltered)
{
    // The core gathers into app.data, which the test frees. app is a local, so the core is
    // detached from it before the test ends.
    AppFileInfo app{};
    rdlx_InitAppFile(&app);
    // This bit keeps type 31 out of the DAT stream, yet its data must still be gathered: 3 + 2
    // bytes reach the announced 5, and state becomes 1.
    rdlx_SetFilteredRecords(0x004);
    ASSERT_EQ(feed(31, {0, 5, 1, 3, 'a', 'b', 'c'}), 0);
    ASSERT_EQ(feed(31, {0, 5, 0, 2, 'd', 'e'}), 0);
    EXPECT_EQ(app.state, 1);
    EXPECT_EQ(app.total, 5);
    EXPECT_EQ(std::memcmp(app.data, "abcde", 5), 0);
    EXPECT_TRUE(body_records().empty());
    ASSERT_EQ(feed(31, {0, 2, 0, 3, 'x', 'y', 'z'}), 0);  // more than announced
    EXPECT_EQ(app.state, 2);
    std::free(app.data);
    rdlx_InitAppFile(nullptr);
    FilterNewRecords = 0;
}

TEST_F(DatWriterTest, Record30ElementsAndSerialFixup)
{
    rdlx_SetSerialFixupRx(1);
    // Sub-type 1: kinds 1 (serial, type), 6 (text serial), 0, 2 (versions).
    std::vector<uint8_t> p{1, 4,
                           6, 0, 0, 0, 123, 0, 29,
                           4, '1', '2', '3', '4',
                           1, 0xAA,
                           6, 0, 102, 0, 1, 0, 2};
    // Each element is a length byte and that many bytes, its numbers big-endian on input: 0, 0, 0,
    // 123 is the serial and 0, 29 the type.
    ASSERT_EQ(feed(30, p), 0);
    EXPECT_EQ(tv_rx_type, 29);
    EXPECT_EQ(tv_np_vers, 102);
    // The fixup adds 2^32 to the text serial: 1234 + 4294967296 = 4294968530.
    EXPECT_STREQ(tv_asc_serial_rx, "4294968530");
    std::vector<DatRecord> recs = body_records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].length, 5u + 7 + 5 + 2 + 7);
    EXPECT_EQ(recs[0].bytes[6], 123);  // serial little-endian
    EXPECT_EQ(recs[0].bytes[10], 29);
    rdlx_SetSerialFixupRx(0);
    // Byte 3 = 0: nothing written, the expander restarts.
    SetExpandInit_r00(1);
    SetCompressedFlagsBytesStatus_r00(1);
    ASSERT_EQ(feed(30, {0, 1, 2, 3, 4, 5, 6, 7, 8}), 0);
    EXPECT_EQ(GetExpandInit_r00(), 0);
    EXPECT_EQ(GetCompressedFlagsBytesStatus_r00(), 0);
    EXPECT_EQ(body_records().size(), 1u);
}

TEST_F(DatWriterTest, IonRecordRewrittenInPlaceThenAppended)
{
    start_file();
    ion.value[0] = 1.5;
    ion.value[13] = 7.0;
    // Gathered records do not count in ftell() until they are flushed, so they go out first.
    unpk_flush();
    long before = std::ftell(dat);
    // The first update fills the record at 361 in place and has to put the position back, or the
    // next write would land inside the file. The second one leaves that record alone and appends a
    // new one.
    ionutc_record_update(dat);
    EXPECT_EQ(std::ftell(dat), before);
    std::vector<uint8_t> all = contents();
    EXPECT_DOUBLE_EQ(le_double(all.data() + 361 + 4), 1.5);
    ion.value[0] = 2.5;
    ionutc_record_update(dat);
    DatWalk w = walk_dat(contents());
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.records.size(), 7u);
    EXPECT_EQ(w.records[6].type, 15);
    EXPECT_DOUBLE_EQ(le_double(w.records[6].bytes.data() + 4), 2.5);
    EXPECT_DOUBLE_EQ(le_double(w.records[5].bytes.data() + 4), 1.5);
}

TEST_F(DatWriterTest, WriteLatchStopsEveryLaterWrite)
{
    start_file();
    FILE* ro = std::fopen("/dev/null", "r");
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(feed(200, {}), 0);
    std::vector<uint8_t> f = raw_frame(101, std::vector<uint8_t>(38, 0));
    // The result is not checked: the record may only be gathered here, and the failure shows at
    // the flush.
    rdlx_ProcessNextRecord(ro, f.data(), f.size());
    unpk_flush();  // the record reaches the stream, which refuses it
    std::fclose(ro);
    EXPECT_EQ(rdlx_GetWriteError(), 15);
    // The failure was on another stream, but the latch is shared: a good record for dat is
    // accepted with 0 and adds no bytes.
    size_t size = contents().size();
    ASSERT_EQ(feed(101, std::vector<uint8_t>(38, 0)), 0);
    EXPECT_EQ(contents().size(), size);
    EXPECT_EQ(rdlx_GetWriteError(), 15);
}

// Record 101 of n bytes of `tag` through the record builder, and its bytes.
std::vector<uint8_t> build_record(uint8_t tag, size_t n)
{
    // Leaves the record open; the caller ends it with dat_emit(). The expected bytes are put
    // together by hand with a one-byte length, so n may be 251 at most.
    dat_begin(101, 0);
    const std::vector<uint8_t> body(n, tag);
    dat_out().bytes(body.data(), n);
    std::vector<uint8_t> bytes{0x74, static_cast<uint8_t>(n + 4), 0, 101};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

std::vector<uint8_t> all_of(FILE* f)
{
    std::fflush(f);
    std::rewind(f);
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

// Built records are gathered before they reach the stream: they keep their
// place among the writes that go straight to it, across many refills of the
// gathering, and a second stream gets only its own records.
TEST_F(DatWriterTest, GatheredRecordsKeepTheStreamOrder)
{
    FILE* other = std::tmpfile();
    ASSERT_NE(other, nullptr);
    const uint8_t direct[3] = {9, 8, 7};
    std::vector<uint8_t> expect;
    auto add = [&expect](const std::vector<uint8_t>& b) { expect.insert(expect.end(), b.begin(), b.end()); };

    // The writer is driven directly, with no frame processed, so the stream has no placeholder
    // head and must equal expect byte for byte.
    dat_writer_set_stream(dat);
    std::vector<uint8_t> first = build_record(1, 10);
    dat_emit();
    add(first);
    // A straight write has to push out what is gathered first, or these bytes would overtake the
    // record.
    unpk_fwrite(direct, 1, sizeof direct, dat);
    add({9, 8, 7});
    // A straight write while a record is being built: the record follows it.
    std::vector<uint8_t> second = build_record(2, 20);
    unpk_fwrite(direct, 1, sizeof direct, dat);
    dat_emit();
    add({9, 8, 7});
    add(second);
    for (int i = 0; i < 3000; ++i) {  // several times what is gathered at once
        std::vector<uint8_t> r = build_record(static_cast<uint8_t>(i), 200);
        dat_emit();
        add(r);
    }
    dat_writer_set_stream(other);
    std::vector<uint8_t> elsewhere = build_record(3, 5);
    dat_emit();
    dat_writer_set_stream(dat);
    std::vector<uint8_t> last = build_record(4, 5);
    dat_emit();
    add(last);

    EXPECT_EQ(contents(), expect);
    EXPECT_EQ(all_of(other), elsewhere);
    EXPECT_EQ(rdlx_GetWriteError(), 0);
    std::fclose(other);
}

// Bytes gathered for a stream that is abandoned never reach it, nor any
// other stream (under the sanitizers a write to the closed stream fails).
TEST_F(DatWriterTest, AbandonedStreamDropsItsGatheredRecords)
{
    FILE* other = std::tmpfile();
    ASSERT_NE(other, nullptr);
    dat_writer_set_stream(other);
    build_record(5, 30);
    dat_emit();
    // Has to come before fclose(): bytes still gathered for this stream would otherwise be written
    // to a closed file later.
    unpk_forget(other);
    std::fclose(other);
    dat_writer_set_stream(dat);
    std::vector<uint8_t> kept = build_record(6, 8);
    dat_emit();
    EXPECT_EQ(contents(), kept);
}

TEST_F(DatWriterTest, T01LayoutsFollowTheirFlags)
{
    start_file();
    // Record 98 without bit 7: DAT 7 is left out, the data follow the time.
    std::memset(&tv_rec98, 0, sizeof tv_rec98);
    tv_rec98.time_ms = 77;
    tv_rec98.data[0] = 0xAB;
    tv_rec98.data[9] = 0xCD;
    // Low and high byte of the record length: 4 for the header, 7 up to the data and 10 of data
    // make 21.
    tv_header[1] = 4 + 7 + 10;
    tv_header[2] = 0;
    ASSERT_EQ(download_record_disk(98), 0);
    // Record 27: one satellite, flags asking for the extension byte.
    std::memset(&tv_rec27, 0, sizeof tv_rec27);
    uint8_t* r = tv_rec27.body;
    r[15] = 1;       // satellites
    r[16] = 0x02;    // clock drift present
    uint8_t* sv = r + DAT_REC27_HEAD;
    sv[1] = 9;
    sv[2] = 3;       // type
    sv[3] = 1;       // antenna
    sv[5] = 2;       // measurement blocks
    sv[10] = 0x80;   // second flags follow
    sv[11] = 0x01;   // three bytes follow
    // This flag makes the first block one byte longer than the second, 28 against 27.
    sv[DAT_REC27_SV_HEAD + 26] = 0x80;  // first block: flags 2
    ASSERT_EQ(download_record_disk(27), 0);
    std::vector<DatRecord> recs = body_records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].length, 21u);
    EXPECT_EQ(recs[0].bytes[11], 0xAB);
    EXPECT_EQ(recs[0].bytes[20], 0xCD);
    // 4 + 17 head + 4 drift + (10 + 1 + 3) satellite + 28 + 27 blocks
    EXPECT_EQ(recs[1].length, 4u + 17 + 4 + 14 + 28 + 27);
    EXPECT_EQ(recs[1].bytes[4 + 17 + 4 + 2], 67);  // type 3 on antenna 1
    // Filtered type: nothing.
    rdlx_SetFilteredRecords(0x040);
    ASSERT_EQ(download_record_disk(27), 0);
    EXPECT_EQ(body_records().size(), 2u);
    FilterNewRecords = 0;
}

TEST(DatFormat, EphAndIonImagesAreLittleEndian)
{
    EphInfo e{};
    e.value[0] = 1.0;
    e.value[39] = -2.0;
    e.info[0] = 3;
    e.source[0] = e.source[1] = 255;
    uint8_t img[EPH_INFO_SIZE];
    eph_info_to_le(e, img);
    // 1.0 is 0x3FF0 followed by zero bytes, so little-endian order puts its two non-zero bytes
    // last of the eight.
    EXPECT_EQ(img[7], 0x3F);
    EXPECT_EQ(img[6], 0xF0);
    EXPECT_DOUBLE_EQ(le_double(img + 39 * 8), -2.0);
    EXPECT_EQ(img[320], 3);
    EXPECT_EQ(img[334], 255);
    EXPECT_EQ(img[335], 255);
    IonInfo i{};
    i.value[13] = 4.0;
    i.tail[0] = 9;
    uint8_t ion[ION_INFO_SIZE];
    ion_info_to_le(i, ion);
    EXPECT_DOUBLE_EQ(le_double(ion + 104), 4.0);
    EXPECT_EQ(ion[112], 9);
}

}  // namespace
