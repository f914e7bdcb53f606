// T01 record dispatcher: expands, checks and decodes one framed T01 record
// into the in-memory DAT record of its type.
#pragma once

#include <cstdint>

struct t01_expand_t;

// Returns the length of the DAT record filled (0 when none) and writes the DAT
// type (-1 when none) and a status.
int processT01Record(t01_expand_t* state, uint8_t type, int16_t* datType, uint8_t* status);
