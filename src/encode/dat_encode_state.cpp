// Encoder state: start of a run, restart of the codec histories, release.
#include <cstring>

#include "encode/dat_encode.h"
#include "t01/r17_gen2.h"

// Brings a caller-allocated encoder state to its starting point, restarts its codec histories and
// releases what it holds on the heap. Initialisation comes first and runs the history restart
// itself, so options set before it are overwritten. It nulls the zlib and bzip2 pointers without
// releasing them, so a used state must pass through freeDATEncodeState before it is initialised
// again.
int initDATEncodeState(dat_encode_t* s)
{
    for (void*& slot : s->datSlots) slot = nullptr;
    std::memset(&s->workRecord, 0, sizeof s->workRecord);
    std::memset(&s->record, 0, sizeof s->record);
    std::memset(&s->r27Work, 0, sizeof s->r27Work);
    reset_rec35_serialization_state(&s->rec35State);
    std::memset(s->output, 0, sizeof s->output);
    s->outputLength = 0;
    // Emptying the chunk needs only its fill count; the old bytes stay.
    s->chunkFill = 0;
    s->compressionMode = ENCODE_LEGACY_HUFFMAN;
    s->level = 0;
    s->headerPending = 1;
    s->headerTag = 255;
    s->forceFullRec27 = 0;
    s->forceFullRec29 = 0;
    s->systemExclusionMask = 0;
    s->scramble = 0;
    s->t04_mode = 0;
    s->huffman = HuffAccumulator{};
    resetDATEncodeState(s);
    for (uint32_t& t : s->lastKeyTime) t = UINT32_MAX;
    s->positionInterval = 0;
    s->measurementInterval = 0;
    s->positionCount = 0;
    s->measurementCount = 0;
    s->compatibility = 0;
    s->outputFunction = process_compressed_buffer_using_fwrite_callback;
    s->outputArgument = nullptr;
    initRClean(&s->rclean);
    s->recordCount = 0;
    s->restartRequest = 0;
    s->outputError = 0;
    s->rec27Filled = nullptr;
    s->rec27Extent = 0;
    s->zlibStream = nullptr;
    s->bzipMemory = nullptr;
    HuffmanInit();  // the Huffman modes need the process-wide code; built once
    return 0;
}

void resetDATEncodeState(dat_encode_t* s) { t01_init_codec_states(s); }

void freeDATEncodeState(dat_encode_t* s)
{
    // The error is dropped, as this function has no way to report it.
    uint8_t err = 0;
    free_rec35_state(&s->rec35State, &err);
    release_zlib_stream(s);
    release_bzip_memory(s);
}

// The buffer lies inside the state: it lives as long as the state and must not be freed
// separately.
t01_record_buf_t* dat_encode_record_buf(dat_encode_t* s) { return s ? &s->record : nullptr; }
