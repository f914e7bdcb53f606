// Compressed R00 measurement expansion over the first-generation record-17
// core.
#include "download/r00_expand.h"

#include <cstring>

#include "t01/r17_gen1.h"

namespace {

// Types 67 and 75 reload this state and types 66 and 74 are expanded against it, so records must
// arrive in stream order.
t01_r17_state_t expand_l2;   // state of types 66, 67, 74, 75 (24 slots used)
t01_r17_state_t expand_l1;   // state of the L1-only types 64, 65; reset only
uint8_t FlagsBytesAreCompressed;
uint8_t ExpandInit;          // a state has been reset since the last restart

// Built anew for each call, so a change of the flag-byte switch takes effect with the next record.
r17_gen1_params params()
{
    return r17_gen1_params{R00_EXPAND_MAX_SVS, R00_EXPAND_STATUS_BASE, 1, FlagsBytesAreCompressed, 1};
}

}  // namespace

// The header's extern declaration gives this const external linkage; without it the name would be
// local to this source.
const size_t R00_EXPAND_STATE_SIZE = sizeof(t01_r17_state_t);

int expand_r17_l2_r00(const uint8_t* input, size_t input_room, uint8_t* output, size_t output_room,
                      uint8_t* status)
{
    return r17_gen1_expand(&expand_l2, params(), input, input_room, output, output_room, status);
}

int expand_r17_l2_original_r00(const uint8_t* input, size_t input_room, uint8_t* output, size_t output_room,
                               uint8_t* status)
{
    return r17_gen1_expand_original(&expand_l2, params(), input, input_room, output, output_room, status);
}

// Touches neither buffer nor state; the dispatcher turns the resulting status 102 into return code
// 30.
int expand_r17_l1_r00(const uint8_t*, size_t, uint8_t*, size_t, uint8_t* status)
{
    *status = R00_EXPAND_STATUS_BASE + R17_BAD_TYPE;
    return 0;
}

int expand_r17_l1_original_r00(const uint8_t*, size_t, uint8_t*, size_t, uint8_t* status)
{
    *status = R00_EXPAND_STATUS_BASE + R17_BAD_TYPE;
    return 0;
}

void expand_r17_l2_init_r00() { r17_state_init(&expand_l2); }
void expand_r17_l1_init_r00() { r17_state_init(&expand_l1); }

// Any nonzero value is stored as 1, so the getter returns only 0 or 1.
void SetCompressedFlagsBytesStatus_r00(uint8_t value) { FlagsBytesAreCompressed = value ? 1 : 0; }
uint8_t GetCompressedFlagsBytesStatus_r00() { return FlagsBytesAreCompressed; }

int expand_r17_l2_state_get_r00(void* buffer, size_t room)
{
    // A larger buffer is accepted, but only the first R00_EXPAND_STATE_SIZE bytes are used.
    if (!buffer || room < R00_EXPAND_STATE_SIZE) return 0;
    std::memcpy(buffer, &expand_l2, R00_EXPAND_STATE_SIZE);
    return 1;
}

int expand_r17_l2_state_put_r00(const void* buffer, size_t room)
{
    if (!buffer || room < R00_EXPAND_STATE_SIZE) return 0;
    std::memcpy(&expand_l2, buffer, R00_EXPAND_STATE_SIZE);
    return 1;
}

void SetExpandInit_r00(uint8_t value) { ExpandInit = value; }
uint8_t GetExpandInit_r00() { return ExpandInit; }

int16_t rdlx_ExpandCompressedRecord(uint8_t* record, size_t room, uint8_t* status)
{
    *status = R00_EXPAND_STATUS_BASE + R17_BAD_TYPE;
    // The type sits in byte 2, hence the minimum of three bytes; early returns leave status 102.
    if (!record || room < 3) return 30;
    const uint8_t type = record[2];
    const bool l1_only = type == 64 || type == 65;
    if (!l1_only && type != 66 && type != 67 && type != 74 && type != 75) return 30;
    // Tested after the type check, so a record of another type does not use up the pending reset.
    if (!ExpandInit) {
        ExpandInit = 1;
        if (l1_only)
            expand_r17_l1_init_r00();
        else
            expand_r17_l2_init_r00();
    }
    // Must precede the expander, which rejects a record not starting with STX (status 101).
    record[0] = 0x02;
    switch (type) {
    case 64: expand_r17_l1_original_r00(record, room, record, room, status); break;
    case 65: expand_r17_l1_r00(record, room, record, room, status); break;
    case 66:
    case 74: expand_r17_l2_r00(record, room, record, room, status); break;
    // Only 67 and 75 get here, as other types have already returned.
    default: expand_r17_l2_original_r00(record, room, record, room, status); break;
    }
    // The status alone decides, not the expanders' results: 0 gives 0, 104 gives 13, 105 gives 30.
    if (*status == 0) return 0;
    return *status == R00_EXPAND_STATUS_BASE + R17_BAD_CHECKSUM ? 13 : 30;
}
