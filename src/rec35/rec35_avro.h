// Avro value functions of record 35: the growable array descriptor, scaled
// integers, delta prediction, byte arrays carried as Avro bytes, checked access
// to avro-c generic values, the schema version scan and the cached readers and
// writers that a subtype builds once per stream. Nothing here knows a
// subtype's fields. Every operation takes the error byte last and returns it;
// none clears an error already set.
#pragma once

#include <avro.h>

#include <cstdint>

#include "rec35/rec35_record.h"

// Variable-length field of an orig or quantized record. Storage only grows and
// what a growth adds is zero-filled; `elements` never exceeds `allocated` in a
// consistent record.
struct rec35_array {
    int64_t allocated;  // item slots at d
    int64_t elements;   // items in use
    void* d;            // items, null while allocated is 0
};
using U8_array = rec35_array;  // rec35 array of bytes carried as Avro bytes

// The items of an array, and how many of them are in use and stored.
template <class T> T* rec35_items(const rec35_array& a) { return static_cast<T*>(a.d); }
inline int64_t rec35_in_use(const rec35_array& a)
{
    return a.d && a.elements > 0 ? (a.elements < a.allocated ? a.elements : a.allocated) : 0;
}

// Limit of a scaled value: |x*2^k| must stay below it.
constexpr double REC35_QUANT_LIMIT = 1152921504606846976.0;  // 2^60

// Arrays.
uint8_t reallocate_generic_array_function(rec35_array* a, int64_t count, int64_t item_size, uint8_t* err);
uint8_t free_generic_array_function(rec35_array* a, uint8_t* err);
// count * bytes_per_item + 11 (the array's block count and closing zero):
// 11 for a count or item budget of 0 or less, INT64_MAX when it would not fit.
int64_t compute_serialized_array_size(int64_t count, int64_t bytes_per_item);

// Quantisation: q = x*2^k rounded half away from zero. NaN, infinities and
// magnitudes from 2^60 up set 19 and store 0.
uint8_t quantize_scaledDBL(double x, int64_t* out, int64_t k, uint8_t* err);
uint8_t unquantize_scaledDBL(int64_t q, double* out, int64_t k, uint8_t* err);

// Item-by-item conversions between rec35 arrays: 20 when src holds more
// elements than it has allocated (or a negative count), 17 when dst has
// allocated fewer than src holds; then dst `elements` := src `elements`. The
// array quantisation stops at the first item that sets a code, dst
// `elements` then unchanged.
uint8_t quantize_scaledDBL_array(const rec35_array* src, rec35_array* dst, int64_t k, uint8_t* err);  // double -> int64
uint8_t unquantize_scaledDBL_array(const rec35_array* src, rec35_array* dst, int64_t k, uint8_t* err);  // int64 -> double
uint8_t cast_u32_array_to_s64_array(const rec35_array* src, rec35_array* dst, uint8_t* err);  // zero-extended
uint8_t cast_s32_array_to_s64_array(const rec35_array* src, rec35_array* dst, uint8_t* err);  // sign-extended
uint8_t copy_flt_array(const rec35_array* src, rec35_array* dst, uint8_t* err);
uint8_t copy_dbl_array(const rec35_array* src, rec35_array* dst, uint8_t* err);
uint8_t cast_s64_array_to_u32_array(const rec35_array* src, rec35_array* dst, uint8_t* err);  // low 32 bits
uint8_t cast_s64_array_to_s32_array(const rec35_array* src, rec35_array* dst, uint8_t* err);  // low 32 bits

// Delta prediction, 64-bit wrapping. Method 0 predicts the previous value,
// method 1 extrapolates linearly (2*v - previous).
void update_prediction(int64_t v, int64_t* prediction, int64_t* previous, int is_key, int method);
void delta_encode_and_predict_element(int64_t* value, int64_t* prediction, int64_t* previous, int is_key,
                                      int method);
void delta_decode_and_predict_element(int64_t* value, int64_t* prediction, int64_t* previous, int is_key,
                                      int method);

// Byte arrays.
uint8_t set_U8_array(U8_array* a, const uint8_t* bytes, int64_t length, uint8_t* err);
uint8_t set_avro_value_from_U8_array(avro_value_t* value, const U8_array* a, uint8_t* err);
uint8_t get_U8_array_from_avro_value(avro_value_t* value, U8_array* a, uint8_t* err);
uint8_t get_avro_bytes_length(avro_value_t* value, const char* name, uint32_t* size, uint8_t* err);
void print_generic_array_header(const char* name, int64_t elements, int64_t allocated);
uint8_t print_U8_array(const U8_array* a, const char* name, uint8_t* err);

// Checked access to generic values; every failure notes its line and sets 19.
uint8_t get_value_by_index_wrapper(avro_value_t* value, avro_value_t* child, int64_t index, const char* name,
                                   uint8_t* err);
uint8_t get_record_element_by_index(avro_value_t* record, avro_value_t* child, int64_t index, const char* name,
                                    uint8_t* err);
uint8_t get_array_element_by_index(avro_value_t* array, avro_value_t* child, int64_t index, uint8_t* err);
uint8_t get_avro_array_length(avro_value_t* array, const char* name, int64_t* size, uint8_t* err);
uint8_t append_array_element(avro_value_t* array, avro_value_t* element, const char* name, uint8_t* err);

// Appends every item in use of a rec35 array (int64, double or float) to an
// Avro array as long, double or float; 20 when src holds more elements than
// it has allocated, nothing appended for a negative count.
uint8_t quantized_dat_to_avro_array_s64(const rec35_array* src, avro_value_t* array, const char* name, uint8_t* err);
uint8_t quantized_dat_to_avro_array_dbl(const rec35_array* src, avro_value_t* array, const char* name, uint8_t* err);
uint8_t quantized_dat_to_avro_array_flt(const rec35_array* src, avro_value_t* array, const char* name, uint8_t* err);
// Reads an Avro array of long, double or float into a rec35 array grown
// beforehand to its size: 17 (nothing read, `elements` unchanged) when dst
// has allocated fewer items than the Avro array holds.
uint8_t avro_to_quantized_dat_array_s64(rec35_array* dst, avro_value_t* array, const char* name, uint8_t* err);
uint8_t avro_to_quantized_dat_array_dbl(rec35_array* dst, avro_value_t* array, const char* name, uint8_t* err);
uint8_t avro_to_quantized_dat_array_flt(rec35_array* dst, avro_value_t* array, const char* name, uint8_t* err);
// Field `index` of an Avro record, checked by name, read or set as long,
// double or float.
uint8_t avro_long_to_quantized_dat_s64_by_index(avro_value_t* record, int64_t index, const char* name, int64_t* out,
                                                uint8_t* err);
uint8_t avro_double_to_quantized_dat_dbl_by_index(avro_value_t* record, int64_t index, const char* name,
                                                  double* out, uint8_t* err);
uint8_t avro_float_to_quantized_dat_flt_by_index(avro_value_t* record, int64_t index, const char* name, float* out,
                                                 uint8_t* err);
uint8_t quantized_dat_s64_to_avro_long_by_index(avro_value_t* record, int64_t index, const char* name, int64_t value,
                                                uint8_t* err);
uint8_t quantized_dat_dbl_to_avro_double_by_index(avro_value_t* record, int64_t index, const char* name,
                                                  double value, uint8_t* err);
uint8_t quantized_dat_flt_to_avro_float_by_index(avro_value_t* record, int64_t index, const char* name, float value,
                                                 uint8_t* err);

// Copies src into dst field by field, records matched by field name: fields
// that only dst has keep their reset value (0 or empty), fields that only src
// has are dropped. dst must have been reset. Used to read a stream written
// with another schema version, and to write in an accepted older schema.
uint8_t copy_avro_value_by_name(avro_value_t* dst, avro_value_t* src, uint8_t* err);

// "version" of a schema text (not NUL-terminated; its length bounds the scan).
uint8_t get_avro_schema_version(const rec35_buffer* text, int64_t* version, uint8_t* err);
// Parses a schema text bounded by its length (a trailing NUL is not part of it).
int rec35_schema_from_text(const uint8_t* text, uint32_t length, avro_schema_t* schema);

// Cached reader: reads one record from the payload into the native value. A
// stream written with another schema version is read into a value of the
// stream's own schema and copied into the native value by field name.
struct rec35_cached_reader {
    uint8_t made;       // built for `version`
    uint8_t resolving;  // stream schema differs from the native one
    int64_t version;    // stream schema version it was built for
    avro_schema_t native_schema;
    avro_schema_t stream_schema;  // resolving only
    avro_reader_t reader;         // memory reader over the payload
    avro_value_iface_t* native_class;
    avro_value_t native_value;  // what the subtype walks
    avro_value_iface_t* stream_class;  // resolving only
    avro_value_t stream_value;         // resolving only: the record as written
    avro_value_t* target;              // value each read fills
};

// Cached writer: the subtype fills the native value; it is written as it is,
// or, for an accepted older stream schema, copied by name into a value of that
// schema and written in it.
struct rec35_cached_writer {
    uint8_t writer_made;
    avro_writer_t writer;  // memory writer over the payload's capacity
    uint8_t value_made;
    avro_value_iface_t* native_class;
    avro_schema_t native_schema;
    avro_value_t native_value;  // what the subtype fills
    uint8_t resolving;
    int64_t version;  // stream schema version of the resolving part
    avro_schema_t stream_schema;
    avro_value_iface_t* stream_class;
    avro_value_t stream_value;
    avro_value_t* to_write;
};

uint8_t allocate_cached_reader(rec35_cached_reader** slot, uint8_t* err);
uint8_t allocate_cached_writer(rec35_cached_writer** slot, uint8_t* err);
uint8_t free_rec35_subXX_cached_reader(rec35_cached_reader** slot, uint8_t* err);
uint8_t free_rec35_subXX_cached_writer(rec35_cached_writer** slot, uint8_t* err);

// Releases the parts of a matched reader that were made (value, class,
// memory reader, schema) and clears them; null parts are skipped.
uint8_t destroy_rec35_subXX_reader_matched(avro_schema_t* native_schema, avro_reader_t* reader,
                                           avro_value_iface_t** value_class, avro_value_t* value, uint8_t* err);
// Releases the stream-schema part of a writer that writes in an older stream
// schema; the writer then writes its native value again.
uint8_t free_resolved_reader_in_cached_writer(rec35_cached_writer* w, uint8_t* err);

// Reads the payload into reader->native_value: builds or rebuilds the reader
// for the stream version first. native/stream texts are bounded by lengths.
uint8_t rec35_cached_reader_read(rec35_cached_reader** slot, const uint8_t* native_json, uint32_t native_len,
                                 const rec35_buffer* stream_schema, int64_t native_version,
                                 int64_t stream_version, const rec35_buffer* payload, uint8_t* err);
// Points the cached writer at the payload and resets its native value, building
// or rebuilding it for the stream version.
uint8_t rec35_cached_writer_prepare(rec35_cached_writer** slot, const uint8_t* native_json, uint32_t native_len,
                                    const rec35_buffer* stream_schema, int64_t native_version,
                                    int64_t stream_version, rec35_buffer* payload, uint8_t* err);
// Writes the native value (through the stream-schema copy when resolving);
// the payload's length becomes the bytes written, in every case.
uint8_t serialize_rec35_subXX_to_varbuf(rec35_cached_writer* w, rec35_buffer* payload, const char* name,
                                        uint8_t* err);
