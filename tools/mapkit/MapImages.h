#pragma once

#include "mapkit/MapDescription.h"

#include <cstdint>
#include <vector>

namespace ob::mapkit {

// The RGBA8 pixels of a generated texture (top row first), the same on every machine.
std::vector<uint8_t> TexturePixels(const TextureDesc& texture);
// The colour a material shows from above: its colour times its texture's mean.
Color MaterialTopColour(const MapDescription& map, const MaterialDesc& material);

// Side of the square preview, in pixels.
inline constexpr int PreviewSize = 256;
// A top view (+Z up the picture, +X to the right) of every drawn shape's footprint in its
// material's colour, higher tops over lower ones, on the description's background: a PreviewSize
// square as RGBA8 pixels.
std::vector<uint8_t> PreviewPixels(const MapDescription& map);

} // namespace ob::mapkit
