// The t0xconvert example program: its command line, its refusals and exit
// statuses, and that OUT holds exactly what the interface hands out.
#include <gtest/gtest.h>

#include "common/t0x_build.h"
#include "common/compact_build.h"
#include "common/t0x_samples.h"
#include "common/test_util.h"
#include "convert/convert_fixture.h"
#include "t01/huffman.h"

namespace {

using namespace g17test;

RunResult t0xconvert(const std::vector<std::string>& args) { return run_program(T0XCONVERT_EXE, args); }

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
    for (const auto& args : bad) {
        const RunResult r = t0xconvert(args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("usage: t0xconvert"), std::string::npos) << r.output;
    }
    RunResult r = t0xconvert({dir.file("missing.t02"), out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("cannot open"), std::string::npos) << r.output;
    r = t0xconvert({src, dir.file("no/such/dir/out.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("cannot create"), std::string::npos) << r.output;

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

TEST_F(T0xConvertProgram, AConversionStatusExitsWithTwo)
{
    const std::vector<Bytes> frames = sample_frames_no27(30, 3);
    Bytes stream = t02_stream(5, frames, 6);
    stream[header_packet().size()] = 0x08;  // the first data packet's kind byte
    ASSERT_TRUE(write_file(src, stream));
    const RunResult r = t0xconvert({"-t", "18", src, out});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("status 18"), std::string::npos) << r.output;
    EXPECT_EQ(stream_records(read_file(out)),
              rebuilt_frames(std::vector<Bytes>(frames.begin() + 6, frames.end())));
}

// Until the RINEX, navigation and zip writers are built, these runs succeed
// and write nothing (their writers' tests take over these rows).
TEST_F(T0xConvertProgram, OutputsAwaitingTheirWritersLeaveOutEmpty)
{
    ASSERT_TRUE(write_file(src, huffman_code(concat(compact_records(plain_t0x_records(3))), false)));
    const std::vector<std::vector<std::string>> runs = {
        {src, out},
        {"-2", "-r", "211", "-m", "3", "-i", "1000", src, out},
        {"-t", "20", "-n", dir.file("nav"), src, out},
    };
    for (const auto& args : runs) {
        const RunResult r = t0xconvert(args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(read_file(out).empty());
    }
    for (const char* ext : {".n", ".g", ".q", ".l", ".p"}) EXPECT_TRUE(file_exists(dir.file(std::string("nav") + ext)));
}

}  // namespace
