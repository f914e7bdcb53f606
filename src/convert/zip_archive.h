// Zip archive writer of the KMZ output and of zipped RINEX outputs: entries
// of raw deflate data, each behind a local header and followed by a data
// descriptor (sizes are known only at the end), then the central directory
// and its end record. Little-endian throughout; no ZIP64, so what the 32-bit
// fields cannot hold is refused.
//
// One entry at a time: initZipRecord, zipData for every piece (handing on
// `ready` bytes of the writer's buffer after each call), flushZip until it
// returns 1 (handing on `ready` bytes after each call), closeZipRecord; the
// entries lie back to back from offset 0, and closeArchive follows the last.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "convert/convert_out.h"

inline constexpr uint32_t ZIP_WRITER_BUFFER = 16384;
inline constexpr int ZIP_NAME_MAX = 64;             // bytes of an entry name
inline constexpr uint32_t ZIP_LOCAL_HEADER = 30;    // plus the name
inline constexpr uint32_t ZIP_DESCRIPTOR = 16;
inline constexpr uint32_t ZIP_CENTRAL_HEADER = 46;  // plus the name
inline constexpr uint32_t ZIP_END_RECORD = 22;

// Results beyond zlib's own.
enum zip_status : int {
    ZIP_DEFLATE_FAILED = 10,  // deflate failed; the entry is unusable
    ZIP_REFUSED = 15,         // beyond the 32-bit format, a name longer than 64 bytes, or no room to write
};

// One entry, kept by the caller in an array in entry order.
struct ZipRecord {
    uint32_t crc;
    uint32_t uncompressedSize;
    uint32_t compressedSize;
    uint32_t headerLength;  // local header plus data descriptor
    uint16_t dosTime;
    uint16_t dosDate;
    char name[ZIP_NAME_MAX + 1];  // NUL-terminated
};

// Deflate output gathers in `buffer`; after each call `ready` bytes of it are
// to be handed on (the next call starts the buffer afresh). Start it zeroed.
struct ZipWriter {
    uint8_t buffer[ZIP_WRITER_BUFFER];
    uint32_t ready;
    z_stream stream;
};

// DOS time and date of GPS seconds (years beyond 2107 read as 2107).
void zip_dos_time(uint32_t gpsSeconds, uint16_t* dosTime, uint16_t* dosDate);

// Writes the local header of the entry named in `entry` into `out`, adds its
// length to *offset, keeps it as the entry's header length, and starts a raw
// deflate stream (ending one left open). Returns zlib's result, or
// ZIP_REFUSED for a name without a NUL in 65 bytes, a header that does not fit
// or an offset beyond 32 bits.
int initZipRecord(ZipWriter* zw, ZipRecord* entry, ConvertOut* out, uint32_t* offset, uint32_t gpsSeconds);
// Deflates the next piece; *length becomes the bytes not yet taken and the
// CRC-32 runs on over the bytes taken. `ready` is the whole buffer when it
// filled, else 0; the buffer may fill before any input is taken, so a caller
// feeds the rest again while bytes are taken or `ready` is set. Returns 0,
// ZIP_DEFLATE_FAILED, or ZIP_REFUSED (nothing taken) when the entry would
// reach 4 GiB.
int zipData(ZipWriter* zw, ZipRecord* entry, const uint8_t* data, uint32_t* length);
// Finishes the stream piece by piece: `ready` holds the bytes to hand on;
// returns 0 while more follows, 1 at the end, zlib's negative result on failure.
int flushZip(ZipWriter* zw);
// Takes the sizes from the stream, writes the 16-byte data descriptor into
// `out`, adds it to the header length and ends the stream. Returns 16, or 0
// (stream still ended) when the compressed size reaches 4 GiB or `out` has no room.
uint32_t closeZipRecord(ZipWriter* zw, ZipRecord* entry, ConvertOut* out);
// The central directory of the first `count` entries and the end record.
// Returns the bytes written; 0 (nothing written) when an offset or the
// directory would reach 4 GiB, a name is too long, or `out` has no room.
uint32_t closeArchive(uint16_t count, const ZipRecord* entries, ConvertOut* out);
