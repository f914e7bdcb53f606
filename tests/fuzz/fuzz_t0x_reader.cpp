// T0x stream reader fed in chunks: byte 0 picks the mode (bit 0 Huffman-coded
// T01, bit 1 the one-byte feed) and byte 1 the chunk size; the rest is the
// stream. Every delivered record goes through the record-35 joiner as it does
// in a conversion.
#include <cstdlib>
#include <cstring>

#include "rec35/rec35_state.h"
#include "t01/t01_expand.h"
#include "t01/t0x_reader.h"

namespace {

t01_expand_t* make_state()
{
    initT01Lib();
    auto* s = static_cast<t01_expand_t*>(std::calloc(1, sizeof(t01_expand_t)));
    s->datSlots[SLOT_REC35] = std::calloc(1, sizeof(rec35_t));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static t01_expand_t* state = make_state();
    if (size < 2) return 0;
    const int huffman = data[0] & 1;
    const bool by_byte = (data[0] & 2) != 0;
    const size_t chunk = static_cast<size_t>(data[1]) * 16 + 1;
    data += 2;
    size -= 2;

    initT01ExpandState(state);
    uint8_t status = 0;
    // Each call takes at least one byte or ends the draining: the loop bound
    // turns a reader that stops making progress into a finding.
    size_t calls = 0;
    const size_t max_calls = 4 * size + 100000;
    if (by_byte) {
        for (size_t i = 0; i <= size; ++i) {
            uint8_t more = 1;
            int have = i < size;
            while (more) {
                more = 0;
                getRecordByByte(state, have ? data[i] : 0, &status, huffman, have, &more);
                have = 0;
                if (++calls > max_calls) std::abort();
            }
        }
    } else {
        size_t pos = 0;
        while (true) {
            const size_t n = pos < size ? (size - pos < chunk ? size - pos : chunk) : 0;
            size_t used = 0;
            const int r = getRecordFromBytes(state, data + pos, n, &used, &status, huffman);
            if (used > n) std::abort();
            pos += used;
            if (++calls > max_calls) std::abort();
            if (r == 0 && n == 0) break;
        }
    }
    uint8_t err = 0;
    free_rec35(static_cast<rec35_t*>(state->datSlots[SLOT_REC35]), &err);
    return 0;
}
