// Keys, the stream state and the dispatcher: valid subtypes, raw test
// blocks, schema records reported to the reader, verbose print.
#include "rec35_test_util.h"

namespace {

TEST(Rec35Keys, SanitizeBySubtypeAndMode)
{
    // Mode 0 replaces the subsubtype and mode 1 only checks it: subtype 8 turns 0 into 1 in mode
    // 0, but refuses 3 with error 15 in mode 1 and leaves it as it was. Subtypes 0 and 12345678
    // keep their value. The entry with bit 32 set has 8 in its low half, so it catches a subtype
    // cut to 32 bits.
    struct Case {
        uint8_t mode;
        int64_t subtype;
        int64_t subsubtype;
        uint8_t err;
        int64_t after;
    } const cases[] = {
        {0, 0, 7, 0, 7},           {1, 12345678, 9, 0, 9},    {0, 1, 5, 0, 0},  {1, 1, 0, 0, 0},
        {1, 1, 2, 15, 2},          {0, 8, 0, 0, 1},           {0, 306, 2, 0, 1}, {1, 8, 0, 0, 0},
        {1, 130, 2, 0, 2},         {1, 8, 3, 15, 3},          {1, 8, -1, 15, -1}, {0, 13, 1, 15, 1},
        {0, 131, 1, 15, 1},        {0, 299, 1, 15, 1},        {0, (int64_t{1} << 32) | 8, 1, 15, 1},
        {0, -1, 1, 15, 1},
    };
    for (const Case& c : cases) {
        // A copy, because the function changes its argument in place.
        int64_t ss = c.subsubtype;
        uint8_t err = 0;
        EXPECT_EQ(sanitize_t04_subsubtype(c.mode, c.subtype, &ss, &err), c.err) << c.subtype << "/" << c.subsubtype;
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(ss, c.after) << c.subtype;
    }
    EXPECT_EQ(is_t04_schema(4, 0), 1);
    EXPECT_EQ(is_t04_schema(4, 1), 0);
    // Subtype 1 uses subsubtype 0 for its ordinary records, so 0 does not mean a schema there.
    EXPECT_EQ(is_t04_schema(1, 0), 0);
    EXPECT_EQ(is_t04_sync_record(1), 1);
}

TEST(Rec35Reader, SubtypesWithoutADecoderPassAsType35OrZero)
{
    Rec35Stream s;
    int16_t type = 0;
    EXPECT_EQ(s.read({13, 1, {1, 2, 3}}, &type), 0);
    EXPECT_EQ(type, 35);
    EXPECT_EQ(s.read({13, 0, {1, 2, 3}}, &type), 0);
    EXPECT_EQ(type, 0);
    // Passing over an undecoded subtype must not allocate a slot.
    for (void* p : s.drec.sub) EXPECT_EQ(p, nullptr);
}

TEST(Rec35Reader, RawTestBlocksAreFilledAndBounded)
{
    Rec35Stream s;
    // 100 bytes longer than the block, so the copy has to stop at the block's size.
    std::vector<uint8_t> big(REC35_SUB0_BLOCK_SIZE + 100, 0xAB);
    int16_t type = 0;
    EXPECT_EQ(s.read({0, 1, big}, &type), 0);
    EXPECT_EQ(type, 35);
    ASSERT_NE(s.drec.sub0_block, nullptr);
    EXPECT_EQ(s.drec.sub0_block[REC35_SUB0_BLOCK_SIZE - 1], 0xAB);
    // 900 bytes are offered; the check on index 799 shows that the copy reaches that far.
    EXPECT_EQ(s.read({12345678, 0, std::vector<uint8_t>(900, 7)}, &type), 0);
    EXPECT_EQ(type, 0);
    ASSERT_NE(s.drec.sub12345678_block, nullptr);
    EXPECT_EQ(s.drec.sub12345678_block[799], 7);
}

TEST(Rec35Writer, RawBlocksTravelInTheirFixedLength)
{
    Rec35Stream s;
    s.erec.subtype = 0;
    s.erec.sub0_block = static_cast<uint8_t*>(std::calloc(1, REC35_SUB0_BLOCK_SIZE));
    // The last byte of the payload, so payload.back() proves that the block was written to its
    // full length.
    s.erec.sub0_block[19999] = 5;
    ASSERT_EQ(s.write(), 0);
    // Raw blocks have no schema, so the first write yields a single message.
    ASSERT_EQ(s.out.size(), 1u);
    EXPECT_EQ(s.out[0].payload.size(), REC35_SUB0_PAYLOAD);
    EXPECT_EQ(s.out[0].payload.back(), 5);
    s.erec.subtype = 12345678;
    ASSERT_EQ(s.write(), 0);
    EXPECT_EQ(s.out.back().payload.size(), REC35_SUB12345678_PAYLOAD);
    s.erec.subtype = 13;
    EXPECT_EQ(s.write(), 15);
}

// A schema record's text lands in the rec35_t; with drop-schema-records off
// it is reported as a record of type 35.
TEST(Rec35Reader, SchemaRecordsAndPrint)
{
    Rec35Stream s;
    s.erec.subtype = 8;
    rec35_family(8).fill(&s.erec.sub[rec35_slot_of(8)], 0, {1});
    // The first write of a schema-based subtype puts out two messages: the schema in out[0] and
    // the data in out[1].
    ASSERT_EQ(s.write(), 0);
    s.dec.drop_schema_records = 0;
    int16_t type = 0;
    ASSERT_EQ(s.read(s.out[0], &type), 0);
    EXPECT_EQ(type, 35);
    EXPECT_EQ(s.drec.schema.length, 932u);
    uint8_t err = 9;
    testing::internal::CaptureStdout();
    EXPECT_EQ(print_rec35(&s.drec, &err), 0);
    const std::string text = testing::internal::GetCapturedStdout();
    // The schema length of 932 includes the NUL, which is not printed.
    EXPECT_EQ(text.size(), 931u + 1);  // the text up to its NUL, then a line end
    // Reading the data record switches print_rec35 from the schema text to the record heading.
    ASSERT_EQ(s.read(s.out[1]), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(print_rec35(&s.drec, &err), 0);
    // rfind with position 0 tests for a prefix, so whatever follows the heading is left open.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("record 35 subtype 8 version 1\n", 0), 0u);
    s.drec.subsubtype = 3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(print_rec35(&s.drec, &err), 15);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot print verbose information for subtype 8 subsubtype 3.\n");
}

// The joiner's request for a delta reset (set on a joining error) is applied
// before the next record: a delta record is then refused with 23.
TEST(Rec35Reader, JoinerResetRequestMakesDecoderWaitForKey)
{
    Rec35Stream s;
    s.erec.subtype = 3;
    // Two epochs make three messages: schema, key record and delta record.
    for (int n = 0; n < 2; ++n) {
        rec35_family(3).fill(&s.erec.sub[rec35_slot_of(3)], n, {1});
        ASSERT_EQ(s.write(), 0);
    }
    ASSERT_EQ(s.read(s.out[0]), 0);
    ASSERT_EQ(s.read(s.out[1]), 0);
    uint8_t err = 0;
    // Only requests the reset; it takes effect on the next read. The delta in out[2] would
    // otherwise decode, since its key has just been read.
    su_reset_rec35_stitching(&s.dec.transport, &err);
    // Captured and dropped to keep the decoder's error output out of the test log.
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.read(s.out[2]), 23);
    testing::internal::GetCapturedStderr();
}

TEST(Rec35State, DeepCopyAndUpgradeAndRelease)
{
    Rec35Stream s;
    s.erec.subtype = 4;
    rec35_family(4).fill(&s.erec.sub[rec35_slot_of(4)], 2, {3, 0, 2});
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.read_all(), 0);
    // Zeroed first, so the deep copy starts from null slots rather than stray pointers.
    rec35_t copy{};
    uint8_t err = 0;
    ASSERT_EQ(deep_copy_rec35(&s.drec, &copy, &err), 0);
    EXPECT_EQ(copy.subtype, 4);
    EXPECT_EQ(copy.schema.length, s.drec.schema.length);
    EXPECT_TRUE(rec35_family(4).same(copy.sub[rec35_slot_of(4)], s.drec.sub[rec35_slot_of(4)]));
    // Frees the copy's own memory and clears its slots; s.drec keeps its separate data.
    free_rec35(&copy, &err);
    EXPECT_EQ(copy.sub[rec35_slot_of(4)], nullptr);
    EXPECT_EQ(need_t01lib_upgrade(&s.dec), 0);
    // Pretends that the stream announced schema version 3 while the library has 1, which turns the
    // answer from 0 to 1 and prints the notice.
    s.dec.sub[rec35_slot_of(4)]->stream_version = 3;
    testing::internal::CaptureStderr();
    EXPECT_EQ(need_t01lib_upgrade(&s.dec), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "For Record 35 Subtype 4: t01lib schema version = 1, t04 file schema version = 3. Upgrade your t01 "
              "library.\n");
}

}  // namespace
