/*
 * Paints the parts that the radio bitmaps share, from the bare plate up to a whole tuner face,
 * onto a cairo context. Later shapes cover earlier ones, so the order of calls is the order of the
 * layers. Context settings outlive a call, which is why draw_selector puts back the line cap it
 * changes. Selector legends are measured and checked before the selector is drawn, and a crowded
 * set ends in an exception. The tuner face and the pulled knob's surround place the lettering by
 * one constant, so the two pictures line up.
 */
#include "tools/art/radio_face.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace art::radio_face {

namespace {

// A cylinder seen a little from above: its side `height` pixels deep below a
// top face of `radius`, ridged when `ridges` is not 0, shaded like a turned
// part. Knurled ones get the kit's knob as their top face; smooth ones are
// shafts whose top is hidden.
void draw_cylinder(cairo_t* cr, Point centre, double radius, double height, int ridges,
                   const Shade& body) {
    constexpr double degrees = std::numbers::pi / 180;
    // The side: the top circle swept down by the height.
    cairo_new_sub_path(cr);
    // With y growing downwards, 0 to 180 degrees is the lower half circle, drawn from right to
    // left. Cairo joins its end to the next arc's start, which makes the left side; closing the
    // path makes the right one.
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
    // Ridges 0 and `ridges / 2` would fall on the outline and are left out: for 48 ridges, i runs
    // from 1 to 23, 7.5 degrees apart.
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

// The COM and NAV marks, centred on the buttons' columns outside the readout
// boxes: whole MHz down (x 10-30) and up (30-70), fraction down (73-98) and
// up (100-115); the active row's in the gap under the active readout, the
// standby row's on the plate under the window.
constexpr DigitMark tuner_marks[] = {
    {.centre = {20, 44.5}, .up = false},   {.centre = {50, 44.5}, .up = true},
    {.centre = {85.5, 44.5}, .up = false}, {.centre = {107.5, 44.5}, .up = true},
    {.centre = {20, 81}, .up = false},     {.centre = {50, 81}, .up = true},
    {.centre = {85.5, 81}, .up = false},   {.centre = {107.5, 81}, .up = true},
};

// A cap of radius 7 here spans x 125 to 139, inside the click area, and its rim of 8.5 starts at
// 123.5, clear of the glass that ends at 121.
constexpr Point tuner_mem_centre = {.x = 132, .y = 40}; // its click area is 120, 30, 20 x 20
constexpr Point tuner_selector_centre = {.x = 34, .y = 130};
constexpr Point tuner_std_centre = {.x = 76, .y = 127};
// The lettering under the knob; its top edge shows on the pulled knob.
constexpr Point tuner_lettering = {.x = 120, .y = 147.5};

// The selector knob's radius, where its ticks end beyond it, the gap from
// there to a legend's ink, and the legends' size.
constexpr double selector_knob_radius = 9;
constexpr double selector_tick_end = 4.5;
constexpr double selector_legend_gap = 1.5;
constexpr double selector_legend_size = 7;

constexpr SelectorPosition tuner_selector_positions[] = {
    {.legend = "OFF", .angle_deg = -180},
    {.legend = "ON", .angle_deg = -125},
    {.legend = "SQ", .angle_deg = -60},
};
// An index into the table above, so a row added before ON moves it.
constexpr size_t tuner_selector_setting = 1; // the pointer rests on ON

} // namespace

// No recursion: the four arguments select another overload.
void draw_plate(cairo_t* cr) {
    draw_plate(cr, plate, 5, enamel);
}

void draw_plate_with_glass(cairo_t* cr) {
    draw_plate(cr);
    for (const Point& screw : screws) {
        draw_screw(cr, screw, 2.5, steel);
    }
    draw_readout_window(cr, glass, glass_lip, glass_tint);
}

void draw_digit_mark(cairo_t* cr, const DigitMark& mark) {
    constexpr double half = 2.5;
    constexpr double rise = 1.6;
    // Up is towards smaller y. An up mark centred at 44.5 has its tip at 42.9 and its base at
    // 46.1.
    const double tip = mark.up ? -rise : rise;
    cairo_move_to(cr, mark.centre.x, mark.centre.y + tip);
    cairo_line_to(cr, mark.centre.x + half, mark.centre.y - tip);
    cairo_line_to(cr, mark.centre.x - half, mark.centre.y - tip);
    cairo_close_path(cr);
    // Only the height decides: the glass ends at y 77, so marks at 44.5 are grey and those at 81
    // white.
    set_color(cr, mark.centre.y < glass.y + glass.height ? glass_print : paint);
    cairo_fill(cr);
}

void draw_push_button(cairo_t* cr, Point centre, double radius) {
    // Light and dark are swapped in the rim, so that it looks sunk rather than raised.
    draw_bezel(cr, centre, radius, radius + 1.5,
               {.base = enamel.dark, .light = enamel.dark, .dark = enamel.light});
    circle_path(cr, {centre.x + 0.6, centre.y + 0.8}, radius);
    set_color(cr, shadow, 0.6);
    cairo_fill(cr);
    circle_path(cr, centre, radius - 0.5);
    // The gradient's small inner circle sits up and left of the middle, for radius 7 by 2.45 and
    // 2.8 pixels, which puts the highlight there.
    cairo_pattern_t* cap =
        cairo_pattern_create_radial(centre.x - radius * 0.35, centre.y - radius * 0.4, radius * 0.1,
                                    centre.x, centre.y, radius);
    add_stop(cap, 0, button_plastic.light);
    add_stop(cap, 0.6, button_plastic.base);
    add_stop(cap, 1, button_plastic.dark);
    fill_gradient(cr, cap);
}

std::vector<Box> selector_legend_boxes(cairo_t* cr, Point centre,
                                       std::span<const SelectorPosition> positions) {
    std::vector<Box> boxes;
    for (const SelectorPosition& position : positions) {
        // Measured at the origin for its size alone; the place follows from that size.
        const Box ink = label_box(cr, position.legend, {0, 0}, selector_legend_size, true);
        // How far the box reaches from its centre towards the knob.
        const double angle = position.angle_deg * std::numbers::pi / 180;
        // At -180 degrees this is half the width. At -60 a box of 20 x 6 reaches 5 + 2.6 = 7.6, so
        // its centre goes 15 + 7.6 = 22.6 pixels from the knob's centre.
        const double reach =
            ink.width / 2 * std::abs(std::cos(angle)) + ink.height / 2 * std::abs(std::sin(angle));
        const Point at =
            along(centre, position.angle_deg,
                  selector_knob_radius + selector_tick_end + selector_legend_gap + reach);
        boxes.push_back(label_box(cr, position.legend, at, selector_legend_size, true));
    }
    return boxes;
}

std::string crowded_legends(std::span<const Box> boxes, double width, double height) {
    constexpr double edge = 3, same_row = 6, apart = 2;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& a = boxes[i];
        if (a.x < edge || a.y < edge || a.x + a.width > width - edge ||
            a.y + a.height > height - edge) {
            return "legend " + std::to_string(i) + " is within " + std::to_string(int(edge)) +
                   " pixels of the bitmap's edge";
        }
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& b = boxes[j];
            // A gap is negative when the boxes overlap in that direction. With a from 10 to 22 and
            // b starting at 26, gap_x is 4.
            const double gap_x = std::max(b.x - (a.x + a.width), a.x - (b.x + b.width));
            const double gap_y = std::max(b.y - (a.y + a.height), a.y - (b.y + b.height));
            // Overlapping heights need the full 6 pixels sideways; otherwise 2 pixels in either
            // direction are enough. Boxes whose heights just touch (gap_y 0) count as separate
            // rows.
            if (gap_y < 0 ? gap_x < same_row : std::max(gap_x, gap_y) < apart) {
                return "legends " + std::to_string(i) + " and " + std::to_string(j) +
                       " crowd each other";
            }
        }
    }
    return "";
}

void draw_selector(cairo_t* cr, Point selector_centre, std::span<const SelectorPosition> positions,
                   size_t setting) {
    constexpr double knob_radius = selector_knob_radius;
    cairo_set_line_width(cr, 1);
    set_color(cr, paint);
    const std::vector<Box> legends = selector_legend_boxes(cr, selector_centre, positions);
    // The boxes are in the context's coordinates and the limits in the surface's pixels, so `cr`
    // must be untransformed and draw on an image surface; for other kinds cairo reports a size of
    // 0.
    cairo_surface_t* target = cairo_get_target(cr);
    const std::string crowded = crowded_legends(legends, cairo_image_surface_get_width(target),
                                                cairo_image_surface_get_height(target));
    if (!crowded.empty()) {
        throw std::runtime_error("the selector's " + crowded);
    }
    for (size_t i = 0; i < positions.size(); ++i) {
        const SelectorPosition& position = positions[i];
        // The tick runs from 11 to 13.5 pixels from the centre; the legend's ink begins at about
        // 15.
        const Point inner = along(selector_centre, position.angle_deg, knob_radius + 2);
        const Point outer =
            along(selector_centre, position.angle_deg, knob_radius + selector_tick_end);
        cairo_move_to(cr, inner.x, inner.y);
        cairo_line_to(cr, outer.x, outer.y);
        cairo_stroke(cr);
        const Box& box = legends[i];
        draw_label(cr, position.legend, {box.x + box.width / 2, box.y + box.height / 2},
                   selector_legend_size, true, paint);
    }
    draw_knob(cr, selector_centre, knob_radius, 16, anodised);
    // `setting` is not checked and must be less than the number of positions. The pointer is drawn
    // after the knob to lie on top of it.
    const double pointer = positions[setting].angle_deg;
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

void draw_tuning_knob(cairo_t* cr, bool pulled) {
    circle_path(cr, {knob_centre.x + 2, knob_centre.y + 5}, outer_knob_radius + 1);
    set_color(cr, shadow, 0.5);
    cairo_fill(cr);
    draw_cylinder(cr, knob_centre, outer_knob_radius, 4, 48, anodised);

    constexpr double knurl_depth = 3;
    const double lift = pulled ? 5 : 0;
    // The inner knob's centre is at y 113 pushed in and 108 pulled out. Its shadow is offset by
    // (1, 3) or (3.5, 9).
    const Point inner = {knob_centre.x, knob_centre.y - 1 - lift};
    circle_path(cr, {inner.x + 1 + lift * 0.5, inner.y + 3 + lift * 1.2}, inner_knob_radius);
    set_color(cr, shadow, 0.55);
    cairo_fill(cr);
    if (pulled) {
        // The shaft goes from y 111 to 116, the height at which the pushed knob's side ends too.
        // It is drawn before the knob, which hides its top.
        draw_cylinder(cr, {inner.x, inner.y + knurl_depth}, inner_knob_radius - 2, lift, 0, steel);
    }
    draw_cylinder(cr, inner, inner_knob_radius, knurl_depth, 28, anodised);
}

void draw_knob_pulled(cairo_t* cr, void (*surround)(cairo_t* cr)) {
    // Moves the face's (90, 90) to the picture's origin, so that what follows can use face
    // coordinates. It comes before the save and stays in force after the return.
    cairo_translate(cr, -pulled_origin.x, -pulled_origin.y);
    cairo_save(cr);
    // A smoothed clip edge would blend the surround with the black ground into pixels that are
    // neither. The restore brings smoothing back for the knob.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    circle_path(cr, {knob_centre.x + 2, knob_centre.y + 3}, outer_knob_radius + 5);
    cairo_clip(cr);
    surround(cr);
    cairo_restore(cr);
    draw_tuning_knob(cr, true);
}

void draw_tuner_face(cairo_t* cr, const char* lettering) {
    draw_plate_with_glass(cr);
    for (const DigitMark& mark : tuner_marks) {
        draw_digit_mark(cr, mark);
    }
    draw_label(cr, "MEM", {tuner_mem_centre.x, 24}, 7, true, paint);
    draw_push_button(cr, tuner_mem_centre, 7);
    draw_selector(cr, tuner_selector_centre, tuner_selector_positions, tuner_selector_setting);
    draw_push_button(cr, tuner_std_centre, 5);
    draw_label(cr, "STD", {tuner_std_centre.x, tuner_std_centre.y + 12}, 7, true, paint);
    draw_tuning_knob(cr, false);
    draw_label(cr, lettering, tuner_lettering, 8, true, paint);
    draw_label(cr, "CORVANE", {40, 154}, 8, true, paint);
}

void draw_tuner_surround(cairo_t* cr, const char* lettering) {
    // No glass or screws are needed: the clip circle reaches from x 94 to 150 and from y 89 to
    // 145, while the glass ends at y 77.
    draw_plate(cr);
    draw_label(cr, lettering, tuner_lettering, 8, true, paint);
}

} // namespace art::radio_face
