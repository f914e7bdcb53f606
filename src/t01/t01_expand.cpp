// Per-stream state of the T01 library and the library's lifecycle.
#include "t01/t01_expand.h"

#include <cstring>

void initT01ExpandState(t01_expand_t* state)
{
    void* slots[T01_DAT_SLOTS];
    std::memcpy(slots, state->datSlots, sizeof slots);
    const rec35_buffer payload = state->rec35Transport.payload;
    std::memset(state, 0, sizeof *state);
    std::memcpy(state->datSlots, slots, sizeof slots);
    state->rec35Transport.payload = payload;
    state->rec35Transport.payload.length = 0;
    HuffmanExpandByte(&state->huffWalker, 0, nullptr, 1);
    state->dopplerControl = 3;
    initRClean(&state->rclean);
    state->skipFirstRec30Reset = 1;
    state->remap_compass_old_to_icd = 1;
    state->convertSub2ToRec29 = 1;
    state->convertSub9ToRec27 = 1;
    state->detectPending = 1;
    state->legacyStream = 1;
    state->headerAccepted = 1;
}

void freeT01ExpandState(t01_expand_t* state)
{
    if (!state) return;
    uint8_t err = 0;
    free_rec35_buffer(&state->rec35Transport.payload, &err);
}

void resetT01ExpandState(t01_expand_t* state) { initT01ExpandState(state); }

int initT01Lib()
{
    HuffmanClose();
    return HuffmanInit();
}

void freeT01Lib() { HuffmanClose(); }

// The bzip2 library's hook for internal errors: nothing to do, the failing
// call reports its error.
extern "C" void bz_internal_error(int) {}

const char* getT01LibVersion() { return "8.63 "; }
double getT01LibVersionNumber() { return 8.63; }
