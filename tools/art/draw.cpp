/*
 * Draws panel parts as cairo paths that are filled or stroked in layers, back to front. The path
 * helpers add to the context's current path and the fills consume it, so a part must start with no
 * leftover path. The context is the shared state: parts that change line width, caps, fill rule or
 * font do so between cairo_save and cairo_restore, while the colour and fill helpers leave their
 * source set. Ticks and figures of a scale get their angles from one lookup, and drawing and
 * measuring a label share one font setup and one origin calculation.
 */
#include "tools/art/draw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace art {

namespace {

// Radians in one degree: multiply to go to radians for cairo and the trigonometric functions,
// divide to come back.
constexpr double degrees = std::numbers::pi / 180.0;

constexpr Rgb black = {.red = 0, .green = 0, .blue = 0};
constexpr Rgb white = {.red = 1, .green = 1, .blue = 1};

} // namespace

Rgb mix(Rgb a, Rgb b, double t) {
    return {.red = a.red + (b.red - a.red) * t,
            .green = a.green + (b.green - a.green) * t,
            .blue = a.blue + (b.blue - a.blue) * t};
}

void set_color(cairo_t* cr, Rgb color, double alpha) {
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, alpha);
}

void add_stop(cairo_pattern_t* gradient, double offset, Rgb color, double alpha) {
    cairo_pattern_add_color_stop_rgba(gradient, offset, color.red, color.green, color.blue, alpha);
}

// Takes over the caller's reference: cairo_set_source holds its own, so the destroy here drops the
// one from creation, and the caller must not use the pattern afterwards.
void fill_gradient(cairo_t* cr, cairo_pattern_t* gradient) {
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
}

// Starts a new sub-path first, because cairo_arc otherwise draws a line from the current point to
// the start of the arc. That matters when two circles share a path, and after a label, which
// leaves a current point behind.
void circle_path(cairo_t* cr, Point centre, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * std::numbers::pi);
}

Point along(Point from, double angle_deg, double distance) {
    return {from.x + distance * std::cos(angle_deg * degrees),
            from.y + distance * std::sin(angle_deg * degrees)};
}

// The gradient line runs corner to corner, so the base colour falls on the diagonal through the
// centre. Parts of the path beyond the square keep the end colours, as cairo pads gradients by
// default.
void fill_lit(cairo_t* cr, Point centre, double reach, const Shade& shade) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(centre.x - reach, centre.y - reach,
                                                            centre.x + reach, centre.y + reach);
    add_stop(gradient, 0.0, shade.light);
    add_stop(gradient, 0.5, shade.base);
    add_stop(gradient, 1.0, shade.dark);
    fill_gradient(cr, gradient);
}

double screen_angle_deg(Point from, Point to) {
    return std::atan2(to.y - from.y, to.x - from.x) / degrees;
}

void rounded_box_path(cairo_t* cr, Box box, double radius) {
    // A radius over half the shorter side would make the corner arcs overlap, so it is cut down: a
    // 10 x 4 box asked for radius 3 gets 2.
    radius = std::min({radius, box.width / 2, box.height / 2});
    const double right = box.x + box.width;
    const double bottom = box.y + box.height;
    cairo_new_sub_path(cr);
    // Four quarter arcs, clockwise from the top right; cairo_arc joins each to the one before with
    // a straight line, which makes the sides.
    cairo_arc(cr, right - radius, box.y + radius, radius, -90 * degrees, 0);
    cairo_arc(cr, right - radius, bottom - radius, radius, 0, 90 * degrees);
    cairo_arc(cr, box.x + radius, bottom - radius, radius, 90 * degrees, 180 * degrees);
    cairo_arc(cr, box.x + radius, box.y + radius, radius, 180 * degrees, 270 * degrees);
    cairo_close_path(cr);
}

// Finds the segment that holds the value and interpolates linearly in it. Needs at least one node,
// as the first is read unconditionally. The result can lie outside -180 to 180, which is harmless
// to the sine and cosine in along.
double scale_angle_deg(const Scale& scale, double value) {
    // Node angles unwrapped so each step to the next node is the short way round.
    double previous_value = scale.nodes.front().value;
    double previous_angle = screen_angle_deg(scale.pivot, scale.nodes.front().dial_point);
    if (value <= previous_value) {
        return previous_angle;
    }
    for (const ScaleNode& node : scale.nodes.subspan(1)) {
        double angle = screen_angle_deg(scale.pivot, node.dial_point);
        // Adds whole turns to bring the angle within half a turn of the previous one. After 170, a
        // raw -170 becomes 190, so the midpoint is 180 and not 0 on the opposite side of the dial.
        angle += 360.0 * std::round((previous_angle - angle) / 360.0);
        // The value is above previous_value whenever this is reached, so a match means node.value
        // is above it too and the divisor below is positive.
        if (value <= node.value) {
            return previous_angle + (angle - previous_angle) * (value - previous_value) /
                                        (node.value - previous_value);
        }
        previous_value = node.value;
        previous_angle = angle;
    }
    return previous_angle;
}

void draw_scale(cairo_t* cr, const Scale& scale) {
    cairo_save(cr);
    set_color(cr, scale.color);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (const Ticks& run : scale.ticks) {
        // Rounded, not truncated: 0.3 / 0.1 comes out just under 3 in floating point, and
        // truncation would lose the last tick. The step must not be zero.
        const int count = static_cast<int>(std::lround((run.last - run.first) / run.step));
        cairo_set_line_width(cr, run.width);
        for (int i = 0; i <= count; ++i) {
            // Computed from the index instead of by repeated addition, so rounding errors do not
            // build up along the run.
            const double angle = scale_angle_deg(scale, run.first + i * run.step);
            const Point inner = along(scale.pivot, angle, run.inner_radius);
            const Point outer = along(scale.pivot, angle, scale.outer_radius);
            cairo_move_to(cr, inner.x, inner.y);
            cairo_line_to(cr, outer.x, outer.y);
        }
        cairo_stroke(cr);
    }
    for (const Figure& figure : scale.figures) {
        const Point at =
            along(scale.pivot, scale_angle_deg(scale, figure.value), scale.figure_radius);
        draw_label(cr, figure.text, at, scale.figure_size, true, scale.color);
    }
    cairo_restore(cr);
}

// Two fills: the whole plate, then a face inset by 1.5 on each side, which leaves the strongly
// shaded first fill showing as the bevelled rim. A 153 x 162 plate gets a 150 x 159 face.
void draw_plate(cairo_t* cr, Box plate, double radius, const Shade& enamel) {
    rounded_box_path(cr, plate, radius);
    fill_lit(cr, {plate.x + plate.width / 2, plate.y + plate.height / 2}, plate.height / 2, enamel);
    const Box face = {plate.x + 1.5, plate.y + 1.5, plate.width - 3, plate.height - 3};
    rounded_box_path(cr, face, radius - 1);
    cairo_pattern_t* sheen =
        cairo_pattern_create_linear(face.x, face.y, face.x + face.width, face.y + face.height);
    add_stop(sheen, 0, mix(enamel.base, enamel.light, 0.25));
    add_stop(sheen, 1, mix(enamel.base, enamel.dark, 0.3));
    fill_gradient(cr, sheen);
}

void draw_dial_face(cairo_t* cr, Point centre, double radius, Rgb face) {
    cairo_save(cr);
    circle_path(cr, centre, radius);
    set_color(cr, face);
    // Keeps the circle as the path, so the sheen below fills exactly the same disc.
    cairo_fill_preserve(cr);
    // Sheen towards the light, and a darker rim where the face meets the bezel.
    cairo_pattern_t* sheen = cairo_pattern_create_radial(
        centre.x - radius * 0.35, centre.y - radius * 0.4, 0, centre.x, centre.y, radius);
    add_stop(sheen, 0.0, white, 0.12);
    add_stop(sheen, 0.75, white, 0.0);
    add_stop(sheen, 1.0, black, 0.35);
    fill_gradient(cr, sheen);
    cairo_restore(cr);
}

void draw_bezel(cairo_t* cr, Point centre, double inner_radius, double outer_radius,
                const Shade& metal) {
    cairo_save(cr);
    // With even-odd filling the area inside both circles counts as outside, leaving a hole. Under
    // cairo's default winding rule the two circles, drawn in the same direction, would fill the
    // whole disc.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    circle_path(cr, centre, outer_radius);
    circle_path(cr, centre, inner_radius);
    fill_lit(cr, centre, outer_radius, metal);
    // The inner edge slopes away from the light: dark at the top left.
    const double edge = std::max(1.0, (outer_radius - inner_radius) * 0.25);
    circle_path(cr, centre, inner_radius + edge);
    circle_path(cr, centre, inner_radius);
    fill_lit(cr, centre, inner_radius,
             {.base = metal.base, .light = metal.dark, .dark = metal.light});
    cairo_restore(cr);
}

// Layers from the back: shadow, skirt, grooves, cap, cap outline. The number of ridges divides
// below, so it must be positive.
void draw_knob(cairo_t* cr, Point centre, double radius, int ridges, const Shade& body) {
    cairo_save(cr);
    circle_path(cr, {centre.x + radius * 0.1, centre.y + radius * 0.14}, radius * 1.02);
    set_color(cr, black, 0.55);
    cairo_fill(cr);
    circle_path(cr, centre, radius);
    fill_lit(cr, centre, radius, body);
    // Knurling: dark grooves around the skirt.
    cairo_set_line_width(cr, std::max(0.8, 2 * std::numbers::pi * radius / ridges * 0.4));
    set_color(cr, body.dark, 0.7);
    for (int i = 0; i < ridges; ++i) {
        const Point inner = along(centre, 360.0 * i / ridges, radius * 0.8);
        const Point outer = along(centre, 360.0 * i / ridges, radius);
        cairo_move_to(cr, inner.x, inner.y);
        cairo_line_to(cr, outer.x, outer.y);
    }
    cairo_stroke(cr);
    // The domed cap, its highlight towards the light.
    const double cap = radius * 0.72;
    circle_path(cr, centre, cap);
    cairo_pattern_t* dome = cairo_pattern_create_radial(centre.x - cap * 0.35, centre.y - cap * 0.4,
                                                        cap * 0.05, centre.x, centre.y, cap);
    add_stop(dome, 0.0, body.light);
    add_stop(dome, 0.6, body.base);
    add_stop(dome, 1.0, body.dark);
    fill_gradient(cr, dome);
    circle_path(cr, centre, cap);
    cairo_set_line_width(cr, 0.8);
    set_color(cr, black, 0.45);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void draw_readout_window(cairo_t* cr, Box box, double lip, Rgb glass) {
    cairo_save(cr);
    const Box outer = {box.x - lip, box.y - lip, box.width + 2 * lip, box.height + 2 * lip};
    rounded_box_path(cr, outer, lip * 1.5);
    const Point middle = {box.x + box.width / 2, box.y + box.height / 2};
    // Light and dark are swapped in effect: the light slot holds the glass blended towards black
    // and the dark slot towards white, so fill_lit shades the rim as a recess.
    fill_lit(cr, middle, std::max(box.width, box.height) / 2,
             {.base = mix(glass, white, 0.25),
              .light = mix(glass, black, 0.6),
              .dark = mix(glass, white, 0.55)});
    rounded_box_path(cr, box, lip);
    set_color(cr, glass);
    cairo_fill_preserve(cr);
    // Shadow of the upper edge on the glass.
    cairo_pattern_t* shadow = cairo_pattern_create_linear(0, box.y, 0, box.y + 2 * lip);
    add_stop(shadow, 0.0, black, 0.55);
    add_stop(shadow, 1.0, black, 0.0);
    fill_gradient(cr, shadow);
    cairo_restore(cr);
}

void draw_lamp_lens(cairo_t* cr, Box box, Rgb tint, bool lit, const char* letter) {
    cairo_save(cr);
    const Point middle = {box.x + box.width / 2, box.y + box.height / 2};
    const double reach = std::max(box.width, box.height) / 2;
    rounded_box_path(cr, box, reach * 0.15);
    set_color(cr, lit ? tint : mix(tint, black, 0.6));
    cairo_fill_preserve(cr);
    cairo_pattern_t* glow =
        cairo_pattern_create_radial(middle.x, middle.y, 0, middle.x, middle.y, reach * 1.3);
    if (lit) {
        add_stop(glow, 0.0, white, 0.6);
        add_stop(glow, 0.7, white, 0.0);
    } else {
        add_stop(glow, 0.0, white, 0.0);
        add_stop(glow, 1.0, black, 0.4);
    }
    fill_gradient(cr, glow);
    if (!lit) {
        // A dim reflection of the cockpit at the top left of the glass.
        cairo_save(cr);
        cairo_translate(cr, box.x + box.width * 0.3, box.y + box.height * 0.25);
        // The unit circle becomes an ellipse across 10% to 50% of the width and 15% to 35% of the
        // height. Points are transformed when added and the path is not part of the saved state,
        // so the shape survives the restore before the fill.
        cairo_scale(cr, box.width * 0.2, box.height * 0.1);
        circle_path(cr, {0, 0}, 1);
        cairo_restore(cr);
        set_color(cr, white, 0.2);
        cairo_fill(cr);
    }
    draw_label(cr, letter, middle, box.height * 0.55, true,
               lit ? mix(tint, black, 0.55) : mix(tint, white, 0.15));
    cairo_restore(cr);
}

void draw_rod(cairo_t* cr, Point from, Point to, double from_width, double to_width,
              const Shade& metal) {
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    // The direction is divided by the length next, so a rod with coinciding ends draws nothing.
    if (length == 0) {
        return;
    }
    // Across the rod, from the side facing the light (top left) to the other.
    Point across = {-(to.y - from.y) / length, (to.x - from.x) / length};
    // Of the two perpendiculars, keeps the one pointing up and left. For a rod going straight up,
    // (1, 0) is flipped to (-1, 0), which puts the highlight on the left.
    if (across.x + across.y > 0) {
        across = {-across.x, -across.y};
    }
    // The gradient spans the wider end, so a narrower end shows only its middle part.
    const double half = std::max(from_width, to_width) / 2;
    cairo_save(cr);
    cairo_move_to(cr, from.x + across.x * from_width / 2, from.y + across.y * from_width / 2);
    cairo_line_to(cr, to.x + across.x * to_width / 2, to.y + across.y * to_width / 2);
    cairo_line_to(cr, to.x - across.x * to_width / 2, to.y - across.y * to_width / 2);
    cairo_line_to(cr, from.x - across.x * from_width / 2, from.y - across.y * from_width / 2);
    cairo_close_path(cr);
    const Point middle = {(from.x + to.x) / 2, (from.y + to.y) / 2};
    cairo_pattern_t* gradient =
        cairo_pattern_create_linear(middle.x + across.x * half, middle.y + across.y * half,
                                    middle.x - across.x * half, middle.y - across.y * half);
    add_stop(gradient, 0.0, metal.base);
    add_stop(gradient, 0.3, metal.light);
    add_stop(gradient, 0.55, metal.base);
    add_stop(gradient, 1.0, metal.dark);
    fill_gradient(cr, gradient);
    cairo_restore(cr);
}

void draw_toggle_bat(cairo_t* cr, Point pivot, double length, bool up, const Shade& metal) {
    const Point tip = {pivot.x, up ? pivot.y - length : pivot.y + length};
    draw_rod(cr, pivot, tip, length * 0.24, length * 0.16, metal);
    // The ball is 0.26 of the length across against 0.16 for the rod's tip, so it covers the rod's
    // square end.
    const double ball = length * 0.13;
    cairo_save(cr);
    circle_path(cr, tip, ball);
    cairo_pattern_t* shine = cairo_pattern_create_radial(tip.x - ball * 0.4, tip.y - ball * 0.4,
                                                         ball * 0.1, tip.x, tip.y, ball);
    add_stop(shine, 0.0, metal.light);
    add_stop(shine, 0.7, metal.base);
    add_stop(shine, 1.0, metal.dark);
    fill_gradient(cr, shine);
    cairo_restore(cr);
}

void draw_needle_picture(cairo_t* cr, Point hub, double tail_x, double tip_x, double width,
                         Rgb paint, double hub_radius, const Shade& hub_metal) {
    cairo_save(cr);
    const double half = width / 2;
    cairo_move_to(cr, tail_x, hub.y - half);
    cairo_line_to(cr, hub.x, hub.y - half);
    cairo_line_to(cr, tip_x, hub.y);
    cairo_line_to(cr, hub.x, hub.y + half);
    cairo_line_to(cr, tail_x, hub.y + half);
    cairo_close_path(cr);
    set_color(cr, paint);
    cairo_fill(cr);
    // Drawn after the pointer, so the hub covers the place where tail and taper meet.
    circle_path(cr, hub, hub_radius);
    fill_lit(cr, hub, hub_radius, hub_metal);
    cairo_restore(cr);
}

void draw_screw(cairo_t* cr, Point centre, double radius, const Shade& metal) {
    cairo_save(cr);
    circle_path(cr, centre, radius);
    fill_lit(cr, centre, radius, metal);
    // The slot runs from upper right to lower left, across the direction of the light, and stops
    // short of the rim.
    const Point a = along(centre, -45, radius * 0.85);
    const Point b = along(centre, 135, radius * 0.85);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_set_line_width(cr, std::max(0.7, radius * 0.35));
    set_color(cr, metal.dark);
    cairo_stroke(cr);
    cairo_restore(cr);
}

namespace {

// Selects the labels' font on `cr` (saved by the caller) and measures `text`
// in it.
cairo_text_extents_t set_label_font(cairo_t* cr, const char* text, double size, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    // Fixed rendering options, so the art does not depend on the machine's font settings.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    // Measures with the font current on the context, so face, options and size must be set before
    // this.
    cairo_text_extents(cr, text, &extents);
    return extents;
}

// Where draw_label starts the text: its ink centred on `centre`, on a
// whole-pixel baseline.
Point label_origin(const cairo_text_extents_t& extents, Point centre) {
    // The bearings lead from the text origin to the ink's top left corner. With centre y 40,
    // y_bearing -6 and height 6 the baseline is 43, and the ink spans 37 to 43. Rounding can shift
    // the ink by up to half a pixel from the centre.
    return {std::round(centre.x - extents.x_bearing - extents.width / 2),
            std::round(centre.y - extents.y_bearing - extents.height / 2)};
}

} // namespace

void draw_label(cairo_t* cr, const char* text, Point centre, double size, bool bold, Rgb color) {
    cairo_save(cr);
    const Point origin = label_origin(set_label_font(cr, text, size, bold), centre);
    cairo_move_to(cr, origin.x, origin.y);
    set_color(cr, color);
    cairo_show_text(cr, text);
    cairo_restore(cr);
}

// Uses draw_label's own font setup and rounded origin, so the box follows the drawn ink, including
// its shift from rounding. Draws nothing and restores the caller's font.
Box label_box(cairo_t* cr, const char* text, Point centre, double size, bool bold) {
    cairo_save(cr);
    const cairo_text_extents_t extents = set_label_font(cr, text, size, bold);
    cairo_restore(cr);
    const Point origin = label_origin(extents, centre);
    return {.x = origin.x + extents.x_bearing,
            .y = origin.y + extents.y_bearing,
            .width = extents.width,
            .height = extents.height};
}

} // namespace art
