// Zip archive writer of the KMZ output and of zipped RINEX outputs: entries
// of raw deflate data with data descriptors, then the central directory.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "convert/convert_out.h"

inline constexpr uint32_t ZIP_WRITER_BUFFER = 16384;

// One entry, kept by the caller in an array in entry order.
struct ZipRecord {
    uint32_t crc;
    uint32_t uncompressedSize;
    uint32_t compressedSize;
    uint32_t headerLength;  // local header plus data descriptor
    uint16_t dosTime;
    uint16_t dosDate;
    char name[65];
};

// One entry is written at a time: deflate output gathers in `buffer` and
// `ready` tells how many bytes of it are to be handed on.
struct ZipWriter {
    uint8_t buffer[ZIP_WRITER_BUFFER];
    uint32_t ready;
    z_stream stream;
};

// Writes the local header of the entry named in `entry`, adds its length to
// *offset, and starts the deflate stream. Returns zlib's result.
int initZipRecord(ZipWriter* zw, ZipRecord* entry, ConvertOut* out, uint32_t* offset, uint32_t gpsSeconds);
// Deflates the next piece; *length becomes the bytes not yet taken. 0, or 10
// when deflate failed.
int zipData(ZipWriter* zw, ZipRecord* entry, const uint8_t* data, uint32_t* length);
// Finishes the stream piece by piece: 0 while more output follows, 1 at the end.
int flushZip(ZipWriter* zw);
// Sizes from the stream, the data descriptor into `out`, the stream ended.
void closeZipRecord(ZipWriter* zw, ZipRecord* entry, ConvertOut* out);
// The central directory of the first `count` entries and the end record.
void closeArchive(uint16_t count, const ZipRecord* entries, ConvertOut* out);
