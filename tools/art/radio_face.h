// What the radio faces' art shares: the enamel plate with its screws, the
// display glass over the host's two readouts, the push buttons, the mode
// selector, and the concentric tuning knob pushed in or pulled out, all in
// the same places on every radio (their click areas are the same).
#pragma once

#include "tools/art/draw.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace art::radio_face {

// The face plate, its corners rounded off onto the panel.
constexpr Box plate = {.x = 0.5, .y = 0.5, .width = 153, .height = 162};
// The display glass: just holds the readout boxes the host paints at (6, 16)
// and (6, 48), 115 x 25 each, with room under the lower one for its marks.
constexpr Box glass = {.x = 5, .y = 15, .width = 116, .height = 62};
constexpr double glass_lip = 2;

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

// Screws at the corners, clear of the window and the knob.
constexpr Point screws[] = {{7, 7}, {147, 7}, {7, 156}, {147, 156}};

// A digit button's mark: a small triangle, pointing the way the button steps.
struct DigitMark {
    Point centre;
    bool up;
};

// A legend of the mode selector and the screen angle of its detent.
struct SelectorPosition {
    const char* legend;
    double angle_deg;
};

// The plate: a bevelled rim and a faint sheen from the top left.
void draw_plate(cairo_t* cr);

// The plate, its corner screws and the display glass.
void draw_plate_with_glass(cairo_t* cr);

// A mark 5 wide and 3 high, grey on the glass, painted white on the plate.
void draw_digit_mark(cairo_t* cr, const DigitMark& mark);

// A round push button in a recess, its convex cap lit from the top left.
void draw_push_button(cairo_t* cr, Point centre, double radius);

// A small knurled selector knob with a white pointer at `positions[setting]`,
// ticks and legends.
void draw_selector(cairo_t* cr, Point centre, std::span<const SelectorPosition> positions,
                   size_t setting);

// Where draw_selector puts each legend's ink: beyond the end of its tick, the
// side of its box nearest the knob a fixed gap away, so that a wide legend
// grows away from the knob rather than over it or its neighbours.
std::vector<Box> selector_legend_boxes(cairo_t* cr, Point centre,
                                       std::span<const SelectorPosition> positions);

// Why legends at `boxes` would be hard to read on a bitmap of that size, or
// "" when they are not: each keeps 3 pixels from the bitmap's edges, two on
// one row (their heights overlapping) at least 6 pixels apart, so that they
// read as two words, and any others 2 apart. draw_selector refuses to draw
// legends that break it (an exception: the art tool fails).
std::string crowded_legends(std::span<const Box> boxes, double width, double height);

// The concentric tuning knob on the face, the inner knob pushed in or
// pulled out: raised on the steel collar of its shaft, its shadow longer.
void draw_tuning_knob(cairo_t* cr, bool pulled);

// The knob pulled out, in the pulled picture's own pixels (its origin at
// `pulled_origin` on the face). `surround` draws the face around the knob
// again where the longer shadow falls, so that nothing of the picture but
// its black ground lets the face through.
void draw_knob_pulled(cairo_t* cr, void (*surround)(cairo_t* cr));

// The face of the COM and NAV radios, which differ only in the lettering
// under the tuning knob ("COM", "NAV 1"): marks at the whole-MHz and
// fraction buttons of both readouts, MEM at the upper right, the mode
// selector, the STD button and the tuning knob.
void draw_tuner_face(cairo_t* cr, const char* lettering);

// What the pulled knob of the COM and NAV radios repeats of their face: the
// plate and the edge of the lettering.
void draw_tuner_surround(cairo_t* cr, const char* lettering);

} // namespace art::radio_face
