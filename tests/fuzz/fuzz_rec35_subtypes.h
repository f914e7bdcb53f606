// Subtypes that fuzz_rec35_payload picks by its first input byte (modulo the
// count); the seed writer finds each family's byte here. New subtypes go at
// the end, so that the bytes of the committed seeds keep their subtypes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rec35/rec35_record.h"

namespace g17fuzz {

inline constexpr int64_t rec35_payload_subtypes[] = {
    3, 4, 8, REC35_SUBTYPE_RAW0, REC35_SUBTYPE_RAW12345678, 2, 9, 300, 5, 6, 7, 10, 11, 12, 128, 129, 130,
    301, 302, 303, 304, 305, 306, 13};
inline constexpr size_t rec35_payload_subtype_count = sizeof rec35_payload_subtypes / sizeof rec35_payload_subtypes[0];

// Input byte that picks `subtype`; 0 (subtype 3) for one not in the table.
constexpr uint8_t rec35_payload_byte(int64_t subtype)
{
    for (size_t i = 0; i < rec35_payload_subtype_count; ++i)
        if (rec35_payload_subtypes[i] == subtype) return static_cast<uint8_t>(i);
    return 0;
}

}  // namespace g17fuzz
