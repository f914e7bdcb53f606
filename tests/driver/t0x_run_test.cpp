// End-to-end runs of gavrel17 on T0x sources: T00, T01 and T02 streams of
// plain and compact records, record 35, the usage options, the quick summary,
// and damaged inputs, which end with a result code, never a crash or a hang.
#include <gtest/gtest.h>
#include <algorithm>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "common/dat_walker.h"
#include "common/dat_sources.h"
#include "common/compact_build.h"
#include "common/dat_carried.h"
#include "common/frame_build.h"
#include "common/rec11_gen.h"
#include "common/rec17_gen.h"
#include "common/rec25_gen.h"
#include "common/rec27_gen.h"
#include "common/rec29_gen.h"
#include "common/rec35_writer.h"
#include "common/r00_build.h"
#include "common/rec40_gen.h"
#include "common/t01_state.h"
#include "common/t0x_build.h"
#include "common/t0x_samples.h"
#include "common/test_util.h"
#include "driver/driver.h"
#include "rec35/rec35_avro.h"
#include "rec35/rec35_convert.h"
#include "rec35/rec35_state.h"
#include "rec35/rec35_subtypes.h"
#include "rec35/rec35_test_util.h"
#include "t01/huffman.h"
#include "t01/nav_fixture.h"
#include "t01/r11_codec.h"
#include "t01/r17_gen1.h"
#include "t01/r25_codec.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"
#include "t01/r40_codec.h"
#include "t01/t01_process.h"

namespace {

using namespace g17test;

TEST(T0xRun, EmptySourceIsRefused)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("empty.t01"), Bytes{}));
    RunResult r = run_gavrel17({"-dv", dir.file("empty.t01")});
    EXPECT_EQ(r.status, 18) << r.output;
    EXPECT_NE(r.output.find("empty.t01: Not a valid R00/T00 file (bad header): the file is empty (result 18)"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(file_exists(dir.file("empty.dat")));
}

// Random bytes are no T01 stream, whatever records the reader frames in them.
TEST(T0xRun, GarbageIsNoReceiverFile)
{
    std::mt19937 rng(7);
    for (size_t size : {1u, 9u, 10u, 4096u, 200000u, 2000000u}) {
        Bytes junk(size);
        for (uint8_t& b : junk) b = static_cast<uint8_t>(rng());
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("junk.t01"), junk));
        RunResult r = run_gavrel17({"-dm", dir.file("junk.t01")});
        EXPECT_EQ(r.status, 18) << size << " bytes\n" << r.output;
        EXPECT_NE(r.output.find("junk.t01: Not a valid R00/T00 file (bad header): not an R00, T00, T01 or T02 file"),
                  std::string::npos)
            << r.output;
        EXPECT_FALSE(file_exists(dir.file("junk.dat")) || file_exists(dir.file("junk.mes"))) << size << " bytes";
    }
}

// -t forces a kind on every source. A source whose opening shows a kind the
// forced kind's reader cannot take is refused unread with 18 and writes
// nothing, whatever -f says; forced to its own kind, or to a kind whose reader
// tells it apart itself (a T02 stream forced to T00 or T01, a T01 stream
// forced to T02), it converts as without -t; an R00 or T00 stream without its
// opening, which -t is for, converts when forced to its kind, while a T01
// stream forced to R00 or T00 gives no record of that kind and is refused the
// same way.
TEST(T0xRun, ForcedKindMustBeTheSourcesOwn)
{
    HuffmanInit();
    const std::vector<Bytes> records = clean_t0x_records(3);
    const Bytes r00 = sample_r00();
    const Bytes t00 = concat(records);
    const Bytes kinds[] = {{}, r00, t00, huffman_code(t00, false), t02_stream(PACKET_STORED, records, 4)};
    HuffmanClose();
    const char* const flag[] = {"", "-tr00", "-tt00", "-tt01", "-tt02"};
    const char* const refusal[] = {"", "not an R00 file", "not a T00 file", "not a T01 file", "not a T02 file"};
    for (int actual = FILE_R00; actual <= FILE_T02; ++actual) {
        const std::string plain = outputs_fingerprint(kinds[actual], "src.raw", {"-de"});
        ASSERT_EQ(plain.substr(0, 2), "0 ") << actual;
        for (int forced = FILE_R00; forced <= FILE_T02; ++forced) {
            SCOPED_TRACE(std::string("kind ") + std::to_string(actual) + " " + flag[forced]);
            const bool readAlike = (actual == FILE_T02 && (forced == FILE_T00 || forced == FILE_T01)) ||
                                   (actual == FILE_T01 && forced == FILE_T02);
            if (forced == actual || readAlike) {
                EXPECT_EQ(outputs_fingerprint(kinds[actual], "src.raw", {"-de", flag[forced]}), plain);
                continue;
            }
            for (const char* options : {"-de", "-def"}) {
                TempDir dir;
                ASSERT_TRUE(write_file(dir.file("src.raw"), kinds[actual]));
                const RunResult r = run_gavrel17({options, flag[forced], "src.raw", "out"}, dir.path);
                EXPECT_EQ(r.status, 18) << options << "\n" << r.output;
                EXPECT_EQ(r.output, std::string("gavrel17: src.raw: Not a valid R00/T00 file (bad header): ") +
                                        refusal[forced] + " (result 18)\n")
                    << options;
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << options;
            }
        }
    }
    // Streams without their opening, forced to their kind.
    const size_t r00_blocks = 22 + 17 + 32 * 333 + 117;
    const Bytes bare_r00(r00.begin() + r00_blocks, r00.end());
    const Bytes untagged_t00(t00.begin() + static_cast<long>(records[0].size()), t00.end());
    EXPECT_EQ(outputs_fingerprint(bare_r00, "src.raw", {"-d", "-tr00"}).substr(0, 7), "0 .dat ");
    EXPECT_EQ(outputs_fingerprint(untagged_t00, "src.raw", {"-d", "-tt00"}).substr(0, 7), "0 .dat ");
}

// A receiver's T01 stream with junk behind it is a damaged stream: its
// records are converted, the junk skipped, however much of it there is.
TEST(T0xRun, StreamWithJunkBehindItConverts)
{
    HuffmanInit();
    const Bytes stream = huffman_code(concat(clean_t0x_records(3)), false);
    const Bytes clean = run_to_dat({stream, "s.t01", {"-d"}});
    ASSERT_FALSE(clean.empty());
    std::mt19937 rng(11);
    for (size_t size : {4096u, 65536u, 1000000u}) {
        Bytes source = stream;
        for (size_t i = 0; i < size; ++i) source.push_back(static_cast<uint8_t>(rng()));
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("s.t01"), source));
        RunResult r = run_gavrel17({"-d", dir.file("s.t01")});
        EXPECT_EQ(r.status, 29) << size << " bytes of junk\n" << r.output;
        EXPECT_NE(r.output.find("damaged records skipped"), std::string::npos) << r.output;
        EXPECT_EQ(read_file(dir.file("s.dat")), clean) << size << " bytes of junk";
    }
    HuffmanClose();
}

}  // namespace

// ---- conversions of decoded T01 records -----------------------------------

namespace {

using namespace g17test;

// Name of the DAT file a run left for `stem` (".dat" or ".tgd"), empty if none.
std::string dat_of(const TempDir& dir, const std::string& stem)
{
    for (const char* ext : {".dat", ".tgd"})
        if (file_exists(dir.file(stem + ext))) return dir.file(stem + ext);
    return {};
}

struct Conversion {
    int status;
    std::string output;
    Bytes dat;
};

Conversion convert(const Bytes& source, const std::vector<std::string>& options = {"-d"})
{
    TempDir dir;
    EXPECT_TRUE(write_file(dir.file("src.t0x"), source));
    std::vector<std::string> args = options;
    args.push_back(dir.file("src.t0x"));
    RunResult r = run_gavrel17(args);
    Conversion c{r.status, r.output, {}};
    std::string dat = dat_of(dir, "src");
    if (!dat.empty()) c.dat = read_file(dat);
    return c;
}

std::map<int, int> dat_type_counts(const Bytes& dat)
{
    DatWalk w = walk_dat(dat);
    EXPECT_TRUE(w.ok) << w.error;
    std::map<int, int> n;
    for (const DatRecord& r : w.records) ++n[r.type];
    return n;
}

class T0xConvert : public ::testing::Test {
protected:
    static void SetUpTestSuite() { HuffmanInit(); }
    static void TearDownTestSuite() { HuffmanClose(); }
};

TEST_F(T0xConvert, SameRecordsAsT00T01AndEveryT02KindGiveTheSameDatFile)
{
    const std::vector<Bytes> frames = plain_t0x_records(12);
    const Conversion t00 = convert(concat(frames));
    ASSERT_FALSE(t00.dat.empty()) << t00.output;
    std::map<int, int> n = dat_type_counts(t00.dat);
    for (int type : {11, 17}) EXPECT_GT(n[type], 0) << "DAT type " << type;
    EXPECT_GT(n[19], 0) << "record 19 of event sub-type 9";

    // T01: the same bytes Huffman-coded.
    const Conversion t01 = convert(huffman_code(concat(frames), false));
    EXPECT_EQ(t01.status, t00.status) << t01.output;
    EXPECT_EQ(t01.dat, t00.dat);
    // Kind 6 (scrambled) is refused by the program's reader, which has no
    // unscrambling switch.
    for (uint8_t kind = 1; kind <= 5; ++kind) {
        SCOPED_TRACE("T02 packet kind " + std::to_string(kind));
        const Conversion t02 = convert(t02_stream(kind, frames, 7));
        EXPECT_EQ(t02.status, t00.status) << t02.output;
        EXPECT_EQ(t02.dat, t00.dat);
    }
}

// Navigation and auxiliary records: those the T01 writer takes (26, 98, 99)
// follow the record filter, which the default record-17 usage sets for all of
// them; the others (16, 19) take the raw-record road.
TEST_F(T0xConvert, AuxiliaryRecordsReachTheDatFileAsTheUsageOptionAllows)
{
    using navtest::Rec;
    Bytes zbody(600);
    for (size_t i = 0; i < zbody.size(); ++i) zbody[i] = static_cast<uint8_t>(i % 13);
    Bytes packed(compressBound(zbody.size()));
    uLongf n = packed.size();
    ASSERT_EQ(compress2(packed.data(), &n, zbody.data(), zbody.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    packed.resize(n);
    const std::vector<Bytes> frames{
        t00_opening_record(),
        Rec(16, 5).fill(20, 'A').seal(),
        Rec(26, 0).u4(0x01020304).u2(0x0506).u1(9).fill(38, 0x40).seal(),
        Rec(98, 0).u1(0x81).u2(2).u4(3).u1(0x55).fill(20, 0x40).seal(true),
        Rec(99, 0).u1(1).u2(2).u4(3).bytes(packed).seal(true),
        rec19_event(),
    };
    const Conversion own = convert(concat(frames), {"-d", "-g"});
    EXPECT_EQ(own.status, 0) << own.output;
    std::map<int, int> n_own = dat_type_counts(own.dat);
    for (int type : {16, 19, 26, 98, 99}) EXPECT_EQ(n_own[type], 1) << "DAT type " << type;
    DatWalk walk = walk_dat(own.dat);
    for (const DatRecord& r : walk.records) {
        if (r.type == 99) {
            EXPECT_EQ(r.length, 4u + 7u + zbody.size());  // the body inflated
        }
    }

    const Conversion filtered = convert(concat(frames), {"-d"});
    EXPECT_EQ(filtered.status, 0) << filtered.output;
    std::map<int, int> n_filtered = dat_type_counts(filtered.dat);
    for (int type : {26, 98, 99}) EXPECT_EQ(n_filtered[type], 0) << "DAT type " << type;
    for (int type : {16, 19}) EXPECT_EQ(n_filtered[type], 1) << "DAT type " << type;
}

TEST_F(T0xConvert, CompactRecordsGiveTheDatFileOfTheirPlainRecords)
{
    const std::vector<Bytes> plain = plain_t0x_records(40);
    const std::vector<Bytes> compact = compact_records(plain);
    std::map<int, int> kinds;
    for (const Bytes& r : compact) ++kinds[r[2]];
    for (int type : {54, 66, 36, 38, 56, 84, 41}) EXPECT_GT(kinds[type], 0) << "compact type " << type;

    const Conversion p = convert(t02_stream(1, plain, 10), {"-d", "-o+"});
    const Conversion c = convert(t02_stream(1, compact, 10), {"-d", "-o+"});
    ASSERT_FALSE(p.dat.empty()) << p.output;
    EXPECT_EQ(c.status, p.status) << c.output;
    EXPECT_EQ(c.dat, p.dat);
    std::map<int, int> n = dat_type_counts(c.dat);
    for (int type : {11, 17, 25, 27, 29, 40}) EXPECT_GT(n[type], 0) << "DAT type " << type;
}

// A kind-5 stream stores its records packed, without their sums: every
// compact type in it converts to the DAT file of its kind-2 twin, every
// record-27 epoch included. (Records 27 and 17 of unrelated epochs end the
// run with a skipped error, the same in every kind.)
TEST_F(T0xConvert, EveryCompactTypeInPackedPacketsGivesTheDatFileOfItsZlibTwin)
{
    constexpr int kEpochs = 90;
    std::vector<Bytes> frames{t00_opening_record()};
    for (Bytes& f : every_compact_type(kEpochs)) frames.push_back(std::move(f));
    const Conversion zlib = convert(t02_stream(2, frames, 12), {"-d", "-o+"});
    ASSERT_FALSE(zlib.dat.empty()) << zlib.output;
    std::map<int, int> n = dat_type_counts(zlib.dat);
    EXPECT_EQ(n[27], kEpochs);
    for (int type : {11, 17, 25, 29, 40}) EXPECT_GT(n[type], 0) << "DAT type " << type;
    for (uint8_t kind : {1, 3, 4, 5}) {
        SCOPED_TRACE("T02 packet kind " + std::to_string(kind));
        const Conversion other = convert(t02_stream(kind, frames, 12), {"-d", "-o+"});
        EXPECT_EQ(other.status, zlib.status) << other.output;
        EXPECT_EQ(dat_type_counts(other.dat)[27], kEpochs);
        EXPECT_EQ(other.dat, zlib.dat);
    }
}

TEST_F(T0xConvert, Record17UsageDecidesRecords27And29)
{
    const Bytes source = t02_stream(1, plain_t0x_records(10), 10);
    struct Row {
        std::vector<std::string> options;
        bool rec27, rec29, converted;  // 27 and 29 written; 17 and 11 made of them
    };
    const Row rows[] = {
        {{"-d"}, false, false, true},
        {{"-d", "-g"}, true, true, false},
        {{"-d", "-o+"}, true, true, true},
    };
    // Records 11 and 17 of the source itself come on every run.
    const std::map<int, int> own = dat_type_counts(convert(source, {"-d", "-g"}).dat);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options.back());
        Conversion c = convert(source, row.options);
        std::map<int, int> n = dat_type_counts(c.dat);
        EXPECT_EQ(n[27] > 0, row.rec27) << c.output;
        EXPECT_EQ(n[29] > 0, row.rec29);
        EXPECT_EQ(n[17] > own.at(17), row.converted);
        EXPECT_EQ(n[11] > own.at(11), row.converted);
    }
}

TEST_F(T0xConvert, QuickSummaryEndsWith32OnceTheReceiverIsKnown)
{
    std::vector<Bytes> frames = plain_t0x_records(3);
    frames.insert(frames.begin() + 1, rec30_identity());
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind ? "T02" : "T00");
        const Bytes source = kind ? t02_stream(1, frames, 4) : concat(frames);
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("q.t0x"), source));
        RunResult r = run_gavrel17({"-q", dir.file("q.t0x")});
        EXPECT_EQ(r.status, 32) << r.output;
        EXPECT_NE(r.output.find("sn:1234567890;"), std::string::npos) << r.output;
        EXPECT_TRUE(dat_of(dir, "q").empty()) << "the quick summary keeps no DAT file";
    }
}

// The quick summary is the data of standard output: a record 35 cut short
// before it is noted on standard error, and standard output holds the
// summary line alone.
TEST_F(T0xConvert, QuickSummaryAloneOnStandardOutput)
{
    std::vector<Bytes> frames = plain_t0x_records(3);
    frames.insert(frames.begin() + 1, rec30_identity());
    frames.insert(frames.begin() + 1, rec35_pieces({2, 1, Bytes(5000, 0)}).front());  // a first piece alone
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("q.t0x"), t02_stream(1, frames, 4)));
    RunResult out = run_program("/bin/sh", {"-c", "\"$0\" -q \"$1\" 2>/dev/null", GAVREL17_EXE, dir.file("q.t0x")});
    EXPECT_EQ(out.status, 32);
    EXPECT_EQ(std::count(out.output.begin(), out.output.end(), '\n'), 1) << out.output;
    EXPECT_NE(out.output.find("sn:1234567890;"), std::string::npos) << out.output;
    RunResult err =
        run_program("/bin/sh", {"-c", "\"$0\" -q \"$1\" 2>&1 >/dev/null", GAVREL17_EXE, dir.file("q.t0x")});
    EXPECT_NE(err.output.find("Incomplete record 35"), std::string::npos) << err.output;
}

// Record-35 streams of every described subtype (schema record, key record,
// delta records where the subtype has them, one record cut into several
// pieces) between records 40: every record 35 is joined, decoded without
// error and counted once, and the records 40 around them are written.
TEST_F(T0xConvert, Record35OfEveryDescribedSubtypeIsJoinedAndDecoded)
{
    int spanning = 0;  // streams with a record in several pieces
    for (const Rec35Family& f : rec35_families()) {
        SCOPED_TRACE(f.name);
        Rec35Writer w;
        w.erec.subtype = f.subtype;
        std::vector<Bytes> frames{t00_opening_record()};
        size_t pieces = 0;
        const int slot = rec35_slot_of(f.subtype);
        for (int n = 0; n < 6; ++n) {
            // Record 4 is large enough to travel in several pieces where the
            // subtype's arrays take room.
            const std::vector<int> shape(n == 4 ? 100 : 1 + n % 3, n == 4 ? 100 : 1 + n % 4);
            f.fill(&w.erec.sub[slot], n, shape);
            const size_t first = w.out.size();
            ASSERT_EQ(w.write(), 0);
            for (size_t i = first; i < w.out.size(); ++i) {
                for (Bytes& p : rec35_pieces(w.out[i])) {
                    frames.push_back(p);
                    ++pieces;
                }
            }
            Rec40Gen g40(200 + static_cast<uint32_t>(n));
            frames.push_back(g40.next());  // a record between the records 35
        }
        ASSERT_EQ(w.out.size(), 7u);  // the schema record and six data records
        const size_t records35 = w.out.size();
        spanning += pieces > records35;

        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("b.t0x"), t02_stream(1, frames, 3)));
        RunResult r = run_gavrel17({"-dv", "-o+", dir.file("b.t0x")});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("readRec35BufferContent error"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("records: " + std::to_string(1 + 6 + records35)), std::string::npos) << r.output;
        const std::string dat = dat_of(dir, "b");
        ASSERT_FALSE(dat.empty()) << r.output;
        std::map<int, int> n = dat_type_counts(read_file(dat));
        EXPECT_EQ(n[40], 6);
    }
    EXPECT_GE(spanning, 5);
}

// The DAT records 27 and 29 of a run, in file order, as in-memory images.
template <class R, bool (*Parse)(const Bytes&, R*)>
std::vector<std::unique_ptr<R>> dat_images(const Bytes& dat, uint8_t type)
{
    std::vector<std::unique_ptr<R>> out;
    DatWalk w = walk_dat(dat);
    EXPECT_TRUE(w.ok) << w.error;
    for (const DatRecord& r : w.records) {
        if (r.type != type) continue;
        out.push_back(std::make_unique<R>());
        EXPECT_TRUE(Parse(r.bytes, out.back().get())) << "record " << out.size() << " of type " << int{type};
    }
    return out;
}

// The same epochs once as compact records 27 and 29 and once as record 35 of
// subtypes 9 and 2, built from the DAT records the compact ones decode to:
// the DAT files agree on every field both forms carry, with records 27 and 29
// written (usage 0) and replaced by records 17 and 11 (the default).
TEST_F(T0xConvert, Record35Subtypes9And2GiveTheDatRecordsOfTheirCompactTwins)
{
    Rec29GenOptions o29;
    o29.clockExtension = false;
    Rec29Gen g29(401, o29);
    Rec27GenOptions o27;
    o27.maxSats = 30;
    Rec27Gen g27(402, o27);
    std::vector<Bytes> plain{t00_opening_record()};
    for (int i = 0; i < 30; ++i) {
        uint32_t t = 0;
        plain.push_back(g27.next(&t));
        plain.push_back(g29.next());
    }
    const std::vector<Bytes> compact = compact_records(plain);

    // Decode the compact records as the program does and send each epoch on
    // as record 35.
    T01State st;
    Rec35Writer w;
    std::vector<Bytes> frames35{t00_opening_record()};
    int converted = 0;
    for (const Bytes& r : compact) {
        std::memcpy(st.s->rawRecord.buf, r.data(), r.size());
        st.s->rawRecord.count = static_cast<uint16_t>(r.size());
        st.s->lastRecordType = r[2];
        st.s->packetMode = 4;
        int16_t type = -1;
        uint8_t status = 0, err = 0;
        if (processT01Record(st.s, r[2], &type, &status) <= 0 || (type != 27 && type != 29)) continue;
        w.erec.subtype = type == 27 ? 9 : 2;
        if (type == 27)
            ASSERT_EQ(convert_rec27_to_rec35_sub9(st.rec<dat_rec27_t>(27),
                                                  &reinterpret_cast<rec35_sub9*&>(w.erec.sub[rec35_slot_of(9)]), &err),
                      0);
        else
            ASSERT_EQ(convert_rec29_to_rec35_sub2(st.rec<dat_rec29_t>(29),
                                                  &reinterpret_cast<rec35_sub2*&>(w.erec.sub[rec35_slot_of(2)]), &err),
                      0);
        const size_t first = w.out.size();
        ASSERT_EQ(w.write(), 0);
        for (size_t i = first; i < w.out.size(); ++i)
            for (Bytes& p : rec35_pieces(w.out[i])) frames35.push_back(p);
        ++converted;
    }
    ASSERT_GT(converted, 40);

    const Conversion a = convert(t02_stream(1, compact, 10), {"-d", "-g"});
    const Conversion b = convert(t02_stream(1, frames35, 10), {"-d", "-g"});
    EXPECT_EQ(a.status, 0) << a.output;
    EXPECT_EQ(b.status, 0) << b.output;
    EXPECT_EQ(b.output.find("error"), std::string::npos) << b.output;
    const auto a27 = dat_images<dat_rec27_t, dat_rec27_from_file>(a.dat, 27);
    const auto b27 = dat_images<dat_rec27_t, dat_rec27_from_file>(b.dat, 27);
    const auto a29 = dat_images<dat_rec29_t, dat_rec29_from_file>(a.dat, 29);
    const auto b29 = dat_images<dat_rec29_t, dat_rec29_from_file>(b.dat, 29);
    ASSERT_EQ(a27.size(), 30u);
    ASSERT_EQ(a29.size(), 30u);
    ASSERT_EQ(b27.size(), a27.size());
    ASSERT_EQ(b29.size(), a29.size());
    for (size_t i = 0; i < a27.size(); ++i) EXPECT_TRUE(same_carried_fields27(*a27[i], *b27[i])) << "record 27 #" << i;
    for (size_t i = 0; i < a29.size(); ++i) EXPECT_TRUE(same_carried_fields29(*a29[i], *b29[i])) << "record 29 #" << i;

    // By default both become records 17 and 11, in the same numbers.
    const Conversion a1 = convert(t02_stream(1, compact, 10));
    const Conversion b1 = convert(t02_stream(1, frames35, 10));
    EXPECT_EQ(b1.status, a1.status) << b1.output;
    std::map<int, int> na = dat_type_counts(a1.dat), nb = dat_type_counts(b1.dat);
    EXPECT_GT(na[17], 0);
    EXPECT_EQ(nb[11], na[11]);
    EXPECT_EQ(nb[17], na[17]);
    EXPECT_EQ(nb[27] + nb[29], 0);
}

// With record 27 written the DAT file is named .tgd; without it .dat.
TEST_F(T0xConvert, Record35Subtype9NamesTheDatFileLikeRecord27)
{
    Rec35Writer w;
    w.erec.subtype = 9;
    std::vector<Bytes> frames{t00_opening_record()};
    for (uint32_t ms = 1000; ms <= 3000; ms += 1000) {
        uint8_t err = 0;
        auto*& r = reinterpret_cast<rec35_sub9*&>(w.erec.sub[rec35_slot_of(9)]);
        ASSERT_EQ(reallocate_rec35_sub9(&r, 0, 1, 1, &err), 0);
        r->epoch = {2100, ms, 0, 0};
        r->sv.elements = 1;
        auto& sv = *static_cast<rec35_sub9_meas_t*>(r->sv.d);
        sv.svId = 5;
        sv.meas.elements = 1;
        auto& m = *static_cast<rec35_sub9_meas_data_t*>(sv.meas.d);
        m.measFlags = 0x1400;
        m.range = 2.1e7;
        const size_t first = w.out.size();
        ASSERT_EQ(w.write(), 0);
        for (size_t i = first; i < w.out.size(); ++i)
            for (Bytes& p : rec35_pieces(w.out[i])) frames.push_back(p);
    }
    for (const char* usage : {"-g", "-o+", "-d"}) {
        SCOPED_TRACE(usage);
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("m.t0x"), t02_stream(1, frames, 4)));
        RunResult r = run_gavrel17({"-d", usage, dir.file("m.t0x")});
        EXPECT_EQ(r.status, 0) << r.output;
        const bool has27 = std::string(usage) != "-d";
        EXPECT_EQ(file_exists(dir.file("m.tgd")), has27) << r.output;
        EXPECT_EQ(file_exists(dir.file("m.dat")), !has27) << r.output;
        std::map<int, int> n = dat_type_counts(read_file(dat_of(dir, "m")));
        EXPECT_EQ(n[27], has27 ? 3 : 0);
        EXPECT_EQ(n[17], std::string(usage) == "-g" ? 0 : 3);
    }
}

TEST_F(T0xConvert, RefusedRecordsAreSkippedErrorsAndNeverWritten)
{
    Rec29GenOptions o29;
    o29.events = false;
    Rec29Gen g29(300, o29);
    Rec11Gen g11(301);
    Bytes bad_sum = g29.next();
    bad_sum[bad_sum.size() - 2] ^= 0x40;
    Bytes no_etx = g29.next();
    no_etx.back() = 0;
    Bytes bad_54{0x02, 8, 54, 0xFF, 0xFF, 0xFF, 0x00, 0x00};  // nothing to predict from
    const std::vector<Bytes> frames{t00_opening_record(), g11.next(), bad_sum, no_etx, bad_54, g11.next()};
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind ? "T02" : "T00");
        Conversion c = convert(kind ? t02_stream(1, frames, 2) : concat(frames), {"-d", "-g"});
        EXPECT_EQ(c.status, 29) << c.output;
        std::map<int, int> n = dat_type_counts(c.dat);
        EXPECT_EQ(n[11], 2);
        EXPECT_EQ(n[29], 0);
    }
}

TEST_F(T0xConvert, DamagedStreamsEndWithACodeAndAWalkableDatFile)
{
    const std::vector<Bytes> frames = plain_t0x_records(15);
    std::mt19937 rng(5);
    for (int kind : {0, 1, 2, 5}) {
        const Bytes clean = kind ? t02_stream(static_cast<uint8_t>(kind), frames, 6) : concat(frames);
        for (int trial = 0; trial < 3; ++trial) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " trial " + std::to_string(trial));
            Bytes bad = clean;
            // Flip a few bytes past the opening record and cut the tail.
            for (int k = 0; k < 4; ++k) bad[64 + rng() % (bad.size() - 64)] ^= static_cast<uint8_t>(1 + rng() % 255);
            bad.resize(bad.size() - rng() % 200);
            Conversion c = convert(bad);
            EXPECT_TRUE(c.status == 0 || c.status == 19 || c.status == 29 || c.status == 30)
                << c.status << "\n" << c.output;
            if (!c.dat.empty()) {
                DatWalk w = walk_dat(c.dat);
                EXPECT_TRUE(w.ok) << w.error;
            }
        }
    }
}

}  // namespace

// ---- outputs pinned byte for byte ------------------------------------------

namespace {

using namespace g17test;

// Every output of a mixed stream and of its compact twin, in each stream
// form, pinned by size and hash: any change to a byte of any output shows.
TEST_F(T0xConvert, OutputsOfMixedAndCompactStreamsArePinned)
{
    using navtest::Rec;
    std::vector<Bytes> frames = plain_t0x_records(30);
    frames.insert(frames.begin() + 1, rec30_identity());
    frames.push_back(Rec(16, 5).fill(20, 'A').seal());
    frames.push_back(Rec(26, 0).u4(0x01020304).u2(0x0506).u1(9).fill(38, 0x40).seal());
    frames.push_back(Rec(98, 0).u1(0x81).u2(2).u4(3).u1(0x55).fill(20, 0x40).seal(true));
    const std::vector<Bytes> compact = compact_records(frames);
    const std::vector<std::string> all{"-deima", "-s"}, own{"-d", "-g"}, both{"-d", "-o+"};
    expect_pinned({
        {"T00", concat(frames), all,
         "27 .dat 21520 141719c8acf97b58 .eph 10756 ac317d886475b7c8 .mes 696 15eaea533b8884c1 .txt 325 1aaaca7ca43a24ce"},
        {"T00 -g", concat(frames), own,
         "0 .tgd 62764 6b2f71003225f7dc"},
        {"T00 -o+", concat(frames), both,
         "29 .tgd 67102 e1dd110c03c60fea"},
        {"T01", huffman_code(concat(frames), false), all,
         "27 .dat 21520 141719c8acf97b58 .eph 10756 ac317d886475b7c8 .mes 696 15eaea533b8884c1 .txt 325 1aaaca7ca43a24ce"},
        {"T02 bzip2", t02_stream(1, frames, 7), all,
         "27 .dat 21520 141719c8acf97b58 .eph 10756 ac317d886475b7c8 .mes 696 15eaea533b8884c1 .txt 325 1aaaca7ca43a24ce"},
        {"T02 zlib", t02_stream(2, frames, 7), all,
         "27 .dat 21520 141719c8acf97b58 .eph 10756 ac317d886475b7c8 .mes 696 15eaea533b8884c1 .txt 325 1aaaca7ca43a24ce"},
        {"compact T00", concat(compact), all,
         "27 .dat 21520 141719c8acf97b58 .eph 10756 ac317d886475b7c8 .mes 696 15eaea533b8884c1 .txt 325 1aaaca7ca43a24ce"},
        {"compact T00 -g", concat(compact), own,
         "0 .tgd 62764 6b2f71003225f7dc"},
        {"compact T00 -o+", concat(compact), both,
         "29 .tgd 67102 e1dd110c03c60fea"},
        {"compact T02 bzip2", t02_stream(1, compact, 9), own,
         "0 .tgd 62764 6b2f71003225f7dc"},
    }, "pin.t0x");
}

}  // namespace
