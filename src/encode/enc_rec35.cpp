// Record 35 through the record-35 writer flow, and the stores that turn a
// position between record 29 and record 35 subtype 2 on the way in.
#include <cstring>

#include "encode/dat_dispatch.h"
#include "encode/dat_encoders.h"
#include "encode/enc_record.h"
#include "rec35/rec35_convert.h"

using namespace g17;

// Returns 1 only when the record itself was serialized. 0 is not always a failure, so callers must
// look at *status too. *delivered is added to, never reset here, so it must hold a valid count on
// entry.
int processRec35(dat_encode_t* s, uint32_t* delivered, uint8_t* status)
{
    *status = 0;
    auto* rec = enc_slot<rec35_t>(s, 35);
    if (!rec) return refuse(status);
    if (sanitize_t04_subsubtype(s->t04_mode, rec->subtype, &rec->subsubtype, status)) return 0;
    // store_zipped_t01buf sends the chunk gathered so far before it appends a record while this
    // flag is set.
    if (is_t04_sync_record(rec->subtype)) s->flushNow = 1;
    rec35_sub_state* st = nullptr;
    if (allocate_and_write_external_schema(rec, &s->rec35State, s->t04_mode, &st, status)) return 0;
    if (st && !st->schema_stored) {
        uint32_t n = 0;
        store_serialized_rec35(s, &n, static_cast<uint64_t>(rec->subtype), 0, &s->rec35State.transport, status);
        *delivered += n;
        if (*status) return 0;
        // Set only after a store with status 0, so a failed schema is tried again with the next
        // record that uses this state.
        st->schema_stored = 1;
    }
    if (s->t04_mode && is_t04_schema(rec->subtype, rec->subsubtype)) return 0;
    return quantize_and_serialize_rec35(rec, &s->rec35State, status) ? 0 : 1;
}

int store_rec29_from_rec35_sub2(dat_encode_t* s, const rec35_t* rec, uint8_t* status)
{
    *status = 0;
    auto* h = s ? static_cast<dat_header_t*>(s->datSlots[SLOT_HEADER]) : nullptr;
    auto* rec29 = s ? enc_slot<dat_rec29_t>(s, 29) : nullptr;
    const int slot = rec35_slot_of(2);
    // Tested before the memset, so a refusal leaves the record 29 slot as it was.
    if (!h || !rec29 || !rec || !rec->sub[slot]) return refuse(status);
    std::memset(rec29, 0, sizeof *rec29);
    if (convert_rec35_sub2_to_rec29(static_cast<const rec35_sub2*>(rec->sub[slot]), rec29, status)) return 0;
    dat_set_header(h, 29, 0, 0);
    return processDATStruct(s, status);
}

int store_rec35_sub2_from_rec29(dat_encode_t* s, const dat_rec29_t* rec29, uint8_t* status)
{
    *status = 0;
    auto* h = s ? static_cast<dat_header_t*>(s->datSlots[SLOT_HEADER]) : nullptr;
    auto* rec = s ? enc_slot<rec35_t>(s, 35) : nullptr;
    if (!h || !rec || !rec29) return refuse(status);
    // The slot's address is passed, not its pointer, so the converter can set the pointer itself.
    auto** sub2 = reinterpret_cast<rec35_sub2**>(&rec->sub[rec35_slot_of(2)]);
    if (convert_rec29_to_rec35_sub2(rec29, sub2, status)) return 0;
    dat_set_header(h, 35, 0, 0);
    // processRec35 takes both numbers from the record, not from the DAT header.
    rec->subtype = 2;
    rec->subsubtype = 1;
    return processDATStruct(s, status);
}
