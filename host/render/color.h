// Windows colour words (0x00BBGGRR), as gauge records give them, in cairo
// terms.
#pragma once

#include <cairo.h>
#include <cstdint>

namespace render {

// A colour with channels from 0 to 1.
struct Rgb {
    double red;
    double green;
    double blue;
};

// 0x00BBGGRR to channels; the top byte is ignored.
// 0x000000FF is red {1, 0, 0}, 0x0000FFFF yellow {1, 1, 0}, 0x00007DFF orange {1, 0.49, 0}.
Rgb rgb_from_color_word(uint32_t color_word);

// Makes the colour word the opaque source of `cr`.
void set_source_color_word(cairo_t* cr, uint32_t color_word);

} // namespace render
