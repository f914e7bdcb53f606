// Record-35 test fixtures: fillers that put fixed or counted values into the
// test records of a rec35_t, and store fixtures that fill the rec35_t of an
// encoder state (slot 30, the DAT header of slot 0 naming record 35) and
// store it through processDATStruct, so that a test can produce a T01 stream
// of known record-35 contents and check what a reader gets back.
//
// The fillers of subtypes 302 and 303 count across the process: each subtype
// 302 record takes week number 1234, 2234, ... in turn, each subtype 303
// record the base 10000, 20000, ...
#pragma once

#include <cstdint>

#include "rec35/rec35_record.h"
#include "rec35test/rec35_test_subtypes.h"

struct dat_encode_t;

// Raw test blocks: 20000 (of 20000) little-endian 32-bit values i*100001 in
// the subtype-0 block, 200 (of 200) values -(i*100001) in the subtype-12345678
// block. A record carries the first 20000 or 200 bytes of its block.
uint8_t populate_rec35_sub0_test(uint8_t* block, uint8_t* err);
uint8_t populate_rec35_sub12345678_test(uint8_t* block, uint8_t* err);
// Subtype 302: week_number from the process counter, msecs_of_week
// 123456.789, x, y, z 3.14159, 2.71828, 1.61803.
uint8_t populate_rec35_sub302(rec35_sub302* rec, uint8_t* err);
// Subtype 303 within the room the record has (counts capped by their
// allocations, nothing grown), with b the process counter's base: real 32,
// imag i*1.1 (up to 3), zdim rows k of b + 100k + j (up to 4 rows of 2), meas
// elements i of x = 101i and y b + 1000i + j (up to 12 of 2), height 77.3.
uint8_t populate_rec35_sub303(rec35_sub303* rec, uint8_t* err);

// Sets the keys of `rec` and fills the record of subtype 0, 302, 303 (grown
// to imag 5, zdim 6 rows of 7, meas 8 with y of 9) or 12345678; any other
// subtype is refused with 15 and nothing is filled. A failure prints its
// line ("Error %d from reallocate_rec35_sub303" ... " err=%d"). Returns *err.
uint8_t storeRec35_helper(rec35_t* rec, int64_t subtype, int64_t subsubtype, uint8_t* err);

// The store fixtures fill the rec35_t of the encoder state's slot 30, name
// record 35 in the DAT header of slot 0 and store it with processDATStruct:
// the stream's schema record first, then a key record, or a delta record for
// a delta-coded subtype after one. They return what processDATStruct
// returns, 0 when the record could not be filled or grown (nothing stored).

// Fills record 35 of `subtype` with storeRec35_helper and stores it; any
// failure prints "T01 Rec 35 compression error %d".
int storeRec35_t01lib(dat_encode_t* state, int64_t subtype, int64_t subsubtype);
// Subtype 300: `count` week numbers, each `count`, each printed
// ("weeknumber[%d] = %d") after the line "Call reallocate".
int store_rec35_sub300_test(dat_encode_t* state, int64_t count);
// Subtype 301: one meas element of n rows of m values n*m (32-bit), each
// printed ("weeknumber[%d][%d] = %d*%d = %d").
int store_rec35_sub301_test(dat_encode_t* state, int64_t n, int64_t m);
// Subtype 304: `length` bytes of the fox text over and over, and `rows` rows
// of `columns` bytes ((r+1)*(c+1)) mod 256.
int store_rec35_sub304_test_bytes(dat_encode_t* state, int64_t length, int64_t rows, int64_t columns);
// Stores a sync record (subtype 1): a new packet, and the next data record of
// every subtype a key record. *status takes the encoder's status.
int resync_t04_compression(dat_encode_t* state, uint8_t* status);
