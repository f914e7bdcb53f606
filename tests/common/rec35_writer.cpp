/*
 * Collects in out each payload that the serialiser leaves in enc's transport buffer, and cuts
 * payloads into pieces. enc lives as long as the writer and remembers which schemas have gone out,
 * so the order of write() calls decides which of them also yields a schema entry.
 */
#include "common/rec35_writer.h"

#include <algorithm>

#include "common/t0x_build.h"

namespace g17test {

Rec35Writer::Rec35Writer() { reset_rec35_serialization_state(&enc); }

Rec35Writer::~Rec35Writer()
{
    uint8_t err = 0;
    free_rec35_state(&enc, &err);
    free_rec35(&erec, &err);
}

uint8_t Rec35Writer::write(uint8_t t04_mode)
{
    uint8_t err = 0;
    // Copies the bytes, since the schema and the data record pass through the same transport
    // buffer; the schema must be emitted before the data is serialised.
    auto emit = [&](int64_t subsubtype) {
        const rec35_buffer& p = enc.transport.payload;
        out.push_back({erec.subtype, subsubtype, Bytes(p.data, p.data + p.length)});
    };
    if (sanitize_t04_subsubtype(t04_mode, erec.subtype, &erec.subsubtype, &err)) return err;
    rec35_sub_state* st = nullptr;
    if (allocate_and_write_external_schema(&erec, &enc, t04_mode, &st, &err)) return err;
    if (st && !st->schema_stored) {
        emit(0);
        st->schema_stored = 1;
        // The record asked for is the schema itself, so no data record follows.
        if (t04_mode && is_t04_schema(erec.subtype, erec.subsubtype)) return 0;
    }
    if (quantize_and_serialize_rec35(&erec, &enc, &err)) return err;
    emit(erec.subsubtype);
    return err;
}

std::vector<Bytes> rec35_pieces(const Rec35Payload& record)
{
    constexpr size_t kMax = 4000;
    const Bytes& data = record.payload;
    const auto subtype = static_cast<uint64_t>(record.subtype);
    const auto subsubtype = static_cast<uint64_t>(record.subsubtype);
    if (data.size() <= kMax) return {rec35_piece(0, subtype, subsubtype, data)};
    std::vector<Bytes> out;
    for (size_t at = 0; at < data.size(); at += kMax) {
        const size_t n = std::min(kMax, data.size() - at);
        // Kinds are 0 whole, 1 first, 2 middle and 3 last: 9,000 bytes give 4,000 (1), 4,000 (2)
        // and 1,000 (3), while 8,000 give just kinds 1 and 3.
        const uint8_t kind = at == 0 ? 1 : (at + n == data.size() ? 3 : 2);
        out.push_back(rec35_piece(kind, subtype, subsubtype, Bytes(data.begin() + at, data.begin() + at + n)));
    }
    return out;
}

}  // namespace g17test
