// Per-stream state of the T01 library and the library's lifecycle.
#include "t01/t01_expand.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "t01/r17_gen1.h"
#include "t01/r17_gen2.h"
#include "t01/t0x_internal.h"

namespace {

constexpr uint8_t kLibMajor = 8, kLibMinor = 63, kLibPatch = 0;
constexpr uint8_t kFormatMajor = 8, kFormatMinor = 11;

// Zeroes the state once, skipping what is cleared elsewhere: the codec
// histories and the decimation state whose own initialisers clear them
// whole (initT01ExpandState calls those next), and the reader's three byte
// buffers (packet, decoded content, input read-ahead), which are only ever
// read within their fill counts, so a megabyte of buffers is not touched
// (nor faulted in) for a stream that never uses them.
void clear_state(t01_expand_t* state)
{
    struct Span {
        size_t at, size;
    };
    static constexpr Span kept[] = {
        {offsetof(t01_expand_t, r11State), sizeof state->r11State},
        {offsetof(t01_expand_t, r27State), sizeof state->r27State},
        {offsetof(t01_expand_t, r29State), sizeof state->r29State},
        {offsetof(t01_expand_t, r40State), sizeof state->r40State},
        {offsetof(t01_expand_t, rclean), sizeof state->rclean},
        {offsetof(t01_expand_t, packetBuf), sizeof state->packetBuf},
        {offsetof(t01_expand_t, decodedBuf), sizeof state->decodedBuf},
        {offsetof(t01_expand_t, inputBuf), sizeof state->inputBuf},
    };
    static_assert([] {
        for (size_t i = 1; i < std::size(kept); ++i)
            if (kept[i].at < kept[i - 1].at + kept[i - 1].size) return false;
        return true;
    }(), "kept spans in layout order");
    auto* bytes = reinterpret_cast<uint8_t*>(state);
    size_t from = 0;
    for (const Span& k : kept) {
        std::memset(bytes + from, 0, k.at - from);
        from = k.at + k.size;
    }
    std::memset(bytes + from, 0, sizeof *state - from);
}

// Sets up a stream on a cleared state: only the fields whose initial value
// is not zero are written, and the codec histories that start all zero are
// cleared unless the state's memory is known to be zero.
void setup_state(t01_expand_t* state, bool zeroed)
{
    reset_rec35_serialization_state(&state->rec35State);
    t0x_framer_reset(&state->framer);
    if (zeroed) {
        r17_state_init_zeroed(&state->r17Gen1State);
        r17_state_init_zeroed(&state->r17State);
        t01_init_r25_zeroed(&state->r25State);
        rclean_init_zeroed(&state->rclean);
    } else {
        expand_r17_init(&state->r17Gen1State);
        t01_init_codec_states(state);
        initRClean(&state->rclean);
    }
    state->dopplerControl = 3;
    state->skipFirstRec30Reset = 1;
    state->remap_compass_old_to_icd = 1;
    state->convertSub2ToRec29 = 1;
    state->convertSub9ToRec27 = 1;
    state->detectPending = 1;
    state->legacyStream = 1;
    state->headerAccepted = 1;
}

}  // namespace

void initT01ExpandState(t01_expand_t* state)
{
    // The slot table belongs to the owner and the record-35 stream's heap
    // blocks are reused: keep both across the clearing.
    void* slots[T01_DAT_SLOTS];
    std::memcpy(slots, state->datSlots, sizeof slots);
    const rec35_serialization_state rec35 = state->rec35State;
    clear_state(state);
    std::memcpy(state->datSlots, slots, sizeof slots);
    state->rec35State = rec35;
    setup_state(state, false);
}

void initZeroedT01ExpandState(t01_expand_t* state) { setup_state(state, true); }

void freeT01ExpandState(t01_expand_t* state)
{
    if (!state) return;
    uint8_t err = 0;
    free_rec35_state(&state->rec35State, &err);
    std::memset(&state->rec35State, 0, sizeof state->rec35State);
}

void resetT01ExpandState(t01_expand_t* state) { t01_init_codec_states(state); }

void t01_restart_stream_history(t01_expand_t* state, long long at)
{
    if (state->rec35State.transport.in_progress || state->rec35State.transport.continuation_expected)
        t0x_note_loss(state, at);
    expand_r17_init(&state->r17Gen1State);
    t01_init_codec_states(state);
    std::memset(&state->rec17Work, 0, sizeof state->rec17Work);
    std::memset(&state->rec27Work, 0, sizeof state->rec27Work);
    std::memset(&state->rec17FlagTable, 0, sizeof state->rec17FlagTable);
    std::memset(&state->rec19Work, 0, sizeof state->rec19Work);
    initRClean(&state->rclean);
    state->positionKept = state->measurementKept = 0;
    reset_rec35_serialization_state(&state->rec35State);
    t01_key_wait_new_stream(&state->keyWait);
}

t01_expand_t* set_t01_expand_remap_compass_old_to_icd(t01_expand_t* state, uint8_t value)
{
    state->remap_compass_old_to_icd = value;
    return state;
}

int initT01Lib()
{
    HuffmanClose();
    HuffmanInit();
    return 0;
}

int freeT01Lib()
{
    HuffmanClose();
    return 0;
}

// The bzip2 library's hook for internal errors: nothing to do, the failing
// call reports its error.
extern "C" void bz_internal_error(int) {}

void getT01LibVersion(char* text) { std::snprintf(text, 6, "%d.%02d ", kLibMajor, kLibMinor); }

void getT01LibVersionNumerical(uint8_t* major, uint8_t* minor, uint8_t* patch, uint8_t* formatMajor,
                               uint8_t* formatMinor)
{
    *major = kLibMajor;
    *minor = kLibMinor;
    *patch = kLibPatch;
    *formatMajor = kFormatMajor;
    *formatMinor = kFormatMinor;
}

double getT01LibVersionNumber() { return kLibMajor + kLibMinor / 100.0; }

const char* factoryInstalledRecStringID() { return "T01Lib"; }
const char* factoryInstalledSerialNumberName() { return "0000000000"; }
