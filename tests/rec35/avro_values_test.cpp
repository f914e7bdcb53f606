// Avro value functions: quantisation, prediction, the version scan, arrays,
// byte arrays and the copy by field name.
#include <cmath>

#include "rec35_test_util.h"

namespace {

TEST(Rec35Quantize, RoundsHalfAwayFromZeroWithinTheLimit)
{
    struct Case {
        double x;
        int k;
        int64_t q;
        uint8_t err;
    };
    const double below_half = std::nextafter(0.5, 0.0);
    const double limit = std::ldexp(1.0, 60);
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
    double back = 0;
    uint8_t err = 0;
    unquantize_scaledDBL(2598, &back, 7, &err);
    EXPECT_EQ(back, 20.296875);
}

// Sends values v[0] (key) and v[1..] (delta) through the encoder and a
// decoder, returning what was sent; the decoder must restore every value.
std::vector<int64_t> sent(const std::vector<int64_t>& v, int method)
{
    int64_t ep = 0, er = 0, dp = 0, dr = 0;
    std::vector<int64_t> out;
    for (size_t i = 0; i < v.size(); ++i) {
        int64_t x = v[i];
        delta_encode_and_predict_element(&x, &ep, &er, i == 0, method);
        out.push_back(x);
        delta_decode_and_predict_element(&x, &dp, &dr, i == 0, method);
        EXPECT_EQ(x, v[i]) << i;
    }
    return out;
}

TEST(Rec35Delta, MethodsPreviousValueAndLinear)
{
    EXPECT_EQ(sent({10, 13, 17, 20}, 1), (std::vector<int64_t>{10, 3, 1, -1}));
    EXPECT_EQ(sent({10, 13, 17}, 0), (std::vector<int64_t>{10, 3, 4}));
    // Differences that wrap beyond 64 bits still restore exactly.
    EXPECT_EQ(sent({INT64_MAX, INT64_MIN, INT64_MAX, 0}, 1).size(), 4u);
    EXPECT_EQ(sent({INT64_MIN, INT64_MAX, -1}, 0)[1], -1);
    // After key 10 and delta 13 the linear prediction is 16, the other 13.
    int64_t p = 0, r = 0;
    update_prediction(10, &p, &r, 1, 1);
    update_prediction(13, &p, &r, 0, 1);
    EXPECT_EQ(p, 16);
}

TEST(Rec35SchemaVersion, ScansTheVersionMember)
{
    struct Case {
        const char* text;
        int64_t version;
        uint8_t err;
    };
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
        rec35_buffer b{0, static_cast<uint32_t>(std::strlen(c.text)), reinterpret_cast<uint8_t*>(const_cast<char*>(c.text))};
        int64_t v = 0;
        uint8_t err = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(get_avro_schema_version(&b, &v, &err), c.err) << c.text;
        testing::internal::GetCapturedStdout();
        if (!c.err) {
            EXPECT_EQ(v, c.version) << c.text;
        }
    }
    // The scan is bounded by the length, not by a NUL.
    const char text[] = "{\"type\": \"record\", \"version\": 4, ";
    rec35_buffer cut{0, 20, reinterpret_cast<uint8_t*>(const_cast<char*>(text))};
    int64_t v = 0;
    uint8_t err = 0;
    EXPECT_EQ(get_avro_schema_version(&cut, &v, &err), 19);
}

TEST(Rec35Arrays, GrowOnlyAndZeroFill)
{
    rec35_array a{};
    uint8_t err = 0;
    ASSERT_EQ(reallocate_generic_array_function(&a, 2, 8, &err), 0);
    items<int64_t>(a)[0] = 5;
    items<int64_t>(a)[1] = 6;
    a.elements = 2;
    ASSERT_EQ(reallocate_generic_array_function(&a, 5, 8, &err), 0);
    EXPECT_EQ(a.allocated, 5);
    EXPECT_EQ(a.elements, 2);
    EXPECT_EQ(items<int64_t>(a)[1], 6);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(items<int64_t>(a)[i], 0);
    void* d = a.d;
    reallocate_generic_array_function(&a, 3, 8, &err);
    EXPECT_EQ(a.d, d);
    EXPECT_EQ(a.allocated, 5);
    // A size beyond the address space is refused, the array kept.
    EXPECT_EQ(reallocate_generic_array_function(&a, INT64_MAX / 4, 8, &err), 17);
    EXPECT_EQ(a.allocated, 5);
    // An error already set stops the growth.
    EXPECT_EQ(reallocate_generic_array_function(&a, 9, 8, &err), 17);
    EXPECT_EQ(a.allocated, 5);
    err = 0;
    free_generic_array_function(&a, &err);
    EXPECT_EQ(a.d, nullptr);
    EXPECT_EQ(a.allocated, 0);
    EXPECT_EQ(compute_serialized_array_size(3, 50), 161);
    // Never wraps: beyond the 64-bit range it saturates; nothing counts as none.
    EXPECT_EQ(compute_serialized_array_size(INT64_MAX / 5, 10), INT64_MAX);
    EXPECT_EQ(compute_serialized_array_size((INT64_MAX - 11) / 10, 10), (INT64_MAX - 11) / 10 * 10 + 11);
    EXPECT_EQ(compute_serialized_array_size(0, 10), 11);
    EXPECT_EQ(compute_serialized_array_size(-4, 10), 11);
    EXPECT_EQ(compute_serialized_array_size(4, -10), 11);
}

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
    const uint8_t nine[] = {1, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    ASSERT_EQ(set_U8_array(&a, nine, 9, &err), 0);
    testing::internal::CaptureStdout();
    print_U8_array(&a, "x", &err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "x[]: elements = 9 allocated = 9\nShow as hex len 9:\n 01 62 63 64 65 66 67 68 \n 69 \n");
    const uint8_t ten[10] = {};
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
    avro_value_get_by_name(&vo, "b", &f, nullptr);
    avro_value_set_long(&f, 42);
    avro_value_get_by_name(&vo, "list", &f, nullptr);
    for (int i = 0; i < 2; ++i) {
        avro_value_append(&f, &el, nullptr);
        avro_value_get_by_name(&el, "y", &g, nullptr);
        avro_value_set_long(&g, 10 + i);
        avro_value_get_by_name(&el, "gone", &g, nullptr);
        avro_value_set_long(&g, 99);
    }
    uint8_t err = 0;
    ASSERT_EQ(copy_avro_value_by_name(&vn, &vo, &err), 0);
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
    avro_value_t wrong;
    avro_value_get_by_name(&vn, "b", &wrong, nullptr);
    avro_value_get_by_name(&vo, "list", &f, nullptr);
    EXPECT_EQ(copy_avro_value_by_name(&wrong, &f, &err), 19);
    avro_value_decref(&vo);
    avro_value_decref(&vn);
    avro_value_iface_decref(co);
    avro_value_iface_decref(cn);
    avro_schema_decref(so);
    avro_schema_decref(sn);
}

}  // namespace
