// Pieces of the T0x stream reader shared by its files; not an interface.
#pragma once

#include <cstddef>
#include <cstdint>

struct t01_expand_t;

// Legacy mode: assembles records from the kept-back bytes, then from
// data[*used..n). Returns the first result (type or -1), or 0 once every byte
// is taken without one.
int t0x_legacy_feed(t01_expand_t* s, const uint8_t* data, size_t n, size_t* used, uint8_t* status, int huffman);
// Packet mode: the same over packets, with records passed through the
// record-35 joiner.
int t0x_packet_feed(t01_expand_t* s, const uint8_t* data, size_t n, size_t* used, uint8_t* status);
// True when a packet-mode reader can make progress without new bytes.
bool t0x_packet_work_pending(const t01_expand_t* s);
// Bytes the packet being gathered still lacks, 0 unless the reader does
// nothing but gather one: a caller may put them straight at packetBuf +
// packetLen (and count them in packetLen) instead of feeding them.
uint32_t t0x_packet_bytes_wanted(const t01_expand_t* s);
// The stdio reader's input ended: a packet still being gathered is searched
// from its second byte for the packets its length swallowed (resyncCut).
// False when there is none.
bool t0x_packet_search_cut(t01_expand_t* s);
// A loss at input byte `at` (a packet or record that could not be read, a
// record refused): the compact codecs wait for key records, a record 35 being
// joined is dropped and the previous-epoch stores of records 17 and 27 restart.
void t0x_note_loss(t01_expand_t* s, long long at);
// Packet mode on a stream whose opening showed no header packet: a loss at
// byte 0 and the search for the first packet from byte 0 of packetBuf on.
void t0x_packet_search_opening(t01_expand_t* s);
