// End-to-end runs of gavrel17 on T0x sources: empty and damaged inputs end
// with a result code, never a crash or a hang.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/test_util.h"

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
