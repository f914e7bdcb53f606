// The record-35 subtype codec engine: every family operation, driven by the
// subtype's description. Records are walked through their layout: leaves by
// offset and kind, nested records in place, arrays and byte strings by their
// element layout.
#include "rec35/rec35_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rec35/rec35_transport.h"
#include "t01/library_note.h"

namespace {

using layout = rec35_layout;

// The const_cast lets one helper serve reading and writing walkers alike; a walker given a const
// base must itself refrain from writing through the result.
uint8_t* at(const void* base, uint16_t off) { return static_cast<uint8_t*>(const_cast<void*>(base)) + off; }
// Each layout describes two structures, the original record and its quantized twin. Throughout
// this code q chooses between them, and a wrong q reads the right field at the wrong offset.
uint16_t off_of(const rec35_field& f, bool q) { return q ? f.quant_off : f.orig_off; }
// Valid only for array and byte string fields, whose structures must all begin like rec35_array
// whatever their element type.
rec35_array* arr(const void* base, const rec35_field& f, bool q) { return reinterpret_cast<rec35_array*>(at(base, off_of(f, q))); }
int64_t item_size(const layout* l, bool q) { return q ? l->quant_size : l->orig_size; }
// Elements lie one after another with the stride of the chosen form. There is no bounds check, so
// callers must keep i below the allocated count.
void* elem(const rec35_array* a, const layout* l, bool q, int64_t i) { return static_cast<uint8_t*>(a->d) + i * item_size(l, q); }
// Meaningful only for the kinds that coded() accepts, since other leaves hold no int64 at this
// offset.
int64_t* qleaf(const void* base, const rec35_field& f) { return reinterpret_cast<int64_t*>(at(base, f.quant_off)); }
// The structure of a nested record field.
void* record_at(const void* base, const rec35_field& f, bool q) { return at(base, off_of(f, q)); }

// Arrays and byte strings: a rec35_array at the field's offset.
bool container(const rec35_field& f) { return f.kind == REC35_ARRAY || f.kind == REC35_BYTES; }
// Leaves carried as int64 in the quantized form: the delta-coded ones.
bool coded(const rec35_field& f) { return f.kind == REC35_U32 || f.kind == REC35_S32 || f.kind == REC35_REAL; }
// A byte string has one-byte elements in both forms and its items layout is not consulted.
int64_t items_size(const rec35_field& f, bool q) { return f.kind == REC35_BYTES ? 1 : item_size(f.items, q); }

// A layout that holds arrays or bytes of its own, directly or in a nested
// record: its elements must be walked one by one.
bool holds_containers(const layout* l)
{
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        // A scalar element layout whose single field is a byte string or an array also counts,
        // which is why an array of byte strings is walked element by element.
        if (container(f) || (f.kind == REC35_RECORD && holds_containers(f.items))) return true;
    }
    return false;
}
// An array field whose elements hold arrays or bytes.
bool deep(const rec35_field& f) { return f.kind == REC35_ARRAY && holds_containers(f.items); }

// F64, F32 and BYTES leaves are alike in both forms: copied as they are, bit
// for bit (a destination byte string has room for the source's bytes in use).
void copy_plain(const rec35_field& f, const void* src, uint16_t src_off, void* dst, uint16_t dst_off)
{
    if (f.kind != REC35_BYTES) {
        std::memcpy(at(dst, dst_off), at(src, src_off), f.kind == REC35_F64 ? sizeof(double) : sizeof(float));
        return;
    }
    // The destination must have been grown beforehand, as nothing is allocated here. An empty
    // source skips memcpy because its data pointer may be null.
    const auto* sa = reinterpret_cast<const rec35_array*>(at(src, src_off));
    auto* da = reinterpret_cast<rec35_array*>(at(dst, dst_off));
    if (sa->elements > 0) std::memcpy(da->d, sa->d, static_cast<size_t>(sa->elements));
    da->elements = sa->elements;
}

// Every array and byte string in use holds no more elements than it has
// allocated, at every level.
bool counts_ok(const layout* l, const void* base, bool q)
{
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        if (f.kind == REC35_RECORD && !counts_ok(f.items, record_at(base, f, q), q)) return false;
        if (!container(f)) continue;
        const rec35_array* a = arr(base, f, q);
        // The count is tested before the elements are visited, so the walk cannot leave the
        // allocation. Five elements in an array allocated for four fail here, which callers report
        // as error 20.
        if (a->elements < 0 || a->elements > a->allocated) return false;
        if (!deep(f)) continue;
        for (int64_t j = 0; j < a->elements; ++j)
            if (!counts_ok(f.items, elem(a, f.items, q, j), q)) return false;
    }
    return true;
}

// Sizes a model asks for: each array by its allocation, inner arrays by the
// largest allocation over the elements in use (never the first alone).
void need_from(const layout* l, const void* base, bool q, int64_t* need)
{
    // The results are indexed by array_id, which both forms share, so an original record can size
    // a quantized one and the reverse. The model must have passed counts_ok, because elements in
    // use are followed.
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        if (f.kind == REC35_RECORD) need_from(f.items, record_at(base, f, q), q, need);
        if (!container(f)) continue;
        const rec35_array* a = arr(base, f, q);
        // Entries only ever rise. If element 0 holds an inner array allocated for 3 and element 1
        // one for 8, the shared entry ends at 8 and both elements are later given room for 8.
        need[f.array_id] = std::max(need[f.array_id], a->allocated);
        if (!deep(f)) continue;
        for (int64_t j = 0; j < a->elements; ++j) need_from(f.items, elem(a, f.items, q, j), q, need);
    }
}

// Grows every array to its need, the inner arrays of every allocated element alike.
void grow(const layout* l, void* base, bool q, const int64_t* need, uint8_t* err)
{
    for (uint8_t i = 0; i < l->count && !*err; ++i) {
        const rec35_field& f = l->fields[i];
        if (f.kind == REC35_RECORD) grow(f.items, record_at(base, f, q), q, need, err);
        if (!container(f)) continue;
        rec35_array* a = arr(base, f, q);
        // The outer array has to grow first, since the inner arrays live inside its elements.
        if (reallocate_generic_array_function(a, need[f.array_id], items_size(f, q), err)) return;
        if (!deep(f)) continue;
        // Runs over the allocated count, not the count in use, so that an element taken into use
        // later already has its inner arrays. With needs of 2 and 5, two elements get five inner
        // items each.
        for (int64_t j = 0; j < a->allocated && !*err; ++j) grow(f.items, elem(a, f.items, q, j), q, need, err);
    }
}

// Items a record of the given sizes occupies, saturating.
uint64_t cells(const layout* l, const int64_t* need)
{
    // Inner arrays are sized alike in every element, so their cost multiplies. This total is what
    // rec35_reallocate_from_avro compares with its limit before allocating.
    uint64_t total = 0;
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        if (f.kind == REC35_RECORD) total += cells(f.items, need);
        // Half the range is the ceiling, so adding one more capped value to a capped total cannot
        // wrap around.
        if (total > UINT64_MAX / 2) return UINT64_MAX / 2;
        if (!container(f)) continue;
        const uint64_t n = static_cast<uint64_t>(need[f.array_id]);
        // Each element counts as one item plus whatever its own arrays hold: 10 elements with
        // inner arrays of 20 give 10 * (1 + 20) = 210.
        const uint64_t per = 1 + (deep(f) ? cells(f.items, need) : 0);
        if (per && n > UINT64_MAX / 2 / per) return UINT64_MAX / 2;
        total += n * per;
        if (total > UINT64_MAX / 2) return UINT64_MAX / 2;
    }
    return total;
}

// Most bytes a leaf takes in Avro binary: a long's varint, a double, a float.
uint64_t leaf_budget(const rec35_field& f) { return f.kind == REC35_F64 ? 8 : f.kind == REC35_F32 ? 4 : 10; }

// Computes an upper bound for the serialized size from the allocations rather than the counts in
// use, so it can be taken before the record is filled in.
uint64_t budget(const layout* l, const void* base)
{
    uint64_t total = 0;
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        if (f.kind == REC35_RECORD) {
            // Avro puts no framing around a record, so a nested one costs just the sum of its
            // fields.
            total += budget(f.items, record_at(base, f, true));
            continue;
        }
        if (!container(f)) {
            total += leaf_budget(f);
            continue;
        }
        const rec35_array* a = arr(base, f, true);
        // An empty array or byte string still writes its one-byte count.
        if (a->allocated <= 0) {
            total += 1;
            continue;
        }
        // Avro writes an array as a counted block closed by a zero count: at most ten bytes of
        // varint and one closing byte. A byte string has only its length in front and fits the
        // same bound.
        total += 11;
        if (f.kind == REC35_BYTES) {
            total += static_cast<uint64_t>(a->allocated);
        } else if (!deep(f)) {
            // Elements without arrays of their own all cost the same, so one is priced and
            // multiplied. For 100 elements with a single coded leaf the array comes to 11 + 100 *
            // 10 = 1011 bytes.
            total += static_cast<uint64_t>(a->allocated) * budget(f.items, a->d);
        } else {
            // Elements with inner arrays may differ and are priced singly. Adding stops once the
            // total exceeds 32 bits, since rec35_encode refuses such a record anyway.
            for (int64_t j = 0; j < a->allocated && total <= UINT32_MAX; ++j)
                total += budget(f.items, elem(a, f.items, true, j));
        }
    }
    return total;
}

// Turns an original record into its quantized twin, whose arrays must already be at least as
// large. The walk ends at the first error and leaves the remaining fields unconverted.
void quantize(const layout* l, const void* orig, void* quant, uint8_t* err)
{
    for (uint8_t i = 0; i < l->count && !*err; ++i) {
        const rec35_field& f = l->fields[i];
        const uint8_t* o = at(orig, f.orig_off);
        switch (f.kind) {
        // Widening from unsigned keeps large values positive: 4294967295 stays that number in the
        // int64 instead of becoming -1.
        case REC35_U32: *qleaf(quant, f) = *reinterpret_cast<const uint32_t*>(o); break;
        case REC35_S32: *qleaf(quant, f) = *reinterpret_cast<const int32_t*>(o); break;
        // The field's own factor k sets the scaling, and unquantize passes the same k to undo it.
        case REC35_REAL: quantize_scaledDBL(*reinterpret_cast<const double*>(o), qleaf(quant, f), f.k, err); break;
        case REC35_RECORD: quantize(f.items, record_at(orig, f, false), record_at(quant, f, true), err); break;
        case REC35_F64:
        case REC35_F32:
        case REC35_BYTES: copy_plain(f, orig, f.orig_off, quant, f.quant_off); break;
        case REC35_ARRAY: {
            const rec35_array* oa = arr(orig, f, false);
            rec35_array* qa = arr(quant, f, true);
            for (int64_t j = 0; j < oa->elements && !*err; ++j)
                quantize(f.items, elem(oa, f.items, false, j), elem(qa, f.items, true, j), err);
            // The new count is published only after all elements have been converted.
            if (!*err) qa->elements = oa->elements;
            break;
        }
        default: break;
        }
    }
}

// The reverse of quantize. The original must have been grown to the quantized record's sizes
// first, as rec35_decode arranges through need_from and ensure.
void unquantize(const layout* l, const void* quant, void* orig, uint8_t* err)
{
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        uint8_t* o = at(orig, f.orig_off);
        // Read only for coded leaves: a float field is just four bytes wide, so fetching eight
        // from it would run into its neighbour.
        const int64_t q = coded(f) ? *qleaf(quant, f) : 0;
        switch (f.kind) {
        case REC35_U32: *reinterpret_cast<uint32_t*>(o) = static_cast<uint32_t>(q); break;
        // Only the low 32 bits are kept and then taken as signed, so 4294967295 comes out as -1.
        case REC35_S32: *reinterpret_cast<int32_t*>(o) = static_cast<int32_t>(static_cast<uint32_t>(q)); break;
        case REC35_REAL: unquantize_scaledDBL(q, reinterpret_cast<double*>(o), f.k, err); break;
        case REC35_RECORD: unquantize(f.items, record_at(quant, f, true), record_at(orig, f, false), err); break;
        case REC35_F64:
        case REC35_F32:
        case REC35_BYTES: copy_plain(f, quant, f.quant_off, orig, f.orig_off); break;
        case REC35_ARRAY: {
            const rec35_array* qa = arr(quant, f, true);
            rec35_array* oa = arr(orig, f, false);
            for (int64_t j = 0; j < qa->elements; ++j)
                unquantize(f.items, elem(qa, f.items, true, j), elem(oa, f.items, false, j), err);
            oa->elements = qa->elements;
            break;
        }
        default: break;
        }
    }
}

// Clears just the values that take part in prediction. Arrays are passed over because shape visits
// their elements itself.
void zero_leaves(const layout* l, void* quant)
{
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        if (f.kind == REC35_RECORD) zero_leaves(f.items, record_at(quant, f, true));
        else if (coded(f)) *qleaf(quant, f) = 0;
    }
}

// Shapes a predictor copy like the current record: elements new to the copy
// (or new again after it was shorter) are cleared, so they are coded against 0.
void shape(const layout* l, void* copy, const void* cur, bool fresh, uint8_t* err)
{
    // Works on the prediction and previous copies before every delta pass. The current record
    // supplies only counts; no values are taken from it.
    for (uint8_t i = 0; i < l->count && !*err; ++i) {
        const rec35_field& f = l->fields[i];
        if (f.kind == REC35_RECORD) shape(f.items, record_at(copy, f, true), record_at(cur, f, true), fresh, err);
        // Byte strings are sent whole, so the predictor copies need no room for them.
        if (f.kind != REC35_ARRAY) continue;
        rec35_array* ca = arr(copy, f, true);
        const rec35_array* ua = arr(cur, f, true);
        // Remembers how many elements carry usable history. If a copy went from 5 elements to 3
        // and the current record has 5 again, old is 3 and elements 3 and 4 are cleared. Under a
        // fresh parent nothing counts as history, whatever the stale count says.
        const int64_t old = fresh ? 0 : std::min(ca->elements, ca->allocated);
        if (reallocate_generic_array_function(ca, ua->elements, item_size(f.items, true), err)) return;
        for (int64_t j = 0; j < ua->elements && !*err; ++j) {
            void* ce = elem(ca, f.items, true, j);
            if (j >= old) zero_leaves(f.items, ce);
            // Only elements that are records or hold arrays need a deeper visit. Newness is handed
            // down, so every inner element of a new element is cleared as well.
            if (!f.items->scalar || deep(f)) shape(f.items, ce, elem(ua, f.items, true, j), fresh || j >= old, err);
        }
        ca->elements = ua->elements;
    }
}

// Delta-codes (or decodes) the coded leaves; doubles, floats and bytes travel whole.
void delta(const layout* l, void* cur, void* pred, void* prev, int is_key, bool decode)
{
    // Walks three records of the same layout in step, changing the current one in place. Loop
    // counts come from the current record alone, so both predictor copies must have been through
    // shape first or the walk would leave their arrays.
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        if (f.kind == REC35_RECORD) {
            delta(f.items, record_at(cur, f, true), record_at(pred, f, true), record_at(prev, f, true), is_key,
                  decode);
            continue;
        }
        if (f.kind != REC35_ARRAY) {
            // Each field names its own prediction method. Encoder and decoder take it from the
            // same layout, which keeps their predictors in step.
            if (coded(f))
                (decode ? delta_decode_and_predict_element : delta_encode_and_predict_element)(
                    qleaf(cur, f), qleaf(pred, f), qleaf(prev, f), is_key, f.method);
            continue;
        }
        const rec35_array* ua = arr(cur, f, true);
        const rec35_array* pa = arr(pred, f, true);
        const rec35_array* ra = arr(prev, f, true);
        for (int64_t j = 0; j < ua->elements; ++j)
            delta(f.items, elem(ua, f.items, true, j), elem(pa, f.items, true, j), elem(ra, f.items, true, j),
                  is_key, decode);
    }
}

// Sets an Avro leaf value from the leaf of a quantized record (or element).
void put_leaf(avro_value_t* v, const rec35_field& f, const void* quant, const char* name, uint8_t* err)
{
    // An earlier error turns this into a no-op, so the first error code survives.
    if (*err) return;
    const uint8_t* p = at(quant, f.quant_off);
    bool failed = false;
    switch (f.kind) {
    case REC35_F64: {
        double x;
        std::memcpy(&x, p, sizeof x);
        // A null method in the Avro interface means the value cannot take this type. It is treated
        // as a failure instead of being called.
        failed = !v->iface->set_double || avro_value_set_double(v, x);
        break;
    }
    case REC35_F32: {
        float x;
        std::memcpy(&x, p, sizeof x);
        failed = !v->iface->set_float || avro_value_set_float(v, x);
        break;
    }
    // The quantized field is read directly as a U8_array, so that type must match rec35_array in
    // memory. A failure reported by the helper ends as 19 below.
    case REC35_BYTES: failed = set_avro_value_from_U8_array(v, reinterpret_cast<const U8_array*>(p), err); break;
    // All remaining leaves, the unsigned, signed and scaled ones, are int64 in the quantized form
    // and go out as Avro longs.
    default: failed = !v->iface->set_long || avro_value_set_long(v, *reinterpret_cast<const int64_t*>(p)); break;
    }
    if (failed) {
        library_note("Cannot set %s. Error = %s.\n", name, avro_strerror());
        *err = 19;
    }
}

// Reads an Avro leaf value into the leaf of a quantized record grown to fit.
void get_leaf(avro_value_t* v, const rec35_field& f, void* quant, const char* name, uint8_t* err)
{
    if (*err) return;
    uint8_t* p = at(quant, f.quant_off);
    bool failed = false;
    switch (f.kind) {
    case REC35_F64: {
        double x = 0;
        // The zero start value means a failed read stores 0 and not an uninitialised number.
        failed = !v->iface->get_double || avro_value_get_double(v, &x);
        std::memcpy(p, &x, sizeof x);
        break;
    }
    case REC35_F32: {
        float x = 0;
        failed = !v->iface->get_float || avro_value_get_float(v, &x);
        std::memcpy(p, &x, sizeof x);
        break;
    }
    // The destination must already have room for the bytes; need_container collected that length
    // in the first pass.
    case REC35_BYTES: get_U8_array_from_avro_value(v, reinterpret_cast<U8_array*>(p), err); break;
    default: failed = !v->iface->get_long || avro_value_get_long(v, reinterpret_cast<int64_t*>(p)); break;
    }
    if (failed || *err) {
        library_note("Cannot get %s. Error = %s.\n", name, avro_strerror());
        // A code set by the byte string helper is kept, and 19 is used only when none was given.
        if (!*err) *err = 19;
    }
}

// Labels of the fields of a record for failure lines, from the record's
// prefix: "from->" at the top, "from->clk." in a nested record,
// "from->data.d[idx_0_1]." in an array element; an array is labelled
// "from->data.d[idx_0_1].meas", an array held as the element of an array
// "from->zdim.d[idx_0_2]" (the element layout names its index).
struct labels {
    // Longer labels are cut off at 191 characters, which affects messages only. The text lives
    // inside the object, so a temporary passed as labels(...).text stays valid until the call it
    // is passed to returns.
    char text[192];
    labels(const char* prefix, const char* name, const char* tail = "")
    {
        std::snprintf(text, sizeof text, "%s%s%s", prefix, name, tail);
    }
};
// Layouts without an index name of their own fall back to the common one.
const char* index_name(const layout* l) { return l->index_label ? l->index_label : "idx_0_1"; }
// Label of element j of array `lab`: "lab.d[idx_0_1]", and a trailing '.'
// when the element is a record.
labels element_label(const char* lab, const layout* items)
{
    char tail[48];
    std::snprintf(tail, sizeof tail, ".d[%s]%s", index_name(items), items->scalar ? "" : ".");
    return labels(lab, "", tail);
}

void fill(const layout* l, avro_value_t* rec, const void* quant, const char* prefix, uint8_t* err);

// Appends the elements of array field f of `quant` to the Avro array `v`.
// A scalar element is the value itself: a leaf, a byte string or an array.
void fill_array(const rec35_field& f, avro_value_t* v, const void* quant, const char* lab, uint8_t* err)
{
    // Built once for all elements, because labels carry the index name and not the number.
    const labels inner = element_label(lab, f.items);
    // For a scalar layout this single field describes the element itself. For record elements it
    // is not used.
    const rec35_field& item = f.items->fields[0];
    const rec35_array* a = arr(quant, f, true);
    for (int64_t j = 0; j < a->elements && !*err; ++j) {
        avro_value_t el;
        if (append_array_element(v, &el, lab, err)) return;
        const void* e = elem(a, f.items, true, j);
        // Three cases: a record element recurses through fill, an array held directly as an
        // element recurses here, and anything else is a single leaf.
        if (!f.items->scalar) fill(f.items, &el, e, inner.text, err);
        else if (item.kind == REC35_ARRAY) fill_array(item, &el, e, inner.text, err);
        else put_leaf(&el, item, e, lab, err);
    }
}

// Copies a quantized record into an Avro value of the native schema. By this point the coded
// leaves hold deltas or key values, not plain quantities.
void fill(const layout* l, avro_value_t* rec, const void* quant, const char* prefix, uint8_t* err)
{
    for (uint8_t i = 0; i < l->count && !*err; ++i) {
        const rec35_field& f = l->fields[i];
        avro_value_t child;
        // The position in the layout doubles as the index in the Avro record, so the layout's
        // fields must stand in the same order as those of the schema.
        if (get_record_element_by_index(rec, &child, i, f.name, err)) return;
        if (f.kind == REC35_RECORD)
            fill(f.items, &child, record_at(quant, f, true), labels(prefix, f.name, ".").text, err);
        else if (f.kind == REC35_ARRAY) fill_array(f, &child, quant, labels(prefix, f.name).text, err);
        else put_leaf(&child, f, quant, f.name, err);
    }
}

void need_from_avro(const layout* l, avro_value_t* rec, int64_t* need, uint8_t* err);

// Sizes an array or byte string value `v` of field f needs: its length, and
// for an array of arrays, records or byte strings those of every element.
// Labels: "meas[]", "week_number[][]" for the arrays held by its elements.
void need_container(const rec35_field& f, avro_value_t* v, const char* lab, int64_t* need, uint8_t* err)
{
    // Only measures; no value is read and nothing is allocated, so the total can be checked before
    // memory is committed.
    int64_t n = 0;
    if (f.kind == REC35_BYTES) {
        uint32_t bytes = 0;
        if (get_avro_bytes_length(v, lab, &bytes, err)) return;
        n = bytes;
    } else if (get_avro_array_length(v, lab, &n, err)) {
        return;
    }
    // The largest length over all elements wins: inner lengths 2, 7 and 4 leave 7, and each
    // element will get room for 7.
    need[f.array_id] = std::max(need[f.array_id], n);
    // For arrays of plain records or leaves the length says everything, so their elements are not
    // opened.
    if (!deep(f)) return;
    const labels inner(lab, "", "[]");
    for (int64_t j = 0; j < n && !*err; ++j) {
        avro_value_t el;
        if (get_array_element_by_index(v, &el, j, err)) return;
        // A scalar element that holds data is itself an array or byte string and is measured under
        // its own array_id.
        if (f.items->scalar) need_container(f.items->fields[0], &el, inner.text, need, err);
        else need_from_avro(f.items, &el, need, err);
    }
}

// First pass over a read value: the sizes it needs.
void need_from_avro(const layout* l, avro_value_t* rec, int64_t* need, uint8_t* err)
{
    // Uses the same index order as read, so both passes see the same Avro fields.
    for (uint8_t i = 0; i < l->count && !*err; ++i) {
        const rec35_field& f = l->fields[i];
        // Plain leaves have a fixed place in the record and add nothing to the sizes.
        if (!container(f) && f.kind != REC35_RECORD) continue;
        avro_value_t child;
        if (get_record_element_by_index(rec, &child, i, f.name, err)) return;
        if (f.kind == REC35_RECORD) need_from_avro(f.items, &child, need, err);
        else need_container(f, &child, labels("", f.name, "[]").text, need, err);
    }
}

void read(const layout* l, avro_value_t* rec, void* quant, const char* prefix, uint8_t* err);

// Reads the Avro array `v` into array field f of `quant`, grown to fit.
void read_array(const rec35_field& f, avro_value_t* v, void* quant, const char* lab, uint8_t* err)
{
    const labels inner = element_label(lab, f.items);
    const rec35_field& item = f.items->fields[0];
    rec35_array* a = arr(quant, f, true);
    int64_t n = 0;
    if (get_avro_array_length(v, lab, &n, err)) return;
    // The first pass should have made room already; this check keeps a length that does not fit
    // from being written past the allocation and reports 20.
    if (n > a->allocated) {
        *err = 20;
        return;
    }
    for (int64_t j = 0; j < n && !*err; ++j) {
        avro_value_t el;
        if (get_array_element_by_index(v, &el, j, err)) return;
        void* e = elem(a, f.items, true, j);
        if (!f.items->scalar) read(f.items, &el, e, inner.text, err);
        else if (item.kind == REC35_ARRAY) read_array(item, &el, e, inner.text, err);
        else get_leaf(&el, item, e, lab, err);
    }
    // The count was checked against the allocation above, so the array still satisfies counts_ok.
    a->elements = n;
}

// Second pass: the values, into a quantized record already grown to fit.
void read(const layout* l, avro_value_t* rec, void* quant, const char* prefix, uint8_t* err)
{
    // The counterpart of fill: it takes fields by the same positions and leaves decoded but still
    // delta-coded values in the quantized record.
    for (uint8_t i = 0; i < l->count && !*err; ++i) {
        const rec35_field& f = l->fields[i];
        avro_value_t child;
        if (get_record_element_by_index(rec, &child, i, f.name, err)) return;
        if (f.kind == REC35_RECORD)
            read(f.items, &child, record_at(quant, f, true), labels(prefix, f.name, ".").text, err);
        else if (f.kind == REC35_ARRAY) read_array(f, &child, quant, labels(prefix, f.name).text, err);
        else get_leaf(&child, f, quant, f.name, err);
    }
}

// A byte string prints under `bytes_label`, which names an element of an
// array by its index name ("idx_0_1") rather than its index.
void print_leaf(const rec35_field& f, const void* base, bool q, const char* path, const char* bytes_label)
{
    const uint8_t* p = at(base, q ? f.quant_off : f.orig_off);
    if (f.kind == REC35_BYTES) {
        uint8_t unused = 0;
        print_U8_array(reinterpret_cast<const U8_array*>(p), bytes_label, &unused);
        return;
    }
    if (f.kind == REC35_F64 || f.kind == REC35_F32) {
        double x = 0;
        if (f.kind == REC35_F64) {
            std::memcpy(&x, p, sizeof x);
        } else {
            // Floats are copied into a float first and then widened, since the field holds only
            // four bytes.
            float v;
            std::memcpy(&v, p, sizeof v);
            x = v;
        }
        std::printf("%s = %e\n", path, x);
        return;
    }
    // Byte strings and floating-point leaves are done by now, so in the quantized form only int64
    // leaves remain.
    if (q) {
        std::printf("%s = %lld\n", path, static_cast<long long>(*qleaf(base, f)));
        return;
    }
    switch (f.kind) {
    case REC35_U32: {
        const uint32_t v = *reinterpret_cast<const uint32_t*>(p);
        // Unsigned values appear in decimal and hex; quantized ones were printed as plain integers
        // above.
        std::printf("%s = %u, 0x%x\n", path, v, v);
        break;
    }
    case REC35_S32: std::printf("%s = %d\n", path, *reinterpret_cast<const int32_t*>(p)); break;
    default: std::printf("%s = %e\n", path, *reinterpret_cast<const double*>(p)); break;
    }
}

void print(const layout* l, const void* base, bool q, const char* prefix, const char* label_prefix,
           int64_t version);

// An array field: its header, then each element in use. An element prints at
// its path with the index ("ptr->zdim.d[1]"); byte strings are labelled with
// the element layout's index name in its place ("ptr->byte_matrix.d[idx_0_2]").
void print_array(const rec35_field& f, const void* base, bool q, const char* path, const char* lab, int64_t version)
{
    const rec35_array* a = arr(base, f, q);
    std::printf("%s[]: elements = %lld allocated = %lld\n", path, static_cast<long long>(a->elements),
                static_cast<long long>(a->allocated));
    const labels sublab = element_label(lab, f.items);
    const rec35_field& item = f.items->fields[0];
    // Printing does not go through counts_ok, so the loop is bounded by the allocation here. The
    // header line still shows both numbers as stored.
    const int64_t n = std::min(a->elements, a->allocated);
    for (int64_t j = 0; j < n; ++j) {
        char sub[300];
        // The path for output carries the real index, and a dot follows only when field names will
        // be appended.
        std::snprintf(sub, sizeof sub, "%s.d[%lld]%s", path, static_cast<long long>(j), f.items->scalar ? "" : ".");
        const void* e = elem(a, f.items, q, j);
        if (!f.items->scalar) print(f.items, e, q, sub, sublab.text, version);
        else if (item.kind == REC35_ARRAY) print_array(item, e, q, sub, sublab.text, version);
        else print_leaf(item, e, q, sub, sublab.text);
    }
}

// Paths print element indexes ("ptr->pos.d[1].svs"); byte strings in array
// elements are labelled with "idx_0_1" in their place (`label_prefix`).
void print(const layout* l, const void* base, bool q, const char* prefix, const char* label_prefix,
           int64_t version)
{
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        // Fields introduced after the record's version are skipped: one with since 3 does not
        // appear for a version 2 record.
        if (version < f.since) continue;
        char path[256];
        char lab[256];
        std::snprintf(path, sizeof path, "%s%s", prefix, f.name);
        std::snprintf(lab, sizeof lab, "%s%s", label_prefix, f.name);
        if (f.kind == REC35_RECORD) {
            // The size given to strncat leaves space for the terminating zero, so a path that
            // already fills its buffer is left unchanged.
            std::strncat(path, ".", sizeof path - std::strlen(path) - 1);
            std::strncat(lab, ".", sizeof lab - std::strlen(lab) - 1);
            print(f.items, record_at(base, f, q), q, path, lab, version);
        } else if (f.kind == REC35_ARRAY) {
            print_array(f, base, q, path, lab, version);
        } else {
            print_leaf(f, base, q, path, lab);
        }
    }
}

// Copies values between two original-form records. The destination's arrays must already be large
// enough, which rec35_deep_copy ensures through rec35_reallocate_from.
void copy_orig(const layout* l, const void* src, void* dst)
{
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        switch (f.kind) {
        case REC35_U32:
        // Numbers are copied as raw bytes without scaling, so the copy is exact.
        case REC35_S32: std::memcpy(at(dst, f.orig_off), at(src, f.orig_off), 4); break;
        case REC35_REAL: std::memcpy(at(dst, f.orig_off), at(src, f.orig_off), 8); break;
        case REC35_RECORD: copy_orig(f.items, record_at(src, f, false), record_at(dst, f, false)); break;
        case REC35_F64:
        case REC35_F32:
        case REC35_BYTES: copy_plain(f, src, f.orig_off, dst, f.orig_off); break;
        case REC35_ARRAY: {
            const rec35_array* sa = arr(src, f, false);
            rec35_array* da = arr(dst, f, false);
            for (int64_t j = 0; j < sa->elements; ++j)
                copy_orig(f.items, elem(sa, f.items, false, j), elem(da, f.items, false, j));
            da->elements = sa->elements;
            break;
        }
        default: break;
        }
    }
}

// Frees the arrays inside a record but not the record itself, whose storage belongs to the caller.
void free_inner(const layout* l, void* base, bool q)
{
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        if (f.kind == REC35_RECORD) free_inner(f.items, record_at(base, f, q), q);
        if (!container(f)) continue;
        rec35_array* a = arr(base, f, q);
        // Goes through all allocated elements, because grow gives inner arrays to unused ones too.
        // This must come before the outer free, which takes the pointers to them away.
        if (deep(f))
            for (int64_t j = 0; j < a->allocated; ++j) free_inner(f.items, elem(a, f.items, q, j), q);
        // The array is zeroed after being freed, so the record can be grown again or released a
        // second time.
        std::free(a->d);
        *a = rec35_array{};
    }
}

// No count asked of an array or byte string of the layout is negative.
bool counts_valid(const layout* l, const int64_t* counts)
{
    // Follows the layout and not a record, so the counts can be judged before any record exists.
    // The array must have an entry for every array_id in the layout.
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        if (f.kind == REC35_RECORD && !counts_valid(f.items, counts)) return false;
        if (!container(f)) continue;
        if (counts[f.array_id] < 0) return false;
        if (deep(f) && !counts_valid(f.items, counts)) return false;
    }
    return true;
}

size_t record_size(const rec35_desc* d, bool q) { return q ? d->top->quant_size : d->top->orig_size; }

// Creates the record when absent and grows it to `need`.
uint8_t ensure(const rec35_desc* d, void** slot, bool q, const int64_t* need, uint8_t* err)
{
    if (*err) return *err;
    // A zeroed record is a valid empty one, with null data pointers and zero counts that grow can
    // start from. If growing then fails, the record stays in the slot and remains the caller's to
    // free.
    if (!*slot && !(*slot = std::calloc(1, record_size(d, q)))) return *err = 17;
    grow(d->top, *slot, q, need, err);
    return *err;
}

// Both forms of every subtype must begin with an int64 version, since it is read here without
// using the layout.
int64_t& version_of(void* rec) { return *static_cast<int64_t*>(rec); }

}  // namespace

uint64_t rec35_budget(const rec35_desc* d, const void* quant) { return budget(d->top, quant); }

// Sizes come from the caller as counts by array_id. They are checked before the slot is touched,
// so a negative one gives 17 and changes nothing.
uint8_t rec35_reallocate(const rec35_desc* d, void** slot, bool quantized, const int64_t* counts, uint8_t* err)
{
    if (*err) return *err;
    if (!slot || !counts || !counts_valid(d->top, counts)) return *err = 17;
    return ensure(d, slot, quantized, counts, err);
}

// May be called before every record: an existing state is kept as it is, and only missing parts
// are created.
uint8_t rec35_allocate_state(const rec35_desc* d, rec35_sub_state** slot, uint8_t* err)
{
    if (*err) return *err;
    if (!slot) return *err = 17;
    if (!*slot) {
        *slot = static_cast<rec35_sub_state*>(std::calloc(1, sizeof(rec35_sub_state)));
        if (!*slot) return *err = 17;
        (*slot)->next_is_key = 1;
        (*slot)->waiting_for_key = 1;
    }
    rec35_sub_state* st = *slot;
    // Predictors begin zeroed and without arrays; shape grows them to fit the first record. Each
    // is tested separately, so a call after a failed allocation fills in just what is still
    // absent.
    if (!st->previous) st->previous = std::calloc(1, record_size(d, true));
    if (!st->prediction) st->prediction = std::calloc(1, record_size(d, true));
    if (!st->previous || !st->prediction) *err = 17;
    return *err;
}

// Forgets the schema and the versions but keeps the allocated predictors, the working record and
// the cached reader and writer.
uint8_t rec35_reset_state(rec35_sub_state* st, uint8_t* err)
{
    if (!st) return *err;
    st->schema_stored = 0;
    st->external_schema_accepted = 0;
    st->external_schema_offered = 0;
    st->native_version = 0;
    st->stream_version = 0;
    // Setting only the length keeps the buffer for the next schema.
    st->stream_schema.length = 0;
    st->stream_schema_loaded = 0;
    // The encoder flag and the decoder flag are set together, because one state serves both
    // directions.
    st->next_is_key = 1;
    st->waiting_for_key = 1;
    return *err;
}

// The description must be the one the state was made with, since its layout decides which inner
// arrays are found and freed.
uint8_t rec35_free_state(const rec35_desc* d, rec35_sub_state** slot, uint8_t* err)
{
    if (!slot || !*slot) return *err;
    rec35_sub_state* st = *slot;
    free_rec35_buffer(&st->stream_schema, err);
    free_rec35_subXX_cached_writer(&st->cached_writer, err);
    free_rec35_subXX_cached_reader(&st->cached_reader, err);
    rec35_free_record(d, &st->previous, true, err);
    rec35_free_record(d, &st->prediction, true, err);
    rec35_free_record(d, &st->current, true, err);
    // The state itself goes last, after everything that is reached through it.
    std::free(st);
    *slot = nullptr;
    return *err;
}

// Replaces whatever the payload held with the library's own schema text.
uint8_t rec35_write_schema(const rec35_desc* d, rec35_buffer* payload, uint8_t* err)
{
    if (*err) return *err;
    if (reallocate_rec35_buffer(payload, *d->schema_len, err)) return *err;
    std::memcpy(payload->data, d->schema_json, *d->schema_len);
    payload->length = *d->schema_len;
    return *err;
}

static uint8_t native_version(const rec35_desc* d, int64_t* v, uint8_t* err)
{
    // The buffer merely borrows the description's text to suit the parser's argument type, so it
    // must never be freed or grown.
    const rec35_buffer text{*d->schema_len, *d->schema_len, const_cast<uint8_t*>(d->schema_json)};
    return get_avro_schema_version(&text, v, err);
}

uint8_t rec35_read_schema(const rec35_desc* d, const rec35_buffer* payload, rec35_sub_state* st,
                          rec35_buffer* schema_out, uint8_t* err)
{
    if (*err) return *err;
    if (!st || !payload) return *err = 17;
    // The caller's copy is optional; the state's copy below is the one used for decoding.
    if (schema_out && copy_rec35_buffer(schema_out, payload, err)) return *err;
    if (copy_rec35_buffer(&st->stream_schema, payload, err)) return *err;
    if (get_avro_schema_version(&st->stream_schema, &st->stream_version, err)) {
        library_note("Failed get_avro_schema_version() %s err = %d\n", d->record_name, *err);
        return *err;
    }
    // Set only after the stream version could be read. Without this flag
    // rec35_deserialize_quantized refuses data records.
    st->stream_schema_loaded = 1;
    if (native_version(d, &st->native_version, err)) {
        library_note("Failed get_avro_schema_version() of library schema = %d\n", *err);
        return *err;
    }
    // Called for its log message alone: a stream schema newer than the library's is not an error
    // when reading.
    rec35_need_upgrade(d, st);
    return *err;
}

int rec35_need_upgrade(const rec35_desc* d, const rec35_sub_state* st)
{
    // Equal or older stream versions need no upgrade; stream version 5 against native version 4
    // does.
    if (!st || st->stream_version <= st->native_version) return 0;
    library_note("For Record 35 Subtype %lld: t01lib schema version = %lld, t04 file schema version = %lld. "
                 "Upgrade your t01 library.\n",
                 static_cast<long long>(d->subtype), static_cast<long long>(st->native_version),
                 static_cast<long long>(st->stream_version));
    return 1;
}

// The native schema into the payload; both versions from it.
static uint8_t offer_native_schema(const rec35_desc* d, rec35_sub_state* st, rec35_buffer* payload, uint8_t* err)
{
    if (rec35_write_schema(d, payload, err)) {
        library_note("Failed write_schema_%s() err = %d\n", d->record_name, *err);
        return *err;
    }
    // The version is taken from the text just written, so the stream and native versions are equal
    // on this path.
    if (get_avro_schema_version(payload, &st->stream_version, err)) {
        library_note("Failed get_avro_schema_version_%s() err = %d\n", d->record_name, *err);
        return *err;
    }
    st->native_version = st->stream_version;
    // The first data record after a schema must stand on its own.
    st->next_is_key = 1;
    return *err;
}

uint8_t rec35_allocate_and_write_schema(const rec35_desc* d, rec35_sub_state** slot, rec35_buffer* payload,
                                        rec35_sub_state** out, uint8_t* err)
{
    if (rec35_allocate_state(d, slot, err)) return *err;
    if (out) *out = *slot;
    // As long as schema_stored is 0, each call puts the schema into the payload and asks for a key
    // record again; afterwards the payload is left alone.
    if (!(*slot)->schema_stored) offer_native_schema(d, *slot, payload, err);
    return *err;
}

// Handles both a schema record handed in by the caller and an ordinary data record that needs its
// schema first. Only t04 mode with subsubtype 0 takes the external path.
uint8_t rec35_allocate_and_write_external_schema(const rec35_desc* d, const rec35_t* rec, rec35_sub_state** slot,
                                                 uint8_t t04_mode, rec35_buffer* payload, rec35_sub_state** out,
                                                 uint8_t* err)
{
    if (rec35_allocate_state(d, slot, err)) return *err;
    rec35_sub_state* st = *slot;
    if (out) *out = st;
    if (!(t04_mode && rec && rec->subsubtype == 0)) {
        // Once an external schema has been offered its outcome stands: if accepted, the native
        // schema is not written over it; if refused, every later data record gets 21.
        if (st->external_schema_offered) return st->external_schema_accepted ? *err : (*err = 21);
        if (st->schema_stored) return *err;
        return offer_native_schema(d, st, payload, err);
    }
    // The offer is recorded as refused before the checks begin. Any early return below therefore
    // leaves the subtype blocked, and rec35_encode answers 21.
    st->external_schema_accepted = 0;
    st->external_schema_offered = 1;
    if (get_avro_schema_version(&rec->schema, &st->stream_version, err)) {
        library_note("Failed get_avro_schema_version of external schema %s() err = %d\n", d->record_name, *err);
        return *err;
    }
    if (native_version(d, &st->native_version, err)) {
        library_note("Failed get_avro_schema_version of native t01lib schema %s() err = %d\n", d->record_name, *err);
        return *err;
    }
    // The library can write for an older or equal schema only: stream version 4 passes with native
    // version 5, while 6 is refused.
    if (st->stream_version > st->native_version) return *err = 21;
    // Two copies are needed: the state's copy is handed to the cached writer later, and the
    // payload's copy is what gets stored in the stream.
    if (copy_rec35_buffer(&st->stream_schema, &rec->schema, err)) return *err;
    if (copy_rec35_buffer(payload, &rec->schema, err)) return *err;
    st->schema_stored = 0;
    st->external_schema_accepted = 1;
    st->next_is_key = 1;
    return *err;
}

// Brings both predictor copies to the element counts of the given record, the precondition for
// delta.
uint8_t rec35_clear_tails(const rec35_desc* d, rec35_sub_state* st, const void* quant, uint8_t* err)
{
    if (*err) return *err;
    if (!st || !quant || !st->prediction || !st->previous) return *err = 17;
    // The predictor copies of a key-only subtype are never used.
    if (d->top->key_only) return *err;
    shape(d->top, st->prediction, quant, false, err);
    shape(d->top, st->previous, quant, false, err);
    return *err;
}

// Decides between key and delta, reports the choice in subsubtype and replaces the quantized
// values in place by their coded form.
uint8_t rec35_delta_encode_quantized(const rec35_desc* d, void* quant, int64_t* subsubtype, rec35_sub_state* st,
                                     uint8_t* err)
{
    if (*err) return *err;
    if (!quant || !st || !subsubtype) return *err = 17;
    // A key-only subtype writes every record whole as a key record; its key
    // flag and predictors are left as they are.
    if (d->top->key_only) {
        *subsubtype = 1;
        return *err;
    }
    *subsubtype = st->next_is_key ? 1 : 2;
    if (rec35_clear_tails(d, st, quant, err)) {
        // A failure may leave one copy reshaped and the other not, so the next record must be a
        // key.
        st->next_is_key = 1;
        return *err;
    }
    delta(d->top, quant, st->prediction, st->previous, st->next_is_key, false);
    // Cleared only after the coding has run, so a record that failed earlier does not use up the
    // key.
    st->next_is_key = 0;
    return *err;
}

// Turns an original record into payload bytes: check counts, size the working record, quantize,
// delta-code, serialize. The original keeps its values except for the version, because coding
// takes place in st->current.
uint8_t rec35_encode(const rec35_desc* d, void* orig, int64_t* subsubtype, rec35_sub_state* st,
                     rec35_buffer* payload, uint8_t* err)
{
    if (*err) return *err;
    if (!orig || !st || !payload || !subsubtype) return *err = 17;
    if (st->external_schema_offered && !st->external_schema_accepted) return *err = 21;
    // The stream's version overrides whatever the caller had set, so that record and stored schema
    // agree.
    version_of(orig) = st->stream_version;
    // Must precede need_from, which trusts the counts when it follows elements.
    if (!counts_ok(d->top, orig, false)) return *err = 20;
    int64_t need[REC35_MAX_ARRAYS] = {};
    need_from(d->top, orig, false, need);
    if (ensure(d, &st->current, true, need, err)) return *err;
    const uint64_t room = budget(d->top, st->current);
    // Payload lengths are 32-bit, so a record whose upper bound does not fit is refused even if
    // its actual bytes might.
    if (room > UINT32_MAX) return *err = 17;
    // The space is reserved before the writer is prepared, so serialization finds a buffer large
    // enough for the worst case.
    if (reallocate_rec35_buffer(payload, static_cast<int64_t>(room), err)) return *err;
    version_of(st->current) = version_of(orig);
    quantize(d->top, orig, st->current, err);
    if (*err) return *err;
    if (rec35_delta_encode_quantized(d, st->current, subsubtype, st, err)) return *err;
    rec35_serialize_quantized(d, st->current, st, payload, err);
    // The predictors moved on for a record the decoder will not see.
    if (*err && !d->top->key_only) st->next_is_key = 1;
    return *err;
}

uint8_t rec35_get_cached_writer(const rec35_desc* d, rec35_sub_state* st, rec35_buffer* payload, uint8_t* err)
{
    if (*err) return *err;
    if (!st || !payload) return *err = 17;
    // Both schemas and both versions go in, because an accepted external schema may be older than
    // the native one that fill writes to.
    return rec35_cached_writer_prepare(&st->cached_writer, d->schema_json, *d->schema_len, &st->stream_schema,
                                       st->native_version, st->stream_version, payload, err);
}

uint8_t rec35_get_cached_reader(const rec35_desc* d, rec35_sub_state* st, const rec35_buffer* payload,
                                uint8_t* err)
{
    if (*err) return *err;
    if (!st || !payload) return *err = 17;
    return rec35_cached_reader_read(&st->cached_reader, d->schema_json, *d->schema_len, &st->stream_schema,
                                    st->native_version, st->stream_version, payload, err);
}

uint8_t rec35_serialize_quantized(const rec35_desc* d, const void* quant, rec35_sub_state* st,
                                  rec35_buffer* payload, uint8_t* err)
{
    if (*err) return *err;
    if (!quant) return *err = 17;
    if (rec35_get_cached_writer(d, st, payload, err)) return *err;
    // The Avro value belongs to the cached writer and is reused from record to record; it must not
    // be released here.
    fill(d->top, &st->cached_writer->native_value, quant, "from->", err);
    return serialize_rec35_subXX_to_varbuf(st->cached_writer, payload, d->record_name, err);
}

// Sizes a quantized record from a decoded Avro value. With the limit that decoding passes, a
// 100-byte payload may ask for at most 16 * 100 + 4096 = 5696 items.
uint8_t rec35_reallocate_from_avro(const rec35_desc* d, void** slot, avro_value_t* value, uint64_t max_cells,
                                   uint8_t* err)
{
    if (*err) return *err;
    if (!slot || !value) return *err = 17;
    int64_t need[REC35_MAX_ARRAYS] = {};
    // The sizing pass returns nothing, so the comma operator runs it and then tests err.
    if (need_from_avro(d->top, value, need, err), *err) return *err;
    // Checked before any allocation. One long inner array is enough to inflate the total: 1000
    // outer elements with a longest inner array of 1000 make 1001000 items.
    if (cells(d->top, need) > max_cells) return *err = 17;
    return ensure(d, slot, true, need, err);
}

uint8_t rec35_deserialize_quantized(const rec35_desc* d, const rec35_buffer* payload, void** quant_slot,
                                    rec35_sub_state* st, uint8_t* err)
{
    if (*err) return *err;
    if (!payload || !quant_slot || !st) return *err = 17;
    // Avro data cannot be interpreted without the schema it was written with, so a schema record
    // must have been read first.
    if (!st->stream_schema_loaded) {
        library_note("Writer schema is not loaded. Cannot decode record.\n");
        return *err = 19;
    }
    if (rec35_get_cached_reader(d, st, payload, err)) return *err;
    avro_value_t* value = &st->cached_reader->native_value;
    // Every item in use costs at least one payload byte; inner arrays sized
    // alike may multiply that, but not out of all proportion.
    if (rec35_reallocate_from_avro(d, quant_slot, value, 16ull * payload->length + 4096, err)) return *err;
    read(d->top, value, *quant_slot, "to->", err);
    // The version comes from the stream's schema and replaces any value read from the payload.
    if (!*err) version_of(*quant_slot) = st->stream_version;
    return *err;
}

static uint8_t decode_data(const rec35_desc* d, const rec35_buffer* payload, int64_t subsubtype,
                           rec35_sub_state* st, void** orig_slot, uint8_t* err)
{
    // The record is first read in its coded form into the state's working record, which is reused
    // between calls.
    if (rec35_deserialize_quantized(d, payload, &st->current, st, err)) return *err;
    // A key-only subtype decodes every non-zero subsubtype alike.
    if (!d->top->key_only) {
        if (st->waiting_for_key) {
            // Deltas that arrive before a key have no base to build on. They are refused with a
            // code of their own, and waiting goes on.
            if (subsubtype != 1) return *err = REC35_AWAITING_KEY;
            st->waiting_for_key = 0;
        }
        // The copies must match the counts of the record just read before delta walks all three.
        if (rec35_clear_tails(d, st, st->current, err)) return *err;
        delta(d->top, st->current, st->prediction, st->previous, subsubtype == 1, true);
        // The predictors now follow the decoded stream, so the encoder may continue from this
        // state with a delta record.
        st->next_is_key = 0;
    }
    if (!counts_ok(d->top, st->current, true)) return *err = 20;
    // The caller's record is sized from the decoded one, and an existing record is grown and
    // reused.
    int64_t oneed[REC35_MAX_ARRAYS] = {};
    need_from(d->top, st->current, true, oneed);
    if (ensure(d, orig_slot, false, oneed, err)) return *err;
    version_of(*orig_slot) = version_of(st->current);
    unquantize(d->top, st->current, *orig_slot, err);
    return *err;
}

// Entry point for one complete payload. Subsubtype 0 carries a schema, which updates the state and
// leaves the data record alone; any other value is decoded as data.
uint8_t rec35_decode(const rec35_desc* d, const rec35_buffer* payload, int64_t subsubtype, rec35_sub_state** slot,
                     void** orig_slot, rec35_buffer* schema_out, uint8_t* err)
{
    if (*err) return *err;
    if (!payload || !orig_slot) return *err = 17;
    // Created on first use, because the schema record that begins a stream comes before any state
    // exists.
    if (rec35_allocate_state(d, slot, err)) return *err;
    rec35_sub_state* st = *slot;
    if (subsubtype == 0) return rec35_read_schema(d, payload, st, schema_out, err);
    // After a failed data record the predictors may differ from the writer's:
    // nothing but a key record is decoded until one arrives.
    if (decode_data(d, payload, subsubtype, st, orig_slot, err) && !d->top->key_only) st->waiting_for_key = 1;
    return *err;
}

// The quantized flag must match the form the record was created in, or the arrays would be looked
// up at the wrong offsets. A null slot or an empty one is accepted.
uint8_t rec35_free_record(const rec35_desc* d, void** slot, bool quantized, uint8_t* err)
{
    if (!slot || !*slot) return *err;
    free_inner(d->top, *slot, quantized);
    std::free(*slot);
    *slot = nullptr;
    return *err;
}

// Shared by the two functions below; the model may be in either form, because needs are kept by
// array_id.
static uint8_t reallocate_like(const rec35_desc* d, void** slot, bool quantized, const void* model,
                               bool model_quantized, uint8_t* err)
{
    if (*err) return *err;
    if (!slot || !model) return *err = 17;
    // A model with a broken count is rejected before its elements are followed.
    if (!counts_ok(d->top, model, model_quantized)) return *err = 20;
    int64_t need[REC35_MAX_ARRAYS] = {};
    need_from(d->top, model, model_quantized, need);
    return ensure(d, slot, quantized, need, err);
}

uint8_t rec35_reallocate_from(const rec35_desc* d, void** slot, bool quantized, const void* model, uint8_t* err)
{
    // The model has the same form as the target, as when copying a record.
    return reallocate_like(d, slot, quantized, model, quantized, err);
}

uint8_t rec35_reallocate_across(const rec35_desc* d, void** slot, bool quantized, const void* model, uint8_t* err)
{
    // The model has the opposite form, so an original can size a quantized record and the other
    // way round.
    return reallocate_like(d, slot, quantized, model, !quantized, err);
}

uint8_t rec35_deep_copy(const rec35_desc* d, const void* src, void** dst_slot, uint8_t* err)
{
    // A subtype absent from the source is no error and leaves the destination slot as it was.
    if (*err || !src) return *err;
    // Also checks the source's counts, so copy_orig can rely on them. Larger arrays already in the
    // destination are kept.
    if (rec35_reallocate_from(d, dst_slot, false, src, err)) return *err;
    copy_orig(d->top, src, *dst_slot);
    return *err;
}

uint8_t rec35_print(const rec35_desc* d, const void* rec, bool quantized, uint8_t* err)
{
    const long long n = static_cast<long long>(d->subtype);
    if (!rec) {
        std::printf("record 35 subtype %lld%s - NULL pointer\n", n, quantized ? " quantized" : "");
        return *err = 17;
    }
    // Read straight from the start of the record, where both forms keep their version.
    const int64_t version = *static_cast<const int64_t*>(rec);
    std::printf("record 35 subtype %lld%s version %lld\n", n, quantized ? " quantized" : "",
                static_cast<long long>(version));
    // A record whose version is still 0 prints only the line above. For others the version also
    // decides which fields appear.
    if (version > 0) print(d->top, rec, quantized, "ptr->", "ptr->", version);
    return *err;
}
