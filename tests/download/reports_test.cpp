// MES, summary and APP writers and the message merges. Golden texts are
// written out here from the report formats; the working records are filled
// directly through the core's state.
#include "download/reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/r00_build.h"
#include "dat_fixture.h"
#include "download/dat_writer.h"
#include "download/msgrec.h"
#include "download/unpk.h"
#include "t01/dat_access.h"

using namespace g17test;

namespace {

// Semicircles of an angle given in degrees, minutes and seconds.
double dms(double deg, double min, double sec) { return (deg + min / 60.0 + sec / 3600.0) / 180.0; }

// A line of texts at fixed columns, blanks between.
std::string cols(std::initializer_list<std::pair<size_t, std::string>> parts)
{
    // Columns count from 0 and each part is padded from the current end of the line. The parts
    // must therefore come in rising column order: "3D Position" is 11 characters, so a part at
    // column 17 gets 6 blanks before it. A text that already reaches past the next column pushes
    // that part right with no blank between.
    std::string s;
    for (const auto& [col, text] : parts) {
        if (s.size() < col) s.append(col - s.size(), ' ');
        s += text;
    }
    return s + "\n";
}

// These helpers write straight into a message record at a byte offset, little-endian whatever the
// host, so the tests fill the records without going through a receiver message.
void put_u8(uint8_t* m, size_t off, uint8_t v) { m[off] = v; }
void put_u16(uint8_t* m, size_t off, uint16_t v) { g17::ByteWriter(m + off, 2).le16(v); }
void put_u32(uint8_t* m, size_t off, uint32_t v) { g17::ByteWriter(m + off, 4).le32(v); }
void put_dbl(uint8_t* m, size_t off, double v) { g17::ByteWriter(m + off, 8).ledouble(v); }
uint16_t get_u16(const uint8_t* m, size_t off) { return g17::ByteReader(m + off, 2).le16(); }
int32_t get_i32(const uint8_t* m, size_t off) { return static_cast<int32_t>(g17::ByteReader(m + off, 4).le32()); }
double get_dbl(const uint8_t* m, size_t off) { return g17::ByteReader(m + off, 8).ledouble(); }
// Byte offset of one 4-byte counter: the arrays lie one after another from MSG_COUNTERS, and the
// slot index counts within its array.
size_t counter(int array, int slot) { return MSG_COUNTERS + array * MSG_COUNTER_ARRAY_BYTES + 4 * slot; }

// Runs a writer on a temporary stream and returns what it wrote.
template <class F>
std::string capture(F&& write)
{
    // The writers take a FILE*, so a real stream is needed. If none can be opened, the test is
    // marked failed and an empty text comes back, and the writer is not called.
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    write(f);
    std::fflush(f);
    std::string out;
    // The rewind moves the same stream from writing to reading and puts it back at the first byte.
    std::rewind(f);
    // The character is kept as an int until it has been compared with EOF. APP files hold bytes
    // such as 0xFF, which a plain char could confuse with the end of the file.
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
    std::fclose(f);
    return out;
}

// Fixture for the two text reports. A test fills the global records directly, calls epoch() for
// the measurement times, and then compares what mes() or summary() returns. The writers read that
// same global state, so the order of these calls matters.
struct ReportsTest : DatCoreTest {
    void SetUp() override
    {
        DatCoreTest::SetUp();
        // Major, minor and revision print as 3.11.01, the revision with two digits.
        rdlx_InitDownloadVersion(3, 11, 1);
        // Week 2304 dates the epochs of tests that supply no other week. Tests that need another
        // date set the fallback again.
        rdlx_InitGPSWeekFallback(2304);
        // The first record puts the message placeholders into the DAT file.
        std::vector<uint8_t> f = raw_frame(200, {});
        ASSERT_EQ(rdlx_ProcessNextRecord(dat, f.data(), f.size()), 0);
    }
    void epoch(double time_ms)
    {
        // Builds a measurement epoch that holds nothing but its time, in milliseconds of the GPS
        // week, and stores it as record 17. The reports take their first and last measurement
        // times from these calls: 220062000 ms is 2 days and 47262 s into the week, which is
        // Tuesday 13:07:42.
        std::memset(tv_epoch_info, 0, sizeof tv_epoch_info);
        put_le_double(tv_epoch_info, time_ms);
        download_record_disk(17);
    }
    void track(int32_t (*table)[6], int sv, int32_t cont_l1, int32_t total_l1, int32_t cont_l2, int32_t total_l2)
    {
        // A row holds the continuous count ahead of the total for each frequency, while the
        // reports print the total first. The table argument selects the merged table or the one of
        // passes still running.
        int32_t* t = table[sv];
        t[0] = cont_l1, t[1] = total_l1, t[2] = cont_l2, t[3] = total_l2, t[4] = sv;
    }
    std::string mes(const char* station, const char* session)
    {
        // The return code is checked inside the callback, so a writer that fails is reported even
        // when its text happens to match.
        return capture([&](FILE* f) { EXPECT_EQ(rdlx_WriteMessageFile(f, station, session), 0); });
    }
    std::string summary(const char* station, const char* session)
    {
        return capture([&](FILE* f) { EXPECT_EQ(rdlx_WriteSummaryFile(f, station, session), 0); });
    }

    // A survey on 5 March 2024 from 13:07:42 to 15:20:09 (week 2304).
    void fill_survey()
    {
        // Fills the merged record as if the receiver's messages had already been folded in. Angles
        // are in semicircles with south and west negative, times of day are minutes after
        // midnight, and versions are in hundredths, so 123 prints as 1.23 and 7 as 0.07.
        uint8_t* m = tv_message;
        put_u8(m, MSG_REF_KIND, 0xFE);  // -2: reference station
        put_dbl(m, MSG_REF_LAT, dms(45, 30, 15.5));
        put_dbl(m, MSG_REF_LON, -dms(122, 40, 30.25));
        put_dbl(m, MSG_REF_HEIGHT, 123.4);
        put_dbl(m, MSG_ANT_HEIGHT, 1.5);
        put_u8(m, MSG_ANT_HEIGHT_UNIT, 2);
        put_u8(m, MSG_PART2, 1);
        put_u8(m, MSG_TEXT_LEN, 14);
        std::memcpy(m + MSG_TEXT, "ROOFTOP MARKER", 14);
        tv_rx_type = 30;
        std::strcpy(tv_asc_serial_rx, "0220012345");
        tv_asc_serial_rx_found = 1;
        put_u32(m, MSG_ANT_SERIAL, 98765);
        put_u8(m, MSG_ANT_SERIAL_ENTERED, 1);
        put_u16(m, MSG_NP_VERSION, 123);
        put_u16(m, MSG_SP_VERSION, 7);
        // The schedule times print only with this flag set. 780 minutes is 13:00 and 930 is 15:30,
        // while logging ran from 785 (13:05) to 920 (15:20).
        put_u8(m, MSG_SCHEDULED, 1);
        put_u16(m, MSG_SCHED_START, 780);
        put_u16(m, MSG_SCHED_STOP, 930);
        put_u16(m, MSG_LOG_START, 785);
        put_u16(m, MSG_LOG_STOP, 920);
        put_u8(m, MSG_L2_TRACKED, 1);
        put_u8(m, MSG_ELEV_MASK, 10);
        put_u8(m, MSG_MIN_SVS, 4);
        // The interval is in tenths of a second: 150 prints as 15.0.
        put_u16(m, MSG_LOG_INTERVAL, 150);
        // The flag at MSG_POS_LOG together with the one two bytes on gives "LOGGED POSITION DATA
        // EVERY CYCLE". With the flag one byte on instead, the aborted survey below gets "LOGGED
        // POSITION DATA ONLY".
        put_u8(m, MSG_POS_LOG, 1);
        put_u8(m, MSG_POS_LOG + 2, 1);
        // A 3D fix is latitude, longitude, height and PDOP, 8 bytes each, so its PDOP is at offset
        // 24. A 2D fix has no height, which puts its PDOP at offset 16.
        put_dbl(m, MSG_BEST3D, dms(45, 30, 15.5));
        put_dbl(m, MSG_BEST3D + 8, -dms(122, 40, 30.25));
        put_dbl(m, MSG_BEST3D + 16, 123.4);
        put_dbl(m, MSG_BEST3D + 24, 2.1);
        put_dbl(m, MSG_MEAN3D, dms(45, 30, 15.25));
        put_dbl(m, MSG_MEAN3D + 8, -dms(122, 40, 30.75));
        put_dbl(m, MSG_MEAN3D + 16, 123.6);
        put_u32(m, MSG_MEAN3D_COUNT, 240);
        put_dbl(m, MSG_BEST2D, dms(45, 30, 0));
        put_dbl(m, MSG_BEST2D + 16, 120.0);  // PDOP above 99.9: not available
        tv_tracking_found = 1;
        track(tv_sv_tracking, 3, 800, 1200, 700, 1100);
        // Satellite 17's only pass is still in the current entry at the end.
        track(tv_sv_tracking_cur, 17, 450, 900, 400, 850);
        // Two epochs are enough, since the reports use just the first and the last: 13:07:42 and
        // 15:20:09 on the same Tuesday.
        epoch(220062000.0);
        epoch(228009000.0);
    }
};

// Compares the whole text, so a lost blank or an extra empty line fails as well. Reference angles
// print with 3 decimals of a second, and those of the fixes with 5.
TEST_F(ReportsTest, MessageFileOfASurvey)
{
    fill_survey();
    // Latitudes start one column after longitudes in the position table because their degrees take
    // two places and not three, which keeps the colons aligned.
    const std::string lat = "45:30'15.50000\" N", lon = "122:40'30.25000\" W";
    const std::string mean_lat = "45:30'15.25000\" N", mean_lon = "122:40'30.75000\" W";
    const std::string expect =
        "Station ID: ROOF  Session #: 065-A     Mar  5, 2024 13:07\n"
        "Reference Position - RTCM REFERENCE:\n"
        "Lat.  = 45:30'15.500\" N  Long. = 122:40'30.250\" W  Height = 123.4  [meters]\n"
        "Antenna height   =  1.5000  [meters]  (entered in the field in meters)\n"
        "Long station name:  ROOFTOP MARKER\n"
        "\n"
        "Receiver serial # = 0220012345\n"
        "Antenna serial  # = 98765  (entered in the field)\n"
        "NP Software = 1.23     SP Software = 0.07     Download Software = 3.11.01\n"
        "\n"
        "Survey schedule:  Start time = 13:00  Stop time = 15:30\n"
        "Data-logging start time = 13:05\n"
        "Data-logging stop  time = 15:20\n"
        "\n"
        "Tracking   SV  3  SV 17\n"
        "total L1    1200    900\n"
        "cont  L1     800    450\n"
        "total L2    1100    850\n"
        "cont  L2     700    400\n"
        "\n"
        "SV Selection mode = AUTOMATIC\n"
        "Elevation mask    = 10     [degrees]   Minimum # of SVs  =  4\n"
        "Survey sync rate  = 15.0   [sec]\n"
        "LOGGED POSITION DATA EVERY CYCLE\n"
        "\n" +
        cols({{0, "3D Position"}, {17, "Best PDOP Position ["}, {37, " 2.1]"}, {47, "Mean Position [240]"}}) +
        cols({{0, "Latitude:"}, {18, lat}, {48, mean_lat}}) +
        cols({{0, "Longitude:"}, {17, lon}, {47, mean_lon}}) +
        cols({{0, "Height [m]:"}, {17, "          123.4"}, {47, "          123.6"}}) +
        "\n" + cols({{0, "2D Position"}, {17, "Position not available"}}) + "\n";
    EXPECT_EQ(mes("ROOF", "065A"), expect);
}

// With no logging start or stop time, the report puts abort lines where the times would stand. The
// tracking table is left out, and a second abort line takes the place of the position tables,
// although a satellite and a 3D fix are on record.
TEST_F(ReportsTest, MessageFileOfAnAbortedSurvey)
{
    uint8_t* m = tv_message;
    // The test-mode notice comes ahead of the station line, so the date line is not the first line
    // of this report.
    put_u8(m, MSG_TEST_MODE, 1);
    put_u8(m, MSG_REF_KIND, 1);
    put_dbl(m, MSG_REF_LAT, -10.0 / 180.0);
    put_dbl(m, MSG_REF_LON, 5.0 / 180.0);
    put_dbl(m, MSG_REF_HEIGHT, -12.5);
    put_dbl(m, MSG_ANT_HEIGHT, 2.0);
    put_u8(m, MSG_ANT_HEIGHT_UNIT, 0);
    put_u8(m, MSG_TEXT_LEN, 3);  // a name without part 2 is not printed
    std::memcpy(m + MSG_TEXT, "XYZ", 3);
    tv_rx_type = 30;
    // No ASCII serial is set here, so the binary serial number is printed. In the survey above the
    // ASCII serial is used.
    put_u32(m, MSG_RX_SERIAL, 4711);
    // This value stands for an internal antenna and is printed as words, not as 4294967295.
    put_u32(m, MSG_ANT_SERIAL, 0xFFFFFFFF);
    put_u16(m, MSG_LOG_START, MSG_NO_TIME);
    put_u16(m, MSG_LOG_STOP, MSG_NO_TIME);
    put_u8(m, MSG_MANUAL_SV, 1);
    put_u8(m, MSG_ELEV_MASK, 15);
    put_u8(m, MSG_MIN_SVS, 3);
    put_u16(m, MSG_LOG_INTERVAL, 10);
    put_u8(m, MSG_POS_LOG, 1);
    put_u8(m, MSG_POS_LOG + 1, 1);
    put_dbl(m, MSG_BEST3D, 0.25);
    put_dbl(m, MSG_BEST3D + 24, 1.5);
    track(tv_sv_tracking, 5, 10, 20, 0, 0);  // tracked, yet no table after a power failure
    // Five days and 86370 s into the week is Friday 23:59:30. In week 1042 that is the last minute
    // of 1999.
    epoch(518370000.0);
    rdlx_InitGPSWeekFallback(1042);  // the week is read when the report is written
    const std::string expect =
        "SURVEY WAS CONDUCTED WITH THE RECEIVER IN TEST MODE\n\n"
        "Station ID: AB    Session #: 001-      Dec 31, 1999 23:59\n"
        "Reference Position - USER SPECIFIED:\n"
        "Lat.  = 10:00'00.000\" S  Long. =   5:00'00.000\" E  Height = -12.5  [meters]\n"
        "Antenna height   =  2.0000  [meters]  (entered in the field in inches)\n"
        "\n"
        "Receiver serial # = 4711\n"
        "Internal antenna\n"
        "NP Software = 0.00     SP Software = 0.00     Download Software = 3.11.01\n"
        "\n"
        "Survey schedule:  UNSPECIFIED\n"
        "Session manually aborted before data-logging could start\n"
        "Session aborted due to receiver power failure\n"
        "\n"
        "SV Selection mode = MANUAL SELECTION\n"
        "Elevation mask    = 15     [degrees]   Minimum # of SVs  =  3\n"
        "Survey sync rate  = 1.0    [sec]\n"
        "LOGGED POSITION DATA ONLY\n"
        "\n"
        "Session aborted due to receiver power failure\n"
        "\n";
    EXPECT_EQ(mes("AB", "001"), expect);
}

// Two-digit years up to 80 print as 20xx, the others as 19xx; a tag without a
// calendar date prints zeros.
TEST_F(ReportsTest, MessageFileDateLine)
{
    struct Row {
        int week;
        double tow;
        const char* date;
    };
    const Row rows[] = {
        {2304, 220062.0, "Mar  5, 2024 13:07"},
        {1042, 518370.0, "Dec 31, 1999 23:59"},
        {0, 0.0, "Jan  6, 2080 00:00"},
        {0, 1e15, "???  0, 2000 00:00"},
    };
    for (const Row& r : rows) {
        // Clears the first and last measurement times of the previous row. The placeholder record
        // has to be sent again afterwards, because the reset starts a new download.
        rdlx_InitDownload();
        rdlx_InitGPSWeekFallback(static_cast<int16_t>(r.week));
        std::vector<uint8_t> f = raw_frame(200, {});
        ASSERT_EQ(rdlx_ProcessNextRecord(dat, f.data(), f.size()), 0);
        // Week 0 begins on 6 January 1980, and year 80 still falls in the 20xx range, hence 2080.
        // The 1e15 s row is too large for a calendar date, so its month prints as question marks.
        epoch(r.tow * 1000.0);
        std::string text = mes("STA1", "0010");
        // Stops at the first line break, because just the station line carries the date. The
        // session "0010" is split there into "001-0".
        std::string first = text.substr(0, text.find('\n'));
        EXPECT_EQ(first, std::string("Station ID: STA1  Session #: 001-0     ") + r.date) << r.week;
    }
}

// The reports' week: record 12's, else the first nonzero week a record 27 or
// 29 carries, else the fallback (-W).
TEST_F(ReportsTest, ReportWeekFromRecord12ThenTheDataThenTheFallback)
{
    // A row gives the weeks in the order they are noted, and the dates that show which one was
    // chosen. The time of week is the same throughout, so any change in the date comes from the
    // week alone.
    struct Row {
        uint16_t rec12Week;  // 0: no record 12
        std::vector<uint16_t> dataWeeks;
        const char* date;
        const char* first;
    };
    // In the second row the 0 is skipped and 2200 is kept although 2304 follows it, giving 8 March
    // 2022. In the third, record 12's 1042 beats a data week of 2200.
    const Row rows[] = {
        {0, {}, "Mar  5, 2024 13:07", "First meas      : 24.03.05 13:07:42   2304 220062\n"},
        {0, {0, 2200, 2304}, "Mar  8, 2022 13:07", "First meas      : 22.03.08 13:07:42   2200 220062\n"},
        {1042, {2200}, "Dec 28, 1999 13:07", "First meas      : 99.12.28 13:07:42   1042 220062\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.date);
        rdlx_InitDownload();
        rdlx_InitGPSWeekFallback(2304);
        std::vector<uint8_t> f = raw_frame(200, {});
        ASSERT_EQ(rdlx_ProcessNextRecord(dat, f.data(), f.size()), 0);
        // The data weeks are noted ahead of record 12, so record 12 must win by rank and not by
        // having come first.
        for (uint16_t week : r.dataWeeks) note_data_week(week);
        if (r.rec12Week) {
            // A record 12 that is zero except for its week, which sits at payload bytes 14 and 15
            // with the high byte first, unlike the little-endian message records.
            std::vector<uint8_t> p(56, 0);
            p[14] = static_cast<uint8_t>(r.rec12Week >> 8);
            p[15] = static_cast<uint8_t>(r.rec12Week);
            std::vector<uint8_t> rec12 = raw_frame(12, p);
            ASSERT_EQ(rdlx_ProcessNextRecord(dat, rec12.data(), rec12.size()), 0);
        }
        epoch(220062000.0);
        const std::string text = mes("STA1", "0010");
        EXPECT_EQ(text.substr(0, text.find('\n')), std::string("Station ID: STA1  Session #: 001-0     ") + r.date);
        EXPECT_NE(summary("STA1", "0010").find(r.first), std::string::npos) << summary("STA1", "0010");
        // A week taken from the data dates the reports but does not become the file's week: in the
        // second row the reports say 2200 while this stays 2304.
        EXPECT_EQ(get_gps_week(), r.rec12Week ? r.rec12Week : 2304) << "the DAT file's week is record 12's or -W's";
    }
}

// Positions of the stream's records 29 stand in for a fix of a kind the
// message records do not give: the fix of least PDOP and the mean of every
// fix of that kind. A fix the message records give stays.
TEST_F(ReportsTest, StreamPositionsStandInForAFixTheMessageRecordsLack)
{
    fill_survey();  // a 3D fix of its own, no 2D fix (PDOP above 99.9)
    // Builds a record 29 with a kind, a position and a PDOP. These angles are in degrees, not the
    // semicircles of the message records, so 45.5 here is 45:30.
    auto fix = [](uint8_t kind, double lat, double lon, float pdop) {
        dat_rec29_t r{};
        r.body[g17::R29_B12] = kind;
        g17::dat_put_r8(r.body + g17::R29_LAT, lat);
        g17::dat_put_r8(r.body + g17::R29_LON, lon);
        g17::dat_put_r4(r.body + g17::R29_SIGMA_RSS, pdop);
        return r;
    };
    // A 3D fix with a PDOP of 1.0, better than the 2.1 on record. It must still not be used,
    // because the message records already give a 3D fix.
    report_note_position(fix(5, 10.0, 20.0, 1.0f));
    // Kinds 3 and 4 both count as 2D. The second has the lower PDOP, so it becomes the best fix:
    // 45:45 N, 7:30 W. The mean takes both: (45.5 + 45.75) / 2 = 45.625, or 45:37'30, and 7.375,
    // or 7:22'30.
    report_note_position(fix(3, 45.5, -7.25, 2.5f));
    report_note_position(fix(4, 45.75, -7.5, 1.5f));
    // Its PDOP of 0.5 would make it the best fix and its position would shift the mean if it were
    // counted, so the expected count of 2 shows that it is left out.
    report_note_position(fix(2, 1.0, 1.0, 0.5f));  // clock only: no position
    const std::string text = mes("ROOF", "065A");
    const std::string want3d =
        cols({{0, "3D Position"}, {17, "Best PDOP Position ["}, {37, " 2.1]"}, {47, "Mean Position [240]"}});
    const std::string want2d =
        cols({{0, "2D Position"}, {17, "Best PDOP Position ["}, {37, " 1.5]"}, {47, "Mean Position [2]"}}) +
        cols({{0, "Latitude:"}, {18, "45:45'00.00000\" N"}, {48, "45:37'30.00000\" N"}}) +
        cols({{0, "Longitude:"}, {17, "  7:30'00.00000\" W"}, {47, "  7:22'30.00000\" W"}}) + "\n";
    EXPECT_NE(text.find(want3d), std::string::npos) << text;
    // The 2D table ends the report, so comparing the tail also shows that no height line or other
    // text follows it.
    EXPECT_EQ(text.substr(text.size() - want2d.size()), want2d) << text;
}

TEST_F(ReportsTest, TrackingTableBlocksOfTen)
{
    // Without a logging stop time the report treats the session as aborted and prints no tracking
    // table, so one is set (10:00).
    put_u16(tv_message, MSG_LOG_STOP, 600);
    // Satellite n gets total 100 + n and continuous n, so a value printed under the wrong
    // satellite shows up at once. 25 satellites make two full blocks of ten and one of five.
    for (int sv = 1; sv <= 25; ++sv) track(tv_sv_tracking, sv, sv, 100 + sv, 0, 0);
    std::string text = mes("A", "B");
    std::vector<std::string> heads;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Tracking ", 0) == 0) heads.push_back(line);
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(heads[0], "Tracking   SV  1  SV  2  SV  3  SV  4  SV  5  SV  6  SV  7  SV  8  SV  9  SV 10");
    EXPECT_EQ(heads[1], "Tracking   SV 11  SV 12  SV 13  SV 14  SV 15  SV 16  SV 17  SV 18  SV 19  SV 20");
    EXPECT_EQ(heads[2], "Tracking   SV 21  SV 22  SV 23  SV 24  SV 25");
    EXPECT_NE(text.find("\nTracking   SV 21  SV 22  SV 23  SV 24  SV 25\n"
                        "total L1     121    122    123    124    125\n"
                        "cont  L1      21     22     23     24     25\n\n"),
              std::string::npos);
    // The L2 rows depend on the MSG_L2_TRACKED flag, which is unset here.
    EXPECT_EQ(text.find("total L2"), std::string::npos);  // L2 not tracked
}

// Out-of-range numbers stay inside their lines: no text runs past the
// 256-column line, and nothing is converted to an integer it cannot fit.
TEST_F(ReportsTest, MessageFileWithNonFiniteAndHugeNumbers)
{
    // Puts NaN, infinities and values of up to 301 digits into the number fields, so that both the
    // formatting widths and the conversions to integers are put to the test.
    uint8_t* m = tv_message;
    put_u16(m, MSG_LOG_STOP, 600);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    put_dbl(m, MSG_REF_LAT, nan);
    put_dbl(m, MSG_REF_LON, 1e300);
    put_dbl(m, MSG_REF_HEIGHT, inf);
    put_dbl(m, MSG_ANT_HEIGHT, -1e300);
    put_dbl(m, MSG_BEST3D, nan);
    put_dbl(m, MSG_BEST3D + 8, 1e300);
    put_dbl(m, MSG_BEST3D + 16, 1e300);
    put_dbl(m, MSG_BEST3D + 24, nan);
    put_dbl(m, MSG_MEAN3D, -inf);
    put_dbl(m, MSG_MEAN3D + 16, -1e200);
    // The count is printed as a signed number, so this bit pattern shows as -2147483648, the
    // longest text the field can hold.
    put_u32(m, MSG_MEAN3D_COUNT, 0x80000000u);
    put_dbl(m, MSG_BEST2D, 1e-300);
    put_dbl(m, MSG_BEST2D + 16, 1e300);  // not available
    epoch(1e300);
    std::string text = mes("X", "Y");
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A missing line is recorded as a failure and returned as an empty text, so the other lines
    // are still checked.
    auto find = [&](const char* prefix) -> std::string {
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) return l;
        ADD_FAILURE() << "no line " << prefix;
        return {};
    };
    // The time of week 1e300 has no calendar date, so the line falls back to zeros. The one-letter
    // names are padded, which keeps the columns in place.
    EXPECT_EQ(find("Station ID:"), "Station ID: X     Session #: Y  -      ???  0, 2000 00:00");
    // cols() ends its line with a line break that the split lines no longer have. Cutting at 74
    // removes it: 47 columns and the 27 characters of the mean's heading.
    EXPECT_EQ(find("3D Position"), cols({{0, "3D Position"}, {17, "Best PDOP Position ["}, {37, " nan]"},
                                         {47, "Mean Position [-2147483648]"}})
                                       .substr(0, 74));
    std::string lat = find("Latitude:");
    EXPECT_EQ(lat.substr(18, 3), "nan");
    EXPECT_EQ(lat.substr(48, 3), "inf");
    std::string height = find("Height [m]:");
    // The best fix's height of 1e300 would need over 300 digits, yet the mean still begins at
    // column 47, so an overlong value cannot push the next one along.
    EXPECT_EQ(height.size(), 256u);  // the mean's 200 digits are cut at the line's end
    // The double nearest to 1e200 lies just below it, so its digits start with 99 and not with 1.
    EXPECT_EQ(height.substr(47, 3), "-99");
    EXPECT_NE(find("Lat.  = nan"), "");
    EXPECT_EQ(find("2D Position"), cols({{0, "2D Position"}, {17, "Position not available"}}).substr(0, 39));
    // A looser limit for every line, including those that are not laid out as a table.
    for (const std::string& l : lines) EXPECT_LE(l.size(), 400u);
}

// Uses the same records as the full message report. Satellite 17 must appear although its pass is
// still in the current table, because the writer counts running passes as well.
TEST_F(ReportsTest, SummaryOfASurvey)
{
    fill_survey();
    const std::string expect =
        "Station         : ROOF\n"
        "Session         : 065A\n"
        "First meas      : 24.03.05 13:07:42   2304 220062\n"
        "Last  meas      : 24.03.05 15:20:09   2304 228009\n"
        "\n"
        "Rx  Serial#     : 0220012345\n"
        "Ant Serial#     : 98765\n"
        "NP version      : 1.23\n"
        "SP Software     : 0.07\n"
        "Download version: 3.11.01\n"
        "\n"
        "Tracking        : Total L1  Cont  L1  Total L2  Cont  L2\n"
        "SV  3           :     1200       800      1100       700\n"
        "SV 17           :      900       450       850       400\n";
    EXPECT_EQ(summary("ROOF", "065A"), expect);
}

TEST_F(ReportsTest, SummaryOfAModularAntennaAcrossTheWeek)
{
    // With no ASCII receiver serial found, the binary one is printed.
    put_u32(tv_message, MSG_RX_SERIAL, 4711);
    // This value stands for a modular antenna, which is printed in words and takes precedence over
    // the ASCII antenna serial set next.
    put_u32(tv_message, MSG_ANT_SERIAL, 0x80000000u);
    std::strcpy(tv_asc_serial_ant, "     12345");
    tv_asc_serial_ant_found = 1;  // ignored: the antenna has no serial
    track(tv_sv_tracking, 9, 1, -5, 0, 0);  // no positive total: not listed
    rdlx_InitGPSWeekFallback(1042);
    epoch(518370000.0);  // Friday 31 December 1999 23:59:30
    // The time of week drops from 604700 to 300 at the next epoch. That backward step is what
    // moves the last measurement into week 1043, while the first stays in week 1042.
    epoch(604700000.0);  // Saturday 1 January 2000 23:58:20
    epoch(300000.0);     // Sunday 2 January 2000 00:05:00, the next week
    const std::string expect =
        "Station         : ST\n"
        "Session         : \n"
        "First meas      : 99.12.31 23:59:30   1042 518370\n"
        "Last  meas      : 00.01.02  0:05:00   1043    300\n"
        "\n"
        "Rx  Serial#     : 4711\n"
        "Ant Serial#     : Modular antenna\n"
        "NP version      : 0.00\n"
        "SP Software     : 0.00\n"
        "Download version: 3.11.01\n"
        "\n"
        "Tracking        : Total L1  Cont  L1  Total L2  Cont  L2\n";
    // A null session name prints as an empty field. With no satellite to list, the table is just
    // its heading.
    EXPECT_EQ(summary("ST", nullptr), expect);
}

// Whatever order the receiver's identity (30), message part 2 (13), best
// fixes (5) and sessions (4) arrive in, the reports show the first session's
// starts and sync rate, the last session's stops, and what came ahead of the
// first session.
TEST_F(ReportsTest, RecordOrdersAllReachTheReports)
{
    // Makes a complete session message with given schedule and logging times in minutes and a sync
    // interval in tenths of a second. The fields not set here keep the builder's values, among
    // them serial 5678 and NP version 5.40.
    auto session = [](uint16_t sched_start, uint16_t sched_stop, uint16_t log_start, uint16_t log_stop,
                      uint16_t interval) {
        RawMessage m;
        m.session[0] = sched_start, m.session[1] = sched_stop, m.session[2] = log_start, m.session[3] = log_stop;
        m.interval = interval;
        return raw_message_record(4, 3, m);
    };
    // Session a runs from 10:00 to 12:00 at 1.0 s and b from 13:20 to 15:00 at 5.0 s. After both,
    // the reports show 10:00, 15:00 and 1.0: the start and rate come from a, the stop from b.
    const Bytes a = session(600, 720, 605, 690, 10), b = session(800, 900, 805, 890, 50);
    // A start time of 0 is a real midnight and not an absent time, so a later session must not
    // replace it.
    const Bytes midnight = session(0, 60, 0, 50, 150);
    // The serial is sent high byte first. 4000000001 is above the signed 32-bit range, so it would
    // print as a negative number if it were handled as signed.
    const Bytes identity = raw30_record(1, {{0xEE, 0x6B, 0x28, 0x01, 0, 5}});  // serial 4000000001
    const Bytes part2 = raw_message2_record(13, 0, 3, "BASE ONE");
    // Gives a 3D fix with PDOP 2.5 and a mean over 40 epochs. The 2D fields and their count stay
    // 0.
    const Bytes fixes = raw_best_fix_record(5, {0.25, -0.5, 100.0, 2.5, 0, 0, 0, 0.25, -0.5, 100.0, 0, 0}, 40, 0);
    struct Row {
        const char* what;
        std::vector<Bytes> records;
        const char *sched_start, *sched_stop, *log_start, *log_stop, *rate;
        // These flags tell which optional records a row holds, and so which serial, station name
        // and position the reports must show.
        bool identified, named, fixed;
    };
    const Row rows[] = {
        {"session alone", {a}, "10:00", "12:00", "10:05", "11:30", "1.0", false, false, false},
        {"identity ahead", {identity, a}, "10:00", "12:00", "10:05", "11:30", "1.0", true, false, false},
        {"identity after", {a, identity}, "10:00", "12:00", "10:05", "11:30", "1.0", true, false, false},
        {"best fixes ahead", {fixes, a}, "10:00", "12:00", "10:05", "11:30", "1.0", false, false, true},
        {"best fixes after", {a, fixes}, "10:00", "12:00", "10:05", "11:30", "1.0", false, false, true},
        {"part 2 ahead", {part2, a}, "10:00", "12:00", "10:05", "11:30", "1.0", false, true, false},
        {"part 2 after", {a, part2}, "10:00", "12:00", "10:05", "11:30", "1.0", false, true, false},
        {"all ahead", {identity, fixes, part2, a}, "10:00", "12:00", "10:05", "11:30", "1.0", true, true, true},
        {"two sessions", {a, b}, "10:00", "15:00", "10:05", "14:50", "1.0", false, false, false},
        {"identity, two sessions", {identity, a, b}, "10:00", "15:00", "10:05", "14:50", "1.0", true, false, false},
        {"00:00 session, another", {midnight, b}, "00:00", "15:00", "00:00", "14:50", "15.0", false, false, false},
        {"identity, 00:00 session, another", {identity, midnight, b}, "00:00", "15:00", "00:00", "14:50", "15.0",
         true, false, false},
    };
    auto line = [](const std::string& text, const std::string& prefix) -> std::string {
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (l.rfind(prefix, 0) == 0) return l;
        return "(none)";
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row is a download of its own. Without the reset, the sessions of earlier rows would
        // be merged into this one.
        rdlx_InitDownload();
        rdlx_InitReceiverType(5);
        for (const Bytes& f : r.records) ASSERT_EQ(put(f), 0);
        // Called after the last record and before the reports are written.
        rdlx_WriteBinaryChannelRecords();
        // The identity record's serial wins over the one in the session message, whichever of the
        // two arrives first.
        const std::string serial = r.identified ? "4000000001" : "5678";
        const std::string text = mes("STA1", "0010");
        EXPECT_EQ(line(text, "Survey schedule:"),
                  std::string("Survey schedule:  Start time = ") + r.sched_start + "  Stop time = " + r.sched_stop);
        EXPECT_EQ(line(text, "Data-logging start"), std::string("Data-logging start time = ") + r.log_start);
        EXPECT_EQ(line(text, "Data-logging stop"), std::string("Data-logging stop  time = ") + r.log_stop);
        char rate[40];
        // The rate is padded to five characters, so [sec] stays in the same column for 1.0 and
        // 15.0.
        std::snprintf(rate, sizeof rate, "Survey sync rate  = %-5s  [sec]", r.rate);
        EXPECT_EQ(line(text, "Survey sync rate"), rate);
        EXPECT_EQ(line(text, "Receiver serial #"), "Receiver serial # = " + serial);
        // The builder's antenna-height unit is unknown: no unit text, but the
        // antenna line still ends before the name.
        const std::string antenna = line(text, "Antenna height");
        // Compares the last ten characters, "[meters]" and two blanks, so neither a unit text nor
        // the station name may follow on this line.
        EXPECT_EQ(antenna.substr(antenna.size() - 10), "[meters]  ") << antenna;
        // The line breaks on both sides require the name to stand on a line of its own. Comparing
        // with the flag also checks that it is absent when no part 2 was sent.
        EXPECT_EQ(text.find("\nLong station name:  BASE ONE\n") != std::string::npos, r.named);
        std::string pos3d = r.fixed ? cols({{0, "3D Position"}, {17, "Best PDOP Position ["}, {37, " 2.5]"},
                                            {47, "Mean Position [40]"}})
                                    : cols({{0, "3D Position"}, {17, "Position not available"}});
        EXPECT_EQ(line(text, "3D Position") + "\n", pos3d);

        const std::string sum = summary("STA1", "0010");
        // The summary must agree with the message file on the serial number, as both are written
        // from the same merged state.
        EXPECT_EQ(line(sum, "Rx  Serial#"), "Rx  Serial#     : " + serial);
        EXPECT_EQ(line(sum, "NP version"), "NP version      : 5.40");
    }
}

TEST(Reports, NoStreamGivesTheKindsCode)
{
    // Each writer has its own code for a missing stream, so the caller can tell which report
    // failed.
    EXPECT_EQ(rdlx_WriteMessageFile(nullptr, "A", "B"), 10);
    EXPECT_EQ(rdlx_WriteSummaryFile(nullptr, "A", "B"), 21);
}

TEST(Reports, PositionToBuffer)
{
    // The angle is in semicircles, so 0.5 is 90 degrees. Style 1 prints degrees, 2 degrees and
    // minutes, 3 degrees, minutes and seconds, and the decimals go to the last of these.
    struct Row {
        int longitude;
        double angle;
        int decimals, style;
        const char* text;
    };
    // Latitude degrees take two places and longitude degrees three. Cutting avoids a carry:
    // 59.9999 seconds prints as 59.999, where rounding would give 60.000. Yet 7:05 exactly must
    // print as 05.0000 and not 04.9999, despite the division by 180. With 0 decimals the point is
    // dropped too.
    const Row rows[] = {
        {0, 0.0, 5, 3, " 0:00'00.00000\" N"},     // zero latitude is north
        {1, 0.0, 5, 3, "  0:00'00.00000\" W"},    // zero longitude is west
        {1, -0.0, 3, 1, "  0.000 W"},
        {0, 0.5, 5, 3, "90:00'00.00000\" N"},
        {0, -0.25, 3, 2, "45:00.000' S"},
        {0, 10.9999 / 180.0, 3, 1, "10.999 N"},   // cut, not rounded
        {0, dms(12, 59, 59.9999), 3, 3, "12:59'59.999\" N"},
        {1, 122.5 / 180.0, 2, 1, "122.50 E"},
        {1, -dms(7, 5, 3.25), 2, 3, "  7:05'03.25\" W"},
        {1, -dms(7, 5, 0), 4, 2, "  7:05.0000' W"},
        {0, 0.25, 0, 1, " 45 N"},
    };
    for (const Row& r : rows) {
        char buf[64];
        position_to_buffer(buf, sizeof buf, r.longitude, r.angle, r.decimals, r.style);
        EXPECT_STREQ(buf, r.text) << r.angle << " style " << r.style;
    }
}

TEST(Reports, PositionToBufferOutOfRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    char buf[64];
    // NaN is not below zero, so it gets the letter for north.
    position_to_buffer(buf, sizeof buf, 0, nan, 5, 3);
    EXPECT_STREQ(buf, "nan:nan'     nan\" N");
    // The sign is taken off before printing and shown by the W. Minutes come from what is left
    // after the whole degrees, and infinity minus infinity is NaN.
    position_to_buffer(buf, sizeof buf, 1, -inf, 3, 2);
    std::string text = buf;  // minutes of an infinite angle: a NaN of either sign
    EXPECT_TRUE(text == "inf:   nan' W" || text == "inf:  -nan' W") << text;
    // 1e300 semicircles is 1.8e302 degrees, a number of 303 digits that starts with 1. The 64-byte
    // buffer keeps 63 characters and the terminator.
    position_to_buffer(buf, sizeof buf, 0, 1e300, 5, 3);
    EXPECT_EQ(std::strlen(buf), sizeof buf - 1);  // 303 digits, cut to the buffer
    EXPECT_EQ(buf[0], '1');
    // Room for five characters and the terminator, so the text ends after the minutes.
    char small[6];
    position_to_buffer(small, sizeof small, 0, 0.25, 5, 3);
    EXPECT_STREQ(small, "45:00");
    // The buffer still holds the previous text, so this also shows that an unknown style empties
    // it and does not leave it as it was.
    position_to_buffer(buf, sizeof buf, 0, 0.25, 3, 4);  // no such style
    EXPECT_STREQ(buf, "");
}

TEST(Reports, TimesAndVersions)
{
    // Both start at a value no time can give, so an output that is not written fails the test. 785
    // = 13 * 60 + 5.
    int h = -1, m = -1;
    time_hrs_mins(785, &h, &m);
    EXPECT_EQ(h, 13);
    EXPECT_EQ(m, 5);
    // Sets the version the checks below compare against. The order is major, then minor, then
    // revision: 2.99.99 passes because its major number is lower, and 3.12.0 fails although its
    // revision is below 1. An equal version passes.
    set_download_vers(3, 11, 1);
    EXPECT_TRUE(pc_rx_compat_ok(3, 11, 1));
    EXPECT_TRUE(pc_rx_compat_ok(3, 10, 9));
    EXPECT_TRUE(pc_rx_compat_ok(2, 99, 99));
    EXPECT_FALSE(pc_rx_compat_ok(3, 11, 2));
    EXPECT_FALSE(pc_rx_compat_ok(3, 12, 0));
    EXPECT_FALSE(pc_rx_compat_ok(4, 0, 0));
}

// --- APP file --------------------------------------------------------------

// Block: lead, then (id, length, bytes) items.
std::vector<uint8_t> app_block(const std::vector<size_t>& item_lengths)
{
    // The size comes to 4 bytes of lead plus, for each item, its length and 2, so lengths 3, 0 and
    // 10 make 4 + 5 + 2 + 12 = 23. A length must fit in one byte.
    std::vector<uint8_t> b{0xA0, 0xA1, 0xA2, 0xA3};
    for (size_t i = 0; i < item_lengths.size(); ++i) {
        b.push_back(static_cast<uint8_t>(0x10 + i));
        b.push_back(static_cast<uint8_t>(item_lengths[i]));
        // The bytes depend on both the item and the position, so swapped or shifted items do not
        // compare equal.
        for (size_t k = 0; k < item_lengths[i]; ++k) b.push_back(static_cast<uint8_t>(i * 7 + k));
    }
    return b;
}

// One page as the receiver reads it.
std::vector<uint8_t> app_page(const uint8_t* data, size_t n, int index, int last)
{
    // Seven bytes come ahead of the data and two after it, which makes the 9 bytes per page the
    // tests add. The length byte counts the data and the three bytes that follow the length: 245
    // bytes of data give 248.
    std::vector<uint8_t> p{0x02, 0x00, 0x64, static_cast<uint8_t>(n + 3), 0x00, static_cast<uint8_t>(index),
                           static_cast<uint8_t>(last)};
    p.insert(p.end(), data, data + n);
    unsigned sum = 0;
    // The sum leaves out the leading 0x02 and covers everything from the second byte to the end of
    // the data, modulo 256. The closing 0x03 is added after it and is not counted.
    for (size_t i = 1; i < p.size(); ++i) sum += p[i];
    p.push_back(static_cast<uint8_t>(sum & 0xFF));
    p.push_back(0x03);
    return p;
}

std::vector<uint8_t> app_file(const std::vector<uint8_t>& block, int16_t* rc)
{
    // The write-error state outlasts a single call, so it is reset before each file is written.
    unpk_reset_write_error();
    // The file's bytes are the return value, so the writer's own code goes back through rc.
    std::string s = capture([&](FILE* f) { *rc = WriteAppFile(block.data(), static_cast<int>(block.size()), f); });
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Expected pages are built here apart from the writer and compared byte by byte. A page takes up
// to 245 bytes of block data and ends between items, and the lead goes on the first page.
TEST(AppFile, PagesOfWholeItemsWithTheirSums)
{
    struct Row {
        const char* what;
        std::vector<size_t> items;
        std::vector<size_t> page_ends;  // block offsets where pages end
    };
    // An item of 240 takes 242 bytes, and with the lead that is 246, one too many: the lead then
    // has page one to itself. Items of 118 take 120 each, so two fit beside the lead (244) and the
    // third starts a new page.
    const Row rows[] = {
        {"lead only", {}, {4}},
        {"one small page", {3, 0, 10}, {23}},
        {"exactly 245 bytes", {239}, {245}},
        {"one byte over", {240}, {4, 246}},
        {"two items per page", {118, 118, 118}, {244, 364}},
        {"full pages", {243, 243, 243}, {4, 249, 494, 739}},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> block = app_block(r.items);
        // Checks the table itself: the last page has to end where the block does.
        ASSERT_EQ(block.size(), r.page_ends.back()) << r.what;
        size_t pages = r.page_ends.size();
        size_t count = block.size() + 9 * pages;
        // The file opens with the size of all pages, low byte first, not counting these two bytes.
        // For the row of 118-byte items it is 364 + 18 = 382, stored as 0x7E 0x01.
        std::vector<uint8_t> expect{static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
        size_t from = 0;
        for (size_t i = 0; i < pages; ++i) {
            // Pages count from 0, and each one also carries the index of the last page.
            std::vector<uint8_t> p = app_page(block.data() + from, r.page_ends[i] - from, static_cast<int>(i),
                                              static_cast<int>(pages - 1));
            expect.insert(expect.end(), p.begin(), p.end());
            from = r.page_ends[i];
        }
        int16_t rc = -1;
        EXPECT_EQ(app_file(block, &rc), expect) << r.what;
        EXPECT_EQ(rc, 0) << r.what;
        EXPECT_EQ(expect.size(), count + 2) << r.what;
    }
}

TEST(AppFile, BlocksThatCannotBePagedAreInvalid)
{
    std::vector<uint8_t> too_big = app_block({244});        // 246 bytes: no page holds it
    std::vector<uint8_t> cut_item = app_block({10});
    cut_item.pop_back();                                    // its length runs past the block
    std::vector<uint8_t> cut_head = app_block({10});
    cut_head.push_back(0x20);                               // an id without its length
    std::vector<uint8_t> short_lead = {0xA0, 0xA1, 0xA2};
    // Each item takes 124 bytes and two need 248, more than a page holds, so each item gets its
    // own page. The lead shares the first page with an item (128 bytes).
    std::vector<uint8_t> many = app_block(std::vector<size_t>(257, 122));  // one item per page: 257 pages
    // Page indexes are single bytes, 0 to 255, so 256 pages is the most that can be numbered.
    std::vector<uint8_t> most = app_block(std::vector<size_t>(256, 122));  // 256 pages still fit
    for (const auto* block : {&too_big, &cut_item, &cut_head, &short_lead, &many}) {
        int16_t rc = 0;
        // Nothing at all is written, even where the fault is at the end of the block, so the whole
        // block must be checked before the first byte goes out.
        EXPECT_TRUE(app_file(*block, &rc).empty());
        EXPECT_EQ(rc, 26);
    }
    int16_t rc = -1;
    std::vector<uint8_t> out = app_file(most, &rc);
    EXPECT_EQ(rc, 0);
    // 31748 bytes of block and 2304 of page framing make 34052. That needs the full unsigned range
    // of the 16-bit size field.
    ASSERT_EQ(out.size(), 2 + most.size() + 9 * 256);
    // The first 2 skips the size field. Bytes 5 and 6 of a page are its index and the last index.
    EXPECT_EQ(out[2 + 5], 0);    // first page index
    EXPECT_EQ(out[2 + 6], 255);  // last page index
}

TEST(AppFile, NothingForAnEmptyBlockOrNoStream)
{
    std::vector<uint8_t> block = app_block({3});
    int16_t rc = -1;
    // A zero or negative length counts as nothing to write and returns 0, not the code for an
    // invalid block.
    std::string s = capture([&](FILE* f) {
        rc = WriteAppFile(block.data(), 0, f);
        EXPECT_EQ(WriteAppFile(block.data(), -5, f), 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(s.empty());
    // A null stream is not an error here, unlike in the message and summary writers, which return
    // 10 and 21.
    EXPECT_EQ(WriteAppFile(block.data(), static_cast<int>(block.size()), nullptr), 0);
}

// --- merges ----------------------------------------------------------------

struct MergeTest : ::testing::Test {
    void SetUp() override { rdlx_InitDownload(); }
    void TearDown() override { rdlx_InitDownload(); }
    // A session of message part 1 in tv_message_cur, marked as the part-1
    // record marks it.
    void session(uint16_t sched_start, uint16_t sched_stop, uint16_t log_start, uint16_t log_stop)
    {
        // The merge flag is what makes a record count as a session. A record without it can still
        // add its serial or best fix, but it does not use up the place of the first session.
        put_u16(tv_message_cur, MSG_MERGE_FLAG, 1);
        put_u16(tv_message_cur, MSG_SCHED_START, sched_start);
        put_u16(tv_message_cur, MSG_SCHED_STOP, sched_stop);
        put_u16(tv_message_cur, MSG_LOG_START, log_start);
        put_u16(tv_message_cur, MSG_LOG_STOP, log_stop);
    }
    void counters(uint8_t* m, int32_t base)
    {
        // Each array and slot gets its own value, so a mix-up shows: with base 100, slot 23 of
        // array 2 is 100 + 20 + 23 = 143.
        for (int a = 0; a < 4; ++a)
            for (int i : {0, 23, 71}) put_u32(m, counter(a, i), static_cast<uint32_t>(base + 10 * a + i));
    }
};

TEST_F(MergeTest, FirstSessionIsTakenWhole)
{
    session(600, 700, 605, 690);
    counters(tv_message_cur, 100);
    put_dbl(tv_message_cur, MSG_REF_LAT, 0.25);
    put_u8(tv_message_cur, MSG_ELEV_MASK, 13);
    // The copy is needed because the merge clears the current record.
    std::vector<uint8_t> cur(tv_message_cur, tv_message_cur + TV_MESSAGE_SIZE);
    merge_message_info();
    // The comparison has a gap from the merge flag up to the best fixes, since the accumulated
    // record need not match the session's there.
    EXPECT_EQ(std::memcmp(tv_message, cur.data(), MSG_MERGE_FLAG), 0);
    EXPECT_EQ(std::memcmp(tv_message + MSG_BEST_FIXES, cur.data() + MSG_BEST_FIXES,
                          TV_MESSAGE_SIZE - MSG_BEST_FIXES), 0);
    // The current record must end up all zero, otherwise the next merge would add the same data a
    // second time.
    EXPECT_EQ(std::count(tv_message_cur, tv_message_cur + TV_MESSAGE_SIZE, 0), TV_MESSAGE_SIZE);
}

TEST_F(MergeTest, LaterSessionFoldsIn)
{
    // The first session has no logging start, and the second below has no scheduled stop. This
    // shows that an absent time neither counts as a start nor wipes out a stop already known.
    session(600, 700, MSG_NO_TIME, 690);
    counters(tv_message_cur, 100);
    put_dbl(tv_message_cur, MSG_BEST3D, 0.1);
    // The PDOP decides between best fixes and the number of epochs between means. Each pair is set
    // up so that one of the two sessions wins the 3D value and the other the 2D value.
    put_dbl(tv_message_cur, MSG_BEST3D + 24, 3.0);
    put_dbl(tv_message_cur, MSG_BEST2D, 0.2);
    put_dbl(tv_message_cur, MSG_BEST2D + 16, 2.0);
    put_dbl(tv_message_cur, MSG_MEAN3D, 0.3);
    put_u32(tv_message_cur, MSG_MEAN3D_COUNT, 50);
    put_dbl(tv_message_cur, MSG_MEAN2D, 0.4);
    put_u32(tv_message_cur, MSG_MEAN2D_COUNT, 80);
    put_u8(tv_message_cur, MSG_ELEV_MASK, 13);
    merge_message_info();

    session(800, MSG_NO_TIME, 805, 890);
    counters(tv_message_cur, 1000);
    put_dbl(tv_message_cur, MSG_REF_LAT, 0.125);
    put_dbl(tv_message_cur, MSG_ANT_HEIGHT, 1.75);
    put_u8(tv_message_cur, MSG_ANT_HEIGHT_UNIT, 3);
    put_u32(tv_message_cur, MSG_RX_SERIAL, 4711);
    put_u8(tv_message_cur, MSG_REF_KIND, 0xFE);
    put_u8(tv_message_cur, MSG_PART2, 1);
    put_u8(tv_message_cur, MSG_TEXT_LEN, 4);
    std::memcpy(tv_message_cur + MSG_TEXT, "NAME", 4);
    put_u8(tv_message_cur, MSG_ELEV_MASK, 20);       // settings stay the first session's
    put_dbl(tv_message_cur, MSG_BEST3D, 0.11);       // lower PDOP: replaces
    put_dbl(tv_message_cur, MSG_BEST3D + 24, 1.5);
    put_dbl(tv_message_cur, MSG_BEST2D, 0.22);       // no 2D fix (PDOP 0): keeps
    put_dbl(tv_message_cur, MSG_MEAN3D, 0.33);       // fewer epochs: keeps
    put_u32(tv_message_cur, MSG_MEAN3D_COUNT, 40);
    put_dbl(tv_message_cur, MSG_MEAN2D, 0.44);       // more epochs: replaces
    put_u32(tv_message_cur, MSG_MEAN2D_COUNT, 90);
    merge_message_info();

    const uint8_t* m = tv_message;
    // Starts come from the first session that has one, stops from the last that has one.
    EXPECT_EQ(get_u16(m, MSG_SCHED_START), 600);
    EXPECT_EQ(get_u16(m, MSG_SCHED_STOP), 700);  // the current one did not happen
    EXPECT_EQ(get_u16(m, MSG_LOG_START), 805);   // the first one did not happen
    EXPECT_EQ(get_u16(m, MSG_LOG_STOP), 890);
    for (int i : {0, 23, 71}) {
        // Arrays 0 and 2 are added up: slot 23 of array 0 is 123 + 1023 = 1146. Arrays 1 and 3
        // show the second session's value alone.
        EXPECT_EQ(get_i32(m, counter(0, i)), 1100 + 2 * i);
        EXPECT_EQ(get_i32(m, counter(1, i)), 1010 + i);
        EXPECT_EQ(get_i32(m, counter(2, i)), 1140 + 2 * i);
        EXPECT_EQ(get_i32(m, counter(3, i)), 1030 + i);
    }
    // The first session left these fields at zero, so the second session fills them in.
    EXPECT_EQ(get_dbl(m, MSG_REF_LAT), 0.125);
    EXPECT_EQ(get_dbl(m, MSG_ANT_HEIGHT), 1.75);
    EXPECT_EQ(m[MSG_ANT_HEIGHT_UNIT], 3);
    EXPECT_EQ(get_i32(m, MSG_RX_SERIAL), 4711);
    EXPECT_EQ(static_cast<int8_t>(m[MSG_REF_KIND]), -2);
    EXPECT_EQ(m[MSG_PART2], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m + MSG_TEXT), 4), "NAME");
    EXPECT_EQ(m[MSG_ELEV_MASK], 13);
    EXPECT_EQ(get_dbl(m, MSG_BEST3D), 0.11);
    EXPECT_EQ(get_dbl(m, MSG_BEST3D + 24), 1.5);
    // A PDOP of 0 means that there is no fix. Taken as a number it would beat every real PDOP, so
    // it has to be left out of the comparison.
    EXPECT_EQ(get_dbl(m, MSG_BEST2D), 0.2);
    EXPECT_EQ(get_dbl(m, MSG_BEST2D + 16), 2.0);
    EXPECT_EQ(get_dbl(m, MSG_MEAN3D), 0.3);
    EXPECT_EQ(get_i32(m, MSG_MEAN3D_COUNT), 50);
    EXPECT_EQ(get_dbl(m, MSG_MEAN2D), 0.44);
    EXPECT_EQ(get_i32(m, MSG_MEAN2D_COUNT), 90);
}

// A session logged from 00:00 (start time 0) is added to by the next one,
// not replaced; a merge of nothing neither counts as a session nor clears one.
TEST_F(MergeTest, SessionFromMidnightIsKept)
{
    merge_message_info();  // nothing received yet
    // Logging from minute 0 to 50. An absent start is MSG_NO_TIME, so the 0 must be kept as a time
    // when the next session starts at 100.
    session(0, 60, 0, 50);
    counters(tv_message_cur, 5);
    merge_message_info();
    session(100, 160, 100, 150);
    counters(tv_message_cur, 7);
    merge_message_info();
    EXPECT_EQ(get_u16(tv_message, MSG_LOG_START), 0);
    EXPECT_EQ(get_u16(tv_message, MSG_LOG_STOP), 150);
    // 5 + 7: the second session was added. Had it replaced the first, this would be 7.
    EXPECT_EQ(get_i32(tv_message, counter(0, 0)), 12);
    std::vector<uint8_t> before(tv_message, tv_message + TV_MESSAGE_SIZE);
    merge_message_info();  // nothing new: the accumulated record stays
    EXPECT_EQ(std::vector<uint8_t>(tv_message, tv_message + TV_MESSAGE_SIZE), before);
}

// A record merged ahead of any session (the receiver's identity and a best
// fix) leaves the first session to supply the starts and settings, and a
// first session from 00:00 still keeps its start against the next one.
TEST_F(MergeTest, RecordWithoutSessionLeavesTheFirstSessionOpen)
{
    for (uint16_t first_start : {605, 0}) {
        SCOPED_TRACE(first_start);
        rdlx_InitDownload();
        // session() is not called, so the merge flag stays unset and this record does not count as
        // the first session.
        put_u32(tv_message_cur, MSG_RX_SERIAL, 4711);
        put_dbl(tv_message_cur, MSG_BEST3D, 0.1);
        put_dbl(tv_message_cur, MSG_BEST3D + 24, 2.5);
        merge_message_info();
        session(600, 700, first_start, 690);
        put_u32(tv_message_cur, MSG_RX_SERIAL, 4711);
        put_u16(tv_message_cur, MSG_LOG_INTERVAL, 10);
        put_u8(tv_message_cur, MSG_SCHEDULED, 1);
        merge_message_info();
        session(800, 900, 805, 890);
        put_u16(tv_message_cur, MSG_LOG_INTERVAL, 50);
        merge_message_info();
        const uint8_t* m = tv_message;
        // Had the record ahead taken the first session's place, the schedule start and the
        // interval would have stayed at their zeros.
        EXPECT_EQ(get_u16(m, MSG_SCHED_START), 600);
        EXPECT_EQ(get_u16(m, MSG_LOG_START), first_start);
        EXPECT_EQ(get_u16(m, MSG_SCHED_STOP), 900);
        EXPECT_EQ(get_u16(m, MSG_LOG_STOP), 890);
        EXPECT_EQ(get_u16(m, MSG_LOG_INTERVAL), 10);
        EXPECT_EQ(m[MSG_SCHEDULED], 1);
        // Neither session brings a fix of its own, so the one merged ahead of them has to survive
        // both merges.
        EXPECT_EQ(get_dbl(m, MSG_BEST3D), 0.1);
        EXPECT_EQ(get_dbl(m, MSG_BEST3D + 24), 2.5);
    }
}

TEST_F(MergeTest, CountersWrapInsteadOfOverflowing)
{
    session(1, 2, 1, 2);
    // Signed overflow is undefined in C++, so the merge has to add in a way that wraps: the
    // largest value plus 1 becomes the smallest.
    put_u32(tv_message_cur, counter(0, 5), INT32_MAX);
    merge_message_info();
    session(3, 4, 3, 4);
    put_u32(tv_message_cur, counter(0, 5), 1);
    merge_message_info();
    EXPECT_EQ(get_i32(tv_message, counter(0, 5)), INT32_MIN);

    // The same rule for the tracking table, where index 1 is the L1 total. Adding 2 to the largest
    // value wraps to one above the smallest.
    tv_sv_tracking[7][1] = INT32_MAX;
    tv_sv_tracking_cur[7][1] = 2;
    merge_tracking_info(7);
    EXPECT_EQ(tv_sv_tracking[7][1], INT32_MIN + 1);
}

}  // namespace
