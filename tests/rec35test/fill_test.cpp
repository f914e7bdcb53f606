// The fillers of the record-35 test fixtures: raw test blocks, the counted
// records of subtypes 302 and 303 and storeRec35_helper, with the payloads
// the writer makes of them. The store fixtures run in store_test.cpp.
#include <functional>

#include "rec35/rec35_test_util.h"
#include "rec35test/rec35_fixtures.h"

namespace {

std::string captured(const std::function<void()>& run)
{
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

int32_t le32(const uint8_t* p, size_t i)
{
    return static_cast<int32_t>(p[4 * i] | p[4 * i + 1] << 8 | p[4 * i + 2] << 16 |
                                static_cast<uint32_t>(p[4 * i + 3]) << 24);
}

// A block is made cleared and once; a standing error is kept, not cleared.
TEST(Rec35RawBlocks, MadeClearedOnceAndKeptAfter)
{
    using Make = uint8_t (*)(uint8_t**, uint8_t*);
    const std::pair<Make, uint32_t> blocks[] = {{reallocate_rec35_sub0_test, REC35_SUB0_BLOCK_SIZE},
                                                {reallocate_rec35_sub12345678_test, REC35_SUB12345678_BLOCK_SIZE}};
    for (auto [make, size] : blocks) {
        uint8_t* block = nullptr;
        uint8_t err = 0;
        ASSERT_EQ(make(&block, &err), 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::count(block, block + size, 0), static_cast<long>(size));
        block[3] = 9;
        uint8_t* kept = block;
        err = 21;
        EXPECT_EQ(make(&block, &err), 21);
        EXPECT_EQ(block, kept);
        EXPECT_EQ(block[3], 9);
        err = 0;
        EXPECT_EQ(make(nullptr, &err), 17);
        std::free(block);
    }
}

// A raw record shorter than its block lands in a cleared block: no byte of
// it is left from the heap.
TEST(Rec35RawBlocks, DecodedShortRecordLeavesTheRestClear)
{
    Rec35Stream s;
    int16_t type = 0;
    ASSERT_EQ(s.read({0, 1, {1, 2, 3}}, &type), 0);
    EXPECT_EQ(type, 35);
    ASSERT_NE(s.drec.sub0_block, nullptr);
    EXPECT_EQ(s.drec.sub0_block[2], 3);
    EXPECT_EQ(std::count(s.drec.sub0_block + 3, s.drec.sub0_block + REC35_SUB0_BLOCK_SIZE, 0),
              static_cast<long>(REC35_SUB0_BLOCK_SIZE - 3));
}

// Subtype 0 carries 20000 bytes: values 0 to 4999 of i*100001, the first 8
// bytes 00 00 00 00 A1 86 01 00; subtype 12345678 carries 200 bytes, values
// 0, -100001, ..., the 50th -4900049.
TEST(Rec35Fill, RawBlocksAndTheirPayloads)
{
    Rec35Stream s;
    uint8_t err = 0;
    ASSERT_EQ(storeRec35_helper(&s.erec, 0, 1, &err), 0);
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(storeRec35_helper(&s.erec, 12345678, 0, &err), 0);
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.out.size(), 2u);
    const std::vector<uint8_t>& p0 = s.out[0].payload;
    ASSERT_EQ(p0.size(), 20000u);
    EXPECT_EQ(std::vector<uint8_t>(p0.begin(), p0.begin() + 8),
              (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0xA1, 0x86, 0x01, 0x00}));
    EXPECT_EQ(le32(p0.data(), 4999), 4999 * 100001);
    EXPECT_EQ(le32(s.erec.sub0_block, 19999), static_cast<int32_t>(19999u * 100001u));
    const std::vector<uint8_t>& p1 = s.out[1].payload;
    EXPECT_EQ(s.out[1].subtype, 12345678);
    ASSERT_EQ(p1.size(), 200u);
    EXPECT_EQ(le32(p1.data(), 1), -100001);
    EXPECT_EQ(le32(p1.data(), 49), -4900049);
    EXPECT_EQ(le32(s.erec.sub12345678_block, 199), -19900199);
}

// Week numbers count across the process in steps of 1000 from 1234.
TEST(Rec35Fill, Subtype302CountsWeekNumbers)
{
    Rec35Stream s;
    uint8_t err = 0;
    ASSERT_EQ(storeRec35_helper(&s.erec, 302, 1, &err), 0);
    const auto* r = static_cast<rec35_sub302*>(s.erec.sub[rec35_slot_of(302)]);
    const uint32_t first = r->week_number;
    EXPECT_EQ(first % 1000, 234u);
    EXPECT_EQ(r->msecs_of_week, 123456.789);
    EXPECT_EQ(r->x, 3.14159f);
    EXPECT_EQ(r->y, 2.71828f);
    EXPECT_EQ(r->z, 1.61803f);
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(storeRec35_helper(&s.erec, 302, 1, &err), 0);
    EXPECT_EQ(r->week_number, first + 1000);
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.read_all(), 0);
    EXPECT_EQ(static_cast<rec35_sub302*>(s.drec.sub[rec35_slot_of(302)])->week_number, first + 1000);
}

// With the helper's capacities a record holds 3 imag values, 4 zdim rows of
// 2 and 8 meas elements of 2 y values, from base b = 10000 per record filled.
TEST(Rec35Fill, Subtype303ValuesFromItsBase)
{
    Rec35Stream s;
    uint8_t err = 0;
    ASSERT_EQ(storeRec35_helper(&s.erec, 303, 1, &err), 0);
    const auto* r = static_cast<rec35_sub303*>(s.erec.sub[rec35_slot_of(303)]);
    ASSERT_EQ(r->zdim.elements, 4);
    const int32_t b = rec35_items<int32_t>(rec35_items<rec35_array>(r->zdim)[0])[0];
    EXPECT_GT(b, 0);
    EXPECT_EQ(b % 10000, 0);
    EXPECT_EQ(r->real, 32);
    EXPECT_EQ(r->height, 77.3);
    ASSERT_EQ(r->imag.elements, 3);
    EXPECT_EQ(r->imag.allocated, 5);
    const float* imag = rec35_items<float>(r->imag);
    EXPECT_EQ(std::vector<float>(imag, imag + 3), (std::vector<float>{0.0f, 1.1f, 2.2f}));
    for (int64_t k = 0; k < 4; ++k) {
        const rec35_array& row = rec35_items<rec35_array>(r->zdim)[k];
        ASSERT_EQ(row.elements, 2) << k;
        EXPECT_EQ(row.allocated, 7) << k;
        EXPECT_EQ(rec35_items<int32_t>(row)[0], b + 100 * k) << k;
        EXPECT_EQ(rec35_items<int32_t>(row)[1], b + 100 * k + 1) << k;
    }
    ASSERT_EQ(r->meas.elements, 8);
    for (int64_t i = 0; i < 8; ++i) {
        const auto& m = rec35_items<rec35_sub303_meas_t>(r->meas)[i];
        EXPECT_EQ(m.x, 101 * i) << i;
        ASSERT_EQ(m.y.elements, 2) << i;
        EXPECT_EQ(rec35_items<int32_t>(m.y)[0], b + 1000 * i) << i;
        EXPECT_EQ(rec35_items<int32_t>(m.y)[1], b + 1000 * i + 1) << i;
    }
    ASSERT_EQ(s.write(), 0);
    EXPECT_EQ(static_cast<rec35_sub303_quantized*>(s.enc.sub[rec35_slot_of(303)]->current)->height, 316621);
    ASSERT_EQ(storeRec35_helper(&s.erec, 303, 1, &err), 0);
    EXPECT_EQ(rec35_items<int32_t>(rec35_items<rec35_array>(r->zdim)[0])[0], b + 10000);
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.read_all(), 0);
    const auto* d = static_cast<rec35_sub303*>(s.drec.sub[rec35_slot_of(303)]);
    EXPECT_EQ(d->height, 77.300048828125);
    EXPECT_EQ(rec35_items<int32_t>(rec35_items<rec35_sub303_meas_t>(d->meas)[7].y)[1], b + 10000 + 7001);
}

// The filler uses the room the record has and grows nothing.
TEST(Rec35Fill, Subtype303CountsCappedByTheirRoom)
{
    rec35_sub303* r = nullptr;
    uint8_t err = 0;
    ASSERT_EQ(reallocate_rec35_sub303(&r, 2, 5, 1, 0, 0, &err), 0);
    ASSERT_EQ(populate_rec35_sub303(r, &err), 0);
    EXPECT_EQ(r->imag.elements, 2);
    EXPECT_EQ(r->zdim.elements, 4);
    EXPECT_EQ(rec35_items<rec35_array>(r->zdim)[3].elements, 1);
    EXPECT_EQ(r->meas.elements, 0);
    EXPECT_EQ(r->height, 77.3);
    free_rec35_sub303(&r, &err);
    EXPECT_EQ(populate_rec35_sub303(nullptr, &err), 17);
    err = 0;
    EXPECT_EQ(populate_rec35_sub302(nullptr, &err), 17);
}

// A subtype the helper does not fill is refused with 15 and nothing is
// filled, so nothing the caller left behind would be stored.
TEST(Rec35Fill, HelperRefusesSubtypesItDoesNotFill)
{
    for (int64_t subtype : {int64_t{300}, int64_t{1}, int64_t{999}, int64_t{-302}}) {
        rec35_t rec{};
        uint8_t err = 0;
        const std::string out = captured([&] { EXPECT_EQ(storeRec35_helper(&rec, subtype, 1, &err), 15); });
        EXPECT_NE(out.find("no test record of subtype " + std::to_string(subtype)), std::string::npos) << out;
        EXPECT_NE(out.find(" err=15\n"), std::string::npos) << out;
        EXPECT_EQ(rec.subtype, subtype);
        for (void* p : rec.sub) EXPECT_EQ(p, nullptr);
        EXPECT_EQ(rec.sub0_block, nullptr);
    }
}

}  // namespace
