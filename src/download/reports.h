// MES, summary and APP writers: the text and packet reports written from
// what the download core gathered, when the download ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "t01/dat_records.h"

// Write the MES report / the summary report; 0, or 10 / 21 without a stream.
int16_t rdlx_WriteMessageFile(FILE* mes, const char* station, const char* session);
int16_t rdlx_WriteSummaryFile(FILE* summary, const char* station, const char* session);
// Positions of the stream (records 29 of a T0x source): the MES report
// prints their fix of least PDOP and their mean, of 3D and of 2D fixes, when
// the message records carry no fix of that kind. Reset with the download.
void report_note_position(const dat_rec29_t& rec);
void report_positions_reset();
// Writes the application data block of `length` bytes as the APP file.
// Nothing is written for a length of 0 or less or without a stream (0); a
// block whose items cannot be paged writes nothing and gives 26.
int16_t WriteAppFile(const uint8_t* data, int length, FILE* app);

// Angle in semicircles as text with its hemisphere letter, into `buf` of
// `size` bytes: style 1 degrees, 2 degrees and minutes, 3 degrees, minutes and
// seconds; the last part is cut (not rounded) to `decimals` places.
void position_to_buffer(char* buf, size_t size, int longitude, double angle, int decimals, int style);
void time_hrs_mins(int minutes_of_day, int* hours, int* minutes);
// The download format version; pc_rx_compat_ok is true when the given
// version is not newer than it.
void set_download_vers(int16_t major, int16_t minor, int16_t sub);
bool pc_rx_compat_ok(int16_t major, int16_t minor, int16_t sub);
