// Needles: a needle bitmap turned about its pivot and placed on the dial.
//
// Angles are screen angles in degrees, as the host core aims a needle from
// its pivot towards a dial point: atan2(dy, dx) with x to the right and y
// down. The needle bitmap points along +x at angle 0; 90 points down, -90
// (or 270) up, 180 left: positive angles turn clockwise on screen.
#pragma once

#include "framework/records.h"

#include <cairo.h>

namespace render {

// Draws `needle` turned by `angle_deg` so that its pixel `pivot_offset` lands
// on the dial pixel `position` (pixel centres meet), smoothly resampled.
// At angle 0 the bitmap lands pixel for pixel.
void draw_needle(cairo_t* cr, cairo_surface_t* needle, gauge::PixelPoint position,
                 gauge::PixelPoint pivot_offset, double angle_deg);

// The pixels draw_needle may touch for a needle bitmap of `size`: the turned
// bitmap's bounding box, widened for the smoothing and rounded out.
cairo_rectangle_int_t needle_bounds(gauge::PixelPoint size, gauge::PixelPoint position,
                                    gauge::PixelPoint pivot_offset, double angle_deg);

} // namespace render
