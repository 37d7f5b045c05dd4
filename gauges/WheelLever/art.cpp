// WheelLever: the landing-gear lever in its slotted gate, thrown up or down,
// with the wheel-shaped knob. 35 x 113, 8-bit; the backing is plain black.
#include "tools/art/draw.h"
#include "tools/art/modules.h"

namespace art {

namespace {

// The gate plate and its slot; the lever pivots behind the middle of the slot.
constexpr Box plate = {.x = 6, .y = 3, .width = 23, .height = 107};
constexpr Box slot = {.x = 15, .y = 15, .width = 5, .height = 83};
constexpr Point pivot = {.x = 17.5, .y = 56.5};

// Knob centres with the lever thrown up and down, and the wheel's radii.
constexpr Point knob_up = {.x = 17.5, .y = 17.5};
constexpr Point knob_down = {.x = 17.5, .y = 95.5};
constexpr double tyre_radius = 13;
constexpr double rim_radius = 8.5;

// Painted grey steel of the plate.
constexpr Shade plate_steel = {
    .base = rgb8(78, 80, 86), .light = rgb8(132, 135, 142), .dark = rgb8(34, 35, 39)};
// Polished steel of the shaft, the screws and the wheel rim.
constexpr Shade chrome = {
    .base = rgb8(160, 163, 170), .light = rgb8(246, 247, 250), .dark = rgb8(66, 68, 74)};
// Rubber of the tyre.
constexpr Shade rubber = {
    .base = rgb8(62, 62, 67), .light = rgb8(128, 128, 135), .dark = rgb8(26, 26, 29)};
// Inside of the slot: very dark, but not black, which would show the panel through.
constexpr Rgb slot_shadow = rgb8(14, 14, 16);
// Cast shadows: black laid over what is below at part strength.
constexpr Rgb shadow = rgb8(0, 0, 0);

// The plate with bevelled edges, its slot and two screws.
void draw_gate(cairo_t* cr) {
    rounded_box_path(cr, plate, 3);
    set_color(cr, plate_steel.light);
    cairo_fill(cr);
    rounded_box_path(cr, {plate.x + 1, plate.y + 1, plate.width - 1, plate.height - 1}, 3);
    set_color(cr, plate_steel.dark);
    cairo_fill(cr);
    const Box face = {plate.x + 1, plate.y + 1, plate.width - 2, plate.height - 2};
    rounded_box_path(cr, face, 2.5);
    cairo_pattern_t* sheen = cairo_pattern_create_linear(face.x, 0, face.x + face.width, 0);
    add_stop(sheen, 0, mix(plate_steel.base, plate_steel.light, 0.3));
    add_stop(sheen, 1, mix(plate_steel.base, plate_steel.dark, 0.3));
    fill_gradient(cr, sheen);

    // The slot, whose far (lower right) edge catches the light.
    rounded_box_path(cr, {slot.x, slot.y, slot.width + 1, slot.height + 1}, 2.5);
    set_color(cr, plate_steel.light);
    cairo_fill(cr);
    rounded_box_path(cr, slot, 2.5);
    set_color(cr, slot_shadow);
    cairo_fill(cr);

    draw_screw(cr, {17.5, 8.5}, 2.5, chrome);
    draw_screw(cr, {17.5, 104.5}, 2.5, chrome);
}

// The shaft from the pivot to the knob, casting its shadow on the plate.
void draw_shaft(cairo_t* cr, Point knob) {
    cairo_save(cr);
    rounded_box_path(cr, plate, 3);
    cairo_clip(cr);
    cairo_move_to(cr, pivot.x - 1, pivot.y + 1.5);
    cairo_line_to(cr, knob.x - 1.5, knob.y + 2.5);
    cairo_line_to(cr, knob.x + 5.5, knob.y + 2.5);
    cairo_line_to(cr, pivot.x + 4, pivot.y + 1.5);
    cairo_close_path(cr);
    set_color(cr, shadow, 0.45);
    cairo_fill(cr);
    cairo_restore(cr);
    // A collar where the shaft leaves the slot.
    rounded_box_path(cr, {pivot.x - 3.5, pivot.y - 2, 7, 4}, 1.5);
    set_color(cr, plate_steel.dark);
    cairo_fill(cr);
    draw_rod(cr, pivot, knob, 4, 6, chrome);
}

// The knob: a small wheel seen from the side: tyre with tread, rim, hub.
void draw_wheel_knob(cairo_t* cr, Point centre) {
    circle_path(cr, {centre.x + 1.5, centre.y + 2.5}, tyre_radius);
    set_color(cr, shadow, 0.55);
    cairo_fill(cr);

    // Tyre: rubber lit from the top left.
    circle_path(cr, centre, tyre_radius);
    cairo_pattern_t* tyre = cairo_pattern_create_radial(centre.x - 4, centre.y - 5, 1, centre.x,
                                                        centre.y, tyre_radius + 3);
    add_stop(tyre, 0, rubber.light);
    add_stop(tyre, 0.55, rubber.base);
    add_stop(tyre, 1, rubber.dark);
    fill_gradient(cr, tyre);

    // Tread: grooves across the edge of the tyre.
    constexpr int grooves = 18;
    for (int i = 0; i < grooves; ++i) {
        const Point inner = along(centre, i * 360.0 / grooves, tyre_radius - 2.2);
        const Point outer = along(centre, i * 360.0 / grooves, tyre_radius);
        cairo_move_to(cr, inner.x, inner.y);
        cairo_line_to(cr, outer.x, outer.y);
    }
    cairo_set_line_width(cr, 1.1);
    set_color(cr, rubber.dark, 0.85);
    cairo_stroke(cr);
    // Shine on the upper left shoulder of the tyre.
    cairo_arc(cr, centre.x, centre.y, tyre_radius - 1.6, 3.4, 4.5);
    cairo_set_line_width(cr, 1.4);
    set_color(cr, chrome.light, 0.4);
    cairo_stroke(cr);

    // Rim: a polished dish in a shadowed seat, raised edge lit, hollow centre.
    circle_path(cr, centre, rim_radius + 1);
    set_color(cr, shadow, 0.6);
    cairo_fill(cr);
    circle_path(cr, centre, rim_radius);
    fill_lit(cr, centre, rim_radius, chrome);
    circle_path(cr, centre, rim_radius - 2);
    fill_lit(cr, centre, rim_radius,
             {.base = chrome.base, .light = chrome.dark, .dark = chrome.light});

    // Hub: five bolts around a domed cap.
    constexpr int bolts = 5;
    for (int i = 0; i < bolts; ++i) {
        circle_path(cr, along(centre, -90 + i * 360.0 / bolts, 4.3), 0.8);
    }
    set_color(cr, chrome.dark);
    cairo_fill(cr);
    draw_knob(cr, centre, 2.8, 6, chrome);
}

// 0x1000: the backing, one colour only.
void draw_background(cairo_t*) {}

// 0x2000: the lever thrown up.
void draw_lever_up(cairo_t* cr) {
    draw_gate(cr);
    draw_shaft(cr, knob_up);
    draw_wheel_knob(cr, knob_up);
}

// 0x2003: the lever thrown down.
void draw_lever_down(cairo_t* cr) {
    draw_gate(cr);
    draw_shaft(cr, knob_down);
    draw_wheel_knob(cr, knob_down);
}

const ArtBitmap bitmaps[] = {
    {.file = "background.bmp",
     .width = 35,
     .height = 113,
     .depth = Depth::palette8,
     .draw = draw_background},
    {.file = "lever_up.bmp",
     .width = 35,
     .height = 113,
     .depth = Depth::palette8,
     .draw = draw_lever_up},
    {.file = "lever_down.bmp",
     .width = 35,
     .height = 113,
     .depth = Depth::palette8,
     .draw = draw_lever_down},
};

} // namespace

extern const ArtModule WheelLever_art = {.name = "WheelLever", .bitmaps = bitmaps};

} // namespace art
