// One codec engine for every record-35 data subtype. A subtype is a
// description: its record name, its native schema text and the layout of its
// orig and quantized records as one walk over the schema's fields (kind, scale,
// prediction method, nested arrays). The engine does the checking, sizing,
// output budget, quantising, predictor shaping, delta coding, Avro fill and
// read, printing, deep copy and release; the named family functions of each
// subtype are thin entry points over it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rec35/rec35_avro.h"
#include "rec35/rec35_record.h"

// Kinds of a field. U32, S32 and REAL leaves are one Avro long, an int64 in
// the quantized form, and the only leaves that are delta-coded. F64, F32 and
// BYTES travel unchanged: the same type in both forms, never scaled or coded.
// A RECORD is a nested structure in place, walked like the record holding it.
enum rec35_field_kind : uint8_t {
    REC35_U32,    // orig unsigned 32-bit, zero-extended
    REC35_S32,    // orig signed 32-bit, sign-extended
    REC35_REAL,   // orig double, scaled by 2^k
    REC35_ARRAY,  // rec35_array of `items`
    REC35_RECORD, // nested Avro record held in place: a structure laid out by `items`
    REC35_F64,    // double in both forms, Avro double
    REC35_F32,    // float in both forms, Avro float
    REC35_BYTES,  // U8_array in both forms, Avro bytes; sized like an array (array_id)
};

struct rec35_layout;

struct rec35_field {
    const char* name;     // Avro field name; null for the item of an array of longs
    uint8_t kind;         // rec35_field_kind
    uint8_t method;       // prediction method of a leaf: 0 previous value, 1 linear
    int8_t k;             // scale exponent of a REC35_REAL leaf
    uint8_t since;        // schema version that brought the field
    uint16_t orig_off;    // offset in the orig structure
    uint16_t quant_off;   // offset in the quantized structure
    const rec35_layout* items;  // element layout of an array, layout of a nested record
    uint8_t array_id;     // index of an array or bytes field in the description's sizing counts
                          // (schema order, depth first)
};

// Layout of a record or array element: its fields in schema order. `scalar`
// elements are a bare value (an Avro array of long, double, float or bytes),
// described by one nameless leaf at offset 0; that leaf may be an array of
// its own (an Avro array of arrays: the element is a rec35_array).
struct rec35_layout {
    const rec35_field* fields;
    uint8_t count;
    uint8_t scalar;
    uint16_t orig_size;
    uint16_t quant_size;
    // Top record only: every data record is a key record (subsubtype 1, any
    // non-zero subsubtype decoded alike); nothing is delta-coded and the key
    // flags are neither read nor changed.
    uint8_t key_only = 0;
    // Element layout only: the name an element's index takes in failure lines
    // and byte-string print labels ("from->zdim.d[idx_0_2]"); null: "idx_0_1".
    const char* index_label = nullptr;
};

constexpr int REC35_MAX_ARRAYS = 32;  // array and bytes fields per description, all levels

// Item layouts of arrays of plain values.
inline constexpr rec35_field rec35_u32_item[] = {{nullptr, REC35_U32, 0, 0, 1, 0, 0, nullptr, 0}};
inline constexpr rec35_field rec35_s32_item[] = {{nullptr, REC35_S32, 0, 0, 1, 0, 0, nullptr, 0}};
inline constexpr rec35_field rec35_f64_item[] = {{nullptr, REC35_F64, 0, 0, 1, 0, 0, nullptr, 0}};
inline constexpr rec35_layout rec35_u32_items = {rec35_u32_item, 1, 1, sizeof(uint32_t), sizeof(int64_t)};
inline constexpr rec35_layout rec35_s32_items = {rec35_s32_item, 1, 1, sizeof(int32_t), sizeof(int64_t)};
inline constexpr rec35_layout rec35_f64_items = {rec35_f64_item, 1, 1, sizeof(double), sizeof(double)};
inline constexpr rec35_field rec35_f32_item[] = {{nullptr, REC35_F32, 0, 0, 1, 0, 0, nullptr, 0}};
inline constexpr rec35_layout rec35_f32_items = {rec35_f32_item, 1, 1, sizeof(float), sizeof(float)};
// Unsigned 32-bit values coded with linear prediction (method 1).
inline constexpr rec35_field rec35_u32_linear_item[] = {{nullptr, REC35_U32, 1, 0, 1, 0, 0, nullptr, 0}};
inline constexpr rec35_layout rec35_u32_linear_items = {rec35_u32_linear_item, 1, 1, sizeof(uint32_t),
                                                        sizeof(int64_t)};

// Arrays of an array element (and of the records nested in it) are sized
// alike for every element of a level: a count asked for applies to every
// allocated element, and a record sized from another takes the largest
// allocation over the model's elements in use.

struct rec35_desc {
    int64_t subtype;
    const char* record_name;  // "rec35_sub8": Avro record name and failure lines
    const uint8_t* schema_json;  // native schema text, NUL included
    const uint32_t* schema_len;  // its length with the NUL
    const rec35_layout* top;  // top record; orig and quantized start with int64 version
};

// Per-subtype state of one stream (same layout for every subtype).
struct rec35_sub_state {
    uint8_t schema_stored;             // encoder: schema record put into the stream
    uint8_t external_schema_accepted;  // encoder: a caller-supplied schema was accepted
    uint8_t external_schema_offered;   // encoder: a caller-supplied schema was offered
    int64_t native_version;            // "version" of the native schema
    int64_t stream_version;            // "version" the stream is written with
    rec35_buffer stream_schema;        // JSON text of the stream's schema
    rec35_cached_writer* cached_writer;
    rec35_cached_reader* cached_reader;
    uint8_t stream_schema_loaded;  // decoder: a schema record has been read
    uint8_t next_is_key;           // encoder: next data record is a key record
    void* previous;                // quantized: previous value of method-1 fields
    void* prediction;              // quantized: prediction of every coded field
    uint8_t waiting_for_key;       // decoder: delta records refused until a key record
    void* current;                 // quantized record being coded
};

// Family operations over a description.
uint8_t rec35_allocate_state(const rec35_desc* d, rec35_sub_state** slot, uint8_t* err);
uint8_t rec35_reset_state(rec35_sub_state* st, uint8_t* err);
uint8_t rec35_free_state(const rec35_desc* d, rec35_sub_state** slot, uint8_t* err);
uint8_t rec35_write_schema(const rec35_desc* d, rec35_buffer* payload, uint8_t* err);
uint8_t rec35_read_schema(const rec35_desc* d, const rec35_buffer* payload, rec35_sub_state* st,
                          rec35_buffer* schema_out, uint8_t* err);
uint8_t rec35_allocate_and_write_schema(const rec35_desc* d, rec35_sub_state** slot, rec35_buffer* payload,
                                        rec35_sub_state** out, uint8_t* err);
uint8_t rec35_allocate_and_write_external_schema(const rec35_desc* d, const rec35_t* rec, rec35_sub_state** slot,
                                                 uint8_t t04_mode, rec35_buffer* payload, rec35_sub_state** out,
                                                 uint8_t* err);
int rec35_need_upgrade(const rec35_desc* d, const rec35_sub_state* st);
uint8_t rec35_encode(const rec35_desc* d, void* orig, int64_t* subsubtype, rec35_sub_state* st,
                     rec35_buffer* payload, uint8_t* err);
uint8_t rec35_decode(const rec35_desc* d, const rec35_buffer* payload, int64_t subsubtype, rec35_sub_state** slot,
                     void** orig_slot, rec35_buffer* schema_out, uint8_t* err);
uint8_t rec35_free_record(const rec35_desc* d, void** slot, bool quantized, uint8_t* err);
uint8_t rec35_deep_copy(const rec35_desc* d, const void* src, void** dst_slot, uint8_t* err);
uint8_t rec35_print(const rec35_desc* d, const void* rec, bool quantized, uint8_t* err);
// Output budget of a quantized record (bytes); 64-bit.
uint64_t rec35_budget(const rec35_desc* d, const void* quant);
// Creates the orig or quantized record when the slot is empty (17 when memory
// runs out) and grows its arrays to `counts`, one per array or byte string in
// schema order, depth first (array_id), inner arrays of every allocated
// element alike; arrays only grow and `elements` is left alone. A negative
// count is refused with 17 before anything is created or grown. Does nothing
// when *err is set.
uint8_t rec35_reallocate(const rec35_desc* d, void** slot, bool quantized, const int64_t* counts, uint8_t* err);
// Creates or grows the record of the slot (orig or quantized, like `model`)
// to hold what `model` holds: every array to the model's allocation, inner
// arrays to the largest allocation over the model's elements in use. 20 when
// the model holds more elements than allocated anywhere (nothing changed);
// does nothing when *err is set.
uint8_t rec35_reallocate_from(const rec35_desc* d, void** slot, bool quantized, const void* model, uint8_t* err);
// The same from a model in the other form: a quantized record sized from an
// orig one (`quantized` true) or an orig record from a quantized one.
uint8_t rec35_reallocate_across(const rec35_desc* d, void** slot, bool quantized, const void* model, uint8_t* err);
// Creates or grows the quantized record of the slot to hold a read Avro value
// of the native schema: arrays to the value's lengths, inner arrays of every
// element alike to the largest length over the value's elements. 17 when the
// record would hold more than `max_cells` items. Does nothing when *err is set.
uint8_t rec35_reallocate_from_avro(const rec35_desc* d, void** slot, avro_value_t* value, uint64_t max_cells,
                                   uint8_t* err);
// The state's cached writer, built on first use (for the stream version) and
// pointed at the payload's storage, its native value reset.
uint8_t rec35_get_cached_writer(const rec35_desc* d, rec35_sub_state* st, rec35_buffer* payload, uint8_t* err);
// The state's cached reader, built on first use; reads one record of the
// payload into its native value.
uint8_t rec35_get_cached_reader(const rec35_desc* d, rec35_sub_state* st, const rec35_buffer* payload,
                                uint8_t* err);
// Fills the cached writer's value from a quantized record and writes it into
// the payload (grown beforehand to the record's budget); the payload's length
// becomes the bytes written.
uint8_t rec35_serialize_quantized(const rec35_desc* d, const void* quant, rec35_sub_state* st,
                                  rec35_buffer* payload, uint8_t* err);
// The encoder's key/delta step on a quantized record: key or delta from
// next_is_key, predictor shaping, delta coding of every coded leaf,
// next_is_key cleared. A key-only subtype reports subsubtype 1 and leaves the
// key flag and the predictors alone.
uint8_t rec35_delta_encode_quantized(const rec35_desc* d, void* quant, int64_t* subsubtype, rec35_sub_state* st,
                                     uint8_t* err);
// Decoder steps: schema loaded, cached reader over the payload, the sizes
// pass and the values pass into the quantized record of the slot (created or
// grown to fit); its version becomes the stream version.
uint8_t rec35_deserialize_quantized(const rec35_desc* d, const rec35_buffer* payload, void** quant_slot,
                                    rec35_sub_state* st, uint8_t* err);
// Shapes both predictor copies like the quantized record, at every level:
// elements new to a copy are cleared, so they are coded against 0. Does
// nothing for a key-only subtype, whose predictors are never used.
uint8_t rec35_clear_tails(const rec35_desc* d, rec35_sub_state* st, const void* quant, uint8_t* err);

// rec35_reallocate for a named family's record slot and its counts in
// schema order.
template <class R, class... Counts>
uint8_t rec35_reallocate_slot(const rec35_desc* d, R** slot, bool quantized, uint8_t* err, Counts... counts)
{
    static_assert(sizeof...(Counts) <= REC35_MAX_ARRAYS);
    const int64_t need[REC35_MAX_ARRAYS] = {static_cast<int64_t>(counts)...};
    if (!slot) return *err = *err ? *err : 17;
    void* v = *slot;
    rec35_reallocate(d, &v, quantized, need, err);
    *slot = static_cast<R*>(v);
    return *err;
}

// Descriptions in slot order (null for subtypes not described).
const rec35_desc* rec35_desc_of_slot(int slot);

// Declares a subtype's named family over the engine.
#define REC35_FAMILY_DECLARE(N)                                                                                 \
    struct rec35_sub##N;                                                                                        \
    struct rec35_sub##N##_quantized;                                                                            \
    using rec35_sub##N##_state = rec35_sub_state;                                                               \
    extern const rec35_desc rec35_sub##N##_desc;                                                                \
    extern const uint8_t rec35_sub##N##_schema_json[];                                                          \
    extern const uint32_t rec35_sub##N##_schema_json_len;                                                       \
    uint8_t allocate_rec35_sub##N##_state(rec35_sub_state** slot, uint8_t* err);                                \
    uint8_t reset_rec35_sub##N##_state(rec35_sub_state* st, uint8_t* err);                                      \
    uint8_t free_rec35_sub##N##_state(rec35_sub_state** slot, uint8_t* err);                                    \
    uint8_t write_schema_rec35_sub##N(rec35_buffer* payload, uint8_t* err);                                     \
    uint8_t read_schema_rec35_sub##N(const rec35_buffer* payload, rec35_sub_state* st, rec35_buffer* schema,    \
                                     uint8_t* err);                                                             \
    uint8_t allocate_and_write_schema_sub##N(rec35_sub_state** slot, rec35_buffer* payload,                     \
                                             rec35_sub_state** out, uint8_t* err);                              \
    uint8_t allocate_and_write_external_schema_sub##N(const rec35_t* rec, rec35_sub_state** slot,               \
                                                      uint8_t t04_mode, rec35_buffer* payload,                  \
                                                      rec35_sub_state** out, uint8_t* err);                     \
    int need_t01lib_upgrade_for_sub##N(const rec35_sub_state* st);                                              \
    uint8_t t04_encode_rec35_sub##N(rec35_sub##N* rec, int64_t* subsubtype, rec35_sub_state* st,                \
                                    rec35_buffer* payload, uint8_t* err);                                       \
    uint8_t t04_decode_rec35_sub##N(const rec35_buffer* payload, int64_t subsubtype, rec35_sub_state** st,      \
                                    rec35_sub##N** rec, rec35_buffer* schema, uint8_t* err);                    \
    uint8_t free_rec35_sub##N(rec35_sub##N** rec, uint8_t* err);                                                \
    uint8_t free_rec35_sub##N##_quantized(rec35_sub##N##_quantized** rec, uint8_t* err);                        \
    uint8_t deep_copy_rec35_sub##N(const rec35_sub##N* src, rec35_sub##N** dst, uint8_t* err);                  \
    uint8_t print_rec35_sub##N(const rec35_sub##N* rec, uint8_t* err);                                          \
    uint8_t print_rec35_sub##N##_quantized(const rec35_sub##N##_quantized* rec, uint8_t* err);                  \
    uint8_t reallocate_rec35_sub##N##_quantized_from_quantized(rec35_sub##N##_quantized** rec,                  \
                                                               const rec35_sub##N##_quantized* model,           \
                                                               uint8_t* err);                                   \
    uint8_t reallocate_rec35_sub##N##_quantized_from_orig(rec35_sub##N##_quantized** rec,                       \
                                                          const rec35_sub##N* model, uint8_t* err);             \
    uint8_t reallocate_rec35_sub##N##_orig_from_quantized(rec35_sub##N** rec,                                   \
                                                          const rec35_sub##N##_quantized* model, uint8_t* err); \
    uint8_t reallocate_rec35_sub##N##_quantized_from_avro(rec35_sub##N##_quantized** rec, avro_value_t* value,  \
                                                          uint8_t* err);                                        \
    uint8_t reallocate_rec35_sub##N##_delta_encode_state(rec35_sub_state* st,                                   \
                                                         const rec35_sub##N##_quantized* model, uint8_t* err);  \
    uint8_t clear_tails_rec35_sub##N##_delta_encode_state(rec35_sub_state* st,                                  \
                                                          const rec35_sub##N##_quantized* rec, uint8_t* err);   \
    uint8_t get_rec35_sub##N##_cached_writer(rec35_sub_state* st, rec35_buffer* payload, uint8_t* err);         \
    uint8_t get_rec35_sub##N##_cached_reader(rec35_sub_state* st, const rec35_buffer* payload, uint8_t* err);   \
    uint8_t serialize_rec35_sub##N##_quantized(const rec35_sub##N##_quantized* rec, rec35_sub_state* st,        \
                                               rec35_buffer* payload, uint8_t* err);                            \
    uint8_t deserialize_rec35_sub##N##_quantized(const rec35_buffer* payload, rec35_sub##N##_quantized** rec,   \
                                                 rec35_sub_state* st, uint8_t* err);                            \
    uint8_t delta_encode_rec35_sub##N##_quantized(rec35_sub##N##_quantized* rec, int64_t* subsubtype,           \
                                                  rec35_sub_state* st, uint8_t* err);

// Runs an engine call on a family's typed record slot.
template <class R, class Fn>
uint8_t rec35_on_slot(R** slot, uint8_t* err, Fn&& fn)
{
    if (*err) return *err;
    if (!slot) return *err = 17;
    void* v = *slot;
    fn(&v);
    *slot = static_cast<R*>(v);
    return *err;
}

// Defines the named family of subtype N over its description.
#define REC35_FAMILY_DEFINE(N)                                                                                  \
    const rec35_desc rec35_sub##N##_desc = {N, "rec35_sub" #N, rec35_sub##N##_schema_json,                      \
                                            &rec35_sub##N##_schema_json_len, &sub##N##_top};                    \
    uint8_t allocate_rec35_sub##N##_state(rec35_sub_state** s, uint8_t* e)                                      \
    {                                                                                                           \
        return rec35_allocate_state(&rec35_sub##N##_desc, s, e);                                                \
    }                                                                                                           \
    uint8_t reset_rec35_sub##N##_state(rec35_sub_state* s, uint8_t* e) { return rec35_reset_state(s, e); }      \
    uint8_t free_rec35_sub##N##_state(rec35_sub_state** s, uint8_t* e)                                          \
    {                                                                                                           \
        return rec35_free_state(&rec35_sub##N##_desc, s, e);                                                    \
    }                                                                                                           \
    uint8_t write_schema_rec35_sub##N(rec35_buffer* p, uint8_t* e)                                              \
    {                                                                                                           \
        return rec35_write_schema(&rec35_sub##N##_desc, p, e);                                                  \
    }                                                                                                           \
    uint8_t read_schema_rec35_sub##N(const rec35_buffer* p, rec35_sub_state* s, rec35_buffer* o, uint8_t* e)    \
    {                                                                                                           \
        return rec35_read_schema(&rec35_sub##N##_desc, p, s, o, e);                                             \
    }                                                                                                           \
    uint8_t allocate_and_write_schema_sub##N(rec35_sub_state** s, rec35_buffer* p, rec35_sub_state** o,         \
                                             uint8_t* e)                                                        \
    {                                                                                                           \
        return rec35_allocate_and_write_schema(&rec35_sub##N##_desc, s, p, o, e);                               \
    }                                                                                                           \
    uint8_t allocate_and_write_external_schema_sub##N(const rec35_t* r, rec35_sub_state** s, uint8_t m,         \
                                                      rec35_buffer* p, rec35_sub_state** o, uint8_t* e)         \
    {                                                                                                           \
        return rec35_allocate_and_write_external_schema(&rec35_sub##N##_desc, r, s, m, p, o, e);                \
    }                                                                                                           \
    int need_t01lib_upgrade_for_sub##N(const rec35_sub_state* s) { return rec35_need_upgrade(&rec35_sub##N##_desc, s); } \
    uint8_t t04_encode_rec35_sub##N(rec35_sub##N* r, int64_t* ss, rec35_sub_state* s, rec35_buffer* p,          \
                                    uint8_t* e)                                                                 \
    {                                                                                                           \
        return rec35_encode(&rec35_sub##N##_desc, r, ss, s, p, e);                                              \
    }                                                                                                           \
    uint8_t t04_decode_rec35_sub##N(const rec35_buffer* p, int64_t ss, rec35_sub_state** s, rec35_sub##N** r,   \
                                    rec35_buffer* o, uint8_t* e)                                                \
    {                                                                                                           \
        void* v = *r;                                                                                           \
        rec35_decode(&rec35_sub##N##_desc, p, ss, s, &v, o, e);                                                 \
        *r = static_cast<rec35_sub##N*>(v);                                                                     \
        return *e;                                                                                              \
    }                                                                                                           \
    uint8_t free_rec35_sub##N(rec35_sub##N** r, uint8_t* e)                                                     \
    {                                                                                                           \
        void* v = *r;                                                                                           \
        rec35_free_record(&rec35_sub##N##_desc, &v, false, e);                                                  \
        *r = nullptr;                                                                                           \
        return *e;                                                                                              \
    }                                                                                                           \
    uint8_t free_rec35_sub##N##_quantized(rec35_sub##N##_quantized** r, uint8_t* e)                             \
    {                                                                                                           \
        void* v = *r;                                                                                           \
        rec35_free_record(&rec35_sub##N##_desc, &v, true, e);                                                   \
        *r = nullptr;                                                                                           \
        return *e;                                                                                              \
    }                                                                                                           \
    uint8_t deep_copy_rec35_sub##N(const rec35_sub##N* src, rec35_sub##N** dst, uint8_t* e)                     \
    {                                                                                                           \
        if (!src) return *e;                                                                                    \
        if (!dst) return *e = 17;                                                                               \
        void* v = *dst;                                                                                         \
        rec35_deep_copy(&rec35_sub##N##_desc, src, &v, e);                                                      \
        *dst = static_cast<rec35_sub##N*>(v);                                                                   \
        return *e;                                                                                              \
    }                                                                                                           \
    uint8_t print_rec35_sub##N(const rec35_sub##N* r, uint8_t* e)                                               \
    {                                                                                                           \
        return rec35_print(&rec35_sub##N##_desc, r, false, e);                                                  \
    }                                                                                                           \
    uint8_t print_rec35_sub##N##_quantized(const rec35_sub##N##_quantized* r, uint8_t* e)                       \
    {                                                                                                           \
        return rec35_print(&rec35_sub##N##_desc, r, true, e);                                                   \
    }                                                                                                           \
    uint8_t reallocate_rec35_sub##N##_quantized_from_quantized(rec35_sub##N##_quantized** r,                    \
                                                               const rec35_sub##N##_quantized* m, uint8_t* e)   \
    {                                                                                                           \
        return rec35_on_slot(r, e, [&](void** v) { rec35_reallocate_from(&rec35_sub##N##_desc, v, true, m, e); }); \
    }                                                                                                           \
    uint8_t reallocate_rec35_sub##N##_quantized_from_orig(rec35_sub##N##_quantized** r, const rec35_sub##N* m,  \
                                                          uint8_t* e)                                           \
    {                                                                                                           \
        return rec35_on_slot(r, e, [&](void** v) { rec35_reallocate_across(&rec35_sub##N##_desc, v, true, m, e); }); \
    }                                                                                                           \
    uint8_t reallocate_rec35_sub##N##_orig_from_quantized(rec35_sub##N** r, const rec35_sub##N##_quantized* m,  \
                                                          uint8_t* e)                                           \
    {                                                                                                           \
        return rec35_on_slot(r, e, [&](void** v) { rec35_reallocate_across(&rec35_sub##N##_desc, v, false, m, e); }); \
    }                                                                                                           \
    uint8_t reallocate_rec35_sub##N##_quantized_from_avro(rec35_sub##N##_quantized** r, avro_value_t* a,        \
                                                          uint8_t* e)                                           \
    {                                                                                                           \
        return rec35_on_slot(r, e, [&](void** v) {                                                              \
            rec35_reallocate_from_avro(&rec35_sub##N##_desc, v, a, UINT64_MAX, e);                              \
        });                                                                                                     \
    }                                                                                                           \
    uint8_t reallocate_rec35_sub##N##_delta_encode_state(rec35_sub_state* s, const rec35_sub##N##_quantized* m, \
                                                         uint8_t* e)                                            \
    {                                                                                                           \
        if (*e) return *e;                                                                                      \
        if (!s) return *e = 17;                                                                                 \
        rec35_reallocate_from(&rec35_sub##N##_desc, &s->previous, true, m, e);                                  \
        return rec35_reallocate_from(&rec35_sub##N##_desc, &s->prediction, true, m, e);                         \
    }                                                                                                           \
    uint8_t clear_tails_rec35_sub##N##_delta_encode_state(rec35_sub_state* s, const rec35_sub##N##_quantized* q, \
                                                          uint8_t* e)                                           \
    {                                                                                                           \
        return rec35_clear_tails(&rec35_sub##N##_desc, s, q, e);                                                \
    }                                                                                                           \
    uint8_t get_rec35_sub##N##_cached_writer(rec35_sub_state* s, rec35_buffer* p, uint8_t* e)                   \
    {                                                                                                           \
        return rec35_get_cached_writer(&rec35_sub##N##_desc, s, p, e);                                          \
    }                                                                                                           \
    uint8_t get_rec35_sub##N##_cached_reader(rec35_sub_state* s, const rec35_buffer* p, uint8_t* e)             \
    {                                                                                                           \
        return rec35_get_cached_reader(&rec35_sub##N##_desc, s, p, e);                                          \
    }                                                                                                           \
    uint8_t serialize_rec35_sub##N##_quantized(const rec35_sub##N##_quantized* q, rec35_sub_state* s,           \
                                               rec35_buffer* p, uint8_t* e)                                     \
    {                                                                                                           \
        return rec35_serialize_quantized(&rec35_sub##N##_desc, q, s, p, e);                                     \
    }                                                                                                           \
    uint8_t deserialize_rec35_sub##N##_quantized(const rec35_buffer* p, rec35_sub##N##_quantized** r,           \
                                                 rec35_sub_state* s, uint8_t* e)                                \
    {                                                                                                           \
        return rec35_on_slot(r, e, [&](void** v) { rec35_deserialize_quantized(&rec35_sub##N##_desc, p, v, s, e); }); \
    }                                                                                                           \
    uint8_t delta_encode_rec35_sub##N##_quantized(rec35_sub##N##_quantized* q, int64_t* ss, rec35_sub_state* s, \
                                                  uint8_t* e)                                                   \
    {                                                                                                           \
        return rec35_delta_encode_quantized(&rec35_sub##N##_desc, q, ss, s, e);                                 \
    }
