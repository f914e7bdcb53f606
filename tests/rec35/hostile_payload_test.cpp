// Damaged record-35 payloads: every one is refused with a result code, none
// reads or allocates beyond what the payload holds, and the stream decodes
// the good records around them. The replayed inputs are findings of the fuzz
// targets (tests/fuzz), kept in tests/data/fuzz.
#include <string>

#include "common/test_util.h"
#include "rec35/rec35_avro.h"
#include "rec35_test_util.h"
#include "t01/bytes.h"

namespace {

using g17test::Bytes;

class Rec35Hostile : public ::testing::TestWithParam<Rec35Family> {
protected:
    const Rec35Family& f = GetParam();
    Rec35Stream s;
    int slot = rec35_slot_of(GetParam().subtype);

    void SetUp() override
    {
        s.erec.subtype = f.subtype;
        f.fill(&s.erec.sub[slot], 0, {3, 2});
        ASSERT_EQ(s.write(), 0);
        ASSERT_EQ(s.out.size(), 2u);  // schema and key record
        ASSERT_EQ(s.out[1].subsubtype, 1);
    }
    // Reads one damaged key record; it must fail and leave no record behind.
    uint8_t expect_refused(const Bytes& payload, const std::string& what)
    {
        int16_t type = 0;
        testing::internal::CaptureStderr();
        const uint8_t err = s.read({f.subtype, 1, payload}, &type);
        testing::internal::GetCapturedStderr();
        EXPECT_NE(err, 0) << what;
        EXPECT_EQ(type, -1) << what;
        return err;
    }
};

// Steps a reader over the Avro fields ahead of a record's first array or
// byte string (nested records flattened): a varint per long, 8 bytes per
// double, 4 per float. False when the record holds neither.
bool skip_to_first_container(const rec35_layout* l, g17::ByteReader& r)
{
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        if (f.kind == REC35_ARRAY || f.kind == REC35_BYTES) return true;
        if (f.kind == REC35_RECORD) {
            if (skip_to_first_container(f.items, r)) return true;
        } else if (f.kind == REC35_F64 || f.kind == REC35_F32) {
            r.take(f.kind == REC35_F64 ? 8 : 4);
        } else {
            while (r.has(1) && (r.u8() & 0x80)) {}
        }
    }
    return false;
}

// Key records cut short at every length, and key records whose first array
// count or byte-string length claims more than the payload holds: each is
// refused (the overlong ones with 19, before anything of that length is
// allocated), and the intact key record still decodes afterwards.
TEST_P(Rec35Hostile, CutAndOverlongKeyRecordsAreRefused)
{
    int16_t type = 0;
    ASSERT_EQ(s.read(s.out[0], &type), 0);
    const Bytes key = s.out[1].payload;
    for (size_t n = 0; n < key.size(); ++n) expect_refused(Bytes(key.begin(), key.begin() + n), "cut at " + std::to_string(n));

    g17::ByteReader r(key.data(), key.size());
    const bool has_container = skip_to_first_container(rec35_desc_of_slot(slot)->top, r);
    const size_t head = r.pos;
    for (int64_t count : {int64_t{1} << 40, int64_t{-1} << 40, INT64_MAX, int64_t{1000}}) {
        if (!has_container) break;
        Bytes bad(key.begin(), key.begin() + static_cast<long>(head));
        put_avro_long(bad, count);
        bad.insert(bad.end(), key.begin() + static_cast<long>(head) + 1, key.end());
        EXPECT_EQ(expect_refused(bad, "count " + std::to_string(count)), 19) << count;
    }

    ASSERT_EQ(s.read(s.out[1], &type), 0);
    EXPECT_EQ(type, 35);
}

INSTANTIATE_TEST_SUITE_P(Families, Rec35Hostile, ::testing::ValuesIn(rec35_families()),
                         [](const auto& info) { return std::string(info.param.name); });

// Replays a fuzz finding the way the fuzz targets feed it: pieces of a 16-bit
// little-endian length and that many bytes.
std::vector<Bytes> pieces_of(const Bytes& input, size_t skip)
{
    std::vector<Bytes> out;
    g17::ByteReader in(input.data() + skip, input.size() - skip);
    while (in.has(2)) {
        size_t n = in.le16();
        if (n > in.remaining()) n = in.remaining();
        const uint8_t* p = in.take(n);
        out.emplace_back(p, p + n);
    }
    return out;
}

Bytes finding(const char* name)
{
    return g17test::read_file(std::string(GAVREL17_SOURCE_DIR) + "/tests/data/fuzz/" + name);
}

// A subtype-4 schema record and a key record whose string length is negative:
// the reader used to ask for an allocation of ~2^64 bytes.
TEST(Rec35FuzzFindings, NegativeStringLengthInPayloadIsRefused)
{
    const Bytes input = finding("rec35_payload_negative_length.bin");
    ASSERT_FALSE(input.empty());
    ASSERT_EQ(input[0], 1);  // subtype 4
    Rec35Stream s;
    int errors = 0;
    testing::internal::CaptureStderr();
    for (const Bytes& p : pieces_of(input, 1)) {
        if (p.empty()) continue;
        int16_t type = 0;
        const uint8_t err = s.read({4, p[0], Bytes(p.begin() + 1, p.end())}, &type);
        errors += err != 0;
        if (err) {
            EXPECT_EQ(type, -1);
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_GT(errors, 0);
}

// Record-35 pieces joined into a record whose string length runs past the
// payload: the reader used to leak the block it had allocated for it.
TEST(Rec35FuzzFindings, StringLongerThanJoinedPayloadIsRefusedWithoutLeak)
{
    const Bytes input = finding("rec35_join_long_string_leak.bin");
    ASSERT_FALSE(input.empty());
    Rec35Stream s;
    int errors = 0;
    testing::internal::CaptureStderr();
    for (Bytes p : pieces_of(input, 0)) {
        uint16_t fill = static_cast<uint16_t>(p.size());
        uint8_t err = 0;
        const int16_t r = extract_record_35_zip_ByByte(p.data(), &fill, &s.drec, &s.dec.transport,
                                                       p.size() > 2 ? p[2] : 0, &err);
        if (r != 35) continue;
        int16_t type = 0;
        int32_t length = 0;
        readRec35BufferContent(&s.dec, &s.drec, &type, &length, &err);
        if (err) {
            ++errors;
            EXPECT_EQ(type, -1);
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_GT(errors, 0);
}

}  // namespace

namespace {

int parse_schema(const std::string& text)
{
    avro_schema_t schema = nullptr;
    const int rc = rec35_schema_from_text(reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<uint32_t>(text.size()), &schema);
    if (schema) avro_schema_decref(schema);
    return rc;
}

// A stream schema that defines a named type twice (a fuzz finding: avro's
// parser leaked what it had built) is refused before avro sees it; names
// that differ in namespace, references by name and recursive types still parse.
TEST(Rec35FuzzFindings, StreamSchemaDefiningANameTwiceIsRefused)
{
    const std::string twice = R"({"type":"record","name":"a","namespace":"n","fields":[
        {"name":"x","type":{"type":"array","items":{"type":"record","name":"a","fields":[]}}}]})";
    const std::string dotted = R"({"type":"record","name":"n.a","fields":[
        {"name":"x","type":{"type":"enum","name":"a","namespace":"n","symbols":["P"]}}]})";
    EXPECT_NE(parse_schema(twice), 0);
    EXPECT_NE(parse_schema(dotted), 0);
    EXPECT_NE(parse_schema("{\"type\":"), 0);  // not JSON at all

    const std::string other_space = R"({"type":"record","name":"a","namespace":"n","fields":[
        {"name":"x","type":{"type":"record","name":"a","namespace":"m","fields":[]}}]})";
    const std::string by_reference = R"({"type":"record","name":"a","fields":[
        {"name":"x","type":{"type":"fixed","name":"f","size":2}},{"name":"y","type":"f"}]})";
    const std::string recursive = R"({"type":"record","name":"node","fields":[
        {"name":"next","type":["null","node"]}]})";
    EXPECT_EQ(parse_schema(other_space), 0);
    EXPECT_EQ(parse_schema(by_reference), 0);
    EXPECT_EQ(parse_schema(recursive), 0);
}

}  // namespace
