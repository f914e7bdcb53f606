// KML and KMZ writer. Not built yet: every entry point writes nothing until
// the writer replaces this file.
#include "convert/kml.h"

void closeKMLFile(ConvertOut*, uint8_t, uint8_t, uint16_t, uint8_t, uint8_t, uint32_t, uint8_t, uint8_t) {}
void closeZipEntry(ConvertBuffer*, ConvertOut*, void*, ZipRecord*, ZipWriter*, uint8_t* documentEntry, t0x_output_fn)
{
    if (documentEntry) *documentEntry = 0;
}
void createKMZLogo(ZipWriter*, ZipRecord*, ConvertOut*) {}
void createKMZArrow(ZipWriter*, ZipRecord*, ConvertOut*) {}
