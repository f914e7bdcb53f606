// The caller-facing record 35: its two keys, the schema text of the last
// schema record decoded, the raw test blocks and one orig sub-record per data
// subtype. The owner provides it zeroed and releases it with free_rec35.
#pragma once

#include <cstdint>

// Growable byte buffer; it only grows. The owner of the structure owns `data`.
struct rec35_buffer {
    uint32_t capacity;  // bytes allocated at data
    uint32_t length;    // bytes in use, from the start
    uint8_t* data;      // heap block of capacity bytes, null while capacity is 0
};

// Data subtypes in their canonical slot order: 2 to 12, 128 to 130, 300 to 306.
constexpr int REC35_DATA_SUBTYPES = 21;
// Error code of a delta record decoded while its subtype waits for a key record.
constexpr uint8_t REC35_AWAITING_KEY = 23;
constexpr int64_t rec35_slot_subtypes[REC35_DATA_SUBTYPES] = {2,   3,   4,   5,   6,   7,   8,
                                                              9,   10,  11,  12,  128, 129, 130,
                                                              300, 301, 302, 303, 304, 305, 306};

// Slot of a data subtype, matched on the full 64 bits; -1 for any other.
constexpr int rec35_slot_of(int64_t subtype)
{
    for (int i = 0; i < REC35_DATA_SUBTYPES; ++i)
        if (rec35_slot_subtypes[i] == subtype) return i;
    return -1;
}

constexpr uint32_t REC35_SUB0_BLOCK_SIZE = 80000;         // raw subtype-0 test block
constexpr uint32_t REC35_SUB0_PAYLOAD = 20000;            // bytes of it that travel
constexpr uint32_t REC35_SUB12345678_BLOCK_SIZE = 800;    // raw subtype-12345678 test block
constexpr uint32_t REC35_SUB12345678_PAYLOAD = 200;       // bytes of it that travel
constexpr int64_t REC35_SUBTYPE_SYNC = 1;
constexpr int64_t REC35_SUBTYPE_RAW0 = 0;
constexpr int64_t REC35_SUBTYPE_RAW12345678 = 12345678;

struct rec35_t {
    int64_t subtype;     // which kind of data
    int64_t subsubtype;  // 0 schema record, 1 key record, 2 delta record
    rec35_buffer schema;  // JSON text of the last schema record decoded; an offered schema in t04 mode
    uint8_t* sub0_block;  // REC35_SUB0_BLOCK_SIZE bytes of raw test data, or null
    // Orig sub-record of each data subtype, slot order above (rec35_sub2* ...
    // rec35_sub306*); created and grown by the subtype's decoder.
    void* sub[REC35_DATA_SUBTYPES];
    uint8_t* sub12345678_block;  // REC35_SUB12345678_BLOCK_SIZE bytes, or null
};
