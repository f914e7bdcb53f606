// Record-35 test support: a writer and a reader stream joined by a queue of
// records (the transport is left out: each record's payload is handed over as
// the joiner would leave it), and per-subtype builders of orig records.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/rec35_writer.h"
#include "rec35/rec35_state.h"
#include "rec35/rec35_subtypes.h"

using Rec35Record = g17test::Rec35Payload;

// The writer, and a reader stream that takes its payloads as the joiner
// would leave them.
struct Rec35Stream : g17test::Rec35Writer {
    rec35_serialization_state dec{};
    rec35_t drec{};

    Rec35Stream() { reset_rec35_serialization_state(&dec); }
    ~Rec35Stream()
    {
        uint8_t err = 0;
        free_rec35_state(&dec, &err);
        free_rec35(&drec, &err);
    }
    // A zeroed record of `subtype` placed in erec, which owns it.
    template <class T> T* begin_subtype(int subtype)
    {
        erec.subtype = subtype;
        void*& slot = erec.sub[rec35_slot_of(subtype)];
        slot = std::calloc(1, sizeof(T));
        return static_cast<T*>(slot);
    }
    // Hands one record to the reader.
    uint8_t read(const Rec35Record& r, int16_t* type = nullptr)
    {
        rec35_buffer& p = dec.transport.payload;
        uint8_t err = 0;
        reallocate_rec35_buffer(&p, static_cast<int64_t>(r.payload.size()) + 1, &err);
        if (!r.payload.empty()) std::memcpy(p.data, r.payload.data(), r.payload.size());
        p.length = static_cast<uint32_t>(r.payload.size());
        drec.subtype = r.subtype;
        drec.subsubtype = r.subsubtype;
        int16_t t = 0;
        int32_t len = 0;
        readRec35BufferContent(&dec, &drec, &t, &len, &err);
        if (type) *type = t;
        return err;
    }
    // Reads every record written since `from`; returns the first error.
    uint8_t read_all(size_t from = 0)
    {
        for (size_t i = from; i < out.size(); ++i)
            if (uint8_t e = read(out[i])) return e;
        return 0;
    }
};

// Appends an Avro long (zigzag varint).
inline void put_avro_long(std::vector<uint8_t>& out, int64_t v)
{
    uint64_t u = (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
    do {
        const uint8_t b = u & 0x7F;
        u >>= 7;
        out.push_back(static_cast<uint8_t>(b | (u ? 0x80 : 0)));
    } while (u);
}

// Grows an array to `count` items of `size` bytes and sets its elements.
inline void* grow_array(rec35_array* a, int64_t count, size_t size, int64_t elements)
{
    uint8_t err = 0;
    reallocate_generic_array_function(a, count, static_cast<int64_t>(size), &err);
    a->elements = elements;
    return a->d;
}

template <class T>
T* items(const rec35_array& a)
{
    return static_cast<T*>(a.d);
}

// A family's caller-facing sizing pair (reallocate_rec35_subN and its
// _quantized twin) called with `counts` counts taken in order from an array.
struct Rec35Sizing {
    uint8_t (*resize)(void** rec, bool quantized, const int64_t* counts, uint8_t* err);
    int counts;
};

template <class F>
struct rec35_sizer;
template <class R, class... A>
struct rec35_sizer<uint8_t (*)(R**, A...)> {
    static constexpr int counts = static_cast<int>(sizeof...(A)) - 1;  // the last is the error byte
    template <auto Fn, size_t... I>
    static uint8_t call(void** rec, const int64_t* c, uint8_t* err, std::index_sequence<I...>)
    {
        R* r = static_cast<R*>(*rec);
        const uint8_t e = Fn(&r, c[I]..., err);
        *rec = r;
        return e;
    }
};

template <auto Orig, auto Quant>
uint8_t rec35_resize(void** rec, bool quantized, const int64_t* counts, uint8_t* err)
{
    using O = rec35_sizer<decltype(Orig)>;
    using Q = rec35_sizer<decltype(Quant)>;
    static_assert(O::counts == Q::counts, "both forms take the same counts");
    return quantized ? Q::template call<Quant>(rec, counts, err, std::make_index_sequence<Q::counts>{})
                     : O::template call<Orig>(rec, counts, err, std::make_index_sequence<O::counts>{});
}

template <auto Orig, auto Quant>
constexpr Rec35Sizing rec35_sizing()
{
    return {rec35_resize<Orig, Quant>, rec35_sizer<decltype(Orig)>::counts};
}

// One described subtype, for the properties every family shares.
struct Rec35Family {
    const char* name;
    int64_t subtype;
    // Fills *rec (created when null) with record n of a stream; `shape` gives
    // the outer array's elements and, for nested families, each element's
    // inner count. Values are exact in quantized form.
    void (*fill)(void** rec, int n, const std::vector<int>& shape);
    ::testing::AssertionResult (*same)(const void* got, const void* want);
    void (*release)(void** rec);
    // Makes element `outer` of the record claim more elements than allocated
    // (inner array when the family has one, else the outer array); null for
    // a record without arrays.
    void (*overfill)(void* rec, int outer);
    // Puts a real value into the record (first scaled real field of element
    // 0); null for a family without scaled reals.
    void (*set_real)(void* rec, double v);
    bool key_only = false;  // every data record is a key record
    Rec35Sizing sizing{};    // its named sizing wrappers
};

// Every described subtype, in subtype order.
const std::vector<Rec35Family>& rec35_families();
const Rec35Family& rec35_family(int64_t subtype);
// Families of the configuration subtypes (5, 6, 7, 10, 128), of the
// sensor-stream subtypes (11, 12, 129, 130) and of the test subtypes (300 to
// 306).
std::vector<Rec35Family> rec35_config_families();
std::vector<Rec35Family> rec35_sensor_families();
std::vector<Rec35Family> rec35_test_families();

// Compares two orig records of a described subtype field by field through its
// layout; arrays by their elements in use, at every level.
::testing::AssertionResult same_by_layout(const rec35_layout* l, const uint8_t* a, const uint8_t* b,
                                          const std::string& path);
template <const rec35_desc* D>
::testing::AssertionResult same_by_desc(const void* got, const void* want)
{
    if (!got) return ::testing::AssertionFailure() << "no record";
    return same_by_layout(D->top, static_cast<const uint8_t*>(got), static_cast<const uint8_t*>(want), "");
}

// A quantized record as the JSON text python3-avro's decoder prints for it
// (json.dumps with sorted keys): objects for records, lists for arrays.
std::string quantized_json(const rec35_desc* d, const void* quant);

// Fields of two records differ (bit for bit): names the first one.
#define REC35_EXPECT_SAME(a, b, f, where)                                          \
    if (std::memcmp(&(a).f, &(b).f, sizeof((a).f)) != 0)                           \
        return ::testing::AssertionFailure() << #f << " differs" << (where)

// Two plain arrays hold the same items in use, bit for bit.
template <class T>
::testing::AssertionResult same_items(const rec35_array& a, const rec35_array& b, const char* name)
{
    if (a.elements != b.elements)
        return ::testing::AssertionFailure() << name << " elements " << a.elements << " vs " << b.elements;
    if (a.elements > 0 && std::memcmp(a.d, b.d, static_cast<size_t>(a.elements) * sizeof(T)) != 0)
        return ::testing::AssertionFailure() << name << " items differ";
    return ::testing::AssertionSuccess();
}

// What the print of a record (orig or quantized form) of `subtype` writes;
// the print must succeed.
inline std::string printed(int64_t subtype, const void* rec, bool quantized = false)
{
    uint8_t err = 0;
    testing::internal::CaptureStdout();
    rec35_print(rec35_desc_of_slot(rec35_slot_of(subtype)), rec, quantized, &err);
    EXPECT_EQ(err, 0);
    return testing::internal::GetCapturedStdout();
}

// Frees a record of a family through its own free function.
template <class R, uint8_t (*Free)(R**, uint8_t*)>
void release_record(void** rec)
{
    R* r = static_cast<R*>(*rec);
    uint8_t err = 0;
    Free(&r, &err);
    *rec = nullptr;
}
inline void PrintTo(const Rec35Family& f, std::ostream* os) { *os << f.name; }

// Runs /usr/bin/python3 with python3-avro on a script; false when the module
// is not installed. Output is stdout of the script.
bool python_avro_available();
std::string run_python(const std::string& script, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files);
