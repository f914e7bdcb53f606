// Record-35 stream state and subtype dispatcher. Subtypes are matched on their
// full 64 bits; each data subtype reaches the engine through its description.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rec35/rec35_state.h"
#include "rec35/rec35_subtypes.h"
#include "rec35test/rec35_test_subtypes.h"
#include "t01/library_note.h"

// Maps a slot number to its subtype description. The same slot indexes the sub arrays of the
// stream state and of the record, so the table order must agree with the numbering rec35_slot_of
// returns.
const rec35_desc* rec35_desc_of_slot(int slot)
{
    static const rec35_desc* const table[REC35_DATA_SUBTYPES] = {
        &rec35_sub2_desc,   &rec35_sub3_desc,   &rec35_sub4_desc,   &rec35_sub5_desc,   &rec35_sub6_desc,
        &rec35_sub7_desc,   &rec35_sub8_desc,   &rec35_sub9_desc,   &rec35_sub10_desc,  &rec35_sub11_desc,
        &rec35_sub12_desc,  &rec35_sub128_desc, &rec35_sub129_desc, &rec35_sub130_desc, &rec35_sub300_desc,
        &rec35_sub301_desc, &rec35_sub302_desc, &rec35_sub303_desc, &rec35_sub304_desc, &rec35_sub305_desc,
        &rec35_sub306_desc};
    // An out-of-range slot, such as the negative one of a subtype without a description, gives a
    // null pointer. Callers rely on this and test the description instead of the slot.
    return slot >= 0 && slot < REC35_DATA_SUBTYPES ? table[slot] : nullptr;
}

int is_t04_sync_record(int64_t subtype) { return subtype == REC35_SUBTYPE_SYNC; }

// Subsubtype 0 marks a schema record only for subtypes that own a slot; for other subtypes it has
// no such meaning.
int is_t04_schema(int64_t subtype, int64_t subsubtype) { return rec35_slot_of(subtype) >= 0 && subsubtype == 0; }

// With t04_mode zero the caller's subsubtype is overwritten with a usable one; otherwise it is
// only judged. A rejected pair gives 15 both in err and as the result, while an accepted one
// leaves err as it was.
uint8_t sanitize_t04_subsubtype(uint8_t t04_mode, int64_t subtype, int64_t* subsubtype, uint8_t* err)
{
    bool ok = true;
    // The two raw subtypes pass with whatever subsubtype they carry.
    if (subtype == REC35_SUBTYPE_RAW0 || subtype == REC35_SUBTYPE_RAW12345678) {
    } else if (subtype == REC35_SUBTYPE_SYNC) {
        // A sync record has no variants: in t04 mode a non-zero subsubtype is refused, otherwise
        // it is forced to 0.
        if (!t04_mode || *subsubtype == 0) *subsubtype = 0;
        else ok = false;
    } else if (rec35_slot_of(subtype) >= 0) {
        // The unsigned cast lets one comparison reject negative values too: -1 becomes a huge
        // number and fails, while 0, 1 and 2 pass. Outside t04 mode the 1 is provisional, since
        // rec35_encode sets 1 or 2 itself.
        if (!t04_mode) *subsubtype = 1;
        else ok = static_cast<uint64_t>(*subsubtype) <= 2;
    } else {
        ok = false;
    }
    if (!ok) *err = 15;
    return ok ? 0 : 15;
}

// Returns the stream to its starting condition without releasing memory: lengths and flags are
// cleared, while the payload buffer and the subtype states stay allocated for reuse.
uint8_t reset_rec35_serialization_state(rec35_serialization_state* s)
{
    uint8_t err = 0;
    if (!s) return 17;
    s->transport.payload.length = 0;
    s->transport.continuation_expected = 0;
    s->transport.in_progress = 0;
    s->transport.delta_reset_pending = 0;
    // Slots that were never used hold null, which rec35_reset_state accepts.
    for (rec35_sub_state* st : s->sub) rec35_reset_state(st, &err);
    s->drop_schema_records = 1;
    return err;
}

// Makes the next record of every subtype a key record in both directions: the encoder writes a key
// and the decoder refuses deltas until it has seen one. Predictor contents are left alone. On
// success err keeps its earlier value.
uint8_t reset_rec35_delta_encoding(rec35_serialization_state* s, uint8_t* err)
{
    if (!s) return *err = 17;
    for (rec35_sub_state* st : s->sub) {
        // A state created later needs no reset, because rec35_allocate_state starts it with both
        // flags set.
        if (!st) continue;
        st->next_is_key = 1;
        st->waiting_for_key = 1;
    }
    s->transport.delta_reset_pending = 0;
    return *err;
}

// The joiner asks for a delta reset through the transport; apply it before
// the next record of this stream is coded.
static void apply_pending_reset(rec35_serialization_state* s)
{
    uint8_t err = 0;
    if (s->transport.delta_reset_pending) reset_rec35_delta_encoding(s, &err);
}

// Releases what the state owns, but not the structure itself, which stays with the caller.
uint8_t free_rec35_state(rec35_serialization_state* s, uint8_t* err)
{
    if (!s) return *err;
    free_rec35_buffer(&s->transport.payload, err);
    for (int i = 0; i < REC35_DATA_SUBTYPES; ++i) {
        const rec35_desc* d = rec35_desc_of_slot(i);
        if (d) rec35_free_state(d, &s->sub[i], err);
    }
    return *err;
}

uint8_t free_rec35(rec35_t* rec, uint8_t* err)
{
    if (!rec) return *err;
    free_rec35_buffer(&rec->schema, err);
    for (int i = 0; i < REC35_DATA_SUBTYPES; ++i) {
        const rec35_desc* d = rec35_desc_of_slot(i);
        if (d) rec35_free_record(d, &rec->sub[i], false, err);
    }
    std::free(rec->sub0_block);
    std::free(rec->sub12345678_block);
    // Cleared pointers keep a second call from freeing the raw blocks twice.
    rec->sub0_block = nullptr;
    rec->sub12345678_block = nullptr;
    return *err;
}

// Records already present in dst are grown and reused, so each of its pointers must be either null
// or valid on entry.
uint8_t deep_copy_rec35(const rec35_t* src, rec35_t* dst, uint8_t* err)
{
    *err = 0;
    if (!src || !dst) return *err = 17;
    dst->subtype = src->subtype;
    dst->subsubtype = src->subsubtype;
    if (copy_rec35_buffer(&dst->schema, &src->schema, err)) return *err;
    for (int i = 0; i < REC35_DATA_SUBTYPES && !*err; ++i) {
        const rec35_desc* d = rec35_desc_of_slot(i);
        if (d) rec35_deep_copy(d, src->sub[i], &dst->sub[i], err);
    }
    return *err;
}

// The loop does not stop at the first hit, so rec35_need_upgrade logs a note for every subtype
// whose stream schema is newer. A null state gives 0.
int need_t01lib_upgrade(const rec35_serialization_state* s)
{
    int any = 0;
    for (int i = 0; s && i < REC35_DATA_SUBTYPES; ++i) {
        const rec35_desc* d = rec35_desc_of_slot(i);
        if (d && rec35_need_upgrade(d, s->sub[i])) any = 1;
    }
    return any;
}

uint8_t allocate_and_write_external_schema(const rec35_t* rec, rec35_serialization_state* s, uint8_t t04_mode,
                                           rec35_sub_state** out, uint8_t* err)
{
    if (*err) return *err;
    if (!rec || !s) return *err = 17;
    const int slot = rec35_slot_of(rec->subtype);
    const rec35_desc* d = rec35_desc_of_slot(slot);
    // A subtype without a description has no schema to write; err and out are then left untouched.
    if (!d) return *err;
    return rec35_allocate_and_write_external_schema(d, rec, &s->sub[slot], t04_mode, &s->transport.payload, out,
                                                    err);
}

uint8_t allocate_and_write_schema(int64_t subtype, rec35_serialization_state* s, rec35_sub_state** out,
                                  uint8_t* err)
{
    if (*err) return *err;
    if (!s) return *err = 17;
    const int slot = rec35_slot_of(subtype);
    const rec35_desc* d = rec35_desc_of_slot(slot);
    if (!d) return *err;
    return rec35_allocate_and_write_schema(d, &s->sub[slot], &s->transport.payload, out, err);
}

// Copies `n` bytes of a raw test block into the payload (zeros when absent).
static uint8_t raw_payload(rec35_buffer* payload, const uint8_t* block, uint32_t n, uint8_t* err)
{
    if (reallocate_rec35_buffer(payload, n, err)) return *err;
    if (block) std::memcpy(payload->data, block, n);
    else std::memset(payload->data, 0, n);
    payload->length = n;
    return *err;
}

// Leaves the serialized record in the transport payload, from where store_serialized_rec35 cuts it
// into pieces. An err already set on entry stops the call before anything changes.
uint8_t quantize_and_serialize_rec35(rec35_t* rec, rec35_serialization_state* s, uint8_t* err)
{
    if (*err) return *err;
    if (!rec || !s) return *err = 17;
    apply_pending_reset(s);
    rec35_buffer* payload = &s->transport.payload;
    const int slot = rec35_slot_of(rec->subtype);
    if (slot >= 0) {
        const rec35_desc* d = rec35_desc_of_slot(slot);
        // The encoder writes the chosen subsubtype, 1 for a key or 2 for a delta, back into the
        // record. The state is passed by value and is not created here: when it is absent,
        // rec35_encode fails with 17.
        if (d) rec35_encode(d, rec->sub[slot], &rec->subsubtype, s->sub[slot], payload, err);
    } else if (rec->subtype == REC35_SUBTYPE_SYNC) {
        // Resetting here makes the first record of each subtype after a sync a key record, so
        // decoding can begin at that point.
        reset_rec35_delta_encoding(s, err);
        if (!reallocate_rec35_buffer(payload, 1, err)) {
            // One zero byte keeps the payload from being empty; store_serialized_rec35 stores
            // nothing when the length is 0.
            payload->data[0] = 0;
            payload->length = 1;
        }
    } else if (rec->subtype == REC35_SUBTYPE_RAW0) {
        raw_payload(payload, rec->sub0_block, REC35_SUB0_PAYLOAD, err);
    } else if (rec->subtype == REC35_SUBTYPE_RAW12345678) {
        raw_payload(payload, rec->sub12345678_block, REC35_SUB12345678_PAYLOAD, err);
    }
    return *err;
}

// Copies a raw test payload into its block, made when absent; a longer
// payload is cut to the block's size.
static void raw_block(const rec35_buffer* payload, uint8_t** block, uint32_t size,
                      uint8_t (*make)(uint8_t**, uint8_t*))
{
    uint8_t err = 0;
    if (make(block, &err)) return;
    const uint32_t n = payload->length < size ? payload->length : size;
    if (n) std::memcpy(*block, payload->data, n);
}

void readRec35Sub0BufferContent(const rec35_buffer* payload, rec35_t* rec)
{
    raw_block(payload, &rec->sub0_block, REC35_SUB0_BLOCK_SIZE, reallocate_rec35_sub0_test);
}

void readRec35Sub12345678BufferContent(const rec35_buffer* payload, rec35_t* rec)
{
    raw_block(payload, &rec->sub12345678_block, REC35_SUB12345678_BLOCK_SIZE, reallocate_rec35_sub12345678_test);
}

// On failure type stays -1 and length 0. A dropped schema record gives type 0, and anything else
// gives 35 with the payload length.
uint8_t readRec35BufferContent(rec35_serialization_state* s, rec35_t* rec, int16_t* type, int32_t* length,
                               uint8_t* err)
{
    *err = 0;
    *type = -1;
    *length = 0;
    if (!s || !rec) return *err = 17;
    apply_pending_reset(s);
    const rec35_buffer* payload = &s->transport.payload;
    const int slot = rec35_slot_of(rec->subtype);
    if (slot >= 0) {
        const rec35_desc* d = rec35_desc_of_slot(slot);
        // The state is passed by address because the decoder creates it on first use. For
        // subsubtype 0 the schema text goes to rec->schema and no data record is produced.
        if (d) rec35_decode(d, payload, rec->subsubtype, &s->sub[slot], &rec->sub[slot], &rec->schema, err);
    } else if (rec->subtype == REC35_SUBTYPE_RAW0) {
        readRec35Sub0BufferContent(payload, rec);
    } else if (rec->subtype == REC35_SUBTYPE_RAW12345678) {
        readRec35Sub12345678BufferContent(payload, rec);
    }
    if (*err) {
        library_note("readRec35BufferContent error: %d subtype=%d subsubtype=%d\n", *err,
                     static_cast<int>(static_cast<uint32_t>(rec->subtype)),
                     static_cast<int>(static_cast<uint32_t>(rec->subsubtype)));
        return *err;
    }
    // This test follows the decoding on purpose: the state has already taken in the schema by the
    // time the record is reported as dropped.
    if (s->drop_schema_records && rec->subsubtype == 0) {
        *type = 0;
        return *err;
    }
    *type = 35;
    *length = static_cast<int32_t>(payload->length);
    return *err;
}

uint8_t print_rec35(const rec35_t* rec, uint8_t* err)
{
    if (!rec) return *err = 17;
    const int slot = rec35_slot_of(rec->subtype);
    const rec35_desc* d = rec35_desc_of_slot(slot);
    if (is_t04_schema(rec->subtype, rec->subsubtype)) {
        // The schema text need not end in a zero byte, so strnlen bounds the output by the
        // buffer's length as well as by the first zero.
        std::printf("%.*s\n", static_cast<int>(strnlen(reinterpret_cast<const char*>(rec->schema.data ? rec->schema.data : (const uint8_t*)""), rec->schema.length)),
                    reinterpret_cast<const char*>(rec->schema.data ? rec->schema.data : (const uint8_t*)""));
    } else if (d && (rec->subsubtype == 1 || rec->subsubtype == 2)) {
        rec35_print(d, rec->sub[slot], false, err);
    } else {
        std::printf("Cannot print verbose information for subtype %lld subsubtype %lld.\n",
                    static_cast<long long>(rec->subtype), static_cast<long long>(rec->subsubtype));
        return *err = 15;
    }
    return *err = 0;
}
