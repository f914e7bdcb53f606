// KML and KMZ writer: the document head, track lines and tracks, point and
// error-ellipse placemarks with their styles and tables, heading styles, the
// closing text, and the KMZ's document entry, legend and arrow entries.
//
// Document shape by output type (every folder opened is closed):
//   8  head; ellipse placemarks in an "Error Ellipses" folder (record 35)
//   10 head, "Track" folder of line (or gx:Track) placemarks, one per segment
//   11 head, "Track" folder holding the styles and a "Points" folder
//   24 head, "Track" folder, replaced by an "Error Ellipses" folder at the
//      first ellipse
// The KMZ types (10, 11, 24) carry the legend overlay unless single colour.
#pragma once

#include <cstdint>

#include "convert/convert_buffer.h"
#include "convert/convert_out.h"
#include "convert/pos_output.h"
#include "convert/zip_archive.h"

// Colours of the fix-type rows, RGB as written (6 hexadecimal digits).
inline constexpr int KML_COLOURS = 31;
extern const uint32_t KMLColour[KML_COLOURS];
inline constexpr uint32_t KML_DEFAULT_COLOUR = 0x0000FF;  // a fix type without a row
uint32_t get_kml_color(uint8_t fixType, uint8_t subKind);
int getMaxKMLPosType();  // the number of colours, 31

// The KML document head of types 8, 10, 11 and 24.
void kml_document_head(ConvertBuffer* cb, uint8_t outputType, ConvertOut* out);

// Per accepted epoch, before the position state takes the epoch as its last.
// Type 10: a point of the track line (a new segment when the gap, the point
// count, or a fix change asks for one).
void outputKMZLine(ConvertBuffer* cb, const PosEpoch& e, ConvertOut* out);
// Type 11: a point placemark with its table (styles and folder first).
void outputKMZPoint(ConvertBuffer* cb, const PosEpoch& e, ConvertOut* out);
// Types 8 and 24, record 35: an error-ellipse placemark; axes in metres,
// orientation in radians from north.
void outputKMZEllipse(ConvertBuffer* cb, uint8_t outputType, const PosEpoch& e, double semiMajor, double semiMinor,
                      double orientation, ConvertOut* out);
// The name, style and 37-point polygon of an ellipse around a latitude and
// longitude in radians, and the end of its placemark.
void plotErrorEllipse(ConvertOut* out, double secondsOfWeek, double lat, double lon, double semiMajor,
                      double semiMinor, double orientation);
// The 72 heading styles ("mark_<colour>_<n>", n x 5 degrees) of one colour:
// the given colour when `fixed` is non-zero, else that of the given row. A
// caller that turns heading arrows on writes these into its document.
void getKMLHeadingMarker(ConvertOut* out, uint32_t colourOrRow, uint8_t fixed);

// Closing text of the document: the open track segment (type 10) closed with
// the style of the last fix (or the single colour); with closeDocument 1 also
// the open folders and the end of the document.
void closeKMLFile(ConvertOut* out, uint8_t lastFixType, uint8_t lastSubKind, uint32_t itemCount, uint8_t outputType,
                  uint8_t singleColour, uint32_t colour, uint8_t trackMode, uint8_t closeDocument);

// Hands the pending KML text (cb's output, cb->outputLength bytes) to the
// callback, clears *documentEntry, finishes the document entry's deflate
// stream through the callback and hands on its data descriptor, written into
// `scratch`. A failed flush raises status 10, a descriptor the entry cannot
// have status 15.
void closeZipEntry(ConvertBuffer* cb, ConvertOut* scratch, void* user, ZipRecord* entry, ZipWriter* zw,
                   uint8_t* documentEntry, t0x_output_fn output);
// The whole "legend.png" or "Arrow.png" entry (dated GPS second 0), into
// `out`. Returns its length, 0 when it could not be written.
uint32_t createKMZLogo(ZipWriter* zw, ZipRecord* entry, ConvertOut* out);
uint32_t createKMZArrow(ZipWriter* zw, ZipRecord* entry, ConvertOut* out);
