// Record 35 through the record-35 writer flow.
#include "encode/dat_encoders.h"
#include "encode/enc_record.h"

using namespace g17;

int processRec35(dat_encode_t* s, uint32_t* delivered, uint8_t* status)
{
    *status = 0;
    auto* rec = enc_slot<rec35_t>(s, 35);
    if (!rec) {
        *status = T01_REFUSED;
        return 0;
    }
    if (sanitize_t04_subsubtype(s->t04_mode, rec->subtype, &rec->subsubtype, status)) return 0;
    if (is_t04_sync_record(rec->subtype)) s->flushNow = 1;
    rec35_sub_state* st = nullptr;
    if (allocate_and_write_external_schema(rec, &s->rec35State, s->t04_mode, &st, status)) return 0;
    if (st && !st->schema_stored) {
        uint32_t n = 0;
        store_serialized_rec35(s, &n, static_cast<uint64_t>(rec->subtype), 0, &s->rec35State.transport, status);
        *delivered += n;
        if (*status) return 0;
        st->schema_stored = 1;
    }
    if (s->t04_mode && is_t04_schema(rec->subtype, rec->subsubtype)) return 0;
    return quantize_and_serialize_rec35(rec, &s->rec35State, status) ? 0 : 1;
}
