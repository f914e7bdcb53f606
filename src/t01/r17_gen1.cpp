// Record-17 codec, first generation (T01 types 66, 67, 74, 75), and the
// entry points the R00 download expander shares.
#include "t01/r17_gen1.h"
#include "t01/fields.h"

#include <cstddef>
#include <cstring>

namespace {

// Last statuses of the T01 interface.
uint8_t expand_error;
// One copy serves every state in the process, so the next compress_r17 or
// compress_r17_force_original call overwrites it, whichever state that call uses.
uint8_t compress_error;

constexpr r17_gen1_params kT01Params = {R17_MAX_SVS, 0, 1, 1, 0};

// Zero is kept as zero so that success reads the same under any base: with a base of 10, status 3
// becomes 13 and status 0 stays 0.
uint8_t with_base(const r17_gen1_params& p, uint8_t s) { return s ? static_cast<uint8_t>(s + p.status_base) : 0; }

// Works on a local copy and touches the state and the output only after the last check, so a
// failure leaves both as they were.
uint8_t original_core(t01_r17_state_t* state, const r17_gen1_params& p, const uint8_t* in, size_t in_room,
                      uint8_t* out, size_t out_room)
{
    if (!in || in_room < 1) return R17_BAD_STX;
    // Too short to hold a type byte, so only the first byte can decide between the two statuses.
    if (in_room < 3) return in[0] != T01_STX ? R17_BAD_STX : R17_BAD_LENGTH;
    const uint8_t type = in[2];
    if (type != 67 && type != 75) return R17_BAD_TYPE;
    // Byte 1 holds only the low part: 44 means 44 bytes under type 67 and 300 under type 75. The
    // largest sum, 511, just fits rec.
    const size_t length = in[1] + (type == 75 ? 256u : 0u);
    if (in[0] == T01_STX && (length < R17_HEAD + R17_TRAILER || length > in_room)) return R17_BAD_LENGTH;

    // Checked as the plain record it stands for; the input is not touched.
    // The head is copied whatever the length byte says, so that a record
    // without STX is judged on its own bytes.
    uint8_t rec[R17_MAX_LENGTH];
    // At least three bytes are copied because the type at rec[2] is rewritten next, even when the
    // length byte is smaller.
    const size_t wanted = length > 3 ? length : 3;
    const size_t copied = wanted < in_room ? wanted : in_room;
    std::memcpy(rec, in, copied);
    // The stored byte sum covers the type byte and was formed over the plain type, so 17 or 117
    // must be back before the sum is checked.
    rec[2] = type == 75 ? 117 : 17;
    uint16_t sum = 0;
    const bool verify = p.verify || p.r00_checks;
    uint8_t s = r17_check_plain(rec, copied, verify, p.r00_checks, &sum);
    // On the verified T01 path a missing ETX takes precedence over whatever status the plain check
    // gave.
    if (s != R17_OK) {
        // With STX the length was checked above: the record lies within rec.
        if (!p.r00_checks && in[0] == T01_STX && p.verify && rec[length - 1] != T01_ETX) s = R17_BAD_ETX;
        return s;
    }
    // The trailer is completed before the state is loaded, so that the state and the output hold
    // the same sum. It is stored high byte first: 0x1234 goes out as 12 34.
    if (!verify) {  // a record of a packed packet kept neither its sum nor its ETX
        rec[length - 3] = static_cast<uint8_t>(sum >> 8);
        rec[length - 2] = static_cast<uint8_t>(sum);
        rec[length - 1] = T01_ETX;
    }
    // This status also stands for an output buffer that is too small.
    if (length > out_room) return R17_TOO_MANY_SVS;

    r17_load_original(state, rec, length, p.max_svs);
    std::memmove(out, rec, length);
    return R17_OK;
}

}  // namespace

int r17_gen1_expand(t01_r17_state_t* state, const r17_gen1_params& params, const uint8_t* input, size_t input_room,
                    uint8_t* output, size_t output_room, uint8_t* status)
{
    const uint8_t s = r17_expand_core(R17_GEN1, state, params, input, input_room, output, output_room);
    *status = with_base(params, s);
    // The result is judged on the status before the base is added.
    return s == R17_OK;
}

int r17_gen1_expand_original(t01_r17_state_t* state, const r17_gen1_params& params, const uint8_t* input,
                             size_t input_room, uint8_t* output, size_t output_room, uint8_t* status)
{
    const uint8_t s = original_core(state, params, input, input_room, output, output_room);
    *status = with_base(params, s);
    return s == R17_OK;
}

int r17_gen1_compress(t01_r17_state_t* state, const r17_gen1_params& params, const uint8_t* record,
                      size_t record_room, uint8_t* output, size_t output_room, uint8_t* status)
{
    // The length from the core is not passed on; the compressed record carries its own in byte 1
    // and the choice of type 66 or 74.
    size_t length = 0;
    const uint8_t s = r17_compress_core(R17_GEN1, state, params, record, record_room, output, output_room, &length);
    *status = with_base(params, s);
    return s == R17_OK;
}

int expand_r17(t01_r17_state_t* state, const uint8_t* input, size_t input_room, uint8_t* output,
               size_t output_room, uint8_t* status, int verify)
{
    r17_gen1_params p = kT01Params;
    // The flag is set in a copy, so one call's choice does not carry over to the next. status must
    // not be null, as it is read back below.
    p.verify = verify != 0;
    const int ok = r17_gen1_expand(state, p, input, input_room, output, output_room, status);
    expand_error = *status;
    return ok;
}

int expand_r17_original(t01_r17_state_t* state, const uint8_t* input, size_t input_room, uint8_t* output,
                        size_t output_room, uint8_t* status, int verify)
{
    r17_gen1_params p = kT01Params;
    p.verify = verify != 0;
    const int ok = r17_gen1_expand_original(state, p, input, input_room, output, output_room, status);
    expand_error = *status;
    return ok;
}

// Prediction works only when both ends start from this same state and then take the same records
// in the same order.
void expand_r17_init(t01_r17_state_t* state) { r17_state_init(state); }
void compress_r17_init(t01_r17_state_t* state) { r17_state_init(state); }

int compress_r17(t01_r17_state_t* state, const uint8_t* record, size_t record_room, uint8_t* output,
                 size_t output_room)
{
    return r17_gen1_compress(state, kT01Params, record, record_room, output, output_room, &compress_error);
}

int compress_r17_force_original(t01_r17_state_t* state, uint8_t* record, size_t record_room)
{
    uint16_t sum = 0;
    compress_error = r17_check_plain(record, record_room, true, false, &sum);
    if (compress_error != R17_OK) return 0;
    r17_load_original(state, record, r17_plain_length(record), R17_MAX_SVS);
    // This must come after r17_plain_length, which adds 256 only for type 117: a 300-byte record
    // already marked 75 would count as 44. The sum is left as it was, and original_core restores
    // the plain type before checking it.
    record[2] = record[2] == 117 ? 75 : 67;
    return 1;
}

uint8_t check_r17_validity(uint8_t* record, size_t room, int verify)
{
    uint16_t sum = 0;
    const uint8_t s = r17_check_plain(record, room, verify != 0, false, &sum);
    // The sum is stored only after a passed check, since the length that places it has then been
    // found to lie within the room.
    if (!verify && (s == R17_OK)) {
        const size_t length = r17_plain_length(record);
        record[length - 3] = static_cast<uint8_t>(sum >> 8);
        record[length - 2] = static_cast<uint8_t>(sum);
    }
    return s;
}

uint8_t expand_r17_error() { return expand_error; }
uint8_t compress_r17_error() { return compress_error; }
