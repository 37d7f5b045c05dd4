// corvane_adf: the ADF receiver's control head. A dark face with the display
// window that holds the host's two readouts, small marks at the digit
// buttons, the MEM button, the mode selector, the TEST button and the
// concentric tuning knob; and the knob with its inner part pulled out, laid
// over the face's knob by the host. 8-bit; pure black shows the panel.
#include "tools/art/draw.h"
#include "tools/art/modules.h"

#include <cmath>
#include <numbers>

namespace art {

namespace {

// The face plate, its corners rounded off onto the panel.
constexpr Box plate = {.x = 0.5, .y = 0.5, .width = 153, .height = 162};
// The display glass: just holds the readout boxes the host paints at (6, 16)
// and (6, 48), 115 x 25 each, with room under the lower one for its marks.
constexpr Box glass = {.x = 5, .y = 15, .width = 116, .height = 62};
constexpr double glass_lip = 2;

constexpr Point mem_centre = {.x = 132, .y = 40}; // its click area is 120, 30, 20 x 20
constexpr Point selector_centre = {.x = 30, .y = 128};
constexpr Point test_centre = {.x = 72, .y = 126};
// The tuning knob, centred in its three click areas (x 90-150, y 90-140);
// the inner knob is the centre area, which pulls it.
constexpr Point knob_centre = {.x = 120, .y = 114};
constexpr double outer_knob_radius = 23;
constexpr double inner_knob_radius = 11.5;
// Where the host lays the pulled-knob picture on the face.
constexpr Point pulled_origin = {.x = 90, .y = 90};

// Matte dark grey enamel of the face.
constexpr Shade enamel = {
    .base = rgb8(50, 52, 56), .light = rgb8(92, 95, 101), .dark = rgb8(22, 23, 26)};
// Black anodised aluminium of the knobs, never quite black.
constexpr Shade anodised = {
    .base = rgb8(44, 45, 49), .light = rgb8(128, 130, 136), .dark = rgb8(12, 12, 14)};
// Light grey plastic of the push buttons.
constexpr Shade button_plastic = {
    .base = rgb8(150, 152, 156), .light = rgb8(226, 228, 232), .dark = rgb8(70, 72, 76)};
// Bright steel of the screws and the knob shaft.
constexpr Shade steel = {
    .base = rgb8(150, 153, 160), .light = rgb8(240, 241, 244), .dark = rgb8(60, 62, 68)};
// White panel paint of the legends; the glass, and the marks printed on it.
constexpr Rgb paint = rgb8(226, 226, 220);
constexpr Rgb glass_tint = rgb8(10, 10, 12);
constexpr Rgb glass_print = rgb8(128, 130, 136);
constexpr Rgb shadow = rgb8(0, 0, 0);

// A digit button's mark: a small triangle, pointing the way the button steps.
struct DigitMark {
    Point centre;
    bool up;
};

// Centred on the buttons' columns (x 10, 25, 45, 65, 105, 18 wide) outside
// the readout boxes, which the host paints over: the active up buttons in
// the gap between the readouts, the standby up buttons under the standby
// readout, the standby down buttons below the window. The active down
// buttons lie under the standby readout (their last rows belong to the
// standby up buttons, listed after them) and go unmarked.
constexpr DigitMark digit_marks[] = {
    // Active hundreds, tens and units up.
    {.centre = {34, 44}, .up = true},
    {.centre = {54, 44}, .up = true},
    {.centre = {74, 44}, .up = true},
    // Standby thousands, hundreds, tens, units and tenths up.
    {.centre = {19, 74.5}, .up = true},
    {.centre = {34, 74.5}, .up = true},
    {.centre = {54, 74.5}, .up = true},
    {.centre = {74, 74.5}, .up = true},
    {.centre = {114, 74.5}, .up = true},
    // The same, down.
    {.centre = {19, 84}, .up = false},
    {.centre = {34, 84}, .up = false},
    {.centre = {54, 84}, .up = false},
    {.centre = {74, 84}, .up = false},
    {.centre = {114, 84}, .up = false},
};

// A legend of the mode selector and the screen angle of its detent.
struct SelectorPosition {
    const char* legend;
    double angle_deg;
};

constexpr SelectorPosition selector_positions[] = {
    {.legend = "OFF", .angle_deg = -160},
    {.legend = "ON", .angle_deg = -120},
    {.legend = "SD OFF", .angle_deg = -58},
    {.legend = "STD", .angle_deg = -15},
};
constexpr int selector_setting = 1; // the pointer rests on ON

// Screws at the corners, clear of the window and the knob.
constexpr Point screws[] = {{7, 7}, {147, 7}, {7, 156}, {147, 156}};

// A mark 5 wide and 3 high, grey on the glass, painted white on the plate.
void draw_digit_mark(cairo_t* cr, const DigitMark& mark) {
    constexpr double half = 2.5;
    constexpr double rise = 1.6;
    const double tip = mark.up ? -rise : rise;
    cairo_move_to(cr, mark.centre.x, mark.centre.y + tip);
    cairo_line_to(cr, mark.centre.x + half, mark.centre.y - tip);
    cairo_line_to(cr, mark.centre.x - half, mark.centre.y - tip);
    cairo_close_path(cr);
    set_color(cr, mark.centre.y < glass.y + glass.height ? glass_print : paint);
    cairo_fill(cr);
}

// A round push button in a recess, its convex cap lit from the top left.
void draw_push_button(cairo_t* cr, Point centre, double radius) {
    draw_bezel(cr, centre, radius, radius + 1.5,
               {.base = enamel.dark, .light = enamel.dark, .dark = enamel.light});
    circle_path(cr, {centre.x + 0.6, centre.y + 0.8}, radius);
    set_color(cr, shadow, 0.6);
    cairo_fill(cr);
    circle_path(cr, centre, radius - 0.5);
    cairo_pattern_t* cap =
        cairo_pattern_create_radial(centre.x - radius * 0.35, centre.y - radius * 0.4, radius * 0.1,
                                    centre.x, centre.y, radius);
    add_stop(cap, 0, button_plastic.light);
    add_stop(cap, 0.6, button_plastic.base);
    add_stop(cap, 1, button_plastic.dark);
    fill_gradient(cr, cap);
}

// The selector: a small knurled knob with a white pointer, ticks and legends.
void draw_selector(cairo_t* cr) {
    constexpr double knob_radius = 9;
    cairo_set_line_width(cr, 1);
    set_color(cr, paint);
    for (const SelectorPosition& position : selector_positions) {
        const Point inner = along(selector_centre, position.angle_deg, knob_radius + 2);
        const Point outer = along(selector_centre, position.angle_deg, knob_radius + 4.5);
        cairo_move_to(cr, inner.x, inner.y);
        cairo_line_to(cr, outer.x, outer.y);
        cairo_stroke(cr);
        draw_label(cr, position.legend, along(selector_centre, position.angle_deg, 22), 7, true,
                   paint);
    }
    draw_knob(cr, selector_centre, knob_radius, 16, anodised);
    const double pointer = selector_positions[selector_setting].angle_deg;
    const Point from = along(selector_centre, pointer, 1.5);
    const Point to = along(selector_centre, pointer, knob_radius - 1);
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    set_color(cr, paint);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// A cylinder seen a little from above: its side `height` pixels deep below a
// top face of `radius`, ridged when `ridges` is not 0, shaded like a turned
// part. Knurled ones get the kit's knob as their top face; smooth ones are
// shafts whose top is hidden.
void draw_cylinder(cairo_t* cr, Point centre, double radius, double height, int ridges,
                   const Shade& body) {
    constexpr double degrees = std::numbers::pi / 180;
    // The side: the top circle swept down by the height.
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y + height, radius, 0, 180 * degrees);
    cairo_arc(cr, centre.x, centre.y, radius, 180 * degrees, 360 * degrees);
    cairo_close_path(cr);
    cairo_pattern_t* side = cairo_pattern_create_linear(centre.x - radius, 0, centre.x + radius, 0);
    add_stop(side, 0, body.dark);
    add_stop(side, 0.3, body.light);
    add_stop(side, 0.55, body.base);
    add_stop(side, 1, body.dark);
    fill_gradient(cr, side);
    if (ridges == 0) {
        return;
    }
    // Ridges down the side, crowding towards its edges.
    cairo_set_line_width(cr, 0.7);
    set_color(cr, body.dark, 0.8);
    for (int i = 1; i < ridges / 2; ++i) {
        const double angle = 180.0 * i / (ridges / 2) * degrees;
        const double x = centre.x + radius * std::cos(angle);
        const double y = centre.y + radius * std::sin(angle);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y + height);
    }
    cairo_stroke(cr);
    draw_knob(cr, centre, radius, ridges, body);
}

// The concentric tuning knob on the face, the inner knob pushed in or
// pulled out: raised on the steel collar of its shaft, its shadow longer.
void draw_tuning_knob(cairo_t* cr, bool pulled) {
    circle_path(cr, {knob_centre.x + 2, knob_centre.y + 5}, outer_knob_radius + 1);
    set_color(cr, shadow, 0.5);
    cairo_fill(cr);
    draw_cylinder(cr, knob_centre, outer_knob_radius, 4, 48, anodised);

    constexpr double knurl_depth = 3;
    const double lift = pulled ? 5 : 0;
    const Point inner = {knob_centre.x, knob_centre.y - 1 - lift};
    circle_path(cr, {inner.x + 1 + lift * 0.5, inner.y + 3 + lift * 1.2}, inner_knob_radius);
    set_color(cr, shadow, 0.55);
    cairo_fill(cr);
    if (pulled) {
        draw_cylinder(cr, {inner.x, inner.y + knurl_depth}, inner_knob_radius - 2, lift, 0, steel);
    }
    draw_cylinder(cr, inner, inner_knob_radius, knurl_depth, 28, anodised);
}

// 0x1000: the face.
void draw_face(cairo_t* cr) {
    draw_plate(cr, plate, 5, enamel);
    for (const Point& screw : screws) {
        draw_screw(cr, screw, 2.5, steel);
    }
    draw_readout_window(cr, glass, glass_lip, glass_tint);
    for (const DigitMark& mark : digit_marks) {
        draw_digit_mark(cr, mark);
    }
    draw_label(cr, "ADF", {mem_centre.x + 3, 20}, 9, true, paint);
    draw_push_button(cr, mem_centre, 7);
    draw_label(cr, "MEM", {mem_centre.x, 55}, 7, true, paint);
    draw_selector(cr);
    draw_push_button(cr, test_centre, 5);
    draw_label(cr, "TEST", {test_centre.x, test_centre.y + 12}, 7, true, paint);
    draw_tuning_knob(cr, false);
    draw_label(cr, "CORVANE", {46, 154}, 8, true, paint);
}

// 0x3000: the knob pulled out, in the picture's own pixels. The face around
// the knob is repeated where the longer shadow falls, so that nothing of
// the picture but its black ground lets the face through.
void draw_knob_pulled(cairo_t* cr) {
    cairo_translate(cr, -pulled_origin.x, -pulled_origin.y);
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    circle_path(cr, {knob_centre.x + 2, knob_centre.y + 3}, outer_knob_radius + 5);
    cairo_clip(cr);
    draw_plate(cr, plate, 5, enamel);
    cairo_restore(cr);
    draw_tuning_knob(cr, true);
}

const ArtBitmap bitmaps[] = {
    {.file = "face.bmp", .width = 154, .height = 163, .depth = Depth::palette8, .draw = draw_face},
    {.file = "knob_pulled.bmp",
     .width = 60,
     .height = 54,
     .depth = Depth::palette8,
     .draw = draw_knob_pulled},
};

} // namespace

const ArtModule corvane_adf_art = {.name = "corvane_adf", .bitmaps = bitmaps};

} // namespace art
