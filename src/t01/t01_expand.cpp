// Per-stream state of the T01 library and the library's lifecycle.
#include "t01/t01_expand.h"

#include <cstring>

void initT01ExpandState(t01_expand_t* state)
{
    void* slots[T01_DAT_SLOTS];
    std::memcpy(slots, state->datSlots, sizeof slots);
    std::memset(state, 0, sizeof *state);
    std::memcpy(state->datSlots, slots, sizeof slots);
    HuffmanExpandByte(&state->huffWalker, 0, nullptr, 1);
    state->dopplerControl = 3;
    initRClean(&state->rclean);
    state->skipFirstRec30Reset = 1;
    state->remap_compass_old_to_icd = 1;
    state->convertSub2ToRec29 = 1;
    state->convertSub9ToRec27 = 1;
}

void resetT01ExpandState(t01_expand_t* state) { initT01ExpandState(state); }

int initT01Lib()
{
    HuffmanClose();
    return HuffmanInit();
}

void freeT01Lib() { HuffmanClose(); }

const char* getT01LibVersion() { return "8.63 "; }
double getT01LibVersionNumber() { return 8.63; }
