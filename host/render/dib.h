// Device-independent bitmaps, the form of every gauge bitmap resource, into
// cairo images. Accepts .bmp files (with the 14-byte "BM" file header, as
// native modules carry them) and packed DIBs (as Windows resources hold
// them): 8-bit palette or 24-bit, uncompressed, bottom-up or top-down.
#pragma once

#include "host/render/surface.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace render {

// What the header says about a bitmap.
struct DibInfo {
    int32_t width;
    int32_t height;        // rows, always positive
    uint16_t bit_count;    // 8 or 24
    bool top_down;         // first row stored is the top one
    uint32_t palette_size; // entries, 8-bit only
    size_t palette_offset; // where the palette starts in the bytes given
    size_t pixel_offset;   // where the rows start in the bytes given
};

// Thrown for bytes that are not a bitmap of the supported kinds.
struct DibError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads and checks the headers, and that every row is present. Throws DibError.
DibInfo read_dib_info(std::span<const uint8_t> bytes);

// The transparency rule of the host: an element whose draw flags carry the
// transparency bit (0x2) does not draw its pure black (0, 0, 0) pixels.
bool black_is_transparent(uint32_t draw_flags);

// The bitmap as an ARGB image. With `transparent_black`, pure black pixels
// become fully transparent; every other pixel is opaque. A palette index past
// the palette's end reads as black, as Windows draws it. Throws DibError.
Surface decode_dib(std::span<const uint8_t> bytes, bool transparent_black);

// Paints `image` with its top-left corner at (x, y), pixel for pixel.
void draw_bitmap(cairo_t* cr, cairo_surface_t* image, int32_t x, int32_t y);

} // namespace render
