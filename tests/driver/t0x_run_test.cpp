// End-to-end runs of gavrel17 on T0x sources: T00, T01 and T02 streams of
// plain and compact records, record 35, the usage options, the quick summary,
// and damaged inputs, which end with a result code, never a crash or a hang.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "common/dat_walker.h"
#include "common/frame_build.h"
#include "common/rec11_gen.h"
#include "common/rec17_gen.h"
#include "common/rec25_gen.h"
#include "common/rec27_gen.h"
#include "common/rec29_gen.h"
#include "common/rec40_gen.h"
#include "common/t0x_build.h"
#include "common/test_util.h"
#include "rec35/rec35_avro.h"
#include "rec35/rec35_state.h"
#include "rec35/rec35_subtypes.h"
#include "t01/huffman.h"
#include "t01/nav_fixture.h"
#include "t01/r11_codec.h"
#include "t01/r17_gen1.h"
#include "t01/r25_codec.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"
#include "t01/r40_codec.h"

namespace {

using namespace g17test;

TEST(T0xRun, EmptySourceConvertsToNothing)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("empty.t01"), Bytes{}));
    RunResult r = run_gavrel17({"-dv", dir.file("empty.t01")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("records: 0"), std::string::npos) << r.output;
    EXPECT_FALSE(file_exists(dir.file("empty.dat")));
}

TEST(T0xRun, GarbageEndsWithASkippedErrorCode)
{
    std::mt19937 rng(7);
    for (size_t size : {1u, 9u, 10u, 4096u, 200000u}) {
        Bytes junk(size);
        for (uint8_t& b : junk) b = static_cast<uint8_t>(rng());
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("junk.t01"), junk));
        RunResult r = run_gavrel17({"-d", dir.file("junk.t01")});
        EXPECT_TRUE(r.status == 0 || r.status == 29) << size << " bytes: " << r.status << "\n" << r.output;
    }
}

}  // namespace

// ---- conversions of decoded T01 records -----------------------------------

namespace {

using namespace g17test;

// The record 30 of sub-type 0 that opens a T00 file (and tells it apart).
Bytes t00_opening_record()
{
    return seal_frame({0x02, 0, 30, 0, 'X', 'Q', 'L', 'M', 0, 1, 2, 3});
}

// Record 30 of sub-type 1: receiver serial number and type, then the serial
// as text.
Bytes rec30_identity()
{
    return seal_frame({0x02, 0, 30, 1, 2, 6, 0x00, 0x12, 0xD6, 0x87, 0x00, 0x1D, 10, '1', '2', '3', '4', '5', '6',
                       '7', '8', '9', '0'});
}

// Record 19 of event sub-type 9: count and a 4-byte time.
Bytes rec19_event()
{
    return seal_frame({0x02, 0, 19, 9, 0x00, 0x05, 0x47, 0x00, 0x00, 0x00});
}

// Plain records of every measurement and position kind, in epochs.
std::vector<Bytes> plain_records(int epochs)
{
    std::vector<Bytes> out{t00_opening_record(), rec19_event()};
    Rec11Gen g11(101);
    Rec25Gen g25(102);
    Rec40Gen g40(103);
    Rec29GenOptions o29;
    o29.events = false;
    Rec29Gen g29(104, o29);
    Rec27GenOptions o27;
    o27.maxSats = 20;
    o27.events = false;
    Rec27Gen g27(105, o27);
    Rec17GenOptions o17;
    o17.seed = 106;
    std::vector<Bytes> r17 = generate_rec17_sequence(o17, static_cast<size_t>(epochs));
    for (int i = 0; i < epochs; ++i) {
        uint32_t t = 0;
        out.push_back(g11.next());
        if (r17[static_cast<size_t>(i)][2] == 17) out.push_back(r17[static_cast<size_t>(i)]);
        out.push_back(g27.next(&t));
        out.push_back(g29.next());
        out.push_back(g25.next());
        out.push_back(g40.next());
    }
    return out;
}

// Compressed twins of plain records, each kind through its codec.
std::vector<Bytes> compact_records(const std::vector<Bytes>& plain)
{
    t01_r11_state_t s11;
    t01_init_r11(&s11);
    t01_r25_state_t s25;
    t01_init_r25(&s25);
    t01_r40_state_t s40;
    t01_init_r40(&s40);
    auto s29 = std::make_unique<t01_r29_state_t>();
    t01_init_r29(s29.get());
    auto s27 = std::make_unique<t01_r27_state_t[]>(2);
    t01_init_r27(s27.get());
    uint32_t lastFull = 0;
    auto s17 = std::make_unique<t01_r17_state_t>();
    compress_r17_init(s17.get());
    auto buf = std::make_unique<t01_record_buf_t>();
    uint8_t out[T01_RECORD_MAX];
    auto short_len = [&](const uint8_t* b) { return Bytes(b, b + b[1]); };
    std::vector<Bytes> c;
    for (const Bytes& r : plain) {
        uint8_t status = 0;
        *buf = {};
        switch (r[2]) {
        case 11:
            EXPECT_EQ(t01_compress_r11(&s11, r.data(), r.size(), out, sizeof out), 1);
            c.push_back(short_len(out));
            break;
        case 25:
            c.push_back(t01_compress_r25(&s25, r.data(), r.size(), out, sizeof out) ? short_len(out) : r);
            break;
        case 40:
            c.push_back(t01_compress_r40(&s40, r.data(), r.size(), out, sizeof out) ? short_len(out) : r);
            break;
        case 17:
            EXPECT_EQ(compress_r17(s17.get(), r.data(), r.size(), out, sizeof out), 1);
            c.push_back(short_len(out));
            break;
        case 29:
            EXPECT_EQ(t01_compress_r29(s29.get(), r.data(), r.size(), buf.get(), &status), 1);
            c.push_back(Bytes(buf->buf, buf->buf + buf->count));
            break;
        case 27: {
            const uint32_t t = static_cast<uint32_t>(r[7]) << 24 | r[8] << 16 | r[9] << 8 | r[10];
            EXPECT_EQ(t01_compress_r27(r.data(), r.size(), buf.get(), s27.get(), &lastFull, t, 1, 0, 1, 0), 0);
            c.push_back(Bytes(buf->buf, buf->buf + buf->count));
            break;
        }
        default:
            c.push_back(r);
        }
    }
    return c;
}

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
    const std::vector<Bytes> frames = plain_records(12);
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
    const std::vector<Bytes> plain = plain_records(40);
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

TEST_F(T0xConvert, Record17UsageDecidesRecords27And29)
{
    const Bytes source = t02_stream(1, plain_records(10), 10);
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
    std::vector<Bytes> frames = plain_records(3);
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

// Pieces of one record-35 payload (at most 4,000 data bytes each).
std::vector<Bytes> rec35_pieces(int64_t subtype, int64_t subsubtype, const uint8_t* data, size_t size)
{
    std::vector<Bytes> out;
    const size_t max = 4000;
    if (size <= max) {
        out.push_back(rec35_piece(0, static_cast<uint64_t>(subtype), static_cast<uint64_t>(subsubtype),
                                  Bytes(data, data + size)));
        return out;
    }
    for (size_t at = 0; at < size; at += max) {
        const size_t n = std::min(max, size - at);
        const uint8_t kind = at == 0 ? 1 : at + n == size ? 3 : 2;
        out.push_back(rec35_piece(kind, static_cast<uint64_t>(subtype), static_cast<uint64_t>(subsubtype),
                                  Bytes(data + at, data + at + n)));
    }
    return out;
}

TEST_F(T0xConvert, Record35OfSubtype8IsJoinedAndDecoded)
{
    // Encode a barometer stream: schema record, key record, delta records.
    rec35_serialization_state enc{};
    rec35_t rec{};
    reset_rec35_serialization_state(&enc);
    rec.subtype = 8;
    std::vector<Bytes> frames{t00_opening_record()};
    size_t records35 = 0;
    for (int n = 0; n < 6; ++n) {
        auto*& sub = reinterpret_cast<rec35_sub8*&>(rec.sub[rec35_slot_of(8)]);
        if (!sub) sub = static_cast<rec35_sub8*>(std::calloc(1, sizeof(rec35_sub8)));
        uint8_t err = 0;
        const int64_t count = 1 + n % 3;
        ASSERT_EQ(reallocate_generic_array_function(&sub->baro_meas, count, sizeof(rec35_sub8_barometer_t), &err),
                  0);
        sub->baro_meas.elements = count;
        auto* b = static_cast<rec35_sub8_barometer_t*>(sub->baro_meas.d);
        for (int64_t i = 0; i < count; ++i)
            b[i] = {2100u, 1000u * static_cast<uint32_t>(n) + static_cast<uint32_t>(i), 1, 1013.25 + n * 0.5,
                    -20.5 + n * 0.25};
        rec.subsubtype = n == 0 ? 1 : 2;
        ASSERT_EQ(sanitize_t04_subsubtype(0, rec.subtype, &rec.subsubtype, &err), 0);
        rec35_sub_state* st = nullptr;
        ASSERT_EQ(allocate_and_write_external_schema(&rec, &enc, 0, &st, &err), 0);
        if (st && !st->schema_stored) {
            for (Bytes& p : rec35_pieces(8, 0, enc.transport.payload.data, enc.transport.payload.length))
                frames.push_back(p);
            st->schema_stored = 1;
            ++records35;
        }
        ASSERT_EQ(quantize_and_serialize_rec35(&rec, &enc, &err), 0);
        for (Bytes& p : rec35_pieces(8, rec.subsubtype, enc.transport.payload.data, enc.transport.payload.length))
            frames.push_back(p);
        ++records35;
        Rec40Gen g40(200 + static_cast<uint32_t>(n));
        frames.push_back(g40.next());  // a record between the records 35
    }
    uint8_t err = 0;
    free_rec35_state(&enc, &err);
    free_rec35(&rec, &err);
    ASSERT_GT(frames.size(), records35 + 1);

    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("b.t0x"), t02_stream(1, frames, 3)));
    RunResult r = run_gavrel17({"-dv", "-o+", dir.file("b.t0x")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("readRec35BufferContent error"), std::string::npos) << r.output;
    const std::string dat = dat_of(dir, "b");
    ASSERT_FALSE(dat.empty()) << r.output;
    std::map<int, int> n = dat_type_counts(read_file(dat));
    EXPECT_EQ(n[40], 6);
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
    const std::vector<Bytes> frames = plain_records(15);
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
    std::vector<Bytes> frames = plain_records(30);
    frames.insert(frames.begin() + 1, rec30_identity());
    frames.push_back(Rec(16, 5).fill(20, 'A').seal());
    frames.push_back(Rec(26, 0).u4(0x01020304).u2(0x0506).u1(9).fill(38, 0x40).seal());
    frames.push_back(Rec(98, 0).u1(0x81).u2(2).u4(3).u1(0x55).fill(20, 0x40).seal(true));
    const std::vector<Bytes> compact = compact_records(frames);
    const std::vector<std::string> all{"-deima", "-s"}, own{"-d", "-g"}, both{"-d", "-o+"};
    expect_pinned({
        {"T00", concat(frames), all,
         "27 .dat 21520 141719c8acf97b58 .eph 10756 ac317d886475b7c8 .ion 115 68b93bd1679ff7f7 .mes 696 8f226aafca8f9d78 .txt 323 0ab63e6862001944"},
        {"T00 -g", concat(frames), own,
         "0 .tgd 62764 6b2f71003225f7dc"},
        {"T00 -o+", concat(frames), both,
         "29 .tgd 67102 e1dd110c03c60fea"},
        {"T01", huffman_code(concat(frames), false), all,
         "27 .dat 21520 141719c8acf97b58 .eph 10756 ac317d886475b7c8 .ion 115 68b93bd1679ff7f7 .mes 696 8f226aafca8f9d78 .txt 323 0ab63e6862001944"},
        {"T02 bzip2", t02_stream(1, frames, 7), all,
         "27 .dat 21520 141719c8acf97b58 .eph 10756 ac317d886475b7c8 .ion 115 68b93bd1679ff7f7 .mes 696 8f226aafca8f9d78 .txt 323 0ab63e6862001944"},
        {"T02 zlib", t02_stream(2, frames, 7), all,
         "27 .dat 21520 141719c8acf97b58 .eph 10756 ac317d886475b7c8 .ion 115 68b93bd1679ff7f7 .mes 696 8f226aafca8f9d78 .txt 323 0ab63e6862001944"},
        {"compact T00", concat(compact), all,
         "27 .dat 21520 141719c8acf97b58 .eph 10756 ac317d886475b7c8 .ion 115 68b93bd1679ff7f7 .mes 696 8f226aafca8f9d78 .txt 323 0ab63e6862001944"},
        {"compact T00 -g", concat(compact), own,
         "0 .tgd 62764 6b2f71003225f7dc"},
        {"compact T00 -o+", concat(compact), both,
         "29 .tgd 67102 e1dd110c03c60fea"},
        {"compact T02 bzip2", t02_stream(1, compact, 9), own,
         "0 .tgd 62764 6b2f71003225f7dc"},
    }, "pin.t0x");
}

}  // namespace
