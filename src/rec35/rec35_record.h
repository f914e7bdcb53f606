// The caller-facing record 35, as far as its transport needs it: the two keys
// of the record being joined. The dispatcher's fields follow these two.
#pragma once

#include <cstdint>

struct rec35_t {
    int64_t subtype;     // which kind of data
    int64_t subsubtype;  // 0 schema record, 1 key record, 2 delta record
};
