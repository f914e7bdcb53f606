// Conversions between DAT records: 27 to 17, 29 to 11, 17 to 27, and the
// antenna filter of record 27.
#pragma once

#include <cstdint>

#include "t01/dat_records.h"

// Each returns the DAT length of the record written (0 when a record is
// missing); a non-null header receives the new record's DAT header.
int datT01ConvertRec29toRec11(dat_header_t* header, const dat_rec29_t* rec29, dat_rec11_t* rec11);
int datT01ConvertRec27toRec17(dat_header_t* header, const dat_rec27_t* rec27, dat_rec17_t* rec17, int l2_preference);
