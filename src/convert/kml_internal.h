// Pieces the KML writer's files share; not an interface.
#pragma once

#include <cstdint>

#include "convert/convert_out.h"
#include "convert/pos_output.h"

// Icon of the point styles (and of the hidden icon of a track's end): a
// shaded dot of the online map service, tinted by the style's colour.
#define KML_POINT_ICON "http://maps.google.com/mapfiles/kml/shapes/shaded_dot.png"

// The style colour: the single colour, or that of the fix; 24 bits.
uint32_t kml_style_colour(uint8_t singleColour, uint32_t colour, uint8_t fixType, uint8_t subKind);
// "YYYY-MM-DDThh:mm:ss.ssZ" (the time is UTC).
void kml_time(ConvertOut* out, const PosTime& t);
