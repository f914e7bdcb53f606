// The download handle: codes for an absent handle and for outputs that
// cannot be opened, and what the end of a download leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "download/rdl.h"
#include "download/rdlx.h"

namespace {

using namespace g17test;

TEST(Handle, AbsentHandleGivesTwo)
{
    uint8_t block[333] = {};
    const uint8_t rec[6] = {0x02, 6, 3, 0, 5, 0x03};
    EXPECT_EQ(rdl_SetupFile(nullptr, RDL_DAT, "x"), 2);
    EXPECT_EQ(rdl_LoadDefaultEphInfo(nullptr, 1, block), 2);
    EXPECT_EQ(rdl_LoadDefaultIonInfo(nullptr, block), 2);
    EXPECT_EQ(rdl_DecodeRxRecord(nullptr, rec, sizeof rec), 2);
    EXPECT_EQ(rdl_DecodeT01Bytes(nullptr, nullptr, 3), 2);
    RxHandle none = nullptr;
    EXPECT_EQ(rdl_EndDownload(&none), 2);
}

TEST(Handle, OutputsThatCannotOpenGiveTheirCodes)
{
    RxHandle h = nullptr;
    ASSERT_EQ(rdl_BeginDownload(&h), 0);
    const struct {
        int kind;
        int16_t code;
    } cases[] = {{RDL_DAT, 3}, {RDL_EPH, 5}, {RDL_ION, 7}, {RDL_MES, 9}, {RDL_SUM, 20}, {RDL_APP, 24}};
    for (const auto& c : cases) {
        EXPECT_EQ(rdl_SetupFile(h, c.kind, ""), c.code);
        EXPECT_EQ(rdl_SetupFile(h, c.kind, "/nonexistent-dir/x"), c.code);
    }
    EXPECT_EQ(rdl_SetupFile(h, 7, "ignored"), 0);
    EXPECT_EQ(rdl_EndDownload(&h), 0);
    EXPECT_EQ(h, nullptr);
}

// Names in a folder, sorted.
std::vector<std::string> listing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Handle, OutputsAreWrittenAsideUntilTheyEnd)
{
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("src.r00"), Bytes{1, 2, 3}));
    ASSERT_TRUE(write_file(dir.file("x.eph"), Bytes{9}));
    RxHandle h = nullptr;
    ASSERT_EQ(rdl_BeginDownload(&h), 0);
    rdl_AddSourceFile(h, dir.file("src.r00").c_str());
    EXPECT_EQ(rdl_SetupFile(h, RDL_DAT, dir.file("src.r00").c_str()), 3);             // a source
    EXPECT_EQ(rdl_SetupFile(h, RDL_DAT, (dir.path + "/./src.r00").c_str()), 3);      // spelled differently
    ASSERT_EQ(rdl_SetupFile(h, RDL_EPH, dir.file("x.eph").c_str()), 0);
    EXPECT_EQ(rdl_SetupFile(h, RDL_ION, dir.file("x.eph").c_str()), 7);              // another output's name
    // The EPH output is a new file beside the older one, which is untouched.
    std::vector<std::string> names = listing(dir.path);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].rfind("g17-", 0), 0u) << names[0];
    EXPECT_EQ(names[1], "src.r00");
    EXPECT_EQ(names[2], "x.eph");
    EXPECT_EQ(read_file(dir.file("x.eph")), Bytes{9});
    // Dropped outputs leave nothing behind; a finished one takes its name.
    rdl_AbandonOutputs(h);
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"src.r00", "x.eph"}));
    ASSERT_EQ(rdl_SetupFile(h, RDL_EPH, dir.file("x.eph").c_str()), 0);
    EXPECT_EQ(rdl_EndDownload(&h), 0);
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"src.r00", "x.eph"}));
    EXPECT_EQ(read_file(dir.file("x.eph")).size(), 4u + 32 * 336);
}

TEST(Handle, RecordChecksBeforeDecoding)
{
    TempDir dir;
    RxHandle h = nullptr;
    ASSERT_EQ(rdl_BeginDownload(&h), 0);
    const std::vector<uint8_t> good{0x02, 8, 3, 0x10, 0x20, 0x00, 0x3D, 0x03};
    EXPECT_EQ(rdl_DecodeRxRecord(h, good.data(), good.size()), 4);  // no DAT file yet
    ASSERT_EQ(rdl_SetupFile(h, RDL_DAT, dir.file("a.tg!").c_str()), 0);
    struct Case {
        std::vector<uint8_t> rec;
        int16_t code;
    };
    const Case cases[] = {
        {{0x04, 0, 0}, -1},                                     // EOT
        {{0x55, 8, 3, 0, 0, 0, 0, 0x03}, 11},                   // no STX
        {{0x02, 8, 3, 0x10, 0x20, 0x00, 0x3E, 0x03}, 13},       // sum
        {{0x02, 8, 3, 0x10, 0x20, 0x00, 0x3D, 0x04}, 12},       // ETX
        {{0x02, 9, 3, 0x10, 0x20, 0x00, 0x3D, 0x03}, 12},       // length beyond the bytes
        {{0x02, 8, 66, 0x10, 0x20, 0x77, 0x77, 0x77}, -2},      // compressed: no sum or ETX test
        {good, 0},
    };
    for (const Case& c : cases) {
        int16_t rc = rdl_DecodeRxRecord(h, c.rec.data(), c.rec.size());
        if (c.code == -2)
            EXPECT_NE(rc, 13) << "compressed types skip the sum test";
        else
            EXPECT_EQ(rc, c.code) << int(c.rec[0]) << " " << int(c.rec[2]);
    }
    EXPECT_EQ(rdl_EndDownload(&h), 0);
    EXPECT_TRUE(file_exists(dir.file("a.dat")));
}

}  // namespace
