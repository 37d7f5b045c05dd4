// The drawing kit of the gauge art: the parts that panels are made of, lit
// from the top left, in pixels of the bitmap being drawn. Each module's art
// is a few calls of these on a black ground.
#pragma once

#include "host/render/color.h"

#include <cairo.h>
#include <span>

namespace art {

using render::Rgb;

// A colour from 8-bit channels.
constexpr Rgb rgb8(int red, int green, int blue) {
    return {.red = red / 255.0, .green = green / 255.0, .blue = blue / 255.0};
}

struct Point {
    double x;
    double y;
};

struct Box {
    double x;
    double y;
    double width;
    double height;
};

// The colours of a lit part: its body, the side facing the light, the side away from it.
struct Shade {
    Rgb base;
    Rgb light;
    Rgb dark;
};

// Blend of two colours: t = 0 gives a, 1 gives b.
Rgb mix(Rgb a, Rgb b, double t);

// Makes the colour the source of `cr`.
void set_color(cairo_t* cr, Rgb color, double alpha = 1.0);

// Adds a colour stop to a gradient.
void add_stop(cairo_pattern_t* gradient, double offset, Rgb color, double alpha = 1.0);

// Fills the path with a gradient (or any pattern) and releases the pattern.
void fill_gradient(cairo_t* cr, cairo_pattern_t* gradient);

// Adds a circle to the path.
void circle_path(cairo_t* cr, Point centre, double radius);

// The point `distance` away from `from` along a screen angle.
Point along(Point from, double angle_deg, double distance);

// Fills the path with a diagonal gradient, light at the top left of the
// square of half-side `reach` around `centre`, dark at its bottom right.
void fill_lit(cairo_t* cr, Point centre, double reach, const Shade& shade);

// Screen direction from one point to another in degrees: 0 along +x,
// clockwise positive (y down), the way the host aims a needle.
double screen_angle_deg(Point from, Point to);

// Adds a rectangle with rounded corners to the path.
void rounded_box_path(cairo_t* cr, Box box, double radius);

// A dial point of the needle's calibration: where the needle points for a value.
struct ScaleNode {
    double value;
    Point dial_point;
};

// A run of graduations: values first to last in steps, as radial lines from
// `inner_radius` out to the scale's outer radius.
struct Ticks {
    double first;
    double last;
    double step;
    double inner_radius;
    double width;
};

// A figure printed at a value.
struct Figure {
    double value;
    const char* text;
};

// A graduated arc around the needle's pivot. Its angles come from the same
// calibration the needle uses, interpolated in proportion to the value as
// the host does, so the printed scale is where the needle will point.
struct Scale {
    Point pivot;
    std::span<const ScaleNode> nodes; // increasing values
    double outer_radius;
    std::span<const Ticks> ticks;
    std::span<const Figure> figures;
    double figure_radius; // centres of the figures
    double figure_size;
    Rgb color;
};

// The angle of a value on the scale; values outside the nodes stop at the end nodes.
double scale_angle_deg(const Scale& scale, double value);

// Graduations and figures of the scale.
void draw_scale(cairo_t* cr, const Scale& scale);

// The matte enamel of the instruments' plates.
constexpr Shade plate_enamel = {
    .base = rgb8(50, 52, 56), .light = rgb8(92, 95, 101), .dark = rgb8(22, 23, 26)};

// An instrument's plate: a rectangle with rounded corners and a bevelled rim,
// lit from the top left, its face a shade lighter towards the light.
void draw_plate(cairo_t* cr, Box plate, double radius, const Shade& enamel);

// A dial face: a disc with a faint sheen towards the light.
void draw_dial_face(cairo_t* cr, Point centre, double radius, Rgb face);

// A metal ring between two radii: bright at the top left, dark at the bottom
// right, with a shadowed inner edge.
void draw_bezel(cairo_t* cr, Point centre, double inner_radius, double outer_radius,
                const Shade& metal);

// A knurled round knob seen from the front: a drop shadow, a ridged skirt
// and a domed cap.
void draw_knob(cairo_t* cr, Point centre, double radius, int ridges, const Shade& body);

// A readout window: a recess with a shadowed top and left edge and a lit
// lower lip, holding dark glass.
void draw_readout_window(cairo_t* cr, Box box, double lip, Rgb glass);

// A square lamp lens marked with a letter; lit lenses glow from the centre,
// dark ones show the tinted glass with a dim reflection.
void draw_lamp_lens(cairo_t* cr, Box box, Rgb tint, bool lit, const char* letter);

// A rod between two points, tapering from one width to the other, shaded
// across its length like a polished cylinder.
void draw_rod(cairo_t* cr, Point from, Point to, double from_width, double to_width,
              const Shade& metal);

// A toggle switch bat: a tapered rod from its pivot, up or down, ending in a
// rounded tip.
void draw_toggle_bat(cairo_t* cr, Point pivot, double length, bool up, const Shade& metal);

// A needle picture pointing along +x: a pointer tapering from `width` at
// the hub to a point at `tip_x`, a counterweight tail back to `tail_x`, and a
// round hub of `hub_radius` over them, centred on `hub` (the needle's pivot).
void draw_needle_picture(cairo_t* cr, Point hub, double tail_x, double tip_x, double width,
                         Rgb paint, double hub_radius, const Shade& hub_metal);

// A slotted screw head.
void draw_screw(cairo_t* cr, Point centre, double radius, const Shade& metal);

// Text centred on a point, in DejaVu Sans (bold or book), whole-pixel baseline.
void draw_label(cairo_t* cr, const char* text, Point centre, double size, bool bold, Rgb color);

// The box draw_label's ink covers for `text` centred on `centre`.
Box label_box(cairo_t* cr, const char* text, Point centre, double size, bool bold);

} // namespace art
