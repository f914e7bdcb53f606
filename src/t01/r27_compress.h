// Record-27 compressor entry of the DAT encoder, which builds a record's
// parsed form beside its plain bytes (the other entries are declared with
// the record-27 codec in r27_state.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "t01/r27_state.h"

// t01_compress_r27 for a plain record the DAT encoder built with its parsed
// form `parsed` beside it (what read_r27_buffer gives of the record): the
// byte sum is not checked again, the record is not parsed, and it is taken
// as the form its parse writes back (the builder writes no field wider than
// needed and no unknown bytes). A null `parsed`: the record is parsed here.
int t01_compress_r27_parsed(const uint8_t* plain, size_t plainRoom, const t01_r27_state_t* parsed,
                            t01_record_buf_t* out, t01_r27_state_t pair[2], uint32_t* lastFullTime, uint32_t timeMs,
                            int b, int c, int e, int force);
