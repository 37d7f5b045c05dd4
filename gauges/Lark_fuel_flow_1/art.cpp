// Lark_fuel_flow_1: the fuel flow dial, 109 x 109, 8-bit: a dark grey face
// with white graduations from 0 to 2600 pounds per hour, figures in tens
// (0 to 250), the legend FUEL FLOW and the unit PPH X10; the host paints the
// readout at (37, 70). The needle, 48 x 20, 8-bit: a white pointer with a
// dark hub centred on (10, 10), on black.
#include "tools/art/draw.h"
#include "tools/art/modules.h"

namespace art {

namespace {

// The needle's pivot and the calibration's dial points (pixel centres, as
// the host aims the needle).
constexpr Point pivot = {.x = 54.5, .y = 54.5};
constexpr ScaleNode nodes[] = {
    {.value = 0, .dial_point = {15.5, 70.5}},    {.value = 500, .dial_point = {15.5, 39.5}},
    {.value = 1000, .dial_point = {35.5, 17.5}}, {.value = 1500, .dial_point = {61.5, 14.5}},
    {.value = 2000, .dial_point = {86.5, 28.5}}, {.value = 2500, .dial_point = {95.5, 54.5}},
    {.value = 2600, .dial_point = {93.5, 67.5}},
};

// Dark grey face in a thin steel bezel, on a square plate of matte enamel.
constexpr Rgb face = rgb8(46, 47, 51);
constexpr Shade steel = {
    .base = rgb8(110, 113, 120), .light = rgb8(210, 212, 218), .dark = rgb8(40, 42, 47)};
// A dark hub, never black (black is the needle picture's transparent ground).
constexpr Shade hub = {
    .base = rgb8(40, 41, 45), .light = rgb8(96, 98, 104), .dark = rgb8(16, 16, 18)};
constexpr Rgb paint = rgb8(240, 240, 236);

// Marks every 100, longer every 500; the top of the range (2600) too.
constexpr Ticks ticks[] = {
    {.first = 0, .last = 2600, .step = 100, .inner_radius = 37, .width = 1},
    {.first = 0, .last = 2500, .step = 500, .inner_radius = 33, .width = 2},
};
constexpr Figure figures[] = {
    {.value = 0, .text = "0"},      {.value = 500, .text = "50"},   {.value = 1000, .text = "100"},
    {.value = 1500, .text = "150"}, {.value = 2000, .text = "200"}, {.value = 2500, .text = "250"},
};
constexpr Scale scale = {
    .pivot = pivot,
    .nodes = nodes,
    .outer_radius = 41,
    .ticks = ticks,
    .figures = figures,
    .figure_radius = 47.5,
    .figure_size = 6.5,
    .color = paint,
};

// 100: the dial.
void draw_dial(cairo_t* cr) {
    draw_plate(cr, {0.5, 0.5, 108, 108}, 6, plate_enamel);
    draw_bezel(cr, pivot, 52, 54.5, steel);
    draw_dial_face(cr, pivot, 52, face);
    draw_scale(cr, scale);
    draw_label(cr, "FUEL FLOW", {pivot.x, 38}, 6, true, paint);
    // The unit under the readout window.
    draw_label(cr, "PPH X10", {pivot.x, 102.5}, 5, false, paint);
}

// 200: the needle, pointing right, its hub centred on pixel (10, 10).
void draw_needle(cairo_t* cr) {
    draw_needle_picture(cr, {10.5, 10.5}, 2, 47, 3, paint, 5, hub);
}

const ArtBitmap bitmaps[] = {
    {.file = "dial.bmp", .width = 109, .height = 109, .depth = Depth::palette8, .draw = draw_dial},
    {.file = "needle.bmp",
     .width = 48,
     .height = 20,
     .depth = Depth::palette8,
     .draw = draw_needle},
};

} // namespace

extern const ArtModule Lark_fuel_flow_1_art = {.name = "Lark_fuel_flow_1", .bitmaps = bitmaps};

} // namespace art
