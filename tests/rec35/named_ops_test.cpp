// Every named operation of every record-35 family, called once on a small
// record: the encoder's and the decoder's steps one by one agree with the
// whole encode and decode.
#include <functional>
#include <map>

#include "rec35/rec35_transport.h"
#include "rec35test/rec35_test_subtypes.h"
#include "rec35_test_util.h"

namespace {

// A family's named operations, typed by its orig and quantized records.
template <class R, class Q>
struct NamedOps {
    // The members are filled by position from the list in NAMED_OPS, so both orders must change
    // together. The compiler catches a mix-up of different signatures, but not one between members
    // of the same type, such as allocate_state and free_state, or delta_encode_state and
    // clear_tails.
    uint8_t (*allocate_state)(rec35_sub_state**, uint8_t*);
    uint8_t (*reset_state)(rec35_sub_state*, uint8_t*);
    uint8_t (*free_state)(rec35_sub_state**, uint8_t*);
    uint8_t (*write_schema)(rec35_buffer*, uint8_t*);
    uint8_t (*read_schema)(const rec35_buffer*, rec35_sub_state*, rec35_buffer*, uint8_t*);
    uint8_t (*allocate_and_write_schema)(rec35_sub_state**, rec35_buffer*, rec35_sub_state**, uint8_t*);
    uint8_t (*allocate_and_write_external_schema)(const rec35_t*, rec35_sub_state**, uint8_t, rec35_buffer*,
                                                  rec35_sub_state**, uint8_t*);
    // Returns a yes/no answer, not a result code: 0 means that the loaded stream schema needs no
    // newer library.
    int (*need_upgrade)(const rec35_sub_state*);
    uint8_t (*encode)(R*, int64_t*, rec35_sub_state*, rec35_buffer*, uint8_t*);
    uint8_t (*decode)(const rec35_buffer*, int64_t, rec35_sub_state**, R**, rec35_buffer*, uint8_t*);
    uint8_t (*free_orig)(R**, uint8_t*);
    uint8_t (*free_quantized)(Q**, uint8_t*);
    uint8_t (*deep_copy)(const R*, R**, uint8_t*);
    uint8_t (*print)(const R*, uint8_t*);
    uint8_t (*print_quantized)(const Q*, uint8_t*);
    uint8_t (*quantized_from_quantized)(Q**, const Q*, uint8_t*);
    uint8_t (*quantized_from_orig)(Q**, const R*, uint8_t*);
    uint8_t (*orig_from_quantized)(R**, const Q*, uint8_t*);
    uint8_t (*quantized_from_avro)(Q**, avro_value_t*, uint8_t*);
    uint8_t (*delta_encode_state)(rec35_sub_state*, const Q*, uint8_t*);
    uint8_t (*clear_tails)(rec35_sub_state*, const Q*, uint8_t*);
    uint8_t (*cached_writer)(rec35_sub_state*, rec35_buffer*, uint8_t*);
    uint8_t (*cached_reader)(rec35_sub_state*, const rec35_buffer*, uint8_t*);
    uint8_t (*serialize)(const Q*, rec35_sub_state*, rec35_buffer*, uint8_t*);
    uint8_t (*deserialize)(const rec35_buffer*, Q**, rec35_sub_state*, uint8_t*);
    uint8_t (*delta_encode)(Q*, int64_t*, rec35_sub_state*, uint8_t*);
};

// Copies the bytes in use (length, not the allocation), so the result outlives a later rewrite of
// the buffer.
std::vector<uint8_t> bytes_of(const rec35_buffer& b) { return {b.data, b.data + b.length}; }

// googletest allows one stdout capture at a time, so f must not start a capture of its own.
std::string stdout_of(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// R and Q must be the record types of fam's subtype, since records pass through void* and are cast
// back unchecked. The return type is void because the ASSERT macros leave the function with a
// plain return.
template <class R, class Q>
void run_named(const Rec35Family& fam, const NamedOps<R, Q>& o)
{
    const rec35_desc* desc = rec35_desc_of_slot(rec35_slot_of(fam.subtype));
    ASSERT_NE(desc, nullptr);
    // A schema record's payload is exactly these bytes, with no prefix or terminator, so whole
    // buffers are compared with them.
    const std::vector<uint8_t> schema(desc->schema_json, desc->schema_json + *desc->schema_len);
    void* filled = nullptr;
    fam.fill(&filled, 0, {2, 1});
    R* rec = static_cast<R*>(filled);
    uint8_t err = 0;
    // All buffers and states start empty; the first operation given each one has to allocate it.
    rec35_buffer payload{}, schema_payload{}, text{}, steps{};
    rec35_sub_state *enc = nullptr, *dec = nullptr, *step = nullptr, *out = nullptr;

    // Encoding side: state, schema step, one key record.
    ASSERT_EQ(o.allocate_state(&enc, &err), 0);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(enc->next_is_key, 1);
    // With no caller record to offer a schema, the native one is written. out receives the state
    // that was used, here the existing enc and not a second one.
    EXPECT_EQ(o.allocate_and_write_external_schema(nullptr, &enc, 0, &payload, &out, &err), 0);
    EXPECT_EQ(out, enc);
    EXPECT_EQ(bytes_of(payload), schema);
    // Set by hand so that the check for 0 after reset_state has something to clear.
    enc->schema_stored = 1;
    ASSERT_EQ(o.write_schema(&schema_payload, &err), 0);
    EXPECT_EQ(bytes_of(schema_payload), schema);
    // -1 is none of the values a record can carry here (0 schema, 1 key, 2 delta), so the 1
    // expected below must come from encode.
    int64_t subsubtype = -1;
    ASSERT_EQ(o.encode(rec, &subsubtype, enc, &payload, &err), 0);
    EXPECT_EQ(subsubtype, 1);
    // Kept for the comparison with the step-by-step encoding at the end; payload itself stays
    // untouched as the decoder's input.
    const std::vector<uint8_t> data = bytes_of(payload);
    // These two calls are checked by result code alone. They work on the encoder's predictors,
    // which no longer matters because enc codes no further record.
    EXPECT_EQ(o.clear_tails(enc, static_cast<const Q*>(enc->current), &err), 0);
    EXPECT_EQ(o.delta_encode_state(enc, static_cast<const Q*>(enc->current), &err), 0);
    EXPECT_EQ(o.reset_state(enc, &err), 0);
    EXPECT_EQ(enc->next_is_key, 1);
    EXPECT_EQ(enc->schema_stored, 0);

    // Decoding side: the schema record, then the reader's steps one by one.
    R* got = nullptr;
    // Subsubtype 0 marks a schema record. dec is still null, so decode has to create the state
    // that read_schema, which takes a plain pointer, needs next.
    ASSERT_EQ(o.decode(&schema_payload, 0, &dec, &got, &text, &err), 0);
    EXPECT_EQ(bytes_of(text), schema);
    ASSERT_EQ(o.read_schema(&schema_payload, dec, &text, &err), 0);
    EXPECT_EQ(dec->stream_schema_loaded, 1);
    EXPECT_EQ(o.need_upgrade(dec), 0);
    // The reader must exist before the next step, which takes its avro value to create q;
    // deserialize then fills q from the same payload.
    ASSERT_EQ(o.cached_reader(dec, &payload, &err), 0);
    ASSERT_NE(dec->cached_reader, nullptr);
    Q* q = nullptr;
    ASSERT_EQ(o.quantized_from_avro(&q, &dec->cached_reader->native_value, &err), 0);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(o.deserialize(&payload, &q, dec, &err), 0);
    // The whole decode can run on a payload the single steps have already read, because a key
    // record depends on no earlier record.
    ASSERT_EQ(o.decode(&payload, 1, &dec, &got, &text, &err), 0);
    EXPECT_TRUE(fam.same(got, rec));

    // The encoder's steps on a fresh state write the bytes the encoder wrote:
    // a key record carries the quantized values as they are.
    ASSERT_EQ(o.allocate_and_write_schema(&step, &steps, &out, &err), 0);
    EXPECT_EQ(out, step);
    // Works on q in place. On a fresh state this is a key record, so q keeps its values and can
    // still be serialized and printed below.
    ASSERT_EQ(o.delta_encode(q, &subsubtype, step, &err), 0);
    EXPECT_EQ(subsubtype, 1);
    // steps still holds the schema. Room for the record is reserved before the writer is set on
    // the buffer, since growing it may move the memory.
    ASSERT_EQ(reallocate_rec35_buffer(&steps, static_cast<int64_t>(rec35_budget(desc, q)), &err), 0);
    ASSERT_EQ(o.cached_writer(step, &steps, &err), 0);
    ASSERT_NE(step->cached_writer, nullptr);
    ASSERT_EQ(o.serialize(q, step, &steps, &err), 0);
    EXPECT_EQ(bytes_of(steps), data);

    // Sizing from each form, copies and prints.
    Q *from_q = nullptr, *from_orig = nullptr;
    R *sized = nullptr, *copy = nullptr;
    // Each target starts null and is created to fit its source; the checks cover creation, not
    // contents.
    EXPECT_EQ(o.quantized_from_quantized(&from_q, q, &err), 0);
    EXPECT_EQ(o.quantized_from_orig(&from_orig, rec, &err), 0);
    EXPECT_EQ(o.orig_from_quantized(&sized, q, &err), 0);
    EXPECT_NE(from_q, nullptr);
    EXPECT_NE(from_orig, nullptr);
    EXPECT_NE(sized, nullptr);
    // Copies the decoded record but compares with the written one, so a loss in either decode or
    // copy shows.
    ASSERT_EQ(o.deep_copy(got, &copy, &err), 0);
    EXPECT_TRUE(fam.same(copy, rec));
    const std::string head = "record 35 subtype " + std::to_string(fam.subtype);
    // rfind with position 0 tests for a prefix: it gives 0 on a match at the start and npos
    // otherwise. The version number and the fields after it are left open.
    EXPECT_EQ(stdout_of([&] { o.print(copy, &err); }).rfind(head + " version ", 0), 0u);
    EXPECT_EQ(stdout_of([&] { o.print_quantized(q, &err); }).rfind(head + " quantized version ", 0), 0u);
    const int64_t ones[REC35_MAX_ARRAYS] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    void* via_sizing[2] = {};
    // The flag doubles as the index: false puts the orig record in slot 0, true the quantized one
    // in slot 1. The frees below rely on this.
    for (bool quantized : {false, true}) {
        EXPECT_EQ(fam.sizing.resize(&via_sizing[quantized], quantized, ones, &err), 0);
        EXPECT_NE(via_sizing[quantized], nullptr);
    }
    EXPECT_EQ(err, 0);

    // Holds copies of the pointers, so the named variables dangle after the loop and must not be
    // used again. filled is the same record as rec and is therefore not listed.
    R* orig_records[] = {got, sized, copy, rec, static_cast<R*>(via_sizing[0])};
    for (R*& r : orig_records) EXPECT_EQ(o.free_orig(&r, &err), 0);
    Q* quantized_records[] = {q, from_q, from_orig, static_cast<Q*>(via_sizing[1])};
    for (Q*& r : quantized_records) EXPECT_EQ(o.free_quantized(&r, &err), 0);
    // Takes the variables' addresses, so the null check sees the variables themselves. out is left
    // out because it aliases step; listing it would free that state twice.
    for (rec35_sub_state** s : {&enc, &dec, &step}) {
        EXPECT_EQ(o.free_state(s, &err), 0);
        EXPECT_EQ(*s, nullptr);
    }
    for (rec35_buffer* b : {&payload, &schema_payload, &text, &steps}) free_rec35_buffer(b, &err);
}

// N has to be a literal number, as it is pasted into the names: NAMED_OPS(128) gives key 128 and
// allocate_rec35_sub128_state. The lambda captures nothing, so it converts to a plain function
// pointer, which lets families with different record types share one map.
#define NAMED_OPS(N)                                                                                             \
    {                                                                                                            \
        N, [](const Rec35Family& fam) {                                                                          \
            run_named<rec35_sub##N, rec35_sub##N##_quantized>(                                                   \
                fam, {allocate_rec35_sub##N##_state, reset_rec35_sub##N##_state, free_rec35_sub##N##_state,      \
                      write_schema_rec35_sub##N, read_schema_rec35_sub##N, allocate_and_write_schema_sub##N,     \
                      allocate_and_write_external_schema_sub##N, need_t01lib_upgrade_for_sub##N,                 \
                      t04_encode_rec35_sub##N, t04_decode_rec35_sub##N, free_rec35_sub##N,                       \
                      free_rec35_sub##N##_quantized, deep_copy_rec35_sub##N, print_rec35_sub##N,                 \
                      print_rec35_sub##N##_quantized, reallocate_rec35_sub##N##_quantized_from_quantized,        \
                      reallocate_rec35_sub##N##_quantized_from_orig, reallocate_rec35_sub##N##_orig_from_quantized, \
                      reallocate_rec35_sub##N##_quantized_from_avro, reallocate_rec35_sub##N##_delta_encode_state, \
                      clear_tails_rec35_sub##N##_delta_encode_state, get_rec35_sub##N##_cached_writer,           \
                      get_rec35_sub##N##_cached_reader, serialize_rec35_sub##N##_quantized,                      \
                      deserialize_rec35_sub##N##_quantized, delta_encode_rec35_sub##N##_quantized});             \
        }                                                                                                        \
    }

// A new family needs an entry here as well as in rec35_families(); without one its test fails at
// the lookup.
const std::map<int64_t, void (*)(const Rec35Family&)> kNamedOps = {
    NAMED_OPS(2),   NAMED_OPS(3),   NAMED_OPS(4),   NAMED_OPS(5),   NAMED_OPS(6),   NAMED_OPS(7),
    NAMED_OPS(8),   NAMED_OPS(9),   NAMED_OPS(10),  NAMED_OPS(11),  NAMED_OPS(12),  NAMED_OPS(128),
    NAMED_OPS(129), NAMED_OPS(130), NAMED_OPS(300), NAMED_OPS(301), NAMED_OPS(302), NAMED_OPS(303),
    NAMED_OPS(304), NAMED_OPS(305), NAMED_OPS(306),
};

class Rec35NamedOps : public ::testing::TestWithParam<Rec35Family> {};

TEST_P(Rec35NamedOps, EveryOperationOnceOnASmallRecord)
{
    const auto it = kNamedOps.find(GetParam().subtype);
    // Must be fatal, because the next line dereferences the iterator.
    ASSERT_NE(it, kNamedOps.end()) << "no named operations listed for " << GetParam().name;
    it->second(GetParam());
}

// The family name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(AllFamilies, Rec35NamedOps, ::testing::ValuesIn(rec35_families()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
