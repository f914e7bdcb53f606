// Record-35 test support: a writer and a reader stream joined by a queue of
// records (the transport is left out: each record's payload is handed over as
// the joiner would leave it), and per-subtype builders of orig records.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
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
    // (inner array when the family has one, else the outer array).
    void (*overfill)(void* rec, int outer);
    // Puts a real value into the record (first real field of element 0).
    void (*set_real)(void* rec, double v);
};

const std::vector<Rec35Family>& rec35_families();

// A quantized record as the JSON text python3-avro's decoder prints for it
// (json.dumps with sorted keys): objects for records, lists for arrays.
std::string quantized_json(const rec35_desc* d, const void* quant);
inline void PrintTo(const Rec35Family& f, std::ostream* os) { *os << f.name; }

// Runs /usr/bin/python3 with python3-avro on a script; false when the module
// is not installed. Output is stdout of the script.
bool python_avro_available();
std::string run_python(const std::string& script, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files);
