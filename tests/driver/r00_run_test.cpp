// End-to-end runs of gavrel17 on R00 files built by the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/dat_walker.h"
#include "common/r00_build.h"
#include "common/rec17_gen.h"
#include "download/r00_expand.h"
#include "t01/r17_gen1.h"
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
    ASSERT_TRUE(write_file(dir.file("gs00233a.r00"), r00_file({}, sample_eph_blocks(), sample_ion_block(), {})));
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

std::string hex8(size_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08zX", v);
    return text;
}

// A source many times longer than the stretch the driver reads at a time
// (64 KiB), damage scattered through it far apart, two runs of garbage about
// that long, its last record cut: every record is found at its own offset,
// every problem and resynchronisation is reported at its offset with the bytes
// that follow it, and the cut at the file's size.
TEST(R00Run, LongSourcePositionsAreReportedExactly)
{
    enum Damage { NONE, GARBAGE, BAD_SUM, STX_RUN };
    struct Piece {
        Damage damage;
        size_t bytes;  // of garbage or STX bytes
    };
    // Damage after every 500 good records, of these kinds in turn.
    const Piece kinds[] = {{GARBAGE, 5},     {BAD_SUM, 0}, {STX_RUN, 3}, {GARBAGE, 700},   {STX_RUN, 1},
                           {GARBAGE, 70000}, {BAD_SUM, 0}, {GARBAGE, 1}, {GARBAGE, 65480}, {STX_RUN, 600}};
    Bytes records;
    std::vector<size_t> good_at;  // offsets in the file of the records that decode
    struct Problem {
        size_t at, resync_at;
    };
    std::vector<Problem> problems;
    size_t lost = 0;
    const size_t base = R00_RECORDS_OFFSET;
    auto payload = [](size_t k) { return Bytes(40 + (k * 37) % 200, static_cast<uint8_t>(0x10 + k % 0x60)); };
    for (size_t k = 0, d = 0; k < 5000; ++k) {
        if (k % 500 == 499) {
            const Piece& piece = kinds[d++ % (sizeof kinds / sizeof kinds[0])];
            const size_t at = base + records.size();
            Bytes bad;
            if (piece.damage == GARBAGE) bad.assign(piece.bytes, 0x55);
            if (piece.damage == STX_RUN) bad.assign(piece.bytes, 0x02);
            if (piece.damage == BAD_SUM) {
                bad = r00_record(3, payload(k));
                bad[bad.size() - 2] ^= 0xFF;
            }
            records.insert(records.end(), bad.begin(), bad.end());
            problems.push_back({at, base + records.size()});
            lost += bad.size();
        }
        good_at.push_back(base + records.size());
        const Bytes rec = r00_record(3, payload(k));
        records.insert(records.end(), rec.begin(), rec.end());
    }
    const Bytes last = r00_record(3, payload(7));
    records.insert(records.end(), last.begin(), last.end() - 4);
    Bytes file = r00_file({}, {}, {}, {});
    ASSERT_EQ(file.size(), base);
    file.insert(file.end(), records.begin(), records.end());

    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("a.r00"), file));
    RunResult r = run_gavrel17({"-dfv3", dir.file("a.r00")}, "", 120);
    EXPECT_EQ(r.status, 29);
    const std::string& out = r.output;
    EXPECT_NE(out.find("gavrel17:  records: " + std::to_string(good_at.size()) + "\n"), std::string::npos);
    EXPECT_NE(out.find("gavrel17:  total lost bytes: " + std::to_string(lost) + "\n"), std::string::npos);
    EXPECT_NE(out.find("Input file ends inside a record at byte " + std::to_string(file.size()) + "\n"),
              std::string::npos);
    for (size_t at : good_at) {
        if (std::find_if(problems.begin(), problems.end(), [&](const Problem& p) { return p.resync_at == at; }) !=
            problems.end())
            continue;  // found by the search, which logs no record line
        EXPECT_NE(out.find("Record id:   3   Position: " + hex8(at) + "\n"), std::string::npos) << at;
    }
    for (const Problem& p : problems) {
        SCOPED_TRACE("problem at " + std::to_string(p.at));
        EXPECT_NE(out.find("Start of Problem Record: " + hex8(p.at) + "\n"), std::string::npos);
        EXPECT_NE(out.find("Attempting Fixup: " + hex8(p.at) + "\n"), std::string::npos);
        const std::string resync = "Resync to Record: " + hex8(p.resync_at) + "\nLost Bytes      : " +
                                   std::to_string(p.resync_at - p.at) + "\n";
        EXPECT_NE(out.find(resync), std::string::npos);
        // The dump goes on after the record's head, or after the whole record
        // when it has a length (the bad sum).
        const bool whole = file[p.at] == 0x02 && file[p.at + 1] > 3;
        const size_t after = p.at + (whole ? file[p.at + 1] : 3);
        std::string next = "Next 256 Bytes:\n \n";
        for (size_t i = 0; i < 256 && after + i < file.size(); ++i) {
            char line[16];
            std::snprintf(line, sizeof line, "[%3zu]: %02X\n", i, file[after + i]);
            next += line;
        }
        EXPECT_NE(out.find(next), std::string::npos);
    }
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

double le_double_at(const Bytes& b, size_t at)
{
    double d;
    std::memcpy(&d, &b.at(at + 7) - 7, 8);
    return d;
}

std::vector<uint8_t> types_of(const DatWalk& w)
{
    std::vector<uint8_t> t;
    for (const DatRecord& r : w.records) t.push_back(r.type);
    return t;
}

// Converts `records` under `opts` and walks the DAT file the run leaves.
struct Converted {
    RunResult run;
    DatWalk dat;
    Bytes eph, ion;
};
Converted convert(const std::vector<Bytes>& records, std::vector<std::string> opts)
{
    TempDir dir;
    Converted c;
    EXPECT_TRUE(write_file(dir.file("gs01233a.r00"), r00_file({}, sample_eph_blocks(), sample_ion_block(), records)));
    opts.push_back(dir.file("gs01233a.r00"));
    c.run = run_gavrel17(opts);
    c.dat = walk_dat_file(dir.file("gs01233a.dat"));
    c.eph = read_file(dir.file("gs01233a.eph"));
    c.ion = read_file(dir.file("gs01233a.ion"));
    return c;
}

TEST(R00Run, CommonRecordTypesBecomeDatEphAndIon)
{
    std::vector<Bytes> records = sample_records();
    // Application data over two records: a 4-byte lead, then one item
    // (id 7, two data bytes).
    records.push_back(raw31_record(8, true, {0, 0, 0, 0, 7}));
    records.push_back(raw31_record(8, false, {2, 0xAA, 0xBB}));
    Converted c = convert(records, {"-d", "-e", "-i", "-m", "-s", "-a"});
    EXPECT_EQ(c.run.status, 0) << c.run.output;
    ASSERT_TRUE(c.dat.ok) << c.dat.error;
    // Placeholders, ION/UTC, station text, week, two ephemerides, three
    // epochs each with its record 7 and position, the event before the second.
    const std::vector<uint8_t> expect{5, 5, 5, 5, 5, 15, 16, 12, 3, 3, 17, 7, 11, 19, 17, 7, 11, 17, 7, 11};
    EXPECT_EQ(types_of(c.dat), expect);
    const DatRecord& ion = c.dat.records[5];
    EXPECT_EQ(le_double_at(ion.bytes, 4), 1.0e-8);          // the valid record 15 replaced the placeholder
    EXPECT_EQ(le_double_at(ion.bytes, 4 + 104), 405504.0);
    const DatRecord& epoch = c.dat.records[10];
    EXPECT_EQ(le_double_at(epoch.bytes, 4), 345600000.0);
    EXPECT_EQ(epoch.bytes[20], 5);                          // both parts of the first epoch
    EXPECT_EQ(epoch.length, 21u + 4 * 48 + 72);
    // Ephemeris slot 2 took record 3; the rest of the table is the header's.
    ASSERT_EQ(c.eph.size(), 4u + 32 * 336);
    EXPECT_EQ(le_double_at(c.eph, 4 + 336 * 1), 0.5);
    EXPECT_EQ(le_double_at(c.eph, 4 + 336 * 1 + 8 * 25), 2345.0);
    EXPECT_EQ(le_double_at(c.eph, 4 + 336 * 3), 4000.25);
    ASSERT_EQ(c.ion.size(), 115u);
    EXPECT_EQ(le_double_at(c.ion, 8 * 10), 11 * 1.0e-8);
}

TEST(R00Run, DamageInsideAnEpochWithFixupAndIgnoredChecksums)
{
    const std::vector<Bytes> clean = sample_records();
    // Garbage between the two parts of the first epoch: found again with -f.
    size_t first17 = 0;
    while (clean[first17][2] != 17) ++first17;
    std::vector<Bytes> garbled = clean;
    garbled.insert(garbled.begin() + static_cast<long>(first17) + 1, Bytes{0x02, 0x55, 0x17, 0x99, 0x00});
    Converted c = convert(garbled, {"-df"});
    EXPECT_EQ(c.run.status, 29) << c.run.output;
    ASSERT_TRUE(c.dat.ok) << c.dat.error;
    std::vector<DatRecord> epochs;
    for (const DatRecord& r : c.dat.records)
        if (r.type == 17) epochs.push_back(r);
    ASSERT_EQ(epochs.size(), 3u);
    EXPECT_EQ(epochs[0].bytes[20], 5);

    // A bad sum on the second epoch's record 17: skipped with -c, the others stay.
    std::vector<Bytes> bad = clean;
    size_t second17 = first17 + 2;
    while (bad[second17][2] != 17) ++second17;
    bad[second17][bad[second17].size() - 2] ^= 0x01;
    c = convert(bad, {"-dc"});
    EXPECT_EQ(c.run.status, 29) << c.run.output;
    ASSERT_TRUE(c.dat.ok) << c.dat.error;
    size_t n17 = 0;
    for (const DatRecord& r : c.dat.records) n17 += r.type == 17;
    EXPECT_EQ(n17, 2u);
}

TEST(R00Run, EpochOpenAtTheEndOfTheInputIsWritten)
{
    RawSat s;
    s.sv = 4;
    Converted c = convert({raw17_record(1000, 0, {s}), raw17_record(2000, 0, {s, s}, true)}, {"-d"});
    EXPECT_EQ(c.run.status, 0) << c.run.output;
    ASSERT_TRUE(c.dat.ok) << c.dat.error;
    ASSERT_EQ(c.dat.records.size(), 8u);
    EXPECT_EQ(le_double_at(c.dat.records.back().bytes, 4), 2000.0);
    EXPECT_EQ(c.dat.records.back().bytes[20], 2);
}

// Truncated and bit-flipped copies of the sample: every run ends with a
// result code, any DAT file it leaves is well formed, and the sanitizers stay quiet.
TEST(R00Run, DamagedCopiesOfTheSampleEndCleanly)
{
    const Bytes sample = sample_r00();
    std::mt19937 rng(17);
    std::vector<Bytes> inputs;
    for (int i = 0; i < 40; ++i) {
        std::uniform_int_distribution<size_t> cut(R00_RECORDS_OFFSET, sample.size() - 1);
        inputs.emplace_back(sample.begin(), sample.begin() + static_cast<long>(cut(rng)));
    }
    for (int i = 0; i < 80; ++i) {
        Bytes b = sample;
        std::uniform_int_distribution<size_t> at(R00_RECORDS_OFFSET, sample.size() - 1);
        int flips = 1 + i % 4;
        for (int k = 0; k < flips; ++k) b[at(rng)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        inputs.push_back(b);
    }
    const std::vector<std::string> option_sets[] = {{"-dfc"}, {"-d"}};
    size_t n = 0;
    for (const Bytes& input : inputs) {
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("f.r00"), input));
        std::vector<std::string> args = option_sets[n++ % 2];
        args.push_back("-eim");
        args.push_back(dir.file("f.r00"));
        RunResult r = run_gavrel17(args);
        SCOPED_TRACE(n);
        EXPECT_GE(r.status, 0) << r.output;
        EXPECT_LE(r.status, 32) << r.output;
        for (const char* alarm : {"runtime error", "AddressSanitizer", "LeakSanitizer"})
            EXPECT_EQ(r.output.find(alarm), std::string::npos) << r.output;
        if (file_exists(dir.file("f.dat"))) {
            DatWalk w = walk_dat_file(dir.file("f.dat"));
            EXPECT_TRUE(w.ok) << w.error;
        }
    }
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

// The files of one extension that a run left in `dir`.
std::vector<std::string> files_ending(const std::string& dir, const std::string& ext)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
            out.push_back(e.path().string());
    }
    return out;
}

// A receiver that writes its identity (record 30) ahead of the first message
// record: the session still supplies the times and the sync rate of the MES
// report and of the DAT session record.
TEST(R00Run, IdentityAheadOfTheSessionKeepsTheSessionTimes)
{
    R00Header header;
    header.rxType = 5;
    RawMessage m;
    const uint16_t session[4] = {600, 720, 605, 690};
    std::copy(session, session + 4, m.session);
    m.interval = 10;
    RawSat s;
    s.sv = 4;
    const std::vector<Bytes> records{
        raw30_record(1, {{0xEE, 0x6B, 0x28, 0x01, 0, 5}}),  // receiver serial 4000000001, type 5
        raw_message_record(4, 11, m),
        raw17_record(36300000, 0, {s}),
    };
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("gs01233a.r00"), r00_file(header, {}, {}, records)));
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("out")));
    RunResult r = run_gavrel17({"-dm", dir.file("gs01233a.r00"), dir.file("out") + "/"});
    ASSERT_EQ(r.status, 0) << r.output;

    const std::vector<std::string> mes = files_ending(dir.file("out"), ".mes");
    ASSERT_EQ(mes.size(), 1u);
    const Bytes text = read_file(mes[0]);
    const std::string report(text.begin(), text.end());
    for (const char* line : {"\nReceiver serial # = 4000000001\n",
                             "\nSurvey schedule:  Start time = 10:00  Stop time = 12:00\n",
                             "\nData-logging start time = 10:05\n", "\nData-logging stop  time = 11:30\n",
                             "\nSurvey sync rate  = 1.0    [sec]\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << report;

    const std::vector<std::string> dat = files_ending(dir.file("out"), ".dat");
    ASSERT_EQ(dat.size(), 1u);
    DatWalk walk = walk_dat_file(dat[0]);
    ASSERT_TRUE(walk.ok) << walk.error;
    ASSERT_GE(walk.records.size(), 3u);
    const Bytes& ses = walk.records[2].bytes;  // the session record
    ASSERT_EQ(walk.records[2].sub, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ses[12 + 2 * i] | ses[13 + 2 * i] << 8, session[i]) << i;
    EXPECT_EQ(ses[28] | ses[29] << 8, 10);
}

}  // namespace

namespace {

using namespace g17test;

// The receiver's compressor of the R00 variant of the first-generation codec.
std::vector<Bytes> compress_r00(const std::vector<Bytes>& plain)
{
    R17State st;
    const r17_gen1_params params{R00_EXPAND_MAX_SVS, R00_EXPAND_STATUS_BASE, 1, 0, 1};
    std::vector<Bytes> out;
    for (const Bytes& p : plain) {
        Bytes c(600);
        uint8_t status = 0;
        if (!r17_gen1_compress(st.get(), params, p.data(), p.size(), c.data(), c.size(), &status)) {
            ADD_FAILURE() << "compress status " << int(status);
            return {};
        }
        c.resize(c[1] + (c[2] == 74 ? 256u : 0u));
        out.push_back(c);
    }
    return out;
}

TEST(R00Run, CompressedMeasurementsConvertLikeThePlainRecords)
{
    Rec17GenOptions opt;
    opt.seed = 17;
    opt.max_svs = R00_EXPAND_MAX_SVS;
    opt.l2 = false;  // single-frequency blocks have one layout in both forms
    Rec17Generator gen(opt);
    std::vector<Bytes> plain;
    for (int i = 0; i < 300; ++i) plain.push_back(build_rec17(gen.next()));
    const std::vector<Bytes> compressed = compress_r00(plain);
    ASSERT_EQ(compressed.size(), plain.size());

    // The generator's time jumps make some epochs out of sequence (19): -f
    // goes on past them, so both runs end with 29 and write every epoch.
    TempDir plain_dir, packed_dir;
    ASSERT_TRUE(write_file(plain_dir.file("a.r00"), r00_file({}, {}, {}, plain)));
    ASSERT_TRUE(write_file(packed_dir.file("a.r00"), r00_file({}, {}, {}, compressed)));
    RunResult a = run_gavrel17({"-df", plain_dir.file("a.r00")});
    RunResult b = run_gavrel17({"-df", packed_dir.file("a.r00")});
    EXPECT_EQ(a.status, 29) << a.output;
    EXPECT_EQ(b.status, 29) << b.output;
    const Bytes dat = read_file(plain_dir.file("a.dat"));
    DatWalk walk = walk_dat(dat);
    ASSERT_TRUE(walk.ok) << walk.error;
    size_t epochs = 0;
    for (const DatRecord& r : walk.records) epochs += r.type == 17;
    EXPECT_EQ(epochs, plain.size());
    EXPECT_EQ(read_file(packed_dir.file("a.dat")), dat);
}

TEST(R00Run, CompressedDualFrequencyEpochsAllConvert)
{
    Rec17GenOptions opt;
    opt.seed = 5;
    opt.max_svs = R00_EXPAND_MAX_SVS;
    Rec17Generator gen(opt);
    std::vector<Bytes> plain;
    size_t expect_blocks = 0, expect_l2 = 0;
    for (int i = 0; i < 200; ++i) {
        Rec17Epoch e = gen.next();
        expect_blocks += e.svs.size();
        for (const Rec17Sv& sv : e.svs) expect_l2 += sv.cflags1 & 1;
        plain.push_back(build_rec17(e));
    }
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("packed.r00"), r00_file({}, {}, {}, compress_r00(plain))));
    RunResult r = run_gavrel17({"-df", dir.file("packed.r00")});
    EXPECT_EQ(r.status, 29) << r.output;  // out-of-sequence epochs of the generator
    DatWalk walk = walk_dat_file(dir.file("packed.dat"));
    ASSERT_TRUE(walk.ok) << walk.error;
    size_t epochs = 0, blocks = 0, l2 = 0;
    for (const DatRecord& rec : walk.records) {
        if (rec.type != 17) continue;
        ++epochs;
        blocks += rec.bytes[20];
        for (size_t at = 21; at < rec.length; at += (rec.bytes[at + 1] & 1) ? 72 : 48) l2 += rec.bytes[at + 1] & 1;
    }
    EXPECT_EQ(epochs, plain.size());
    EXPECT_EQ(blocks, expect_blocks);
    EXPECT_EQ(l2, expect_l2);
    EXPECT_GT(expect_l2, 0u);
}

}  // namespace

// ---- outputs pinned byte for byte ------------------------------------------

namespace {

using namespace g17test;

// Every output of the sample's records (with application data) and of plain
// and compressed measurement epochs, pinned by size and hash: any change to a
// byte of any output shows.
TEST(R00Run, OutputsArePinned)
{
    std::vector<Bytes> records = sample_records();
    records.push_back(raw31_record(8, true, {0, 0, 0, 0, 7}));
    records.push_back(raw31_record(8, false, {2, 0xAA, 0xBB}));
    Rec17GenOptions opt;
    opt.seed = 23;
    opt.max_svs = R00_EXPAND_MAX_SVS;
    Rec17Generator gen(opt);
    std::vector<Bytes> plain;
    for (int i = 0; i < 150; ++i) plain.push_back(build_rec17(gen.next()));
    const std::vector<std::string> all{"-deimaf", "-s"};
    expect_pinned({
        {"common records", r00_file({}, sample_eph_blocks(), sample_ion_block(), records), all,
         "0 .cfg 19 25bf4ad03c97b48b .dat 2365 cb712f03733859a7 .eph 10756 e1869d90e9df9710 .ion 115 cae79941d91b2896 .mes 1262 f3e1e23fc1ccaa3e .txt 386 4e95cf1d57825a71"},
        {"plain epochs", r00_file({}, sample_eph_blocks(), sample_ion_block(), plain), all,
         "27 .dat 85043 679d635393d03a9b .eph 10756 93e31e8d7f69ceef .ion 115 bb7fdd10ab9fa796 .mes 687 36874f886afebe67 .txt 315 ec5ec03d005d0500"},
        {"compressed epochs", r00_file({}, {}, {}, compress_r00(plain)), all,
         "27 .dat 86003 a2ef192c29954260 .eph 10756 ac317d886475b7c8 .mes 687 36874f886afebe67 .txt 315 ec5ec03d005d0500"},
    }, "gs01233a.r00");
}

}  // namespace
