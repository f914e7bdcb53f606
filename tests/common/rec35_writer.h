// Writes records 35 the way the encoder's record-35 step does (subsubtype
// sanitised, the schema record once per subtype and stream, then the data
// record) and hands over each payload written, with its keys, and the type-35
// pieces that carry it in a T01 stream.
#pragma once

#include <cstdint>
#include <vector>

#include "rec35/rec35_state.h"

namespace g17test {

using Bytes = std::vector<uint8_t>;

struct Rec35Payload {
    int64_t subtype;
    int64_t subsubtype;
    Bytes payload;
};

struct Rec35Writer {
    rec35_serialization_state enc{};
    rec35_t erec{};  // the record to write: its subtype and sub-record, set by the caller
    std::vector<Rec35Payload> out;  // payloads written, in order

    Rec35Writer();
    ~Rec35Writer();
    Rec35Writer(const Rec35Writer&) = delete;
    Rec35Writer& operator=(const Rec35Writer&) = delete;

    // Writes erec (t04_mode as the encoder state holds it); returns the error.
    uint8_t write(uint8_t t04_mode = 0);
};

// The type-35 pieces of a payload: one whole piece, or first, middle... last
// pieces of at most 4000 bytes each.
std::vector<Bytes> rec35_pieces(const Rec35Payload& record);

}  // namespace g17test
