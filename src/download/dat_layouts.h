// DAT layouts of the records that come from decoded T01 records (types 25 to
// 29, 32, 33, 40, 98, 99) and of record 30, written from the working records.
#pragma once

// Writes the DAT record of `type` from its working record (sub-type and
// length from tv_header where the type needs them). Unknown types: nothing.
void write_t01_layout(int type);
// Record 30 from the raw record: elements turned to little-endian by kind into
// tv_rec30, with the serial numbers, versions and receiver type taken on the way.
void dat_take_raw_rec30();
void write_rec30();
