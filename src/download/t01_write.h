// Decoded T01 records to the DAT file (rdlx_ProcessNextT01Record, declared in
// rdlx.h) and the trimming of records 17 for readers of the older form.
#pragma once

#include <cstdint>

#include "t01/dat_records.h"

// Satellite numbers the record-17 slip table covers.
constexpr int R17_SLIP_INFO_SIZE = 50;

// Trims a record 17 in place to at most 12 satellites, never satellite 32:
// the satellites of lowest elevation go first and are noted in `slip` (50
// entries); one noted satellite that is kept again returns with a slip. The
// header's length bytes are rewritten.
void make_rec17_okv_compatible(dat_header_t* header, dat_rec17_t* rec, uint8_t* slip);
