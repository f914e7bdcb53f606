// T0x stream reader: stream detection, the byte and chunk feeds, and the
// stdio readers getT00Record / getT01Record.
//
// The reader is a resumable state machine in t01_expand_t, fed any number of
// bytes at a time:
//   detecting  (detectPending)  -> gather ten bytes; bytes 0-2 zero and the
//                                  header sync pattern at 4-9 make the stream
//                                  packetised, anything else legacy
//   legacy     (legacyStream)   -> frame assembler (t0x_frame.cpp); the ten
//                                  detection bytes are assembled first
//   packetised                  -> packet reader (t0x_packets.cpp); at the
//                                  end of a stdio input a packet still being
//                                  gathered is searched for what its length
//                                  swallowed before the end is reported
// Detection happens once per stream; the mode then holds until
// initT01ExpandState starts the next stream. A caller that knows the input
// for a packet stream (t0x_expect_packets) has ten bytes without a header
// packet read as a damaged opening: packet mode, searching from byte 0.
#include <cstring>

#include "t01/t01_expand.h"
#include "t01/t0x_internal.h"
#include "t01/t0x_reader.h"

namespace {

bool work_pending(const t01_expand_t* s)
{
    if (s->detectPending) return false;
    if (s->legacyStream) return s->legacyPos < s->packetLen || s->framer.windowLen > T01_RECORD_MAX;
    return t0x_packet_work_pending(s);
}

// Keeps a byte that arrived while earlier work still produced results; it is
// taken before any later byte.
bool keep_back(t01_expand_t* s, uint8_t byte)
{
    if (s->legacyStream && s->legacyPos >= s->packetLen) s->legacyPos = s->packetLen = 0;
    if (s->packetLen >= T0X_PACKET_MAX) return false;
    s->packetBuf[s->packetLen++] = byte;
    return true;
}

}  // namespace

int getRecordFromBytes(t01_expand_t* s, const uint8_t* data, size_t n, size_t* used, uint8_t* status, int huffman)
{
    *used = 0;
    *status = 0;
    if (s->detectPending) {
        size_t take = T0X_DETECT_BYTES - s->packetLen;
        if (take > n) take = n;
        if (take) std::memcpy(s->packetBuf + s->packetLen, data, take);
        s->packetLen += static_cast<uint32_t>(take);
        *used = take;
        if (s->packetLen < T0X_DETECT_BYTES) {
            s->lastRecordType = 0;
            return 0;
        }
        s->detectPending = 0;
        const uint8_t* b = s->packetBuf;
        const bool packets = b[0] == 0 && b[1] == 0 && b[2] == 0 && std::memcmp(b + 4, HeaderSyncPattern, 6) == 0;
        s->legacyStream = !packets && !s->packetsExpected;
        s->legacyPos = 0;  // legacy: the ten bytes are assembled before new input
        if (!packets && s->packetsExpected) t0x_packet_search_opening(s);
    }
    size_t more = 0;
    int r;
    if (s->legacyStream) {
        r = t0x_legacy_feed(s, data + *used, n - *used, &more, status, huffman);
        s->lastRecordType = static_cast<int16_t>(r);
    } else {
        r = t0x_packet_feed(s, data + *used, n - *used, &more, status);
        if (r == 0) s->lastRecordType = 0;
    }
    *used += more;
    s->morePending = work_pending(s);
    return r;
}

void t0x_expect_packets(t01_expand_t* s) { s->packetsExpected = 1; }

int getRecordByByte(t01_expand_t* s, uint8_t byte, uint8_t* status, int huffman, int haveByte, uint8_t* morePending)
{
    size_t used = 0;
    int r;
    if (!haveByte && !s->detectPending && s->legacyStream && !work_pending(s)) {
        *status = T01_LENGTH_ERROR;  // nothing given and nothing waiting
        s->lastRecordType = -1;
        r = -1;
    } else {
        r = getRecordFromBytes(s, &byte, haveByte ? 1 : 0, &used, status, huffman);
        // A result from earlier work came first: keep the byte for later. A
        // caller that ignores morePending long enough to fill the buffer
        // loses bytes here.
        if (haveByte && used == 0) keep_back(s, byte);
    }
    s->morePending = work_pending(s);
    if (morePending) *morePending = s->morePending;
    return r;
}

int getT01RecordByByte(t01_expand_t* s, uint8_t byte, uint8_t* status, int haveByte, uint8_t* morePending)
{
    return getRecordByByte(s, byte, status, 1, haveByte, morePending);
}

int getT00RecordByByte(t01_expand_t* s, uint8_t byte, uint8_t* status)
{
    if (s->detectPending) {  // no detection: what was gathered is legacy input
        s->detectPending = 0;
        s->legacyStream = 1;
        s->legacyPos = 0;
    }
    return getRecordByByte(s, byte, status, 0, 1, nullptr);
}

int getRecord_helper(t01_expand_t* s, FILE* file, uint8_t* status, int huffman)
{
    *status = 0;
    for (;;) {
        size_t used = 0;
        const int r = getRecordFromBytes(s, s->inputBuf + s->inputPos, s->inputLen - s->inputPos, &used, status,
                                         huffman);
        s->inputPos += static_cast<uint32_t>(used);
        s->inputConsumed += static_cast<long long>(used);
        if (r) return r;
        // The rest of a packet being gathered is read straight into the
        // packet buffer, not copied there from the input buffer.
        const uint32_t wanted = file ? t0x_packet_bytes_wanted(s) : 0;
        size_t got = 0;
        if (wanted) {
            got = std::fread(s->packetBuf + s->packetLen, 1, wanted, file);
            s->packetLen += static_cast<uint32_t>(got);
            s->inputConsumed += static_cast<long long>(got);
            s->inputPos = s->inputLen = 0;
        } else {
            got = file ? std::fread(s->inputBuf, 1, sizeof s->inputBuf, file) : 0;
            s->inputPos = 0;
            s->inputLen = static_cast<uint32_t>(got);
        }
        if (got == 0) {
            if (t0x_packet_search_cut(s)) continue;
            s->inputAtEnd = 1;
            s->lastRecordType = -1;
            *status = T01_END_OF_INPUT;
            return -1;
        }
    }
}

int getT00Record(t01_expand_t* s, FILE* file, uint8_t* status) { return getRecord_helper(s, file, status, 0); }

int getT01Record(t01_expand_t* s, FILE* file, uint8_t* status) { return getRecord_helper(s, file, status, 1); }

long long getT0xInputPosition(const t01_expand_t* s) { return s->inputConsumed; }

long long getT0xProgress(const t01_expand_t* s)
{
    return s->inputConsumed + s->streamOffset + static_cast<long long>(s->skippedBytes);
}

uint32_t getT0xSkippedDeltas(const t01_expand_t* s, long long* lossAt)
{
    *lossAt = s->keyWait.lossSeen ? s->keyWait.lossAt : -1;
    return s->keyWait.skipped;
}

unsigned long long getT0xSkippedBytes(const t01_expand_t* s)
{
    const bool held = s->inputAtEnd && !s->legacyStream && s->resyncActive && !s->resyncCut;
    return s->skippedBytes + (held ? s->packetLen : 0);
}

int getT0xAtEnd(const t01_expand_t* s) { return s->inputAtEnd; }

int getT0xCutAtEnd(const t01_expand_t* s)
{
    if (!s->inputAtEnd || s->detectPending) return T0X_CUT_NONE;
    if (s->legacyStream) return s->framer.windowLen ? T0X_CUT_RECORD : T0X_CUT_NONE;
    return (s->resyncActive ? s->resyncCut : s->packetLen > 0) ? T0X_CUT_PACKET : T0X_CUT_NONE;
}
