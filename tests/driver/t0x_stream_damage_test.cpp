// T02 streams as users meet them: files joined with cat, inputs cut inside
// their last packet, openings damaged, runs of false packet heads. Every
// record written equals the one the undamaged stream (or, joined, each file
// alone) gives, and a run whose output lacks anything ends with 29 and says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/compact_build.h"
#include "common/dat_walker.h"
#include "common/t0x_build.h"
#include "common/t0x_samples.h"
#include "common/test_util.h"
#include "t01/huffman.h"

namespace {

using namespace g17test;

struct Outcome {
    int status;
    std::string output;
    std::vector<DatRecord> records;
};

// gavrel17 -d -g on the sources (joined with '+' when several).
Outcome convert(const std::vector<Bytes>& sources, const std::vector<std::string>& options = {})
{
    TempDir dir;
    std::string names;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string name = dir.file("s" + std::to_string(i) + ".t02");
        EXPECT_TRUE(write_file(name, sources[i]));
        names += (names.empty() ? "" : "+") + name;
    }
    std::vector<std::string> args{"-d", "-g"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(names);
    args.push_back(dir.file("out.tgd"));
    const RunResult r = run_gavrel17(args, "", 120);
    Outcome run{r.status, r.output, {}};
    if (file_exists(dir.file("out.tgd"))) {
        const DatWalk w = walk_dat_file(dir.file("out.tgd"));
        EXPECT_TRUE(w.ok) << w.error;
        run.records = w.records;
    }
    return run;
}

// The records the stream gave: what follows the head of the DAT file (the
// message records and the ION/UTC placeholder that every file opens with).
std::vector<Bytes> data_of(const Outcome& run)
{
    std::vector<Bytes> out;
    size_t i = 0;
    while (i < run.records.size() && run.records[i].type == 5) ++i;
    if (i < run.records.size() && run.records[i].type == 15) ++i;
    for (; i < run.records.size(); ++i) out.push_back(run.records[i].bytes);
    return out;
}

// Equal record lists, or where the first difference lies.
::testing::AssertionResult same_records(const std::vector<Bytes>& got, const std::vector<Bytes>& want)
{
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "record " << i << " of " << want.size() << " differs (type "
                                                 << int(want[i][3]) << ")";
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " records for " << want.size();
    return ::testing::AssertionSuccess();
}

// `got` is `want` with at most `most` records left out, the others in order
// and unchanged.
::testing::AssertionResult kept_in_order(const std::vector<Bytes>& got, const std::vector<Bytes>& want, size_t most)
{
    size_t j = 0;
    for (size_t i = 0; i < got.size(); ++i, ++j) {
        while (j < want.size() && want[j] != got[i]) ++j;
        if (j == want.size()) return ::testing::AssertionFailure() << "record " << i << " was never recorded";
    }
    if (got.size() + most < want.size())
        return ::testing::AssertionFailure() << want.size() - got.size() << " of " << want.size() << " records lost";
    return ::testing::AssertionSuccess();
}

std::vector<Bytes> joined(std::vector<Bytes> a, const std::vector<Bytes>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes cat(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The opening record and the records of epochs [first, last) of the plain
// sample records (an epoch begins with its record 11), in compact form: one
// hour of a session after another is a file that starts with key records,
// whose previous epochs lie in the file before it.
std::vector<Bytes> session(int first, int last)
{
    const std::vector<Bytes> plain = plain_t0x_records(last);
    std::vector<Bytes> part{plain.front()};
    int epoch = -1;
    for (const Bytes& f : plain) {
        if (f[2] == 11) ++epoch;
        if (epoch >= first) part.push_back(f);
    }
    return compact_records(part);
}

class T0xStreamDamage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { HuffmanInit(); }
    static void TearDownTestSuite() { HuffmanClose(); }
};

// A header packet behind data starts a new stream: the second file's records
// are those it gives alone, not decoded against the first file's last
// epochs, and a clean join is no damage.
TEST_F(T0xStreamDamage, FilesJoinedWithCatConvertAsEachAlone)
{
    const Bytes first = t02_stream(1, session(0, 8), 7);
    const Bytes next = t02_stream(5, session(8, 16), 7);
    const Bytes same = t02_stream(2, session(0, 8), 5);
    struct Case {
        const char* what;
        Bytes a, b;
    };
    for (const Case& c : {Case{"two hours of a session", first, next}, Case{"one file twice", same, same}}) {
        SCOPED_TRACE(c.what);
        const Outcome a = convert({c.a}), b = convert({c.b});
        ASSERT_EQ(a.status, 0) << a.output;
        ASSERT_EQ(b.status, 0) << b.output;
        ASSERT_FALSE(data_of(b).empty());
        const Outcome both = convert({cat(c.a, c.b)});
        EXPECT_EQ(both.status, 0) << both.output;
        EXPECT_TRUE(same_records(data_of(both), joined(data_of(a), data_of(b))));
        // The same as naming the two files apart.
        const Outcome listed = convert({c.a, c.b});
        EXPECT_EQ(listed.status, 0) << listed.output;
        EXPECT_TRUE(same_records(data_of(both), data_of(listed)));
    }
}

// Runs of bytes that pass the head test, with lengths that run past the end
// of the input, between two packets: each is a loss searched once, however
// many there are, and every packet behind them converts.
TEST_F(T0xStreamDamage, FalseHeadsBetweenPacketsCostNothingBehindThem)
{
    // Records that no previous epoch predicts: the loss withholds none of them.
    std::vector<Bytes> records = clean_t0x_records(12);
    std::erase_if(records, [](const Bytes& f) { return f[2] == 17; });
    const size_t half = records.size() / 2;
    const Bytes before = t02_stream(1, std::vector<Bytes>(records.begin(), records.begin() + half), 6);
    const Bytes after = t02_stream(1, std::vector<Bytes>(records.begin() + half, records.end()), 6);
    const Bytes behind(after.begin() + 17, after.end());  // its data packets, without the header packet
    const Outcome clean = convert({cat(before, behind)});
    ASSERT_EQ(clean.status, 0) << clean.output;
    const Bytes head = raw_packet(1, 0x07FFF0, {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59});
    for (int heads : {1, 12, 20000}) {
        SCOPED_TRACE(std::to_string(heads) + " false heads");
        Bytes damaged = before;
        for (int k = 0; k < heads; ++k) damaged = cat(damaged, head);
        const Outcome run = convert({cat(damaged, behind)});
        EXPECT_EQ(run.status, 29) << run.output;
        EXPECT_NE(run.output.find(std::to_string(heads * head.size()) + " bytes skipped in search of the next packet"),
                  std::string::npos)
            << run.output;
        EXPECT_TRUE(same_records(data_of(run), data_of(clean)));
    }
}

// A stream whose opening is damaged is read from its first packet that
// decodes, forced to T02 or not: what was lost is the header packet alone,
// so every record converts, and the bytes skipped are said. A packet that
// decodes whole outweighs records a Huffman decoder finds in the same bytes.
TEST_F(T0xStreamDamage, DamagedOpeningIsReadFromTheFirstPacket)
{
    for (uint8_t kind : {1, 5}) {
        const Bytes stream = t02_stream(kind, session(0, 8), 7);
        const Outcome clean = convert({stream});
        ASSERT_EQ(clean.status, 0) << clean.output;
        Bytes sync = stream, zeroed = stream, kindByte = stream;
        sync[6] ^= 0x40;
        std::fill(zeroed.begin(), zeroed.begin() + 17, 0);
        kindByte[0] = 5;
        struct Case {
            const char* what;
            Bytes source;
            size_t skipped;
        };
        for (const Case& c : {Case{"junk byte in front", cat({'X'}, stream), 1}, Case{"damaged sync byte", sync, 17},
                              Case{"zeroed header packet", zeroed, 17}, Case{"damaged kind byte", kindByte, 17}}) {
            for (const char* forced : {"", "-tt02"}) {
                SCOPED_TRACE(std::string(c.what) + " " + forced + " kind " + std::to_string(kind));
                const Outcome run = convert({c.source}, forced[0] ? std::vector<std::string>{forced}
                                                                  : std::vector<std::string>{});
                EXPECT_EQ(run.status, 29) << run.output;
                const std::string words = std::to_string(c.skipped) + (c.skipped == 1 ? " byte" : " bytes") +
                                          " skipped in search of the next packet, damage begins at byte 0";
                EXPECT_NE(run.output.find(words), std::string::npos) << run.output;
                EXPECT_TRUE(same_records(data_of(run), data_of(clean)));
            }
        }
        // Damage that reaches into the first data packet loses it: the rest
        // converts once each codec has its key record again (every seventh
        // round of these).
        const Bytes longer = t02_stream(kind, every_compact_type(28, true), 7);
        Bytes deeper = longer;
        std::fill(deeper.begin(), deeper.begin() + 24, 0);
        const Outcome whole = convert({longer}), run = convert({deeper});
        EXPECT_EQ(run.status, 29) << run.output;
        EXPECT_NE(run.output.find("delta records skipped after damage at byte 0"), std::string::npos) << run.output;
        EXPECT_FALSE(data_of(run).empty());
        EXPECT_TRUE(kept_in_order(data_of(run), data_of(whole), data_of(whole).size() / 2));
    }
}

// An input that ends inside its last packet, from its first byte on, or
// with one stray byte behind the last packet, keeps the packets before and
// says where it ends.
TEST_F(T0xStreamDamage, InputEndingInsideAPacketIsSaid)
{
    const std::vector<Bytes> records = session(0, 8);
    const size_t per = 7, whole = (records.size() - 1) / per * per;  // frames in the packets before the last
    const Bytes stream = t02_stream(5, records, per);
    const Bytes before = t02_stream(5, std::vector<Bytes>(records.begin(), records.begin() + whole), per);
    ASSERT_LT(before.size() + 100, stream.size());
    const Outcome full = convert({stream}), kept = convert({before});
    ASSERT_EQ(full.status, 0) << full.output;
    ASSERT_EQ(kept.status, 0) << kept.output;
    struct Case {
        const char* what;
        Bytes source;
        const std::vector<Bytes> want;
    };
    const Case cases[] = {
        {"1 byte into the last packet", Bytes(stream.begin(), stream.begin() + before.size() + 1), data_of(kept)},
        {"2 bytes into it", Bytes(stream.begin(), stream.begin() + before.size() + 2), data_of(kept)},
        {"100 bytes into it", Bytes(stream.begin(), stream.begin() + before.size() + 100), data_of(kept)},
        {"1 byte behind it", cat(stream, {0x00}), data_of(full)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = convert({c.source});
        EXPECT_EQ(run.status, 29) << run.output;
        EXPECT_NE(run.output.find("input ends inside a packet at byte " + std::to_string(c.source.size())),
                  std::string::npos)
            << run.output;
        EXPECT_TRUE(same_records(data_of(run), c.want));
    }
}

// A packet of a kind whose content the reader cannot take (a kind-5 packet
// whose kind byte reads 1) is a loss: the delta records behind it wait for
// their keys, and the line counts them beside the packet.
TEST_F(T0xStreamDamage, LossLineCountsTheDeltaRecordsBehindAnUnreadablePacket)
{
    const std::vector<Bytes> records = session(0, 12);
    const size_t per = 7;
    const Bytes stream = t02_stream(5, records, per);
    const Bytes first = t02_stream(5, std::vector<Bytes>(records.begin(), records.begin() + per), per);
    Bytes damaged = stream;
    damaged[first.size()] = 1;  // the second data packet
    const Outcome clean = convert({stream}), run = convert({damaged});
    EXPECT_EQ(run.status, 29) << run.output;
    const size_t lost = data_of(clean).size() - data_of(run).size();
    ASSERT_GT(lost, per);
    const std::string words = std::to_string(lost - per) + " delta records skipped after damage at byte " +
                              std::to_string(first.size());
    EXPECT_NE(run.output.find(words), std::string::npos) << run.output;
    EXPECT_TRUE(kept_in_order(data_of(run), data_of(clean), lost));
}

}  // namespace
