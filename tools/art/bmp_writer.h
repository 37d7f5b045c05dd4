// Gauge art into Windows bitmap files: 8-bit palette or 24-bit, bottom-up,
// uncompressed, as the module resources carry them.
#pragma once

#include <cairo.h>
#include <cstdint>
#include <vector>

namespace art {

enum class Depth {
    palette8, // 256-entry palette, black at index 0
    rgb24,
};

// An image reduced to at most 256 colours. Pure black is index 0 and is the
// only pixel that maps to it: the host draws black as transparent, so
// no other colour may become black.
struct IndexedImage {
    int width;
    int height;
    std::vector<uint32_t> palette; // 0x00RRGGBB, palette[0] == 0
    std::vector<uint8_t> indexes;  // row by row, top row first
};

// Reduces an opaque image: exactly when it has at most 255 colours besides
// black (flat art keeps every colour), else by median cut to 255 colours and
// nearest-colour mapping. Deterministic.
IndexedImage quantize(cairo_surface_t* image);

// The image as .bmp file bytes of the given depth. The image must be opaque
// (art is drawn on black).
std::vector<uint8_t> encode_bmp(cairo_surface_t* image, Depth depth);

} // namespace art
