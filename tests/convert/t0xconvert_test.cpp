// The t0xconvert example program: its command line, its refusals and exit
// statuses, and that OUT holds exactly what the interface hands out.
#include <gtest/gtest.h>
#include <filesystem>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/t0x_build.h"
#include "common/compact_build.h"
#include "common/rinex_read.h"
#include "common/t0x_samples.h"
#include "common/test_util.h"
#include "convert/binex_reader.h"
#include "convert/convert_fixture.h"
#include "convert/nav_records.h"
#include "convert/pos_fixture.h"
#include "convert/rinex_obs_fixture.h"
#include "t01/huffman.h"
#include "t01/t0x_reader.h"

namespace {

using namespace g17test;

RunResult t0xconvert(const std::vector<std::string>& args) { return run_program(T0XCONVERT_EXE, args); }

// The entries of a zip archive as python's zipfile reads them (its checks
// passed), extracted into `into`: name -> bytes.
std::map<std::string, Bytes> zip_entries(const std::string& archive, const std::string& into)
{
    const RunResult r = run_program("/usr/bin/python3", {"-c",
                                                         "import sys, zipfile\n"
                                                         "z = zipfile.ZipFile(sys.argv[1])\n"
                                                         "assert z.testzip() is None\n"
                                                         "print(' '.join(i.filename for i in z.infolist()))\n"
                                                         "z.extractall(sys.argv[2])\n",
                                                         archive, into});
    EXPECT_EQ(r.status, 0) << r.output;
    std::map<std::string, Bytes> files;
    std::istringstream names(r.output);
    for (std::string name; names >> name;) files[name] = read_file(into + "/" + name);
    return files;
}

class T0xConvertProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { HuffmanInit(); }
    TempDir dir;
    std::string src = dir.file("src.t02"), out = dir.file("out.bin");
};

TEST_F(T0xConvertProgram, UsageAndFileErrorsExitWithOne)
{
    ASSERT_TRUE(write_file(src, t02_stream(5, sample_frames_no27(6, 1), 3)));
    const std::vector<std::vector<std::string>> bad = {
        {},
        {src},
        {src, out, "extra"},
        {"-t", "0", src, out},
        {"-t", "25", src, out},
        {"-r", "301", src, out},
        {"-m", "4", src, out},
        {"-c", "19", src, out},
        {"-c", "65536", src, out},
        {"-i", "-5", src, out},
        {"-x", src, out},
    };
    for (const auto& args : bad) {  // one line naming what is wrong; the usage is -h's
        const RunResult r = t0xconvert(args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(r.output.rfind("t0xconvert: ", 0), 0u) << r.output;
        EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
        EXPECT_EQ(r.output.find("usage:"), std::string::npos) << r.output;
    }
    EXPECT_EQ(t0xconvert({"-t", "25", src, out}).output, "t0xconvert: -t: output types are 1 to 24\n");
    EXPECT_EQ(t0xconvert({}).output, "t0xconvert: SRC and OUT: missing (-h shows the usage)\n");
    RunResult r = t0xconvert({dir.file("missing.t02"), out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("cannot open"), std::string::npos) << r.output;
    r = t0xconvert({src, dir.file("no/such/dir/out.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("No such file or directory"), std::string::npos) << r.output;

    ASSERT_TRUE(write_file(src, concat(compact_records(plain_t0x_records(2)))));  // a plain T00 stream
    r = t0xconvert({src, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("T00"), std::string::npos) << r.output;
}

// OUT is the callback output of the interface for both input forms.
TEST_F(T0xConvertProgram, OutHoldsWhatTheInterfaceHandsOut)
{
    const std::vector<Bytes> frames = sample_frames_no27(50, 2);
    const Bytes packets = t02_stream(5, frames, 6);
    const Bytes legacy = huffman_code(concat(frames), false);
    for (const Bytes* input : {&packets, &legacy}) {
        ASSERT_TRUE(write_file(src, *input));
        const RunResult r = t0xconvert({"-t", "18", "-c", "333", src, out});
        EXPECT_EQ(r.status, 0) << r.output;
        Converter c(T0X_OUT_T01);
        c.feed(*input, 4096, input == &packets ? T0X_IN_PACKETS5 : T0X_IN_LEGACY);
        c.close();
        EXPECT_EQ(read_file(out), c.output());
        EXPECT_EQ(stream_records(read_file(out)), rebuilt_frames(frames));
    }
}

// A damaged stream is converted around the damage and exits with 2; the line
// says what went wrong in words, where the damage begins in the file, how
// many further problems there were (the search after a packet that could not
// be decoded is part of that packet's damage) and how many bytes the searches
// passed over.
TEST_F(T0xConvertProgram, AConversionStatusExitsWithTwo)
{
    const std::vector<Bytes> frames = sample_frames_no27(40, 3);
    const Bytes clean = t02_stream(5, frames, 6);
    std::vector<size_t> packets;  // offsets of the data packets
    for (size_t at = header_packet().size(); at < clean.size(); at += t0x_packet_head(clean.data() + at).total)
        packets.push_back(at);
    ASSERT_EQ(packets.size(), 5u);
    auto after = [&](size_t first) { return std::vector<Bytes>(frames.begin() + 6 * first, frames.end()); };
    auto rest_of = [&](std::vector<Bytes> kept, size_t skipped) {  // the frames of every packet but one
        kept.erase(kept.begin() + 6 * skipped, kept.begin() + 6 * skipped + 6);
        return kept;
    };
    const std::string p0 = std::to_string(packets[0]), p2 = std::to_string(packets[2]);
    auto skipped = [](size_t n) { return "; " + std::to_string(n) + " bytes skipped in search of the next packet"; };
    const size_t size0 = packets[1] - packets[0], size2 = packets[3] - packets[2];
    const struct {
        const char* what;
        std::vector<std::pair<size_t, uint8_t>> changes;  // (offset, new byte)
        std::string line;
        std::vector<Bytes> records;
    } cases[] = {
        {"a head of an unknown kind", {{packets[0], 0x08}},
         "damaged stream: bytes were skipped up to the next packet head (from byte " + p0 + ")" + skipped(size0),
         after(1)},
        {"a bzip2 body that does not decode", {{packets[2] + 20, 0x55}},
         "a bzip2 packet could not be decoded; its records were dropped (at byte " + p2 + ")" + skipped(size2),
         rest_of(frames, 2)},
        {"two damaged packets", {{packets[0], 0x08}, {packets[2] + 20, 0x55}},
         "damaged stream: bytes were skipped up to the next packet head (from byte " + p0 + "); 1 more problem after it" +
             skipped(size0 + size2),
         rest_of(after(1), 1)},
    };
    for (const auto& c : cases) {
        Bytes stream = clean;
        for (const auto& [at, byte] : c.changes) stream[at] = byte;
        ASSERT_TRUE(write_file(src, stream));
        for (const char* chunk : {"20", "333", "4096"}) {  // the offsets do not depend on how the file is fed
            SCOPED_TRACE(std::string(c.what) + ", chunks of " + chunk);
            const RunResult r = t0xconvert({"-t", "18", "-c", chunk, src, out});
            EXPECT_EQ(r.status, 2) << r.output;
            EXPECT_EQ(r.output, "t0xconvert: " + src + ": " + c.line + "\n");
            EXPECT_EQ(stream_records(read_file(out)), rebuilt_frames(c.records));
        }
    }
}

// -n writes the navigation files: one per system under type 1, all systems
// in the mixed file under type 21, each with one header; -m 2 -t 15 writes
// BINEX epochs and ephemerides.
TEST_F(T0xConvertProgram, NavigationFilesAndBinex)
{
    const GpsIonValues ion = sample_ion();
    std::vector<Bytes> frames = gps_epoch_frames();
    for (const Bytes& f : {rec15(ion), rec21(sample_gps()), rec28_glonass(sample_glonass()),
                           rec28_galileo(sample_galileo()), rec28_gps_layout(5, sample_qzss()),
                           rec28_gps_layout(11, sample_beidou())})
        frames.push_back(f);
    ASSERT_TRUE(write_file(src, huffman_code(concat(frames), false)));
    const std::string nav = dir.file("nav");
    auto text = [&](const char* ext) {
        const Bytes b = read_file(nav + ext);
        return std::string(b.begin(), b.end());
    };
    auto headers = [](const std::string& t) {
        int n = 0;
        for (size_t p = t.find("END OF HEADER"); p != std::string::npos; p = t.find("END OF HEADER", p + 1)) ++n;
        return n;
    };
    RunResult r = t0xconvert({"-t", "1", "-n", nav, src, out});
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* ext : {".n", ".g", ".q", ".l", ".c"}) {
        EXPECT_EQ(headers(text(ext)), 1) << ext;
        EXPECT_EQ(text(ext).find("M: MIXED"), std::string::npos) << ext;
    }
    EXPECT_NE(text(".n").find("\nG05 2022 03 07 02 00 00"), std::string::npos) << text(".n");
    EXPECT_NE(text(".g").find("\nR07 "), std::string::npos);
    EXPECT_NE(text(".q").find("\nJ01 "), std::string::npos);
    EXPECT_NE(text(".l").find("\nE12 "), std::string::npos);
    EXPECT_NE(text(".c").find("\nC11 "), std::string::npos);
    EXPECT_FALSE(file_exists(nav + ".p"));  // type 1 writes no mixed file

    for (const char* ext : {".n", ".g", ".q", ".l", ".c"}) std::remove((nav + ext).c_str());
    r = t0xconvert({"-t", "21", "-n", nav, src, out});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string mixed = text(".p");
    EXPECT_EQ(headers(mixed), 1) << mixed;
    EXPECT_NE(mixed.find("M: MIXED NAV DATA"), std::string::npos);
    for (const char* sat : {"\nG05 ", "\nR07 ", "\nE12 ", "\nJ01 ", "\nC11 "})
        EXPECT_NE(mixed.find(sat), std::string::npos) << sat;
    for (const char* ext : {".n", ".g", ".q", ".l", ".c"}) EXPECT_FALSE(file_exists(nav + ext)) << ext;

    r = t0xconvert({"-t", "15", "-m", "2", src, out});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Binex Comments have not been implemented"), std::string::npos);
    std::vector<BinexRecord> recs;
    std::string error;
    ASSERT_TRUE(read_binex(read_file(out), &recs, &error)) << error;
    ASSERT_EQ(recs.size(), 3u + 5u);
    for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(recs[i].id, i < 3 ? 0x7F : 0x01);
}

// Every navigation destination starts with its header, and navigation text
// never joins the observations: the archive types keep the systems that have
// no file in entries of their own; type 21 under version 2 gives each system
// a file of its own; t0xconvert refuses type 20 under version 2, which has no
// mixed file.
TEST_F(T0xConvertProgram, NavigationDestinationsStartWithTheirHeader)
{
    std::vector<Bytes> frames = gps_epoch_frames();
    for (const Bytes& f : {rec15(sample_ion()), rec21(sample_gps()), rec28_glonass(sample_glonass()),
                           rec28_galileo(sample_galileo()), rec28_gps_layout(5, sample_qzss()),
                           rec28_gps_layout(11, sample_beidou())})
        frames.insert(frames.begin() + 1, f);  // between the first epochs
    ASSERT_TRUE(write_file(src, huffman_code(concat(frames), false)));
    auto headed = [](const std::string& t, const char* kind, int records) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(t.find("RINEX VERSION / TYPE"), 60u) << t;
        EXPECT_NE(t.substr(0, 80).find(kind), std::string::npos) << t;
        size_t n = 0;
        for (size_t p = t.find("END OF HEADER"); p != std::string::npos; p = t.find("END OF HEADER", p + 1)) ++n;
        EXPECT_EQ(n, 1u) << t;
        int found = 0;
        for (const char* sat : {"\nG05 ", "\nR07 ", "\nE12 ", "\nJ01 ", "\nC11 ", "\n 5 ", "\n 7 ", "\nJ 1 "})
            for (size_t p = t.find(sat); p != std::string::npos; p = t.find(sat, p + 1)) ++found;
        EXPECT_EQ(found, records) << t;
    };
    auto entries = [&]() {
        std::map<std::string, std::string> files;
        for (const auto& [name, bytes] : zip_entries(out, dir.file("x"))) files[name] = text_of(bytes);
        return files;
    };

    for (const char* version : {"302", "212"}) {
        SCOPED_TRACE(version);
        const bool v3 = version[0] == '3';
        RunResult r;
        std::map<std::string, std::string> zip;
        RinexObsFile obs;
        std::string error;
        for (const char* type : {"1", "5"}) {  // no -n: every system in an entry of its own
            SCOPED_TRACE(type);
            r = t0xconvert({"-t", type, "-r", version, src, out});
            ASSERT_EQ(r.status, 0) << r.output;
            // BeiDou has a version 3 form alone: under 2.12 it is counted.
            EXPECT_EQ(r.output,
                      v3 ? "" : "t0xconvert: " + src + ": left out: 1 BeiDou ephemeris, which has no RINEX 2.12 form\n");
            zip = entries();
            std::vector<std::string> names;
            for (const auto& [name, text] : zip) names.push_back(name);
            std::vector<std::string> want = {"nav.g", "nav.l", "nav.n", "nav.q", "obs.rnx"};
            if (v3) want.insert(want.begin(), "nav.c");
            EXPECT_EQ(names, want);
            ASSERT_TRUE(read_rinex_obs(zip["obs.rnx"], &obs, &error)) << error << zip["obs.rnx"];
            EXPECT_EQ(obs.epochs.size(), 3u);
            EXPECT_EQ(zip["obs.rnx"].find("NAV DATA"), std::string::npos);
            headed(zip["nav.n"], v3 ? "G: GPS NAV DATA" : "N: GPS NAV DATA", 1);
            headed(zip["nav.g"], v3 ? "R: GLONASS" : "G: GLONASS NAV DATA", 1);
            headed(zip["nav.l"], "E: GALILEO NAV DATA", 1);
            headed(zip["nav.q"], "J: QZSS NAV DATA", 1);
            if (v3) headed(zip["nav.c"], "C: BDS NAV DATA", 1);
        }

        r = t0xconvert({"-t", "21", "-r", version, src, out});
        ASSERT_EQ(r.status, 0) << r.output;
        zip = entries();
        ASSERT_TRUE(read_rinex_obs(zip["obs.rnx"], &obs, &error)) << error << zip["obs.rnx"];
        EXPECT_EQ(obs.epochs.size(), 3u);
        if (v3) {
            EXPECT_EQ(zip.size(), 2u);
            headed(zip["nav.p"], "M: MIXED NAV DATA", 5);
        } else {  // a file per system; BeiDou has no version 2 form
            EXPECT_EQ(zip.size(), 5u);
            headed(zip["nav.n"], "N: GPS NAV DATA", 1);
            headed(zip["nav.g"], "G: GLONASS NAV DATA", 1);
            headed(zip["nav.l"], "E: GALILEO NAV DATA", 1);
            headed(zip["nav.q"], "J: QZSS NAV DATA", 1);
        }
    }

    // Type 20 through the callback: the mixed header (-n writes no file for it).
    const std::string nav = dir.file("nav");
    RunResult r = t0xconvert({"-t", "20", src, out});
    ASSERT_EQ(r.status, 0) << r.output;
    headed(text_of(read_file(out)), "M: MIXED NAV DATA", 5);
    std::filesystem::remove(out);
    r = t0xconvert({"-t", "20", "-r", "211", src, out});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output.rfind("t0xconvert: -t 20: RINEX 2.11 has no mixed navigation file", 0), 0u) << r.output;
    EXPECT_FALSE(file_exists(out));

    // Type 21 under version 2 with -n: each system's own file with its own header.
    r = t0xconvert({"-t", "21", "-r", "211", "-n", nav, src, out});
    ASSERT_EQ(r.status, 0) << r.output;
    headed(text_of(read_file(nav + ".n")), "N: GPS NAV DATA", 1);
    headed(text_of(read_file(nav + ".g")), "G: GLONASS NAV DATA", 1);
    headed(text_of(read_file(nav + ".l")), "E: GALILEO NAV DATA", 1);
    EXPECT_TRUE(read_file(nav + ".q").empty());  // no QZSS under 2.11
    EXPECT_TRUE(read_file(nav + ".p").empty());
}

// RINEX observation files: OUT holds what the interface hands out for each
// version and mode; Compact RINEX decodes to the plain file; with -2 no event
// record interrupts the file.
TEST_F(T0xConvertProgram, RinexObservationFiles)
{
    const Bytes stream = t02_stream(5, compact_records(receiver_plain(40, 41, 16)), 10);
    ASSERT_TRUE(write_file(src, stream));
    observerName[0] = agencyName[0] = '\0';  // as in a process that read no text record
    for (const char* version : {"211", "212", "300", "302"}) {
        SCOPED_TRACE(version);
        std::string plainText;
        for (const char* mode : {"1", "3"}) {
            const RunResult r = t0xconvert({"-t", "2", "-m", mode, "-r", version, "-T", "1300000000", src, out});
            EXPECT_EQ(r.status, 0) << r.output;
            Converter c(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, static_cast<uint8_t>(*mode - '0'));
            c->rinex.versionCode = static_cast<uint16_t>(std::stoi(version));
            rinex_config_obs_fields(&c->rinex);
            c->headerTime = 1300000000;
            c.feed(stream, 4096);
            const std::string text = text_of(read_file(out));
            EXPECT_TRUE(read_file(out) == c.output());
            if (*mode == '1')
                plainText = text;
            else
                EXPECT_TRUE(decode_compact(text) == plainText);
        }
        const RunResult r = t0xconvert({"-2", "-r", version, src, out});
        EXPECT_EQ(r.status, 0) << r.output;
        RinexObsFile f;
        std::string error;
        ASSERT_TRUE(read_rinex_obs(text_of(read_file(out)), &f, &error)) << error;
        EXPECT_EQ(f.epochs.size(), 40u);
        EXPECT_EQ(f.eventRecords, 0);
    }
}

// The archive's observation entry is named by what it holds, and each reads
// back: BINEX through convbin, Compact RINEX decoded to RINEX.
TEST_F(T0xConvertProgram, ArchiveEntriesAreNamedByWhatTheyHold)
{
    ASSERT_TRUE(write_file(src, huffman_code(concat(gps_epoch_frames()), false)));
    const std::pair<const char*, const char*> modes[] = {{"1", "obs.rnx"}, {"2", "obs.bnx"}, {"3", "obs.crx"}};
    for (const auto& [mode, name] : modes) {
        SCOPED_TRACE(name);
        const RunResult r = t0xconvert({"-t", "5", "-m", mode, src, out});
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string into = dir.file(std::string("x") + mode);
        const std::map<std::string, Bytes> zip = zip_entries(out, into);
        ASSERT_EQ(zip.size(), 1u);
        ASSERT_EQ(zip.begin()->first, name);
        std::string rinex = text_of(zip.begin()->second), error;
        if (*mode == '2') {
            std::vector<BinexRecord> recs;
            ASSERT_TRUE(read_binex(zip.begin()->second, &recs, &error)) << error;
            const std::string back = into + "/back.obs";
            const RunResult c =
                run_program("/usr/bin/convbin", {"-r", "binex", "-v", "3.02", "-o", back, into + "/" + name});
            ASSERT_EQ(c.status, 0) << c.output;
            rinex = text_of(read_file(back));
        } else if (*mode == '3') {
            rinex = decode_compact(rinex);
        }
        RinexObsFile obs;
        ASSERT_TRUE(read_rinex_obs(rinex, &obs, &error)) << error << rinex;
        EXPECT_EQ(obs.epochs.size(), 3u);
    }
}

// The library's notes go to standard error: OUT written to a pipe on
// standard output holds the same bytes as OUT written to a file, and a
// reader of standard output that has gone does not end a run.
TEST_F(T0xConvertProgram, LibraryNotesStayOffStandardOutput)
{
    std::vector<Bytes> frames = gps_epoch_frames();
    frames.push_back(rec21(sample_gps()));
    ASSERT_TRUE(write_file(src, huffman_code(concat(frames), false)));
    RunResult r = t0xconvert({"-t", "15", src, out});
    ASSERT_EQ(r.status, 0) << r.output;
    const Bytes binex = read_file(out);

    const std::string piped = dir.file("piped"), notes = dir.file("notes"), closed = dir.file("closed.bnx");
    r = run_program("/bin/sh", {"-c", "\"$0\" -t 15 \"$1\" /dev/stdout 2>\"$2\" | cat >\"$3\"", T0XCONVERT_EXE, src,
                                notes, piped});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(read_file(piped) == binex);
    EXPECT_NE(text_of(read_file(notes)).find("Binex Comments have not been implemented"), std::string::npos);

    // The reader quits before the run starts.
    r = run_program("/bin/sh", {"-c", "{ sleep 0.3; \"$0\" -t 15 \"$1\" \"$2\"; echo \"exit $?\" >&2; } | :",
                                T0XCONVERT_EXE, src, closed});
    EXPECT_NE(r.output.find("exit 0"), std::string::npos) << r.output;
    EXPECT_TRUE(read_file(closed) == binex);
}

// Position epochs before the stream's record 15 are stamped in UTC by the
// leap seconds of their date, so that no time steps back when the record
// arrives: the diagnostics as Python's csv reads them (21 columns, the UTC
// offset column 18 on every row) and the KMZ placemarks' UTC times (the
// archive checked by Python's zipfile, the document by xmllint) run forward.
TEST_F(T0xConvertProgram, PositionTimesStayInOrder)
{
    const std::vector<Bytes> epochs = compact_positions(fix_run(4));
    std::vector<Bytes> frames(epochs.begin(), epochs.begin() + 2);
    frames.push_back(rec15(18, 18, 2200 & 0xFF, 6));
    frames.insert(frames.end(), epochs.begin() + 2, epochs.end());
    ASSERT_TRUE(write_file(src, legacy_stream(frames)));
    const std::vector<std::string> times = {"2022-03-06T00:01:22.00Z", "2022-03-06T00:01:23.00Z",
                                            "2022-03-06T00:01:24.00Z", "2022-03-06T00:01:25.00Z"};

    RunResult r = t0xconvert({"-t", "16", src, out});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    r = run_program("/usr/bin/python3", {"-c",
                                         "import csv, sys\n"
                                         "rows = list(csv.reader(open(sys.argv[1])))\n"
                                         "assert all(len(row) == 21 for row in rows), rows\n"
                                         "for row in rows[1:]:\n"
                                         "    print(row[0].replace('/', '-') + 'T' + row[1] + 'Z', row[4])\n",
                                         out});
    ASSERT_EQ(r.status, 0) << r.output;
    std::string expected;
    for (const std::string& t : times) expected += t + " 18\n";
    EXPECT_EQ(r.output, expected);

    const std::string kmz = dir.file("points.kmz"), into = dir.file("points");
    r = t0xconvert({"-t", "11", src, kmz});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    ASSERT_TRUE(zip_entries(kmz, into).count("doc.kml"));
    const std::string kml = text_of(read_file(into + "/doc.kml"));
    std::vector<std::string> stamped;
    const std::string cell = "<tr><td>UTC</td><td>";
    for (size_t p = kml.find(cell); p != std::string::npos; p = kml.find(cell, p + 1))
        stamped.push_back(kml.substr(p + cell.size(), times[0].size()));
    EXPECT_EQ(stamped, times);
    const RunResult lint = run_program("xmllint", {"--noout", into + "/doc.kml"});
    EXPECT_EQ(lint.status, 0) << lint.output;
}

// Types 8 and 24 draw the error ellipses of record-35 positions: a stream of
// records 29 alone is said to give them nothing (exit 0); with record-35
// positions the document (in the KMZ's doc.kml for type 24, the archive
// checked by Python's zipfile) draws one ellipse per epoch and xmllint
// takes it.
TEST_F(T0xConvertProgram, EllipseTypesDrawRecord35PositionsOnly)
{
    RunResult r;
    for (const char* type : {"8", "24"}) {
        SCOPED_TRACE(type);
        const bool kmz = type[0] == '2';
        ASSERT_TRUE(write_file(src, legacy_stream(compact_positions(fix_run(3)))));
        r = t0xconvert({"-t", type, src, out});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, "t0xconvert: " + src + ": no records for output type " + type + "\n");

        ASSERT_TRUE(write_file(src, legacy_stream(sub2_pieces(fix_run(3)))));
        r = t0xconvert({"-t", type, src, out});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, "");
        const std::string into = dir.file(std::string("x") + type), doc = into + "/doc.kml";
        if (kmz) {
            const std::map<std::string, Bytes> zip = zip_entries(out, into);
            ASSERT_TRUE(zip.count("doc.kml"));
        } else {
            std::filesystem::create_directories(into);
            ASSERT_TRUE(write_file(doc, read_file(out)));
        }
        const std::string kml = text_of(read_file(doc));
        size_t ellipses = 0;
        for (size_t p = kml.find("<Polygon>"); p != std::string::npos; p = kml.find("<Polygon>", p + 1)) ++ellipses;
        EXPECT_EQ(ellipses, 3u) << kml;
        const RunResult lint = run_program("xmllint", {"--noout", doc});
        EXPECT_EQ(lint.status, 0) << lint.output;
    }

    r = t0xconvert({"-h"});
    EXPECT_NE(r.output.find("8       KML, horizontal error ellipses of record-35 positions"), std::string::npos);
}

}  // namespace
