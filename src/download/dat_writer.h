// DAT record writer: builds one DAT record at a time from the working records
// or the raw record in tv_rec_buf and writes it through the write latch. Each
// record is assembled whole before it is written, so its header length is the
// number of bytes that reach the file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "t01/bytes.h"
#include "t01/dat_records.h"

// Writer state, reset by rdlx_InitDownload.
void dat_writer_reset();
void dat_writer_set_stream(FILE* dat);
FILE* dat_writer_stream();

// Writes one DAT record of the given type; 0, or 19 for an out-of-sequence
// epoch (written all the same). Types without a layout write nothing.
int16_t download_record_disk(int type);
// Writes a DAT record 19 of sub-type 7 that the T01 library decoded (the
// compact event forms, which the raw-record path does not know); 0.
int16_t download_t01_rec19(const dat_header_t* header, const dat_rec19_t* rec);

// Raw field writers: copy fields from the raw cursor (tv_rec_buf) into the
// record under construction, reversing the byte order of each field, or turn
// a big-endian integer into the double n·2^k.
void down_DOUBLE_disk(int n);
void down_long_disk(int n);
void down_int_disk(int n);
void down_byte_disk(int n);
void down_scaled_long_disk(int is_signed, int k);
void down_scaled_int_disk(int is_signed, int k);
void putc_disk(uint8_t byte);

// Scaled integers of raw records: n·2^k, 0 stays 0.0.
double unpack_scaled_long(const uint8_t* p, int is_signed, int k);
double unpack_scaled_short(const uint8_t* p, int is_signed, int k);
double unpack_scaled_6byte(const uint8_t* p, int k);

// ION/UTC record 15.
long ionutc_to_disk_datafile(FILE* dat);
int16_t ionutc_write_to_disk(FILE* dat);
void ionutc_update_disk_datafile(FILE* dat, long offset);
// Writes the placeholder record 15 and keeps its position.
void ionutc_write_placeholder(FILE* dat);
// A valid ION/UTC update: rewrites the placeholder the first time, appends later.
void ionutc_record_update(FILE* dat);
long ionutc_saved_position();

// Accessors of the writer's state.
uint8_t get_sv_flags(int sv);
int16_t get_gps_week();
int16_t get_last_gps_week();
// A week a measurement or position record carries (records 27 and 29 of a
// T0x stream); the first nonzero one is kept.
void note_data_week(uint16_t week);
// The week of the reports: record 12's, else the data's, else the fallback
// (-W). The DAT file's message records keep get_gps_week's.
int16_t get_report_week();
int16_t get_last_report_week();
double get_first_tag();
double get_last_tag();

// Record under construction, for the layout functions of the T01 types.
g17::ByteWriter& dat_out();
// Starts a record: header 0x74, 0, sub-type byte, type.
void dat_begin(uint8_t type, uint8_t sub);
// Sets the header length from the bytes built and writes the record.
void dat_emit();
