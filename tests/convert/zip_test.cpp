// Zip archive writer: the records it writes, archives that other readers
// (unzip, Python's zipfile) take, what the 32-bit format cannot hold, and the
// KMZ image entries.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "common/test_util.h"
#include "convert/convert_buffer.h"
#include "convert/kml.h"
#include "convert/zip_archive.h"

namespace {

using namespace g17test;

// Little-endian number of n bytes, n from 1 to 4, read from its last byte down so that each shift
// makes room for a lower one: 50 4B 07 08 gives 0x08074B50. at() throws beyond the archive, so a
// truncated one fails the test rather than being read past its end.
uint32_t le(const Bytes& b, size_t at, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}

struct Entry {
    std::string name;
    Bytes data;
    // Seconds since 1980-01-06 00:00 with no leap seconds taken off; 0 is that midnight.
    uint32_t gpsSeconds;
};

// An archive as a caller builds one: each entry fed in pieces of `piece`
// bytes, every ready buffer handed on, then the central directory.
Bytes build_archive(const std::vector<Entry>& entries, size_t piece, std::vector<ZipRecord>* records = nullptr)
{
    auto zw = std::make_unique<ZipWriter>();
    std::vector<ZipRecord> recs(entries.size());
    // scratch holds one header, one descriptor or the whole directory at a time, so the directory,
    // 46 bytes and a name per entry plus 22, must fit in 4096.
    Bytes archive, scratch(4096);
    auto hand_on = [&](const uint8_t* p, size_t n) { archive.insert(archive.end(), p, p + n); };
    uint32_t offset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::snprintf(recs[i].name, sizeof recs[i].name, "%s", e.name.c_str());
        ConvertOut out(scratch.data(), scratch.size());
        EXPECT_EQ(initZipRecord(zw.get(), &recs[i], &out, &offset, e.gpsSeconds), Z_OK);
        hand_on(scratch.data(), out.length());
        for (size_t at = 0; at < e.data.size(); at += piece) {
            const uint32_t n = static_cast<uint32_t>(std::min(piece, e.data.size() - at));
            for (uint32_t left = n; left;) {  // what deflate did not take is fed again
                const uint32_t before = left;
                // left goes in as the bytes offered and comes back as those not taken, so n - left
                // is where to resume: with 3000 of 7001 left, the next call starts 4001 bytes into
                // the piece.
                EXPECT_EQ(zipData(zw.get(), &recs[i], e.data.data() + at + (n - left), &left), 0);
                hand_on(zw->buffer, zw->ready);
                // With no input taken and no output made, a further call would get no further, so
                // the loop ends instead of spinning.
                if (left == before && !zw->ready) break;  // (a full buffer may come before any input is taken)
            }
        }
        int r = 0;
        // 0 means that more output is to come, 1 that the stream is finished. The buffer is handed
        // on after either, as the last call can carry bytes too.
        while (r == 0) {
            r = flushZip(zw.get());
            hand_on(zw->buffer, zw->ready);
        }
        EXPECT_EQ(r, 1);
        // The descriptor reuses scratch from its start; without the rewind, length() would still
        // count the local header and the archive would get it twice.
        out.rewind(0);
        EXPECT_EQ(closeZipRecord(zw.get(), &recs[i], &out), 16u);
        hand_on(scratch.data(), out.length());
    }
    ConvertOut dir(scratch.data(), scratch.size());
    // closeArchive is given no offsets: it adds up headerLength and compressedSize over the
    // records, so these must stand in the order in which the entries were written.
    EXPECT_GT(closeArchive(static_cast<uint16_t>(recs.size()), recs.data(), &dir), 0u);
    hand_on(scratch.data(), dir.length());
    if (records) *records = recs;
    return archive;
}

TEST(Zip, RecordsOfOneEntry)
{
    std::vector<ZipRecord> recs;
    const std::string text = "position position position";
    const Bytes archive = build_archive({{"a.txt", Bytes(text.begin(), text.end()), 0}}, 5, &recs);
    const ZipRecord& e = recs[0];
    const uint32_t c = e.compressedSize;
    EXPECT_EQ(e.uncompressedSize, text.size());
    EXPECT_EQ(e.crc, crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    // Counts the 16 descriptor bytes behind the data as well as the fixed part and the name, so
    // headerLength + compressedSize is all that the entry takes up in the archive.
    EXPECT_EQ(e.headerLength, 30u + 5 + 16);
    EXPECT_EQ(e.dosDate, 38);  // 1980-01-06
    EXPECT_EQ(e.dosTime, 0);
    ASSERT_EQ(archive.size(), 30 + 5 + c + 16 + 51 + 22);
    // Local header: version 20, sizes in the descriptor, deflate, no CRC or sizes yet.
    EXPECT_EQ(Bytes(archive.begin(), archive.begin() + 30),
              (Bytes{'P', 'K', 3, 4, 20, 0, 8, 0, 8, 0, 0, 0, 38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0}));
    const size_t desc = 35 + c;
    EXPECT_EQ(le(archive, desc, 4), 0x08074B50u);
    EXPECT_EQ(le(archive, desc + 4, 4), e.crc);
    EXPECT_EQ(le(archive, desc + 8, 4), c);
    EXPECT_EQ(le(archive, desc + 12, 4), text.size());
    const size_t dir = desc + 16;
    EXPECT_EQ(le(archive, dir, 4), 0x02014B50u);
    EXPECT_EQ(le(archive, dir + 4, 2), 0u);  // made by
    // Two 16-bit fields in one read: version 20 in the low half, flag 8 (sizes in the descriptor)
    // in the high half.
    EXPECT_EQ(le(archive, dir + 6, 4), 0x00080014u);
    EXPECT_EQ(le(archive, dir + 14, 2), 38u);
    EXPECT_EQ(le(archive, dir + 28, 2), 5u);
    EXPECT_EQ(le(archive, dir + 42, 4), 0u);  // the local header's offset
    const size_t end = dir + 51;
    EXPECT_EQ(Bytes(archive.begin() + static_cast<long>(end), archive.begin() + static_cast<long>(end) + 12),
              (Bytes{'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0}));
    EXPECT_EQ(le(archive, end + 12, 4), 51u);
    EXPECT_EQ(le(archive, end + 16, 4), 30 + 5 + c + 16);
    EXPECT_EQ(le(archive, end + 20, 2), 0u);
    uint8_t buf[80];
    ConvertOut again(buf, sizeof buf);
    // The directory depends on the records alone, so it can be built again without the writer: 46
    // + 5 + 22 = 73.
    EXPECT_EQ(closeArchive(1, &e, &again), 73u);
}

TEST(Zip, ArchivesThatOtherReadersTake)
{
    std::mt19937 rng(7);
    Bytes random(100000), text;
    for (uint8_t& b : random) b = static_cast<uint8_t>(rng());
    for (int i = 0; i < 20000; ++i) {
        // 7919 shares no factor with 100000, so the 20000 numbers all differ while the tags around
        // them repeat.
        const std::string line = "<coord>" + std::to_string(i * 7919 % 100000) + "</coord>\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    const std::vector<Entry> entries = {
        {"empty.txt", {}, 0},
        {"random.bin", random, 1330560100},  // 2022-03-06 00:01:40
        {"dir/text.kml", text, 1330560101},  // the odd second reads as the even one before it
        {std::string(ZIP_NAME_MAX - 4, 'n') + ".png", Bytes(5, 'x'), 0},
    };
    TempDir dir;
    const std::string path = dir.file("a.zip");
    ASSERT_TRUE(write_file(path, build_archive(entries, 7001)));

    RunResult r = run_program("unzip", {"-t", path});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("No errors detected"), std::string::npos) << r.output;
    // testzip() returns None when each entry's CRC matches. The listing shows how sizes and DOS
    // times read back from the directory, and the extracted files are compared with the input
    // below.
    r = run_program("/usr/bin/python3", {"-c",
                                        "import sys, zipfile\n"
                                        "z = zipfile.ZipFile(sys.argv[1])\n"
                                        "assert z.testzip() is None\n"
                                        "for i in z.infolist():\n"
                                        "    print(i.filename, i.file_size, '%d-%d-%d %d:%d:%d' % i.date_time)\n"
                                        "z.extractall(sys.argv[2])\n",
                                        path, dir.file("x")});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "empty.txt 0 1980-1-6 0:0:0\nrandom.bin 100000 2022-3-6 0:1:40\ndir/text.kml " +
                            std::to_string(text.size()) + " 2022-3-6 0:1:40\n" + entries[3].name +
                            " 5 1980-1-6 0:0:0\n");
    for (const Entry& e : entries) EXPECT_EQ(read_file(dir.file("x/" + e.name)), e.data) << e.name;
}

TEST(Zip, RefusesWhatTheFormatCannotHold)
{
    auto zw = std::make_unique<ZipWriter>();
    uint8_t buf[256];
    ConvertOut out(buf, sizeof buf);
    uint32_t offset = 0;

    ZipRecord e{};
    std::memset(e.name, 'n', sizeof e.name);  // no NUL within 65 bytes
    EXPECT_EQ(initZipRecord(zw.get(), &e, &out, &offset, 0), ZIP_REFUSED);
    std::snprintf(e.name, sizeof e.name, "doc.kml");
    // 16 bytes are left below 4 GiB, but the header takes 30 and 7 for the name.
    offset = 0xFFFFFFF0u;  // the header would pass 4 GiB
    EXPECT_EQ(initZipRecord(zw.get(), &e, &out, &offset, 0), ZIP_REFUSED);
    EXPECT_EQ(out.length(), 0u);
    uint8_t tiny[20];
    ConvertOut small(tiny, sizeof tiny);
    offset = 0;
    EXPECT_EQ(initZipRecord(zw.get(), &e, &small, &offset, 0), ZIP_REFUSED);
    EXPECT_EQ(small.length(), 0u);
    EXPECT_EQ(offset, 0u);

    // An entry may not reach 4 GiB, compressed or not.
    ASSERT_EQ(initZipRecord(zw.get(), &e, &out, &offset, 0), Z_OK);
    const uint8_t data[100] = {};
    uint32_t left = sizeof data;
    // zlib's own counter is set by hand to save feeding 4 GiB: 100 more bytes would pass
    // 0xFFFFFFFF by 50.
    zw->stream.total_in = 0xFFFFFFFFu - 50;
    EXPECT_EQ(zipData(zw.get(), &e, data, &left), ZIP_REFUSED);
    EXPECT_EQ(left, sizeof data);
    // With the counter put back the same 100 bytes go through, so the refusal has taken none of
    // them and left the entry open.
    zw->stream.total_in = 0;
    EXPECT_EQ(zipData(zw.get(), &e, data, &left), 0);
    EXPECT_EQ(left, 0u);
    while (flushZip(zw.get()) == 0) {
    }
    zw->stream.total_out = 0xFFFFFFFFu;
    EXPECT_EQ(closeZipRecord(zw.get(), &e, &out), 0u);

    // A directory whose offsets would pass 4 GiB, too many entries, or no room.
    ZipRecord big[3] = {};
    // Records with sizes of 1.5 GiB and no data behind them: two end at 0xC0000000 + 100, below 4
    // GiB, three beyond 0x120000000.
    for (ZipRecord& r : big) {
        std::snprintf(r.name, sizeof r.name, "part");
        r.headerLength = 50;
        r.compressedSize = 0x60000000;
    }
    out.rewind(0);
    EXPECT_EQ(closeArchive(2, big, &out), 2 * (46 + 4) + 22u);
    out.rewind(0);
    EXPECT_EQ(closeArchive(3, big, &out), 0u);
    // The second entry still starts below 4 GiB, at 0xC0000000 + 50; its 0x60000000 bytes are what
    // push the directory past the limit.
    big[0].compressedSize = 0xC0000000;
    EXPECT_EQ(closeArchive(2, big, &out), 0u);  // the directory itself would begin beyond 4 GiB
    std::vector<ZipRecord> many(65535);
    for (ZipRecord& r : many) std::snprintf(r.name, sizeof r.name, "x");
    // Room for all 65535 directory headers of 46 + 1 bytes, so the refusal below comes from the
    // count and not from a lack of space.
    std::vector<uint8_t> roomy(65535 * 47 + 22);
    ConvertOut wide(roomy.data(), roomy.size());
    EXPECT_EQ(closeArchive(65535, many.data(), &wide), 0u);  // 0xFFFF entries announce ZIP64
    EXPECT_EQ(closeArchive(65534, many.data(), &wide), 65534 * 47 + 22u);
    ConvertOut shortDir(buf, 60);
    EXPECT_EQ(closeArchive(1, big, &shortDir), 0u);
    EXPECT_EQ(shortDir.length(), 0u);
}

TEST(Zip, DosTimeAndDate)
{
    uint16_t t = 1, d = 1;
    zip_dos_time(0, &t, &d);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(d, 38);
    zip_dos_time(1330560100 + 3600 * 13 + 59, &t, &d);  // 2022-03-06 13:02:39
    EXPECT_EQ(t, 13 * 2048 + 2 * 32 + 19);
    EXPECT_EQ(d, (2022 - 1980) * 512 + 3 * 32 + 6);
    zip_dos_time(0xFFFFFFFFu, &t, &d);  // 2116: the format stops at 2107
    // The year has 7 bits counted from 1980, so it is held at 127; 136 cut to 7 bits would read as
    // 8, the year 1988.
    EXPECT_EQ(d >> 9, 127);
}

// Every chunk of a PNG: its CRC, the image head, and image data that inflates
// to one filter byte and w RGBA pixels per row.
void expect_png(const Bytes& png, uint32_t width, uint32_t height)
{
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    auto be = [&](size_t at) {
        return uint32_t{png.at(at)} << 24 | png.at(at + 1) << 16 | png.at(at + 2) << 8 | png.at(at + 3);
    };
    Bytes idat;
    bool end = false;
    for (size_t at = 8; at < png.size() && !end;) {
        const uint32_t n = be(at);
        // 12 is the length, kind and CRC around the n data bytes. Checked first, so that a bad
        // length cannot lead the reads below out of the image.
        ASSERT_LE(at + 12 + n, png.size());
        const std::string kind(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8));
        // The CRC covers the kind and the data but not the length, hence n + 4 bytes from at + 4.
        EXPECT_EQ(be(at + 8 + n), crc32(0, png.data() + at + 4, n + 4)) << kind;
        if (kind == "IHDR") {
            EXPECT_EQ(be(at + 8), width);
            EXPECT_EQ(be(at + 12), height);
            EXPECT_EQ(png[at + 16], 8);  // bit depth
            EXPECT_EQ(png[at + 17], 6);  // RGBA
        } else if (kind == "IDAT") {
            const auto body = png.begin() + static_cast<long>(at + 8);
            // An image may be cut into several IDAT chunks at any byte; they form one zlib stream,
            // so they are joined before inflating.
            idat.insert(idat.end(), body, body + n);
        }
        end = kind == "IEND";
        at += 12 + n;
    }
    EXPECT_TRUE(end);
    // One byte more than expected: a single surplus byte then shows as a wrong size, and a larger
    // surplus makes uncompress fail.
    uLongf size = height * (1 + 4 * width) + 1;
    Bytes raw(size);
    ASSERT_EQ(uncompress(raw.data(), &size, idat.data(), idat.size()), Z_OK);
    EXPECT_EQ(size, height * (1 + 4 * width));
}

TEST(Kmz, ImageEntriesHoldPngImages)
{
    struct Row {
        uint32_t (*create)(ZipWriter*, ZipRecord*, ConvertOut*);
        const char* name;
        uint32_t width, height;
    } const rows[] = {{createKMZLogo, "legend.png", 149, 442}, {createKMZArrow, "Arrow.png", 46, 52}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto zw = std::make_unique<ZipWriter>();
        ZipRecord e{};
        Bytes buf(ZIP_WRITER_BUFFER + 1024);
        ConvertOut out(buf.data(), buf.size());
        const uint32_t n = row.create(zw.get(), &e, &out);
        ASSERT_EQ(n, out.length());
        EXPECT_STREQ(e.name, row.name);
        EXPECT_EQ(e.dosDate, 38);
        EXPECT_EQ(e.dosTime, 0);
        const size_t nameLength = std::strlen(row.name);
        ASSERT_EQ(n, e.headerLength + e.compressedSize);
        EXPECT_EQ(le(buf, 12, 2), 38u);
        // Raw-inflate the entry's data.
        z_stream s{};
        // Negative window bits select raw deflate, the form a zip entry holds, without zlib's
        // header and checksum.
        ASSERT_EQ(inflateInit2(&s, -15), Z_OK);
        Bytes png(e.uncompressedSize);
        s.next_in = buf.data() + 30 + nameLength;
        s.avail_in = e.compressedSize;
        s.next_out = png.data();
        s.avail_out = static_cast<uInt>(png.size());
        EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
        inflateEnd(&s);
        EXPECT_EQ(e.crc, crc32(0, png.data(), static_cast<uInt>(png.size())));
        expect_png(png, row.width, row.height);

        // No room for the whole entry: nothing of it.
        ConvertOut small(buf.data(), 100);
        // 100 bytes would hold the local header, 30 and a name of 9 or 10, but not the image, so
        // no header may be left behind either.
        EXPECT_EQ(row.create(zw.get(), &e, &small), 0u);
        EXPECT_EQ(small.length(), 0u);
    }
}

}  // namespace
