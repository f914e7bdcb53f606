// Conversions between DAT records: 27 to 17, 29 to 11, 17 to 27, and the
// antenna filter of record 27.
#pragma once

#include <cstdint>

#include "t01/dat_records.h"

// Slip counters of the 17-to-27 conversion: 71 for the first frequency, then
// 71 for the second, by satellite number.
enum { LAST_SLIP_SVS = 71 };
extern uint8_t lastSlipCount[2 * LAST_SLIP_SVS];

// Each returns the DAT length of the record written (0 when a record is
// missing); a non-null header receives the new record's DAT header.
int datT01ConvertRec29toRec11(dat_header_t* header, const dat_rec29_t* rec29, dat_rec11_t* rec11);
// l2_preference: 0 P code only, 1 the other code only, 2 P before the other,
// 3 the other before P.
int datT01ConvertRec27toRec17(dat_header_t* header, const dat_rec27_t* rec27, dat_rec17_t* rec17, int l2_preference);
int datT01ConvertRec17toRec27(uint16_t week, dat_header_t* header, const dat_rec17_t* rec17, dat_rec27_t* rec27);
// Keeps the satellites of the antennas whose bit is set in `mask`; rewrites
// the header's length bytes and returns the new length.
int datT01Rec27FilterAnt(dat_header_t* header, dat_rec27_t* rec27, uint8_t mask);
