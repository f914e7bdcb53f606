// Record-17 codec, second generation (T01 types 68, 69, 76, 77).
#include "t01/r17_gen2.h"
#include "t01/fields.h"

#include <cstring>

namespace {

// Covers compression only; the expanders report through their status argument alone.
uint8_t compress_error;  // last status of the compressor

constexpr r17_gen1_params kParams = {R17_MAX_SVS, 0, 1, 1, 0};

// Rebuilds the plain record in a local buffer, checks it there, and only then loads the state and
// writes the output.
uint8_t original_core(t01_r17_state_t* state, const uint8_t* in, size_t in_room, uint8_t* out, size_t out_room,
                      int verify)
{
    if (!in || in_room < 1) return R17_BAD_STX;
    if (in_room < 3) return in[0] != T01_STX ? R17_BAD_STX : R17_BAD_LENGTH;
    const uint8_t type = in[2];
    if (type != 69 && type != 77) return R17_BAD_TYPE;
    if (in[0] != T01_STX) return R17_BAD_STX;
    // The form on the wire is one byte shorter than the record: no ETX.
    const size_t carried = in[1] + (type == 77 ? 256u : 0u);
    // One more than the wire length, for the ETX put back below.
    const size_t length = carried + 1;
    // The upper limit protects rec: type 77 with length byte 255 carries 511 bytes and would need
    // 512 once the ETX is added.
    if (length < R17_HEAD + R17_TRAILER || length > R17_MAX_LENGTH || carried > in_room) return R17_BAD_LENGTH;

    uint8_t rec[R17_MAX_LENGTH];
    std::memcpy(rec, in, carried);
    rec[1] = static_cast<uint8_t>(length & 0xFF);
    // Chosen from the rebuilt length, not from the wire type: a type 69 record of 255 bytes
    // becomes a 256-byte record with length byte 0 and type 117.
    rec[2] = length > 255 ? 117 : 17;
    rec[length - 1] = T01_ETX;
    uint16_t sum = 0;
    // The byte sum covers the length and type bytes, so both had to be restored before this check.
    if (uint8_t s = r17_check_plain(rec, length, verify != 0, false, &sum)) return s;
    if (!verify) {
        rec[length - 3] = static_cast<uint8_t>(sum >> 8);
        rec[length - 2] = static_cast<uint8_t>(sum);
    }
    if (length > out_room) return R17_TOO_MANY_SVS;
    r17_load_original(state, rec, length, R17_MAX_SVS);
    std::memmove(out, rec, length);
    return R17_OK;
}

// Checks the record itself, so it can serve both as the fallback of t01_compress_r17 and as the
// whole of t01_compress_r17_orig.
uint8_t compress_original(t01_r17_state_t* state, const uint8_t* rec, size_t room, uint8_t* out, size_t out_room)
{
    uint16_t sum = 0;
    if (uint8_t s = r17_check_plain(rec, room, true, false, &sum)) return s;
    const size_t length = r17_plain_length(rec);
    const size_t carried = length - 1;
    // The room is measured against the form without ETX: a 300-byte record needs 299 bytes.
    if (carried > out_room) return R17_TOO_MANY_SVS;
    // The state is loaded while the plain record is still intact; if out overlaps rec, the writes
    // below change its length and type.
    r17_load_original(state, rec, length, R17_MAX_SVS);
    std::memmove(out, rec, carried);
    // The type follows the length on the wire: a 256-byte record is 255 bytes here.
    out[1] = static_cast<uint8_t>(carried & 0xFF);
    // A 257-byte record carries 256 bytes and so gets length byte 0 and type 77.
    out[2] = carried > 255 ? 77 : 69;
    return R17_OK;
}

}  // namespace

void t01_init_r17(t01_r17_state_t* state) { r17_state_init(state); }

int t01_expand_r17(t01_r17_state_t* state, const uint8_t* input, size_t input_room, uint8_t* output,
                   size_t output_room, uint8_t* status, int verify)
{
    r17_gen1_params p = kParams;
    p.verify = verify != 0;
    *status = r17_expand_core(R17_GEN2, state, p, input, input_room, output, output_room);
    // The core's status is handed on as it is, with no base added.
    return *status == R17_OK;
}

int t01_expand_r17_orig(t01_r17_state_t* state, const uint8_t* input, size_t input_room, uint8_t* output,
                        size_t output_room, uint8_t* status, int verify)
{
    *status = original_core(state, input, input_room, output, output_room, verify);
    return *status == R17_OK;
}

int t01_compress_r17(t01_r17_state_t* state, const uint8_t* record, size_t record_room, uint8_t* output,
                     size_t output_room)
{
    uint16_t sum = 0;
    // An invalid record stops here, so the fallback below is tried only for records that passed.
    compress_error = r17_check_plain(record, record_room, true, false, &sum);
    if (compress_error != R17_OK) return 0;
    size_t length = 0;
    compress_error = r17_compress_core(R17_GEN2, state, kParams, record, record_room, output, output_room, &length);
    // Every failure of the compact form leads here, lack of room included, and the status reported
    // is then that of the second attempt.
    if (compress_error != R17_OK)
        compress_error = compress_original(state, record, record_room, output, output_room);
    return compress_error == R17_OK;
}

int t01_compress_r17_orig(t01_r17_state_t* state, const uint8_t* record, size_t record_room, uint8_t* output,
                          size_t output_room)
{
    compress_error = compress_original(state, record, record_room, output, output_room);
    return compress_error == R17_OK;
}

uint8_t t01_compress_r17_error() { return compress_error; }
