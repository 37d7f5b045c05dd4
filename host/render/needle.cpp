#include "host/render/needle.h"

#include <numbers>

namespace render {

void draw_needle(cairo_t* cr, cairo_surface_t* needle, gauge::PixelPoint position,
                 gauge::PixelPoint pivot_offset, double angle_deg) {
    cairo_save(cr);
    cairo_translate(cr, position.x + 0.5, position.y + 0.5);
    cairo_rotate(cr, angle_deg * std::numbers::pi / 180.0);
    cairo_translate(cr, -(pivot_offset.x + 0.5), -(pivot_offset.y + 0.5));
    cairo_set_source_surface(cr, needle, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace render
