// Pelk_Kite.flaps: the flap position dial, 250 x 300, 8-bit: a round dial in
// a plate, its scale UP, 10, 20, 30, DN over the right half, and a placard
// above it with the take-off and landing settings. The needle, 135 x 16,
// 24-bit: white, pointing right, its hub at (33, 7).
#include "tools/art/draw.h"
#include "tools/art/modules.h"

namespace art {

namespace {

// The needle's pivot on the dial, and the calibration's dial points (pixel
// centres, as the host aims the needle).
constexpr Point pivot = {.x = 125.5, .y = 172.5};
constexpr ScaleNode nodes[] = {
    {.value = 0, .dial_point = {124.5, 67.5}},
    {.value = 20, .dial_point = {229.5, 172.5}},
    {.value = 40, .dial_point = {124.5, 276.5}},
};

constexpr double dial_radius = 118;
constexpr double bezel_radius = 122;

// Matte dark grey enamel of the plate, the face a shade darker.
constexpr Shade enamel = {
    .base = rgb8(50, 52, 56), .light = rgb8(92, 95, 101), .dark = rgb8(22, 23, 26)};
constexpr Rgb face = rgb8(24, 25, 28);
// Bezel steel and the screws.
constexpr Shade steel = {
    .base = rgb8(120, 123, 130), .light = rgb8(220, 222, 228), .dark = rgb8(44, 46, 52)};
// White paint of the marks; the placard's amber for the take-off setting.
constexpr Rgb paint = rgb8(236, 236, 230);
constexpr Rgb amber = rgb8(240, 176, 40);
constexpr Rgb placard_ground = rgb8(34, 35, 38);

// Marks every 5 degrees, longer every 10.
constexpr Ticks ticks[] = {
    {.first = 0, .last = 40, .step = 5, .inner_radius = 94, .width = 2},
    {.first = 0, .last = 40, .step = 10, .inner_radius = 84, .width = 4},
};
constexpr Figure figures[] = {
    {.value = 0, .text = "UP"},  {.value = 10, .text = "10"}, {.value = 20, .text = "20"},
    {.value = 30, .text = "30"}, {.value = 40, .text = "DN"},
};
constexpr Scale scale = {
    .pivot = pivot,
    .nodes = nodes,
    .outer_radius = 106,
    .ticks = ticks,
    .figures = figures,
    .figure_radius = 68,
    .figure_size = 17,
    .color = paint,
};

// The take-off setting of the placard, marked on the scale too.
constexpr double take_off_degrees = 14;

// The plate behind the dial and placard, with a screw in each corner.
void draw_flaps_plate(cairo_t* cr) {
    draw_plate(cr, {0.5, 0.5, 249, 299}, 10, enamel);
    for (const Point& screw : {Point{12, 12}, Point{238, 12}, Point{12, 288}, Point{238, 288}}) {
        draw_screw(cr, screw, 5, steel);
    }
}

// The placard: the two settings a pilot needs on one line each.
void draw_placard(cairo_t* cr) {
    rounded_box_path(cr, {28, 8, 194, 40}, 4);
    set_color(cr, placard_ground);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    set_color(cr, paint);
    cairo_stroke(cr);
    draw_label(cr, "TAKE-OFF  14\xC2\xB0", {125, 20}, 12, true, amber);
    draw_label(cr, "LANDING  DN", {125, 37}, 12, true, paint);
}

// The take-off setting on the scale: an amber wedge just inside the marks.
void draw_take_off_mark(cairo_t* cr) {
    const double angle = scale_angle_deg(scale, take_off_degrees);
    const Point tip = along(pivot, angle, 92);
    const Point left = along(pivot, angle - 3.5, 80);
    const Point right = along(pivot, angle + 3.5, 80);
    cairo_move_to(cr, tip.x, tip.y);
    cairo_line_to(cr, left.x, left.y);
    cairo_line_to(cr, right.x, right.y);
    cairo_close_path(cr);
    set_color(cr, amber);
    cairo_fill(cr);
}

// 0x1000: the dial.
void draw_dial(cairo_t* cr) {
    draw_flaps_plate(cr);
    draw_placard(cr);
    draw_bezel(cr, pivot, dial_radius, bezel_radius, steel);
    draw_dial_face(cr, pivot, dial_radius, face);
    draw_scale(cr, scale);
    draw_take_off_mark(cr);
    draw_label(cr, "FLAPS", {pivot.x - 52, pivot.y - 12}, 18, true, paint);
    draw_label(cr, "DEG", {pivot.x - 52, pivot.y + 12}, 12, false, paint);
}

// 0x2000: the needle, pointing right, its hub on pixel (33, 7).
void draw_needle(cairo_t* cr) {
    draw_needle_picture(cr, {33.5, 7.5}, 4, 134, 7, paint, 7, steel);
}

const ArtBitmap bitmaps[] = {
    {.file = "dial.bmp", .width = 250, .height = 300, .depth = Depth::palette8, .draw = draw_dial},
    {.file = "needle.bmp", .width = 135, .height = 16, .depth = Depth::rgb24, .draw = draw_needle},
};

} // namespace

extern const ArtModule Pelk_Kite_flaps_art = {.name = "Pelk_Kite.flaps", .bitmaps = bitmaps};

} // namespace art
