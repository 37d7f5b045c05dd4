/*
 * Unpacks a colour word's three low bytes, lowest first, into fractions of 255 and makes them a
 * cairo context's source colour.
 */
#include "host/render/color.h"

namespace render {

Rgb rgb_from_color_word(uint32_t color_word) {
    return {.red = (color_word & 0xFF) / 255.0,
            .green = ((color_word >> 8) & 0xFF) / 255.0,
            .blue = ((color_word >> 16) & 0xFF) / 255.0};
}

void set_source_color_word(cairo_t* cr, uint32_t color_word) {
    const Rgb rgb = rgb_from_color_word(color_word);
    cairo_set_source_rgb(cr, rgb.red, rgb.green, rgb.blue);
}

} // namespace render
