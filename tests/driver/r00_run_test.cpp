// End-to-end runs of gavrel17 on R00 files built by the tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/dat_walker.h"
#include "common/r00_build.h"
#include "common/test_util.h"

namespace {

using namespace g17test;

void put_le_double(Bytes& out, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// The EPH file a run must write for these header blocks: a 4-byte head and
// 32 slots of 40 little-endian doubles, 13 bytes and 3 zero bytes.
Bytes expected_eph(const std::vector<R00EphBlock>& blocks)
{
    Bytes out{0x74, 0x00, 0x00, 0x03};
    for (const R00EphBlock& b : blocks) {
        for (double d : b.d) put_le_double(out, d);
        out.insert(out.end(), b.tail.begin(), b.tail.end());
        out.insert(out.end(), 3, 0);
    }
    return out;
}

// The ION file: 14 little-endian doubles and the first 3 trailing bytes.
Bytes expected_ion(const R00IonBlock& ion)
{
    Bytes out;
    for (double d : ion.d) put_le_double(out, d);
    out.insert(out.end(), ion.tail.begin(), ion.tail.begin() + 3);
    return out;
}

TEST(R00Run, HeaderBlocksOnlyGiveExactEphAndIonAndNoDat)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("gs00233a.r00"), sample_r00()));
    RunResult r = run_gavrel17({"-deimv", dir.file("gs00233a.r00")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(dir.file("gs00233a.eph")), expected_eph(sample_eph_blocks()));
    EXPECT_EQ(read_file(dir.file("gs00233a.ion")), expected_ion(sample_ion_block()));
    for (const char* ext : {".dat", ".tg!", ".tgd"})
        EXPECT_FALSE(file_exists(dir.file(std::string("gs00233a") + ext))) << ext;
    // The MES report is written even for a survey without records.
    Bytes mes = read_file(dir.file("gs00233a.mes"));
    EXPECT_EQ(std::string(mes.begin(), mes.end()).rfind("Station ID: GS00  Session #: 233-A", 0), 0u);
    EXPECT_NE(r.output.find("gavrel17:  records: 0"), std::string::npos) << r.output;
}

TEST(R00Run, ShippedSampleIsTheBuildersOutput)
{
    EXPECT_EQ(read_file(std::string(GAVREL17_SOURCE_DIR) + "/samples/sample.r00"), sample_r00());
}

TEST(R00Run, EphemerisWithoutHeaderBlocksIsZero)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("a.r00"), sample_r00()));
    RunResult r = run_gavrel17({"-e", "-xe", dir.file("a.r00")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(dir.file("a.eph")), expected_eph(std::vector<R00EphBlock>(32)));
}

// A record area with damage: what each option combination makes of it.
TEST(R00Run, DamagedRecordAreas)
{
    const Bytes good = r00_record(3, Bytes(60, 0x11));
    Bytes bad_sum = good;
    bad_sum[bad_sum.size() - 2] ^= 0xFF;
    const Bytes garbage{0x55, 0x55, 0x55, 0x55, 0x55};
    struct Case {
        std::vector<Bytes> records;
        std::vector<std::string> opts;
        int status;
        const char* what;
    };
    const Case cases[] = {
        {{good, good}, {"-d"}, 0, "clean records"},
        {{garbage}, {"-d"}, 11, "no STX ends the run"},
        {{garbage}, {"-df"}, 23, "fix-up finds no record"},
        {{good, garbage, good}, {"-df"}, 29, "fix-up resynchronises"},
        {{good, bad_sum, good}, {"-d"}, 13, "bad checksum ends the run"},
        {{good, bad_sum, good}, {"-dc"}, 29, "ignored checksum is remembered"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("a.r00"), r00_file({}, {}, {}, c.records)));
        std::vector<std::string> args = c.opts;
        args.push_back("-v");
        args.push_back(dir.file("a.r00"));
        RunResult r = run_gavrel17(args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    }
}

TEST(R00Run, LostBytesAndChecksumCountsAreReported)
{
    const Bytes good = r00_record(3, Bytes(60, 0x11));
    Bytes bad_sum = good;
    bad_sum[bad_sum.size() - 2] ^= 0xFF;
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("a.r00"), r00_file({}, {}, {}, {good, bad_sum, good})));
    RunResult r = run_gavrel17({"-dcv", dir.file("a.r00")});
    EXPECT_EQ(r.status, 29);
    EXPECT_NE(r.output.find("checksum err count: 1"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("total lost bytes: " + std::to_string(good.size())), std::string::npos) << r.output;
}

TEST(R00Run, OutputThatIsASourceIsRefusedBeforeTruncation)
{
    TempDir dir;
    const Bytes data = sample_r00();
    ASSERT_TRUE(write_file(dir.file("a.r00"), data));
    RunResult r = run_gavrel17({"-d", dir.file("a.r00"), dir.file("a.r00")});
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_EQ(read_file(dir.file("a.r00")), data);
}

TEST(R00Run, FinishingCodesSurviveLaterSuccess)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("a.r00"), sample_r00()));
    RunResult r = run_gavrel17({"-as", dir.file("a.r00")});
    EXPECT_EQ(r.status, 27) << r.output;  // no application data; the summary step must not erase it
    EXPECT_FALSE(file_exists(dir.file("a.cfg")));
}

TEST(R00Run, UsageAndMissingSource)
{
    RunResult r = run_gavrel17({});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("usage: gavrel17 [-deimacfvq]"), std::string::npos);
    TempDir dir;
    r = run_gavrel17({"-d", dir.file("missing")});
    EXPECT_EQ(r.status, 17);
}

}  // namespace

namespace {

using namespace g17test;

Bytes station_text_record(const std::string& name)
{
    Bytes payload{3};  // sub-type 3: station name
    payload.insert(payload.end(), name.begin(), name.end());
    return r00_record(16, payload);
}

TEST(R00Run, StationNamingRenamesOnlyToSafeNames)
{
    R00Header header;
    header.rxType = 5;  // outside the types whose ids come from the data
    struct Case {
        std::string station;
        std::string expect;  // file name the DAT output must end up with
        bool logged;
    };
    const Case cases[] = {
        {"ROOF", "ROOF233A.dat", false},
        {"a/../b", "gs00233a.dat", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("gs00233a.r00"), r00_file(header, {}, {}, {station_text_record(c.station)})));
        RunResult r = run_gavrel17({"-dv2", "-u1", dir.file("gs00233a.r00")});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(file_exists(dir.file(c.expect))) << c.station << "\n" << r.output;
        EXPECT_EQ(r.output.find("station name not usable") != std::string::npos, c.logged) << r.output;
    }
}

TEST(R00Run, PlaceholderExtensionBecomesDatAndReplacesAnOlderFile)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("a.r00"), r00_file({}, {}, {}, {station_text_record("X")})));
    ASSERT_TRUE(write_file(dir.file("a.dat"), Bytes{1, 2, 3}));
    RunResult r = run_gavrel17({"-d", dir.file("a.r00")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(file_exists(dir.file("a.tg!")));
    // The converted file, not the older one: message placeholders, ION/UTC,
    // then the text record.
    DatWalk walk = walk_dat_file(dir.file("a.dat"));
    ASSERT_TRUE(walk.ok) << walk.error;
    ASSERT_EQ(walk.records.size(), 7u);
    EXPECT_EQ(walk.records[0].offset, 0u);
    EXPECT_EQ(walk.records[5].type, 15);
    EXPECT_EQ(walk.records[5].offset, 361u);
    EXPECT_EQ(walk.records[6].type, 16);
    EXPECT_EQ(walk.records[6].sub, 3);
}

}  // namespace
