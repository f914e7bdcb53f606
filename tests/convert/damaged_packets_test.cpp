// Packet streams with damaged packets and record streams with a damaged byte,
// end to end: gavrel17 and t0xconvert write only epochs the receiver
// recorded, convert the rest of the file, and name what they skipped and
// where the damage begins.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/compact_build.h"
#include "common/dat_walker.h"
#include "common/rec17_gen.h"
#include "common/rec27_gen.h"
#include "common/rinex_read.h"
#include "common/t0x_build.h"
#include "common/t0x_samples.h"
#include "common/test_util.h"
#include "convert/convert_fixture.h"
#include "convert/sample_t02.h"
#include "t01/huffman.h"
#include "t01/t0x_reader.h"

namespace {

using namespace g17test;

constexpr double kKeyIntervalMs = 600000;  // the encoder's longest gap between key records

// T00 source: the opening record, then `epochs` plain records 17 a second apart.
Bytes record17_source(int epochs)
{
    Rec17GenOptions o;
    o.seed = 41;
    o.slip_percent = 1;
    o.max_svs = 8;  // plain records of type 17, under 256 bytes
    Rec17Generator gen(o);
    std::vector<Bytes> frames{t00_opening_record()};
    for (int i = 0; i < epochs; ++i) {
        Rec17Epoch e = gen.next();
        e.time = 300000000u + 1000u * static_cast<uint32_t>(i);
        frames.push_back(build_rec17(e));
    }
    return concat(frames);
}

// T00 source: the opening record, then `epochs` plain records 27 of a receiver.
Bytes record27_source(int epochs)
{
    Rec27GenOptions o;
    o.receiver = true;
    o.events = false;
    o.maxSats = 14;
    Rec27Gen gen(27, o);
    std::vector<Bytes> frames{t00_opening_record()};
    uint32_t ms = 0;
    for (int i = 0; i < epochs; ++i) frames.push_back(gen.next(&ms));
    return concat(frames);
}

// Offsets of the data packets of a packet stream.
std::vector<size_t> data_packets(const Bytes& s)
{
    std::vector<size_t> at;
    for (size_t p = 0; p + 4 <= s.size();) {
        if (s[p] != 0) at.push_back(p);
        p += 4 + (size_t{s[p + 1]} << 16 | size_t{s[p + 2]} << 8 | s[p + 3]);
    }
    return at;
}

// Bytes in the middle of each listed packet's body changed.
Bytes damage(Bytes s, const std::vector<size_t>& packets)
{
    for (size_t p : packets) {
        const size_t length = size_t{s[p + 1]} << 16 | size_t{s[p + 2]} << 8 | s[p + 3];
        for (size_t k = 0; k < 8; ++k) s[p + 4 + length / 2 + k] ^= 0x5A;
    }
    return s;
}

// Epoch records of a DAT file by their time (the 8-byte time of record 17,
// that of record 27 behind its head length and week, the 4-byte time of
// record 29 there).
std::map<double, Bytes> epochs_of(const Bytes& dat, uint8_t type)
{
    const DatWalk w = walk_dat(dat);
    EXPECT_TRUE(w.ok) << w.error;
    const size_t at = type == 17 ? 4 : 4 + 3;
    std::map<double, Bytes> out;
    for (const DatRecord& r : w.records) {
        if (r.type != type || r.bytes.size() < at + 8) continue;
        double t;
        if (type == 29) {
            int32_t ms;
            std::memcpy(&ms, r.bytes.data() + at, 4);
            t = ms;
        } else {
            std::memcpy(&t, r.bytes.data() + at, 8);
        }
        out[t] = r.bytes;
    }
    return out;
}

// What a damaged conversion wrote against the clean one: every epoch it wrote
// is the clean epoch of that time, and every clean epoch later than the key
// interval after the last epoch the damaged packets held is there (and, with
// `someLost`, some epoch before it is not).
template <class Epoch>
void expect_recorded_epochs_only(const std::map<double, Epoch>& clean, const std::map<double, Epoch>& damaged,
                                 double lastDamaged, double msPerKey, bool someLost = true)
{
    size_t lost = 0, written = 0;
    for (const auto& [t, e] : clean) lost += damaged.count(t) ? 0 : 1;
    if (someLost) {
        EXPECT_GT(lost, 0u) << "the damage lost no epoch";
    }
    for (const auto& [t, e] : damaged) {
        const auto it = clean.find(t);
        ASSERT_NE(it, clean.end()) << "epoch at " << t << " was never recorded";
        EXPECT_TRUE(it->second == e) << "epoch at " << t << " differs from the recorded one";
        ++written;
    }
    EXPECT_GT(written, 0u);
    for (const auto& [t, e] : clean) {
        if (t > lastDamaged + msPerKey) {
            EXPECT_TRUE(damaged.count(t)) << "epoch at " << t << " lost";
        }
    }
}

// The stream up to the end of the data packet at `index`.
Bytes through_packet(const Bytes& s, size_t index)
{
    const size_t p = data_packets(s)[index];
    const size_t length = size_t{s[p + 1]} << 16 | size_t{s[p + 2]} << 8 | s[p + 3];
    return Bytes(s.begin(), s.begin() + static_cast<long>(p + 4 + length));
}

// The skipped-delta count of a result line, 0 when it has none.
unsigned long skipped_deltas(const std::string& output)
{
    const size_t at = output.find(" delta records skipped after damage at byte ");
    if (at == std::string::npos) return 0;
    size_t start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(output[start - 1]))) --start;
    return std::stoul(output.substr(start, at - start));
}

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// RINEX observations by seconds from the start of the first day of the month,
// each satellite's values under satellite and code.
using RinexSeconds = std::map<double, std::map<std::string, std::vector<std::pair<double, int>>>>;

RinexSeconds seconds_of(const RinexEpochs& epochs)
{
    RinexSeconds out;
    for (const auto& [key, sats] : epochs) {
        int y, mo, d, h, mi;
        double s;
        EXPECT_EQ(std::sscanf(key.c_str(), "%d %d %d %d %d %lf", &y, &mo, &d, &h, &mi, &s), 6) << key;
        auto& epoch = out[((d * 24.0 + h) * 60 + mi) * 60 + s];
        for (const auto& [sat, values] : sats)
            for (const RinexValue& v : values) epoch[sat + v.code].push_back({v.value, v.lli});
    }
    return out;
}

// t0xconvert -t 2 (RINEX 3.02 observations) of `stream` written as
// dir/name; the epochs it wrote (none when it wrote no file).
RunResult t0xconvert_on(const TempDir& dir, const std::string& name, const Bytes& stream, RinexSeconds* epochs)
{
    EXPECT_TRUE(write_file(dir.file(name), stream));
    RunResult r = run_program(T0XCONVERT_EXE, {"-t", "2", dir.file(name), dir.file(name + ".obs")});
    epochs->clear();
    if (!file_exists(dir.file(name + ".obs"))) return r;
    RinexObsFile file;
    std::string error;
    EXPECT_TRUE(read_rinex_obs(text_of(read_file(dir.file(name + ".obs"))), &file, &error)) << error;
    *epochs = seconds_of(file.epochs);
    return r;
}

struct Encoded {
    TempDir dir;
    Bytes t02;
};

// The T00 source through gavrel17 (DAT) and datencode -m MODE.
void encode(Encoded& e, const Bytes& t00, const std::vector<std::string>& options, const std::string& mode)
{
    ASSERT_TRUE(write_file(e.dir.file("src.t00"), t00));
    std::vector<std::string> args = options;
    args.push_back(e.dir.file("src.t00"));
    args.push_back(e.dir.file("plain.dat"));
    RunResult r = run_gavrel17(args);
    ASSERT_EQ(r.status, 0) << r.output;
    r = run_program(DATENCODE_EXE, {"-m", mode, e.dir.file("plain.dat"), e.dir.file("enc.t02")});
    ASSERT_EQ(r.status, 0) << r.output;
    e.t02 = read_file(e.dir.file("enc.t02"));
}

struct Conversion {
    RunResult result;
    Bytes dat;
};

Conversion gavrel17_on(const TempDir& dir, const std::string& name, const Bytes& t02,
                const std::vector<std::string>& options)
{
    EXPECT_TRUE(write_file(dir.file(name + ".t02"), t02));
    std::vector<std::string> args = options;
    args.push_back(dir.file(name + ".t02"));
    args.push_back(dir.file(name + ".dat"));
    Conversion r{run_gavrel17(args), {}};
    if (file_exists(dir.file(name + ".dat"))) r.dat = read_file(dir.file(name + ".dat"));
    return r;
}

class DamagedPackets : public ::testing::Test {
protected:
    static void SetUpTestSuite() { HuffmanInit(); }
    static void TearDownTestSuite() { HuffmanClose(); }
};

// One or two damaged packets (two in one read of the file), in streams of
// delta-coded records 17 and 27: the packets after the damage hold far more
// than twelve delta records, each skipped until the next key record.
TEST_F(DamagedPackets, GavrelWritesOnlyRecordedEpochsAndConvertsTheRestOfTheFile)
{
    struct Row {
        const char* what;
        uint8_t type;
        std::vector<std::string> options;
        std::vector<size_t> damaged;  // indexes of the damaged data packets
    };
    const Row rows[] = {
        {"records 17, one packet", 17, {"-d"}, {1}},
        {"records 17, two packets in one read", 17, {"-d"}, {1, 2}},
        {"records 27, one packet", 27, {"-d", "-g"}, {2}},
        {"records 27, two packets in one read", 27, {"-d", "-g"}, {2, 3}},
    };
    Encoded e17, e27;
    encode(e17, record17_source(2400), {"-d"}, "5");
    encode(e27, record27_source(2400), {"-d", "-g"}, "5");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Encoded& e = row.type == 17 ? e17 : e27;
        const std::vector<size_t> packets = data_packets(e.t02);
        ASSERT_GT(packets.size(), row.damaged.back() + 2) << "too few packets";
        std::vector<size_t> at;
        for (size_t i : row.damaged) at.push_back(packets[i]);
        const Conversion clean = gavrel17_on(e.dir, "clean", e.t02, row.options);
        ASSERT_EQ(clean.result.status, 0) << clean.result.output;
        const Conversion bad = gavrel17_on(e.dir, "bad", damage(e.t02, at), row.options);
        EXPECT_EQ(bad.result.status, 29) << bad.result.output;
        const std::string line = "after damage at byte " + std::to_string(at.front()) + " until the next full record";
        EXPECT_NE(bad.result.output.find(line), std::string::npos) << bad.result.output;
        EXPECT_GT(skipped_deltas(bad.result.output), 12u) << bad.result.output;
        const Conversion head = gavrel17_on(e.dir, "head", through_packet(e.t02, row.damaged.back()), row.options);
        const std::map<double, Bytes> held = epochs_of(head.dat, row.type);
        ASSERT_FALSE(held.empty()) << head.result.output;
        expect_recorded_epochs_only(epochs_of(clean.dat, row.type), epochs_of(bad.dat, row.type),
                                    held.rbegin()->first, kKeyIntervalMs);
    }
}

// t0xconvert on the record-27 stream: the RINEX epochs it writes are those
// of the undamaged stream, and it says what it skipped.
TEST_F(DamagedPackets, T0xconvertWritesOnlyRecordedEpochs)
{
    Encoded e;
    encode(e, record27_source(2400), {"-d", "-g"}, "5");
    const std::vector<size_t> packets = data_packets(e.t02);
    ASSERT_GT(packets.size(), 5u);
    RinexSeconds clean, bad;
    const RunResult c = t0xconvert_on(e.dir, "clean.t02", e.t02, &clean);
    ASSERT_EQ(c.status, 0) << c.output;
    const RunResult b = t0xconvert_on(e.dir, "bad.t02", damage(e.t02, {packets[2]}), &bad);
    EXPECT_EQ(b.status, 2) << b.output;
    EXPECT_NE(b.output.find(" delta records skipped after damage at byte " + std::to_string(packets[2]) +
                            " until the next full record"),
              std::string::npos)
        << b.output;
    RinexSeconds held;
    t0xconvert_on(e.dir, "head.t02", through_packet(e.t02, 2), &held);
    ASSERT_FALSE(held.empty());
    expect_recorded_epochs_only(clean, bad, held.rbegin()->first, kKeyIntervalMs / 1000);
}

// Many records refused in one decoded packet (plain records with bad sums in
// a bzip2 packet) are read from memory without the file position moving: the
// run goes on to the records of the later packets.
TEST_F(DamagedPackets, RefusalsInsideOnePacketDoNotEndTheRun)
{
    Rec17GenOptions o;
    o.seed = 5;
    o.max_svs = 8;
    Rec17Generator gen(o);
    std::vector<Bytes> frames{t00_opening_record()};
    auto epoch = [&](uint32_t i) {
        Rec17Epoch e = gen.next();
        e.time = 200000000u + 1000u * i;
        return build_rec17(e);
    };
    for (uint32_t i = 0; i < 20; ++i) {
        Bytes r = epoch(i);
        r[r.size() - 2] ^= 0x11;  // its sum no longer matches
        frames.push_back(r);
    }
    for (uint32_t i = 20; i < 60; ++i) frames.push_back(epoch(i));
    TempDir dir;
    const Conversion run = gavrel17_on(dir, "s", t02_stream(1, frames, 21), {"-d"});
    EXPECT_EQ(run.result.status, 29) << run.result.output;
    // The epochs behind them are written up to the last, but for the first
    // few: their Dopplers the refused epochs would have given, and they are
    // withheld while the Dopplers settle.
    const std::map<double, Bytes> written = epochs_of(run.dat, 17);
    ASSERT_FALSE(written.empty()) << run.result.output;
    EXPECT_GE(written.size(), 30u) << run.result.output;
    EXPECT_LT(written.size(), 40u) << run.result.output;
    EXPECT_EQ(written.rbegin()->first, 200000000.0 + 1000.0 * 59) << run.result.output;
}

}  // namespace

namespace {

using namespace g17test;

// Packets of kinds 1 to 4 hold whole records with their sums, but a delta
// record rebuilt from the records before a lost one can still match its sum:
// after a damaged packet the delta records wait for their key record as in
// packed streams, and the first epochs after the gap derive no Doppler from
// the epochs before it. Every epoch written is the one the undamaged stream
// gives.
TEST_F(DamagedPackets, SummedPacketKindsWaitForKeysAndDeriveNothingAcrossTheGap)
{
    struct Row {
        const char* what;
        uint8_t type;
        const char* mode;  // datencode -m
        std::vector<size_t> damaged;
    };
    const Row rows[] = {
        {"records 17, bzip2 packets", 17, "4", {1}},
        {"records 17, stored packets", 17, "1", {1}},
        {"records 27, zlib packets", 27, "3", {2, 3}},
        {"records 27, stored packets", 27, "1", {2}},
    };
    Encoded e17, e27;
    encode(e17, record17_source(2400), {"-d"}, "4");
    encode(e27, record27_source(2400), {"-d", "-g"}, "3");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Encoded& e = row.type == 17 ? e17 : e27;
        const std::vector<std::string> options =
            row.type == 17 ? std::vector<std::string>{"-d"} : std::vector<std::string>{"-d", "-g"};
        const RunResult enc = run_program(DATENCODE_EXE, {"-m", row.mode, e.dir.file("plain.dat"), e.dir.file("m.t02")});
        ASSERT_EQ(enc.status, 0) << enc.output;
        const Bytes t02 = read_file(e.dir.file("m.t02"));
        const std::vector<size_t> packets = data_packets(t02);
        ASSERT_GT(packets.size(), row.damaged.back() + 2) << "too few packets";
        std::vector<size_t> at;
        for (size_t i : row.damaged) at.push_back(packets[i]);
        const Conversion clean = gavrel17_on(e.dir, "clean", t02, options);
        ASSERT_EQ(clean.result.status, 0) << clean.result.output;
        const Conversion bad = gavrel17_on(e.dir, "bad", damage(t02, at), options);
        EXPECT_EQ(bad.result.status, 29) << bad.result.output;
        const std::string line = "after damage at byte " + std::to_string(at.front()) + " until the next full record";
        EXPECT_NE(bad.result.output.find(line), std::string::npos) << bad.result.output;
        EXPECT_GT(skipped_deltas(bad.result.output), 0u) << bad.result.output;
        const Conversion head = gavrel17_on(e.dir, "head", through_packet(t02, row.damaged.back()), options);
        const std::map<double, Bytes> held = epochs_of(head.dat, row.type);
        ASSERT_FALSE(held.empty()) << head.result.output;
        expect_recorded_epochs_only(epochs_of(clean.dat, row.type), epochs_of(bad.dat, row.type),
                                    held.rbegin()->first, kKeyIntervalMs);
    }
}

// ---- record streams (datencode -m 0)

// The input byte where a result line says the damage begins: "damage at byte
// B" or "damage begins at byte B" (gavrel17), "(at byte B)" or "(from byte
// B)" (t0xconvert); -1 when it names none.
long long damage_byte(const std::string& output)
{
    for (const char* words : {"damage at byte ", "damage begins at byte ", "(at byte ", "(from byte "}) {
        const size_t at = output.find(words);
        if (at != std::string::npos) return std::stoll(output.substr(at + std::strlen(words)));
    }
    return -1;
}

// One damaged byte in the record streams of records 17 and 27 that
// datencode -m 0 writes: gavrel17 and t0xconvert write only the epochs the
// undamaged stream gives, all of them from one key interval behind the
// damage, and say where it begins.
TEST_F(DamagedPackets, RecordStreamsWriteOnlyRecordedEpochsAndNameWhereTheDamageBegins)
{
    struct Row {
        const char* what;
        uint8_t type;
        double at;  // offset, as a share of the stream
        uint8_t flip;
    };
    const Row rows[] = {
        {"records 17", 17, 0.3, 0xFF},
        {"records 27, early", 27, 0.2, 0x01},
        {"records 27, late", 27, 0.55, 0x21},
    };
    Encoded e17, e27;
    encode(e17, record17_source(1800), {"-d"}, "0");
    encode(e27, record27_source(1800), {"-d", "-g"}, "0");
    auto run = [](const Encoded& e, const std::string& name, const Bytes& t01) {
        EXPECT_TRUE(write_file(e.dir.file(name + ".t01"), t01));
        std::vector<std::string> args{"-d", "-g", e.dir.file(name + ".t01"), e.dir.file(name)};
        Conversion r{run_gavrel17(args), {}};
        const std::string dat = e.dir.file(name) + (file_exists(e.dir.file(name + ".tgd")) ? ".tgd" : ".dat");
        if (file_exists(dat)) r.dat = read_file(dat);
        return r;
    };
    const Conversion clean17 = run(e17, "clean", e17.t02), clean27 = run(e27, "clean", e27.t02);
    ASSERT_EQ(clean17.result.status, 0) << clean17.result.output;
    ASSERT_EQ(clean27.result.status, 0) << clean27.result.output;
    RinexSeconds cleanObs;
    ASSERT_EQ(t0xconvert_on(e27.dir, "clean.t01", e27.t02, &cleanObs).status, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Encoded& e = row.type == 17 ? e17 : e27;
        const Conversion& clean = row.type == 17 ? clean17 : clean27;
        const size_t at = static_cast<size_t>(static_cast<double>(e.t02.size()) * row.at);
        Bytes bad = e.t02;
        bad[at] ^= row.flip;
        const Conversion damaged = run(e, "bad", bad);
        EXPECT_EQ(damaged.result.status, 29) << damaged.result.output;
        const long long begins = damage_byte(damaged.result.output);
        EXPECT_LE(begins, static_cast<long long>(at)) << damaged.result.output;
        EXPECT_GT(begins, static_cast<long long>(at) - 2048) << damaged.result.output;
        // The epochs of the stream up to the damaged byte.
        const Conversion head = run(e, "head", Bytes(e.t02.begin(), e.t02.begin() + static_cast<long>(at)));
        const std::map<double, Bytes> held = epochs_of(head.dat, row.type);
        ASSERT_FALSE(held.empty()) << head.result.output;
        expect_recorded_epochs_only(epochs_of(clean.dat, row.type), epochs_of(damaged.dat, row.type),
                                    held.rbegin()->first, kKeyIntervalMs);
        if (row.type != 27) continue;
        RinexSeconds badObs, heldObs;
        const RunResult converted = t0xconvert_on(e.dir, "bad.t01", bad, &badObs);
        EXPECT_EQ(converted.status, 2) << converted.output;
        const long long said = damage_byte(converted.output);
        EXPECT_LE(said, static_cast<long long>(at)) << converted.output;
        EXPECT_GT(said, static_cast<long long>(at) - 2048) << converted.output;
        t0xconvert_on(e.dir, "head.t01", Bytes(e.t02.begin(), e.t02.begin() + static_cast<long>(at)), &heldObs);
        ASSERT_FALSE(heldObs.empty());
        expect_recorded_epochs_only(cleanObs, badObs, heldObs.rbegin()->first, kKeyIntervalMs / 1000);
    }
}

// The shipped sample as a record stream: damage that cost a compact record 29
// left the next one's byte sum as it was (two bytes off by +d and -d): it
// waits for its key record and is not written rebuilt from the wrong one.
// Damage in the first bytes hides the first record: t0xconvert converts the
// rest and says so, as it does when damage leaves it no epoch to write.
TEST_F(DamagedPackets, SampleRecordStreamWritesNoValueOfALostRecord)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("sample.t02"), sample_t02()));
    ASSERT_EQ(run_gavrel17({"-d", "-g", dir.file("sample.t02"), dir.file("sample")}).status, 0);
    ASSERT_EQ(run_program(DATENCODE_EXE, {"-m", "0", dir.file("sample.tgd"), dir.file("s.t01")}).status, 0);
    const Bytes t01 = read_file(dir.file("s.t01"));
    auto tgd = [&](const std::string& name, const Bytes& stream, RunResult* r) {
        EXPECT_TRUE(write_file(dir.file(name + ".t01"), stream));
        *r = run_gavrel17({"-d", "-g", dir.file(name + ".t01"), dir.file(name)});
        return file_exists(dir.file(name + ".tgd")) ? read_file(dir.file(name + ".tgd")) : Bytes{};
    };
    RunResult r;
    const Bytes clean = tgd("clean", t01, &r);
    ASSERT_EQ(r.status, 0) << r.output;
    RinexSeconds cleanObs;
    ASSERT_EQ(t0xconvert_on(dir, "clean.t01", t01, &cleanObs).status, 0);
    struct Row {
        size_t at;
        uint8_t flip;
        long long begins;  // where the damage is said to begin
    };
    const Row rows[] = {
        {3932, 0x01, 3875},  // inside a record 27, whose loss takes the record 29 behind it
        {0, 0xFF, 0},        // the first record
        {234, 0xFF, -1},     // the record 27 of the first epoch, the only full one: no epoch left
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("damage at byte " + std::to_string(row.at));
        Bytes bad = t01;
        bad[row.at] ^= row.flip;
        const Bytes dat = tgd("bad", bad, &r);
        EXPECT_EQ(r.status, 29) << r.output;
        if (row.begins >= 0) {
            EXPECT_EQ(damage_byte(r.output), row.begins) << r.output;
        }
        for (uint8_t type : {27, 29}) {
            const std::map<double, Bytes> want = epochs_of(clean, type), got = epochs_of(dat, type);
            for (const auto& [t, epoch] : got) {
                const auto it = want.find(t);
                EXPECT_TRUE(it != want.end() && it->second == epoch) << "record " << int(type) << " at " << t;
            }
        }
        RinexSeconds obs;
        const RunResult converted = t0xconvert_on(dir, "bad.t01", bad, &obs);
        EXPECT_EQ(converted.status, 2) << converted.output;
        EXPECT_NE(converted.output.find("damaged stream"), std::string::npos) << converted.output;
        if (row.begins >= 0) {
            EXPECT_EQ(damage_byte(converted.output), row.begins) << converted.output;
        }
        for (const auto& [t, epoch] : obs) {
            const auto it = cleanObs.find(t);
            EXPECT_TRUE(it != cleanObs.end() && it->second == epoch) << "epoch at " << t;
        }
    }
}

// t0xconvert -t 18 of record streams with one damaged byte: the re-packed
// stream carries only what the other outputs take. Read back, gavrel17 makes
// of it the DAT file it makes of the damaged stream, and t0xconvert -t 2 the
// same RINEX epochs; but where a record other than a record 27 was lost, the
// re-pack waits for every family's key record as gavrel17 does, and keeps no
// epoch the damaged stream does not give. The run exits 2 and says what it
// skipped.
TEST_F(DamagedPackets, RepackedRecordStreamsHoldWhatTheOtherOutputsKeep)
{
    TempDir dir, back;
    ASSERT_TRUE(write_file(dir.file("sample.t02"), sample_t02()));
    ASSERT_EQ(run_gavrel17({"-d", "-g", dir.file("sample.t02"), dir.file("sample")}).status, 0);
    ASSERT_EQ(run_program(DATENCODE_EXE, {"-m", "0", dir.file("sample.tgd"), dir.file("s.t01")}).status, 0);
    const Bytes sample = read_file(dir.file("s.t01"));
    std::vector<Bytes> frames{t00_opening_record(), rec30_identity()};
    for (Bytes& f : every_compact_type(21, true)) frames.push_back(std::move(f));
    const Bytes every = huffman_code(concat(frames), true);
    struct Row {
        const char* what;
        const Bytes* stream;
        size_t at;
        uint8_t flip;
        long long begins;  // where the damage is said to begin
        bool sameRinex;    // the damaged record was a record 27
    };
    const Row rows[] = {
        {"a record 27 of the sample", &sample, 3932, 0x01, 3875, true},
        {"a compact record 29 of the sample, which only its sum shows damaged", &sample, 2022, 0x80, 2013, false},
        {"a stream of every compact type", &every, 15612, 0x80, 15481, true},
    };
    // gavrel17 -d -g of `stream` as x.t01 in `in`: its DAT file.
    auto dat_of = [](const TempDir& in, const Bytes& stream) {
        EXPECT_TRUE(write_file(in.file("x.t01"), stream));
        std::remove(in.file("x.tgd").c_str());
        run_gavrel17({"-d", "-g", in.file("x.t01"), in.file("x")});
        return file_exists(in.file("x.tgd")) ? read_file(in.file("x.tgd")) : Bytes{};
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes bad = *row.stream;
        bad[row.at] ^= row.flip;
        ASSERT_TRUE(write_file(dir.file("bad.t01"), bad));
        const RunResult r = run_program(T0XCONVERT_EXE, {"-t", "18", dir.file("bad.t01"), dir.file("bad.t02")});
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("damaged stream: a record that does not rebuild whole was skipped"), std::string::npos)
            << r.output;
        EXPECT_EQ(damage_byte(r.output), row.begins) << r.output;
        EXPECT_GT(skipped_deltas(r.output), 0u) << r.output;
        const Bytes repacked = read_file(dir.file("bad.t02"));

        const Bytes want = dat_of(dir, bad), got = dat_of(back, repacked);
        EXPECT_GT(want.size(), 1000u);
        EXPECT_TRUE(got == want) << "the DAT file of the re-packed stream differs";

        RinexSeconds damaged, readBack;
        t0xconvert_on(dir, "x.t01", bad, &damaged);
        t0xconvert_on(back, "x.t01", repacked, &readBack);
        ASSERT_FALSE(readBack.empty());
        if (row.sameRinex) {
            EXPECT_TRUE(readBack == damaged) << "the RINEX epochs of the re-packed stream differ";
            continue;
        }
        EXPECT_LT(readBack.size(), damaged.size());
        for (const auto& [t, epoch] : readBack) {
            const auto it = damaged.find(t);
            EXPECT_TRUE(it != damaged.end() && it->second == epoch) << "epoch at " << t;
        }
    }
}

}  // namespace

namespace {

using namespace g17test;

// The stream with the kind byte of the packet at `at` zeroed: a header packet
// to a reader that believes any head.
Bytes kind_zeroed(Bytes s, size_t at)
{
    s[at] = 0;
    return s;
}

// The stream with `junk` inserted behind the data packet at `index`.
Bytes junk_after(const Bytes& s, size_t index, const Bytes& junk)
{
    Bytes out = through_packet(s, index);
    const size_t at = out.size();
    out.insert(out.end(), junk.begin(), junk.end());
    out.insert(out.end(), s.begin() + static_cast<long>(at), s.end());
    return out;
}

// Sixteen bytes that pass for the head of a packet of the kind (zlib or
// packed) whose length, 4,096 bytes, swallows the packet behind it.
Bytes swallowing_head(uint8_t kind)
{
    Bytes b = {kind, 0x00, 0x10, 0x00};
    if (kind == PACKET_ZLIB)
        b.insert(b.end(), gZipSyncPattern, gZipSyncPattern + 6);
    else
        b.insert(b.end(), {'B', 'Z', 'h', '9'});
    b.resize(16, 0x31);
    return b;
}

std::string skipped_bytes_line(size_t n)
{
    return std::to_string(n) + (n == 1 ? " byte" : " bytes") + " skipped in search of the next packet";
}

size_t packet_size(const Bytes& s, size_t at) { return 4 + (size_t{s[at + 1]} << 16 | size_t{s[at + 2]} << 8 | s[at + 3]); }

// Damaged packet heads between the packets of an hour of records 27, packed
// and in zlib packets: a kind byte zeroed (read as a header packet before),
// one junk byte (read as the head of a packet longer than the file) and
// sixteen that pass for a head whose length swallows the next packet. Each
// costs only what it touches, and in a packed stream the delta records until
// their next key record; the line counts the bytes passed over.
TEST_F(DamagedPackets, DamagedHeadsCostOnlyTheirOwnPacket)
{
    Encoded e;
    encode(e, record27_source(3600), {"-d", "-g"}, "5");
    RunResult r = run_program(DATENCODE_EXE, {"-m", "3", e.dir.file("plain.dat"), e.dir.file("zlib.t02")});
    ASSERT_EQ(r.status, 0) << r.output;
    const Bytes& packed = e.t02;
    const Bytes zlib = read_file(e.dir.file("zlib.t02"));
    const std::vector<std::string> options = {"-d", "-g"};
    const Conversion cleanPacked = gavrel17_on(e.dir, "cleanPacked", packed, options);
    const Conversion cleanZlib = gavrel17_on(e.dir, "cleanZlib", zlib, options);
    ASSERT_EQ(cleanPacked.result.status, 0) << cleanPacked.result.output;
    ASSERT_EQ(cleanZlib.result.status, 0) << cleanZlib.result.output;
    // The time of the last epoch of the stream up to a data packet.
    std::map<std::pair<const Bytes*, size_t>, double> heldUntil;
    auto last_held = [&](const Bytes& stream, size_t index) {
        auto [it, added] = heldUntil.try_emplace({&stream, index}, 0.0);
        if (added) {
            const Conversion head = gavrel17_on(e.dir, "head", through_packet(stream, index), options);
            const std::map<double, Bytes> held = epochs_of(head.dat, 27);
            EXPECT_FALSE(held.empty()) << head.result.output;
            it->second = held.empty() ? 0 : held.rbegin()->first;
        }
        return it->second;
    };
    const size_t third = data_packets(packed)[2];

    struct Row {
        const char* what;
        const Bytes* stream;
        Bytes damaged;
        size_t lastHeld;  // index of the last data packet whose epochs the damage may cost
        size_t skipped;
    };
    const Row rows[] = {
        {"packed, the third packet's kind byte zeroed", &packed, kind_zeroed(packed, third), 2,
         packet_size(packed, third)},
        {"packed, one junk byte after the fifth packet", &packed, junk_after(packed, 4, {PACKET_ZLIB}), 4, 1},
        {"packed, sixteen junk bytes", &packed, junk_after(packed, 4, swallowing_head(PACKET_BZIP2_PACKED)), 4, 16},
        {"zlib, one junk byte after the fifth packet", &zlib, junk_after(zlib, 4, {PACKET_BZIP2_PACKED}), 4, 1},
        {"zlib, sixteen junk bytes", &zlib, junk_after(zlib, 4, swallowing_head(PACKET_ZLIB)), 4, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const bool isPacked = row.stream == &packed;
        const Conversion bad = gavrel17_on(e.dir, "bad", row.damaged, options);
        EXPECT_EQ(bad.result.status, 29) << bad.result.output;
        EXPECT_NE(bad.result.output.find(skipped_bytes_line(row.skipped)), std::string::npos) << bad.result.output;
        // Records in zlib packets carry their sums: the search may cost none.
        expect_recorded_epochs_only(epochs_of((isPacked ? cleanPacked : cleanZlib).dat, 27), epochs_of(bad.dat, 27),
                                    last_held(*row.stream, row.lastHeld), kKeyIntervalMs, isPacked);
    }
}

// The shipped sample (a minute of compact records 27 in packed packets,
// written by gavrel17 -d as records 17) with the kind byte of its sixth data
// packet, at byte 3,552, zeroed, and with junk behind its fifth, through both
// programs: every epoch written is the recorded one, and the line names the
// damage. (The sample is shorter than the key interval: every epoch behind
// the damage may wait for the next key record.)
TEST_F(DamagedPackets, DamagedHeadsInTheSample)
{
    TempDir dir;
    const Bytes sample = sample_t02();
    const std::vector<size_t> packets = data_packets(sample);
    ASSERT_GT(packets.size(), 6u);
    const size_t sixth = packets[5];
    struct Row {
        const char* what;
        Bytes damaged;
        size_t skipped;
        int64_t damageAt;  // where the first loss lies
    };
    const Row rows[] = {
        {"kind byte zeroed", kind_zeroed(sample, sixth), packet_size(sample, sixth), static_cast<int64_t>(sixth)},
        {"one junk byte", junk_after(sample, 4, {PACKET_ZLIB}), 1, static_cast<int64_t>(sixth)},
        {"sixteen junk bytes", junk_after(sample, 4, swallowing_head(PACKET_BZIP2_PACKED)), 16,
         static_cast<int64_t>(sixth)},
    };
    const Conversion clean = gavrel17_on(dir, "clean", sample, {"-d"});
    ASSERT_EQ(clean.result.status, 0) << clean.result.output;
    const std::map<double, Bytes> cleanEpochs = epochs_of(clean.dat, 17);
    ASSERT_FALSE(cleanEpochs.empty());
    RinexSeconds cleanObs;
    ASSERT_EQ(t0xconvert_on(dir, "clean.t02", sample, &cleanObs).status, 0);
    ASSERT_FALSE(cleanObs.empty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string damage = "after damage at byte " + std::to_string(row.damageAt) + " until the next full record";
        const Conversion bad = gavrel17_on(dir, "bad", row.damaged, {"-d"});
        EXPECT_EQ(bad.result.status, 29) << bad.result.output;
        EXPECT_NE(bad.result.output.find(skipped_bytes_line(row.skipped)), std::string::npos) << bad.result.output;
        EXPECT_NE(bad.result.output.find(damage), std::string::npos) << bad.result.output;
        expect_recorded_epochs_only(cleanEpochs, epochs_of(bad.dat, 17), cleanEpochs.rbegin()->first, 0);

        RinexSeconds badObs;
        const RunResult b = t0xconvert_on(dir, "bad.t02", row.damaged, &badObs);
        EXPECT_EQ(b.status, 2) << b.output;
        EXPECT_NE(b.output.find(skipped_bytes_line(row.skipped)), std::string::npos) << b.output;
        EXPECT_NE(b.output.find(damage), std::string::npos) << b.output;
        expect_recorded_epochs_only(cleanObs, badObs, cleanObs.rbegin()->first, 0);
    }
}

}  // namespace

namespace {

using namespace g17test;

// t0xconvert -t TYPE of `stream` written as dir/name; OUT's bytes (none when
// it wrote no file).
RunResult t0xconvert_type(const TempDir& dir, const std::string& name, const Bytes& stream, const char* type,
                          Bytes* out)
{
    EXPECT_TRUE(write_file(dir.file(name), stream));
    RunResult r = run_program(T0XCONVERT_EXE, {"-T", "0", "-t", type, dir.file(name), dir.file(name + ".out")});
    out->clear();
    if (file_exists(dir.file(name + ".out"))) *out = read_file(dir.file(name + ".out"));
    return r;
}

// A packet stream whose opening is damaged is read from its first packet,
// with the bytes skipped in the line: a stream that begins with key records
// loses nothing. The sample's first records are delta records; behind a
// damaged header packet they wait for their keys, as behind any damage. The
// sample behind a stray byte re-packs into the sample's own records (it is
// no record stream, whatever Huffman-decoding its bzip2 bytes may give).
TEST_F(DamagedPackets, T0xconvertReadsAStreamWhoseOpeningIsDamaged)
{
    Encoded e;
    encode(e, record27_source(200), {"-d", "-g"}, "5");
    TempDir dir;
    const Bytes sample = sample_t02();
    auto damaged_header = [](Bytes s, bool zero) {
        if (zero)
            std::fill(s.begin(), s.begin() + 17, 0);
        else
            s[5] ^= 0x10;  // a sync byte
        return s;
    };
    const std::vector<size_t> firstPackets = data_packets(sample);
    Bytes frontZeroed = sample;
    std::fill(frontZeroed.begin(), frontZeroed.begin() + static_cast<long>(firstPackets[0] + 4), 0);
    const struct {
        const char* what;
        Bytes stream, clean;
        size_t skipped;
        bool deltasWait;
    } rows[] = {
        {"a junk byte before the header packet", concat({Bytes{'X'}, e.t02}), e.t02, 1, false},
        {"a damaged sync byte in the header packet", damaged_header(e.t02, false), e.t02, 17, false},
        {"a zeroed header packet", damaged_header(e.t02, true), e.t02, 17, false},
        {"the sample behind a junk byte", concat({Bytes{'X'}, sample}), sample, 1, false},
        // The damage took the header packet alone: nothing waits, as in gavrel17.
        {"the sample's header packet zeroed", damaged_header(sample, true), sample, 17, false},
        // It reached the first data packet: its deltas wait for a full record.
        {"the sample's header and first packet head zeroed", frontZeroed, sample, firstPackets[1], true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RinexSeconds clean, bad;
        ASSERT_EQ(t0xconvert_on(dir, "clean.t02", row.clean, &clean).status, 0);
        const RunResult r = t0xconvert_on(dir, "bad.t02", row.stream, &bad);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("damaged stream: bytes were skipped up to the next packet head (from byte 0); " +
                                skipped_bytes_line(row.skipped)),
                  std::string::npos)
            << r.output;
        if (row.deltasWait) {
            EXPECT_GT(skipped_deltas(r.output), 0u) << r.output;
            for (const auto& [t, epoch] : bad) EXPECT_TRUE(clean.count(t) && clean.at(t) == epoch) << t;
        } else {
            EXPECT_TRUE(bad == clean);
        }
    }

    Bytes cleanRepack, leadRepack;
    ASSERT_EQ(t0xconvert_type(dir, "clean.t02", sample, "18", &cleanRepack).status, 0);
    const RunResult r = t0xconvert_type(dir, "lead.t02", concat({Bytes{'X'}, sample}), "18", &leadRepack);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(skipped_bytes_line(1)), std::string::npos) << r.output;
    EXPECT_EQ(stream_records(leadRepack), stream_records(cleanRepack));
}

// The sample cut one, two and a hundred bytes into its last packet, and with
// one stray byte behind it: exit 2 with the cut in the line, and the epochs
// of every packet before it.
TEST_F(DamagedPackets, T0xconvertReportsACutFromTheFirstStrayByte)
{
    TempDir dir;
    const Bytes sample = sample_t02();
    const std::vector<size_t> packets = data_packets(sample);
    const size_t last = packets.back();
    ASSERT_GT(sample.size() - last, 100u);
    RinexSeconds clean, beforeLast;
    ASSERT_EQ(t0xconvert_on(dir, "clean.t02", sample, &clean).status, 0);
    ASSERT_EQ(t0xconvert_on(dir, "before.t02", through_packet(sample, packets.size() - 2), &beforeLast).status, 0);
    ASSERT_LT(beforeLast.size(), clean.size());
    auto head = [&](size_t n) { return Bytes(sample.begin(), sample.begin() + static_cast<long>(n)); };
    const struct {
        const char* what;
        Bytes stream;
        const RinexSeconds* epochs;
    } rows[] = {
        {"one byte into the last packet", head(last + 1), &beforeLast},
        {"two bytes into it", head(last + 2), &beforeLast},
        {"a hundred bytes into it", head(last + 100), &beforeLast},
        {"one stray byte behind it", concat({sample, Bytes{0x00}}), &clean},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RinexSeconds got;
        const RunResult r = t0xconvert_on(dir, "cut.t02", row.stream, &got);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("input file ends inside a packet at byte " + std::to_string(row.stream.size())),
                  std::string::npos)
            << r.output;
        EXPECT_TRUE(got == *row.epochs);
    }
}

// The sample joined to itself as `cat` joins files: the second copy's
// positions are the first's, and the run is clean.
TEST_F(DamagedPackets, T0xconvertConvertsJoinedFilesAsEachAlone)
{
    TempDir dir;
    const Bytes sample = sample_t02();
    Bytes one, two;
    ASSERT_EQ(t0xconvert_type(dir, "one.t02", sample, "16", &one).status, 0);
    const RunResult r = t0xconvert_type(dir, "two.t02", concat({sample, sample}), "16", &two);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    const std::string text = text_of(one);
    const std::string body = text.substr(text.find('\n') + 1);  // without the header line
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(text_of(two), text + body);
}

// A packet of a kind the interface does not read, in the sample: the line
// names the skipped packets and the delta records that waited behind them.
TEST_F(DamagedPackets, T0xconvertCountsTheDeltaRecordsBehindAnUnreadPacket)
{
    TempDir dir;
    Bytes sample = sample_t02();
    const size_t sixth = data_packets(sample)[5];
    sample[sixth] = PACKET_BZIP2;
    RinexSeconds got;
    const RunResult r = t0xconvert_on(dir, "kind1.t02", sample, &got);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("packet kind 1: this interface reads kind-5 packets only; those packets were skipped; "),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(" delta records skipped after damage at byte " + std::to_string(sixth)), std::string::npos)
        << r.output;
    EXPECT_GT(skipped_deltas(r.output), 0u);
}

}  // namespace
