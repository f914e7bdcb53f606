// Binary message records at the head of the DAT file: zero-filled placeholders
// written at the first record, rewritten in place when the download ends.
#pragma once

#include <cstdint>
#include <cstdio>

void msgrec_reset();
// The five placeholders (361 bytes): flags, station, session, receiver, position.
void write_blank_msg(FILE* dat);
void write_msg_flags(FILE* dat);
void write_msg_sta(FILE* dat, const char* station);
void write_msg_ses(FILE* dat, uint32_t session);
void write_msg_rx(FILE* dat);
void write_msg_pos(FILE* dat);
// Slip list (sub-type 7): time, and up to 12 pairs of bytes.
void write_msg_slip(FILE* dat, uint16_t word, double time, const uint8_t* pairs, uint16_t n);
void rdlx_WriteBinarySVRecords(FILE* dat);

void flip_double(void* p);
void flip_long(void* p);
void flip_float(void* p);
void flip_short(void* p);

// Report-side merges of the current message and tracking state.
void merge_message_info();
void merge_tracking_info(int sv);

enum { MSG_PLACEHOLDER_BYTES = 361 };
