// Sources cut short: every fixture is cut at offsets inside its header
// blocks, records and packets. A cut run writes the outputs that the same
// source ending at the last whole record (or block, or packet) before the cut
// gives, names the cut with its byte offset, and ends with 29.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/r00_build.h"
#include "common/t0x_build.h"
#include "common/t0x_samples.h"
#include "common/test_util.h"
#include "t01/huffman.h"

namespace {

using namespace g17test;

struct Outputs {
    RunResult run;
    Bytes dat, eph;
};

Outputs convert(const Bytes& source, const std::string& ext)
{
    TempDir dir;
    EXPECT_TRUE(write_file(dir.file("s" + ext), source));
    Outputs o;
    o.run = run_gavrel17({"-dev", dir.file("s" + ext)}, "", 60);
    for (const char* dat : {"s.dat", "s.tgd"})
        if (file_exists(dir.file(dat))) o.dat = read_file(dir.file(dat));
    o.eph = read_file(dir.file("s.eph"));
    return o;
}

Bytes prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

// `source` cut at each offset against `clean`, the source ending at the last
// whole unit before those cuts. A T02 stream of its header packet alone
// holds no record, cut or not: such runs end with 18 and write nothing.
void expect_cuts(const Bytes& source, const std::vector<size_t>& offsets, const Bytes& clean, const std::string& ext,
                 const char* unit, int clean_status = 0)
{
    const Outputs ref = convert(clean, ext);
    ASSERT_EQ(ref.run.status, clean_status) << ref.run.output;
    for (size_t at : offsets) {
        SCOPED_TRACE(ext + " cut at " + std::to_string(at));
        ASSERT_LT(at, source.size());
        const Outputs cut = convert(prefix(source, at), ext);
        EXPECT_EQ(cut.run.status, clean_status ? clean_status : 29) << cut.run.output;
        const std::string line = std::string("Input file ends inside a ") + unit + " at byte " + std::to_string(at);
        EXPECT_NE(cut.run.output.find(line), std::string::npos) << cut.run.output;
        EXPECT_EQ(cut.dat, ref.dat);
        EXPECT_EQ(cut.eph, ref.eph);
    }
}

std::vector<Bytes> first(const std::vector<Bytes>& frames, size_t n)
{
    return std::vector<Bytes>(frames.begin(), frames.begin() + static_cast<long>(std::min(n, frames.size())));
}

TEST(CutSource, R00CutInItsHeaderBlocksOrRecords)
{
    const Bytes full = sample_r00();
    // Too short for the ident block and receiver header: a bad header.
    for (size_t at : {0u, 10u, 30u}) {
        const Outputs cut = convert(prefix(full, at), ".r00");
        EXPECT_EQ(cut.run.status, 18) << at << " bytes\n" << cut.run.output;
        EXPECT_TRUE(cut.dat.empty() && cut.eph.empty()) << at;
    }
    // Inside an ephemeris block and inside the ionosphere block: the blocks
    // before the cut are kept, the cut one and those after it are zeros.
    std::vector<R00EphBlock> eph = sample_eph_blocks();
    const std::vector<R00EphBlock> three(eph.begin(), eph.begin() + 3);
    expect_cuts(full, {39 + 3 * 333 + 100}, r00_file({}, three, {}, {}), ".r00", "header block");
    expect_cuts(full, {39 + 32 * 333 + 50}, r00_file({}, eph, {}, {}), ".r00", "header block");
    // Inside a record: at its second and third byte, its middle and its last byte.
    const std::vector<Bytes> records = sample_records();
    size_t boundary = R00_RECORDS_OFFSET;
    for (size_t k = 0; k < records.size(); ++k) {
        const size_t len = records[k].size();
        if (k == 0 || k == 6 || k + 1 == records.size())
            expect_cuts(full, {boundary + 1, boundary + 2, boundary + len / 2, boundary + len - 1}, prefix(full, boundary),
                        ".r00", "record");
        boundary += len;
    }
    EXPECT_EQ(boundary, full.size());
    // A last EOT byte after the records is no cut.
    Bytes with_eot = full;
    with_eot.push_back(0x04);
    const Outputs eot = convert(with_eot, ".r00");
    EXPECT_EQ(eot.run.status, 0) << eot.run.output;
    EXPECT_EQ(eot.dat, convert(full, ".r00").dat);
}

class CutT0x : public ::testing::Test {
protected:
    static void SetUpTestSuite() { HuffmanInit(); }
    static void TearDownTestSuite() { HuffmanClose(); }
};

TEST_F(CutT0x, PlainStreamCutInARecord)
{
    const std::vector<Bytes> frames = clean_t0x_records(3);
    const Bytes full = concat(frames);
    size_t boundary = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        const size_t len = frames[k].size();
        if (k == 1 || k == 4 || k + 1 == frames.size())  // the opening record identifies the stream
            expect_cuts(full, {boundary + 1, boundary + len / 2, boundary + len - 1}, prefix(full, boundary), ".t00",
                        "record");
        boundary += len;
    }
}

TEST_F(CutT0x, HuffmanStreamCutInARecord)
{
    const std::vector<Bytes> frames = clean_t0x_records(3);
    const Bytes full = huffman_code(concat(frames), false);
    for (size_t k : {2ul, 5ul, frames.size() - 1}) {
        const Bytes before = huffman_code(concat(first(frames, k)), false);
        const Bytes through = huffman_code(concat(first(frames, k + 1)), false);
        // Halfway through the record's coded bytes: well past its first symbol.
        expect_cuts(full, {(before.size() + through.size()) / 2}, before, ".t01", "record");
    }
}

TEST_F(CutT0x, PacketStreamCutInAPacket)
{
    const std::vector<Bytes> frames = clean_t0x_records(3);
    const size_t per = 4;
    for (uint8_t kind : {1, 3, 4}) {
        SCOPED_TRACE("packet kind " + std::to_string(kind));
        const Bytes full = t02_stream(kind, frames, per);
        expect_cuts(full, {12}, t02_stream(kind, {}, per), ".t02", "packet", 18);  // inside the header packet
        for (size_t j : {0ul, 2ul}) {
            const Bytes before = t02_stream(kind, first(frames, j * per), per);
            const Bytes through = t02_stream(kind, first(frames, (j + 1) * per), per);
            expect_cuts(full, {before.size() + 2, (before.size() + through.size()) / 2, through.size() - 1}, before,
                        ".t02", "packet", j == 0 ? 18 : 0);
        }
    }
}

}  // namespace
