// Zip archive writer: raw deflate entries with data descriptors, central
// directory and end record.
#include "convert/zip_archive.h"

#include <cstring>
#include <ctime>

#include "convert/convert_buffer.h"

namespace {

constexpr uint32_t kLocalSig = 0x04034B50;    // "PK" 3 4
constexpr uint32_t kDescSig = 0x08074B50;     // "PK" 7 8
constexpr uint32_t kCentralSig = 0x02014B50;  // "PK" 1 2
constexpr uint32_t kEndSig = 0x06054B50;      // "PK" 5 6
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kFlagDescriptor = 8;  // sizes follow the data
constexpr uint16_t kMethodDeflate = 8;
// 0xFFFFFFFF and 0xFFFF in these fields announce ZIP64 records, which this
// writer does not write: the largest value a field may hold is one less.
constexpr uint64_t kMax32 = 0xFFFFFFFEu;
constexpr uint16_t kMaxEntries = 0xFFFE;

// Bytes of the name before its NUL; ZIP_NAME_MAX + 1 when there is none.
size_t name_length(const ZipRecord& e) { return strnlen(e.name, ZIP_NAME_MAX + 1); }

// The writer's buffer starts afresh once its ready bytes were handed on.
void take_output_room(ZipWriter* zw)
{
    if (zw->ready || zw->stream.avail_out == 0) {
        zw->stream.next_out = zw->buffer;
        zw->stream.avail_out = ZIP_WRITER_BUFFER;
        zw->ready = 0;
    }
}

void put_central_header(ConvertOut* out, const ZipRecord& e, size_t nameLength, uint32_t offset)
{
    out->le32(kCentralSig);
    out->le16(0);  // made by
    out->le16(kVersionNeeded);
    out->le16(kFlagDescriptor);
    out->le16(kMethodDeflate);
    out->le16(e.dosTime);
    out->le16(e.dosDate);
    out->le32(e.crc);
    out->le32(e.compressedSize);
    out->le32(e.uncompressedSize);
    out->le16(static_cast<uint16_t>(nameLength));
    out->zeros(2 + 2 + 2 + 2 + 4);  // extra, comment, disk, internal and external attributes
    out->le32(offset);
    out->bytes(e.name, nameLength);
}

}  // namespace

void zip_dos_time(uint32_t gpsSeconds, uint16_t* dosTime, uint16_t* dosDate)
{
    struct tm t{};
    local_gmtime(gpsSeconds, &t);
    const int year = t.tm_year + 1900 > 2107 ? 2107 : t.tm_year + 1900;
    *dosTime = static_cast<uint16_t>(t.tm_hour * 2048 + t.tm_min * 32 + t.tm_sec / 2);
    *dosDate = static_cast<uint16_t>((year - 1980) * 512 + (t.tm_mon + 1) * 32 + t.tm_mday);
}

int initZipRecord(ZipWriter* zw, ZipRecord* entry, ConvertOut* out, uint32_t* offset, uint32_t gpsSeconds)
{
    const size_t nameLength = name_length(*entry);
    const uint32_t headerLength = static_cast<uint32_t>(ZIP_LOCAL_HEADER + nameLength);
    if (nameLength > ZIP_NAME_MAX || *offset + uint64_t{headerLength} > kMax32) return ZIP_REFUSED;
    zip_dos_time(gpsSeconds, &entry->dosTime, &entry->dosDate);
    const size_t mark = out->length();
    out->le32(kLocalSig);
    out->le16(kVersionNeeded);
    out->le16(kFlagDescriptor);
    out->le16(kMethodDeflate);
    out->le16(entry->dosTime);
    out->le16(entry->dosDate);
    out->zeros(12);  // CRC-32 and sizes: in the data descriptor
    out->le16(static_cast<uint16_t>(nameLength));
    out->le16(0);  // extra
    out->bytes(entry->name, nameLength);
    if (!out->whole_since(mark)) return ZIP_REFUSED;
    *offset += headerLength;
    entry->headerLength = headerLength;
    entry->crc = entry->uncompressedSize = entry->compressedSize = 0;

    deflateEnd(&zw->stream);  // a stream left open (harmless on a zeroed or ended one)
    std::memset(&zw->stream, 0, sizeof zw->stream);
    zw->ready = 0;
    const int r = deflateInit2(&zw->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    zw->stream.next_out = zw->buffer;
    zw->stream.avail_out = ZIP_WRITER_BUFFER;
    return r;
}

int zipData(ZipWriter* zw, ZipRecord* entry, const uint8_t* data, uint32_t* length)
{
    take_output_room(zw);
    if (zw->stream.total_in + uint64_t{*length} > kMax32) return ZIP_REFUSED;
    zw->stream.next_in = const_cast<Bytef*>(data);
    zw->stream.avail_in = *length;
    const int r = deflate(&zw->stream, Z_NO_FLUSH);
    const uint32_t taken = *length - zw->stream.avail_in;
    entry->crc = static_cast<uint32_t>(crc32(entry->crc, data, taken));
    *length = zw->stream.avail_in;
    zw->stream.next_in = nullptr;
    zw->ready = zw->stream.avail_out == 0 ? ZIP_WRITER_BUFFER : 0;
    return r == Z_OK || r == Z_BUF_ERROR ? 0 : ZIP_DEFLATE_FAILED;
}

int flushZip(ZipWriter* zw)
{
    take_output_room(zw);
    const int r = deflate(&zw->stream, Z_FINISH);
    // Everything in the buffer goes on now, with what zipData left there.
    zw->ready = ZIP_WRITER_BUFFER - zw->stream.avail_out;
    if (r == Z_OK || r == Z_BUF_ERROR) return Z_OK;  // more follows once the buffer is handed on
    return r;
}

uint32_t closeZipRecord(ZipWriter* zw, ZipRecord* entry, ConvertOut* out)
{
    const uint64_t compressed = zw->stream.total_out, uncompressed = zw->stream.total_in;
    deflateEnd(&zw->stream);
    if (compressed > kMax32 || uncompressed > kMax32 || out->room() < ZIP_DESCRIPTOR ||
        entry->headerLength + uint64_t{ZIP_DESCRIPTOR} > kMax32)
        return 0;
    entry->compressedSize = static_cast<uint32_t>(compressed);
    entry->uncompressedSize = static_cast<uint32_t>(uncompressed);
    out->le32(kDescSig);
    out->le32(entry->crc);
    out->le32(entry->compressedSize);
    out->le32(entry->uncompressedSize);
    entry->headerLength += ZIP_DESCRIPTOR;
    return ZIP_DESCRIPTOR;
}

uint32_t closeArchive(uint16_t count, const ZipRecord* entries, ConvertOut* out)
{
    if (count > kMaxEntries || (count && !entries)) return 0;
    // Offsets and sizes first: the directory is written whole or not at all.
    uint64_t offset = 0, directory = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t nameLength = name_length(entries[i]);
        if (nameLength > ZIP_NAME_MAX || offset > kMax32) return 0;
        offset += uint64_t{entries[i].headerLength} + entries[i].compressedSize;
        directory += ZIP_CENTRAL_HEADER + nameLength;
    }
    if (offset > kMax32 || directory > kMax32 || directory + ZIP_END_RECORD > out->room()) return 0;
    const size_t mark = out->length();
    uint32_t at = 0;
    for (uint16_t i = 0; i < count; ++i) {
        put_central_header(out, entries[i], name_length(entries[i]), at);
        at += entries[i].headerLength + entries[i].compressedSize;
    }
    out->le32(kEndSig);
    out->le16(0);  // this disk
    out->le16(0);  // disk of the directory
    out->le16(count);
    out->le16(count);
    out->le32(static_cast<uint32_t>(directory));
    out->le32(static_cast<uint32_t>(offset));
    out->le16(0);  // comment
    return static_cast<uint32_t>(out->length() - mark);
}
