// Zip archive writer. Not built yet: entries take their data and write
// nothing, and every stream ends at once, until the writer replaces this file.
#include "convert/zip_archive.h"

int initZipRecord(ZipWriter* zw, ZipRecord*, ConvertOut*, uint32_t*, uint32_t)
{
    zw->ready = 0;
    return Z_OK;
}
int zipData(ZipWriter* zw, ZipRecord*, const uint8_t*, uint32_t* length)
{
    zw->ready = 0;
    *length = 0;
    return 0;
}
int flushZip(ZipWriter* zw)
{
    zw->ready = 0;
    return 1;
}
void closeZipRecord(ZipWriter*, ZipRecord*, ConvertOut*) {}
void closeArchive(uint16_t, const ZipRecord*, ConvertOut*) {}
