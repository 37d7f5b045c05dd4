// Pixel probes on cairo images for the render tests.
#pragma once

#include <cairo.h>
#include <cstdint>

namespace render_test {

// One pixel as ARGB (premultiplied, as cairo stores it).
inline uint32_t pixel(cairo_surface_t* image, int x, int y) {
    cairo_surface_flush(image);
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    return reinterpret_cast<const uint32_t*>(row)[x];
}

// One channel of an ARGB pixel: shift 16 red, 8 green, 0 blue.
constexpr uint8_t channel(uint32_t argb, int shift) {
    return static_cast<uint8_t>(argb >> shift & 0xFF);
}

// Opaque ARGB from channels.
constexpr uint32_t opaque(uint8_t red, uint8_t green, uint8_t blue) {
    return 0xFF000000u | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

} // namespace render_test
