// Properties every described record-35 subtype shares, run over each family
// through the writer flow and readRec35BufferContent.
#include <cmath>
#include <string>

#include "rec35_test_util.h"

namespace {

class Rec35FamilyTest : public ::testing::TestWithParam<Rec35Family> {
protected:
    const Rec35Family& f = GetParam();
    Rec35Stream s;
    void* want = nullptr;
    int slot = rec35_slot_of(GetParam().subtype);

    void SetUp() override { s.erec.subtype = f.subtype; }
    void TearDown() override { f.release(&want); }
    // Writes record n of the given shape; returns the write's error.
    uint8_t write(int n, const std::vector<int>& shape)
    {
        f.fill(&s.erec.sub[slot], n, shape);
        return s.write();
    }
    ::testing::AssertionResult decoded_is(int n, const std::vector<int>& shape)
    {
        f.fill(&want, n, shape);
        return f.same(s.drec.sub[slot], want);
    }
};

// Key then delta records (key records only for a key-only subtype) over
// arrays that grow, shrink, regrow, empty and hold ragged inner arrays; every
// record decodes to what was written, within the output budget reserved.
TEST_P(Rec35FamilyTest, RoundTripsKeyAndDeltaRecordsOverChangingShapes)
{
    const std::vector<std::vector<int>> shapes = {{2, 3}, {2, 3}, {3, 1, 4}, {1}, {}, {4, 0, 2, 5}, {4, 0, 2, 5}, {1, 6}};
    for (size_t n = 0; n < shapes.size(); ++n) {
        const size_t first = s.out.size();
        ASSERT_EQ(write(static_cast<int>(n), shapes[n]), 0) << n;
        ASSERT_EQ(s.out.back().subsubtype, n == 0 || f.key_only ? 1 : 2) << n;
        EXPECT_LE(s.out.back().payload.size(), rec35_budget(rec35_desc_of_slot(slot), s.enc.sub[slot]->current)) << n;
        int16_t type = 0;
        for (size_t i = first; i < s.out.size(); ++i) ASSERT_EQ(s.read(s.out[i], &type), 0) << n;
        EXPECT_EQ(type, 35);
        EXPECT_TRUE(decoded_is(static_cast<int>(n), shapes[n])) << "record " << n;
    }
    EXPECT_EQ(s.out[0].subsubtype, 0);  // the schema record leads
    EXPECT_EQ(s.out[0].payload.size(), *rec35_desc_of_slot(slot)->schema_len);
}

// The properties below hold for the families the instantiations at the end
// pick: delta-coded, key-only, with arrays, with scaled reals.
class Rec35DeltaFamily : public Rec35FamilyTest {};
class Rec35KeyOnlyFamily : public Rec35FamilyTest {};
class Rec35ArrayFamily : public Rec35FamilyTest {};
class Rec35ScaledFamily : public Rec35FamilyTest {};

TEST_P(Rec35DeltaFamily, DeltaRecordsWaitForAKeyRecord)
{
    ASSERT_EQ(write(0, {2, 1}), 0);
    ASSERT_EQ(write(1, {2, 1}), 0);
    ASSERT_EQ(write(2, {2, 2}), 0);
    ASSERT_EQ(s.out.size(), 4u);
    int16_t type = 0;
    EXPECT_EQ(s.read(s.out[0], &type), 0);
    EXPECT_EQ(type, 0);  // schema records are not passed on
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.read(s.out[2], &type), 23);
    EXPECT_EQ(type, -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("readRec35BufferContent error: 23"), std::string::npos);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // standard output may carry a program's data
    EXPECT_EQ(s.read(s.out[1]), 0);
    EXPECT_EQ(s.read(s.out[2]), 0);
    EXPECT_TRUE(decoded_is(1, {2, 1}));
    EXPECT_EQ(s.read(s.out[3]), 0);
    EXPECT_TRUE(decoded_is(2, {2, 2}));
}

// A key-only subtype writes subsubtype 1 whatever the key flags say, decodes
// any non-zero subsubtype alike from the first record on, and leaves the
// flags as they are on both sides.
TEST_P(Rec35KeyOnlyFamily, KeyOnlyRecordsDecodeWhateverTheirSubsubtype)
{
    for (int n = 0; n < 3; ++n) ASSERT_EQ(write(n, {2, 1}), 0);
    for (size_t i = 1; i < s.out.size(); ++i) EXPECT_EQ(s.out[i].subsubtype, 1) << i;
    EXPECT_EQ(s.enc.sub[slot]->next_is_key, 1);
    ASSERT_EQ(s.read(s.out[0]), 0);
    for (int64_t subsubtype : {2, 7, -1}) {
        Rec35Record r = s.out[3];
        r.subsubtype = subsubtype;
        int16_t type = 0;
        ASSERT_EQ(s.read(r, &type), 0) << subsubtype;
        EXPECT_EQ(type, 35);
        EXPECT_TRUE(decoded_is(2, {2, 1}));
    }
    ASSERT_EQ(s.read(s.out[1]), 0);
    EXPECT_TRUE(decoded_is(0, {2, 1}));
    EXPECT_EQ(s.dec.sub[slot]->waiting_for_key, 1);
}

// Elements new to an array, or new again after it was shorter, are coded
// against 0 on both sides: a decoder that joins at a later key record, after
// the writer's arrays were longer, still decodes the regrown elements.
TEST_P(Rec35FamilyTest, RegrownElementsAreCodedAgainstZero)
{
    ASSERT_EQ(write(0, {3, 3, 3}), 0);
    ASSERT_EQ(write(1, {3, 3, 3}), 0);
    s.erec.subtype = REC35_SUBTYPE_SYNC;
    ASSERT_EQ(s.write(), 0);
    s.erec.subtype = f.subtype;
    const size_t key = s.out.size();
    ASSERT_EQ(write(2, {1, 3}), 0);
    ASSERT_EQ(write(3, {3, 3, 3}), 0);
    ASSERT_EQ(s.out[key].subsubtype, 1);
    ASSERT_EQ(s.read(s.out[0]), 0);  // schema record
    ASSERT_EQ(s.read_all(key), 0);
    EXPECT_TRUE(decoded_is(3, {3, 3, 3}));
}

TEST_P(Rec35FamilyTest, DataRecordBeforeSchemaRecordFails19)
{
    ASSERT_EQ(write(0, {1}), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.read(s.out[1]), 19);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Writer schema is not loaded. Cannot decode record."),
              std::string::npos);
}

// A decoder failure on a data record leaves it waiting for a key record:
// later delta records give 23 until the writer sends one. A key-only subtype
// decodes the next record.
TEST_P(Rec35FamilyTest, DecoderFailureWaitsForKeyRecord)
{
    ASSERT_EQ(write(0, {2, 2}), 0);
    ASSERT_EQ(write(1, {2, 2}), 0);
    ASSERT_EQ(write(2, {2, 2}), 0);
    ASSERT_EQ(s.read(s.out[0]), 0);
    ASSERT_EQ(s.read(s.out[1]), 0);
    Rec35Record cut = s.out[2];
    cut.payload.resize(cut.payload.size() / 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(s.read(cut), 19);
    ASSERT_EQ(write(3, {2, 2}), 0);
    EXPECT_EQ(s.read(s.out.back()), f.key_only ? 0 : 23);
    testing::internal::GetCapturedStderr();
    uint8_t err = 0;
    reset_rec35_delta_encoding(&s.enc, &err);
    ASSERT_EQ(write(4, {2, 2}), 0);
    EXPECT_EQ(s.out.back().subsubtype, 1);
    EXPECT_EQ(s.read(s.out.back()), 0);
    EXPECT_TRUE(decoded_is(4, {2, 2}));
}

// A record that fails after delta coding (here: the writer cannot be built)
// has moved the encoder's predictors on: the next record is a key record.
TEST_P(Rec35FamilyTest, EncoderFailureAfterDeltaCodingForcesKeyRecord)
{
    ASSERT_EQ(write(0, {2}), 0);
    ASSERT_EQ(write(1, {2}), 0);
    rec35_sub_state* st = s.enc.sub[slot];
    const int64_t version = st->stream_version;
    st->stream_version = version + 1;  // would write through an unparsable stream schema
    uint8_t err = 0;
    const uint8_t junk[] = "not a schema";
    reallocate_rec35_buffer(&st->stream_schema, sizeof junk, &err);
    std::memcpy(st->stream_schema.data, junk, sizeof junk);
    st->stream_schema.length = sizeof junk;
    testing::internal::CaptureStderr();
    EXPECT_EQ(write(2, {2}), 19);
    testing::internal::GetCapturedStderr();
    st->stream_version = version;
    ASSERT_EQ(write(3, {2}), 0);
    EXPECT_EQ(s.out.back().subsubtype, 1);
    ASSERT_EQ(s.read_all(), 0);
    EXPECT_TRUE(decoded_is(3, {2}));
}

// The check comes before anything is copied: a deep copy refused with 20
// leaves its destination as it was.
TEST_P(Rec35ArrayFamily, ElementsAboveAllocatedAreRefused20AtEveryElement)
{
    const rec35_desc* d = rec35_desc_of_slot(slot);
    for (int outer : {0, 2}) {
        f.fill(&s.erec.sub[slot], 0, {1, 2, 3});
        void* copy = nullptr;
        uint8_t err = 0;
        ASSERT_EQ(rec35_deep_copy(d, s.erec.sub[slot], &copy, &err), 0);
        f.overfill(s.erec.sub[slot], outer);
        const size_t before = s.out.size();
        EXPECT_EQ(s.write(), 20) << outer;
        EXPECT_LE(s.out.size(), before + 1);  // at most the schema record
        if (s.out.size() > before) {
            EXPECT_EQ(s.out.back().subsubtype, 0);
        }
        f.fill(&s.erec.sub[slot], 1, {2, 2, 2});
        f.overfill(s.erec.sub[slot], outer);
        EXPECT_EQ(rec35_deep_copy(d, s.erec.sub[slot], &copy, &err), 20);
        f.fill(&want, 0, {1, 2, 3});
        EXPECT_TRUE(f.same(copy, want)) << outer;
        f.release(&copy);
    }
}

TEST_P(Rec35ScaledFamily, RealsThatCannotBeScaledFail19)
{
    for (double bad : {std::nan(""), double{INFINITY}, -double{INFINITY}, 1e30}) {
        f.fill(&s.erec.sub[slot], 0, {1});
        f.set_real(s.erec.sub[slot], bad);
        EXPECT_EQ(s.write(), 19) << bad;
    }
    // The failures were before delta coding: the next record is still the key.
    ASSERT_EQ(write(0, {1}), 0);
    EXPECT_EQ(s.out.back().subsubtype, 1);
}

TEST_P(Rec35FamilyTest, SyncRecordRestartsDeltaCoding)
{
    ASSERT_EQ(write(0, {1}), 0);
    ASSERT_EQ(write(1, {1}), 0);
    s.erec.subtype = REC35_SUBTYPE_SYNC;
    s.erec.subsubtype = 5;
    ASSERT_EQ(s.write(), 0);
    EXPECT_EQ(s.out.back().subsubtype, 0);
    EXPECT_EQ(s.out.back().payload, std::vector<uint8_t>{0});
    s.erec.subtype = f.subtype;
    ASSERT_EQ(write(2, {1}), 0);
    EXPECT_EQ(s.out.back().subsubtype, 1);
    int16_t type = 1;
    ASSERT_EQ(s.read_all(), 0);
    EXPECT_TRUE(decoded_is(2, {1}));
    ASSERT_EQ(s.read(s.out[3], &type), 0);  // the sync record decodes to nothing
    EXPECT_EQ(type, 0);
}

// A new stream on the same states sends the schema again and starts on a key
// record; allocations and cached readers and writers are kept.
TEST_P(Rec35FamilyTest, ResetStartsANewStream)
{
    ASSERT_EQ(write(0, {3, 1}), 0);
    ASSERT_EQ(write(1, {3, 1}), 0);
    ASSERT_EQ(s.read_all(), 0);
    rec35_sub_state* enc = s.enc.sub[slot];
    reset_rec35_serialization_state(&s.enc);
    reset_rec35_serialization_state(&s.dec);
    EXPECT_EQ(s.enc.sub[slot], enc);
    EXPECT_NE(enc->cached_writer, nullptr);
    const size_t first = s.out.size();
    ASSERT_EQ(write(2, {1, 2}), 0);
    ASSERT_EQ(s.out.size(), first + 2);
    EXPECT_EQ(s.out[first].subsubtype, 0);
    EXPECT_EQ(s.out[first + 1].subsubtype, 1);
    EXPECT_EQ(s.read(s.out[first + 1]), 19);  // schema not yet read in the new stream
    ASSERT_EQ(s.read_all(first), 0);
    EXPECT_TRUE(decoded_is(2, {1, 2}));
}

// In t04 mode a caller may offer its own schema: the native version is
// accepted and written; a newer one is refused with 21, and so is every later
// data record of the subtype.
TEST_P(Rec35FamilyTest, ExternalSchemasInT04Mode)
{
    const rec35_desc* d = rec35_desc_of_slot(slot);
    std::string text(reinterpret_cast<const char*>(d->schema_json), *d->schema_len);
    uint8_t err = 0;
    auto offer = [&](const std::string& t) {
        reallocate_rec35_buffer(&s.erec.schema, static_cast<int64_t>(t.size()), &err);
        std::memcpy(s.erec.schema.data, t.data(), t.size());
        s.erec.schema.length = static_cast<uint32_t>(t.size());
        s.erec.subsubtype = 0;
        return s.write(1);
    };
    ASSERT_EQ(offer(text), 0);
    ASSERT_EQ(s.out.size(), 1u);
    EXPECT_EQ(s.out[0].subsubtype, 0);
    f.fill(&s.erec.sub[slot], 0, {2});
    s.erec.subsubtype = 1;
    ASSERT_EQ(s.write(1), 0);
    EXPECT_EQ(s.out.back().subsubtype, 1);
    ASSERT_EQ(s.read_all(), 0);
    EXPECT_TRUE(decoded_is(0, {2}));

    Rec35Stream t;
    t.erec.subtype = f.subtype;
    s.erec.subsubtype = 0;
    std::string newer = text;
    const size_t version = newer.find("\"version\": ") + 11;
    newer.replace(version, 1, std::to_string(newer[version] - '0' + 1));
    reallocate_rec35_buffer(&t.erec.schema, static_cast<int64_t>(newer.size()), &err);
    std::memcpy(t.erec.schema.data, newer.data(), newer.size());
    t.erec.schema.length = static_cast<uint32_t>(newer.size());
    EXPECT_EQ(t.write(1), 21);
    f.fill(&t.erec.sub[slot], 0, {2});
    t.erec.subsubtype = 1;
    EXPECT_EQ(t.write(1), 21);
    EXPECT_TRUE(t.out.empty());
}

TEST_P(Rec35FamilyTest, DeepCopyIntoEmptySlotKeepsVersionZero)
{
    f.fill(&s.erec.sub[slot], 3, {2, 5, 1});
    *static_cast<int64_t*>(s.erec.sub[slot]) = 7;
    void* copy = nullptr;
    uint8_t err = 0;
    ASSERT_EQ(rec35_deep_copy(rec35_desc_of_slot(slot), s.erec.sub[slot], &copy, &err), 0);
    EXPECT_EQ(*static_cast<int64_t*>(copy), 0);
    EXPECT_TRUE(f.same(copy, s.erec.sub[slot]));
    f.release(&copy);
}

// Checks a record that was only sized: every array and byte string, at every
// level, has exactly its count allocated (counts by array id), none in use,
// and every byte of the record and of its items is zero.
::testing::AssertionResult sized_as(const rec35_layout* l, const uint8_t* base, bool q, const int64_t* counts,
                                    const std::string& path)
{
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        const std::string here = path + "." + (f.name ? f.name : "");
        const uint8_t* at = base + (q ? f.quant_off : f.orig_off);
        if (f.kind == REC35_RECORD) {
            if (auto r = sized_as(f.items, at, q, counts, here); !r) return r;
            continue;
        }
        if (f.kind != REC35_ARRAY && f.kind != REC35_BYTES) {
            const bool wide = f.kind == REC35_F64 || (f.kind != REC35_F32 && (q || f.kind == REC35_REAL));
            const size_t size = wide ? 8 : 4;
            for (size_t b = 0; b < size; ++b)
                if (at[b]) return ::testing::AssertionFailure() << here << " not zero";
            continue;
        }
        const auto* a = reinterpret_cast<const rec35_array*>(at);
        if (a->allocated != counts[f.array_id])
            return ::testing::AssertionFailure() << here << " allocated " << a->allocated << ", asked "
                                                 << counts[f.array_id];
        if (a->elements != 0) return ::testing::AssertionFailure() << here << " elements " << a->elements;
        const int64_t item = f.kind == REC35_BYTES ? 1 : q ? f.items->quant_size : f.items->orig_size;
        const auto* d = static_cast<const uint8_t*>(a->d);
        for (int64_t j = 0; j < a->allocated; ++j) {
            const uint8_t* e = d + j * item;
            const std::string at_j = here + "[" + std::to_string(j) + "]";
            const bool plain = f.kind == REC35_BYTES || (f.items->scalar && f.items->fields[0].kind != REC35_ARRAY &&
                                                         f.items->fields[0].kind != REC35_BYTES);
            if (plain) {
                for (int64_t b = 0; b < item; ++b)
                    if (e[b]) return ::testing::AssertionFailure() << at_j << " not zero";
            } else if (auto r = sized_as(f.items, e, q, counts, at_j); !r) {
                return r;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

int containers_of(const rec35_layout* l)
{
    int n = 0;
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        n += f.kind == REC35_ARRAY || f.kind == REC35_BYTES;
        if (f.kind == REC35_RECORD || f.kind == REC35_ARRAY) n += containers_of(f.items);
    }
    return n;
}

// The named sizing wrappers of both forms, counts in schema order: a new
// record takes every count, inner arrays alike in every allocated element,
// all zero-filled; smaller counts shrink nothing and larger ones grow every
// array; a negative count is refused with 17 before anything is created or
// grown. The orig form clears a standing error first, the quantized form
// keeps it and does nothing.
TEST_P(Rec35FamilyTest, SizingWrappersTakeCountsInSchemaOrder)
{
    ASSERT_NE(f.sizing.resize, nullptr);
    const rec35_desc* d = rec35_desc_of_slot(slot);
    ASSERT_EQ(f.sizing.counts, containers_of(d->top));
    int64_t first[REC35_MAX_ARRAYS] = {};
    int64_t ones[REC35_MAX_ARRAYS] = {};
    int64_t grown[REC35_MAX_ARRAYS] = {};
    for (int k = 0; k < f.sizing.counts; ++k) {
        first[k] = 2 + k;  // a count of its own for each array
        ones[k] = 1;
        grown[k] = 4 + 2 * k;
    }
    for (bool q : {false, true}) {
        SCOPED_TRACE(q ? "quantized" : "orig");
        void* rec = nullptr;
        uint8_t err = 19;
        EXPECT_EQ(f.sizing.resize(&rec, q, first, &err), q ? 19 : 0);
        if (q) {
            EXPECT_EQ(rec, nullptr);
            err = 0;
            ASSERT_EQ(f.sizing.resize(&rec, q, first, &err), 0);
        }
        ASSERT_NE(rec, nullptr);
        EXPECT_TRUE(sized_as(d->top, static_cast<const uint8_t*>(rec), q, first, ""));
        EXPECT_EQ(f.sizing.resize(&rec, q, ones, &err), 0);
        EXPECT_TRUE(sized_as(d->top, static_cast<const uint8_t*>(rec), q, first, "")) << "after smaller counts";
        EXPECT_EQ(f.sizing.resize(&rec, q, grown, &err), 0);
        EXPECT_TRUE(sized_as(d->top, static_cast<const uint8_t*>(rec), q, grown, "")) << "after larger counts";
        for (int k = 0; k < f.sizing.counts; ++k) {
            int64_t bad[REC35_MAX_ARRAYS] = {};
            for (int m = 0; m < f.sizing.counts; ++m) bad[m] = m == k ? -1 : grown[m] + 3;
            err = 0;
            EXPECT_EQ(f.sizing.resize(&rec, q, bad, &err), 17) << "count " << k;
            EXPECT_TRUE(sized_as(d->top, static_cast<const uint8_t*>(rec), q, grown, "")) << "count " << k;
            void* none = nullptr;
            err = 0;
            EXPECT_EQ(f.sizing.resize(&none, q, bad, &err), 17) << "count " << k;
            EXPECT_EQ(none, nullptr) << "count " << k;
        }
        err = 0;
        rec35_free_record(d, &rec, q, &err);
    }
}

TEST_P(Rec35FamilyTest, PrintsNullRecordLine)
{
    uint8_t err = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rec35_print(rec35_desc_of_slot(slot), nullptr, false, &err), 17);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "record 35 subtype " + std::to_string(f.subtype) + " - NULL pointer\n");
}

std::vector<Rec35Family> families_where(bool (*pick)(const Rec35Family&))
{
    std::vector<Rec35Family> out;
    for (const Rec35Family& f : rec35_families())
        if (pick(f)) out.push_back(f);
    return out;
}

std::string family_name(const ::testing::TestParamInfo<Rec35Family>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Described, Rec35FamilyTest, ::testing::ValuesIn(rec35_families()), family_name);
INSTANTIATE_TEST_SUITE_P(Described, Rec35DeltaFamily,
                         ::testing::ValuesIn(families_where([](const Rec35Family& f) { return !f.key_only; })),
                         family_name);
INSTANTIATE_TEST_SUITE_P(Described, Rec35KeyOnlyFamily,
                         ::testing::ValuesIn(families_where([](const Rec35Family& f) { return f.key_only; })),
                         family_name);
INSTANTIATE_TEST_SUITE_P(Described, Rec35ArrayFamily,
                         ::testing::ValuesIn(families_where([](const Rec35Family& f) { return f.overfill != nullptr; })),
                         family_name);
INSTANTIATE_TEST_SUITE_P(Described, Rec35ScaledFamily,
                         ::testing::ValuesIn(families_where([](const Rec35Family& f) { return f.set_real != nullptr; })),
                         family_name);

}  // namespace
