/*
 * Draws a turned bitmap and predicts which pixels that may touch. draw_needle leaves the turning
 * to cairo's transforms, while needle_bounds repeats it by hand on the four corners. Both must
 * keep the same half-pixel pivot and direction of turn, or the bounds would miss drawn pixels.
 */
#include "host/render/needle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render {

void draw_needle(cairo_t* cr, cairo_surface_t* needle, gauge::PixelPoint position,
                 gauge::PixelPoint pivot_offset, double angle_deg) {
    cairo_save(cr);
    // Cairo applies the last transform first: the pivot's centre moves to the origin, the bitmap
    // turns, then it moves to the dial.
    cairo_translate(cr, position.x + 0.5, position.y + 0.5);
    cairo_rotate(cr, angle_deg * std::numbers::pi / 180.0);
    cairo_translate(cr, -(pivot_offset.x + 0.5), -(pivot_offset.y + 0.5));
    cairo_set_source_surface(cr, needle, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
}

cairo_rectangle_int_t needle_bounds(gauge::PixelPoint size, gauge::PixelPoint position,
                                    gauge::PixelPoint pivot_offset, double angle_deg) {
    // The bitmap's corners about the pivot's centre, turned as draw_needle
    // turns them; bilinear smoothing reaches under a pixel beyond them.
    constexpr double smoothing = 2.0;
    const double turn = angle_deg * std::numbers::pi / 180.0;
    const double cos_turn = std::cos(turn), sin_turn = std::sin(turn);
    const double left = -(pivot_offset.x + 0.5), top = -(pivot_offset.y + 0.5);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const double x : {left, left + size.x}) {
        for (const double y : {top, top + size.y}) {
            const double turned_x = position.x + 0.5 + x * cos_turn - y * sin_turn;
            const double turned_y = position.y + 0.5 + x * sin_turn + y * cos_turn;
            x0 = std::min(x0, turned_x), x1 = std::max(x1, turned_x);
            y0 = std::min(y0, turned_y), y1 = std::max(y1, turned_y);
        }
    }
    // NaN corners lose each min and max comparison, so the starting infinities remain and are
    // caught before the casts to int.
    if (!std::isfinite(x0 + y0 + x1 + y1)) {
        return {}; // cairo draws nothing at such an angle
    }
    // Unturned, with width 10, pivot x 0 and position x 20, the edges 20 and 30 become 18 and 32,
    // a width of 14.
    const int left_px = static_cast<int>(std::floor(x0 - smoothing));
    const int top_px = static_cast<int>(std::floor(y0 - smoothing));
    return {.x = left_px,
            .y = top_px,
            .width = static_cast<int>(std::ceil(x1 + smoothing)) - left_px,
            .height = static_cast<int>(std::ceil(y1 + smoothing)) - top_px};
}

} // namespace render
