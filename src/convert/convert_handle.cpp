// Conversion handle: initial values, the start hook, release, and the file
// name service for callers.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "convert/convert_buffer.h"
#include "convert/convert_internal.h"
#include "convert/pos_output.h"
#include "t01/library_note.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"

// Sets only part of the handle. The heap pointers block and rec35Held and the navHeld files are
// not assigned here, so the caller's zeroing is what makes them null for freeConvertBuffer.
int initConvertBuffer(ConvertBuffer* cb)
{
    cb->streamState = T0X_STREAM_START;
    cb->legacyStream = 1;
    cb->pendingFill = cb->skipLeft = 0;
    cb->decodedLength = cb->decodedPos = 0;
    cb->frontAt = cb->searchFrom = cb->skipFrom = cb->packetAt = 0;
    cb->headerFormat = 0;
    cb->skippedBytes = 0;
    // Offset 0 is a real stream position, so -1 stands for unknown.
    cb->statusAt = -1;
    cb->keyWait = t01_key_wait_t{};
    cb->repackFill = 0;
    cb->outputLength = 0;
    cb->status = 0;
    t01_init_r29(&cb->r29);
    repack_init(cb);
    pos_output_state_init(&cb->pos, &cb->kml);
    rinex_obs_state_init(&cb->rinex);
    cb->leap.valid = 0;
    cb->SessionMeasIntervalMsecs = 0;
    return reset_rec35_serialization_state(&cb->rec35State);
}

// Leaves the packet gathering fields, the status and skippedBytes alone, since the input goes on
// across the header packet.
void convert_restart_stream(ConvertBuffer* cb)
{
    t01_init_r27(cb->r27Convert);
    t01_init_r27(cb->r27Compress);
    cb->r27LastFullMs = 0;
    t01_init_r29(&cb->r29);
    t01_key_wait_new_stream(&cb->keyWait);
    reset_rec35_serialization_state(&cb->rec35State);
    cb->leap.valid = 0;  // until the stream's own record 15
    RinexObsState& rinex = cb->rinex;
    // These three stores compare an epoch with the one before; the first epoch of a joined file
    // must not be measured against the last of the previous one.
    rinex.prevClockNs = INT32_MAX;
    std::memset(rinex.trackingMemory, 0xFF, sizeof rinex.trackingMemory);
    std::memset(&rinex.slip, 0xFF, sizeof rinex.slip);
    repack_restart(cb);
}

void convert_initStream(ConvertBuffer*, uint8_t outputType)
{
    if (outputType == T0X_OUT_BINEX) library_note("Binex Comments have not been implemented\n");
}

// Accepts null. The pending buffer and the navFile handles stay the caller's.
void freeConvertBuffer(ConvertBuffer* cb)
{
    if (!cb) return;
    uint8_t err = 0;
    free_rec35(&cb->rec35, &err);
    free_rec35_state(&cb->rec35State, &err);
    std::free(cb->block);
    cb->block = nullptr;
    std::free(cb->rec35Held);
    cb->rec35Held = nullptr;
    cb->rec35HeldFill = cb->rec35HeldRoom = 0;
    cb->decodedLength = cb->decodedPos = 0;
    // These come from tmpfile, so closing them also deletes their text; closeT0xConvert has to run
    // first.
    for (FILE*& held : cb->navHeld) {
        if (held) std::fclose(held);
        held = nullptr;
    }
    ConvertNavCopies& nav = cb->rinex.nav;
    std::free(nav.gps);
    std::free(nav.galileo);
    std::free(nav.qzss);
    nav = ConvertNavCopies{};
}

// The name buffer needs n + 1 bytes.
void createRandFileNameBase(char* name, uint8_t n)
{
    static constexpr char CharList[] = "1234567890abcdefghijklmnopqrstuvwxyz";
    for (uint8_t i = 0; i < n; ++i) {
        // Scales a 31-bit value to 0-35: 1073741824 gives 18, the letter i.
        int k = static_cast<int>(std::rand() * 36.0 / 2147483648.0);
        name[i] = CharList[k < 36 ? k : 35];
    }
    name[n] = '\0';
}
