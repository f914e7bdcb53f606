// MES, summary and APP writers: the text and packet reports written from
// what the download core gathered, when the download ends.
#pragma once

#include <cstdint>
#include <cstdio>

// Write the MES report / the summary report; 0, or 10 / 21 without a stream.
int16_t rdlx_WriteMessageFile(FILE* mes, const char* station, const char* session);
int16_t rdlx_WriteSummaryFile(FILE* summary, const char* station, const char* session);
// Writes the application data block of `length` bytes as the APP file.
void WriteAppFile(const uint8_t* data, int length, FILE* app);
