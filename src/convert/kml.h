// KML and KMZ writer entry points used when a conversion is closed.
#pragma once

#include <cstdint>

#include "convert/convert_out.h"
#include "convert/convert_buffer.h"
#include "convert/zip_archive.h"

// Closing text of the document: the open segment closed with the style of the
// last fix (or the single colour), "</Folder>" for types 11 and 24, and the
// end of the document when closeDocument is 1.
void closeKMLFile(ConvertOut* out, uint8_t lastFixType, uint8_t lastSubKind, uint16_t itemCount, uint8_t outputType,
                  uint8_t singleColour, uint32_t colour, uint8_t trackMode, uint8_t closeDocument);
// Hands the pending KML text (cb's output) to the callback, clears
// *documentEntry, finishes the document entry's deflate stream through the
// callback and hands on its data descriptor, written into `scratch`.
void closeZipEntry(ConvertBuffer* cb, ConvertOut* scratch, void* user, ZipRecord* entry, ZipWriter* zw,
                   uint8_t* documentEntry, t0x_output_fn output);
// The whole "legend.png" or "Arrow.png" entry, into `out`.
void createKMZLogo(ZipWriter* zw, ZipRecord* entry, ConvertOut* out);
void createKMZArrow(ZipWriter* zw, ZipRecord* entry, ConvertOut* out);
