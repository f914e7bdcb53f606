// T0x stream reader: frames T01 records out of T00 (plain), T01 (Huffman-coded)
// and T02 (packetised) streams.
#pragma once

#include <cstdint>
#include <cstdio>

struct t01_expand_t;

// Read the stream until one record is complete; return its type, -1 with a
// status on error or at the end of input (status 1). The caller may call again
// after an error to go on.
int getT00Record(t01_expand_t* state, FILE* file, uint8_t* status);
int getT01Record(t01_expand_t* state, FILE* file, uint8_t* status);
long long getT0xInputPosition(const t01_expand_t* state);
int getT0xAtEnd(const t01_expand_t* state);
