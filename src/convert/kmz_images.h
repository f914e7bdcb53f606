// PNG images that every KMZ archive carries (drawn by kmz_images.py).
#pragma once

#include <cstdint>

// Heading icon, 46 x 52 pixels: "Arrow.png".
extern const uint8_t Arrow[];
extern const uint32_t ArrowSize;
// Colour legend of the fix types, 149 x 442 pixels: "legend.png".
extern const uint8_t CorvaneKalmanLegend[];
extern const uint32_t CorvaneKalmanLegendSize;
