// Stream detection for callers of the conversion interface: a packet stream
// whose opening is damaged (a junk byte before its header packet, a header
// packet damaged or zeroed) is still told by its first data packet.
#pragma once

#include <cstddef>
#include <cstdint>

// Data packets must begin within this many bytes of the stream's start.
inline constexpr size_t T0X_PROBE_START_BYTES = 4096;

// Offset of the first data packet (kinds 1 to 6) that begins within the
// first T0X_PROBE_START_BYTES of `head` (the stream's first n bytes), passes
// the head test and decodes whole inside `head`; -1 when there is none. A
// packet that decodes whole is stronger evidence than anything a record
// stream's decoder could make of the same bytes.
long long t0x_probe_first_packet(const uint8_t* head, size_t n);
