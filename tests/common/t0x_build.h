// Builders of T0x test streams: T01 frames with correct sums, packed records,
// Huffman-coded streams and zip packets of every kind. Length rules are
// written out here on their own, so that tests do not check the reader
// against itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace g17test {

using Bytes = std::vector<uint8_t>;

bool t0x_long_type(uint8_t type);     // length high byte in byte 3
bool t0x_compact_type(uint8_t type);  // no sum check by the reader
bool t0x_compact_with_etx(uint8_t type);

// A T01 frame: STX, length, type, byte 3, payload, byte sum, ETX. For the
// long types (and type 35) byte 3 holds length bits (and, for 35, `flags35`
// in its high nibble) and the payload follows it; for the other types the
// payload starts at byte 3. Types 74 to 77 must come to 256..511 bytes.
Bytes t01_frame(uint8_t type, const Bytes& payload, uint8_t flags35 = 0);
// The packed form of a frame (kinds 5, 6): without STX, sum and ETX, its
// length field holding the packed length; a compact type drops its last two
// bytes (for types 66, 67, 74, 75 the sum's low byte and the ETX).
Bytes pack_frame(const Bytes& frame);
// What the reader rebuilds from a packed record: STX, packed bytes, two zero
// sum bytes, ETX unless compact, the length rewritten.
Bytes rebuilt_frame(const Bytes& frame);

// A varied set of frames: short and long plain types, compact types.
std::vector<Bytes> sample_frames(int count, uint32_t seed);
Bytes concat(const std::vector<Bytes>& parts);
// Type-98 frames whose sizes add up to exactly n bytes (n >= 12), each at most 4,096.
std::vector<Bytes> frames_totalling(size_t n);

// Huffman-codes a byte stream with the fixed code (HuffmanInit must have run).
Bytes huffman_code(const Bytes& plain, bool end_symbol);

// Header packet with the stream format version bytes 14 and 15.
Bytes header_packet(uint8_t major = 8, uint8_t minor = 11);
// Data packet of `kind` (1 to 6) around `content`: the frames for kinds 1 to
// 4, packed records for kinds 5 and 6 (kind 6 scrambled with dataMunge);
// bzip2 bodies compressed at `bzipLevel` (its digit follows "BZh").
Bytes data_packet(uint8_t kind, const Bytes& content, int bzipLevel = 9);
// A packet with an arbitrary kind byte, length field and body.
Bytes raw_packet(uint8_t kind, uint32_t length_field, const Bytes& body);
// A T02 stream: header packet, then the frames spread over packets of the
// given kind, `per_packet` frames each.
Bytes t02_stream(uint8_t kind, const std::vector<Bytes>& frames, size_t per_packet);

// Kinds of the packets of a packet stream, in order.
std::vector<uint8_t> packet_kinds(const Bytes& stream);

// A type-35 piece (record 35 transport), built here independently.
Bytes rec35_piece(uint8_t kind, uint64_t subtype, uint64_t subsubtype, const Bytes& data);

}  // namespace g17test
