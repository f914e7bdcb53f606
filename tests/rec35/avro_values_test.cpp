// Avro value functions: quantisation, prediction, the version scan, arrays,
// byte arrays, conversions between arrays, transfers to and from Avro values
// and the copy by field name.
#include <functional>
#include <cmath>

#include "rec35_test_util.h"

namespace {

// A failed quantisation returns 19 and also sets the output to 0. Each case therefore starts q at
// 99, so that a function that left q alone on failure would be noticed.
TEST(Rec35Quantize, RoundsHalfAwayFromZeroWithinTheLimit)
{
    // An input x, the binary scale exponent k, then the expected integer and error code. The
    // integer is x times 2^k, rounded: 20.3 with k = 7 is 2598.4 and becomes 2598.
    struct Case {
        double x;
        int k;
        int64_t q;
        uint8_t err;
    };
    // The largest double below 0.5. Rounding by adding 0.5 and truncating would give 1 here,
    // because the sum itself rounds up to 1.0; the expected result is 0.
    const double below_half = std::nextafter(0.5, 0.0);
    // The limit is exclusive: 2^60 itself is refused. Doubles just below it are 128 apart, so
    // limit - 128 is the largest input of the table that must still convert, and it does so
    // exactly.
    const double limit = std::ldexp(1.0, 60);
    // Both signs of a tie are covered (2.5 gives 3, -2.5 gives -3), then scaled values such as 0.3
    // * 16 = 4.8, which gives 5. The last row holds the refused inputs: the limit with either
    // sign, NaN and infinity.
    const Case cases[] = {
        {2.5, 0, 3, 0},       {-2.5, 0, -3, 0},       {0.3, 4, 5, 0},           {below_half, 0, 0, 0},
        {1.5, 14, 24576, 0},  {20.3, 7, 2598, 0},     {0.5, 21, 1048576, 0},    {limit - 128, 0, (int64_t{1} << 60) - 128, 0},
        {limit, 0, 0, 19},    {-limit, 0, 0, 19},     {std::nan(""), 3, 0, 19}, {INFINITY, 0, 0, 19},
    };
    for (const Case& c : cases) {
        int64_t q = 99;
        uint8_t err = 0;
        EXPECT_EQ(quantize_scaledDBL(c.x, &q, c.k, &err), c.err) << c.x;
        EXPECT_EQ(q, c.q) << c.x << " k=" << c.k;
    }
    // The way back divides by 2^k and does not recover the rounding loss: 2598 / 128 is 20.296875,
    // not the 20.3 that was quantised above.
    double back = 0;
    uint8_t err = 0;
    unquantize_scaledDBL(2598, &back, 7, &err);
    EXPECT_EQ(back, 20.296875);
}

// Sends values v[0] (key) and v[1..] (delta) through the encoder and a
// decoder, returning what was sent; the decoder must restore every value.
std::vector<int64_t> sent(const std::vector<int64_t>& v, int method)
{
    // The encoder and the decoder each keep their own prediction and rate (ep, er and dp, dr).
    // They stay in step only because both see the same values in the same order, as two separate
    // ends of a stream would.
    int64_t ep = 0, er = 0, dp = 0, dr = 0;
    std::vector<int64_t> out;
    for (size_t i = 0; i < v.size(); ++i) {
        int64_t x = v[i];
        // Works in place: x goes in as the value and comes out as what is sent, which is the value
        // itself for the key (i == 0) and the difference from the prediction for later elements.
        delta_encode_and_predict_element(&x, &ep, &er, i == 0, method);
        out.push_back(x);
        // Turns the sent number in x back into the value, so x must equal v[i] again before the
        // next element is encoded.
        delta_decode_and_predict_element(&x, &dp, &dr, i == 0, method);
        EXPECT_EQ(x, v[i]) << i;
    }
    return out;
}

// Method 0 predicts the previous value, method 1 continues the last step. A failed restore is
// reported from inside sent(), so even a line that checks just the size of the result tests the
// round trip.
TEST(Rec35Delta, MethodsPreviousValueAndLinear)
{
    // Traced: the key 10 is sent whole and predicts 10, so 13 sends 3. The step of 3 predicts 16,
    // so 17 sends 1. The step of 4 predicts 21, so 20 sends -1.
    EXPECT_EQ(sent({10, 13, 17, 20}, 1), (std::vector<int64_t>{10, 3, 1, -1}));
    // With the previous value as prediction the same start gives the plain differences 13 - 10 = 3
    // and 17 - 13 = 4.
    EXPECT_EQ(sent({10, 13, 17}, 0), (std::vector<int64_t>{10, 3, 4}));
    // Differences that wrap beyond 64 bits still restore exactly.
    EXPECT_EQ(sent({INT64_MAX, INT64_MIN, INT64_MAX, 0}, 1).size(), 4u);
    // INT64_MAX - INT64_MIN is 2^64 - 1, which wraps to -1 in 64 bits. The decoder's addition
    // wraps the same way and so lands on the original value.
    EXPECT_EQ(sent({INT64_MIN, INT64_MAX, -1}, 0)[1], -1);
    // After key 10 and delta 13 the linear prediction is 16, the other 13.
    int64_t p = 0, r = 0;
    // The fourth argument marks the key and the fifth is the method. The key sets the prediction
    // to 10 with no step yet; the value 13 then makes the step 3 and the prediction 13 + 3 = 16.
    update_prediction(10, &p, &r, 1, 1);
    update_prediction(13, &p, &r, 0, 1);
    EXPECT_EQ(p, 16);
}

// The accepted versions run from 1 to 65535, with or without a space after the colon, and the
// number must be followed by a comma. Whatever breaks one of these rules ends in error 19.
TEST(Rec35SchemaVersion, ScansTheVersionMember)
{
    struct Case {
        const char* text;
        int64_t version;
        uint8_t err;
    };
    // The pairs 65535 and 65536, and 1 and 0, pin both ends of the range. The rows with 1x and
    // with no digits at all check that a number is neither cut short nor taken as 0.
    const Case cases[] = {
        {"{\"type\": \"record\", \"version\": 1, \"x\": 2}", 1, 0},
        {"{\"type\": \"record\", \"version\":1, \"x\": 2}", 1, 0},
        {"{\"type\": \"record\", \"version\": 65535, \"x\": 2}", 65535, 0},
        {"{\"type\": \"record\", \"version\": 0, \"x\": 2}", 0, 19},
        {"{\"type\": \"record\", \"version\": 65536, \"x\": 2}", 0, 19},
        {"{\"type\": \"record\", \"version\": 1x, \"x\": 2}", 0, 19},
        {"{\"type\": \"record\", \"version\":, \"x\": 2}", 0, 19},
        {"{\"type\": \"record\", \"x\": 2, \"version\": 3}", 0, 19},  // last member: no comma
        {"\"version\"", 0, 19},  // key without a value
        {"{\"v\":1,}", 0, 19},   // 8 bytes
        {"{\"v\": 1}", 0, 19},
    };
    for (const Case& c : cases) {
        // The length comes from strlen and leaves out the terminating NUL. The cast only fits the
        // literal to the buffer's non-const pointer, so the scan must not write to it.
        rec35_buffer b{0, static_cast<uint32_t>(std::strlen(c.text)), reinterpret_cast<uint8_t*>(const_cast<char*>(c.text))};
        int64_t v = 0;
        uint8_t err = 0;
        // Stderr is captured and dropped, so messages from the failing cases do not clutter the
        // test log and their wording is not tested here.
        testing::internal::CaptureStderr();
        EXPECT_EQ(get_avro_schema_version(&b, &v, &err), c.err) << c.text;
        testing::internal::GetCapturedStderr();
        // The version is compared for successful scans only; what v holds after an error is not
        // pinned by this test.
        if (!c.err) {
            EXPECT_EQ(v, c.version) << c.text;
        }
    }
    // The scan is bounded by the length, not by a NUL.
    const char text[] = "{\"type\": \"record\", \"version\": 4, ";
    // Twenty bytes end just after the quote that opens the version key. The rest of the member,
    // comma included, still follows in memory, so a scan that ran past the length would find
    // version 4 and succeed.
    rec35_buffer cut{0, 20, reinterpret_cast<uint8_t*>(const_cast<char*>(text))};
    int64_t v = 0;
    uint8_t err = 0;
    EXPECT_EQ(get_avro_schema_version(&cut, &v, &err), 19);
}

// The steps build on each other: one array grows from 2 to 5 items, ignores a smaller request,
// survives refused growth and is freed at the end. err is carried along on purpose.
TEST(Rec35Arrays, GrowOnlyAndZeroFill)
{
    // A zeroed struct is a valid empty array: the first growth starts from a null pointer and a
    // count of 0.
    rec35_array a{};
    uint8_t err = 0;
    ASSERT_EQ(reallocate_generic_array_function(&a, 2, 8, &err), 0);
    items<int64_t>(a)[0] = 5;
    items<int64_t>(a)[1] = 6;
    // Growing sets the allocation, not the number of items in use, so the caller sets elements
    // itself. The next growth must keep both the count and the items.
    a.elements = 2;
    ASSERT_EQ(reallocate_generic_array_function(&a, 5, 8, &err), 0);
    EXPECT_EQ(a.allocated, 5);
    EXPECT_EQ(a.elements, 2);
    EXPECT_EQ(items<int64_t>(a)[1], 6);
    // Items 2 to 4 are new storage and must read as 0, while items 0 and 1 keep their values.
    for (int i = 2; i < 5; ++i) EXPECT_EQ(items<int64_t>(a)[i], 0);
    // The pointer is remembered to show that asking for 3 items when 5 are allocated neither moves
    // nor shrinks the storage.
    void* d = a.d;
    reallocate_generic_array_function(&a, 3, 8, &err);
    EXPECT_EQ(a.d, d);
    EXPECT_EQ(a.allocated, 5);
    // A size beyond the address space is refused, the array kept.
    EXPECT_EQ(reallocate_generic_array_function(&a, INT64_MAX / 4, 8, &err), 17);
    // INT64_MAX / 4 items of 8 bytes would need nearly 2^64 bytes, more than a signed 64-bit size
    // can express. err now stays at 17, which the next call relies on.
    EXPECT_EQ(a.allocated, 5);
    // An error already set stops the growth.
    EXPECT_EQ(reallocate_generic_array_function(&a, 9, 8, &err), 17);
    EXPECT_EQ(a.allocated, 5);
    // Cleared by hand, since the functions leave a set error standing; the release then starts
    // without one.
    err = 0;
    free_generic_array_function(&a, &err);
    EXPECT_EQ(a.d, nullptr);
    EXPECT_EQ(a.allocated, 0);
    // The size is count times item size plus a constant 11: 3 * 50 + 11 = 161.
    EXPECT_EQ(compute_serialized_array_size(3, 50), 161);
    // Never wraps: beyond the 64-bit range it saturates; nothing counts as none.
    EXPECT_EQ(compute_serialized_array_size(INT64_MAX / 5, 10), INT64_MAX);
    // The largest count of 10-byte items whose total still fits in 64 bits, so it must come out
    // exact. One more item would pass INT64_MAX and saturate.
    EXPECT_EQ(compute_serialized_array_size((INT64_MAX - 11) / 10, 10), (INT64_MAX - 11) / 10 * 10 + 11);
    EXPECT_EQ(compute_serialized_array_size(0, 10), 11);
    EXPECT_EQ(compute_serialized_array_size(-4, 10), 11);
    EXPECT_EQ(compute_serialized_array_size(4, -10), 11);
}

// The array is grown to 9 bytes beforehand because set_U8_array copies into existing storage and
// does not enlarge it. The two prints pin both output forms, text and hex.
TEST(Rec35U8Array, SetAndPrint)
{
    rec35_array a{};
    uint8_t err = 0;
    reallocate_generic_array_function(&a, 9, 1, &err);
    const uint8_t abc[] = {'a', 'b', 'c'};
    ASSERT_EQ(set_U8_array(&a, abc, 3, &err), 0);
    testing::internal::CaptureStdout();
    print_U8_array(&a, "ptr->text", &err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ptr->text[]: elements = 3 allocated = 9\nShow as string len 3:\n abc\n");
    // The leading byte 1 is not printable, and the expected output is hex. It breaks the line
    // after eight bytes, so the ninth stands on a line of its own.
    const uint8_t nine[] = {1, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    ASSERT_EQ(set_U8_array(&a, nine, 9, &err), 0);
    testing::internal::CaptureStdout();
    print_U8_array(&a, "x", &err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "x[]: elements = 9 allocated = 9\nShow as hex len 9:\n 01 62 63 64 65 66 67 68 \n 69 \n");
    const uint8_t ten[10] = {};
    // Ten bytes do not fit the 9 allocated: the call returns 17 and the previous nine elements
    // still count.
    EXPECT_EQ(set_U8_array(&a, ten, 10, &err), 17);
    EXPECT_EQ(a.elements, 9);
    err = 0;
    free_generic_array_function(&a, &err);
}

// A stream written with another schema version is copied by field name:
// fields only the destination has stay 0 or empty, fields only the source
// has are dropped.
TEST(Rec35CopyByName, MatchesFieldsByName)
{
    // The older schema has y as the first member of a list item and the newer one has it second,
    // after x. A copy by position would put y into x, so the checks below tell the two apart.
    const char* older =
        R"({"type":"record","name":"r","fields":[{"name":"b","type":"long"},
            {"name":"list","type":{"type":"array","items":{"type":"record","name":"e","fields":[
              {"name":"y","type":"long"},{"name":"gone","type":"long"}]}}}]})";
    const char* newer =
        R"({"type":"record","name":"r","fields":[{"name":"a","type":"long"},{"name":"b","type":"long"},
            {"name":"list","type":{"type":"array","items":{"type":"record","name":"e","fields":[
              {"name":"x","type":"double"},{"name":"y","type":"long"}]}}},
            {"name":"tail","type":{"type":"array","items":"long"}}]})";
    avro_schema_t so, sn;
    ASSERT_EQ(avro_schema_from_json_length(older, std::strlen(older), &so), 0);
    ASSERT_EQ(avro_schema_from_json_length(newer, std::strlen(newer), &sn), 0);
    avro_value_iface_t* co = avro_generic_class_from_schema(so);
    avro_value_iface_t* cn = avro_generic_class_from_schema(sn);
    avro_value_t vo, vn, f, el, g;
    avro_generic_value_new(co, &vo);
    avro_generic_value_new(cn, &vn);
    // The values got by name or index are views into vo, not copies: setting f, el or g changes
    // the record itself.
    avro_value_get_by_name(&vo, "b", &f, nullptr);
    avro_value_set_long(&f, 42);
    avro_value_get_by_name(&vo, "list", &f, nullptr);
    for (int i = 0; i < 2; ++i) {
        avro_value_append(&f, &el, nullptr);
        avro_value_get_by_name(&el, "y", &g, nullptr);
        // The items differ (y is 10 and 11), so reading item 1 later also shows that the list kept
        // its order. The 99 in the dropped field must not turn up anywhere.
        avro_value_set_long(&g, 10 + i);
        avro_value_get_by_name(&el, "gone", &g, nullptr);
        avro_value_set_long(&g, 99);
    }
    uint8_t err = 0;
    // The destination comes first, the source second. vn is fresh, so the fields without a source
    // counterpart show what the copy leaves in them.
    ASSERT_EQ(copy_avro_value_by_name(&vn, &vo, &err), 0);
    // Starts at -1 so that the 0 expected for field a must really have been read; x below starts
    // at -1 for the same reason.
    int64_t v = -1;
    avro_value_get_by_name(&vn, "a", &f, nullptr);
    avro_value_get_long(&f, &v);
    EXPECT_EQ(v, 0);
    avro_value_get_by_name(&vn, "b", &f, nullptr);
    avro_value_get_long(&f, &v);
    EXPECT_EQ(v, 42);
    avro_value_get_by_name(&vn, "list", &f, nullptr);
    size_t n = 0;
    avro_value_get_size(&f, &n);
    ASSERT_EQ(n, 2u);
    avro_value_get_by_index(&f, 1, &el, nullptr);
    avro_value_get_by_name(&el, "y", &g, nullptr);
    avro_value_get_long(&g, &v);
    EXPECT_EQ(v, 11);
    double x = -1;
    avro_value_get_by_name(&el, "x", &g, nullptr);
    avro_value_get_double(&g, &x);
    EXPECT_EQ(x, 0.0);
    avro_value_get_by_name(&vn, "tail", &f, nullptr);
    avro_value_get_size(&f, &n);
    EXPECT_EQ(n, 0u);
    // A field whose kind differs cannot be copied.
    avro_value_reset(&vo);
    // The destination is a view of the long b and the source a view of the array list. The kinds
    // clash at the top level, before names matter, and the result is 19.
    avro_value_t wrong;
    avro_value_get_by_name(&vn, "b", &wrong, nullptr);
    avro_value_get_by_name(&vo, "list", &f, nullptr);
    EXPECT_EQ(copy_avro_value_by_name(&wrong, &f, &err), 19);
    // Each value, class and schema created above is released once. f, el, g and wrong are borrowed
    // views and must not be released.
    avro_value_decref(&vo);
    avro_value_decref(&vn);
    avro_value_iface_decref(co);
    avro_value_iface_decref(cn);
    avro_schema_decref(so);
    avro_schema_decref(sn);
}

}  // namespace

namespace {

// A generic value of a small record schema, released with the fixture.
struct AvroRecord {
    // The three parts are built in this order, each from the one before, and all are released by
    // the destructor. An object must not be copied, since both copies would then release the same
    // references.
    avro_schema_t schema = nullptr;
    avro_value_iface_t* cls = nullptr;
    avro_value_t value{};
    explicit AvroRecord(const char* json)
    {
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(avro_schema_from_json_length(json, std::strlen(json), &schema), 0);
        cls = avro_generic_class_from_schema(schema);
        EXPECT_EQ(avro_generic_value_new(cls, &value), 0);
    }
    ~AvroRecord()
    {
        avro_value_decref(&value);
        avro_value_iface_decref(cls);
        avro_schema_decref(schema);
    }
    // Returns a view into the record, valid while this object lives. Setting or appending through
    // it changes the record, and the caller does not release it.
    avro_value_t field(size_t i)
    {
        avro_value_t f;
        EXPECT_EQ(avro_value_get_by_index(&value, i, &f, nullptr), 0);
        return f;
    }
};

// The tests address these fields by position: 0 n, 1 x, 2 f, 3 ns, 4 xs, 5 fs. Reordering them, or
// adding one in between, breaks the indexes used below.
const char* const kLeavesAndArrays =
    R"({"type":"record","name":"t","fields":[{"name":"n","type":"long"},{"name":"x","type":"double"},)"
    R"({"name":"f","type":"float"},{"name":"ns","type":{"type":"array","items":"long"}},)"
    R"({"name":"xs","type":{"type":"array","items":"double"}},)"
    R"({"name":"fs","type":{"type":"array","items":"float"}}]})";

// A rec35 array of `allocated` items of T holding `values`.
template <class T>
rec35_array array_of(std::initializer_list<T> values, int64_t allocated)
{
    // The number of values must not exceed allocated, because the copy loop does not check it. It
    // may be smaller: array_of<int64_t>({}, 1) has room for one item and uses none. The caller
    // frees the result.
    rec35_array a{};
    uint8_t err = 0;
    reallocate_generic_array_function(&a, allocated, sizeof(T), &err);
    int64_t i = 0;
    for (T v : values) static_cast<T*>(a.d)[i++] = v;
    a.elements = static_cast<int64_t>(values.size());
    return a;
}

// Holds pointers, not copies, and frees the arrays when the scope ends, which also covers an
// ASSERT that leaves the test early.
struct ArraysFreed {
    std::vector<rec35_array*> arrays;
    ~ArraysFreed()
    {
        // A separate error variable, so that the release does not start with an error the test
        // left set.
        uint8_t err = 0;
        for (rec35_array* a : arrays) free_generic_array_function(a, &err);
    }
};

}  // namespace

// Each conversion between item types: the values it yields, 17 for a
// destination too small (left as it was), 20 for a source that claims more
// elements than it holds (nothing read beyond its storage).
TEST(Rec35ArrayCasts, ConvertWithinBothArrays)
{
    using Conv = uint8_t (*)(const rec35_array*, rec35_array*, uint8_t*);
    // All six conversions share one signature, so one loop can check the same rules on each.
    // dst_size is the size in bytes of one destination item.
    struct Case {
        const char* name;
        Conv conv;
        rec35_array src;
        size_t dst_size;
        std::vector<uint8_t> want;  // destination bytes of the converted items
    };
    // Gives the raw bytes of its arguments, one after the other, for a bitwise comparison. The
    // braced list makes them all have one type, hence the explicit int64_t and uint32_t in the
    // table.
    auto bytes = [](auto... v) {
        std::vector<uint8_t> out;
        for (auto x : {v...}) {
            const auto* p = reinterpret_cast<const uint8_t*>(&x);
            out.insert(out.end(), p, p + sizeof x);
        }
        return out;
    };
    // Widening keeps the value: 0xFFFFFFFF stays 4294967295 as unsigned and -1 stays -1 as signed.
    // Narrowing keeps the low 32 bits and reports no error: 0x100000005 gives 5, and 0x180000000
    // gives 0x80000000, which is INT32_MIN.
    Case cases[] = {
        {"u32->s64", cast_u32_array_to_s64_array, array_of<uint32_t>({0xFFFFFFFFu, 7u}, 2), 8,
         bytes(int64_t{0xFFFFFFFF}, int64_t{7})},
        {"s32->s64", cast_s32_array_to_s64_array, array_of<int32_t>({-1, INT32_MIN}, 2), 8,
         bytes(int64_t{-1}, int64_t{INT32_MIN})},
        {"flt", copy_flt_array, array_of<float>({0.1f, -3.5f}, 2), 4, bytes(0.1f, -3.5f)},
        {"dbl", copy_dbl_array, array_of<double>({0.1, -1e300}, 3), 8, bytes(0.1, -1e300)},
        {"s64->u32", cast_s64_array_to_u32_array, array_of<int64_t>({0x100000005, -1}, 2), 4,
         bytes(uint32_t{5}, uint32_t{0xFFFFFFFF})},
        {"s64->s32", cast_s64_array_to_s32_array, array_of<int64_t>({0x180000000, -2}, 2), 4,
         bytes(int32_t{INT32_MIN}, int32_t{-2})},
    };
    // Declared after cases, so it is destroyed first and the source arrays still exist when it
    // frees them.
    ArraysFreed freed;
    for (Case& c : cases) {
        freed.arrays.push_back(&c.src);
        rec35_array dst{}, small{};
        ArraysFreed freed_here{{&dst, &small}};
        uint8_t err = 0;
        reallocate_generic_array_function(&dst, 2, static_cast<int64_t>(c.dst_size), &err);
        reallocate_generic_array_function(&small, 1, static_cast<int64_t>(c.dst_size), &err);
        // One element is claimed beforehand, so a refused conversion that still set the count to
        // 2, or reset it to 0, would show.
        small.elements = 1;
        ASSERT_EQ(c.conv(&c.src, &dst, &err), 0) << c.name;
        EXPECT_EQ(dst.elements, 2) << c.name;
        EXPECT_EQ(std::memcmp(dst.d, c.want.data(), c.want.size()), 0) << c.name;

        EXPECT_EQ(c.conv(&c.src, &small, &err), 17) << c.name;
        EXPECT_EQ(small.elements, 1) << c.name;
        EXPECT_EQ(static_cast<uint8_t*>(small.d)[0], 0) << c.name;
        err = 0;
        // Three or more elements would not fit dst either, yet 20 is expected and not 17: the
        // source's own claim is checked before the room in the destination.
        c.src.elements = c.src.allocated + 1;
        EXPECT_EQ(c.conv(&c.src, &dst, &err), 20) << c.name;
        err = 0;
        c.src.elements = -1;
        EXPECT_EQ(c.conv(&c.src, &dst, &err), 20) << c.name;
        EXPECT_EQ(dst.elements, 2) << c.name;
        EXPECT_EQ(c.conv(&c.src, &dst, &err), 20) << c.name;  // an error stands: nothing done
    }
}

TEST(Rec35ArrayCasts, QuantiseArraysStopAtTheFirstFailure)
{
    ArraysFreed freed;
    rec35_array x = array_of<double>({1.5, -2.5, 0.3}, 3), q{}, back{};
    freed.arrays = {&x, &q, &back};
    uint8_t err = 0;
    reallocate_generic_array_function(&q, 3, 8, &err);
    reallocate_generic_array_function(&back, 3, 8, &err);
    // With k = 4 the items are scaled by 16: 1.5 gives 24, -2.5 gives -40, and 0.3 gives 4.8,
    // rounded to 5. On the way back 5 / 16 is 0.3125, so only the first two are restored exactly.
    ASSERT_EQ(quantize_scaledDBL_array(&x, &q, 4, &err), 0);
    EXPECT_EQ(q.elements, 3);
    EXPECT_EQ(items<int64_t>(q)[0], 24);
    EXPECT_EQ(items<int64_t>(q)[1], -40);
    EXPECT_EQ(items<int64_t>(q)[2], 5);
    ASSERT_EQ(unquantize_scaledDBL_array(&q, &back, 4, &err), 0);
    EXPECT_EQ(back.elements, 3);
    EXPECT_EQ(items<double>(back)[0], 1.5);
    EXPECT_EQ(items<double>(back)[1], -2.5);
    EXPECT_EQ(items<double>(back)[2], 0.3125);

    // An item beyond the limit stops the conversion: elements stay as they were.
    items<double>(x)[1] = std::ldexp(1.0, 60);
    // Set to 1 so that both a full count of 3 and a reset to 0 would be noticed after the failure
    // on item 1.
    q.elements = 1;
    EXPECT_EQ(quantize_scaledDBL_array(&x, &q, 0, &err), 19);
    EXPECT_EQ(q.elements, 1);
    err = 0;
    // Item 1 is still 2^60, but the destination has room for one item only. The result is 17 and
    // not 19, so the room is checked before an item is converted.
    x.elements = 2;
    rec35_array one = array_of<int64_t>({}, 1);
    freed.arrays.push_back(&one);
    EXPECT_EQ(quantize_scaledDBL_array(&x, &one, 0, &err), 17);
    EXPECT_EQ(one.elements, 0);
}

// Arrays of long, double and float into an Avro record's arrays and back;
// reading into an array grown too little is refused before anything is
// written, and a source claiming more than it holds is refused.
TEST(Rec35AvroArrays, TransferBothWaysWithinAllocation)
{
    AvroRecord r(kLeavesAndArrays);
    ArraysFreed freed;
    rec35_array ns = array_of<int64_t>({-5, INT64_MAX, 0}, 3), xs = array_of<double>({0.25, -1e-300}, 2),
                fs = array_of<float>({1.5f}, 4);
    rec35_array ns2{}, xs2{}, fs2{}, small = array_of<int64_t>({9}, 2);
    freed.arrays = {&ns, &xs, &fs, &ns2, &xs2, &fs2, &small};
    uint8_t err = 0;
    avro_value_t vn = r.field(3), vx = r.field(4), vf = r.field(5);
    // Fills the record's array by appending one item for each element of the source. The name is
    // passed along for the messages.
    ASSERT_EQ(quantized_dat_to_avro_array_s64(&ns, &vn, "ns", &err), 0);
    ASSERT_EQ(quantized_dat_to_avro_array_dbl(&xs, &vx, "xs", &err), 0);
    ASSERT_EQ(quantized_dat_to_avro_array_flt(&fs, &vf, "fs", &err), 0);
    size_t size = 0;
    avro_value_get_size(&vn, &size);
    EXPECT_EQ(size, 3u);

    // Reading back does not grow the destination, so the caller allocates enough first: exactly 3,
    // 2 and 1 items here.
    reallocate_generic_array_function(&ns2, 3, 8, &err);
    reallocate_generic_array_function(&xs2, 2, 8, &err);
    reallocate_generic_array_function(&fs2, 1, 4, &err);
    ASSERT_EQ(avro_to_quantized_dat_array_s64(&ns2, &vn, "ns", &err), 0);
    ASSERT_EQ(avro_to_quantized_dat_array_dbl(&xs2, &vx, "xs", &err), 0);
    ASSERT_EQ(avro_to_quantized_dat_array_flt(&fs2, &vf, "fs", &err), 0);
    EXPECT_TRUE(same_items<int64_t>(ns, ns2, "ns"));
    EXPECT_TRUE(same_items<double>(xs, xs2, "xs"));
    EXPECT_TRUE(same_items<float>(fs, fs2, "fs"));

    // Three items do not fit the two allocated. The old count 1 and the old item 9 remain, so
    // there was no partial copy.
    EXPECT_EQ(avro_to_quantized_dat_array_s64(&small, &vn, "ns", &err), 17);
    EXPECT_EQ(small.elements, 1);
    EXPECT_EQ(items<int64_t>(small)[0], 9);

    // A long array read as doubles fails on its first item.
    err = 0;
    testing::internal::CaptureStderr();
    // ns2 has room for all three items, so the failure comes from the item type and not from the
    // size.
    EXPECT_EQ(avro_to_quantized_dat_array_dbl(&ns2, &vn, "ns", &err), 19);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot get ns[0]. Error = "), std::string::npos);

    err = 0;
    ns.elements = 4;
    EXPECT_EQ(quantized_dat_to_avro_array_s64(&ns, &vn, "ns", &err), 20);
    err = 0;
    // A negative count counts as empty here, unlike in the array conversions above, where it is
    // refused with 20.
    ns.elements = -1;
    EXPECT_EQ(quantized_dat_to_avro_array_s64(&ns, &vn, "ns", &err), 0);  // appends nothing
    avro_value_get_size(&vn, &size);
    // Still 3: neither the refused call with 4 claimed elements nor the one with -1 appended an
    // item.
    EXPECT_EQ(size, 3u);
}

// Fields of a record by index, with the name check, both ways; a wrong name
// or a wrong type fails with 19 and its line.
TEST(Rec35AvroByIndex, ReadsAndSetsCheckedFields)
{
    // The three fields are set and then read back through the same index and name, so the pairs of
    // functions are checked against each other.
    AvroRecord r(kLeavesAndArrays);
    uint8_t err = 0;
    ASSERT_EQ(quantized_dat_s64_to_avro_long_by_index(&r.value, 0, "n", -1234567890123, &err), 0);
    ASSERT_EQ(quantized_dat_dbl_to_avro_double_by_index(&r.value, 1, "x", 2.75, &err), 0);
    ASSERT_EQ(quantized_dat_flt_to_avro_float_by_index(&r.value, 2, "f", -0.5f, &err), 0);
    int64_t n = 0;
    double x = 0;
    float f = 0;
    ASSERT_EQ(avro_long_to_quantized_dat_s64_by_index(&r.value, 0, "n", &n, &err), 0);
    ASSERT_EQ(avro_double_to_quantized_dat_dbl_by_index(&r.value, 1, "x", &x, &err), 0);
    ASSERT_EQ(avro_float_to_quantized_dat_flt_by_index(&r.value, 2, "f", &f, &err), 0);
    EXPECT_EQ(n, -1234567890123);
    EXPECT_EQ(x, 2.75);
    EXPECT_EQ(f, -0.5f);

    struct Failure {
        std::function<uint8_t(uint8_t*)> call;
        const char* line;
    };
    // In order: the name does not match the field at that index, a long is read as a double, a
    // double field is set as a float, and index 9 lies beyond the six fields.
    const Failure failures[] = {
        {[&](uint8_t* e) { return avro_long_to_quantized_dat_s64_by_index(&r.value, 1, "n", &n, e); },
         "Desired name = n. Obtained name = x. Fail. \n"},
        {[&](uint8_t* e) { return avro_double_to_quantized_dat_dbl_by_index(&r.value, 0, "n", &x, e); },
         "Cannot get field index 0 name n:\n "},
        {[&](uint8_t* e) { return quantized_dat_flt_to_avro_float_by_index(&r.value, 1, "x", 1.0f, e); },
         "Cannot set field index 1 name x:\n "},
        {[&](uint8_t* e) { return quantized_dat_s64_to_avro_long_by_index(&r.value, 9, "n", 1, e); },
         "Cannot get field index 9 name n:\n "},
    };
    for (const Failure& c : failures) {
        // Needed for each case: a standing error would make the call return at once, and its
        // message would never be printed.
        err = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(&err), 19) << c.line;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.line), std::string::npos) << c.line;
    }
    // err still holds 19 from the last case, so this otherwise valid read does nothing and n keeps
    // its value.
    EXPECT_EQ(avro_long_to_quantized_dat_s64_by_index(&r.value, 0, "n", &n, &err), 19);  // an error stands
    EXPECT_EQ(n, -1234567890123);
}

// The parts of a matched reader are released and cleared (the leak checker
// sees whatever is not), and releasing again does nothing.
TEST(Rec35ReaderParts, DestroyReleasesEveryPartOnce)
{
    avro_schema_t schema = nullptr;
    ASSERT_EQ(avro_schema_from_json_length(kLeavesAndArrays, std::strlen(kLeavesAndArrays), &schema), 0);
    avro_value_iface_t* cls = avro_generic_class_from_schema(schema);
    avro_value_t value{};
    ASSERT_EQ(avro_generic_value_new(cls, &value), 0);
    // Static, because the memory reader keeps a pointer to these bytes and does not copy them.
    static const char payload[1] = {0};
    avro_reader_t reader = avro_reader_memory(payload, 1);
    uint8_t err = 0;
    // Takes the address of each part so that it can clear the caller's variables. The second call
    // below then finds only cleared parts and must succeed without touching them.
    EXPECT_EQ(destroy_rec35_subXX_reader_matched(&schema, &reader, &cls, &value, &err), 0);
    EXPECT_EQ(schema, nullptr);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(cls, nullptr);
    EXPECT_EQ(value.self, nullptr);
    EXPECT_EQ(destroy_rec35_subXX_reader_matched(&schema, &reader, &cls, &value, &err), 0);
}

// A writer built for another stream version writes through a value of the
// stream schema; releasing that part leaves a writer of the native value
// (the leak checker sees any part not released).
TEST(Rec35CachedWriter, ReleasingTheStreamPartWritesNativeAgain)
{
    // The stream schema is the same text as the native one. The differing versions 1 and 2 alone
    // must therefore make the writer a resolving one.
    const rec35_buffer stream{rec35_sub8_schema_json_len, rec35_sub8_schema_json_len,
                              const_cast<uint8_t*>(rec35_sub8_schema_json)};
    rec35_buffer payload{};
    rec35_cached_writer* w = nullptr;
    uint8_t err = 0;
    reallocate_rec35_buffer(&payload, 64, &err);
    ASSERT_EQ(rec35_cached_writer_prepare(&w, rec35_sub8_schema_json, rec35_sub8_schema_json_len, &stream, 1, 2,
                                          &payload, &err),
              0);
    ASSERT_EQ(w->resolving, 1);
    EXPECT_EQ(w->version, 2);
    // to_write points into the writer itself, at one of its two values. It has to be switched back
    // when the stream value is released, or it would refer to a released value.
    EXPECT_EQ(w->to_write, &w->stream_value);
    EXPECT_EQ(free_resolved_reader_in_cached_writer(w, &err), 0);
    EXPECT_EQ(w->resolving, 0);
    EXPECT_EQ(w->version, 0);
    EXPECT_EQ(w->stream_schema, nullptr);
    EXPECT_EQ(w->to_write, &w->native_value);
    EXPECT_EQ(free_resolved_reader_in_cached_writer(w, &err), 0);  // nothing left to release
    // Frees the writer and clears the caller's pointer. The payload buffer belongs to the test and
    // is freed separately.
    free_rec35_subXX_cached_writer(&w, &err);
    EXPECT_EQ(w, nullptr);
    free_rec35_buffer(&payload, &err);
}
