// wren_br: the brake temperature dial, 0 to 5 hundreds of degrees Celsius
// clockwise from the lower left over the top to the lower right, red from 4
// to 5, on a square instrument plate, and the orange needle. The scale
// follows the needle's calibration; the needle turns on its hub at (4, 2).
// 8-bit; the dial is drawn opaque, the needle's pure black shows the dial.
#include "tools/art/draw.h"
#include "tools/art/modules.h"

#include <numbers>

namespace art {

namespace {

// The needle's pivot on the dial and its calibration, at pixel centres as
// the host lays the needle: the needle's pixel (4, 2) on the dial's (38, 38).
constexpr Point pivot = {.x = 38.5, .y = 38.5};
constexpr ScaleNode calibration[] = {
    {.value = 0, .dial_point = {17.5, 50.5}},   {.value = 100, .dial_point = {17.5, 32.5}},
    {.value = 200, .dial_point = {29.5, 20.5}}, {.value = 300, .dial_point = {47.5, 20.5}},
    {.value = 400, .dial_point = {58.5, 32.5}}, {.value = 500, .dial_point = {58.5, 50.5}},
};

// The needle reaches 18.5 pixels from the pivot; the graduations start there.
constexpr double face_radius = 35;
constexpr double bezel_radius = 38;
constexpr double scale_radius = 26;
constexpr Ticks ticks[] = {
    {.first = 0, .last = 500, .step = 100, .inner_radius = 19.5, .width = 1.6},
    {.first = 50, .last = 450, .step = 100, .inner_radius = 22.5, .width = 1},
};
constexpr Figure figures[] = {
    {.value = 0, .text = "0"},   {.value = 100, .text = "1"}, {.value = 200, .text = "2"},
    {.value = 300, .text = "3"}, {.value = 400, .text = "4"}, {.value = 500, .text = "5"},
};

// The warning band, over the graduations' outer end from 400 to 500.
constexpr double warning_from = 400, warning_to = 500;
constexpr double warning_inner = 23.5, warning_outer = 26.5;

// Black enamel of the face, white paint of the scale, signal red and orange.
constexpr Rgb face = rgb8(24, 25, 28);
constexpr Rgb paint = rgb8(232, 232, 226);
constexpr Rgb warning_red = rgb8(214, 30, 24);
constexpr Shade needle_orange = {
    .base = rgb8(240, 120, 20), .light = rgb8(255, 190, 110), .dark = rgb8(150, 62, 8)};
// Dark steel of the bezel and the hub.
constexpr Shade bezel_steel = {
    .base = rgb8(70, 72, 78), .light = rgb8(150, 153, 160), .dark = rgb8(26, 27, 30)};

constexpr double deg_to_rad = std::numbers::pi / 180.0;

Scale brake_scale() {
    return {.pivot = pivot,
            .nodes = calibration,
            .outer_radius = scale_radius,
            .ticks = ticks,
            .figures = figures,
            .figure_radius = 31,
            .figure_size = 7.5,
            .color = paint};
}

// 0x1000: the instrument plate, bezel, face, the red band, the scale and the
// legend in the open lower part of the dial, between 500 and 0. The dial is
// drawn without transparency, so the plate's enamel fills it to the corners.
void draw_dial(cairo_t* cr) {
    set_color(cr, plate_enamel.base);
    cairo_paint(cr);
    draw_plate(cr, {0.5, 0.5, 76, 82}, 2, plate_enamel);
    draw_bezel(cr, pivot, face_radius, bezel_radius, bezel_steel);
    draw_dial_face(cr, pivot, face_radius, face);
    const Scale scale = brake_scale();
    cairo_save(cr);
    cairo_set_line_width(cr, warning_outer - warning_inner);
    cairo_arc(cr, pivot.x, pivot.y, (warning_inner + warning_outer) / 2,
              scale_angle_deg(scale, warning_from) * deg_to_rad,
              scale_angle_deg(scale, warning_to) * deg_to_rad);
    set_color(cr, warning_red);
    cairo_stroke(cr);
    cairo_restore(cr);
    draw_scale(cr, scale);
    draw_label(cr, "BRAKE", {pivot.x, 53}, 7, true, paint);
    draw_label(cr, "\u00B0C x100", {pivot.x, 62}, 6, false, paint);
    // A plate under the dial with the gauge's name.
    rounded_box_path(cr, {22, 74, 33, 9}, 2);
    fill_lit(cr, {38.5, 78.5}, 16, bezel_steel);
    draw_label(cr, "BRK TEMP", {pivot.x, 78.5}, 5.5, true, paint);
}

// 0x2000: the needle along +x from its hub at pixel (4, 2), tapering to a
// point at the right end.
void draw_needle(cairo_t* cr) {
    const Point hub = {.x = 4.5, .y = 2.5};
    cairo_move_to(cr, hub.x, hub.y - 1.6);
    cairo_line_to(cr, 22.8, hub.y - 0.35);
    cairo_line_to(cr, 22.8, hub.y + 0.35);
    cairo_line_to(cr, hub.x, hub.y + 1.6);
    cairo_close_path(cr);
    set_color(cr, needle_orange.base);
    cairo_fill(cr);
    cairo_move_to(cr, hub.x, hub.y - 1.2);
    cairo_line_to(cr, 22, hub.y - 0.2);
    cairo_set_line_width(cr, 0.6);
    set_color(cr, needle_orange.light);
    cairo_stroke(cr);
    circle_path(cr, hub, 2.5);
    fill_lit(cr, hub, 2.5, bezel_steel);
}

const ArtBitmap bitmaps[] = {
    {.file = "dial.bmp", .width = 77, .height = 83, .depth = Depth::palette8, .draw = draw_dial},
    {.file = "needle.bmp", .width = 23, .height = 5, .depth = Depth::palette8, .draw = draw_needle},
};

} // namespace

extern const ArtModule wren_br_art = {.name = "wren_br", .bitmaps = bitmaps};

} // namespace art
