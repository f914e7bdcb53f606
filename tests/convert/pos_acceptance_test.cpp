// The position, KML and KMZ outputs against readers this project did not
// write: xmllint takes every XML and KML document, unzip and Python's zipfile
// every KMZ and zip archive (the KML inside equal to the text the output
// function received), and Python's csv the diagnostics in 21 columns.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/test_util.h"
#include "convert/convert_fixture.h"
#include "convert/kml.h"
#include "convert/pos_fixture.h"
#include "t01/huffman.h"

namespace {

using namespace g17test;

// Runs the converted documents through outside programs and compares what those print with text
// built up in the test. Each test crosses the streams of streams() with output types, and two of
// them with the settings of variants(). It writes one file per combination into its own temporary
// directory, then starts each program once over the whole list, so the order of files must match
// the order of expected lines. convert_positions gives the plain document; KmzCaller plays the
// program that owns the zip archive and deflates the same document into it. HuffmanInit has to run
// before any stream is built.
class PosAcceptance : public ::testing::Test {
protected:
    static void SetUpTestSuite() { HuffmanInit(); }
    TempDir dir;
};

// Streams of 0, 1 and many epochs; the many cover every fix type (type 7 with
// each sub-kind, and types without a row), records 29 and 35, a week change,
// and a spot record.
std::vector<std::pair<std::string, std::vector<Bytes>>> streams()
{
    // Types 0 to 26 are handed out in turn by fix_run, so 40 epochs take 0 to 26 and then 0 to 12.
    std::vector<uint8_t> fixTypes;
    for (uint8_t t = 0; t <= 26; ++t) fixTypes.push_back(t);
    std::vector<FixSpec> many = fix_run(40, fixTypes);
    // The first nine epochs become type 7 with sub-kinds 0 to 8. Types 0 to 8 are not lost by
    // this: they come round again at epochs 27 to 35.
    for (size_t i = 0; i < 9; ++i) {
        many[i].fixType = 7;
        many[i].subKind = static_cast<uint8_t>(i);
    }
    // Only epoch 30 moves to the next week; epoch 31 is back in week 2200, so the times jump
    // forward and then back. Epoch 31 also has no satellites at all.
    many[30].week = 2201;
    many[30].towMs = 500;
    many[31].sats.clear();
    many[32].kind = 3;
    std::vector<Bytes> frames = compact_positions(many);
    const std::vector<Bytes> sub2 = sub2_pieces(fix_run(5, {4, 4, 5, 9}));
    // The five record 35 epochs go in among the records 29 and start again at 100 s. With the 40
    // others they make the 45 rows the diagnostics test expects.
    frames.insert(frames.begin() + 10, sub2.begin(), sub2.end());
    // The name fills all five bytes and holds an ampersand, which the XML and KML writers must
    // escape for xmllint to take the document.
    frames.push_back(spot_frame(100, "Base&", 35.5f));
    std::vector<Bytes> withLeap = frames;
    // Record 15 holds the event week in 8 bits: 2200 & 0xFF is 152. Put first, it is read before
    // any epoch.
    withLeap.insert(withLeap.begin(), rec15(18, 18, 2200 & 0xFF, 6));
    return {{"none", {}}, {"one", compact_positions(fix_run(1))}, {"one35", sub2_pieces(fix_run(1))},
            {"many", frames}, {"manyUtc", withLeap}};
}

// Settings that shape the documents.
const std::vector<std::pair<std::string, ConvertSetup>>& variants()
{
    // Built once and returned by reference, unlike streams(), which builds its frames anew at each
    // call. Each entry holds a callable function, because KmzCaller::run calls the setup without
    // testing for an empty one.
    static const std::vector<std::pair<std::string, ConvertSetup>> v = {
        {"multi", [](ConvertBuffer*) {}},
        {"single", [](ConvertBuffer* cb) {
             // With a single colour the archive has no legend.png, which KmzArchivesHoldTheKml
             // relies on for its expected entry names.
             cb->kml.singleColour = 1;
             // Quotes, an ampersand and angle brackets in the document name must come out escaped,
             // or the document is not well formed.
             std::snprintf(cb->pos.documentName, sizeof cb->pos.documentName, "\"R&D\" <site>");
         }},
        {"dressed", [](ConvertBuffer* cb) {
             cb->kml.trackMode = cb->kml.timeNames = cb->kml.timeStamps = cb->kml.headingArrows = 1;
             cb->kml.visiblePlacemarks = 1;
             // The 1500 ms lie above the 1000 ms step between the epochs of fix_run and below the
             // jumps in the longer streams.
             cb->kml.segmentGapMs = 1500;
             cb->kml.placemarkInterval = 3;
         }},
    };
    return v;
}

TEST_F(PosAcceptance, XmlAndKmlDocumentsAreWellFormed)
{
    std::vector<std::string> files;
    for (const auto& [streamName, frames] : streams()) {
        // The KMZ types can go to xmllint too: convert_positions closes the conversion without zip
        // entries, so the bytes it returns are the bare KML text.
        for (uint8_t type :
             {T0X_OUT_POS_XML, T0X_OUT_KML, T0X_OUT_KMZ_TRACK, T0X_OUT_KMZ_POINTS, T0X_OUT_KMZ_ELLIPSE}) {
            for (const auto& [variantName, setup] : variants()) {
                const std::string path = dir.file(streamName + "-" + std::to_string(type) + "-" + variantName + ".xml");
                ASSERT_TRUE(write_file(path, convert_positions(type, frames, setup)));
                files.push_back(path);
            }
        }
    }
    // With --noout xmllint does not print the parsed document, so empty output means that it had
    // no message for any of the 75 files (5 streams, 5 types, 3 variants).
    std::vector<std::string> args = {"--noout"};
    args.insert(args.end(), files.begin(), files.end());
    const RunResult r = run_program("xmllint", args);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

// A caller of the KMZ types: the document entry opened before the first
// chunk, the callback's bytes deflated into it while the flag is set.
struct KmzCaller {
    Bytes archive;
    Bytes kml;  // the text the output function received for the document
    std::unique_ptr<ZipWriter> zw = std::make_unique<ZipWriter>();
    // Entry 0 is the document, opened by run. All three go to closeT0xConvert, which adds the
    // images; the finished archive lists two or three names.
    ZipRecord entries[3] = {};
    // Tells output what the bytes it receives are: KML text while it is set, finished archive
    // bytes while it is 0. run sets it, and closeT0xConvert, given its address, clears it.
    uint8_t documentEntry = 0;

    static int output(void* user, const uint8_t* bytes, int32_t count, int32_t*)
    {
        auto* k = static_cast<KmzCaller*>(user);
        if (!k->documentEntry) {
            k->archive.insert(k->archive.end(), bytes, bytes + count);
            return 0;
        }
        k->kml.insert(k->kml.end(), bytes, bytes + count);
        // zipData lowers left by what it consumed, so bytes + (count - left) is the next unread
        // byte: of 1000 bytes with 400 left, the next call starts at byte 600.
        for (uint32_t left = static_cast<uint32_t>(count); left;) {
            const uint32_t before = left;
            EXPECT_EQ(zipData(k->zw.get(), &k->entries[0], bytes + (count - left), &left), 0);
            // The compressed bytes are taken after each call; ready says how many of the buffer
            // count, and it may be 0 while the input is still being gathered.
            k->archive.insert(k->archive.end(), k->zw->buffer, k->zw->buffer + k->zw->ready);
            // A call that neither consumed input nor produced output would repeat for ever, so the
            // loop ends there. The missing text would then show when the archive is compared.
            if (left == before && !k->zw->ready) break;
        }
        return 0;
    }

    void run(uint8_t type, const std::vector<Bytes>& frames, const ConvertSetup& setup)
    {
        Converter c(type);
        // The settings must be in place before the first chunk, since the head of the document
        // already depends on them.
        setup(c.cb);
        Bytes scratch(ZIP_WRITER_BUFFER + 1024);
        ConvertOut head(scratch.data(), scratch.size());
        std::snprintf(entries[0].name, sizeof entries[0].name, "doc.kml");
        uint32_t offset = 0;
        // The entry's header goes into scratch through head, at offset 0 because the document
        // opens the archive. run returns void because ASSERT_EQ leaves a function with a bare
        // return.
        ASSERT_EQ(initZipRecord(zw.get(), &entries[0], &head, &offset, 1330560100), Z_OK);
        archive.assign(scratch.begin(), scratch.begin() + static_cast<long>(head.length()));
        // Set only once the header is in the archive: from here on, output deflates what it
        // receives as document text.
        documentEntry = 1;
        const Bytes stream = legacy_stream(frames);
        // Chunks of 1000 bytes cut records at arbitrary places, while convert_positions feeds 4096
        // at a time. Equal text from both shows that the chunk size does not matter.
        for (size_t at = 0; at < stream.size(); at += 1000) {
            const uint16_t n = static_cast<uint16_t>(std::min<size_t>(1000, stream.size() - at));
            decompressT0x(c.cb, stream.data() + at, n, this, output, T0X_IN_LEGACY, type);
        }
        // The end of the document still arrives in output as KML. Once the flag is 0, the images
        // and the zip directory pass through the same callback unchanged. scratch is free for
        // reuse because the header was copied out of it.
        closeT0xConvert(c.cb, scratch.data(), static_cast<uint32_t>(scratch.size()), this, 3, entries, zw.get(),
                        &documentEntry, type, output);
        EXPECT_EQ(c->status, 0);
        EXPECT_EQ(documentEntry, 0);
    }
};

// Reads every archive with Python's zipfile; prints per archive its entry
// names and whether the document equals the expected text.
const char kZipCheck[] = "import sys, zipfile\n"
                         "for path in sys.argv[1:]:\n"
                         "    z = zipfile.ZipFile(path)\n"
                         "    assert z.testzip() is None, path\n"
                         "    names = z.namelist()\n"
                         "    same = ''\n"
                         "    if names[0] == 'doc.kml':\n"
                         "        kml = open(path + '.kml', 'rb').read()\n"
                         "        same = ' same' if z.read('doc.kml') == kml else ' differs'\n"
                         "    print(' '.join(names) + same)\n";

// unzip tests every archive the pattern names (it expands the pattern itself).
void expect_unzip_takes(const std::string& pattern, size_t archives)
{
    const RunResult r = run_program("unzip", {"-tq", pattern});
    EXPECT_EQ(r.status, 0) << r.output;
    // The summary line carries the number of archives, so a file that is missing from the
    // directory or left over in it fails the check as well as a damaged one.
    EXPECT_NE(r.output.find(std::to_string(archives) + " archives were successfully processed."), std::string::npos)
        << r.output;
}

TEST_F(PosAcceptance, KmzArchivesHoldTheKml)
{
    // archives and expected grow in step: the script prints one line per archive in argument
    // order, and the whole output is compared as one string.
    std::vector<std::string> archives;
    std::string expected;
    for (const auto& [streamName, frames] : streams()) {
        for (uint8_t type : {T0X_OUT_KMZ_TRACK, T0X_OUT_KMZ_POINTS, T0X_OUT_KMZ_ELLIPSE}) {
            for (const auto& [variantName, setup] : variants()) {
                SCOPED_TRACE(streamName + " " + std::to_string(type) + " " + variantName);
                KmzCaller k;
                k.run(type, frames, setup);
                EXPECT_EQ(k.kml, convert_positions(type, frames, setup));  // the document the plain road writes
                const std::string path = dir.file(streamName + "-" + std::to_string(type) + "-" + variantName + ".kmz");
                ASSERT_TRUE(write_file(path, k.archive));
                // The script looks for the expected text at the archive's path with .kml added.
                // Such a name ends in .kmz.kml, so the *.kmz pattern given to unzip does not match
                // it.
                ASSERT_TRUE(write_file(path + ".kml", k.kml));
                archives.push_back(path);
                expected += variantName == "single" ? "doc.kml Arrow.png same\n"
                                                    : "doc.kml legend.png Arrow.png same\n";
            }
        }
    }
    // The example program writes the same archives.
    const std::string src = dir.file("src.t01");
    // Index 3 is the stream named many, so the order of the list in streams() matters here. The
    // temporary list lives until the end of the full expression, long enough for legacy_stream to
    // read it.
    ASSERT_TRUE(write_file(src, legacy_stream(streams()[3].second)));
    for (const char* type : {"10", "11", "24"}) {
        const std::string out = dir.file(std::string("program-") + type + ".kmz");
        const RunResult r = run_program(T0XCONVERT_EXE, {"-t", type, src, out});
        ASSERT_EQ(r.status, 0) << r.output;
        Converter c(static_cast<uint8_t>(std::stoi(type)));
        // The document name is part of the KML text. The program is given src.t01 as its source,
        // so the comparison conversion must carry that name to give equal bytes.
        std::snprintf(c->pos.documentName, sizeof c->pos.documentName, "src.t01");
        c.feed(legacy_stream(streams()[3].second), 4096, T0X_IN_LEGACY);
        c.close();
        ASSERT_TRUE(write_file(out + ".kml", c.output()));
        archives.push_back(out);
        expected += "doc.kml legend.png Arrow.png same\n";
    }
    // 45 archives from the loops and 3 from the program, 48 in all.
    expect_unzip_takes(dir.file("*.kmz"), archives.size());
    std::vector<std::string> args = {"-c", kZipCheck};
    args.insert(args.end(), archives.begin(), archives.end());
    const RunResult r = run_program("/usr/bin/python3", args);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, expected);
}

// The zipped RINEX types: the program's observation entry and the directory
// the conversion writes around it.
TEST_F(PosAcceptance, ZipDirectoryOfTheRinexTypes)
{
    const std::string src = dir.file("src.t01");
    ASSERT_TRUE(write_file(src, legacy_stream(compact_positions(fix_run(3)))));
    std::vector<std::string> args = {"-c", kZipCheck};
    for (const char* type : {"1", "5", "21", "22"}) {
        const std::string out = dir.file(std::string("rinex-") + type + ".zip");
        const RunResult r = run_program(T0XCONVERT_EXE, {"-t", type, "-T", "1330560100", src, out});
        ASSERT_EQ(r.status, 0) << r.output;
        args.push_back(out);
    }
    expect_unzip_takes(dir.file("rinex-*.zip"), 4);
    const RunResult r = run_program("/usr/bin/python3", args);
    EXPECT_EQ(r.status, 0) << r.output;
    // The script adds its verdict only when the first entry is doc.kml, so these lines hold the
    // bare entry name, and no .kml file is needed beside the archives.
    EXPECT_EQ(r.output, "obs.rnx\nobs.rnx\nobs.rnx\nobs.rnx\n");
}

TEST_F(PosAcceptance, DiagnosticsParseInto21Columns)
{
    // The script checks the first and last header cells and the width of every row, header
    // included, then prints the number of rows without the header.
    std::vector<std::string> args = {"-c",
                                     "import csv, sys\n"
                                     "for path in sys.argv[1:]:\n"
                                     "    rows = list(csv.reader(open(path, newline='')))\n"
                                     "    assert rows[0][0] == 'Date' and rows[0][20] == 'Up Sigma', rows[0]\n"
                                     "    assert all(len(r) == 21 for r in rows), [len(r) for r in rows]\n"
                                     "    print(len(rows) - 1)\n"};
    std::string expected;
    for (const auto& [streamName, frames] : streams()) {
        const std::string path = dir.file(streamName + ".csv");
        ASSERT_TRUE(write_file(path, convert_positions(T0X_OUT_POSDIAG_CSV, frames)));
        args.push_back(path);
        // The prefix test takes both one and one35, each with one epoch. The other two streams
        // have 40 records 29 and 5 epochs of record 35; the spot record and record 15 give no row.
        expected += streamName == "none" ? "0\n" : streamName.rfind("one", 0) == 0 ? "1\n" : "45\n";
    }
    const RunResult r = run_program("/usr/bin/python3", args);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, expected);
}

}  // namespace
